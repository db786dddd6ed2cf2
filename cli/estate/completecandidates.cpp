/*
 * Turns the data set list at the root into words for completion, either the entries' names or the
 * absolute paths of backup folders found on disk. It rebuilds just enough of a command's arguments
 * for rootDataFolder to settle the root, then reads the list and gathers words entry by entry.
 */
#include "cli/estate/completecandidates.h"

#include "cli/estate/commands.h"
#include "cli/estate/datasets.h"

#include <exception>
#include <QDir>

namespace cli::estate {

QStringList completionCandidates(const terminal::Completion& c) {
    if (c.kind != terminal::Completion::Kind::DataSetNames &&
        c.kind != terminal::Completion::Kind::BackupFolders)
        return {};
    // Declared outside the try, so words gathered before a failure are still returned.
    QStringList found;
    try {
        terminal::Arguments a;
        a.root = c.root;
        a.rootGiven = c.rootGiven;
        const engine::Location root = rootDataFolder(a);
        // Has to come before readDataSetList, which would connect to the root.
        if (root.isServer())
            return {};
        for (const copy::DataSetEntry& entry : readDataSetList(root)) {
            if (c.kind == terminal::Completion::Kind::DataSetNames) {
                found << entry.name;
                continue;
            }
            if (entry.folder.isEmpty() || entry.folder.isServer())
                continue;
            // The backups apply took there, as restore takes them; a link is
            // none (restore refuses it).
            const QDir backups(entry.folder.folderPath() + QStringLiteral("/Backup"));
            for (const QFileInfo& backup :
                 backups.entryInfoList({QStringLiteral("copy-custom-data-*")},
                                       QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot))
                found << backup.absoluteFilePath();
        }
    } catch (const std::exception&) {
        // Nothing to offer: the command itself will say why.
    }
    return found;
}

} // namespace cli::estate
