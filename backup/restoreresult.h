#pragma once

#include <functional>
#include <QString>
#include <QStringList>

// How a restore is asked for.
struct RestoreOptions {
    // Restore even tables changed since the Copy, after a backup of them as
    // they are now.
    bool force = false;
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
    QStringList restored; // files put back, relative to the data set folder
    QString report;       // "restored", "removed" or "unchanged"
    QString savedBefore;  // with force: the backup of the state it replaced
};
