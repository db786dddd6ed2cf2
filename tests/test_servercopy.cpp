// A Copy onto a server in few round trips, on the tests' throwaway cluster:
// only the connections it needs, each table's catalog entry read once, the
// missing columns added by one statement, as the server counts them.
#include "base/product.h"
#include "copy/addfields.h"
#include "copy/columnlist.h"
#include "copy/copyobjects.h"
#include "copy/copyworkflow.h"
#include "engine/engineerror.h"
#include "engine/location.h"
#include "tests/support/copyfixture.h"
#include "tests/support/pgcluster.h"

#include <QtTest>

using namespace engine;

namespace {

const QString clerk = QStringLiteral("clerk");
const QString clerkSecret = QStringLiteral("clerk-secret-4711");

QString databaseOf(const QString& folder) {
    return engine::Location::parse(folder).server().database;
}

// The Copy of the UB case screen, as the window runs it, from the master
// copy under ROOT into the data set at FOLDER; an installed screen is
// replaced.
copy::CopyOutcome copyInto(copy::CopyObjects& db, const QString& root, const QString& folder) {
    const engine::Location rootLocation = engine::Location::parse(root);
    copy::CopyHooks hooks;
    hooks.rootDataPath = [rootLocation] { return rootLocation; };
    hooks.chooseDataSet = [&] {
        return copy::ChosenDataSet{QStringLiteral("test"), folder, rootLocation};
    };
    hooks.replaceScreen = [] { return true; };
    copy::CopyWorkflow workflow(db, std::move(hooks));
    return workflow.run({base::product::ScreenType::Case, base::product::institutionalUb},
                        copy::shippedColumnList());
}

// Name, type and size of each field of the table as the connection reads it.
QStringList fieldsOf(engine::Connection& connection, const QString& table) {
    engine::Table t(connection);
    t.setTableName(table);
    t.open();
    QStringList fields;
    for (int i = 1; i <= t.fieldCount(); ++i)
        fields << QStringLiteral("%1 %2 %3")
                      .arg(t.field(i).name)
                      .arg(int(t.field(i).dataType))
                      .arg(t.field(i).size);
    return fields;
}

QStringList fieldsOf(const QString& folder, const QString& table) {
    engine::Connection connection;
    connection.setLoginProvider(&loginFromSettings);
    connection.setPath(folder);
    return fieldsOf(connection, table);
}

} // namespace

class TestServerCopy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void connectionsItNeeds_data();
    void connectionsItNeeds();
    void statementsOfOneCopy();
    void statementsOfOneBackedUpCopy();
    void refusedColumnLeftOutSilently();
};

void TestServerCopy::initTestCase() {
    isolateSettings();
    // A second role that may change the practice's tables, as its member.
    testCluster().adminSql(
        QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(clerk, clerkSecret),
        QStringLiteral("postgres"));
    testCluster().adminSql(
        QStringLiteral("GRANT \"%1\" TO %2").arg(engine::practiceLogin().userName, clerk),
        QStringLiteral("postgres"));
}

void TestServerCopy::connectionsItNeeds_data() {
    QTest::addColumn<bool>("otherDatabase"); // the data set in a database of its own
    QTest::addColumn<QString>("login");      // the data set's, when not the master's
    QTest::addColumn<int>("connections");
    QTest::newRow("master and data set in one database") << false << QString() << 1;
    QTest::newRow("data set in another database") << true << QString() << 2;
    QTest::newRow("data set reached as another role") << false << clerk << 2;
    // The master's session never stands in for a login of its own.
    QTest::newRow("data set's login with a wrong secret") << false << QStringLiteral("wrong") << 1;
}

