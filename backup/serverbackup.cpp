/*
 * Copies tables into a backup schema just before a Copy changes them, driven by the transactions
 * of the Copy's connection. In each transaction begun() makes the copies and notes them in
 * m_pending, committing() completes their manifest rows, and ended() moves them to m_tables or
 * forgets them. finish() comes after the last transaction and reports the schema's path if any
 * table was committed.
 */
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
    // One of the three tables is enough; those that are absent are no error.
    for (const QString& key : {base::product::screenHeaders, base::product::screenDetails,
                               base::product::customDataTable(screenType)})
        holdsAny = holdsAny || !server.tableIn(m_schema, key).isEmpty();
    if (!holdsAny)
        throw engine::EngineError(
            QStringLiteral("The data set holds none of the tables a Copy changes."),
            where.folder());
    // Marked complete before it names a table, because the copies and their manifest rows commit
    // together: no state with half of them can be seen.
    m_manifest.complete = true;
    m_manifest.dataSet = dataSetName;
    m_manifest.database = where.database;
    m_manifest.schema = where.schema;
    m_manifest.created = QDateTime::currentDateTime().toString(Qt::ISODate);
    m_manifest.screen = cause.screen;
    m_manifest.screenType = backupfolder::screenTypeName(screenType);
    m_manifest.restoreOf = cause.restoreOf;
    m_manifest.run = cause.run;
}

void ServerBackup::begun(engine::Connection& connection, const QStringList& keys) {
    engine::ServerSchemas& server = serverschema::serverOf(connection);
    for (const QString& key : keys) {
        // A table is copied once per Copy. A second copy, in a later transaction, would hold rows
        // the Copy has already changed. After a rollback the table is in neither list and is
        // copied afresh.
        if (!backupfolder::isCopiedTable(key) || backupfolder::namesTable(m_tables, key) ||
            backupfolder::namesTable(m_pending, key))
            continue;
        // Made inside the transaction that first needs it: it commits with
        // the Copy's first change or goes with it.
        if (m_backup.isEmpty()) {
            m_backup = serverschema::makeBackupSchema(server, m_schema, m_manifest);
            m_madeNow = true;
            engine::ServerSchema where = connection.location().server();
            where.schema = m_backup;
            m_path = where.folder();
        }
        // Columns, indexes and rows, as the transaction sees them before its
        // first change.
        const QString table = server.copyTable(key, m_backup);
        // This digest is of the copy, not of the live table; the one of the live table, "after",
        // is added in committing().
        m_pending.append({key, table, {}, server.digestOf(m_backup, table), {}});
    }
}

void ServerBackup::committing(engine::Connection& connection, const QStringList&) {
    if (m_pending.isEmpty())
        return;
    engine::ServerSchemas& server = serverschema::serverOf(connection);
    // Taken when the transaction's changes are done. A restore compares the live table with it to
    // tell whether anyone has changed the table since.
    for (BackupManifest::Table& table : m_pending)
        table.after = connection.backend().tableDigest(table.table);
    serverschema::addManifestRows(server, m_backup, m_pending);
}

void ServerBackup::ended(const QStringList&, bool committed) noexcept {
    // Rolled back, the server dropped what was copied with the rest.
    const QList<BackupManifest::Table> pending = std::exchange(m_pending, {});
    // The schema's name is forgotten only if this very transaction made it, so that the next
    // begun() makes a new one. A schema committed earlier outlives a later rollback and stays in
    // use.
    const bool madeNow = std::exchange(m_madeNow, false);
    if (committed) {
        m_tables += pending;
        m_changed = m_changed || !pending.isEmpty();
    } else if (madeNow) {
        m_backup.clear();
        m_path.clear();
    }
}

QString ServerBackup::finish() noexcept {
    if (m_changed)
        return m_path;
    if (m_backup.isEmpty())
        return {};
    try {
        // Reached when a schema is on record but no copied table was ever committed to it.
        serverschema::serverOf(m_connection).dropSchema(m_backup);
    } catch (const engine::EngineError&) {
        // An empty backup left behind restores nothing.
    }
    return {};
}

} // namespace backup
