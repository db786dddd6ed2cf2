// copy-custom-data-cli run as a program, on demo installations.

#include "demo/practicedemo.h"
#include "engine/engineerror.h"
#include "engine/query.h"
#include "engine/transaction.h"
#include "tests/support/copyfixture.h"
#include "tests/support/testsupport.h"

#include <optional>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <sqlite3.h>

namespace {

// The tests look up an installed screen by these descriptions, through screenId. The command line
// takes the short words ub and ambulance instead, so the two spellings must not be mixed.
const QString ub = QStringLiteral("Halvorstream UB");
const QString ambulance = QStringLiteral("Halvorstream Ambulance");

using Run = CliRun;
const auto cli = runCommandLine;

// The definitions a table file holds (tables and indexes) and its rows.
QStringList tableFileState(const QString& folder, const QString& table) {
    QStringList state;
    sqlite3* db = nullptr;
    const QString file = QDir(folder).filePath(table + QStringLiteral(".ADT"));
    // Opened read-only, so taking the state neither creates a missing file nor writes to the one
    // under test. If the open fails, the statement stays null, sqlite3_step returns something
    // other than SQLITE_ROW and no definitions are added.
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // Ordering by name keeps the result independent of the order in which the table and its
    // indexes were created. An index SQLite makes by itself has a null sql; it becomes an empty
    // entry, so its presence still counts in a comparison.
    sqlite3_prepare_v2(db, "Select sql From sqlite_master Order By name", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        state << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // Rows are read in rowid order and appended unsorted, so a table whose rows came back in
    // another order counts as changed. A restore has to bring back the order as well as the
    // values.
    for (const QVariantList& row : queryRows(folder, QStringLiteral("Select * From ") + table +
                                                         QStringLiteral(" Order By rowid"))) {
        QStringList values;
        // A null is written as <null> because toString would turn both a null and an empty text
        // into an empty string, and a change from one to the other would go unnoticed.
        for (const QVariant& value : row)
            values << (value.isNull() ? QStringLiteral("<null>") : value.toString());
        state << values.join(u'|');
    }
    return state;
}

// A table on a server: its column list and its rows, in an order of their
// own.
QStringList serverTableState(const QString& folder, const QString& table) {
    // The rows are gathered apart from the columns so that they can be sorted alone. The columns
    // keep the order tableColumns gives them, which is part of what is compared.
    QStringList rows;
    for (const QVariantList& row : queryRows(folder, QStringLiteral("Select * From ") + table)) {
        QStringList values;
        for (const QVariant& value : row)
            values << (value.isNull() ? QStringLiteral("<null>") : value.toString());
        // Values are joined with a control character, so ordinary text holding a bar or a comma
        // cannot make two different rows look alike.
        rows << values.join(u'\x1f');
    }
    // The query has no Order By, so a server may return the same rows in a different order from
    // one call to the next. Sorting the joined texts makes two reads of an unchanged table equal,
    // while duplicates still count one by one.
    rows.sort();
    return tableColumns(folder, table) + QStringList{QStringLiteral("--")} + rows;
}

// What each of the tables holds, on either engine.
QStringList tablesState(const QString& folder, const QStringList& tables) {
    // The engine is worked out from the folder text itself, so callers pass the same arguments for
    // a data set on files and for one on a server. The tables' states are joined in the order
    // given, so two states compare only when taken with the same table list.
    const bool server = engine::Location::parse(folder).isServer();
    QStringList state;
    for (const QString& table : tables)
        state += server ? serverTableState(folder, table) : tableFileState(folder, table);
    return state;
}

// Runs SQL on a table of a data set as another program would: straight on
// its table file, or on a server through a connection of its own; the
// engine's message, or empty when it ran.
QString otherProgramSql(const QString& folder, const QString& table, const QString& sql) {
    if (!engine::Location::parse(folder).isServer())
        return rawSqlError(QDir(folder).filePath(table + QStringLiteral(".ADT")), sql);
    // A failure comes back as the engine's text instead of an exception. Callers compare the
    // result with an empty QString, so a statement that did not run shows its reason in the test
    // output.
    try {
        engine::Connection connection;
        connection.setLoginProvider(&engine::loginFromSettings);
        connection.setPath(folder);
        engine::Query query(connection);
        query.setSql({sql});
        query.execSql();
        return {};
    } catch (const engine::EngineError& error) {
        return error.text();
    }
}

// Another program in the middle of a write to a table of the data set, until
// released: another workstation's transaction on the table file, or another
// connection's on the server.
class OtherWriter {
public:
    // Starts the write in the way the engine needs. On a server the transaction is built inside
    // the optional once the connection has its path, and m_file stays null; on files the
    // connection is left unused. Callers must check writing() before they rely on the lock.
    OtherWriter(const QString& folder, const QString& table) {
        if (engine::Location::parse(folder).isServer()) {
            m_connection.setLoginProvider(&engine::loginFromSettings);
            m_connection.setPath(folder);
            m_transaction.emplace(m_connection, QStringList{table});
            return;
        }
        sqlite3_open(QFile::encodeName(folder + u'/' + table + QStringLiteral(".ADT")).constData(),
                     &m_file);
        // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing a row. A plain BEGIN
        // would wait for the first write statement, and the restore under test would meet no lock
        // at all.
        m_began = sqlite3_exec(m_file, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Closing a null handle does nothing, which covers the server case. On files, closing also
    // rolls back a transaction still open, so a test that returns early on a failed check does not
    // leave the table locked.
    ~OtherWriter() { sqlite3_close(m_file); }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;
    // Tells whether the write was started, not whether it still goes on: release() resets neither
    // of the two values, so the answer stays true afterwards.
    bool writing() const { return m_began || m_transaction.has_value(); }
    // Ends the write on whichever engine it was begun. This class changes no rows between start
    // and release, so the commit on the server and the rollback on files both leave the table's
    // contents as they were.
    void release() {
        if (m_transaction)
            m_transaction->commit();
        if (m_file)
            sqlite3_exec(m_file, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* m_file = nullptr;
    bool m_began = false;
    // Declared before the transaction on purpose of lifetime: members are destroyed in reverse
    // order, so the transaction goes while the connection it was built on still exists. Swapping
    // the two lines would break that.
    engine::Connection m_connection;
    std::optional<engine::Transaction> m_transaction;
};

// Each screen's header without the time it was written.
engine::Rows headersWithoutTime(const QString& connectionPath) {
    // Ordering by "Screen ID" lets the headers of two data sets be compared position by position.
    // The ID itself is among the columns, so equal headers also mean equal numbering.
    return queryRows(connectionPath,
                     QStringLiteral("Select \"Screen ID\", \"Description\", \"Screen Type\", "
                                    "\"Screen Version\", \"Width\", \"Height\", \"Show\" "
                                    "From MWSCR Order By \"Screen ID\""));
}

// For tests that need a say in the dictionary's login, which the DemoFixture calls here do not
// pass. Without a login the option stays an empty optional. The case and patient tables get 20
// rows apiece.
demo::Installation buildDemo(const QString& dir, std::optional<engine::Login> login = {}) {
    demo::Options options;
    options.fastHash = true;
    options.caseRows = 20;
    options.patientRows = 20;
    options.dictionaryLogin = login;
    return demo::buildInstallation(dir, options);
}

// Renames a data set in MWDBLIST; the name is bound, never spliced in.
void renameDataSet(const QString& root, const QString& from, const QString& to) {
    engine::Connection connection;
    connection.setLoginProvider(&engine::loginFromSettings);
    connection.setPath(root);
    engine::Query update(connection);
    update.setSql({QStringLiteral("Update MWDBLIST Set \"Dataset Name\" = :to "
                                  "Where \"Dataset Name\" = :from")});
    update.setParam(QStringLiteral("to"), to);
    update.setParam(QStringLiteral("from"), from);
    update.execSql();
}

// The names come back sorted, so expected lists must be in the same order. Sorting goes by
// character code, with capitals before small letters: "columnsAdded" comes before
// "columnsOfOtherType", and that before "columnsToAdd".
QStringList keys(const QJsonObject& object) {
    QStringList names = object.keys();
    names.sort();
    return names;
}

} // namespace

// Qt Test runs the private slots as tests. Before a test it calls the slot of the same name ending
// in _data, then runs the test once for every row made there. QFETCH finds a value by its column's
// name and type, so both must agree with addColumn.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test and its data, so the settings are set apart
    // before a command or a fixture can read them.
    void initTestCase() { isolateSettings(); }
    void usage_data();
    void usage();
    void jsonFields_data();
    void jsonFields();
    void planChangesNothing_data();
    void planChangesNothing();
    void applyMatchesWindowCopy_data();
    void applyMatchesWindowCopy();
    void existingScreen_data();
    void existingScreen();
    void driftTold_data();
    void driftTold();
    void planForeseesApplyFailure_data();
    void planForeseesApplyFailure();
    void failingDataSetAmongGoodOnes_data();
    void failingDataSetAmongGoodOnes();
    void restoreBringsTablesBack_data();
    void restoreBringsTablesBack();
    void restoreRefusesWhileLocked_data();
    void restoreRefusesWhileLocked();
    void hostileNames_data();
    void hostileNames();
    void paddedListValues_data();
    void paddedListValues();
};

// Status 2 stands for a command line that cannot be carried out, and 0 for help that was asked
// for. The rows give no root arguments, so these commands have to be judged by their words alone.
void TestCli::usage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // on standard error for 2, standard output for 0
    QTest::newRow("nothing") << QStringList() << 2 << "no command given";
    QTest::newRow("unknown command") << words("copy") << 2 << "unknown command 'copy'";
    QTest::newRow("unknown option") << words("list --all") << 2 << "unknown option '--all'";
    QTest::newRow("no screen") << words("plan --type case --all") << 2 << "--screen is required";
    QTest::newRow("bad screen") << words("plan --screen x --type case --all") << 2
                                << "--screen must be ub or ambulance, not 'x'";
    // Written with an equals sign, unlike the row before it, so that both ways of giving an option
    // its value reach the check of that value.
    QTest::newRow("bad type") << words("apply --screen ub --type=both --all") << 2
                              << "--type must be patient or case, not 'both'";
    QTest::newRow("no data sets") << words("apply --screen ub --type case") << 2
                                  << "name the data sets, or give --all";
    QTest::newRow("all and names")
        << words("plan --screen ub --type case --all X") << 2 << "either --all or data set names";
    // --root is the last word here, so nothing is left for it to take as its value.
    QTest::newRow("value missing") << words("plan --screen ub --type case --all --root") << 2
                                   << "option '--root' needs a value";
    QTest::newRow("twice") << words("list --json --json") << 2 << "option '--json' given twice";
    QTest::newRow("replace on plan") << words("plan --screen ub --type case --all --replace") << 2
                                     << "unknown option '--replace'";
    QTest::newRow("restore without folder") << words("restore") << 2 << "no backup folder given";
    QTest::newRow("restore two folders") << words("restore a b") << 2 << "not 2";
    QTest::newRow("with-later on apply")
        << words("apply --screen ub --type case --all --with-later") << 2
        << "unknown option '--with-later'";
    QTest::newRow("backups without data sets")
        << words("backups") << 2 << "name the data sets, or give --all";
    QTest::newRow("screen on backups")
        << words("backups --all --screen ub") << 2 << "unknown option '--screen'";
    QTest::newRow("help") << words("--help") << 0 << "restore (BACKUP_FOLDER";
    // Makes one row for each command, for example "list --help", which expects status 0 and
    // "usage: copy-custom-data-cli list". A new command has to be added to this list to have its
    // help checked.
    for (const char* command : {"list", "plan", "apply", "backups", "restore", "runs"})
        QTest::newRow(qPrintable(QStringLiteral("%1 --help").arg(QLatin1String(command))))
            << QStringList{QLatin1String(command), QStringLiteral("--help")} << 0
            << QStringLiteral("usage: copy-custom-data-cli %1").arg(QLatin1String(command));
}

void TestCli::usage() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, said);
    const Run run = cli(args);
    QCOMPARE(run.status, status);
    // Help goes to standard output and complaints to standard error, so the expected status
    // decides which of the two is searched.
    const QString shown = QString::fromUtf8(status == 0 ? run.out : run.err);
    QVERIFY2(shown.contains(said), qPrintable(shown));
    if (status == 0) {
        QVERIFY2(shown.contains(QStringLiteral("usage:")), qPrintable(shown));
    } else {
        // One line of what was wrong, and where the help is: not the help.
        const QStringList lines = shown.split(u'\n', Qt::SkipEmptyParts);
        // The output ends in a line break, which would add an empty third part to the split;
        // SkipEmptyParts drops it, so the count is of real lines.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(QStringLiteral("copy-custom-data-cli: ")) &&
                     lines[0].contains(said),
                 qPrintable(shown));
        QVERIFY2(lines[1].startsWith(QStringLiteral("Try 'copy-custom-data-cli ")) &&
                     lines[1].endsWith(QStringLiteral(" --help' for more information.")),
                 qPrintable(shown));
        // Nothing may reach standard output on a usage error, so that a program reading the report
        // from there does not take part of a message for a result.
        QCOMPARE(run.out, QByteArray());
    }
}

