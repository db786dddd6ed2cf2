// Where the practice login goes: only to a server the administrator chose,
// the root data folder's and those listed in TrustedServers. Checked with a
// listener that asks for the password in clear text, as a hostile server
// named in MWDBLIST would, and with the throwaway cluster.
#include "copyfixture.h"
#include "datasetmodel.h"
#include "engineerror.h"
#include "login.h"
#include "pgcluster.h"
#include "servertrust.h"

#include <memory>
#include <QPushButton>
#include <QtTest>

using namespace practice;

namespace {

// Names under which initTestCase enters the extra data sets in the list. The first two lead to the
// listener, by folder and by dictionary, and the third to the cluster.
const QString elsewhere = QStringLiteral("Elsewhere Clinic");
const QString elsewhereDictionary = QStringLiteral("Elsewhere Dictionary");
const QString onCluster = QStringLiteral("Cluster Practice");
// A refusal has to mention this setting, so that the user learns where a server can be allowed.
const QString trustedServersKey = QStringLiteral("TrustedServers");

// The cleartext listener, and what it has seen so far.
struct CleartextServer : LineChild {
    // Starts the program and waits for its first line, whose second word is the port. Text that is
    // no number gives 0, which initTestCase rejects.
    CleartextServer() : LineChild(QStringLiteral(CLEARTEXT_SERVER), {}) {
        port = line().section(u' ', 1).toInt();
    }
    // Sends one request and reads one line of reply, taking its second and fourth words as
    // numbers. A reply too short gives -1, so it can never pass for the 0 that the refusal tests
    // expect. The counts run on from the listener's start and are not reset between tests.
    std::pair<int, int> connectionsAndPasswords() {
        process.write("tally\n");
        const QStringList words = line().split(u' ');
        return {words.value(1, QStringLiteral("-1")).toInt(),
                words.value(3, QStringLiteral("-1")).toInt()};
    }
    // Spelt with the port, exactly as the refusal message is expected to show it.
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    int port = 0;
};

// Added for plan and apply; list runs without them.
const QStringList screenArgs{QStringLiteral("--screen"), QStringLiteral("ub"),
                             QStringLiteral("--type"), QStringLiteral("case")};

} // namespace

// The order of the slots matters. The refusal tests expect the listener's totals to be zero, so
// they must stay ahead of chosenServerIsSentTheLogin, which makes the program connect to it. That
// test and the cluster test compare counts before and after instead.
class TestTrust : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after every data row, so a server trusted in one row is not trusted in
    // the next.
    void cleanup() { setTrustedServers({}); }
    void serverAddresses_data();
    void serverAddresses();
    void cliSendsNothingToUntrustedServer_data();
    void cliSendsNothingToUntrustedServer();
    void windowSendsNothingToUntrustedServer_data();
    void windowSendsNothingToUntrustedServer();
    void chosenServerIsSentTheLogin_data();
    void chosenServerIsSentTheLogin();
    void trustedClusterDataSetWorks_data();
    void trustedClusterDataSetWorks();

private:
    std::unique_ptr<CleartextServer> m_listener;
    // Kept for the whole run, because the data set list that the tests read lies in its root
    // folder.
    std::unique_ptr<DemoFixture> m_files;
    // Lets the cluster count the connections to this database alone.
    QString m_clusterDatabase;
};

