#pragma once

#include "backup/backupmanifest.h"
#include "base/product.h"

#include <QString>

namespace backup {

// Where backups of files lie and what the program holds them to, for the
// backups apply takes and for those restore puts back.
namespace backupfolder {

// The tables a Copy changes, and only those: MWSCR, MWSCD, MWCCD, MWCPD.
bool isCopiedTable(const QString& table);

// Whether one of TABLES is the table KEY.
bool namesTable(const QList<BackupManifest::Table>& tables, const QString& key);

// The screen type of the Copy a backup undoes: the one whose custom-data
// table it holds.
base::product::ScreenType screenTypeOf(const BackupManifest& manifest);

// The words the manifest records a screen type and a screen by: "patient"
// or "case", "ub" or "ambulance".
QString screenTypeName(base::product::ScreenType type);
QString screenName(const base::product::CustomScreen& screen);

// "DEV:INO" of the folder; empty when it is not there.
QString folderId(const QString& folder);

// Throws engine::EngineError when <data folder>/Backup is a link, not a
// folder, or leads out of the data folder; it need not be there yet.
void checkBackupsFolder(const QString& dataFolder);

// A new folder for a backup in <data folder>/Backup, named after the time,
// with "-2", "-3", ... when another is made within the same second. Throws
// engine::EngineError when the Backup folder is a link, not a folder, or
// leads out of the data folder, or when the folder cannot be made.
QString makeBackupFolder(const QString& dataFolder);

// Writes the manifest in its folder in one step, synced with the files it
// names. Throws engine::EngineError.
void writeManifest(const QString& backupFolder, const BackupManifest& manifest);

// Removes a backup folder this program made, with what it holds.
void removeBackupFolder(const QString& backupFolder) noexcept;

} // namespace backupfolder

} // namespace backup
