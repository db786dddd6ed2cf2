#include "engine/postgres/pgbackend.h"

#include "engine/engineerror.h"
#include "engine/sqlquote.h"

#include <QJsonDocument>

// The back end's work on the database's other schemas, for the backups of
// its own (see ServerSchemas): the catalog read, schemas made and dropped,
// a table copied into a backup schema and put back from one.

namespace engine {

namespace {

// The relations c of schema $1, found through what depends on the schema
// (pg_depend, by its index on the object depended on): pg_class has no
// index by schema alone, and a scan of it costs more the more schemas, and
// backups, the database holds. Followed by the conditions on c.
const QString relationsOfSchema = QStringLiteral(
    "pg_catalog.pg_namespace n JOIN pg_catalog.pg_depend d "
    "ON d.refclassid = 'pg_catalog.pg_namespace'::pg_catalog.regclass AND d.refobjid = n.oid "
    "AND d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.objsubid = 0 "
    "JOIN pg_catalog.pg_class c ON c.oid = d.objid AND c.relnamespace = n.oid "
    "WHERE n.nspname = $1");

// Each column's name and the server's type for it, in order.
QList<QStringList> columnsOf(PgBackend& server, const QString& schema, const QString& table) {
    return server.serverRows(
        QStringLiteral("SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod) "
                       "FROM pg_catalog.pg_attribute a WHERE a.attrelid = $1::regclass "
                       "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"),
        {qualifiedName(schema, table)}, table);
}

// What giving TABLE of SCHEMA the columns of BACKUP's again would break:
// the first object of the database that uses a column the backup does not
// have, or empty when none does. The server would refuse to drop it.
QString brokenByRestore(PgBackend& server, const QString& schema, const QString& backup,
                        const QString& table) {
    // A view depends on the columns it reads through its rule; others (a
    // trigger, a policy, a rule of the table) depend on them themselves.
    const QList<QStringList> rows = server.serverRows(
        QStringLiteral(
            "SELECT CASE WHEN r.ev_class <> $1::regclass THEN "
            "pg_catalog.pg_describe_object('pg_catalog.pg_class'::regclass, r.ev_class, 0) "
            "ELSE pg_catalog.pg_describe_object(d.classid, d.objid, d.objsubid) END, a.attname "
            "FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_attribute a ON a.attrelid = "
            "d.refobjid AND a.attnum = d.refobjsubid LEFT JOIN pg_catalog.pg_rewrite r ON "
            "d.classid = 'pg_catalog.pg_rewrite'::regclass AND r.oid = d.objid "
            "WHERE d.refclassid = 'pg_catalog.pg_class'::regclass AND d.refobjid = $1::regclass "
            "AND d.refobjsubid > 0 AND d.deptype = 'n' AND NOT EXISTS (SELECT 1 FROM "
            "pg_catalog.pg_attribute b WHERE b.attrelid = $2::regclass AND b.attname = "
            "a.attname AND b.attnum > 0 AND NOT b.attisdropped) ORDER BY 1, 2 LIMIT 1"),
        {qualifiedName(schema, table), qualifiedName(backup, table)}, table);
    if (rows.isEmpty())
        return {};
    return QStringLiteral("the %1: it reads column %2, which the backup does not have")
        .arg(rows.first().value(0), rows.first().value(1));
}

// Disables, inside the transaction, every enabled trigger of TABLE of SCHEMA
// but the server's own (which keep its foreign keys) and every enabled
// rule, so that none fires on the rows a restore puts back; returns the
// statements that enable each again as it was.
QStringList disableTriggersAndRules(PgBackend& server, const QString& schema,
                                    const QString& table) {
    const QString relation = qualifiedName(schema, table);
    QStringList enableAgain;
    for (const QStringList& row : server.serverRows(
             QStringLiteral("SELECT 'TRIGGER', tgname, tgenabled FROM pg_catalog.pg_trigger "
                            "WHERE tgrelid = $1::regclass AND NOT tgisinternal AND tgenabled <> "
                            "'D' UNION ALL SELECT 'RULE', rulename, ev_enabled FROM "
                            "pg_catalog.pg_rewrite WHERE ev_class = $1::regclass AND ev_enabled "
                            "<> 'D'"),
             {relation}, table)) {
        const QString what = row.value(0) + u' ' + quoteIdentifier(row.value(1));
        server.serverRows(QStringLiteral("ALTER TABLE %1 DISABLE %2").arg(relation, what), {},
                          table);
        // Fires as the origin, as a replica, or always.
        const QString how = row.value(2) == u"R"   ? QStringLiteral("REPLICA ")
                            : row.value(2) == u"A" ? QStringLiteral("ALWAYS ")
                                                   : QString();
        enableAgain << QStringLiteral("ALTER TABLE %1 ENABLE %2%3").arg(relation, how, what);
    }
    return enableAgain;
}

// Gives TABLE of SCHEMA the columns of the same table in BACKUP again: the
// Copy only adds columns, so those are dropped (and any the backup has,
// added). Throws when the result is not the backup's column list.
void restoreColumns(PgBackend& server, const QString& schema, const QString& backup,
                    const QString& table) {
    const QList<QStringList> wanted = columnsOf(server, backup, table);
    QStringList wantedNames;
    for (const QStringList& column : wanted)
        wantedNames << column.first();
    QStringList haveNames;
    for (const QStringList& column : columnsOf(server, schema, table)) {
        haveNames << column.first();
        if (!wantedNames.contains(column.first()))
            server.serverRows(
                QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                    .arg(qualifiedName(schema, table), quoteIdentifier(column.first())),
                {}, table);
    }
    for (const QStringList& column : wanted) {
        if (!haveNames.contains(column.first()))
            server.serverRows(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                  .arg(qualifiedName(schema, table),
                                       quoteIdentifier(column.first()), column.at(1)),
                              {}, table);
    }
    if (columnsOf(server, schema, table) != wanted)
        throw EngineError(
            QStringLiteral("The columns of %1 have changed beyond what a Copy changes; they "
                           "cannot be put back as they were.")
                .arg(table),
            table);
}

// "$1, $2, ..." for COUNT values.
QString parameters(qsizetype count) {
    QStringList list;
    for (qsizetype i = 1; i <= count; ++i)
        list << QStringLiteral("$%1").arg(i);
    return list.join(QStringLiteral(", "));
}

// One INSERT of ROWS (text, one value a column) into TABLE of SCHEMA.
PgQuery insertQuery(const QString& schema, const QString& table, const QStringList& columns,
                    const QList<QStringList>& rows) {
    QStringList names;
    for (const QString& column : columns)
        names << quoteIdentifier(column);
    PgQuery query;
    QStringList tuples;
    for (const QStringList& row : rows) {
        QStringList places;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QString value = row.value(i);
            query.values.append(value.isNull() ? QByteArray() : value.toUtf8());
            places << QStringLiteral("$%1").arg(query.values.size());
        }
        tuples << u'(' + places.join(QStringLiteral(", ")) + u')';
    }
    query.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                    .arg(qualifiedName(schema, table), names.join(QStringLiteral(", ")),
                         tuples.join(QStringLiteral(", ")))
                    .toUtf8();
    return query;
}

} // namespace

