#include "base/product.h"
#include "engine/connection.h"
#include "tests/support/reliability.h"

#include <map>
#include <memory>
#include <pwd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

// A Copy that meets another process: killed part-way, a table held by
// another writer, files it may not write; and a restore killed part-way.
namespace {
const QString ub = base::product::institutionalUb.description;

// The copyrunner child.
struct Runner : LineChild {
    explicit Runner(const QStringList& args) : LineChild(QStringLiteral(COPYRUNNER), args) {}
};

// Owner and mode of each path, put back when the test ends.
struct PermissionGuard {
    void set(const QString& path, mode_t mode, uid_t owner) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0)
            saved.append({path, info.st_mode & 07777, info.st_uid, info.st_gid});
        apply(path, mode, owner, owner == uid_t(-1) ? gid_t(-1) : gid_t(owner));
    }
    ~PermissionGuard() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            apply(it->path, it->mode, it->uid, it->gid);
    }
    static void apply(const QString& path, mode_t mode, uid_t uid, gid_t gid) {
        const QByteArray name = QFile::encodeName(path);
        if ((uid != uid_t(-1) && ::chown(name.constData(), uid, gid) != 0) ||
            ::chmod(name.constData(), mode) != 0)
            qWarning("cannot set permissions of %s", name.constData());
    }
    struct Saved {
        QString path;
        mode_t mode;
        uid_t uid;
        gid_t gid;
    };
    QList<Saved> saved;
};

// What a restore changes, as a reader sees it: each table's definitions and
// rows, and the report file.
QStringList restoreState(const QString& folder) {
    QStringList state;
    for (const QString& table :
         {QStringLiteral("MWSCR"), QStringLiteral("MWSCD"), QStringLiteral("MWCCD")}) {
        state += tableDefinitions(folder + u'/' + table + QStringLiteral(".ADT"));
        for (const QVariantList& row : queryRows(
                 folder, QStringLiteral("Select rowid, * From %1 Order By rowid").arg(table))) {
            QStringList values{table};
            for (const QVariant& value : row)
                values << (value.isNull() ? QStringLiteral("<null>") : value.toString());
            state << values.join(u'|');
        }
    }
    QFile report(folder + QStringLiteral("/UReports/QF1ub04.mre"));
    state << (report.open(QIODevice::ReadOnly) ? QString::fromUtf8(report.readAll())
                                               : QStringLiteral("<no report>"));
    return state;
}

// apply --json of the Institutional UB case screen into the plain data set,
// replacing it when installed; the backup it kept, or empty.
QString applyCase(const QString& root) {
    QProcess cli;
    cli.start(QStringLiteral(COPYDATA_CLI),
              {QStringLiteral("apply"), QStringLiteral("--json"), QStringLiteral("--screen"),
               QStringLiteral("ub"), QStringLiteral("--type"), QStringLiteral("case"),
               QStringLiteral("--replace"), QStringLiteral("--root"), root, demo::names::plain});
    if (!cli.waitForFinished(60000))
        return {};
    return QJsonDocument::fromJson(cli.readAllStandardOutput())
        .object()
        .value(QStringLiteral("dataSets"))
        .toArray()
        .first()
        .toObject()
        .value(QStringLiteral("backup"))
        .toString();
}

// The files of the program's own that a writer leaves behind while it runs,
// or when killed: its main database, its super-journal, staged files.
// SQLite's own journals integrityProblems() checks.
QStringList leftovers(const QString& folder) {
    QStringList found;
    for (const QString& in : {folder, folder + QStringLiteral("/UReports")}) {
        for (const QString& name :
             QDir(in).entryList({QStringLiteral(".copydata-*")}, QDir::Files | QDir::Hidden))
            found << QDir(in).filePath(name);
    }
    return found;
}
} // namespace

class TestProcesses : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }
    void killedPartWay_data();
    void killedPartWay();
    void lockedByAnotherProcess_data();
    void lockedByAnotherProcess();
    void dataSetHeldByAnotherWriter_data();
    void dataSetHeldByAnotherWriter();
    void readOnly_data();
    void readOnly();
    void restoreKilledPartWay_data();
    void restoreKilledPartWay();
    void copyFinishesKilledRestoreFirst();

