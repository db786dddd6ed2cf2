#include "base/product.h"
#include "copy/addfields.h"
#include "copy/columnlist.h"
#include "engine/engineerror.h"
#include "tests/support/faultvfs.h"
#include "tests/support/reliability.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <sqlite3.h>

// A Copy into a data set whose disk fails or whose table files are damaged:
// the user is told, and the screen is as it was or as the master has it.
class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void faultAtEveryWrite_data();
    void faultAtEveryWrite();
    void faultWhileAddingColumns_data();
    void faultWhileAddingColumns();
    void customDataTableRefused_data();
    void customDataTableRefused();
    void damagedTableFile_data();
    void damagedTableFile();
};

void TestFaults::initTestCase() {
    isolateSettings();
    QCOMPARE(faultvfs_install(), SQLITE_OK);
}

void TestFaults::faultAtEveryWrite_data() {
    QTest::addColumn<int>("ops");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("persistent");
    QTest::addColumn<QString>("dataSet");
    const QString installed = demo::names::installed;
    QTest::newRow("i/o error once") << int(FAULT_ANY) << SQLITE_IOERR << false << installed;
    QTest::newRow("i/o error from then on") << int(FAULT_ANY) << SQLITE_IOERR << true << installed;
    QTest::newRow("disk full") << int(FAULT_WRITE) << SQLITE_FULL << true << installed;
    // The header is written too, in the same transaction.
    QTest::newRow("i/o error once, no screen yet")
        << int(FAULT_ANY) << SQLITE_IOERR << false << demo::names::plain;
}

// The N-th write, sync, truncate or delete of the destination fails, for
// N = 1, 2, ... until a Copy runs without meeting the fault.
void TestFaults::faultAtEveryWrite() {
    QFETCH(int, ops);
    QFETCH(int, code);
    QFETCH(bool, persistent);
    QFETCH(QString, dataSet);
    DemoFixture demo;
    const InstalledScreen screen(demo, dataSet);
    QVERIFY(screen.before != screen.master);
    const FolderSnapshot pristine(screen.folder);
    faultvfs_watch(QFile::encodeName(screen.canonicalFolder).constData());

    int injected = 0;
    int partial = 0;
    int rolledBack = 0;
    QStringList problems;
    for (int nth = 1;; ++nth) {
        pristine.restore();
        QStringList messages;
        int fired = 0;
        {
            CopyWindow program(true);
            faultvfs_arm(nth, ops, code, persistent);
            program.copyInto(dataSet);
            fired = faultvfs_fired();
            faultvfs_disarm();
            messages = program.messages.messages;
        } // the window's connections close here, as when the program ends
        const QStringList damage = integrityProblems(screen.folder);
        const QString verdict = screen.verdict();
        const QString where = QStringLiteral("fault at operation %1: ").arg(nth);
        if (!damage.isEmpty())
            problems << where + damage.join(u", ");
        if (fired == 0) {
            QCOMPARE(messages, QStringList{QStringLiteral("Copy Complete")});
            QCOMPARE(verdict, QStringLiteral("master"));
            break;
        }
        ++injected;
        const bool completed = messages == QStringList{QStringLiteral("Copy Complete")};
        if (verdict == QLatin1String("before"))
            ++rolledBack;
        else if (verdict != QLatin1String("master"))
            ++partial;
        if (verdict != QLatin1String("before") && verdict != QLatin1String("master"))
            problems << where + verdict;
        // The user hears of a failure, naming the table, unless the screen
        // arrived all the same. A new header may fail on its own table.
        const bool namesTable =
            messages.value(0).contains(QLatin1String("MWSCD")) ||
            (screen.id < 0 && messages.value(0).contains(QLatin1String("MWSCR")));
        if (messages.size() != 1 || (completed && verdict != QLatin1String("master")) ||
            (!completed && !namesTable))
            problems << where + QStringLiteral("messages ") + messages.join(u" | ");
        if (problems.size() >= 5 || nth > 2000)
            break; // enough to show what is wrong
    }
    qInfo("%s: faults injected: %d, rolled back: %d, partial screens found: %d",
          QTest::currentDataTag(), injected, rolledBack, partial);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    QVERIFY2(injected > 0 && injected <= 2000, "the Copy met no fault or never got past them");
}