void TestCli::jsonFields_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("fields");
    // The fields that plan and apply share. "drift" stands at the end, out of order, which does no
    // harm because the lists built from this one are sorted before use.
    const QStringList planned{QStringLiteral("backup"),       QStringLiteral("columnsOfOtherType"),
                              QStringLiteral("columnsToAdd"), QStringLiteral("dictionary"),
                              QStringLiteral("message"),      QStringLiteral("name"),
                              QStringLiteral("outcome"),      QStringLiteral("path"),
                              QStringLiteral("report"),       QStringLiteral("rowsFromMaster"),
                              QStringLiteral("rowsNow"),      QStringLiteral("screenExists"),
                              QStringLiteral("drift")};
    // This list is compared as written, so its names must already stand in sorted order, as must
    // those of the restore and backups rows.
    QTest::newRow("list") << "list" << QStringList{"dictionary", "drift", "installedBy", "message",
                                                   "name",       "path",  "screens"};
    // Each run says which entry before it reached the same folder (null for
    // none), and an apply which columns it added.
    QStringList sameAs = planned;
    sameAs << QStringLiteral("sameAs");
    sameAs.sort();
    QStringList applied = sameAs;
    applied << QStringLiteral("columnsAdded");
    applied.sort();
    QTest::newRow("plan") << "plan" << sameAs;
    QTest::newRow("apply") << "apply" << applied;
    QTest::newRow("restore") << "restore"
                             << QStringList{"backup",  "backupsRestored", "dictionary", "message",
                                            "name",    "outcome",         "path",       "report",
                                            "restored"};
    QTest::newRow("backups") << "backups" << QStringList{"backups", "message", "name", "path"};
}

