#pragma once

#include "backup/backupmanifest.h"
#include "backup/datasetbackup.h"
#include "backup/restoreresult.h"
#include "base/product.h"
#include "engine/connection.h"
#include "engine/location.h"

#include <memory>
#include <QString>

namespace backup {

// The one way into backups, whatever the engine, as engine/backends.cpp is
// the one way into the back ends: a data set's backup is taken, and a backup
// restored, by the kind its place calls for (a folder of files or a server
// schema). Only backups.cpp knows both kinds.

// Begins the backup of DATASET (the data set's folder or server schema),
// taken while a Copy of the screen type runs on CONNECTION, the Copy's own
// connection to the data set, which holds the data set's lock. Throws
// engine::EngineError when none can be taken (the data set missing or
// holding none of the tables a Copy changes, the Backup folder a link, the
// server out of reach); nothing is changed then. The backup watches no
// transaction until it is made CONNECTION's transaction watcher.
std::unique_ptr<DataSetBackup> startBackup(const QString& dataSetName,
                                           const engine::Location& dataSet,
                                           engine::Connection& connection,
                                           base::product::ScreenType screenType,
                                           const BackupCause& cause = {});

// Puts the backup BACKUP (a backup folder, or a backup schema's server
// path) back into the data set it was taken of, as filerestore.h and
// serverrestore.h say; refused, changing nothing, with a message that names
// what is wrong.
RestoreResult restoreBackup(const engine::Location& backup, const RestoreOptions& options = {});

} // namespace backup
