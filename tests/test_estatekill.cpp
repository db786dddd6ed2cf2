// apply --all over an estate, killed (SIGKILL) part-way: every data set's
// tables whole and each of its steps done or as it was, read with SQLite.
// Interrupted (SIGINT, SIGTERM, SIGHUP) over an estate of 150: the same, and
// the run ends with its summary, its status and nothing left behind.

#include "tests/support/estate.h"
#include "tests/support/reliability.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <sqlite3.h>

namespace {

QStringList jobs(int n) {
    return {QStringLiteral("--jobs"), QString::number(n)};
}

// Rows of a table file as SQLite itself reads them, a line each.
QStringList sqliteLines(const QString& file, const char* sql) {
    QStringList lines;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("cannot open ") + file};
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        lines << QString::fromUtf8(sqlite3_errmsg(db));
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList values;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            values << (text ? QString::fromUtf8(text) : QStringLiteral("<null>"));
        }
        lines << values.join(u'|');
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return lines;
}

// A data set's three steps as a Copy leaves them, read with SQLite: the
// report file, the case table's columns, the screens' headers (without
// their time) and layout rows.
struct Steps {
    QByteArray report;
    QStringList columns;
    QStringList screen;
    friend bool operator==(const Steps&, const Steps&) = default;

    explicit Steps(const QString& folder) {
        QFile file(folder + QStringLiteral("/UReports/QF1ub04.mre"));
        report = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
        columns = sqliteLines(folder + QStringLiteral("/MWCCD.ADT"),
                              "Select name From pragma_table_info('MWCCD')");
        screen = sqliteLines(folder + QStringLiteral("/MWSCR.ADT"),
                             "Select \"Screen ID\", Description, \"Screen Type\" From MWSCR "
                             "Order By rowid") +
                 sqliteLines(folder + QStringLiteral("/MWSCD.ADT"),
                             "Select * From MWSCD Order By rowid");
    }
};

// A data set put back as it was between runs: its files, its report, no
// backups.
struct DataSetSnapshot {
    explicit DataSetSnapshot(const QString& folder)
        : folder(folder), files(folder), steps(folder) {}
    void restore() const {
        QDir(folder + QStringLiteral("/Backup")).removeRecursively();
        files.restore();
        const QString report = folder + QStringLiteral("/UReports/QF1ub04.mre");
        QFile::remove(report);
        if (steps.report != "<none>") {
            QFile file(report);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(steps.report) > 0);
        }
    }
    QString folder;
    FolderSnapshot files;
    Steps steps;
};

// Each step of a Copy done or as it was, and one only after the one before.
void checkStepsWhole(const Steps& now, const Steps& was, const Steps& done, const QString& at) {
    QVERIFY2(now.report == was.report || now.report == done.report, qPrintable(at));
    QVERIFY2(now.columns == was.columns || now.columns == done.columns, qPrintable(at));
    QVERIFY2(now.screen == was.screen || now.screen == done.screen, qPrintable(at));
    QVERIFY2(now.screen == was.screen || now.columns == done.columns, qPrintable(at));
    QVERIFY2(now.columns == was.columns || now.report == done.report, qPrintable(at));
}

// What a Copy stopped or killed leaves in a data folder that it must not:
// the connection's main database file, a journal, a backup folder without
// its manifest.
QStringList leftBehind(const QString& folder) {
    QStringList left;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QString name = info.fileName();
        if (name.startsWith(QLatin1String(".copydata-")) ||
            name.endsWith(QLatin1String("-journal")))
            left << info.filePath();
        if (info.isDir() && info.path() == folder + QStringLiteral("/Backup") &&
            !QFileInfo::exists(info.filePath() + QStringLiteral("/manifest.json")))
            left << info.filePath() + QStringLiteral(" (no manifest)");
    }
    return left;
}

// The outcome line of each data set a text report holds, by name.
QMap<QString, QString> reportedOutcomes(const QByteArray& out) {
    QMap<QString, QString> outcomes;
    QString name;
    for (const QString& line : QString::fromUtf8(out).split(u'\n')) {
        if (!line.isEmpty() && !line.startsWith(u' '))
            name = line;
        else if (line.startsWith(QLatin1String("  outcome:")))
            outcomes.insert(name, line.section(u':', 1).trimmed());
    }
    return outcomes;
}