// Runs a command with --json and compares the complete set of field names for every data set in
// the answer. An added field fails the test just as a missing one does, so a change to the JSON
// has to be made in the data above too.
void TestCli::jsonFields() {
    QFETCH(QString, command);
    QFETCH(QStringList, fields);
    DemoFixture demo;
    const QStringList choice{QStringLiteral("--screen"), QStringLiteral("ub"),
                             QStringLiteral("--type"), QStringLiteral("case"),
                             QStringLiteral("--all")};
    QStringList args{command, QStringLiteral("--json")};
    // A restore needs a backup to work on, so an apply is run first and the backup path is taken
    // from its JSON. The restore then gets that path alone, without root arguments or a choice of
    // screen.
    if (command == QLatin1String("restore")) {
        const Run apply = cli(QStringList{QStringLiteral("apply"), QStringLiteral("--json")} +
                              choice + rootArgs(demo.installation));
        args << apply.dataSet(demo::names::plain).value(QStringLiteral("backup")).toString();
    } else {
        args += rootArgs(demo.installation);
        // The commands differ in what they accept: backups takes the data sets but no screen, list
        // takes neither, and plan and apply take the whole choice. An argument a command does not
        // know would end the run with status 2.
        if (command == QLatin1String("backups"))
            args << QStringLiteral("--all");
        else if (command != QLatin1String("list"))
            args += choice;
    }
    const Run run = cli(args);
    QCOMPARE(run.status, 0);
    const QJsonArray dataSets = run.json().value(QStringLiteral("dataSets")).toArray();
    // The demo installation lists five data sets, while a restore deals with the one its backup
    // was made from.
    QCOMPARE(dataSets.size(), command == QLatin1String("restore") ? 1 : 5);
    for (const QJsonValue& dataSet : dataSets)
        QCOMPARE(keys(dataSet.toObject()), fields);
    if (command == QLatin1String("list")) {
        // Both screens are present as fields even where nothing is installed: this data set has
        // the UB screen for cases and an empty array for ambulance. A reader of the JSON can rely
        // on both names being there.
        const QJsonObject summit = run.dataSet(demo::names::installed);
        QCOMPARE(summit.value(QStringLiteral("screens")).toObject(),
                 (QJsonObject{{QStringLiteral("ub"), QJsonArray{QStringLiteral("case")}},
                              {QStringLiteral("ambulance"), QJsonArray()}}));
        QCOMPARE(run.dataSet(demo::names::dictionary).value(QStringLiteral("dictionary")), true);
    }
}

void TestCli::planChangesNothing_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("type");
    for (const Engine engine : engines) {
        engineRow(engine, "case UB") << "ub"
                                     << "case";
        engineRow(engine, "patient ambulance") << "ambulance"
                                               << "patient";
    }
}

void TestCli::planChangesNothing() {
    QFETCH(Engine, engine);
    QFETCH(QString, screen);
    QFETCH(QString, type);
    DemoFixture demo(engine);
    const QString plain = demo.folder(demo::names::plain);
    // The screen type decides which custom-data table gets the columns: MWCCD for case and MWCPD
    // for patient. The column added below must go to the table the plan will look at.
    const QString table =
        type == QLatin1String("case") ? QStringLiteral("MWCCD") : QStringLiteral("MWCPD");
    // A listed column already there under a shorter length: drift to report.
    QCOMPARE(otherProgramSql(
                 plain, table,
                 QStringLiteral("Alter Table %1 Add Column \"QFADMDIAG\" Char(5)").arg(table)),
             QString());
    // Taken after the column was added, so that change belongs to the starting state and what
    // differs later can come from the plan alone.
    const QStringList before = installationState(demo);

    const Run run = cli(QStringList{QStringLiteral("plan"), QStringLiteral("--json"),
                                    QStringLiteral("--screen"), screen, QStringLiteral("--type"),
                                    type, QStringLiteral("--all")} +
                        rootArgs(demo.installation));

    QCOMPARE(run.status, 0);
    QCOMPARE(installationState(demo), before);
    // The "Screen ID" of the screen in the master folder: 4 for UB and 3 for ambulance. It serves
    // to count the rows the plan should announce.
    const int sourceId = screen == QLatin1String("ub") ? 4 : 3;
    const QJsonObject brookside = run.dataSet(demo::names::plain);
    QCOMPARE(brookside.value(QStringLiteral("outcome")).toString(), QStringLiteral("planned"));
    // mid(1) leaves out the first shipped name, which has to be QFADMDIAG, the column added above.
    // A column that exists under another length is reported as being of another type and not as
    // one to add.
    QCOMPARE(brookside.value(QStringLiteral("columnsToAdd")).toVariant().toStringList(),
             shippedColumnNames().mid(1));
    // The column was created as Char(5) and the copy wants Char(10), so the plan gives both. The
    // data set is still "planned": a difference in length is told but does not make it fail.
    QCOMPARE(brookside.value(QStringLiteral("columnsOfOtherType")).toArray(),
             (QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("QFADMDIAG")},
                                     {QStringLiteral("have"), QStringLiteral("Char(5)")},
                                     {QStringLiteral("want"), QStringLiteral("Char(10)")}}}));
    QCOMPARE(brookside.value(QStringLiteral("rowsFromMaster")).toInt(),
             demo::masterRowCount(sourceId));
    // A server has no report folder.
    QCOMPARE(brookside.value(QStringLiteral("report")).toString(),
             engine == Engine::Files ? QStringLiteral("copy") : QStringLiteral("no-folder"));
    QCOMPARE(run.dataSet(demo::names::noReports).value(QStringLiteral("report")).toString(),
             QStringLiteral("no-folder"));
    const QJsonObject summit = run.dataSet(demo::names::installed);
    // The demo comes with one screen in this data set, the UB screen for cases. For a patient
    // ambulance plan the same data set therefore counts as one without the screen, with 0 rows
    // now.
    const bool installed = screen == QLatin1String("ub") && type == QLatin1String("case");
    QCOMPARE(summit.value(QStringLiteral("screenExists")).toBool(), installed);
    const qint64 id = screenId(demo.folder(demo::names::installed), ub, 2);
    QCOMPARE(summit.value(QStringLiteral("rowsNow")).toInt(),
             installed ? int(screenRows(demo.folder(demo::names::installed), id).size()) : 0);
}

