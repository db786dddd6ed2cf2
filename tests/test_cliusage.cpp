// copy-custom-data-cli as a user meets it first: its version, its help, one
// line for a usage error, the closest names for a wrong one, the user's
// terms around the engine's messages, the report on standard output and
// everything else on standard error, and the progress on a terminal.

#include "connection.h"
#include "copyfixture.h"
#include "query.h"

#include <pwd.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString program = QStringLiteral("copy-custom-data-cli");

QStringList words(const char* line) {
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

QStringList rootArgs(const DemoFixture& demo) {
    return {QStringLiteral("--root"), demo.installation.root};
}

QStringList applyAll(const DemoFixture& demo) {
    return words("apply --screen ub --type case --all") + rootArgs(demo);
}

QStringList lines(const QByteArray& text) {
    return QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
}

// The user "nobody", for whom permission bits hold where root's do not; or
// none, when the test runs as another user already.
std::optional<uid_t> unprivilegedUser() {
    if (::geteuid() != 0)
        return std::nullopt;
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? std::optional(nobody->pw_uid) : std::nullopt;
}

// What a terminal WIDTH columns wide shows after the bytes a program wrote
// to it: its rows, and each redraw ("\r") of a line that had wrapped first,
// which leaves the line's first part behind on the row above.
struct Screen {
    QStringList rows;
    int wrappedRedraws = 0;
    QStringList redrawn; // the text of each line drawn after "\r\x1b[K"

    Screen(const QByteArray& bytes, int width) {
        rows << QString();
        int col = 0;
        bool wrapped = false;
        const QString text = QString::fromUtf8(bytes);
        const auto place = [&](const QString& c) {
            const int w = displayWidth(c);
            if (col + w > width) {
                rows << QString();
                col = 0;
                wrapped = true;
            }
            QString& row = rows.last();
            row = row.leftJustified(col, u' ', true) + c;
            col += w;
        };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (text.mid(i, 3) == QLatin1String("\x1b[K")) {
                rows.last() = rows.last().left(col);
                i += 2;
                // The live line is what follows up to the next "\r"; text
                // that ends its line is the report, written once it was taken away.
                const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")), i + 1);
                if (end > i + 1 && text.at(end) == u'\r')
                    redrawn << text.mid(i + 1, end - i - 1);
            } else if (c == u'\r') {
                if (wrapped)
                    ++wrappedRedraws;
                col = 0;
            } else if (c == u'\n') {
                rows << QString();
                col = 0;
                wrapped = false;
            } else if (c.isHighSurrogate() && i + 1 < text.size()) {
                place(text.mid(i, 2));
                ++i;
            } else {
                place(QString(c));
            }
        }
        for (QString& row : rows)
            row = row.trimmed();
        rows.removeAll(QString());
    }

    // Columns a text takes on a terminal, as the program counts them.
    static int displayWidth(const QString& text) {
        int width = 0;
        for (const char32_t c : text.toUcs4()) {
            const bool wide = (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) ||
                              (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xff00 && c <= 0xff60);
            width += wide ? 2 : 1;
        }
        return width;
    }
};

} // namespace

class TestCliUsage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }
    void version_data();
    void version();
    void help_data();
    void help();
    void usageErrorInOneLine_data();
    void usageErrorInOneLine();
    void closestNames_data();
    void closestNames();
    void rootInTheUsersTerms_data();
    void rootInTheUsersTerms();
    void restoreTellsFoldersApart_data();
    void restoreTellsFoldersApart();
    void reportOnOutputStepsOnError_data();
    void reportOnOutputStepsOnError();
    void closingSummary_data();
    void closingSummary();
    void columnsAddedWhenSkipped();
    void progressFitsTerminal_data();
    void progressFitsTerminal();
};

void TestCliUsage::version_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("printed");
    const QString cli = commandLineProgram();
    const QString version = QStringLiteral(" 1.4.2.0\n");
    QTest::newRow("command line") << cli << words("--version") << program + version;
    QTest::newRow("command line, after a command")
        << cli << words("plan --version") << program + version;
    // No window opens, and no display is needed.
    QTest::newRow("window program") << QStringLiteral(COPYDATA_PROGRAM) << words("--version")
                                    << QStringLiteral("copy-custom-data") + version;
}

