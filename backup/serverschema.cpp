#include "serverschema.h"

#include "backuphistory.h"
#include "engineerror.h"
#include "login.h"
#include "sqlquote.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

namespace serverschema {

namespace {

using practice::EngineError;
using practice::PgBackend;

// Each column's name and the server's type for it, in order.
QList<QStringList> columnsOf(PgBackend& server, const QString& schema, const QString& table) {
    return server.serverRows(
        QStringLiteral("SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod) "
                       "FROM pg_catalog.pg_attribute a WHERE a.attrelid = $1::regclass "
                       "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"),
        {qualified(schema, table)}, table);
}

} // namespace

PgBackend& serverOf(practice::Connection& connection) {
    auto* server = dynamic_cast<PgBackend*>(&connection.backend());
    if (!server)
        throw EngineError(QStringLiteral("Not a server path."), connection.path());
    return *server;
}

void connectTo(practice::Connection& connection, const practice::Location& path) {
    connection.setLoginProvider(&practice::loginFromSettings);
    connection.setPath(path);
    connection.connect();
}

QString qualified(const QString& schema, const QString& table) {
    return practice::quoteIdentifier(schema) + u'.' + practice::quoteIdentifier(table);
}

QString tableIn(PgBackend& server, const QString& schema, const QString& key) {
    // In the back end's own schema, the table its statements reach: of two
    // named alike but for letter case, the one the Copy changed.
    if (schema == server.schema())
        return server.tableName(key);
    const QList<QStringList> rows = server.serverRows(
        QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                       "ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') "
                       "AND upper(c.relname) = upper($2) ORDER BY c.oid"),
        {schema, key}, key);
    return rows.isEmpty() ? QString() : rows.first().first();
}

QStringList tablesOf(PgBackend& server, const QString& schema) {
    QStringList tables;
    for (const QStringList& row : server.serverRows(
             QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c JOIN "
                            "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE "
                            "n.nspname = $1 AND c.relkind IN ('r', 'p', 'v', 'm', 'f') "
                            "ORDER BY c.relname"),
             {schema}, schema))
        tables << row.first();
    return tables;
}

