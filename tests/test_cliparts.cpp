// The command line's parts that take text and give text, run in-process on
// tables of cases: the arguments and the help, the text a report shows, the
// closest names, the entries run once per folder, the pool's order, the
// progress line, the summary, and the width of text on a terminal. What only
// the program shows (exit statuses, streams, signals, a terminal) is in
// test_cli, test_cliusage, test_clioutput, test_clifailures, test_estate and
// test_estatekill.

#include "base/textwidth.h"
#include "cli/estate/commands.h"
#include "cli/estate/datasets.h"
#include "cli/estate/estatepool.h"
#include "cli/terminal/closestnames.h"
#include "cli/terminal/completion.h"
#include "cli/terminal/estateprogress.h"
#include "cli/terminal/output.h"
#include "cli/terminal/parsearguments.h"
#include "cli/terminal/usage.h"
#include "tests/support/terminalscreen.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <set>
#include <thread>

namespace {

using Command = cli::terminal::Arguments::Command;

// Splits on spaces and drops empty parts, so a row can't use it for an empty argument or for one
// that holds a space. Such rows build their QStringList by hand, as "an empty root" does.
QStringList words(const char* text) {
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a command is added. Restore leaves the switch and shares the last return, which gives every path
// a value.
QString commandWord(Command command) {
    switch (command) {
    case Command::List:
        return QStringLiteral("list");
    case Command::Plan:
        return QStringLiteral("plan");
    case Command::Apply:
        return QStringLiteral("apply");
    case Command::Backups:
        return QStringLiteral("backups");
    case Command::Runs:
        return QStringLiteral("runs");
    case Command::Restore:
        break;
    }
    return QStringLiteral("restore");
}

// The reverse of commandWord, found by trying each command in the list; helpAsked uses it to turn
// a row's word into the command whose help is expected. A new command must join this list, or a
// row that names it aborts the run. qFatal does not return, so nothing has to follow it.
Command commandOf(const QString& word) {
    for (const Command command : {Command::List, Command::Plan, Command::Apply, Command::Backups,
                                  Command::Restore, Command::Runs}) {
        if (commandWord(command) == word)
            return command;
    }
    qFatal("no command %s", qPrintable(word));
}

// The arguments in one line: the command, then what was asked of it.
QString described(const cli::terminal::Arguments& a) {
    // The parts come in the order of the tests below, not in the order typed, and the expected
    // strings in parsed_data follow that order. For example "restore --run X --jobs 2 --force"
    // reads "restore jobs=2 run=X force".
    QStringList parts{commandWord(a.command)};
    // The screen and its type are written for plan and apply alone, the two commands that take
    // --screen and --type.
    if (a.command == Command::Plan || a.command == Command::Apply) {
        // The screen is told by its description, and whatever is not the ambulance one is written
        // as "ub". A third screen would need its own word here, or its rows would pass as ub.
        parts << (a.screen.screen.description == base::product::ambulance.description
                      ? QStringLiteral("ambulance")
                      : QStringLiteral("ub"));
        parts << (a.screen.screenType == base::product::ScreenType::Patient
                      ? QStringLiteral("patient")
                      : QStringLiteral("case"));
    }
    if (a.all)
        parts << QStringLiteral("all");
    // Names are joined by '|' and not by a space, so that the number of names can be seen:
    // "names=Aspen|Lakeview" is two.
    if (!a.names.isEmpty())
        parts << QStringLiteral("names=") + a.names.join(u'|');
    // The jobs can be absent, so presence is tested first and the number read after. The canary
    // and the failure limit below are plain numbers, where 0 means not given; nothing is lost by
    // that, as the parser refuses a typed 0.
    if (a.jobs)
        parts << QStringLiteral("jobs=%1").arg(*a.jobs);
    if (a.quiet)
        parts << QStringLiteral("quiet");
    if (a.verbose)
        parts << QStringLiteral("verbose");
    if (a.canary)
        parts << QStringLiteral("canary=%1").arg(a.canary);
    if (a.maxFailures)
        parts << QStringLiteral("max-failures=%1").arg(a.maxFailures);
    if (a.replace)
        parts << QStringLiteral("replace");
    if (a.noBackup)
        parts << QStringLiteral("no-backup");
    if (a.allOrNone)
        parts << QStringLiteral("all-or-none");
    if (!a.run.isEmpty())
        parts << QStringLiteral("run=") + a.run;
    if (!a.backupFolder.isEmpty())
        parts << QStringLiteral("backup=") + a.backupFolder;
    if (a.withLater)
        parts << QStringLiteral("with-later");
    if (a.force)
        parts << QStringLiteral("force");
    // Goes by rootGiven and not by whether the root is empty, because an empty --root is still a
    // root given. The quotes keep it visible: root='' against no root at all.
    if (a.rootGiven)
        parts << QStringLiteral("root='%1'").arg(a.root);
    if (a.json)
        parts << QStringLiteral("json");
    return parts.join(u' ');
}

// Builds an entry from one path, kept both as text and parsed into a location, so the two agree in
// the lists the tests make.
copy::DataSetEntry entry(const QString& name, const QString& path) {
    return copy::DataSetEntry{name, path, engine::Location::parse(path)};
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills a
// table, and the slot of the same name without the ending then runs once for each row; poolStopped
// has no table and runs once. The class has no fields, so no row depends on what another left
// behind.
class TestCliParts : public QObject {
    Q_OBJECT

private slots:
    void parsed_data();
    void parsed();
    void usageError_data();
    void usageError();
    void optionForCommand_data();
    void optionForCommand();
    void helpAsked_data();
    void helpAsked();
    void commandHelp_data();
    void commandHelp();
    void completion_data();
    void completion();
    void plainText_data();
    void plainText();
    void closestNames_data();
    void closestNames();
    void unknownNames_data();
    void unknownNames();
    void selectDataSets_data();
    void selectDataSets();
    void firstOfEachFolder_data();
    void firstOfEachFolder();
    void poolDeliversInOrder_data();
    void poolDeliversInOrder();
    void poolStopped();
    void poolGate_data();
    void poolGate();
    void progressLine_data();
    void progressLine();
    void summary_data();
    void summary();
    void textWidth_data();
    void textWidth();
    void elidedText_data();
    void elidedText();
};

// Command lines that must be accepted, each with the line described() should make of the result.
// The refused ones are in usageError_data, and the two tables meet at the limits, such as 256 jobs
// here and 257 there.
void TestCliParts::parsed_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("described");
    QTest::newRow("list") << words("list") << "list";
    QTest::newRow("list, root and JSON")
        << words("list --root /data --json") << "list root='/data' json";
    QTest::newRow("a value after '='") << words("list --root=/da=ta") << "list root='/da=ta'";
    // Written by hand because words() would drop the empty argument, and --root would then be the
    // last word with no value to take.
    QTest::newRow("an empty root")
        << QStringList{QStringLiteral("list"), QStringLiteral("--root"), QString()}
        << "list root=''";
    // An option that needs a value takes the next word whatever it looks like. So --json becomes
    // the root here and JSON output stays off, which is why the expected line does not end in
    // "json".
    QTest::newRow("a value that looks like an option")
        << words("list --root --json") << "list root='--json'";
    QTest::newRow("plan, every data set")
        << words("plan --screen ub --type case --all") << "plan ub case all";
    QTest::newRow("words in any letter case")
        << words("plan --screen AMBULANCE --type Patient --all") << "plan ambulance patient all";
    // Names and options may be mixed freely. Aspen and Lakeview stand on either side of two
    // options and still come out together, in the order typed.
    QTest::newRow("options after the names")
        << words("apply Aspen --screen=ub --type=patient Lakeview --jobs 3 --replace --no-backup")
        << "apply ub patient names=Aspen|Lakeview jobs=3 replace no-backup";
    // This row and the next two cover the spellings of the short option: the number as its own
    // word, joined to the letter, and after '='. They must give the same kind of result as --jobs
    // does.
    QTest::newRow("-j N") << words("plan --screen ub --type case --all -j 3")
                          << "plan ub case all jobs=3";
    QTest::newRow("-jN") << words("plan --screen ub --type case --all -j3")
                         << "plan ub case all jobs=3";
    QTest::newRow("-j=N") << words("apply --screen ub --type case --all -j=12")
                          << "apply ub case all jobs=12";
    QTest::newRow("quiet") << words("apply -q --screen ub --type case --all")
                           << "apply ub case all quiet";
    QTest::newRow("verbose") << words("plan --screen ub --type case --all --verbose")
                             << "plan ub case all verbose";
    QTest::newRow("-v") << words("apply --screen ub --type case Aspen -v")
                        << "apply ub case names=Aspen verbose";
    // The highest number accepted, so a limit that is off by one fails either here or at the 257
    // of usageError_data.
    QTest::newRow("the most jobs")
        << words("plan --screen ub --type case --all --jobs 256") << "plan ub case all jobs=256";
    QTest::newRow("a canary and a failure budget")
        << words("apply --screen ub --type case --all --canary 3 --max-failures=1")
        << "apply ub case all canary=3 max-failures=1";
    // After '--' each word is a name, so the second "--all" is a data set called that and not the
    // option. The expected line therefore shows no "all" before the names.
    QTest::newRow("names that begin with '-'")
        << words("apply --screen ub --type case -- -Aspen --all")
        << "apply ub case names=-Aspen|--all";
    // A lone dash has no option letter after it, so it counts as a name even without '--' in
    // front.
    QTest::newRow("'-' is a name")
        << words("plan --screen ub --type case -") << "plan ub case names=-";
    // The parser keeps both spellings of the name. Making them one is left to selectDataSets,
    // whose table has a row for a name given twice.
    QTest::newRow("backups") << words("backups Aspen aspen --root r")
                             << "backups names=Aspen|aspen "
                                "root='r'";
    // For restore the bare word goes into the backup folder and not into the names, so it shows as
    // "backup=B".
    QTest::newRow("restore") << words("restore B --with-later --force --json")
                             << "restore backup=B with-later force json";
    QTest::newRow("restore, a folder that begins with '-'")
        << words("restore -- -B") << "restore backup=-B";
    QTest::newRow("apply, all or none")
        << words("apply --screen ub --type case --all --all-or-none --replace")
        << "apply ub case all replace all-or-none";
    QTest::newRow("restore a run")
        << words("restore --run 20261219-093015-4821 --jobs 2 --force --root r --json")
        << "restore jobs=2 run=20261219-093015-4821 force root='r' json";
    // The word "last" is passed on as typed; the parser does not look up which run it means.
    QTest::newRow("restore the last run") << words("restore --run=last") << "restore run=last";
    QTest::newRow("runs") << words("runs --root r --json") << "runs root='r' json";
}

// A parse ends in one of four ways: an error, a help text, the version or a set of arguments.
// These rows expect the last, so the other three must be empty or false. The error is checked
// first and printed on failure, so a refused row tells why.
void TestCliParts::parsed() {
    QFETCH(QStringList, args);
    QFETCH(QString, described);
    const cli::terminal::ParsedArguments parsed = cli::terminal::parseArguments(args);
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QVERIFY(parsed.help.isEmpty());
    QVERIFY(!parsed.version);
    QVERIFY(parsed.arguments);
    // The '::' is needed: the local string that QFETCH declares has the same name as the helper
    // function and hides it.
    QCOMPARE(::described(*parsed.arguments), described);
}

// Command lines that must be refused, with the exact error. The hint column is empty when no valid
// command was reached, and the hint must then point at the program's general help.
void TestCliParts::usageError_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("hint"); // the command whose help the hint names
    QTest::newRow("no command") << QStringList() << "no command given"
                                << "";
    QTest::newRow("unknown command") << words("copy") << "unknown command 'copy'"
                                     << "";
    QTest::newRow("a command misspelt") << words("aply")
                                        << "unknown command 'aply'; did you mean "
                                           "'apply'?"
                                        << "";
    // Two neighbouring letters swapped still count as close, so "lsit" is offered "list". The
    // "copy" row above shows the other side: with nothing close, the message ends after the
    // unknown word.
    QTest::newRow("a command's letters swapped")
        << words("lsit --all") << "unknown command 'lsit'; did you mean 'list'?"
        << "";
    QTest::newRow("help of a command misspelt")
        << words("help restor") << "no command named 'restor'; did you mean 'restore'?"
        << "";
    QTest::newRow("an option misspelt")
        << words("plan --scren ub") << "unknown option '--scren'; did you mean '--screen'?"
        << "plan";
    // The suggestions come from the options the command itself takes. For backups "--al" can only
    // lead to --all, while the apply row below is offered --all-or-none as well, since apply takes
    // both.
    QTest::newRow("an option begun")
        << words("backups --al") << "unknown option '--al'; did you mean '--all'?"
        << "backups";
    QTest::newRow("a long option with one dash")
        << words("apply -all") << "unknown option '-all'; did you mean '--all' or '--all-or-none'?"
        << "apply";
    // Instead of the closest option the message points to the plan command. The row shows that
    // this special answer replaces the usual "did you mean"; -n below gets the same one.
    QTest::newRow("--dry-run") << words("apply --screen ub --type case --all --dry-run")
                               << "unknown option '--dry-run'; plan shows what apply would do, "
                                  "writing nothing"
                               << "apply";
    QTest::newRow("-n") << words("apply -n")
                        << "unknown option '-n'; plan shows what apply would "
                           "do, writing nothing"
                        << "apply";
    // The first word must be the command, so an option placed before it is reported as an unknown
    // command. Only help and the version are accepted there, as helpAsked_data shows.
    QTest::newRow("an option before the command")
        << words("--json list") << "unknown command '--json'"
        << "";
    QTest::newRow("help of no command") << words("help copy") << "no command named 'copy'"
                                        << "";
    QTest::newRow("help of two commands")
        << words("help plan apply") << "help takes one command, not 2"
        << "";
    // An unknown option wins over a --help that follows it. A wrong value does not: in
    // helpAsked_data "--screen x" and "--jobs 0" stand before --help and the help is still given.
    // So options are recognised before help is answered, and values are judged after.
    QTest::newRow("unknown option") << words("plan --bogus --help") << "unknown option '--bogus'"
                                    << "plan";
    QTest::newRow("unknown short option") << words("list -x") << "unknown option '-x'"
                                          << "list";
    // Whether the command has the option is decided before whether it takes a value, so this is
    // "unknown option" and not "takes no value". The message leaves out the "=yes".
    QTest::newRow("unknown option with a value")
        << words("list --all=yes") << "unknown option '--all'"
        << "list";
    // '--' ends the options only when it stands alone. With a value attached it is read as an
    // option with an empty name and refused.
    QTest::newRow("'--' with a value") << words("list --=x") << "unknown option '--'"
                                       << "list";
    QTest::newRow("given twice") << words("list --json --json") << "option '--json' given twice"
                                 << "list";
    QTest::newRow("a value given twice")
        << words("list --root a --root=b") << "option '--root' given twice"
        << "list";
    // The same spelling twice is refused, yet "-h --help" passes in helpAsked_data. The two are
    // counted apart, unlike -j and --jobs, which count as one option.
    QTest::newRow("help given twice")
        << words("list --help --help") << "option '--help' given twice"
        << "list";
    // Here --root is the last word, so there is nothing to take as its value. Any word after it
    // would have been taken, even one that begins with dashes.
    QTest::newRow("value missing")
        << words("plan --screen ub --type case --all --root") << "option '--root' needs a value"
        << "plan";
    QTest::newRow("value to a flag") << words("apply --replace=yes")
                                     << "option '--replace' takes "
                                        "no value"
                                     << "apply";
    QTest::newRow("value to -h") << words("list -h=x") << "option '-h' takes no value"
                                 << "list";
    QTest::newRow("value to --version")
        << words("list --version=1") << "option '--version' takes no value"
        << "list";
    QTest::newRow("names to list") << words("list Aspen")
                                   << "list takes no data set names "
                                      "('Aspen')"
                                   << "list";
    QTest::newRow("names to list after '--'")
        << words("list -- --json") << "list takes no data set names ('--json')"
        << "list";
    QTest::newRow("no backup folder") << words("restore --json") << "no backup folder given"
                                      << "restore";
    QTest::newRow("two backup folders")
        << words("restore a b") << "restore takes one backup folder, not 2"
        << "restore";
    QTest::newRow("no screen") << words("plan --type case --all") << "--screen is required"
                               << "plan";
    // An empty screen counts as none given, so the message is the one for a missing option. An
    // empty --jobs further down is treated differently: it is reported as a bad number.
    QTest::newRow("an empty screen")
        << words("apply --screen= --type case --all") << "--screen is required"
        << "apply";
    QTest::newRow("bad screen") << words("plan --screen x --type case --all")
                                << "--screen must be ub or ambulance, not 'x'"
                                << "plan";
    QTest::newRow("no type") << words("plan --screen ub --all") << "--type is required"
                             << "plan";
    QTest::newRow("bad type") << words("apply --screen ub --type=both --all")
                              << "--type must be patient or case, not 'both'"
                              << "apply";
    // Three values are wrong and one is reported. The checks run in a fixed order, screen, type,
    // jobs and then the data set names, whatever order they were typed in; the next row and "the
    // jobs before the names" pin down the rest of that order.
    QTest::newRow("the screen before the type, whatever their order")
        << words("plan --type y --screen x --jobs 0") << "--screen must be ub or ambulance, not 'x'"
        << "plan";
    QTest::newRow("the type before the jobs")
        << words("plan --jobs 0 --type y --screen ub") << "--type must be patient or case, not 'y'"
        << "plan";
    QTest::newRow("no jobs") << words("plan --screen ub --type case --all --jobs 0")
                             << "--jobs must be a number from 1 to 256, not '0'"
                             << "plan";
    QTest::newRow("too many jobs") << words("plan --screen ub --type case --all --jobs 257")
                                   << "--jobs must be a number from 1 to 256, not '257'"
                                   << "plan";
    QTest::newRow("jobs not a number") << words("apply --screen ub --type case --all --jobs=many")
                                       << "--jobs must be a number from 1 to 256, not 'many'"
                                       << "apply";
    QTest::newRow("empty jobs") << words("apply --screen ub --type case --all --jobs=")
                                << "--jobs must be a number from 1 to 256, not ''"
                                << "apply";
    // A missing value is reported under the spelling typed, '-j'. A bad value, as in the next row,
    // is reported under the long name, --jobs.
    QTest::newRow("-j without its value")
        << words("plan --screen ub --type case --all -j") << "option '-j' needs a value"
        << "plan";
    QTest::newRow("-j not a number") << words("plan --screen ub --type case --all -jx")
                                     << "--jobs must be a number from 1 to 256, not 'x'"
                                     << "plan";
    // Both spellings set the same option, so one of each is a repeat. The error uses the long
    // name, although '-j' was typed first.
    QTest::newRow("the jobs given twice, spelt two ways")
        << words("apply --screen ub --type case --all -j 2 --jobs 3")
        << "option '--jobs' given twice"
        << "apply";
    // Short flags can't be run together. "-jx" above does split into a letter and a rest, because
    // -j takes a value; -q takes none, so "-qv" is looked up whole and not found.
    QTest::newRow("short flags joined")
        << words("apply --screen ub --type case --all -qv") << "unknown option '-qv'"
        << "apply";
    QTest::newRow("quiet and verbose") << words("apply --screen ub --type case --all -q --verbose")
                                       << "give either --quiet or --verbose, not both"
                                       << "apply";
    QTest::newRow("the jobs before the names") << words("plan --screen ub --type case --jobs 0")
                                               << "--jobs must be a number from 1 to 256, not '0'"
                                               << "plan";
    QTest::newRow("no canary") << words("apply --screen ub --type case --all --canary 0")
                               << "--canary must be a whole number, 1 or more, not '0'"
                               << "apply";
    QTest::newRow("canary not a number")
        << words("apply --screen ub --type case --all --canary=few")
        << "--canary must be a whole number, 1 or more, not 'few'"
        << "apply";
    // The "-1" is taken as the option's value and then judged as a number. It is not read as an
    // unknown option, although it begins with a dash.
    QTest::newRow("a budget below 1")
        << words("apply --screen ub --type case --all --max-failures -1")
        << "--max-failures must be a whole number, 1 or more, not '-1'"
        << "apply";
    QTest::newRow("no data sets") << words("apply --screen ub --type case")
                                  << "name the data sets, or give --all"
                                  << "apply";
    QTest::newRow("backups without data sets")
        << words("backups --json") << "name the data sets, or give --all"
        << "backups";
    QTest::newRow("all and names")
        << words("backups --all Aspen") << "give either --all or data set names, not both"
        << "backups";
    // Undoing every data set after a failure relies on the backups the run took, so the two
    // options contradict each other and are refused before anything begins.
    QTest::newRow("all or none without backups")
        << words("apply --screen ub --type case --all --all-or-none --no-backup")
        << "--all-or-none needs the backups that --no-backup would not take"
        << "apply";
    QTest::newRow("a run that is no run's id")
        << words("restore --run yesterday")
        << "--run must be a run's id (as 'copy-custom-data-cli runs' lists them) or last, not "
           "'yesterday'"
        << "restore";
    QTest::newRow("a run and a backup folder")
        << words("restore --run last B") << "give either --run or a backup folder, not both"
        << "restore";
    QTest::newRow("a run with the later backups")
        << words("restore --run last --with-later")
        << "--with-later goes with a backup folder, not with --run"
        << "restore";
    // restore knows --jobs and --root, but only together with --run. That is why the error is not
    // "unknown option", and why optionForCommand adds --run=last when it tries them.
    QTest::newRow("jobs for one backup folder")
        << words("restore B --jobs 2") << "--jobs goes with --run, not with a backup folder"
        << "restore";
    QTest::newRow("a root for one backup folder")
        << words("restore B --root r") << "--root goes with --run, not with a backup folder"
        << "restore";
    QTest::newRow("names to runs")
        << words("runs Aspen") << "runs takes no data set names ('Aspen')"
        << "runs";
}

// One line of what was wrong, and the help of the command to try.
void TestCliParts::usageError() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, hint);
    const cli::terminal::ParsedArguments parsed = cli::terminal::parseArguments(args);
    QCOMPARE(parsed.error, error);
    // The space after the command word is added together with the word, so an empty hint leaves a
    // single space before --help. "plan" gives "Try 'copy-custom-data-cli plan --help' ...", and
    // an empty hint gives "Try 'copy-custom-data-cli --help' ...".
    QCOMPARE(parsed.hint,
             QStringLiteral("Try 'copy-custom-data-cli %1--help' for more information.\n")
                 .arg(hint.isEmpty() ? QString() : hint + u' '));
    // A refused command line must leave nothing to act on: no arguments, no help text and no
    // version flag beside the error.
    QVERIFY(!parsed.arguments);
    QVERIFY(parsed.help.isEmpty());
    QVERIFY(!parsed.version);
}

