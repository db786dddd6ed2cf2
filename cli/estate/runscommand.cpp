// copy-custom-data-cli runs: the apply runs recorded with the estate, newest
// first, and what each did.

#include "cli/estate/commands.h"
#include "cli/estate/runstore.h"
#include "cli/terminal/console.h"
#include "cli/terminal/output.h"
#include "engine/engineerror.h"
#include "engine/servertrust.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <QJsonArray>
#include <QJsonDocument>
#include <vector>

namespace cli::estate {

namespace {

// "2026-12-19 09:30:15", of a time the record keeps to the millisecond.
QString shownTime(const QString& iso) {
    // The copy is there because replace() changes the string it is called on. Cutting at the first
    // dot drops the milliseconds; a time without a dot stays whole.
    return QString(iso).replace(u'T', u' ').section(u'.', 0, 0);
}

QString screenText(const RunHeader& header) {
    // RunHeader::fromJson() accepts any text as the screen, so one that is neither of the two
    // known here is shown as recorded, by way of plainText().
    const QString screen = header.screen == u"ub"          ? QStringLiteral("Institutional UB")
                           : header.screen == u"ambulance" ? QStringLiteral("Ambulance")
                                                           : terminal::plainText(header.screen);
    return screen + QStringLiteral(", ") + terminal::plainText(header.type);
}

QString countsText(const RunRecord& record) {
    QStringList counts;
    // A count of zero is left out, so the line names just the states that occur.
    const auto add = [&](int n, const QString& what) {
        if (n > 0)
            counts << QStringLiteral("%1 %2").arg(n).arg(what);
    };
    add(record.count(RunPart::State::Done), QStringLiteral("done"));
    add(record.count(RunPart::State::Skipped), QStringLiteral("skipped"));
    add(record.count(RunPart::State::Failed), QStringLiteral("failed"));
    add(record.count(RunPart::State::AtWork), QStringLiteral("at work"));
    add(record.notBegun(), QStringLiteral("not begun"));
    // A run over 7 data sets with 5 parts done, 1 failed and no part for the last reads "7: 5
    // done, 1 failed, 1 not begun". A run over none reads "0", without the colon.
    return QString::number(record.header.dataSets) +
           (counts.isEmpty() ? QString()
                             : QStringLiteral(": ") + counts.join(QStringLiteral(", ")));
}

QString endedText(const RunHeader& header) {
    // The field is filled by RunRecorder::finished(), at the end of a run. Until then a killed run
    // and one still going leave the same header, so the text has to name both.
    if (header.ended.isEmpty())
        return QStringLiteral("not recorded: the run was killed, or is at work still");
    QString text = shownTime(header.ended);
    // Both additions can apply to one run: the end time, then the signal, then the undoing.
    if (!header.interruptedBy.isEmpty())
        text += QStringLiteral(", interrupted by ") + terminal::plainText(header.interruptedBy);
    if (header.undone)
        text += QStringLiteral(", undone by --all-or-none");
    return text;
}

QString recordText(const RunRecord& record) {
    const RunHeader& h = record.header;
    QString text = h.run + u'\n';
    text += terminal::reportField("started:", shownTime(h.started));
    text += terminal::reportField("by:", terminal::plainText(h.user));
    text += terminal::reportField("screen:", screenText(h));
    // A run started with data set names and no options shows "none" here. The names themselves are
    // not in this report; recordJson() gives them.
    text += terminal::reportField("options:", h.optionsText().isEmpty() ? QStringLiteral("none")
                                                                        : h.optionsText());
    text += terminal::reportField("data sets:", countsText(record));
    text += terminal::reportField("restored:", QString::number(record.restored()));
    text += terminal::reportField("ended:", endedText(h));
    // Each problem gets a line of its own. The data sets concerned are already within "not begun"
    // above, as they have no part in the record.
    for (const QString& problem : record.problems)
        text += terminal::reportField("unreadable:", terminal::plainText(problem));
    // The empty line sets this record apart from the next.
    return text + u'\n';
}

QJsonObject recordJson(const RunRecord& record) {
    const RunHeader& h = record.header;
    // Values go in as recorded, with times to the millisecond and "ub" rather than the name shown
    // to a reader. The counts from done to notBegun add up to dataSets, since each part has one
    // state and notBegun is the rest; restored overlaps with them and is not part of that sum.
    return QJsonObject{
        {QStringLiteral("run"), h.run},
        {QStringLiteral("started"), h.started},
        {QStringLiteral("user"), h.user},
        {QStringLiteral("host"), h.host},
        {QStringLiteral("screen"), h.screen},
        {QStringLiteral("type"), h.type},
        {QStringLiteral("options"),
         QJsonObject{{QStringLiteral("all"), h.all},
                     {QStringLiteral("names"), QJsonArray::fromStringList(h.names)},
                     {QStringLiteral("replace"), h.replace},
                     {QStringLiteral("noBackup"), h.noBackup},
                     {QStringLiteral("allOrNone"), h.allOrNone},
                     {QStringLiteral("jobs"), h.jobs ? QJsonValue(*h.jobs) : QJsonValue()}}},
        {QStringLiteral("dataSets"), h.dataSets},
        {QStringLiteral("done"), record.count(RunPart::State::Done)},
        {QStringLiteral("skipped"), record.count(RunPart::State::Skipped)},
        {QStringLiteral("failed"), record.count(RunPart::State::Failed)},
        {QStringLiteral("atWork"), record.count(RunPart::State::AtWork)},
        {QStringLiteral("notBegun"), record.notBegun()},
        {QStringLiteral("restored"), record.restored()},
        {QStringLiteral("ended"), terminal::orNull(h.ended)},
        {QStringLiteral("interruptedBy"), terminal::orNull(h.interruptedBy)},
        {QStringLiteral("undone"), h.undone},
        {QStringLiteral("problems"), QJsonArray::fromStringList(record.problems)}};
}

int writeRunsJson(const QJsonArray& runs, const QString& message = {}) {
    // The array is there even when a message is given, so a program reading the output finds
    // "runs" after a failure too.
    QJsonObject document{{QStringLiteral("runs"), runs}};
    if (!message.isEmpty())
        document[QStringLiteral("message")] = message;
    terminal::writeOut(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
    return 0;
}

// The store of the root data folder Arguments name, for a command that
// only reads it or restores from it.
std::unique_ptr<RunStore> storeFor(const engine::Location& root,
                                   const std::shared_ptr<engine::ServerSessions>& sessions) {
    try {
        return openRunStore(root, sessions);
    } catch (const engine::EngineError& e) {
        // Says which step failed, as the engine's text alone would not mention the runs' records.
        // Exceptions of other types pass through unchanged.
        throw engine::EngineError(QStringLiteral("The runs' records cannot be read: ") + e.text());
    }
}

} // namespace

// Reads all the records before it prints any, so an exception while reading gives an error alone,
// not a list that breaks off. Then it sorts, and prints either one JSON document or a block of
// text for each run.
int runRuns(const terminal::Arguments& a) {
    std::vector<std::pair<QString, std::optional<RunRecord>>> records;
    // Declared outside the try block so that it lasts until the function returns, and optional
    // because the root it is made from is known only inside.
    std::optional<engine::ChosenServer> chosen;
    QStringList why;
    QString where;
    try {
        const engine::Location root = rootDataFolder(a);
        chosen.emplace(root);
        const std::unique_ptr<RunStore> store = storeFor(root, {});
        where = store->where();
        for (const QString& id : store->runs()) {
            QString problem;
            records.emplace_back(id, readRunRecord(*store, id, &problem));
            // Added for a record that was read as well, so that why and records keep the same
            // positions and why.at(i) belongs to records[i].
            why << problem;
        }
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        // With --json the document still goes out, with no runs and the message in it; the error
        // output gets the message in both modes.
        if (a.json)
            writeRunsJson({}, message);
        terminal::writeError(QStringLiteral("copy-custom-data-cli: ") +
                             terminal::plainText(message) + u'\n');
        return reportWritten(1);
    }
    // Newest first: by when each began, a record that cannot be read by its id.
    std::vector<int> order(records.size());
    // Positions are sorted instead of the records, which leaves records and why in step.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    const auto started = [&](int i) {
        const auto& [id, record] = records[size_t(i)];
        // A record that could not be read has no header to take the time from, so it gives an
        // empty text.
        return record ? record->header.started : QString();
    };
    std::sort(order.begin(), order.end(), [&](int x, int y) {
        // std::sort needs a strict order: startedLater() has to be false for two equal runs, and
        // for one run compared with itself.
        return startedLater(records[size_t(x)].first, started(x), records[size_t(y)].first,
                            started(y));
    });
    QJsonArray runs;
    int status = 0;
    for (const int i : order) {
        const auto& [id, record] = records[size_t(i)];
        // A record that is unreadable, or readable with problems in its parts, turns the status to
        // 1 but is still listed, and the runs after it too.
        if (!record || !record->problems.isEmpty())
            status = 1;
        // For JSON the runs are only collected here, as the document has to be written in one
        // piece. Text goes out run by run, and the loop ends as soon as writeOut() returns false.
        if (a.json)
            runs.append(record ? recordJson(*record)
                               : QJsonObject{{QStringLiteral("run"), id},
                                             {QStringLiteral("message"), why.at(i)}});
        else if (!terminal::writeOut(record
                                         ? recordText(*record)
                                         : id + u'\n' +
                                               terminal::reportField(
                                                   "unreadable:", terminal::plainText(why.at(i))) +
                                               u'\n'))
            break;
    }
    // No runs at all is not a failure: JSON gets an empty array, text gets a note on the error
    // output, and the status stays 0.
    if (a.json)
        writeRunsJson(runs);
    else if (records.empty())
        terminal::writeError(
            QStringLiteral("copy-custom-data-cli: no apply run is recorded in %1\n")
                .arg(terminal::plainText(where)));
    return reportWritten(status);
}

} // namespace cli::estate