QStringList PgBackend::schemaNames(const QString& part, bool atStart) {
    QStringList names;
    // Names compare byte by byte (collation "C"): those that begin with
    // PART lie from it up to PART and the last character there is, which
    // the index of names reaches without reading the others.
    const QString sql =
        atStart ? QStringLiteral("SELECT nspname FROM pg_catalog.pg_namespace WHERE nspname >= "
                                 "$1::name AND nspname < $2::name AND position($1 in nspname) = 1 "
                                 "ORDER BY nspname")
                : QStringLiteral("SELECT nspname FROM pg_catalog.pg_namespace "
                                 "WHERE position($1 in nspname) > 0 ORDER BY nspname");
    QStringList values{part};
    if (atStart)
        values << part + QString(QChar::highSurrogate(0x10FFFF)) +
                      QString(QChar::lowSurrogate(0x10FFFF));
    for (const QStringList& row : serverRows(sql, values, m_where.folder()))
        names << row.value(0);
    return names;
}

bool PgBackend::createSchema(const QString& name, const QString& table, const QStringList& columns,
                             const QList<QStringList>& rows) {
    QStringList definitions;
    for (const QString& column : columns)
        definitions << quoteIdentifier(column) + (definitions.isEmpty()
                                                      ? QStringLiteral(" text NOT NULL")
                                                      : QStringLiteral(" text"));
    // The schema, its table and every row sent at once, one round trip:
    // outside a transaction they are one of their own; inside one, under a
    // savepoint, so that a name taken leaves the rest of it as it was.
    const bool inside = inTransaction();
    QList<PgQuery> queries;
    if (inside)
        queries.append(PgQuery{"SAVEPOINT copydata_schema", {}});
    // The server refuses a schema that is there: never two in one.
    queries.append(
        PgQuery{QStringLiteral("CREATE SCHEMA %1").arg(quoteIdentifier(name)).toUtf8(), {}});
    queries.append(
        PgQuery{QStringLiteral("CREATE TABLE %1 (%2)")
                    .arg(qualifiedName(name, table), definitions.join(QStringLiteral(", ")))
                    .toUtf8(),
                {}});
    if (!rows.isEmpty())
        queries.append(insertQuery(name, table, columns, rows));
    if (inside)
        queries.append(PgQuery{"RELEASE SAVEPOINT copydata_schema", {}});
    try {
        pgExecPipeline(m_session->get(), queries, name);
    } catch (const EngineError& error) {
        if (inside)
            m_session->execAll(
                {"ROLLBACK TO SAVEPOINT copydata_schema", "RELEASE SAVEPOINT copydata_schema"},
                {name});
        if (error.sqlState() == u"42P06") // duplicate_schema
            return false;
        throw;
    }
    return true;
}