void TestCliParts::optionForCommand_data() {
    QTest::addColumn<QString>("option"); // with its value, when it takes one
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("accepted");
    // Which command takes which option: list, plan, apply, backups, restore,
    // runs.
    const struct {
        const char* option;
        // One character for each command once the spaces are taken out, in the order list, plan,
        // apply, backups, restore, runs. A '-' means refused and any other character means
        // accepted; the letters are there for the reader.
        const char* accepted;
    } matrix[] = {
        {"--root=r", "LPA BR U"},
        {"--json", "LPA BR U"},
        {"--screen=ub", "-PA -- -"},
        {"--type=case", "-PA -- -"},
        {"--jobs=2", "-PA -R -"},
        {"--all", "-PA B- -"},
        {"--replace", "--A -- -"},
        {"--no-backup", "--A -- -"},
        {"--force", "--- -R -"},
        {"--with-later", "--- -R -"},
        {"--all-or-none", "--A -- -"},
        {"--run=last", "--- -R -"},
        {"-j2", "-PA -R -"},
        {"--quiet", "-PA -- -"},
        {"-q", "-PA -- -"},
        {"--verbose", "-PA -- -"},
        {"-v", "-PA -- -"},
        {"--canary=2", "--A -- -"},
        {"--max-failures=1", "--A -- -"},
    };
    // The order must match the positions in the matrix strings, since a command's place here is
    // its index there.
    const char* commands[] = {"list", "plan", "apply", "backups", "restore", "runs"};
    for (const auto& row : matrix) {
        // "-PA B- -" becomes "-PAB--": places 1, 2 and 3 are plan, apply and backups, which take
        // --all, and the rest refuse it. Each string needs six characters after this step, or the
        // lookup below would run past its end.
        const QString accepted = QString::fromLatin1(row.accepted).remove(u' ');
        // Makes one row for each pair of command and option, so 19 options and 6 commands give 114
        // rows, each named like "plan --root=r". A seventh command needs a longer list, a longer
        // string in each matrix row and a new limit here.
        for (int c = 0; c < 6; ++c)
            QTest::addRow("%s %s", commands[c], row.option)
                << row.option << commands[c] << (accepted.at(c) != u'-');
    }
}

