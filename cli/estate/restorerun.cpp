// copy-custom-data-cli restore --run ID|last: every data set the apply run
// changed, put back from the backups the run took there, several at once.

#include "cli/estate/commands.h"
#include "cli/estate/datasets.h"
#include "cli/estate/estatepool.h"
#include "cli/estate/interruption.h"
#include "cli/estate/jobs.h"
#include "cli/estate/runstore.h"
#include "cli/estate/runundo.h"
#include "cli/terminal/console.h"
#include "cli/terminal/output.h"
#include "engine/engineerror.h"
#include "engine/serversessions.h"
#include "engine/servertrust.h"

#include <exception>
#include <memory>
#include <optional>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <vector>

namespace cli::estate {

namespace {

// A data set of the run to undo: its part of the record and where it is
// now, or why it is refused before anything is read there.
struct Undo {
    // The part's own index in the record, by which deliver finds it again to write down how its
    // undo ended.
    int part = 0;
    UndoTarget target;
    QString refusal;
};

// What the run's record asks to undo. A part names its data set by folder;
// only a folder MWDBLIST lists now is read or written, so that a record
// changed by hand leads nowhere else. A part that may have changed nothing
// (ended skipped or failed without a backup) is left out.
QList<Undo> undosOf(const RunRecord& record, const QList<copy::DataSetEntry>& list) {
    // The pointers reach into list, which must not change while they are used; each Undo takes
    // copies of the name and folder. When two entries show the same path, the first one stands for
    // it.
    QHash<QString, const copy::DataSetEntry*> byPath;
    for (const copy::DataSetEntry& entry : list) {
        if (!entry.folder.isEmpty() && !byPath.contains(entry.folder.shownPath()))
            byPath.insert(entry.folder.shownPath(), &entry);
    }
    QList<Undo> undos;
    QStringList seen; // a folder once, however often the record names it
    for (const RunPart& part : record.parts) {
        // A part still at work is kept even when it names no backup: its end was never recorded,
        // so a change cannot be ruled out. A part that names a backup is kept in whatever state it
        // is.
        if (part.state != RunPart::State::AtWork && part.backup.isEmpty())
            continue;
        // Tested after the filter above, so a part left out does not hide a later one for the same
        // folder. Of those kept, the first decides which backup is used.
        if (seen.contains(part.path))
            continue;
        seen << part.path;
        Undo undo;
        undo.part = part.index;
        undo.target.run = record.header.run;
        undo.target.recorded = part.backup;
        if (const copy::DataSetEntry* entry = byPath.value(part.path)) {
            undo.target.name = entry->name;
            undo.target.folder = entry->folder;
        } else {
            // Name and folder come from the record here, as the list has none to give; the refusal
            // keeps work from passing them to undoDataSet.
            undo.target.name = part.name;
            undo.target.folder = engine::Location::parse(part.path);
            undo.refusal = QStringLiteral("MWDBLIST lists no data set in %1, where the run's "
                                          "record says it changed \"%2\". Nothing was restored.")
                               .arg(part.path, part.name);
        }
        undos << undo;
    }
    return undos;
}

// The total is the sum of the four counts, so a data set found unchanged is not in it. With 3
// restored, 1 refused, 0 already restored and 2 not begun after SIGINT it reads "6 data sets
// changed by run ID, interrupted by SIGINT: 3 restored, 1 refused, 0 already restored, 2 not
// begun".
QString summary(const QString& run, int restored, int refused, int already, int notBegun,
                const QString& interruptedBy) {
    const int dataSets = restored + refused + already + notBegun;
    QString text = QStringLiteral("%1 data set%2 changed by run %3")
                       .arg(dataSets)
                       .arg(dataSets == 1 ? QString() : QStringLiteral("s"), run);
    if (!interruptedBy.isEmpty())
        text += QStringLiteral(", interrupted by ") + interruptedBy;
    text += QStringLiteral(": %1 restored, %2 refused, %3 already restored")
                .arg(restored)
                .arg(refused)
                .arg(already);
    if (notBegun > 0)
        text += QStringLiteral(", %1 not begun").arg(notBegun);
    return text + u'\n';
}

} // namespace

// Loads the list and the run's record, turns the record into undos, lets the pool work through
// them, and notes each outcome in the record as it is delivered. Whatever fails before the pool
// starts ends the command with nothing restored.
int runRestoreRun(const terminal::Arguments& a) {
    engine::Location root;
    std::optional<engine::ChosenServer> chosen;
    const auto sessions = std::make_shared<engine::ServerSessions>();
    std::unique_ptr<RunStore> store;
    QList<copy::DataSetEntry> list;
    std::optional<RunRecord> record;
    try {
        root = rootDataFolder(a);
        chosen.emplace(root);
        list = readDataSetList(root, sessions);
        store = openRunStore(root, sessions);
        const QString id = a.run == u"last" ? newestRun(*store) : a.run;
        QString why;
        // The record is read only for an id the store lists, be it given or found through "last".
        // Either failure leaves record unset with its reason in why, so past this try block record
        // holds a value.
        if (!store->runs().contains(id))
            why = QStringLiteral("No apply run %1 is recorded in %2.").arg(id, store->where());
        else
            record = readRunRecord(*store, id, &why);
        if (!record)
            throw engine::EngineError(why);
    } catch (const std::exception& e) {
        return commandFailed(a, QString::fromUtf8(e.what()));
    }
    // The id from the record itself, since a.run may be just "last".
    const QString& run = record->header.run;
    if (record->header.noBackup)
        return commandFailed(a, QStringLiteral("Run %1 took no backups (--no-backup): nothing can "
                                               "put back what it changed.")
                                    .arg(run));
    // Problems in the record do not stop the restore: the parts that could be read are still
    // undone, but the exit status is then 1.
    for (const QString& problem : std::as_const(record->problems))
        terminal::writeError(QStringLiteral("copy-custom-data-cli: ") +
                             terminal::plainText(problem) + u'\n');

    const QList<Undo> undos = undosOf(*record, list);
    QString notice;
    const int jobs = chooseJobs(
        a.jobs, root, int(undos.size()),
        [&undos](int i) -> const engine::Location& { return undos.at(i).target.folder; }, &notice);
    if (!notice.isEmpty())
        terminal::writeError(QStringLiteral("copy-custom-data-cli: ") + notice);

    // One slot for each undo, under the same index as undos. The vector has its full size before
    // the pool starts and must not grow later, as workers hold references into it.
    std::vector<UndoneDataSet> undone(size_t(undos.size()));
    const auto work = [&](int i, EstateWorker& worker) {
        const Undo& undo = undos.at(i);
        UndoneDataSet& done = undone[size_t(i)];
        if (!undo.refusal.isEmpty()) {
            done.result.dataSetName = undo.target.name;
            done.result.folder = undo.target.folder.shownPath();
            done.result.report = QStringLiteral("unchanged");
            done.result.message = undo.refusal;
            done.backup = undo.target.recorded;
            return;
        }
        try {
            done = undoDataSet(undo.target, a.force, true, worker.sessions);
        } catch (const std::exception& e) {
            // Caught here, so that one data set's failure stays in its own slot as a message and
            // the others go on.
            done.result.message = QString::fromUtf8(e.what());
        }
    };
    QJsonArray dataSets;
    int restored = 0;
    int refused = 0;
    int already = 0;
    QString recordProblem;
    const auto deliver = [&](int i) {
        const UndoneDataSet& done = undone[size_t(i)];
        // A data set the run turns out not to have changed is neither counted, reported nor noted
        // in the record; true lets the pool go on.
        if (!done.changed)
            return true;
        switch (done.outcome) {
        case RunUndo::Outcome::Restored:
            ++restored;
            break;
        case RunUndo::Outcome::AlreadyRestored:
            ++already;
            break;
        case RunUndo::Outcome::Refused:
            ++refused;
            break;
        }
        // The record says what the undo did, for runs to count.
        RunPart part = record->parts.value(undos.at(i).part);
        // Works on a copy of the part and replaces only its undo, as the write below stores the
        // part whole: its state and backup must go back with it.
        part.undo = RunUndo{done.outcome, QDateTime::currentDateTime().toString(Qt::ISODate),
                            done.result.message};
        try {
            store->write(run, partName(part.index), part.toJson(), RunStore::Sync::Whole);
        } catch (const std::exception& e) {
            // The data set's undo is over by now, so a failed write does not stop the others. The
            // first problem is kept for the message at the end and makes the status 1.
            if (recordProblem.isEmpty())
                recordProblem = QString::fromUtf8(e.what());
        }
        if (a.json) {
            QJsonObject object = terminal::restoreJson(done.result, done.backup);
            object[QStringLiteral("undo")] = undoOutcomeName(done.outcome);
            dataSets.append(object);
            return true;
        }
        // Text goes out as each data set is delivered, while JSON objects are gathered for
        // finishJson. False, when the output cannot be written, tells the pool to begin no more.
        return terminal::writeOut(terminal::restoreText(done.result, done.backup) + u'\n');
    };
    const int begun =
        runEstatePool(int(undos.size()), jobs, work, deliver, interruption::stopToken());
    // After a signal or a failed report, begun falls short: with 5 undos and 3 begun, 2 are told
    // as not begun.
    const int notStarted = int(undos.size()) - begun;

    const int signal = interruption::signalReceived();
    const QString interruptedBy = signal ? interruption::signalName(signal) : QString();
    QString message;
    if (!recordProblem.isEmpty()) {
        message = QStringLiteral("The run's record could not be kept up to date: ") + recordProblem;
        terminal::writeError(QStringLiteral("copy-custom-data-cli: ") +
                             terminal::plainText(message) + u'\n');
    }
    if (!a.json)
        terminal::writeError(summary(run, restored, refused, already, notStarted, interruptedBy));
    // A part of the record that could not be read may hide a data set.
    const bool incomplete = begun < undos.size() || !record->problems.isEmpty();
    // Data sets already restored leave the status at 0; a refusal, an undo not begun, or a record
    // not fully read or written makes it 1. A signal's status replaces either: SIGINT, number 2,
    // gives 130.
    int status = refused > 0 || incomplete || !recordProblem.isEmpty() ? 1 : 0;
    if (signal)
        status = interruption::exitStatus(signal);
    return finishJson(a, dataSets, status, message, {{QStringLiteral("run"), run}});
}

} // namespace cli::estate