void PgBackend::dropSchema(const QString& name) {
    serverRows(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(quoteIdentifier(name)), {}, name);
}

std::optional<int> PgBackend::freeConnections() {
    const QList<QStringList> rows = serverRows(
        QStringLiteral("SELECT current_setting('max_connections')::int "
                       "- current_setting('superuser_reserved_connections')::int "
                       "- coalesce(current_setting('reserved_connections', true)::int, 0) "
                       "- (SELECT count(*) FROM pg_catalog.pg_stat_activity "
                       "   WHERE backend_type = 'client backend')::int"),
        {}, m_where.folder());
    bool ok = false;
    const int free = rows.value(0).value(0).toInt(&ok);
    return ok ? std::optional(free) : std::nullopt;
}

QString PgBackend::tableIn(const QString& schema, const QString& key) {
    // In the back end's own schema, the table its statements reach: of two
    // named alike but for letter case, the one the Copy changed.
    if (schema == m_where.schema)
        return tableName(key);
    const QList<QStringList> rows =
        serverRows(QStringLiteral("SELECT c.relname FROM %1 AND c.relkind IN ('r', 'p') "
                                  "AND upper(c.relname) = upper($2) ORDER BY c.oid")
                       .arg(relationsOfSchema),
                   {schema, key}, key);
    return rows.isEmpty() ? QString() : rows.first().first();
}

QStringList PgBackend::tablesOf(const QString& schema) {
    QStringList tables;
    for (const QStringList& row : serverRows(
             QStringLiteral("SELECT DISTINCT c.relname FROM %1 AND c.relkind IN ('r', 'p', 'v', "
                            "'m', 'f') ORDER BY c.relname")
                 .arg(relationsOfSchema),
             {schema}, schema))
        tables << row.first();
    return tables;
}

QList<QJsonObject> PgBackend::rows(const QString& schema, const QString& table) {
    QList<QJsonObject> rows;
    for (const QStringList& row :
         serverRows(QStringLiteral("SELECT to_jsonb(m)::text FROM %1 m ORDER BY ctid")
                        .arg(qualifiedName(schema, table)),
                    {}, table))
        rows << QJsonDocument::fromJson(row.value(0).toUtf8()).object();
    return rows;
}

