#include "addfields.h"
#include "columnlist.h"
#include "copyfixture.h"
#include "copyobjects.h"
#include "frmChoosePracticefrm.h"
#include "frmCopyDatafrm.h"
#include "table.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <sqlite3.h>

namespace {
const QString ub = QStringLiteral("Halvorstream UB");
const QString ambulance = QStringLiteral("Halvorstream Ambulance");

// Runs SQL straight on a table file, as another program would.
void rawSql(const QString& file, const QString& sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// Each column of the table as "NAME DECLARED-TYPE", in order.
QStringList declaredColumns(const QString& folder, const QString& table) {
    practice::Connection connection;
    connection.setPath(folder);
    practice::Table t(connection);
    t.setTableName(table);
    t.open();
    QStringList columns;
    for (int i = 1; i <= t.fieldCount(); ++i)
        columns << t.field(i).name + u' ' + t.field(i).declaredType;
    return columns;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Types the file name into the dialog and presses Enter, as a user would.
void typeFileName(QFileDialog* dialog, const QString& fileName) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(fileName);
    QTest::keyClick(edit, Qt::Key_Return);
}
} // namespace

class TestCopy : public QObject {
    Q_OBJECT

private slots:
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
    void structureMismatch();
    void badPaths();
    void failurePartWayLeavesRowsAsBefore();
    void addFieldsStatusAndOnlyMissingColumns_data();
    void addFieldsStatusAndOnlyMissingColumns();
    void emptyColumnList();
    void importColumnList();
    void unreadableImportKeepsTheList();
};

void TestCopy::installsEachScreen_data() {
    QTest::addColumn<int>("screenType");
    QTest::addColumn<int>("customScreen");
    QTest::newRow("case UB") << 1 << 0;
    QTest::newRow("case ambulance") << 1 << 1;
    QTest::newRow("patient UB") << 0 << 0;
    QTest::newRow("patient ambulance") << 0 << 1;
}

void TestCopy::installsEachScreen() {
    QFETCH(int, screenType);
    QFETCH(int, customScreen);
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    const QString master = demo.installation.masterFolder;
    const QString untouched = screenType == 0 ? QStringLiteral("MWCCD") : QStringLiteral("MWCPD");
    const QStringList untouchedBefore = tableColumns(folder, untouched);
    QFile::remove(folder + QStringLiteral("/UReports/QF1ub04.mre"));

    CopyWindow program;
    program.select("rgScreenType", screenType);
    program.select("rgCustomScreen", customScreen);
    program.copyInto(demo::names::plain);

    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    QCOMPARE(program.messages.questions, QStringList());
    const QString description = customScreen == 0 ? ub : ambulance;
    const qint64 id = screenId(folder, description, screenType + 1);
    QVERIFY(id > 0);
    QVERIFY(id != 3 && id != 4);
    const int sourceId = customScreen == 0 ? 4 : 3;
    const Rows masterRows = screenRows(master, sourceId);
    QVERIFY(!masterRows.isEmpty());
    QCOMPARE(screenRows(folder, id), masterRows);
    QCOMPARE(program.label("Label2"),
             QStringLiteral("Status: copying screen record %1 of %1").arg(masterRows.size()));

    // The header row as the program writes it.
    const Rows header =
        queryRows(folder,
                  QStringLiteral("Select \"Screen Version\", \"Width\", \"Height\", \"Show\", "
                                 "\"Date Modified\" From MWSCR Where \"Screen ID\" = :id"),
                  {{QStringLiteral("id"), id}});
    QCOMPARE(header.size(), 1);
    QCOMPARE(header[0].mid(0, 4), (QVariantList{1, 832, 789, 1}));
    const QDateTime written =
        QDateTime::fromString(header[0][4].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(qAbs(written.secsTo(QDateTime::currentDateTime())) < 120);

    // Every shipped column in the chosen custom-data table; the other untouched.
    const QString target = screenType == 0 ? QStringLiteral("MWCPD") : QStringLiteral("MWCCD");
    const QStringList columns = tableColumns(folder, target);
    for (const QString& name : shippedColumnNames())
        QVERIFY2(columns.contains(name, Qt::CaseInsensitive), qPrintable(name));
    QCOMPARE(tableColumns(folder, untouched), untouchedBefore);

    QVERIFY(QFile::exists(folder + QStringLiteral("/UReports/QF1ub04.mre")));
    QCOMPARE(program.label("Label3"), QStringLiteral("Data Set Name: ") + demo::names::plain);
    QCOMPARE(program.label("Label4"), QStringLiteral("Data Path: ") + folder);
    QCOMPARE(program.label("Label1"), QStringLiteral("Source Path: ") + master);
    QVERIFY(program.get<QPushButton>("Button3")->isEnabled());
    QVERIFY(!program.get<QGroupBox>("rgScreenType")->isEnabled());
    QVERIFY(!program.get<QGroupBox>("rgCustomScreen")->isEnabled());
}

void TestCopy::dictionaryDataSet() {
    DemoFixture demo;
    const QString dictionary = demo.folder(demo::names::dictionary) + QStringLiteral("/MWDDF.ADD");
    CopyWindow program;
    program.copyInto(demo::names::dictionary);
    QCOMPARE(program.label("Label4"), QStringLiteral("Data Path: ") + dictionary);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    const qint64 id = screenId(dictionary, ub, 2);
    QVERIFY(id > 0);
    QCOMPARE(screenRows(dictionary, id), screenRows(demo.installation.masterFolder, 4));
}

void TestCopy::existingScreen_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("No keeps it") << false;
    QTest::newRow("Yes replaces it") << true;
}

void TestCopy::existingScreen() {
    QFETCH(bool, answer);
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::installed);
    const qint64 id = screenId(folder, ub, 2);
    QVERIFY(id > 0);
    const Rows before = screenRows(folder, id);
    const Rows others = otherScreenRows(folder, id);
    QVERIFY(!others.isEmpty());
    const Rows headers = queryRows(folder, QStringLiteral("Select * From MWSCR"));

