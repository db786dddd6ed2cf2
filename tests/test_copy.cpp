/*
 * Checks the copying of a custom screen from a master folder into a data set by driving the window
 * as a user would, then reading tables, labels, files and message boxes back. A typical test
 * builds a DemoFixture, alters its files, takes a snapshot, calls copyInto() on a CopyWindow and
 * compares. Snapshots have to come after the set-up and before the copy, or a difference would
 * prove nothing. Together the tests pin the stages of a copy: the report file, the master files,
 * the columns of the custom-data table, the question about an existing screen, then the rows. The
 * working directory belongs to the whole process, so the test that changes it also restores it.
 */
#include "base/product.h"
#include "copy/addfields.h"
#include "copy/columnlist.h"
#include "copy/copyobjects.h"
#include "copy/listimport.h"
#include "demo/screenlayout.h"
#include "engine/table.h"
#include "engine/tablefiles.h"
#include "tests/support/copyfixture.h"
#include "tests/support/testsupport.h"
#include "windows/frmChoosePracticefrm.h"
#include "windows/frmCopyDatafrm.h"
#include "windows/messageboxes.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {
// These descriptions are the key by which screenId() and the raw SQL below find a header row,
// together with the screen type. Taking them from the product keeps the tests and the program on
// the same text.
const QString ub = base::product::institutionalUb.description;
const QString ambulance = base::product::ambulance.description;

// A copy of a folder's files and subfolders, byte for byte.
void copyFolder(const QString& from, const QString& to) {
    // mkpath also creates missing parents and succeeds when the folder is already there. A failed
    // QVERIFY in a helper like this one returns from the helper alone: the test is marked as
    // failed, but its caller carries on.
    QVERIFY(QDir().mkpath(to));
    // Without NoDotAndDotDot the "." entry would make the recursion below copy the folder into
    // itself without end.
    for (const QFileInfo& info :
         QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(info.fileName());
        if (info.isDir())
            copyFolder(info.filePath(), target);
        else
            QVERIFY(QFile::copy(info.filePath(), target));
    }
}

// One column of text per row of a statement's result.
QStringList column(sqlite3* db, const QString& sql) {
    QStringList values;
    sqlite3_stmt* stmt = nullptr;
    // A statement that does not compile gives an empty list, not a failed test, so callers have to
    // check that they got what they asked for.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        // A Null value comes back as a null pointer, which fromUtf8 turns into a null string, so
        // the list still has one entry per row.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            values << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    // Also right after a failed prepare: stmt is then null, and finalizing null does nothing.
    sqlite3_finalize(stmt);
    return values;
}

// Rebuilds a table file's table with `from` replaced by `to` in its
// definition, rows kept by position: the table as another program might
// have made it.
void redefineTable(const QString& file, const QString& table, const QString& from,
                   const QString& to) {
    sqlite3* db = nullptr;
    // sqlite3_open would create a missing file rather than fail. The check of the definition below
    // catches that case, since an empty database has no such table.
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    const auto closeDb = qScopeGuard([db] { sqlite3_close(db); });
    // Returns an empty string on success and SQLite's own message otherwise, so that comparing
    // with QString() prints the reason when a statement fails.
    const auto run = [db](const QString& sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        const QString message = QString::fromUtf8(error ? error : "");
        // The message is allocated by SQLite and has to be freed by it, after the copy into a
        // QString. Null, the value after a success, is accepted.
        sqlite3_free(error);
        return rc == SQLITE_OK ? QString() : message;
    };
    // sqlite_master keeps the text of the Create Table statement. It is read before the rename,
    // because the rename rewrites that text with the new name.
    const QString definition = column(db, QStringLiteral("Select sql From sqlite_master Where "
                                                         "type = 'table' And name = '%1'")
                                              .arg(table))
                                   .value(0);
    // If the fragment were missing, replace() would change nothing, and the test would run on an
    // ordinary table without noticing.
    QVERIFY2(definition.contains(from), qPrintable(definition));
    // The old table has to move aside first: the edited definition still creates the table under
    // its original name.
    QCOMPARE(run(QStringLiteral("Alter Table %1 Rename To redefined").arg(table)), QString());
    QCOMPARE(run(QString(definition).replace(from, to)), QString());
    // Wraps each column name in double quotes, ready to be joined into the Insert below; names
    // such as "Screen ID" contain a space and would not parse bare.
    const QString names =
        QStringLiteral("Select '\"' || name || '\"' From pragma_table_info('%1')");
    // The number of columns before the change. If the new definition adds "Extra" at the end,
    // mid(0, kept) leaves it out of the Insert and it gets its default. An added column must
    // therefore come last, or the values after it would shift.
    const int kept = int(column(db, names.arg(QStringLiteral("redefined"))).size());
    const QStringList columns = column(db, names.arg(table)).mid(0, kept);
    // Select * hands the values over by position, so a column renamed from "Caption" to "Label"
    // keeps its contents. The renamed table is dropped at the end, leaving one table in the file
    // as before.
    QCOMPARE(run(QStringLiteral("Insert Into %1 (%2) Select * From redefined; Drop Table redefined")
                     .arg(table, columns.join(u", "))),
             QString());
}

// Each column of the table as "NAME DECLARED-TYPE", in order.
QStringList declaredColumns(const QString& folder, const QString& table) {
    // Reads through the engine rather than plain SQLite, so the types are those the program itself
    // would see. The connection is declared first because the table is built on it and must be
    // destroyed before it.
    engine::Connection connection;
    connection.setPath(folder);
    engine::Table t(connection);
    t.setTableName(table);
    t.open();
    QStringList columns;
    // The engine counts fields from 1, hence the inclusive upper bound.
    for (int i = 1; i <= t.fieldCount(); ++i)
        columns << t.field(i).name + u' ' + t.field(i).declaredType;
    return columns;
}

