#include "table.h"

#include "connection.h"
#include "engineerror.h"
#include "sqlquote.h"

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
        m_fields.append(fieldFromDeclaredType(name, type));
        if (Connection::columnValue(stmt.get(), 5).toLongLong() > 0) {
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
    m_appending = false;
    m_buffer.clear();
    m_postedRow.reset();
}

void Table::fetchAll() const {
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

QVariant Table::value(int number) const {
    if (m_appending || m_postedRow) {
        checkFieldNumber(number);
        return m_appending ? m_buffer.at(number - 1) : m_postedRow->value(number - 1);
    }
    return Dataset::value(number);
}

void Table::setValue(int number, const QVariant& value) {
    checkFieldNumber(number);
    if (!m_appending) {
        throw EngineError(QStringLiteral("Call append() before setting values."), key());
    }
    m_buffer[number - 1] = value;
}

void Table::append() {
    requireOpen();
    if (m_appending) {
        post();
    }
    m_buffer = QVector<QVariant>(m_fields.size());
    m_appending = true;
}

void Table::cancel() {
    m_appending = false;
    m_buffer.clear();
}

void Table::post() {
    requireOpen();
    if (!m_appending) {
        throw EngineError(QStringLiteral("There is no appended row to post."), key());
    }
    // Columns left empty are not named, so defaults and the row id apply.
    QStringList columns;
    QVariantList values;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_buffer.at(i).isValid()) {
            columns.append(quoteIdentifier(m_fields.at(i).name));
            values.append(m_buffer.at(i));
        }
    }
    const QString table = quoteIdentifier(key());
    QString sql = QStringLiteral("INSERT INTO %1.%1 ").arg(table);
    if (columns.isEmpty()) {
        sql += QStringLiteral("DEFAULT VALUES");
    } else {
        QStringList marks;
        for (int i = 1; i <= columns.size(); ++i) {
            marks.append(QStringLiteral("?%1").arg(i));
        }
        sql += QStringLiteral("(%1) VALUES (%2)").arg(columns.join(u", "), marks.join(u", "));
    }
    auto insert = m_connection.prepare(sql);
    for (int i = 0; i < values.size(); ++i) {
        Connection::bindValue(insert.get(), i + 1, values.at(i));
    }
    m_connection.step(insert.get(), m_pinned);
    const qint64 rowId = sqlite3_last_insert_rowid(m_connection.handle());
    m_appending = false;
    m_buffer.clear();

    auto readBack =
        m_connection.prepare(QStringLiteral("SELECT * FROM %1.%1 WHERE rowid = ?1").arg(table));
    Connection::bindValue(readBack.get(), 1, rowId);
    QVector<QVariant> row;
    if (m_connection.step(readBack.get(), m_pinned)) {
        for (int column = 0; column < m_fields.size(); ++column) {
            row.append(Connection::columnValue(readBack.get(), column));
        }
    }
    if (m_allFetched) {
        m_rows.append(row);
        m_row = int(m_rows.size()) - 1;
    } else {
        m_postedRow = row;
    }
}

} // namespace practice