void TestFaults::faultWhileAddingColumns_data() {
    QTest::addColumn<int>("ops");
    QTest::addColumn<int>("code");
    QTest::newRow("i/o error") << int(FAULT_ANY) << SQLITE_IOERR;
    QTest::newRow("disk full") << int(FAULT_WRITE) << SQLITE_FULL;
}

// The columns go in one transaction. A write that fails in it is a failure
// of the disk: the step ends with the engine's message naming the table, and
// the table is as it was, none of the columns half there.
void TestFaults::faultWhileAddingColumns() {
    QFETCH(int, ops);
    QFETCH(int, code);
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    const QStringList before = tableColumns(folder, QStringLiteral("MWCCD"));
    const QStringList shipped = shippedColumnNames();
    const FolderSnapshot pristine(folder);
    faultvfs_watch(QFile::encodeName(QFileInfo(folder).canonicalFilePath() + u'/').constData());

    int injected = 0;
    QStringList problems;
    for (int nth = 1; nth <= 2000; ++nth) {
        pristine.restore();
        int fired = 0;
        QString failure;
        {
            copy::CopyObjects db;
            db.connDestination.setPath(folder);
            faultvfs_arm(nth, ops, code, 0);
            try {
                copy::addCustomFields(db.tblDestination, base::product::ScreenType::Case,
                                      copy::shippedColumnList(), {});
            } catch (const engine::EngineError& error) {
                failure = error.text();
                if (error.object() != QLatin1String("MWCCD") || error.isRejectedStatement())
                    problems << QStringLiteral("fault at %1: %2").arg(nth).arg(failure);
            }
            fired = faultvfs_fired();
            faultvfs_disarm();
        }
        const QStringList damage = integrityProblems(folder);
        if (!damage.isEmpty())
            problems << QStringLiteral("fault at %1: %2").arg(nth).arg(damage.join(u", "));
        const QStringList added = tableColumns(folder, QStringLiteral("MWCCD")).mid(before.size());
        if (added != (failure.isEmpty() ? shipped : QStringList()))
            problems << QStringLiteral("fault at %1 (%2): %3 of %4 columns, or out of order")
                            .arg(nth)
                            .arg(failure.isEmpty() ? QStringLiteral("no failure") : failure)
                            .arg(added.size())
                            .arg(shipped.size());
        if (fired > 0 && failure.isEmpty())
            problems << QStringLiteral("fault at %1 went unreported").arg(nth);
        if (fired == 0 || problems.size() >= 5)
            break;
        ++injected;
    }
    qInfo("%s: faults injected while adding columns: %d", QTest::currentDataTag(), injected);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    QVERIFY(injected > 0);
}

void TestFaults::customDataTableRefused_data() {
    QTest::addColumn<int>("screenType"); // 0 patient (MWCPD), 1 case (MWCCD)
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("case data read-only") << 1 << "read-only"
                                         << "attempt to write a readonly database (MWCCD)";
    QTest::newRow("case data STRICT") << 1 << "strict"
                                      << "The table is STRICT: it cannot hold the custom "
                                         "columns' types Char, Date and Logical (MWCCD)";
    QTest::newRow("patient data STRICT") << 0 << "strict"
                                         << "The table is STRICT: it cannot hold the custom "
                                            "columns' types Char, Date and Logical (MWCPD)";
    // The schema's page: its first free block lies over the table's
    // declaration, where a longer one would be written.
    QTest::newRow("case data damaged") << 1 << "damaged schema"
                                       << "The table file is damaged: Page 1: free space "
                                          "corruption (MWCCD)";
    // The free list leads into the case rows, whose page a longer
    // declaration would be given.
    QTest::newRow("case data free pages damaged") << 1 << "damaged free list"
                                                  << "The table file is damaged: Main freelist: ";
    // Damage in rows the column step never reads or writes.
    QTest::newRow("case rows damaged elsewhere") << 1 << "damaged rows"
                                                 << "Copy Complete";
}