// An option that is not for the command is as unknown to it as any other.
void TestCliParts::optionForCommand() {
    QFETCH(QString, option);
    QFETCH(QString, command);
    QFETCH(bool, accepted);
    // Whatever else the command needs, so that only the option can be wrong.
    const bool choosesScreen = command == u"plan" || command == u"apply";
    // The option under test comes right after the command, and the words added below only complete
    // the command line around it.
    QStringList args{command, option};
    // Left out when the screen is itself the option under test; a second one would be refused as
    // given twice. The type below is handled the same way.
    if (choosesScreen && !option.startsWith(u"--screen"))
        args << QStringLiteral("--screen=ub");
    if (choosesScreen && !option.startsWith(u"--type"))
        args << QStringLiteral("--type=case");
    // A restore of a run takes the root and the jobs; of a backup folder the rest.
    if (command == u"restore" &&
        (option.startsWith(u"--root") || option.startsWith(u"--jobs") || option.startsWith(u"-j")))
        args << QStringLiteral("--run=last");
    else if (command == u"restore" && !option.startsWith(u"--run"))
        args << QStringLiteral("B");
    else if (command != u"list" && command != u"runs" && command != u"restore" &&
             option != u"--all")
        args << QStringLiteral("Aspen");
    // The additions above have by now avoided the other errors. For instance restore with -j2 has
    // become "restore -j2 --run=last", and apply with --all got no name, since names beside --all
    // are refused.
    const cli::terminal::ParsedArguments parsed = cli::terminal::parseArguments(args);
    // The error names an option without its value, so "--jobs=2" is cut to "--jobs". "-j2" has no
    // '=' and stays whole, and a command without that option is expected to quote it as "-j2".
    const QString name = option.section(u'=', 0, 0);
    if (accepted) {
        QVERIFY2(parsed.arguments, qPrintable(parsed.error));
    } else {
        QVERIFY(!parsed.arguments);
        QCOMPARE(parsed.error, QStringLiteral("unknown option '%1'").arg(name));
    }
}

// Ways to ask for help or the version. None of them may end in an error, even where the rest of
// the line would be refused on its own.
void TestCliParts::helpAsked_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("helpOf"); // "" for the program's, "version" for the version
    QTest::newRow("help") << words("help") << "";
    QTest::newRow("--help") << words("--help") << "";
    QTest::newRow("-h") << words("-h") << "";
    // Help asked for before the command is the program's own; the command after it has no say.
    // With the two the other way round, as in "restore --help", the help is the command's.
    QTest::newRow("-h before a command") << words("-h list") << "";
    QTest::newRow("help help") << words("help help") << "";
    QTest::newRow("help plan") << words("help plan") << "plan";
    QTest::newRow("restore --help") << words("restore --help") << "restore";
    QTest::newRow("backups -h") << words("backups -h") << "backups";
    QTest::newRow("-h and --help, each once") << words("list -h --help") << "list";
    // The screen is unknown, the jobs are out of range and names are given, yet the help comes.
    // Someone who asks for help is not first made to correct the values.
    QTest::newRow("help, however wrong the rest")
        << words("plan --screen x --jobs 0 --help a b") << "plan";
    // With both asked for, help wins, although --version was typed first.
    QTest::newRow("help before the version") << words("apply --version --help") << "apply";
    QTest::newRow("--version") << words("--version") << "version";
    QTest::newRow("--version before a command") << words("--version list") << "version";
    QTest::newRow("--version after a command") << words("restore --version") << "version";
}

void TestCliParts::helpAsked() {
    QFETCH(QStringList, args);
    QFETCH(QString, helpOf);
    const cli::terminal::ParsedArguments parsed = cli::terminal::parseArguments(args);
    QVERIFY(!parsed.arguments);
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    // Compared for each row, so the rows that ask for help also prove that the version flag stays
    // false.
    QCOMPARE(parsed.version, helpOf == u"version");
    if (helpOf == u"version")
        QVERIFY(parsed.help.isEmpty());
    else
        QCOMPARE(parsed.help, helpOf.isEmpty() ? cli::terminal::usageText()
                                               : cli::terminal::usageText(commandOf(helpOf)));
}

// The expected texts are raw strings, so each space and line break in them counts, as does the
// line break before the closing mark. In the first line the command is padded to eight columns:
// "list" gets four spaces and "backups" one. When an option or its wording changes, the text here
// has to change with it.
void TestCliParts::commandHelp_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("help");
    QTest::newRow("list") << "list"
                          << R"(usage: copy-custom-data-cli list    [--root DIR] [--json]

