#include "serverbackup.h"

#include "backupmanifest.h"
#include "connection.h"
#include "engineerror.h"
#include "login.h"
#include "pgbackend.h"
#include "sqlquote.h"

#include <QDateTime>

namespace {

using practice::EngineError;
using practice::PgBackend;

// The server cuts longer names short, silently.
constexpr int longestName = 63;

// The server's back end of a connection to a server path.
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

// The table of SCHEMA whose name is KEY in any letter case, as spelt there;
// empty when there is none.
QString tableIn(PgBackend& server, const QString& schema, const QString& key) {
    const QList<QStringList> rows = server.serverRows(
        QStringLiteral("SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                       "ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') "
                       "AND upper(c.relname) = upper($2) ORDER BY c.relname"),
        {schema, key}, key);
    return rows.isEmpty() ? QString() : rows.first().first();
}

bool schemaExists(PgBackend& server, const QString& schema) {
    return !server
                .serverRows(
                    QStringLiteral("SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1"),
                    {schema}, schema)
                .isEmpty();
}

// A new schema name beside the data set's, within the server's length.
QString newBackupSchema(PgBackend& server, const QString& schema) {
    const QString stamp = QStringLiteral("_backup_") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    for (int n = 1;; ++n) {
        const QString suffix = n == 1 ? stamp : stamp + QStringLiteral("_%1").arg(n);
        QString base = schema;
        while ((base + suffix).toUtf8().size() > longestName)
            base.chop(base.size() > 1 && base.back().isLowSurrogate() ? 2 : 1);
        if (!schemaExists(server, base + suffix))
            return base + suffix;
    }
}

// Each column's name and the server's type for it, in order.
QList<QStringList> columnsOf(PgBackend& server, const QString& schema, const QString& table) {
    return server.serverRows(
        QStringLiteral("SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod) "
                       "FROM pg_catalog.pg_attribute a WHERE a.attrelid = $1::regclass "
                       "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"),
        {qualified(schema, table)}, table);
}

// Gives TABLE of SCHEMA the backup's columns again: the Copy only adds
// columns, so those are dropped (and any the backup has, added). Throws when
// the result is not the backup's column list.
void restoreColumns(PgBackend& server, const QString& schema, const QString& backupSchema,
                    const QString& table) {
    const QList<QStringList> wanted = columnsOf(server, backupSchema, table);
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

} // namespace

void takeServerBackup(const QString& dataSetName, const practice::Location& folder,
                      product::ScreenType screenType, QString& backupPath) {
    practice::ServerSchema where = folder.server();
    practice::Connection connection;
    connectTo(connection, folder);
    PgBackend& server = serverOf(connection);
    QStringList tables;
    for (const QString& key :
         {product::screenHeaders, product::screenDetails, product::customDataTable(screenType)}) {
        const QString table = tableIn(server, where.schema, key);
        // A table the data set lacks is not changed by the Copy either.
        if (!table.isEmpty())
            tables << table;
    }
    if (tables.isEmpty())
        throw EngineError(QStringLiteral("The data set holds none of the tables a Copy changes."),
                          where.folder());
    const QString backup = newBackupSchema(server, where.schema);
    const QString manifest = qualified(backup, BackupManifest::tableName);
    // One snapshot of every table, even while another workstation writes;
    // a failure leaves no schema behind.
    server.serverRows(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ"), {}, backup);
    try {
        server.serverRows(QStringLiteral("CREATE SCHEMA %1").arg(practice::quoteIdentifier(backup)),
                          {}, backup);
        server.serverRows(
            QStringLiteral("CREATE TABLE %1 (key text NOT NULL, value text)").arg(manifest), {},
            BackupManifest::tableName);
        BackupManifest notes;
        notes.dataSet = dataSetName;
        notes.schema = where.schema;
        notes.created = QDateTime::currentDateTime().toString(Qt::ISODate);
        for (const QString& table : std::as_const(tables)) {
            server.serverRows(QStringLiteral("CREATE TABLE %1 (LIKE %2 INCLUDING ALL)")
                                  .arg(qualified(backup, table), qualified(where.schema, table)),
                              {}, table);
            server.serverRows(QStringLiteral("INSERT INTO %1 OVERRIDING SYSTEM VALUE SELECT * "
                                             "FROM %2 ORDER BY ctid")
                                  .arg(qualified(backup, table), qualified(where.schema, table)),
                              {}, table);
            notes.tables.append({table, {}});
        }
        for (const auto& [key, value] : notes.toRows())
            server.serverRows(QStringLiteral("INSERT INTO %1 VALUES ($1, $2)").arg(manifest),
                              {key, value}, BackupManifest::tableName);
        server.commit({backup});
    } catch (...) {
        server.rollback();
        throw;
    }
    where.schema = backup;
    backupPath = where.folder();
}

RestoreResult restoreServerBackup(const practice::Location& backup) {
    const QString& backupPath = backup.path();
    RestoreResult result;
    result.report = QStringLiteral("unchanged");
    practice::Connection connection;
    PgBackend* server = nullptr;
    practice::ServerSchema where;
    QString schema;
    QStringList tables;
    try {
        where = backup.server();
        connectTo(connection, backup);
        server = &serverOf(connection);
        const bool hasManifest =
            !tableIn(*server, where.schema, BackupManifest::tableName).isEmpty();
        const BackupManifest manifest = BackupManifest::fromRows(
            hasManifest
                ? server->serverRows(QStringLiteral("SELECT key, value FROM %1")
                                         .arg(qualified(where.schema, BackupManifest::tableName)),
                                     {}, BackupManifest::tableName)
                : QList<QStringList>());
        result.dataSetName = manifest.dataSet;
        schema = manifest.schema;
        for (const BackupManifest::Table& table : manifest.tables)
            tables << table.file;
        if (!manifest.isOwn() || schema.isEmpty()) {
            result.message =
                QStringLiteral("Not a backup of copy-custom-data-cli: %1").arg(backupPath);
            return result;
        }
        for (const QString& table : std::as_const(tables)) {
            if (tableIn(*server, where.schema, table) != table) {
                result.message =
                    QStringLiteral("The backup's manifest names a table it does not hold: %1")
                        .arg(table);
                return result;
            }
        }
    } catch (const EngineError& error) {
        result.message = error.text() + QStringLiteral(" Nothing was restored.");
        return result;
    }
    practice::ServerSchema dataSet = where;
    dataSet.schema = schema;
    result.folder = dataSet.folder();

    try {
        server->begin({});
        // Every table is locked first, with no wait: while another
        // connection writes one of them nothing is changed.
        for (const QString& table : std::as_const(tables)) {
            try {
                server->serverRows(
                    QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE NOWAIT")
                        .arg(qualified(schema, table)),
                    {}, table);
            } catch (const EngineError& error) {
                // Lock not available: the table is in use.
                if (error.sqlState() != u"55P03")
                    throw;
                server->rollback();
                result.message =
                    QStringLiteral("%1 of %2 is in use by another program; nothing was restored. "
                                   "Try again when it is free.")
                        .arg(table, result.folder);
                return result;
            }
        }
        for (const QString& table : std::as_const(tables)) {
            restoreColumns(*server, schema, where.schema, table);
            // Truncated, not deleted: the rows come back in the backup's stored
            // order, not into the gaps the deleted ones leave.
            server->serverRows(QStringLiteral("TRUNCATE %1").arg(qualified(schema, table)), {},
                               table);
            server->serverRows(QStringLiteral("INSERT INTO %1 OVERRIDING SYSTEM VALUE SELECT * "
                                              "FROM %2 ORDER BY ctid")
                                   .arg(qualified(schema, table), qualified(where.schema, table)),
                               {}, table);
        }
        server->commit(tables);
    } catch (const EngineError& error) {
        server->rollback();
        result.message = error.text() + QStringLiteral(" Nothing was restored.");
        return result;
    }
    result.restored = tables;
    result.ok = true;
    result.message = QStringLiteral("Restored.");
    return result;
}
