/*
 * Puts a backup schema back into the data set it was taken of, on the same database server.
 * restoreServerBackup() runs one ServerRestore inside guardedRestore(), so a refusal thrown at any
 * depth here ends as the result's message. run() checks the asked backup over a first connection,
 * then opens one to the data set, locks it, adds the later backups as further steps, compares
 * digests and replaces the tables in one transaction. The steps share m_steps, whose order, newest
 * first, the comparison and the choice of copy both depend on.
 */
#include "backup/serverrestore.h"

#include "backup/backupfolder.h"
#include "backup/backuphistory.h"
#include "backup/restorerefusal.h"
#include "backup/serverbackup.h"
#include "backup/serverschema.h"
#include "engine/datasetlock.h"
#include "engine/engineerror.h"
#include "engine/sqlquote.h"
#include "engine/tabledigest.h"
#include "engine/transaction.h"

#include <optional>
#include <QDateTime>
#include <QScopeGuard>

namespace backup {

namespace {

using engine::EngineError;
using engine::qualifiedName;
using engine::ServerSchemas;

// One backup schema a restore puts back, as checked.
struct Step {
    // The backup schema's name; the data set's own schema is in the manifest.
    QString schema;
    BackupManifest manifest;

    // The copy of the table KEY in this backup, or null when it holds none. It points into this
    // step's manifest and is valid while the step stays where it is.
    const BackupManifest::Table* table(const QString& key) const {
        for (const BackupManifest::Table& table : manifest.tables) {
            if (table.table == key)
                return &table;
        }
        return nullptr;
    }
};

// Good for a single run(): the steps, keys and files pile up in its members and are not reset.
class ServerRestore {
public:
    ServerRestore(const engine::Location& backup, const RestoreOptions& options,
                  RestoreResult& result)
        : m_backupPath(backup), m_options(options), m_result(result) {}

    void run();

private:
    // Reads and checks the backup schema SCHEMA through SERVER: taken of the
    // data set that m_where's database and the asked backup's manifest name.
    BackupManifest checkBackup(engine::ServerSchemas& server, const QString& schema);
    // The later backups that still stand, newest first, each checked.
    void findLaterSteps(engine::ServerSchemas& server, const engine::ServerSchema& dataSet);
    QStringList tablesToRestore(engine::Backend& engine, engine::ServerSchemas& server);