Lists every data set: its folder, whether a data dictionary gathers it, and
which of the two screens it holds.

  --root DIR     the root data folder (default: the product's registry entry)
  --json         one JSON document on standard output
  -h, --help     this text
)";
    // The synopsis shows which options exclude each other, such as (--all | NAME...) and [-q |
    // -v]. The parser enforces these pairs, and usageError_data has a row for each.
    QTest::newRow("plan")
        << "plan"
        << R"(usage: copy-custom-data-cli plan    --screen ub|ambulance --type patient|case
             (--all | NAME...) [-j N] [-q | -v] [--root DIR] [--json]

Shows what apply would do to each data set, writing nothing.

  --screen S     ub (Institutional UB) or ambulance
  --type T       patient (MWCPD) or case (MWCCD)
  --all          every data set of MWDBLIST
  NAME...        data sets by "Dataset Name", in any letter case ('--' ends the
                 options, for names that begin with '-')
  -j, --jobs N   N data sets at once (default: the number of cores; on a server
                 8, and at most what its max_connections leaves free)
  -q, --quiet    no progress, no step lines and no notices: the report, the
                 summary and what went wrong
  -v, --verbose  each step as a line, on a terminal too, and each data set's
                 time; the report names every column
  --root DIR     the root data folder (default: the product's registry entry)
  --json         one JSON document on standard output
  -h, --help     this text
)";
    // apply has the options of plan and those for writing. The pair [--no-backup | --all-or-none]
    // in its synopsis matches the refusal in usageError_data, and the canary and failure limit
    // described here are what poolGate tests on the pool.
    QTest::newRow("apply")
        << "apply"
        << R"(usage: copy-custom-data-cli apply   --screen ub|ambulance --type patient|case
             (--all | NAME...) [--replace] [--no-backup | --all-or-none]
             [-j N] [-q | -v] [--canary N] [--max-failures K]
             [--root DIR] [--json]

Copies the screen into each data set, as the window's Copy does. The tables
and the report file it changes are backed up inside the Copy, each before
its first change, into <data folder>/Backup (on a server, a new schema
beside the data set's). Each run has an id, in its closing summary, and a
record kept with the estate, which 'runs' lists and 'restore --run' undoes.
The report goes to standard output, the steps, the progress and a closing
summary to standard error.

  --screen S     ub (Institutional UB) or ambulance
  --type T       patient (MWCPD) or case (MWCCD)
  --all          every data set of MWDBLIST
  NAME...        data sets by "Dataset Name", in any letter case ('--' ends the
                 options, for names that begin with '-')
  -j, --jobs N   N data sets at once (default: the number of cores; on a server
                 8, and at most what its max_connections leaves free)
  -q, --quiet    no progress, no step lines and no notices: the report, the
                 summary and what went wrong
  -v, --verbose  each step as a line, on a terminal too, and each data set's
                 time; the report names every column
  --canary N     run the first N data sets first; the others begin only once
                 all N ended done or skipped
  --max-failures K
                 begin no data set after the K-th failure
  --replace      replace a screen the data set already holds (else it is
                 skipped)
  --no-backup    take no backup
  --all-or-none  when a data set fails or the run is stopped, undo every data
                 set the run changed before it ends
  --root DIR     the root data folder (default: the product's registry entry)
  --json         one JSON document on standard output
  -h, --help     this text
)";
    QTest::newRow("backups")
        << "backups"
        << R"(usage: copy-custom-data-cli backups (--all | NAME...) [--root DIR] [--json]

Lists each data set's backups, newest first: when each was taken, of which
screen, what it undoes, and whether it can be restored now. Reads only.

  --all          every data set of MWDBLIST
  NAME...        data sets by "Dataset Name", in any letter case
  --root DIR     the root data folder (default: the product's registry entry)
  --json         one JSON document on standard output
  -h, --help     this text
)";
    // The synopsis splits restore into two forms, a backup folder or a run. --with-later belongs
    // to the first and --jobs and --root to the second, while --force and --json stand outside the
    // brackets and go with either.
    QTest::newRow("restore") << "restore"
                             << R"(usage: copy-custom-data-cli restore (BACKUP_FOLDER [--with-later]
             | --run ID|last [--jobs N] [--root DIR]) [--force] [--json]

Puts a backup taken by apply back where it came from, all of it or nothing,
while its tables are as the Copy left them and no later backup still stands.
With --run, does so in every data set that apply run changed, each on its own.

  --run ID       every data set the apply run ID changed, each from the backup
                 the run took there ('last': the newest run)
  -j, --jobs N   N data sets at once (default: the number of cores; on a server
                 8, and at most what its max_connections leaves free)
  --with-later   put back first, newest first and all in one, the later backups
                 that still stand
  --force        restore tables changed since the Copy too, after a backup of
                 the data set as it is now
  --root DIR     the root data folder (default: the product's registry entry)
  --json         one JSON document on standard output
  -h, --help     this text
)";
    QTest::newRow("runs") << "runs"
                          << R"(usage: copy-custom-data-cli runs    [--root DIR] [--json]

Lists the apply runs recorded with the estate, newest first: when each began,
who ran it, with which screen and options, and how many data sets it did,
skipped, failed, never began and has seen put back. Reads only.

  --root DIR     the root data folder (default: the product's registry entry)
  --json         one JSON document on standard output
  -h, --help     this text
)";
}

// Each command's help, word for word: its synopsis, what it does, and a
// line for each of its options.
void TestCliParts::commandHelp() {
    QFETCH(QString, command);
    QFETCH(QString, help);
    // The help is asked for in both ways, "help plan" and "plan --help", and compared with one
    // text, so the two can't drift apart.
    QCOMPARE(cli::terminal::parseArguments({QStringLiteral("help"), command}).help, help);
    QCOMPARE(cli::terminal::parseArguments({command, QStringLiteral("--help")}).help, help);
}

// The first line of the printed text tells the shell script what follows: "words", "names" or
// "folders", the last with a tab and what has been typed. The offers come after it, one to a line.
// A lone "words" line means there is nothing to offer.
void TestCliParts::completion_data() {
    QTest::addColumn<QStringList>("words"); // as bash splits them, the last at the cursor
    QTest::addColumn<QStringList>("found"); // the names or backup folders looked up
    QTest::addColumn<QString>("root");      // for names: --root as given, or "<registry>"
    QTest::addColumn<QString>("printed");
    const QStringList none;
    // The names are picked for what is hard to complete: two hold spaces, and one holds a ':', at
    // which bash breaks a word.
    const QStringList names{QStringLiteral("Aspen Pediatrics"),
                            QStringLiteral("Brookside Family Practice"),
                            QStringLiteral("Clinic:North")};
    // The typed parameters are what lets the rows below be written with plain braces, since the
    // braces turn into string lists here.
    const auto row = [](const char* name, const QStringList& words, const QStringList& found,
                        const QString& root, const QString& printed) {
        QTest::newRow(name) << words << found << root << printed;
    };
    // An empty last word means that the cursor stands where nothing has been typed yet, so each
    // command is offered, with help at the end.
    row("the commands", {""}, none, "", "words\nlist\nplan\napply\nbackups\nrestore\nruns\nhelp\n");
    row("a command begun", {"ba"}, none, "", "words\nbackups\n");
    row("before a command", {"-"}, none, "", "words\n--help\n--version\n");
    row("help's command", {"help", "re"}, none, "", "words\nrestore\n");
    // help takes one command, so once "plan" is there nothing more is offered. "help plan apply"
    // would be refused by the parser.
    row("after help's command", {"help", "plan", ""}, none, "", "words\n");
    row("no such command", {"copy", ""}, none, "", "words\n");
    // --screen is left out as already given, and so is --jobs, because "-j4" is the same option.
    // The short spellings don't appear, as they don't begin with the "--" typed. --no-backup and
    // --all-or-none both appear, since neither has been typed yet.
    row("a command's options, less those given", {"apply", "--screen", "ub", "-j4", "--"}, none, "",
        "words\n--type\n--all\n--quiet\n--verbose\n--canary\n--max-failures\n--replace\n--no-"
        "backup\n--all-or-none\n--root\n--json\n--help\n");
    row("an option begun", {"plan", "--s"}, none, "", "words\n--screen\n");
    row("a value", {"plan", "--screen", "a"}, none, "", "words\nambulance\n");
    // bash treats '=' as a word of its own, so "--type=p" arrives as three words. The completion
    // has to join them again to see that "p" begins a value.
    row("a value after '='", {"plan", "--type", "=", "p"}, none, "", "words\npatient\n");
    // The last word is the '=' itself, which must count as an empty value and not as text to
    // match, so both types are offered.
    row("the cursor after '='", {"plan", "--type", "="}, none, "", "words\npatient\ncase\n");
    row("no values to offer", {"plan", "-j", ""}, none, "", "words\n");
    // For a folder no candidates are printed, only the text typed so far, which leaves the search
    // through the file system to the shell.
    row("a folder", {"list", "--root", "de"}, none, "", "folders\tde\n");
    row("list takes no names", {"list", ""}, none, "", "words\n");
    row("names", {"plan", "--root", "/r", ""}, names, "/r",
        "names\nAspen Pediatrics\nBrookside Family Practice\nClinic:North\n");
    // The opening quote belongs to the shell's spelling and not to the name, so it is passed over
    // before matching, and so is the letter case. No root was typed, which the table writes as
    // "<registry>".
    row("names in any letter case, quoted", {"backups", "'brook"}, names, "<registry>",
        "names\nBrookside Family Practice\n");
    // A name already given is left out even when typed in another case, in line with
    // selectDataSets, where such a repeat counts once. The root is also understood when it arrives
    // unsplit, as "--root=/r".
    row("names given left out", {"apply", "--root=/r", "aspen pediatrics", ""}, names, "/r",
        "names\nBrookside Family Practice\nClinic:North\n");
    // The typed "Clinic:N" arrives in three pieces, and bash replaces only the last one. The offer
    // must therefore be "North"; the full name would come out as "Clinic:Clinic:North".
    row("a name after the shell broke it at ':'", {"plan", "Clinic", ":", "N"}, names, "<registry>",
        "names\nNorth\n");
    // Names with an escape or a line break are dropped. The escape could act on the terminal when
    // the offers are shown, and the line break would make one name look like two in a list of one
    // name to a line.
    row("no name that would steer the terminal", {"plan", "a"},
        {"A\x1b[2Jb", "A\nB", "Aspen Pediatrics"}, "<registry>", "names\nAspen Pediatrics\n");
    // After '--' a dash begins a name, so "-x" is offered here and no options are.
    row("names after '--'", {"plan", "--", "-"}, {"-x"}, "<registry>", "names\n-x\n");
    row("no names with --all", {"plan", "--all", ""}, names, "", "words\n");
    // The folders found are filtered by what is typed, so "/e/x" drops out. The typed text stands
    // on the first line too, so that the shell can go on through ordinary folders.
    row("backup folders", {"restore", "/d/B"}, {"/d/B/Backup/copy-custom-data-1", "/e/x"},
        "<registry>", "folders\t/d/B\n/d/B/Backup/copy-custom-data-1\n");
    row("one backup folder", {"restore", "/d/B/x", ""}, none, "", "words\n");
}

