// The one place that knows both kinds of backup: a data set's place calls
// for the one that is taken, a backup's for the restore that puts it back.
#include "backups.h"

#include "filebackup.h"
#include "filerestore.h"
#include "serverbackup.h"
#include "serverrestore.h"

std::unique_ptr<DataSetBackup> startBackup(const QString& dataSetName,
                                           const practice::Location& dataSet,
                                           practice::Connection& connection,
                                           product::ScreenType screenType,
                                           const BackupCause& cause) {
    if (dataSet.isServer())
        return std::make_unique<ServerBackup>(dataSetName, connection, screenType, cause);
    return std::make_unique<FileBackup>(dataSetName, dataSet, screenType, cause);
}

RestoreResult restoreBackup(const practice::Location& backup, const RestoreOptions& options) {
    if (backup.isServer())
        return restoreServerBackup(backup, options);
    return restoreFileBackup(backup.path(), options);
}
