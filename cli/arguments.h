#pragma once

#include "results.h"

#include <optional>
#include <QString>
#include <QStringList>

// What the command line asks for, checked: a usage error never reaches a
// data set.
struct Arguments {
    enum class Command { List, Plan, Apply, Restore };

    Command command = Command::List;
    bool help = false;
    QString root; // --root; empty: the root data folder of the registry
    bool json = false;
    ScreenChoice screen; // --screen and --type
    bool all = false;
    QStringList names; // "Dataset Name"s, as given
    bool replace = false;
    bool noBackup = false;
    QString backupFolder; // restore
    bool force = false;   // restore: tables changed since the Copy too
};

// Either the arguments or the reason they are not usable.
struct ParsedArguments {
    std::optional<Arguments> arguments;
    QString error; // what was wrong
    QString usage; // the usage to show with it
    bool topLevelHelp = false;
};

// args without the program name.
ParsedArguments parseArguments(const QStringList& args);

// The usage of one command, or of all of them.
QString usageText(std::optional<Arguments::Command> command = std::nullopt);
