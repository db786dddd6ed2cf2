// The report file a Copy installs and a restore puts back, kept as a table
// is: a kill or a failing disk at any of its calls, a link, a FIFO or a
// device in its place, UReports swapped for a link part-way, a put-back
// left staged by a restore cut short. The command line runs with a
// preloaded library of the tests' own (tests/programs/fileshim.c) that
// kills it at a chosen call, fails one, fills the disk or swaps a folder.

#include "tests/support/copyfixture.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QByteArray ownReport = "the practice's own report, which no Copy has replaced\n";

QByteArray shippedReport() {
    return fileBytes(QStringLiteral(COPYDATA_BUILD_DIR "/bin/temp/QF1ub04.mre"));
}

QString systemWords(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// One call of the program as the library saw it.
struct Call {
    QString kind; // create, write, sync, rename, remove
    qint64 bytes = 0;
    QString path;
};

// copy-custom-data-cli with the library preloaded and set as SHIM says.
CliRun runShimmed(const QStringList& args, const QMap<QString, QString>& shim) {
    return runCommandLineWith(args, [&shim](QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FILESHIM));
        // A sanitized build wants its own runtime first; this library has none.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":verify_asan_link_order=0"));
        for (auto it = shim.begin(); it != shim.end(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
    });
}

// A demo installation whose plain data set holds a report of its own.
struct ReportFixture {
    ReportFixture() {
        folder = QFileInfo(demo.folder(demo::names::plain)).canonicalFilePath();
        reports = folder + QStringLiteral("/UReports");
        QFile file(report());
        if (!file.open(QIODevice::WriteOnly) || file.write(ownReport) != ownReport.size())
            qFatal("cannot write the practice's report");
    }
    QString report() const { return reports + QStringLiteral("/QF1ub04.mre"); }
    QByteArray reportBytes() const { return fileBytes(report()); }
    // The calls on the report and on the backup's manifest and report copy.
    QString watch() const {
        return QStringList{reports, reports + QStringLiteral("/*"),
                           folder + QStringLiteral("/Backup/*"),
                           folder + QStringLiteral("/Backup/*/manifest.json*"),
                           folder + QStringLiteral("/Backup/*/QF1ub04.mre")}
            .join(u':');
    }
    QStringList apply(bool backup) const {
        QStringList args = words("apply --json --screen ub --type case --replace --root") +
                           QStringList{demo.installation.root};
        if (!backup)
            args << QStringLiteral("--no-backup");
        return args << QStringLiteral("--") << demo::names::plain;
    }
    QStringList backups() const {
        QStringList found;
        const QDir dir(folder + QStringLiteral("/Backup"));
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            found << dir.filePath(name);
        return found;
    }
    // Entries of UReports beside the report (what a step left behind).
    QStringList besideReport() const {
        QStringList names = QDir(reports).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("QF1ub04.mre"));
        return names;
    }

    DemoFixture demo;
    QString folder; // canonical: as the kernel names what the library sees
    QString reports;
};

// The calls an undisturbed run of ARGS makes in FIXTURE, as the library counted them.
QList<Call> countCalls(const ReportFixture& fixture, const QStringList& args) {
    const QString log = fixture.demo.dir.filePath(QStringLiteral("calls.log"));
    QFile::remove(log);
    const CliRun run = runShimmed(args, {{QStringLiteral("COPYDATA_SHIM_WATCH"), fixture.watch()},
                                         {QStringLiteral("COPYDATA_SHIM_LOG"), log}});
    if (run.status != 0)
        qWarning("the undisturbed run failed: %s", run.err.constData());
    QList<Call> calls;
    for (const QString& line : lines(fileBytes(log))) {
        const QStringList parts = line.split(u' ');
        calls.append({parts.value(1), parts.value(2).toLongLong(), parts.mid(3).join(u' ')});
    }
    return calls;
}

// The number of the call that renames the new report into place.
int reportRename(const QList<Call>& calls) {
    for (int i = 0; i < calls.size(); ++i) {
        if (calls[i].kind == u"rename" &&
            calls[i].path.endsWith(QLatin1String("/UReports/QF1ub04.mre")))
            return i + 1;
    }
    return -1;
}

