#pragma once

#include "filebackup.h"
#include "location.h"
#include "product.h"

#include <QString>

// Backups of a data set on a database server: the tables a Copy changes,
// copied into a schema of their own on the same server in one transaction
// (one consistent snapshot of them all) and put back in one transaction.
// The backup is named by its server path, postgresql://host:port/db/SCHEMA.

// Takes a backup of the data set at the server path FOLDER before a Copy of
// the given screen type: its MWSCR, MWSCD and custom-data table, with their
// columns, indexes and rows, into the new schema
// <schema>_backup_YYYYMMDD_HHMMSS, with a manifest table. Sets backupPath to
// the backup's server path once it is committed. Throws
// practice::EngineError; nothing is left behind then.
void takeServerBackup(const QString& dataSetName, const practice::Location& folder,
                      product::ScreenType screenType, QString& backupPath);

// Puts the backup's tables back into the data set's schema, columns and
// rows, in one transaction. Refuses, changing nothing, while another
// connection writes one of the tables.
RestoreResult restoreServerBackup(const practice::Location& backupPath);
