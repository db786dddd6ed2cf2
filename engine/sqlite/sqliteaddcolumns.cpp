#include "engine/sqlite/sqlitebackend.h"

#include "engine/engineerror.h"
#include "engine/sqlite/sqlitequery.h"
#include "engine/sqlquote.h"

#include <optional>
#include <QRegularExpression>
#include <QScopeGuard>
#include <sqlite3.h>

// Columns added to a table file. SQLite's ALTER TABLE ADD COLUMN writes one
// declaration into the table's CREATE TABLE text and then reads the file's
// whole schema again: 118 columns one by one read it 118 times, each time
// longer. A column added so leaves every row as it is (a row that ends
// before it reads it as NULL), and the one thing it changes is that text;
// so once ALTER TABLE has added the first column (checking on the way that
// the table takes columns at all, and raising the file's format as a table
// of records of different lengths needs), the others are written into the
// text in one change, as SQLite describes for changes that leave the rows
// as they are: in the same transaction, with writable_schema and the schema
// version raised by one. The schema is then read back, and it must hold
// exactly the columns asked for, in order; else the change is undone and
// the columns go one statement each, as they do wherever this cannot be
// told safe: a table with a CHECK constraint, which ALTER TABLE checks
// against every row; a STRICT table, one without row ids, or one with
// generated columns; a name that is not plain or that the table has in any
// letter case; a type other than the product's own, which carry no
// constraint.