// The report step's calls: up to the sync of UReports after the rename.
int reportStepCalls(const QList<Call>& calls) {
    const int rename = reportRename(calls);
    return rename < 0 ? 0 : std::min(int(calls.size()), rename + 1);
}

// "KIND PATH" in the data folder, the parts of names made anew each run
// (a time, a random part) left out, so that a row's name stays the same.
QString shortName(const Call& call, const QString& folder) {
    static const QRegularExpression made(QStringLiteral(
        "(copy-custom-data-|\\.copydata-|manifest\\.json\\.new-)[^/]*?(\\.new|\\.staged)?$|"
        "(copy-custom-data-)[0-9-]+(?=/)"));
    QString path = QDir(folder).relativeFilePath(call.path);
    path.replace(made, QStringLiteral("\\1\\3*\\2"));
    return call.kind + u' ' + path;
}

// Restores the one backup the data set holds; the report is the practice's
// own again.
void requireBackupRestoresOwnReport(const ReportFixture& fixture) {
    const QStringList backups = fixture.backups();
    QCOMPARE(backups.size(), 1);
    const CliRun restored = runCommandLine({QStringLiteral("restore"), backups.first()});
    QVERIFY2(restored.status == 0, restored.out.constData());
    QCOMPARE(fixture.reportBytes(), ownReport);
}

// What stands at PATH, its link not followed.
mode_t typeAt(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

} // namespace

class TestReportFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }
    void killedAtEachCall_data();
    void killedAtEachCall();
    void diskFailsAtEachCall_data();
    void diskFailsAtEachCall();
    void restoreDiskFailsAtEachCall_data();
    void restoreDiskFailsAtEachCall();
    void notAFileAtTheReport_data();
    void notAFileAtTheReport();
    void reportsSwappedForALink_data();
    void reportsSwappedForALink();
    void putBackLeftAfterAnEdit_data();
    void putBackLeftAfterAnEdit();
    void backupSyncedOnce();
};

void TestReportFile::killedAtEachCall_data() {
    QTest::addColumn<bool>("backup");
    QTest::addColumn<int>("call");
    for (const bool backup : {true, false}) {
        ReportFixture fixture;
        const QList<Call> calls = countCalls(fixture, fixture.apply(backup));
        QVERIFY(reportRename(calls) > 0);
        for (int n = 1; n <= calls.size(); ++n)
            QTest::addRow("%s, killed before call %d of %d: %s",
                          backup ? "apply" : "apply --no-backup", n, int(calls.size()),
                          qPrintable(shortName(calls[n - 1], fixture.folder)))
                << backup << n;
    }
}

// Killed before each write, sync, rename of the report step and of the
// backup's manifest, through the whole Copy: the report is the practice's
// own, or the new one with a backup that restore accepts and that brings
// the practice's own back.
void TestReportFile::killedAtEachCall() {
    QFETCH(bool, backup);
    QFETCH(int, call);
    ReportFixture fixture;
    const CliRun killed = runShimmed(
        fixture.apply(backup), {{QStringLiteral("COPYDATA_SHIM_WATCH"), fixture.watch()},
                                {QStringLiteral("COPYDATA_SHIM_KILL"), QString::number(call)}});
    QVERIFY2(killed.status == -1 && killed.started, "not killed");
    const QByteArray now = fixture.reportBytes();
    if (now != ownReport) {
        QCOMPARE(now, shippedReport());
        if (backup)
            requireBackupRestoresOwnReport(fixture);
    }
    if (!backup) {
        // What the killed step left beside the report, the next one removes.
        QCOMPARE(runCommandLine(fixture.apply(false)).status, 0);
        QCOMPARE(fixture.besideReport(), QStringList());
    }
}

