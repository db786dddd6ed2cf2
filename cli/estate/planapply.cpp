#include "closestnames.h"
#include "commands.h"
#include "console.h"
#include "datasetcopy.h"
#include "datasets.h"
#include "estatepool.h"
#include "estateprogress.h"
#include "interruption.h"
#include "jobs.h"
#include "output.h"
#include "plan.h"
#include "quillfen.h"
#include "servertrust.h"

#include <exception>
#include <optional>
#include <QElapsedTimer>
#include <QSet>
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
    if (a.quiet)
        return EstateProgress::Mode::None;
    const bool terminal = redrawingTerminal();
    if (a.verbose)
        return terminal ? EstateProgress::Mode::BarAndLines : EstateProgress::Mode::Lines;
    if (terminal)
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
    try {
        root = rootDataFolder(a);
        chosenServer.emplace(root);
        list = readDataSetList(root);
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
    if (!notice.isEmpty() && !a.quiet)
        writeError(QStringLiteral("copy-custom-data-cli: ") + notice);

    const bool apply = a.command == Arguments::Command::Apply;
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
        QElapsedTimer took;
        took.start();
        try {
            if (const QString refusal = pathRefusal(entry); !refusal.isEmpty()) {
                result.outcome = DataSetResult::Outcome::Failed;
                result.message = refusal;
                if (apply)
                    result.columnsAdded = QStringList();
            } else if (apply) {
                ProgressView view(*progress, worker.slot);
                applyDataSet(a, root, entry, result, view, worker.sessions);
            } else {
                planDataSet(root, entry, a.screen, result, worker.sessions);
            }
        } catch (const std::exception& e) {
            result.outcome = DataSetResult::Outcome::Failed;
            result.message = QString::fromUtf8(e.what());
        }
        // --verbose: how each data set ended, and how long it took.
        if (a.verbose)
            progress->step(worker.slot, QStringLiteral("%1 in %2 s")
                                            .arg(outcomeName(result.outcome))
                                            .arg(double(took.elapsed()) / 1000, 0, 'f', 2));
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
    const auto deliver = [&](int run) {
        const int end = run + 1 < runs.size() ? runs.at(run + 1) : int(chosen.size());
        for (; reported < end; ++reported) {
            DataSetResult result = results[size_t(runBy.at(reported))];
            if (runBy.at(reported) != reported) {
                // The same folder as an entry before: that one's result.
                const DataSetEntry& entry = chosen.at(reported);
                result.sameAs = result.name;
                result.name = entry.name;
                result.path = entry.folder.shownPath();
            }
            if (result.outcome == DataSetResult::Outcome::Failed)
                status = 1;
            if (a.json)
                dataSets.append(resultJson(result));
            else if (!writeOut(resultText(result, a.verbose)))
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
    const int begun =
        runEstatePool(int(runs.size()), jobs, work, deliver, interruption::stopToken());
    // The progress line ends before the summary, however the run ended.
    progress.reset();

    const int signal = interruption::signalReceived();
    const QString interruptedBy = signal ? interruption::signalName(signal) : QString();
    const int notStarted = int(runs.size()) - begun;
    QList<DataSetResult> ran;
    for (int run = 0; run < begun; ++run)
        ran << results[size_t(runs.at(run))];
    if (!a.json)
        writeError(summaryText(ran, notStarted, int(chosen.size()), interruptedBy));
    const QJsonObject summary = summaryJson(ran, notStarted, int(chosen.size()));
    if (begun < runs.size())
        status = 1;
    if (signal == 0)
        return finishJson(a, dataSets, status, {}, summary);
    return finishJson(a, dataSets, interruption::exitStatus(signal),
                      QStringLiteral("Interrupted by %1: %2 not started.")
                          .arg(interruptedBy, notStarted == 1
                                                  ? QStringLiteral("1 data set")
                                                  : QStringLiteral("%1 data sets").arg(notStarted)),
                      summary);
}
