// What only a database server has: its login policy (SCRAM, no password in
// a path), the Copy's statements and connections as the server counts them,
// a backend terminated mid-way, paths over the IPv6 loopback address. One
// throwaway PostgreSQL cluster for the whole program with the demo
// installation built in it by the engine. The behaviours a server shares
// with files are the server rows of each area's suite (the engine column).
#include "base/product.h"
#include "copy/copytables.h"
#include "engine/engineerror.h"
#include "engine/location.h"
#include "engine/query.h"
#include "tests/support/copyfixture.h"
#include "tests/support/pgcluster.h"

#include <memory>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace engine;

namespace {

// The copyrunner child.
struct Runner : LineChild {
    explicit Runner(const QStringList& args) : LineChild(QStringLiteral(COPYRUNNER), args) {}
};

} // namespace

class TestRemote : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectsWithItsLoginOnly_data();
    void connectsWithItsLoginOnly();
    void pathWithPasswordRefused();
    void screenRowsCopiedInFewStatements_data();
    void screenRowsCopiedInFewStatements();
    void nothingHalfDoneAfterKillOrTerminate_data();
    void nothingHalfDoneAfterKillOrTerminate();
    void copyOnOneConnection_data();
    void copyOnOneConnection();
    void cliOverIpv6_data();
    void cliOverIpv6();

private:
    // A demo installation of its own, in a new database reached over the
    // IPv6 loopback address or the IPv4 one.
    demo::Installation freshInstallation(const QString& database, bool ipv6);

    std::unique_ptr<PgCluster> m_cluster;
    demo::Installation m_server;
    std::unique_ptr<DemoFixture> m_files;
};

namespace {

// The command-line program's exit status and what it printed; -1 when it
// did not end in time.
std::pair<int, QString> runCli(const QStringList& arguments) {
    QProcess cli;
    cli.start(QStringLiteral(COPYDATA_CLI), arguments);
    if (!cli.waitForFinished(60000))
        return {-1, QString()};
    return {cli.exitCode(),
            QString::fromUtf8(cli.readAllStandardOutput() + cli.readAllStandardError())};
}

demo::Options smallDemo() {
    demo::Options options;
    options.caseRows = 20;
    options.patientRows = 20;
    return options;
}

} // namespace

demo::Installation TestRemote::freshInstallation(const QString& database, bool ipv6) {
    const QString url = m_cluster->createDatabase(database);
    return demo::buildInstallation(ipv6 ? m_cluster->ipv6Url(database) : url, smallDemo());
}