void TestReportFile::diskFailsAtEachCall_data() {
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("fault"); // COPYDATA_SHIM_FAIL or COPYDATA_SHIM_FREE
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("oldStays");
    for (const bool backup : {true, false}) {
        ReportFixture fixture;
        const QList<Call> calls = countCalls(fixture, fixture.apply(backup));
        const int rename = reportRename(calls);
        QVERIFY(rename > 0);
        const char* command = backup ? "apply" : "apply --no-backup";
        // A full disk: room for every byte written before a write, and for
        // half of it.
        qint64 before = 0;
        for (int n = 1; n <= reportStepCalls(calls); ++n) {
            const Call& c = calls[n - 1];
            if (c.kind != u"write")
                continue;
            for (const qint64 free : {before, before + c.bytes / 2})
                QTest::addRow("%s, %lld bytes free: %s", command, free,
                              qPrintable(shortName(c, fixture.folder)))
                    << backup << QStringLiteral("COPYDATA_SHIM_FREE") << free << true;
            before += c.bytes;
        }
        // Any one call failing, as a failing disk fails it.
        for (int n = 1; n <= reportStepCalls(calls); ++n)
            QTest::addRow("%s, call %d fails: %s", command, n,
                          qPrintable(shortName(calls[n - 1], fixture.folder)))
                << backup << QStringLiteral("COPYDATA_SHIM_FAIL") << qint64(n) << (n <= rename);
    }
}

// A full disk or a failing call in the report step: the step fails with
// the system's words, the practice's report stays byte for byte (or, when
// only the sync after the rename failed, the new one stands with a backup
// that brings the old one back), and nothing is left beside it.
void TestReportFile::diskFailsAtEachCall() {
    QFETCH(bool, backup);
    QFETCH(QString, fault);
    QFETCH(qint64, value);
    QFETCH(bool, oldStays);
    ReportFixture fixture;
    const CliRun run =
        runShimmed(fixture.apply(backup), {{QStringLiteral("COPYDATA_SHIM_WATCH"), fixture.watch()},
                                           {fault, QString::number(value)}});
    QCOMPARE(run.status, 1);
    const QJsonObject result = run.dataSet(demo::names::plain);
    QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    const QString message = result.value(QStringLiteral("message")).toString();
    const QString expected = systemWords(fault == u"COPYDATA_SHIM_FREE" ? ENOSPC : EIO);
    QVERIFY2(message.contains(expected), qPrintable(message));
    QCOMPARE(fixture.besideReport(), QStringList());
    if (oldStays) {
        QCOMPARE(fixture.reportBytes(), ownReport);
        // Nothing changed, so no backup is kept either.
        QCOMPARE(fixture.backups(), QStringList());
        QCOMPARE(result.value(QStringLiteral("columnsAdded")).toArray().size(), 0);
    } else {
        QCOMPARE(fixture.reportBytes(), shippedReport());
        if (backup)
            requireBackupRestoresOwnReport(fixture);
    }
}

// The data set after an apply, and the restore of its backup.
struct AppliedFixture : ReportFixture {
    AppliedFixture() {
        const CliRun applied = runCommandLine(apply(true));
        backup = applied.dataSet(demo::names::plain).value(QStringLiteral("backup")).toString();
        if (applied.status != 0 || backup.isEmpty())
            qWarning("the apply before the restore failed: %s", applied.out.constData());
    }
    QStringList restore() const {
        return {QStringLiteral("restore"), QStringLiteral("--json"), backup};
    }
    QString backup;
};

void TestReportFile::restoreDiskFailsAtEachCall_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("afterCommit"); // 0 before it, 1 at the rename, 2 after the rename
    AppliedFixture fixture;
    const QList<Call> calls = countCalls(fixture, fixture.restore());
    const int rename = reportRename(calls);
    QVERIFY(rename > 0);
    for (const Call& c : calls) {
        if (c.kind == u"write") {
            for (const qint64 free : {qint64(0), c.bytes / 2})
                QTest::addRow("%lld bytes free: %s", free, qPrintable(shortName(c, fixture.folder)))
                    << QStringLiteral("COPYDATA_SHIM_FREE") << free << 0;
        }
    }
    for (int n = 1; n <= calls.size(); ++n)
        QTest::addRow("call %d fails: %s", n, qPrintable(shortName(calls[n - 1], fixture.folder)))
            << QStringLiteral("COPYDATA_SHIM_FAIL") << qint64(n)
            << (n < rename    ? 0
                : n == rename ? 1
                              : 2);
}

