// copy-custom-data-cli's way back, run as a program on demo installations
// of files and on the throwaway server: the backup apply keeps, and what
// restore puts back, refuses, and keeps of the work done since.

#include "backup/backuphistory.h"
#include "backup/filebackup.h"
#include "base/product.h"
#include "engine/location.h"
#include "engine/sqlquote.h"
#include "tests/support/copyfixture.h"
#include "tests/support/pgcluster.h"

#include <memory>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <sys/stat.h>
#include <vector>

namespace {

const QString caseTable = QStringLiteral("MWCCD");
// On a server the backup's manifest is a table of this name in the backup's own schema, holding
// rows of key and value. The server rows below edit it by SQL, where the files rows rewrite
// manifest.json.
const QString manifestTable = QStringLiteral("copy-custom-data-backup");

// The result of one run of the program. The status stays -1 when the program did not end in time
// or crashed, so a test comparing it with 0 or 1 fails instead of taking the run for an answer.
struct Run {
    int status = -1;
    QByteArray out;
    // The one data set of the JSON document on standard output.
    QJsonObject dataSet() const {
        // Each step tolerates what is not there: empty or broken output gives an empty object
        // here, so the tests fail on a comparison and not on a crash. A run over several data sets
        // has to walk the array itself, as backupFolderOfItsOwn does.
        return QJsonDocument::fromJson(out)
            .object()
            .value(QStringLiteral("dataSets"))
            .toArray()
            .first()
            .toObject();
    }
    QString message() const { return dataSet().value(QStringLiteral("message")).toString(); }
};

Run cli(const QStringList& args) {
    QProcess process;
    // Standard error goes straight to the test's own, which keeps diagnostics visible in the log
    // and leaves only the JSON document in the captured output.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(COPYDATA_CLI), args);
    Run run;
    // A run that takes longer than two minutes or crashes returns the untouched Run. If the
    // program is still going then, the QProcess destructor kills it on the way out.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    return run;
}

// apply --json of the Institutional UB case screen into one data set.
Run apply(const DemoFixture& demo, const QString& name, const QStringList& more = {}) {
    // The "--" ends the options, so the data set's name is taken as a name whatever it begins
    // with. Further options therefore have to go before it, which is where they are inserted.
    return cli(QStringList{QStringLiteral("apply"), QStringLiteral("--json"),
                           QStringLiteral("--screen"), QStringLiteral("ub"),
                           QStringLiteral("--type"), QStringLiteral("case"),
                           QStringLiteral("--root"), demo.installation.root} +
               more + QStringList{QStringLiteral("--"), name});
}

Run restore(const QString& backup, const QStringList& more = {}) {
    return cli(QStringList{QStringLiteral("restore"), QStringLiteral("--json")} + more +
               QStringList{backup});
}

const QStringList copiedTables{QStringLiteral("MWSCR"), QStringLiteral("MWSCD"), caseTable};

// A definition of a table file that a restore keeps as it stands.
bool isKept(const QString& definition) {
    return definition.startsWith(QLatin1String("CREATE TRIGGER ")) ||
           definition.startsWith(QLatin1String("CREATE VIEW "));
}

// What a Copy changes in a data set and a restore puts back: each table's
// definition and rows (with their row ids and AUTOINCREMENT counter on
// files), the report file.
QStringList dataSetState(const DemoFixture& demo, const QString& name) {
    const QString folder = demo.folder(name);
    const bool files = demo.engine == Engine::Files;
    QStringList state;
    for (const QString& table : copiedTables) {
        const QString file = folder + u'/' + table + QStringLiteral(".ADT");
        if (files) {
            for (const QString& definition : tableDefinitions(file)) {
                if (!isKept(definition))
                    state << definition;
            }
            state << fileRows(file, QStringLiteral("Select name, seq From sqlite_sequence"));
        } else {
            state << tableColumns(folder, table);
        }
        QStringList rows;
        for (const QVariantList& row :
             queryRows(folder, (files ? QStringLiteral("Select rowid, * From ")
                                      : QStringLiteral("Select * From ")) +
                                   table)) {
            QStringList values;
            for (const QVariant& value : row)
                values << (value.isNull() ? QStringLiteral("<null>") : value.toString());
            rows << values.join(u'|');
        }
        // A server keeps no order of its own.
        if (!files)
            rows.sort();
        state += rows;
    }
    if (files) {
        QFile report(folder + QStringLiteral("/UReports/QF1ub04.mre"));
        state << (report.open(QIODevice::ReadOnly) ? QString::fromUtf8(report.readAll())
                                                   : QStringLiteral("<no report>"));
    }
    return state;
}

engine::ServerSchema serverOf(const QString& path) {
    return engine::Location::parse(path).server();
}

// What a restore meets in a data set and keeps as it stands: the triggers
// and views of its table files; on a server the triggers on its tables,
// each with whether it is enabled.
QStringList keptState(const DemoFixture& demo, const QString& name) {
    const QString folder = demo.folder(name);
    QStringList kept;
    for (const QString& table : copiedTables) {
        if (demo.engine == Engine::Files) {
            for (const QString& definition :
                 tableDefinitions(folder + u'/' + table + QStringLiteral(".ADT"))) {
                if (isKept(definition))
                    kept << definition;
            }
            continue;
        }
        const engine::ServerSchema where = serverOf(folder);
        kept << testCluster().adminSql(
            QStringLiteral("SELECT string_agg(tgname || ' ' || tgenabled::text, ',' ORDER BY "
                           "tgname) FROM pg_trigger WHERE tgrelid = '%1.%2'::regclass AND NOT "
                           "tgisinternal")
                .arg(engine::quoteIdentifier(where.schema), engine::quoteIdentifier(table)),
            where.database);
    }
    return kept;
}

// SQL run on the server as its administrator, as another program would;
// %1 is the table (or, for a backup, its schema's table) it names.
void serverSql(const QString& path, const QString& table, const QString& sql) {
    const engine::ServerSchema where = serverOf(path);
    testCluster().adminSql(
        sql.arg(engine::quoteIdentifier(where.schema) + u'.' + engine::quoteIdentifier(table)),
        where.database);
}

// Later work in a data set: SQL on one of its tables (%1), as another
// workstation would run it.
void laterWork(const DemoFixture& demo, const QString& name, const QString& table,
               const QString& sql) {
    // On files each table is a database file of its own, so the bare table name is enough once the
    // file is opened. On a server the name needs its schema, which serverSql adds.
    const QString folder = demo.folder(name);
    if (demo.engine == Engine::Files)
        rawSql(folder + u'/' + table + QStringLiteral(".ADT"), sql.arg(table));
    else
        serverSql(folder, table, sql);
}

// A file that cannot be opened or does not parse gives an empty object.
QJsonObject readJson(const QString& file) {
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(in.readAll()).object();
}

// A failed QVERIFY in a helper records the failure and by default leaves the helper only; the
// calling test goes on to its next statement. Truncating matters when the new manifest is shorter
// than the old one, whose tail would otherwise remain and spoil the JSON.
void writeJson(const QString& file, const QJsonObject& json) {
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(QJsonDocument(json).toJson());
}

// SHA-256 in lowercase hex, the form in which the manifest holds its digests. The rows that record
// a digest anew depend on this: with another form they would be refused for the digest and never
// reach the check they are meant for.
QString fileDigest(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The manifest's entry for the file, given the digest the file has now:
// an edit made with care to look like the program's own.
void recordDigest(const QString& backup, const QString& file) {
    // Entries are matched by bare file name, so the full path of MWSCD.ADT finds the entry whose
    // "file" is "MWSCD.ADT"; the other entries keep their digests. Call it after the damage is
    // done, since it records the file as it is at that moment.
    const QString manifestFile = backup + QStringLiteral("/manifest.json");
    QJsonObject manifest = readJson(manifestFile);
    QJsonArray tables = manifest.value(QStringLiteral("tables")).toArray();
    for (qsizetype i = 0; i < tables.size(); ++i) {
        QJsonObject table = tables.at(i).toObject();
        if (table.value(QStringLiteral("file")).toString() == QFileInfo(file).fileName())
            table[QStringLiteral("digest")] = fileDigest(file);
        // Qt's JSON values are copies: the changed entry has to be put back into the array, and
        // the array into the manifest below, or the file would be written unchanged.
        tables[i] = table;
    }
    manifest[QStringLiteral("tables")] = tables;
    writeJson(manifestFile, manifest);
}

// What the data set holds of the Institutional UB case Copy: "before"
// (nothing of it), "copied" (every shipped column, the header and exactly
// the master's layout rows, the report where it has UReports), else what
// it holds of it.
QString copyVerdict(const DemoFixture& demo, const QString& name) {
    const QString folder = demo.folder(name);
    const QStringList columns = tableColumns(folder, caseTable);
    int there = 0;
    for (const QString& column : shippedColumnNames())
        there += columns.contains(column, Qt::CaseInsensitive) ? 1 : 0;
    const qint64 id = screenId(folder, base::product::institutionalUb.description, 2);
    const bool rows = id >= 0 && screenRows(folder, id) ==
                                     screenRows(demo.installation.masterFolder,
                                                base::product::institutionalUb.masterScreenId);
    const bool reports = QFileInfo(folder + QStringLiteral("/UReports")).isDir();
    const bool report = QFileInfo::exists(folder + QStringLiteral("/UReports/QF1ub04.mre"));
    if (there == 0 && id < 0 && !report)
        return QStringLiteral("before");
    if (there == int(shippedColumnNames().size()) && rows && report == reports)
        return QStringLiteral("copied");
    return QStringLiteral("columns %1, header %2, master's rows %3, report %4")
        .arg(there)
        .arg(id >= 0 ? u"yes" : u"no", rows ? u"yes" : u"no", report ? u"yes" : u"no");
}

// A program of the command line started, not waited for.
std::unique_ptr<QProcess> startCli(const QStringList& args) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(COPYDATA_CLI), args);
    return process;
}

