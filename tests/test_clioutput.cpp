// copy-custom-data-cli's output: the report alone on standard output, the
// steps and the closing summary on standard error, the columns an apply
// added, and on a terminal one progress line that fits and goes away. The
// width of text on a terminal, and the line itself, are test_cliparts'.

#include "engine/connection.h"
#include "engine/query.h"
#include "tests/support/copyfixture.h"
#include "tests/support/estate.h"
#include "tests/support/terminalscreen.h"

#include <csignal>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

QStringList applyAll(const DemoFixture& demo) {
    return words("apply --screen ub --type case --all") + rootArgs(demo.installation);
}

} // namespace

class TestCliOutput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }
    void reportOnOutputStepsOnError_data();
    void reportOnOutputStepsOnError();
    void closingSummary_data();
    void closingSummary();
    void columnsAddedWhenSkipped();
    void progressFitsTerminal_data();
    void progressFitsTerminal();
    void progressEndsBeforeInterruptedSummary();
    void quietAndVerbose_data();
    void quietAndVerbose();
    void noRedrawsOnADumbTerminal_data();
    void noRedrawsOnADumbTerminal();
};

void TestCliOutput::reportOnOutputStepsOnError_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("JSON") << true;
}

// Off a terminal: the report alone on standard output; on standard error
// each step as one line, then the summary (text) or nothing at all (JSON).
void TestCliOutput::reportOnOutputStepsOnError() {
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
    // The run's id just before.
    QVERIFY2(QRegularExpression(QStringLiteral("^run \\d{8}-\\d{6}-\\d{4}$"))
                 .match(err.at(err.size() - 2))
                 .hasMatch(),
             qPrintable(err.at(err.size() - 2)));
    const QRegularExpression step(QStringLiteral(
        "^(.+): (backup taken in .+/Backup/copy-custom-data-.+|report file: (copy|no-folder)|"
        "columns \\d+ of \\d+|rows \\d+ of \\d+)$"));
    for (const QString& line : err.mid(0, err.size() - 2)) {
        const QRegularExpressionMatch match = step.match(line);
        QVERIFY2(match.hasMatch() && names.contains(match.captured(1)), qPrintable(line));
    }
    for (const QString& name : std::as_const(names))
        QVERIFY2(err.contains(name + QStringLiteral(": rows 208 of 208")) ||
                     name == demo::names::installed,
                 qPrintable(name));
}

void TestCliOutput::closingSummary_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("failing"); // with one data set that fails
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("counts"); // the JSON summary's counts that are not 0
    QTest::newRow("apply, all as asked")
        << words("apply --screen ub --type case --all") << false << "5 data sets: 4 done, 1 skipped"
        << "total=5 entries=5 done=4 skipped=1";
    QTest::newRow("apply, one failing") << words("apply --screen ub --type case --all") << true
                                        << "5 data sets: 3 done, 1 skipped, 1 failed"
                                        << "total=5 entries=5 done=3 skipped=1 failed=1";
    QTest::newRow("plan") << words("plan --screen ub --type case --all") << true
                          << "5 data sets: 4 planned, 1 failed"
                          << "total=5 entries=5 planned=4 failed=1";
    QTest::newRow("one data set") << words("apply --screen ambulance --type patient") +
                                         QStringList{demo::names::plain}
                                  << false << "1 data set: 1 done"
                                  << "total=1 entries=1 done=1";
}

// The summary closes standard error, and with --json the document: the
// same counts, each one there.
void TestCliOutput::closingSummary() {
    QFETCH(QStringList, args);
    QFETCH(bool, failing);
    QFETCH(QString, summary);
    QFETCH(QString, counts);
    QJsonObject expected;
    for (const char* count :
         {"total", "entries", "planned", "done", "skipped", "failed", "notBegun"})
        expected[QLatin1String(count)] = 0;
    for (const QString& count : counts.split(u' '))
        expected[count.section(u'=', 0, 0)] = count.section(u'=', 1).toInt();
    for (const bool json : {false, true}) {
        DemoFixture demo;
        if (failing)
            rawSql(demo.folder(demo::names::plain) + QStringLiteral("/MWSCD.ADT"),
                   QStringLiteral("Alter Table MWSCD Add Column Extra Char(5)"));
        const CliRun run = runCommandLine(args + rootArgs(demo.installation) +
                                          (json ? words("--json") : QStringList()));
        QCOMPARE(run.status, failing ? 1 : 0);
        if (json) {
            QCOMPARE(run.json().value(QStringLiteral("summary")).toObject(), expected);
            continue;
        }
        QCOMPARE(lines(run.err).last(), summary);
        QVERIFY(!run.out.contains(summary.toUtf8()));
    }
}

