#pragma once

#include "backup/backupmanifest.h"
#include "engine/connection.h"
#include "engine/location.h"
#include "engine/serverschemas.h"

#include <optional>
#include <QString>

namespace backup {

// What the server backups and their restore share: the server behind a
// connection, names of schemas, the manifest table.
namespace serverschema {

// The server's schemas behind a connection to a server path (see
// engine::ServerSchemas); throws for any other.
engine::ServerSchemas& serverOf(engine::Connection& connection);
// Connects to PATH with the settings' login.
void connectTo(engine::Connection& connection, const engine::Location& path);

// Makes a new schema beside the data set's, <schema>_backup_YYYYMMDD_HHMMSS
// (within the server's length for names; "_2", "_3", ... within one
// second), with its manifest table holding MANIFEST. Returns its name.
QString makeBackupSchema(engine::ServerSchemas& server, const QString& schema,
                         const BackupManifest& manifest);
// The data set schema's name that a backup schema's name begins with, cut
// short as makeBackupSchema cuts it; empty for a name it does not make.
QString backedUpSchemaPrefix(const QString& backupSchema);
// Adds the rows of TABLES to the manifest table of BACKUP, in one statement.
void addManifestRows(engine::ServerSchemas& server, const QString& backup,
                     const QList<BackupManifest::Table>& tables);
// Marks in the manifest table of BACKUP, inside the running transaction,
// that a restore put it back at WHEN; an empty WHEN clears the mark.
void markRestored(engine::ServerSchemas& server, const QString& backup, const QString& when);
// The manifest table of BACKUP read; none when there is no such table.
std::optional<BackupManifest> readManifest(engine::ServerSchemas& server, const QString& backup);

} // namespace serverschema

} // namespace backup
