/*
 * Puts back each data set that a stopped run changed, several at once, and words the closing line.
 * The runs that kept a backup are collected first. The pool is then given two functions: work
 * undoes one data set and stores the answer in a slot of its own, and deliver takes that answer to
 * the results, the record and the counts. For one index, deliver must come after work, since it
 * reads the slot that work filled.
 */
#include "cli/estate/allornone.h"

#include "cli/estate/estatepool.h"
#include "cli/estate/runundo.h"
#include "cli/terminal/console.h"
#include "cli/terminal/output.h"

#include <QDateTime>

namespace cli::estate {

AllOrNoneUndo undoAllOrNone(std::vector<std::unique_ptr<terminal::DataSetResult>>& results,
                            const QList<int>& runs, int begun, int jobs, RunRecorder& record,
                            const QString& because) {
    QList<int> changed; // the runs whose data set kept a backup
    // The list holds positions in runs, not in results: with runs 4, 7, 9 and backups kept by 4
    // and 9, changed is 0, 2, and results are reached through runs.at.
    for (int run = 0; run < begun; ++run) {
        if (!results[size_t(runs.at(run))]->backup.isEmpty())
            changed << run;
    }
    terminal::writeError(
        QStringLiteral("copy-custom-data-cli: all or none: %1; undoing the %2 data set%3 "
                       "the run changed.\n")
            .arg(terminal::plainText(because))
            .arg(changed.size())
            .arg(changed.size() == 1 ? QString() : QStringLiteral("s")));
    // Sized before the pool starts, so that each undo writes to its own element and the vector is
    // not resized under it.
    std::vector<UndoneDataSet> undone(size_t(changed.size()));
    const auto work = [&](int i, EstateWorker&) {
        const terminal::DataSetResult& result = *results[size_t(runs.at(changed.at(i)))];
        UndoTarget target;
        target.name = result.name;
        target.backup = result.backup;
        target.run = record.id();
        // Not stoppable: the signal that stopped the run is why it is undone.
        undone[size_t(i)] = undoDataSet(target, false, false);
    };
    int restored = 0;
    QStringList refused;
    const auto deliver = [&](int i) {
        terminal::DataSetResult& result = *results[size_t(runs.at(changed.at(i)))];
        const UndoneDataSet& done = undone[size_t(i)];
        result.undone = done.result;
        // Whatever is not Restored is named as refused, so the two counts add up to the data sets
        // delivered.
        if (done.outcome == RunUndo::Outcome::Restored)
            ++restored;
        else
            refused << result.name;
        record.undone(changed.at(i), result,
                      RunUndo{done.outcome, QDateTime::currentDateTime().toString(Qt::ISODate),
                              done.result.message});
        return true;
    };
    runEstatePool(int(changed.size()), jobs, work, deliver);
    AllOrNoneUndo said;
    said.refused = !refused.isEmpty();
    said.said =
        QStringLiteral("all or none: %1, so the run undid the %2 data set%3 it had changed: %4 "
                       "restored")
            .arg(terminal::plainText(because))
            .arg(changed.size())
            .arg(changed.size() == 1 ? QString() : QStringLiteral("s"))
            .arg(restored);
    if (!refused.isEmpty())
        said.said += QStringLiteral(", %1 refused (%2)")
                         .arg(refused.size())
                         .arg(terminal::plainText(refused.join(QStringLiteral(", "))));
    return said;
}

} // namespace cli::estate
