// Where the practice login goes: only to a server the administrator chose,
// the root data folder's and those listed in TrustedServers. Checked with a
// listener that asks for the password in clear text, as a hostile server
// named in MWDBLIST would, and with the throwaway cluster.
#include "engine/connection.h"
#include "engine/engineerror.h"
#include "engine/login.h"
#include "engine/query.h"
#include "engine/servertrust.h"
#include "tests/support/copyfixture.h"
#include "tests/support/pgcluster.h"
#include "windows/datasetmodel.h"

#include <memory>
#include <QPushButton>
#include <QtTest>

using namespace engine;

namespace {

// Rows that initTestCase adds to the MWDBLIST of the root data folder of files. The first two lead
// to the cleartext listener and the third to the cluster, and the tests find each data set's
// result again by these names.
const QString elsewhere = QStringLiteral("Elsewhere Clinic");
const QString elsewhereDictionary = QStringLiteral("Elsewhere Dictionary");
const QString onCluster = QStringLiteral("Cluster Practice");
const QString trustedServersKey = QStringLiteral("TrustedServers");

// The cleartext listener, and what it has seen so far: on 127.0.0.1 and a
// port of its own, or on the address and port given.
struct CleartextServer : LineChild {
    // The child's first line holds the port after its first space, so it has to be read before any
    // tally is asked for. Text that is no number leaves port at 0, which initTestCase checks for.
    explicit CleartextServer(const QStringList& at = {})
        : LineChild(QStringLiteral(CLEARTEXT_SERVER), at) {
        port = line().section(u' ', 1).toInt();
    }
    // Asks the child for its running totals and takes the second and fourth words of the one-line
    // answer. A missing word becomes -1, so an answer cut short cannot pass for the pair (0, 0).
    // Nothing resets the totals, so a test that runs after the listener has been used must compare
    // a reading before with one after.
    std::pair<int, int> connectionsAndPasswords() {
        process.write("tally\n");
        const QStringList words = line().split(u' ');
        return {words.value(1, QStringLiteral("-1")).toInt(),
                words.value(3, QStringLiteral("-1")).toInt()};
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    int port = 0;
};

// Added to plan and apply, which need a screen and a type; list is run without them.
const QStringList screenArgs{QStringLiteral("--screen"), QStringLiteral("ub"),
                             QStringLiteral("--type"), QStringLiteral("case")};

// A file's path as a server path's query writes it.
QString inQuery(const QString& file) {
    // A slash is encoded too, so /ca.crt becomes %2Fca.crt. The encoded text is plain ASCII, which
    // is why fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(file));
}

// A data set listed in a root data folder's MWDBLIST while this lives.
struct ListedDataSet {
    // Root and name are kept because the destructor needs them to find the row again; the path is
    // needed only for listing.
    ListedDataSet(const QString& root, const QString& name, const QString& path)
        : root(root), name(name) {
        listDataSet(root, name, path);
    }
    // A destructor that lets an exception out ends the program, so a failed removal is only logged
    // and the row stays in the table.
    ~ListedDataSet() {
        try {
            engine::Connection connection;
            connection.setLoginProvider(&loginFromSettings);
            connection.setPath(root);
            engine::Query remove(connection);
            // Deletes by name alone, so every row of that name goes. The name given to this struct
            // must therefore not be one that initTestCase or the demo installation uses.
            remove.setSql({QStringLiteral("Delete From MWDBLIST Where \"Dataset Name\" = :name")});
            remove.setParam(QStringLiteral("name"), name);
            remove.execSql();
        } catch (const std::exception& e) {
            qWarning("%s", e.what());
        }
    }
    QString root;
    QString name;
};

} // namespace

class TestTrust : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after every data row, not just after every test function, so a list of
    // servers set by one row does not carry over to the next.
    void cleanup() { setTrustedServers({}); }
    void serverAddresses_data();
    void serverAddresses();
    // Qt Test runs the slots in the order they are declared. This test and the window's compare
    // the listener's totals with (0, 0), so they must stay ahead of chosenServerIsSentTheLogin,
    // which makes the listener receive connections and passwords.
    void cliSendsNothingToUntrustedServer_data();
    void cliSendsNothingToUntrustedServer();
    void windowSendsNothingToUntrustedServer_data();
    void windowSendsNothingToUntrustedServer();
    void chosenServerIsSentTheLogin_data();
    void chosenServerIsSentTheLogin();
    void trustedClusterDataSetWorks_data();
    void trustedClusterDataSetWorks();
    void protectionOfTrustedEntry_data();
    void protectionOfTrustedEntry();
    void environmentMovesNothing_data();
    void environmentMovesNothing();
    void entryCannotWeakenTrustedServer_data();
    void entryCannotWeakenTrustedServer();
    void emptySecretTakesNothingFromEnvironment();

private:
    // One listener serves the whole run, so its totals grow from test to test.
    std::unique_ptr<CleartextServer> m_listener;
    // On the cluster's port of another loopback address: where a connection
    // to the cluster that the environment moves would go.
    std::unique_ptr<CleartextServer> m_astray;
    // The installation of files whose root the command line and the window use unless a test
    // records or passes another one.
    std::unique_ptr<DemoFixture> m_files;
    // The installation built in the cluster's database. Its plain data set is what the cluster
    // rows lead to, and its root takes the place of the root of files in the registry and --root
    // rows.
    demo::Installation m_server;
    // The tests count the program's connections by this database name, before and after each run.
    QString m_clusterDatabase;
    QString m_authority; // the certificate the cluster's is signed with
    QTemporaryDir m_scratch;
};

