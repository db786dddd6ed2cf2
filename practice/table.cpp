/*
 * Reads a table's columns when it opens, reads its rows whole on demand, and adds new rows one at
 * a time. An insert runs append(), then setValue() for chosen fields, then post(), or cancel() to
 * drop the buffer. After post() the row is read back by its row id when first needed, so value()
 * shows what the engine stored, defaults included. Prepared statements are kept between calls and
 * dropped on closing.
 */
#include "table.h"

#include "connection.h"
#include "engineerror.h"
#include "sqlquote.h"

#include <QScopeGuard>
#include <sqlite3.h>

namespace practice {

Table::Table(Connection& connection) : Dataset(connection) {}

void Table::setTableName(const QString& name) {
    if (m_open) {
        throw EngineError(QStringLiteral("Close the table before changing its name."), key());
    }
    m_tableName = name;
}

QString Table::key() const {
    return Connection::tableKey(m_tableName);
}

QString Table::objectLabel() const {
    return key();
}

QStringList Table::columnNames() const {
    QStringList names;
    for (const FieldInfo& field : m_fields) {
        names.append(field.name);
    }
    return names;
}

// Fills m_fields from the engine's own description of the table. In a table_info row, column 1 is
// the name, 2 the declared type and 5 the one-based place in the primary key, 0 for a column
// outside it.
void Table::doOpen() {
    const QString table = key();
    if (table.isEmpty()) {
        throw EngineError(QStringLiteral("No table name is set."));
    }
    m_connection.pinTable(table);
    m_pinned.append(table);

    auto stmt = m_connection.prepare(
        QStringLiteral("PRAGMA %1.table_info(%1)").arg(quoteIdentifier(table)));
    QVector<int> keyColumns;
    while (m_connection.step(stmt.get(), m_pinned)) {
        const QString name = Connection::columnValue(stmt.get(), 1).toString();
        const QString type = Connection::columnValue(stmt.get(), 2).toString();
        // Each spelling of a declared type is interpreted once and kept in m_declaredTypes; later
        // columns copy the entry and put in their own name.
        auto known = m_declaredTypes.constFind(type);
        if (known == m_declaredTypes.cend()) {
            known = m_declaredTypes.insert(type, fieldFromDeclaredType({}, type));
        }
        FieldInfo field = known.value();
        field.name = name;
        field.fullName = name;
        m_fields.append(field);
        if (Connection::columnValue(stmt.get(), 5).toLongLong() > 0) {
            // The index of the field just appended: for the third column the size is 3 and the
            // index 2. A key of two columns gives two entries, so neither becomes AutoInc below.
            keyColumns.append(int(m_fields.size()) - 1);
        }
    }
    // A lone Integer key is the row id: the engine assigns it, like AutoInc.
    if (keyColumns.size() == 1) {
        FieldInfo& field = m_fields[keyColumns.first()];
        if (field.declaredType.compare(u"integer", Qt::CaseInsensitive) == 0) {
            field.dataType = FieldType::AutoInc;
        }
    }
}

void Table::doClose() {
    m_inserts.clear();
    m_readBack.reset();
    m_appending = false;
    m_buffer.clear();
    m_assigned.clear();
    m_postedRowId.reset();
    m_postedRow.reset();
}

// Forgets the posted row first, even when the rows are already here, so that value() goes back to
// the dataset's current row. m_allFetched is set only after the last row: a read that fails
// half-way starts again from an empty list.
void Table::fetchAll() const {
    m_postedRowId.reset();
    m_postedRow.reset();
    if (m_allFetched) {
        return;
    }
    const QString table = quoteIdentifier(key());
    auto stmt = m_connection.prepare(QStringLiteral("SELECT * FROM %1.%1").arg(table));
    m_rows.clear();
    while (m_connection.step(stmt.get(), m_pinned)) {
        QVector<QVariant> row;
        row.reserve(m_fields.size());
        for (int column = 0; column < m_fields.size(); ++column) {
            row.append(Connection::columnValue(stmt.get(), column));
        }
        m_rows.append(row);
    }
    m_allFetched = true;
}

// Field numbers start at 1. The row being appended comes before the posted one, and both before
// the dataset's current row. A posted row that can't be found again gives invalid values.
QVariant Table::value(int number) const {
    if (m_appending || m_postedRowId) {
        checkFieldNumber(number);
        return m_appending ? m_buffer.at(number - 1) : postedRow().value(number - 1);
    }
    return Dataset::value(number);
}

void Table::setValue(int number, const QVariant& value) {
    checkFieldNumber(number);
    if (!m_appending) {
        throw EngineError(QStringLiteral("Call append() before setting values."), key());
    }
    m_buffer[number - 1] = value;
    m_assigned[number - 1] = true;
}

void Table::append() {
    requireOpen();
    // A pending row is posted, not dropped. If that fails, the exception leaves it pending with
    // its values intact.
    if (m_appending) {
        post();
    }
    // The buffer of the last row is reused: a copy appends row after row.
    m_buffer.resize(m_fields.size());
    m_buffer.fill(QVariant());
    m_assigned.resize(m_fields.size());
    m_assigned.fill(false);
    m_appending = true;
}

void Table::cancel() {
    m_appending = false;
    m_buffer.clear();
    m_assigned.clear();
}

// Returns a statement for exactly these field indexes, in this order. m_inserts owns it, so the
// pointer holds only until the entry is pushed out or the table closes.
sqlite3_stmt* Table::insertStatement(const QVector<int>& columns) {
    for (const Insert& insert : m_inserts) {
        if (insert.columns == columns) {
            sqlite3_clear_bindings(insert.statement.get());
            return insert.statement.get();
        }
    }
    QString sql = QStringLiteral("INSERT INTO %1.%1 ").arg(quoteIdentifier(key()));
    if (columns.isEmpty()) {
        sql += QStringLiteral("DEFAULT VALUES");
    } else {
        QStringList names;
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i) {
            names.append(quoteIdentifier(m_fields.at(columns.at(i)).name));
            marks.append(QStringLiteral("?%1").arg(i + 1));
        }
        // Indexes 0 and 2 of fields A, B, C give ("A", "C") VALUES (?1, ?2). Both texts go in with
        // one arg() call, so a "%2" inside a column name is not taken for a placeholder.
        sql += QStringLiteral("(%1) VALUES (%2)").arg(names.join(u", "), marks.join(u", "));
    }
    constexpr std::size_t keptInserts = 4;
    // The entry added longest ago goes first, however recently it was used.
    if (m_inserts.size() == keptInserts) {
        m_inserts.erase(m_inserts.begin());
    }
    m_inserts.push_back({columns, m_connection.prepare(sql)});
    return m_inserts.back().statement.get();
}