// The custom-data table cannot take the columns: the Copy ends with the
// engine's message naming the table, before any change, and no screen is
// installed over the missing columns. Damage the change does not touch does
// not stop it.
void TestFaults::customDataTableRefused() {
    QFETCH(int, screenType);
    QFETCH(QString, change);
    QFETCH(QString, message);
    DemoFixture demo;
    const QString folder = demo.folder(demo::names::plain);
    const QString table = screenType == 0 ? QStringLiteral("MWCPD") : QStringLiteral("MWCCD");
    const QString file = folder + u'/' + table + QStringLiteral(".ADT");
    // Where the file is damaged, and with what.
    qint64 at = -1;
    QByteArray damage;
    if (change == QLatin1String("strict")) {
        // STRICT takes SQLite's own type names only.
        rawSql(file, QStringLiteral("Drop Table %1; Create Table %1 (\"Case Number\" INTEGER, "
                                    "\"QFADMDIAG\" TEXT) STRICT")
                         .arg(table));
    } else if (change.startsWith(QLatin1String("damaged"))) {
        // Enough cases for pages beyond the schema's; the file still opens.
        for (int i = 0; i < 4; ++i)
            rawSql(file, QStringLiteral("Insert Into %1 Select * From %1").arg(table));
        const QByteArray bytes = fileBytes(file);
        QVERIFY(bytes.size() > 3 * 4096);
        if (change == QLatin1String("damaged schema")) {
            // The page's first free block (header offset 1) at its first cell.
            at = 100 + 1;
            damage = bytes.mid(100 + 5, 2);
        } else if (change == QLatin1String("damaged free list")) {
            // The file header's free-list head and count: page 2, of the rows.
            at = 32;
            damage = QByteArray::fromHex("0000000200000001");
        } else {
            at = 2 * 4096;
            damage = QByteArray(200, 'x');
        }
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        QVERIFY(damaged.seek(at));
        QCOMPARE(damaged.write(damage), qint64(damage.size()));
    } else {
        // Root writes whatever the permission bits say; a read-only open holds.
        faultvfs_read_only(QFile::encodeName(QFileInfo(file).canonicalFilePath()).constData());
    }
    const FolderSnapshot before(folder);

    QStringList messages;
    {
        CopyWindow program(true);
        program.select("rgScreenType", screenType);
        program.copyInto(demo::names::plain);
        faultvfs_read_only(nullptr);
        messages = program.messages.messages;
        QCOMPARE(program.get<QPushButton>("Button3")->isEnabled(),
                 message == QLatin1String("Copy Complete"));
    }
    if (message == QLatin1String("Copy Complete")) {
        QCOMPARE(messages, QStringList{message});
        QCOMPARE(tableColumns(folder, table).mid(6), shippedColumnNames());
        QVERIFY(screenId(folder, base::product::institutionalUb.description, screenType + 1) > 0);
        // The damaged rows were neither read nor written.
        QCOMPARE(fileBytes(file).mid(at, damage.size()), damage);
        return;
    }
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(message) &&
                 messages.first().endsWith(QStringLiteral("(%1)").arg(table)),
             qPrintable(messages.first()));
    QCOMPARE(before.changedFiles(), QStringList());
    QCOMPARE(screenId(folder, base::product::institutionalUb.description, screenType + 1), -1);
}

void TestFaults::damagedTableFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("truncate");
    QTest::newRow("layout table not a database") << QStringLiteral("MWSCD.ADT") << false;
    QTest::newRow("layout table truncated") << QStringLiteral("MWSCD.ADT") << true;
    QTest::newRow("header table not a database") << QStringLiteral("MWSCR.ADT") << false;
    QTest::newRow("header table truncated") << QStringLiteral("MWSCR.ADT") << true;
}

void TestFaults::damagedTableFile() {
    QFETCH(QString, file);
    QFETCH(bool, truncate);
    DemoFixture demo;
    const InstalledScreen screen(demo);
    QFile damaged(screen.folder + u'/' + file);
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    if (truncate) {
        // Part of a page short, as a copy cut off would leave it.
        QVERIFY(damaged.resize(damaged.size() / 2 + 100));
    } else {
        QVERIFY(damaged.resize(0));
        damaged.write(QByteArray("Layout exported by hand\n").repeated(200));
    }
    damaged.close();
    const FolderSnapshot before(screen.folder);

    CopyWindow program(true);
    program.copyInto(demo::names::installed);
    QCOMPARE(program.messages.messages.size(), 1);
    const QString message = program.messages.messages.first();
    QVERIFY2(message != QLatin1String("Copy Complete"), qPrintable(message));
    QVERIFY2(message.contains(QFileInfo(file).baseName()), qPrintable(message));
    QCOMPARE(before.changedFiles(), QStringList());
}

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