void TestCliUsage::version() {
    QFETCH(QString, executable);
    QFETCH(QStringList, args);
    QFETCH(QString, printed);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    process.start(executable, args);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), printed);
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

void TestCliUsage::help_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("shown"); // lines the help holds
    const QStringList commands{
        QStringLiteral("  list      the data sets of MWDBLIST and the screens each one holds"),
        QStringLiteral("  plan      what apply would do to each data set, writing nothing"),
        QStringLiteral("  apply     copy the screen into each data set, after a backup"),
        QStringLiteral("  restore   put a backup taken by apply back where it came from"),
        QStringLiteral("  help      this text; 'help COMMAND' describes a command")};
    QTest::newRow("help") << words("help") << commands;
    QTest::newRow("--help") << words("--help") << commands;
    QTest::newRow("-h") << words("-h") << commands;
    const QStringList planHelp{
        QStringLiteral("usage: copy-custom-data-cli plan    --screen ub|ambulance --type "
                       "patient|case"),
        QStringLiteral("  --jobs N     N data sets at once (default: the number of cores; on a "
                       "server")};
    QTest::newRow("help plan") << words("help plan") << planHelp;
    QTest::newRow("plan --help") << words("plan --help") << planHelp;
}

void TestCliUsage::help() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, shown);
    const CliRun run = runCommandLine(args);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());
    const QStringList printed = lines(run.out);
    for (const QString& line : shown)
        QVERIFY2(printed.contains(line), qPrintable(line + QStringLiteral(" in\n") + run.out));
}

void TestCliUsage::usageErrorInOneLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("helpOf"); // the command whose help the hint names
    QTest::newRow("no command") << QStringList() << "no command given" << "";
    QTest::newRow("unknown command") << words("copy") << "unknown command 'copy'" << "";
    QTest::newRow("help of nothing known")
        << words("help copy") << "no command named 'copy'" << "";
    QTest::newRow("unknown option") << words("list --all") << "unknown option '--all'" << "list ";
    QTest::newRow("jobs on list") << words("list --jobs 2") << "unknown option '--jobs'" << "list ";
    QTest::newRow("no jobs") << words("plan --screen ub --type case --all --jobs 0")
                             << "--jobs must be a number from 1 to 256, not '0'"
                             << "plan ";
    QTest::newRow("jobs not a number")
        << words("apply --screen ub --type case --all --jobs=many")
        << "--jobs must be a number from 1 to 256, not 'many'"
        << "apply ";
    QTest::newRow("no backup folder") << words("restore") << "no backup folder given"
                                      << "restore ";
}

void TestCliUsage::usageErrorInOneLine() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, helpOf);
    const CliRun run = runCommandLine(args);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(lines(run.err), (QStringList{program + QStringLiteral(": ") + error,
                                          QStringLiteral("Try '%1 %2--help' for more information.")
                                              .arg(program, helpOf)}));
}

void TestCliUsage::closestNames_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("message");
    QTest::newRow("a letter off") << QStringList{QStringLiteral("Brokside Family Practice")}
                                  << "No data set named 'Brokside Family Practice' in MWDBLIST; "
                                     "the closest: 'Brookside Family Practice'.";
    QTest::newRow("the first word, in another case")
        << QStringList{QStringLiteral("SUMMIT")}
        << "No data set named 'SUMMIT' in MWDBLIST; the closest: 'Summit Medical Group'.";
    QTest::newRow("a word misspelt") << QStringList{QStringLiteral("harbour")}
                                     << "No data set named 'harbour' in MWDBLIST; the closest: "
                                        "'Harbor Ambulance Service'.";
    QTest::newRow("nothing close") << QStringList{QStringLiteral("Zeta")}
                                   << "No data set named 'Zeta' in MWDBLIST. "
                                      "'copy-custom-data-cli list' shows them all.";
    QTest::newRow("two names, one known")
        << QStringList{QStringLiteral("Lakeview Clinic"), QStringLiteral("aspen"),
                       QStringLiteral("Zeta")}
        << "No data sets named 'aspen' or 'Zeta' in MWDBLIST; the closest to 'aspen': "
           "'Aspen Pediatrics'. 'copy-custom-data-cli list' shows them all.";
}

