#pragma once

#include <QString>
#include <QStringList>

namespace cli::terminal {

// What may come next on a command line being typed, for the shell's
// completion: "copy-custom-data-cli --complete WORD..." is given the words
// after the program's name up to the one at the cursor, as bash splits them
// (COMP_WORDS: "--root=x" comes as "--root", "=", "x"), and answers from the
// tables of options.h, so that the completion knows every command, option
// and value the parser does, and no more.
struct Completion {
    enum class Kind {
        Words,         // commands, options, values: `words`
        DataSetNames,  // MWDBLIST's names at the root data folder
        Folders,       // any folder (--root)
        BackupFolders, // the backup folders of the data sets, and any folder
    };
    Kind kind = Kind::Words;
    QStringList words; // Words: those that begin with the word at the cursor
    // The word at the cursor, its quotes and backslashes taken away: what
    // names and folders begin with.
    QString typed;
    // The part of it before where the shell begins its word: bash breaks a
    // word at ':' and '=' and replaces only what follows ("Clinic:No").
    QString lead;
    QString root;           // DataSetNames: --root, when rootGiven
    bool rootGiven = false; // else the registry entry's
    QStringList given;      // DataSetNames: the names on the line already
};

Completion completion(const QStringList& words);

// What --complete prints: a line naming the kind ("words", "names", or
// "folders", a tab and the word typed, for the shell's own folders),
// then a line for each candidate: the completion's words, or those of
// FOUND (the names or backup folders looked up) that begin with the word
// typed, in any letter case, are not given already and hold no control
// character (a line break, an escape).
QString completionText(const Completion& completion, const QStringList& found = {});

} // namespace cli::terminal