// Types the file name into the dialog and presses Enter, as a user would.
void typeFileName(QFileDialog* dialog, const QString& fileName) {
    // "fileNameEdit" is the object name Qt gives the name field in its own file dialog. A dialog
    // drawn by the platform has no such child, and the QVERIFY would then fail.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(fileName);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Runs the List command and picks the file in its dialog.
void importThroughList(CopyWindow& program, const QString& fileName) {
    // Set up before the click, because the click does not return until the dialog has closed. The
    // watcher also has to stay in scope until then.
    const auto watcher = whenModal([&](QWidget*) {
        // AnyFile lets the dialog accept a name that does not exist. In a mode for existing files
        // it would refuse the name and stay open, and the test of a missing file could not get
        // past it.
        program.window.OpenDialog1()->setFileMode(QFileDialog::AnyFile);
        typeFileName(program.window.OpenDialog1(), fileName);
    });
    QTest::mouseClick(program.get<QPushButton>("Button1"), Qt::LeftButton);
}

// Opened without the Text flag, so the bytes, line ends included, reach the file exactly as given.
void writeFile(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name without the ending. The class has no fields, so
// nothing passes from one test to the next through it; each test builds its own window and files.
class TestCopy : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test, so that the settings are already set apart when the first
    // window or fixture uses them.
    void initTestCase() { isolateSettings(); }
    void installsEachScreen_data();
    void installsEachScreen();
    void dictionaryDataSet();
    void existingScreen_data();
    void existingScreen();
    void emptyMasterScreenClearsTheOldRows();
    void secondCopyKeepsTheFirstChoice();
    void cancelInChooser();
    void noRootDataPath();
    void missingMasterFile();
    void missingCustomDataTable_data();
    void missingCustomDataTable();
    void nullValuesStayNull();
    void structureMismatch_data();
    void structureMismatch();
    void badPaths();
    void masterFolderAsDestination_data();
    void masterFolderAsDestination();
    void relativeDataPath();
    void reportTargetLinks_data();
    void reportTargetLinks();
    void headerWithoutIntegerScreenId_data();
    void headerWithoutIntegerScreenId();
    void failurePartWayLeavesRowsAsBefore_data();
    void failurePartWayLeavesRowsAsBefore();
    void addFieldsStatusAndOnlyMissingColumns_data();
    void addFieldsStatusAndOnlyMissingColumns();
    void emptyColumnList();
    void importColumnList();
    void importKeepsLinesAsRead_data();
    void importKeepsLinesAsRead();
    void unreadableImportKeepsTheList_data();
    void unreadableImportKeepsTheList();
    void installationTextShownPlain_data();
    void installationTextShownPlain();
    void dataSetListInAnyLetterCase();
    void exitDuringCopyEndsAfterIt();
};

// Two screen types times two custom screens, repeated for each engine. Screen type 1 is the case
// screen and 0 the patient screen; custom screen 0 is UB and 1 the ambulance screen. The numbers
// are button indexes, not the values stored in the tables.
void TestCopy::installsEachScreen_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<int>("screenType");
    QTest::addColumn<int>("customScreen");
    for (const Engine engine : engines) {
        engineRow(engine, "case UB") << 1 << 0;
        engineRow(engine, "case ambulance") << 1 << 1;
        engineRow(engine, "patient UB") << 0 << 0;
        engineRow(engine, "patient ambulance") << 0 << 1;
    }
}

// Copies one screen into a data set that has none, then checks every place the copy writes to:
// header, layout rows, custom-data columns, report file, labels and buttons.
void TestCopy::installsEachScreen() {
    QFETCH(Engine, engine);
    QFETCH(int, screenType);
    QFETCH(int, customScreen);
    DemoFixture demo(engine);
    const QString folder = demo.folder(demo::names::plain);
    const QString master = demo.installation.masterFolder;
    // The patient screen (0) adds its columns to MWCPD, so MWCCD has to stay as it is, and the
    // other way round for the case screen.
    const QString untouched = screenType == 0 ? QStringLiteral("MWCCD") : QStringLiteral("MWCPD");
    const QStringList untouchedBefore = tableColumns(folder, untouched);
    // A server data set has no UReports folder for the report file.
    const bool reports = engine == Engine::Files;
    // Removed beforehand, so that finding the file at the end proves that this copy put it there.
    if (reports)
        QFile::remove(folder + QStringLiteral("/UReports/QF1ub04.mre"));

    CopyWindow program;
    // Both choices have to be made before copyInto(), which leaves the two groups disabled, as the
    // end of this test checks.
    program.select("rgScreenType", screenType);
    program.select("rgCustomScreen", customScreen);
    program.copyInto(demo::names::plain);

    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    QCOMPARE(program.messages.questions, QStringList());
    const QString description = customScreen == 0 ? ub : ambulance;
    // The stored screen type is the button index plus one: patient 0 is stored as 1, case 1 as 2.
    // The row "case ambulance" therefore looks for the ambulance description with type 2.
    const qint64 id = screenId(folder, description, screenType + 1);
    QVERIFY(id > 0);
    // 3 and 4 are the ids of the two screens in the master tables. The new header must get an id
    // of its own in the destination rather than carry over the master's.
    QVERIFY(id != 3 && id != 4);
    // In the master, UB is screen 4 and ambulance is screen 3.
    const int sourceId = customScreen == 0 ? 4 : 3;
    const engine::Rows masterRows = screenRows(master, sourceId);
    // Without this, two empty results would compare as equal below and the copy would seem to
    // work.
    QVERIFY(!masterRows.isEmpty());
    QCOMPARE(screenRows(folder, id), masterRows);
    // Both places take the same number, so the last status must show the final row: with 50 rows
    // it reads "50 of 50".
    QCOMPARE(program.label("Label2"),
             QStringLiteral("Status: copying screen record %1 of %1").arg(masterRows.size()));

    // The header row as the program writes it.
    const engine::Rows header =
        queryRows(folder,
                  QStringLiteral("Select \"Screen Version\", \"Width\", \"Height\", \"Show\", "
                                 "\"Date Modified\" From MWSCR Where \"Screen ID\" = :id"),
                  {{QStringLiteral("id"), id}});
    QCOMPARE(header.size(), 1);
    // The first four values are fixed: version 1, width 832, height 789, shown. The date in the
    // fifth column varies and is checked on its own.
    QCOMPARE(header[0].mid(0, 4), (QVariantList{1, 832, 789, 1}));
    const QDateTime written =
        QDateTime::fromString(header[0][4].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The stamp is read as local time, and two minutes either way leave room for a slow run.
    QVERIFY(qAbs(written.secsTo(QDateTime::currentDateTime())) < 120);

    // Every shipped column in the chosen custom-data table; the other untouched.
    const QString target = screenType == 0 ? QStringLiteral("MWCPD") : QStringLiteral("MWCCD");
    const QStringList columns = tableColumns(folder, target);
    // Letter case is ignored because the copy leaves a column that is already there under its own
    // spelling, as "qfadmdate" in a later test shows.
    for (const QString& name : shippedColumnNames())
        QVERIFY2(columns.contains(name, Qt::CaseInsensitive), qPrintable(name));
    QCOMPARE(tableColumns(folder, untouched), untouchedBefore);

    if (reports)
        QVERIFY(QFile::exists(folder + QStringLiteral("/UReports/QF1ub04.mre")));
    QCOMPARE(program.label("Label3"), QStringLiteral("Data Set Name: ") + demo::names::plain);
    QCOMPARE(program.label("Label4"), QStringLiteral("Data Path: ") + folder);
    QCOMPARE(program.label("Label1"), QStringLiteral("Source Path: ") + master);
    QVERIFY(program.get<QPushButton>("Button3")->isEnabled());
    // The groups stay locked after a copy, so a second one in the same window repeats the first
    // choice; secondCopyKeepsTheFirstChoice() relies on it.
    QVERIFY(!program.get<QGroupBox>("rgScreenType")->isEnabled());
    QVERIFY(!program.get<QGroupBox>("rgCustomScreen")->isEnabled());
}

// Here the data path is a dictionary file, not a folder. The same query helpers work on it, and
// the rows are read back through the dictionary just as the program wrote them.
void TestCopy::dictionaryDataSet() {
    DemoFixture demo;
    const QString dictionary = demo.folder(demo::names::dictionary) + QStringLiteral("/MWDDF.ADD");
    CopyWindow program;
    program.copyInto(demo::names::dictionary);
    QCOMPARE(program.label("Label4"), QStringLiteral("Data Path: ") + dictionary);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    // No select() came before, so this also pins the window's initial choice: the case screen
    // (stored type 2) with UB, which is screen 4 in the master.
    const qint64 id = screenId(dictionary, ub, 2);
    QVERIFY(id > 0);
    QCOMPARE(screenRows(dictionary, id), screenRows(demo.installation.masterFolder, 4));
}

// Both answers to the question, for each engine.
void TestCopy::existingScreen_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("answer");
    for (const Engine engine : engines) {
        engineRow(engine, "No keeps it") << false;
        engineRow(engine, "Yes replaces it") << true;
    }
}