// A screen kept as it was ("skipped") still had its columns added, as in the
// window before its question: the result says which.
void TestCliOutput::columnsAddedWhenSkipped() {
    DemoFixture demo;
    const QString summit = demo::names::installed;
    const QStringList args =
        words("apply --screen ub --type case") + rootArgs(demo.installation) + QStringList{summit};
    const CliRun first = runCommandLine(args + words("--json"));
    QCOMPARE(first.status, 0);
    const QJsonObject result = first.dataSet(summit);
    QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("skipped"));
    const QStringList toAdd =
        result.value(QStringLiteral("columnsToAdd")).toVariant().toStringList();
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

void TestCliOutput::progressFitsTerminal_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("rename"); // a data set's name, made long and wide
    QTest::addColumn<QStringList>("choice");
    const QStringList all = words("--all");
    QTest::newRow("50 columns") << 50 << "" << all;
    QTest::newRow("50 columns, one data set") << 50 << "" << QStringList{demo::names::plain};
    QTest::newRow("30 columns, a long name of wide letters")
        << 30 << QStringLiteral("Brookside 北区診療所 of the Greater Halvorstream Valley") << all;
    QTest::newRow("120 columns") << 120 << "" << all;
    // Alone, so that its name is on the line.
    const QString emoji =
        QStringLiteral("\U0001F680\U0001FA7A\u2615\u231A\U0001F6FB\u26BD\U0001FA90 Brookside "
                       "\u2764\uFE0F \U0001F469\u200D\U0001F4BB Se\u0301ance");
    QTest::newRow("30 columns, a name of emoji and marks") << 30 << emoji << QStringList{emoji};
}

// On a terminal: one line for the estate, redrawn in place, that never
// wraps, never stays on screen once the run has ended, and is drawn again
// below each report.
void TestCliOutput::progressFitsTerminal() {
    QFETCH(int, width);
    QFETCH(QString, rename);
    QFETCH(QStringList, choice);
    DemoFixture demo;
    if (!rename.isEmpty()) {
        engine::Connection connection;
        connection.setPath(demo.installation.root);
        engine::Query update(connection);
        update.setSql({QStringLiteral("Update MWDBLIST Set \"Dataset Name\" = :to "
                                      "Where \"Dataset Name\" = :from")});
        update.setParam(QStringLiteral("to"), rename);
        update.setParam(QStringLiteral("from"), demo::names::plain);
        update.execSql();
    }
    QProcess terminal;
    terminal.start(QStringLiteral(PTYRUN),
                   QStringList{QString::number(width), commandLineProgram()} +
                       words("apply --screen ub --type case") + rootArgs(demo.installation) +
                       choice);
    QVERIFY(terminal.waitForFinished(120000));
    QCOMPARE(terminal.exitCode(), 0);
    const QByteArray output = terminal.readAllStandardOutput();
    const Screen screen(output, width);

    QVERIFY2(!screen.redrawn.isEmpty(), output.constData());
    for (const QString& line : screen.redrawn)
        QVERIFY2(Screen::displayWidth(line) < width, qPrintable(line));
    QCOMPARE(screen.wrappedRedraws, 0);
    // What stays on screen: the reports and the summary, no progress.
    const QString summary = choice == words("--all")
                                ? QStringLiteral("5 data sets: 4 done, 1 skipped")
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

// Ctrl-C on a terminal: the progress line is taken away and the summary,
// saying the run was interrupted, is the last thing on the screen.
void TestCliOutput::progressEndsBeforeInterruptedSummary() {
    const LargeEstate estate(20);
    QProcess terminal;
    terminal.start(QStringLiteral(PTYRUN),
                   QStringList{QStringLiteral("80"), commandLineProgram()} + estate.applyArgs(1));
    QByteArray output;
    while (!output.contains("outcome:")) {
        QVERIFY(terminal.waitForReadyRead(60000));
        output += terminal.readAllStandardOutput();
    }
    QCOMPARE(::kill(pid_t(terminal.processId()), SIGINT), 0);
    QVERIFY(terminal.waitForFinished(60000));
    QCOMPARE(terminal.exitCode(), 130);
    output += terminal.readAllStandardOutput();
    const Screen screen(output, 80);
    QVERIFY2(screen.rows.last().contains(
                 QRegularExpression(QStringLiteral("^20 data sets, interrupted by SIGINT: \\d+ "
                                                   "done(, \\d+ failed)?, \\d+ not begun$"))),
             qPrintable(screen.rows.last()));
    QVERIFY(!screen.redrawn.isEmpty());
    for (const QString& row : screen.rows)
        QVERIFY2(!row.contains(QLatin1String(" done |")) && !row.contains(QLatin1String("[#")) &&
                     !row.contains(QLatin1String("[-")),
                 qPrintable(row));
}

void TestCliOutput::quietAndVerbose_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("onTerminal");
    QTest::addColumn<bool>("steps");   // each step a line, and each data set's time
    QTest::addColumn<bool>("redrawn"); // the progress line (on a terminal)
    QTest::newRow("-q") << "-q" << false << false << false;
    QTest::newRow("--quiet on a terminal") << "--quiet" << true << false << false;
    QTest::newRow("-v") << "-v" << false << true << false;
    QTest::newRow("--verbose on a terminal") << "--verbose" << true << true << true;
}

