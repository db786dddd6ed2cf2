#pragma once

#include "backup/backupmanifest.h"

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

namespace engine {
class ServerSchemas;
struct ServerSchema;
} // namespace engine

namespace backup {

// A data set's backups are its history, in the order they were taken,
// newest last: the order of their names (the time stamp, then the number
// within one second), which a new backup always comes after (see
// makeBackupFolder, makeBackupSchema); a backup folder renamed by hand is
// placed by the time its manifest records. A backup stands until a restore puts
// it back; that restore marks it (on files restored.json beside the
// manifest, on a server a row of the manifest table), inside its own
// transaction. Read under the data set's lock by a restore, and without it
// by the listing.
namespace backuphistory {

// Where a backup's name places it in the history.
struct Place {
    QString stamp; // YYYYMMDD-HHMMSS, or on a server YYYYMMDD_HHMMSS
    int number = 1;
    bool operator<(const Place& other) const {
        return stamp != other.stamp ? stamp < other.stamp : number < other.number;
    }
};
// For a backup folder's name, copy-custom-data-YYYYMMDD-HHMMSS[-N]; none
// for any other name.
std::optional<Place> folderPlace(const QString& name);
// For a backup schema's name, <schema>_backup_YYYYMMDD_HHMMSS[_N], and the
// data set schema's name it begins with (cut short as a long one is); none
// for any other name.
std::optional<Place> schemaPlace(const QString& name, QString* prefix = nullptr);
// The names of the schemas that may be SCHEMA's backups, to be told apart
// by schemaPlace's prefix: those that begin with "<schema>_backup_" when no
// backup's name cuts the schema's short (within the server's longest name),
// else every name holding "_backup_".
QStringList backupSchemaNames(engine::ServerSchemas& server, const QString& schema);

// One backup of the history, as it was found.
struct Entry {
    enum class Kind {
        Backup,     // its manifest read: one of this data set's
        Damaged,    // its manifest there but unreadable or incomplete
        Foreign,    // a backup of another data set laid here: no part of the history
        NotABackup, // a folder or schema named as one, holding no manifest
    };
    Kind kind = Kind::Backup;
    QString name; // the folder's or the schema's
    Place place;
    QString path; // the backup folder; on a server the backup's server path
    std::optional<BackupManifest> manifest; // with BackupManifest::restored
    QString problem;                        // for any kind but Backup: why
    bool standing() const {
        return kind == Kind::Damaged || (manifest && manifest->restored.isEmpty());
    }
};

// The backups in DATAFOLDER/Backup, oldest first.
QList<Entry> ofFolder(const QString& dataFolder);
// The backup schemas of the data set DATASET on the server, oldest first.
QList<Entry> onServer(engine::ServerSchemas& server, const engine::ServerSchema& dataSet);

// The index of the entry whose path (or name) is PATH; -1 when there is none.
int indexOf(const QList<Entry>& history, const QString& path);

// What a restore of HISTORY[TARGET] undoes first, newest first: each later
// backup of the data set that still stands (a damaged one too: what it
// would undo is unknown). Undoing a backup taken before a forced restore
// brings the backups that restore put back to stand again, and they are
// undone in their turn.
QList<int> laterStanding(const QList<Entry>& history, int target);

// The mark a restore leaves in a backup folder it put back.
inline const QString markFile = QStringLiteral("restored.json");
// Its content: when the restore was made.
QByteArray markText();

} // namespace backuphistory

} // namespace backup
