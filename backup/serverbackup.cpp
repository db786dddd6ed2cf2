#include "serverbackup.h"

#include "backupfolder.h"
#include "engineerror.h"
#include "serverschema.h"
#include "sqlquote.h"

#include <QDateTime>

using serverschema::qualified;

ServerBackup::ServerBackup(const QString& dataSetName, practice::Connection& connection,
                           product::ScreenType screenType, const BackupCause& cause)
    : m_connection(connection) {
    practice::ServerSchema where = connection.location().server();
    m_schema = where.schema;
    practice::PgBackend& server = serverschema::serverOf(m_connection);
    bool holdsAny = false;
    for (const QString& key :
         {product::screenHeaders, product::screenDetails, product::customDataTable(screenType)})
        holdsAny = holdsAny || !serverschema::tableIn(server, m_schema, key).isEmpty();
    if (!holdsAny)
        throw practice::EngineError(
            QStringLiteral("The data set holds none of the tables a Copy changes."),
            where.folder());
    BackupManifest manifest;
    manifest.complete = true;
    manifest.dataSet = dataSetName;
    manifest.database = where.database;
    manifest.schema = where.schema;
    manifest.created = QDateTime::currentDateTime().toString(Qt::ISODate);
    manifest.screen = cause.screen;
    manifest.screenType = backupfolder::screenTypeName(screenType);
    manifest.restoreOf = cause.restoreOf;
    m_backup = serverschema::makeBackupSchema(server, where.schema, manifest);
    where.schema = m_backup;
    m_path = where.folder();
}

void ServerBackup::begun(practice::Connection& connection, const QStringList& keys) {
    practice::PgBackend& server = serverschema::serverOf(connection);
    for (const QString& key : keys) {
        if (!backupfolder::isCopiedTable(key) || backupfolder::namesTable(m_tables, key) ||
            backupfolder::namesTable(m_pending, key))
            continue;
        const QString table = serverschema::tableIn(server, m_schema, key);
        server.serverRows(QStringLiteral("CREATE TABLE %1 (LIKE %2 INCLUDING ALL)")
                              .arg(qualified(m_backup, table), qualified(m_schema, table)),
                          {}, table);
        server.serverRows(QStringLiteral("INSERT INTO %1 OVERRIDING SYSTEM VALUE SELECT * FROM %2")
                              .arg(qualified(m_backup, table), qualified(m_schema, table)),
                          {}, table);
        m_pending.append({key, table, {}, server.digestOf(m_backup, table), {}});
    }
}

void ServerBackup::committing(practice::Connection& connection, const QStringList&) {
    practice::PgBackend& server = serverschema::serverOf(connection);
    for (BackupManifest::Table& table : m_pending) {
        table.after = server.tableDigest(table.table);
        serverschema::addManifestRow(server, m_backup, table);
    }
}

void ServerBackup::ended(const QStringList&, bool committed) noexcept {
    // Rolled back, the server dropped what was copied with the rest.
    const QList<BackupManifest::Table> pending = std::exchange(m_pending, {});
    if (committed) {
        m_tables += pending;
        m_changed = m_changed || !pending.isEmpty();
    }
}

QString ServerBackup::finish() noexcept {
    if (m_changed)
        return m_path;
    try {
        serverschema::serverOf(m_connection)
            .serverRows(
                QStringLiteral("DROP SCHEMA %1 CASCADE").arg(practice::quoteIdentifier(m_backup)),
                {}, m_backup);
    } catch (const practice::EngineError&) {
        // An empty backup left behind restores nothing.
    }
    return {};
}