// Builds what all the tests share, in an order that matters: the listener's port goes into the
// paths listed at the end, and the cluster must be up before its port can be given to the second
// listener. If a check fails here, Qt Test runs none of the test functions.
void TestTrust::initTestCase() {
    isolateSettings();
    m_listener = std::make_unique<CleartextServer>();
    QVERIFY(m_listener->port > 0);
    try {
        m_authority = testCluster().enableTls();
        m_astray = std::make_unique<CleartextServer>(
            QStringList{QStringLiteral("127.0.0.2"), QString::number(testCluster().port())});
        // The port has to be exactly the cluster's. A connection whose address alone is changed
        // keeps its port, so a listener on another port would not hear it.
        QCOMPARE(m_astray->port, testCluster().port());
        // A data set on the cluster, built by the demo builder, listed in a
        // root data folder of files: the cluster is not the root's server.
        m_clusterDatabase = QStringLiteral("elsewhere");
        demo::Options options;
        options.caseRows = 20;
        options.patientRows = 20;
        m_server =
            demo::buildInstallation(testCluster().createDatabase(m_clusterDatabase), options);
        const demo::Installation& server = m_server;
        m_files = std::make_unique<DemoFixture>();
        const QString root = m_files->installation.root;
        const QString fake =
            QStringLiteral("postgresql://%1/medisoft/ELSEWHERE").arg(m_listener->host());
        // Both rows lead to the same listener, one by a folder and one by a dictionary file below
        // it. A run over the two therefore reports two failures, which is the number the tests
        // count.
        listDataSet(root, elsewhere, fake);
        listDataSet(root, elsewhereDictionary, fake + QStringLiteral("/MWDDF.ADD"));
        listDataSet(root, onCluster, server.dataSet(demo::names::plain).folder);
    } catch (const std::exception& e) {
        // The exception is caught here so that its text becomes the test's failure message.
        QFAIL(e.what());
    }
}

// An entry is written as in TrustedServers and a path as in MWDBLIST. A row expects false either
// because the two addresses differ or because one side does not parse; the test does not tell
// these cases apart.
void TestTrust::serverAddresses_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("same");
    QTest::newRow("port given") << "127.0.0.1:5433"
                                << "postgresql://127.0.0.1:5433/db" << true;
    QTest::newRow("port defaulted") << "127.0.0.1"
                                    << "postgresql://127.0.0.1/db" << true;
    QTest::newRow("default port written") << "127.0.0.1:5432"
                                          << "postgres://127.0.0.1/db" << true;
    QTest::newRow("another port") << "127.0.0.1:5433"
                                  << "postgresql://127.0.0.1/db" << false;
    QTest::newRow("a name in capitals") << "DB.Example.ORG"
                                        << "postgresql://db.example.org/db" << true;
    QTest::newRow("localhost is not 127.0.0.1") << "localhost"
                                                << "postgresql://127.0.0.1/db" << false;
    QTest::newRow("IPv6 in brackets") << "[::1]:5432"
                                      << "postgresql://[::1]/db" << true;
    QTest::newRow("IPv6 bare") << "::1"
                               << "postgresql://[::1]:5432/db" << true;
    QTest::newRow("IPv6 spelt out") << "0:0:0:0:0:0:0:1"
                                    << "postgresql://[::1]/db" << true;
    QTest::newRow("IPv4 in IPv6 is not IPv4") << "[::ffff:127.0.0.1]"
                                              << "postgresql://127.0.0.1/db" << false;
    QTest::newRow("not the first of a host list") << "127.0.0.1"
                                                  << "postgresql://127.0.0.1,10.0.0.9/db" << false;
    // The path carries the same role, yet the row expects false: the entry itself is not accepted,
    // whatever it is compared with.
    QTest::newRow("a role is no entry") << "clerk@127.0.0.1"
                                        << "postgresql://clerk@127.0.0.1/db" << false;
    QTest::newRow("a path is no entry") << "127.0.0.1/db"
                                        << "postgresql://127.0.0.1/db" << false;
    QTest::newRow("a bad port is no entry") << "127.0.0.1:99999"
                                            << "postgresql://127.0.0.1/db" << false;
    // Settings are parsed but take no part in the comparison: verify-full in the entry and require
    // in the path still name one server. Whether the path may ask for require is decided
    // separately, by protectionFor.
    QTest::newRow("with settings")
        << "127.0.0.1:5433?sslmode=verify-full&sslrootcert=/etc/ssl/practice-ca.crt"
        << "postgresql://127.0.0.1:5433/db?sslmode=require" << true;
    QTest::newRow("IPv6 with settings") << "[::1]?sslmode=require"
                                        << "postgresql://[::1]:5432/db" << true;
    QTest::newRow("an unknown setting is no entry") << "127.0.0.1?application_name=x"
                                                    << "postgresql://127.0.0.1/db" << false;
    QTest::newRow("an unknown sslmode is no entry") << "127.0.0.1?sslmode=strong"
                                                    << "postgresql://127.0.0.1/db" << false;
    // A relative file name would mean a different file in each working directory, so the whole
    // entry is turned down and not just the setting.
    QTest::newRow("a relative file is no entry") << "127.0.0.1?sslrootcert=ca.crt"
                                                 << "postgresql://127.0.0.1/db" << false;
    QTest::newRow("a password is no entry") << "127.0.0.1?password=kelpmint"
                                            << "postgresql://127.0.0.1/db" << false;
}