// Copies onto a data set that already has the UB case screen. Either answer must leave the headers
// and the other screens' rows alone; Yes swaps the layout rows under the existing id.
void TestCopy::existingScreen() {
    QFETCH(Engine, engine);
    QFETCH(bool, answer);
    DemoFixture demo(engine);
    const QString folder = demo.folder(demo::names::installed);
    const qint64 id = screenId(folder, ub, 2);
    QVERIFY(id > 0);
    const engine::Rows before = screenRows(folder, id);
    const engine::Rows others = otherScreenRows(folder, id);
    // There must be rows of other screens, or the later comparison could not show that a delete
    // was limited to this id.
    QVERIFY(!others.isEmpty());
    // Whole rows, the "Date Modified" value included: replacing a screen reuses its header without
    // stamping it again.
    const engine::Rows headers = queryRows(folder, QStringLiteral("Select * From MWSCR"));

    // The argument is the reply the window gets when it asks its question.
    CopyWindow program(answer);
    program.copyInto(demo::names::installed);

    // The list must hold exactly one entry, so a question asked twice fails as well.
    QCOMPARE(program.messages.questions,
             QStringList{QStringLiteral(
                 "Information: A custom tab already exists. Do you wish to replace it?")});
    // The columns arrive before the question, whatever the answer.
    const QStringList columns = tableColumns(folder, QStringLiteral("MWCCD"));
    for (const QString& name : shippedColumnNames())
        QVERIFY(columns.contains(name, Qt::CaseInsensitive));
    QCOMPARE(otherScreenRows(folder, id), others);
    QCOMPARE(queryRows(folder, QStringLiteral("Select * From MWSCR")), headers);
    if (answer) {
        QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
        QCOMPARE(screenRows(folder, id), screenRows(demo.installation.masterFolder, 4));
        QVERIFY(program.get<QPushButton>("Button3")->isEnabled());
    } else {
        // After No there is no closing message, and Button3 stays disabled, unlike after a
        // completed copy.
        QCOMPARE(program.messages.messages, QStringList());
        QCOMPARE(screenRows(folder, id), before);
        QVERIFY(!program.get<QPushButton>("Button3")->isEnabled());
    }
}

// The master still has the header of screen 4 but no layout rows. Replacing with nothing must
// still remove the old rows, keep the header under its id and report success.
void TestCopy::emptyMasterScreenClearsTheOldRows() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::installed);
    const qint64 id = screenId(folder, ub, 2);
    QVERIFY(!screenRows(folder, id).isEmpty());
    const engine::Rows others = otherScreenRows(folder, id);
    // Only the rows in MWSCD go. The master's header table is left alone, so the copy still finds
    // a screen to install.
    rawSql(demo.installation.masterFolder + QStringLiteral("/MWSCD.ADT"),
           QStringLiteral("Delete From MWSCD Where \"Screen ID\" = 4"));

    CopyWindow program(true);
    program.copyInto(demo::names::installed);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    QCOMPARE(screenRows(folder, id), engine::Rows());
    QCOMPARE(screenId(folder, ub, 2), id);
    QCOMPARE(otherScreenRows(folder, id), others);
}

// One window, two copies. The choice made for the first must hold for the second, as the groups
// can no longer be changed.
void TestCopy::secondCopyKeepsTheFirstChoice() {
    DemoFixture demo;
    CopyWindow program;
    program.select("rgScreenType", 0);
    program.select("rgCustomScreen", 1);
    program.copyInto(demo::names::plain);
    program.copyInto(demo::names::manyTables);

    QCOMPARE(program.messages.messages,
             (QStringList{QStringLiteral("Copy Complete"), QStringLiteral("Copy Complete")}));
    for (const QString& name : {demo::names::plain, demo::names::manyTables}) {
        // Type 1 is the patient screen, the stored form of button index 0; the matching ambulance
        // rows are those of master screen 3.
        const qint64 id = screenId(demo.folder(name), ambulance, 1);
        QVERIFY2(id > 0, qPrintable(name));
        QCOMPARE(screenRows(demo.folder(name), id), screenRows(demo.installation.masterFolder, 3));
    }
    // The label follows the latest data set, even though the choice of screen does not change.
    QCOMPARE(program.label("Label3"), QStringLiteral("Data Set Name: ") + demo::names::manyTables);
}

void TestCopy::cancelInChooser() {
    DemoFixture demo;
    const QString report =
        demo.folder(demo::names::plain) + QStringLiteral("/UReports/QF1ub04.mre");
    // Taken away so that its absence afterwards shows that a cancelled choice does not even reach
    // the report step.
    QFile::remove(report);
    CopyWindow program;
    // An empty name stands for leaving the chooser without picking a data set.
    program.copyInto(QString());
    // The comparison is exact, trailing spaces included: the first two labels end at the colon,
    // while "Source Path: " ends with a space.
    QCOMPARE(program.label("Label3"), QStringLiteral("Data Set Name:"));
    QCOMPARE(program.label("Label4"), QStringLiteral("Data Path:"));
    QCOMPARE(program.label("Label1"), QStringLiteral("Source Path: "));
    QCOMPARE(program.messages.messages, QStringList());
    QVERIFY(!QFile::exists(report));
    // Cancelling leaves Button3 and both groups disabled, so nothing further can be started from
    // this window.
    QVERIFY(!program.get<QPushButton>("Button3")->isEnabled());
    QVERIFY(!program.get<QGroupBox>("rgScreenType")->isEnabled());
    QVERIFY(!program.get<QGroupBox>("rgCustomScreen")->isEnabled());
}

void TestCopy::noRootDataPath() {
    DemoFixture demo;
    // Has to follow the fixture, so that an empty path is what the window finds.
    recordRootDataPath(QString());
    CopyWindow program;
    bool chooserShown = false;
    // If the chooser did open, its modal loop would hold the click below forever. The watcher
    // notes it and presses Button2, so the test can fail on chooserShown instead of hanging.
    const auto watcher = whenModal([&](QWidget*) {
        chooserShown = true;
        program.chooser.Button2Click();
    });
    QTest::mouseClick(program.get<QPushButton>("Button3"), Qt::LeftButton);
    QCOMPARE(program.messages.messages,
             QStringList{QStringLiteral(
                 "Must specify connection string before getting a server connection.")});
    QVERIFY(!chooserShown);
    QCOMPARE(program.label("Label4"), QStringLiteral("Data Path:"));
}