// Builds the scene shared by all tests: the listener, a root data folder of files, and three added
// data sets whose paths lead away from that folder.
void TestTrust::initTestCase() {
    isolateSettings();
    m_listener = std::make_unique<CleartextServer>();
    QVERIFY(m_listener->port > 0);
    // Building throws on failure, and an exception must not escape from a Qt Test slot, so it is
    // turned into a failed test with its text.
    try {
        // A data set on the cluster, built by the demo builder, listed in a
        // root data folder of files: the cluster is not the root's server.
        m_clusterDatabase = QStringLiteral("elsewhere");
        demo::Options options;
        options.caseRows = 20;
        options.patientRows = 20;
        const demo::Installation server =
            demo::buildInstallation(testCluster().createDatabase(m_clusterDatabase), options);
        m_files = std::make_unique<DemoFixture>();
        const QString root = m_files->installation.root;
        // The path gives server, database and data set folder in that order. The second entry adds
        // the dictionary file to it, so both ways of reaching a data set are tried.
        const QString fake =
            QStringLiteral("postgresql://%1/medisoft/ELSEWHERE").arg(m_listener->host());
        listDataSet(root, elsewhere, fake);
        listDataSet(root, elsewhereDictionary, fake + QStringLiteral("/MWDDF.ADD"));
        listDataSet(root, onCluster, server.dataSet(demo::names::plain).folder);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

// Each row sets a TrustedServers entry against a data set's path and says whether they mean the
// same server. Letter case, a left-out port and the spelling of an IPv6 address make no
// difference, while another name for the same machine does.
void TestTrust::serverAddresses_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("same");
    QTest::newRow("port given") << "127.0.0.1:5433"
                                << "postgresql://127.0.0.1:5433/db" << true;
    QTest::newRow("port defaulted") << "127.0.0.1"
                                    << "postgresql://127.0.0.1/db" << true;
    // Without a port the path means 5432, so writing that port in the entry changes nothing.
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
    // A path with several hosts must not match through one of them, since the connection could go
    // to another.
    QTest::newRow("not the first of a host list") << "127.0.0.1"
                                                  << "postgresql://127.0.0.1,10.0.0.9/db" << false;
    // In this row and the next two the host is the same on both sides, yet there is no match: an
    // entry may hold a host and a port only, and 99999 lies above the highest port, 65535.
    QTest::newRow("a role is no entry") << "clerk@127.0.0.1"
                                        << "postgresql://clerk@127.0.0.1/db" << false;
    QTest::newRow("a path is no entry") << "127.0.0.1/db"
                                        << "postgresql://127.0.0.1/db" << false;
    QTest::newRow("a bad port is no entry") << "127.0.0.1:99999"
                                            << "postgresql://127.0.0.1/db" << false;
}

// The host as the path's parser gives it (as libpq gets it), the port as
// given or 5432: nothing is looked up.
void TestTrust::serverAddresses() {
    QFETCH(QString, entry);
    QFETCH(QString, path);
    QFETCH(bool, same);
    // Stays empty when the path is refused, which the comparison below treats as no match.
    std::optional<ServerAddress> named;
    try {
        named = addressOf(Location::parse(path).server());
    } catch (const EngineError&) {
        // A path the program refuses names no server.
    }
    const std::optional<ServerAddress> trusted = parseServerAddress(entry);
    // Both sides must yield an address before they are compared. Two unreadable ones do not count
    // as the same server.
    QCOMPARE(trusted && named && *trusted == *named, same);
}

void TestTrust::cliSendsNothingToUntrustedServer_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("json");
    // Commands that take data set names get both. The list rows and plan --all reach them through
    // the data set list without naming them.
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
    // The command reports failure as a whole even when other data sets went through.
    QCOMPARE(run.status, 1);
    // Output and errors are searched together, so it does not matter which of them carries a
    // message.
    const QString printed = QString::fromUtf8(run.out + run.err);
    QVERIFY(!printed.contains(practiceLogin().secret));
    const QString refusal =
        QStringLiteral("Refused to connect to the server %1").arg(m_listener->host());
    if (json) {
        // The JSON output has a message for each data set, so each is checked by name. The plain
        // text is checked by count: two refusals, one for each data set on the listener.
        for (const QString& name : {elsewhere, elsewhereDictionary}) {
            const QString message = run.dataSet(name).value(QStringLiteral("message")).toString();
            QVERIFY2(message.contains(refusal) && message.contains(trustedServersKey),
                     qPrintable(printed));
        }
    } else {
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
    // Starts at values no tally expected here can have, so the test fails if the chooser never
    // appears.
    std::pair<int, int> atChoice{-1, -1};
    // Set up before the click, because the click does not return until the chooser it opens has
    // been dealt with. The tally is taken before the choice, which separates showing the list from
    // copying.
    const auto watcher = whenModalAfterLogin([&](QWidget*) {
        for (int row = 0; row < copy.chooser.model()->rowCount(); ++row)
            listed << copy.chooser.model()->text(row, QStringLiteral("Dataset Name"));
        atChoice = m_listener->connectionsAndPasswords();
        copy.choose(dataSet);
    });
    QTest::mouseClick(copy.get<QPushButton>("Button3"), Qt::LeftButton);
    QVERIFY(listed.contains(dataSet));
    QCOMPARE(atChoice, std::pair(0, 0));
    QCOMPARE(copy.messages.messages.size(), 1);
    const QString message = copy.messages.messages.first();
    QVERIFY2(message.contains(
                 QStringLiteral("Refused to connect to the server %1").arg(m_listener->host())) &&
                 message.contains(trustedServersKey),
             qPrintable(message));
    QVERIFY(!message.contains(practiceLogin().secret));
    // The second tally covers the copy attempt itself.
    QCOMPARE(m_listener->connectionsAndPasswords(), std::pair(0, 0));
}

// An invalid QVariant stands for no trusted servers, so those rows depend on the command's own
// arguments.
void TestTrust::chosenServerIsSentTheLogin_data() {
    QTest::addColumn<QVariant>("trustedServers");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("sent");
    const QString host = m_listener->host();
    const QString url = QStringLiteral("postgresql://%1/medisoft").arg(host);
    const QStringList list{QStringLiteral("list")};
    QTest::newRow("listed") << QVariant(host) << list << true;
    QTest::newRow("listed among others, quoted")
        << QVariant(QStringLiteral("db.example.org, ") + host) << list << true;
    // QSettings reads an unquoted value with commas from an INI file as a string list and a quoted
    // one as a single string, so both forms have to work.
    QTest::newRow("listed among others, as a list")
        << QVariant(QStringList{QStringLiteral("[::1]:5432"), host}) << list << true;
    QTest::newRow("the root data folder's server")
        << QVariant() << list + QStringList{QStringLiteral("--root"), url} << true;
    // What restore is given is the user's choice, as --root is.
    QTest::newRow("the server of the backup restore is given")
        << QVariant() << QStringList{QStringLiteral("restore"), url + QStringLiteral("/X_backup")}
        << true;
    // The last three rows come close without matching: the wrong port, no port, which means 5432,
    // and a name that is not looked up.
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
    // Earlier rows may have connected already, so only the growth of the counts says anything
    // about this one.
    const auto before = m_listener->connectionsAndPasswords();
    const CliRun run = runCommandLine(args);
    // The status is 1 in every row, trusted or not. The tallies and the refusal text tell the two
    // cases apart.
    QCOMPARE(run.status, 1);
    const auto after = m_listener->connectionsAndPasswords();
    // Tested as more than before and not as one more, since list can try both data sets that lie
    // on the listener.
    QCOMPARE(after.first > before.first, sent);
    QCOMPARE(after.second > before.second, sent);
    const QString printed = QString::fromUtf8(run.out + run.err);
    // The refusal must be printed exactly when the login was not sent, so its presence has to
    // differ from the flag.
    QVERIFY2(printed.contains(QStringLiteral("Refused to connect to the server ") +
                              m_listener->host()) != sent,
             qPrintable(printed));
    QVERIFY(!printed.contains(practiceLogin().secret));
}

void TestTrust::trustedClusterDataSetWorks_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("trusted");
    // Four commands, each first refused and then trusted, make eight rows. The window's trusted
    // row comes after that of apply and so copies into a data set that already has the screen.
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
    // Counted before the command runs, so that connections from building the data set and from
    // earlier rows drop out.
    const int before = testCluster().programConnections(m_clusterDatabase);
    QString message;
    QString outcome;
    if (command == u"window") {
        CopyWindow copy(true);
        copy.copyInto(onCluster);
        message = copy.messages.messages.join(u'\n');
        // Only this exact message counts as success. Anything else leaves the outcome empty and is
        // shown when the check fails.
        outcome = message == u"Copy Complete" ? QStringLiteral("done") : QString();
    } else {
        QStringList args{command, QStringLiteral("--json")};
        if (command != u"list")
            args << screenArgs << onCluster;
        const CliRun run = runCommandLine(args);
        message = run.dataSet(onCluster).value(QStringLiteral("message")).toString();
        outcome = run.dataSet(onCluster).value(QStringLiteral("outcome")).toString();
        // For list there is no outcome to compare, so a screens object in the data set's entry
        // stands for having been read.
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
        // The refusal has to come before any connection is made, not after a failed login.
        QCOMPARE(connections, 0);
        return;
    }
    // Both apply and the window end in a finished copy, so they share the last value.
    const QString expected = command == u"list"   ? QStringLiteral("listed")
                             : command == u"plan" ? QStringLiteral("planned")
                                                  : QStringLiteral("done");
    QVERIFY2(outcome == expected, qPrintable(message));
    // Shows that the count does rise when the data set is reached, which gives the zero in the
    // refused rows its meaning.
    QVERIFY(connections > 0);
}

// The window tests need the application object that this main creates before the first slot runs.
QTEST_MAIN(TestTrust)
#include "test_trust.moc"