// The host as the path's parser gives it (as libpq gets it), the port as
// given or 5432: nothing is looked up.
void TestTrust::serverAddresses() {
    QFETCH(QString, entry);
    QFETCH(QString, path);
    QFETCH(bool, same);
    // Stays empty when parsing the path throws, which the comparison below counts as not the same.
    std::optional<engine::ServerAddress> named;
    try {
        named = engine::addressOf(engine::Location::parse(path).server());
    } catch (const engine::EngineError&) {
        // A path the program refuses names no server.
    }
    const std::optional<engine::ServerAddress> trusted = engine::parseServerAddress(entry);
    // Both sides must have parsed before they are compared, so two failures do not count as a
    // match.
    QCOMPARE(trusted && named && *trusted == *named, same);
}

// The json column tells the test which form of output to read. The list and --all rows name no
// data sets and reach the two on the listener through MWDBLIST; the others name both.
void TestTrust::cliSendsNothingToUntrustedServer_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("json");
    const QStringList both{elsewhere, elsewhereDictionary};
    QTest::newRow("list") << QStringList{QStringLiteral("list")} << false;
    QTest::newRow("list --json") << QStringList{QStringLiteral("list"), QStringLiteral("--json")}
                                 << true;
    QTest::newRow("plan --all") << QStringList{QStringLiteral("plan"), QStringLiteral("--all")} +
                                       screenArgs
                                << false;
    QTest::newRow("plan --json") << QStringList{QStringLiteral("plan"), QStringLiteral("--json")} +
                                        screenArgs + both
                                 << true;
    QTest::newRow("apply") << QStringList{QStringLiteral("apply")} + screenArgs + both << false;
    QTest::newRow("apply --json --no-backup")
        << QStringList{QStringLiteral("apply"), QStringLiteral("--json"),
                       QStringLiteral("--no-backup")} +
               screenArgs + both
        << true;
}

// A data set in MWDBLIST on a server nobody chose fails as refused, naming
// the host and the setting; the server sees no connection, let alone the
// secret; the other data sets are not held up.
void TestTrust::cliSendsNothingToUntrustedServer() {
    QFETCH(QStringList, args);
    QFETCH(bool, json);
    const CliRun run = runCommandLine(args);
    // Checked first: what matters most.
    QCOMPARE(m_listener->connectionsAndPasswords(), std::pair(0, 0));
    // One data set that fails is enough for status 1, even when others in the same run succeed, as
    // in the --all row.
    QCOMPARE(run.status, 1);
    const QString printed = QString::fromUtf8(run.out + run.err);
    QVERIFY(!printed.contains(engine::practiceLogin().secret));
    const QString refusal =
        QStringLiteral("Refused to connect to the server %1").arg(m_listener->host());
    if (json) {
        // With --json each data set has its own message, so both must name the host and the
        // setting. The plain text is checked as a whole instead, by counting.
        for (const QString& name : {elsewhere, elsewhereDictionary}) {
            const QString message = run.dataSet(name).value(QStringLiteral("message")).toString();
            QVERIFY2(message.contains(refusal) && message.contains(trustedServersKey),
                     qPrintable(printed));
        }
    } else {
        // Once for each of the two data sets on the listener; a single refusal would mean that one
        // of them had been passed over or treated differently.
        QCOMPARE(printed.count(refusal), 2);
        QVERIFY(printed.contains(trustedServersKey));
    }
    // The other data sets are planned as ever.
    if (args.contains(QStringLiteral("--all")))
        QVERIFY2(printed.contains(QRegularExpression(
                     QStringLiteral("Brookside Family Practice\n(  .*\n)*  outcome: +planned"))),
                 qPrintable(printed));
}

void TestTrust::windowSendsNothingToUntrustedServer_data() {
    QTest::addColumn<QString>("dataSet");
    QTest::newRow("a data set's folder") << elsewhere;
    QTest::newRow("a data set's dictionary") << elsewhereDictionary;
}

// The chooser lists the data set without connecting to it; the window's
// Copy into it ends with the refusal, and nothing reaches the server.
void TestTrust::windowSendsNothingToUntrustedServer() {
    QFETCH(QString, dataSet);
    CopyWindow copy;
    QStringList listed;
    // Starts at -1 so that the test fails if the chooser is never shown; a start at 0 would look
    // like a listener that heard nothing.
    std::pair<int, int> atChoice{-1, -1};
    // The lambda only collects and makes the choice, and the checks follow the click. A failed
    // QVERIFY inside it would return from the lambda alone and let the test go on.
    const auto watcher = whenModalAfterLogin([&](QWidget*) {
        for (int row = 0; row < copy.chooser.model()->rowCount(); ++row)
            listed << copy.chooser.model()->text(row, QStringLiteral("Dataset Name"));
        atChoice = m_listener->connectionsAndPasswords();
        copy.choose(dataSet);
    });
    QTest::mouseClick(copy.get<QPushButton>("Button3"), Qt::LeftButton);
    QVERIFY(listed.contains(dataSet));
    // Read while the chooser was open, so this proves that listing the data set made no
    // connection; the same comparison at the end covers the copy.
    QCOMPARE(atChoice, std::pair(0, 0));
    // Exactly one message is expected, so a copy that reported the refusal and then something else
    // would fail here.
    QCOMPARE(copy.messages.messages.size(), 1);
    const QString message = copy.messages.messages.first();
    QVERIFY2(message.contains(
                 QStringLiteral("Refused to connect to the server %1").arg(m_listener->host())) &&
                 message.contains(trustedServersKey),
             qPrintable(message));
    QVERIFY(!message.contains(engine::practiceLogin().secret));
    QCOMPARE(m_listener->connectionsAndPasswords(), std::pair(0, 0));
}

