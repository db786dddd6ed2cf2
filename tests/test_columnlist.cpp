#include "copy/columnlist.h"
#include "copy/listimport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestColumnList : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void everyShippedLineParses();
    void statementQuotesTheName();
    void convert_data();
    void convert();
    void hostileImportNeverBecomesAStatement_data();
    void hostileImportNeverBecomesAStatement();
    void readLines_data();
    void readLines();
    void unreadableFileThrows();
};

void TestColumnList::parse_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");

    QTest::newRow("char") << "QFADMHR Alter Table MWCCD Add Column QFADMHR Char(4)" << true
                          << "QFADMHR"
                          << "Char(4)";
    // The space before the closing bracket is accepted and dropped, so "Char(10 )" comes out as
    // "Char(10)". The shipped list holds this very line.
    QTest::newRow("char with space")
        << "QFOCCSPANCODED Alter Table MWCCD Add Column QFOCCSPANCODED Char(10 )" << true
        << "QFOCCSPANCODED"
        << "Char(10)";
    QTest::newRow("date") << "QFADMDATE Alter Table MWCCD Add Column QFADMDATE Date" << true
                          << "QFADMDATE"
                          << "Date";
    QTest::newRow("logical") << "QFAMBCERT Alter Table MWCCD Add Column QFAMBCERT Logical" << true
                             << "QFAMBCERT"
                             << "Logical";
    // Zero is a valid length here; convertFieldExportLine writes Char(0) when it finds no length.
    QTest::newRow("length 0") << "X Alter Table MWCCD Add Column X Char(0)" << true << "X"
                              << "Char(0)";
    // The name stands twice on a line, in front and inside the statement, and the two must agree.
    // QFA against QFB gives no column at all rather than one of the two.
    QTest::newRow("names differ") << "QFA Alter Table MWCCD Add Column QFB Char(4)" << false << ""
                                  << "";
    QTest::newRow("other type") << "N Alter Table MWCCD Add Column N Integer" << false << ""
                                << "";
    QTest::newRow("no space") << "\"N\",\"Numeric\",4," << false << ""
                              << "";
    QTest::newRow("empty") << "" << false << ""
                           << "";
    // Text after the type makes the whole line invalid; the part up to Date is not accepted on its
    // own.
    QTest::newRow("trailing statement")
        << "QF Alter Table MWCCD Add Column QF Date; Drop Table MWCCD" << false << ""
        << "";
    QTest::newRow("quote in name") << "Q\"F Alter Table MWCCD Add Column Q\"F Date" << false << ""
                                   << "";
    QTest::newRow("other table") << "QF Alter Table MWSCD Add Column QF Date" << false << ""
                                 << "";
    // The two sides of the length limit: 128 characters pass and 129 fail.
    const QString longest(128, u'Q');
    const QString tooLong(129, u'Q');
    QTest::newRow("name of 128") << longest + " Alter Table MWCCD Add Column " + longest + " Date"
                                 << true << longest << "Date";
    QTest::newRow("name of 129") << tooLong + " Alter Table MWCCD Add Column " + tooLong + " Date"
                                 << false << ""
                                 << "";
    // SQLite uses rowid, oid and _rowid_ in any letter case as names for a row's own number, and a
    // column so named would hide it. Only the whole name is refused, so "rowids" further down
    // passes.
    QTest::newRow("rowid") << "rowid Alter Table MWCCD Add Column rowid Char(4)" << false << ""
                           << "";
    QTest::newRow("OID") << "OID Alter Table MWCPD Add Column OID Logical" << false << ""
                         << "";
    QTest::newRow("_RowId_") << "_RowId_ Alter Table MWCCD Add Column _rowid_ Date" << false << ""
                             << "";
    QTest::newRow("rowids") << "rowids Alter Table MWCCD Add Column rowids Date" << true << "rowids"
                            << "Date";
}

void TestColumnList::parse() {
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(QString, name);
    QFETCH(QString, type);
    const std::optional<engine::TableColumn> column = copy::parseColumnLine(line);
    QCOMPARE(column.has_value(), valid);
    if (valid) {
        QCOMPARE(column->name, name);
        QCOMPARE(column->type, type);
    }
}