// What the shell may offer next, from the table of options; the names and
// folders looked up are filtered by what is typed.
void TestCliParts::completion() {
    QFETCH(QStringList, words);
    QFETCH(QStringList, found);
    QFETCH(QString, root);
    QFETCH(QString, printed);
    // The work is in two steps. completion() decides from the words alone what could come next,
    // and completionText() filters what was looked up and prints it. The row's list takes the
    // place of the lookup here, so no data folder is needed.
    const cli::terminal::Completion c = cli::terminal::completion(words);
    QCOMPARE(cli::terminal::completionText(c, found), printed);
    // The root matters only when data set names are to be looked up. In rows of another kind the
    // root column is not compared, whatever it holds.
    if (c.kind == cli::terminal::Completion::Kind::DataSetNames) {
        // "<registry>" is this table's own mark for a line without --root. An empty string would
        // not do, since an empty root can also be given.
        QCOMPARE(c.rootGiven, root != u"<registry>");
        if (c.rootGiven)
            QCOMPARE(c.root, root);
    }
}

// There are two rules: a run of line breaks and tabs becomes one space and vanishes at either end,
// and any other control character becomes one U+FFFD. The first keeps a message on one line, and
// the second keeps it from acting on the terminal while showing that something stood there.
void TestCliParts::plainText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");
    QTest::newRow("plain") << "Brookside Family Practice"
                           << "Brookside Family Practice";
    QTest::newRow("nothing") << ""
                             << "";
    QTest::newRow("a line break") << "refused\nIs the server running"
                                  << "refused Is the server running";
    // The break and the tab after it are one run and give one space, while the break at the end
    // gives nothing.
    QTest::newRow("libpq's break and tab") << "refused\n\tIs the server running?\n"
                                           << "refused Is the server running?";
    QTest::newRow("CR LF") << "one\r\ntwo"
                           << "one two";
    QTest::newRow("vertical tab, form feed") << "a\vb\fc"
                                             << "a b c";
    // A space already there joins the run, so the result has one space and not two.
    QTest::newRow("a break after a space") << "one \ntwo"
                                           << "one two";
    QTest::newRow("breaks first and last") << "\n\tone\n"
                                           << "one";
    // Only the escape character is replaced. The "[2J" after it stays, because without the escape
    // a terminal shows it as ordinary text.
    QTest::newRow("an escape sequence") << "a\x1b[2Jb"
                                        << "a\ufffd[2Jb";
    QTest::newRow("a bell and a backspace") << "a\ab\bc"
                                            << "a\ufffdb\ufffdc";
    QTest::newRow("DEL") << "a\x7f"
                         << "a\ufffd";
    // U+009B is the single-character form of escape and '[', so a terminal could obey it although
    // no escape character is there. It is replaced like one.
    QTest::newRow("a C1 control") << "a\u009b31mb"
                                  << "a\ufffd31mb";
    // Put together from pieces because a plain string literal would be read only up to the NUL,
    // and the row would test no more than "a".
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))
                         << "a\ufffdb";
    // Combining marks and characters beyond the first 65536 must pass unchanged; the second kind
    // are two units each in a QString, and neither unit is a control.
    QTest::newRow("letters of any script") << "Se\u0301ance \u5317\u533a \U0001F680"
                                           << "Se\u0301ance \u5317\u533a \U0001F680";
}

void TestCliParts::plainText() {
    QFETCH(QString, text);
    QFETCH(QString, plain);
    QCOMPARE(cli::terminal::plainText(text), plain);
}

// The names searched are in closestNames() below. The expected lists are compared in order, so the
// rows test the ranking as well as the choice.
void TestCliParts::closestNames_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QStringList>("closest");
    QTest::newRow("a letter off") << "Brokside Family Practice"
                                  << QStringList{QStringLiteral("Brookside Family Practice")};
    // "Brok" is not an exact beginning, as the name starts with "Broo". A beginning with a letter
    // wrong is still found, although most of the name is missing.
    QTest::newRow("a beginning") << "Brok"
                                 << QStringList{QStringLiteral("Brookside Family Practice")};
    QTest::newRow("the first word, in another case")
        << "SUMMIT" << QStringList{QStringLiteral("Summit Medical Group")};
    QTest::newRow("a later word") << "pediatrics"
                                  << QStringList{QStringLiteral("Aspen Pediatrics")};
    // The word has one letter more than "Harbor" and another case, and it is only the first of
    // three words; the whole name is offered all the same.
    QTest::newRow("a word misspelt")
        << "harbour" << QStringList{QStringLiteral("Harbor Ambulance Service")};
    // "Lake" begins two names, and these come first in the list's order. "Lane" is one letter away
    // and follows, although it is much nearer in length than "Lakeview Clinic".
    QTest::newRow("beginnings before the nearest")
        << "Lake"
        << QStringList{QStringLiteral("Lakeview Clinic"), QStringLiteral("Lake Clinic"),
                       QStringLiteral("Lane")};
    // One letter is no beginning, and every name is a letter from it: the
    // nearest first, then in the list's order, at most three.
    QTest::newRow("one letter, at most three")
        << "a"
        << QStringList{QStringLiteral("Aspen Pediatrics"),
                       QStringLiteral("Brookside Family Practice"),
                       QStringLiteral("Harbor Ambulance Service")};
    // A swap of neighbouring letters counts as a small slip here too, as it does for the commands
    // in usageError_data.
    QTest::newRow("two letters swapped") << "Lnae" << QStringList{QStringLiteral("Lane")};
    QTest::newRow("nothing close") << "Zeta" << QStringList();
    // Spaces alone are no name, so nothing is offered; otherwise each message about a blank name
    // would bring suggestions at random.
    QTest::newRow("nothing given") << "  " << QStringList();
}

void TestCliParts::closestNames() {
    QFETCH(QString, given);
    QFETCH(QStringList, closest);
    // The order matters to the expected results, since names that are equally close keep it.
    // Lakeview Clinic comes before Lake Clinic here, and so it does in the answer to "Lake".
    const QStringList names{QStringLiteral("Aspen Pediatrics"),
                            QStringLiteral("Brookside Family Practice"),
                            QStringLiteral("Harbor Ambulance Service"),
                            QStringLiteral("Lakeview Clinic"),
                            QStringLiteral("Lake Clinic"),
                            QStringLiteral("Lane"),
                            QStringLiteral("Summit Medical Group")};
    QCOMPARE(cli::terminal::closestNames(given, names), closest);
}

// The message changes with the number of unknown names and with how many have a close one. The
// pointer to the list command appears when at least one name has none.
void TestCliParts::unknownNames_data() {
    QTest::addColumn<QStringList>("unknown");
    QTest::addColumn<QString>("message");
    QTest::newRow("one, close to one") << QStringList{QStringLiteral("Brokside")}
                                       << "No data set named 'Brokside' in MWDBLIST; the closest: "
                                          "'Brookside Family Practice'.";
    QTest::newRow("one, close to none")
        << QStringList{QStringLiteral("Zeta")}
        << "No data set named 'Zeta' in MWDBLIST. 'copy-custom-data-cli list' shows them all.";
    // With more than one name unknown, the suggestion has to say which it is for, hence "the
    // closest to 'aspen'". Zeta has no near name, so the sentence about the list command follows.
    QTest::newRow("two, one close")
        << QStringList{QStringLiteral("aspen"), QStringLiteral("Zeta")}
        << "No data sets named 'aspen' or 'Zeta' in MWDBLIST; the closest to 'aspen': "
           "'Aspen Pediatrics'. 'copy-custom-data-cli list' shows them all.";
    // The names are joined by a comma and an "or", the suggestions by semicolons. Each name has a
    // suggestion, so the list command is not mentioned.
    QTest::newRow("three, each close")
        << QStringList{QStringLiteral("aspen"), QStringLiteral("Brokside"),
                       QStringLiteral("summit")}
        << "No data sets named 'aspen', 'Brokside' or 'summit' in MWDBLIST; the closest to "
           "'aspen': 'Aspen Pediatrics'; to 'Brokside': 'Brookside Family Practice'; to 'summit': "
           "'Summit Medical Group'.";
}

