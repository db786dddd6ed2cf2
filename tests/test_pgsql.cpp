/*
 * Feeds fixed SQL statements, column types and table layouts to the engine's PostgreSQL
 * translation functions and compares the resulting text exactly, letter case and spacing included.
 * Each test is paired with a method of the same name ending in _data, which Qt Test runs first to
 * fill a table of named rows; the test then runs once per row and fetches its values by column
 * name. The two tests of SQL text share resolve(), a small fixed schema that the translator asks
 * about the words it meets. No test changes shared state, so they can run alone or in any order.
 */
#include "engine/fieldinfo.h"
#include "engine/postgres/pgsql.h"

#include <QHash>
#include <QTest>

using namespace engine;

// The program's SQL as the server is sent it, and the product's column types
// as the server's and back: pure translation, no server needed.
class TestPgSql : public QObject {
    Q_OBJECT

private slots:
    void translate_data();
    void translate();
    void tablesNamedWithTheSchema_data();
    void tablesNamedWithTheSchema();
    void serverTypes_data();
    void serverTypes();
    void typesReadBack_data();
    void typesReadBack();
    void createTable_data();
    void createTable();
};

namespace {

// A schema as its catalog spells it: tables by upper-cased name, columns by
// lower-cased name ("caption" is spelt twice in other letter cases, so it
// is no column's name; "now", "true" and "false" are columns as well).
QString resolve(const QString& word, bool* isTable) {
    // Keys are upper case because the lookup upper-cases the word first; the value is the spelling
    // to send. A key added here in mixed case would never be found.
    static const QHash<QString, QString> tables{
        {QStringLiteral("MWSCR"), QStringLiteral("MWSCR")},
        {QStringLiteral("MWSCD"), QStringLiteral("MWSCD")},
        {QStringLiteral("MIXED"), QStringLiteral("Mixed")},
    };
    static const QHash<QString, QString> columns{
        {QStringLiteral("screen id"), QStringLiteral("Screen ID")},
        {QStringLiteral("description"), QStringLiteral("Description")},
        {QStringLiteral("screen type"), QStringLiteral("Screen Type")},
        {QStringLiteral("show"), QStringLiteral("Show")},
        {QStringLiteral("date modified"), QStringLiteral("Date Modified")},
        {QStringLiteral("qfadmdiag"), QStringLiteral("QFADMDIAG")},
        {QStringLiteral("caption"), QString()},
        {QStringLiteral("now"), QStringLiteral("now")},
        {QStringLiteral("true"), QStringLiteral("True")},
        {QStringLiteral("false"), QStringLiteral("False")},
    };
    *isTable = tables.contains(word.toUpper());
    // Tables win over columns. An empty result means "no such name" and arises in two ways: the
    // word is missing from the hash, or it is "caption", which is stored with an empty spelling.
    // Callers cannot tell the two apart.
    return *isTable ? tables.value(word.toUpper()) : columns.value(word.toLower());
}

} // namespace