void TestCli::applyMatchesWindowCopy_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<int>("screenType"); // the window's selection: 0 patient, 1 case
    QTest::addColumn<int>("customScreen");
    QTest::addColumn<bool>("backup"); // without --no-backup
    for (const Engine engine : engines) {
        // The two numbers are the window's radio choices. Here 1 and 0 mean case and UB, which
        // become --type case and --screen ub on the command line and type 2 in the screen header.
        engineRow(engine, "case UB") << demo::names::plain << 1 << 0 << true;
        engineRow(engine, "patient ambulance") << demo::names::plain << 0 << 1 << true;
        engineRow(engine, "case UB without a backup") << demo::names::plain << 1 << 0 << false;
    }
    // A server has neither dictionaries nor report folders.
    engineRow(Engine::Files, "dictionary") << demo::names::dictionary << 1 << 0 << true;
    engineRow(Engine::Files, "no UReports") << demo::names::noReports << 0 << 0 << true;
}

void TestCli::applyMatchesWindowCopy() {
    QFETCH(Engine, engine);
    QFETCH(QString, dataSet);
    QFETCH(int, screenType);
    QFETCH(int, customScreen);
    QFETCH(bool, backup);
    // Two installations are built alike. The command line copies into this one and the window into
    // the other further down, and then the results are compared, so a change to either way of
    // copying shows up as a difference.
    const DemoFixture cliFixture(engine);
    const demo::Installation& byCli = cliFixture.installation;
    // The name is given in capitals to show that a data set is found without regard to case.
    QStringList args{QStringLiteral("apply"),
                     QStringLiteral("--screen"),
                     customScreen == 0 ? QStringLiteral("ub") : QStringLiteral("ambulance"),
                     QStringLiteral("--type"),
                     screenType == 0 ? QStringLiteral("patient") : QStringLiteral("case"),
                     dataSet.toUpper()};
    if (!backup)
        args << QStringLiteral("--no-backup");
    const Run run = cli(args + rootArgs(byCli));
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains("outcome:               done: Copy Complete"), run.out.constData());
    // One line per step when standard error is no terminal: there, not in
    // the report.
    QVERIFY2(run.err.contains(dataSet.toUtf8() + ": columns 118 of 118\n"), run.err.constData());
    QVERIFY(!run.out.contains(": columns 118 of 118"));
    // The report must hold a backup line with a value exactly when a backup was wanted, so the
    // match is compared with the flag and covers --no-backup as well.
    QCOMPARE(QRegularExpression(QStringLiteral("backup:\\s+(\\S+)"))
                 .match(QString::fromUtf8(run.out))
                 .hasMatch(),
             backup);

    DemoFixture byWindow(engine);
    CopyWindow program;
    program.select("rgScreenType", screenType);
    program.select("rgCustomScreen", customScreen);
    program.copyInto(dataSet);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});

    // A data set with a dictionary is reached through its MWDDF.ADD file and others through their
    // folder. The tables must be read by that path, while files such as the report are still
    // looked for under the folder.
    const auto path = [&](const demo::Installation& installation) {
        const demo::DataSetInfo& info = installation.dataSet(dataSet);
        return info.dictionary ? info.folder + QStringLiteral("/MWDDF.ADD") : info.folder;
    };
    const QString description = customScreen == 0 ? ub : ambulance;
    // The headers number the types from 1, patient 1 and case 2, while the window's choice counts
    // from 0, hence the added 1. screenId gives -1 when there is no such screen, which the next
    // check rules out.
    const qint64 id = screenId(path(byCli), description, screenType + 1);
    QVERIFY(id > 0);
    QCOMPARE(screenRows(path(byCli), id),
             screenRows(byCli.masterFolder, customScreen == 0 ? 4 : 3));
    // The new screen's number must agree too, since the rows below are read from both
    // installations under this one id.
    QCOMPARE(id, screenId(path(byWindow.installation), description, screenType + 1));
    QCOMPARE(screenRows(path(byCli), id), screenRows(path(byWindow.installation), id));
    // The rows of other screens are compared as well, so a copy that disturbed a neighbouring
    // screen in one of the installations would be noticed.
    QCOMPARE(otherScreenRows(path(byCli), id), otherScreenRows(path(byWindow.installation), id));
    QCOMPARE(headersWithoutTime(path(byCli)), headersWithoutTime(path(byWindow.installation)));
    // Both custom-data tables are compared although a copy is for one type, so columns added to
    // the wrong table would show.
    for (const char* table : {"MWCCD", "MWCPD"})
        QCOMPARE(tableColumns(path(byCli), QLatin1String(table)),
                 tableColumns(path(byWindow.installation), QLatin1String(table)));
    const QString report = QStringLiteral("/UReports/QF1ub04.mre");
    // The report file is compared for being there or not, instead of being demanded, since a data
    // set without a UReports folder cannot receive it. What counts is that both ways of copying
    // agree.
    QCOMPARE(QFile::exists(byCli.dataSet(dataSet).folder + report),
             QFile::exists(byWindow.folder(dataSet) + report));
}

void TestCli::existingScreen_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("skipped without --replace") << false;
    QTest::newRow("replaced with --replace") << true;
}

void TestCli::existingScreen() {
    QFETCH(bool, replace);
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::installed);
    // The id is read before the run and used again after it, so the test also requires that a
    // replaced screen keeps its "Screen ID".
    const qint64 id = screenId(folder, ub, 2);
    const engine::Rows before = screenRows(folder, id);
    QStringList args{QStringLiteral("apply"), QStringLiteral("--json"), QStringLiteral("--screen"),
                     QStringLiteral("ub"),    QStringLiteral("--type"), QStringLiteral("case"),
                     demo::names::installed};
    if (replace)
        args << QStringLiteral("--replace");
    const Run run = cli(args + rootArgs(demo.installation));
    // A skipped screen is no failure: the status is 0 with and without --replace, and the outcome
    // field alone tells the two apart.
    QCOMPARE(run.status, 0);
    const QJsonObject summit = run.dataSet(demo::names::installed);
    QCOMPARE(summit.value(QStringLiteral("outcome")).toString(),
             replace ? QStringLiteral("done") : QStringLiteral("skipped"));
    QCOMPARE(summit.value(QStringLiteral("screenExists")).toBool(), true);
    // rowsNow is the count from before the copy, even when the screen was replaced, so it is
    // compared with the old rows and not with the master's.
    QCOMPARE(summit.value(QStringLiteral("rowsNow")).toInt(), before.size());
    QCOMPARE(screenRows(folder, id),
             replace ? screenRows(demo.installation.masterFolder, 4) : before);
    // The columns arrive before the screen step, as in the window.
    const QStringList columns = tableColumns(folder, QStringLiteral("MWCCD"));
    for (const QString& name : shippedColumnNames())
        QVERIFY(columns.contains(name, Qt::CaseInsensitive));
}