void TestRemote::initTestCase() {
    isolateSettings();
    try {
        m_cluster = std::make_unique<PgCluster>(engine::practiceLogin());
        m_server = demo::buildInstallation(m_cluster->url(), smallDemo());
        m_files = std::make_unique<DemoFixture>();
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    recordRootDataPath(m_server.root);
}

void TestRemote::cleanupTestCase() {
    m_cluster.reset();
}

void TestRemote::connectsWithItsLoginOnly_data() {
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("connects");
    QTest::newRow("its login") << engine::practiceLogin().secret << true;
    QTest::newRow("a wrong secret") << QStringLiteral("not-the-secret-4711") << false;
    QTest::newRow("no secret") << QString() << false;
}

void TestRemote::connectsWithItsLoginOnly() {
    QFETCH(QString, secret);
    QFETCH(bool, connects);
    engine::Connection connection;
    connection.setPath(m_server.root);
    connection.setLoginProvider([&](const QString&) {
        return std::optional(engine::Login{engine::practiceLogin().userName, secret});
    });
    try {
        engine::Query list(connection);
        list.setSql({QStringLiteral("Select count(*) From MWDBLIST")});
        list.open();
        QVERIFY(connects);
        QCOMPARE(list.value(1).toLongLong(), qint64(m_server.dataSets.size()));
    } catch (const engine::EngineError& error) {
        QVERIFY2(!connects, qPrintable(error.text()));
        QVERIFY2(error.text().contains(QLatin1String("password")), qPrintable(error.text()));
        QVERIFY(secret.isEmpty() || !error.text().contains(secret));
    }
    // The server was asked for SCRAM, which is all the cluster allows.
    QCOMPARE(m_cluster->adminSql(
                 QStringLiteral("SELECT count(*) FROM pg_authid WHERE rolname = '%1' AND "
                                "rolpassword LIKE 'SCRAM-SHA-256$%%'")
                     .arg(engine::practiceLogin().userName)),
             QStringLiteral("1"));
}

void TestRemote::pathWithPasswordRefused() {
    const QString secret = engine::practiceLogin().secret;
    const QString url = m_server.root;
    const QString withSecret = QString(url).replace(
        QLatin1String("://"),
        QStringLiteral("://%1:%2@").arg(engine::practiceLogin().userName, secret));
    for (const QString& path : {withSecret, url + QStringLiteral("?password=") + secret}) {
        engine::Connection connection;
        connection.setPath(path);
        connection.setLoginProvider(&loginFromSettings);
        try {
            connection.connect();
            QFAIL("a path with a password connected");
        } catch (const engine::EngineError& error) {
            QVERIFY2(error.text().contains(QLatin1String("must not carry a password")),
                     qPrintable(error.text()));
            QVERIFY(!error.text().contains(secret));
        }
    }
}

void TestRemote::screenRowsCopiedInFewStatements_data() {
    QTest::addColumn<bool>("sameServer");
    QTest::addColumn<QString>("dataSet");
    QTest::newRow("master on the same server: inside it") << true << demo::names::noReports;
    QTest::newRow("master in files: in batches") << false << demo::names::manyTables;
}

// The master's layout rows arrive whole, NULL as NULL (not the column's
// default), the progress ends at "N of N", and the rows are not sent one
// statement each.
void TestRemote::screenRowsCopiedInFewStatements() {
    QFETCH(bool, sameServer);
    QFETCH(QString, dataSet);
    const QString master = sameServer ? m_server.masterFolder : m_files->installation.masterFolder;
    const QString folder = m_server.dataSet(dataSet).folder;
    const QString table =
        QStringLiteral("\"%1\".\"MWSCD\"").arg(engine::Location::parse(folder).server().schema);
    const QString database = engine::Location::parse(m_cluster->url()).server().database;
    m_cluster->adminSql(
        QStringLiteral("ALTER TABLE %1 ALTER COLUMN \"Field Name\" SET DEFAULT 'unset'").arg(table),
        database);
    m_cluster->resetStatementCounts();

    copy::CopyObjects db;
    db.connSource.setPath(master);
    db.connDestination.setPath(folder);
    QList<std::pair<int, int>> progress;
    QVERIFY(!copy::openScreenHeader(db, base::product::ScreenType::Case,
                                    base::product::institutionalUb));
    QCOMPARE(copy::copyCustomScreen(db, base::product::ScreenType::Case,
                                    base::product::institutionalUb,
                                    [&](int row, int rows) {
                                        progress.append({row, rows});
                                    }),
             copy::CopyOutcome::Completed);

    const engine::Rows masterRows = screenRows(master, 4);
    QVERIFY(std::any_of(masterRows.begin(), masterRows.end(),
                        [](const QVariantList& row) { return row.at(3).isNull(); }));
    const qint64 id = screenId(folder, base::product::institutionalUb.description,
                               int(base::product::ScreenType::Case));
    QCOMPARE(screenRows(folder, id), masterRows);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last(), std::pair(int(masterRows.size()), int(masterRows.size())));
    const int inserts =
        m_cluster->statementCalls(database, QStringLiteral("INSERT INTO %1%").arg(table));
    QCOMPARE(inserts, 1);
    // Inside the server, no row is read out of the master.
    const QString reads = QStringLiteral("SELECT %FROM \"%1\".\"MWSCD\"%ORDER BY%")
                              .arg(base::product::masterFolderName);
    if (sameServer)
        QCOMPARE(m_cluster->statementCalls(database, reads), 0);
    qInfo("%lld rows copied into %s by %d INSERT statement(s)", qint64(masterRows.size()),
          qPrintable(table), inserts);
}