    CopyWindow program(answer);
    program.copyInto(demo::names::installed);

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
        QCOMPARE(program.messages.messages, QStringList());
        QCOMPARE(screenRows(folder, id), before);
        QVERIFY(!program.get<QPushButton>("Button3")->isEnabled());
    }
}

void TestCopy::emptyMasterScreenClearsTheOldRows() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::installed);
    const qint64 id = screenId(folder, ub, 2);
    QVERIFY(!screenRows(folder, id).isEmpty());
    const Rows others = otherScreenRows(folder, id);
    rawSql(demo.installation.masterFolder + QStringLiteral("/MWSCD.ADT"),
           QStringLiteral("Delete From MWSCD Where \"Screen ID\" = 4"));

    CopyWindow program(true);
    program.copyInto(demo::names::installed);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    QCOMPARE(screenRows(folder, id), Rows());
    QCOMPARE(screenId(folder, ub, 2), id);
    QCOMPARE(otherScreenRows(folder, id), others);
}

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
        const qint64 id = screenId(demo.folder(name), ambulance, 1);
        QVERIFY2(id > 0, qPrintable(name));
        QCOMPARE(screenRows(demo.folder(name), id), screenRows(demo.installation.masterFolder, 3));
    }
    QCOMPARE(program.label("Label3"), QStringLiteral("Data Set Name: ") + demo::names::manyTables);
}