void TestCli::driftTold_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("replace");   // Summit's older screen replaced first
    QTest::addColumn<QString>("change"); // SQL on MWSCD after that; <id>: the screen's "Screen ID"
    // Not compared: the Copy would not copy it.
    engineRow(Engine::Files, "a layout table of another structure")
        << false << "Alter Table MWSCD Add Column \"Note\" Char(20)";
    for (const Engine engine : engines) {
        engineRow(engine, "an older screen") << false << "";
        engineRow(engine, "gone after --replace") << true << "";
        // The screen is replaced first, so it equals the master's, and then one caption is
        // altered. That leaves exactly one differing row, a case whose numbers are known in
        // advance.
        engineRow(engine, "a caption changed since")
            << true
            << "Update MWSCD Set \"Caption\" = 'Changed' Where \"Screen ID\" = <id> And "
               "\"Item Number\" = 1";
    }
}

// plan and list tell an installed screen that matches the master's from one
// that differs, and in how many rows: here the two screens' rows ("Screen
// ID" aside) are matched one for one in the test itself.
void TestCli::driftTold() {
    QFETCH(Engine, engine);
    QFETCH(bool, replace);
    QFETCH(QString, change);
    DemoFixture demo(engine);
    const QString summit = demo::names::installed;
    const QString folder = demo.folder(summit);
    const qint64 id = screenId(folder, ub, 2);
    const QStringList choice{QStringLiteral("--screen"), QStringLiteral("ub"),
                             QStringLiteral("--type"), QStringLiteral("case")};
    if (replace)
        QCOMPARE(cli(QStringList{QStringLiteral("apply"), QStringLiteral("--replace"), summit} +
                     choice + rootArgs(demo.installation))
                     .status,
                 0);
    // replace() works on the fetched text in place and puts the id found above where <id> stands.
    // That id was read before a possible --replace, so the statement depends on the replaced
    // screen having kept it.
    if (!change.isEmpty())
        QCOMPARE(otherProgramSql(folder, QStringLiteral("MWSCD"),
                                 change.replace(QStringLiteral("<id>"), QString::number(id))),
                 QString());

    // With another table structure there is nothing to compare. plan gives its message and a null
    // drift; list keeps the screen's entry with a null and puts the reason in notCompared. The
    // null keeps "not compared" apart from "matches", which has numbers.
    if (change.startsWith(QLatin1String("Alter"))) {
        const Run plan = cli(QStringList{QStringLiteral("plan"), QStringLiteral("--json"), summit} +
                             choice + rootArgs(demo.installation));
        QCOMPARE(plan.dataSet(summit).value(QStringLiteral("message")).toString(),
                 QStringLiteral("Table structure mismatched."));
        QCOMPARE(plan.dataSet(summit).value(QStringLiteral("drift")), QJsonValue(QJsonValue::Null));
        const Run list = cli(QStringList{QStringLiteral("list"), QStringLiteral("--json")} +
                             rootArgs(demo.installation));
        QCOMPARE(
            list.dataSet(summit).value(QStringLiteral("drift")).toObject(),
            (QJsonObject{
                {QStringLiteral("ub"), QJsonObject{{QStringLiteral("case"), QJsonValue::Null}}},
                {QStringLiteral("ambulance"), QJsonObject()},
                {QStringLiteral("notCompared"), QStringLiteral("Table structure mismatched.")}}));
        return;
    }
    // Starts with the installed rows and takes one equal row out for each row of the master.
    // Because one match removes one row, duplicates are paired one for one, and what remains in
    // left has no partner in the master.
    engine::Rows left = screenRows(folder, id);
    qint64 masterLeft = 0;
    for (const QVariantList& row : screenRows(demo.installation.masterFolder, 4)) {
        if (const qsizetype at = left.indexOf(row); at >= 0)
            left.removeAt(at);
        else
            ++masterLeft;
    }
    // Rows without a partner on both sides are paired as differing, and the surplus is missing or
    // extra. With 5 left over in the master and 3 in the data set, 3 differ, 2 are missing, none
    // are extra, and rows is 5 + 3 - 3 = 5.
    const qint64 differing = std::min<qint64>(masterLeft, left.size());
    const qint64 rows = masterLeft + left.size() - differing;
    const QJsonObject drift{{QStringLiteral("rows"), rows},
                            {QStringLiteral("differing"), differing},
                            {QStringLiteral("missing"), masterLeft - differing},
                            {QStringLiteral("extra"), left.size() - differing}};
    // The counts may be zero in one case alone: the screen was replaced and nothing was changed
    // afterwards. This keeps the test from passing on an older screen that happens to equal the
    // master's.
    QCOMPARE(rows > 0, !replace || !change.isEmpty());
    if (!change.isEmpty())
        QCOMPARE(drift, (QJsonObject{{"rows", 1}, {"differing", 1}, {"missing", 0}, {"extra", 0}}));
    const QString told = rows == 0 ? QStringLiteral("matches the master")
                                   : QStringLiteral("differs from the master in %1 row%2")
                                         .arg(rows)
                                         .arg(rows == 1 ? "" : "s");

    // The second data set has no such screen, so its drift must be null and not an object of
    // zeros, which would say that it matches.
    const Run plan = cli(
        QStringList{QStringLiteral("plan"), QStringLiteral("--json"), summit, demo::names::plain} +
        choice + rootArgs(demo.installation));
    QCOMPARE(plan.status, 0);
    QCOMPARE(plan.dataSet(summit).value(QStringLiteral("drift")).toObject(), drift);
    QCOMPARE(plan.dataSet(demo::names::plain).value(QStringLiteral("drift")),
             QJsonValue(QJsonValue::Null));
    const Run planText =
        cli(QStringList{QStringLiteral("plan"), summit} + choice + rootArgs(demo.installation));
    QVERIFY2(planText.out.contains(
                 QStringLiteral("  screen:                installed, %1 layout rows, %2")
                     .arg(screenRows(folder, id).size())
                     .arg(told)
                     .toUtf8()),
             planText.out.constData());

    const Run list = cli(QStringList{QStringLiteral("list"), QStringLiteral("--json")} +
                         rootArgs(demo.installation));
    QCOMPARE(list.status, 0);
    const QJsonObject listed = list.dataSet(summit).value(QStringLiteral("drift")).toObject();
    QCOMPARE(listed.value(QStringLiteral("ub")).toObject(),
             (QJsonObject{{QStringLiteral("case"), drift}}));
    QCOMPARE(listed.value(QStringLiteral("notCompared")), QJsonValue(QJsonValue::Null));
    const Run listText = cli(QStringList{QStringLiteral("list")} + rootArgs(demo.installation));
    // After a replace, the run that installed it named before how it stands.
    const QRegularExpression shownThere(
        QStringLiteral("\n  Institutional UB:      case( \\(installed by run [0-9-]+\\))?, ") +
        QRegularExpression::escape(told));
    QVERIFY2(QString::fromUtf8(listText.out).contains(shownThere), listText.out.constData());
}