Run finished(QProcess& process) {
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    return run;
}

// Overwrites one page of a SQLite file with zeros, leaving its length as it was. Pages count from
// 1 as in SQLite and are taken to be 4096 bytes long, so page 2 covers the bytes from 4096 to
// 8191.
void zeroPage(const QString& file, int page) {
    QFile out(file);
    // ReadWrite is needed here: QFile empties a file opened with WriteOnly alone, and the rest of
    // the pages would be lost.
    QVERIFY(out.open(QIODevice::ReadWrite));
    QVERIFY(out.seek(qint64(page - 1) * 4096));
    out.write(QByteArray(4096, '\0'));
}

} // namespace

class TestRestore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }
    void laterWorkKept_data();
    void laterWorkKept();
    void hostileBackupRefused_data();
    void hostileBackupRefused();
    void hostileServerBackupRefused_data();
    void hostileServerBackupRefused();
    void earlierFormatOnlyWhenForced_data();
    void earlierFormatOnlyWhenForced();
    void withoutDigestsOnlyWhenForced_data();
    void withoutDigestsOnlyWhenForced();
    void viewLeftBrokenRefused_data();
    void viewLeftBrokenRefused();
    void backupFolderOfItsOwn_data();
    void backupFolderOfItsOwn();
    void nothingChangedKeepsNoBackup_data();
    void nothingChangedKeepsNoBackup();
    void backupNamesUniqueWithinOneSecond_data();
    void backupNamesUniqueWithinOneSecond();
    void serverRestoreKilledOrTerminated_data();
    void serverRestoreKilledOrTerminated();
    void restoreAndApplyAtOnce_data();
    void restoreAndApplyAtOnce();
    void olderBackupRestoredOverLater_data();
    void olderBackupRestoredOverLater();
    void backupsListed_data();
    void backupsListed();
    void reportKeptWithoutManifestIsAFailure();
    void serverTableNamedAlikeRestored();
};

void TestRestore::laterWorkKept_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("table");   // the table the work is done in
    QTest::addColumn<QString>("fixture"); // what it is made before the Copy, %1 the table
    QTest::addColumn<QString>("sql");     // the work, %1 the table
    QTest::addColumn<QString>("names");   // what the refusal names
    for (Engine engine : engines) {
        engineRow(engine, "a new case row")
            << caseTable << QString() << "Insert Into %1 (\"Case Number\") Values (99999)"
            << caseTable;
        engineRow(engine, "an edited layout value")
            << "MWSCD" << QString()
            << "Update %1 Set \"Caption\" = 'Changed by hand' Where \"Screen ID\" = "
               "(Select max(\"Screen ID\") From %1)"
            << "MWSCD";
        engineRow(engine, "a value in a column the Copy added")
            << caseTable << QString() << "Update %1 Set \"QFADMHR\" = '12'" << caseTable;
    }
    engineRow(Engine::Server, "a column added by someone else")
        << caseTable << QString() << "Alter Table %1 Add Column \"Extra\" varchar(5)" << caseTable;
    engineRow(Engine::Files, "a new case row, the table in WAL mode")
        << caseTable << QString()
        << "Pragma journal_mode = WAL; Insert Into %1 (\"Case Number\") Values (99999)"
        << caseTable;
    engineRow(Engine::Files, "an edited report file")
        << QString() << QString() << QString() << "UReports/QF1ub04.mre";
    // A trigger that would fail a restore that fired it on the rows it puts back.
    engineRow(Engine::Files, "a trigger added")
        << caseTable << QString()
        << "Create Trigger refuse_rows Before Insert On %1 Begin "
           "Select Raise(Abort, 'the trigger fired'); End"
        << "The trigger refuse_rows on MWCCD";
    engineRow(Engine::Server, "a trigger added")
        << caseTable << QString()
        << "Create Function refuse_rows() Returns trigger Language plpgsql As "
           "$$Begin Raise Exception 'the trigger fired'; End$$; "
           "Create Trigger refuse_rows Before Insert On %1 For Each Row "
           "Execute Function refuse_rows()"
        << "The trigger refuse_rows on MWCCD";
    // MWSCR given an AUTOINCREMENT key (its declaration edited in place:
    // SQLite alters no key) whose counter stands above its rows, as headers
    // deleted before the Copy leave it; then moved on by a header added and
    // deleted again: the rows are as the Copy left them, the counter is not.
    engineRow(Engine::Files, "the AUTOINCREMENT counter moved on")
        << "MWSCR"
        << "Create Table sequence_maker (x Integer Primary Key Autoincrement); "
           "Drop Table sequence_maker; Pragma writable_schema = on; "
           "Update sqlite_schema Set sql = replace(sql, 'Primary Key', "
           "'Primary Key Autoincrement') Where name = '%1'; Pragma writable_schema = off"
           "\n"
           "Insert Into sqlite_sequence Values ('%1', (Select max(\"Screen ID\") From %1) + 40)"
        << "Insert Into %1 (\"Description\") Values ('later'); "
           "Delete From %1 Where \"Description\" = 'later'"
        << "The AUTOINCREMENT counter of MWSCR";
}

