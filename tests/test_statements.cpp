// The program's statements and table objects, run against demo installations.
#include "base/product.h"
#include "base/quillfen.h"
#include "copy/columnlist.h"
#include "copy/copyobjects.h"
#include "copy/copytables.h"
#include "copy/reportfile.h"
#include "demo/practicedemo.h"
#include "engine/engineerror.h"
#include "engine/tablekey.h"
#include "tests/support/copyfixture.h"
#include "tests/support/testsupport.h"
#include "windows/frmChoosePracticefrm.h"

#include <algorithm>
#include <memory>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace {

// As the Copy command prepares them: master copy as source, the data set
// (through its dictionary when it has one) as destination.
void pointAt(copy::CopyObjects& db, const demo::Installation& installation, const QString& name) {
    // Source and destination are two separate connections, so a test can read the master copy and
    // write the data set through one db. Call this before any query or table of db is opened,
    // since those run on the two paths set here.
    db.connSource.setPath(installation.masterFolder);
    db.connDestination.setPath(
        copy::destinationPath(engine::Location::parse(installation.dataSet(name).folder)));
}

// Leaves qryMWSCR open on its result, and the callers read the record count and the fields
// straight from it. The query is closed before its parameters change and opened afterwards, so the
// rows belong to the values given here and not to an earlier search.
void findScreen(copy::CopyObjects& db, const QString& desc, int typ) {
    db.qryMWSCR.close();
    db.qryMWSCR.setParam(QStringLiteral("desc"), desc);
    db.qryMWSCR.setParam(QStringLiteral("typ"), typ);
    db.qryMWSCR.open();
}

// Reads through a query of its own, so db.qryMWSCR keeps its parameters and its position. The
// statement names no order, so callers may rely on which numbers are in the list and on its size,
// not on their sequence.
QList<qint64> screenIds(engine::Connection& connection) {
    engine::Query query(connection);
    query.setSql({QStringLiteral("Select \"Screen ID\" From MWSCR")});
    query.open();
    QList<qint64> ids;
    for (query.first(); !query.eof(); query.next())
        ids.append(query.fieldAsInteger(QStringLiteral("Screen ID")));
    return ids;
}

// A screen without layout rows forms no group and is therefore missing from the map, not listed
// with 0. delOldScreenDeletesOnlyThatScreen depends on that: once a screen's rows are gone, its
// key must be gone too.
QMap<qint64, qint64> layoutRowsPerScreen(engine::Connection& connection) {
    engine::Query query(connection);
    query.setSql({QStringLiteral("Select \"Screen ID\", Count(*) As Rows From MWSCD"),
                  QStringLiteral("Group By \"Screen ID\"")});
    query.open();
    QMap<qint64, qint64> rows;
    for (query.first(); !query.eof(); query.next())
        rows.insert(query.fieldAsInteger(QStringLiteral("Screen ID")),
                    query.fieldAsInteger(QStringLiteral("Rows")));
    return rows;
}

// The names of the shipped column list that a master screen shows: the
// ambulance run QFWEIGHT .. QFAMBCONDE on screen 3, the rest on screen 4.
QStringList listedNames(int screenId) {
    QStringList ub;
    QStringList ambulance;
    bool inRun = false;
    for (const QString& line : copy::shippedColumnList()) {
        const QString name = copy::parseColumnLine(line).value().name;
        // The flag goes up before the name is filed and comes down after it, so both ends of the
        // run count as ambulance. From A, QFWEIGHT, B, QFAMBCONDE, C the ambulance list gets the
        // middle three and the UB list gets A and C, with the order of the shipped list kept in
        // both.
        inRun = inRun || name == QLatin1String("QFWEIGHT");
        (inRun ? ambulance : ub).append(name);
        inRun = inRun && name != QLatin1String("QFAMBCONDE");
    }
    // Any number other than 3 yields the UB list; the callers pass only 3 and 4.
    return screenId == 3 ? ambulance : ub;
}

// The screens are looked up by these texts together with a type number, 2 for a case screen and 1
// for a patient screen in the rows below.
const QString ub = base::product::institutionalUb.description;
const QString ambulance = base::product::ambulance.description;

} // namespace

