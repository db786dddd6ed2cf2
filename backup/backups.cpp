// The one place that knows both kinds of backup: a data set's place calls
// for the one that is taken, a backup's for the restore that puts it back.
#include "backup/backups.h"

#include "backup/filebackup.h"
#include "backup/filerestore.h"
#include "backup/serverbackup.h"
#include "backup/serverrestore.h"

namespace backup {

std::unique_ptr<DataSetBackup> startBackup(const QString& dataSetName,
                                           const engine::Location& dataSet,
                                           engine::Connection& connection,
                                           base::product::ScreenType screenType,
                                           const BackupCause& cause) {
    if (dataSet.isServer())
        return std::make_unique<ServerBackup>(dataSetName, connection, screenType, cause);
    return std::make_unique<FileBackup>(dataSetName, dataSet, screenType, cause);
}

RestoreResult restoreBackup(const engine::Location& backup, const RestoreOptions& options) {
    if (backup.isServer())
        return restoreServerBackup(backup, options);
    return restoreFileBackup(backup.path(), options);
}

} // namespace backup
