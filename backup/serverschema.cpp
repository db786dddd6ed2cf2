/*
 * Creates the backup schemas that sit beside a data set's schema on a server, and keeps each one's
 * manifest as rows of a table inside it. The functions work through the ServerSchemas that
 * serverOf() finds behind a connection. makeBackupSchema() comes first, as it makes the manifest
 * table that addManifestRows() and markRestored() change and readManifest() reads back.
 */
#include "backup/serverschema.h"

#include "backup/backuphistory.h"
#include "engine/engineerror.h"
#include "engine/login.h"
#include "engine/sqlquote.h"

#include <QDateTime>
#include <QRegularExpression>

namespace backup {

namespace serverschema {

using engine::EngineError;

engine::ServerSchemas& serverOf(engine::Connection& connection) {
    engine::ServerSchemas* server = connection.backend().schemas();
    if (!server)
        throw engine::EngineError(QStringLiteral("Not a server path."), connection.path());
    return *server;
}

void connectTo(engine::Connection& connection, const engine::Location& path) {
    connection.setLoginProvider(&engine::loginFromSettings);
    connection.setPath(path);
    connection.connect();
}

QString makeBackupSchema(engine::ServerSchemas& server, const QString& schema,
                         const BackupManifest& manifest) {
    // After every backup of the schema, in the history's order, even when
    // the clock has gone back since the newest was taken.
    backuphistory::Place next{
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")), 1};
    // Moves the starting place past each backup that is not older. With the clock at 120000 and a
    // backup stamped 120005 the same day, the new name takes 120005 and number 2.
    for (const QString& name : backuphistory::backupSchemaNames(server, schema)) {
        QString prefix;
        const std::optional<backuphistory::Place> place = backuphistory::schemaPlace(name, &prefix);
        // The prefix may have been cut short, so the schema need only begin with it.
        if (place && schema.startsWith(prefix) && !(*place < next))
            next = {place->stamp, place->number + 1};
    }
    const QString stamp = QStringLiteral("_backup_") + next.stamp;
    for (int n = next.number; n < next.number + 1000; ++n) {
        const QString suffix = n == 1 ? stamp : stamp + QStringLiteral("_%1").arg(n);
        QString base = schema;
        // Counted in UTF-8 bytes, afresh for each suffix: with a limit of 63, the 23 bytes of the
        // stamp leave 40 for the base, and "_2" leaves 38. A surrogate pair is dropped whole,
        // never split.
        while ((base + suffix).toUtf8().size() > server.longestName())
            base.chop(base.size() > 1 && base.back().isLowSurrogate() ? 2 : 1);
        const QString backup = base + suffix;
        // Never two in one: made by another meanwhile, the next name is tried.
        if (server.createSchema(backup, BackupManifest::tableName, BackupManifest::tableColumns,
                                manifest.toRows()))
            return backup;
    }
    throw engine::EngineError(QStringLiteral("Cannot create the backup schema."), schema);
}

QString backedUpSchemaPrefix(const QString& backupSchema) {
    // The greedy group runs up to the last stamp, so a backup of a schema itself named like a
    // backup gives that whole name.
    static const QRegularExpression name(
        QStringLiteral("^(.+)_backup_[0-9]{8}_[0-9]{6}(_[0-9]+)?$"));
    const QRegularExpressionMatch match = name.match(backupSchema);
    return match.hasMatch() ? match.captured(1) : QString();
}

void addManifestRows(engine::ServerSchemas& server, const QString& backup,
                     const QList<BackupManifest::Table>& tables) {
    QList<QStringList> rows;
    for (const BackupManifest::Table& table : tables)
        rows.append({QStringLiteral("table"), table.file, table.digest, table.after});
    server.insertRows(backup, BackupManifest::tableName, BackupManifest::tableColumns, rows);
}

void markRestored(engine::ServerSchemas& server, const QString& backup, const QString& when) {
    const QString key = QStringLiteral("key");
    const QString restored = QStringLiteral("restored");
    // The old mark goes first, so a repeated restore leaves one row, not two.
    server.deleteRows(backup, BackupManifest::tableName, key, restored);
    if (!when.isEmpty())
        server.insertRow(backup, BackupManifest::tableName, {key, QStringLiteral("value")},
                         {restored, when});
}

std::optional<BackupManifest> readManifest(engine::ServerSchemas& server, const QString& backup) {
    const QString table = server.tableIn(backup, BackupManifest::tableName);
    // Only the exact name counts; any other answer is taken as no manifest.
    if (table != BackupManifest::tableName)
        return std::nullopt;
    // Each row whole, whichever columns the table has: the first format had
    // two.
    return BackupManifest::fromRows(server.rows(backup, table));
}

} // namespace serverschema

} // namespace backup
