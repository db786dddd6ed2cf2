#pragma once

#include "cli/terminal/arguments.h"

#include <initializer_list>
#include <optional>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <span>

namespace cli::terminal {

// The program's commands and options, each written once, as git's
// parse-options has them: the parser reads the command line by these tables,
// an option that a command does not take is unknown to it, and each
// command's help is made from its rows.

using Command = Arguments::Command;

// A set of commands: one bit for each.
using CommandSet = unsigned;
constexpr CommandSet commandSet(std::initializer_list<Command> commands) {
    CommandSet set = 0;
    for (const Command command : commands)
        set |= 1u << unsigned(command);
    return set;
}
constexpr bool hasCommand(CommandSet set, Command command) {
    return (set & commandSet({command})) != 0;
}

// What follows a command's options.
enum class Operands { None, DataSetNames, BackupFolder };

struct CommandInfo {
    Command command;
    QStringView name;     // as typed: "plan"
    QStringView oneLine;  // its line in the program's help
    QStringView synopsis; // what follows its name in a synopsis; lines after the first indented
    QStringView about;    // its help above the options: what it does
    Operands operands;
};

// The commands in the order the help lists them.
std::span<const CommandInfo> commandTable();
// Every command's name, in the table's order, and "help".
QStringList commandNames();
// The command a word names on the command line, if any.
const CommandInfo* commandNamed(QStringView name);
const CommandInfo& commandInfo(Command command);

// What one command line's options ask for, as the parser gathers them.
struct Asked {
    Arguments arguments;
    bool help = false;    // --help, -h
    bool version = false; // --version
};

// Takes an option's value into ASKED: the value given (empty for an option
// that takes none). Returns what is wrong with it; empty when nothing is.
using Take = QString (*)(Asked& asked, const QString& value);

struct Option {
    // As given on the command line: "--root". A row whose name is no option
    // ("NAME...") is a line of help alone, for what follows the options.
    QStringView name = {};
    // Its short form: 'j' for "-j"; none when 0. The help shows both
    // ("-j, --jobs N").
    char16_t shortName = 0;
    // The placeholder of its value in the help ("DIR"); empty when it takes
    // none. Given as "--root DIR" or "--root=DIR"; a short form as "-j 4",
    // "-j4" or "-j=4".
    QStringView value = {};
    CommandSet commands = 0; // the commands that take it
    // Also taken before a command, where it is all that is read.
    bool beforeCommand = false;
    // The commands that take it need it, with a value that is not empty.
    bool required = false;
    // Its values, for the shell's completion ("ub ambulance"), or a folder.
    QStringView choices = {};
    bool folder = false;
    // Its line in a command's help, in one line: the help wraps it. Empty
    // when the help does not show it.
    QStringView help = {};
    // Where its value goes, once every option has been read: in the order of
    // the table, so that a command line's first wrong value is the same
    // whatever order the options came in.
    Take take = nullptr;
};

// Every option, in the order each command's help lists them.
std::span<const Option> optionTable();

// An option other tools have that this program has none of, with the
// command that does what it asks.
struct OptionHint {
    QStringView name; // "--dry-run"
    QStringView hint; // after "unknown option '--dry-run'; "
};
std::span<const OptionHint> optionHints();
// The option NAME ("--root", "-h") that COMMAND takes, or, for none, that
// is taken before a command. None when no option is so named or the
// command does not take it: either way an unknown option.
const Option* optionNamed(QStringView name, std::optional<Command> command);

} // namespace cli::terminal