// A name MWDBLIST does not hold is a fault of the data, not of the command
// line: exit status 1, nothing run, the closest names it does hold.
void TestCliUsage::closestNames() {
    QFETCH(QStringList, names);
    QFETCH(QString, message);
    DemoFixture demo;
    const QStringList before = installationState(demo);
    const QStringList args = words("apply --screen ub --type case") + rootArgs(demo) +
                             QStringList{QStringLiteral("--")} + names;
    const CliRun text = runCommandLine(args);
    QCOMPARE(text.status, 1);
    QCOMPARE(text.out, QByteArray());
    QCOMPARE(lines(text.err), QStringList{program + QStringLiteral(": ") + message});
    const CliRun json = runCommandLine(words("apply --json") + args.mid(1));
    QCOMPARE(json.status, 1);
    QCOMPARE(json.json(), (QJsonObject{{QStringLiteral("dataSets"), QJsonArray()},
                                       {QStringLiteral("message"), message}}));
    QCOMPARE(installationState(demo), before);
}

void TestCliUsage::rootInTheUsersTerms_data() {
    QTest::addColumn<QString>("root"); // --root; "<none>" for none, "<registry>" for none recorded
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder without MWDBLIST")
        << "<empty folder>"
        << "The root data folder <empty folder> holds no data set list (MWDBLIST): "
           "no such table: MWDBLIST (<empty folder>)";
    QTest::newRow("an empty --root") << ""
                                     << "No root data folder: --root was given an empty path.";
    QTest::newRow("nothing recorded")
        << "<none>"
        << "No root data folder: the product's registry entry (Root Data Path) names none; "
           "give --root DIR.";
    QTest::newRow("a folder that is not there")
        << "<empty folder>/gone"
        << "The root data folder <empty folder>/gone cannot be opened: The data folder does not "
           "exist. (<empty folder>/gone)";
}

void TestCliUsage::rootInTheUsersTerms() {
    QFETCH(QString, root);
    QFETCH(QString, message);
    QTemporaryDir empty;
    root.replace(QStringLiteral("<empty folder>"), empty.path());
    message.replace(QStringLiteral("<empty folder>"), empty.path());
    recordRootDataPath({});
    QStringList args = words("list");
    if (root != QLatin1String("<none>"))
        args << QStringLiteral("--root") << root;
    for (const bool json : {false, true}) {
        const CliRun run = runCommandLine(json ? args + words("--json") : args);
        QCOMPARE(run.status, 1);
        QCOMPARE(lines(run.err), QStringList{program + QStringLiteral(": ") + message});
        if (json)
            QCOMPARE(run.json().value(QStringLiteral("message")).toString(), message);
        else
            QCOMPARE(run.out, QByteArray());
    }
}

void TestCliUsage::restoreTellsFoldersApart_data() {
    QTest::addColumn<QString>("folder"); // under the fixture's data set
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such folder") << "Backup/none" << false
                                    << "The backup folder <f> cannot be used: no such folder.";
    QTest::newRow("a file") << "MWSCR.ADT" << false
                            << "Not a backup folder: <f> is a file, not a folder.";
    QTest::newRow("not a backup") << "UReports" << false
                                  << "Not a backup folder: <f> holds no manifest.json.";
    QTest::newRow("a folder it may not read")
        << "<backup, closed>" << true << "The backup folder <f> cannot be read: permission denied.";
    QTest::newRow("a manifest it may not read")
        << "<backup, manifest closed>" << true
        << "The backup's manifest <f>/manifest.json cannot be read: permission denied.";
}