// Reads lines of the process's CHANNEL, each added to *READ, until one
// passes TEST; false when the process ends first.
bool waitForLine(QProcess& process, QProcess::ProcessChannel channel, QByteArray* read,
                 const std::function<bool(const QByteArray&)>& test) {
    process.setReadChannel(channel);
    for (;;) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            *read += line;
            if (test(line))
                return true;
        }
        if (process.state() != QProcess::Running)
            return false;
        process.waitForReadyRead(1000);
        process.setReadChannel(channel);
    }
}

} // namespace

class TestEstateKill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }
    void killedPartWay_data();
    void killedPartWay();
    void interrupted_data();
    void interrupted();
    void secondInterruptEndsAtOnce();
};

void TestEstateKill::killedPartWay_data() {
    QTest::addColumn<bool>("columnsThere"); // the shipped columns and report there before
    QTest::newRow("the screen alone to copy") << true;
    QTest::newRow("report, columns and screen to copy") << false;
}

// apply --all killed (SIGKILL) at random moments of its run and after a
// chosen number of reports: each data set's tables whole, and each step done
// or as it was, in the Copy's order (report, columns, screen); with only the
// screen to copy, each data set done or as it was.
void TestEstateKill::killedPartWay() {
    QFETCH(bool, columnsThere);
    const Estate estate;
    QList<std::pair<QString, QString>> dataSets = estate.dataSets();
    if (columnsThere) {
        QFile shipped(QFileInfo(commandLineProgram()).path() +
                      QStringLiteral("/bin/temp/QF1ub04.mre"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QByteArray report = shipped.readAll();
        for (const auto& [name, path] : std::as_const(dataSets)) {
            addShippedColumns(estate.folder(name));
            QFile copy(estate.folder(name) + QStringLiteral("/UReports/QF1ub04.mre"));
            if (QFileInfo(copy.fileName()).dir().exists())
                QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(report) == report.size());
        }
    }
    QList<std::shared_ptr<DataSetSnapshot>> before;
    for (const auto& [name, path] : std::as_const(dataSets))
        before << std::make_shared<DataSetSnapshot>(estate.folder(name));
    const QStringList args = estateArgs(QStringLiteral("apply"), estate) + jobs(4);

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runCommandLine(args).status, 1);
    const qint64 microseconds = clock.nsecsElapsed() / 1000;
    QList<Steps> done;
    for (int i = 0; i < before.size(); ++i) {
        done << Steps(before[i]->folder);
        // Summit's screen is there already, and kept.
        if (!dataSets[i].first.endsWith(demo::names::installed))
            QVERIFY(!(done.last() == before[i]->steps));
    }

    const quint32 seed = killSeed();
    const int kills = envOr("COPYDATA_KILLS", 8);
    QRandomGenerator random(seed);
    int doneCount = 0;
    int asBefore = 0;
    for (int kill = 0; kill < kills; ++kill) {
        for (const auto& snapshot : std::as_const(before))
            snapshot->restore();
        QString where;
        {
            QProcess cli;
            cli.setStandardErrorFile(QProcess::nullDevice());
            cli.start(commandLineProgram(), args);
            QVERIFY(cli.waitForStarted());
            if (kill % 2 == 0) {
                const auto delay = random.bounded(quint32(microseconds) + 1);
                QThread::usleep(delay);
                where = QStringLiteral("after %1 us").arg(delay);
            } else {
                const int reports = 1 + int(random.bounded(quint32(dataSets.size())));
                for (int seen = 0; seen < reports && cli.state() == QProcess::Running;) {
                    if (!cli.canReadLine() && !cli.waitForReadyRead(10000))
                        continue;
                    while (cli.canReadLine())
                        seen += cli.readLine().trimmed().startsWith("outcome:") ? 1 : 0;
                }
                where = QStringLiteral("after %1 reports").arg(reports);
            }
            cli.kill();
            cli.waitForFinished();
        } // SIGKILL
        for (int i = 0; i < before.size(); ++i) {
            const QString& folder = before[i]->folder;
            const QString at = where + QStringLiteral(", ") + dataSets[i].first;
            const QStringList damage = integrityProblems(folder);
            QVERIFY2(damage.isEmpty(), qPrintable(at + QStringLiteral(": ") + damage.join(u", ")));
            const Steps now(folder);
            const Steps& was = before[i]->steps;
            if (columnsThere) {
                QVERIFY2(now == was || now == done[i], qPrintable(at));
            } else {
                checkStepsWhole(now, was, done[i], at);
                if (QTest::currentTestFailed())
                    return;
            }
            doneCount += now == done[i] ? 1 : 0;
            asBefore += now == was ? 1 : 0;
        }
    }
    qInfo("%s, seed %u: %d kills over %lld us: data sets done %d, as before %d, of %lld",
          QTest::currentDataTag(), seed, kills, static_cast<long long>(microseconds), doneCount,
          asBefore, static_cast<long long>(kills * dataSets.size()));
}

