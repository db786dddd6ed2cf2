/*
 * Holds the tables of commands and options, the lookups into them, and the functions that store an
 * option's value. A word from the command line is matched by commandNamed() or optionNamed(); the
 * row found tells which commands accept it and which function takes its value. That function
 * writes into the Asked it is given and returns an error text, or an empty one when the value is
 * good. The tables are constant, so the lookups share no changing state, but the order of the
 * option rows matters: one take function reads what an earlier one stored.
 */
#include "cli/terminal/options.h"

#include "cli/terminal/runid.h"

#include <iterator>

namespace cli::terminal {

namespace {

// The sets name what commands have in common, and the option rows below refer to them. A command
// added to a set here gains the options that use the set, in its parsing and its help alike.
constexpr CommandSet choosingScreen = commandSet({Command::Plan, Command::Apply});
constexpr CommandSet namingDataSets = commandSet({Command::Plan, Command::Apply, Command::Backups});
constexpr CommandSet readingTheList =
    commandSet({Command::List, Command::Plan, Command::Apply, Command::Backups});
// restore --run and runs find the runs' records in the root data folder.
constexpr CommandSet readingTheRoot =
    readingTheList | commandSet({Command::Restore, Command::Runs});
// The same as readingTheRoot because each of the six commands reads the root folder. A new command
// that does not read it needs to be added here by itself, or --json, --help and --version would be
// unknown to it.
constexpr CommandSet everyCommand = readingTheRoot;

// The fields are named in the order CommandInfo declares them, as C++ requires. An about text ends
// with its own line break, a synopsis does not, and the later lines of a synopsis carry their
// indentation with them.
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
                 u"             (--all | NAME...) [-j N] [-q | -v] [--root DIR] [--json]",
     .about = u"Shows what apply would do to each data set, writing nothing.\n",
     .operands = Operands::DataSetNames},
    {.command = Command::Apply,
     .name = u"apply",
     .oneLine = u"copy the screen into each data set, backing up what it changes",
     .synopsis = u"--screen ub|ambulance --type patient|case\n"
                 u"             (--all | NAME...) [--replace] [--no-backup | --all-or-none]\n"
                 u"             [-j N] [-q | -v] [--canary N] [--max-failures K]\n"
                 u"             [--root DIR] [--json]",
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
    // The member to set is a template argument, so each flag gets a plain function that fits Take,
    // which as a function pointer could not carry the member along. The value is ignored and the
    // call cannot fail.
    asked.arguments.*flag = true;
    return {};
}

// The counterpart of setFlag for the flags kept in Asked itself, beside the arguments: help and
// version.
template <bool Asked::*flag> QString ask(Asked& asked, const QString&) {
    asked.*flag = true;
    return {};
}

// rootGiven is set whatever the value is, so a root that was given can be told from the default
// without looking at the text.
QString takeRoot(Asked& asked, const QString& value) {
    asked.arguments.root = value;
    asked.arguments.rootGiven = true;
    return {};
}

// Letter case does not matter, so UB and ub choose the same screen. A wrong value leaves the
// choice as it was, and the text returned quotes what was typed.
QString takeScreen(Asked& asked, const QString& value) {
    copy::ScreenChoice& choice = asked.arguments.screen;
    if (value.compare(QLatin1String("ub"), Qt::CaseInsensitive) == 0)
        choice.screen = base::product::institutionalUb;
    else if (value.compare(QLatin1String("ambulance"), Qt::CaseInsensitive) == 0)
        choice.screen = base::product::ambulance;
    else
        return QStringLiteral("--screen must be ub or ambulance, not '%1'").arg(value);
    return {};
}

// Fills the other half of the same ScreenChoice. Neither function touches the other's field, so it
// does not matter which of the two runs first.
QString takeType(Asked& asked, const QString& value) {
    copy::ScreenChoice& choice = asked.arguments.screen;
    if (value.compare(QLatin1String("patient"), Qt::CaseInsensitive) == 0)
        choice.screenType = base::product::ScreenType::Patient;
    else if (value.compare(QLatin1String("case"), Qt::CaseInsensitive) == 0)
        choice.screenType = base::product::ScreenType::Case;
    else
        return QStringLiteral("--type must be patient or case, not '%1'").arg(value);
    return {};
}

QString takeRun(Asked& asked, const QString& value) {
    // Only the form is checked: whether such a run was recorded is not known here. The word last
    // must be typed in small letters, unlike the values of --screen and --type.
    if (value != u"last" && !isRunId(value))
        return QStringLiteral("--run must be a run's id (as 'copy-custom-data-cli runs' lists "
                              "them) or last, not '%1'")
            .arg(value);
    asked.arguments.run = value;
    return {};
}

// Its undo needs the backups.
QString takeAllOrNone(Asked& asked, const QString&) {
    // noBackup is set by the take function of --no-backup, so this test works only when that one
    // has run before. Values are taken in the order of the table, where --no-backup stands above
    // --all-or-none; with the two rows swapped, both options would be accepted together.
    if (asked.arguments.noBackup)
        return QStringLiteral("--all-or-none needs the backups that --no-backup would not take");
    asked.arguments.allOrNone = true;
    return {};
}

QString takeJobs(Asked& asked, const QString& value) {
    bool ok = false;
    // toInt refuses an empty text, trailing letters such as 4x and numbers too large for an int,
    // so ok covers all of these and only the range is left to test.
    const int n = value.toInt(&ok);
    if (!ok || n < 1 || n > maxJobs)
        return QStringLiteral("--jobs must be a number from 1 to %1, not '%2'")
            .arg(maxJobs)
            .arg(value);
    // Stored only after the checks, so a refused value leaves the default number of jobs in place.
    asked.arguments.jobs = n;
    return {};
}

// A count of data sets for apply's gate: 1 or more.
template <int Arguments::*count>
QString takeCount(Asked& asked, const QString& value, QStringView option) {
    // The option's name is a third parameter, needed for the message alone. It keeps this function
    // from fitting Take, which is why --canary and --max-failures each have a small function that
    // calls it. There is no upper limit but that of an int: 3000000000 is refused by toInt.
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < 1)
        return QStringLiteral("%1 must be a whole number, 1 or more, not '%2'").arg(option, value);
    asked.arguments.*count = n;
    return {};
}