// The setting is a QVariant because it is tried as one string, as a list of strings and as not set
// at all. The sent column covers both the connection and the password, which must come together or
// not at all.
void TestTrust::chosenServerIsSentTheLogin_data() {
    QTest::addColumn<QVariant>("trustedServers");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("sent");
    const QString host = m_listener->host();
    const QString url = QStringLiteral("postgresql://%1/medisoft").arg(host);
    const QStringList list{QStringLiteral("list")};
    QTest::newRow("listed") << QVariant(host) << list << true;
    // One string with a comma in it, as opposed to the next row, where the setting holds separate
    // strings; both forms must give two entries.
    QTest::newRow("listed among others, quoted")
        << QVariant(QStringLiteral("db.example.org, ") + host) << list << true;
    QTest::newRow("listed among others, as a list")
        << QVariant(QStringList{QStringLiteral("[::1]:5432"), host}) << list << true;
    // Nothing is in TrustedServers here: naming the server with --root is itself the choice. The
    // restore row works the same way, with the server taken from the backup's path.
    QTest::newRow("the root data folder's server")
        << QVariant() << list + QStringList{QStringLiteral("--root"), url} << true;
    // What restore is given is the user's choice, as --root is.
    QTest::newRow("the server of the backup restore is given")
        << QVariant() << QStringList{QStringLiteral("restore"), url + QStringLiteral("/X_backup")}
        << true;
    // Trust goes by host and port together. With a listener on port 40000 this entry names 40001,
    // so the listener must still be refused.
    QTest::newRow("another port of the host")
        << QVariant(QStringLiteral("127.0.0.1:%1").arg(m_listener->port + 1)) << list << false;
    QTest::newRow("the host on the default port")
        << QVariant(QStringLiteral("127.0.0.1")) << list << false;
    QTest::newRow("localhost") << QVariant(QStringLiteral("localhost:%1").arg(m_listener->port))
                               << list << false;
}

// The other side of the refusal, which shows that the listener would catch
// the secret: a server the administrator chose is sent the login, the
// listener's cleartext request included (libpq 15 cannot refuse it).
void TestTrust::chosenServerIsSentTheLogin() {
    QFETCH(QVariant, trustedServers);
    QFETCH(QStringList, args);
    QFETCH(bool, sent);
    setTrustedServers(trustedServers);
    const auto before = m_listener->connectionsAndPasswords();
    const CliRun run = runCommandLine(args);
    // The run fails in every row: without trust because of the refusal, and with it because the
    // listener only collects the login and opens no data set.
    QCOMPARE(run.status, 1);
    const auto after = m_listener->connectionsAndPasswords();
    // Only a rise is asked for, not a number, because how many connections a command makes to a
    // chosen server is not the point here.
    QCOMPARE(after.first > before.first, sent);
    QCOMPARE(after.second > before.second, sent);
    const QString printed = QString::fromUtf8(run.out + run.err);
    // The inequality of two booleans demands that the refusal is printed exactly when the login
    // was not sent.
    QVERIFY2(printed.contains(QStringLiteral("Refused to connect to the server ") +
                              m_listener->host()) != sent,
             qPrintable(printed));
    QVERIFY(!printed.contains(engine::practiceLogin().secret));
}

void TestTrust::trustedClusterDataSetWorks_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("trusted");
    // The trusted apply and window rows write into the cluster's data set. The tests that come
    // later only plan against it, so they do not depend on what it held before.
    for (const char* command : {"list", "plan", "apply", "window"}) {
        QTest::addRow("%s, not trusted", command) << QString::fromLatin1(command) << false;
        QTest::addRow("%s, in TrustedServers", command) << QString::fromLatin1(command) << true;
    }
}