// Qt Test runs initTestCase first, then the other slots; a slot whose name ends in _data fills the
// rows for the slot of the same name, which fetches them by column name. Tests that only read use
// the shared installations, and a test that inserts or deletes builds a DemoFixture of its own, so
// no test depends on what another one left behind.
class TestStatements : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dataSetListIsSortedByName();
    void qryMWSCRFindsTheScreen_data();
    void qryMWSCRFindsTheScreen();
    void addMWSCRInsertsHeader_data();
    void addMWSCRInsertsHeader();
    void delOldScreenDeletesOnlyThatScreen_data();
    void delOldScreenDeletesOnlyThatScreen();
    void qrySourceSCDReturnsMasterRows_data();
    void qrySourceSCDReturnsMasterRows();
    void layoutTablesMatchMaster_data();
    void layoutTablesMatchMaster();
    void customColumnsAlreadyPresent_data();
    void customColumnsAlreadyPresent();
    void dictionaryLogin_data();
    void dictionaryLogin();
    void manyTablesInOneGo();
    void fieldDefinitionsAsOnFiles_data();
    void fieldDefinitionsAsOnFiles();
    void filesExistAsTables_data();
    void filesExistAsTables();
    void registeredRootIsReadBack();
    void refusesUsedFolder_data();
    void refusesUsedFolder();

private:
    // The read-only installation of the engine, a server's built on first use.
    const demo::Installation& shared(Engine engine);

    std::unique_ptr<DemoFixture> m_shared; // read only; tests that write build their own
    std::unique_ptr<DemoFixture> m_sharedOnServer;
};

void TestStatements::initTestCase() {
    isolateSettings();
    // dictionaryLogin checks that a refusal does not quote the secret. Every string contains the
    // empty string, so with an empty secret that check would fail whatever the message said.
    QVERIFY(!engine::practiceLogin().secret.isEmpty());
    m_shared = std::make_unique<DemoFixture>();
}

// The reference points into a fixture owned by the test object and stays valid as long as that
// object. Only fieldDefinitionsAsOnFiles and filesExistAsTables ask for the server's installation,
// so a run of other tests alone never builds it.
const demo::Installation& TestStatements::shared(Engine engine) {
    if (engine == Engine::Files)
        return m_shared->installation;
    if (!m_sharedOnServer)
        m_sharedOnServer = std::make_unique<DemoFixture>(Engine::Server);
    return m_sharedOnServer->installation;
}

void TestStatements::dataSetListIsSortedByName() {
    const demo::Installation& installation = m_shared->installation;
    // The chooser's own list statement, on its own connection.
    windows::TfrmChoosePractice chooser;
    chooser.AdsConnectionRootDataPath.setPath(installation.root);
    engine::Query& MWDBLIST = chooser.MWDBLIST;
    MWDBLIST.open();

    QStringList listed;
    for (MWDBLIST.first(); !MWDBLIST.eof(); MWDBLIST.next()) {
        const QString name = MWDBLIST.fieldAsString(QStringLiteral("Dataset Name"));
        listed << name;
        // The folder is compared with the one recorded under the same name, so a list with the
        // right names but mixed up paths fails here, before the order is looked at.
        QCOMPARE(MWDBLIST.fieldAsString(QStringLiteral("Data Path")),
                 installation.dataSet(name).folder);
    }
    QStringList recorded;
    for (const demo::DataSetInfo& dataSet : installation.dataSets)
        recorded << dataSet.name;
    QStringList sorted = recorded;
    // QString's own comparison goes by character code, capitals before small letters, and the
    // statement's order has to agree with that for these names.
    std::sort(sorted.begin(), sorted.end());
    QVERIFY(recorded != sorted); // else the query's order would prove nothing
    // Comparing whole lists also catches a data set that is missing or listed twice.
    QCOMPARE(listed, sorted);
    QVERIFY(MWDBLIST.fieldCount() > 2);
}