QString takeCanary(Asked& asked, const QString& value) {
    return takeCount<&Arguments::canary>(asked, value, u"--canary");
}

QString takeMaxFailures(Asked& asked, const QString& value) {
    return takeCount<&Arguments::maxFailures>(asked, value, u"--max-failures");
}

// The order of the rows is the order of the help and also the order in which values are taken, so
// a row whose function reads another option's result must stand below that option. A row without a
// take function is text for the help, and only such a row may repeat a name, as NAME... does:
// optionNamed() stops at the first row that takes a value under the name and would not reach a
// second one.
const Option options[] = {
    {.name = u"--screen",
     .value = u"S",
     .commands = choosingScreen,
     .required = true,
     .choices = u"ub ambulance",
     .help = u"ub (Institutional UB) or ambulance",
     .take = takeScreen},
    {.name = u"--type",
     .value = u"T",
     .commands = choosingScreen,
     .required = true,
     .choices = u"patient case",
     .help = u"patient (MWCPD) or case (MWCCD)",
     .take = takeType},
    {.name = u"--all",
     .commands = namingDataSets,
     .help = u"every data set of MWDBLIST",
     .take = setFlag<&Arguments::all>},
    {.name = u"NAME...",
     .commands = choosingScreen,
     .help = u"data sets by \"Dataset Name\", in any letter case ('--' ends the "
             u"options, for names that begin with '-')"},
    {.name = u"NAME...",
     .commands = commandSet({Command::Backups}),
     .help = u"data sets by \"Dataset Name\", in any letter case"},
    {.name = u"--run",
     .value = u"ID",
     .commands = commandSet({Command::Restore}),
     .help = u"every data set the apply run ID changed, each from the backup "
             u"the run took there ('last': the newest run)",
     .take = takeRun},
    {.name = u"--jobs",
     .shortName = u'j',
     .value = u"N",
     .commands = choosingScreen | commandSet({Command::Restore}),
     .help = u"N data sets at once (default: the number of cores; on a server 8, and at "
             u"most what its max_connections leaves free)",
     .take = takeJobs},
    {.name = u"--quiet",
     .shortName = u'q',
     .commands = choosingScreen,
     .help = u"no progress, no step lines and no notices: the report, the summary and "
             u"what went wrong",
     .take = setFlag<&Arguments::quiet>},
    {.name = u"--verbose",
     .shortName = u'v',
     .commands = choosingScreen,
     .help = u"each step as a line, on a terminal too, and each data set's time; the "
             u"report names every column",
     .take = setFlag<&Arguments::verbose>},
    {.name = u"--canary",
     .value = u"N",
     .commands = commandSet({Command::Apply}),
     .help = u"run the first N data sets first; the others begin only once all "
             u"N ended done or skipped",
     .take = takeCanary},
    {.name = u"--max-failures",
     .value = u"K",
     .commands = commandSet({Command::Apply}),
     .help = u"begin no data set after the K-th failure",
     .take = takeMaxFailures},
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
     .help = u"when a data set fails or the run is stopped, undo every data set "
             u"the run changed before it ends",
     .take = takeAllOrNone},
    {.name = u"--with-later",
     .commands = commandSet({Command::Restore}),
     .help = u"put back first, newest first and all in one, the later backups that "
             u"still stand",
     .take = setFlag<&Arguments::withLater>},
    {.name = u"--force",
     .commands = commandSet({Command::Restore}),
     .help = u"restore tables changed since the Copy too, after a backup of the data "
             u"set as it is now",
     .take = setFlag<&Arguments::force>},
    {.name = u"--root",
     .value = u"DIR",
     .commands = readingTheRoot,
     .folder = true,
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

// What people try from git, rsync and apt-get.
constexpr QStringView dryRun = u"plan shows what apply would do, writing nothing";
// These spellings have no row among the options, so they stay unknown and are refused; the hint
// only adds where to turn. All three share one text, which is worded to continue a sentence.
const OptionHint hints[] = {
    {u"--dry-run", dryRun},
    {u"-n", dryRun},
    {u"--simulate", dryRun},
};

bool isNamed(const Option& option, QStringView name) {
    if (name == option.name)
        return true;
    // A short form matches as exactly two characters, in its own letter case: -j is --jobs, while
    // -J and -j4 are not. A value joined to the letter must therefore be split off before the
    // lookup. Zero stands for no short form and is ruled out first.
    return option.shortName != 0 && name.size() == 2 && name.at(0) == u'-' &&
           name.at(1) == QChar(option.shortName);
}

} // namespace

