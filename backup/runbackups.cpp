/*
 * Fetches a data set's backup history and searches it by the run its manifests record. historyOf()
 * does the reading, from a folder or over a connection of its own; takenBy() and installedBy()
 * work on the list they are given and never go back to the data set.
 */
#include "backup/runbackups.h"

#include "backup/serverschema.h"
#include "base/product.h"
#include "engine/connection.h"
#include "engine/engineerror.h"
#include "engine/login.h"

#include <QFileInfo>

namespace backup {

namespace runbackups {

using backuphistory::Entry;

QList<Entry> historyOf(const engine::Location& dataSet,
                       const std::shared_ptr<engine::ServerSessions>& sessions) {
    if (!dataSet.isServer()) {
        if (!QFileInfo(dataSet.folderPath()).isDir())
            throw engine::EngineError(QStringLiteral("The data folder does not exist."),
                                      dataSet.folderPath());
        return backuphistory::ofFolder(dataSet.folderPath());
    }
    engine::Connection connection;
    // The login source and the shared sessions are set before connect(), which needs them.
    connection.setLoginProvider(&engine::loginFromSettings);
    connection.setServerSessions(sessions);
    connection.setPath(dataSet);
    connection.connect();
    return backuphistory::onServer(serverschema::serverOf(connection), dataSet.server());
}

QList<Entry> takenBy(const QList<Entry>& history, const QString& run) {
    QList<Entry> taken;
    for (const Entry& entry : history) {
        // An empty run matches nothing: otherwise it would equal the empty run of each manifest
        // that records none.
        if (entry.kind == Entry::Kind::Backup && entry.manifest && !run.isEmpty() &&
            entry.manifest->run == run)
            taken << entry;
    }
    return taken;
}

QString installedBy(const QList<Entry>& history, const QString& screen, const QString& type) {
    // Walked from the end because the history is oldest first. The first match settles it, even
    // when its run is empty; older backups are not asked instead.
    for (auto it = history.crbegin(); it != history.crend(); ++it) {
        if (it->kind != Entry::Kind::Backup || !it->standing() || !it->manifest)
            continue;
        const BackupManifest& manifest = *it->manifest;
        if (manifest.screen != screen || manifest.screenType != type)
            continue;
        // A Copy that kept the screen backed up its columns alone.
        for (const BackupManifest::Table& table : manifest.tables) {
            if (table.table == base::product::screenDetails)
                return manifest.run;
        }
    }
    return {};
}

} // namespace runbackups

} // namespace backup