// Work done after the Copy is never lost: restore refuses, changing nothing,
// naming what changed and when the backup was taken; --force restores all
// the same after a backup of the present state, and that backup puts the
// work back. What the restore meets and does not put back (a trigger) stays
// as it is, and does not act on the rows put back.
void TestRestore::laterWorkKept() {
    QFETCH(Engine, engine);
    QFETCH(QString, table);
    QFETCH(QString, fixture);
    QFETCH(QString, sql);
    QFETCH(QString, names);
    DemoFixture demo(engine);
    const QString name = demo::names::plain;
    const QString folder = demo.folder(name);
    // One connection a line, so that the next sees what the last made.
    for (const QString& line : fixture.split(u'\n', Qt::SkipEmptyParts))
        laterWork(demo, name, table, line);
    const QStringList before = dataSetState(demo, name);
    const Run applied = apply(demo, name);
    QCOMPARE(applied.status, 0);
    const QString backup = applied.dataSet().value(QStringLiteral("backup")).toString();
    QVERIFY(!backup.isEmpty());

    if (table.isEmpty()) {
        QFile report(folder + QStringLiteral("/UReports/QF1ub04.mre"));
        QVERIFY(report.open(QIODevice::Append));
        report.write("edited after the Copy\n");
    } else {
        laterWork(demo, name, table, sql);
    }
    // Read last through the engine, which leaves no WAL files behind.
    const QStringList kept = keptState(demo, name);
    const QStringList later = dataSetState(demo, name);
    const QStringList tree = engine == Engine::Files ? treeState(folder) : QStringList();

    const Run refused = restore(backup);
    QCOMPARE(refused.status, 1);
    const QString said = refused.message();
    QVERIFY2(said.contains(names + QStringLiteral(" has changed since the Copy")) &&
                 said.contains(QStringLiteral(", taken 20")) &&
                 said.contains(QStringLiteral("Nothing was restored")),
             qPrintable(said));
    QCOMPARE(dataSetState(demo, name), later);
    if (engine == Engine::Files)
        QCOMPARE(treeState(folder), tree);

    const Run forced = restore(backup, {QStringLiteral("--force")});
    QCOMPARE(forced.status, 0);
    const QString saved = forced.dataSet().value(QStringLiteral("savedBefore")).toString();
    QVERIFY2(!saved.isEmpty() && saved != backup, forced.out.constData());
    QCOMPARE(dataSetState(demo, name), before);
    QCOMPARE(keptState(demo, name), kept);

    const Run undone = restore(saved);
    QVERIFY2(undone.status == 0, undone.out.constData());
    QCOMPARE(dataSetState(demo, name), later);
    QCOMPARE(keptState(demo, name), kept);
}

void TestRestore::hostileBackupRefused_data() {
    QTest::addColumn<QString>("hostile");
    // What the refusal says; %1 is the backup folder, %2 the data folder,
    // %3 what SQLite makes of a damaged file.
    QTest::addColumn<QString>("says");
    QTest::newRow("zeroed page") << "zeroed page"
                                 << "digest differs): %1/MWSCD.ADT";
    QTest::newRow("zeroed page, digest recorded anew") << "zeroed page, digest"
                                                       << "The backup file %3: %1/MWSCD.ADT";
    QTest::newRow("emptied file") << "emptied"
                                  << "digest differs): %1/MWSCD.ADT";
    QTest::newRow("emptied file, digest recorded anew")
        << "emptied, digest"
        << "does not hold table MWSCD: %1/MWSCD.ADT";
    QTest::newRow("no completion mark")
        << "incomplete"
        << "incomplete: its manifest %1/manifest.json has no completion mark";
    QTest::newRow("manifest cut short") << "cut short"
                                        << "incomplete or damaged: its manifest %1/manifest.json";
    // Never waited on for a writer that does not come.
    QTest::newRow("manifest a FIFO") << "manifest fifo"
                                     << "Not a backup folder: %1 holds no manifest.json.";
    QTest::newRow("backup file a link") << "file link"
                                        << "The backup file is a link: %1/MWSCD.ADT";
    QTest::newRow("another data set's backup") << "foreign"
                                               << "was taken of the data set";
    QTest::newRow("manifest naming the patient table") << "patient table"
                                                       << "a Copy never changes: MWPAT (MWPAT.ADT)";
    QTest::newRow("a table file that became a link") << "table link"
                                                     << "The table file is a link: %2/MWSCD.ADT";
    QTest::newRow("a report file that became a link")
        << "report link"
        << "The report file is a link: %2/UReports/QF1ub04.mre";
    QTest::newRow("UReports leading out") << "reports out"
                                          << "UReports leads out of the data folder: %2/UReports";
}

// A backup that is not what the program wrote, or a data set changed under
// it in ways no Copy makes, is refused with a message that names the file
// concerned; nothing in the data set changes.
void TestRestore::hostileBackupRefused() {
    QFETCH(QString, hostile);
    QFETCH(QString, says);
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    QTemporaryDir elsewhere;
    const Run applied = apply(demo, demo::names::plain);
    QString backup = applied.dataSet().value(QStringLiteral("backup")).toString();
    QVERIFY(!backup.isEmpty());
    const QString details = backup + QStringLiteral("/MWSCD.ADT");
    QString target = folder; // the data set that must stay as it is

    if (hostile.startsWith(QLatin1String("zeroed page"))) {
        zeroPage(details, 2);
    } else if (hostile.startsWith(QLatin1String("emptied"))) {
        QVERIFY(QFile::resize(details, 0));
    } else if (hostile == u"incomplete") {
        QJsonObject manifest = readJson(backup + QStringLiteral("/manifest.json"));
        manifest.remove(QStringLiteral("complete"));
        writeJson(backup + QStringLiteral("/manifest.json"), manifest);
    } else if (hostile == u"cut short") {
        QVERIFY(QFile::resize(backup + QStringLiteral("/manifest.json"),
                              QFileInfo(backup + QStringLiteral("/manifest.json")).size() / 2));
    } else if (hostile == u"manifest fifo") {
        QVERIFY(QFile::remove(backup + QStringLiteral("/manifest.json")));
        QCOMPARE(::mkfifo(QFile::encodeName(backup + QStringLiteral("/manifest.json")).constData(),
                          0644),
                 0);
    } else if (hostile == u"file link") {
        QVERIFY(QFile::copy(details, elsewhere.filePath(QStringLiteral("MWSCD.ADT"))));
        QVERIFY(QFile::remove(details));
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("MWSCD.ADT")), details));
    } else if (hostile == u"foreign") {
        // Brookside's backup laid in Summit's Backup folder.
        target = demo.folder(demo::names::installed);
        const QString copy = target + QStringLiteral("/Backup/") + QFileInfo(backup).fileName();
        QVERIFY(QDir().mkpath(copy));
        for (const QString& file : QDir(backup).entryList(QDir::Files))
            QVERIFY(QFile::copy(backup + u'/' + file, copy + u'/' + file));
        backup = copy;
    } else if (hostile == u"patient table") {
        const QString patients = backup + QStringLiteral("/MWPAT.ADT");
        QVERIFY(QFile::copy(folder + QStringLiteral("/MWPAT.ADT"), patients));
        QJsonObject manifest = readJson(backup + QStringLiteral("/manifest.json"));
        QJsonArray tables = manifest.value(QStringLiteral("tables")).toArray();
        QJsonObject first = tables.first().toObject();
        first[QStringLiteral("table")] = QStringLiteral("MWPAT");
        first[QStringLiteral("file")] = QStringLiteral("MWPAT.ADT");
        first[QStringLiteral("digest")] = fileDigest(patients);
        tables[0] = first;
        manifest[QStringLiteral("tables")] = tables;
        writeJson(backup + QStringLiteral("/manifest.json"), manifest);
    } else if (hostile == u"table link") {
        const QString live = folder + QStringLiteral("/MWSCD.ADT");
        QVERIFY(QFile::copy(live, elsewhere.filePath(QStringLiteral("MWSCD.ADT"))));
        QVERIFY(QFile::remove(live));
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("MWSCD.ADT")), live));
    } else if (hostile == u"report link") {
        const QString report = folder + QStringLiteral("/UReports/QF1ub04.mre");
        QVERIFY(QFile::copy(report, elsewhere.filePath(QStringLiteral("QF1ub04.mre"))));
        QVERIFY(QFile::remove(report));
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("QF1ub04.mre")), report));
    } else if (hostile == u"reports out") {
        QVERIFY(QDir(folder + QStringLiteral("/UReports")).removeRecursively());
        QVERIFY(QFile::link(elsewhere.path(), folder + QStringLiteral("/UReports")));
    }
    if (hostile.endsWith(QLatin1String(", digest")))
        recordDigest(backup, details);
    const QStringList tree = treeState(target);
    const QStringList outside = treeState(elsewhere.path());

    const Run refused = restore(backup);
    QCOMPARE(refused.status, 1);
    const QString said = refused.message();
    const auto expected = [&](const QString& damage) {
        return QString(says)
            .replace(QLatin1String("%1"), backup)
            .replace(QLatin1String("%2"), folder)
            .replace(QLatin1String("%3"), damage);
    };
    // A zeroed page is damage that SQLite finds on checking the file (%3),
    // or already on opening it.
    const bool saysIt = said.contains(expected(QStringLiteral("is damaged"))) ||
                        said.contains(expected(QStringLiteral("cannot be read")));
    QVERIFY2(saysIt && said.endsWith(QLatin1String("Nothing was restored.")), qPrintable(said));
    QCOMPARE(treeState(target), tree);
    QCOMPARE(treeState(elsewhere.path()), outside);
}

