#include "backup/serverbackup.h"

#include "backup/backupfolder.h"
#include "backup/serverschema.h"
#include "engine/engineerror.h"

#include <QDateTime>

namespace backup {

ServerBackup::ServerBackup(const QString& dataSetName, engine::Connection& connection,
                           base::product::ScreenType screenType, const BackupCause& cause)
    : m_connection(connection) {
    engine::ServerSchema where = connection.location().server();
    m_schema = where.schema;
    engine::ServerSchemas& server = serverschema::serverOf(m_connection);
    bool holdsAny = false;
    for (const QString& key : {base::product::screenHeaders, base::product::screenDetails,
                               base::product::customDataTable(screenType)})
        holdsAny = holdsAny || !server.tableIn(m_schema, key).isEmpty();
    if (!holdsAny)
        throw engine::EngineError(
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
    manifest.run = cause.run;
    m_backup = serverschema::makeBackupSchema(server, where.schema, manifest);
    where.schema = m_backup;
    m_path = where.folder();
}

void ServerBackup::begun(engine::Connection& connection, const QStringList& keys) {
    engine::ServerSchemas& server = serverschema::serverOf(connection);
    for (const QString& key : keys) {
        if (!backupfolder::isCopiedTable(key) || backupfolder::namesTable(m_tables, key) ||
            backupfolder::namesTable(m_pending, key))
            continue;
        // Columns, indexes and rows, as the transaction sees them before its
        // first change.
        const QString table = server.copyTable(key, m_backup);
        m_pending.append({key, table, {}, server.digestOf(m_backup, table), {}});
    }
}

void ServerBackup::committing(engine::Connection& connection, const QStringList&) {
    engine::ServerSchemas& server = serverschema::serverOf(connection);
    for (BackupManifest::Table& table : m_pending) {
        table.after = connection.backend().tableDigest(table.table);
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
        serverschema::serverOf(m_connection).dropSchema(m_backup);
    } catch (const engine::EngineError&) {
        // An empty backup left behind restores nothing.
    }
    return {};
}

} // namespace backup