void PgBackend::insertRow(const QString& schema, const QString& table, const QStringList& columns,
                          const QStringList& values) {
    QStringList names;
    for (const QString& column : columns)
        names << quoteIdentifier(column);
    serverRows(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(qualifiedName(schema, table), names.join(QStringLiteral(", ")),
                        parameters(values.size())),
               values, table);
}

void PgBackend::insertRows(const QString& schema, const QString& table, const QStringList& columns,
                           const QList<QStringList>& rows) {
    if (rows.isEmpty())
        return;
    const PgQuery query = insertQuery(schema, table, columns, rows);
    exec(query.sql, query.values, table);
}

void PgBackend::deleteRows(const QString& schema, const QString& table, const QString& column,
                           const QString& value) {
    serverRows(QStringLiteral("DELETE FROM %1 WHERE %2 = $1")
                   .arg(qualifiedName(schema, table), quoteIdentifier(column)),
               {value}, table);
}

void PgBackend::indexColumn(const QString& schema, const QString& table, const QString& column) {
    serverRows(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                   .arg(quoteIdentifier(table + u'_' + column), qualifiedName(schema, table),
                        quoteIdentifier(column)),
               {}, table);
}

qint64 PgBackend::countRows(const QString& schema, const QString& table,
                            const QList<std::pair<QString, QString>>& values) {
    QStringList conditions;
    QStringList texts;
    for (const auto& [column, value] : values) {
        texts << value;
        conditions << QStringLiteral("%1 = $%2").arg(quoteIdentifier(column)).arg(texts.size());
    }
    const QList<QStringList> rows =
        serverRows(QStringLiteral("SELECT count(*) FROM %1%2")
                       .arg(qualifiedName(schema, table),
                            conditions.isEmpty() ? QString()
                                                 : QStringLiteral(" WHERE ") +
                                                       conditions.join(QStringLiteral(" AND "))),
                   texts, table);
    return rows.value(0).value(0).toLongLong();
}

QString PgBackend::copyTable(const QString& key, const QString& toSchema) {
    const QString table = tableIn(m_where.schema, key);
    // Both in one round trip; another schema's table leaves the catalog of
    // this one as it was.
    m_session->execAll(
        {QStringLiteral("CREATE TABLE %1 (LIKE %2 INCLUDING ALL)")
             .arg(qualifiedName(toSchema, table), qualifiedName(m_where.schema, table))
             .toUtf8(),
         QStringLiteral("INSERT INTO %1 OVERRIDING SYSTEM VALUE SELECT * FROM %2")
             .arg(qualifiedName(toSchema, table), qualifiedName(m_where.schema, table))
             .toUtf8()},
        {table});
    return table;
}

void PgBackend::lockWhole(const QStringList& keys) {
    for (const QString& key : keys)
        serverRows(
            QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(tableReference(key)), {},
            key);
}

QString PgBackend::replaceTable(const QString& key, const QString& fromSchema) {
    const QString& schema = m_where.schema;
    const QString table = tableIn(schema, key);
    if (const QString broken = brokenByRestore(*this, schema, fromSchema, table); !broken.isEmpty())
        return broken;
    restoreColumns(*this, schema, fromSchema, table);
    // The rows as the backup holds them: no trigger or rule of the data
    // set's acts on them.
    const QStringList enableAgain = disableTriggersAndRules(*this, schema, table);
    serverRows(QStringLiteral("TRUNCATE %1").arg(qualifiedName(schema, table)), {}, table);
    serverRows(QStringLiteral("INSERT INTO %1 OVERRIDING SYSTEM VALUE SELECT * FROM %2")
                   .arg(qualifiedName(schema, table), qualifiedName(fromSchema, table)),
               {}, table);
    // Checks deferred to the commit are made now: the server enables a
    // trigger only on a table with none pending.
    if (!enableAgain.isEmpty())
        serverRows(QStringLiteral("SET CONSTRAINTS ALL IMMEDIATE"), {}, table);
    for (const QString& sql : enableAgain)
        serverRows(sql, {}, table);
    return {};
}

} // namespace engine