    engine::Location m_backupPath;
    // This and the result are the caller's objects and must outlive the restore.
    const RestoreOptions& m_options;
    RestoreResult& m_result;
    engine::ServerSchema m_where; // the asked backup's
    // Empty while the asked backup itself is checked, which turns off the comparison with it in
    // checkBackup(); set before the later ones are checked.
    QString m_dataSetSchema;      // as the asked backup's manifest names it
    QList<backuphistory::Entry> m_history;
    QList<Step> m_steps;             // newest first, the asked backup last
    QStringList m_keys;              // every table put back, in the reverse order of the Copies
    QHash<QString, QString> m_files; // each key's table, as spelt
};

// Throws at the first fault it finds. The manifest's own statements are checked before any table,
// so the digests are computed only for a backup that is otherwise in order.
BackupManifest ServerRestore::checkBackup(engine::ServerSchemas& server, const QString& schema) {
    engine::ServerSchema where = m_where;
    where.schema = schema;
    const QString path = where.folder();
    const std::optional<BackupManifest> manifest = serverschema::readManifest(server, schema);
    if (!manifest || !manifest->isKnownFormat() || manifest->schema.isEmpty())
        refuseRestore(QStringLiteral("Not a backup of copy-custom-data-cli: %1").arg(path));
    // Filled by the asked backup, which is checked first, and before the remaining checks, so that
    // their refusals can still tell which data set was meant.
    if (m_result.folder.isEmpty()) {
        engine::ServerSchema dataSet = m_where;
        dataSet.schema = manifest->schema;
        m_result.dataSetName = manifest->dataSet;
        m_result.folder = dataSet.folder();
    }
    if (!manifest->complete)
        refuseRestore(QStringLiteral("The backup is incomplete: its manifest table in %1 has no "
                                     "completion mark")
                          .arg(path));
    // With force an earlier format passes. The digest checks below then skip it, since they apply
    // to the own format alone.
    if (!manifest->isOwn() && !m_options.force)
        refuseEarlierFormat(*manifest);
    if (const QStringList missing = manifest->missingDigests();
        manifest->isOwn() && !missing.isEmpty() && !m_options.force)
        refuseWithoutDigests(path, missing);
    // Taken of this database's data set whose schema its own name begins with.
    const QString prefix = serverschema::backedUpSchemaPrefix(schema);
    // The database is compared only if the manifest records its place. A later backup must also
    // name the very schema that the asked one names.
    if ((manifest->recordsPlace() && manifest->database != m_where.database) || prefix.isEmpty() ||
        !manifest->schema.startsWith(prefix) ||
        (!m_dataSetSchema.isEmpty() && manifest->schema != m_dataSetSchema))
        refuseRestore(
            QStringLiteral("The backup %1 was taken of the data set \"%2\" in schema %3 of "
                           "database %4; it is not restored into that one")
                .arg(path, manifest->dataSet, manifest->schema, manifest->database));
    // Starts with the manifest table itself: a manifest that lists it as data is refused as a
    // duplicate, and the search for stray tables below does not take it for one.
    QStringList named{BackupManifest::tableName};
    for (const BackupManifest::Table& table : std::as_const(manifest->tables)) {
        if (!backupfolder::isCopiedTable(table.table) || named.contains(table.file))
            refuseRestore(QStringLiteral("The backup's manifest names a table that a Copy never "
                                         "changes, or one twice: %1")
                              .arg(qualifiedName(schema, table.file)));
        named << table.file;
        // The name found must equal the recorded one as spelt, so a different spelling is refused
        // like a missing table.
        if (server.tableIn(schema, table.file) != table.file)
            refuseRestore(QStringLiteral("The backup's manifest names a table it does not hold: %1")
                              .arg(qualifiedName(schema, table.file)));
        // A digest missing or malformed is refused above, unless forced.
        if (manifest->isOwn() && engine::TableDigest::fromText(table.digest) &&
            server.digestOf(schema, table.file) != table.digest)
            refuseRestore(
                QStringLiteral("The backup table has changed since the backup was taken: %1")
                    .arg(qualifiedName(schema, table.file)));
    }
    // The other direction: the loop above proves that each named table exists, this one that no
    // table exists unnamed.
    for (const QString& table : server.tablesOf(schema)) {
        if (!named.contains(table))
            refuseRestore(
                QStringLiteral("The backup schema holds a table its manifest does not name: %1")
                    .arg(qualifiedName(schema, table)));
    }
    return *manifest;
}

void ServerRestore::findLaterSteps(engine::ServerSchemas& server,
                                   const engine::ServerSchema& dataSet) {
    m_history = backuphistory::onServer(server, dataSet);
    const int target = backuphistory::indexOf(m_history, m_where.schema);
    // An asked schema that the history does not list has no place in it, and so no later backups.
    const QList<int> later =
        target < 0 ? QList<int>() : backuphistory::laterStanding(m_history, target);
    if (!later.isEmpty() && !m_options.withLater) {
        QStringList paths;
        for (int i : later)
            paths << m_history.at(i).path;
        // This throws, so the loop below runs with withLater set or with nothing to add.
        refuseLaterBackups(paths);
    }
    for (int i : later)
        m_steps << Step{m_history.at(i).name, checkBackup(server, m_history.at(i).name)};
}

// Plays the steps through on digests alone and returns the keys whose table would end up
// different. It writes nothing, which lets a dry run use it too. Say a table went from D1 to D2 to
// D3 in two Copies: the live D3 matches the newer backup's "after" and becomes D2, that matches
// the older one's and becomes D1, and D1 differs from D3, so the table is listed.
QStringList ServerRestore::tablesToRestore(engine::Backend& engine, engine::ServerSchemas& server) {
    QStringList tables;
    for (const QString& key : std::as_const(m_keys)) {
        const QString live = engine.tableDigest(key);
        QString current = live;
        for (const Step& step : std::as_const(m_steps)) {
            const BackupManifest::Table* table = step.table(key);
            if (!table)
                continue;
            // Computed from the copy rather than read from the manifest, so it is there for a
            // forced restore of a backup that records none.
            const QString copy = server.digestOf(step.schema, table->file);
            // Put back already: what the restore keeps as it stands
            // (triggers, views, ...) is not compared here.
            if (engine::TableDigest::samePutBack(current, copy))
                continue;
            // Here the whole digest counts, unlike in the test above. That test comes first so
            // that a table already in the state of the copy is not refused for having changed.
            if (!m_options.force && current != table->after)
                refuseChangedSinceCopy(changedSinceCopy(key, current, table->after), step.manifest);
            // What this step leaves: the copy's rows and definition, the
            // rest as it stands.
            current = engine::TableDigest::withPutBack(current, copy);
        }
        // Compared with the live table, not with the last step: steps that lead back to what is
        // there already cause no write.
        if (!engine::TableDigest::samePutBack(current, live))
            tables << key;
    }
    return tables;
}

void ServerRestore::run() {
    m_where = m_backupPath.server();
    {
        // A connection for this block alone: the schema to connect to for the restore is known
        // only once the manifest has been read.
        engine::Connection reading;
        serverschema::connectTo(reading, m_backupPath);
        const BackupManifest asked = checkBackup(serverschema::serverOf(reading), m_where.schema);
        m_dataSetSchema = asked.schema;
        m_steps << Step{m_where.schema, asked};
    }
    engine::ServerSchema dataSet = m_where;
    dataSet.schema = m_dataSetSchema;
    const engine::Location dataSetPath = engine::Location::parse(dataSet.folder());
    engine::Connection connection;
    serverschema::connectTo(connection, dataSetPath);
    // The data set is this restore's alone from here to the end, its
    // history read under the lock, its backup before a forced restore
    // included.
    engine::DataSetLock lock;
    // On a dry run the lock object stays empty and holds nothing.
    if (!m_options.dryRun)
        lock = engine::DataSetLock::take(connection);
    engine::ServerSchemas& server = serverschema::serverOf(connection);
    engine::Backend& engine = connection.backend();
    // Taken off and appended again so that the later steps land in front of it, which keeps
    // m_steps newest first.
    const Step asked = m_steps.takeLast();
    findLaterSteps(server, dataSet);
    m_steps << asked;
    for (const Step& step : std::as_const(m_steps)) {
        const QList<BackupManifest::Table>& tables = step.manifest.tables;
        // A key takes its place from the first step that names it. If the later backup lists A, B
        // and the asked one B, C, the walk gives B, A from the later, then C, and skips the second
        // B: the order is B, A, C.
        for (auto it = tables.crbegin(); it != tables.crend(); ++it) {
            if (server.tableIn(dataSet.schema, it->table) != it->file)
                refuseRestore(
                    QStringLiteral("The data set holds no table %1 to put the backup back into")
                        .arg(qualifiedName(dataSet.schema, it->file)));
            if (!m_keys.contains(it->table)) {
                m_keys << it->table;
                m_files.insert(it->table, it->file);
            }
        }
        engine::ServerSchema where = m_where;
        where.schema = step.schema;
        m_result.backupsRestored << where.folder();
    }

    if (m_options.dryRun) {
        // Makes the same comparison as the real restore, so a table changed since is refused here
        // too, though without a lock it tells only how things stand now.
        const QStringList tables = tablesToRestore(engine, server);
        if (tables.isEmpty()) {
            nothingToRestore(m_result);
            return;
        }
        m_result.restored = tables;
        m_result.ok = true;
        m_result.message = QStringLiteral("It can be restored.");
        return;
    }

    // Declared before the guard and the transaction because they are destroyed in reverse: an
    // uncommitted transaction ends first, then the guard calls finish(), and the backup goes last.
    std::optional<ServerBackup> saved;
    if (m_options.force) {
        QStringList restoreOf;
        // Recorded in the new backup's manifest, so that restoring it later can mark these backups
        // as standing again.
        for (const Step& step : std::as_const(m_steps))
            restoreOf << step.schema;
        saved.emplace(asked.manifest.dataSet, connection,
                      backupfolder::screenTypeOf(asked.manifest), BackupCause{{}, restoreOf, {}});
        connection.setTransactionWatcher(&*saved);
    }
    // Runs on each way out, refusals included, so savedBefore is set even when the restore fails
    // after its backup was committed.
    const auto savedGoes = qScopeGuard([&] {
        if (saved)
            m_result.savedBefore = saved->finish();
    });
    std::optional<engine::Transaction> transaction;
    try {
        transaction.emplace(connection, m_keys);
        // Every table locked whole before the first change, readers too:
        // its columns change.
        server.lockWhole(m_keys);
    } catch (const engine::EngineError& error) {
        // Held elsewhere past the wait: the table is in use.
        if (!error.isBusy())
            throw;
        // The error may name several tables, separated by commas; the first is reported, so "a, b"
        // gives "a of" and the data set's path.
        refuseInUse(error.object().section(u',', 0, 0).trimmed() + QStringLiteral(" of ") +
                    m_result.folder);
    }
    // Compared only after the locks are held, so that no one can change a table between its
    // comparison and its replacement.
    const QStringList tables = tablesToRestore(engine, server);
    QStringList restored;
    for (const QString& key : tables) {
        const QString table = m_files.value(key);
        // The copy of the oldest backup that holds it.
        QString from;
        // No break: the steps run from newest to oldest, so the last match wins. Its copy predates
        // the changes of all the steps, and the copies in between need not be written at all.
        for (const Step& step : std::as_const(m_steps)) {
            if (step.table(key))
                from = step.schema;
        }
        if (m_options.restoring)
            m_options.restoring(table);
        // A non-empty answer names what would break. The refusal leaves with the transaction
        // uncommitted, which undoes the tables already replaced as well.
        if (const QString broken = server.replaceTable(key, from); !broken.isEmpty())
            refuseRestore(QStringLiteral("Putting %1 back would break %2").arg(table, broken));
        restored << table;
    }
    // Which backups stand changes with the same commit.
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
    // Newest first matters here too. If B2 was saved by a forced restore of B1, undoing both marks
    // B2 restored, clears B1's mark because B2 undid it, and then marks B1 restored in its own
    // turn. The other order would leave B1 standing.
    for (const Step& step : std::as_const(m_steps)) {
        serverschema::markRestored(server, step.schema, now);
        for (const QString& name : step.manifest.restoreOf) {
            // A backup that is no longer in the history has no manifest to mark and is passed
            // over.
            if (backuphistory::indexOf(m_history, name) >= 0)
                serverschema::markRestored(server, name, {});
        }
    }
    transaction->commit();
    // Nothing of it was there to undo: it no longer stands, and says so.
    if (restored.isEmpty()) {
        nothingToRestore(m_result);
        return;
    }
    // Given to the result only after the commit, so a failed commit reports no table as restored.
    m_result.restored = restored;
    m_result.ok = true;
    m_result.message = QStringLiteral("Restored.");
}

} // namespace

// The lambda's ServerRestore writes straight into the result that guardedRestore() owns and
// returns.
RestoreResult restoreServerBackup(const engine::Location& backup, const RestoreOptions& options) {
    return guardedRestore(
        [&](RestoreResult& result) { ServerRestore(backup, options, result).run(); });
}

} // namespace backup
