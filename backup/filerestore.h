#pragma once

#include "backup/restoreresult.h"

#include <QString>

namespace backup {

// Puts a backup of files that apply took back into the data set it was
// taken of, the one whose <data folder>/Backup holds it.
//
// Before anything is written the backup is checked (complete, sound, its
// own files, no links, taken of this data set) and so is the data set (no
// table or report behind a link, no UReports leading out). Then, in one
// transaction of one connection that write-locks every table first (a
// writer elsewhere waited for once, then reported): each table still as the
// Copy left it is put back from its backup, in the reverse order of the
// Copy, and the report file with them; a table or report changed since is
// not put back, and then nothing is (unless options.force, which first
// backs up the data set as it is). Refused, changing nothing, with a message
// that names what is wrong.
RestoreResult restoreFileBackup(const QString& backupFolder, const RestoreOptions& options = {});

} // namespace backup
