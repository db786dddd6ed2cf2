#pragma once

#include "backup/backupmanifest.h"
#include "backup/restorerefusal.h"
#include "engine/tablecolumn.h"

#include <QList>
#include <QString>

namespace backup {

// The checks a backup of files passes before a restore trusts it. Each
// throws a BackupRefused (see restorerefusal.h) naming the backup's file,
// never the live table.

// A backup folder as restore is given it, checked: its manifest read, the
// data folder it lies in (<data folder>/Backup/<backup>) found.
struct LocatedBackup {
    QString folder;     // the backup folder, every link resolved
    QString dataFolder; // the data folder that holds it
    BackupManifest manifest;
};

// The folder is no link, lies in a Backup folder that is no link, and holds
// a manifest of this program's, complete, that is no link either.
LocatedBackup locateBackup(const QString& backupFolder);

// The manifest was taken of the data set in the data folder where the
// backup lies: the same folder (or the same folder moved), the same name.
void requireSameDataSet(const LocatedBackup& backup);

// The manifest's entry for a table names one the Copy changes, once, and a
// file of the backup folder's own, no link, whose bytes have the digest
// recorded (when the manifest records one), which passes the engine's
// integrity check and holds that table, its indexes, and no other table (triggers on
// it and views it may hold: a restore never makes them). Returns the
// table's columns as the backup holds them.
QList<engine::TableColumn> checkBackupTable(const LocatedBackup& backup,
                                            const BackupManifest::Table& table);

// The report's copy, when the backup holds one: its bytes, checked against
// their digest.
QByteArray checkedReportCopy(const LocatedBackup& backup);

} // namespace backup