// The first row is the only hit. The two after it change one value each, the type or the
// description, so a statement that ignored either parameter would find a screen where 0 is
// expected.
void TestStatements::qryMWSCRFindsTheScreen_data() {
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<int>("typ");
    QTest::addColumn<int>("found");
    QTest::newRow("installed case screen") << demo::names::installed << ub << 2 << 1;
    QTest::newRow("installed, other type") << demo::names::installed << ub << 1 << 0;
    QTest::newRow("installed, other screen") << demo::names::installed << ambulance << 2 << 0;
    QTest::newRow("plain") << demo::names::plain << ub << 2 << 0;
    QTest::newRow("through dictionary") << demo::names::dictionary << ub << 2 << 0;
}

void TestStatements::qryMWSCRFindsTheScreen() {
    QFETCH(QString, dataSet);
    QFETCH(QString, desc);
    QFETCH(int, typ);
    QFETCH(int, found);
    copy::CopyObjects db;
    pointAt(db, m_shared->installation, dataSet);
    findScreen(db, desc, typ);
    QCOMPARE(db.qryMWSCR.recordCount(), found);
    // With 0 expected there is no current record to read, so the fields are compared only after a
    // hit.
    if (found) {
        QCOMPARE(db.qryMWSCR.fieldAsString(QStringLiteral("Description")), desc);
        QCOMPARE(db.qryMWSCR.fieldAsInteger(QStringLiteral("Screen Type")), typ);
    }
}

// Each row names a screen its data set does not have yet. The test expects exactly one match after
// the insert, so a screen already present would make it two; that is why the installed data set
// gets the ambulance screen and not the UB one.
void TestStatements::addMWSCRInsertsHeader_data() {
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<int>("typ");
    QTest::newRow("plain, UB case") << demo::names::plain << ub << 2;
    QTest::newRow("installed, ambulance case") << demo::names::installed << ambulance << 2;
    QTest::newRow("dictionary, ambulance patient") << demo::names::dictionary << ambulance << 1;
    QTest::newRow("many tables, UB patient") << demo::names::manyTables << ub << 1;
}