void TestCliParts::unknownNames() {
    QFETCH(QStringList, unknown);
    QFETCH(QString, message);
    // The paths only complete the entries; the messages expected above quote names and no path.
    const QList<copy::DataSetEntry> list{
        entry(QStringLiteral("Aspen Pediatrics"), QStringLiteral("/a")),
        entry(QStringLiteral("Brookside Family Practice"), QStringLiteral("/b")),
        entry(QStringLiteral("Summit Medical Group"), QStringLiteral("/s"))};
    QCOMPARE(cli::estate::unknownNames(unknown, list), message);
}

// The result is compared by path, because two of the entries share the name Birch and the name
// would not tell them apart.
void TestCliParts::selectDataSets_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QStringList>("chosen"); // their paths
    QTest::addColumn<QStringList>("unknown");
    QTest::newRow("all") << QStringList() << true << QStringList{"/a", "/b1", "/b2", "/c"}
                         << QStringList();
    // The order typed decides, not the order of the list, where Aspen stands before Cedar.
    QTest::newRow("in the order given, any letter case")
        << QStringList{"CEDAR", "aspen"} << false << QStringList{"/c", "/a"} << QStringList();
    QTest::newRow("a name given twice counts once")
        << QStringList{"Aspen", "ASPEN"} << false << QStringList{"/a"} << QStringList();
    // One name can stand for several entries. All of them are chosen, in the list's order, so
    // neither Birch is silently left out.
    QTest::newRow("every entry of a name listed twice")
        << QStringList{"Birch"} << false << QStringList{"/b1", "/b2"} << QStringList();
    // "Zeta" and "zeta" are one unknown name and are reported once, in the spelling that came
    // first. The known name beside them is still chosen, so it is for the caller to decide whether
    // an unknown name ends the run.
    QTest::newRow("names not listed") << QStringList{"Aspen", "Zeta", "zeta", "Yew"} << false
                                      << QStringList{"/a"} << QStringList{"Zeta", "Yew"};
}

void TestCliParts::selectDataSets() {
    QFETCH(QStringList, names);
    QFETCH(bool, all);
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, unknown);
    const QList<copy::DataSetEntry> list{
        entry(QStringLiteral("Aspen"), QStringLiteral("/a")),
        entry(QStringLiteral("Birch"), QStringLiteral("/b1")),
        entry(QStringLiteral("Birch"), QStringLiteral("/b2")),
        entry(QStringLiteral("Cedar"), QStringLiteral("/c")),
    };
    // The names not found come back through the last argument, beside the entries chosen, so a
    // single call gives both results.
    QStringList missing;
    QStringList paths;
    for (const copy::DataSetEntry& e : cli::estate::selectDataSets(list, names, all, &missing))
        paths << e.dataPath;
    QCOMPARE(paths, chosen);
    QCOMPARE(missing, unknown);
}

// The number at each place is the index of the entry whose run covers it. An entry that runs
// itself holds its own index, and a later one for the same folder holds the index of the first.
void TestCliParts::firstOfEachFolder_data() {
    QTest::addColumn<QStringList>("paths"); // under a scratch folder holding A, B and link L -> A
    QTest::addColumn<QList<int>>("runBy");
    QTest::newRow("each its own") << QStringList{"A", "B"} << QList<int>{0, 1};
    // "A/" and "B/../A" both lead to A, which is entry 0, so places 2 and 3 hold 0, and B keeps
    // its own 1.
    QTest::newRow("the same folder spelt three ways")
        << QStringList{"A", "B", "A/", "B/../A"} << QList<int>{0, 1, 0, 0};
    // The link comes first in the list and so is the one that runs. What counts is the place in
    // the list, not which path is the real folder.
    QTest::newRow("a link to a folder listed") << QStringList{"L", "A"} << QList<int>{0, 0};
    // The path of the dictionary file stands for the folder it lies in. The test makes the folder
    // B but no such file, so the path alone must be enough.
    QTest::newRow("a folder's dictionary") << QStringList{"B", "B/MWDDF.ADD"} << QList<int>{0, 0};
    // A folder that does not exist can't be resolved on disk, yet two entries with the same path
    // must still count as one.
    QTest::newRow("a folder not there, twice")
        << QStringList{"gone", "A", "gone"} << QList<int>{0, 1, 0};
    // Two empty paths are equal as text but say nothing about being the same folder, so they are
    // not put together and each keeps its own index.
    QTest::newRow("no path, each on its own") << QStringList{"", "A", ""} << QList<int>{0, 1, 2};
    QTest::newRow("a server schema twice")
        << QStringList{"postgresql://db.example/practice/one", "A",
                       "postgresql://db.example/practice/one"}
        << QList<int>{0, 1, 0};
}

void TestCliParts::firstOfEachFolder() {
    QFETCH(QStringList, paths);
    QFETCH(QList<int>, runBy);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QDir dir(scratch.path());
    QVERIFY(dir.mkdir(QStringLiteral("A")));
    QVERIFY(dir.mkdir(QStringLiteral("B")));
    // QFile::link takes the existing target first and the new link's name second.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("A")), dir.filePath(QStringLiteral("L"))));
    QList<copy::DataSetEntry> entries;
    for (const QString& path : std::as_const(paths)) {
        // Empty paths and server addresses go through unchanged, since they name nothing under the
        // scratch folder. The "no path" row in particular needs its paths to stay empty.
        const QString full = path.isEmpty() || path.startsWith(QLatin1String("postgresql:"))
                                 ? path
                                 : dir.filePath(path);
        entries << entry(path, full);
    }
    QCOMPARE(cli::estate::firstOfEachFolder(entries), runBy);
}

void TestCliParts::poolDeliversInOrder_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("stopAt"); // deliver says stop at that one; -1 never
    QTest::newRow("nothing to run") << 0 << 4 << -1;
    QTest::newRow("one at a time") << 6 << 1 << -1;
    // With as many workers as items the test makes them end in reverse order, the hardest case for
    // a delivery that must still go from first to last.
    QTest::newRow("each its own worker, ending last first") << 6 << 6 << -1;
    QTest::newRow("more workers than work") << 3 << 8 << -1;
    QTest::newRow("fewer workers than work") << 12 << 3 << -1;
    // deliver refuses at item 2, so 0, 1 and 2 are expected to be delivered and nothing after
    // them.
    QTest::newRow("a reader gone, one at a time") << 6 << 1 << 2;
    QTest::newRow("a reader gone, several at once") << 12 << 4 << 5;
}

// Whatever order the work ends in, each one is delivered once it has ended,
// in the order begun, on the calling thread; never more at once than the
// workers, each on its own slot.
void TestCliParts::poolDeliversInOrder() {
    QFETCH(int, count);
    QFETCH(int, jobs);
    QFETCH(int, stopAt);
    // Guards what the workers share: the ended marks, the busy slots and the two counts, and the
    // slotShared flag. The list of delivered items is left outside, because deliver is expected to
    // run on the calling thread alone, and deliveredElsewhere checks that.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> ended(size_t(count), 0);
    std::set<int> busySlots;
    int busy = 0;
    int mostBusy = 0;
    bool slotShared = false;
    // Making each item wait for the next works only when all of them can run at once. With 12
    // items and 3 workers, items 0, 1 and 2 would hold every worker while item 2 waited for an
    // item 3 that can't begin, and the test would hang.
    const bool lastFirst = jobs >= count;
    const auto work = [&](int i, cli::estate::EstateWorker& worker) {
        {
            // A unique_lock, because the wait below has to let go of the mutex while it sleeps.
            // Otherwise no other item could enter to mark itself ended.
            std::unique_lock lock(mutex);
            // insert reports false when the slot is already in the set, which means that two items
            // were running on the same slot.
            slotShared = slotShared || !busySlots.insert(worker.slot).second;
            // The highest number seen at once is kept, and checked against the number of workers
            // after the pool has returned.
            mostBusy = std::max(mostBusy, ++busy);
            // With a worker each, each waits for the one after it: they end
            // last first. Else they end as their threads come.
            if (lastFirst && i + 1 < count)
                changed.wait(lock, [&] { return ended[size_t(i + 1)] != 0; });
        }
        // The pauses vary so that items end out of order. With 12 items, item 0 waits 0
        // microseconds, item 1 waits 600, item 2 waits 400 and item 3 waits 200, so item 3 may
        // well end before item 1.
        if (!lastFirst)
            std::this_thread::sleep_for(std::chrono::microseconds((count - i) % 4 * 200));
        const std::lock_guard lock(mutex);
        // The slot is given up before the work returns, since the pool may hand it to the next
        // item right after. Doing it later would look like a shared slot.
        busySlots.erase(worker.slot);
        --busy;
        ended[size_t(i)] = 1;
        // Wakes every waiting item, because each waits for a different one to end. Waking a single
        // thread could pick one whose condition is still false and leave the right one asleep.
        changed.notify_all();
    };
    QList<int> delivered;
    bool deliveredBeforeEnd = false;
    bool deliveredElsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    // Records what the pool does wrong, if anything, in flags that are checked after the run. It
    // locks to read the ended mark, which the workers write.
    const auto deliver = [&](int i) {
        {
            const std::lock_guard lock(mutex);
            deliveredBeforeEnd = deliveredBeforeEnd || ended[size_t(i)] == 0;
        }
        deliveredElsewhere = deliveredElsewhere || std::this_thread::get_id() != caller;
        delivered << i;
        // Answering false asks the pool to stop. The item in hand has been noted by then, so it
        // counts as delivered.
        return i != stopAt;
    };
    const int begun = cli::estate::runEstatePool(count, jobs, work, deliver);
    QList<int> inOrder;
    // Without a stop every item is expected. With a stop at 2 the loop runs to 3, so the list is
    // 0, 1, 2.
    for (int i = 0; i < (stopAt < 0 ? count : stopAt + 1); ++i)
        inOrder << i;
    QCOMPARE(delivered, inOrder);
    QVERIFY(!deliveredBeforeEnd);
    QVERIFY(!deliveredElsewhere);
    QVERIFY(!slotShared);
    QVERIFY(mostBusy <= jobs);
    // After a stop the number begun can't be fixed: workers may have started further items before
    // the answer came. It must lie above stopAt, as that item ran, and can't exceed the number of
    // items.
    if (stopAt < 0)
        QCOMPARE(begun, count);
    else
        QVERIFY2(begun > stopAt && begun <= count, qPrintable(QString::number(begun)));
}