void TestCli::planForeseesApplyFailure_data() {
    // The setup words are matched one by one in the test, and a word it does not know falls into
    // the last branch, the missing path. A new setup needs a branch of its own.
    QTest::addColumn<QString>("setup"); // what is wrong with the installation
    QTest::addColumn<QString>("message");
    QTest::newRow("master copy incomplete") << "master index gone"
                                            << "Could not find source data.";
    QTest::newRow("master folder listed") << "master listed"
                                          << "Bad paths.";
    QTest::newRow("mismatched structure") << "extra column"
                                          << "Table structure mismatched.";
    QTest::newRow("no Data Path") << "no path"
                                  << "The data set has no \"Data Path\".";
}

// plan and apply run the same steps: a data set where the Copy would stop
// before it writes a screen is planned as failing with the very message
// apply then ends with; the plan changes nothing, and nothing is written to
// the master folder.
void TestCli::planForeseesApplyFailure() {
    QFETCH(QString, setup);
    QFETCH(QString, message);
    DemoFixture demo;
    const QString root = demo.installation.root;
    const QString master = demo.installation.masterFolder;
    const QString plain = demo.folder(demo::names::plain);
    QString name = demo::names::plain;
    // Each branch spoils the installation in one way and, where the failure lies in the list
    // entry, adds an entry of its own and puts its name in name. The plain data set stays as built
    // except for the extra column case.
    if (setup == QLatin1String("master index gone")) {
        QVERIFY(QFile::remove(master + QStringLiteral("/MWSCR.ADI")));
    } else if (setup == QLatin1String("master listed")) {
        name = QStringLiteral("Master Copy");
        listDataSet(root, name, master);
    } else if (setup == QLatin1String("extra column")) {
        QCOMPARE(rawSqlError(plain + QStringLiteral("/MWSCD.ADT"),
                             QStringLiteral("Alter Table MWSCD Add Column Extra Char(5)")),
                 QString());
    } else {
        name = QStringLiteral("No Path");
        listDataSet(root, name, QString());
    }
    // Both states are taken after the setup, so the damage done above is not mistaken for a change
    // made by a command.
    const QStringList before = treeState(demo.dir.path());
    const QStringList masterBefore = treeState(master);
    const QStringList args =
        QStringList{QStringLiteral("--json"), QStringLiteral("--screen"), QStringLiteral("ub"),
                    QStringLiteral("--type"), QStringLiteral("case"),     name} +
        rootArgs(demo.installation);

    const Run plan = cli(QStringList{QStringLiteral("plan")} + args);
    QCOMPARE(plan.status, 1);
    QCOMPARE(treeState(demo.dir.path()), before);
    // After apply the whole tree is not compared, since the custom-data columns are added before
    // the screen step and may be there already. What must hold is that the master is untouched and
    // that no screen was written.
    const Run apply =
        cli(QStringList{QStringLiteral("apply"), QStringLiteral("--no-backup")} + args);
    QCOMPARE(apply.status, 1);
    for (const Run* run : {&plan, &apply}) {
        const QJsonObject result = run->dataSet(name);
        QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
        QCOMPARE(result.value(QStringLiteral("message")).toString(), message);
    }
    QCOMPARE(treeState(master), masterBefore);
    // -1 means there is no such screen. The plain data set is checked in every row, also where the
    // failing entry is another one.
    QCOMPARE(screenId(plain, ub, 2), -1);
}

void TestCli::failingDataSetAmongGoodOnes_data() {
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("message");
    // Whether the failure comes after the backup. A wrong login stops the run before there is
    // anything to back up, while the other two are met with the backup already made, and that
    // backup must be kept.
    QTest::addColumn<bool>("backupKept");
    QTest::newRow("mismatched structure")
        << demo::names::plain << "Table structure mismatched." << true;
    QTest::newRow("wrong login") << demo::names::dictionary << "Login failed" << false;
    QTest::newRow("missing custom-data table")
        << demo::names::manyTables << "no such table: MWCCD" << true;
}

void TestCli::failingDataSetAmongGoodOnes() {
    QFETCH(QString, failing);
    QFETCH(QString, message);
    QFETCH(bool, backupKept);
    QTemporaryDir dir;
    // The dictionary of this installation has a login other than the settings'.
    const bool wrongLogin = failing == demo::names::dictionary;
    // The login is fixed when the dictionary is built, so it has to be chosen here. The other rows
    // pass no login and damage a table file afterwards.
    const demo::Installation installation = buildDemo(
        dir.filePath(QStringLiteral("i")),
        wrongLogin
            ? std::optional<engine::Login>({QStringLiteral("user"), QStringLiteral("other secret")})
            : std::nullopt);
    const QString folder = installation.dataSet(failing).folder;
    if (failing == demo::names::plain)
        QCOMPARE(rawSqlError(folder + QStringLiteral("/MWSCD.ADT"),
                             QStringLiteral("Alter Table MWSCD Add Column Extra Char(5)")),
                 QString());
    if (failing == demo::names::manyTables)
        QVERIFY(QFile::remove(folder + QStringLiteral("/MWCCD.ADT")));

    const Run run =
        cli(QStringList{QStringLiteral("apply"), QStringLiteral("--json"),
                        QStringLiteral("--screen"), QStringLiteral("ub"), QStringLiteral("--type"),
                        QStringLiteral("case"), QStringLiteral("--all")} +
            rootArgs(installation));

    // One failing data set makes the status 1 for the whole run, even though the others were
    // copied.
    QCOMPARE(run.status, 1);
    const QJsonArray dataSets = run.json().value(QStringLiteral("dataSets")).toArray();
    // Five results show that the run went on past the failing data set, wherever in the list it
    // stands.
    QCOMPARE(dataSets.size(), 5);
    for (const QJsonValue& value : dataSets) {
        const QJsonObject dataSet = value.toObject();
        const QString name = dataSet.value(QStringLiteral("name")).toString();
        const QString outcome = dataSet.value(QStringLiteral("outcome")).toString();
        if (name == failing) {
            QCOMPARE(outcome, QStringLiteral("failed"));
            const QString said = dataSet.value(QStringLiteral("message")).toString();
            // Looked for within the message, as the engine may put more text around it.
            QVERIFY2(said.contains(message), qPrintable(said));
            const QString backup = dataSet.value(QStringLiteral("backup")).toString();
            // The path is tested for being empty first; otherwise an empty backup field would make
            // this look for a manifest.json in the root of the file system. A kept backup has to
            // hold its manifest, not just be named.
            QCOMPARE(!backup.isEmpty() && QFile::exists(backup + QStringLiteral("/manifest.json")),
                     backupKept);
        } else if (name == demo::names::installed) {
            // This data set already has the UB screen for cases and --replace was not given, so it
            // is skipped and does not count as done.
            QCOMPARE(outcome, QStringLiteral("skipped"));
        } else {
            QCOMPARE(outcome, QStringLiteral("done"));
            const QString dataPath = installation.dataSet(name).dictionary
                                         ? installation.dataSet(name).folder + "/MWDDF.ADD"
                                         : installation.dataSet(name).folder;
            QCOMPARE(screenRows(dataPath, screenId(dataPath, ub, 2)),
                     screenRows(installation.masterFolder, 4));
        }
    }
}

void TestCli::restoreBringsTablesBack_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("reportExisted");
    for (const Engine engine : engines)
        engineRow(engine, "no report before") << false;
    // A server has no report folder.
    engineRow(Engine::Files, "a report before") << true;
}

