#pragma once

#include "backup/restoreresult.h"
#include "engine/location.h"

namespace backup {

// Puts a backup schema that apply took on a server back into the data set
// schema it was taken of, in one transaction that locks every table first
// (a writer elsewhere waited for once, then reported): after the same
// checks as on files (the manifest complete, each backup table as it was
// taken, only the tables a Copy changes, the same database and data set)
// and, unless options.force, only while each table is as the Copy left it.
// Refused, changing nothing, with a message that names what is wrong.
RestoreResult restoreServerBackup(const engine::Location& backupPath,
                                  const RestoreOptions& options = {});

} // namespace backup
