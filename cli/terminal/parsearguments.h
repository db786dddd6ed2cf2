#pragma once

#include "cli/terminal/arguments.h"

#include <optional>
#include <QString>
#include <QStringList>

namespace cli::terminal {

// The arguments, or the help or the version to show instead, or the reason
// they are not usable.
struct ParsedArguments {
    std::optional<Arguments> arguments;
    QString error; // what was wrong, in one line
    QString hint;  // the line after it: where the help is
    QString help;  // --help, help [COMMAND]: the text to show
    bool version = false;
    // --complete WORD...: the shell's completion asks what may follow the
    // words (see completion.h). Not in the help: the completion script's.
    std::optional<QStringList> completing;
};

// args without the program name, read by the tables of options.h.
ParsedArguments parseArguments(const QStringList& args);

} // namespace cli::terminal