void TestRemote::nothingHalfDoneAfterKillOrTerminate_data() {
    QTest::addColumn<bool>("kill");
    QTest::addColumn<int>("pauseAt");
    // The first report comes once the old rows are deleted, the last once
    // the new ones are in: both before the commit.
    QTest::newRow("killed, old rows deleted") << true << 1;
    QTest::newRow("killed, new rows in") << true << 2;
    QTest::newRow("backend terminated, old rows deleted") << false << 1;
    QTest::newRow("backend terminated, new rows in") << false << 2;
}

// A copy whose program is killed, or whose server backend is terminated,
// part-way leaves the data set's screen as it was; the terminated one says
// it failed.
void TestRemote::nothingHalfDoneAfterKillOrTerminate() {
    QFETCH(bool, kill);
    QFETCH(int, pauseAt);
    const QString folder = m_server.dataSet(demo::names::installed).folder;
    const QString schema = engine::Location::parse(folder).server().schema;
    const QString database = engine::Location::parse(m_cluster->url()).server().database;
    const auto state = [&] {
        return std::pair(queryRows(folder, QStringLiteral("Select * From MWSCR Order By 1")),
                         otherScreenRows(folder, -1));
    };
    const auto before = state();
    QVERIFY(!before.second.isEmpty());
    // The copying connection's backend: the one holding the data set's MWSCD.
    const QString holder =
        QStringLiteral("FROM pg_locks WHERE relation = '\"%1\".\"MWSCD\"'::regclass "
                       "AND mode = 'ShareRowExclusiveLock'")
            .arg(schema);

    Runner runner({QStringLiteral("copy"), m_server.masterFolder, folder,
                   QStringLiteral("--pause-at"), QString::number(pauseAt)});
    QCOMPARE(runner.line(), QStringLiteral("copying"));
    const QString paused = runner.line();
    QVERIFY2(paused.startsWith(QLatin1String("paused at row")), qPrintable(paused));
    QCOMPARE(m_cluster->adminSql(QStringLiteral("SELECT count(*) ") + holder, database),
             QStringLiteral("1"));
    QString outcome;
    if (kill) {
        runner.process.kill();
        QVERIFY(runner.process.waitForFinished());
        outcome = QStringLiteral("killed");
    } else {
        QCOMPARE(m_cluster->adminSql(QStringLiteral("SELECT pg_terminate_backend(pid) ") + holder,
                                     database),
                 QStringLiteral("t"));
        runner.process.write("\n");
        outcome = runner.line();
        QVERIFY2(outcome.startsWith(QLatin1String("failure: ")), qPrintable(outcome));
        QVERIFY(runner.process.waitForFinished());
        QCOMPARE(runner.process.exitCode(), 1);
    }
    // The server ends the transaction once it sees the connection gone.
    QElapsedTimer waited;
    waited.start();
    while (m_cluster->adminSql(QStringLiteral("SELECT count(*) ") + holder, database) != u"0") {
        QVERIFY2(waited.elapsed() < 10000, "the copy's transaction outlived its connection");
        QThread::msleep(20);
    }
    QCOMPARE(state(), before);
    qInfo("%s at \"%s\": %s; MWSCR and MWSCD as before", kill ? "killed" : "backend terminated",
          qPrintable(paused), qPrintable(outcome));
}

void TestRemote::copyOnOneConnection_data() {
    QTest::addColumn<bool>("ipv6");
    QTest::newRow("127.0.0.1") << false;
    QTest::newRow("[::1]") << true;
}

