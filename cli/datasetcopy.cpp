#include "datasetcopy.h"

#include "columnlist.h"
#include "columnsadded.h"
#include "copyobjects.h"
#include "filebackup.h"
#include "plan.h"
#include "serverbackup.h"

#include <exception>

namespace {

// The backup apply takes before the Copy; false when none could be taken.
bool takeBackupOf(const Arguments& a, const practice::Location& root, const DataSetEntry& entry,
                  DataSetResult& result, ProgressView& progress) {
    // Nothing is written to the master folder, a backup included; the Copy
    // then ends with "Bad paths." as the window's does.
    if (a.noBackup || entry.folder.isEmpty() || sameFolder(entry.folder, masterFolder(root)))
        return true;
    try {
        if (entry.folder.isServer())
            takeServerBackup(entry.name, entry.folder, a.screen.screenType, result.backup);
        else
            takeBackup(entry.name, entry.folder, a.screen.screenType, result.backup);
        progress.step(QStringLiteral("backup taken in ") + plainText(result.backup));
        return true;
    } catch (const std::exception& e) {
        result.outcome = DataSetResult::Outcome::Failed;
        result.message = QStringLiteral("No backup could be taken: ") + QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace

void applyDataSet(const Arguments& a, const practice::Location& root, const DataSetEntry& entry,
                  DataSetResult& result, ProgressView& progress,
                  const std::shared_ptr<practice::ServerSessions>& sessions) {
    progress.begin(entry.name);
    result.columnsAdded = QStringList();
    // What the Copy will meet; its own run reports the failures.
    planDataSet(root, entry, a.screen, result, sessions);
    if (!takeBackupOf(a, root, entry, result, progress)) {
        progress.end();
        return;
    }
    CopyHooks hooks = dataSetHooks(root, entry);
    hooks.stepEnded = [&](CopyStep step) {
        if (step == CopyStep::Report)
            progress.step(QStringLiteral("report file: ") + reportName(result.plan.report));
    };
    hooks.columns = [&](int line, int lines) {
        progress.count(QStringLiteral("columns"), line, lines);
    };
    hooks.rows = [&](int row, int rows) { progress.count(QStringLiteral("rows"), row, rows); };
    hooks.replaceScreen = [&a] { return a.replace; };
    CopyObjects db(sessions);
    CopyWorkflow copy(db, std::move(hooks));
    try {
        const CopyOutcome outcome = copy.run(a.screen, shippedColumnList());
        result.outcome = outcome == CopyOutcome::Completed    ? DataSetResult::Outcome::Done
                         : outcome == CopyOutcome::ScreenKept ? DataSetResult::Outcome::Skipped
                                                              : DataSetResult::Outcome::Failed;
        result.message = outcomeText(outcome);
    } catch (const std::exception& e) {
        result.outcome = DataSetResult::Outcome::Failed;
        result.message = QString::fromUtf8(e.what());
    }
    result.columnsAdded = columnsNowThere(db, a.screen.screenType, result.plan.columns.toAdd);
    progress.end();
}