// A Copy opens one connection and logs in once when the master copy and the
// data set are in the same database under the same login, two otherwise;
// asking whether the tables exist opens none.
void TestServerCopy::connectionsItNeeds() {
    QFETCH(bool, otherDatabase);
    QFETCH(QString, login);
    QFETCH(int, connections);
    const DemoFixture master(Engine::Server);
    std::unique_ptr<DemoFixture> other;
    if (otherDatabase)
        other = std::make_unique<DemoFixture>(Engine::Server);
    const QString folder = (other ? *other : master).folder(demo::names::plain);
    const QString masterDatabase = databaseOf(master.installation.root);
    const QString dataSetDatabase = databaseOf(folder);
    const QStringList columnsBefore = tableColumns(folder, QStringLiteral("MWCCD"));
    const auto opened = [&] {
        int count = testCluster().programConnections(masterDatabase);
        if (dataSetDatabase != masterDatabase)
            count += testCluster().programConnections(dataSetDatabase);
        return count;
    };
    const auto open = [&] {
        int count = testCluster().openProgramConnections(masterDatabase);
        if (dataSetDatabase != masterDatabase)
            count += testCluster().openProgramConnections(dataSetDatabase);
        return count;
    };
    const int openedBefore = opened();

    copy::CopyObjects db;
    if (!login.isEmpty()) {
        const engine::Login given = login == clerk
                                        ? engine::Login{clerk, clerkSecret}
                                        : engine::Login{engine::practiceLogin().userName, login};
        db.connDestination.setLoginProvider([given](const QString&) { return given; });
    }
    if (login == QLatin1String("wrong")) {
        try {
            copyInto(db, master.installation.root, folder);
            QFAIL("a wrong secret was let through");
        } catch (const engine::EngineError& error) {
            QVERIFY2(error.text().contains(QLatin1String("password authentication failed")),
                     qPrintable(error.text()));
        }
    } else {
        QCOMPARE(copyInto(db, master.installation.root, folder), copy::CopyOutcome::Completed);
    }
    // The practice's role: every connection of the Copy but the clerk's.
    QCOMPARE(opened() - openedBefore, login == clerk ? 1 : connections);
    // Every one of them still open until the Copy's objects go.
    QCOMPARE(open(), connections);
    const QStringList columnsAfter = tableColumns(folder, QStringLiteral("MWCCD"));
    QCOMPARE(columnsAfter.size(),
             columnsBefore.size() + (login == QLatin1String("wrong") ? 0 : 118));
}

// The server counts what one Copy into a data set without the custom
// columns sends: one ALTER for all of them, the catalog of each schema
// (master copy and data set) read once in one statement that also says the
// schema is there, the data set's asked again once its lock is taken (one
// row, its stamp, when nothing changed), the session set up once. What the Copy then knows of the
// case table is what the server says of it.
void TestServerCopy::statementsOfOneCopy() {
    const DemoFixture demo(Engine::Server);
    const QString folder = demo.folder(demo::names::plain);
    const QString database = databaseOf(folder);
    const QStringList columnsBefore = tableColumns(folder, QStringLiteral("MWCCD"));
    PgCluster& cluster = testCluster();
    cluster.resetStatementCounts();

    copy::CopyObjects db;
    QCOMPARE(copyInto(db, demo.installation.root, folder), copy::CopyOutcome::Completed);
    const QStringList knownAfter = fieldsOf(db.connDestination, QStringLiteral("MWCCD"));
    const auto calls = [&](const char* pattern) {
        return cluster.statementCalls(database, QLatin1String(pattern));
    };
    qInfo("statements the Copy sent: %d", calls("%"));
    QCOMPARE(calls("ALTER TABLE%"), 1);
    QCOMPARE(calls("WITH b AS MATERIALIZED%"), 3);
    QCOMPARE(calls("%pg_attribute%"), 3);
    QCOMPARE(calls("%pg_namespace WHERE nspname%"), 0);
    QCOMPARE(calls("%set_config%"), 1);

    QCOMPARE(tableColumns(folder, QStringLiteral("MWCCD")), columnsBefore + shippedColumnNames());
    QCOMPARE(knownAfter, fieldsOf(folder, QStringLiteral("MWCCD")));
    const qint64 id = screenId(folder, base::product::institutionalUb.description,
                               int(base::product::ScreenType::Case));
    QCOMPARE(screenRows(folder, id), screenRows(demo.installation.masterFolder, 4));
}