// A Copy in the window into a data set on either loopback address: complete,
// over that address, and on one connection only, which serves the master
// copy and the data set of the same database (the chooser's aside); nothing
// else connects to ask whether tables exist.
void TestRemote::copyOnOneConnection() {
    QFETCH(bool, ipv6);
    const QString database = ipv6 ? QStringLiteral("window_ipv6") : QStringLiteral("window_ipv4");
    const demo::Installation installation = freshInstallation(database, ipv6);
    recordRootDataPath(installation.root);
    const auto restoreRoot = qScopeGuard([&] { recordRootDataPath(m_server.root); });
    const QString folder = installation.dataSet(demo::names::plain).folder;
    QVERIFY2(folder.contains(ipv6 ? u"//[::1]:" : u"//127.0.0.1:"), qPrintable(folder));

    const int before = m_cluster->programConnections(database);
    int atChoice = -1;
    CopyWindow copy;
    const auto watcher = whenModalAfterLogin([&](QWidget*) {
        atChoice = m_cluster->programConnections(database);
        copy.choose(demo::names::plain);
    });
    QTest::mouseClick(copy.get<QPushButton>("Button3"), Qt::LeftButton);
    QCOMPARE(copy.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    QCOMPARE(copy.label("Label4"), QStringLiteral("Data Path: ") + folder);
    QCOMPARE(copy.label("Label1"), QStringLiteral("Source Path: ") + installation.masterFolder);
    QCOMPARE(atChoice - before, 1);
    QCOMPARE(m_cluster->programConnections(database) - atChoice, 1);
    // It is still open, from the address the path names.
    QCOMPARE(m_cluster->adminSql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                                "datname = '%1' AND application_name = "
                                                "'copy-custom-data' AND host(client_addr) = '%2'")
                                     .arg(database, ipv6 ? u"::1" : u"127.0.0.1")),
             QStringLiteral("1"));

    const qint64 id = screenId(folder, base::product::institutionalUb.description,
                               int(base::product::ScreenType::Case));
    QVERIFY(id > 0);
    QCOMPARE(screenRows(folder, id), screenRows(installation.masterFolder, 4));
}

void TestRemote::cliOverIpv6_data() {
    QTest::addColumn<bool>("backup");
    QTest::newRow("apply without a backup") << false;
    QTest::newRow("apply with a backup, restore") << true;
}

// The command-line program on a root on the IPv6 loopback address: it
// copies, and a backup it takes there is named in brackets and restored.
void TestRemote::cliOverIpv6() {
    QFETCH(bool, backup);
    const QString database =
        backup ? QStringLiteral("cli_ipv6_backup") : QStringLiteral("cli_ipv6");
    const demo::Installation installation = freshInstallation(database, true);
    const QString folder = installation.dataSet(demo::names::plain).folder;
    QStringList args{QStringLiteral("apply"),    QStringLiteral("--root"), installation.root,
                     QStringLiteral("--screen"), QStringLiteral("ub"),     QStringLiteral("--type"),
                     QStringLiteral("case"),     demo::names::plain};
    if (!backup)
        args << QStringLiteral("--no-backup");
    const auto [applied, out] = runCli(args);
    QVERIFY2(out.contains(QLatin1String("done: Copy Complete")), qPrintable(out));
    QCOMPARE(applied, 0);
    const qint64 id = screenId(folder, base::product::institutionalUb.description,
                               int(base::product::ScreenType::Case));
    QVERIFY(id > 0);
    QCOMPARE(screenRows(folder, id), screenRows(installation.masterFolder, 4));

    const QRegularExpressionMatch taken =
        QRegularExpression(QStringLiteral("backup:\\s+(\\S+)")).match(out);
    QCOMPARE(taken.hasMatch(), backup);
    if (!backup)
        return;
    const QString backupPath = taken.captured(1);
    QVERIFY2(backupPath.startsWith(m_cluster->ipv6Url(database) + u'/'), qPrintable(backupPath));
    const auto [restored, says] = runCli({QStringLiteral("restore"), backupPath});
    QVERIFY2(says.contains(QLatin1String("done: Restored.")), qPrintable(says));
    QCOMPARE(restored, 0);
    QCOMPARE(screenId(folder, base::product::institutionalUb.description,
                      int(base::product::ScreenType::Case)),
             qint64(-1));
}

QTEST_MAIN(TestRemote)
#include "test_remote.moc"
