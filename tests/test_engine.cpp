/*
 * Exercises the engine library from outside: each test builds small practice tables in a temporary
 * directory or in a fresh schema of a test PostgreSQL cluster, opens them through
 * engine::Connection, and checks rows, errors and the bytes left on disk. The helpers in the
 * anonymous namespace build that data and return a path for Connection::setPath; from there
 * control runs through Query, Table, Transaction or the connection's back end. Several tests also
 * open the same files directly with EngineFile or sqlite3_exec, to plant a state or to get a
 * second opinion on what the engine did. Tests that touch the server keep a ChosenServer alive
 * while they connect. The user's settings are the state shared between tests, so those that change
 * them put them back.
 */
#include "engine/connection.h"
#include "engine/engineerror.h"
#include "engine/login.h"
#include "engine/query.h"
#include "engine/serverschemas.h"
#include "engine/servertrust.h"
#include "engine/sqlite/dictionary.h"
#include "engine/sqlite/enginefile.h"
#include "engine/sqlite/freetable.h"
#include "engine/sqlquote.h"
#include "engine/table.h"
#include "engine/tabledigest.h"
#include "engine/tablefiles.h"
#include "engine/transaction.h"
#include "tests/support/enginecolumn.h"
#include "tests/support/pgcluster.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace engine;

namespace {

// The order counts, because tests address these columns by position starting at 1: "Screen Type"
// is 3, "Width" is 5 and "Show" is 7. The third member, true for "Screen ID" alone, makes it the
// key that the engine fills in when a row is posted without one.
const QList<engine::TableColumn> screenColumns{{"Screen ID", "Integer", true},
                                               {"Description", "Char(40)"},
                                               {"Screen Type", "Integer"},
                                               {"Screen Version", "Integer"},
                                               {"Width", "Integer"},
                                               {"Height", "Integer"},
                                               {"Show", "Logical"},
                                               {"Date Modified", "Timestamp"}};
// Takes two named parameters, :desc and :typ, and leaves out "Screen ID" so that the engine
// assigns it. The literals True and Now() are part of the test: namedParameters reads them back as
// the integer 1 and as a text like 2024-03-11 09:30:00.
const QStringList addScreen{QStringLiteral("Insert Into MWSCR"),
                            QStringLiteral("(Description, \"Screen Type\", \"Screen Version\", "
                                           "\"Width\", \"Height\", \"Show\", \"Date Modified\")"),
                            QStringLiteral("Values"),
                            QStringLiteral("(:desc, :typ, 1, 832, 789, True, Now())")};

// A practice folder with the tables the program uses, optionally gathered
// under a dictionary (named dictionaryFile) that accepts the configured login.
QString buildPractice(const QString& folder, bool dictionary = false,
                      const QString& dictionaryFile = QStringLiteral("MWDDF.ADD")) {
    engine::createFreeTable(folder, QStringLiteral("MWSCR"), screenColumns);
    // "Screen ID" is no key here, so many rows may share one number, which rowsCompared depends
    // on. The space in "Char(10 )" is a spelling the engine has to accept; fieldDefinitions
    // expects it to give size 10.
    engine::createFreeTable(
        folder, QStringLiteral("MWSCD"),
        {{"Screen ID", "Integer"}, {"Field Name", "Char(10 )"}, {"Created", "Date"}});
    engine::createFreeTable(folder, QStringLiteral("MWCCD"), {{"Case Number", "Integer"}});
    // The result is whatever setPath needs: the folder itself for free tables, the dictionary
    // file's path otherwise. Callers can hand it on without knowing which they got.
    if (!dictionary) {
        return folder;
    }
    const QString path = folder + u'/' + dictionaryFile;
    // The dictionary has to exist before tables can be entered in it. It is made with
    // practiceLogin(), the login the loginFromSettings provider is expected to supply, so a
    // connection using that provider is let in.
    engine::createDictionary(path, engine::practiceLogin(), true);
    for (const char* table : {"MWSCR", "MWSCD", "MWCCD"}) {
        engine::addDictionaryTable(path, table);
    }
    return path;
}

// Uses the directory's own path and the default dictionary name. The QTemporaryDir deletes its
// files when it goes out of scope, so it has to outlive the connections opened on the returned
// path.
QString buildPractice(const QTemporaryDir& dir, bool dictionary = false) {
    return buildPractice(dir.path(), dictionary);
}

// The same tables (no dictionary) in a new schema of the test cluster's
// database; the schema's path.
QString buildServerPractice() {
    // Counts up over the whole run, so successive calls get practice_1, practice_2 and so on, and
    // tests sharing the cluster's one database don't meet each other's tables.
    static int built = 0;
    const QString database = testCluster().url();
    const QString schema = QStringLiteral("practice_%1").arg(++built);
    {
        // This connection is opened on the database alone, because the schema that would complete
        // the path doesn't exist yet. The block ends it before the second connection opens the new
        // schema.
        engine::Connection root;
        root.setLoginProvider(&engine::loginFromSettings);
        root.setPath(database);
        engine::Query create(root);
        create.setSql({QStringLiteral("Create Schema ") + engine::quoteIdentifier(schema)});
        create.execSql();
    }
    // On a server the schema takes the place a folder has on disk: the database's URL, a slash and
    // the schema's name. Location::parse takes such a path apart again in serverCatalogOfASchema.
    const QString folder = database + u'/' + schema;
    engine::Connection connection;
    connection.setLoginProvider(&engine::loginFromSettings);
    connection.setPath(folder);
    // The tables are made through the back end rather than createFreeTable, which works on a
    // folder. The definitions are those of the file variant, so a test can run on both engines
    // with the same expectations.
    connection.backend().createTable(QStringLiteral("MWSCR"), screenColumns);
    connection.backend().createTable(
        QStringLiteral("MWSCD"),
        {{"Screen ID", "Integer"}, {"Field Name", "Char(10 )"}, {"Created", "Date"}});
    connection.backend().createTable(QStringLiteral("MWCCD"), {{"Case Number", "Integer"}});
    return folder;
}

// Runs SQL on a dictionary file itself, as another program would.
engine::Rows dictionarySql(const QString& dictionaryPath, const QString& sql,
                           const QVariantList& values = {}) {
    // Opens the file without a Connection, so no login is asked for and a test can plant entries
    // that the engine's own functions might not write. The handle lasts for this one statement,
    // leaving the file free for the connection under test.
    engine::EngineFile file(dictionaryPath, engine::EngineFile::Mode::Write);
    return file.exec(sql, values);
}

// Runs one statement that returns no rows. The map is walked in key order, which doesn't matter
// because values are bound by name; a name may come with its colon or without, and namedParameters
// passes one of each.
void exec(engine::Connection& connection, const QStringList& sql, const QVariantMap& params = {}) {
    engine::Query query(connection);
    query.setSql(sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        query.setParam(it.key(), it.value());
    }
    query.execSql();
}

// Counts by opening the table through the engine, so it works alike for files, a dictionary and a
// server. It also has a side effect that transactionLocksItsOwnTables uses: the table counts as
// attached to the connection afterwards.
int rowCount(engine::Connection& connection, const QString& table) {
    engine::Table t(connection);
    t.setTableName(table);
    t.open();
    return t.recordCount();
}

// Every file of the folder with a hash of its bytes and its time stamp.
QStringList folderState(const QString& folder) {
    QStringList state;
    // Sorting by name makes two lists comparable entry by entry. The time stamp is there to show a
    // file rewritten with the same bytes. Subfolders and dot files are not in the listing, so a
    // change to those would not show.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        QFile file(info.filePath());
        file.open(QIODevice::ReadOnly);
        state << info.fileName() + u' ' +
                     QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex() +
                     u' ' + info.lastModified().toString(Qt::ISODateWithMs);
    }
    return state;
}

