#include "engine/sqlite/sqlitebackend.h"

#include "engine/engineerror.h"
#include "engine/sqlite/sqlitequery.h"
#include "engine/sqlite/sqliterowsdigest.h"
#include "engine/sqlquote.h"
#include "engine/tabledigest.h"

#include <cstring>
#include <QCryptographicHash>
#include <QScopeGuard>
#include <QtEndian>
#include <sqlite3.h>

// A table as a whole: its digest, and its replacement by the same table of
// another file (a backup), inside SQLite and one transaction.

namespace engine {

namespace {

// Eight bytes in a fixed order, whatever the machine's own, so that a digest can be compared
// between machines: 1 is added as the byte 1 and seven zero bytes.
void addNumber(QCryptographicHash& hash, quint64 number) {
    const quint64 little = qToLittleEndian(number);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&little), sizeof little));
}

// Each value as its storage class and its exact bytes, so that no two rows
// that differ add the same.
void addRow(QCryptographicHash& hash, sqlite3_stmt* row) {
    // The row (1, NULL) adds four numbers: 2 for its columns, 1 and 1 for the integer's class and
    // value, and 5 for the class of NULL, which has no value after it.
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
            // The bits rather than a printed number, so that no rounding makes two different
            // values alike.
            std::memcpy(&bits, &value, sizeof bits);
            addNumber(hash, bits);
        } else if (type != SQLITE_NULL) {
            const void* bytes = type == SQLITE_TEXT
                                    ? static_cast<const void*>(sqlite3_column_text(row, column))
                                    : sqlite3_column_blob(row, column);
            // Asked after the text or blob was fetched: fetching text may convert it to UTF-8, and
            // the size has to be that of the converted bytes.
            const int size = sqlite3_column_bytes(row, column);
            // The length goes first, so that the bytes of one value cannot run into the next:
            // "ab", "c" and "a", "bc" add different data.
            addNumber(hash, quint64(size));
            hash.addData(QByteArrayView(static_cast<const char*>(bytes), size));
        }
    }
}

// One part of a table's digest: SHA-256 over the rows of SQL.
QString digestOfRows(sqlite3* db, const QString& sql, const QStringList& values,
                     const QString& object) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    forEachRow(db, sql, values, object, [&hash](sqlite3_stmt* row) { addRow(hash, row); });
    return QString::fromLatin1(hash.result().toHex());
}

// Where SQLite keeps the AUTOINCREMENT counters of a file's tables.
const QString sequenceTable = QStringLiteral("sqlite_sequence");

bool holdsTable(sqlite3* db, const QString& schema, const QString& table) {
    bool found = false;
    forEachRow(db,
               QStringLiteral("SELECT 1 FROM %1.sqlite_schema WHERE type = 'table' AND name = ?1")
                   .arg(quoteIdentifier(schema)),
               {table}, table, [&](sqlite3_stmt*) { found = true; });
    return found;
}

// Why SQL cannot be prepared (what it reaches is missing or broken), or
// empty when it can. Prepared only, never run.
QString whyNotPrepared(sqlite3* db, const QString& sql) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr);
    const StatementHandle statement(raw);
    return rc == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
}

// Why a statement that writes table NAME of SCHEMA cannot be prepared, its
// triggers compiled with it (an insert, an update of every column, a
// delete), or empty when each can.
QString whyTriggersFail(sqlite3* db, const QString& schema, const QString& name) {
    const QString table = qualifiedName(schema, name);
    QStringList assignments;
    forEachRow(db, QStringLiteral("SELECT name FROM pragma_table_info(?1, ?2) ORDER BY cid"),
               {name, schema}, name, [&](sqlite3_stmt* row) {
                   const QString column = quoteIdentifier(columnText(row, 0));
                   assignments << column + QStringLiteral(" = ") + column;
               });
    for (const QString& sql :
         {QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table),
          QStringLiteral("UPDATE %1 SET %2").arg(table, assignments.join(QStringLiteral(", "))),
          QStringLiteral("DELETE FROM %1").arg(table)}) {
        if (const QString why = whyNotPrepared(db, sql); !why.isEmpty())
            return why;
    }
    return {};
}