// One absent file of the master's header table is enough to stop the copy. The custom-data columns
// and the header must be untouched, which places the check of the master ahead of both steps.
void TestCopy::missingMasterFile() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    const QStringList columnsBefore = tableColumns(folder, QStringLiteral("MWCCD"));
    // Deleted first, so that its return shows the report is put in place although the copy then
    // stops.
    QFile::remove(folder + QStringLiteral("/UReports/QF1ub04.mre"));
    QVERIFY(QFile::remove(demo.installation.masterFolder + QStringLiteral("/MWSCR.ADI")));
    CopyWindow program;
    program.copyInto(demo::names::plain);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Could not find source data.")});
    QVERIFY(!program.get<QPushButton>("Button3")->isEnabled());
    // The report arrives all the same; nothing else changes.
    QVERIFY(QFile::exists(folder + QStringLiteral("/UReports/QF1ub04.mre")));
    QCOMPARE(tableColumns(folder, QStringLiteral("MWCCD")), columnsBefore);
    // screenId() gives -1 when no header matches, so this says that no header was added.
    QCOMPARE(screenId(folder, ub, 2), -1);
}

// Two depths of the same failure: one table file gone, or the whole data folder gone while the
// data set list still names it.
void TestCopy::missingCustomDataTable_data() {
    QTest::addColumn<bool>("wholeFolder");
    QTest::newRow("no MWCCD") << false;
    QTest::newRow("data set folder deleted") << true;
}

void TestCopy::missingCustomDataTable() {
    QFETCH(bool, wholeFolder);
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    if (wholeFolder)
        QVERIFY(QDir(folder).removeRecursively());
    else
        QVERIFY(QFile::remove(folder + QStringLiteral("/MWCCD.ADT")));
    CopyWindow program;
    program.copyInto(demo::names::plain);
    QCOMPARE(program.messages.messages.size(), 1);
    // The message has to name what is missing: the folder's path if the folder is gone, otherwise
    // the table.
    const QString expected = wholeFolder ? folder : QStringLiteral("MWCCD");
    QVERIFY2(program.messages.messages[0].contains(expected),
             qPrintable(program.messages.messages[0]));
    QVERIFY(!program.get<QPushButton>("Button3")->isEnabled());
    // A deleted folder must not come back: no step of the copy, the report included, may create it
    // again.
    QCOMPARE(QFileInfo::exists(folder), !wholeFolder);
    // With the folder gone there is no header table to ask, so this applies to the other row
    // alone.
    if (!wholeFolder)
        QCOMPARE(screenId(folder, ub, 2), -1);
}

// The destination's layout table gives an empty "Field Name" a default; the
// master's labels have none, and none is what arrives.
void TestCopy::nullValuesStayNull() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    // SQLite uses a default when an Insert leaves the column out, not when it is given Null. A
    // copy that skipped empty fields would therefore store 'unset' here and fail below.
    redefineTable(folder + QStringLiteral("/MWSCD.ADT"), QStringLiteral("MWSCD"),
                  QStringLiteral("\"Field Name\" Char(20)"),
                  QStringLiteral("\"Field Name\" Char(20) Default 'unset'"));
    const engine::Rows masterRows = screenRows(demo.installation.masterFolder, 4);
    const auto emptyFieldNames = [](const engine::Rows& rows) {
        // Position 3 in a row from screenRows() is taken as the "Field Name" value.
        return std::count_if(rows.begin(), rows.end(),
                             [](const QVariantList& row) { return row.at(3).isNull(); });
    };
    // The master must have such rows, or the test would pass without trying a Null at all.
    QVERIFY(emptyFieldNames(masterRows) > 0);

    CopyWindow program;
    program.copyInto(demo::names::plain);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    const engine::Rows copied = screenRows(folder, screenId(folder, ub, 2));
    QCOMPARE(emptyFieldNames(copied), emptyFieldNames(masterRows));
    QCOMPARE(copied, masterRows);
}

// Each row changes one feature of the layout table: number of columns, size, type or name. The
// fragment in "from" has to occur literally in the stored definition, or redefineTable() fails.
// The last row shows that names are compared with letter case here, unlike the custom-data
// columns.
void TestCopy::structureMismatch_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("one column more") << QStringLiteral("\"Required\" Logical")
                                     << QStringLiteral("\"Required\" Logical, \"Extra\" Char(5)");
    QTest::newRow("size") << QStringLiteral("\"Caption\" Char(40)")
                          << QStringLiteral("\"Caption\" Char(41)");
    QTest::newRow("type, same size")
        << QStringLiteral("\"Width\" Integer") << QStringLiteral("\"Width\" Date");
    QTest::newRow("name") << QStringLiteral("\"Caption\" Char(40)")
                          << QStringLiteral("\"Label\" Char(40)");
    QTest::newRow("name in other letter case")
        << QStringLiteral("\"Caption\" Char(40)") << QStringLiteral("\"CAPTION\" Char(40)");
}

// The destination's layout table no longer matches the master's. The copy must stop with its
// message before any header or layout row remains.
void TestCopy::structureMismatch() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    redefineTable(folder + QStringLiteral("/MWSCD.ADT"), QStringLiteral("MWSCD"), from, to);
    // Taken after the table was rebuilt, so the comparison covers the copy alone.
    const engine::Rows before = queryRows(folder, QStringLiteral("Select * From MWSCD"));
    CopyWindow program;
    program.copyInto(demo::names::plain);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Table structure mismatched.")});
    QCOMPARE(queryRows(folder, QStringLiteral("Select * From MWSCD")), before);
    QCOMPARE(screenId(folder, ub, 2), -1);
    // A mismatch leaves Button3 enabled, so another data set can be chosen; a missing master file
    // disables it.
    QVERIFY(program.get<QPushButton>("Button3")->isEnabled());
}

void TestCopy::badPaths() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    CopyWindow program;
    // Source and destination are pointed at the same folder and CopyTables() is called directly,
    // without the chooser, so its own check of the paths is what answers.
    program.window.db().connSource.setPath(folder);
    program.window.db().connDestination.setPath(folder);
    program.window.CopyTables();
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Bad paths.")});
    QCOMPARE(screenId(folder, ub, 2), -1);
    QVERIFY(program.get<QPushButton>("Button3")->isEnabled());
}

// Different spellings of one folder, the master itself, so comparing the path texts would not be
// enough. The last row spells it plainly but adds a dictionary, which could make the data path a
// file inside the folder.
void TestCopy::masterFolderAsDestination_data() {
    QTest::addColumn<QString>("dataPath"); // %1 the root data folder
    QTest::addColumn<bool>("link");        // dataPath a link to the master folder
    QTest::addColumn<bool>("dictionary");  // the master folder holds MWDDF.ADD
    QTest::newRow("trailing separator") << "%1/QuillFenEMC/" << false << false;
    QTest::newRow("double separator") << "%1//QuillFenEMC" << false << false;
    QTest::newRow("dot dot") << "%1/BROOKSIDE/../QuillFenEMC" << false << false;
    QTest::newRow("link") << "%1/MASTER" << true << false;
    QTest::newRow("relative to the root") << "QuillFenEMC" << false << false;
    QTest::newRow("dictionary in the folder") << "%1/QuillFenEMC" << false << true;
}

