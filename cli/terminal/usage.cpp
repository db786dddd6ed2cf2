#include "usage.h"

namespace {

using Command = Arguments::Command;

const QString program = QStringLiteral("copy-custom-data-cli");
constexpr Command commands[] = {Command::List, Command::Plan, Command::Apply, Command::Backups,
                                Command::Restore};

QString commandName(Command command) {
    switch (command) {
    case Command::List:
        return QStringLiteral("list");
    case Command::Plan:
        return QStringLiteral("plan");
    case Command::Apply:
        return QStringLiteral("apply");
    case Command::Backups:
        return QStringLiteral("backups");
    case Command::Restore:
        break;
    }
    return QStringLiteral("restore");
}

QString oneLine(Command command) {
    switch (command) {
    case Command::List:
        return QStringLiteral("the data sets of MWDBLIST and the screens each one holds");
    case Command::Plan:
        return QStringLiteral("what apply would do to each data set, writing nothing");
    case Command::Apply:
        return QStringLiteral("copy the screen into each data set, backing up what it changes");
    case Command::Backups:
        return QStringLiteral("each data set's backups, newest first, and which can be restored");
    case Command::Restore:
        break;
    }
    return QStringLiteral("put a backup taken by apply back where it came from");
}

QString synopsis(Command command) {
    switch (command) {
    case Command::List:
        return program + QStringLiteral(" list    [--root DIR] [--json]");
    case Command::Plan:
        return program + QStringLiteral(" plan    --screen ub|ambulance --type patient|case\n"
                                        "             (--all | NAME...) [--jobs N] [--root DIR] "
                                        "[--json]");
    case Command::Apply:
        return program + QStringLiteral(" apply   --screen ub|ambulance --type patient|case\n"
                                        "             (--all | NAME...) [--replace] [--no-backup]\n"
                                        "             [--jobs N] [--root DIR] [--json]");
    case Command::Backups:
        return program + QStringLiteral(" backups (--all | NAME...) [--root DIR] [--json]");
    case Command::Restore:
        break;
    }
    return program + QStringLiteral(" restore BACKUP_FOLDER [--with-later] [--force] [--json]");
}

QString details(Command command) {
    const QString common = QStringLiteral(
        "  --root DIR   the root data folder (default: the product's registry entry)\n"
        "  --json       one JSON document on standard output\n"
        "  --help       this text\n");
    const QString choice = QStringLiteral(
        "  --screen S   ub (Institutional UB) or ambulance\n"
        "  --type T     patient (MWCPD) or case (MWCCD)\n"
        "  --all        every data set of MWDBLIST\n"
        "  NAME...      data sets by \"Dataset Name\", in any letter case ('--' ends the\n"
        "               options, for names that begin with '-')\n"
        "  --jobs N     N data sets at once (default: the number of cores; on a server\n"
        "               8, and at most what its max_connections leaves free)\n");
    switch (command) {
    case Command::List:
        return QStringLiteral("Lists every data set: its folder, whether a data dictionary "
                              "gathers it, and\nwhich of the two screens it holds.\n\n") +
               common;
    case Command::Plan:
        return QStringLiteral("Shows what apply would do to each data set, writing nothing.\n\n") +
               choice + common;
    case Command::Apply:
        return QStringLiteral(
                   "Copies the screen into each data set, as the window's Copy does. The tables\n"
                   "and the report file it changes are backed up inside the Copy, each before\n"
                   "its first change, into <data folder>/Backup (on a server, a new schema\n"
                   "beside the data set's).\n"
                   "The report goes to standard output, the steps, the progress and a closing\n"
                   "summary to standard error.\n\n") +
               choice +
               QStringLiteral("  --replace    replace a screen the data set already holds "
                              "(else it is skipped)\n"
                              "  --no-backup  take no backup\n") +
               common;
    case Command::Backups:
        return QStringLiteral(
                   "Lists each data set's backups, newest first: when each was "
                   "taken, of which\nscreen, what it undoes, and whether it can be "
                   "restored now. Reads only.\n\n"
                   "  --all        every data set of MWDBLIST\n"
                   "  NAME...      data sets by \"Dataset Name\", in any letter case\n") +
               common;
    case Command::Restore:
        break;
    }
    return QStringLiteral("Puts a backup taken by apply back where it came from, all of it or "
                          "nothing,\nwhile its tables are as the Copy left them and no later "
                          "backup still stands.\n\n"
                          "  --with-later put back first, newest first and all in one, the "
                          "later backups\n               that still stand\n"
                          "  --force      restore tables changed since the Copy too, after a "
                          "backup of\n               the data set as it is now\n"
                          "  --json       one JSON document on standard output\n"
                          "  --help       this text\n");
}

} // namespace

QString usageText(std::optional<Command> command) {
    if (command)
        return QStringLiteral("usage: ") + synopsis(*command) + QStringLiteral("\n\n") +
               details(*command);
    QString text = QStringLiteral("usage: ") + program +
                   QStringLiteral(" COMMAND [OPTION...]\n\n"
                                  "Installs the custom screens of the Copy Custom Data Utility "
                                  "into many practice\ndata sets at once, with a preview first "
                                  "and a way back after.\n\nCommands:\n");
    for (const Command c : commands)
        text += QStringLiteral("  %1 %2\n").arg(commandName(c), -9).arg(oneLine(c));
    text += QStringLiteral("  help      this text; 'help COMMAND' describes a command\n\n");
    for (const Command c : commands)
        text += QStringLiteral("  ") + QString(synopsis(c)).replace(u'\n', QStringLiteral("\n  ")) +
                u'\n';
    text += QStringLiteral("  ") + program + QStringLiteral(" --version\n");
    text += QStringLiteral(
        "\nThe report goes to standard output; steps, progress and the closing summary go\n"
        "to standard error.\n"
        "Exit status: 0 when every data set ended as asked (done or skipped), 1 when any\n"
        "failed or a named data set is not in MWDBLIST, 2 for a usage error.\n'");
    return text + program + QStringLiteral(" COMMAND --help' describes a command.\n");
}

QString tryHelpText(std::optional<Command> command) {
    const QString help = command
                             ? program + u' ' + commandName(*command) + QStringLiteral(" --help")
                             : program + QStringLiteral(" --help");
    return QStringLiteral("Try '%1' for more information.\n").arg(help);
}

QString versionText() {
    return program + u' ' + QStringLiteral(COPYDATA_VERSION) + u'\n';
}

std::optional<Command> commandNamed(const QString& name) {
    for (const Command command : commands)
        if (commandName(command) == name)
            return command;
    return std::nullopt;
}