void TestRestore::hostileServerBackupRefused_data() {
    QTest::addColumn<QString>("table"); // of the backup schema
    QTest::addColumn<QString>("sql");   // the edit, %1 that table
    QTest::addColumn<QString>("says");
    // The edit changes values and not the shape of the table, so names, columns and row count
    // still agree with the manifest; only a comparison of contents can tell.
    QTest::newRow("a backup table edited on the server")
        << "MWSCD"
        << "Update %1 Set \"Caption\" = 'Changed in the backup'"
        << "The backup table has changed since the backup was taken";
    // The manifest has a row with the key "table" for each table it names. The condition on the
    // value renames just the one for MWSCD.
    QTest::newRow("manifest naming the patient table")
        << manifestTable << "Update %1 Set value = 'MWPAT' Where key = 'table' And value = 'MWSCD'"
        << "names a table that a Copy never changes";
    QTest::newRow("no completion mark") << manifestTable << "Delete From %1 Where key = 'complete'"
                                        << "The backup is incomplete";
    // The manifest is made to point at the schema of another data set. hostileServerBackupRefused
    // therefore watches that data set as well.
    QTest::newRow("another data set's schema")
        << manifestTable << "Update %1 Set value = 'summit' Where key = 'schema'"
        << "it is not restored into that one";
    // %1 stands for a table that does not exist in the backup schema yet. The manifest stays as
    // written and the schema is what no longer agrees with it.
    QTest::newRow("a table the manifest does not name")
        << "MWPAT"
        << "Create Table %1 (x integer)"
        << "holds a table its manifest does not name";
}

// On a server the backup schema and its manifest table are held to the same.
void TestRestore::hostileServerBackupRefused() {
    QFETCH(QString, table);
    QFETCH(QString, sql);
    QFETCH(QString, says);
    DemoFixture demo(Engine::Server);
    const Run applied = apply(demo, demo::names::plain);
    const QString backup = applied.dataSet().value(QStringLiteral("backup")).toString();
    QVERIFY(!backup.isEmpty());
    // The edit goes to the backup's schema, not the data set's: the path that apply reported is
    // parsed like any other server path.
    serverSql(backup, table, sql);
    const QStringList plain = dataSetState(demo, demo::names::plain);
    // The second data set is compared too, since a restore that followed an altered manifest could
    // write there while leaving the first one as it was.
    const QStringList summit = dataSetState(demo, demo::names::installed);

    const Run refused = restore(backup);
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.message().contains(says) &&
                 refused.message().contains(QStringLiteral("Nothing was restored")),
             qPrintable(refused.message()));
    QCOMPARE(dataSetState(demo, demo::names::plain), plain);
    QCOMPARE(dataSetState(demo, demo::names::installed), summit);
}

void TestRestore::earlierFormatOnlyWhenForced_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("first format, no digests") << 1;
    QTest::newRow("second format, each table's digest in one piece") << 2;
}

// A backup an earlier version wrote records no digests, or digests of
// another form: its tables cannot be compared, so it is restored only when
// forced.
void TestRestore::earlierFormatOnlyWhenForced() {
    QFETCH(int, format);
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    const QStringList before = dataSetState(demo, demo::names::plain);
    const Run applied = apply(demo, demo::names::plain);
    const QString backup = applied.dataSet().value(QStringLiteral("backup")).toString();
    QVERIFY(!backup.isEmpty());
    const QJsonObject now = readJson(backup + QStringLiteral("/manifest.json"));
    const QJsonObject report = now.value(QStringLiteral("report")).toObject();
    QJsonObject written;
    if (format == 1) {
        // What the first version wrote: the files and their originals, the report.
        QJsonArray tables;
        for (const QJsonValue& entry : now.value(QStringLiteral("tables")).toArray())
            tables.append(
                QJsonObject{{QStringLiteral("file"), entry[QStringLiteral("file")]},
                            {QStringLiteral("original"), entry[QStringLiteral("original")]}});
        written = QJsonObject{
            {QStringLiteral("format"), QStringLiteral("copy-custom-data-backup 1")},
            {QStringLiteral("dataSet"), now[QStringLiteral("dataSet")]},
            {QStringLiteral("dataPath"), now[QStringLiteral("dataPath")]},
            {QStringLiteral("dictionary"), false},
            {QStringLiteral("created"), now[QStringLiteral("created")]},
            {QStringLiteral("tables"), tables},
            {QStringLiteral("report"),
             QJsonObject{{QStringLiteral("file"), report[QStringLiteral("file")]},
                         {QStringLiteral("original"), report[QStringLiteral("original")]},
                         {QStringLiteral("existed"), report[QStringLiteral("existed")]}}}};
    } else {
        // What the second wrote: the same fields, each table as the Copy
        // left it one SHA-256 over its schema and rows.
        written = now;
        written[QStringLiteral("format")] = QStringLiteral("copy-custom-data-backup 2");
        for (const char* added : {"screen", "screenType", "restoreOf", "run"})
            written.remove(QLatin1String(added));
        QJsonArray tables;
        for (const QJsonValue& entry : now.value(QStringLiteral("tables")).toArray()) {
            QJsonObject table = entry.toObject();
            table[QStringLiteral("after")] = QString::fromLatin1(
                QCryptographicHash::hash(table.value(QStringLiteral("file")).toString().toUtf8(),
                                         QCryptographicHash::Sha256)
                    .toHex());
            tables.append(table);
        }
        written[QStringLiteral("tables")] = tables;
    }
    writeJson(backup + QStringLiteral("/manifest.json"), written);
    const QStringList tree = treeState(folder);

    const Run refused = restore(backup);
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.message().contains(QStringLiteral("earlier version")) &&
                 refused.message().contains(QStringLiteral("restore --force")),
             qPrintable(refused.message()));
    QCOMPARE(treeState(folder), tree);

    const Run forced = restore(backup, {QStringLiteral("--force")});
    QVERIFY2(forced.status == 0, forced.out.constData());
    QCOMPARE(dataSetState(demo, demo::names::plain), before);
}