// The span refers to a static array, so it and pointers to its rows stay valid while the program
// runs.
std::span<const CommandInfo> commandTable() {
    return commands;
}

QStringList commandNames() {
    QStringList names;
    for (const CommandInfo& info : commandTable())
        names << info.name.toString();
    // The word help has no row and no Command value. It is listed here, yet commandNamed() returns
    // null for it, so a caller has to handle it apart.
    return names << QStringLiteral("help");
}

// The match is exact, letter case included. Null means an unknown word, or help.
const CommandInfo* commandNamed(QStringView name) {
    for (const CommandInfo& info : commands) {
        if (info.name == name)
            return &info;
    }
    return nullptr;
}

const CommandInfo& commandInfo(Command command) {
    // Searched by value rather than indexed by the enum, so the rows can be put in another order
    // for the help without changing what is found.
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

std::span<const OptionHint> optionHints() {
    return hints;
}

const Option* optionNamed(QStringView name, std::optional<Command> command) {
    // The first row that has the name settles the answer, whether or not the command takes it.
    for (const Option& option : options) {
        // A line of help alone is never an option given.
        if (!option.take || !isNamed(option, name))
            continue;
        // For Plan, -j finds the row of --jobs; for List the same row lacks the command's bit and
        // gives null. Before a command only the rows marked beforeCommand count, so --help is
        // found there and --root is not.
        return (command ? hasCommand(option.commands, *command) : option.beforeCommand) ? &option
                                                                                        : nullptr;
    }
    return nullptr;
}

} // namespace cli::terminal