// A full disk or a failing call while restore stages the practice's report
// and puts it in place. Before the commit: nothing restored, the report as
// the Copy left it, the system's words. At the rename after the commit:
// restored, and the report put in place by the next writer.
void TestReportFile::restoreDiskFailsAtEachCall() {
    QFETCH(QString, fault);
    QFETCH(qint64, value);
    QFETCH(int, afterCommit);
    AppliedFixture fixture;
    const CliRun run =
        runShimmed(fixture.restore(), {{QStringLiteral("COPYDATA_SHIM_WATCH"), fixture.watch()},
                                       {fault, QString::number(value)}});
    const QString message =
        run.dataSet(demo::names::plain).value(QStringLiteral("message")).toString();
    if (afterCommit == 0) {
        QCOMPARE(run.status, 1);
        const QString expected = systemWords(fault == u"COPYDATA_SHIM_FREE" ? ENOSPC : EIO);
        QVERIFY2(message.contains(expected), qPrintable(message));
        QVERIFY2(message.endsWith(QLatin1String("Nothing was restored.")), qPrintable(message));
        QCOMPARE(fixture.reportBytes(), shippedReport());
    } else {
        QCOMPARE(run.status, 0);
        if (afterCommit == 1) {
            QVERIFY2(message.contains(QLatin1String("could not be put in place yet")),
                     qPrintable(message));
            QCOMPARE(fixture.reportBytes(), shippedReport());
            // The next writer makes it.
            const CliRun again = runCommandLine(fixture.restore());
            QCOMPARE(again.status, 0);
        }
        QCOMPARE(fixture.reportBytes(), ownReport);
    }
    QCOMPARE(fixture.besideReport(), QStringList());
}

void TestReportFile::notAFileAtTheReport_data() {
    QTest::addColumn<QString>("thing");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("refusal"); // restore's, naming the report
    const QStringList things{QStringLiteral("FIFO"), QStringLiteral("link"),
                             QStringLiteral("device"), QStringLiteral("folder")};
    for (const QString& thing : things) {
        const QString refusal = thing == u"link" ? QStringLiteral("The report file is a link: ")
                                                 : QStringLiteral("The report file is not a "
                                                                  "regular file: ");
        for (const char* step : {"window's Copy", "apply", "restore"})
            QTest::addRow("%s, %s", qPrintable(thing), step) << thing << step << refusal;
    }
}

// A FIFO, a link, a device or a folder where the report would be: the
// Copy and apply skip it like a missing folder, restore refuses naming it;
// none waits on it, opens it or writes through it.
void TestReportFile::notAFileAtTheReport() {
    QFETCH(QString, thing);
    QFETCH(QString, step);
    QFETCH(QString, refusal);
    ReportFixture fixture;
    QString backup;
    if (step == u"restore") {
        const CliRun applied = runCommandLine(fixture.apply(true));
        QCOMPARE(applied.status, 0);
        backup = applied.dataSet(demo::names::plain).value(QStringLiteral("backup")).toString();
    }
    const QString outside = fixture.demo.dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QFile victim(outside + QStringLiteral("/victim.mre"));
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("another program's report\n");
    victim.close();
    const QByteArray report = QFile::encodeName(fixture.report());
    QVERIFY(QFile::remove(fixture.report()));
    if (thing == u"FIFO")
        QCOMPARE(::mkfifo(report.constData(), 0644), 0);
    else if (thing == u"link")
        QVERIFY(QFile::link(victim.fileName(), fixture.report()));
    else if (thing == u"folder")
        QVERIFY(QDir().mkdir(fixture.report()));
    else if (::mknod(report.constData(), S_IFCHR | 0644, makedev(1, 3)) != 0)
        QSKIP("no device node can be made here (not root)");
    const mode_t type = typeAt(fixture.report());
    const QStringList before = treeState(outside);
    const QStringList dataSetBefore = treeState(fixture.folder);

    // Killed, and the test failed, rather than waiting for ever.
    ::alarm(120);
    if (step == u"window's Copy") {
        CopyWindow program;
        program.copyInto(demo::names::plain);
        QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    } else if (step == u"apply") {
        const CliRun applied = runCommandLine(fixture.apply(true));
        QCOMPARE(applied.status, 0);
        QCOMPARE(applied.dataSet(demo::names::plain).value(QStringLiteral("report")).toString(),
                 QStringLiteral("no-folder"));
    } else {
        const CliRun restored =
            runCommandLine({QStringLiteral("restore"), QStringLiteral("--json"), backup});
        QCOMPARE(restored.status, 1);
        const QString message =
            restored.dataSet(demo::names::plain).value(QStringLiteral("message")).toString();
        QVERIFY2(message.startsWith(refusal + fixture.report()), qPrintable(message));
        QCOMPARE(treeState(fixture.folder), dataSetBefore);
    }
    ::alarm(0);
    QCOMPARE(typeAt(fixture.report()), type);
    QCOMPARE(treeState(outside), before);
    QCOMPARE(fixture.besideReport(), QStringList());
}