void TestStatements::addMWSCRInsertsHeader() {
    QFETCH(QString, dataSet);
    QFETCH(QString, desc);
    QFETCH(int, typ);
    const auto fixture = std::make_unique<DemoFixture>();
    copy::CopyObjects db;
    pointAt(db, fixture->installation, dataSet);
    const QList<qint64> before = screenIds(db.connDestination);
    // The data set already uses 3 and 4, the numbers of the two master screens. A header that
    // simply took over the master's number would therefore be caught by the check for a fresh id
    // at the end.
    QVERIFY(before.contains(3) && before.contains(4));

    QDateTime start = QDateTime::currentDateTime();
    // Date Modified is read back in whole seconds, so the start is cut to whole seconds as well.
    // Otherwise an insert at 10:00:05.800 with a start of 10:00:05.700 would read as 10:00:05 and
    // seem to lie before the start.
    start.setTime(QTime(start.time().hour(), start.time().minute(), start.time().second()));
    db.addMWSCR.setParam(QStringLiteral("desc"), desc);
    db.addMWSCR.setParam(QStringLiteral("typ"), typ);
    db.addMWSCR.execSql();
    const QDateTime end = QDateTime::currentDateTime();
    QCOMPARE(db.addMWSCR.rowsAffected(), 1);

    findScreen(db, desc, typ);
    QCOMPARE(db.qryMWSCR.recordCount(), 1);
    QCOMPARE(db.qryMWSCR.fieldAsInteger(QStringLiteral("Screen Version")), 1);
    // The size 832 by 789 is also the area that qrySourceSCDReturnsMasterRows requires the
    // master's layout rows to fit in. Change the numbers in both tests together.
    QCOMPARE(db.qryMWSCR.fieldAsInteger(QStringLiteral("Width")), 832);
    QCOMPARE(db.qryMWSCR.fieldAsInteger(QStringLiteral("Height")), 789);
    QCOMPARE(db.qryMWSCR.fieldAsInteger(QStringLiteral("Show")), 1);
    const QDateTime modified =
        QDateTime::fromString(db.qryMWSCR.fieldAsString(QStringLiteral("Date Modified")),
                              QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(modified >= start && modified <= end, qPrintable(modified.toString()));

    const qint64 id = db.qryMWSCR.fieldAsInteger(QStringLiteral("Screen ID"));
    QVERIFY(!before.contains(id));
    // One more header than before: the insert added a screen and replaced none.
    QCOMPARE(screenIds(db.connDestination).size(), before.size() + 1);
}

void TestStatements::delOldScreenDeletesOnlyThatScreen_data() {
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<int>("typ");
    // The rows cover a copied screen, a data set's own screen and one reached through a
    // dictionary; each must already exist exactly once and have layout rows.
    QTest::newRow("installed screen") << demo::names::installed << ub << 2;
    QTest::newRow("own case screen") << demo::names::plain << QStringLiteral("Referral") << 2;
    QTest::newRow("through dictionary")
        << demo::names::dictionary << QStringLiteral("Emergency Contact") << 1;
}

void TestStatements::delOldScreenDeletesOnlyThatScreen() {
    QFETCH(QString, dataSet);
    QFETCH(QString, desc);
    QFETCH(int, typ);
    const auto fixture = std::make_unique<DemoFixture>();
    copy::CopyObjects db;
    pointAt(db, fixture->installation, dataSet);
    findScreen(db, desc, typ);
    QCOMPARE(db.qryMWSCR.recordCount(), 1);
    const qint64 id = db.qryMWSCR.fieldAsInteger(QStringLiteral("Screen ID"));
    // Counted before the delete, because this picture gives both the expected number of deleted
    // rows and the expected remainder.
    QMap<qint64, qint64> rows = layoutRowsPerScreen(db.connDestination);
    QVERIFY(rows.value(id) > 0);
    // Needs a second screen with rows. With only one, a statement that emptied the whole table
    // would pass as well.
    QVERIFY(rows.size() > 1);

    db.delOldScreen.setParam(QStringLiteral("id"), id);
    db.delOldScreen.execSql();
    // The count equals the screen's layout rows, which leaves no room for its header row in MWSCR.
    QCOMPARE(db.delOldScreen.rowsAffected(), rows.value(id));
    // With counts of 3: 12 and 4: 20, deleting screen 4 must report 20 rows and leave a map
    // holding only 3: 12. A changed count for any other screen fails the comparison.
    rows.remove(id);
    QCOMPARE(layoutRowsPerScreen(db.connDestination), rows);
}

void TestStatements::qrySourceSCDReturnsMasterRows_data() {
    QTest::addColumn<int>("id");
    QTest::newRow("UB") << 4;
    QTest::newRow("ambulance") << 3;
}

void TestStatements::qrySourceSCDReturnsMasterRows() {
    QFETCH(int, id);
    copy::CopyObjects db;
    pointAt(db, m_shared->installation, demo::names::plain);
    db.qrySourceSCD.setParam(QStringLiteral("id"), id);
    db.qrySourceSCD.open();
    // Without this, an empty master and an empty result would agree at 0.
    QVERIFY(demo::masterRowCount(id) > 0);
    QCOMPARE(db.qrySourceSCD.recordCount(), demo::masterRowCount(id));

    QStringList fields;
    for (db.qrySourceSCD.first(); !db.qrySourceSCD.eof(); db.qrySourceSCD.next()) {
        const auto at = [&](const char* name) {
            return db.qrySourceSCD.fieldAsInteger(QLatin1String(name));
        };
        QCOMPARE(at("Screen ID"), id);
        // The right edge may touch the border but not cross it: Left 700 with Width 132 ends at
        // 832 and passes, Width 133 does not. The next line does the same for the height.
        QVERIFY(at("Left") >= 0 && at("Left") + at("Width") <= 832);
        QVERIFY(at("Top") >= 0 && at("Top") + at("Height") <= 789);
        // Rows with an empty field name are left out here and counted only in the total below.
        if (const QString field = db.qrySourceSCD.fieldAsString(QStringLiteral("Field Name"));
            !field.isEmpty())
            fields << field;
    }
    // The order counts too: the query must return the fields in the sequence of the shipped column
    // list.
    QCOMPARE(fields, listedNames(id));
    // Exactly half of the rows carry a field name, so 10 fields mean 20 rows. A lost or doubled
    // row without a name shows up here, though the list of fields would not reveal it.
    QCOMPARE(db.qrySourceSCD.recordCount(), 2 * fields.size());
}

// The rows come from the installation itself, so a data set added to the demo is covered without a
// change here. It works because initTestCase has built m_shared before any data slot runs.
void TestStatements::layoutTablesMatchMaster_data() {
    QTest::addColumn<QString>("dataSet");
    for (const demo::DataSetInfo& dataSet : m_shared->installation.dataSets)
        QTest::newRow(qPrintable(dataSet.name)) << dataSet.name;
}

void TestStatements::layoutTablesMatchMaster() {
    QFETCH(QString, dataSet);
    copy::CopyObjects db;
    pointAt(db, m_shared->installation, dataSet);
    db.tblSource.open();
    db.tblDestination.open();
    // Two tables without fields would also have the same structure; this makes sure there is
    // something to compare.
    QVERIFY(db.tblSource.fieldCount() > 1);
    QVERIFY(copy::sameStructure(db.tblSource, db.tblDestination));
}

void TestStatements::customColumnsAlreadyPresent_data() {
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<bool>("some");
    QTest::newRow("installed") << demo::names::installed << true;
    QTest::newRow("plain") << demo::names::plain << false;
}

void TestStatements::customColumnsAlreadyPresent() {
    QFETCH(QString, dataSet);
    QFETCH(bool, some);
    copy::CopyObjects db;
    pointAt(db, m_shared->installation, dataSet);
    // Unless renamed, this table object stands for the layout table, as layoutTablesMatchMaster
    // opens it. The custom columns belong to MWCCD, so the name has to change before the open.
    db.tblDestination.setTableName(QStringLiteral("MWCCD.ADT"));
    db.tblDestination.open();
    QVERIFY(db.tblDestination.recordCount() > 0);
    int present = 0;
    const QStringList lines = copy::shippedColumnList();
    for (const QString& line : lines)
        present += db.tblDestination.findField(copy::parseColumnLine(line).value().name) ? 1 : 0;
    // Even the installed data set must lack some of the listed columns, so that a Copy into it
    // still has columns to add. With 100 lines, 40 present passes for the installed one, while 100
    // fails; the plain one must have 0.
    QVERIFY(present < lines.size());
    QCOMPARE(present > 0, some);
}

void TestStatements::dictionaryLogin_data() {
    const engine::Login settings = engine::practiceLogin();
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("settings") << settings.userName << settings.secret << true;
    // The wrong secret is the right one with a letter added, so a message that quoted what was
    // given would contain the right one too and fail the check in dictionaryLogin.
    QTest::newRow("wrong secret") << settings.userName << settings.secret + QLatin1Char('x')
                                  << false;
    QTest::newRow("unknown user") << QStringLiteral("nobody") << settings.secret << false;
    // This row supplies a login whose name and secret are empty, which is not the same as a
    // provider that returns no login at all.
    QTest::newRow("no login") << QString() << QString() << false;
}

void TestStatements::dictionaryLogin() {
    QFETCH(QString, user);
    QFETCH(QString, secret);
    QFETCH(bool, accepted);
    const demo::DataSetInfo& dataSet = m_shared->installation.dataSet(demo::names::dictionary);
    QVERIFY(dataSet.dictionary);
    engine::Connection connection;
    connection.setPath(copy::destinationPath(engine::Location::parse(dataSet.folder)));
    // The lambda captures copies and ignores its argument, so the connection gets this row's login
    // whatever it asks for, in place of the one from the settings.
    connection.setLoginProvider([user, secret](const QString&) {
        return std::optional(engine::Login{user, secret});
    });
    engine::Table table(connection);
    table.setTableName(QStringLiteral("MWCCD"));
    if (accepted) {
        table.open();
        QVERIFY(table.recordCount() > 0);
        return;
    }
    try {
        // The refusal is expected when the table is opened; setting the path and the provider
        // above lies outside the try block and must not throw.
        table.open();
        QFAIL("a wrong login was accepted");
    } catch (const engine::EngineError& error) {
        QVERIFY(!error.text().contains(engine::practiceLogin().secret));
    }
    // A refused login must not leave a connection behind that counts as connected.
    QVERIFY(!connection.isConnected());
}

void TestStatements::manyTablesInOneGo() {
    const demo::DataSetInfo& dataSet = m_shared->installation.dataSet(demo::names::manyTables);
    engine::Connection connection;
    connection.setPath(dataSet.folder);
    QStringList names = connection.tableNames();
    // Keeps the test meaningful: with a handful of tables it would not exercise many opens on one
    // connection.
    QVERIFY(names.size() > 10);
    std::sort(names.begin(), names.end());
    QStringList created = dataSet.tables;
    // Neither list promises an order, so both are sorted before they are compared.
    std::sort(created.begin(), created.end());
    QCOMPARE(names, created);

    // One table stays open throughout while every other one is read, twice.
    engine::Table held(connection);
    held.setTableName(QStringLiteral("MWSCR"));
    held.open();
    const int heldRows = held.recordCount();
    engine::Table table(connection);
    QMap<QString, int> firstPass;
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& name : std::as_const(names)) {
            // One table object is used again for every name, so it is closed before it gets the
            // next one.
            table.close();
            table.setTableName(name);
            table.open();
            // Each demo table has rows, so a count of 0 means the open did not reach the table's
            // data.
            QVERIFY2(table.recordCount() > 0, qPrintable(name));
            if (pass == 0)
                firstPass.insert(name, table.recordCount());
            else
                QCOMPARE(table.recordCount(), firstPass.value(name));
        }
        // The second pass runs backwards, A, B, C and then C, B, A. Each table is thus opened
        // after a different neighbour than before, and its count must still be that of the first
        // pass.
        std::reverse(names.begin(), names.end());
    }
    QVERIFY(held.isOpen());
    // The table held open must have survived the other opens, and must also be able to close and
    // open again with the same rows.
    held.close();
    held.open();
    QCOMPARE(held.recordCount(), heldRows);
}