void TestEstateKill::interrupted_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("json");
    QTest::newRow("Ctrl-C (SIGINT)") << int(SIGINT) << "SIGINT" << 130 << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM" << 143 << false;
    QTest::newRow("SIGHUP, --json") << int(SIGHUP) << "SIGHUP" << 129 << true;
}

// apply --all over 150 data sets, sent a signal once its tenth data set is
// at work: no data set is begun after it, those at work end done or failed
// at a step, each step whole; the summary says so with counts that add up, the status
// is 128 + the signal, and no data folder keeps a main database file, a
// journal or a backup folder without its manifest.
void TestEstateKill::interrupted() {
    QFETCH(int, signal);
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(bool, json);
    const LargeEstate estate(150);
    const Steps was(estate.folders.first());
    QList<QStringList> trees;
    for (const QString& folder : estate.folders)
        trees << treeState(folder);
    // What a Copy leaves there, taken of one, which is then put back.
    const DataSetSnapshot first(estate.folders.first());
    QCOMPARE(
        runCommandLine({QStringLiteral("apply"), QStringLiteral("--screen"), QStringLiteral("ub"),
                        QStringLiteral("--type"), QStringLiteral("case"), QStringLiteral("--root"),
                        estate.demo.installation.root, estate.names.first()})
            .status,
        0);
    const Steps done(estate.folders.first());
    QVERIFY(!(done == was));
    first.restore();
    trees.first() = treeState(estate.folders.first());

    QProcess cli;
    cli.start(commandLineProgram(),
              estate.applyArgs(4) + (json ? QStringList{QStringLiteral("--json")} : QStringList()));
    QVERIFY(cli.waitForStarted());
    // Sent once the tenth data set's backup holds its first table.
    while (!QFileInfo::exists(estate.folders[9] + QStringLiteral("/Backup")))
        QVERIFY(!cli.waitForFinished(1));
    QCOMPARE(::kill(pid_t(cli.processId()), signal), 0);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), status);

    // Each data set reported, with its outcome (those not begun as well),
    // and the counts of the summary (in JSON, of the outcomes, with the
    // data sets not begun that its message names).
    const QByteArray out = cli.readAllStandardOutput();
    QMap<QString, QString> outcomes;
    QMap<QString, int> counts;
    int notBegunSaid = -1;
    if (json) {
        const QJsonObject document = QJsonDocument::fromJson(out).object();
        for (const QJsonValue& value : document.value(QStringLiteral("dataSets")).toArray()) {
            const QJsonObject dataSet = value.toObject();
            outcomes.insert(dataSet.value(QStringLiteral("name")).toString(),
                            dataSet.value(QStringLiteral("outcome")).toString() +
                                QStringLiteral(": ") +
                                dataSet.value(QStringLiteral("message")).toString());
        }
        const QString message = document.value(QStringLiteral("message")).toString();
        const QRegularExpressionMatch said =
            QRegularExpression(
                QStringLiteral("^Interrupted by %1: (\\d+) data sets? not begun\\.$").arg(name))
                .match(message);
        QVERIFY2(said.hasMatch(), qPrintable(message));
        notBegunSaid = said.captured(1).toInt();
        for (const QString& outcome : std::as_const(outcomes))
            ++counts[outcome.section(u':', 0, 0)];
        // The closing summary counts the same.
        const QJsonObject summary = document.value(QStringLiteral("summary")).toObject();
        QCOMPARE(summary.value(QStringLiteral("total")).toInt(), 150);
        QCOMPARE(summary.value(QStringLiteral("notBegun")).toInt(),
                 counts.value(QStringLiteral("not begun")));
        for (const char* outcome : {"done", "failed", "skipped"})
            QCOMPARE(summary.value(QLatin1String(outcome)).toInt(),
                     counts.value(QLatin1String(outcome)));
    } else {
        outcomes = reportedOutcomes(out);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        const QRegularExpressionMatch summary =
            QRegularExpression(
                QStringLiteral("\n150 data sets, interrupted by %1: (.*)\n$").arg(name))
                .match(err);
        QVERIFY2(summary.hasMatch(), qPrintable(err.right(400)));
        for (const QString& count : summary.captured(1).split(QStringLiteral(", ")))
            counts[count.section(u' ', 1)] = count.section(u' ', 0, 0).toInt();
        notBegunSaid = counts.value(QStringLiteral("not begun"));
    }
    QCOMPARE(outcomes.size(), 150);
    int total = 0;
    for (const int count : std::as_const(counts))
        total += count;
    QCOMPARE(total, 150);
    QVERIFY(notBegunSaid > 0);
    QCOMPARE(counts.value(QStringLiteral("not begun")), notBegunSaid);
    const QString notBegun = QStringLiteral("not begun: Interrupted by %1.").arg(name);
    QCOMPARE(int(std::count(outcomes.begin(), outcomes.end(), notBegun)), notBegunSaid);

    int doneCount = 0;
    int failedCount = 0;
    for (int i = 0; i < estate.folders.size(); ++i) {
        const QString& folder = estate.folders[i];
        const QString at = estate.names[i];
        QVERIFY2(leftBehind(folder).isEmpty(), qPrintable(leftBehind(folder).join(u", ")));
        const QString outcome = outcomes.value(estate.names[i]);
        if (outcome == notBegun) {
            // Never begun: not a byte changed, no backup folder.
            QVERIFY2(treeState(folder) == trees[i], qPrintable(at));
            continue;
        }
        const QStringList damage = integrityProblems(folder);
        QVERIFY2(damage.isEmpty(), qPrintable(at + QStringLiteral(": ") + damage.join(u", ")));
        const Steps now(folder);
        if (outcome.startsWith(QLatin1String("done:"))) {
            ++doneCount;
            QVERIFY2(now == done, qPrintable(at));
        } else {
            ++failedCount;
            QVERIFY2(outcome.startsWith(
                         QStringLiteral("failed: Interrupted by %1 before the ").arg(name)),
                     qPrintable(at + QStringLiteral(": ") + outcome));
            checkStepsWhole(now, was, done, at);
            if (QTest::currentTestFailed())
                return;
        }
    }
    QCOMPARE(counts.value(QStringLiteral("done")), doneCount);
    QCOMPARE(counts.value(QStringLiteral("failed")), failedCount);
    qInfo("%s: %d done, %d failed, %d not begun", QTest::currentDataTag(), doneCount, failedCount,
          notBegunSaid);
}

