/*
 * Runs SQL text with named parameters through a statement prepared afresh for each run. Opening
 * binds the values, reads every row into memory and then works out the fields, while execSql()
 * binds the same way but keeps just the count of changed rows. Replacing the text closes the
 * result; parameter values stay for the next run.
 */
#include "engine/query.h"

#include "engine/connection.h"
#include "engine/engineerror.h"

namespace engine {

namespace {

QString bareName(const QString& name) {
    return name.startsWith(u':') ? name.mid(1) : name;
}

// Used for a column with no declared type, such as an expression. The first integer or double
// settles the type; texts are read on to find the longest, so "ab" then "abcd" gives size 4. Nulls
// decide nothing.
FieldInfo fieldFromValue(const QString& name, const Rows& rows, int column) {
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
    return m_pins.keys().isEmpty() ? m_lines.value(0).trimmed() : m_pins.keys().join(u", ");
}

void Query::bindParams(Statement& statement) const {
    for (int i = 1; i <= statement.parameterCount(); ++i) {
        const QString name = statement.parameterName(i);
        auto it = m_params.constFind(name);
        // Runs just when the exact name was not found, and stops at the first match in key order:
        // for desc, a value under DESC is taken before one under Desc.
        for (auto p = m_params.cbegin(); it == m_params.cend() && p != m_params.cend(); ++p) {
            if (p.key().compare(name, Qt::CaseInsensitive) == 0) {
                it = p;
            }
        }
        if (name.isEmpty() || it == m_params.cend()) {
            throw EngineError(QStringLiteral("Parameter :%1 has no value.").arg(name),
                              objectLabel());
        }
        statement.bind(i, it.value());
    }
}

void Query::doOpen() {
    auto statement = m_connection.prepare(sqlText());
    Backend& backend = m_connection.backend();
    // Pinned before binding, so that a missing value is reported with the table names.
    for (const QString& table : statement->tables()) {
        m_pins.add(backend, table);
    }
    bindParams(*statement);
    m_rows = statement->readAll();
    // Needs the rows already read, since undeclared columns take their type from them.
    for (int column = 0; column < statement->columnCount(); ++column) {
        const QString name = statement->columnName(column);
        const QString declared = statement->declaredType(column);
        m_fields.append(declared.isEmpty() ? fieldFromValue(name, m_rows, column)
                                           : fieldFromDeclaredType(name, declared));
    }
    m_allFetched = true;
    m_rowsAffected = statement->isReadOnly() ? 0 : int(statement->rowsChanged());
}

void Query::doClose() {}

void Query::execSql() {
    auto statement = m_connection.prepare(sqlText());
    bindParams(*statement);
    // Rows returned are discarded; the count is read once stepping has ended.
    while (statement->step()) {
    }
    m_rowsAffected = int(statement->rowsChanged());
}

} // namespace engine
