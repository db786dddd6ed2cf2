#pragma once

#include <functional>
#include <QString>
#include <QStringList>

namespace backup {

// How a restore is asked for.
struct RestoreOptions {
    // Restore even tables changed since the Copy, after a backup of them as
    // they are now.
    bool force = false;
    // Put back first, newest first and in the same transaction, the later
    // backups of the data set that still stand; without it a backup that
    // such a one follows is refused.
    bool withLater = false;
    // Check all that the restore would check, and say what it would do,
    // writing nothing: no lock, no transaction, no backup (for a listing).
    bool dryRun = false;
    // Told each table's name as it is put back, inside the restore's
    // transaction; may be empty.
    std::function<void(const QString& table)> restoring;
};

// What a restore did.
struct RestoreResult {
    QString dataSetName;
    QString folder; // the data set's folder
    bool dictionary = false;
    bool ok = false;
    QString message;
    QString reason;       // a refusal's: the message without what it says of the restore
    QStringList restored; // files put back, relative to the data set folder
    // The backups put back, newest first: the one asked for last, the
    // later ones (--with-later) before it.
    QStringList backupsRestored;
    QString report;      // "restored", "removed" or "unchanged"
    QString savedBefore; // with force: the backup of the state it replaced
};

} // namespace backup