// The files are the reference: the rows are a server's.
void TestStatements::fieldDefinitionsAsOnFiles_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("table");
    QTest::newRow("master MWSCD") << QString(base::product::masterFolderName) << "MWSCD";
    QTest::newRow("master MWSCR") << QString(base::product::masterFolderName) << "MWSCR";
    // The name is given with its file extension, which a server must accept for its table just as
    // the files do.
    QTest::newRow("data set MWCCD") << "BROOKSIDE"
                                    << "MWCCD.ADT";
    // An empty folder stands for the root itself, where the list of data sets lies.
    QTest::newRow("data set list") << QString() << "MWDBLIST";
}

void TestStatements::fieldDefinitionsAsOnFiles() {
    QFETCH(QString, folder);
    QFETCH(QString, table);
    const auto fields = [&](const QString& root) {
        engine::Connection connection;
        // A bare connection has no login of its own, so it is given the one from the settings.
        connection.setLoginProvider(&engine::loginFromSettings);
        connection.setPath(folder.isEmpty() ? root : root + u'/' + folder);
        engine::Table opened(connection);
        opened.setTableName(table);
        opened.open();
        QList<std::tuple<QString, engine::FieldType, int>> found;
        // Fields are numbered from 1, so the loop includes fieldCount itself.
        for (int i = 1; i <= opened.fieldCount(); ++i)
            found.append(
                {opened.field(i).fullName, opened.field(i).dataType, opened.field(i).size});
        return found;
    };
    const auto onServer = fields(shared(Engine::Server).root);
    // If nothing had been read on either side, the comparison below would hold for two empty
    // lists.
    QVERIFY(!onServer.isEmpty());
    // Name, type, size and position of each field must agree, as the lists are compared in order.
    QCOMPARE(onServer, fields(shared(Engine::Files).root));
}