void TestReportFile::reportsSwappedForALink_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QByteArray>("arrives"); // in UReports as it was, moved aside
    QTest::addColumn<QString>("says");       // in the data set's message
    QTest::newRow("the window's report step (apply --no-backup)")
        << QStringLiteral("apply --no-backup") << shippedReport()
        << QStringLiteral("Copy Complete");
    QTest::newRow("apply") << QStringLiteral("apply") << shippedReport()
                           << QStringLiteral("Copy Complete");
    // Its put-back, made after the commit, finds UReports a link then: the
    // report is left as it is, and the restore says so.
    QTest::newRow("restore") << QStringLiteral("restore") << shippedReport()
                             << QStringLiteral("the report file changed while the restore ran "
                                               "and was left as it is");
}

// UReports renamed and a link to a folder outside put in its place after
// the step opened it, just before its first file is made there: every
// call goes on in the folder it opened, and nothing is written outside.
void TestReportFile::reportsSwappedForALink() {
    QFETCH(QString, step);
    QFETCH(QByteArray, arrives);
    QFETCH(QString, says);
    ReportFixture fixture;
    QStringList args = fixture.apply(step != u"apply --no-backup");
    if (step == u"restore") {
        const CliRun applied = runCommandLine(fixture.apply(true));
        QCOMPARE(applied.status, 0);
        args = QStringList{
            QStringLiteral("restore"), QStringLiteral("--json"),
            applied.dataSet(demo::names::plain).value(QStringLiteral("backup")).toString()};
    }
    const QString outside = fixture.demo.dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    const QStringList before = treeState(outside);
    const CliRun run = runShimmed(
        args, {{QStringLiteral("COPYDATA_SHIM_WATCH"), fixture.reports + QStringLiteral("/*")},
               {QStringLiteral("COPYDATA_SHIM_OPS"), QStringLiteral("create")},
               {QStringLiteral("COPYDATA_SHIM_SWAP"), fixture.reports + u'=' + outside}});
    QVERIFY2(run.started && run.status >= 0, run.err.constData());
    QCOMPARE(QFileInfo(fixture.reports).symLinkTarget(), outside);
    QCOMPARE(treeState(outside), before);
    QCOMPARE(fileBytes(fixture.reports + QStringLiteral(".moved/QF1ub04.mre")), arrives);
    const QString message =
        run.dataSet(demo::names::plain).value(QStringLiteral("message")).toString();
    QVERIFY2(message.contains(says), qPrintable(message));
}

void TestReportFile::putBackLeftAfterAnEdit_data() {
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("edited");
    for (const char* next : {"window's Copy", "apply", "restore"}) {
        QTest::addRow("%s, report edited meanwhile", next) << next << true;
        QTest::addRow("%s, report as the restore found it", next) << next << false;
    }
}