void TestCopy::cancelInChooser() {
    DemoFixture demo;
    const QString report =
        demo.folder(demo::names::plain) + QStringLiteral("/UReports/QF1ub04.mre");
    QFile::remove(report);
    CopyWindow program;
    program.copyInto(QString());
    QCOMPARE(program.label("Label3"), QStringLiteral("Data Set Name:"));
    QCOMPARE(program.label("Label4"), QStringLiteral("Data Path:"));
    QCOMPARE(program.label("Label1"), QStringLiteral("Source Path: "));
    QCOMPARE(program.messages.messages, QStringList());
    QVERIFY(!QFile::exists(report));
    QVERIFY(!program.get<QPushButton>("Button3")->isEnabled());
    QVERIFY(!program.get<QGroupBox>("rgScreenType")->isEnabled());
    QVERIFY(!program.get<QGroupBox>("rgCustomScreen")->isEnabled());
}

void TestCopy::noRootDataPath() {
    DemoFixture demo;
    recordRootDataPath(QString());
    CopyWindow program;
    bool chooserShown = false;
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

void TestCopy::missingMasterFile() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    const QStringList columnsBefore = tableColumns(folder, QStringLiteral("MWCCD"));
    QFile::remove(folder + QStringLiteral("/UReports/QF1ub04.mre"));
    QVERIFY(QFile::remove(demo.installation.masterFolder + QStringLiteral("/MWSCR.ADI")));
    CopyWindow program;
    program.copyInto(demo::names::plain);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Could not find source data.")});
    // The report arrives all the same; nothing else changes.
    QVERIFY(QFile::exists(folder + QStringLiteral("/UReports/QF1ub04.mre")));
    QCOMPARE(tableColumns(folder, QStringLiteral("MWCCD")), columnsBefore);
    QCOMPARE(screenId(folder, ub, 2), -1);
}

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
    const QString expected = wholeFolder ? folder : QStringLiteral("MWCCD");
    QVERIFY2(program.messages.messages[0].contains(expected),
             qPrintable(program.messages.messages[0]));
    QVERIFY(!program.get<QPushButton>("Button3")->isEnabled());
    QCOMPARE(QFileInfo::exists(folder), !wholeFolder);
    if (!wholeFolder)
        QCOMPARE(screenId(folder, ub, 2), -1);
}

void TestCopy::structureMismatch() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    rawSql(folder + QStringLiteral("/MWSCD.ADT"),
           QStringLiteral("Alter Table MWSCD Add Column \"Extra\" Char(5)"));
    const Rows before = queryRows(folder, QStringLiteral("Select * From MWSCD"));
    CopyWindow program;
    program.copyInto(demo::names::plain);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Table structure mismatched.")});
    QCOMPARE(queryRows(folder, QStringLiteral("Select * From MWSCD")), before);
    QCOMPARE(screenId(folder, ub, 2), -1);
    QVERIFY(program.get<QPushButton>("Button3")->isEnabled());
}

void TestCopy::badPaths() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    CopyWindow program;
    program.window.db().connSource.setPath(folder);
    program.window.db().connDestination.setPath(folder);
    program.window.CopyTables();
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Bad paths.")});
    QCOMPARE(screenId(folder, ub, 2), -1);
    QVERIFY(program.get<QPushButton>("Button3")->isEnabled());
}

