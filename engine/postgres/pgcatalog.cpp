#include "pgcatalog.h"

#include "pgexec.h"
#include "pgsql.h"

#include <libpq-fe.h>

namespace practice {

PgCatalog::PgCatalog(pg_conn* conn, QString schema, QString label)
    : m_conn(conn), m_schema(std::move(schema)), m_label(std::move(label)) {}

bool PgCatalog::hasSchema() const {
    const PgResult found =
        pgExec(m_conn, "SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1",
               {m_schema.toUtf8()}, m_label);
    return PQntuples(found.get()) > 0;
}

void PgCatalog::readNames() const {
    if (m_namesRead)
        return;
    const PgResult rows =
        pgExec(m_conn,
               "SELECT c.relname, a.attname FROM pg_catalog.pg_class c "
               "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
               "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
               "AND NOT a.attisdropped "
               "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p', 'v')",
               {m_schema.toUtf8()}, m_label);
    m_tables.clear();
    m_columns.clear();
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        const QString table = QString::fromUtf8(PQgetvalue(rows.get(), row, 0));
        m_tables.insert(table.toUpper(), table);
        if (PQgetisnull(rows.get(), row, 1))
            continue;
        const QString column = QString::fromUtf8(PQgetvalue(rows.get(), row, 1));
        const QString lower = column.toLower();
        const auto known = m_columns.constFind(lower);
        m_columns.insert(lower, known == m_columns.cend() || *known == column ? column : QString());
    }
    m_namesRead = true;
}

QStringList PgCatalog::tableNames() const {
    readNames();
    return m_tables.keys();
}

QString PgCatalog::realName(const QString& key) const {
    readNames();
    return m_tables.value(key.toUpper());
}

QString PgCatalog::resolveName(const QString& word, bool* isTable) const {
    readNames();
    const QString table = m_tables.value(word.toUpper());
    *isTable = !table.isEmpty();
    return *isTable ? table : m_columns.value(word.toLower());
}

QList<QStringList> PgCatalog::readColumns(const QString& key) const {
    const PgResult rows =
        pgExec(m_conn,
               "SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), "
               "EXISTS (SELECT 1 FROM pg_catalog.pg_index i WHERE i.indrelid = c.oid "
               "AND i.indisprimary AND a.attnum = ANY (i.indkey)) "
               "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
               "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
               "WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped "
               "ORDER BY a.attnum",
               {m_schema.toUtf8(), realName(key).toUtf8()}, key);
    QList<QStringList> columns;
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        columns.append({QString::fromUtf8(PQgetvalue(rows.get(), row, 0)),
                        QString::fromUtf8(PQgetvalue(rows.get(), row, 1)),
                        QString::fromUtf8(PQgetvalue(rows.get(), row, 2))});
    }
    return columns;
}

QList<TableColumn> PgCatalog::columns(const QString& key) const {
    QList<TableColumn> columns;
    for (const QStringList& column : readColumns(key))
        columns.append({column.at(0), productColumnType(column.at(1)), column.at(2) == u"t"});
    return columns;
}

QStringList PgCatalog::serverTypes(const QString& key) const {
    QStringList types;
    for (const QStringList& column : readColumns(key))
        types.append(column.at(1));
    return types;
}

bool PgCatalog::hasIndex(const QString& key) const {
    const QString name = realName(key);
    if (name.isEmpty())
        return false;
    const PgResult rows = pgExec(
        m_conn,
        "SELECT 1 FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class c ON c.oid = i.indrelid "
        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = $1 AND c.relname = $2",
        {m_schema.toUtf8(), name.toUtf8()}, key);
    return PQntuples(rows.get()) > 0;
}

} // namespace practice