// A data set on the cluster, which is not the root data folder's server:
// refused without a connection until the administrator lists the cluster in
// TrustedServers, and then listed, planned and copied into as any other.
void TestTrust::trustedClusterDataSetWorks() {
    QFETCH(QString, command);
    QFETCH(bool, trusted);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(testCluster().port());
    if (trusted)
        setTrustedServers(host);
    // The database has been used before this point, so only the difference over the run says
    // anything.
    const int before = testCluster().programConnections(m_clusterDatabase);
    QString message;
    QString outcome;
    if (command == u"window") {
        CopyWindow copy(true);
        copy.copyInto(onCluster);
        message = copy.messages.messages.join(u'\n');
        // Any other text, or a second message, leaves the outcome empty, and the check at the end
        // then fails and shows the messages.
        outcome = message == u"Copy Complete" ? QStringLiteral("done") : QString();
    } else {
        QStringList args{command, QStringLiteral("--json")};
        if (command != u"list")
            args << screenArgs << onCluster;
        const CliRun run = runCommandLine(args);
        message = run.dataSet(onCluster).value(QStringLiteral("message")).toString();
        outcome = run.dataSet(onCluster).value(QStringLiteral("outcome")).toString();
        // The list command is not judged by an outcome; a data set that could be opened is
        // recognised by its screens object instead.
        if (command == u"list")
            outcome = run.dataSet(onCluster).value(QStringLiteral("screens")).isObject()
                          ? QStringLiteral("listed")
                          : QString();
    }
    const int connections = testCluster().programConnections(m_clusterDatabase) - before;
    if (!trusted) {
        QVERIFY2(message.contains(QStringLiteral("Refused to connect to the server ") + host) &&
                     message.contains(trustedServersKey),
                 qPrintable(message));
        // The refusal must come before connecting. A message alone could also be produced after
        // the server had been reached.
        QCOMPARE(connections, 0);
        return;
    }
    // Both apply and window end in "done", the window's being derived from its closing message.
    const QString expected = command == u"list"   ? QStringLiteral("listed")
                             : command == u"plan" ? QStringLiteral("planned")
                                                  : QStringLiteral("done");
    QVERIFY2(outcome == expected, qPrintable(message));
    // Shows that the counter does see the program's connections, without which the zero in the
    // untrusted rows would prove nothing.
    QVERIFY(connections > 0);
}

// The asked column is the query put on the data set's path, and expected is the query that
// protectionFor must arrive at after merging it with the trusted entries.
void TestTrust::protectionOfTrustedEntry_data() {
    QTest::addColumn<QStringList>("trusted");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("expected"); // the settings connected with, or "refused: SETTING"
    const QString server = QStringLiteral("127.0.0.1:5433");
    const QString full = server + QStringLiteral("?sslmode=verify-full&sslrootcert=/ca.crt");
    // The entry writes the slash of /ca.crt plainly, but the resulting query has it encoded, so
    // this is the same setting in the form the comparison needs.
    const QString fullQuery = QStringLiteral("?sslmode=verify-full&sslrootcert=%2Fca.crt");
    // An entry without settings sets no lower limit, so even disable is left as the path asks.
    QTest::newRow("no settings: the path's own, however weak")
        << QStringList{server} << "?sslmode=disable"
        << "?sslmode=disable";
    QTest::newRow("no settings, none asked") << QStringList{server} << ""
                                             << "";
    QTest::newRow("none asked: the trusted entry's") << QStringList{full} << "" << fullQuery;
    QTest::newRow("the same, spelt out") << QStringList{full} << fullQuery << fullQuery;
    // In libpq's order these are the five modes below verify-full, and each must be refused,
    // including verify-ca, which checks the certificate but not the host name.
    for (const char* weaker : {"disable", "allow", "prefer", "require", "verify-ca"})
        QTest::addRow("sslmode=%s under verify-full", weaker)
            << QStringList{full} << QStringLiteral("?sslmode=") + QLatin1String(weaker)
            << "refused: sslmode";
    QTest::newRow("verify-full over require")
        << QStringList{server + QStringLiteral("?sslmode=require")} << fullQuery << fullQuery;
    QTest::newRow("require over prefer")
        << QStringList{server + QStringLiteral("?sslmode=prefer")} << "?sslmode=require"
        << "?sslmode=require";
    QTest::newRow("another root certificate") << QStringList{full} << "?sslrootcert=%2Fother.crt"
                                              << "refused: sslrootcert";
    // The entry checks certificates without naming a file, so libpq's default root file decides.
    // Letting the path name one would change who may vouch for the server, so that counts as a
    // conflict and not as an addition.
    QTest::newRow("a root certificate where libpq's own is checked")
        << QStringList{server + QStringLiteral("?sslmode=verify-ca")} << "?sslrootcert=%2Fca.crt"
        << "refused: sslrootcert";
    QTest::newRow("a revocation list where libpq's own is checked")
        << QStringList{full} << "?sslcrl=%2Fmine.crl"
        << "refused: sslcrl";
    // A client certificate shows who is connecting and does not change how the server is checked.
    // The entry sets none, so the path's pair is added behind the sslmode and sslrootcert taken
    // over from the entry.
    QTest::newRow("a client certificate of its own")
        << QStringList{full} << "?sslcert=%2Fme.crt&sslkey=%2Fme.key"
        << fullQuery + QStringLiteral("&sslcert=%2Fme.crt&sslkey=%2Fme.key");
    QTest::newRow("another client certificate")
        << QStringList{server + QStringLiteral("?sslmode=require&sslcert=/a.crt")}
        << "?sslcert=%2Fb.crt"
        << "refused: sslcert";
    // Two entries for one server, whose demands are combined. A request for require meets the
    // first entry's prefer but falls short of the second's verify-full, so it is refused.
    const QStringList two{server + QStringLiteral("?sslmode=prefer"), full};
    QTest::newRow("none asked: the stronger of two entries") << two << "" << fullQuery;
    QTest::newRow("weaker than one of two entries") << two << "?sslmode=require"
                                                    << "refused: sslmode";
}