void TestPgSql::translate_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QStringList>("tables");

    // Numbers follow first appearance, and the parameter list is in the same order: entry 0, desc,
    // belongs to $1 and entry 1, typ, to $2. Values bound by position depend on this.
    QTest::newRow("named parameters numbered")
        << "Select * From MWSCR Where \"Description\" = :desc and \"Screen Type\" = :typ"
        << "Select * From \"MWSCR\" Where \"Description\" = $1 and \"Screen Type\" = $2"
        << QStringList{"desc", "typ"} << QStringList{"MWSCR"};
    // A repeated name reuses its number and is listed once, so one value is bound for both places.
    QTest::newRow("a parameter used twice, one number")
        << "Select * From MWSCD Where \"Screen ID\" = :id or \"Screen ID\" = :id + 1"
        << "Select * From \"MWSCD\" Where \"Screen ID\" = $1 or \"Screen ID\" = $1 + 1"
        << QStringList{"id"} << QStringList{"MWSCD"};
    // The second colon of "::" must not start a parameter, or "integer" would be listed after "v".
    QTest::newRow("a cast is no parameter")
        << "Select :v::integer"
        << "Select $1::integer" << QStringList{"v"} << QStringList{};
    QTest::newRow("inside a string, no parameter")
        << "Select ':desc', 'it''s' From MWSCR"
        << "Select ':desc', 'it''s' From \"MWSCR\"" << QStringList{} << QStringList{"MWSCR"};
    // The comment ends at the newline: MWSCR before it stays bare, while MWSCR after it is quoted
    // and counted as a table.
    QTest::newRow("inside a comment, no parameter")
        << "Select 1 -- :desc MWSCR\nFrom MWSCR"
        << "Select 1 -- :desc MWSCR\nFrom \"MWSCR\"" << QStringList{} << QStringList{"MWSCR"};
    // PostgreSQL folds unquoted names to lower case, so a bare qfadmdiag would miss the column
    // "QFADMDIAG". Both bare and quoted names are therefore replaced by the schema's spelling, and
    // the table list uses that spelling too.
    QTest::newRow("names in any letter case, spelt as the schema does")
        << "select qfadmdiag, \"description\" from mwscr, \"mixed\""
        << "select \"QFADMDIAG\", \"Description\" from \"MWSCR\", \"Mixed\"" << QStringList{}
        << QStringList{"MWSCR", "Mixed"};
    QTest::newRow("a table and its column")
        << "Order By MWSCD.\"Screen ID\""
        << "Order By \"MWSCD\".\"Screen ID\"" << QStringList{} << QStringList{"MWSCD"};
    // A name that resolve() does not know gains no quotes and is left out of the table list, even
    // after From.
    QTest::newRow("unknown names as written, quoted ones still quoted")
        << "Select Nothing, \"Nobody\" From Nowhere"
        << "Select Nothing, \"Nobody\" From Nowhere" << QStringList{} << QStringList{};
    // The empty spelling that resolve() gives for "caption" has to be treated like an unknown
    // name, not written out as an empty identifier.
    QTest::newRow("a name two columns share in other letter cases as written")
        << "Select Caption, \"CAPTION\" From MWSCD"
        << "Select Caption, \"CAPTION\" From \"MWSCD\"" << QStringList{} << QStringList{"MWSCD"};
    // resolve() does answer for "now", so without an exception for the call this would be sent as
    // "now"() with quotes.
    QTest::newRow("Now() the function, never the column")
        << "Update MWSCR Set \"Date Modified\" = Now() Where \"Screen ID\" = :id"
        << "Update \"MWSCR\" Set \"Date Modified\" = Now() Where \"Screen ID\" = $1"
        << QStringList{"id"} << QStringList{"MWSCR"};
    // Quoted, "True" would be read by the server as a column instead of the boolean constant. Show
    // in the same statement is still resolved and quoted.
    QTest::newRow("True and False as written")
        << "Update MWSCR Set Show = True Where Show = False"
        << "Update \"MWSCR\" Set \"Show\" = True Where \"Show\" = False" << QStringList{}
        << QStringList{"MWSCR"};
    // The column and the parameter touch their parentheses, so both must be recognised without
    // spaces around them.
    QTest::newRow("keywords never names") << "Insert Into MWSCR (Description) Values (:d)"
                                          << "Insert Into \"MWSCR\" (\"Description\") Values ($1)"
                                          << QStringList{"d"} << QStringList{"MWSCR"};
}

void TestPgSql::translate() {
    QFETCH(QString, sql);
    QFETCH(QString, server);
    QFETCH(QStringList, parameters);
    QFETCH(QStringList, tables);
    const engine::ServerSql translated = engine::translateSql(sql, &resolve);
    // The text is UTF-8 bytes, converted so that a mismatch prints readably. QCOMPARE leaves the
    // method on failure, so the two lists are compared only once the text matches.
    QCOMPARE(QString::fromUtf8(translated.text), server);
    QCOMPARE(translated.parameters, parameters);
    QCOMPARE(translated.tables, tables);
}