// The end of the name that begins TEXT, a quoted one or a plain one; -1
// for none.
qsizetype nameEnd(const QString& text) {
    // The result is the index just past the name, closing quote included. For "a""b" (x), with its
    // quotes, the doubled quote at 2 and 3 is stepped over, the one at 5 closes the name, and 6 is
    // returned.
    if (text.isEmpty())
        return -1;
    const QChar open = text.front();
    const QChar close = open == u'[' ? u']' : open;
    if (open == u'"' || open == u'`' || open == u'\'' || open == u'[') {
        for (qsizetype i = 1; i < text.size(); ++i) {
            if (text.at(i) != close)
                continue;
            // A doubled quote stands for one inside the name. Brackets have no such escape: the
            // first ] ends the name.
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
// its column list, an index, or a trigger. SQLite keeps them normalized
// ("CREATE TABLE " and the name, no schema); anything else (a view, a
// table made from a query) is refused.
QString definitionIn(const QString& schema, const QString& type, const QString& sql,
                     const QString& table) {
    static const QStringList tableStarts{QStringLiteral("CREATE TABLE ")};
    static const QStringList indexStarts{QStringLiteral("CREATE INDEX "),
                                         QStringLiteral("CREATE UNIQUE INDEX ")};
    static const QStringList triggerStarts{QStringLiteral("CREATE TRIGGER ")};
    const QStringList& starts = type == u"table"     ? tableStarts
                                : type == u"index"   ? indexStarts
                                : type == u"trigger" ? triggerStarts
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
    // A table file is attached under its table's key, so the key serves as both schema and table
    // name.
    return digestOf(key, key);
}

QString SqliteBackend::digestOf(const QString& schema, const QString& name) {
    sqlite3* db = m_db.get();
    const QString in = quoteIdentifier(schema);
    // Every part read from one state of the file: outside a transaction,
    // inside a read transaction of its own, which keeps writers elsewhere
    // from changing it meanwhile.
    const bool reading = !inTransaction();
    if (reading)
        m_db.handle().exec(QStringLiteral("BEGIN"), {}, name);
    const auto ended = qScopeGuard([&] {
        if (reading)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    // The parts, as tabledigest.h lists them.
    TableDigest digest;
    digest.parts.insert(
        TableDigest::definition,
        digestOfRows(db,
                     QStringLiteral("SELECT type, name, tbl_name, sql FROM %1.sqlite_schema WHERE "
                                    "tbl_name = ?1 COLLATE NOCASE AND type IN ('table', 'index') "
                                    "ORDER BY type, name")
                         .arg(in),
                     {name}, name));
    // Rows changed in the running transaction, as far as SQLite counts
    // them: their pages are to be written to the file before they are read.
    const bool rowsChanged = !reading && sqlite3_total_changes64(db) != m_changesAtBegin;
    digest.parts.insert(TableDigest::rows, rowsDigest(db, schema, name, rowsChanged));
    digest.parts.insert(
        TableDigest::counter,
        holdsTable(db, schema, sequenceTable)
            ? digestOfRows(db,
                           QStringLiteral("SELECT name, seq FROM %1.sqlite_sequence WHERE name = "
                                          "?1 COLLATE NOCASE ORDER BY seq")
                               .arg(in),
                           {name}, name)
            : digestOfRows(db, QStringLiteral("SELECT NULL WHERE 0"), {}, name));
    // A view of a table file reads only the tables of its own file, which
    // holds the one table: every view there is one of the table.
    forEachRow(db,
               QStringLiteral("SELECT type, name, tbl_name, sql FROM %1.sqlite_schema WHERE "
                              "(type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE) OR type = "
                              "'view'")
                   .arg(in),
               {name}, name, [&](sqlite3_stmt* row) {
                   QCryptographicHash hash(QCryptographicHash::Sha256);
                   addRow(hash, row);
                   digest.parts.insert(TableDigest::named(columnText(row, 0), columnText(row, 1)),
                                       QString::fromLatin1(hash.result().toHex()));
               });
    return digest.text();
}

QString SqliteBackend::replaceTable(const QString& key, const QString& schema) {
    if (!inTransaction() || !m_pins.contains(key))
        throw EngineError(QStringLiteral("A table is replaced inside a transaction that locks it."),
                          key);
    sqlite3* db = m_db.get();
    const QString from = quoteIdentifier(schema);
    // The table's own definition first, then its indexes. The backup's
    // triggers and views are never made: those of the data set stay.
    QStringList statements;
    QString name;
    forEachRow(db,
               QStringLiteral("SELECT type, name, sql FROM %1.sqlite_schema WHERE tbl_name = ?1 "
                              "COLLATE NOCASE AND type IN ('table', 'index') AND sql IS NOT NULL "
                              "ORDER BY type <> 'table', rowid")
                   .arg(from),
               {key}, key, [&](sqlite3_stmt* row) {
                   if (statements.isEmpty() && columnText(row, 0) == u"table")
                       name = columnText(row, 1);
                   statements << definitionIn(key, columnText(row, 0), columnText(row, 2), key);
               });
    if (name.isEmpty())
        throw EngineError(QStringLiteral("The file does not hold table %1.").arg(key), key);
    QStringList columns;
    forEachRow(db, QStringLiteral("SELECT name FROM pragma_table_info(?1, ?2) ORDER BY cid"),
               {name, schema}, key,
               [&](sqlite3_stmt* row) { columns << quoteIdentifier(columnText(row, 0)); });
    bool withoutRowId = false;
    forEachRow(db, QStringLiteral("SELECT wr FROM pragma_table_list(?1) WHERE schema = ?2"),
               {name, schema}, key,
               [&](sqlite3_stmt* row) { withoutRowId = sqlite3_column_int(row, 0) != 0; });
    const QString into = quoteIdentifier(key);
    QString live;
    forEachRow(db,
               QStringLiteral("SELECT name FROM %1.sqlite_schema WHERE type = 'table' AND name = "
                              "?1 COLLATE NOCASE")
                   .arg(into),
               {key}, key, [&](sqlite3_stmt* row) { live = columnText(row, 0); });

    // What the file holds around the table stays: its triggers, which go
    // with the table, are made again once the rows are back, so that none
    // fires on them; its views stay where they are. Each must work after
    // as it did before.
    QList<std::pair<QString, QString>> triggers; // name, definition
    forEachRow(db,
               QStringLiteral("SELECT name, sql FROM %1.sqlite_schema WHERE type = 'trigger' AND "
                              "tbl_name = ?1 COLLATE NOCASE AND sql IS NOT NULL ORDER BY rowid")
                   .arg(into),
               {key}, key, [&](sqlite3_stmt* row) {
                   triggers.append({columnText(row, 0), definitionIn(key, QStringLiteral("trigger"),
                                                                     columnText(row, 1), key)});
               });
    const auto viewQuery = [&](const QString& view) {
        return QStringLiteral("SELECT * FROM %1.%2").arg(into, quoteIdentifier(view));
    };
    QStringList views;
    forEachRow(
        db,
        QStringLiteral("SELECT name FROM %1.sqlite_schema WHERE type = 'view' ORDER BY rowid")
            .arg(into),
        {}, key, [&](sqlite3_stmt* row) {
            if (whyNotPrepared(db, viewQuery(columnText(row, 0))).isEmpty())
                views << columnText(row, 0);
        });
    const bool triggersWork = live.isEmpty() || whyTriggersFail(db, key, live).isEmpty();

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
    // Its AUTOINCREMENT counter as the backup has it, not as the rows put
    // back leave it: a number handed out before is not handed out again.
    if (holdsTable(db, key, sequenceTable)) {
        m_db.handle().exec(
            QStringLiteral("DELETE FROM %1.sqlite_sequence WHERE name = ?1 COLLATE NOCASE")
                .arg(into),
            {name}, key);
        if (holdsTable(db, schema, sequenceTable))
            m_db.handle().exec(QStringLiteral("INSERT INTO %1.sqlite_sequence (name, seq) SELECT "
                                              "name, seq FROM %2.sqlite_sequence WHERE name = ?1 "
                                              "COLLATE NOCASE")
                                   .arg(into, from),
                               {name}, key);
    }

    for (const auto& [trigger, definition] : std::as_const(triggers)) {
        QString why;
        try {
            m_db.handle().exec(definition, {}, key);
        } catch (const EngineError& error) {
            why = error.message();
        }
        // Those made before it work: what fails now is this one.
        if (why.isEmpty() && triggersWork)
            why = whyTriggersFail(db, key, name);
        if (!why.isEmpty())
            return QStringLiteral("the trigger %1: %2").arg(trigger, why);
    }
    for (const QString& view : std::as_const(views)) {
        if (const QString why = whyNotPrepared(db, viewQuery(view)); !why.isEmpty())
            return QStringLiteral("the view %1: %2").arg(view, why);
    }
    return {};
}

} // namespace engine
