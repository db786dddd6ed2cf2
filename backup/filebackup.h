#pragma once

#include "location.h"
#include "product.h"

#include <QString>
#include <QStringList>

// Backups of the files a Copy changes, taken and put back through SQLite's
// online backup API: a table is copied as one consistent snapshot while
// another workstation writes, and put back in one write, so that a reader
// sees the old table or the restored one, never a mix.

// Takes a backup of the data set folder before a Copy of the given screen
// type (1 patient: MWCPD, 2 case: MWCCD): its MWSCR, MWSCD and custom-data
// table files (those a data dictionary gathers, for a dictionary data set)
// and its report file, when there is one, into
// <folder>/Backup/copy-custom-data-YYYYMMDD-HHMMSS/ with manifest.json.
// Sets backupFolder as soon as that folder is made. Throws
// practice::EngineError; a folder already made stays, with what it holds.
void takeBackup(const QString& dataSetName, const practice::Location& folder,
                product::ScreenType screenType, QString& backupFolder);

// What a restore did.
struct RestoreResult {
    QString dataSetName;
    QString folder; // the data set's folder
    bool dictionary = false;
    bool ok = false;
    QString message;
    QStringList restored; // files put back, relative to the data set folder
    QString report;       // "restored", "removed" or "unchanged"
};

// Puts every file of the backup folder back into the data set folder that
// holds it (<data folder>/Backup/<backup>). Refuses, changing nothing, while
// another program holds a write lock on one of the tables; a table that
// fails part-way has those already put back returned to what they were.
// A report file that did not exist at backup time is removed.
RestoreResult restoreBackup(const QString& backupFolder);