// What a data set's path may ask of a trusted server: a stronger sslmode,
// never a weaker one; no other file where the trusted entry decides one;
// what it leaves unset comes from the trusted entry.
void TestTrust::protectionOfTrustedEntry() {
    QFETCH(QStringList, trusted);
    QFETCH(QString, asked);
    QFETCH(QString, expected);
    QList<engine::TrustedServer> entries;
    for (const QString& entry : trusted) {
        const std::optional<engine::TrustedServer> parsed = engine::parseTrustedServer(entry);
        QVERIFY2(parsed, qPrintable(entry));
        entries << *parsed;
    }
    // The query is simply appended, so an empty one gives the bare path and "?sslmode=require"
    // becomes the path's own setting.
    const engine::ServerSchema where =
        engine::Location::parse(QStringLiteral("postgresql://127.0.0.1:5433/db") + asked).server();
    try {
        // Either result is checked against the same column. If a request is let through where
        // "refused: sslmode" is expected, the comparison fails, as no query reads like that; if
        // one is refused where a query is expected, the check for the prefix fails.
        const engine::ServerProtection chosen = engine::protectionFor(where, entries);
        QCOMPARE(chosen.query(), expected);
    } catch (const engine::EngineError& error) {
        // Takes what follows the first colon and space, so "refused: sslmode" gives "sslmode".
        const QString setting = expected.section(QStringLiteral(": "), 1);
        QVERIFY2(expected.startsWith(QLatin1String("refused: ")), qPrintable(error.text()));
        // The message must hold exactly one of two explanations: that a trusted entry sets the
        // setting, or that libpq's own file is the one in use. Both together, or neither, would
        // make the two sides equal and fail.
        QVERIFY2(error.message().startsWith(
                     QStringLiteral("Refused to connect to the server 127.0.0.1:5433 with ") +
                     setting) &&
                     error.message().contains(QStringLiteral(" sets ") + setting) !=
                         error.message().contains(QStringLiteral("libpq's own ") + setting),
                 qPrintable(error.text()));
    }
}

void TestTrust::environmentMovesNothing_data() {
    QTest::addColumn<QStringList>("environment");
    // A service that would send the connection astray, unprotected, to a
    // session the cluster cannot give.
    const QByteArray service = "[astray]\nhost=127.0.0.2\nhostaddr=127.0.0.2\nsslmode=disable\n"
                               "target_session_attrs=standby\n";
    const QString serviceFile = m_scratch.filePath(QStringLiteral("services.conf"));
    const QString systemFolder = m_scratch.filePath(QStringLiteral("etc"));
    QDir().mkpath(systemFolder);
    // The same service is written twice because libpq finds it in two ways: PGSERVICEFILE names
    // the file itself, while PGSYSCONFDIR names a folder in which libpq looks for pg_service.conf.
    // Each QFile closes at the end of its turn, so the contents are on disk before a child reads
    // them.
    for (const QString& file : {serviceFile, systemFolder + QStringLiteral("/pg_service.conf")}) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(service) == service.size());
    }
    // Each row is a list of NAME=value pairs parted by spaces, so no value may contain a space.
    // The row's text also serves as its name in the test's output.
    const QStringList rows{
        QStringLiteral("PGHOSTADDR=127.0.0.2"),
        QStringLiteral("PGSERVICE=astray PGSERVICEFILE=") + serviceFile,
        QStringLiteral("PGSERVICE=astray PGSYSCONFDIR=") + systemFolder,
        QStringLiteral("PGSSLMODE=disable"),
        QStringLiteral("PGREQUIRESSL=0"),
        QStringLiteral("PGTARGETSESSIONATTRS=standby"),
        QStringLiteral("PGGSSENCMODE=require PGCHANNELBINDING=disable"),
        QStringLiteral("PGHOST=127.0.0.2 PGPORT=%1 PGDATABASE=postgres PGSSLROOTCERT=/nonexistent")
            .arg(m_listener->port),
    };
    for (const QString& row : rows)
        QTest::newRow(qPrintable(row)) << row.split(u' ');
}

// With the cluster in TrustedServers without settings of its own, no PG*
// variable moves a connection elsewhere or weakens it: the cluster's port on
// another loopback address hears nothing, and the data set is planned over
// TLS (sslmode prefer, the cluster has TLS) as ever.
void TestTrust::environmentMovesNothing() {
    QFETCH(QStringList, environment);
    setTrustedServers(QStringLiteral("127.0.0.1:%1").arg(testCluster().port()));
    const auto astrayBefore = m_astray->connectionsAndPasswords();
    const int before = testCluster().programConnections(m_clusterDatabase);
    const int tlsBefore = testCluster().programTlsConnections(m_clusterDatabase);
    const CliRun run = runCommandLineWith(
        QStringList{QStringLiteral("plan"), QStringLiteral("--json")} + screenArgs +
            QStringList{onCluster},
        [&](QProcess& process) {
            // Setting a process environment replaces the whole of it, so the row's variables are
            // added to a copy of the current one and the child keeps PATH, HOME and the rest.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The name ends at the first equals sign and everything after it is the value, so
            // PGSSLMODE=disable sets PGSSLMODE to "disable".
            for (const QString& variable : environment)
                env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
            process.setProcessEnvironment(env);
        });
    QCOMPARE(m_astray->connectionsAndPasswords(), astrayBefore);
    const QString message = run.dataSet(onCluster).value(QStringLiteral("message")).toString();
    QVERIFY2(run.dataSet(onCluster).value(QStringLiteral("outcome")).toString() == u"planned",
             qPrintable(message + QString::fromUtf8(run.err)));
    const int connections = testCluster().programConnections(m_clusterDatabase) - before;
    // Must hold before the next comparison means anything, as zero TLS connections out of zero
    // would also be equal.
    QVERIFY(connections > 0);
    // Every connection has to be over TLS; with PGSSLMODE=disable taking effect, this count would
    // fall behind the other.
    QCOMPARE(testCluster().programTlsConnections(m_clusterDatabase) - tlsBefore, connections);
}