void TestRestore::withoutDigestsOnlyWhenForced_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("table"); // whose entry is edited
    QTest::addColumn<QString>("field"); // the digest edited
    QTest::addColumn<QString>("value"); // what it is made
    QTest::addColumn<QString>("says");  // what the refusal names as missing
    for (Engine engine : engines) {
        engineRow(engine, "a backup's digest blanked")
            << "MWSCD"
            << "digest" << QString()
            << (engine == Engine::Files ? "the backup file MWSCD.ADT" : "the backup table MWSCD");
        engineRow(engine, "a digest at the commit blanked")
            << caseTable << "after" << QString() << "MWCCD as the Copy left it";
        engineRow(engine, "a digest at the commit without its rows")
            << caseTable << "after"
            << "{\"definition\": \"00000000000000000000000000000000\"}"
            << "MWCCD as the Copy left it";
    }
    engineRow(Engine::Files, "a backup's digest malformed") << "MWSCD"
                                                            << "digest"
                                                            << "not a digest"
                                                            << "the backup file MWSCD.ADT";
}

// A manifest of the present format records every digest a restore checks;
// one without them (or with a malformed one) cannot tell a changed backup
// or later work, so, like the first format, it is restored only when forced.
void TestRestore::withoutDigestsOnlyWhenForced() {
    QFETCH(Engine, engine);
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, says);
    DemoFixture demo(engine);
    const QString name = demo::names::plain;
    const QStringList before = dataSetState(demo, name);
    const Run applied = apply(demo, name);
    const QString backup = applied.dataSet().value(QStringLiteral("backup")).toString();
    QVERIFY(!backup.isEmpty());
    if (engine == Engine::Files) {
        const QString manifestFile = backup + QStringLiteral("/manifest.json");
        QJsonObject manifest = readJson(manifestFile);
        QJsonArray tables = manifest.value(QStringLiteral("tables")).toArray();
        for (qsizetype i = 0; i < tables.size(); ++i) {
            QJsonObject entry = tables.at(i).toObject();
            if (entry.value(QStringLiteral("table")).toString() == table)
                entry[field] = value.startsWith(u'{')
                                   ? QJsonValue(QJsonDocument::fromJson(value.toUtf8()).object())
                                   : QJsonValue(value);
            tables[i] = entry;
        }
        manifest[QStringLiteral("tables")] = tables;
        writeJson(manifestFile, manifest);
    } else {
        serverSql(backup, manifestTable,
                  QStringLiteral("Update %1 Set %2 = '%3' Where key = 'table' And value = '%4'")
                      .arg(QStringLiteral("%1"), field, value, table));
    }
    const QStringList copied = dataSetState(demo, name);
    const QStringList tree = engine == Engine::Files ? treeState(demo.folder(name)) : QStringList();

    const Run refused = restore(backup);
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.message().contains(QStringLiteral("The backup ") + backup +
                                        QStringLiteral(" records no digest")) &&
                 refused.message().contains(says) &&
                 refused.message().contains(QStringLiteral("restore --force")),
             qPrintable(refused.message()));
    QCOMPARE(dataSetState(demo, name), copied);
    if (engine == Engine::Files)
        QCOMPARE(treeState(demo.folder(name)), tree);

    const Run forced = restore(backup, {QStringLiteral("--force")});
    QVERIFY2(forced.status == 0, forced.out.constData());
    QVERIFY(!forced.dataSet().value(QStringLiteral("savedBefore")).toString().isEmpty());
    QCOMPARE(dataSetState(demo, name), before);
}

void TestRestore::viewLeftBrokenRefused_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("sql"); // the view, %1 the case table
    QTest::addColumn<QString>("view");
    engineRow(Engine::Files, "a view on a column the Copy added")
        << "Create View qf_admissions As Select \"QFADMHR\" From %1"
        << "view qf_admissions";
    engineRow(Engine::Server, "a view on a column the Copy added")
        << "Create View public.qf_admissions As Select \"QFADMHR\" From %1"
        << "view public.qf_admissions";
}

// A view made after the Copy on one of the columns it added is later work,
// and one that a restore, dropping that column, would leave broken: restore
// refuses, forced or not, naming the view; nothing changes.
void TestRestore::viewLeftBrokenRefused() {
    QFETCH(Engine, engine);
    QFETCH(QString, sql);
    QFETCH(QString, view);
    DemoFixture demo(engine);
    const QString name = demo::names::plain;
    const Run applied = apply(demo, name);
    const QString backup = applied.dataSet().value(QStringLiteral("backup")).toString();
    QVERIFY(!backup.isEmpty());
    laterWork(demo, name, caseTable, sql);
    const QStringList later = dataSetState(demo, name);
    const QStringList kept = keptState(demo, name);
    const QStringList tree = engine == Engine::Files ? treeState(demo.folder(name)) : QStringList();

    for (const QStringList& more : {QStringList(), QStringList{QStringLiteral("--force")}}) {
        const Run refused = restore(backup, more);
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.message().contains(view) &&
                     refused.message().contains(QStringLiteral("Nothing was restored")),
                 qPrintable(refused.message()));
        QCOMPARE(dataSetState(demo, name), later);
        QCOMPARE(keptState(demo, name), kept);
        if (engine == Engine::Files)
            QCOMPARE(treeState(demo.folder(name)), tree);
    }
}

void TestRestore::backupFolderOfItsOwn_data() {
    QTest::addColumn<QString>("backupFolder");
    QTest::addColumn<QString>("says");
    QTest::newRow("a link leading out") << "link out"
                                        << "Backup folder is a link";
    // A link that stays inside the data folder is refused too: being a link is enough, wherever it
    // leads.
    QTest::newRow("a link to a folder of its own") << "link in"
                                                   << "Backup folder is a link";
    QTest::newRow("a file") << "file"
                            << "Backup is not a folder";
}