// A second Ctrl-C ends the program at once, by the signal's own action,
// while a data set at work still waits for a table another program holds;
// what it leaves is what a kill leaves: every step whole.
void TestEstateKill::secondInterruptEndsAtOnce() {
    const LargeEstate estate(20);
    const Steps was(estate.folders.first());
    // The first data set's case table, held whole by another program: its
    // Copy waits there, for the busy timeout.
    sqlite3* holder = nullptr;
    QCOMPARE(
        sqlite3_open_v2(
            QFile::encodeName(estate.folders.first() + QStringLiteral("/MWCCD.ADT")).constData(),
            &holder, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    QProcess cli;
    cli.start(commandLineProgram(), estate.applyArgs(2));
    QVERIFY(cli.waitForStarted());
    // A step of the second data set: the first is begun, and waits.
    QByteArray err;
    QVERIFY(waitForLine(cli, QProcess::StandardError, &err, [&](const QByteArray& line) {
        return line.startsWith(estate.names[1].toUtf8() + ": ");
    }));
    QCOMPARE(::kill(pid_t(cli.processId()), SIGINT), 0);
    QVERIFY(waitForLine(cli, QProcess::StandardError, &err, [](const QByteArray& line) {
        return line.startsWith("copy-custom-data-cli: SIGINT: stopping");
    }));
    QCOMPARE(::kill(pid_t(cli.processId()), SIGINT), 0);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitStatus(), QProcess::CrashExit);
    QCOMPARE(cli.exitCode(), int(SIGINT));
    // Ended while the table was still held: the holder lets go only now.
    QCOMPARE(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);

    const QMap<QString, QString> outcomes = reportedOutcomes(cli.readAllStandardOutput());
    QVERIFY(!outcomes.contains(estate.names.first()));
    for (int i = 0; i < estate.folders.size(); ++i) {
        const QStringList damage = integrityProblems(estate.folders[i]);
        QVERIFY2(damage.isEmpty(),
                 qPrintable(estate.names[i] + QStringLiteral(": ") + damage.join(u", ")));
    }
    QVERIFY(Steps(estate.folders.first()) == was);
}

QTEST_MAIN(TestEstateKill)
#include "test_estatekill.moc"