void TestCopy::masterFolderAsDestination() {
    QFETCH(QString, dataPath);
    QFETCH(bool, link);
    QFETCH(bool, dictionary);
    DemoFixture demo;
    const QString root = demo.installation.root;
    const QString master = demo.installation.masterFolder;
    // A path without %1, such as the one relative to the root, passes through unchanged.
    dataPath.replace(QStringLiteral("%1"), root);
    // What the column step and the report would change, were they let in.
    engine::TableFiles::createFreeTable(master, QStringLiteral("MWCCD"),
                                        {{"Case Number", "Integer"}});
    QVERIFY(QDir(master).mkpath(QStringLiteral("UReports")));
    // Made after the replacement, since dataPath is the place of the link itself; it leads to the
    // master folder.
    if (link)
        QVERIFY(QFile::link(master, dataPath));
    if (dictionary) {
        const QString path = master + QStringLiteral("/MWDDF.ADD");
        // The dictionary is created first and then given the three tables that a case copy works
        // on.
        engine::TableFiles::createDictionary(path, engine::practiceLogin(), true);
        for (const char* table : {"MWSCR", "MWSCD", "MWCCD"})
            engine::TableFiles::addToDictionary(path, QString::fromLatin1(table));
    }
    listDataSet(root, QStringLiteral("Master Copy"), dataPath);
    // Taken last, after the folder, link, dictionary and list entry are in place. The master lies
    // under the root, so one comparison at the end shows that neither it nor a data set changed.
    const QStringList before = treeState(root);

    CopyWindow program;
    program.copyInto(QStringLiteral("Master Copy"));
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Bad paths.")});
    // Button3 stays enabled, so another data set can still be chosen.
    QVERIFY(program.get<QPushButton>("Button3")->isEnabled());
    QCOMPARE(treeState(root), before);
}

// A data path without a leading folder is taken from the root data folder, not from the working
// directory. A look-alike in the working directory shows which of the two was used.
void TestCopy::relativeDataPath() {
    DemoFixture demo;
    const QString root = demo.installation.root;
    const QString folder = demo.folder(demo::names::plain);
    // Just the last part of the path: for a folder ROOT/NAME the list entry is NAME.
    const QString relative = QFileInfo(folder).fileName();
    listDataSet(root, QStringLiteral("Relative"), relative);
    // The working directory holds a data set of the same name: never used.
    const QString workDir = demo.dir.filePath(QStringLiteral("work"));
    // copyFolder() also creates "work" on the way, so the folder exists before it becomes the
    // working directory.
    copyFolder(folder, QDir(workDir).filePath(relative));
    const QStringList decoy = treeState(workDir);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workDir));
    // Runs even if a check below returns early. As it is declared after the fixture, it also runs
    // before the fixture is destroyed, so the process has left the folder by then.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    CopyWindow program;
    program.copyInto(QStringLiteral("Relative"));
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    // The label shows the path after it was resolved, with the root in front.
    QCOMPARE(program.label("Label4"), QStringLiteral("Data Path: ") + root + u'/' + relative);
    const qint64 id = screenId(folder, ub, 2);
    QVERIFY(id > 0);
    QCOMPARE(screenRows(folder, id), screenRows(demo.installation.masterFolder, 4));
    QCOMPARE(treeState(workDir), decoy);
}

// Links at two levels: the report file itself, or the UReports folder around it. In each row the
// report must not arrive through the link.
void TestCopy::reportTargetLinks_data() {
    QTest::addColumn<QString>("linkAt");     // in the data folder
    QTest::addColumn<QString>("linkTo");     // %1 the folder outside, %2 the data folder
    QTest::addColumn<bool>("reportArrives"); // in the folder linked to
    QTest::newRow("link to a file outside") << "UReports/QF1ub04.mre"
                                            << "%1/victim.mre" << false;
    QTest::newRow("dangling link") << "UReports/QF1ub04.mre"
                                   << "%1/absent.mre" << false;
    QTest::newRow("UReports a link out") << "UReports"
                                         << "%1" << false;
    // Never followed, wherever it leads: what it points to can change
    // between a check and the write.
    QTest::newRow("UReports a link inside") << "UReports"
                                            << "%2/Reports" << false;
}

// The report step must leave links and their targets alone, yet the rest of the copy still
// completes.
void TestCopy::reportTargetLinks() {
    QFETCH(QString, linkAt);
    QFETCH(QString, linkTo);
    QFETCH(bool, reportArrives);
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    const QString outside = demo.dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QFile victim(outside + QStringLiteral("/victim.mre"));
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("another program's report\n");
    victim.close();
    // The target for the row whose link stays inside the data folder; it has to exist so that
    // following the link would succeed and be noticed.
    QVERIFY(QDir(folder).mkpath(QStringLiteral("Reports")));
    QVERIFY(QDir(folder + QStringLiteral("/UReports")).removeRecursively());
    // When the report itself is the link, its folder must be a real one. Otherwise the name
    // UReports has to stay free for the link.
    if (linkAt != u"UReports")
        QVERIFY(QDir(folder).mkpath(QStringLiteral("UReports")));
    // Example: "%2/Reports" becomes the Reports folder of the data set, and "%1/victim.mre" the
    // file written above.
    linkTo.replace(QStringLiteral("%1"), outside).replace(QStringLiteral("%2"), folder);
    QVERIFY(QFile::link(linkTo, QDir(folder).filePath(linkAt)));
    const QStringList before = treeState(outside);

    CopyWindow program;
    program.copyInto(demo::names::plain);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    // Covers the victim's contents as well as new files, so a dangling link through which
    // "absent.mre" was created would show here.
    QCOMPARE(treeState(outside), before);
    // The link must still be there with its old target, not replaced by a fresh file or folder.
    QCOMPARE(QFileInfo(QDir(folder).filePath(linkAt)).symLinkTarget(), linkTo);
    // This matters for the two folder links, above all the inside one, which the snapshot of the
    // outside folder cannot see. For a link to a file the path is below a file and cannot exist.
    QCOMPARE(QFile::exists(linkTo + QStringLiteral("/QF1ub04.mre")), reportArrives);
}

