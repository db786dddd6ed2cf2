# Shared by ./run, ./test, ./package and the tools: install what is missing,
# build.

PACKAGES=(cmake g++ make pkg-config qt6-base-dev libsqlite3-dev sqlite3 libsodium-dev libelf-dev libpq-dev postgresql openssl fonts-dejavu-core)

install_missing() {
    local missing=()
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        # A fresh Debian has no sudo: then root installs them.
        if ! command -v sudo >/dev/null; then
            echo "Installing them needs root: as root, apt-get install ${missing[*]}" >&2
            exit 1
        fi
        sudo="sudo"
    fi
    # The tests start a throwaway cluster of their own: the server package
    # is installed without the cluster and service Debian would set up.
    if [[ " ${missing[*]} " == *" postgresql "* ]]; then
        $sudo mkdir -p /etc/postgresql-common/createcluster.d
        echo "create_main_cluster = false" |
            $sudo tee /etc/postgresql-common/createcluster.d/copydata.conf >/dev/null
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_dir() { echo "${BUILD_DIR:-$PWD/build}"; }

# Jobs at once: CMAKE_BUILD_PARALLEL_LEVEL when set (the machine may be
# shared), else every core.
build_jobs() { echo "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"; }

# configure_and_build [CMAKE_OPTION...] [-- TARGET...]: every target unless
# some are named.
configure_and_build() {
    local dir options=() targets=()
    dir="$(build_dir)"
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    for target in "$@"; do targets+=(--target "$target"); done
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "${options[@]}" >/dev/null
    cmake --build "$dir" -j"$(build_jobs)" "${targets[@]}"
}