namespace engine {

namespace {

// The declaration ALTER TABLE ADD COLUMN is given for the column.
QString declaration(const TableColumn& column) {
    return quoteIdentifier(column.name) + u' ' + column.type;
}

// A name as SQLite compares names: ASCII letters in either case alike.
QString foldedName(const QString& name) {
    QString folded = name;
    for (QChar& c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    }
    return folded;
}

// A plain name, not the row id's, and a type of the product's.
bool writableDeclaration(const TableColumn& column) {
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    static const QRegularExpression type(
        QStringLiteral("^(Char\\([0-9]{1,5}\\)|Date|Logical|Integer|Double|Timestamp)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString folded = foldedName(column.name);
    return name.match(column.name).hasMatch() && type.match(column.type).hasMatch() &&
           folded != u"rowid" && folded != u"oid" && folded != u"_rowid_";
}

// The table's name and CREATE TABLE text as its file keeps them.
struct TableText {
    QString name;
    QString sql;
};

std::optional<TableText> tableText(sqlite3* db, const QString& key) {
    std::optional<TableText> text;
    forEachRow(db,
               QStringLiteral("SELECT name, sql FROM %1.sqlite_schema WHERE type = 'table' AND "
                              "name = ?1 COLLATE NOCASE")
                   .arg(quoteIdentifier(key)),
               {key}, key, [&](sqlite3_stmt* row) {
                   text = TableText{columnText(row, 0), columnText(row, 1)};
               });
    return text;
}

// Each column as the schema declares it: name, type, NOT NULL, default,
// key, hidden.
QList<QStringList> declaredColumns(sqlite3* db, const QString& key, const QString& name) {
    QList<QStringList> columns;
    forEachRow(db,
               QStringLiteral("SELECT name, type, \"notnull\", dflt_value IS NULL, pk, hidden FROM "
                              "pragma_table_xinfo(?1, ?2) ORDER BY cid"),
               {name, key}, key, [&](sqlite3_stmt* row) {
                   QStringList column;
                   for (int i = 0; i < 6; ++i)
                       column << columnText(row, i);
                   columns << column;
               });
    return columns;
}

// Where INSERTED went into BEFORE to make AFTER, when there is exactly one
// such place; else -1.
qsizetype insertedAt(const QString& before, const QString& after, const QString& inserted) {
    if (after.size() != before.size() + inserted.size())
        return -1;
    qsizetype prefix = 0;
    while (prefix < before.size() && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < before.size() &&
           before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    qsizetype found = -1;
    for (qsizetype at = std::max<qsizetype>(0, before.size() - suffix); at <= prefix; ++at) {
        if (QStringView(after).mid(at, inserted.size()) != inserted)
            continue;
        if (found >= 0)
            return -1;
        found = at;
    }
    return found;
}

// The table takes columns written into its text as ALTER TABLE would add
// them: an ordinary table with row ids, not STRICT, without CHECK
// constraints (a word CHECK anywhere in its text counts) or generated
// columns.
bool takesWrittenColumns(sqlite3* db, const QString& key, const TableText& text) {
    bool ordinary = false;
    forEachRow(db,
               QStringLiteral("SELECT type = 'table' AND wr = 0 AND strict = 0 FROM "
                              "pragma_table_list(?1) WHERE schema = ?2"),
               {text.name, key}, key,
               [&](sqlite3_stmt* row) { ordinary = sqlite3_column_int(row, 0) != 0; });
    return ordinary && !text.sql.contains(QLatin1String("check"), Qt::CaseInsensitive);
}

// The REST written into the table's text after FIRST, which ALTER TABLE
// has just added to the text BEFORE; false when that cannot be told safe,
// the schema as it was. Inside the caller's transaction; a failure of the
// table or the disk throws.
bool writeColumns(const SqliteHandle& handle, const QString& key, const TableText& before,
                  const TableColumn& first, const QList<TableColumn>& rest,
                  qint64& changesAtBegin) {
    sqlite3* db = handle.get();
    const std::optional<TableText> after = tableText(db, key);
    if (!after || after->name != before.name || !takesWrittenColumns(db, key, *after))
        return false;
    const QList<QStringList> columns = declaredColumns(db, key, after->name);
    QStringList names;
    for (const QStringList& column : columns) {
        if (column.value(5) != u"0")
            return false;
        names << foldedName(column.value(0));
    }
    QString declarations;
    QList<QStringList> expected = columns;
    for (const TableColumn& column : rest) {
        if (!writableDeclaration(column) || names.contains(foldedName(column.name)))
            return false;
        names << foldedName(column.name);
        declarations += QStringLiteral(", ") + declaration(column);
        expected << QStringList{column.name,         column.type,         QStringLiteral("0"),
                                QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")};
    }
    const QString inserted = QStringLiteral(", ") + declaration(first);
    const qsizetype at = insertedAt(before.sql, after->sql, inserted);
    if (at < 0)
        return false;
    const qsizetype end = at + inserted.size();
    const QString sql = after->sql.left(end) + declarations + after->sql.mid(end);

    const QString in = quoteIdentifier(key);
    const auto exec = [&](const QString& statement, const QVariantList& values = {}) {
        return handle.exec(statement, values, key);
    };
    exec(QStringLiteral("SAVEPOINT copydata_columns"));
    bool written = false;
    const auto ended = qScopeGuard([&] {
        sqlite3_exec(db, "PRAGMA writable_schema = OFF", nullptr, nullptr, nullptr);
        if (!written)
            sqlite3_exec(db, "ROLLBACK TO copydata_columns", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "RELEASE copydata_columns", nullptr, nullptr, nullptr);
    });
    const qint64 version =
        exec(QStringLiteral("PRAGMA %1.schema_version").arg(in)).value(0).value(0).toLongLong();
    try {
        exec(QStringLiteral("PRAGMA writable_schema = ON"));
        exec(QStringLiteral("UPDATE %1.sqlite_schema SET sql = ?1 WHERE type = 'table' AND "
                            "name = ?2")
                 .arg(in),
             {sql, after->name});
    } catch (const EngineError& error) {
        // Refused as a statement (a connection that does not let the schema
        // be written): one statement a column.
        if (error.isRejectedStatement())
            return false;
        throw;
    }
    // A row of the schema table, not of a table.
    changesAtBegin += sqlite3_changes64(db);
    exec(QStringLiteral("PRAGMA %1.schema_version = %2").arg(in).arg(version + 1));
    exec(QStringLiteral("PRAGMA writable_schema = OFF"));
    // Read back: SQLite parses the file's schema again and must find the
    // columns asked for, each as ALTER TABLE would have declared it.
    QList<QStringList> now;
    try {
        now = declaredColumns(db, key, after->name);
    } catch (const EngineError& error) {
        const int primary = error.code() & 0xff;
        if (primary == SQLITE_ERROR || primary == SQLITE_CORRUPT)
            return false;
        throw;
    }
    written = now == expected;
    return written;
}

} // namespace

void SqliteBackend::addColumns(const QString& key, const QList<TableColumn>& columns) {
    ensureTable(key);
    const auto addColumn = [&](const TableColumn& column) {
        try {
            run(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                    .arg(tableReference(key), declaration(column)),
                key);
            return true;
        } catch (const EngineError& error) {
            // A refused statement leaves the transaction as it was.
            if (!error.isRejectedStatement())
                throw;
            return false;
        }
    };
    // One by one until ALTER TABLE adds one; the text it leaves says where
    // the others go.
    qsizetype added = 0;
    std::optional<TableText> before;
    for (; added < columns.size(); ++added) {
        before = tableText(m_db.get(), key);
        if (addColumn(columns.at(added)))
            break;
    }
    if (added + 1 >= columns.size())
        return;
    const QList<TableColumn> rest = columns.mid(added + 1);
    if (before &&
        writeColumns(m_db.handle(), key, *before, columns.at(added), rest, m_changesAtBegin))
        return;
    for (const TableColumn& column : rest)
        addColumn(column);
}

} // namespace engine