void TestTrust::entryCannotWeakenTrustedServer_data() {
    QTest::addColumn<bool>("onCluster"); // else on the listener
    // Where the trusted entry is: TrustedServers, the root data folder's
    // path in the registry, or --root.
    QTest::addColumn<QString>("trustedBy");
    QTest::addColumn<QString>("trusted");
    QTest::addColumn<QString>("asked");
    // "planned", "refused: SETTING", or "not sent": libpq's own refusal
    // once connected, before the password.
    QTest::addColumn<QString>("outcome");
    const QString ca = inQuery(m_authority);
    // Another file holding the same certificate is still another setting.
    const QString other = m_scratch.filePath(QStringLiteral("other-authority.crt"));
    // QFile::copy does not overwrite, so a copy left in place would make the next line fail.
    QFile::remove(other);
    QVERIFY(QFile::copy(m_authority, other));
    // The two levels differ in one check: verify-ca accepts any certificate the authority signed,
    // while verify-full also wants it to match the host connected to.
    const QString full = QStringLiteral("?sslmode=verify-full&sslrootcert=") + ca;
    const QString checked = QStringLiteral("?sslmode=verify-ca&sslrootcert=") + ca;
    const QString otherRoot = QStringLiteral("&sslrootcert=") + inQuery(other);
    // The entry in MWDBLIST asks for nothing and takes over verify-full. The listener offers no
    // TLS, so libpq gives up after connecting and before it sends a password.
    QTest::newRow("listener: no sslmode, the trusted verify-full")
        << false << "TrustedServers" << full << ""
        << "not sent";
    for (const char* weaker : {"disable", "allow", "prefer", "require"})
        QTest::addRow("listener: sslmode=%s under verify-full", weaker)
            << false << "TrustedServers" << full
            << QStringLiteral("?sslmode=") + QLatin1String(weaker) << "refused: sslmode";
    QTest::newRow("listener: another sslrootcert")
        << false << "TrustedServers" << full << QStringLiteral("?sslmode=verify-full") + otherRoot
        << "refused: sslrootcert";
    QTest::newRow("cluster: no sslmode, the trusted verify-ca")
        << true << "TrustedServers" << checked << ""
        << "planned";
    QTest::newRow("cluster: verify-full over verify-ca")
        << true << "TrustedServers" << checked << full << "planned";
    QTest::newRow("cluster: require over prefer") << true << "TrustedServers"
                                                  << "?sslmode=prefer"
                                                  << "?sslmode=require"
                                                  << "planned";
    QTest::newRow("cluster: sslmode=disable under verify-ca")
        << true << "TrustedServers" << checked << "?sslmode=disable"
        << "refused: sslmode";
    // In the registry and --root rows the settings are on the root's own path and TrustedServers
    // is not set, so the root alone supplies the limit.
    QTest::newRow("registry root: no sslmode, the root's verify-full")
        << true << "registry" << full << ""
        << "planned";
    QTest::newRow("registry root: sslmode=disable under the root's verify-full")
        << true << "registry" << full << "?sslmode=disable"
        << "refused: sslmode";
    QTest::newRow("--root: no sslmode, the root's verify-ca") << true << "--root" << checked << ""
                                                              << "planned";
    QTest::newRow("--root: sslmode=allow under the root's verify-ca")
        << true << "--root" << checked << "?sslmode=allow"
        << "refused: sslmode";
    QTest::newRow("--root: another sslrootcert")
        << true << "--root" << checked << QStringLiteral("?sslmode=verify-ca") + otherRoot
        << "refused: sslrootcert";
}

