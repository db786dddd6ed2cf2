#include "engine/postgres/pgcatalog.h"

#include "engine/postgres/pgexec.h"
#include "engine/postgres/pgsql.h"

#include <libpq-fe.h>
#include <QRegularExpression>

namespace engine {

PgCatalog::PgCatalog(pg_conn* conn, QString schema, QString label)
    : m_conn(conn), m_schema(std::move(schema)), m_label(std::move(label)) {}

void PgCatalog::read() const {
    if (m_read)
        return;
    // A row for the schema even when it has no tables, one for a table even
    // when it has no columns. The schema's tables are found through what
    // depends on it (pg_depend, by its index on the object depended on):
    // pg_class has no index by schema alone, and a scan of it costs more
    // the more schemas the database holds.
    const PgResult rows = pgExec(
        m_conn,
        "SELECT c.relname, EXISTS (SELECT 1 FROM pg_catalog.pg_index i WHERE i.indrelid = c.oid), "
        "a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), "
        "coalesce(a.attnum = ANY (k.indkey), false) "
        "FROM pg_catalog.pg_namespace n "
        "LEFT JOIN LATERAL (SELECT DISTINCT d.objid FROM pg_catalog.pg_depend d "
        "WHERE d.refclassid = 'pg_catalog.pg_namespace'::pg_catalog.regclass "
        "AND d.refobjid = n.oid AND d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass) d "
        "ON true "
        "LEFT JOIN pg_catalog.pg_class c ON c.oid = d.objid AND c.relnamespace = n.oid "
        "AND c.relkind IN ('r', 'p', 'v') "
        "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
        "AND NOT a.attisdropped "
        "LEFT JOIN pg_catalog.pg_index k ON k.indrelid = c.oid AND k.indisprimary "
        "WHERE n.nspname = $1 ORDER BY c.oid, a.attnum",
        {m_schema.toUtf8()}, m_label);
    m_tables.clear();
    m_columns.clear();
    const int count = PQntuples(rows.get());
    m_schemaExists = count > 0;
    const auto text = [&rows](int row, int column) {
        return QString::fromUtf8(PQgetvalue(rows.get(), row, column));
    };
    for (int row = 0; row < count; ++row) {
        if (PQgetisnull(rows.get(), row, 0))
            continue;
        const QString name = text(row, 0);
        Table& table = m_tables[name.toUpper()];
        // Of two tables whose names differ only in letter case, the older.
        if (!table.name.isEmpty() && table.name != name)
            continue;
        table.name = name;
        table.indexed = text(row, 1) == u"t";
        if (PQgetisnull(rows.get(), row, 2))
            continue;
        const QString column = text(row, 2);
        const QString serverType = text(row, 3);
        table.columns.append(
            {{column, productColumnType(serverType), text(row, 4) == u"t"}, serverType});
        learnColumnName(column);
    }
    m_read = true;
}

void PgCatalog::learnColumnName(const QString& column) const {
    const QString lower = column.toLower();
    const auto known = m_columns.constFind(lower);
    m_columns.insert(lower, known == m_columns.cend() || *known == column ? column : QString());
}

const PgCatalog::Table* PgCatalog::table(const QString& key) const {
    read();
    const auto found = m_tables.constFind(key.toUpper());
    return found == m_tables.cend() ? nullptr : &*found;
}

bool PgCatalog::hasSchema() const {
    if (m_read)
        return m_schemaExists;
    // Asked alone, the tables are read when first needed: after the data
    // set's lock, when the Copy takes it (see forget()).
    const PgResult found =
        pgExec(m_conn, "SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1",
               {m_schema.toUtf8()}, m_label);
    return PQntuples(found.get()) > 0;
}

QStringList PgCatalog::tableNames() const {
    read();
    return m_tables.keys();
}

QString PgCatalog::realName(const QString& key) const {
    const Table* found = table(key);
    return found ? found->name : QString();
}

QString PgCatalog::resolveName(const QString& word, bool* isTable) const {
    const QString name = realName(word);
    *isTable = !name.isEmpty();
    return *isTable ? name : m_columns.value(word.toLower());
}

void PgCatalog::addColumns(const QString& key, const QList<TableColumn>& columns) {
    read();
    const auto found = m_tables.find(key.toUpper());
    if (found == m_tables.end())
        return;
    for (const TableColumn& column : columns) {
        found->columns.append({{column.name, column.type, false}, serverColumnType(column.type)});
        learnColumnName(column.name);
    }
}

QList<TableColumn> PgCatalog::columns(const QString& key) const {
    QList<TableColumn> columns;
    if (const Table* found = table(key)) {
        for (const Column& column : found->columns)
            columns.append(column.column);
    }
    return columns;
}

QStringList PgCatalog::serverTypes(const QString& key) const {
    QStringList types;
    if (const Table* found = table(key)) {
        for (const Column& column : found->columns)
            types.append(column.serverType);
    }
    return types;
}

bool PgCatalog::hasIndex(const QString& key) const {
    const Table* found = table(key);
    return found && found->indexed;
}

void PgCatalog::forgetAfter(pg_result* result, const QByteArray& sql) {
    const QByteArray command = PQcmdStatus(result);
    if (!command.startsWith("ALTER") && !command.startsWith("CREATE") &&
        !command.startsWith("DROP"))
        return;
    // A new schema, or a table made in a schema named (the search_path is
    // empty) and not this one, leaves this schema as it was: a backup's
    // schema and its copies of the tables.
    static const QRegularExpression elsewhere(
        QStringLiteral("^\\s*CREATE\\s+(?:SCHEMA\\s|TABLE\\s+\"((?:[^\"]|\"\")+)\"\\.)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = elsewhere.match(QString::fromUtf8(sql));
    if (match.hasMatch() &&
        (match.captured(1).isNull() ||
         match.captured(1).replace(QLatin1String("\"\""), QLatin1String("\"")) != m_schema))
        return;
    forget();
}

} // namespace engine
