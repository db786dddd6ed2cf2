#include "allornone.h"
#include "closestnames.h"
#include "commands.h"
#include "console.h"
#include "datasetcopy.h"
#include "datasets.h"
#include "engineerror.h"
#include "estatepool.h"
#include "estateprogress.h"
#include "installedby.h"
#include "interruption.h"
#include "jobs.h"
#include "output.h"
#include "plan.h"
#include "quillfen.h"
#include "runrecorder.h"
#include "serversessions.h"
#include "servertrust.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <QSet>
#include <unistd.h>
#include <vector>

QString unknownNames(const QStringList& unknown, const QList<DataSetEntry>& list) {
    QStringList names;
    for (const DataSetEntry& entry : list)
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
        const QStringList close = quoted(closestNames(name, names));
        unmatched = unmatched || close.isEmpty();
        if (!close.isEmpty())
            closest << (unknown.size() == 1 ? QString() : QStringLiteral("to '%1': ").arg(name)) +
                           close.join(u", ");
    }
    QStringList named = quoted(unknown);
    const QString last = named.takeLast();
    QString text = (unknown.size() == 1 ? QStringLiteral("No data set named ")
                                        : QStringLiteral("No data sets named ")) +
                   (named.isEmpty() ? last : named.join(u", ") + QStringLiteral(" or ") + last) +
                   QStringLiteral(" in MWDBLIST");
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

EstateProgress::Mode progressMode(const Arguments& a) {
    if (isatty(STDERR_FILENO))
        return EstateProgress::Mode::Bar;
    // Standard error holds no step lines with --json, and a plan has none.
    return a.json || a.command != Arguments::Command::Apply ? EstateProgress::Mode::None
                                                            : EstateProgress::Mode::Lines;
}

} // namespace

