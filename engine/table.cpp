#include "engine/table.h"

#include "engine/connection.h"
#include "engine/engineerror.h"
#include "engine/sqlquote.h"
#include "engine/tablekey.h"

#include <QScopeGuard>

namespace engine {

Table::Table(Connection& connection) : Dataset(connection) {}

void Table::setTableName(const QString& name) {
    if (m_open) {
        throw EngineError(QStringLiteral("Close the table before changing its name."), key());
    }
    m_tableName = name;
}

QString Table::key() const {
    return tableKey(m_tableName);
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

void Table::doOpen() {
    const QString table = key();
    if (table.isEmpty()) {
        throw EngineError(QStringLiteral("No table name is set."));
    }
    Backend& backend = m_connection.backend();
    m_pins.add(backend, table);
    QVector<int> keyColumns;
    for (const TableColumn& column : backend.columns(table)) {
        auto known = m_declaredTypes.constFind(column.type);
        if (known == m_declaredTypes.cend()) {
            known = m_declaredTypes.insert(column.type, fieldFromDeclaredType({}, column.type));
        }
        // The cached entry was interpreted with an empty name, so the column takes a copy and
        // fills in its own.
        FieldInfo field = known.value();
        field.name = column.name;
        field.fullName = column.name;
        m_fields.append(field);
        if (column.primaryKey) {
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
    // insertStatement() matches by column positions alone, so a statement kept past closing could
    // write to the table named before.
    m_inserts.clear();
    m_readBack.reset();
    m_appending = false;
    m_buffer.clear();
    m_assigned.clear();
    m_postedRowId.reset();
    m_postedRow.reset();
}

void Table::fetchAll() const {
    // From here value() reads the cursor's row again, not the posted one.
    m_postedRowId.reset();
    m_postedRow.reset();
    if (m_allFetched) {
        return;
    }
    const QString table = m_connection.backend().tableReference(key());
    m_rows.clear();
    m_rows = m_connection.prepare(QStringLiteral("SELECT * FROM ") + table)->readAll();
    // Set only once the read has succeeded, so after a failure the next call reads again.
    m_allFetched = true;
}

QVariant Table::value(int number) const {
    if (m_appending || m_postedRowId) {
        checkFieldNumber(number);
        // Field numbers start at 1: field 3 is at index 2. A posted row that could not be found
        // again is empty, and value() then gives a null.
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
    if (m_appending) {
        // A pending row is written, not dropped, before the buffer is cleared for the next.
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

Statement& Table::insertStatement(const QVector<int>& columns) {
    for (const Insert& insert : m_inserts) {
        // post() lists columns in ascending order, so rows with the same columns filled share one
        // statement.
        if (insert.columns == columns) {
            insert.statement->clearBindings();
            return *insert.statement;
        }
    }
    QString sql =
        QStringLiteral("INSERT INTO %1 ").arg(m_connection.backend().tableReference(key()));
    if (columns.isEmpty()) {
        sql += QStringLiteral("DEFAULT VALUES");
    } else {
        QStringList names;
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i) {
            names.append(quoteIdentifier(m_fields.at(columns.at(i)).name));
            marks.append(QStringLiteral(":v%1").arg(i + 1));
        }
        // Marks count places in the list, not fields: columns {0, 2} give :v1 and :v2, and post()
        // binds m_buffer.at(2) to the second. Both texts go in through one arg() call, so a "%2"
        // inside a column name stays as it is.
        sql += QStringLiteral("(%1) VALUES (%2)").arg(names.join(u", "), marks.join(u", "));
    }
    constexpr std::size_t keptInserts = 4;
    if (m_inserts.size() == keptInserts) {
        // The statement made first goes, however recently it was used: a fifth set of columns
        // pushes out the first.
        m_inserts.erase(m_inserts.begin());
    }
    m_inserts.push_back({columns, m_connection.prepare(sql)});
    return *m_inserts.back().statement;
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
    Statement& insert = insertStatement(columns);
    // A kept statement is left reset, also after a failure: none of the
    // table's statements stays running between calls.
    const auto insertDone = qScopeGuard([&insert] { insert.reset(); });
    for (int i = 0; i < columns.size(); ++i) {
        insert.bind(i + 1, m_buffer.at(columns.at(i)));
    }
    insert.step();
    const QVariant rowId = insert.lastInsertId();
    // Reached only when the insert succeeded; after a failure the row is still pending, to be
    // changed and posted again or cancelled.
    m_appending = false;

    // This may hold an earlier post's row, which postedRow() would otherwise return for the new
    // row id.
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

// Needs m_postedRowId to be set. The row is cached, so reading several of its fields costs one
// query.
const Row& Table::postedRow() const {
    if (m_postedRow) {
        return *m_postedRow;
    }
    if (!m_readBack) {
        Backend& backend = m_connection.backend();
        m_readBack =
            m_connection.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2 = :rowid")
                                     .arg(backend.tableReference(key()), backend.rowIdColumn()));
    }
    Statement& readBack = *m_readBack;
    const auto readBackDone = qScopeGuard([&readBack] { readBack.reset(); });
    readBack.bind(1, *m_postedRowId);
    // row() copies the values out before the guard resets the statement.
    m_postedRow = readBack.step() ? readBack.row() : Row();
    return *m_postedRow;
}

} // namespace engine