void TestCopy::failurePartWayLeavesRowsAsBefore() {
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::installed);
    const qint64 id = screenId(folder, ub, 2);
    const Rows before = queryRows(folder, QStringLiteral("Select * From MWSCD Order By rowid"));
    // The destination gives out after a few new rows, as a full disk would.
    rawSql(folder + QStringLiteral("/MWSCD.ADT"),
           QStringLiteral("Create Trigger full_disk Before Insert On MWSCD "
                          "When (Select count(*) From MWSCD Where \"Screen ID\" = %1) >= 3 "
                          "Begin Select Raise(Abort, 'database or disk is full'); End")
               .arg(id));
    CopyWindow program;
    program.messages.answer = true;
    program.copyInto(demo::names::installed);

    QCOMPARE(program.messages.messages.size(), 1);
    QVERIFY2(program.messages.messages[0].contains(QLatin1String("disk is full")),
             qPrintable(program.messages.messages[0]));
    QCOMPARE(queryRows(folder, QStringLiteral("Select * From MWSCD Order By rowid")), before);
    QVERIFY(program.get<QPushButton>("Button3")->isEnabled());
}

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
    if (complete) {
        CopyObjects db;
        db.connDestination.setPath(folder);
        addCustomFields(db.tblDestination, db.qryAddCol, 2, shippedColumnList(), {});
    }
    const QStringList before = tableColumns(folder, QStringLiteral("MWCCD"));
    const QStringList declaredBefore = declaredColumns(folder, QStringLiteral("MWCCD"));
    const QByteArray bytesBefore = fileBytes(file);
    QStringList missing;
    for (const QString& name : shippedColumnNames()) {
        if (!before.contains(name, Qt::CaseInsensitive))
            missing << name;
    }
    QCOMPARE(missing.isEmpty(), complete);
    QVERIFY(missing.size() < 118);

    CopyWindow program(true);
    program.window.db().connDestination.setPath(folder);
    program.window.AddFields();
    QCOMPARE(program.label("Label2"), QStringLiteral("Status: Adding field 118 of 118"));
    QCOMPARE(tableColumns(folder, QStringLiteral("MWCCD")), before + missing);
    QCOMPARE(declaredColumns(folder, QStringLiteral("MWCCD")).mid(0, before.size()),
             declaredBefore);
    // No statement reached the table when it had every column.
    if (missing.isEmpty())
        QCOMPARE(fileBytes(file), bytesBefore);
    QCOMPARE(program.window.db().tblDestination.tableName(), QStringLiteral("MWCCD.ADT"));

    program.copyInto(dataSet);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    QCOMPARE(tableColumns(folder, QStringLiteral("MWCCD")), before + missing);
}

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
    const QStringList tablesBefore = QDir(folder).entryList({QStringLiteral("*.ADT")});
    const QStringList before = tableColumns(folder, QStringLiteral("MWCCD"));
    QFile exportFile(demo.dir.filePath(QStringLiteral("fields.txt")));
    QVERIFY(exportFile.open(QIODevice::WriteOnly));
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
    QCOMPARE(list.size(), 6);
    QCOMPARE(list[0], QStringLiteral("QFNEWCODE Alter Table MWCCD Add Column QFNEWCODE Char(12)"));
    QCOMPARE(list[1], QStringLiteral("QFNEWDATE Alter Table MWCCD Add Column QFNEWDATE Date"));
    QCOMPARE(list[2], QStringLiteral("QFNEWFLAG Alter Table MWCCD Add Column QFNEWFLAG Logical"));
    QCOMPARE(list[3], QStringLiteral("\"QFCOUNT\",\"Numeric\",4,"));

    // The next Copy adds the three columns; nothing else reaches the engine.
    program.copyInto(demo::names::plain);
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    QCOMPARE(tableColumns(folder, QStringLiteral("MWCCD")),
             before + QStringList({"QFNEWCODE", "QFNEWDATE", "QFNEWFLAG"}));
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.ADT")}), tablesBefore);
}

void TestCopy::unreadableImportKeepsTheList() {
    QTemporaryDir dir;
    CopyWindow program;
    const QStringList before = program.window.columnList();
    const QString missing = dir.filePath(QStringLiteral("gone.txt"));
    const auto watcher = whenModal([&](QWidget*) {
        program.window.OpenDialog1()->setFileMode(QFileDialog::AnyFile);
        typeFileName(program.window.OpenDialog1(), missing);
    });
    QTest::mouseClick(program.get<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(program.messages.messages.size(), 1);
    QVERIFY2(program.messages.messages[0].contains(missing),
             qPrintable(program.messages.messages[0]));
    QCOMPARE(program.window.columnList(), before);
}

QTEST_MAIN(TestCopy)
#include "test_copy.moc"
