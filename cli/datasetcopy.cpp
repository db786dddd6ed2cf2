#include "datasetcopy.h"

#include "columnlist.h"
#include "columnsadded.h"
#include "copyobjects.h"
#include "filebackup.h"
#include "interruption.h"
#include "plan.h"
#include "serverbackup.h"

#include <exception>
#include <optional>

namespace {

// The backup apply takes while the Copy runs, of files or on a server.
struct RunningBackup {
    std::optional<FileBackup> files;
    std::optional<ServerBackup> server;

    practice::TransactionWatcher* watcher() {
        return files    ? static_cast<practice::TransactionWatcher*>(&*files)
               : server ? static_cast<practice::TransactionWatcher*>(&*server)
                        : nullptr;
    }
    QString finish() { return files ? files->finish() : server ? server->finish() : QString(); }
};

// Begins the backup apply takes; false when none could be, and nothing was
// changed.
bool startBackup(const Arguments& a, const practice::Location& root, const DataSetEntry& entry,
                 DataSetResult& result, RunningBackup& backup,
                 const std::shared_ptr<practice::ServerSessions>& sessions) {
    // Nothing is written to the master folder, a backup included; the Copy
    // then ends with "Bad paths." as the window's does.
    if (a.noBackup || entry.folder.isEmpty() || sameFolder(entry.folder, masterFolder(root)))
        return true;
    try {
        if (entry.folder.isServer())
            backup.server.emplace(entry.name, entry.folder, a.screen.screenType, sessions);
        else
            backup.files.emplace(entry.name, entry.folder, a.screen.screenType);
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
    result.columnsAdded = QStringList();
    // What the Copy will meet; its own run reports the failures.
    planDataSet(root, entry, a.screen, result, sessions);
    RunningBackup backup;
    if (!startBackup(a, root, entry, result, backup, sessions))
        return;
    CopyHooks hooks = dataSetHooks(root, entry);
    // Told as a step, and in the report after the outcome.
    QStringList notices;
    hooks.notice = [&](const QString& text) {
        progress.step(plainText(text));
        notices << text;
    };
    if (backup.files) {
        for (const QString& left : backup.files->leftAlone())
            hooks.notice(left);
    }
    // The backup holds the old report before the new one replaces it.
    hooks.reportReplacing = [&](const QByteArray& report) {
        if (backup.files)
            backup.files->reportReplacing(report);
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
    hooks.stepEnded = [&](CopyStep step) {
        if (step != CopyStep::Report)
            return;
        if (backup.files)
            backup.files->reportStepEnded();
        progress.step(QStringLiteral("report file: ") + reportName(result.plan.report));
    };
    hooks.columns = [&](int line, int lines) {
        progress.count(QStringLiteral("columns"), line, lines);
    };
    hooks.rows = [&](int row, int rows) { progress.count(QStringLiteral("rows"), row, rows); };
    hooks.replaceScreen = [&a] { return a.replace; };
    CopyObjects db(sessions);
    // Each table is backed up inside the Copy's transaction that changes it.
    db.connDestination.setTransactionWatcher(backup.watcher());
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
    if (const QString problem = backup.files ? backup.files->failure() : QString();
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
    result.backup = backup.finish();
    if (!result.backup.isEmpty())
        progress.step(QStringLiteral("backup taken in ") + plainText(result.backup));
    result.columnsAdded = columnsNowThere(db, a.screen.screenType, result.plan.columns.toAdd);
}