QString makeBackupSchema(PgBackend& server, const QString& schema, const BackupManifest& manifest) {
    // After every backup of the schema, in the history's order, even when
    // the clock has gone back since the newest was taken.
    backuphistory::Place next{
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")), 1};
    for (const QStringList& row :
         server.serverRows(QStringLiteral("SELECT nspname FROM pg_catalog.pg_namespace "
                                          "WHERE position('_backup_' in nspname) > 0"),
                           {}, schema)) {
        QString prefix;
        const std::optional<backuphistory::Place> place =
            backuphistory::schemaPlace(row.value(0), &prefix);
        if (place && schema.startsWith(prefix) && !(*place < next))
            next = {place->stamp, place->number + 1};
    }
    const QString stamp = QStringLiteral("_backup_") + next.stamp;
    for (int n = next.number; n < next.number + 1000; ++n) {
        const QString suffix = n == 1 ? stamp : stamp + QStringLiteral("_%1").arg(n);
        QString base = schema;
        while ((base + suffix).toUtf8().size() > server.longestName())
            base.chop(base.size() > 1 && base.back().isLowSurrogate() ? 2 : 1);
        const QString backup = base + suffix;
        const QString table = qualified(backup, BackupManifest::tableName);
        server.serverRows(QStringLiteral("BEGIN"), {}, backup);
        try {
            // The server refuses a schema that is there: never two in one.
            server.serverRows(
                QStringLiteral("CREATE SCHEMA %1").arg(practice::quoteIdentifier(backup)), {},
                backup);
        } catch (const EngineError& error) {
            server.rollback();
            if (error.sqlState() == u"42P06") // duplicate_schema
                continue;
            throw;
        }
        try {
            server.serverRows(QStringLiteral("CREATE TABLE %1 (key text NOT NULL, value text, "
                                             "digest text, after text)")
                                  .arg(table),
                              {}, BackupManifest::tableName);
            for (const QStringList& row : manifest.toRows())
                server.serverRows(
                    QStringLiteral("INSERT INTO %1 VALUES ($1, $2, $3, $4)").arg(table), row,
                    BackupManifest::tableName);
            server.commit({backup});
        } catch (...) {
            server.rollback();
            throw;
        }
        return backup;
    }
    throw EngineError(QStringLiteral("Cannot create the backup schema."), schema);
}

QString backedUpSchemaPrefix(const QString& backupSchema) {
    static const QRegularExpression name(
        QStringLiteral("^(.+)_backup_[0-9]{8}_[0-9]{6}(_[0-9]+)?$"));
    const QRegularExpressionMatch match = name.match(backupSchema);
    return match.hasMatch() ? match.captured(1) : QString();
}

void addManifestRow(PgBackend& server, const QString& backup, const BackupManifest::Table& table) {
    server.serverRows(QStringLiteral("INSERT INTO %1 VALUES ('table', $1, $2, $3)")
                          .arg(qualified(backup, BackupManifest::tableName)),
                      {table.file, table.digest, table.after}, BackupManifest::tableName);
}

void markRestored(PgBackend& server, const QString& backup, const QString& when) {
    const QString table = qualified(backup, BackupManifest::tableName);
    server.serverRows(QStringLiteral("DELETE FROM %1 WHERE key = 'restored'").arg(table), {},
                      BackupManifest::tableName);
    if (!when.isEmpty())
        server.serverRows(
            QStringLiteral("INSERT INTO %1 (key, value) VALUES ('restored', $1)").arg(table),
            {when}, BackupManifest::tableName);
}

std::optional<BackupManifest> readManifest(PgBackend& server, const QString& backup) {
    const QString table = tableIn(server, backup, BackupManifest::tableName);
    if (table != BackupManifest::tableName)
        return std::nullopt;
    // Each row whole, whichever columns the table has: the first format had
    // two.
    QList<QJsonObject> rows;
    for (const QStringList& row :
         server.serverRows(QStringLiteral("SELECT to_jsonb(m)::text FROM %1 m ORDER BY ctid")
                               .arg(qualified(backup, table)),
                           {}, table))
        rows << QJsonDocument::fromJson(row.value(0).toUtf8()).object();
    return BackupManifest::fromRows(rows);
}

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
        {qualified(schema, table), qualified(backup, table)}, table);
    if (rows.isEmpty())
        return {};
    return QStringLiteral("the %1: it reads column %2, which the backup does not have")
        .arg(rows.first().value(0), rows.first().value(1));
}

QStringList disableTriggersAndRules(PgBackend& server, const QString& schema,
                                    const QString& table) {
    const QString relation = qualified(schema, table);
    QStringList enableAgain;
    for (const QStringList& row : server.serverRows(
             QStringLiteral("SELECT 'TRIGGER', tgname, tgenabled FROM pg_catalog.pg_trigger "
                            "WHERE tgrelid = $1::regclass AND NOT tgisinternal AND tgenabled <> "
                            "'D' UNION ALL SELECT 'RULE', rulename, ev_enabled FROM "
                            "pg_catalog.pg_rewrite WHERE ev_class = $1::regclass AND ev_enabled "
                            "<> 'D'"),
             {relation}, table)) {
        const QString what = row.value(0) + u' ' + practice::quoteIdentifier(row.value(1));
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
                    .arg(qualified(schema, table), practice::quoteIdentifier(column.first())),
                {}, table);
    }
    for (const QStringList& column : wanted) {
        if (!haveNames.contains(column.first()))
            server.serverRows(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                  .arg(qualified(schema, table),
                                       practice::quoteIdentifier(column.first()), column.at(1)),
                              {}, table);
    }
    if (columnsOf(server, schema, table) != wanted)
        throw EngineError(
            QStringLiteral("The columns of %1 have changed beyond what a Copy changes; they "
                           "cannot be put back as they were.")
                .arg(table),
            table);
}

} // namespace serverschema
