#include "cli/estate/datasetcopy.h"

#include "backup/backupfolder.h"
#include "backup/backups.h"
#include "cli/estate/columnsadded.h"
#include "cli/estate/interruption.h"
#include "cli/estate/plan.h"
#include "copy/columnlist.h"
#include "copy/copyobjects.h"
#include "engine/engineerror.h"

#include <exception>
#include <memory>

namespace cli::estate {

namespace {

// Begins the backup apply takes while the Copy runs, of files or on a
// server, once the data set is the Copy's: none when the Copy takes none;
// throws, ending the Copy with nothing changed, when none can be taken.
std::unique_ptr<backup::DataSetBackup> backupFor(const terminal::Arguments& a,
                                                 const copy::DataSetEntry& entry,
                                                 copy::CopyObjects& db, const QString& run) {
    // The master folder is never locked, so never backed up: nothing is
    // written there, and the Copy ends with "Bad paths." as the window's does.
    if (a.noBackup || entry.folder.isEmpty())
        return nullptr;
    try {
        const backup::BackupCause cause{backup::backupfolder::screenName(a.screen.screen), {}, run};
        return backup::startBackup(entry.name, entry.folder, db.connDestination,
                                   a.screen.screenType, cause);
    } catch (const std::exception& e) {
        throw engine::EngineError(QStringLiteral("No backup could be taken: ") +
                                  QString::fromUtf8(e.what()));
    }
}

} // namespace

void applyDataSet(const terminal::Arguments& a, const engine::Location& root,
                  const copy::DataSetEntry& entry, terminal::DataSetResult& result,
                  terminal::ProgressView& progress,
                  const std::shared_ptr<engine::ServerSessions>& sessions, const QString& run) {
    result.columnsAdded = QStringList();
    // What the Copy will meet; its own run reports the failures.
    planDataSet(root, entry, a.screen, result, sessions);
    std::unique_ptr<backup::DataSetBackup> backup;
    copy::CopyObjects db(sessions);
    copy::CopyHooks hooks = dataSetHooks(root, entry);
    // Told as a step, and in the report after the outcome.
    QStringList notices;
    const auto notice = [&](const QString& text) {
        progress.step(terminal::plainText(text));
        notices << text;
    };
    hooks.notice = notice;
    // The backup holds the old report before the new one replaces it.
    hooks.reportReplacing = [&](const QByteArray& report) {
        if (backup)
            backup->reportReplacing(report);
    };
    hooks.stepBegins = [&](copy::CopyStep step) {
        // A signal ends the Copy between its steps, as a failure there
        // would: each step is whole or not begun, and the backup holds what
        // the steps before changed.
        interruption::stopHereIfAsked(
            step == copy::CopyStep::Report    ? QStringLiteral("the report step")
            : step == copy::CopyStep::Columns ? QStringLiteral("the column step")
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
    hooks.stepEnded = [&](copy::CopyStep step) {
        if (step != copy::CopyStep::Report)
            return;
        if (backup)
            backup->reportStepEnded();
        progress.step(QStringLiteral("report file: ") + terminal::reportName(result.plan.report));
    };
    hooks.columns = [&](int line, int lines) {
        progress.count(QStringLiteral("columns"), line, lines);
    };
    hooks.rows = [&](int row, int rows) { progress.count(QStringLiteral("rows"), row, rows); };
    hooks.replaceScreen = [&a] { return a.replace; };
    copy::CopyWorkflow copy(db, std::move(hooks));
    try {
        const copy::CopyOutcome outcome = copy.run(a.screen, copy::shippedColumnList());
        result.outcome =
            outcome == copy::CopyOutcome::Completed    ? terminal::DataSetResult::Outcome::Done
            : outcome == copy::CopyOutcome::ScreenKept ? terminal::DataSetResult::Outcome::Skipped
                                                       : terminal::DataSetResult::Outcome::Failed;
        result.message = copy::outcomeText(outcome);
    } catch (const std::exception& e) {
        result.outcome = terminal::DataSetResult::Outcome::Failed;
        result.message = QString::fromUtf8(e.what());
    }
    // A report file changed with no backup of it to undo it by: not done.
    if (const QString problem = backup ? backup->failure() : QString();
        !problem.isEmpty() && result.outcome != terminal::DataSetResult::Outcome::Failed) {
        result.outcome = terminal::DataSetResult::Outcome::Failed;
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
        progress.step(QStringLiteral("backup taken in ") + terminal::plainText(result.backup));
    result.columnsAdded = columnsNowThere(db, a.screen.screenType, result.plan.columns.toAdd);
}

} // namespace cli::estate