// A backup on a server is a schema of the same server, its path named
// after the data set's database.
void TestCli::restoreBringsTablesBack() {
    QFETCH(Engine, engine);
    QFETCH(bool, reportExisted);
    DemoFixture demo(engine);
    const QStringList tables{QStringLiteral("MWSCR"), QStringLiteral("MWSCD"),
                             QStringLiteral("MWCPD")};
    const QStringList dataSets{demo::names::plain, demo::names::installed, demo::names::dictionary};
    const QByteArray oldReport = "an older report of the practice's own\n";
    QMap<QString, QStringList> before;
    for (const QString& name : dataSets) {
        const QString folder = demo.folder(name);
        // Gives every row the same start, without a report. The result is not checked because
        // there may be no such file, and on a server there is no such folder either.
        QFile::remove(folder + QStringLiteral("/UReports/QF1ub04.mre"));
        if (reportExisted) {
            QFile report(folder + QStringLiteral("/UReports/QF1ub04.mre"));
            QVERIFY(report.open(QIODevice::WriteOnly));
            report.write(oldReport);
        }
        // The state is taken per data set and before the apply, as one run copies into all three
        // and each is restored from its own backup.
        before[name] = tablesState(folder, tables);
    }

    const Run apply = cli(QStringList{QStringLiteral("apply"), QStringLiteral("--json"),
                                      QStringLiteral("--screen"), QStringLiteral("ub"),
                                      QStringLiteral("--type"), QStringLiteral("patient")} +
                          dataSets + rootArgs(demo.installation));
    QCOMPARE(apply.status, 0);
    for (const QString& name : dataSets) {
        const QString folder = demo.folder(name);
        // Without a real change the restore below would have nothing to undo, and the comparison
        // after it would pass for no reason.
        QVERIFY(tablesState(folder, tables) != before[name]);
        const QString backup = apply.dataSet(name).value(QStringLiteral("backup")).toString();
        // On files the backup lies in the data set's own Backup folder. On a server the data set's
        // path is cut by its last part, as section() turns "a/b/c" into "a/b", and the backup must
        // begin with what is left.
        const QString backupPlace =
            engine == Engine::Files
                ? folder + QStringLiteral("/Backup/copy-custom-data-")
                : engine::Location::parse(folder).server().folder().section(u'/', 0, -2);
        QVERIFY2(backup.startsWith(backupPlace), qPrintable(backup));

        const Run restore = cli({QStringLiteral("restore"), backup});
        QVERIFY2(restore.out.contains("done: Restored."), restore.out.constData());
        QCOMPARE(restore.status, 0);
        QCOMPARE(tablesState(folder, tables), before[name]);
        QFile report(folder + QStringLiteral("/UReports/QF1ub04.mre"));
        // A report that the copy brought must be gone after the restore, and one that was there
        // before must return with its old contents byte for byte.
        QCOMPARE(report.exists(), reportExisted);
        if (reportExisted) {
            QVERIFY(report.open(QIODevice::ReadOnly));
            QCOMPARE(report.readAll(), oldReport);
        }
    }
}

void TestCli::restoreRefusesWhileLocked_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("table"); // that another program writes
    // Locking the last table shows that the restore looks at every table before it writes the
    // first. One that found the lock on its way would have put back MWSCR and MWSCD by then, and
    // the comparison with the applied state would fail.
    engineRow(Engine::Files, "the last of the tables") << "MWCCD";
    engineRow(Engine::Server, "the layout table") << "MWSCD";
}

void TestCli::restoreRefusesWhileLocked() {
    QFETCH(Engine, engine);
    QFETCH(QString, table);
    DemoFixture demo(engine);
    const QString folder = demo.folder(demo::names::plain);
    const QStringList tables{QStringLiteral("MWSCR"), QStringLiteral("MWSCD"),
                             QStringLiteral("MWCCD")};
    const QStringList before = tablesState(folder, tables);
    const Run apply =
        cli(QStringList{QStringLiteral("apply"), QStringLiteral("--json"),
                        QStringLiteral("--screen"), QStringLiteral("ub"), QStringLiteral("--type"),
                        QStringLiteral("case"), demo::names::plain} +
            rootArgs(demo.installation));
    const QString backup =
        apply.dataSet(demo::names::plain).value(QStringLiteral("backup")).toString();
    QVERIFY(!backup.isEmpty());
    // The state that a refused restore must leave in place: the copied one, not the one from
    // before the copy.
    const QStringList applied = tablesState(folder, tables);
    QVERIFY(applied != before);

    // Read before the lock is taken: closing any handle on the file would
    // drop this process's lock on it (POSIX locks are per process).
    const QStringList locked = engine == Engine::Files ? treeState(folder) : QStringList();
    OtherWriter writer(folder, table);
    // Makes sure the lock is really held, so that a refusal below is due to it and a restore that
    // goes through is a true failure.
    QVERIFY(writer.writing());

    const Run refused = cli({QStringLiteral("restore"), QStringLiteral("--json"), backup});
    QCOMPARE(refused.status, 1);
    const QString message =
        refused.dataSet(demo::names::plain).value(QStringLiteral("message")).toString();
    // The message has to name the table in use and say that nothing was restored, so the user
    // knows what to close and that the data set is not half restored.
    QVERIFY2(message.contains(table) && message.contains(QStringLiteral(
                                            "in use by another program; nothing was restored")),
             refused.out.constData());
    // The write ends before the files are looked at again, for the reason given above: reading
    // them earlier could drop the lock, and by now it has done its work.
    writer.release();
    if (engine == Engine::Files)
        QCOMPARE(treeState(folder), locked);
    QCOMPARE(tablesState(folder, tables), applied);
    // The same backup is used a second time, so a refused restore must leave the backup whole as
    // well as the data set.
    const Run restored = cli({QStringLiteral("restore"), backup});
    QVERIFY2(restored.out.contains("done: Restored."), restored.out.constData());
    QCOMPARE(restored.status, 0);
    QCOMPARE(screenId(folder, ub, 2), -1);
    QCOMPARE(tablesState(folder, tables), before);
}

void TestCli::hostileNames_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("name");
    for (const Engine engine : engines) {
        engineRow(engine, "quotes and semicolons")
            << QStringLiteral("O'Brien\"; Drop Table MWDBLIST; --");
        engineRow(engine, "markup") << QStringLiteral("<b>Bold</b> & <i>Co</i>");
        // As a part of a path this would mean the folder above, so it would show if a name were
        // used to build one.
        engineRow(engine, "dot dot") << QStringLiteral("..");
        // This is also a real option; the test passes it after a bare "--", where it has to be
        // read as a name.
        engineRow(engine, "leading dash") << QStringLiteral("--all");
        // These are the places QString::arg and Qt's translated texts fill in, so a name put into
        // a text before another arg() call would come out altered.
        engineRow(engine, "placeholders") << QStringLiteral("%1 %2 %n");
    }
    // A server holds "Dataset Name", a Char(60), to its length.
    engineRow(Engine::Files, "very long") << QString(4000, u'W');
}