// A Backup folder that is not a folder of the data folder's own fails that
// data set, and nothing in it is changed; the other data sets go on.
void TestRestore::backupFolderOfItsOwn() {
    QFETCH(QString, backupFolder);
    QFETCH(QString, says);
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    const QString backups = folder + QStringLiteral("/Backup");
    QTemporaryDir elsewhere;
    if (backupFolder == u"link out") {
        QVERIFY(QFile::link(elsewhere.path(), backups));
    } else if (backupFolder == u"link in") {
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Saved")));
        QVERIFY(QFile::link(folder + QStringLiteral("/Saved"), backups));
    } else {
        QFile file(backups);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a folder\n");
    }
    // The lock file is the one file every writer may make, and a writer
    // before this one has left it.
    QFile lock(folder + u'/' + lockFileName);
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.close();
    const QStringList tree = treeState(folder);

    const Run run =
        cli(QStringList{QStringLiteral("apply"), QStringLiteral("--json"),
                        QStringLiteral("--screen"), QStringLiteral("ub"), QStringLiteral("--type"),
                        QStringLiteral("case"), QStringLiteral("--root"), demo.installation.root,
                        demo::names::plain, demo::names::noReports});
    QCOMPARE(run.status, 1);
    const QJsonArray dataSets =
        QJsonDocument::fromJson(run.out).object().value(QStringLiteral("dataSets")).toArray();
    QCOMPARE(dataSets.size(), 2);
    for (const QJsonValue& value : dataSets) {
        const QJsonObject dataSet = value.toObject();
        const QString said = dataSet.value(QStringLiteral("message")).toString();
        if (dataSet.value(QStringLiteral("name")).toString() == demo::names::plain) {
            QCOMPARE(dataSet.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
            QVERIFY2(said.startsWith(QLatin1String("No backup could be taken: ")) &&
                         said.contains(says) && said.contains(backups),
                     qPrintable(said));
            QCOMPARE(dataSet.value(QStringLiteral("backup")), QJsonValue());
        } else {
            QCOMPARE(dataSet.value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
        }
    }
    QCOMPARE(treeState(folder), tree);
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

void TestRestore::nothingChangedKeepsNoBackup_data() {
    QTest::addColumn<Engine>("engine");
    for (Engine engine : engines)
        engineRow(engine, "screen installed, columns there");
}

// A data set where apply changes nothing (skipped: its screen kept, every
// column and the report there already) keeps no backup.
void TestRestore::nothingChangedKeepsNoBackup() {
    QFETCH(Engine, engine);
    DemoFixture demo(engine);
    const QString name = demo::names::installed;
    // The first run may install the report file, and adds what columns lack.
    const Run first = apply(demo, name);
    QCOMPARE(first.status, 0);
    const QStringList before = dataSetState(demo, name);
    const auto backups = [&] {
        if (engine == Engine::Files)
            return QDir(demo.folder(name) + QStringLiteral("/Backup"))
                .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const engine::ServerSchema where = serverOf(demo.folder(name));
        return testCluster()
            .adminSql(QStringLiteral("SELECT nspname FROM pg_namespace WHERE nspname LIKE "
                                     "'%1_backup_%' ORDER BY 1")
                          .arg(where.schema),
                      where.database)
            .split(u'\n', Qt::SkipEmptyParts);
    };
    const QStringList kept = backups();

    const Run again = apply(demo, name);
    QCOMPARE(again.status, 0);
    QCOMPARE(again.dataSet().value(QStringLiteral("outcome")).toString(),
             QStringLiteral("skipped"));
    QCOMPARE(again.dataSet().value(QStringLiteral("backup")), QJsonValue());
    QCOMPARE(backups(), kept);
    QCOMPARE(dataSetState(demo, name), before);
}

void TestRestore::backupNamesUniqueWithinOneSecond_data() {
    QTest::addColumn<Engine>("engine");
    for (Engine engine : engines)
        engineRow(engine, "names of the coming seconds taken");
}

// Backups taken within one second get names of their own: one there
// already is never reused, nor is what it holds touched; and a new one's
// name comes after them all, the history's order, though they are named
// for seconds still to come.
void TestRestore::backupNamesUniqueWithinOneSecond() {
    QFETCH(Engine, engine);
    DemoFixture demo(engine);
    const QString folder = demo.folder(demo::names::plain);
    QStringList taken;
    const QDateTime now = QDateTime::currentDateTime();
    // Every second the apply below could take its name in is taken.
    for (int second = 0; second < 30; ++second) {
        const QDateTime at = now.addSecs(second);
        if (engine == Engine::Files) {
            const QString name = folder + QStringLiteral("/Backup/copy-custom-data-") +
                                 at.toString(QStringLiteral("yyyyMMdd-HHmmss"));
            QVERIFY(QDir().mkpath(name));
            QFile marker(name + QStringLiteral("/manifest.json"));
            QVERIFY(marker.open(QIODevice::WriteOnly));
            marker.write("another backup's\n");
            taken << name;
        } else {
            const engine::ServerSchema where = serverOf(folder);
            const QString schema = where.schema + QStringLiteral("_backup_") +
                                   at.toString(QStringLiteral("yyyyMMdd_HHmmss"));
            testCluster().adminSql(
                QStringLiteral("CREATE SCHEMA %1; CREATE TABLE %1.marker (x integer)")
                    .arg(engine::quoteIdentifier(schema)),
                where.database);
            engine::ServerSchema backup = where;
            backup.schema = schema;
            taken << backup.folder();
        }
    }
    const Run applied = apply(demo, demo::names::plain);
    QCOMPARE(applied.status, 0);
    const QString backup = applied.dataSet().value(QStringLiteral("backup")).toString();
    QVERIFY(!backup.isEmpty());
    QVERIFY2(!taken.contains(backup), qPrintable(backup));
    // The name of its second, told apart.
    const QString second = engine == Engine::Files ? QStringLiteral("-2") : QStringLiteral("_2");
    QVERIFY2(backup.endsWith(second) && taken.contains(backup.chopped(second.size())),
             qPrintable(backup));
    const auto place = [engine](const QString& path) {
        const QString name = path.section(u'/', -1);
        return engine == Engine::Files ? backup::backuphistory::folderPlace(name)
                                       : backup::backuphistory::schemaPlace(name);
    };
    for (const QString& other : std::as_const(taken))
        QVERIFY2(place(backup) && place(other) && *place(other) < *place(backup),
                 qPrintable(backup + QStringLiteral(" not after ") + other));
    for (const QString& other : std::as_const(taken)) {
        if (engine == Engine::Files) {
            QCOMPARE(QDir(other).entryList(QDir::Files),
                     QStringList{QStringLiteral("manifest.json")});
        } else {
            const engine::ServerSchema where = serverOf(other);
            QCOMPARE(testCluster().adminSql(
                         QStringLiteral("SELECT string_agg(relname, ',') FROM pg_class c JOIN "
                                        "pg_namespace n ON n.oid = c.relnamespace WHERE nspname "
                                        "= '%1'")
                             .arg(where.schema),
                         where.database),
                     QStringLiteral("marker"));
        }
    }
    QVERIFY(restore(backup).status == 0);
}

void TestRestore::serverRestoreKilledOrTerminated_data() {
    QTest::addColumn<bool>("kill");
    QTest::newRow("killed after the first table") << true;
    QTest::newRow("backend terminated after the first table") << false;
}

// On a server a restore killed, or whose backend is ended, part-way leaves
// the data set as the Copy left it.
void TestRestore::serverRestoreKilledOrTerminated() {
    QFETCH(bool, kill);
    DemoFixture demo(Engine::Server);
    const QString folder = demo.folder(demo::names::plain);
    const Run applied = apply(demo, demo::names::plain);
    const QString backup = applied.dataSet().value(QStringLiteral("backup")).toString();
    QVERIFY(!backup.isEmpty());
    const QStringList state = dataSetState(demo, demo::names::plain);
    const engine::ServerSchema where = serverOf(folder);
    // The restoring connection's backend: the one holding the data set's MWSCD whole.
    const QString holder =
        QStringLiteral("FROM pg_locks WHERE relation = '\"%1\".\"MWSCD\"'::regclass "
                       "AND mode = 'AccessExclusiveLock'")
            .arg(where.schema);

    LineChild runner(
        QStringLiteral(COPYRUNNER),
        {QStringLiteral("restore"), backup, QStringLiteral("--pause-at"), QStringLiteral("2")});
    QCOMPARE(runner.line(), QStringLiteral("restoring"));
    QVERIFY(runner.line().startsWith(QLatin1String("paused at table ")));
    QCOMPARE(testCluster().adminSql(QStringLiteral("SELECT count(*) ") + holder, where.database),
             QStringLiteral("1"));
    if (kill) {
        runner.process.kill();
        QVERIFY(runner.process.waitForFinished());
    } else {
        QCOMPARE(testCluster().adminSql(
                     QStringLiteral("SELECT pg_terminate_backend(pid) ") + holder, where.database),
                 QStringLiteral("t"));
        runner.process.write("\n");
        const QString outcome = runner.line();
        QVERIFY2(outcome.startsWith(QLatin1String("failure: ")), qPrintable(outcome));
        QVERIFY(runner.process.waitForFinished());
        QCOMPARE(runner.process.exitCode(), 1);
    }
    QElapsedTimer waited;
    waited.start();
    while (testCluster().adminSql(QStringLiteral("SELECT count(*) ") + holder, where.database) !=
           u"0") {
        QVERIFY2(waited.elapsed() < 10000, "the restore's transaction outlived its connection");
        QThread::msleep(20);
    }
    QCOMPARE(dataSetState(demo, demo::names::plain), state);
    // And a restore run to its end puts it back.
    QCOMPARE(restore(backup).status, 0);
}

void TestRestore::restoreAndApplyAtOnce_data() {
    QTest::addColumn<Engine>("engine");
    for (Engine engine : engines)
        engineRow(engine, "20 rounds");
}

// A restore and an apply started together on one data set: one writer at a
// time, each whole. The apply is done with every field and the screen, or
// fails naming the other writer; the restore puts the data set back as it
// was before the Copy, or refuses, changing nothing. Four data sets of a
// fixture at once, one round each, the restore started a little later each
// round: at first with the apply, at last half the time a first apply took
// after it.
void TestRestore::restoreAndApplyAtOnce() {
    QFETCH(Engine, engine);
    const QStringList names{demo::names::plain, demo::names::manyTables, demo::names::noReports,
                            demo::names::dictionary};
    constexpr int rounds = 20;
    int refused = 0;
    for (int first = 0; first < rounds; first += int(names.size())) {
        const DemoFixture demo(engine);
        const QStringList& present = names;
        QElapsedTimer took;
        took.start();
        const Run applied = cli(QStringList{QStringLiteral("apply"), QStringLiteral("--json"),
                                            QStringLiteral("--screen"), QStringLiteral("ub"),
                                            QStringLiteral("--type"), QStringLiteral("case"),
                                            QStringLiteral("--root"), demo.installation.root,
                                            QStringLiteral("--")} +
                                present);
        const qint64 applyMs = took.elapsed();
        QCOMPARE(applied.status, 0);
        struct Pair {
            QString name;
            QString backup;
            std::unique_ptr<QProcess> apply;
            std::unique_ptr<QProcess> restore;
        };
        std::vector<Pair> pairs;
        for (const QString& name : present) {
            QCOMPARE(copyVerdict(demo, name), QStringLiteral("copied"));
            const QJsonArray dataSets =
                QJsonDocument::fromJson(applied.out).object()[QStringLiteral("dataSets")].toArray();
            for (const QJsonValue& dataSet : dataSets) {
                if (dataSet[QStringLiteral("name")].toString() == name)
                    pairs.push_back({name, dataSet[QStringLiteral("backup")].toString(), {}, {}});
            }
            QVERIFY(!pairs.back().backup.isEmpty());
        }
        QElapsedTimer since;
        since.start();
        for (Pair& pair : pairs)
            pair.apply = startCli({QStringLiteral("apply"), QStringLiteral("--json"),
                                   QStringLiteral("--screen"), QStringLiteral("ub"),
                                   QStringLiteral("--type"), QStringLiteral("case"),
                                   QStringLiteral("--replace"), QStringLiteral("--root"),
                                   demo.installation.root, pair.name});
        for (size_t i = 0; i < pairs.size(); ++i) {
            const qint64 at = applyMs * (first + qint64(i)) / (rounds - 1) / 2;
            QThread::msleep(quint64(std::max<qint64>(at - since.elapsed(), 0)));
            pairs[i].restore =
                startCli({QStringLiteral("restore"), QStringLiteral("--json"), pairs[i].backup});
        }
        for (Pair& pair : pairs) {
            const Run applied = finished(*pair.apply);
            const Run restored = finished(*pair.restore);
            const QString where = QStringLiteral("%1: apply %2, restore %3")
                                      .arg(pair.name, applied.message(), restored.message());
            const bool done =
                applied.status == 0 &&
                applied.dataSet().value(QStringLiteral("outcome")).toString() == u"done";
            QVERIFY2(done || (applied.status == 1 &&
                              applied.message().startsWith(QLatin1String(
                                  "The data set is in use by another Copy or restore"))),
                     qPrintable(where));
            const bool put = restored.status == 0 && restored.message() == u"Restored.";
            QVERIFY2(put || (restored.status == 1 &&
                             restored.message().contains(QLatin1String("Nothing was restored"))),
                     qPrintable(where));
            QVERIFY2(done || put, qPrintable(where));
            // Whole either way: as before the Copy, or as the Copy leaves it.
            // A restore after the apply is refused, its backup standing, so
            // when both are done the restore came first.
            const QString verdict = copyVerdict(demo, pair.name);
            QVERIFY2(verdict == (done ? u"copied" : u"before"),
                     qPrintable(where + QStringLiteral(": ") + verdict));
            refused += put ? 0 : 1;
        }
    }
    qInfo("%s: the restore first %d times, the apply first %d times", QTest::currentDataTag(),
          rounds - refused, refused);
}

void TestRestore::olderBackupRestoredOverLater_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("workBetween"); // a value typed into a new column between the Copies
    QTest::addColumn<bool>("force");
    for (Engine engine : engines) {
        engineRow(engine, "both undone, newest first") << false << false;
        engineRow(engine, "work between them: nothing undone") << true << false;
        engineRow(engine, "work between them, forced: and the forced restore undone")
            << true << true;
    }
}

// Summit's columns added with its screen kept (backup A), then the screen
// replaced (backup B). Restoring A alone would take the columns the
// replaced screen names: refused, naming B, nothing changed. With
// --with-later B is put back first, then A, in one transaction, each
// checked as a restore of its own is: work done between the Copies keeps
// both where they are, unless forced, and a forced restore is undone by
// the backup it took, which brings A and B to stand again.
void TestRestore::olderBackupRestoredOverLater() {
    QFETCH(Engine, engine);
    QFETCH(bool, workBetween);
    QFETCH(bool, force);
    DemoFixture demo(engine);
    const QString name = demo::names::installed;
    const QStringList before = dataSetState(demo, name);
    const Run first = apply(demo, name);
    QCOMPARE(first.dataSet().value(QStringLiteral("outcome")).toString(),
             QStringLiteral("skipped"));
    const QString older = first.dataSet().value(QStringLiteral("backup")).toString();
    if (workBetween)
        laterWork(demo, name, caseTable, QStringLiteral("Update %1 Set \"QFOTHDIAGB\" = 'R05'"));
    const Run second = apply(demo, name, {QStringLiteral("--replace")});
    QCOMPARE(second.status, 0);
    const QString later = second.dataSet().value(QStringLiteral("backup")).toString();
    QVERIFY(!older.isEmpty() && !later.isEmpty() && older != later);
    const QStringList both = dataSetState(demo, name);

    const Run alone = restore(older);
    QCOMPARE(alone.status, 1);
    QVERIFY2(alone.message().startsWith(
                 QStringLiteral("A later backup of the data set still stands: %1.").arg(later)) &&
                 alone.message().contains(QLatin1String("Nothing was restored; restore "
                                                        "--with-later puts it back first")),
             qPrintable(alone.message()));
    QCOMPARE(dataSetState(demo, name), both);

    QStringList options{QStringLiteral("--with-later")};
    if (force)
        options << QStringLiteral("--force");
    const Run together = restore(older, options);
    if (workBetween && !force) {
        QCOMPARE(together.status, 1);
        QVERIFY2(together.message().startsWith(caseTable + QStringLiteral(" has changed since "
                                                                          "the Copy")),
                 qPrintable(together.message()));
        QCOMPARE(dataSetState(demo, name), both);
        // B alone is as its Copy left it.
        QCOMPARE(restore(later).status, 0);
        return;
    }
    QVERIFY2(together.status == 0, together.out.constData());
    QCOMPARE(together.dataSet().value(QStringLiteral("backupsRestored")).toArray(),
             (QJsonArray{later, older}));
    QCOMPARE(dataSetState(demo, name), before);
    if (!force)
        return;
    const QString saved = together.dataSet().value(QStringLiteral("savedBefore")).toString();
    const Run undone = restore(saved);
    QVERIFY2(undone.status == 0, undone.out.constData());
    QCOMPARE(dataSetState(demo, name), both);
    // Both stand again: B can be restored, and A only with it.
    const QJsonArray backups =
        QJsonDocument::fromJson(cli({QStringLiteral("backups"), QStringLiteral("--json"),
                                     QStringLiteral("--root"), demo.installation.root, name})
                                    .out)
            .object()[QStringLiteral("dataSets")][0][QStringLiteral("backups")]
            .toArray();
    QCOMPARE(backups.size(), 3);
    QCOMPARE(backups[1][QStringLiteral("backup")].toString(), later);
    QCOMPARE(backups[1][QStringLiteral("restore")].toString(), QStringLiteral("yes"));
    QCOMPARE(backups[2][QStringLiteral("backup")].toString(), older);
    QCOMPARE(backups[2][QStringLiteral("restored")], QJsonValue());
}

void TestRestore::backupsListed_data() {
    QTest::addColumn<Engine>("engine");
    for (Engine engine : engines)
        engineRow(engine, "a Copy and a screen replaced");
}

// The backups of each data set named, newest first, in text and in JSON:
// when, which screen, what each undoes, and whether restore puts it back
// now; as the history changes, so does the listing.
void TestRestore::backupsListed() {
    QFETCH(Engine, engine);
    DemoFixture demo(engine);
    const QString name = demo::names::installed;
    const QString older = apply(demo, name).dataSet().value(QStringLiteral("backup")).toString();
    const QString later = apply(demo, name, {QStringLiteral("--replace")})
                              .dataSet()
                              .value(QStringLiteral("backup"))
                              .toString();
    QVERIFY(!older.isEmpty() && !later.isEmpty());
    const QStringList listing{QStringLiteral("backups"), QStringLiteral("--root"),
                              demo.installation.root, name, demo::names::noReports};
    const auto json = [&] {
        const Run run = cli(listing + QStringList{QStringLiteral("--json")});
        return QJsonDocument::fromJson(run.out).object()[QStringLiteral("dataSets")].toArray();
    };
    const auto restoreWords = [](const QJsonArray& backups) {
        QStringList words;
        for (const QJsonValue& backup : backups)
            words << backup[QStringLiteral("restore")].toString();
        return words;
    };

    const Run text = cli(listing);
    QCOMPARE(text.status, 0);
    static const QRegularExpression time(
        QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
    const QString shown =
        QString::fromUtf8(text.out)
            .replace(later, QStringLiteral("<B>"))
            .replace(older, QStringLiteral("<A>"))
            .replace(demo.folder(name), QStringLiteral("<summit>"))
            .replace(demo.folder(demo::names::noReports), QStringLiteral("<aspen>"))
            .replace(time, QStringLiteral("<time>"));
    const QString report =
        engine == Engine::Files ? QStringLiteral("; the report file installed") : QString();
    QCOMPARE(shown, QStringLiteral("Summit Medical Group\n"
                                   "  folder:                <summit>\n"
                                   "  backup:                <B>\n"
                                   "    taken:               <time>\n"
                                   "    screen:              Institutional UB, case\n"
                                   "    undoes:              the screen replaced\n"
                                   "    restore now:         yes\n"
                                   "  backup:                <A>\n"
                                   "    taken:               <time>\n"
                                   "    screen:              Institutional UB, case\n"
                                   "    undoes:              the columns added to MWCCD%1\n"
                                   "    restore now:         with --with-later, which first "
                                   "puts back %2\n"
                                   "\n"
                                   "Aspen Pediatrics\n"
                                   "  folder:                <aspen>\n"
                                   "  backups:               none\n"
                                   "\n")
                        .arg(report, engine == Engine::Files ? QFileInfo(later).fileName()
                                                             : later.section(u'/', -1)));

    QJsonArray dataSets = json();
    QCOMPARE(dataSets.size(), 2);
    QJsonArray backups = dataSets[0][QStringLiteral("backups")].toArray();
    QCOMPARE(backups.size(), 2);
    const QJsonObject newest = backups[0].toObject();
    QCOMPARE(newest.keys(), (QStringList{"backup", "reason", "restore", "restored", "screen",
                                         "taken", "type", "undoes", "withLater"}));
    QCOMPARE(newest[QStringLiteral("backup")].toString(), later);
    QCOMPARE(newest[QStringLiteral("screen")].toString(), QStringLiteral("ub"));
    QCOMPARE(newest[QStringLiteral("type")].toString(), QStringLiteral("case"));
    QCOMPARE(newest[QStringLiteral("undoes")].toObject(),
             (QJsonObject{{QStringLiteral("columnsAddedTo"), QJsonValue()},
                          {QStringLiteral("screen"), QStringLiteral("replaced")},
                          {QStringLiteral("report"), QJsonValue()},
                          {QStringLiteral("restoreOf"), QJsonArray()}}));
    QCOMPARE(backups[1][QStringLiteral("withLater")].toArray(), QJsonArray{later});
    QCOMPARE(dataSets[1][QStringLiteral("backups")].toArray(), QJsonArray());

    // The later one put back: the older one can be restored on its own.
    QCOMPARE(restore(later).status, 0);
    backups = json()[0][QStringLiteral("backups")].toArray();
    QCOMPARE(restoreWords(backups), (QStringList{"no", "yes"}));
    QVERIFY(backups[0][QStringLiteral("reason")].toString().startsWith(
        QLatin1String("It was restored already, on ")));
    QVERIFY(backups[0][QStringLiteral("restored")].isString());

    // Work done since the Copy: the older one is no longer restored as it is.
    laterWork(demo, name, caseTable, QStringLiteral("Update %1 Set \"QFOTHDIAGB\" = 'R05'"));
    backups = json()[0][QStringLiteral("backups")].toArray();
    QCOMPARE(restoreWords(backups), (QStringList{"no", "no"}));
    QVERIFY2(backups[1][QStringLiteral("reason")].toString().startsWith(
                 caseTable + QStringLiteral(" has changed since the Copy")),
             qPrintable(backups[1][QStringLiteral("reason")].toString()));
}

// A report file changed while the manifest that would undo it cannot be
// written: the backup says so, for the run to report the data set failed
// even when no transaction follows to fail.
void TestRestore::reportKeptWithoutManifestIsAFailure() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    backup::FileBackup backup(demo::names::plain, engine::Location::parse(folder),
                              base::product::ScreenType::Case);
    QCOMPARE(backup.failure(), QString());
    // Nothing held yet, so no folder made; and now none can be.
    QCOMPARE(backup.folder(), QString());
    QFile blocker(folder + QStringLiteral("/Backup"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFile report(folder + QStringLiteral("/UReports/QF1ub04.mre"));
    QVERIFY(report.open(QIODevice::WriteOnly | QIODevice::Truncate));
    report.write("the report the Copy installed\n");
    report.close();
    backup.reportStepEnded();
    QVERIFY(!backup.failure().isEmpty());
    QCOMPARE(backup.finish(), QString());
}

// Of two tables named alike but for letter case, the Copy changes the
// older; its backup keeps that one and the restore puts that one back.
void TestRestore::serverTableNamedAlikeRestored() {
    const DemoFixture demo(Engine::Server);
    const QString name = demo::names::plain;
    const QString folder = demo.folder(name);
    const engine::ServerSchema where = serverOf(folder);
    serverSql(folder, QStringLiteral("MWSCD"), QStringLiteral("ALTER TABLE %1 RENAME TO mwscd"));
    testCluster().adminSql(
        QStringLiteral("CREATE TABLE %1.\"MWSCD\" (LIKE %1.mwscd INCLUDING ALL); "
                       "ALTER TABLE %1.\"MWSCD\" OWNER TO %2")
            .arg(engine::quoteIdentifier(where.schema),
                 engine::quoteIdentifier(engine::practiceLogin().userName)),
        where.database);
    const QStringList before = dataSetState(demo, name);

    const Run applied = apply(demo, name);
    QCOMPARE(applied.status, 0);
    QVERIFY(dataSetState(demo, name) != before);
    const Run restored = restore(applied.dataSet().value(QStringLiteral("backup")).toString());
    QCOMPARE(restored.status, 0);
    QCOMPARE(dataSetState(demo, name), before);
}

QTEST_MAIN(TestRestore)
#include "test_restore.moc"
