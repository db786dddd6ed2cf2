#include "sqlitebackend.h"

#include "engineerror.h"
#include "sqlquote.h"

#include <cstring>
#include <QCryptographicHash>
#include <QtEndian>
#include <sqlite3.h>

// A table as a whole: its digest, and its replacement by the same table of
// another file (a backup), inside SQLite and one transaction.

namespace practice {

namespace {

// Runs SQL on DB a row at a time, never holding more than the row; text
// values bound in order.
template <typename OnRow>
void forEachRow(sqlite3* db, const QString& sql, const QStringList& values, const QString& object,
                OnRow&& onRow) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr);
    const StatementHandle statement(raw);
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc, object);
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray value = values.at(i).toUtf8();
        sqlite3_bind_text(raw, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        onRow(raw);
    if (rc != SQLITE_DONE)
        throw sqliteError(db, rc, object);
}

void addNumber(QCryptographicHash& hash, quint64 number) {
    const quint64 little = qToLittleEndian(number);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&little), sizeof little));
}

// Each value as its storage class and its exact bytes, so that no two rows
// that differ add the same.
void addRow(QCryptographicHash& hash, sqlite3_stmt* row) {
    const int columns = sqlite3_column_count(row);
    addNumber(hash, quint64(columns));
    for (int column = 0; column < columns; ++column) {
        const int type = sqlite3_column_type(row, column);
        addNumber(hash, quint64(type));
        if (type == SQLITE_INTEGER) {
            addNumber(hash, quint64(sqlite3_column_int64(row, column)));
        } else if (type == SQLITE_FLOAT) {
            const double value = sqlite3_column_double(row, column);
            quint64 bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            addNumber(hash, bits);
        } else if (type != SQLITE_NULL) {
            const void* bytes = type == SQLITE_TEXT
                                    ? static_cast<const void*>(sqlite3_column_text(row, column))
                                    : sqlite3_column_blob(row, column);
            const int size = sqlite3_column_bytes(row, column);
            addNumber(hash, quint64(size));
            hash.addData(QByteArrayView(static_cast<const char*>(bytes), size));
        }
    }
}

// The end of the name that begins TEXT, a quoted one or a plain one; -1
// for none.
qsizetype nameEnd(const QString& text) {
    if (text.isEmpty())
        return -1;
    const QChar open = text.front();
    const QChar close = open == u'[' ? u']' : open;
    if (open == u'"' || open == u'`' || open == u'\'' || open == u'[') {
        for (qsizetype i = 1; i < text.size(); ++i) {
            if (text.at(i) != close)
                continue;
            if (close != u']' && i + 1 < text.size() && text.at(i + 1) == close) {
                ++i;
                continue;
            }
            return i + 1;
        }
        return -1;
    }
    qsizetype i = 0;
    while (i < text.size() && (text.at(i).isLetterOrNumber() || text.at(i) == u'_' ||
                               text.at(i) == u'$' || text.at(i).unicode() > 127))
        ++i;
    return i == 0 ? -1 : i;
}

// A definition SQLite keeps for a table file, made in SCHEMA: a table with
// its column list, or an index. SQLite keeps them normalized ("CREATE
// TABLE " and the name, no schema); anything else (a view, a trigger, a
// table made from a query) is refused.
QString definitionIn(const QString& schema, const QString& type, const QString& sql,
                     const QString& table) {
    static const QStringList tableStarts{QStringLiteral("CREATE TABLE ")};
    static const QStringList indexStarts{QStringLiteral("CREATE INDEX "),
                                         QStringLiteral("CREATE UNIQUE INDEX ")};
    const QStringList& starts = type == u"table"   ? tableStarts
                                : type == u"index" ? indexStarts
                                                   : QStringList();
    for (const QString& start : starts) {
        if (!sql.startsWith(start))
            continue;
        const QString rest = sql.mid(start.size());
        const qsizetype end = nameEnd(rest);
        if (end > 0 && (type != u"table" || rest.mid(end).trimmed().startsWith(u'(')))
            return start + quoteIdentifier(schema) + u'.' + rest;
    }
    throw EngineError(QStringLiteral("The file holds a definition that cannot be made again: ") +
                          sql.left(80),
                      table);
}

} // namespace

void SqliteBackend::attachFile(const QString& schema, const QString& file) {
    if (!schema.contains(u'/'))
        throw EngineError(QStringLiteral("An attached file's name must hold a separator."), schema);
    attachReadOnly(schema, file);
}

QString SqliteBackend::tableDigest(const QString& key) {
    ensureTable(key);
    return digestOf(key, key);
}