// The server counts what apply sends for one data set with its backup: the
// backup schema and its manifest made once inside the Copy's first
// transaction, each table copied once, the manifest's rows of each commit in
// one statement, one digest of each table backed up and of each changed.
void TestServerCopy::statementsOfOneBackedUpCopy() {
    const DemoFixture demo(Engine::Server);
    const QString folder = demo.folder(demo::names::plain);
    const QString database = databaseOf(folder);
    PgCluster& cluster = testCluster();
    cluster.resetStatementCounts();

    QProcess apply;
    apply.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    apply.start(QStringLiteral(COPYDATA_CLI),
                {QStringLiteral("apply"), QStringLiteral("--json"), QStringLiteral("--screen"),
                 QStringLiteral("ub"), QStringLiteral("--type"), QStringLiteral("case"),
                 QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--root"),
                 demo.installation.root, QStringLiteral("--"), demo::names::plain});
    QVERIFY(apply.waitForFinished(120000));
    QCOMPARE(apply.exitStatus(), QProcess::NormalExit);
    QCOMPARE(apply.exitCode(), 0);
    const QJsonObject dataSet = QJsonDocument::fromJson(apply.readAllStandardOutput())
                                    .object()
                                    .value(QStringLiteral("dataSets"))
                                    .toArray()
                                    .first()
                                    .toObject();
    const QString backup = dataSet.value(QStringLiteral("backup")).toString();
    QVERIFY(!backup.isEmpty());
    const QString schema = u'"' + engine::Location::parse(backup).server().schema + u'"';

    const auto calls = [&](const QString& pattern) {
        return cluster.statementCalls(database, pattern);
    };
    // The schema with its manifest made once, under a savepoint of the
    // Copy's transaction; the four tables in it made once each.
    QCOMPARE(calls(QStringLiteral("CREATE SCHEMA ") + schema), 1);
    QCOMPARE(calls(QStringLiteral("SAVEPOINT copydata_schema")), 1);
    QCOMPARE(calls(QStringLiteral("CREATE TABLE ") + schema + u'%'), 4);
    QCOMPARE(calls(QStringLiteral("INSERT INTO ") + schema + QStringLiteral(".%SELECT%")), 3);
    // The manifest's rows: those it is made with, then those of each of the
    // Copy's two commits, one statement each.
    QCOMPARE(calls(QStringLiteral("INSERT INTO ") + schema +
                   QStringLiteral(".\"copy-custom-data-backup\"%")),
             3);
    // Each schema's catalog statement also says whether it is there; the
    // master copy's and the data set's as the plan read them are asked
    // after by the Copy, not read again.
    QCOMPARE(calls(QStringLiteral("%pg_namespace WHERE nspname = %")), 0);
    QCOMPARE(calls(QStringLiteral("WITH b AS MATERIALIZED%")), 8);
    // The backup's name chosen among the data set's own backups through
    // the index of schema names, not a scan of every schema; the runs'
    // record given its index on the key each part is replaced by.
    QCOMPARE(
        calls(QStringLiteral("%pg_namespace WHERE nspname >= $1::name AND nspname < $2::name%")),
        1);
    QCOMPARE(calls(QStringLiteral("%position($1 in nspname) > %")), 0);
    QCOMPARE(calls(QStringLiteral("CREATE INDEX IF NOT EXISTS \"runs_key\"%")), 1);
    // A digest of each table backed up and of each as the Copy left it.
    QCOMPARE(calls(QStringLiteral("%md5(concat_ws%")), 6);
    qInfo("statements apply sent: %d", calls(QStringLiteral("%")));
}

// Two listed names the server cuts to the same 63 characters: the one ALTER
// is refused, the columns then go one statement each under savepoints, and
// only the second of the two is left out, silently, as on files a column the
// engine rejects is.
void TestServerCopy::refusedColumnLeftOutSilently() {
    const DemoFixture demo(Engine::Server);
    const QString folder = demo.folder(demo::names::plain);
    const QString database = databaseOf(folder);
    const QStringList columnsBefore = tableColumns(folder, QStringLiteral("MWCCD"));
    const QString stem = QStringLiteral("QFLONG") + QString(57, u'X');
    QStringList list = copy::shippedColumnList();
    for (const QString& suffix : {QStringLiteral("ONE"), QStringLiteral("TWO")})
        list << QStringLiteral("%1 Alter Table MWCCD Add Column %1 Char(10)").arg(stem + suffix);
    PgCluster& cluster = testCluster();
    cluster.resetStatementCounts();

    copy::CopyObjects db;
    db.connDestination.setPath(folder);
    copy::addCustomFields(db.tblDestination, base::product::ScreenType::Case, list, {});
    const QStringList known = db.tblDestination.columnNames();
    // The refused statements are not counted; the savepoints they were
    // rolled back to are.
    QCOMPARE(cluster.statementCalls(database, QStringLiteral("ALTER TABLE%")), 119);
    QCOMPARE(cluster.statementCalls(database, QStringLiteral("ROLLBACK TO SAVEPOINT%")), 2);

    const QStringList expected = columnsBefore + shippedColumnNames() + QStringList{stem};
    QCOMPARE(tableColumns(folder, QStringLiteral("MWCCD")), expected);
    QCOMPARE(known, expected);
}

QTEST_MAIN(TestServerCopy)
#include "test_servercopy.moc"