void TestCli::hostileNames() {
    QFETCH(Engine, engine);
    QFETCH(QString, name);
    DemoFixture demo(engine);
    // The list entry gets the new name and keeps its path, so the folder is still found under the
    // demo's own name while the commands must be given the new one.
    renameDataSet(demo.installation.root, demo::names::plain, name);

    const Run listed = cli(QStringList{QStringLiteral("list"), QStringLiteral("--json")} +
                           rootArgs(demo.installation));
    QCOMPARE(listed.status, 0);
    QCOMPARE(listed.json().value(QStringLiteral("dataSets")).toArray().size(), 5);
    QCOMPARE(listed.dataSet(name).value(QStringLiteral("path")).toString(),
             demo.folder(demo::names::plain));
    // The text list shows it as it is, on a line of its own; listing installs
    // nothing.
    const Run listText = cli(QStringList{QStringLiteral("list")} + rootArgs(demo.installation));
    QCOMPARE(listText.status, 0);
    // The output is split into lines and one of them must equal the name exactly, so extra
    // quoting, escaping or indenting would fail.
    QVERIFY2(QString::fromUtf8(listText.out).split(u'\n').contains(name), listText.out.constData());
    QCOMPARE(screenId(demo.folder(demo::names::plain), ub, 2), -1);

    // The bare "--" ends the options, which is why the root arguments have to stand before it and
    // the name after it.
    const Run run = cli(QStringList{QStringLiteral("apply"), QStringLiteral("--json"),
                                    QStringLiteral("--screen"), QStringLiteral("ub"),
                                    QStringLiteral("--type"), QStringLiteral("case")} +
                        rootArgs(demo.installation) + QStringList{QStringLiteral("--"), name});
    QCOMPARE(run.status, 0);
    const QJsonArray dataSets = run.json().value(QStringLiteral("dataSets")).toArray();
    // One result proves that the name was taken as a name. Had "--all" been read as the option,
    // there would be five.
    QCOMPARE(dataSets.size(), 1);
    QCOMPARE(run.dataSet(name).value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
    const QString folder = demo.folder(demo::names::plain);
    QCOMPARE(screenRows(folder, screenId(folder, ub, 2)),
             screenRows(demo.installation.masterFolder, 4));

    // The text report shows the name as it is, on one line.
    const Run text =
        cli(QStringList{QStringLiteral("plan"), QStringLiteral("--screen"), QStringLiteral("ub"),
                        QStringLiteral("--type"), QStringLiteral("case")} +
            rootArgs(demo.installation) + QStringList{QStringLiteral("--"), name});
    QCOMPARE(text.status, 0);
    QVERIFY(QString::fromUtf8(text.out).startsWith(name + u'\n'));
}

void TestCli::paddedListValues_data() {
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QString>("lead");        // spaces before the name: its own
    QTest::addColumn<bool>("dictionaryFile"); // the path names the dictionary file
    QTest::newRow("files") << demo::names::plain << "" << false;
    QTest::newRow("a name with leading spaces") << demo::names::plain << "  " << false;
    QTest::newRow("a dictionary") << demo::names::dictionary << "" << false;
    QTest::newRow("the dictionary file as the path") << demo::names::dictionary << "" << true;
}

// MWDBLIST's "Dataset Name" and "Data Path" padded with spaces to the
// widths of their fields, as fixed-width fields hold them: list shows the
// data set without those spaces and reads it, and apply finds it by its name
// and copies into it, with a backup of the dictionary's folder that restore
// puts back.
void TestCli::paddedListValues() {
    QFETCH(QString, dataSet);
    QFETCH(QString, lead);
    QFETCH(bool, dictionaryFile);
    DemoFixture demo;
    const demo::DataSetInfo info = demo.installation.dataSet(dataSet);
    // Leading spaces belong to the name and must survive, while the padding added behind it must
    // not. The commands below are therefore given the name with its lead and without the padding.
    const QString name = lead + info.name;
    const QString path = dictionaryFile ? info.folder + QStringLiteral("/MWDDF.ADD") : info.folder;
    {
        // The block closes this connection before the command opens the same installation.
        engine::Connection connection;
        connection.setPath(demo.installation.root);
        engine::Query update(connection);
        update.setSql({QStringLiteral("Update MWDBLIST Set \"Dataset Name\" = :name, "
                                      "\"Data Path\" = :path Where \"Dataset Name\" = :from")});
        // leftJustified fills up with spaces behind the text: a name of 20 characters gets 40 more
        // to make 60. A longer text would be left as it is, not cut.
        update.setParam(QStringLiteral("name"), name.leftJustified(60));
        update.setParam(QStringLiteral("path"), path.leftJustified(255));
        update.setParam(QStringLiteral("from"), info.name);
        update.execSql();
    }

    const Run listed = cli(QStringList{QStringLiteral("list"), QStringLiteral("--json")} +
                           rootArgs(demo.installation));
    QCOMPARE(listed.status, 0);
    const QJsonObject entry = listed.dataSet(name);
    QCOMPARE(entry.value(QStringLiteral("path")).toString(), path);
    // The dictionary must be recognised both when the path names its file and when it names the
    // folder that holds it.
    QCOMPARE(entry.value(QStringLiteral("dictionary")).toBool(), info.dictionary);
    QCOMPARE(entry.value(QStringLiteral("message")).toString(), QString());
    QVERIFY(entry.value(QStringLiteral("screens")).isObject());

    const Run run = cli(QStringList{QStringLiteral("apply"), QStringLiteral("--json"),
                                    QStringLiteral("--screen"), QStringLiteral("ub"),
                                    QStringLiteral("--type"), QStringLiteral("case")} +
                        rootArgs(demo.installation) + QStringList{QStringLiteral("--"), name});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.dataSet(name).value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
    // To read the tables the test goes through the dictionary file whenever there is one,
    // whichever form the list entry has.
    const QString connectionPath =
        info.dictionary ? info.folder + QStringLiteral("/MWDDF.ADD") : info.folder;
    QCOMPARE(screenRows(connectionPath, screenId(connectionPath, ub, 2)),
             screenRows(demo.installation.masterFolder, 4));
    const QString backup = run.dataSet(name).value(QStringLiteral("backup")).toString();
    // The backup's parent must be the Backup folder in the data set's folder, also where the path
    // names the dictionary file. Neither the file name nor the padding may end up in the backup's
    // path.
    QVERIFY(QFileInfo(backup).path() == info.folder + QStringLiteral("/Backup"));
    const Run restored = cli({QStringLiteral("restore"), backup});
    QVERIFY2(restored.status == 0, restored.out.constData());
    const Run again = cli(QStringList{QStringLiteral("list"), QStringLiteral("--json")} +
                          rootArgs(demo.installation));
    // After the restore, list must show the same screens as before the apply, which also shows
    // that the padded entry can still be read.
    QCOMPARE(again.dataSet(name).value(QStringLiteral("screens")),
             entry.value(QStringLiteral("screens")));
}

// Supplies main() and runs the slots of TestCli. The moc file has to be included after it because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestCli)
#include "test_cli.moc"