void TestStatements::filesExistAsTables_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("exists");
    // Both engines get the same questions, and the answers differ only for the report folder. The
    // index rows hold on a server too, so code that asks for a table's index need not know which
    // engine it talks to.
    for (const Engine engine : engines) {
        engineRow(engine, "table") << "QuillFenEMC/MWSCD.ADT" << true;
        engineRow(engine, "its index") << "QuillFenEMC/MWSCD.ADI" << true;
        engineRow(engine, "keyed table's index") << "QuillFenEMC/MWSCR.ADI" << true;
        engineRow(engine, "table of another folder") << "QuillFenEMC/MWCCD.ADT" << false;
        engineRow(engine, "no dictionary") << "BROOKSIDE/MWDDF.ADD" << false;
        // A server has no report folder.
        engineRow(engine, "report folder")
            << "BROOKSIDE/UReports/QF1ub04.mre" << (engine == Engine::Files);
    }
}

// Each asked as the Copy asks it: a table or its index of the open
// connection, the dictionary as the destination is chosen, the report
// folder as the report step looks for it.
void TestStatements::filesExistAsTables() {
    QFETCH(Engine, engine);
    QFETCH(QString, file);
    QFETCH(bool, exists);
    const engine::Location folder =
        engine::Location::parse(shared(engine).root).child(file.section(u'/', 0, 0));
    // Everything after the first slash: QuillFenEMC/MWSCD.ADT gives MWSCD.ADT, while
    // BROOKSIDE/UReports/QF1ub04.mre keeps UReports/QF1ub04.mre.
    const QString name = file.section(u'/', 1);
    engine::Connection connection;
    connection.setLoginProvider(&engine::loginFromSettings);
    connection.setPath(folder);
    // The key is made from the name up to its first dot, so MWSCD.ADT and MWSCD.ADI ask about the
    // same table.
    const QString key = engine::tableKey(name.section(u'.', 0, 0));
    bool found = false;
    // The ending picks the question. A name that is neither table, index nor dictionary falls to
    // the last branch, which tells only whether there is a report folder, not whether that report
    // is in it.
    if (name.endsWith(QLatin1String(".ADT")))
        found = connection.backend().hasTable(key);
    else if (name.endsWith(QLatin1String(".ADI")))
        found = connection.backend().hasIndex(key);
    else if (name == base::product::dictionaryFile)
        found = copy::destinationPath(folder).isDictionary();
    else
        found = copy::reportAction(base::Quillfen::GetAppFolder(), folder) !=
                copy::ReportAction::NoFolder;
    QCOMPARE(found, exists);
}