void TestCliUsage::restoreTellsFoldersApart() {
    QFETCH(QString, folder);
    QFETCH(bool, unprivileged);
    QFETCH(QString, message);
    DemoFixture demo;
    const QString dataSet = demo.folder(demo::names::plain);
    const std::optional<uid_t> user = unprivileged ? unprivilegedUser() : std::nullopt;
    if (unprivileged && ::geteuid() == 0 && !user)
        QSKIP("running as root without a user \"nobody\" to run the command as");
    if (folder.startsWith(u'<')) {
        const CliRun apply = runCommandLine(words("apply --json --screen ub --type case") +
                                            rootArgs(demo) + QStringList{demo::names::plain});
        folder = apply.dataSet(demo::names::plain).value(QStringLiteral("backup")).toString();
        QVERIFY(!folder.isEmpty());
        const QString closed = message.contains(QLatin1String("manifest"))
                                   ? folder + QStringLiteral("/manifest.json")
                                   : folder;
        // Only the folder or the manifest is closed to the user: the way there is open.
        for (QString path = QFileInfo(closed).path(); path.startsWith(demo.dir.path());
             path = QFileInfo(path).path())
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(closed).constData(), 0) == 0);
    } else {
        folder = dataSet + u'/' + folder;
    }
    message.replace(QStringLiteral("<f>"), folder);
    const QStringList before = treeState(dataSet);
    const CliRun run = runCommandLineWith(words("restore --json") + QStringList{folder}, [&](QProcess& p) {
        if (user)
            p.setChildProcessModifier([uid = *user] {
                if (::setgid(gid_t(uid)) != 0 || ::setuid(uid) != 0)
                    ::_exit(3);
            });
    });
    if (user && run.status == 3)
        QSKIP("the command cannot be run as \"nobody\" from this build folder");
    QCOMPARE(run.status, 1);
    const QJsonObject result = run.json().value(QStringLiteral("dataSets")).toArray().at(0).toObject();
    QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    QCOMPARE(result.value(QStringLiteral("message")).toString(), message);
    QCOMPARE(treeState(dataSet), before);
}

void TestCliUsage::reportOnOutputStepsOnError_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("JSON") << true;
}

// Off a terminal: the report alone on standard output; on standard error
// each step as one line, then the summary (text) or nothing at all (JSON).
void TestCliUsage::reportOnOutputStepsOnError() {
    QFETCH(bool, json);
    DemoFixture demo;
    const CliRun run = runCommandLine(applyAll(demo) + (json ? words("--json") : QStringList()));
    QCOMPARE(run.status, 0);
    if (json) {
        QCOMPARE(run.json().value(QStringLiteral("dataSets")).toArray().size(), 5);
        QCOMPARE(run.err, QByteArray());
        return;
    }
    QStringList names;
    for (const demo::DataSetInfo& info : demo.installation.dataSets)
        names << info.name;
    for (const QString& line : lines(run.out))
        QVERIFY2(names.contains(line) || line.startsWith(QStringLiteral("  ")), qPrintable(line));
    QVERIFY(run.out.contains("  outcome:               done: Copy Complete\n"));
    const QStringList err = lines(run.err);
    QCOMPARE(err.last(), QStringLiteral("5 data sets: 4 done, 1 skipped"));
    const QRegularExpression step(QStringLiteral(
        "^(.+): (backup taken in .+/Backup/copy-custom-data-.+|report file: (copy|no-folder)|"
        "columns \\d+ of \\d+|rows \\d+ of \\d+)$"));
    for (const QString& line : err.mid(0, err.size() - 1)) {
        const QRegularExpressionMatch match = step.match(line);
        QVERIFY2(match.hasMatch() && names.contains(match.captured(1)), qPrintable(line));
    }
    for (const QString& name : std::as_const(names))
        QVERIFY2(err.contains(name + QStringLiteral(": rows 208 of 208")) ||
                     name == demo::names::installed,
                 qPrintable(name));
}

void TestCliUsage::closingSummary_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("failing");     // with one data set that fails
    QTest::addColumn<QString>("summary");
    QTest::newRow("apply, all as asked")
        << words("apply --screen ub --type case --all") << false << "5 data sets: 4 done, 1 skipped";
    QTest::newRow("apply, one failing") << words("apply --screen ub --type case --all") << true
                                        << "5 data sets: 3 done, 1 skipped, 1 failed";
    QTest::newRow("plan") << words("plan --screen ub --type case --all") << true
                          << "5 data sets: 4 planned, 1 failed";
    QTest::newRow("one data set")
        << words("apply --screen ambulance --type patient") + QStringList{demo::names::plain}
        << false << "1 data set: 1 done";
}

void TestCliUsage::closingSummary() {
    QFETCH(QStringList, args);
    QFETCH(bool, failing);
    QFETCH(QString, summary);
    DemoFixture demo;
    if (failing)
        rawSql(demo.folder(demo::names::plain) + QStringLiteral("/MWSCD.ADT"),
               QStringLiteral("Alter Table MWSCD Add Column Extra Char(5)"));
    const CliRun run = runCommandLine(args + rootArgs(demo));
    QCOMPARE(run.status, failing ? 1 : 0);
    QCOMPARE(lines(run.err).last(), summary);
    QVERIFY(!run.out.contains(summary.toUtf8()));
}

