// apply --all over an estate, killed (SIGKILL) part-way: every data set's
// tables whole and each of its steps done or as it was, read with SQLite.

#include "estate.h"
#include "reliability.h"

#include <memory>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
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

} // namespace

class TestEstateKill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }
    void killedPartWay_data();
    void killedPartWay();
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
                QVERIFY2(now.report == was.report || now.report == done[i].report, qPrintable(at));
                QVERIFY2(now.columns == was.columns || now.columns == done[i].columns,
                         qPrintable(at));
                QVERIFY2(now.screen == was.screen || now.screen == done[i].screen, qPrintable(at));
                // Each step only after the one before it.
                QVERIFY2(now.screen == was.screen || now.columns == done[i].columns,
                         qPrintable(at));
                QVERIFY2(now.columns == was.columns || now.report == done[i].report,
                         qPrintable(at));
            }
            doneCount += now == done[i] ? 1 : 0;
            asBefore += now == was ? 1 : 0;
        }
    }
    qInfo("%s, seed %u: %d kills over %lld us: data sets done %d, as before %d, of %lld",
          QTest::currentDataTag(), seed, kills, static_cast<long long>(microseconds), doneCount,
          asBefore, static_cast<long long>(kills * dataSets.size()));
}

QTEST_MAIN(TestEstateKill)
#include "test_estatekill.moc"