// The header table made by another program, whose "Screen ID" is a plain
// column: an existing header's may be empty or text, a new one's stays empty.
void TestCopy::headerWithoutIntegerScreenId_data() {
    // screenIdSql is put into an Update as it stands, so Null and 'UB-4' are written as SQL. Left
    // empty, it means that the data set has no header to change.
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QString>("screenIdSql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("existing header, empty")
        << demo::names::installed << QStringLiteral("Null") << QStringLiteral("no \"Screen ID\"");
    QTest::newRow("existing header, text") << demo::names::installed << QStringLiteral("'UB-4'")
                                           << QStringLiteral("not a whole number: UB-4");
    QTest::newRow("new header") << demo::names::plain << QString()
                                << QStringLiteral("no \"Screen ID\"");
}

// Without a whole-number "Screen ID" the layout rows cannot be tied to a header. The copy has to
// stop with a message about MWSCR and leave both tables as they were.
void TestCopy::headerWithoutIntegerScreenId() {
    QFETCH(QString, dataSet);
    QFETCH(QString, screenIdSql);
    QFETCH(QString, expected);
    DemoFixture demo;
    const QString folder = demo.folder(dataSet);
    const QString headerFile = folder + QStringLiteral("/MWSCR.ADT");
    // In SQLite an "Integer Primary Key" column is the row's own number and fills itself. A plain
    // "Integer" column stays Null when it is not given a value, and it also accepts text such as
    // 'UB-4'.
    redefineTable(headerFile, QStringLiteral("MWSCR"),
                  QStringLiteral("\"Screen ID\" Integer Primary Key"),
                  QStringLiteral("\"Screen ID\" Integer"));
    if (!screenIdSql.isEmpty())
        rawSql(headerFile, QStringLiteral("Update MWSCR Set \"Screen ID\" = %1 "
                                          "Where \"Description\" = '%2' And \"Screen Type\" = 2")
                               .arg(screenIdSql, ub));
    // Ordered by rowid because "Screen ID" may now be empty, and an unordered result would not be
    // fixed for the comparison.
    const engine::Rows headers =
        queryRows(folder, QStringLiteral("Select * From MWSCR Order By rowid"));
    const engine::Rows layout =
        queryRows(folder, QStringLiteral("Select * From MWSCD Order By rowid"));

    // The answer is Yes, so that an existing screen goes on to be replaced and the id is really
    // needed.
    CopyWindow program(true);
    program.copyInto(dataSet);
    QCOMPARE(program.messages.messages.size(), 1);
    const QString message = program.messages.messages.first();
    QVERIFY2(message.contains(expected) && message.contains(QLatin1String("MWSCR")),
             qPrintable(message));
    QCOMPARE(queryRows(folder, QStringLiteral("Select * From MWSCR Order By rowid")), headers);
    QCOMPARE(queryRows(folder, QStringLiteral("Select * From MWSCD Order By rowid")), layout);
    QVERIFY(program.get<QPushButton>("Button3")->isEnabled());
}

// The destination gives out after a few new rows, as a full disk would, or
// refuses one of them (a field may be placed on one tab only): MWSCR and
// MWSCD stay as they were, with or without the screen before.
void TestCopy::failurePartWayLeavesRowsAsBefore_data() {
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // Counts the rows of the screen being inserted, so other tabs do not matter: the first three
    // go in, and the fourth finds a count of 3 and aborts. The trigger is stored in the table
    // file, so it also acts on the program's own connection.
    const QString fullDisk = QStringLiteral(
        "Create Trigger full_disk Before Insert On MWSCD "
        "When (Select count(*) From MWSCD Where \"Screen ID\" = New.\"Screen ID\") >= 3 "
        "Begin Select Raise(Abort, 'database or disk is full'); End");
    // The master screen's last field already placed on another tab.
    const QString placedElsewhere =
        QStringLiteral("Create Unique Index one_place On MWSCD (\"Field Name\"); "
                       "Insert Into MWSCD (\"Screen ID\", \"Item Number\", \"Field Name\") "
                       "Values (99, 1, '%1')")
            .arg(demo::screenColumns(4).last().name);
    // Parts of SQLite's messages; the program must pass the engine's reason on to the user.
    const QString full = QStringLiteral("disk is full");
    const QString rejected = QStringLiteral("UNIQUE constraint failed");
    QTest::newRow("disk full, screen installed") << demo::names::installed << fullDisk << full;
    QTest::newRow("disk full, no screen yet") << demo::names::plain << fullDisk << full;
    // The unique index accepts several empty field names, as SQLite treats Nulls as distinct. The
    // clash comes with the one name that screen 99 already holds, the last of the UB screen, so
    // other rows can go in before it.
    QTest::newRow("row rejected, screen installed")
        << demo::names::installed << placedElsewhere << rejected;
    QTest::newRow("row rejected, no screen yet")
        << demo::names::plain << placedElsewhere << rejected;
}

// A copy that fails among its rows must undo what it has done: deleted old rows come back, and a
// new header disappears again.
void TestCopy::failurePartWayLeavesRowsAsBefore() {
    QFETCH(QString, dataSet);
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    DemoFixture demo;
    const QString folder = demo.folder(dataSet);
    // Comes before the snapshots, because one of the scripts adds a row of its own for screen 99.
    rawSql(folder + QStringLiteral("/MWSCD.ADT"), sql);
    const engine::Rows before =
        queryRows(folder, QStringLiteral("Select * From MWSCD Order By rowid"));
    const engine::Rows headers =
        queryRows(folder, QStringLiteral("Select * From MWSCR Order By rowid"));
    CopyWindow program;
    // Matters where the screen is installed: without Yes the copy would end before it deletes or
    // inserts a row.
    program.messages.answer = true;
    program.copyInto(dataSet);

    QCOMPARE(program.messages.messages.size(), 1);
    QVERIFY2(program.messages.messages[0].contains(expected),
             qPrintable(program.messages.messages[0]));
    QCOMPARE(queryRows(folder, QStringLiteral("Select * From MWSCD Order By rowid")), before);
    // For the data set without the screen, this shows that the header inserted ahead of the layout
    // rows is gone too.
    QCOMPARE(queryRows(folder, QStringLiteral("Select * From MWSCR Order By rowid")), headers);
    QVERIFY(program.get<QPushButton>("Button3")->isEnabled());
}

// The rows differ in what MWCCD holds beforehand: some of the listed columns, all of them, or two
// under another type, length or letter case.
void TestCopy::addFieldsStatusAndOnlyMissingColumns_data() {
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<bool>("complete"); // every listed column added beforehand
    QTest::addColumn<QString>("setup"); // run on MWCCD beforehand
    QTest::newRow("some missing") << demo::names::installed << false << QString();
    QTest::newRow("every column there") << demo::names::installed << true << QString();
    // The list says Char(10) and Date.
    QTest::newRow("present under another type or length")
        << demo::names::plain << false
        << QStringLiteral("Alter Table MWCCD Add Column QFADMDIAG Char(99); "
                          "Alter Table MWCCD Add Column qfadmdate Logical");
}

// Only the missing columns are added, in list order; a column already there
// is left as it is, whatever its type; the status counts through every line;
// the Copy then completes.
void TestCopy::addFieldsStatusAndOnlyMissingColumns() {
    QFETCH(QString, dataSet);
    QFETCH(bool, complete);
    QFETCH(QString, setup);
    DemoFixture demo;
    const QString folder = demo.folder(dataSet);
    const QString file = folder + QStringLiteral("/MWCCD.ADT");
    if (!setup.isEmpty())
        rawSql(file, setup);
    // Runs the column step once through separate objects, so the window under test meets a
    // finished table. The block ends their life before the table's bytes are read below.
    if (complete) {
        copy::CopyObjects db;
        db.connDestination.setPath(folder);
        copy::addCustomFields(db.tblDestination, base::product::ScreenType::Case,
                              copy::shippedColumnList(), {});
    }
    // Three views of the same table: the names for what is added, the declared types for what must
    // not change, and the raw bytes for whether it was written to at all.
    const QStringList before = tableColumns(folder, QStringLiteral("MWCCD"));
    const QStringList declaredBefore = declaredColumns(folder, QStringLiteral("MWCCD"));
    const QByteArray bytesBefore = fileBytes(file);
    QStringList missing;
    // Walks the list in its own order, so "before + missing" below also checks the order of the
    // additions.
    for (const QString& name : shippedColumnNames()) {
        if (!before.contains(name, Qt::CaseInsensitive))
            missing << name;
    }
    // Confirms that the set-up did what the row says, before anything is concluded from it.
    QCOMPARE(missing.isEmpty(), complete);
    // The list has 118 lines. With fewer missing, a status that counted just the additions could
    // not reach 118.
    QVERIFY(missing.size() < 118);

    CopyWindow program(true);
    // AddFields() is called without the chooser, so the destination the chooser would set has to
    // be given here.
    program.window.db().connDestination.setPath(folder);
    program.window.AddFields();
    QCOMPARE(program.label("Label2"), QStringLiteral("Status: Adding field 118 of 118"));
    QCOMPARE(tableColumns(folder, QStringLiteral("MWCCD")), before + missing);
    // New columns go at the end, so the first before.size() entries must be the old ones with
    // their types: Char(99) stays, although the list says Char(10).
    QCOMPARE(declaredColumns(folder, QStringLiteral("MWCCD")).mid(0, before.size()),
             declaredBefore);
    // No statement reached the table when it had every column.
    if (missing.isEmpty())
        QCOMPARE(fileBytes(file), bytesBefore);
    QCOMPARE(program.window.db().tblDestination.tableName(), QStringLiteral("MWCCD.ADT"));

    // A full copy after AddFields() finds every column there, adds none a second time and still
    // completes.
    program.copyInto(dataSet);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    QCOMPARE(tableColumns(folder, QStringLiteral("MWCCD")), before + missing);
}

// With no lines there is nothing to add. The status stays bare and the table is not opened,
// although its name is already set for the chosen screen type.
void TestCopy::emptyColumnList() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    const QStringList before = tableColumns(folder, QStringLiteral("MWCPD"));
    CopyWindow program;
    program.select("rgScreenType", 0);
    program.window.setColumnList({});
    program.window.db().connDestination.setPath(folder);
    program.window.AddFields();
    QCOMPARE(program.label("Label2"), QStringLiteral("Status: "));
    QVERIFY(!program.window.db().tblDestination.isOpen());
    QCOMPARE(program.window.db().tblDestination.tableName(), QStringLiteral("MWCPD.ADT"));
    QCOMPARE(tableColumns(folder, QStringLiteral("MWCPD")), before);
}

