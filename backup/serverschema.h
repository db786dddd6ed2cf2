#pragma once

#include "backupmanifest.h"
#include "connection.h"
#include "location.h"
#include "pgbackend.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the server backups and their restore share: the server behind a
// connection, names of tables and schemas, a manifest table.
namespace serverschema {

// The server's back end of a connection to a server path; throws for any
// other.
practice::PgBackend& serverOf(practice::Connection& connection);
// Connects to PATH with the settings' login.
void connectTo(practice::Connection& connection, const practice::Location& path);
QString qualified(const QString& schema, const QString& table);

// The table of SCHEMA whose name is KEY in any letter case, as spelt there
// (of two named alike but for letter case the older, as the server's back
// end takes it); empty when there is none.
QString tableIn(practice::PgBackend& server, const QString& schema, const QString& key);
// Every table of SCHEMA, as spelt there.
QStringList tablesOf(practice::PgBackend& server, const QString& schema);

// Makes a new schema beside the data set's, <schema>_backup_YYYYMMDD_HHMMSS
// (within the server's length for names; "_2", "_3", ... within one
// second), with its manifest table holding MANIFEST. Returns its name.
QString makeBackupSchema(practice::PgBackend& server, const QString& schema,
                         const BackupManifest& manifest);
// The data set schema's name that a backup schema's name begins with, cut
// short as makeBackupSchema cuts it; empty for a name it does not make.
QString backedUpSchemaPrefix(const QString& backupSchema);
// Adds a table's row to the manifest table of BACKUP.
void addManifestRow(practice::PgBackend& server, const QString& backup,
                    const BackupManifest::Table& table);
// Marks in the manifest table of BACKUP, inside the running transaction,
// that a restore put it back at WHEN; an empty WHEN clears the mark.
void markRestored(practice::PgBackend& server, const QString& backup, const QString& when);
// The manifest table of BACKUP read; none when there is no such table.
std::optional<BackupManifest> readManifest(practice::PgBackend& server, const QString& backup);

// What giving TABLE of SCHEMA the columns of BACKUP's again would break:
// the first object of the database that uses a column the backup does not
// have ("the view public.V: it reads column C, which the backup does not
// have"), or empty when none does. The server would refuse to drop it.
QString brokenByRestore(practice::PgBackend& server, const QString& schema, const QString& backup,
                        const QString& table);
// Disables, inside the transaction, every enabled trigger of TABLE of SCHEMA
// but the server's own (which keep its foreign keys) and every enabled
// rule, so that none fires on the rows a restore puts back; returns the
// statements that enable each again as it was.
QStringList disableTriggersAndRules(practice::PgBackend& server, const QString& schema,
                                    const QString& table);

// Gives TABLE of SCHEMA the columns of the same table in BACKUP again: the
// Copy only adds columns, so those are dropped (and any the backup has,
// added). Throws when the result is not the backup's column list.
void restoreColumns(practice::PgBackend& server, const QString& schema, const QString& backup,
                    const QString& table);

} // namespace serverschema