QString SqliteBackend::digestOf(const QString& schema, const QString& name) {
    const QString in = quoteIdentifier(schema);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](sqlite3_stmt* row) { addRow(hash, row); };
    forEachRow(m_db.get(),
               QStringLiteral("SELECT type, name, tbl_name, sql FROM %1.sqlite_schema WHERE "
                              "tbl_name = ?1 COLLATE NOCASE ORDER BY type, name")
                   .arg(in),
               {name}, name, add);
    // In the order of the row ids, or of the key of a table that has none.
    bool withoutRowId = false;
    forEachRow(m_db.get(), QStringLiteral("SELECT wr FROM pragma_table_list(?1) WHERE schema = ?2"),
               {name, schema}, name,
               [&](sqlite3_stmt* row) { withoutRowId = sqlite3_column_int(row, 0) != 0; });
    QString order = QStringLiteral("rowid");
    if (withoutRowId) {
        QStringList key;
        forEachRow(m_db.get(),
                   QStringLiteral("SELECT name FROM pragma_table_info(?1, ?2) WHERE pk > 0 "
                                  "ORDER BY pk"),
                   {name, schema}, name, [&](sqlite3_stmt* row) {
                       key << quoteIdentifier(QString::fromUtf8(
                           reinterpret_cast<const char*>(sqlite3_column_text(row, 0))));
                   });
        order = key.join(u", ");
    }
    forEachRow(m_db.get(),
               QStringLiteral("SELECT %1* FROM %2.%3 ORDER BY %4")
                   .arg(withoutRowId ? QString() : QStringLiteral("rowid, "), in,
                        quoteIdentifier(name), order),
               {}, name, add);
    return QString::fromLatin1(hash.result().toHex());
}

void SqliteBackend::replaceTable(const QString& key, const QString& schema) {
    if (!inTransaction() || !m_pins.contains(key))
        throw EngineError(QStringLiteral("A table is replaced inside a transaction that locks it."),
                          key);
    const QString from = quoteIdentifier(schema);
    // The table's own definition first, then its indexes.
    QStringList statements;
    QString name;
    forEachRow(m_db.get(),
               QStringLiteral("SELECT type, name, sql FROM %1.sqlite_schema WHERE tbl_name = ?1 "
                              "COLLATE NOCASE AND sql IS NOT NULL ORDER BY type <> 'table', rowid")
                   .arg(from),
               {key}, key, [&](sqlite3_stmt* row) {
                   const auto text = [row](int column) {
                       return QString::fromUtf8(
                           reinterpret_cast<const char*>(sqlite3_column_text(row, column)));
                   };
                   if (statements.isEmpty() && text(0) == u"table")
                       name = text(1);
                   statements << definitionIn(key, text(0), text(2), key);
               });
    if (name.isEmpty())
        throw EngineError(QStringLiteral("The file does not hold table %1.").arg(key), key);
    QStringList columns;
    forEachRow(m_db.get(),
               QStringLiteral("SELECT name FROM pragma_table_info(?1, ?2) ORDER BY cid"),
               {name, schema}, key, [&](sqlite3_stmt* row) {
                   columns << quoteIdentifier(QString::fromUtf8(
                       reinterpret_cast<const char*>(sqlite3_column_text(row, 0))));
               });
    bool withoutRowId = false;
    forEachRow(m_db.get(), QStringLiteral("SELECT wr FROM pragma_table_list(?1) WHERE schema = ?2"),
               {name, schema}, key,
               [&](sqlite3_stmt* row) { withoutRowId = sqlite3_column_int(row, 0) != 0; });
    QString live;
    forEachRow(
        m_db.get(),
        QStringLiteral("SELECT name FROM %1.sqlite_schema WHERE type = 'table' AND name = ?1 "
                       "COLLATE NOCASE")
            .arg(quoteIdentifier(key)),
        {key}, key, [&](sqlite3_stmt* row) {
            live = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)));
        });
    const QString into = quoteIdentifier(key);
    if (!live.isEmpty())
        m_db.handle().exec(QStringLiteral("DROP TABLE %1.%2").arg(into, quoteIdentifier(live)), {},
                           key);
    for (const QString& statement : std::as_const(statements))
        m_db.handle().exec(statement, {}, key);
    const QString list =
        (withoutRowId ? QString() : QStringLiteral("rowid, ")) + columns.join(u", ");
    m_db.handle().exec(QStringLiteral("INSERT INTO %1.%2 (%3) SELECT %3 FROM %4.%2%5")
                           .arg(into, quoteIdentifier(name), list, from,
                                withoutRowId ? QString() : QStringLiteral(" ORDER BY rowid")),
                       {}, key);
}

} // namespace practice