// --quiet leaves the report, the summary and the errors; --verbose adds
// each step as a line on a terminal too, each data set's time, and every
// column in the report.
void TestCliOutput::quietAndVerbose() {
    QFETCH(QString, option);
    QFETCH(bool, onTerminal);
    QFETCH(bool, steps);
    QFETCH(bool, redrawn);
    DemoFixture demo;
    const QStringList args = words("apply --screen ub --type case") + rootArgs(demo.installation) +
                             QStringList{option, demo::names::plain};
    QStringList shown; // standard error's lines; on a terminal, what it shows
    QByteArray report;
    if (onTerminal) {
        QProcess terminal;
        terminal.start(QStringLiteral(PTYRUN),
                       QStringList{QStringLiteral("80"), commandLineProgram()} + args);
        QVERIFY(terminal.waitForFinished(120000));
        QCOMPARE(terminal.exitCode(), 0);
        report = terminal.readAllStandardOutput();
        const Screen screen(report, 80);
        QCOMPARE(!screen.redrawn.isEmpty(), redrawn);
        shown = screen.rows;
    } else {
        const CliRun run = runCommandLine(args);
        QCOMPARE(run.status, 0);
        report = run.out;
        shown = lines(run.err);
        // Quiet: the run's id and the closing summary alone.
        if (!steps) {
            QCOMPARE(shown.size(), 2);
            QVERIFY2(QRegularExpression(QStringLiteral("^run \\d{8}-\\d{6}-\\d{4}$"))
                         .match(shown.first())
                         .hasMatch(),
                     qPrintable(shown.first()));
        }
    }
    QCOMPARE(shown.last(), QStringLiteral("1 data set: 1 done"));
    QCOMPARE(shown.contains(demo::names::plain + QStringLiteral(": rows 208 of 208")), steps);
    const QRegularExpression took(QRegularExpression::escape(demo::names::plain) +
                                  QStringLiteral(": done in \\d+\\.\\d\\d s"));
    QCOMPARE(shown.indexOf(took) >= 0, steps);
    // The report names every column with --verbose, the first few else.
    QCOMPARE(report.contains("and 112 more"), !steps);
}

void TestCliOutput::noRedrawsOnADumbTerminal_data() {
    QTest::addColumn<QStringList>("term"); // env's arguments that set it
    QTest::newRow("TERM=dumb") << QStringList{QStringLiteral("TERM=dumb")};
    QTest::newRow("no TERM") << QStringList{QStringLiteral("-u"), QStringLiteral("TERM")};
}

// A terminal that cannot move its cursor (an editor's shell, TERM=dumb) or
// names no kind gets each step as a line of its own, as a pipe does, and
// not a byte that would redraw.
void TestCliOutput::noRedrawsOnADumbTerminal() {
    QFETCH(QStringList, term);
    DemoFixture demo;
    QProcess terminal;
    terminal.start(QStringLiteral(PTYRUN),
                   QStringList{QStringLiteral("80"), QStringLiteral("/usr/bin/env")} + term +
                       QStringList{commandLineProgram()} + words("apply --screen ub --type case") +
                       rootArgs(demo.installation) + QStringList{demo::names::plain});
    QVERIFY(terminal.waitForFinished(120000));
    QCOMPARE(terminal.exitCode(), 0);
    const QByteArray output = terminal.readAllStandardOutput();
    QVERIFY2(!output.contains('\r') && !output.contains('\x1b'), output.constData());
    const QStringList shown = lines(output);
    QVERIFY2(shown.contains(demo::names::plain + QStringLiteral(": rows 208 of 208")),
             output.constData());
    QCOMPARE(shown.last(), QStringLiteral("1 data set: 1 done"));
}

QTEST_MAIN(TestCliOutput)
#include "test_clioutput.moc"
