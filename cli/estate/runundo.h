#pragma once

#include "backup/restoreresult.h"
#include "cli/estate/runrecord.h"
#include "engine/location.h"

#include <memory>
#include <QString>

namespace engine {
class ServerSessions;
}

namespace cli::estate {

// Undoing what an apply run changed in one data set, as restore of each
// backup does: checked, refused when work was entered since (naming it),
// with --force after a backup of the data set as it is. For apply
// --all-or-none, from the run's own backup; for restore --run, from the
// backups the data set's history says the run took, newest first, so that
// a second undo of the same run puts back what the first left and changes
// nothing else.
struct UndoTarget {
    QString name;
    engine::Location folder;
    // The run's own backup of the data set (all or none), else none: the
    // history is asked for the backups of RUN.
    QString backup;
    QString run;
    // What the run's record says it left there, for the message when the
    // history holds no backup of the run.
    QString recorded;
};

struct UndoneDataSet {
    RunUndo::Outcome outcome = RunUndo::Outcome::Refused;
    // False when the run changed nothing there: no backup of it.
    bool changed = true;
    backup::RestoreResult result; // as restore reports it
    QString backup;               // the backup put back last (the run's oldest there)
};

// Undoes TARGET. FORCE: as restore --force. STOPPABLE: a signal stops it
// before the next table it would put back, nothing restored (restore
// --run); else it runs to its end (the undo of an interrupted run). The
// history is read with a login from SESSIONS when one is idle there.
UndoneDataSet undoDataSet(const UndoTarget& target, bool force, bool stoppable,
                          const std::shared_ptr<engine::ServerSessions>& sessions = {});

} // namespace cli::estate
