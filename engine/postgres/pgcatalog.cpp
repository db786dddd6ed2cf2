#include "engine/postgres/pgcatalog.h"

#include "engine/postgres/pgexec.h"
#include "engine/postgres/pgsql.h"
#include "engine/serversessions.h"

#include <libpq-fe.h>
#include <QRegularExpression>

namespace engine {

PgCatalog::PgCatalog(pg_conn* conn, QString schema, QString label,
                     const std::shared_ptr<ServerSessions>& sessions, QString keptAs)
    : m_conn(conn), m_schema(std::move(schema)), m_label(std::move(label)), m_sessions(sessions),
      m_keptAs(std::move(keptAs)) {
    if (sessions && !m_keptAs.isEmpty())
        m_contents = sessions->catalog(m_keptAs);
}

namespace {

void learnColumnName(PgCatalogContents& contents, const QString& column) {
    const QString lower = column.toLower();
    const auto known = contents.columns.constFind(lower);
    contents.columns.insert(
        lower, known == contents.columns.cend() || *known == column ? column : QString());
}

} // namespace

void PgCatalog::read() const {
    if (m_read)
        return;
    // The schema's tables are found through what depends on it (pg_depend,
    // by its index on the object depended on): pg_class has no index by
    // schema alone, and a scan of it costs more the more schemas the
    // database holds. The stamp is a digest of the row versions (xmin) of
    // the tables' pg_class, pg_attribute and pg_index rows: a change to
    // any of them is a new row version, a table or index gone is a row
    // gone. No row when the schema is not there; when the stamp is $2, the
    // first row alone, saying so; else a row for the schema even when it
    // has no tables, one for a table even when it has no columns.
    const QString known = m_contents ? m_contents->stamp : QString();
    const PgResult rows = pgExec(
        m_conn,
        "WITH b AS MATERIALIZED (SELECT c.oid, c.xmin AS cx, c.relname, c.ix, c.indkey, "
        "a.attnum, a.xmin AS ax, a.attname, a.atttypid, a.atttypmod "
        "FROM pg_catalog.pg_namespace n "
        "LEFT JOIN LATERAL (SELECT c.oid, c.xmin, c.relname, k.indkey, (SELECT "
        "string_agg(i.indexrelid || ':' || i.xmin, ',' ORDER BY i.indexrelid) "
        "FROM pg_catalog.pg_index i WHERE i.indrelid = c.oid) AS ix "
        "FROM (SELECT DISTINCT d.objid FROM pg_catalog.pg_depend d "
        "WHERE d.refclassid = 'pg_catalog.pg_namespace'::pg_catalog.regclass "
        "AND d.refobjid = n.oid AND d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass) d "
        "JOIN pg_catalog.pg_class c ON c.oid = d.objid AND c.relnamespace = n.oid "
        "AND c.relkind IN ('r', 'p', 'v') "
        "LEFT JOIN pg_catalog.pg_index k ON k.indrelid = c.oid AND k.indisprimary) c ON true "
        "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
        "AND NOT a.attisdropped WHERE n.nspname = $1), "
        "st AS (SELECT pg_catalog.md5(string_agg(concat(oid, ':', cx, ':', ix, ':', attnum, ':', "
        "ax), ',' ORDER BY oid, attnum)) AS s FROM b) "
        "SELECT st.s, st.s IS NOT DISTINCT FROM $2, b.relname, b.ix IS NOT NULL, b.attname, "
        "pg_catalog.format_type(b.atttypid, b.atttypmod), coalesce(b.attnum = ANY (b.indkey), "
        "false) FROM st LEFT JOIN b ON st.s IS DISTINCT FROM $2 WHERE st.s IS NOT NULL "
        "ORDER BY b.oid, b.attnum",
        {m_schema.toUtf8(), known.isEmpty() ? QByteArray() : known.toUtf8()}, m_label);
    const int count = PQntuples(rows.get());
    const auto text = [&rows](int row, int column) {
        return QString::fromUtf8(PQgetvalue(rows.get(), row, column));
    };
    if (count > 0 && text(0, 1) == u"t") {
        m_read = true;
        return;
    }
    auto contents = std::make_shared<PgCatalogContents>();
    contents->schemaExists = count > 0;
    if (count > 0)
        contents->stamp = text(0, 0);
    for (int row = 0; row < count; ++row) {
        if (PQgetisnull(rows.get(), row, 2))
            continue;
        const QString name = text(row, 2);
        Table& table = contents->tables[name.toUpper()];
        // Of two tables whose names differ only in letter case, the older.
        if (!table.name.isEmpty() && table.name != name)
            continue;
        table.name = name;
        table.indexed = text(row, 3) == u"t";
        if (PQgetisnull(rows.get(), row, 4))
            continue;
        const QString column = text(row, 4);
        const QString serverType = text(row, 5);
        table.columns.append(
            {{column, productColumnType(serverType), text(row, 6) == u"t"}, serverType});
        learnColumnName(*contents, column);
    }
    m_contents = std::move(contents);
    m_read = true;
    if (const std::shared_ptr<ServerSessions> sessions = m_sessions.lock();
        sessions && !m_keptAs.isEmpty())
        sessions->keepCatalog(m_keptAs, m_contents);
}

const PgCatalog::Table* PgCatalog::table(const QString& key) const {
    read();
    const auto found = m_contents->tables.constFind(key.toUpper());
    return found == m_contents->tables.cend() ? nullptr : &*found;
}

bool PgCatalog::hasSchema() const {
    read();
    return m_contents->schemaExists;
}

QStringList PgCatalog::tableNames() const {
    read();
    return m_contents->tables.keys();
}

QString PgCatalog::realName(const QString& key) const {
    const Table* found = table(key);
    return found ? found->name : QString();
}

QString PgCatalog::resolveName(const QString& word, bool* isTable) const {
    const QString name = realName(word);
    *isTable = !name.isEmpty();
    return *isTable ? name : m_contents->columns.value(word.toLower());
}

void PgCatalog::addColumns(const QString& key, const QList<TableColumn>& columns) {
    read();
    if (!m_contents->tables.contains(key.toUpper()))
        return;
    // A copy of what may be kept for others, no longer the server's alone.
    auto contents = std::make_shared<PgCatalogContents>(*m_contents);
    contents->stamp.clear();
    Table& table = contents->tables[key.toUpper()];
    for (const TableColumn& column : columns) {
        table.columns.append({{column.name, column.type, false}, serverColumnType(column.type)});
        learnColumnName(*contents, column.name);
    }
    m_contents = std::move(contents);
}

QList<TableColumn> PgCatalog::columns(const QString& key) const {
    QList<TableColumn> columns;
    if (const Table* found = table(key)) {
        for (const PgCatalogContents::Column& column : found->columns)
            columns.append(column.column);
    }
    return columns;
}

QStringList PgCatalog::serverTypes(const QString& key) const {
    QStringList types;
    if (const Table* found = table(key)) {
        for (const PgCatalogContents::Column& column : found->columns)
            types.append(column.serverType);
    }
    return types;
}

// False for an unknown table as well as for one without an index.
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