private:
    // A data set with a Copy applied and its backup, put back between runs.
    struct AppliedCopy {
        std::unique_ptr<DemoFixture> demo;
        QString folder;
        QString backup;
        std::unique_ptr<FolderSnapshot> tables;
        std::unique_ptr<FolderSnapshot> reports;
        QStringList applied;  // as the Copy left it
        QStringList restored; // as before the Copy
        int operations = 0;   // the writes of a whole restore
    };
    // The data set of m_applied[before], with the practice's report before
    // the Copy ("a report") or none ("no report"), built once.
    void prepareAppliedCopy(const QString& before);
    // The data set as the Copy left it, and a restore of it killed before
    // the write numbered OPERATION.
    static void killRestoreAt(const AppliedCopy& copy, int operation);
    std::map<QString, AppliedCopy> m_applied;
};

void TestProcesses::killedPartWay_data() {
    QTest::addColumn<QString>("dataSet");
    QTest::newRow("screen installed") << demo::names::installed;
    QTest::newRow("no screen yet") << demo::names::plain;
}

// Killed at random writes of the copy, chosen from the operations a whole
// copy makes, and at random moments within its measured duration. Without
// the screen before, "before" is no header and no rows.
void TestProcesses::killedPartWay() {
    QFETCH(QString, dataSet);
    DemoFixture demo;
    const InstalledScreen screen(demo, dataSet);
    const FolderSnapshot pristine(screen.folder);
    const QStringList copyArgs = {QStringLiteral("copy"), demo.installation.masterFolder,
                                  screen.folder};
    int operations = 0;
    qint64 microseconds = 0;
    {
        Runner measure(copyArgs + QStringList{QStringLiteral("--count")});
        QCOMPARE(measure.line(), QStringLiteral("copying"));
        operations = measure.line().section(u' ', 1).toInt();
        microseconds = measure.line().section(u' ', 1).toLongLong();
        QCOMPARE(measure.line(), QStringLiteral("outcome: completed"));
    }
    QVERIFY(operations > 0);
    QCOMPARE(screen.verdict(), QStringLiteral("master"));

    const quint32 seed = killSeed();
    const int kills = envOr("COPYDATA_KILLS", 24);
    QRandomGenerator random(seed);
    QMap<QString, int> outcomes;
    for (int kill = 0; kill < kills; ++kill) {
        pristine.restore();
        QString where;
        {
            if (kill % 2 == 0) {
                const int at = 1 + int(random.bounded(quint32(operations)));
                Runner runner(copyArgs +
                              QStringList{QStringLiteral("--stop-at"), QString::number(at)});
                QCOMPARE(runner.line(), QStringLiteral("copying"));
                QCOMPARE(runner.line(), QStringLiteral("stopped at operation %1").arg(at));
                where = QStringLiteral("before operation %1").arg(at);
            } else {
                const auto delay = random.bounded(quint32(microseconds) + 1);
                Runner runner(copyArgs);
                QCOMPARE(runner.line(), QStringLiteral("copying"));
                QThread::usleep(delay);
                where = QStringLiteral("after %1 us").arg(delay);
            }
        } // SIGKILL
        const QStringList damage = integrityProblems(screen.folder);
        QVERIFY2(damage.isEmpty(), qPrintable(where + QStringLiteral(": ") + damage.join(u", ")));
        const QString verdict = screen.verdict();
        QVERIFY2(verdict == QLatin1String("before") || verdict == QLatin1String("master"),
                 qPrintable(where + QStringLiteral(": ") + verdict));
        ++outcomes[verdict];
    }
    qInfo("%s, seed %u: %d kills over %d operations (%lld us): rows as before %d, as the master "
          "%d, partial screens found: 0",
          QTest::currentDataTag(), seed, kills, operations, static_cast<long long>(microseconds),
          outcomes.value(QStringLiteral("before")), outcomes.value(QStringLiteral("master")));
}

void TestProcesses::lockedByAnotherProcess_data() {
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("columnsThere"); // every shipped column already in MWCCD
    QTest::addColumn<QString>("message");   // while the other process holds the table
    const QString locked =
        QStringLiteral("The table is locked by another user: database is locked");
    QTest::newRow("layout table") << demo::names::installed << QStringLiteral("MWSCD") << true
                                  << locked + QStringLiteral(" (MWSCD)");
    QTest::newRow("header table") << demo::names::plain << QStringLiteral("MWSCR") << true
                                  << locked + QStringLiteral(" (MWSCR)");
    QTest::newRow("case data, columns missing") << demo::names::plain << QStringLiteral("MWCCD")
                                                << false << locked + QStringLiteral(" (MWCCD)");
    QTest::newRow("case data, every column there")
        << demo::names::installed << QStringLiteral("MWCCD") << true
        << QStringLiteral("Copy Complete");
}