void TestCopy::importColumnList() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    // The list of table files is compared at the end, since two lines of the export carry a Drop
    // Table.
    const QStringList tablesBefore = QDir(folder).entryList({QStringLiteral("*.ADT")});
    const QStringList before = tableColumns(folder, QStringLiteral("MWCCD"));
    QFile exportFile(demo.dir.filePath(QStringLiteral("fields.txt")));
    QVERIFY(exportFile.open(QIODevice::WriteOnly));
    // Three lines that can become columns, one of them with its type in lower case; one of a type
    // that is not taken over; and two with SQL text in the name or in the size.
    exportFile.write("\"QFNEWCODE\",\"Alphanumeric\",12,0,\"New code\"\r\n"
                     "\"QFNEWDATE\",\"date\",8,\r\n"
                     "\"QFNEWFLAG\",\"Logical\",1,\r\n"
                     "\"QFCOUNT\",\"Numeric\",4,\r\n"
                     "\"X Date; Drop Table MWCPD; --\",\"Date\",8,\r\n"
                     "\"QFBAD\",\"Alphanumeric\",4); Drop Table MWCPD; --,\r\n");
    exportFile.close();

    CopyWindow program;
    const auto watcher = whenModal(
        [&](QWidget*) { typeFileName(program.window.OpenDialog1(), exportFile.fileName()); });
    QTest::mouseClick(program.get<QPushButton>("Button1"), Qt::LeftButton);
    const QStringList list = program.window.columnList();
    // No line is dropped: one that cannot become a column stays in the list as it was read.
    QCOMPARE(list.size(), 6);
    // An entry is the column name, a space and the statement. Here "Alphanumeric" with 12 becomes
    // Char(12); Date and Logical carry no length, so the 8 and the 1 disappear.
    QCOMPARE(list[0], QStringLiteral("QFNEWCODE Alter Table MWCCD Add Column QFNEWCODE Char(12)"));
    QCOMPARE(list[1], QStringLiteral("QFNEWDATE Alter Table MWCCD Add Column QFNEWDATE Date"));
    QCOMPARE(list[2], QStringLiteral("QFNEWFLAG Alter Table MWCCD Add Column QFNEWFLAG Logical"));
    QCOMPARE(list[3], QStringLiteral("\"QFCOUNT\",\"Numeric\",4,"));

    // The next Copy adds the three columns; nothing else reaches the engine.
    program.copyInto(demo::names::plain);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    // Of six entries three reach the table; the others stay text and are not run.
    QCOMPARE(tableColumns(folder, QStringLiteral("MWCCD")),
             before + QStringList({"QFNEWCODE", "QFNEWDATE", "QFNEWFLAG"}));
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.ADT")}), tablesBefore);
}

// The first two rows hide a complete column entry behind a Unicode separator, which would become a
// line of its own if the list were split there. The third is an entry with no-break spaces, which
// would pass if they counted as ordinary ones.
void TestCopy::importKeepsLinesAsRead_data() {
    QTest::addColumn<QString>("exportLine");
    const QString sneak = QStringLiteral("QFSNEAK Alter Table MWCCD Add Column QFSNEAK Date");
    QTest::newRow("line separator U+2028")
        << QStringLiteral("\"QFCOUNT\",\"Numeric\",4,") + QChar(0x2028) + sneak;
    QTest::newRow("paragraph separator U+2029")
        << QStringLiteral("\"QFCOUNT\",\"Numeric\",4,") + QChar(0x2029) + sneak;
    QTest::newRow("no-break space") << QString(sneak).replace(u' ', QChar(0x00A0));
}

// The line must come through the import unchanged and as one entry, and must still be no column
// when the copy reads the list again.
void TestCopy::importKeepsLinesAsRead() {
    QFETCH(QString, exportLine);
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    const QStringList before = tableColumns(folder, QStringLiteral("MWCCD"));
    const QString exportFile = demo.dir.filePath(QStringLiteral("fields.txt"));
    // Written as UTF-8, with an ordinary line after it to show that the import goes on and that a
    // usable line still works.
    writeFile(exportFile,
              (exportLine + QStringLiteral("\r\n\"QFNEWDATE\",\"Date\",8,\r\n")).toUtf8());

    CopyWindow program;
    importThroughList(program, exportFile);
    QCOMPARE(
        program.window.columnList(),
        (QStringList{exportLine,
                     QStringLiteral("QFNEWDATE Alter Table MWCCD Add Column QFNEWDATE Date")}));

    // The kept line stays one line that is no column: only QFNEWDATE arrives.
    program.copyInto(demo::names::plain);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    QCOMPARE(tableColumns(folder, QStringLiteral("MWCCD")), before + QStringList{"QFNEWDATE"});
}

// "kind" selects what the test creates; one that begins with a slash is used as the path itself.
// The reason is the expected end of the message.
void TestCopy::unreadableImportKeepsTheList_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << "missing"
                                  << "No such file or directory";
    QTest::newRow("FIFO") << "fifo"
                          << "It is not a regular file.";
    QTest::newRow("/dev/zero") << "/dev/zero"
                               << "It is not a regular file.";
    QTest::newRow("sparse file past the size of an export")
        << "sparse"
        << "It is larger than a field export can be (4 MB).";
}