// A trusted server's protection is the one its trusted entry (or the root
// data folder's path) sets: a data set's entry in MWDBLIST may ask for more,
// never for less or for other files. A weaker request fails that data set,
// naming the setting, with nothing sent; the listener never hears a
// password; the cluster, with TLS, serves every stronger request.
void TestTrust::entryCannotWeakenTrustedServer() {
    QFETCH(bool, onCluster);
    QFETCH(QString, trustedBy);
    QFETCH(QString, trusted);
    QFETCH(QString, asked);
    QFETCH(QString, outcome);
    const int port = onCluster ? testCluster().port() : m_listener->port;
    const QString server = QStringLiteral("127.0.0.1:%1").arg(port);
    const QString name = QStringLiteral("Protected Practice");
    // The settings under test are appended to a path that has none, both for the cluster and for
    // the listener.
    const QString path =
        (onCluster ? m_server.dataSet(demo::names::plain).folder
                   : QStringLiteral("postgresql://%1/medisoft/ELSEWHERE").arg(server)) +
        asked;
    QStringList args{QStringLiteral("plan"), QStringLiteral("--json")};
    const bool byRoot = trustedBy != u"TrustedServers";
    // Declared ahead of the listed entry and so destroyed after it. The entry's destructor
    // connects to the cluster's root again to remove its row, and the root must still count as
    // chosen at that moment.
    std::optional<engine::ChosenServer> chosen;
    // A failed check returns from the function at once, so the root is put back by a guard.
    // Otherwise the tests that follow would run with the cluster as their root data folder.
    const auto registry = qScopeGuard([&] { recordRootDataPath(m_files->installation.root); });
    // Optional because each branch lists the entry under a different root, while the row has to
    // stay in place until the function ends.
    std::optional<ListedDataSet> listed;
    if (byRoot) {
        // Listed in the cluster's own MWDBLIST, the root recorded or given
        // with settings.
        if (trustedBy == u"registry")
            recordRootDataPath(m_server.root + trusted);
        else
            args << QStringLiteral("--root") << m_server.root + trusted;
        // This process writes to the cluster's MWDBLIST itself, so it must name the root as chosen
        // before the next line connects to it. The plain root is used here, without the settings
        // under test.
        chosen.emplace(engine::Location::parse(m_server.root));
        listed.emplace(m_server.root, name, path);
    } else {
        setTrustedServers(server + trusted);
        listed.emplace(m_files->installation.root, name, path);
    }
    // Read after the entry is listed, so that connections made for the listing are not counted as
    // the program's.
    const auto heardBefore = m_listener->connectionsAndPasswords();
    const int before = testCluster().programConnections(m_clusterDatabase);
    const int tlsBefore = testCluster().programTlsConnections(m_clusterDatabase);
    const CliRun run = runCommandLine(args + screenArgs + QStringList{name});
    const auto heard = m_listener->connectionsAndPasswords();
    const int connections = testCluster().programConnections(m_clusterDatabase) - before;
    // Holds for every row, whatever its outcome: no password may reach the listener, not even
    // where a connection does.
    QCOMPARE(heard.second, heardBefore.second);
    // Whatever reached the cluster came over TLS.
    QCOMPARE(testCluster().programTlsConnections(m_clusterDatabase) - tlsBefore, connections);
    const QString message = run.dataSet(name).value(QStringLiteral("message")).toString();
    const QString printed = message + QString::fromUtf8(run.err);
    QVERIFY(!printed.contains(engine::practiceLogin().secret));
    if (outcome == u"planned") {
        QVERIFY2(run.dataSet(name).value(QStringLiteral("outcome")).toString() == outcome,
                 qPrintable(printed));
        QVERIFY(connections > 0);
    } else if (outcome == u"not sent") {
        QVERIFY2(message.contains(QStringLiteral("does not support SSL")), qPrintable(printed));
        // Unlike a refusal, this outcome needs a connection: it is libpq that stops, on finding no
        // TLS at the other end. Together with the unchanged password count it shows where the
        // exchange ended.
        QVERIFY(heard.first > heardBefore.first);
    } else {
        const QString setting = outcome.section(QStringLiteral(": "), 1);
        QVERIFY2(
            message.contains(
                QStringLiteral("Refused to connect to the server %1 with %2").arg(server, setting)),
            qPrintable(printed));
        QCOMPARE(heard.first, heardBefore.first);
        // When the root is on the cluster, the program has to connect there to read MWDBLIST
        // before it can refuse the entry, so no connections at all can be demanded only for
        // TrustedServers rows.
        if (!byRoot)
            QCOMPARE(connections, 0);
    }
}

// An empty secret is none to libpq, which would send PGPASSWORD instead:
// the data sets fail naming it, and the listener hears no password.
void TestTrust::emptySecretTakesNothingFromEnvironment() {
    QSettings user(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QuillFen"),
                   QStringLiteral("copy-custom-data"));
    user.setValue(QStringLiteral("PracticeLoginSecret"), QString());
    // Writes the empty value out now, so that the child process finds it and the file is there for
    // its permissions to be set.
    user.sync();
    QVERIFY(
        QFile::setPermissions(user.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Runs on a failed check as well, so the empty secret does not stay behind in the settings.
    const auto restore = qScopeGuard([&] {
        user.remove(QStringLiteral("PracticeLoginSecret"));
        user.sync();
    });
    // The listener is made a chosen server so that the refusal tested elsewhere cannot be what
    // stops the login; only the empty secret is left to do that.
    setTrustedServers(m_listener->host());
    const auto before = m_listener->connectionsAndPasswords();
    const CliRun run = runCommandLineWith({QStringLiteral("list")}, [](QProcess& process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("from-the-environment"));
        process.setProcessEnvironment(env);
    });
    // The whole pair is compared, so the program must stop before connecting and not just before
    // sending a password.
    QCOMPARE(m_listener->connectionsAndPasswords(), before);
    const QString printed = QString::fromUtf8(run.out + run.err);
    // Once for each data set on the listener. The one on the cluster does not add to the count, as
    // its server is not in TrustedServers here and it is refused for that reason.
    QCOMPARE(printed.count(QStringLiteral("libpq would send the password of PGPASSWORD")), 2);
}

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included below, where the class is already known.
QTEST_MAIN(TestTrust)
#include "test_trust.moc"