// Another program holds a write transaction on a table of the data set. The
// Copy waits for it once, then names it; a table the Copy need not change
// does not stop it.
void TestProcesses::lockedByAnotherProcess() {
    QFETCH(QString, dataSet);
    QFETCH(QString, table);
    QFETCH(bool, columnsThere);
    QFETCH(QString, message);
    DemoFixture demo;
    const QString folder = demo.folder(dataSet);
    if (columnsThere)
        addShippedColumns(folder);
    const FolderSnapshot before(folder);
    const engine::Rows master = screenRows(demo.installation.masterFolder, 4);
    const bool completes = message == QLatin1String("Copy Complete");

    CopyWindow program(true);
    const int busyTimeoutMs = envOr("COPYDATA_BUSY_TIMEOUT_MS", 200);
    program.window.db().connDestination.setBusyTimeoutMs(busyTimeoutMs);
    {
        Runner holder({QStringLiteral("lock"), folder + u'/' + table + QStringLiteral(".ADT")});
        QCOMPARE(holder.line(), QStringLiteral("locked"));
        QElapsedTimer waited;
        waited.start();
        program.copyInto(dataSet);
        qInfo("%s: the Copy ended after %lld ms with a busy timeout of %d ms",
              QTest::currentDataTag(), static_cast<long long>(waited.elapsed()), busyTimeoutMs);
        QCOMPARE(program.messages.messages, QStringList{message});
        if (completes) {
            QCOMPARE(screenRows(folder, screenId(folder, ub, 2)), master);
        } else {
            const QString shown = program.messages.messages.first();
            QVERIFY2(shown.startsWith(QLatin1String("The table is locked by another user")) &&
                         shown.contains(table),
                     qPrintable(shown));
            QCOMPARE(before.changedFiles(), QStringList());
        }
        // A Copy that ends in the column step leaves Copy disabled.
        QCOMPARE(child<QPushButton>(&program.window, "Button3")->isEnabled(), columnsThere);
        holder.process.write("\n");
        QCOMPARE(holder.line(), QStringLiteral("released"));
    }
    // Once the other process lets go, a new Copy completes.
    CopyWindow again(true);
    again.copyInto(dataSet);
    QCOMPARE(again.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    QCOMPARE(screenRows(folder, screenId(folder, ub, 2)), master);
}

void TestProcesses::dataSetHeldByAnotherWriter_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QString>("held"); // what the other writer names: the folder or a file in it
    QTest::addColumn<bool>("letGo");   // the other writer ends while the Copy waits
    for (Engine engine : engines) {
        engineRow(engine, "held past the busy timeout") << demo::names::plain << QString() << false;
        engineRow(engine, "let go while the Copy waits") << demo::names::plain << QString() << true;
    }
    // A data folder behind a dictionary is one data set with its folder.
    engineRow(Engine::Files, "held through the dictionary")
        << demo::names::dictionary << QStringLiteral("MWDDF.ADD") << false;
}

// Another writer (a Copy, an apply, a restore) holds the data set. The
// window's Copy waits for it one busy timeout: it goes on once the other
// has ended, or else fails naming the other's process, nothing changed.
void TestProcesses::dataSetHeldByAnotherWriter() {
    QFETCH(Engine, engine);
    QFETCH(QString, dataSet);
    QFETCH(QString, held);
    QFETCH(bool, letGo);
    DemoFixture demo(engine);
    const QString folder = demo.folder(dataSet);
    const QString holds = held.isEmpty() ? folder : folder + u'/' + held;

    CopyWindow program(true);
    program.window.db().connDestination.setBusyTimeoutMs(
        letGo ? 60000 : envOr("COPYDATA_BUSY_TIMEOUT_MS", 200));
    // Let go well after the Copy has begun to wait.
    Runner holder(letGo ? QStringList{QStringLiteral("hold"), holds, QStringLiteral("--for-ms"),
                                      QStringLiteral("1000")}
                        : QStringList{QStringLiteral("hold"), holds});
    QCOMPARE(holder.line(), QStringLiteral("held"));
    const QStringList before = installationState(demo);
    program.copyInto(dataSet);
    if (letGo) {
        QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
        QCOMPARE(holder.line(), QStringLiteral("released"));
        return;
    }
    QCOMPARE(program.messages.messages.size(), 1);
    const QString shown = program.messages.messages.first();
    const QString who = engine == Engine::Files ? QStringLiteral(" (process %1 on host %2): ")
                                                      .arg(holder.process.processId())
                                                      .arg(QSysInfo::machineHostName())
                                                : QStringLiteral(" (server process ");
    QVERIFY2(shown.startsWith(QStringLiteral("The data set is in use by another Copy or restore") +
                              who) &&
                 shown.contains(QStringLiteral("nothing was changed")),
             qPrintable(shown));
    QCOMPARE(installationState(demo), before);
    holder.process.write("\n");
    QCOMPARE(holder.line(), QStringLiteral("released"));
}

