#pragma once

#include "cli/estate/runrecorder.h"
#include "cli/terminal/results.h"

#include <memory>
#include <QList>
#include <QString>
#include <vector>

namespace cli::estate {

// apply --all-or-none: when a data set fails or a signal stops the run,
// every data set the run changed (each one whose Copy kept a backup, done,
// skipped with its columns added, or failed part-way) is put back from that
// backup before the run ends, JOBS at once, as restore of it would (checked,
// refused when work was entered since); a second signal ends the program at
// once, and restore --run finishes the undo from the run's record. Each
// data set is undone on its own, all of it or nothing, whatever the engine.
//
// RESULTS are the run's, by entry, every one begun still kept; RUNS the entries run, BEGUN how many
// of them began. Sets each changed one's `undone` and tells RECORD; BECAUSE says why ("Brookside
// Family Practice failed"). Returns the closing line
// ("all or none: ... 3 restored, 1 refused (Summit Medical Group)") and
// whether any undo was refused.
struct AllOrNoneUndo {
    QString said;
    bool refused = false;
};
AllOrNoneUndo undoAllOrNone(std::vector<std::unique_ptr<terminal::DataSetResult>>& results,
                            const QList<int>& runs, int begun, int jobs, RunRecorder& record,
                            const QString& because);

} // namespace cli::estate
