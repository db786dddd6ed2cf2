#include "datasetcopy.h"

#include "backupfolder.h"
#include "backups.h"
#include "columnlist.h"
#include "columnsadded.h"
#include "copyobjects.h"
#include "engineerror.h"
#include "interruption.h"
#include "plan.h"

#include <exception>
#include <memory>

namespace {

// Begins the backup apply takes while the Copy runs, of files or on a
// server, once the data set is the Copy's: none when the Copy takes none;
// throws, ending the Copy with nothing changed, when none can be taken.
std::unique_ptr<DataSetBackup> backupFor(const Arguments& a, const DataSetEntry& entry,
                                         CopyObjects& db, const QString& run) {
    // The master folder is never locked, so never backed up: nothing is
    // written there, and the Copy ends with "Bad paths." as the window's does.
    if (a.noBackup || entry.folder.isEmpty())
        return nullptr;
    try {
        const BackupCause cause{backupfolder::screenName(a.screen.screen), {}, run};
        return startBackup(entry.name, entry.folder, db.connDestination, a.screen.screenType,
                           cause);
    } catch (const std::exception& e) {
        throw practice::EngineError(QStringLiteral("No backup could be taken: ") +
                                    QString::fromUtf8(e.what()));
    }
}

} // namespace

void applyDataSet(const Arguments& a, const practice::Location& root, const DataSetEntry& entry,
                  DataSetResult& result, ProgressView& progress,
                  const std::shared_ptr<practice::ServerSessions>& sessions, const QString& run) {
    result.columnsAdded = QStringList();
    // What the Copy will meet; its own run reports the failures.
    planDataSet(root, entry, a.screen, result, sessions);
    std::unique_ptr<DataSetBackup> backup;
    CopyObjects db(sessions);
    CopyHooks hooks = dataSetHooks(root, entry);
    // Told as a step, and in the report after the outcome.
    QStringList notices;
    const auto notice = [&](const QString& text) {
        progress.step(plainText(text));
        notices << text;
    };
    hooks.notice = notice;
    // The backup holds the old report before the new one replaces it.
    hooks.reportReplacing = [&](const QByteArray& report) {
        if (backup)
            backup->reportReplacing(report);
    };
    hooks.stepBegins = [&](CopyStep step) {
        // A signal ends the Copy between its steps, as a failure there
        // would: each step is whole or not begun, and the backup holds what
        // the steps before changed.
        interruption::stopHereIfAsked(step == CopyStep::Report ? QStringLiteral("the report step")
                                      : step == CopyStep::Columns
                                          ? QStringLiteral("the column step")
                                          : QStringLiteral("the screen step"));
    };
    // The backup is begun and finished under the data set's lock, which the
    // Copy holds: no other writer's backup comes in between. Each table is
    // backed up inside the Copy's transaction that changes it.
    hooks.locked = [&] {
        backup = backupFor(a, entry, db, run);
        if (backup) {
            for (const QString& left : backup->leftAlone())
                notice(left);
        }
        db.connDestination.setTransactionWatcher(backup.get());
    };
    hooks.unlocking = [&] { result.backup = backup ? backup->finish() : QString(); };
    hooks.stepEnded = [&](CopyStep step) {
        if (step != CopyStep::Report)
            return;
        if (backup)
            backup->reportStepEnded();
        progress.step(QStringLiteral("report file: ") + reportName(result.plan.report));
    };
    hooks.columns = [&](int line, int lines) {
        progress.count(QStringLiteral("columns"), line, lines);
    };
    hooks.rows = [&](int row, int rows) { progress.count(QStringLiteral("rows"), row, rows); };
    hooks.replaceScreen = [&a] { return a.replace; };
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
    // A report file changed with no backup of it to undo it by: not done.
    if (const QString problem = backup ? backup->failure() : QString();
        !problem.isEmpty() && result.outcome != DataSetResult::Outcome::Failed) {
        result.outcome = DataSetResult::Outcome::Failed;
        result.message = QStringLiteral("No backup could be kept: ") + problem;
    }
    for (const QString& notice : std::as_const(notices))
        result.message +=
            (result.message.endsWith(u'.') || result.message.isEmpty() ? QString()
                                                                       : QStringLiteral(".")) +
            u' ' + notice;
    result.message = result.message.trimmed();
    // Kept when the Copy changed anything, whatever its outcome.
    if (!result.backup.isEmpty())
        progress.step(QStringLiteral("backup taken in ") + plainText(result.backup));
    result.columnsAdded = columnsNowThere(db, a.screen.screenType, result.plan.columns.toAdd);
}
