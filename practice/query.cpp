/*
 * Runs SQL text with named parameters, either opened as a dataset or executed for its effect
 * alone. Both ways prepare the text, bind the stored parameters and step to the end; opening also
 * pins the tables, keeps the rows and works out the fields. Parameters are held apart from the
 * text, so they survive a change of it.
 */
#include "query.h"

#include "connection.h"
#include "engineerror.h"

#include <sqlite3.h>

namespace practice {

namespace {

QString bareName(const QString& name) {
    return name.startsWith(u':') ? name.mid(1) : name;
}

// Serves columns without a declared type, such as expressions. The first integer or double settles
// the type at once, while text only widens the size and the search goes on: "ab" then "abcd" gives
// Alphanumeric of size 4, but a later 7 makes it Integer. Nulls and blobs decide nothing.
FieldInfo fieldFromValue(const QString& name, const QVector<QVector<QVariant>>& rows, int column) {
    FieldInfo field;
    field.name = name;
    field.fullName = name;
    for (const auto& row : rows) {
        const QVariant& value = row.at(column);
        switch (value.typeId()) {
        case QMetaType::LongLong:
            field.dataType = FieldType::Integer;
            field.size = 4;
            return field;
        case QMetaType::Double:
            field.dataType = FieldType::Double;
            field.size = 8;
            return field;
        case QMetaType::QString:
            field.dataType = FieldType::Alphanumeric;
            field.size = std::max(field.size, int(value.toString().size()));
            break;
        default:
            break;
        }
    }
    return field;
}

} // namespace

Query::Query(Connection& connection) : Dataset(connection) {}

void Query::replaceText(const QStringList& lines) {
    // A new text is a new statement: the old result goes.
    close();
    m_lines = lines;
}

void Query::clearSql() {
    replaceText({});
}

void Query::addSql(const QString& line) {
    replaceText(m_lines + QStringList{line});
}

void Query::setSql(const QStringList& lines) {
    replaceText(lines);
}

void Query::setParam(const QString& name, const QVariant& value) {
    m_params.insert(bareName(name), value);
}

QString Query::objectLabel() const {
    // Before any table is pinned, the first SQL line names the statement in errors.
    return m_pinned.isEmpty() ? m_lines.value(0).trimmed() : m_pinned.join(u", ");
}

void Query::bindParams(sqlite3_stmt* stmt) const {
    for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i) {
        const char* rawName = sqlite3_bind_parameter_name(stmt, i);
        // SQLite's name includes the prefix, so ":id" is looked up as "id". A bare "?" has no name
        // and is refused below.
        const QString name = rawName ? QString::fromUtf8(rawName + 1) : QString();
        auto it = m_params.constFind(name);
        // Runs only when the exact name is missing, and stops at the first key that differs just
        // in case.
        for (auto p = m_params.cbegin(); it == m_params.cend() && p != m_params.cend(); ++p) {
            if (p.key().compare(name, Qt::CaseInsensitive) == 0) {
                it = p;
            }
        }
        if (name.isEmpty() || it == m_params.cend()) {
            throw EngineError(QStringLiteral("Parameter :%1 has no value.").arg(name),
                              objectLabel());
        }
        Connection::bindValue(stmt, i, it.value());
    }
}

void Query::doOpen() {
    QStringList used;
    auto stmt = m_connection.prepare(sqlText(), &used);
    for (const QString& table : std::as_const(used)) {
        m_connection.pinTable(table);
        // Grows with each pin, so it lists exactly the tables pinned so far if a later step
        // throws.
        m_pinned.append(table);
    }
    bindParams(stmt.get());
    const int columns = sqlite3_column_count(stmt.get());
    while (m_connection.step(stmt.get(), m_pinned)) {
        QVector<QVariant> row;
        row.reserve(columns);
        for (int column = 0; column < columns; ++column) {
            row.append(Connection::columnValue(stmt.get(), column));
        }
        m_rows.append(row);
    }
    // Fields come after the rows because an undeclared column takes its type from the fetched
    // values.
    for (int column = 0; column < columns; ++column) {
        const QString name = QString::fromUtf8(sqlite3_column_name(stmt.get(), column));
        const char* declared = sqlite3_column_decltype(stmt.get(), column);
        m_fields.append(declared ? fieldFromDeclaredType(name, QString::fromUtf8(declared))
                                 : fieldFromValue(name, m_rows, column));
    }
    m_allFetched = true;
    // sqlite3_changes keeps the count of the last writing statement, so a plain SELECT would
    // report an older one.
    m_rowsAffected = sqlite3_stmt_readonly(stmt.get()) ? 0 : sqlite3_changes(m_connection.handle());
}

// Nothing is left to release: the statement ended with doOpen.
void Query::doClose() {}

void Query::execSql() {
    QStringList used;
    auto stmt = m_connection.prepare(sqlText(), &used);
    bindParams(stmt.get());
    // Result rows are dropped; stepping to the end completes the statement.
    while (m_connection.step(stmt.get(), used)) {
    }
    m_rowsAffected = sqlite3_changes(m_connection.handle());
}

} // namespace practice
