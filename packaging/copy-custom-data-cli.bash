# bash completion for copy-custom-data-cli                 -*- shell-script -*-
#
# The program itself says what may come next: "copy-custom-data-cli
# --complete WORD..." answers from the table of commands and options that
# its parser and its help are made from, so this file never falls behind
# them. Its first line is the kind: "words" (commands, options, values),
# "names" (data sets of MWDBLIST, quoted as the shell needs) or "folders"
# and the word typed (backup folders, and the shell's own folders); the
# candidates follow, one a line.

_copy_custom_data_cli() {
    local -a reply
    mapfile -t reply < <("$1" --complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null)
    local kind=${reply[0]-}
    reply=("${reply[@]:1}")
    case $kind in
    words)
        COMPREPLY=("${reply[@]}")
        ;;
    names)
        # As file names: readline quotes each one, or closes the quote begun.
        compopt -o filenames
        COMPREPLY=("${reply[@]}")
        ;;
    folders*)
        compopt -o filenames
        local typed=${kind#folders$'\t'} folder
        local -A offered=()
        COMPREPLY=()
        while IFS= read -r folder; do
            [[ -n ${offered[$folder]-} ]] && continue
            offered[$folder]=1
            COMPREPLY+=("$folder")
        done < <(printf '%s\n' "${reply[@]}"; compgen -d -- "$typed")
        ;;
    esac
} &&
    complete -F _copy_custom_data_cli copy-custom-data-cli

# ex: filetype=sh
