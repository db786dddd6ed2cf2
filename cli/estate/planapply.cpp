#include "base/quillfen.h"
#include "cli/estate/allornone.h"
#include "cli/estate/commands.h"
#include "cli/estate/datasetcopy.h"
#include "cli/estate/datasets.h"
#include "cli/estate/estatepool.h"
#include "cli/estate/installedby.h"
#include "cli/estate/interruption.h"
#include "cli/estate/jobs.h"
#include "cli/estate/plan.h"
#include "cli/estate/runrecorder.h"
#include "cli/terminal/closestnames.h"
#include "cli/terminal/console.h"
#include "cli/terminal/estateprogress.h"
#include "cli/terminal/output.h"
#include "engine/engineerror.h"
#include "engine/serversessions.h"
#include "engine/servertrust.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <QElapsedTimer>
#include <QHash>
#include <vector>

namespace cli::estate {

QString unknownNames(const QStringList& unknown, const QList<copy::DataSetEntry>& list) {
    QStringList names;
    for (const copy::DataSetEntry& entry : list)
        names << entry.name;
    const auto quoted = [](const QStringList& texts) {
        QStringList quotes;
        for (const QString& text : texts)
            quotes << u'\'' + text + u'\'';
        return quotes;
    };
    QStringList closest; // "to 'NAME': 'A', 'B'", or for one name "'A', 'B'"
    bool unmatched = false;
    for (const QString& name : unknown) {
        const QStringList close = quoted(terminal::closestNames(name, names));
        unmatched = unmatched || close.isEmpty();
        if (!close.isEmpty())
            closest << (unknown.size() == 1 ? QString() : QStringLiteral("to '%1': ").arg(name)) +
                           close.join(u", ");
    }
    QString text = (unknown.size() == 1 ? QStringLiteral("No data set named ")
                                        : QStringLiteral("No data sets named ")) +
                   terminal::orList(quoted(unknown)) + QStringLiteral(" in MWDBLIST");
    if (!closest.isEmpty())
        text += (unknown.size() == 1 ? QStringLiteral("; the closest: ")
                                     : QStringLiteral("; the closest ")) +
                closest.join(QStringLiteral("; "));
    text += u'.';
    if (unmatched)
        text += QStringLiteral(" 'copy-custom-data-cli list' shows them all.");
    return text;
}

namespace {

// Why a run began no more data sets: a sentence for each one not begun
// ("A canary failed (--canary 2)."), and what the summary says after the
// count ("stopped as a canary failed"); both empty when nothing stopped it
// but its report (a closed pipe).
struct StoppedRun {
    QString reason;
    QString summary;
};

// COUNTS are of the data sets begun; canaryFailed whether one of the first
// --canary of them failed.
StoppedRun whyStopped(const terminal::Arguments& a, const terminal::OutcomeCounts& counts,
                      bool canaryFailed, int signal, const QString& firstFailed) {
    if (signal) {
        const QString name = interruption::signalName(signal);
        return {QStringLiteral("Interrupted by %1.").arg(name),
                QStringLiteral("interrupted by ") + name};
    }
    const int failures = counts.of(terminal::DataSetResult::Outcome::Failed);
    if (a.maxFailures > 0 && failures >= a.maxFailures)
        return {(failures == 1 ? QStringLiteral("1 data set failed")
                               : QStringLiteral("%1 data sets failed").arg(failures)) +
                    // Several at work when the budget was spent may all fail.
                    (failures == a.maxFailures
                         ? QStringLiteral(", as many as --max-failures %1 allows.")
                         : QStringLiteral(", more than --max-failures %1 allows."))
                        .arg(a.maxFailures),
                failures == 1 ? QStringLiteral("stopped after 1 failure")
                              : QStringLiteral("stopped after %1 failures").arg(failures)};
    if (a.allOrNone && !firstFailed.isEmpty())
        return {QStringLiteral("%1 failed (--all-or-none).").arg(firstFailed),
                QStringLiteral("stopped as %1 failed").arg(firstFailed)};
    if (a.canary > 0 && canaryFailed)
        return {QStringLiteral("A canary failed (--canary %1).").arg(a.canary),
                QStringLiteral("stopped as a canary failed")};
    return {};
}

terminal::EstateProgress::Mode progressMode(const terminal::Arguments& a) {
    if (a.quiet)
        return terminal::EstateProgress::Mode::None;
    const bool terminal = terminal::redrawingTerminal();
    if (a.verbose)
        return terminal ? terminal::EstateProgress::Mode::BarAndLines
                        : terminal::EstateProgress::Mode::Lines;
    if (terminal)
        return terminal::EstateProgress::Mode::Bar;
    // Standard error holds no step lines with --json, and a plan has none.
    return a.json || a.command != terminal::Arguments::Command::Apply
               ? terminal::EstateProgress::Mode::None
               : terminal::EstateProgress::Mode::Lines;
}

} // namespace

int runPlanOrApply(const terminal::Arguments& a) {
    engine::Location root;
    QList<copy::DataSetEntry> chosen;
    QStringList unknown;
    std::optional<engine::ChosenServer> chosenServer;
    QList<copy::DataSetEntry> list;
    // The list's login on a server, kept for the run's record.
    const auto rootSessions = std::make_shared<engine::ServerSessions>();
    try {
        root = rootDataFolder(a);
        chosenServer.emplace(root);
        list = readDataSetList(root, rootSessions);
        chosen = selectDataSets(list, a.names, a.all, &unknown);
    } catch (const std::exception& e) {
        return commandFailed(a, QString::fromUtf8(e.what()));
    }
    if (!unknown.isEmpty())
        return commandFailed(a, unknownNames(unknown, list));

    const QList<int> runBy = firstOfEachFolder(chosen);
    QList<int> runs; // the entries run, in order
    for (int i = 0; i < chosen.size(); ++i) {
        if (runBy.at(i) == i)
            runs << i;
    }
    QString notice;
    const int jobs = chooseJobs(
        a.jobs, root, int(runs.size()),
        [&](int run) -> const engine::Location& { return chosen.at(runs.at(run)).folder; },
        &notice);
    if (!notice.isEmpty() && !a.quiet)
        terminal::writeError(QStringLiteral("copy-custom-data-cli: ") + notice);

    const bool apply = a.command == terminal::Arguments::Command::Apply;
    // Every apply is a run with a record, begun before any data set.
    std::unique_ptr<RunStore> store;
    std::optional<RunRecorder> record;
    if (apply) {
        try {
            store = openRunStore(root, rootSessions);
            record.emplace(*store, a, int(runs.size()));
        } catch (const std::exception& e) {
            return commandFailed(a, QStringLiteral("No record of the run can be kept: ") +
                                        QString::fromUtf8(e.what()) +
                                        QStringLiteral(" Nothing was changed."));
        }
    }
    // Nothing more is begun once a signal came, or with --all-or-none once
    // a data set failed (the first one that did, by its run).
    std::stop_source stopRun;
    const std::stop_callback stopOnSignal(interruption::stopToken(),
                                          [&stopRun] { stopRun.request_stop(); });
    std::atomic<int> firstFailed{-1};
    // Each run's result, by its entry: made and filled by the worker that
    // runs it, read here once delivered, and dropped once reported unless a
    // later entry or the undo of --all-or-none reads it again. So the run's
    // memory does not grow with the estate.
    std::vector<std::unique_ptr<terminal::DataSetResult>> results(size_t(chosen.size()));
    // What the summary counts of the data sets begun, as each one ends.
    std::mutex countsMutex;
    terminal::OutcomeCounts counts;
    bool canaryFailed = false;
    // Asked once here: the workers then read what Qt keeps.
    static_cast<void>(base::Quillfen::GetAppFolder());
    std::optional<terminal::EstateProgress> progress;
    progress.emplace(progressMode(a), int(runs.size()), jobs);

    const auto work = [&](int run, EstateWorker& worker) {
        const copy::DataSetEntry& entry = chosen.at(runs.at(run));
        auto& made = results[size_t(runs.at(run))];
        made = std::make_unique<terminal::DataSetResult>();
        terminal::DataSetResult& result = *made;
        result.name = entry.name;
        result.path = entry.folder.shownPath();
        result.dictionary = behindDictionary(entry.folder);
        progress->started(worker.slot, entry.name);
        QElapsedTimer took;
        took.start();
        try {
            if (const QString refusal = pathRefusal(entry); !refusal.isEmpty()) {
                result.outcome = terminal::DataSetResult::Outcome::Failed;
                result.message = refusal;
                if (apply)
                    result.columnsAdded = QStringList();
            } else if (apply) {
                try {
                    record->begun(run, entry);
                } catch (const std::exception& e) {
                    throw engine::EngineError(
                        QStringLiteral("Not begun: the run's record cannot be written: ") +
                        QString::fromUtf8(e.what()));
                }
                terminal::ProgressView view(*progress, worker.slot);
                applyDataSet(a, root, entry, result, view, worker.sessions, record->id());
            } else {
                planDataSet(root, entry, a.screen, result, worker.sessions);
                if (result.plan.screenExists)
                    result.installedBy = installedByRun(entry.folder, a.screen, worker.sessions);
            }
        } catch (const std::exception& e) {
            result.outcome = terminal::DataSetResult::Outcome::Failed;
            result.message = QString::fromUtf8(e.what());
        }
        // --verbose: how each data set ended, and how long it took.
        if (a.verbose)
            progress->step(worker.slot, QStringLiteral("%1 in %2 s")
                                            .arg(terminal::outcomeName(result.outcome))
                                            .arg(double(took.elapsed()) / 1000, 0, 'f', 2));
        if (record)
            record->ended(run, result);
        {
            const std::lock_guard lock(countsMutex);
            counts.add(result.outcome);
            if (run < a.canary && result.outcome == terminal::DataSetResult::Outcome::Failed)
                canaryFailed = true;
        }
        if (a.allOrNone && result.outcome == terminal::DataSetResult::Outcome::Failed) {
            int none = -1;
            firstFailed.compare_exchange_strong(none, run);
            stopRun.request_stop();
        }
        progress->finished(worker.slot);
    };

    // The entries whose folder a later entry names again, with the last
    // entry that does: their result is reported once more there.
    QHash<int, int> lastNamedBy;
    for (int i = 0; i < runBy.size(); ++i) {
        if (runBy.at(i) != i)
            lastNamedBy.insert(runBy.at(i), i);
    }
    QJsonArray dataSets;
    int status = 0;
    int reported = 0; // entries
    // The entry's report; false when it could not be written.
    const auto report = [&](int entryIndex, terminal::DataSetResult result) {
        if (runBy.at(entryIndex) != entryIndex) {
            // The same folder as an entry before: that one's result.
            const copy::DataSetEntry& entry = chosen.at(entryIndex);
            result.sameAs = result.name;
            result.name = entry.name;
            result.path = entry.folder.shownPath();
        }
        if (result.outcome == terminal::DataSetResult::Outcome::Failed)
            status = 1;
        if (a.json)
            dataSets.append(terminal::resultJson(result));
        else if (!terminal::writeOut(terminal::resultText(result, a.verbose)))
            return false;
        return true;
    };
    bool written = true;
    const auto deliver = [&](int run) {
        const int end = run + 1 < runs.size() ? runs.at(run + 1) : int(chosen.size());
        // All or none: reported once the run knows whether it is undone.
        if (a.allOrNone) {
            reported = end;
            return true;
        }
        for (; reported < end; ++reported) {
            const int first = runBy.at(reported);
            if (!report(reported, *results[size_t(first)]))
                return written = false;
            // Reported for the last time: nothing reads it again.
            if (lastNamedBy.value(first, first) == reported)
                results[size_t(first)].reset();
        }
        return true;
    };
    // apply --canary and --max-failures close the gate on a failed data set.
    EstateGate gate{a.canary, a.maxFailures, [&](int run) {
                        return results[size_t(runs.at(run))]->outcome ==
                               terminal::DataSetResult::Outcome::Failed;
                    }};
    const int begun =
        runEstatePool(int(runs.size()), jobs, work, deliver, stopRun.get_token(), gate);
    // The progress line ends before the summary, however the run ended.
    progress.reset();

    const int signal = interruption::signalReceived();
    const int notBegun = int(runs.size()) - begun;
    const QString failedFirst =
        firstFailed >= 0 ? results[size_t(runs.at(firstFailed))]->name : QString();
    AllOrNoneUndo undone;
    if (a.allOrNone && (signal != 0 || firstFailed >= 0)) {
        // A data set a signal stopped failed for that reason.
        const QString because =
            signal != 0 ? QStringLiteral("interrupted by ") + interruption::signalName(signal)
                        : failedFirst + QStringLiteral(" failed");
        undone = undoAllOrNone(results, runs, begun, jobs, *record, because);
    }
    if (a.allOrNone) {
        // Each entry of the data sets begun, with what its undo did.
        const int end = begun < runs.size() ? runs.at(begun) : int(chosen.size());
        for (reported = 0; reported < end; ++reported) {
            if (!report(reported, *results[size_t(runBy.at(reported))])) {
                written = false;
                break;
            }
        }
    }
    const StoppedRun stopped = whyStopped(a, counts, canaryFailed, signal, failedFirst);
    // Those not begun are reported too, each with why, unless the report
    // itself could not be written.
    if (notBegun > 0 && written) {
        for (; reported < chosen.size(); ++reported) {
            const copy::DataSetEntry& first = chosen.at(runBy.at(reported));
            terminal::DataSetResult result;
            result.name = first.name;
            result.path = first.folder.shownPath();
            result.dictionary = behindDictionary(first.folder);
            result.outcome = terminal::DataSetResult::Outcome::NotBegun;
            result.message = stopped.reason;
            if (!report(reported, result))
                break;
        }
    }
    if (record)
        record->finished(signal ? interruption::signalName(signal) : QString(),
                         !undone.said.isEmpty());
    const QString recordProblem = record ? record->problem() : QString();
    if (!recordProblem.isEmpty()) {
        status = 1;
        terminal::writeError(
            QStringLiteral("copy-custom-data-cli: the run's record could not be kept up "
                           "to date: ") +
            terminal::plainText(recordProblem) + u'\n');
    }
    if (undone.refused)
        status = 1;
    if (!a.json) {
        if (!undone.said.isEmpty())
            terminal::writeError(undone.said + u'\n');
        if (record)
            terminal::writeError(QStringLiteral("run ") + record->id() + u'\n');
        terminal::writeError(
            terminal::summaryText(counts, notBegun, int(chosen.size()), stopped.summary));
    }
    if (notBegun > 0)
        status = 1;
    // In the JSON, what stopped the run, with how many it left: "A canary
    // failed (--canary 2): 6 data sets not begun."; an interrupted run says
    // so even when every data set had begun.
    QStringList said;
    if (!stopped.reason.isEmpty() && (notBegun > 0 || signal))
        said << stopped.reason.chopped(1) +
                    QStringLiteral(": %1 not begun.")
                        .arg(notBegun == 1 ? QStringLiteral("1 data set")
                                           : QStringLiteral("%1 data sets").arg(notBegun));
    if (!undone.said.isEmpty())
        said << undone.said.left(1).toUpper() + undone.said.mid(1) + u'.';
    if (!recordProblem.isEmpty())
        said << QStringLiteral("The run's record could not be kept up to date: ") + recordProblem;
    QJsonObject extra{
        {QStringLiteral("summary"), terminal::summaryJson(counts, notBegun, int(chosen.size()))}};
    if (record)
        extra[QStringLiteral("run")] = record->id();
    return finishJson(a, dataSets, signal ? interruption::exitStatus(signal) : status,
                      said.join(u' '), extra);
}

} // namespace cli::estate
