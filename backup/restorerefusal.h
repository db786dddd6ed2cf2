#pragma once

#include "backup/backupmanifest.h"
#include "backup/restoreresult.h"

#include <functional>
#include <QString>

namespace backup {

// Why a restore refuses, changing nothing: thrown by its checks, on files
// and on a server alike, and made the result's message where it ends.
struct BackupRefused {
    QString message;
    QString reason; // the message without what it says of the restore: why
};

// "MESSAGE. Nothing was restored."
[[noreturn]] void refuseRestore(const QString& message);
// WHAT (a table, the report file) has changed since the Copy the backup
// undoes: putting it back would lose later work.
[[noreturn]] void refuseChangedSinceCopy(const QString& what, const BackupManifest& manifest);
// A backup of an earlier format: nothing tells whether its tables changed.
[[noreturn]] void refuseEarlierFormat(const BackupManifest& manifest);
// A manifest of the own format without the digests MISSING names (see
// BackupManifest::missingDigests()); BACKUP is where it lies.
[[noreturn]] void refuseWithoutDigests(const QString& backup, const QStringList& missing);

// What of TABLE has changed since the Copy, for refuseChangedSinceCopy(),
// told by its digest NOW and the one the Copy left (AFTER): the table
// itself when its definition or rows did, else the part that did ("The
// trigger T on TABLE").
QString changedSinceCopy(const QString& table, const QString& now, const QString& after);
// WHAT stayed busy past the wait.
[[noreturn]] void refuseInUse(const QString& what);
// Later backups of the data set still stand (LATER, newest first): undoing
// this one alone would undo part of what was done since.
[[noreturn]] void refuseLaterBackups(const QStringList& later);

// The restore ran, and found the data set as the backup holds it.
void nothingToRestore(RestoreResult& result);

// Runs RESTORE; its refusal, or an engine error, becomes the result's
// message, with nothing restored.
RestoreResult guardedRestore(const std::function<void(RestoreResult&)>& restore);

} // namespace backup
