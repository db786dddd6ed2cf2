#include "options.h"

#include "runid.h"

#include <iterator>

namespace {

constexpr CommandSet choosingScreen = commandSet({Command::Plan, Command::Apply});
constexpr CommandSet namingDataSets = commandSet({Command::Plan, Command::Apply, Command::Backups});
constexpr CommandSet readingTheList =
    commandSet({Command::List, Command::Plan, Command::Apply, Command::Backups});
// restore --run and runs find the runs' records in the root data folder.
constexpr CommandSet readingTheRoot =
    readingTheList | commandSet({Command::Restore, Command::Runs});
constexpr CommandSet everyCommand = readingTheRoot;

const CommandInfo commands[] = {
    {.command = Command::List,
     .name = u"list",
     .oneLine = u"the data sets of MWDBLIST and the screens each one holds",
     .synopsis = u"[--root DIR] [--json]",
     .about = u"Lists every data set: its folder, whether a data dictionary gathers it, and\n"
              u"which of the two screens it holds.\n",
     .operands = Operands::None},
    {.command = Command::Plan,
     .name = u"plan",
     .oneLine = u"what apply would do to each data set, writing nothing",
     .synopsis = u"--screen ub|ambulance --type patient|case\n"
                 u"             (--all | NAME...) [--jobs N] [--root DIR] [--json]",
     .about = u"Shows what apply would do to each data set, writing nothing.\n",
     .operands = Operands::DataSetNames},
    {.command = Command::Apply,
     .name = u"apply",
     .oneLine = u"copy the screen into each data set, backing up what it changes",
     .synopsis = u"--screen ub|ambulance --type patient|case\n"
                 u"             (--all | NAME...) [--replace] [--no-backup | --all-or-none]\n"
                 u"             [--jobs N] [--root DIR] [--json]",
     .about = u"Copies the screen into each data set, as the window's Copy does. The tables\n"
              u"and the report file it changes are backed up inside the Copy, each before\n"
              u"its first change, into <data folder>/Backup (on a server, a new schema\n"
              u"beside the data set's). Each run has an id, in its closing summary, and a\n"
              u"record kept with the estate, which 'runs' lists and 'restore --run' undoes.\n"
              u"The report goes to standard output, the steps, the progress and a closing\n"
              u"summary to standard error.\n",
     .operands = Operands::DataSetNames},
    {.command = Command::Backups,
     .name = u"backups",
     .oneLine = u"each data set's backups, newest first, and which can be restored",
     .synopsis = u"(--all | NAME...) [--root DIR] [--json]",
     .about = u"Lists each data set's backups, newest first: when each was taken, of which\n"
              u"screen, what it undoes, and whether it can be restored now. Reads only.\n",
     .operands = Operands::DataSetNames},
    {.command = Command::Restore,
     .name = u"restore",
     .oneLine = u"put a backup taken by apply back where it came from",
     .synopsis = u"(BACKUP_FOLDER [--with-later]\n"
                 u"             | --run ID|last [--jobs N] [--root DIR]) [--force] [--json]",
     .about = u"Puts a backup taken by apply back where it came from, all of it or nothing,\n"
              u"while its tables are as the Copy left them and no later backup still stands.\n"
              u"With --run, does so in every data set that apply run changed, each on its own.\n",
     .operands = Operands::BackupFolder},
    {.command = Command::Runs,
     .name = u"runs",
     .oneLine = u"the apply runs, newest first, and what each did",
     .synopsis = u"[--root DIR] [--json]",
     .about = u"Lists the apply runs recorded with the estate, newest first: when each began,\n"
              u"who ran it, with which screen and options, and how many data sets it did,\n"
              u"skipped, failed, never began and has seen put back. Reads only.\n",
     .operands = Operands::None},
};

// Where the values go.

template <bool Arguments::*flag> QString setFlag(Asked& asked, const QString&) {
    asked.arguments.*flag = true;
    return {};
}

template <bool Asked::*flag> QString ask(Asked& asked, const QString&) {
    asked.*flag = true;
    return {};
}

QString takeRoot(Asked& asked, const QString& value) {
    asked.arguments.root = value;
    asked.arguments.rootGiven = true;
    return {};
}

QString takeScreen(Asked& asked, const QString& value) {
    ScreenChoice& choice = asked.arguments.screen;
    if (value.compare(QLatin1String("ub"), Qt::CaseInsensitive) == 0)
        choice.screen = product::institutionalUb;
    else if (value.compare(QLatin1String("ambulance"), Qt::CaseInsensitive) == 0)
        choice.screen = product::ambulance;
    else
        return QStringLiteral("--screen must be ub or ambulance, not '%1'").arg(value);
    return {};
}

QString takeType(Asked& asked, const QString& value) {
    ScreenChoice& choice = asked.arguments.screen;
    if (value.compare(QLatin1String("patient"), Qt::CaseInsensitive) == 0)
        choice.screenType = product::ScreenType::Patient;
    else if (value.compare(QLatin1String("case"), Qt::CaseInsensitive) == 0)
        choice.screenType = product::ScreenType::Case;
    else
        return QStringLiteral("--type must be patient or case, not '%1'").arg(value);
    return {};
}

QString takeRun(Asked& asked, const QString& value) {
    if (value != u"last" && !isRunId(value))
        return QStringLiteral("--run must be a run's id (as 'copy-custom-data-cli runs' lists "
                              "them) or last, not '%1'")
            .arg(value);
    asked.arguments.run = value;
    return {};
}

// Its undo needs the backups.
QString takeAllOrNone(Asked& asked, const QString&) {
    if (asked.arguments.noBackup)
        return QStringLiteral("--all-or-none needs the backups that --no-backup would not take");
    asked.arguments.allOrNone = true;
    return {};
}

QString takeJobs(Asked& asked, const QString& value) {
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < 1 || n > maxJobs)
        return QStringLiteral("--jobs must be a number from 1 to %1, not '%2'")
            .arg(maxJobs)
            .arg(value);
    asked.arguments.jobs = n;
    return {};
}