void TestPgSql::tablesNamedWithTheSchema_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("server");
    // The schema name holds a dot, a space and an apostrophe; inside double quotes none of them
    // needs escaping. The prefix also goes on a table that merely qualifies a column, to match the
    // name used in From.
    QTest::newRow("every table, a column's too")
        << "Select * From MWSCR, mixed Where MWSCR.\"Screen ID\" = :id"
        << "Select * From \"Dr. O'Neil\".\"MWSCR\", \"Dr. O'Neil\".\"Mixed\" Where "
           "\"Dr. O'Neil\".\"MWSCR\".\"Screen ID\" = $1";
    QTest::newRow("quoted ones too") << "Delete From \"mwscd\""
                                     << "Delete From \"Dr. O'Neil\".\"MWSCD\"";
    // Only the table part is rewritten here; adding the schema again would give a three-part name.
    // The second table shows that spaces around the dot still count as qualification and are kept.
    QTest::newRow("a name qualified already keeps its schema")
        << "Select * From \"QuillFenEMC\".MWSCD, \"QuillFenEMC\" . \"MWSCR\""
        << "Select * From \"QuillFenEMC\".\"MWSCD\", \"QuillFenEMC\" . \"MWSCR\"";
    QTest::newRow("unknown names as written") << "Select * From Nowhere"
                                              << "Select * From Nowhere";
}

// With a schema, the tables are named with it whatever the session's
// search_path, so that a statement never reaches another schema's tables.
void TestPgSql::tablesNamedWithTheSchema() {
    QFETCH(QString, sql);
    QFETCH(QString, server);
    QCOMPARE(
        QString::fromUtf8(engine::translateSql(sql, &resolve, QStringLiteral("Dr. O'Neil")).text),
        server);
}

void TestPgSql::serverTypes_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("server");

    QTest::newRow("char") << "Char(10)"
                          << "varchar(10)";
    QTest::newRow("char with spaces") << "Char( 10 )"
                                      << "varchar(10)";
    // The size must be written out: a varchar without one has no length limit in PostgreSQL.
    QTest::newRow("char without size") << "Char"
                                       << "varchar(1)";
    QTest::newRow("logical") << "Logical"
                             << "boolean";
    // A plain timestamp would keep fractions of a second; precision 0 rounds them away.
    QTest::newRow("timestamp, whole seconds") << "Timestamp"
                                              << "timestamp(0)";
    QTest::newRow("double") << "Double"
                            << "double precision";
    // The key phrase is translated as a whole, unlike plain Integer below. "By default" lets an
    // insert supply its own key value, which "always" would refuse.
    QTest::newRow("integer key") << "Integer Primary Key"
                                 << "integer generated by default as identity primary key";
    QTest::newRow("autoinc") << "AutoInc"
                             << "integer generated by default as identity primary key";
    QTest::newRow("date as it is") << "Date"
                                   << "Date";
    QTest::newRow("integer as it is") << "Integer"
                                      << "Integer";
}

void TestPgSql::serverTypes() {
    QFETCH(QString, product);
    QFETCH(QString, server);
    QCOMPARE(engine::serverColumnType(product), server);
}

void TestPgSql::typesReadBack_data() {
    QTest::addColumn<QString>("product");
    // How the catalog names the server's type, and a result column's type
    // OID and modifier.
    QTest::addColumn<QString>("formatType");
    QTest::addColumn<uint>("oid");
    QTest::addColumn<int>("modifier");
    QTest::addColumn<QString>("readBack");

    // For character types PostgreSQL's modifier is the length plus 4, so 14 reads back as 14 - 4 =
    // 10, and 5 in the next row as 1.
    QTest::newRow("char") << "Char(10)"
                          << "character varying(10)" << 1043u << 14 << "Char(10)";
    QTest::newRow("char without size") << "Char"
                                       << "character varying(1)" << 1043u << 5 << "Char(1)";
    // The blank-padded type also reads back as Char, although Char itself is sent as varchar.
    QTest::newRow("padded char") << "Char(3)"
                                 << "character(3)" << 1042u << 7 << "Char(3)";
    QTest::newRow("logical") << "Logical"
                             << "boolean" << 16u << -1 << "Logical";
    QTest::newRow("date") << "Date"
                          << "date" << 1082u << -1 << "Date";
    // Here the modifier is the precision itself, with no 4 added; -1 in other rows means the type
    // has none.
    QTest::newRow("timestamp") << "Timestamp"
                               << "timestamp(0) without time zone" << 1114u << 0 << "Timestamp";
    QTest::newRow("integer") << "Integer"
                             << "integer" << 23u << -1 << "Integer";
    QTest::newRow("double") << "Double"
                            << "double precision" << 701u << -1 << "Double";
}

