#pragma once

#include "engine/location.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace backup {

// What the listing of a data set's backups says of each one: when it was
// taken, of which screen, what putting it back undoes, and whether it can
// be put back now, as restore would find (each checked as restore checks
// it, writing nothing).
struct BackupSummary {
    enum class Restore {
        Yes,       // restore puts it back
        WithLater, // only restore --with-later does, after the later ones
        No,        // restore refuses: reason says why
    };

    QString path;       // the backup folder, or the backup's server path
    QString taken;      // local time, ISO 8601; empty when it cannot be read
    QString screen;     // "ub" or "ambulance"; empty when not recorded
    QString screenType; // "patient" or "case"; empty when not recorded
    // What it undoes: the custom-data table the Copy added columns to, the
    // screen "installed" or "replaced" (or "changed", when the backup does
    // not say which screen), the report file "installed", "replaced" or
    // "removed"; for a backup taken before a forced restore, the backups
    // that restore put back.
    QString columnsAddedTo;
    QString screenChange;
    QString reportChange;
    QStringList restoreOf;
    QString restored; // when a restore put it back (ISO 8601); empty while it stands
    Restore restore = Restore::No;
    QStringList withLater; // the later backups restore --with-later puts back first
    QString reason;        // why it cannot be restored now
};

// The backups of the data set in FOLDER (a folder of files, a server
// schema), newest first. Throws engine::EngineError when the data set
// cannot be reached.
QList<BackupSummary> summarizeBackups(const engine::Location& folder);

} // namespace backup