// SHA-256 of the file's bytes, in hex, as a staged change records it.
QString fileDigest(const QString& path) {
    // The text is lower-case hex, the form in which copyFile returns its digest and
    // leftoverFileChangesHeldToTheFolder records one. A file still open for writing must be closed
    // first, or buffered bytes are missing from the hash.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot without that ending then runs once per row, fetching its values with
// QFETCH under the column names given there.
class TestEngine : public QObject {
    Q_OBJECT

private slots:
    // On XDG platforms QSettings takes the user's folder from QStandardPaths, so test mode keeps
    // the settings written below apart from the developer's real ones. QSettings works that folder
    // out once, so this must come before the first one is made; Qt Test calls initTestCase ahead
    // of the other slots.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void loginFromSettings() {
        QSettings user(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QuillFen"),
                       QStringLiteral("copy-custom-data"));
        // Starts from a known state: a name left by an earlier run would otherwise hide the
        // shipped one. sync() writes the change to the file, so the engine's own reading of the
        // settings finds it.
        user.remove(QStringLiteral("PracticeUserName"));
        user.sync();
        const QSettings shipped(engine::shippedSettingsFile(), QSettings::IniFormat);
        // With no user setting the name must come from the shipped INI file. Once the user's file
        // holds a name, that one wins, as the second comparison shows.
        QCOMPARE(engine::practiceLogin().userName, shipped.value("PracticeUserName").toString());
        QVERIFY(!engine::practiceLogin().secret.isEmpty());
        user.setValue(QStringLiteral("PracticeUserName"), QStringLiteral("override"));
        user.sync();
        QCOMPARE(engine::practiceLogin().userName, QStringLiteral("override"));
        // Later tests sign in with practiceLogin() as well, so the override must not stay behind.
        user.remove(QStringLiteral("PracticeUserName"));
    }

    // The modes are octal permission bits. 0640 and 0604 add reading for the group and for others,
    // and 0620 adds writing for the group without reading, which has to be refused just the same.
    // The last row is as open as 0644 but holds only a name, so it stays usable.
    void secretOthersCanRead_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("holdsSecret");
        QTest::addColumn<bool>("used");
        QTest::newRow("the user's alone") << 0600 << true << true;
        QTest::newRow("readable by the group") << 0640 << true << false;
        QTest::newRow("readable by others") << 0604 << true << false;
        QTest::newRow("writable by the group") << 0620 << true << false;
        QTest::newRow("no secret in it") << 0644 << false << true;
    }

    // As libpq does with a password file: the user's settings file holding
    // the secret is used for it only while nobody else may read or change
    // it; the message names the file and chmod 600, never the secret.
    void secretOthersCanRead() {
        QFETCH(int, mode);
        QFETCH(bool, holdsSecret);
        QFETCH(bool, used);
        QSettings user(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QuillFen"),
                       QStringLiteral("copy-custom-data"));
        const QString secret = QStringLiteral("own-secret");
        user.setValue(QStringLiteral("PracticeUserName"), QStringLiteral("override"));
        if (holdsSecret)
            user.setValue(QStringLiteral("PracticeLoginSecret"), secret);
        // The file has to be on disk with its contents before chmod can set the mode to be tested
        // on it.
        user.sync();
        // A scope guard, because a failing QVERIFY or QCOMPARE leaves the function early. Without
        // it the override and the test's secret would reach the tests that follow.
        const auto restore = qScopeGuard([&] {
            user.remove(QStringLiteral("PracticeUserName"));
            user.remove(QStringLiteral("PracticeLoginSecret"));
            user.sync();
        });
        QVERIFY(::chmod(QFile::encodeName(user.fileName()).constData(), mode_t(mode)) == 0);
        try {
            const engine::Login login = engine::practiceLogin();
            // Reached only when practiceLogin() didn't throw, so a row expecting a refusal fails
            // here. The catch branch does the reverse and fails a row that should have been
            // accepted.
            QVERIFY(used);
            QCOMPARE(login.userName, QStringLiteral("override"));
            // For the row without a secret of its own, the name still comes from the user's file
            // while the secret is taken from elsewhere: it must differ from the test's value and
            // not be empty.
            QCOMPARE(login.secret == secret, holdsSecret);
            QVERIFY(!login.secret.isEmpty());
        } catch (const engine::EngineError& error) {
            QVERIFY2(!used, qPrintable(error.text()));
            QVERIFY2(error.text().contains(QStringLiteral("chmod 600 ") + user.fileName()),
                     qPrintable(error.text()));
            QVERIFY(!error.text().contains(secret));
        }
    }

    // Only Char takes its size from the declaration; the other types report a fixed size whatever
    // the table. "Integer Primary Key" keeps the size 4 of a plain Integer but is reported as
    // AutoInc, so the key clause changes the type alone.
    void fieldDefinitions_data() {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<engine::FieldType>("type");
        QTest::addColumn<int>("size");
        QTest::newRow("char") << "Char(40)" << engine::FieldType::Alphanumeric << 40;
        QTest::newRow("char with space") << "Char(10 )" << engine::FieldType::Alphanumeric << 10;
        QTest::newRow("integer") << "Integer" << engine::FieldType::Integer << 4;
        QTest::newRow("row id") << "Integer Primary Key" << engine::FieldType::AutoInc << 4;
        QTest::newRow("date") << "Date" << engine::FieldType::Date << 4;
        QTest::newRow("logical") << "Logical" << engine::FieldType::Logical << 1;
        QTest::newRow("timestamp") << "Timestamp" << engine::FieldType::Timestamp << 8;
        QTest::newRow("double") << "Double" << engine::FieldType::Double << 8;
    }
    void fieldDefinitions() {
        QFETCH(QString, declared);
        QFETCH(engine::FieldType, type);
        QFETCH(int, size);
        QTemporaryDir dir;
        // Goes the whole way round: the declared text is written into a real table file, and the
        // type and size are then read back through a Connection and a Table. The table's ADI file
        // has to appear beside it.
        engine::createFreeTable(dir.path(), QStringLiteral("T"), {{QStringLiteral("F"), declared}});
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("T.ADI"))));
        engine::Connection connection;
        connection.setPath(dir.path());
        engine::Table table(connection);
        table.setTableName(QStringLiteral("T"));
        table.open();
        QCOMPARE(table.fieldCount(), 1);
        // Fields are counted from 1, not 0. In a table opened by itself the full name is the same
        // as the name.
        QCOMPARE(table.field(1).name, QStringLiteral("F"));
        QCOMPARE(table.field(1).fullName, QStringLiteral("F"));
        QCOMPARE(table.field(1).dataType, type);
        QCOMPARE(table.field(1).size, size);
    }

    // A dictionary is recognised by its path, and these rows are the ones where a loose test would
    // go astray. mwddf.add must count in spite of its case, while a folder called BROOK.ADDISON
    // has ".ADD" in its name and is still a folder, even with a dictionary inside it.
    void connectsFreeTablesAndDictionary_data() {
        QTest::addColumn<bool>("dictionary");
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("dictionaryFile");
        QTest::newRow("free tables") << false << ""
                                     << "";
        QTest::newRow("dictionary") << true << ""
                                    << "MWDDF.ADD";
        QTest::newRow("lower-case dictionary") << true << ""
                                               << "mwddf.add";
        QTest::newRow("folder named like a dictionary") << false << "BROOK.ADDISON"
                                                        << "";
        QTest::newRow("dictionary in such a folder") << true << "BROOK.ADDISON"
                                                     << "MWDDF.ADD";
    }
    void connectsFreeTablesAndDictionary() {
        QFETCH(bool, dictionary);
        QFETCH(QString, folderName);
        QFETCH(QString, dictionaryFile);
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).filePath(folderName);
        QVERIFY(QDir().mkpath(folder));
        engine::Connection connection;
        connection.setPath(buildPractice(folder, dictionary, dictionaryFile));
        connection.setLoginProvider(&engine::loginFromSettings);
        QCOMPARE(connection.isDictionary(), dictionary);
        // No connect() is called: running the first statement opens the connection, which is why
        // the provider has to be set by now. The insert also shows that the tables can be written,
        // not just listed.
        exec(connection, addScreen, {{"desc", "Halvorstream UB"}, {"typ", 1}});
        // The names come sorted and without a file ending, the same list whether the folder or the
        // dictionary supplied it.
        QCOMPARE(connection.tableNames(), QStringList({"MWCCD", "MWSCD", "MWSCR"}));
        QCOMPARE(rowCount(connection, QStringLiteral("MWSCR")), 1);
    }

    // secretSuffix is added to the right secret, so the first row is wrong by one character. The
    // other rows keep the right secret and change the name, so each refusal has a single cause.
    void wrongLoginRefused_data() {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("secretSuffix");
        QTest::newRow("wrong secret") << engine::practiceLogin().userName << "x";
        QTest::newRow("unknown user") << "nobody"
                                      << "";
        QTest::newRow("no user") << ""
                                 << "";
    }
    void wrongLoginRefused() {
        QFETCH(QString, userName);
        QFETCH(QString, secretSuffix);
        QTemporaryDir dir;
        const QString path = buildPractice(dir, true);
        // Taken after the dictionary is complete and compared at the end: a refused login may not
        // change the contents or time stamp of the files listed.
        const QStringList before = folderState(dir.path());
        const engine::Login login{userName, engine::practiceLogin().secret + secretSuffix};
        engine::Connection connection;
        connection.setPath(path);
        // The provider returns an optional, an empty one meaning that no login was given;
        // loginPrompt covers that case. The login is captured by value, so the lambda doesn't
        // depend on the local variable.
        connection.setLoginProvider([login](const QString&) { return std::optional(login); });
        try {
            connection.connect();
            QFAIL("the login was accepted");
        } catch (const engine::EngineError& error) {
            // The text is the same for a wrong secret and an unknown user, so the message doesn't
            // tell which of the two was wrong. It repeats the name but must not contain the
            // secret.
            QCOMPARE(error.message(), QStringLiteral("Login failed for user '%1'.").arg(userName));
            QVERIFY(!error.text().contains(login.secret));
        }
        QVERIFY(!connection.isConnected());
        QCOMPARE(folderState(dir.path()), before);
    }

    // An empty message means the login succeeds. Memory is in KiB: 1048577 is one above 1048576,
    // that is 1 GiB. With t=4 the work is still done, but the stored hash was made with t=1, so it
    // can't match and the login merely fails; t=5 is refused over its cost. The last row has a
    // high cost too, yet must be refused for its algorithm.
    void verifierCostBounded_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("message");
        const QString tooMuch = QStringLiteral("asks for more work than allowed");
        QTest::newRow("as written") << "$argon2id$v=19$m=8,t=1,p=1"
                                    << "";
        QTest::newRow("at the ceiling") << "$argon2id$v=19$m=8,t=4,p=1"
                                        << "Login failed";
        QTest::newRow("one pass too many") << "$argon2id$v=19$m=8,t=5,p=1" << tooMuch;
        QTest::newRow("endless passes") << "$argon2id$v=19$m=8,t=4294967295,p=1" << tooMuch;
        QTest::newRow("one KiB too many") << "$argon2id$v=19$m=1048577,t=1,p=1" << tooMuch;
        QTest::newRow("4 GiB") << "$argon2id$v=19$m=4194304,t=1,p=1" << tooMuch;
        QTest::newRow("another algorithm") << "$argon2i$v=19$m=8,t=9,p=1"
                                           << "is not an Argon2id verifier";
    }
    void verifierCostBounded() {
        QFETCH(QString, settings);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = buildPractice(dir, true);
        const QString verifier =
            dictionarySql(path, QStringLiteral("SELECT verifier FROM DictionaryUsers"))
                .first()
                .first()
                .toString();
        // "$argon2id$v=19$m=8,t=1,p=1$salt$hash": the settings are the first four parts.
        QCOMPARE(verifier.section(u'$', 0, 3), QStringLiteral("$argon2id$v=19$m=8,t=1,p=1"));
        // Only the settings are exchanged. Part 4 onwards, the salt and the hash, stays as it was,
        // so the row "as written" puts back the verifier unchanged and must still let the login
        // in.
        dictionarySql(path, QStringLiteral("UPDATE DictionaryUsers SET verifier = ?1"),
                      {settings + u'$' + verifier.section(u'$', 4)});
        const QStringList before = folderState(dir.path());
        engine::Connection connection;
        connection.setPath(path);
        connection.setLoginProvider(&engine::loginFromSettings);
        try {
            connection.connect();
            // No exception means the work was done and the login accepted, which is right only for
            // the row with no message. For the other rows the text must match, and the error must
            // name the dictionary.
            QVERIFY2(message.isEmpty(), "the login was checked");
        } catch (const engine::EngineError& error) {
            QVERIFY2(!message.isEmpty() && error.message().contains(message), error.what());
            QCOMPARE(error.object(), path);
        }
        QCOMPARE(folderState(dir.path()), before);
    }

    // Four rows name a place outside in the entry's text: going up, the parent folder itself,
    // backslashes instead of slashes, and an absolute path, where %1 stands for the outside
    // folder. LINKED.ADT looks like a plain file of the folder, so only following the link reveals
    // where it leads.
    void dictionaryEntryStaysInItsFolder_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("link");
        QTest::newRow("parent folder") << "../outside/OUTSIDE.ADT" << false;
        QTest::newRow("the parent itself") << ".." << false;
        QTest::newRow("Windows separators") << "..\\outside\\OUTSIDE.ADT" << false;
        QTest::newRow("absolute path") << "%1/OUTSIDE.ADT" << false;
        QTest::newRow("link leading out") << "LINKED.ADT" << true;
    }
    void dictionaryEntryStaysInItsFolder() {
        QFETCH(QString, fileName);
        QFETCH(bool, link);
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside"));
        const QString folder = dir.filePath(QStringLiteral("practice"));
        // The two folders are siblings, so "../outside" seen from the practice folder really
        // reaches the table made there. If it led nowhere, the refusal might just be a missing
        // file.
        QVERIFY(QDir().mkpath(outside) && QDir().mkpath(folder));
        engine::createFreeTable(outside, QStringLiteral("OUTSIDE"), {{"V", "Integer"}});
        const QString path = buildPractice(folder, true);
        if (link) {
            QVERIFY(QFile::link(outside + QStringLiteral("/OUTSIDE.ADT"),
                                QDir(folder).filePath(fileName)));
        }
        // Does nothing for rows without %1. The absolute path can't stand in the data table
        // because the temporary directory is made only when the test runs.
        fileName.replace(QStringLiteral("%1"), outside);
        // The entry is written into the dictionary by plain SQL, bypassing addDictionaryTable, so
        // it is the reading of the entry that gets tested.
        dictionarySql(path,
                      QStringLiteral("INSERT INTO DictionaryTables (name, file) VALUES "
                                     "('OUTSIDE', ?1)"),
                      {fileName});
        const QStringList before = folderState(outside);
        engine::Connection connection;
        connection.setPath(path);
        connection.setLoginProvider(&engine::loginFromSettings);
        try {
            // An insert rather than a select: had the entry been followed, the outside file would
            // change, and the comparison of folder states at the end would show it as well.
            exec(connection, {"Insert Into OUTSIDE (V) Values (1)"});
            QFAIL("the table outside was written");
        } catch (const engine::EngineError& error) {
            QVERIFY2(
                error.message().contains(
                    QStringLiteral("entry for table OUTSIDE leads out of its folder: ") + fileName),
                error.what());
            QCOMPARE(error.object(), path);
        }
        QCOMPARE(folderState(outside), before);
    }

    void loginPrompt_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("answered") << true;
        QTest::newRow("cancelled") << false;
    }
    void loginPrompt() {
        QFETCH(bool, answer);
        QTemporaryDir dir;
        engine::Connection connection;
        connection.setPath(buildPractice(dir, true));
        // The provider is asked while connect() runs. Returning nullopt is how a cancelled prompt
        // is reported, and it has to end in an EngineError with the connection still closed, not
        // in an attempt without a login.
        connection.setLoginProvider([answer](const QString&) -> std::optional<engine::Login> {
            return answer ? std::optional(engine::practiceLogin()) : std::nullopt;
        });
        if (answer) {
            connection.connect();
        } else {
            QVERIFY_THROWS_EXCEPTION(engine::EngineError, connection.connect());
        }
        QCOMPARE(connection.isConnected(), answer);
    }

    void connectErrors_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty path")
            << ""
            << "Must specify connection string before getting a server connection.";
        QTest::newRow("missing folder") << "/nonexistent/practice"
                                        << "/nonexistent/practice";
        QTest::newRow("missing dictionary") << "/nonexistent/MWDDF.ADD"
                                            << "/nonexistent/MWDDF.ADD";
    }
    void connectErrors() {
        QFETCH(QString, path);
        QFETCH(QString, text);
        engine::Connection connection;
        connection.setPath(path);
        try {
            connection.connect();
            QFAIL("connected");
        } catch (const engine::EngineError& error) {
            // With no path there is nothing to name, so the whole text is compared. The other rows
            // look only at object(), which must be the path that was asked for; the wording of the
            // message is left open.
            QVERIFY2(path.isEmpty() ? error.text() == text : error.object() == text, error.what());
        }
    }

    // The path is fixed as long as the connection is open. A refused setPath must leave the old
    // path in force, and disconnect() lifts the restriction. Nothing connects to /tmp; the test
    // only reads the path back.
    void pathChangeWhileConnectedRefused() {
        QTemporaryDir dir;
        engine::Connection connection;
        connection.setPath(buildPractice(dir));
        connection.connect();
        QVERIFY_THROWS_EXCEPTION(engine::EngineError, connection.setPath(QStringLiteral("/tmp")));
        QCOMPARE(connection.path(), dir.path());
        connection.disconnect();
        connection.setPath(QStringLiteral("/tmp"));
        QCOMPARE(connection.path(), QStringLiteral("/tmp"));
    }

    void namedParameters() {
        QTemporaryDir dir;
        engine::Connection connection;
        connection.setPath(buildPractice(dir));
        // Two rows that differ in "Screen Type" alone, so the query below finds exactly one of
        // them only if both of its parameters are bound. The name :typ is given with its colon and
        // desc without, and both forms must reach the same kind of parameter.
        for (int type : {1, 2}) {
            exec(connection, addScreen, {{":typ", type}, {"desc", "Halvorstream UB"}});
        }
        engine::Query query(connection);
        // The pieces of the list make one statement together. The parameters are then set in the
        // opposite order to their place in the text, so binding by position would be noticed.
        query.setSql({"Select *", "From MWSCR", "Where \"Description\" = :desc",
                      "and \"Screen Type\" = :typ"});
        query.setParam(QStringLiteral("typ"), 2);
        query.setParam(QStringLiteral("desc"), QStringLiteral("Halvorstream UB"));
        query.open();
        QCOMPARE(query.recordCount(), 1);
        QCOMPARE(query.fieldAsInteger(QStringLiteral("Screen Type")), 2);
        QCOMPARE(query.fieldAsInteger(QStringLiteral("Show")), 1);
        static const QRegularExpression dateTime(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
        QVERIFY(dateTime.match(query.fieldAsString(QStringLiteral("Date Modified"))).hasMatch());

        // Adding text closes an open query, since its rows no longer belong to the statement. The
        // new :width has been given no value, and opening must then throw rather than compare
        // "Width" with NULL, which would quietly find no row.
        query.addSql(QStringLiteral("and \"Width\" = :width"));
        QVERIFY(!query.isOpen());
        QVERIFY_THROWS_EXCEPTION(engine::EngineError, query.open());
    }

    void statementErrors_data() {
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code"); // SQLite's, 0 for the program's own
        // SQLite can take an unknown name in double quotes for a string literal. The misspelt
        // column would then be compared as plain text and the query would find nothing without
        // complaint, so the test insists on an error.
        QTest::newRow("misspelt column")
            << QStringList{"Select * From MWSCR Where \"Descriptoin\" = 'x'"} << "no such column"
            << SQLITE_ERROR;
        // Code 0 shows that the engine itself noticed the missing table, before SQLite could
        // return an error code of its own.
        QTest::newRow("missing table")
            << QStringList{"Select * From NOSUCH"} << "no such table" << 0;
        QTest::newRow("attach") << QStringList{"Attach Database 'x.db' As X"} << "not authorized"
                                << SQLITE_AUTH;
        QTest::newRow("column already there")
            << QStringList{"Alter Table MWCCD Add Column \"Case Number\" Char(10)"}
            << "duplicate column name" << SQLITE_ERROR;
    }
    void statementErrors() {
        QFETCH(QStringList, sql);
        QFETCH(QString, message);
        QFETCH(int, code);
        QTemporaryDir dir;
        engine::Connection connection;
        connection.setPath(buildPractice(dir));
        engine::Query query(connection);
        query.setSql(sql);
        try {
            query.open();
            QFAIL("the statement ran");
        } catch (const engine::EngineError& error) {
            QVERIFY2(error.message().contains(message), error.what());
            QCOMPARE(error.code(), code);
            // Only SQLITE_ERROR counts as a rejected statement: the misspelt column and the
            // duplicate one. The missing table (code 0) and the refused Attach (SQLITE_AUTH) are
            // errors of another kind, and callers can tell them apart by this.
            QCOMPARE(error.isRejectedStatement(), code == SQLITE_ERROR);
        }
    }

    // A table may be named with or without its file ending and in either case; all three spellings
    // must open the same table.
    void appendPostAssignsKey_data() {
        QTest::addColumn<QString>("tableName");
        QTest::newRow("name") << "MWSCR";
        QTest::newRow("file name") << "MWSCR.ADT";
        QTest::newRow("lower-case file name") << "mwscr.adt";
    }
    void appendPostAssignsKey() {
        QFETCH(QString, tableName);
        QTemporaryDir dir;
        engine::Connection connection;
        connection.setPath(buildPractice(dir));
        engine::Table table(connection);
        table.setTableName(tableName);
        table.open();
        // An open table can't be pointed at another one; the name is fixed until it is closed.
        QVERIFY_THROWS_EXCEPTION(engine::EngineError, table.setTableName(QStringLiteral("MWSCD")));
        QCOMPARE(table.columnNames().first(), QStringLiteral("Screen ID"));
        // findField ignores case and returns a position starting at 1, the number value() and
        // setValue() take. An unknown name gives nullopt, so the result may be dereferenced only
        // for columns known to exist, as below.
        QCOMPARE(table.findField(QStringLiteral("screen type")), std::optional<int>(3));
        QCOMPARE(table.findField(QStringLiteral("nothing")), std::nullopt);
        QList<qint64> keys;
        for (const QString description : {"first", "second"}) {
            table.append();
            table.setValue(*table.findField(QStringLiteral("DESCRIPTION")), description);
            table.setValue(*table.findField(QStringLiteral("Width")), 832);
            // post() writes the row and leaves the table standing on it, with the key the engine
            // assigned already readable in column 1. No second read of the table is needed to
            // learn it.
            table.post();
            QCOMPARE(table.value(1).typeId(), QMetaType::LongLong);
            keys << table.value(1).toLongLong();
            QCOMPARE(table.fieldAsString(QStringLiteral("description")), description);
        }
        // Only what callers need of the keys is checked: they are positive and the later one is
        // greater. Particular numbers are not promised here.
        QVERIFY(keys.at(0) > 0 && keys.at(1) > keys.at(0));
        QCOMPARE(table.recordCount(), 2);
        // Back on the first row: column 5, "Width", holds the 832 set above, and column 7, "Show",
        // was not set and has no default, so it reads as null.
        table.first();
        QCOMPARE(table.value(5), QVariant(qint64(832)));
        QVERIFY(table.value(7).isNull());
    }

    // A value set empty is written empty; a column never set takes its
    // default, and the key its row id.
    void postWritesTheColumnsSet() {
        QTemporaryDir dir;
        engine::createFreeTable(dir.path(), QStringLiteral("T"),
                                {{"ID", "Integer", true},
                                 {"Set", "Char(5) Default 'dflt'"},
                                 {"Unset", "Char(5) Default 'dflt'"}});
        engine::Connection connection;
        connection.setPath(dir.path());
        engine::Table table(connection);
        table.setTableName(QStringLiteral("T"));
        table.open();
        // Both defaults are the same text, so the two columns differ only in whether setValue was
        // called. The second round repeats this on a new row, where the marks of the first must
        // not linger, and shows the key going from 1 to 2.
        for (int round = 0; round < 2; ++round) {
            table.append();
            table.setValue(2, QVariant());
            table.post();
            QCOMPARE(table.value(1), QVariant(qint64(round + 1)));
            QVERIFY(table.value(2).isNull());
            QCOMPARE(table.value(3), QVariant(QStringLiteral("dflt")));
        }
    }

    // SQLite attaches ten databases to a connection unless built otherwise, and each table here is
    // a file of its own. Twelve tables therefore force the engine to detach some to reach the
    // others.
    void moreThanTenTables() {
        QTemporaryDir dir;
        QStringList names;
        for (int i = 1; i <= 12; ++i) {
            // Pads the number to two digits, T01 to T12. Table number i of the list gets the
            // single value i, so reading the wrong file would show in the value.
            names << QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'));
            engine::createFreeTable(dir.path(), names.last(), {{"V", "Integer"}});
        }
        engine::Connection connection;
        connection.setPath(dir.path());
        for (int i = 0; i < names.size(); ++i) {
            exec(connection, {"Insert Into " + names.at(i) + " (V) Values (:v)"}, {{"v", i}});
        }
        // T01 stays open through both rounds. When room is needed it must not be the table
        // detached, and it still has to deliver its row afterwards.
        engine::Table held(connection);
        held.setTableName(names.first());
        held.open();
        // Twice round, so tables detached to make room are attached again.
        for (int round = 0; round < 2; ++round) {
            // Goes from T12 back to T01. Each query ends with its pass of the loop, so its table
            // is free to be detached for a later one.
            for (int i = names.size() - 1; i >= 0; --i) {
                engine::Query query(connection);
                query.setSql({"Select V From " + names.at(i)});
                query.open();
                QCOMPARE(query.fieldAsInteger(QStringLiteral("V")), i);
            }
        }
        held.first();
        QCOMPARE(held.value(1), QVariant(qint64(0)));

        std::vector<std::unique_ptr<engine::Table>> open;
        // Opens T02 to T10, nine tables, which with the held T01 makes ten in use at once. None
        // can be detached to make room for T11, so opening it has to fail with an error.
        for (int i = 1; i < 10; ++i) {
            open.push_back(std::make_unique<engine::Table>(connection));
            open.back()->setTableName(names.at(i));
            open.back()->open();
        }
        engine::Table eleventh(connection);
        eleventh.setTableName(names.at(10));
        QVERIFY_THROWS_EXCEPTION(engine::EngineError, eleventh.open());
        // Closing one table is enough: its place goes to T11, whose single row is then found.
        open.back()->close();
        eleventh.open();
        QCOMPARE(eleventh.recordCount(), 1);
    }

    void lockedTableIsClearError() {
        QTemporaryDir dir;
        const QString folder = buildPractice(dir);
        engine::Connection writer;
        writer.setPath(folder);
        engine::Connection other;
        other.setPath(folder);
        // A short wait, 50 ms, so the expected failure comes quickly.
        other.setBusyTimeoutMs(50);
        {
            // Holds MWSCD for the writer until the block ends. It is not committed, so leaving the
            // block rolls the insert back and releases the table.
            engine::Transaction transaction(writer, {QStringLiteral("MWSCD")});
            exec(writer, {"Insert Into MWSCD (\"Screen ID\") Values (3)"});
            try {
                exec(other, {"Delete From MWSCD"});
                QFAIL("the locked table was written");
            } catch (const engine::EngineError& error) {
                QVERIFY2(error.message().contains("locked by another user"), error.what());
                // The error has to name the table, which the raw SQLite message "database is
                // locked" doesn't do.
                QCOMPARE(error.object(), QStringLiteral("MWSCD"));
            }
        }
        // The same statement that just failed now goes through, so the earlier failure left
        // nothing behind in the second connection.
        exec(other, {"Delete From MWSCD"});
    }

    void transactionLocksItsOwnTables_data() {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QString>("lockedElsewhere");
        QTest::addColumn<QString>("named"); // by the error; empty when the transaction begins
        // engineRow opens the row and fills in its "engine" column, which is why only the three
        // remaining values follow. Each case runs once per engine, and each expects the same table
        // to be named on both.
        for (const Engine engine : engines) {
            engineRow(engine, "second of two locked") << QStringList{"MWSCR", "MWSCD"} << "MWSCD"
                                                      << "MWSCD";
            engineRow(engine, "first of two locked") << QStringList{"MWSCR", "MWSCD"} << "MWSCR"
                                                     << "MWSCR";
            // The transaction asks for MWSCD while MWCCD is held elsewhere. As MWCCD isn't among
            // its tables, it must begin, so no name is expected.
            engineRow(engine, "only attached table locked") << QStringList{"MWSCD"} << "MWCCD"
                                                            << "";
        }
    }
    // Another writer holds one table; the transaction waits for it once and
    // names it alone, and a table it merely has attached (on a server, has
    // read) is no obstacle. Nothing of it is left behind: the tables are free
    // once the other writer ends.
    void transactionLocksItsOwnTables() {
        QFETCH(Engine, engine);
        QFETCH(QStringList, tables);
        QFETCH(QString, lockedElsewhere);
        QFETCH(QString, named);
        QTemporaryDir dir;
        // The test's own cluster is the server the login may go to.
        std::optional<engine::ChosenServer> chosen;
        if (engine == Engine::Server)
            chosen.emplace(engine::Location::parse(testCluster().url()));
        const QString folder =
            engine == Engine::Server ? buildServerPractice() : buildPractice(dir);
        engine::Connection connection;
        connection.setLoginProvider(&engine::loginFromSettings);
        connection.setPath(folder);
        connection.setBusyTimeoutMs(50);
        QCOMPARE(rowCount(connection, QStringLiteral("MWCCD")), 0); // attached from now on
        engine::Connection other;
        other.setLoginProvider(&engine::loginFromSettings);
        other.setPath(folder);
        // The other writer takes its table before the transaction under test begins and keeps it
        // until held.commit() in the catch block, or until the test ends in the row that expects
        // no conflict.
        engine::Transaction held(other, {lockedElsewhere});
        try {
            // The locks are taken by this constructor. In rows with an expected name it has to
            // throw here, so the insert below is reached only when all the tables were free.
            engine::Transaction transaction(connection, tables);
            exec(connection, {"Insert Into MWSCD (\"Screen ID\") Values (3)"});
            transaction.commit();
            QVERIFY2(named.isEmpty(), "a locked table was written");
            QCOMPARE(rowCount(connection, QStringLiteral("MWSCD")), 1);
        } catch (const engine::EngineError& error) {
            if (engine == Engine::Server) {
                // 55P03 is PostgreSQL's lock_not_available. Here object() names the table, whereas
                // on files the name is part of the text; isBusy() is the question that gets the
                // same answer from both engines.
                QCOMPARE(error.sqlState(), QStringLiteral("55P03"));
                QCOMPARE(error.object(), named);
                QVERIFY(!error.isRejectedStatement());
                QVERIFY(error.isBusy());
            } else {
                QCOMPARE(
                    error.text(),
                    QStringLiteral("The table is locked by another user: database is locked (%1)")
                        .arg(named));
                // SQLite may return an extended code with the primary one in its low byte.
                // SQLITE_BUSY_SNAPSHOT, for example, is 517, or 2 * 256 + 5, and masking leaves
                // the 5 of SQLITE_BUSY.
                QCOMPARE(error.code() & 0xff, SQLITE_BUSY);
                QVERIFY(error.isBusy());
            }
            // A transaction that failed to begin must not leave the connection inside one, nor
            // keep the tables it had already locked. Once the other writer is done, the same set
            // can be locked on the same connection.
            QVERIFY(!connection.inTransaction());
            held.commit();
            engine::Transaction transaction(connection, tables);
            transaction.commit();
        }
    }

    void backendAnswersWhatItCan_data() {
        QTest::addColumn<Engine>("engine");
        for (const Engine engine : engines)
            engineRow(engine, "a data set");
    }
    // What one engine alone does is asked of the back end, never cast to:
    // table files of one over files, the database's schemas of one on a
    // server, and neither of the other's.
    void backendAnswersWhatItCan() {
        QFETCH(Engine, engine);
        QTemporaryDir dir;
        std::optional<engine::ChosenServer> chosen;
        if (engine == Engine::Server)
            chosen.emplace(engine::Location::parse(testCluster().url()));
        const QString folder =
            engine == Engine::Server ? buildServerPractice() : buildPractice(dir);
        engine::Connection connection;
        connection.setLoginProvider(&engine::loginFromSettings);
        connection.setPath(folder);
        engine::Backend& backend = connection.backend();
        // Exactly one of the two pointers is set, depending on the engine, so a caller tests the
        // pointer and needs no knowledge of the back end's type.
        QCOMPARE(backend.files() != nullptr, engine == Engine::Files);
        QCOMPARE(backend.schemas() != nullptr, engine == Engine::Server);
        if (engine::TableFiles* files = backend.files())
            QCOMPARE(files->tableFile(QStringLiteral("MWSCR")), dir.filePath("MWSCR.ADT"));
        // The lower-case name must find the table and come back in the spelling the database
        // holds, MWSCR.
        if (engine::ServerSchemas* schemas = backend.schemas())
            QCOMPARE(
                schemas->tableIn(connection.location().server().schema, QStringLiteral("mwscr")),
                QStringLiteral("MWSCR"));
    }

    // A schema with its table and rows made all at once, in a transaction
    // of its own or inside the running one: a name the database has
    // already makes nothing and leaves the running transaction as it was;
    // rolled back, the schema goes with the rest.
    void schemaMadeOnceWithItsRows() {
        // Stays in scope for the whole test, since the connections below may sign in to this
        // server only while it is the chosen one.
        const engine::ChosenServer chosen(engine::Location::parse(testCluster().url()));
        const QString folder = buildServerPractice();
        engine::Connection connection;
        connection.setLoginProvider(&engine::loginFromSettings);
        connection.setPath(folder);
        engine::ServerSchemas* schemas = connection.backend().schemas();
        QVERIFY(schemas);
        // The schemas made below take this unique name as their prefix, for example
        // practice_5_alone, so they can't collide with those of another test in the same database.
        const QString base = connection.location().server().schema;
        const QStringList columns{QStringLiteral("key"), QStringLiteral("value")};
        // The null QString in the second row is to be stored as NULL, not as an empty text; the
        // expected "b=null" further down depends on it.
        const QList<QStringList> rows{{QStringLiteral("a"), QStringLiteral("1")},
                                      {QStringLiteral("b"), QString()}};
        // Reads the table back as texts like "a=1". toString returns its fallback, "null", when
        // the JSON value isn't a string, so a NULL and an empty text stay distinguishable.
        const auto keys = [&](const QString& schema) {
            QStringList found;
            for (const QJsonObject& row : schemas->rows(schema, QStringLiteral("m")))
                found << row.value(QStringLiteral("key")).toString() + u'=' +
                             row.value(QStringLiteral("value")).toString(QStringLiteral("null"));
            return found;
        };
        const QString alone = base + QStringLiteral("_alone");
        QVERIFY(schemas->createSchema(alone, QStringLiteral("m"), columns, rows));
        // The second call reports false and must leave the existing schema alone: it passes no
        // rows, and the two of the first call are still there afterwards.
        QVERIFY(!schemas->createSchema(alone, QStringLiteral("m"), columns, {}));
        QCOMPARE(keys(alone), QStringList({"a=1", "b=null"}));

        const QString inside = base + QStringLiteral("_inside");
        {
            engine::Transaction transaction(connection, {QStringLiteral("MWSCR")});
            QVERIFY(schemas->createSchema(inside, QStringLiteral("m"), columns, rows));
            // In PostgreSQL a failed statement makes the rest of its transaction unusable. Finding
            // the name taken therefore must not surface as such a failure here, or the insert and
            // the commit that follow could not succeed.
            QVERIFY(!schemas->createSchema(alone, QStringLiteral("m"), columns, rows));
            schemas->insertRows(inside, QStringLiteral("m"), columns,
                                {{QStringLiteral("c"), QStringLiteral("3")}});
            transaction.commit();
        }
        QCOMPARE(keys(inside), QStringList({"a=1", "b=null", "c=3"}));
        QCOMPARE(keys(alone), QStringList({"a=1", "b=null"}));

        const QString undone = base + QStringLiteral("_undone");
        {
            // Ends without commit(), so the schema made inside is rolled back, and schemaNames
            // then finds nothing under that name while the committed one is still listed.
            engine::Transaction transaction(connection, {QStringLiteral("MWSCR")});
            QVERIFY(schemas->createSchema(undone, QStringLiteral("m"), columns, rows));
        }
        QCOMPARE(schemas->schemaNames(undone), QStringList());
        QCOMPARE(schemas->schemaNames(inside), QStringList({inside}));
    }

    void rowsCompared_data() {
        QTest::addColumn<Engine>("sourceEngine");
        QTest::addColumn<Engine>("engine");
        // Each row's "Field Name" ("-" for none), and "@DATE" for its
        // "Created" when it is not the usual one.
        QTest::addColumn<QStringList>("sourceRows");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<qint64>>("counts"); // matching, differing, missing, extra
        // The figures follow one rule. Equal rows are paired off first, counting repeats; of what
        // is left, as many as both sides have are "differing", the surplus of the source is
        // "missing" and the surplus here is "extra". {A, B, C, D} against {A, X} pairs off A,
        // leaves three against one, and gives 1 matching, 1 differing, 2 missing. {A, A, B}
        // against {A, B, B} pairs off A and B and leaves one each: 2 matching, 1 differing.
        const QStringList master{"A", "B", "C", "D"};
        const struct {
            const char* name;
            QStringList source;
            QStringList here;
            QList<qint64> counts;
        } cases[] = {
            {"the same rows", master, master, {4, 0, 0, 0}},
            {"in another order", master, {"D", "C", "B", "A"}, {4, 0, 0, 0}},
            {"one changed", master, {"A", "B", "X", "D"}, {3, 1, 0, 0}},
            {"a date changed", master, {"A", "B@2025-01-02", "C", "D"}, {3, 1, 0, 0}},
            {"one missing", master, {"A", "B", "C"}, {3, 0, 1, 0}},
            {"one extra", master, {"A", "B", "C", "D", "E"}, {4, 0, 0, 1}},
            {"an older, shorter screen", master, {"A", "X"}, {1, 1, 2, 0}},
            {"none here", master, {}, {0, 0, 4, 0}},
            {"empty values alike", {"A", "-"}, {"-", "A"}, {2, 0, 0, 0}},
            {"a row twice", {"A", "A", "B"}, {"A", "B", "B"}, {2, 1, 0, 0}},
        };
        const struct {
            Engine source;
            Engine here;
            const char* name;
        } pairs[] = {{Engine::Files, Engine::Files, "files"},
                     {Engine::Server, Engine::Server, "one database"},
                     {Engine::Files, Engine::Server, "files to a server"},
                     {Engine::Server, Engine::Files, "a server to files"}};
        // Crosses the ten cases with the four pairs of engines, forty rows in all. The expected
        // counts belong to the case alone, so the comparison inside the engine and the one in the
        // program are held to the same numbers.
        for (const auto& pair : pairs) {
            for (const auto& c : cases)
                QTest::addRow("%s, %s", c.name, pair.name)
                    << pair.source << pair.here << c.source << c.here << c.counts;
        }
    }
    // A table's rows of one key here against another connection's of
    // another key, row for row whatever their order, every column but the
    // key by position; the rows of other keys left out. Inside the engine
    // where it reaches both tables, in the program where not: the same
    // counts.
    void rowsCompared() {
        QFETCH(Engine, sourceEngine);
        QFETCH(Engine, engine);
        QFETCH(QStringList, sourceRows);
        QFETCH(QStringList, rows);
        QFETCH(QList<qint64>, counts);
        const engine::ChosenServer chosen(engine::Location::parse(testCluster().url()));
        QTemporaryDir sourceDir;
        QTemporaryDir dir;
        // Files go into the directory given, a separate one for each side so that two sets of
        // files don't overwrite each other. A server practice gets its own schema and needs no
        // directory.
        const auto build = [](Engine e, const QTemporaryDir& in) {
            return e == Engine::Server ? buildServerPractice() : buildPractice(in);
        };
        engine::Connection source;
        engine::Connection here;
        for (engine::Connection* c : {&source, &here}) {
            c->setLoginProvider(&engine::loginFromSettings);
            c->setPath(c == &source ? build(sourceEngine, sourceDir) : build(engine, dir));
        }
        const auto insert = [](engine::Connection& connection, int id, const QStringList& values) {
            for (const QString& value : values) {
                // Splits "B@2025-01-02" into the name B and the date. Without an @ the second part
                // is empty and the usual date is used. A lone "-" becomes a null name, which must
                // match another null when the rows are compared.
                const QString name = value.section(u'@', 0, 0);
                const QString date = value.section(u'@', 1);
                exec(connection,
                     {"Insert Into MWSCD (\"Screen ID\", \"Field Name\", \"Created\") Values "
                      "(:id, :name, :created)"},
                     {{"id", id},
                      {"name", name == u"-" ? QVariant() : QVariant(name)},
                      {"created",
                       QDate::fromString(date.isEmpty() ? QStringLiteral("2024-03-11") : date,
                                         Qt::ISODate)}});
            }
        };
        // The source's rows are filed under screen 4 and those here under 7, so a comparison that
        // included the key column would find no two rows equal.
        insert(source, 4, sourceRows);
        insert(here, 7, rows);
        // Rows of other screens, on either side, are no part of it.
        insert(source, 7, {"Z"});
        // The keys are swapped on purpose for these rows: the source has one under 7 and this side
        // two under 4, one of them an "A". Mixing up the keys, or ignoring them, would change the
        // counts.
        insert(here, 4, {"Y", "A"});
        // The two numbers are the source's key and then this side's, matching the inserts above.
        const engine::RowComparison compared =
            here.compareRows(source, {QStringLiteral("MWSCD"), QStringLiteral("Screen ID"), 4, 7});
        // The extra parentheses keep the preprocessor from taking the commas inside the braces for
        // separate arguments of QCOMPARE.
        QCOMPARE((QList<qint64>{compared.matching, compared.differing, compared.missing,
                                compared.extra}),
                 counts);
        // rows() is the number of rows that don't agree, everything but the matching ones: for {1,
        // 1, 2, 0} that is 1 + 2 + 0 = 3.
        QCOMPARE(compared.rows(), counts[1] + counts[2] + counts[3]);
    }

    void notADatabase() {
        QTemporaryDir dir;
        QFile junk(dir.filePath(QStringLiteral("JUNK.ADT")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // The name marks the file as a table, so the engine finds it and tries to open it. The
        // content lacks SQLite's header, and the error must carry the file's path rather than only
        // SQLite's short message.
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        engine::Connection connection;
        connection.setPath(dir.path());
        try {
            exec(connection, {"Select * From JUNK"});
            QFAIL("the file was read");
        } catch (const engine::EngineError& error) {
            QCOMPARE(error.object(), junk.fileName());
            QVERIFY2(error.message().contains("not a database"), error.what());
        }
    }

    void transactionEnd_data() {
        QTest::addColumn<bool>("commit");
        QTest::newRow("rolled back") << false;
        QTest::newRow("committed") << true;
    }
    void transactionEnd() {
        QFETCH(bool, commit);
        QTemporaryDir dir;
        engine::Connection connection;
        connection.setPath(buildPractice(dir));
        // Written before the transaction begins, so it is there whatever becomes of the
        // transaction.
        exec(connection, {"Insert Into MWSCD (\"Screen ID\", \"Field Name\") Values (4, 'a')"});
        {
            engine::Transaction transaction(connection, {"MWSCD"});
            exec(connection, {"Delete From MWSCD Where \"Screen ID\" = :id"}, {{"id", 4}});
            exec(connection, {"Insert Into MWSCD (\"Screen ID\") Values (5)"});
            exec(connection, {"Insert Into MWSCD (\"Screen ID\") Values (6)"});
            // Without commit() the end of the block undoes the delete and both inserts, leaving
            // the one row from before. With it, rows 5 and 6 replace row 4, which makes two.
            if (commit) {
                transaction.commit();
            }
        }
        QVERIFY(!connection.inTransaction());
        QCOMPARE(rowCount(connection, QStringLiteral("MWSCD")), commit ? 2 : 1);
    }

    void alterAttachedTableAndDisconnect() {
        QTemporaryDir dir;
        engine::Connection connection;
        connection.setPath(buildPractice(dir));
        // Reading MWCCD first attaches its file, so the Alter below changes a table the connection
        // already knows. The Table opened afterwards has to show the new column and its type, not
        // a remembered list.
        engine::Query count(connection);
        count.setSql({"Select count(*) As N From MWCCD"});
        count.open();
        exec(connection, {"ALTER TABLE MWCCD ADD COLUMN \"Admit Date\" Date"});
        engine::Table table(connection);
        table.setTableName(QStringLiteral("MWCCD.ADT"));
        table.open();
        QCOMPARE(table.columnNames(), QStringList({"Case Number", "Admit Date"}));
        QCOMPARE(table.field(2).dataType, engine::FieldType::Date);
        // Disconnecting closes whatever was still open on the connection, the table as well as the
        // query, though neither was told to close.
        connection.disconnect();
        QVERIFY(!table.isOpen() && !count.isOpen());
    }

    void leftoverFileChangesHeldToTheFolder_data() {
        QTest::addColumn<QString>("target");  // relative to the data folder; "/" outside it
        QTest::addColumn<bool>("replaced");   // else removed
        QTest::addColumn<bool>("asRecorded"); // a removed file as it was when staged
        QTest::addColumn<bool>("made");
        // The rows cover both kinds of change. A target inside the folder is replaced, or removed
        // if its digest is still the recorded one; with another digest the file has changed since
        // and is kept. Going up, an absolute path and a path through a link must have no effect,
        // even with the right digest.
        QTest::newRow("put in place") << "UReports/report.mre" << true << true << true;
        QTest::newRow("removed as recorded") << "UReports/report.mre" << false << true << true;
        QTest::newRow("changed since, kept") << "UReports/report.mre" << false << false << false;
        QTest::newRow("up and out") << "../report.mre" << true << true << false;
        QTest::newRow("an absolute path") << "/" << true << true << false;
        QTest::newRow("through a link") << "Linked/report.mre" << true << true << false;
        QTest::newRow("a link's target removed") << "Linked/report.mre" << false << true << false;
    }

    // The file changes that a writer which has gone committed, recorded in
    // the main database it left in the folder, are made by the next writer
    // there, once; a record naming a file outside the folder or behind a
    // link, as a careless or hostile one would, is passed over. The file
    // left behind goes either way.
    void leftoverFileChangesHeldToTheFolder() {
        QFETCH(QString, target);
        QFETCH(bool, replaced);
        QFETCH(bool, asRecorded);
        QFETCH(bool, made);
        QTemporaryDir dir;
        QTemporaryDir outside;
        // The data folder lies one level down, so "../report.mre" still ends up in this test's own
        // temporary directory.
        const QString folder = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/UReports")));
        buildPractice(folder);
        // Linked is a folder link to the other temporary directory. A path through it looks as if
        // it stayed inside the data folder, and only the link gives it away.
        QVERIFY(QFile::link(outside.path(), folder + QStringLiteral("/Linked")));
        // path is where the file really is and is used to check it afterwards; relative is what
        // goes into the record. For "/" both are the same absolute path.
        const QString path = target == u"/" ? outside.filePath(QStringLiteral("report.mre"))
                                            : QDir::cleanPath(folder + u'/' + target);
        const QString relative = target == u"/" ? path : target;
        const QByteArray before = "the report as it was\n";
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(before);
        // Closed before its digest is taken below, as bytes still in the buffer would be missing
        // from the hash.
        old.close();
        QString staged;
        if (replaced) {
            // The staged file lies next to its target: UReports/report.mre gives
            // UReports/.copydata-planted-1.staged. For the absolute target this path is absolute
            // too, so it mustn't be joined to the folder.
            staged = QFileInfo(relative).path() + QStringLiteral("/.copydata-planted-1.staged");
            QFile file(QDir::isAbsolutePath(staged) ? staged : folder + u'/' + staged);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("the report put in place\n");
        }
        const QString leftover = folder + QStringLiteral("/.copydata-planted.tmp");
        {
            // The record imitates what a departed writer leaves, so the table's name and its
            // columns must be those the engine looks for. The block closes the file before the
            // next connection finds it.
            engine::EngineFile record(leftover, engine::EngineFile::Mode::Create);
            record.exec(QStringLiteral("CREATE TABLE copydata_changes (target TEXT NOT NULL, "
                                       "staged TEXT, expected TEXT)"));
            // A NULL in staged stands for a removal. The digest says what the target looked like
            // when the change was staged, and a different one holds a removal back.
            record.exec(QStringLiteral("INSERT INTO copydata_changes VALUES (?1, ?2, ?3)"),
                        {relative, staged.isEmpty() ? QVariant() : staged,
                         asRecorded ? fileDigest(path) : QStringLiteral("another digest")});
        }

        engine::Connection next;
        next.setPath(folder);
        // Set before connect(), because connecting is already the step that deals with what the
        // last writer left: the leftover file is gone straight afterwards, in the refused rows
        // too.
        next.setAtomicAcrossTables(true);
        next.connect();
        QVERIFY(!QFileInfo::exists(leftover));
        QFile now(path);
        if (made && !replaced) {
            QVERIFY(!now.exists());
            return;
        }
        QVERIFY(now.open(QIODevice::ReadOnly));
        // Not made means the old text is still there unchanged, whether the target was to be
        // replaced or removed.
        QCOMPARE(now.readAll(), made ? QByteArray("the report put in place\n") : before);
    }
    void rowsDigestEitherWay_data() {
        QTest::addColumn<QString>("made");   // table T, in a rollback journal
        QTest::addColumn<QString>("change"); // a change of one row of it
        // A prefix for the inserts below that counts from 1 to the number filled in for %1, one
        // row per number.
        const QString rows = QStringLiteral(
            "With Recursive n(i) As (Select 1 Union All Select i + 1 From n Where i < %1) ");
        // Aims at each way a value can be stored. Column a runs through negative and positive
        // numbers, -72 for i = 81 and 1234495 for i = 82. b has texts with a zero byte in the
        // middle, which a reader stopping there would cut short. c mixes whole numbers and
        // fractions in a Double column, '12' in e becomes a number, and f holds nulls, -0.0 and
        // multiples of 2^48, too big for six bytes.
        QTest::newRow("values of every kind")
            << "Create Table T (a Integer, b Char(20), c Double, d Blob, e Numeric, f); " +
                   rows.arg(3000) +
                   "Insert Into T Select i * 1234567 - 99999999, Case When i % 11 = 0 Then "
                   "Cast(x'610062' As Text) Else 'text ' || i End, Case When i % 3 = 0 Then i "
                   "Else i / 7.0 End, Case When i % 5 = 0 Then randomblob(i % 50) End, Case When "
                   "i % 2 = 0 Then '12' Else 3.5 End, Case When i % 7 = 0 Then Null When i % 7 = "
                   "1 Then -0.0 Else 281474976710656 * i End From n"
            << "Update T Set b = 'changed' Where rowid = 1500";
        // Such a key is the row id itself, and the stored record has only a NULL in its place. A
        // reader of the pages has to fill in the row id to agree with a statement. The change hits
        // id 9, the third row.
        QTest::newRow("an INTEGER PRIMARY KEY")
            << "Create Table T (id Integer Primary Key, v Char(10)); " + rows.arg(6000) +
                   "Insert Into T Select i * 3, 'v' || i From n"
            << "Update T Set v = Null Where id = 9";
        // With Desc directly after Primary Key, SQLite doesn't make the column an alias of the row
        // id. It is stored like any other, and the key gets an index of its own in the same file.
        QTest::newRow("a key with an index of its own")
            << "Create Table T (id Integer Primary Key Desc, v); " + rows.arg(3000) +
                   "Insert Into T Select i, i From n"
            << "Delete From T Where id = 2999";
        // Adding a column doesn't rewrite the rows, so the older records end before c and d, every
        // tenth has both, and the last 500 were written complete. The change gives row 5 a value
        // in d while c stays NULL, a gap that has to count.
        QTest::newRow("columns added after rows, a value in some")
            << "Create Table T (a, b Char(8)); " + rows.arg(4000) +
                   "Insert Into T Select i, 'b' || i From n; Alter Table T Add Column c Char(5); "
                   "Alter Table T Add Column d Double; Update T Set c = 'x', d = 2 Where rowid % "
                   "10 = 0; " +
                   rows.arg(500) + "Insert Into T Select i, i, i, i From n"
            << "Update T Set d = 3 Where rowid = 5";
        // Rows from before the Alter have no z in their record but read as 7, so page reading must
        // supply the default. The change stores a real NULL in row 3, which mustn't be taken for
        // the missing value.
        QTest::newRow("a column added with a default")
            << "Create Table T (a Char(40)); " + rows.arg(8000) +
                   "Insert Into T Select 'row ' || i From n; Alter Table T Add Column z Integer "
                   "Default 7"
            << "Update T Set z = Null Where rowid = 3";
        // Texts of over 9000 characters and blobs of up to 5000 + 200 * 37 = 12400 bytes don't fit
        // into a page of the usual 4096. SQLite continues them on overflow pages, which a page
        // reader has to follow.
        QTest::newRow("values longer than a page")
            << "Create Table T (a, b Blob); " + rows.arg(200) +
                   "Insert Into T Select printf('%.*c', 9000 + i, 'x'), randomblob(5000 + i * 37) "
                   "From n"
            << "Update T Set b = zeroblob(6000) Where rowid = 100";
        QTest::newRow("a deep tree of small pages")
            << "Pragma page_size = 512; Create Table T (a Integer, b Char(8)); " + rows.arg(20000) +
                   "Insert Into T Select i, 'b' || i From n"
            << "Delete From T Where rowid = 12345";
        // 65536 doesn't fit the two-byte field in the file's header, where SQLite writes 1 for it.
        // Reading the field literally would give a page size of one byte.
        QTest::newRow("pages of 64 KiB")
            << "Pragma page_size = 65536; Create Table T (a Integer, b Char(60)); " +
                   rows.arg(20000) + "Insert Into T Select i, printf('%.60c', 'y') From n"
            << "Update T Set a = -a Where rowid = 20000";
        // An auto-vacuum file has pointer-map pages among the others, which belong to no table.
        // Deleting every third row leaves gaps in the row ids and unused space inside the pages.
        QTest::newRow("free pages, auto-vacuum")
            << "Pragma auto_vacuum = Full; Create Table T (a Integer, b Char(40)); " +
                   rows.arg(5000) +
                   "Insert Into T Select i, printf('%.40c', 'z') From n; Delete From T Where "
                   "rowid % 3 = 0"
            << "Insert Into T Values (1, 'later')";
        // A table without row ids is kept as an index tree ordered by its key, so its pages are
        // laid out differently from those of an ordinary table; the digest must still come out
        // alike.
        QTest::newRow("without row ids")
            << "Create Table T (k Integer Primary Key, v) Without Rowid; " + rows.arg(6000) +
                   "Insert Into T Select i, i From n"
            << "Update T Set v = 0 Where k = 7";
    }

    // A table's rows digest alike whether they are read from the pages of a
    // file in a rollback journal, as a large table is, or through a
    // statement, as from the same file in WAL mode; inside the transaction
    // that changed them as after it; a column added without a default
    // leaves them as they were; any changed row changes them.
    void rowsDigestEitherWay() {
        QFETCH(QString, made);
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("T.ADT"));
        {
            engine::EngineFile table(file, engine::EngineFile::Mode::Create);
            char* error = nullptr;
            // sqlite3_exec is used because the text holds several statements and it runs them one
            // after another.
            QVERIFY2(sqlite3_exec(table.handle().get(), made.toUtf8().constData(), nullptr, nullptr,
                                  &error) == SQLITE_OK,
                     error);
            // The pages are read directly only for a large table. A row whose file had shrunk
            // below 16 pages fails here instead of passing without having tested that reading.
            QVERIFY(table.exec(QStringLiteral("Pragma page_count")).first().value(0).toInt() >= 16);
        }
        // Opens a new connection each time, so each digest comes from the file as it is now and
        // not from anything an earlier connection remembers. Only the rows part is taken; other
        // parts of the digest may differ after the Alter.
        const auto rowsOf = [&dir] {
            engine::Connection connection;
            connection.setPath(dir.path());
            return engine::TableDigest::fromText(
                       connection.backend().tableDigest(QStringLiteral("T")))
                ->parts.value(engine::TableDigest::rows);
        };
        const QString before = rowsOf();
        QString inside;
        {
            engine::Connection connection;
            connection.setPath(dir.path());
            engine::Transaction transaction(connection, {QStringLiteral("T")});
            exec(connection, {change});
            // Taken before the commit, on the connection that made the change, so the digest must
            // include what this transaction has written so far.
            inside =
                engine::TableDigest::fromText(connection.backend().tableDigest(QStringLiteral("T")))
                    ->parts.value(engine::TableDigest::rows);
            transaction.commit();
        }
        const QString after = rowsOf();
        // The journal mode is stored in the file and outlives this handle, so the next rowsOf()
        // meets a WAL file. The mode is set back afterwards, so the last digest is taken from a
        // rollback-journal file again.
        engine::EngineFile(file, engine::EngineFile::Mode::Write)
            .exec(QStringLiteral("Pragma journal_mode = WAL"));
        const QString wal = rowsOf();
        engine::EngineFile(file, engine::EngineFile::Mode::Write)
            .exec(QStringLiteral("Pragma journal_mode = Delete"));
        // The new column has no default, so the existing rows read NULL in it. NULLs at the end of
        // a row don't enter the digest, and it has to stay the same.
        engine::EngineFile(file, engine::EngineFile::Mode::Write)
            .exec(QStringLiteral("Alter Table T Add Column added Char(3)"));
        const QString added = rowsOf();
        // The digest text is looked up by name, and a missing part would come back empty. Without
        // this check the equalities below could hold between empty strings.
        QVERIFY(!before.isEmpty());
        // Shows that the digest notices the change at all. The three equalities after it would
        // hold just as well for a digest that was the same for any table.
        QVERIFY(before != after);
        QCOMPARE(inside, after);
        QCOMPARE(wal, after);
        QCOMPARE(added, after);
    }
    void rowsDigestAsBackupsHoldIt_data() {
        QTest::addColumn<bool>("wal"); // read through a statement rather than from the pages
        QTest::newRow("from the pages") << false;
        QTest::newRow("through a statement") << true;
    }

    // The rows part as backups taken earlier recorded it: the value made by
    // an implementation of its stream of its own (BLAKE2b-256 of the kind,
    // then each row's row id and values up to the last that is not NULL),
    // so that no change of the reading changes what a restore compares.
    void rowsDigestAsBackupsHoldIt() {
        QFETCH(bool, wal);
        QTemporaryDir dir;
        {
            engine::EngineFile table(dir.filePath(QStringLiteral("T.ADT")),
                                     engine::EngineFile::Mode::Create);
            // Set while the file is still empty; the mode stays with the file, so the connection
            // below reads it through a statement.
            if (wal)
                table.exec(QStringLiteral("Pragma journal_mode = WAL"));
            char* error = nullptr;
            QVERIFY2(
                sqlite3_exec(
                    table.handle().get(),
                    "Create Table T (id Integer Primary Key, a Integer, b Double, c Char(20), d "
                    "Blob, e); With Recursive n(i) As (Select 1 Union All Select i + 1 From n "
                    "Where "
                    "i < 20000) Insert Into T Select i * 3, i * 1234567 - 99999999, Case When i % "
                    "3 "
                    "= 0 Then i Else i / 7.0 End, 'text ' || i, Case When i % 5 = 0 Then "
                    "Cast(printf('%04x', i) As Blob) End, Case When i % 7 = 0 Then 'e' End From n",
                    nullptr, nullptr, &error) == SQLITE_OK,
                error);
        }
        engine::Connection connection;
        connection.setPath(dir.path());
        // Both rows expect the same figure, so the two ways of reading are tied to a fixed value
        // and not just to each other. It belongs to exactly the rows inserted above, in which d
        // and e are often NULL: row 1 ends at c, row 5 at d and row 7 at e, which also pins down
        // how trailing NULLs are left out.
        QCOMPARE(
            engine::TableDigest::fromText(connection.backend().tableDigest(QStringLiteral("T")))
                ->parts.value(engine::TableDigest::rows),
            QStringLiteral("beff1c2c555c20d7367bb113c36e634b32ede9078830570573892f666b9e9d60"));
    }
    void tableFileCopied_data() {
        QTest::addColumn<bool>("wal"); // the file in WAL mode, its latest rows in its WAL alone
        QTest::newRow("rollback journal") << false;
        QTest::newRow("WAL mode, rows in its WAL") << true;
    }

    // A backup's copy of a table file: the rows as a reader sees them, a
    // sound file, the digest returned that of the copy's bytes; from a file
    // in a rollback journal, its bytes as they are. A file there already is
    // never written over.
    void tableFileCopied() {
        QFETCH(bool, wal);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("T.ADT"));
        // This handle stays open to the end of the test. Closing the last connection to a WAL file
        // moves the WAL's contents into the main file, and the case to be tested would be gone.
        engine::EngineFile table(file, engine::EngineFile::Mode::Create);
        table.exec(QStringLiteral("Create Table T (k Integer Primary Key, v Text)"));
        if (wal) {
            table.exec(QStringLiteral("Pragma journal_mode = WAL"));
            // Turns off the automatic checkpoint, so the rows inserted next stay in the WAL and a
            // plain copy of the main file would lack them.
            table.exec(QStringLiteral("Pragma wal_autocheckpoint = 0"));
        }
        // Over a few megabytes: copied and hashed in parts.
        table.exec(QStringLiteral("With Recursive n(i) As (Select 1 Union All Select i + 1 From n "
                                  "Where i < 30000) Insert Into T Select i, printf('row %d %.90c', "
                                  "i, 'x') From n"));
        const auto rowsOf = [](const QString& path) {
            engine::EngineFile read(path, engine::EngineFile::Mode::Read);
            // Reduces the table to one row: the number of rows, the sum of the keys and all texts
            // joined together, so a lost or altered row shows in the comparison.
            return read.exec(QStringLiteral("Select count(*), sum(k), group_concat(v) From T"));
        };
        const QString copy = dir.filePath(QStringLiteral("copy/T.ADT"));
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        const QString digest = engine::TableFiles::copyFile(file, copy);
        QCOMPARE(digest, fileDigest(copy));
        QCOMPARE(rowsOf(copy), rowsOf(file));
        QCOMPARE(rowsOf(copy).first().value(0).toInt(), 30000);
        // 30000 rows with about 100 characters of text each come to more than 3 MiB, which ensures
        // the copy was too big for a single small read.
        QVERIFY(QFileInfo(copy).size() > 3 * 1024 * 1024);
        QCOMPARE(engine::EngineFile(copy, engine::EngineFile::Mode::Read)
                     .exec(QStringLiteral("Pragma integrity_check"))
                     .first()
                     .value(0)
                     .toString(),
                 QStringLiteral("ok"));
        // Not asked of the WAL file: its main file lacks the rows still in the WAL, whereas the
        // copy contains them.
        if (!wal)
            QCOMPARE(fileDigest(copy), fileDigest(file));

        // The target exists by now, so the same call must throw, and the digest taken afterwards
        // shows that the first copy wasn't touched by the attempt.
        QVERIFY_THROWS_EXCEPTION(engine::EngineError, engine::TableFiles::copyFile(file, copy));
        QCOMPARE(fileDigest(copy), digest);
    }
    void columnsAddedAsAlterAddsThem_data() {
        QTest::addColumn<QString>("made");    // table T and what lies around it
        QTest::addColumn<QString>("columns"); // "name type" each, ";" between
        QTest::addColumn<bool>("once");       // all but the first written in one change
        // The names and types are written as one text and cut apart in the test. They vary in case
        // and length, and the definitions must come out spelt exactly as given.
        const QString columns = QStringLiteral("QFONE Char(10);QFTWO Date;QFTHREE Logical;"
                                               "qffour Char(3);QF_FIVE Char(99999)");
        // Begins with the semicolon that ends whatever definition stands before it, then fills
        // column a with 1 to 500. Column b is left to its own value.
        const QString rows = QStringLiteral(
            "; With Recursive n(i) As (Select 1 Union All Select i + 1 From n Where i < 500) "
            "Insert Into T (a) Select i From n");
        QTest::newRow("a table with rows")
            << "Create Table T (a Integer, b Char(8))" + rows << columns << true;
        // Table constraints have to come after all the columns, so the new definitions belong
        // between b and Primary Key, not simply in front of the closing bracket.
        QTest::newRow("table constraints after the columns")
            << "Create Table T (a Integer, b Char(8), Primary Key (a), Unique (b))" + rows
            << columns << true;
        // The comment in the definition contains a comma, and the closing bracket follows extra
        // spaces. Looking for commas and brackets without recognising comments would put the
        // columns in the wrong place.
        QTest::newRow("a comment and odd spacing in the definition")
            << "Create Table \"T\"  (  a Integer -- the key, or so\n , b /* note */ Char(8)  )" +
                   rows
            << columns << true;
        // The schema now has two more entries that mention T. They must come through unchanged,
        // and they raise the schema's version the test starts from.
        QTest::newRow("a view and a trigger on it")
            << "Create Table T (a Integer, b Char(8)); Create View v As Select a From T; "
               "Create Trigger t_a After Insert On T Begin Select 1; End" +
                   rows
            << columns << true;
        // Here the shortcut isn't taken: once is false, and each column goes through ALTER TABLE
        // by itself.
        QTest::newRow("a CHECK constraint")
            << "Create Table T (a Integer Check (a > 0), b Char(8))" + rows << columns << false;
        // Column names are compared without regard to case, so QFONE and QFTWO clash with qfOne
        // and QFTWO and are left out. The other three are still added.
        QTest::newRow("a name there already in another case")
            << "Create Table T (a Integer, QFTWO Date, qfOne Char(1))" + rows << columns << true;
        // ALTER TABLE can't add a primary key, nor a Not Null column without a default to a table
        // that has rows. QFONE, QFFOUR and QFFIVE are the ones that remain.
        QTest::newRow("a type not of the product's")
            << "Create Table T (a Integer, b Char(8))" + rows
            << "QFONE Char(10);QFTWO Integer Primary Key;QFTHREE Char(2) Not Null;QFFOUR "
               "Varchar(9);QFFIVE Date"
            << false;
        // A STRICT table allows only a handful of type names, and Char, Date and Logical aren't
        // among them, so ALTER TABLE refuses all five columns.
        QTest::newRow("a STRICT table")
            << "Create Table T (a Integer, b Text) Strict" + rows << columns << false;
        QTest::newRow("without row ids")
            << "Create Table T (a Integer Primary Key, b Char(8)) Without Rowid" + rows << columns
            << false;
        QTest::newRow("a generated column")
            << "Create Table T (a Integer, b Integer As (a * 2))" + rows << columns << false;
    }

    // The column step leaves a table file exactly as ALTER TABLE ADD COLUMN
    // run for each column would (the same definitions, byte for byte, the
    // same rows, a column ALTER TABLE refuses left out), and sound; where
    // the columns after the first are written into the table's definition
    // in one change (the schema's version raised twice), and where that
    // cannot be told safe and each goes by ALTER TABLE.
    void columnsAddedAsAlterAddsThem() {
        QFETCH(QString, made);
        QFETCH(QString, columns);
        QFETCH(bool, once);
        QTemporaryDir dir;
        QTemporaryDir alone;
        QList<engine::TableColumn> added;
        // Cuts at the first space only: "QFTWO Integer Primary Key" becomes the name QFTWO and the
        // type "Integer Primary Key".
        for (const QString& column : columns.split(u';'))
            added.append({column.section(u' ', 0, 0), column.section(u' ', 1)});
        // Both files have to be called T.ADT, since the table's name is taken from the file, so
        // each gets a directory to itself.
        const QString ours = dir.filePath(QStringLiteral("T.ADT"));
        const QString theirs = alone.filePath(QStringLiteral("T.ADT"));
        for (const QString& file : {ours, theirs}) {
            engine::EngineFile table(file, engine::EngineFile::Mode::Create);
            char* error = nullptr;
            QVERIFY2(sqlite3_exec(table.handle().get(), made.toUtf8().constData(), nullptr, nullptr,
                                  &error) == SQLITE_OK,
                     error);
        }
        {
            engine::EngineFile table(theirs, engine::EngineFile::Mode::Write);
            // The results aren't checked, because some rows contain columns SQLite is meant to
            // refuse. A refused column is skipped and the loop goes on, which is the behaviour
            // addColumns has to match.
            for (const engine::TableColumn& column : added)
                sqlite3_exec(table.handle().get(),
                             QStringLiteral("Alter Table T Add Column %1 %2")
                                 .arg(engine::quoteIdentifier(column.name), column.type)
                                 .toUtf8()
                                 .constData(),
                             nullptr, nullptr, nullptr);
        }
        {
            engine::Connection connection;
            connection.setPath(dir.path());
            engine::Transaction transaction(connection, {QStringLiteral("T")});
            connection.backend().addColumns(QStringLiteral("T"), added);
            transaction.commit();
        }
        // Lists the definitions in the order they were stored, then the rows, then the integrity
        // check, whose answer is therefore the last entry. Nulls are written as <null>, so they
        // can't pass for empty texts.
        const auto state = [](const QString& file) {
            engine::EngineFile table(file, engine::EngineFile::Mode::Read);
            QStringList state;
            for (const char* sql :
                 {"Select type, name, tbl_name, sql From sqlite_schema Order By rowid",
                  "Select * From T Order By 1", "Pragma integrity_check"}) {
                for (const QVariantList& row : table.exec(QString::fromLatin1(sql))) {
                    QStringList values;
                    for (const QVariant& value : row)
                        values << (value.isNull() ? QStringLiteral("<null>") : value.toString());
                    state << values.join(u'|');
                }
            }
            return state;
        };
        const QStringList now = state(ours);
        QCOMPARE(now, state(theirs));
        QCOMPARE(now.last(), QStringLiteral("ok"));
        const auto version = [](const QString& file) {
            return engine::EngineFile(file, engine::EngineFile::Mode::Read)
                .exec(QStringLiteral("Pragma schema_version"))
                .first()
                .value(0)
                .toInt();
        };
        // SQLite raises schema_version with each change of the schema. Each Create in the text
        // counts one, the first added column one and the remaining columns together one more: 1 +
        // 2 = 3 for a single table, 3 + 2 = 5 with the view and the trigger. Where once is false,
        // the count must equal that of the file altered column by column.
        QCOMPARE(version(ours), once ? made.count(QLatin1String("Create ")) + 2 : version(theirs));
    }
    // A schema's tables and views on a server, as its catalog lists them:
    // a table moved in from another schema with its columns, none moved
    // out, no sequence or index; after a change the catalog is read again.
    void serverCatalogOfASchema() {
        // The test's own cluster is the server the login may go to.
        const engine::ChosenServer chosen(engine::Location::parse(testCluster().url()));
        const QString folder = buildServerPractice();
        const engine::ServerSchema where = engine::Location::parse(folder).server();
        // Quoted, because PostgreSQL folds unquoted names to lower case; the table names in the
        // statements below are quoted for the same reason.
        const QString schema = engine::quoteIdentifier(where.schema);
        const QString other = engine::quoteIdentifier(where.schema + QStringLiteral("_other"));
        // Run by the cluster's administrator, who then owns the new tables, so the practice login
        // needs the Grant to read them. It stands last because it covers only the tables that
        // exist when it runs.
        testCluster().adminSql(
            QStringLiteral("Create Schema %2; Create Table %2.\"MOVEDIN\" (\"Moved\" integer); "
                           "Alter Table %2.\"MOVEDIN\" Set Schema %1; Create Table %1.\"GONE\" "
                           "(g integer); Alter Table %1.\"GONE\" Set Schema %2; Create Sequence "
                           "%1.\"NUMBERS\"; Create View %1.\"SEEN\" As Select 1 As \"One\"; "
                           "Create Index \"BYCASE\" On %1.\"MWCCD\" (\"Case Number\"); Grant All "
                           "On All Tables In Schema %1 To %3")
                .arg(schema, other, engine::quoteIdentifier(engine::practiceLogin().userName)),
            where.database);
        engine::Connection connection;
        connection.setLoginProvider(&engine::loginFromSettings);
        connection.setPath(folder);
        connection.connect();
        // MOVEDIN was created in the other schema and moved here, so it is listed; GONE went the
        // opposite way and is not. The view SEEN counts like a table, the sequence NUMBERS and the
        // index BYCASE don't.
        QCOMPARE(connection.tableNames(),
                 QStringList({"MOVEDIN", "MWCCD", "MWSCD", "MWSCR", "SEEN"}));
        engine::Table moved(connection);
        moved.setTableName(QStringLiteral("MOVEDIN"));
        moved.open();
        QCOMPARE(moved.columnNames(), QStringList{QStringLiteral("Moved")});
        // The list of names has been read once by now. The new table must appear in the next
        // answer, so a list kept from before may not be used after a change.
        connection.backend().createTable(QStringLiteral("LATER"), {{"L", "Integer"}});
        QVERIFY(connection.tableNames().contains(QStringLiteral("LATER")));
    }
};

// Provides main() with a QCoreApplication and no GUI, so the tests need no display. The moc output
// is included below because the class with Q_OBJECT is defined in this source file rather than in
// a header.
QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