void TestStatements::registeredRootIsReadBack() {
    demo::registerRootDataPath(m_shared->installation.root);
    QCOMPARE(base::Quillfen::GetRootDataPath(), m_shared->installation.root);
    // Clears the recorded root again, so the tests after this one do not find it; reading it back
    // then gives an empty path, not an error.
    recordRootDataPath({});
    QCOMPARE(base::Quillfen::GetRootDataPath(), QString());
}

void TestStatements::refusesUsedFolder_data() {
    QTest::addColumn<bool>("isFile");
    QTest::newRow("folder holding a file") << false;
    QTest::newRow("a file") << true;
}

void TestStatements::refusesUsedFolder() {
    QFETCH(bool, isFile);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    if (!isFile)
        QVERIFY(QDir().mkpath(target));
    // In one row the target is itself the file, in the other a folder holding notes.txt. Either
    // way something is already there that the build must refuse to touch.
    QFile file(isFile ? target : QDir(target).filePath(QStringLiteral("notes.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("kept\n");
    file.close();

    demo::Options options;
    options.fastHash = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, demo::buildInstallation(target, options));
    // The refusal must leave nothing beside the target either, such as a half built installation.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("target")});
    // Inside the folder the user's file must still be the only entry. In the other row the target
    // is a file, so there is nothing to list.
    if (!isFile)
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("notes.txt")});
}

QTEST_MAIN(TestStatements)
#include "test_statements.moc"