void TestProcesses::readOnly_data() {
    QTest::addColumn<bool>("folderReadOnly");
    QTest::newRow("layout table file") << false;
    QTest::newRow("data set folder") << true;
}

// Root writes whatever the permission bits say, so as root the copy runs as
// the unprivileged user "nobody", for whom the bits hold.
void TestProcesses::readOnly() {
    QFETCH(bool, folderReadOnly);
    DemoFixture demo;
    const InstalledScreen screen(demo);
    const FolderSnapshot before(screen.folder);
    uid_t owner = uid_t(-1);
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
            QSKIP("running as root without a user \"nobody\" to run the copy as");
        owner = nobody->pw_uid;
    }

    PermissionGuard guard;
    for (QString path = screen.folder; path.startsWith(demo.dir.path());
         path = QFileInfo(path).path())
        guard.set(path, 0755, path == screen.folder ? owner : uid_t(-1));
    const QDir folder(screen.folder);
    for (const QString& name : folder.entryList(QDir::Files))
        guard.set(folder.filePath(name), 0644, owner);
    const QDir master(demo.installation.masterFolder);
    guard.set(master.path(), 0755, uid_t(-1));
    for (const QString& name : master.entryList(QDir::Files))
        guard.set(master.filePath(name), 0644, uid_t(-1));
    if (folderReadOnly)
        guard.set(screen.folder, 0555, owner);
    else
        guard.set(folder.filePath(QStringLiteral("MWSCD.ADT")), 0444, owner);

    QProcess runner;
    runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (owner != uid_t(-1)) {
        runner.setChildProcessModifier([owner] {
            if (::setgid(gid_t(owner)) != 0 || ::setuid(owner) != 0)
                ::_exit(3);
        });
    }
    runner.start(QStringLiteral(COPYRUNNER),
                 {QStringLiteral("copy"), demo.installation.masterFolder, screen.folder});
    const bool finished = runner.waitForFinished(30000);
    if (owner != uid_t(-1) && (runner.error() == QProcess::FailedToStart || runner.exitCode() == 3))
        QSKIP("the copy cannot be run as \"nobody\" from this build folder");
    QVERIFY(finished);
    const QStringList output = QString::fromUtf8(runner.readAll()).trimmed().split(u'\n');
    QCOMPARE(runner.exitCode(), 1);
    QCOMPARE(output.size(), 2);
    QVERIFY2(output[1].startsWith(QLatin1String("failure: ")) && output[1].contains(u"MWSCD") &&
                 output[1].contains(u"read"),
             qPrintable(output[1]));
    QCOMPARE(before.changedFiles(), QStringList());
    QCOMPARE(screen.verdict(), QStringLiteral("before"));
}

void TestProcesses::prepareAppliedCopy(const QString& before) {
    if (m_applied.count(before))
        return;
    AppliedCopy& copy = m_applied[before];
    copy.demo = std::make_unique<DemoFixture>();
    copy.folder = copy.demo->folder(demo::names::plain);
    const QString report = copy.folder + QStringLiteral("/UReports/QF1ub04.mre");
    QFile::remove(report);
    if (before == u"a report") {
        QFile file(report);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the practice's own report\n");
    }
    copy.restored = restoreState(copy.folder);
    copy.backup = applyCase(copy.demo->installation.root);
    QVERIFY(!copy.backup.isEmpty());
    copy.applied = restoreState(copy.folder);
    QVERIFY(copy.applied != copy.restored);
    copy.tables = std::make_unique<FolderSnapshot>(copy.folder);
    copy.reports = std::make_unique<FolderSnapshot>(copy.folder + QStringLiteral("/UReports"));
    {
        Runner measure({QStringLiteral("restore"), copy.backup, QStringLiteral("--count")});
        QCOMPARE(measure.line(), QStringLiteral("restoring"));
        copy.operations = measure.line().section(u' ', 1).toInt();
        QCOMPARE(measure.line(), QStringLiteral("outcome: restored"));
    }
    QCOMPARE(restoreState(copy.folder), copy.restored);
    QVERIFY(copy.operations > 0);
}