const Option options[] = {
    {.name = u"--screen",
     .value = u"S",
     .commands = choosingScreen,
     .required = true,
     .help = u"ub (Institutional UB) or ambulance",
     .take = takeScreen},
    {.name = u"--type",
     .value = u"T",
     .commands = choosingScreen,
     .required = true,
     .help = u"patient (MWCPD) or case (MWCCD)",
     .take = takeType},
    {.name = u"--all",
     .commands = namingDataSets,
     .help = u"every data set of MWDBLIST",
     .take = setFlag<&Arguments::all>},
    {.name = u"NAME...",
     .commands = choosingScreen,
     .help = u"data sets by \"Dataset Name\", in any letter case ('--' ends the\n"
             u"options, for names that begin with '-')"},
    {.name = u"NAME...",
     .commands = commandSet({Command::Backups}),
     .help = u"data sets by \"Dataset Name\", in any letter case"},
    {.name = u"--run",
     .value = u"ID",
     .commands = commandSet({Command::Restore}),
     .help = u"every data set the apply run ID changed, each from the backup\n"
             u"the run took there ('last': the newest run)",
     .take = takeRun},
    {.name = u"--jobs",
     .value = u"N",
     .commands = choosingScreen | commandSet({Command::Restore}),
     .help = u"N data sets at once (default: the number of cores; on a server\n"
             u"8, and at most what its max_connections leaves free)",
     .take = takeJobs},
    {.name = u"--replace",
     .commands = commandSet({Command::Apply}),
     .help = u"replace a screen the data set already holds (else it is skipped)",
     .take = setFlag<&Arguments::replace>},
    {.name = u"--no-backup",
     .commands = commandSet({Command::Apply}),
     .help = u"take no backup",
     .take = setFlag<&Arguments::noBackup>},
    {.name = u"--all-or-none",
     .commands = commandSet({Command::Apply}),
     .help = u"when a data set fails or the run is stopped, undo every data set\n"
             u"the run changed before it ends",
     .take = takeAllOrNone},
    {.name = u"--with-later",
     .commands = commandSet({Command::Restore}),
     .help = u"put back first, newest first and all in one, the later backups\n"
             u"that still stand",
     .take = setFlag<&Arguments::withLater>},
    {.name = u"--force",
     .commands = commandSet({Command::Restore}),
     .help = u"restore tables changed since the Copy too, after a backup of\n"
             u"the data set as it is now",
     .take = setFlag<&Arguments::force>},
    {.name = u"--root",
     .value = u"DIR",
     .commands = readingTheRoot,
     .help = u"the root data folder (default: the product's registry entry)",
     .take = takeRoot},
    {.name = u"--json",
     .commands = everyCommand,
     .help = u"one JSON document on standard output",
     .take = setFlag<&Arguments::json>},
    {.name = u"--help",
     .shortName = u'h',
     .commands = everyCommand,
     .beforeCommand = true,
     .help = u"this text",
     .take = ask<&Asked::help>},
    {.name = u"--version",
     .commands = everyCommand,
     .beforeCommand = true,
     .take = ask<&Asked::version>},
};

bool isNamed(const Option& option, QStringView name) {
    if (name == option.name)
        return true;
    return option.shortName != 0 && name.size() == 2 && name.at(0) == u'-' &&
           name.at(1) == QChar(option.shortName);
}

} // namespace

std::span<const CommandInfo> commandTable() {
    return commands;
}

const CommandInfo* commandNamed(QStringView name) {
    for (const CommandInfo& info : commands) {
        if (info.name == name)
            return &info;
    }
    return nullptr;
}

const CommandInfo& commandInfo(Command command) {
    for (const CommandInfo& info : commands) {
        if (info.command == command)
            return info;
    }
    // Not reached: every command has its row.
    return commands[std::size(commands) - 1];
}

std::span<const Option> optionTable() {
    return options;
}

const Option* optionNamed(QStringView name, std::optional<Command> command) {
    for (const Option& option : options) {
        // A line of help alone is never an option given.
        if (!option.take || !isNamed(option, name))
            continue;
        return (command ? hasCommand(option.commands, *command) : option.beforeCommand) ? &option
                                                                                        : nullptr;
    }
    return nullptr;
}