// A file that cannot be read as an export must give one message with its name and the reason, and
// the list from before must still be in force. No data set is needed, as nothing is copied.
void TestCopy::unreadableImportKeepsTheList() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // Nothing is created under this name, so it serves the missing file as it stands.
    QString fileName = dir.filePath(QStringLiteral("gone.txt"));
    if (kind == QLatin1String("fifo")) {
        fileName = dir.filePath(QStringLiteral("fields.fifo"));
        // Opening a FIFO for reading normally waits for a writer, and there is none here; an
        // import that simply opened it would hang the test.
        QCOMPARE(mkfifo(QFile::encodeName(fileName).constData(), 0600), 0);
    } else if (kind == QLatin1String("sparse")) {
        fileName = dir.filePath(QStringLiteral("fields.txt"));
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte past the limit, the smallest size that has to be refused. resize() sets the
        // length without writing the contents.
        QVERIFY(file.resize(copy::maxExportBytes + 1));
    } else if (kind.startsWith(u'/')) {
        fileName = kind;
    }
    CopyWindow program;
    const QStringList before = program.window.columnList();
    importThroughList(program, fileName);
    QCOMPARE(program.messages.messages.size(), 1);
    QVERIFY2(program.messages.messages[0].contains(fileName),
             qPrintable(program.messages.messages[0]));
    QVERIFY2(program.messages.messages[0].endsWith(reason),
             qPrintable(program.messages.messages[0]));
    QCOMPARE(program.window.columnList(), before);
}

void TestCopy::installationTextShownPlain_data() {
    QTest::addColumn<bool>("folderGone");
    QTest::newRow("copy completes") << false;
    QTest::newRow("engine failure naming the folder") << true;
}

// Names with angle brackets and ampersands must appear letter for letter in labels and message
// boxes, not as formatted text, both when the copy completes and when it fails.
void TestCopy::installationTextShownPlain() {
    QFETCH(bool, folderGone);
    // An installation whose names and folders read like markup.
    QTemporaryDir dir;
    demo::Options options;
    // A small installation is enough, as the names are what is tested here.
    options.fastHash = true;
    options.caseRows = 20;
    options.patientRows = 20;
    const demo::Installation installation =
        demo::buildInstallation(dir.filePath(QStringLiteral("<b>Root & Co")), options);
    // No DemoFixture is used, since the root folder itself needs an unusual name, so the path has
    // to be recorded by hand.
    recordRootDataPath(installation.root);
    const QString name = QStringLiteral("<b>Bold</b> & Co");
    // Looked up by the original name; the Update below changes the list in the tables, not this
    // object.
    const QString folder = installation.dataSet(demo::names::plain).folder;
    rawSql(
        installation.root + QStringLiteral("/MWDBLIST.ADT"),
        QStringLiteral("Update MWDBLIST Set \"Dataset Name\" = '%1' Where \"Dataset Name\" = '%2'")
            .arg(name, demo::names::plain));
    if (folderGone)
        QVERIFY(QDir(folder).removeRecursively());

    // The real message boxes, not the recording ones, because what counts is the text as shown on
    // screen.
    windows::MessageBoxes boxes;
    CopyWindow program(boxes);
    QStringList shown;
    const auto answerer = answerMessageBoxes(shown);
    program.copyInto(name);

    const QStringList labels{QStringLiteral("Data Set Name: ") + name,
                             QStringLiteral("Data Path: ") + folder,
                             QStringLiteral("Source Path: ") + installation.masterFolder};
    // shownText() is used in place of the label's text, so the comparison is with what is
    // displayed. The labels must be right even when the folder is gone, as they are set before the
    // failure.
    QCOMPARE((QStringList{shownText(program.get<QLabel>("Label3")),
                          shownText(program.get<QLabel>("Label4")),
                          shownText(program.get<QLabel>("Label1"))}),
             labels);
    QCOMPARE(shown.size(), 1);
    if (folderGone)
        QVERIFY2(shown[0].contains(folder), qPrintable(shown[0]));
    else
        QCOMPARE(shown[0], QStringLiteral("Copy Complete"));
}

// The column names of the data set list are changed to upper and lower case; the chooser and the
// copy must still find the name and the path.
void TestCopy::dataSetListInAnyLetterCase() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    rawSql(demo.installation.root + QStringLiteral("/MWDBLIST.ADT"),
           QStringLiteral("Alter Table MWDBLIST Rename Column \"Dataset Name\" To \"DATASET NAME\";"
                          "Alter Table MWDBLIST Rename Column \"Data Path\" To \"data path\""));
    CopyWindow program;
    program.copyInto(demo::names::plain);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    QCOMPARE(program.label("Label3"), QStringLiteral("Data Set Name: ") + demo::names::plain);
    QCOMPARE(program.label("Label4"), QStringLiteral("Data Path: ") + folder);
    QVERIFY(screenId(folder, ub, 2) > 0);
}

// Pressing Exit in mid-copy must not break the copy off: the question and the closing message
// still appear, the rows arrive, and then the program ends by itself.
void TestCopy::exitDuringCopyEndsAfterIt() {
    // Exit is pressed while the columns are being added; the boxes are the
    // real ones, whose loops an early end of the program would cut short.
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::installed);
    const qint64 id = screenId(folder, ub, 2);
    windows::MessageBoxes boxes;
    CopyWindow program(boxes);
    QStringList shown;
    const auto answerer = answerMessageBoxes(shown);

    QString statusAtExit;
    // With an interval of 0 it fires whenever events are processed, including those the copy lets
    // through between columns, so it meets the status while it is changing.
    QTimer exitPress;
    exitPress.setInterval(0);
    connect(&exitPress, &QTimer::timeout, &program.window, [&] {
        if (!program.label("Label2").startsWith(QLatin1String("Status: Adding field")))
            return;
        // Stopped before the click, so Exit is pressed once even if the click processes further
        // events.
        exitPress.stop();
        // Kept for the check at the end: if the moment was missed, the string stays empty and the
        // test fails.
        statusAtExit = program.label("Label2");
        QTest::mouseClick(program.get<QPushButton>("Button4"), Qt::LeftButton);
    });
    exitPress.start();
    bool copyReturned = false;
    // The copy is started from inside exec(), because a request to quit has its effect on a
    // running event loop. Started directly, it would not be a copy that Exit could cut short.
    QTimer::singleShot(0, &program.window, [&] {
        program.copyInto(demo::names::installed);
        // Reached after copyInto() has returned, so a loop that ended too early leaves it false.
        copyReturned = true;
    });
    // Ends the loop with code 1 after 30 seconds, so a program that does not quit fails the
    // comparison with 0 instead of hanging.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    giveUp.start(30000);
    QCOMPARE(QCoreApplication::exec(), 0);

    QVERIFY(copyReturned);
    QVERIFY2(statusAtExit.startsWith(QLatin1String("Status: Adding field")),
             qPrintable(statusAtExit));
    // Both boxes, in this order. The texts come from the boxes themselves, so the question lacks
    // the "Information: " that the recorded messages show in existingScreen().
    QCOMPARE(shown,
             (QStringList{QStringLiteral("A custom tab already exists. Do you wish to replace it?"),
                          QStringLiteral("Copy Complete")}));
    QCOMPARE(screenRows(folder, id), screenRows(demo.installation.masterFolder, 4));
}

// Supplies main() with an application object and runs the slots. The moc output is included below
// because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TestCopy)
#include "test_copy.moc"