void TestProcesses::killRestoreAt(const AppliedCopy& copy, int operation) {
    for (const QString& file :
         leftovers(copy.folder) + QDir(copy.folder).entryList({QStringLiteral("*-journal")}))
        QFile::remove(QDir(copy.folder).filePath(file));
    copy.tables->restore();
    copy.reports->restore();
    QCOMPARE(restoreState(copy.folder), copy.applied);
    Runner runner({QStringLiteral("restore"), copy.backup, QStringLiteral("--stop-at"),
                   QString::number(operation)});
    QCOMPARE(runner.line(), QStringLiteral("restoring"));
    QCOMPARE(runner.line(), QStringLiteral("stopped at operation %1").arg(operation));
} // SIGKILL

void TestProcesses::restoreKilledPartWay_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("killAt");
    // The restore puts the practice's own report back, or removes the one
    // the Copy installed where there was none.
    for (const QString& before : {QStringLiteral("a report"), QStringLiteral("no report")}) {
        prepareAppliedCopy(before);
        if (QTest::currentTestFailed())
            return;
        const int operations = m_applied.at(before).operations;
        for (int at = 1; at <= operations; ++at)
            QTest::addRow("%s, killed before write %d of %d", qPrintable(before), at, operations)
                << before << at;
    }
}

// A restore killed at any write of the data set (its tables, journals, its
// main database, the report) leaves it wholly as the Copy left it or wholly
// restored, report included, once the next writer has been there; and
// nothing of the restore's own behind.
void TestProcesses::restoreKilledPartWay() {
    QFETCH(QString, before);
    QFETCH(int, killAt);
    const AppliedCopy& copy = m_applied.at(before);
    killRestoreAt(copy, killAt);
    {
        engine::Connection next;
        next.setPath(copy.folder);
        next.setAtomicAcrossTables(true);
        next.connect();
    }
    const QStringList damage = integrityProblems(copy.folder);
    QVERIFY2(damage.isEmpty(), qPrintable(damage.join(u", ")));
    const QStringList state = restoreState(copy.folder);
    QVERIFY2(state == copy.applied || state == copy.restored,
             "neither as the Copy left it nor as before it");
    const QStringList left = leftovers(copy.folder);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u", ")));
}

// A restore killed after its commit, before it put the practice's report
// back: the next Copy first finishes the restore, then installs its own
// report, so that the report is the Copy's and nothing puts the old one
// back over it later.
void TestProcesses::copyFinishesKilledRestoreFirst() {
    prepareAppliedCopy(QStringLiteral("a report"));
    if (QTest::currentTestFailed())
        return;
    const AppliedCopy& copy = m_applied.at(QStringLiteral("a report"));
    const QStringList tablesRestored = copy.restored.mid(0, copy.restored.size() - 1);
    int found = 0;
    for (int at = copy.operations; at > 0 && !found; --at) {
        killRestoreAt(copy, at);
        // Read as a reader would, which leaves the program's own files alone.
        QCOMPARE(integrityProblems(copy.folder), QStringList());
        const QStringList state = restoreState(copy.folder);
        if (state.mid(0, state.size() - 1) == tablesRestored && state.last() == copy.applied.last())
            found = at;
    }
    QVERIFY2(found > 0, "no write between the restore's commit and its report file");

    const QString backup = applyCase(copy.demo->installation.root);
    QVERIFY(!backup.isEmpty());
    QCOMPARE(restoreState(copy.folder).last(), copy.applied.last());
    // That Copy's backup holds the report as the finished restore left it,
    // not the one the restore was about to replace.
    QFile kept(backup + QStringLiteral("/QF1ub04.mre"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(kept.readAll()), copy.restored.last());
    {
        engine::Connection next;
        next.setPath(copy.folder);
        next.setAtomicAcrossTables(true);
        next.connect();
    }
    QCOMPARE(restoreState(copy.folder).last(), copy.applied.last());
    QCOMPARE(leftovers(copy.folder), QStringList());
    qInfo("killed before write %d of %d: committed, the report not yet back", found,
          copy.operations);
}

QTEST_MAIN(TestProcesses)
#include "test_processes.moc"