// A stop asked for begins nothing more; what was begun is still delivered.
void TestCliParts::poolStopped() {
    std::stop_source stop;
    std::atomic<int> worked{0};
    QList<int> delivered;
    // One worker makes the result exact. Item 3 asks for the stop while it runs, no other item is
    // under way, and the ones after it must not begin. So 4 are begun, and all 4 are delivered,
    // the one that asked included.
    const int begun = cli::estate::runEstatePool(
        10, 1,
        [&](int i, cli::estate::EstateWorker&) {
            ++worked;
            if (i == 3)
                stop.request_stop();
        },
        [&](int i) {
            delivered << i;
            return true;
        },
        stop.get_token());
    QCOMPARE(begun, 4);
    QCOMPARE(worked.load(), 4);
    QCOMPARE(delivered, (QList<int>{0, 1, 2, 3}));
    // A stop asked for before the pool starts must let nothing begin, even with two workers ready.
    // The pool returns 0, and the shared counter still holds the 4 of the first run.
    std::stop_source before;
    before.request_stop();
    QCOMPARE(cli::estate::runEstatePool(
                 5, 2, [&](int, cli::estate::EstateWorker&) { ++worked; }, [](int) { return true; },
                 before.get_token()),
             0);
    QCOMPARE(worked.load(), 4);
}

// The last column is the exact number of items that may begin. The rows with a failure budget use
// one worker, since with several, others could already be running when a failure is counted and
// the number would vary.
void TestCliParts::poolGate_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("canaries");
    QTest::addColumn<int>("maxFailures");
    QTest::addColumn<QList<int>>("failing");
    QTest::addColumn<int>("begun");
    // A 0 for both limits turns the gate off, so the two failures change nothing and all 6 begin.
    QTest::newRow("no gate") << 6 << 2 << 0 << 0 << QList<int>{1, 3} << 6;
    QTest::newRow("canaries fine, one worker") << 6 << 1 << 2 << 0 << QList<int>() << 6;
    QTest::newRow("canaries fine, several at once") << 8 << 4 << 3 << 0 << QList<int>() << 8;
    // Every canary runs; the others do not begin.
    QTest::newRow("a canary failed, several at once") << 8 << 4 << 3 << 0 << QList<int>{1} << 3;
    QTest::newRow("the last canary failed, one worker") << 5 << 1 << 2 << 0 << QList<int>{1} << 2;
    // Items 0 and 1 are the canaries and end well. The failure of item 3 comes later and, with no
    // budget set, holds nothing back.
    QTest::newRow("a failure after the canaries") << 6 << 1 << 2 << 0 << QList<int>{3} << 6;
    // With 5 canaries and 3 items, each item is a canary. The failure of the first has no others
    // to hold back, so all 3 run.
    QTest::newRow("more canaries than data sets") << 3 << 2 << 5 << 0 << QList<int>{0} << 3;
    // Items 0, 1 and 2 begin, and item 2 is the first failure and spends the budget, so 3 have
    // begun. With a budget of 2 in the next row, the second failure is item 4, which makes it 5.
    QTest::newRow("a budget of 1, one worker") << 6 << 1 << 0 << 1 << QList<int>{2, 4} << 3;
    QTest::newRow("a budget of 2, one worker") << 6 << 1 << 0 << 2 << QList<int>{2, 4} << 5;
    QTest::newRow("a budget not spent") << 6 << 1 << 0 << 3 << QList<int>{2, 4} << 6;
    // The budget holds among the canaries too.
    QTest::newRow("a budget spent by a canary") << 8 << 1 << 2 << 1 << QList<int>{0} << 1;
}

// --canary and --max-failures: what begins, and when. Whatever begins after
// the canaries begins only once every canary has ended; what was begun is
// delivered, in order, and nothing else.
void TestCliParts::poolGate() {
    QFETCH(int, count);
    QFETCH(int, jobs);
    QFETCH(int, canaries);
    QFETCH(int, maxFailures);
    QFETCH(QList<int>, failing);
    QFETCH(int, begun);
    std::mutex mutex;
    // Written by the workers through log(), which takes the mutex, so the order in the list is the
    // order in which things happened.
    QStringList events; // "begin 3", "end 3", in the order they happened
    const auto log = [&](const char* what, int i) {
        const std::lock_guard lock(mutex);
        events << QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(i);
    };
    const auto work = [&](int i, cli::estate::EstateWorker&) {
        log("begin", i);
        // The pauses differ from item to item, so that canaries running together don't simply end
        // in the order they began.
        std::this_thread::sleep_for(std::chrono::microseconds((count - i) % 3 * 300));
        log("end", i);
    };
    QList<int> delivered;
    // The gate gets the two limits and a function that tells whether an item failed. Here the
    // row's list decides that, so the work itself need not fail.
    cli::estate::EstateGate gate{canaries, maxFailures, [&](int i) { return failing.contains(i); }};
    const int ran = cli::estate::runEstatePool(
        count, jobs, work,
        [&](int i) {
            delivered << i;
            return true;
        },
        {}, gate);
    QCOMPARE(ran, begun);
    QList<int> inOrder;
    for (int i = 0; i < begun; ++i)
        inOrder << i;
    QCOMPARE(delivered, inOrder);
    // The place in the log where the last canary ended. It stays at -1 when there are no canaries,
    // and a canary that never began adds nothing, since indexOf gives -1 for it too. Every later
    // beginning then has to stand behind this place.
    qsizetype lastCanaryEnd = -1;
    for (int i = 0; i < std::min(canaries, count); ++i)
        lastCanaryEnd = std::max(lastCanaryEnd, events.indexOf(QStringLiteral("end %1").arg(i)));
    for (int i = canaries; i < begun; ++i)
        QVERIFY2(events.indexOf(QStringLiteral("begin %1").arg(i)) > lastCanaryEnd,
                 qPrintable(events.join(u", ")));
    // Each item begun leaves one "begin" and one "end". A larger number would mean that something
    // ran without being counted, a smaller one that something begun did not end.
    QCOMPARE(events.size(), 2 * begun);
}

// Each entry in the busy column is a name alone or a name followed by a one-word step and two
// numbers. The line expected is what remains after fitting it into one column less than the width.
void TestCliParts::progressLine_data() {
    QTest::addColumn<int>("dataSets");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("busy"); // "name" or "name phase done total", one per slot
    QTest::addColumn<int>("finished");
    QTest::addColumn<QString>("line");
    QTest::newRow("none at work") << 5 << 80 << QStringList() << 2 << "2/5 done";
    // A run of a single data set leaves out the "0/1 done", and without a count there is no step
    // to show, so the name stands alone.
    QTest::newRow("one data set alone, no count yet")
        << 1 << 80 << QStringList{"Aspen"} << 0 << "Aspen";
    // With one data set at work the room left over goes to the bar. The other text takes 31 of the
    // 59 columns, which leaves 28 for the bar, and 52 of 208 is a quarter, so 7 of them are
    // filled.
    QTest::newRow("one at work, with its bar")
        << 5 << 60 << QStringList{"Aspen rows 52 208"} << 1
        << "1/5 done | Aspen rows [#######---------------------] 52/208";
    QTest::newRow("several, each with its step")
        << 5 << 80 << QStringList{"Aspen rows 52 208", "Brookside", "Cedar columns 3 118"} << 0
        << "0/5 done | Aspen rows 52/208 | Brookside | Cedar columns 3/118";
    // Names are shortened before steps and counts are. Both names get six columns here, which
    // makes a line of 38. With seven each it would be 40, and 39 is the most allowed.
    QTest::newRow("several, names shortened to fit")
        << 5 << 40 << QStringList{"Aspen Pediatrics rows 52 208", "Brookside Family Practice"} << 0
        << "0/5 done | Aspen\u2026 rows 52/208 | Brook\u2026";
    // When even shortened names don't fit, the line falls back to how many are in progress, and
    // that text is itself cut to 19 columns.
    QTest::newRow("too narrow for names")
        << 5 << 20 << QStringList{"Aspen rows 1 2", "Brookside rows 1 2"} << 0
        << "0/5 done | 2 in pr\u2026";
    // Five letters of two columns each make 10, which fits below 12. Counted as characters, the
    // width would come out as 5.
    QTest::newRow("wide letters") << 1 << 12 << QStringList{"\u5317\u533a\u8a3a\u7642\u6240"} << 0
                                  << "\u5317\u533a\u8a3a\u7642\u6240";
}

// The estate's line on a terminal: never wider than the terminal less one
// column, so that it never wraps.
void TestCliParts::progressLine() {
    QFETCH(int, dataSets);
    QFETCH(int, width);
    QFETCH(QStringList, busy);
    QFETCH(int, finished);
    QFETCH(QString, line);
    cli::terminal::EstateProgress progress(cli::terminal::EstateProgress::Mode::None, dataSets,
                                           int(busy.size()) + finished);
    // The finished data sets go first and give back their slots, which the busy ones below then
    // use again from 0. What they leave behind is the count of those done, not their names.
    for (int slot = 0; slot < finished; ++slot) {
        progress.started(slot, QStringLiteral("done before"));
        progress.finished(slot);
    }
    for (int slot = 0; slot < busy.size(); ++slot) {
        const QStringList parts = busy.at(slot).split(u' ');
        // The last three words are the step and its two numbers when there are at least four
        // words, so a name may hold spaces: "Aspen Pediatrics rows 52 208" gives the name "Aspen
        // Pediatrics". A name without a count must have fewer than four words in this table, or
        // its end would be read as a step.
        const bool counted = parts.size() >= 4;
        const QString name = counted ? parts.mid(0, parts.size() - 3).join(u' ') : busy.at(slot);
        progress.started(slot, name);
        if (counted)
            progress.count(slot, parts.at(parts.size() - 3), parts.at(parts.size() - 2).toInt(),
                           parts.last().toInt());
    }
    const QString drawn = progress.line(width);
    QCOMPARE(drawn, line);
    // Checked beside the exact text, so that a row whose expected line is itself too wide fails as
    // well.
    QVERIFY(base::displayWidth(drawn) < width);
}

