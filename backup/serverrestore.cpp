#include "serverrestore.h"

#include "backupfolder.h"
#include "datasetlock.h"
#include "engineerror.h"
#include "restorerefusal.h"
#include "serverbackup.h"
#include "serverschema.h"
#include "transaction.h"

#include <optional>
#include <QScopeGuard>

namespace {

using practice::EngineError;
using practice::PgBackend;
using serverschema::qualified;

class ServerRestore {
public:
    ServerRestore(const practice::Location& backup, const RestoreOptions& options,
                  RestoreResult& result)
        : m_backupPath(backup), m_options(options), m_result(result) {}

    void run();

private:
    // Reads and checks the backup through a connection to its schema.
    void checkBackup();
    QStringList tablesToRestore(PgBackend& server);

    practice::Location m_backupPath;
    const RestoreOptions& m_options;
    RestoreResult& m_result;
    practice::ServerSchema m_where; // the backup's
    BackupManifest m_manifest;
};

void ServerRestore::checkBackup() {
    m_where = m_backupPath.server();
    practice::Connection reading;
    serverschema::connectTo(reading, m_backupPath);
    PgBackend& server = serverschema::serverOf(reading);
    const std::optional<BackupManifest> manifest =
        serverschema::readManifest(server, m_where.schema);
    if (!manifest || (!manifest->isOwn() && !manifest->isFirstFormat()) ||
        manifest->schema.isEmpty())
        refuseRestore(
            QStringLiteral("Not a backup of copy-custom-data-cli: %1").arg(m_backupPath.path()));
    m_manifest = *manifest;
    m_result.dataSetName = m_manifest.dataSet;
    practice::ServerSchema dataSet = m_where;
    dataSet.schema = m_manifest.schema;
    m_result.folder = dataSet.folder();
    if (!m_manifest.complete)
        refuseRestore(QStringLiteral("The backup is incomplete: its manifest table in %1 has no "
                                     "completion mark")
                          .arg(m_backupPath.path()));
    if (!m_manifest.isOwn() && !m_options.force)
        refuseFirstFormat();
    // Taken of this database's data set whose schema its own name begins with.
    const QString prefix = serverschema::backedUpSchemaPrefix(m_where.schema);
    if ((m_manifest.isOwn() && m_manifest.database != m_where.database) || prefix.isEmpty() ||
        !m_manifest.schema.startsWith(prefix))
        refuseRestore(
            QStringLiteral("The backup %1 was taken of the data set \"%2\" in schema %3 of "
                           "database %4; it is not restored into that one")
                .arg(m_backupPath.path(), m_manifest.dataSet, m_manifest.schema,
                     m_manifest.database));
    QStringList named{BackupManifest::tableName};
    for (const BackupManifest::Table& table : std::as_const(m_manifest.tables)) {
        if (!backupfolder::isCopiedTable(table.table) || named.contains(table.file))
            refuseRestore(QStringLiteral("The backup's manifest names a table that a Copy never "
                                         "changes, or one twice: %1")
                              .arg(qualified(m_where.schema, table.file)));
        named << table.file;
        if (serverschema::tableIn(server, m_where.schema, table.file) != table.file)
            refuseRestore(QStringLiteral("The backup's manifest names a table it does not hold: %1")
                              .arg(qualified(m_where.schema, table.file)));
        if (m_manifest.isOwn() && server.digestOf(m_where.schema, table.file) != table.digest)
            refuseRestore(
                QStringLiteral("The backup table has changed since the backup was taken: %1")
                    .arg(qualified(m_where.schema, table.file)));
    }
    for (const QString& table : serverschema::tablesOf(server, m_where.schema)) {
        if (!named.contains(table))
            refuseRestore(
                QStringLiteral("The backup schema holds a table its manifest does not name: %1")
                    .arg(qualified(m_where.schema, table)));
    }
}

QStringList ServerRestore::tablesToRestore(PgBackend& server) {
    QStringList tables;
    for (auto it = m_manifest.tables.crbegin(); it != m_manifest.tables.crend(); ++it) {
        const QString now = server.tableDigest(it->table);
        if (now == server.digestOf(m_where.schema, it->file))
            continue;
        if (!m_options.force && now != it->after)
            refuseChangedSinceCopy(it->table, m_manifest);
        tables << it->file;
    }
    return tables;
}

void ServerRestore::run() {
    checkBackup();
    practice::ServerSchema dataSet = m_where;
    dataSet.schema = m_manifest.schema;
    const practice::Location dataSetPath = practice::Location::parse(dataSet.folder());
    practice::Connection connection;
    serverschema::connectTo(connection, dataSetPath);
    // The data set is this restore's alone from here to the end, its backup
    // before a forced restore included.
    const practice::DataSetLock lock = practice::DataSetLock::take(connection);
    PgBackend& server = serverschema::serverOf(connection);
    QStringList keys;
    for (auto it = m_manifest.tables.crbegin(); it != m_manifest.tables.crend(); ++it) {
        if (serverschema::tableIn(server, dataSet.schema, it->table) != it->file)
            refuseRestore(
                QStringLiteral("The data set holds no table %1 to put the backup back into")
                    .arg(qualified(dataSet.schema, it->file)));
        keys << it->table;
    }

    std::optional<ServerBackup> saved;
    if (m_options.force) {
        saved.emplace(m_manifest.dataSet, connection, backupfolder::screenTypeOf(m_manifest));
        connection.setTransactionWatcher(&*saved);
    }
    const auto savedGoes = qScopeGuard([&] {
        if (saved)
            m_result.savedBefore = saved->finish();
    });
    std::optional<practice::Transaction> transaction;
    try {
        transaction.emplace(connection, keys);
        // Every table locked whole before the first change, readers too:
        // its columns change.
        for (const QString& key : std::as_const(keys))
            server.serverRows(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE")
                                  .arg(server.tableReference(key)),
                              {}, key);
    } catch (const EngineError& error) {
        // Lock not available: the table is in use.
        if (error.sqlState() != u"55P03")
            throw;
        refuseInUse(error.object().section(u',', 0, 0).trimmed() + QStringLiteral(" of ") +
                    m_result.folder);
    }
    const QStringList tables = tablesToRestore(server);
    if (tables.isEmpty()) {
        nothingToRestore(m_result);
        return;
    }
    for (const QString& table : tables) {
        if (m_options.restoring)
            m_options.restoring(table);
        serverschema::restoreColumns(server, dataSet.schema, m_where.schema, table);
        server.serverRows(QStringLiteral("TRUNCATE %1").arg(qualified(dataSet.schema, table)), {},
                          table);
        server.serverRows(
            QStringLiteral("INSERT INTO %1 OVERRIDING SYSTEM VALUE SELECT * FROM %2")
                .arg(qualified(dataSet.schema, table), qualified(m_where.schema, table)),
            {}, table);
    }
    transaction->commit();
    m_result.restored = tables;
    m_result.ok = true;
    m_result.message = QStringLiteral("Restored.");
}

} // namespace

RestoreResult restoreServerBackup(const practice::Location& backup, const RestoreOptions& options) {
    return guardedRestore(
        [&](RestoreResult& result) { ServerRestore(backup, options, result).run(); });
}