int runPlanOrApply(const Arguments& a) {
    practice::Location root;
    QList<DataSetEntry> chosen;
    QStringList unknown;
    std::optional<practice::ChosenServer> chosenServer;
    QList<DataSetEntry> list;
    // The list's login on a server, kept for the run's record.
    const auto rootSessions = std::make_shared<practice::ServerSessions>();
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
    QList<practice::Location> folders;
    for (int i = 0; i < chosen.size(); ++i) {
        if (runBy.at(i) == i) {
            runs << i;
            folders << chosen.at(i).folder;
        }
    }
    QString notice;
    const int jobs = chooseJobs(a.jobs, root, folders, &notice);
    if (!notice.isEmpty())
        writeError(QStringLiteral("copy-custom-data-cli: ") + notice);

    const bool apply = a.command == Arguments::Command::Apply;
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
    // Filled by the workers, each its own elements; read here once delivered.
    std::vector<DataSetResult> results(size_t(chosen.size()));
    // Asked once here: the workers then read what Qt keeps.
    static_cast<void>(Quillfen::GetAppFolder());
    std::optional<EstateProgress> progress;
    progress.emplace(progressMode(a), int(runs.size()), jobs);

    const auto work = [&](int run, EstateWorker& worker) {
        const DataSetEntry& entry = chosen.at(runs.at(run));
        DataSetResult& result = results[size_t(runs.at(run))];
        result.name = entry.name;
        result.path = entry.folder.shownPath();
        result.dictionary = behindDictionary(entry.folder);
        progress->started(worker.slot, entry.name);
        try {
            if (const QString refusal = pathRefusal(entry); !refusal.isEmpty()) {
                result.outcome = DataSetResult::Outcome::Failed;
                result.message = refusal;
                if (apply)
                    result.columnsAdded = QStringList();
            } else if (apply) {
                try {
                    record->begun(run, entry);
                } catch (const std::exception& e) {
                    throw practice::EngineError(
                        QStringLiteral("Not begun: the run's record cannot be written: ") +
                        QString::fromUtf8(e.what()));
                }
                ProgressView view(*progress, worker.slot);
                applyDataSet(a, root, entry, result, view, worker.sessions, record->id());
            } else {
                planDataSet(root, entry, a.screen, result, worker.sessions);
                if (result.plan.screenExists)
                    result.installedBy = installedByRun(entry.folder, a.screen, worker.sessions);
            }
        } catch (const std::exception& e) {
            result.outcome = DataSetResult::Outcome::Failed;
            result.message = QString::fromUtf8(e.what());
        }
        if (record)
            record->ended(run, result);
        if (a.allOrNone && result.outcome == DataSetResult::Outcome::Failed) {
            int none = -1;
            firstFailed.compare_exchange_strong(none, run);
            stopRun.request_stop();
        }
        progress->finished(worker.slot);
    };

    QSet<int> referredLater; // entries whose folder a later entry names again
    for (int i = 0; i < runBy.size(); ++i) {
        if (runBy.at(i) != i)
            referredLater.insert(runBy.at(i));
    }
    QJsonArray dataSets;
    int status = 0;
    int reported = 0; // entries
    // The report of an entry: its own result, or that of the entry before
    // it that reached the same folder.
    const auto entryResult = [&](int index) {
        DataSetResult result = results[size_t(runBy.at(index))];
        if (runBy.at(index) != index) {
            const DataSetEntry& entry = chosen.at(index);
            result.sameAs = result.name;
            result.name = entry.name;
            result.path = entry.folder.shownPath();
        }
        return result;
    };
    const auto write = [&](const DataSetResult& result) {
        if (a.json) {
            dataSets.append(resultJson(result));
            return true;
        }
        return writeOut(resultText(result));
    };
    const auto deliver = [&](int run) {
        const int end = run + 1 < runs.size() ? runs.at(run + 1) : int(chosen.size());
        // All or none: reported once the run knows whether it is undone.
        if (a.allOrNone) {
            reported = end;
            return true;
        }
        for (; reported < end; ++reported) {
            const DataSetResult result = entryResult(reported);
            if (result.outcome == DataSetResult::Outcome::Failed)
                status = 1;
            if (!write(result))
                return false;
            // Reported: only the summary reads it again, unless an entry
            // after it names the same folder. So the run's memory does not
            // grow with the estate.
            if (runBy.at(reported) == reported && !referredLater.contains(reported)) {
                DataSetResult& kept = results[size_t(reported)];
                kept.plan = {};
                kept.columnsAdded.reset();
            }
        }
        return true;
    };
    const int begun = runEstatePool(int(runs.size()), jobs, work, deliver, stopRun.get_token());
    // The progress line ends before the summary, however the run ended.
    progress.reset();

    const int signal = interruption::signalReceived();
    const QString interruptedBy = signal ? interruption::signalName(signal) : QString();
    AllOrNoneUndo undone;
    if (a.allOrNone && (signal != 0 || firstFailed >= 0)) {
        // A data set a signal stopped failed for that reason.
        const QString because =
            signal != 0 ? QStringLiteral("interrupted by ") + interruptedBy
                        : results[size_t(runs.at(firstFailed))].name + QStringLiteral(" failed");
        undone = undoAllOrNone(results, runs, begun, jobs, *record, because);
    }
    if (a.allOrNone) {
        // Each entry of the data sets begun, with what its undo did.
        const int end = begun < runs.size() ? runs.at(begun) : int(chosen.size());
        for (int index = 0; index < end; ++index) {
            const DataSetResult result = entryResult(index);
            if (result.outcome == DataSetResult::Outcome::Failed)
                status = 1;
            if (!write(result))
                break;
        }
    }
    if (record)
        record->finished(interruptedBy, !undone.said.isEmpty());
    const QString recordProblem = record ? record->problem() : QString();
    if (!recordProblem.isEmpty()) {
        status = 1;
        writeError(QStringLiteral("copy-custom-data-cli: the run's record could not be kept up "
                                  "to date: ") +
                   plainText(recordProblem) + u'\n');
    }
    if (undone.refused)
        status = 1;
    const int notStarted = int(runs.size()) - begun;
    if (!a.json) {
        if (!undone.said.isEmpty())
            writeError(undone.said + u'\n');
        if (record)
            writeError(QStringLiteral("run ") + record->id() + u'\n');
        QList<DataSetResult> ran;
        for (int run = 0; run < begun; ++run)
            ran << results[size_t(runs.at(run))];
        writeError(summaryText(ran, notStarted, int(chosen.size()), interruptedBy));
    }
    if (begun < runs.size())
        status = 1;
    QJsonObject extra;
    if (record)
        extra[QStringLiteral("run")] = record->id();
    QStringList said;
    if (signal != 0)
        said << QStringLiteral("Interrupted by %1: %2 not started.")
                    .arg(interruptedBy, notStarted == 1
                                            ? QStringLiteral("1 data set")
                                            : QStringLiteral("%1 data sets").arg(notStarted));
    if (!undone.said.isEmpty())
        said << undone.said.left(1).toUpper() + undone.said.mid(1) + u'.';
    if (!recordProblem.isEmpty())
        said << QStringLiteral("The run's record could not be kept up to date: ") + recordProblem;
    return finishJson(a, dataSets, signal != 0 ? interruption::exitStatus(signal) : status,
                      said.join(u' '), extra);
}
