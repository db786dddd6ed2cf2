/*
 * Puts back the backups an apply run took of one data set and reports the result in the form a
 * restore uses. The backups come either from the target itself or from the data set's history, and
 * are restored one after another, newest first, until one fails. Failures to read the history or
 * to restore are returned as results, not thrown, and every return passes through named(), which
 * fills in what the restore left empty.
 */
#include "cli/estate/runundo.h"

#include "backup/backups.h"
#include "backup/runbackups.h"
#include "cli/estate/interruption.h"

#include <exception>

namespace cli::estate {

namespace {

// Names the data set the undo was of, where the restore did not.
UndoneDataSet named(UndoneDataSet undone, const UndoTarget& target) {
    // Only empty fields are filled, so whatever the restore reported itself stands.
    if (undone.result.dataSetName.isEmpty())
        undone.result.dataSetName = target.name;
    if (undone.result.folder.isEmpty())
        undone.result.folder = target.folder.shownPath();
    if (undone.result.report.isEmpty())
        undone.result.report = QStringLiteral("unchanged");
    return undone;
}

// The outcome is left at its default, Refused. The backup named is the target's own, or else the
// one the run recorded, which may be empty.
UndoneDataSet refused(const UndoTarget& target, const QString& message) {
    UndoneDataSet undone;
    undone.result.message = message;
    undone.result.reason = message;
    undone.backup = target.backup.isEmpty() ? target.recorded : target.backup;
    return named(undone, target);
}

} // namespace

UndoneDataSet undoDataSet(const UndoTarget& target, bool force, bool stoppable,
                          const std::shared_ptr<engine::ServerSessions>& sessions) {
    UndoneDataSet undone;
    QStringList backups; // newest first
    if (!target.backup.isEmpty()) {
        backups << target.backup;
    } else {
        QList<backup::backuphistory::Entry> taken;
        try {
            taken = backup::runbackups::takenBy(
                backup::runbackups::historyOf(target.folder, sessions), target.run);
        } catch (const std::exception& e) {
            return refused(target, QStringLiteral("The data set's backups cannot be read: ") +
                                       QString::fromUtf8(e.what()) +
                                       QStringLiteral(" Nothing was restored."));
        }
        // Neither the history nor the record knows of a backup, so the run changed nothing here.
        // The outcome keeps its default, so callers must look at changed to tell this from a
        // refusal.
        if (taken.isEmpty() && target.recorded.isEmpty()) {
            undone.changed = false;
            return named(undone, target);
        }
        if (taken.isEmpty())
            return refused(target, QStringLiteral("The backup the run recorded, %1, is not "
                                                  "among the data set's backups. Nothing was "
                                                  "restored.")
                                       .arg(target.recorded));
        // Walks the history's list backwards to get the newest first, and takes only backups still
        // standing, so a repeated undo skips those already put back.
        for (auto it = taken.crbegin(); it != taken.crend(); ++it) {
            if (it->standing())
                backups << it->path;
        }
        if (backups.isEmpty()) {
            undone.outcome = RunUndo::Outcome::AlreadyRestored;
            undone.backup = taken.first().path;
            undone.result.ok = true;
            undone.result.message =
                QStringLiteral("It was restored already, on %1.")
                    .arg(QString(taken.last().manifest->restored).replace(u'T', u' '));
            return named(undone, target);
        }
    }

    backup::RestoreOptions options;
    options.force = force;
    if (stoppable)
        options.restoring = [](const QString& table) {
            interruption::stopHereIfAsked(QStringLiteral("putting back ") + table);
        };
    backup::RestoreResult last;
    QStringList restored;
    QStringList put;
    // With backups C, B and A, a failure at B ends the loop: C stays put back, A is not tried, and
    // the result names B with its message. Going on to A would skip a step of the way back.
    for (const QString& backup : std::as_const(backups)) {
        undone.backup = backup;
        try {
            last = backup::restoreBackup(engine::Location::parse(backup), options);
        } catch (const std::exception& e) {
            last = backup::RestoreResult();
            last.message = QString::fromUtf8(e.what()) + QStringLiteral(" Nothing was restored.");
        }
        if (!last.ok)
            break;
        restored += last.restored;
        put += last.backupsRestored;
    }
    // The result is that of the last backup, with the lists of all of them joined. After a failure
    // the lists are not joined and the outcome stays Refused.
    if (last.ok) {
        last.restored = restored;
        last.backupsRestored = put;
        undone.outcome = RunUndo::Outcome::Restored;
    }
    undone.result = last;
    return named(undone, target);
}

} // namespace cli::estate