void Table::post() {
    requireOpen();
    if (!m_appending) {
        throw EngineError(QStringLiteral("There is no appended row to post."), key());
    }
    // A null value is a value: only columns never assigned are left out,
    // so that their defaults and the row id apply.
    QVector<int>& columns = m_postColumns;
    columns.clear();
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_assigned.at(i)) {
            columns.append(i);
        }
    }
    sqlite3_stmt* insert = insertStatement(columns);
    // A kept statement is left reset, also after a failure: none of the
    // table's statements stays running between calls.
    const auto insertDone = qScopeGuard([insert] { sqlite3_reset(insert); });
    for (int i = 0; i < columns.size(); ++i) {
        Connection::bindValue(insert, i + 1, m_buffer.at(columns.at(i)));
    }
    m_connection.step(insert, m_pinned);
    // The connection has one last row id for all its tables, so it is read before any other insert
    // can run.
    const qint64 rowId = sqlite3_last_insert_rowid(m_connection.handle());
    m_appending = false;

    m_postedRow.reset();
    m_postedRowId = rowId;
    if (m_allFetched) {
        // A table read whole takes the new row into its rows, as the current one.
        m_rows.append(postedRow());
        m_postedRowId.reset();
        m_postedRow.reset();
        m_row = int(m_rows.size()) - 1;
    }
}

// Needs m_postedRowId to be set. The result is kept, an empty one too, until the next post() or
// fetchAll() resets it.
const QVector<QVariant>& Table::postedRow() const {
    if (m_postedRow) {
        return *m_postedRow;
    }
    if (!m_readBack) {
        m_readBack = m_connection.prepare(
            QStringLiteral("SELECT * FROM %1.%1 WHERE rowid = ?1").arg(quoteIdentifier(key())));
    }
    sqlite3_stmt* readBack = m_readBack.get();
    const auto readBackDone = qScopeGuard([readBack] { sqlite3_reset(readBack); });
    Connection::bindValue(readBack, 1, *m_postedRowId);
    QVector<QVariant> row;
    if (m_connection.step(readBack, m_pinned)) {
        for (int column = 0; column < m_fields.size(); ++column) {
            row.append(Connection::columnValue(readBack, column));
        }
    }
    m_postedRow = row;
    return *m_postedRow;
}

} // namespace practice