// A screen kept as it was ("skipped") still had its columns added, as in the
// window before its question: the result says which.
void TestCliUsage::columnsAddedWhenSkipped() {
    DemoFixture demo;
    const QString summit = demo::names::installed;
    const QStringList args = words("apply --screen ub --type case") + rootArgs(demo) +
                             QStringList{summit};
    const CliRun first = runCommandLine(args + words("--json"));
    QCOMPARE(first.status, 0);
    const QJsonObject result = first.dataSet(summit);
    QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("skipped"));
    const QStringList toAdd = result.value(QStringLiteral("columnsToAdd")).toVariant().toStringList();
    QVERIFY(!toAdd.isEmpty());
    QCOMPARE(result.value(QStringLiteral("columnsAdded")).toVariant().toStringList(), toAdd);
    const QStringList columns = tableColumns(demo.folder(summit), QStringLiteral("MWCCD"));
    for (const QString& name : toAdd)
        QVERIFY(columns.contains(name, Qt::CaseInsensitive));
    // Again: nothing left to add.
    const CliRun second = runCommandLine(args);
    QCOMPARE(second.status, 0);
    QVERIFY2(second.out.contains("  columns added:         none\n"), second.out.constData());
    QVERIFY(second.out.contains("  outcome:               skipped: "));
}

void TestCliUsage::progressFitsTerminal_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("rename"); // a data set's name, made long and wide
    QTest::addColumn<QStringList>("choice");
    const QStringList all = words("--all");
    QTest::newRow("50 columns") << 50 << "" << all;
    QTest::newRow("50 columns, one data set") << 50 << "" << QStringList{demo::names::plain};
    QTest::newRow("30 columns, a long name of wide letters")
        << 30 << QStringLiteral("Brookside 北区診療所 of the Greater Halvorstream Valley") << all;
    QTest::newRow("120 columns") << 120 << "" << all;
}

// On a terminal: one line for the estate, redrawn in place, that never
// wraps, never stays on screen once the run has ended, and is drawn again
// below each report.
void TestCliUsage::progressFitsTerminal() {
    QFETCH(int, width);
    QFETCH(QString, rename);
    QFETCH(QStringList, choice);
    DemoFixture demo;
    if (!rename.isEmpty()) {
        practice::Connection connection;
        connection.setPath(demo.installation.root);
        practice::Query update(connection);
        update.setSql({QStringLiteral("Update MWDBLIST Set \"Dataset Name\" = :to "
                                      "Where \"Dataset Name\" = :from")});
        update.setParam(QStringLiteral("to"), rename);
        update.setParam(QStringLiteral("from"), demo::names::plain);
        update.execSql();
    }
    QProcess terminal;
    terminal.start(QStringLiteral(PTYRUN),
                   QStringList{QString::number(width), commandLineProgram()} +
                       words("apply --screen ub --type case") + rootArgs(demo) + choice);
    QVERIFY(terminal.waitForFinished(120000));
    QCOMPARE(terminal.exitCode(), 0);
    const QByteArray output = terminal.readAllStandardOutput();
    const Screen screen(output, width);

    QVERIFY2(!screen.redrawn.isEmpty(), output.constData());
    for (const QString& line : screen.redrawn)
        QVERIFY2(Screen::displayWidth(line) < width, qPrintable(line));
    QCOMPARE(screen.wrappedRedraws, 0);
    // What stays on screen: the reports and the summary, no progress.
    const QString summary = choice == words("--all") ? QStringLiteral("5 data sets: 4 done, 1 skipped")
                                                     : QStringLiteral("1 data set: 1 done");
    QCOMPARE(screen.rows.last(), summary);
    for (const QString& row : screen.rows)
        QVERIFY2(!row.contains(QLatin1String(" done |")) && !row.contains(QLatin1String("[#")) &&
                     !row.contains(QLatin1String("[-")) &&
                     !row.contains(QRegularExpression(QStringLiteral("(columns|rows) \\d+/\\d+"))),
                 qPrintable(row));
    if (width >= 50)
        QVERIFY(screen.rows.contains(QStringLiteral("outcome:               done: Copy Complete")));
}

QTEST_MAIN(TestCliUsage)
#include "test_cliusage.moc"