// A restore killed after its commit, before it put the practice's report
// back; the report then edited. The next writer finishes the restore only
// while the report is as the restore found it: an edit made in between is
// left as it is and said so, never silently replaced.
void TestReportFile::putBackLeftAfterAnEdit() {
    QFETCH(QString, next);
    QFETCH(bool, edited);
    ReportFixture fixture;
    const CliRun applied = runCommandLine(fixture.apply(true));
    QCOMPARE(applied.status, 0);
    const QString backup =
        applied.dataSet(demo::names::plain).value(QStringLiteral("backup")).toString();
    const CliRun killed =
        runShimmed({QStringLiteral("restore"), backup},
                   {{QStringLiteral("COPYDATA_SHIM_WATCH"), fixture.reports + QStringLiteral("/*")},
                    {QStringLiteral("COPYDATA_SHIM_OPS"), QStringLiteral("rename")},
                    {QStringLiteral("COPYDATA_SHIM_KILL"), QStringLiteral("1")}});
    QVERIFY2(killed.status == -1 && killed.started, "not killed before the report's rename");
    QCOMPARE(fixture.reportBytes(), shippedReport());
    const QByteArray edit = "edited after the restore was cut short\n";
    if (edited) {
        QFile file(fixture.report());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(edit);
    }
    const QByteArray found = edited ? edit : ownReport;
    const QString leftAlone = QStringLiteral("has changed since a restore that was cut short");

    QString told;
    if (next == u"window's Copy") {
        CopyWindow program;
        program.copyInto(demo::names::plain);
        told = program.messages.messages.join(u'\n');
        QVERIFY2(program.messages.messages.endsWith(QStringLiteral("Copy Complete")),
                 qPrintable(told));
        QCOMPARE(fixture.reportBytes(), shippedReport());
    } else if (next == u"apply") {
        const CliRun again = runCommandLine(fixture.apply(true));
        QCOMPARE(again.status, 0);
        told = again.dataSet(demo::names::plain).value(QStringLiteral("message")).toString();
        // The report as the next Copy found it is in its backup.
        const QString kept =
            again.dataSet(demo::names::plain).value(QStringLiteral("backup")).toString();
        QCOMPARE(fileBytes(kept + QStringLiteral("/QF1ub04.mre")), found);
    } else {
        const CliRun again =
            runCommandLine({QStringLiteral("restore"), QStringLiteral("--json"), backup});
        told = again.dataSet(demo::names::plain).value(QStringLiteral("message")).toString();
        QCOMPARE(fixture.reportBytes(), found);
        // An edit since the Copy is later work: nothing is put over it.
        QCOMPARE(again.status, edited ? 1 : 0);
    }
    QVERIFY2(told.contains(leftAlone) == edited, qPrintable(told));
    QCOMPARE(fixture.besideReport(), QStringList());
}

// What a backup syncs, counted by the library: each table file copied and
// synced once, with no journal of its own; the manifest's new content once
// for each time it is written (each of the Copy's three commits) and the
// folder twice for it, once for the files it names and once for the
// rename that puts it in place; Backup once, for the new folder's entry.
void TestReportFile::backupSyncedOnce() {
    ReportFixture fixture;
    const QString backups = fixture.folder + QStringLiteral("/Backup");
    const QString log = fixture.demo.dir.filePath(QStringLiteral("syncs.log"));
    const CliRun run = runShimmed(
        fixture.apply(true),
        {{QStringLiteral("COPYDATA_SHIM_WATCH"),
          backups + u':' + backups + QStringLiteral("/*:") + backups + QStringLiteral("/*/*")},
         {QStringLiteral("COPYDATA_SHIM_OPS"), QStringLiteral("sync")},
         {QStringLiteral("COPYDATA_SHIM_LOG"), log}});
    QCOMPARE(run.status, 0);
    const QString backup =
        run.dataSet(demo::names::plain).value(QStringLiteral("backup")).toString();
    QVERIFY(!backup.isEmpty());
    QMap<QString, int> syncs;
    for (const QString& line : lines(fileBytes(log))) {
        QString name = line.section(u' ', 3);
        name = name == QFileInfo(backup).canonicalFilePath() ? QStringLiteral("folder")
                                                             : QFileInfo(name).fileName();
        if (name.startsWith(QLatin1String("manifest.json.new")))
            name = QStringLiteral("manifest.json.new");
        ++syncs[name];
    }
    const QMap<QString, int> expected{{QStringLiteral("MWCCD.ADT"), 1},
                                      {QStringLiteral("MWSCR.ADT"), 1},
                                      {QStringLiteral("MWSCD.ADT"), 1},
                                      {QStringLiteral("QF1ub04.mre"), 1},
                                      {QStringLiteral("manifest.json.new"), 3},
                                      {QStringLiteral("folder"), 6},
                                      {QStringLiteral("Backup"), 1}};
    QCOMPARE(syncs, expected);
}

QTEST_MAIN(TestReportFile)

#include "test_reportfile.moc"