// The outcomes are what the data sets that ran came to. The number of data sets in the text is
// those and the ones not begun together, while the entries are the lines of the list, which can be
// more.
void TestCliParts::summary_data() {
    using O = cli::terminal::DataSetResult::Outcome;
    QTest::addColumn<QList<int>>("outcomes"); // DataSetResult::Outcome of each data set run
    QTest::addColumn<int>("notBegun");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("stopped");
    QTest::addColumn<QString>("summary");
    QTest::newRow("one") << QList<int>{int(O::Done)} << 0 << 1 << ""
                         << "1 data set: 1 done\n";
    // The summary has its own order, done, skipped, failed, whatever order the outcomes came in,
    // and an outcome that did not occur is left out.
    QTest::newRow("each outcome, in its order")
        << QList<int>{int(O::Failed), int(O::Done), int(O::Skipped), int(O::Done)} << 0 << 4 << ""
        << "4 data sets: 2 done, 1 skipped, 1 failed\n";
    QTest::newRow("planned") << QList<int>{int(O::Planned), int(O::Failed)} << 0 << 2 << ""
                             << "2 data sets: 1 planned, 1 failed\n";
    // Three entries led to two folders, so both numbers are shown. In the other rows the two are
    // equal and the brackets are left out.
    QTest::newRow("entries reaching the same folder")
        << QList<int>{int(O::Done), int(O::Done)} << 0 << 3 << ""
        << "2 data sets (3 entries): 2 done\n";
    // 2 data sets ran and 3 never began, which makes the 5 in the text. The reason for the stop
    // comes before the counts.
    QTest::newRow("interrupted")
        << QList<int>{int(O::Done), int(O::Failed)} << 3 << 5 << "interrupted by SIGINT"
        << "5 data sets, interrupted by SIGINT: 1 done, 1 failed, 3 not begun\n";
    QTest::newRow("stopped by a canary")
        << QList<int>{int(O::Skipped), int(O::Failed)} << 4 << 6 << "stopped as a canary failed"
        << "6 data sets, stopped as a canary failed: 1 skipped, 1 failed, 4 not begun\n";
    // Nothing ran and nothing is left over, so there are no counts and no colon after the number.
    QTest::newRow("nothing") << QList<int>() << 0 << 0 << ""
                             << "0 data sets\n";
}

void TestCliParts::summary() {
    QFETCH(QList<int>, outcomes);
    QFETCH(int, notBegun);
    QFETCH(int, entries);
    QFETCH(QString, stopped);
    QFETCH(QString, summary);
    cli::terminal::OutcomeCounts counts;
    // The table holds the outcomes as plain numbers, and each is turned back into its enum value
    // to be counted.
    for (const int outcome : std::as_const(outcomes))
        counts.add(cli::terminal::DataSetResult::Outcome(outcome));
    QCOMPARE(cli::terminal::summaryText(counts, notBegun, entries, stopped), summary);
}

// The two widths are equal in all rows but the one for a heart shown as a picture, where the
// program counts 2 and the terminal 1. The program may count too much but not too little, since a
// line counted too short could wrap.
void TestCliParts::textWidth_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");  // what the program counts
    QTest::addColumn<int>("terminal"); // what a terminal going by wcwidth draws
    QTest::newRow("nothing") << "" << 0 << 0;
    QTest::newRow("ASCII") << "Brookside Family Practice" << 25 << 25;
    QTest::newRow("Latin letters, precomposed") << "S\u00e9ance \u00c5s" << 9 << 9;
    QTest::newRow("CJK") << "\u5317\u533a\u8a3a\u7642\u6240" << 10 << 10;
    QTest::newRow("Hangul syllables") << "\ud55c\uae00" << 4 << 4;
    // Three separate letters form one syllable on the screen. The first takes the two columns, and
    // the vowel and the final letter add none.
    QTest::newRow("Hangul from its letters") << "\u1112\u1161\u11ab" << 2 << 2;
    QTest::newRow("full-width forms") << "\uff21\uff22" << 4 << 4;
    QTest::newRow("emoji, faces") << "\U0001F600" << 2 << 2;
    // Blocks a table of ranges once missed.
    QTest::newRow("emoji, transport") << "\U0001F680\U0001F6B2" << 4 << 4;
    QTest::newRow("emoji, extended symbols") << "\U0001FA7A\U0001FA90" << 4 << 4;
    QTest::newRow("emoji among the older symbols") << "\u2615\u231A\u26BD" << 6 << 6;
    QTest::newRow("emoji, mahjong tile") << "\U0001F004" << 2 << 2;
    // Lies near blocks of two-column emoji but takes one column, so a rule that made the whole
    // stretch wide would fail here.
    QTest::newRow("a symbol that is no emoji") << "\U0001F900" << 1 << 1;
    // Eight letters and spaces count, and the three marks on them add nothing.
    QTest::newRow("combining marks") << "Se\u0301ance a\u0308\u0323" << 8 << 8;
    QTest::newRow("a mark on a wide letter") << "\u5317\u0301" << 2 << 2;
    QTest::newRow("zero-width space and joiner") << "a\u200Bb\u200Dc" << 3 << 3;
    // A flag is two characters that each stand for a letter, and the pair is drawn in two columns.
    QTest::newRow("a flag") << "\U0001F1E9\U0001F1EA" << 2 << 2;
    // An emoji sequence: each emoji counted, as such a terminal draws it.
    QTest::newRow("ZWJ sequence") << "\U0001F469\u200D\U0001F4BB" << 4 << 4;
    // The thumb and the skin tone are counted as two each, although some terminals draw them as
    // one picture.
    QTest::newRow("skin tone") << "\U0001F44D\U0001F3FD" << 4 << 4;
    // A picture asked for: two columns, where wcwidth says one.
    QTest::newRow("emoji presentation") << "\u2764\uFE0F" << 2 << 1;
    // The same heart as in the row above, but with the selector that asks for text, so it keeps
    // its single column.
    QTest::newRow("text presentation") << "\u2764\uFE0E" << 1 << 1;
    // This is the character plainText puts in place of a control, so cleaned text is measured with
    // one column for each.
    QTest::newRow("replacement character") << "\ufffd" << 1 << 1;
}

// The program measures as the C library does, by grapheme cluster; never
// less than a terminal that goes by wcwidth draws, so the line fits there.
void TestCliParts::textWidth() {
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(int, terminal);
    // The first check is on the program's own measure and the second on the test's model of a
    // terminal, which other tests read the screen through; a disagreement between the two shows up
    // here.
    QCOMPARE(base::displayWidth(text), columns);
    QCOMPARE(Screen::displayWidth(text), terminal);
}

void TestCliParts::elidedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("elided");
    // Nine columns for nine letters: text that fits exactly is left whole and gets no ellipsis.
    QTest::newRow("fits") << "Brookside" << 9 << "Brookside";
    // The ellipsis takes one of the six columns, so five letters remain.
    QTest::newRow("ASCII") << "Brookside" << 6 << "Brook\u2026";
    QTest::newRow("no room") << "Brookside" << 0 << "";
    QTest::newRow("room for the ellipsis alone") << "Brookside" << 1 << "\u2026";
    // Two letters and the ellipsis take 5 of the 6 columns. A third letter would make it 7, so one
    // column stays empty.
    QTest::newRow("CJK, never half a letter")
        << "\u5317\u533a\u8a3a\u7642" << 6 << "\u5317\u533a\u2026";
    QTest::newRow("CJK, one column short")
        << "\u5317\u533a\u8a3a\u7642" << 5 << "\u5317\u533a\u2026";
    // The mark takes no column but belongs to the "e" before it, so the cut comes after the mark:
    // S, the marked e and the ellipsis make 3.
    QTest::newRow("a letter keeps its mark") << "Se\u0301ance" << 3 << "Se\u0301\u2026";
    // The emoji takes two columns, so "ab" and the emoji would fill all 4 and leave none for the
    // ellipsis. Counted as one column, it would wrongly be kept.
    QTest::newRow("an emoji from a block once missed") << "ab\U0001FA7Acd" << 4 << "ab\u2026";
    // The sequence counts 4 columns, so with the "a" and the ellipsis it would need 6. Its first
    // half alone would fit, but a sequence is kept whole or left out, and only "a" and the
    // ellipsis remain.
    QTest::newRow("an emoji sequence stays whole or goes")
        << "a\U0001F469\u200D\U0001F4BBb" << 5 << "a\u2026";
    // A heart with its selector counts 2. One heart and the ellipsis make 3, while two would make
    // 5, so the cut falls after the first selector and not between a heart and its selector.
    QTest::newRow("a picture keeps its selector")
        << "\u2764\uFE0F\u2764\uFE0Fa" << 4 << "\u2764\uFE0F\u2026";
}

void TestCliParts::elidedText() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, elided);
    QCOMPARE(base::elided(text, width), elided);
    // The bound holds whatever the row expects. A negative width is treated as 0, which leaves
    // room for nothing, not even the ellipsis.
    QVERIFY(base::displayWidth(base::elided(text, width)) <= std::max(width, 0));
}

// Makes a main function without a GUI application, so the tests run where there is no display. The
// class is defined in a .cpp and not in a header, so the code moc makes for it has to be included
// at the end, after the class.
QTEST_GUILESS_MAIN(TestCliParts)
#include "test_cliparts.moc"