void TestColumnList::everyShippedLineParses() {
    const QStringList lines = copy::shippedColumnList();
    QCOMPARE(lines.size(), 118);
    QCOMPARE(lines.first(),
             QStringLiteral("QFADMDIAG Alter Table MWCCD Add Column QFADMDIAG Char(10)"));
    QCOMPARE(lines.last(), QStringLiteral("QFECIC Alter Table MWCCD Add Column QFECIC Char(15)"));
    QVERIFY(lines.contains(
        QStringLiteral("QFOCCSPANCODED Alter Table MWCCD Add Column QFOCCSPANCODED Char(10 )")));
    for (const QString& line : lines)
        QVERIFY2(copy::parseColumnLine(line).has_value(), qPrintable(line));
}

void TestColumnList::statementQuotesTheName() {
    QCOMPARE(copy::addColumnStatement(QStringLiteral("MWCPD"),
                                      {QStringLiteral("QFADMHR"), QStringLiteral("Char(4)")}),
             QStringLiteral("Alter Table \"MWCPD\" Add Column \"QFADMHR\" Char(4)"));
}

void TestColumnList::convert_data() {
    QTest::addColumn<QString>("exportLine");
    QTest::addColumn<QString>("expected");

    // Name, kind and length are the first three parts of the line; what follows the length, here
    // the 0 and the description, is dropped.
    QTest::newRow("alphanumeric") << "\"QFADMHR\",\"Alphanumeric\",4,0,\"Admission hour\""
                                  << "QFADMHR Alter Table MWCCD Add Column QFADMHR Char(4)";
    QTest::newRow("kind in any case") << "\"QFADMHR\",\"aLPHAnumeric\",4,"
                                      << "QFADMHR Alter Table MWCCD Add Column QFADMHR Char(4)";
    // The length 8 does not reach the result, since Date and Logical are written without one.
    QTest::newRow("date") << "\"QFADMDATE\",\"Date\",8,"
                          << "QFADMDATE Alter Table MWCCD Add Column QFADMDATE Date";
    QTest::newRow("logical") << "\"QFAMBCERT\",\"LOGICAL\",1,"
                             << "QFAMBCERT Alter Table MWCCD Add Column QFAMBCERT Logical";
    // A length counts only when a comma follows it: "4," gives Char(4), but a 4 that ends the line
    // gives Char(0), just as an empty length does.
    QTest::newRow("length last on line") << "\"QFADMHR\",\"Alphanumeric\",4"
                                         << "QFADMHR Alter Table MWCCD Add Column QFADMHR Char(0)";
    QTest::newRow("empty length") << "\"QFADMHR\",\"Alphanumeric\",,"
                                  << "QFADMHR Alter Table MWCCD Add Column QFADMHR Char(0)";
    // A kind with no counterpart leaves the line exactly as it came, quotes and commas included.
    QTest::newRow("numeric kept") << "\"QFCOUNT\",\"Numeric\",4,"
                                  << "\"QFCOUNT\",\"Numeric\",4,";
    QTest::newRow("no separators kept") << "garbage"
                                        << "garbage";
    QTest::newRow("empty kept") << ""
                                << "";
}

void TestColumnList::convert() {
    QFETCH(QString, exportLine);
    QFETCH(QString, expected);
    QCOMPARE(copy::convertFieldExportLine(exportLine), expected);
}

void TestColumnList::hostileImportNeverBecomesAStatement_data() {
    QTest::addColumn<QString>("exportLine");
    QTest::newRow("statement in name") << "\"X Date; Drop Table MWCCD; --\",\"Date\",8,";
    QTest::newRow("quote in name") << "\"QF\"\"A\",\"Alphanumeric\",4,";
    QTest::newRow("statement in length") << "\"QFA\",\"Alphanumeric\",4); Drop Table MWCCD; --,";
    QTest::newRow("semicolon in name") << "\"QF;A\",\"Logical\",1,";
    QTest::newRow("numeric with space") << "\"A B\",\"Numeric\",4,";
}

void TestColumnList::hostileImportNeverBecomesAStatement() {
    QFETCH(QString, exportLine);
    QVERIFY(!copy::parseColumnLine(copy::convertFieldExportLine(exportLine)).has_value());
}

void TestColumnList::readLines_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("lf") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("crlf") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("blank line kept") << QByteArray("a\n\nb\n") << QStringList{"a", "", "b"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("largest export read") << QByteArray(copy::maxExportBytes, 'x')
                                         << QStringList{QString(copy::maxExportBytes, u'x')};
}

void TestColumnList::readLines() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("export.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(copy::readTextLines(file.fileName()), lines);
}

void TestColumnList::unreadableFileThrows() {
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, copy::readTextLines(dir.filePath("missing.txt")));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, copy::readTextLines(dir.path()));
}

QTEST_APPLESS_MAIN(TestColumnList)
#include "test_columnlist.moc"