// What the server holds reads back as the product's type, with the field
// definition the product type gives.
void TestPgSql::typesReadBack() {
    QFETCH(QString, product);
    QFETCH(QString, formatType);
    QFETCH(uint, oid);
    QFETCH(int, modifier);
    QFETCH(QString, readBack);
    // The two overloads, one taking the catalog's text and one the OID and modifier, must agree on
    // the same product type.
    QCOMPARE(engine::productColumnType(formatType), readBack);
    QCOMPARE(engine::productColumnType(oid, modifier), readBack);
    // Field definitions are compared instead of type names because the spelling may change: "Char"
    // reads back as "Char(1)", yet both must give the same type and size.
    const engine::FieldInfo declared = engine::fieldFromDeclaredType({}, product);
    const engine::FieldInfo read = engine::fieldFromDeclaredType({}, readBack);
    QCOMPARE(read.dataType, declared.dataType);
    QCOMPARE(read.size, declared.size);
    // Without this, two types that both failed to parse would compare equal and pass.
    QVERIFY(declared.dataType != engine::FieldType::Unknown);
}

void TestPgSql::createTable_data() {
    QTest::addColumn<QList<engine::TableColumn>>("columns");
    QTest::addColumn<QStringList>("statements");

    // The third value marks a key column. The primary key brings its own index, so a single
    // statement is expected.
    QTest::newRow("a lone integer key: an identity column, no other index")
        << QList<engine::TableColumn>{{"Screen ID", "Integer", true}, {"Show", "Logical"}}
        << QStringList{"CREATE TABLE \"QuillFenEMC\".\"MWSCR\" (\"Screen ID\" integer generated "
                       "by default as identity primary key, \"Show\" boolean)"};
    QTest::newRow("another key")
        << QList<engine::TableColumn>{{"Code", "Char(5)", true}}
        << QStringList{"CREATE TABLE \"QuillFenEMC\".\"MWSCR\" (\"Code\" varchar(5) primary key)"};
    // Without a key a second statement follows, and it must come after the table it indexes.
    // Integer keeps its letter case here because only the key form is rewritten.
    QTest::newRow("no key: an index on the first column")
        << QList<engine::TableColumn>{{"Case Number", "Integer"}, {"Date Modified", "Timestamp"}}
        << QStringList{"CREATE TABLE \"QuillFenEMC\".\"MWSCR\" (\"Case Number\" Integer, "
                       "\"Date Modified\" timestamp(0))",
                       "CREATE INDEX ON \"QuillFenEMC\".\"MWSCR\" (\"Case Number\")"};
    // The doubling is needed in both statements; a single quote mark would end the identifier
    // early.
    QTest::newRow("a quote in a name, doubled")
        << QList<engine::TableColumn>{{"A\"B", "Date"}}
        << QStringList{"CREATE TABLE \"QuillFenEMC\".\"MWSCR\" (\"A\"\"B\" Date)",
                       "CREATE INDEX ON \"QuillFenEMC\".\"MWSCR\" (\"A\"\"B\")"};
}

void TestPgSql::createTable() {
    QFETCH(QList<engine::TableColumn>, columns);
    QFETCH(QStringList, statements);
    // Whole lists are compared, so a missing, extra or reordered statement fails as well as a
    // wrong one.
    QCOMPARE(engine::createTableStatements(QStringLiteral("QuillFenEMC"), QStringLiteral("MWSCR"),
                                           columns),
             statements);
}

// Runs on QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPgSql)
#include "test_pgsql.moc"
