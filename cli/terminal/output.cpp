/*
 * Turns what a command found or did into a JSON object or a block of text, for data sets, list
 * entries, restores and the closing summary. The functions keep no state and write nothing: they
 * return the value and leave the output to their caller. In the text, names, paths and messages
 * pass through plainText() and then reportField(), which lines up the values; the JSON holds the
 * strings unaltered. Both forms take their outcome words from outcomeName(), so a change there
 * reaches people and scripts alike.
 */
#include "cli/terminal/output.h"

#include "backup/backupfolder.h"
#include "base/product.h"

#include <algorithm>
#include <QJsonArray>

namespace cli::terminal {

namespace {

QJsonArray typeNames(const QList<int>& types) {
    // Keeps the order given. No types give an empty array, which in the list means a screen not
    // installed, as opposed to null for a data set that could not be read.
    QJsonArray names;
    for (int type : types)
        names.append(typeName(type));
    return names;
}

// What the undo of a data set did, as restore reports it.
QJsonObject undoneJson(const backup::RestoreResult& r) {
    QJsonObject object{
        {QStringLiteral("restored"), QJsonArray::fromStringList(r.restored)},
        {QStringLiteral("report"), r.report},
        {QStringLiteral("outcome"), r.ok ? QStringLiteral("done") : QStringLiteral("failed")},
        {QStringLiteral("message"), r.message},
        {QStringLiteral("backupsRestored"), QJsonArray::fromStringList(r.backupsRestored)}};
    // The key is left out, not null, when no backup was taken before the undo.
    if (!r.savedBefore.isEmpty())
        object[QStringLiteral("savedBefore")] = r.savedBefore;
    return object;
}

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// The first few names and how many more (the JSON report has them all), or
// every one.
QString someNames(const QStringList& names, bool everyName) {
    // The number in front counts all names, also those not shown: eight names give "8 (a, b, c, d,
    // e, f, and 2 more)". With everyName, shown equals the size and the ending is not added.
    const qsizetype shown = everyName ? names.size() : 6;
    if (names.isEmpty())
        return QStringLiteral("none");
    QString text =
        QStringLiteral("%1 (").arg(names.size()) + names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text += QStringLiteral(", and %1 more").arg(names.size() - shown);
    return text + u')';
}

// The outcomes in the order a summary counts them.
constexpr DataSetResult::Outcome outcomes[] = {
    DataSetResult::Outcome::Planned, DataSetResult::Outcome::Done, DataSetResult::Outcome::Skipped,
    DataSetResult::Outcome::Failed};

// "matches the master", or "differs from the master in 3 rows (1
// differing, 2 missing)".
QString driftText(const engine::RowComparison& drift) {
    if (drift.rows() == 0)
        return QStringLiteral("matches the master");
    QStringList parts;
    for (const auto& [count, word] :
         {std::pair{drift.differing, "differing"}, std::pair{drift.missing, "missing"},
          std::pair{drift.extra, "extra"}}) {
        // A kind with no rows is not mentioned, so the brackets hold only what differs.
        if (count > 0)
            parts << QStringLiteral("%1 %2").arg(count).arg(QLatin1String(word));
    }
    return QStringLiteral("differs from the master in %1 (%2)")
        .arg(drift.rows() == 1 ? QStringLiteral("1 row")
                               : QStringLiteral("%1 rows").arg(drift.rows()),
             parts.join(QStringLiteral(", ")));
}

QJsonValue driftJson(const std::optional<engine::RowComparison>& drift) {
    // Null says that no comparison was made, which a reader must be able to tell from a comparison
    // that found 0 rows.
    if (!drift)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("rows"), drift->rows()},
                       {QStringLiteral("differing"), drift->differing},
                       {QStringLiteral("missing"), drift->missing},
                       {QStringLiteral("extra"), drift->extra}};
}

// "patient, case"; compared with the master, "patient, matches the master;
// case, differs from the master in 3 rows (3 differing)"; with the run that
// installed one where the history knows it, "case (installed by run ID), ...".
QString typeText(const QList<int>& types, const QMap<int, engine::RowComparison>& drift,
                 const QString& notCompared, const QMap<QString, QString>& installedBy,
                 const QString& screen) {
    QStringList names;
    // Becomes true once a name is followed by a comma and its comparison. The names are then
    // joined by semicolons, else the commas within a part could not be told from those between
    // parts.
    bool compared = false;
    for (int type : types) {
        QString name = typeName(type);
        // The history's key is the screen and the type with a space between, such as "ub case". A
        // key it does not hold yields an empty text, and the name stays as it is.
        if (const QString run = installedBy.value(screen + u' ' + name); !run.isEmpty())
            name += QStringLiteral(" (installed by run %1)").arg(run);
        if (const auto found = drift.constFind(type); found != drift.constEnd()) {
            name += QStringLiteral(", ") + driftText(*found);
            compared = true;
        } else if (!notCompared.isEmpty()) {
            // The reason is given only for a type without a comparison. When there is no reason
            // either, the bare name stands and does not count as compared.
            name += QStringLiteral(", not compared with the master: ") + plainText(notCompared);
            compared = true;
        }
        names << name;
    }
    return names.isEmpty() ? QStringLiteral("none")
                           : names.join(compared ? QStringLiteral("; ") : QStringLiteral(", "));
}

// {"case": {"rows": ...}}: each type's comparison, null where none was made.
QJsonObject typeDrift(const QList<int>& types, const QMap<int, engine::RowComparison>& drift) {
    QJsonObject object;
    // Each installed type gets a key even when it was not compared, so the keys here match the
    // types listed under screens.
    for (int type : types) {
        const auto found = drift.constFind(type);
        object[typeName(type)] =
            driftJson(found == drift.constEnd() ? std::nullopt
                                                : std::optional<engine::RowComparison>(*found));
    }
    return object;
}

} // namespace

QString plainText(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    // The space for a break is held back until the next character that is kept, so breaks at the
    // end leave nothing behind and a run of them gives one space: "refused\r\n\tIs" becomes
    // "refused Is".
    bool pendingSpace = false;
    for (const QChar c : text) {
        // A message's own line breaks and tabs (libpq's "...refused\n\tIs the
        // server running...") fold to one space: the field stays one line.
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == u'\v' || c == u'\f') {
            // A break before any text asks for no space, so it adds nothing in front.
            pendingSpace = !plain.isEmpty();
            continue;
        }
        // A space already standing before the break is not doubled.
        if (pendingSpace && !plain.endsWith(u' '))
            plain += u' ';
        pendingSpace = false;
        // Other control characters, such as escape, would act on the terminal; each becomes the
        // replacement character, so it can be seen that something stood there.
        plain += c.category() == QChar::Other_Control ? QChar(QChar::ReplacementCharacter) : c;
    }
    return plain;
}

// The switch has no default, which lets a compiler warn when an outcome without a case is added.
// The words also serve as keys in summaryJson(), so rewording one changes the JSON.
QString outcomeName(DataSetResult::Outcome outcome) {
    switch (outcome) {
    case DataSetResult::Outcome::Planned:
        return QStringLiteral("planned");
    case DataSetResult::Outcome::Done:
        return QStringLiteral("done");
    case DataSetResult::Outcome::Skipped:
        return QStringLiteral("skipped");
    case DataSetResult::Outcome::NotBegun:
        return QStringLiteral("not begun");
    case DataSetResult::Outcome::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QString reportName(const std::optional<copy::ReportAction>& report) {
    // No action decided gives an empty text, which the JSON shows as "" and not as null.
    if (!report)
        return {};
    switch (*report) {
    case copy::ReportAction::Copy:
        return QStringLiteral("copy");
    case copy::ReportAction::NoFolder:
        return QStringLiteral("no-folder");
    case copy::ReportAction::NoSource:
        break;
    }
    return QStringLiteral("no-source");
}

QJsonObject resultJson(const DataSetResult& r) {
    // Not begun: nothing was read of it.
    if (r.outcome == DataSetResult::Outcome::NotBegun)
        return QJsonObject{{QStringLiteral("name"), r.name},
                           {QStringLiteral("path"), r.path},
                           {QStringLiteral("dictionary"), r.dictionary},
                           {QStringLiteral("outcome"), outcomeName(r.outcome)},
                           {QStringLiteral("message"), r.message},
                           {QStringLiteral("backup"), QJsonValue::Null},
                           {QStringLiteral("sameAs"), orNull(r.sameAs)}};
    // Here drift means columns whose type differs from the wanted one, and it goes out as
    // columnsOfOtherType. The key named drift further down is something else: the comparison of
    // the layout rows with the master.
    QJsonArray drift;
    for (const copy::ColumnDrift& d : r.plan.columns.ofOtherType)
        drift.append(QJsonObject{{QStringLiteral("name"), d.name},
                                 {QStringLiteral("have"), d.have},
                                 {QStringLiteral("want"), d.want}});
    QJsonObject object{
        {QStringLiteral("name"), r.name},
        {QStringLiteral("path"), r.path},
        {QStringLiteral("dictionary"), r.dictionary},
        {QStringLiteral("columnsToAdd"), QJsonArray::fromStringList(r.plan.columns.toAdd)},
        {QStringLiteral("columnsOfOtherType"), drift},
        {QStringLiteral("screenExists"), r.plan.screenExists},
        {QStringLiteral("rowsNow"), r.plan.rowsNow},
        {QStringLiteral("rowsFromMaster"), r.plan.rowsFromMaster},
        {QStringLiteral("drift"), driftJson(r.plan.drift)},
        {QStringLiteral("report"), reportName(r.plan.report)},
        {QStringLiteral("outcome"), outcomeName(r.outcome)},
        {QStringLiteral("message"), r.message},
        {QStringLiteral("backup"), orNull(r.backup)},
        {QStringLiteral("sameAs"), orNull(r.sameAs)}};
    // An optional list: when present but empty it is written as [], saying that no column was
    // added, while an absent one leaves the key out.
    if (r.columnsAdded)
        object[QStringLiteral("columnsAdded")] = QJsonArray::fromStringList(*r.columnsAdded);
    if (!r.installedBy.isEmpty())
        object[QStringLiteral("installedByRun")] = r.installedBy;
    // The undo has an outcome of its own, nested here, so the outcome above remains that of the
    // data set.
    if (r.undone)
        object[QStringLiteral("undone")] = undoneJson(*r.undone);
    return object;
}

QJsonObject listJson(const copy::DataSetEntry& entry, bool dictionary,
                     const InstalledScreens* screens, const QString& message) {
    QJsonObject object{{QStringLiteral("name"), entry.name},
                       {QStringLiteral("path"), entry.folder.shownPath()},
                       {QStringLiteral("dictionary"), dictionary},
                       {QStringLiteral("message"), message}};
    // A null pointer means the screens could not be read. Then screens and drift are null,
    // installedBy is left out, and the message tells why.
    if (screens) {
        object[QStringLiteral("screens")] =
            QJsonObject{{QStringLiteral("ub"), typeNames(screens->ub)},
                        {QStringLiteral("ambulance"), typeNames(screens->ambulance)}};
        object[QStringLiteral("drift")] = QJsonObject{
            {QStringLiteral("ub"), typeDrift(screens->ub, screens->ubDrift)},
            {QStringLiteral("ambulance"), typeDrift(screens->ambulance, screens->ambulanceDrift)},
            {QStringLiteral("notCompared"), orNull(screens->notCompared)}};
        QJsonObject installedBy;
        // Copied with the history's own keys, the screen and type joined by a space, the same that
        // typeText() looks up.
        for (auto it = screens->installedBy.cbegin(); it != screens->installedBy.cend(); ++it)
            installedBy[it.key()] = it.value();
        object[QStringLiteral("installedBy")] = installedBy;
    } else {
        object[QStringLiteral("screens")] = QJsonValue::Null;
        object[QStringLiteral("drift")] = QJsonValue::Null;
    }
    return object;
}

// The key backup holds the folder passed in, while backupsRestored lists what was put back, which
// can be more than that one. A restore knows only two outcomes, taken from ok.
QJsonObject restoreJson(const backup::RestoreResult& r, const QString& backupFolder) {
    QJsonObject object{
        {QStringLiteral("name"), r.dataSetName},
        {QStringLiteral("path"), r.folder},
        {QStringLiteral("dictionary"), r.dictionary},
        {QStringLiteral("restored"), QJsonArray::fromStringList(r.restored)},
        {QStringLiteral("report"), r.report},
        {QStringLiteral("outcome"),
         outcomeName(r.ok ? DataSetResult::Outcome::Done : DataSetResult::Outcome::Failed)},
        {QStringLiteral("message"), r.message},
        {QStringLiteral("backup"), backupFolder},
        {QStringLiteral("backupsRestored"), QJsonArray::fromStringList(r.backupsRestored)}};
    // A forced restore's backup of what it replaced.
    if (!r.savedBefore.isEmpty())
        object[QStringLiteral("savedBefore")] = r.savedBefore;
    return object;
}

QString resultText(const DataSetResult& r, bool everyColumn) {
    QStringList drift;
    for (const copy::ColumnDrift& d : r.plan.columns.ofOtherType)
        drift << QStringLiteral("%1 is %2 here, %3 in the list").arg(d.name, d.have, d.want);
    QString text = plainText(r.name) + u'\n';
    text += reportField("folder:", plainText(r.path));
    text += reportField("dictionary:", yesNo(r.dictionary));
    // Made before the early return because both forms of the block end with it: the short one for
    // a data set not begun and the full one.
    const QString outcome = outcomeName(r.outcome);
    const QString outcomeLine = reportField(
        "outcome:",
        r.message.isEmpty() ? outcome : outcome + QStringLiteral(": ") + plainText(r.message));
    // Not begun: nothing was read of it.
    if (r.outcome == DataSetResult::Outcome::NotBegun) {
        if (!r.sameAs.isEmpty())
            text += reportField("same data set as:", plainText(r.sameAs));
        // The extra line break leaves a blank line between this block and the next.
        return text + outcomeLine + u'\n';
    }
    text += reportField("columns to add:", someNames(r.plan.columns.toAdd, everyColumn));
    text +=
        reportField("columns of other type:",
                    drift.isEmpty() ? QStringLiteral("none") : drift.join(QStringLiteral("; ")));
    // A list that is present but empty prints "none"; without a list there is no line at all.
    if (r.columnsAdded)
        text += reportField("columns added:", someNames(*r.columnsAdded, everyColumn));
    QString screen = r.plan.screenExists
                         ? QStringLiteral("installed, %1 layout rows").arg(r.plan.rowsNow)
                         : QStringLiteral("not installed");
    // The comparison continues the same field: "installed, 40 layout rows, matches the master".
    if (r.plan.drift)
        screen += QStringLiteral(", ") + driftText(*r.plan.drift);
    text += reportField("screen:", screen);
    if (!r.installedBy.isEmpty())
        text += reportField("installed by run:", r.installedBy);
    text += reportField("rows from the master:", QString::number(r.plan.rowsFromMaster));
    text += reportField("report file:", reportName(r.plan.report));
    if (!r.backup.isEmpty())
        text += reportField("backup:", plainText(r.backup));
    if (!r.sameAs.isEmpty())
        text += reportField("same data set as:", plainText(r.sameAs));
    text += outcomeLine;
    // Follows the outcome line, so a reader sees first what happened to the data set and then what
    // became of undoing it. The tables are named only when at least one was restored.
    if (r.undone) {
        if (!r.undone->restored.isEmpty())
            text += reportField("tables restored:", r.undone->restored.join(u", "));
        text += reportField("undone:", outcomeName(r.undone->ok ? DataSetResult::Outcome::Done
                                                                : DataSetResult::Outcome::Failed) +
                                           QStringLiteral(": ") + plainText(r.undone->message));
    }
    return text + u'\n';
}

QString listText(const copy::DataSetEntry& entry, bool dictionary, const InstalledScreens* screens,
                 const QString& message) {
    QString text = plainText(entry.name) + u'\n';
    text += reportField("folder:", plainText(entry.folder.shownPath()));
    text += reportField("dictionary:", yesNo(dictionary));
    // Readable screens give one field for each of the two; otherwise a single field with the
    // reason stands in their place.
    if (screens) {
        // The last argument must be the word the history uses in its keys, not the label shown, or
        // the installing run would not be found.
        text += reportField("Institutional UB:",
                            typeText(screens->ub, screens->ubDrift, screens->notCompared,
                                     screens->installedBy, QStringLiteral("ub")));
        text += reportField("Ambulance:", typeText(screens->ambulance, screens->ambulanceDrift,
                                                   screens->notCompared, screens->installedBy,
                                                   QStringLiteral("ambulance")));
    } else {
        text += reportField("screens:", QStringLiteral("unreadable: ") + plainText(message));
    }
    return text + u'\n';
}

QString restoreText(const backup::RestoreResult& r, const QString& backupFolder) {
    // A result without a data set's name is headed by the backup folder instead, so the block
    // still says what it is about. Unlike the other blocks, this one ends without a blank line.
    QString text = plainText(r.dataSetName.isEmpty() ? backupFolder : r.dataSetName) + u'\n';
    text += reportField("folder:", plainText(r.folder));
    // When several backups were put back, the last in the list is this folder itself, so the field
    // after this one leaves that entry out.
    text += reportField("backup:", plainText(backupFolder));
    // --with-later: the later backups, put back before it, newest first.
    if (r.backupsRestored.size() > 1)
        text += reportField(
            "later ones first:",
            plainText(
                r.backupsRestored.mid(0, r.backupsRestored.size() - 1).join(QStringLiteral(", "))));
    text += reportField("tables restored:",
                        r.restored.isEmpty() ? QStringLiteral("none") : r.restored.join(u", "));
    text += reportField("report file:", r.report);
    if (!r.savedBefore.isEmpty())
        text += reportField("saved before:", plainText(r.savedBefore));
    // The message is added even when it is empty, unlike in resultText(), where the colon then
    // goes too.
    text += reportField("outcome:", outcomeName(r.ok ? DataSetResult::Outcome::Done
                                                     : DataSetResult::Outcome::Failed) +
                                        QStringLiteral(": ") + plainText(r.message));
    return text;
}

QString summaryText(const OutcomeCounts& counts, int notBegun, int entries,
                    const QString& stopped) {
    // The counts do not include data sets not begun, so these are added to give the whole. With 3
    // done, 1 failed, 2 not begun and 7 entries the text is "6 data sets (7 entries): 3 done, 1
    // failed, 2 not begun".
    const int dataSets = counts.total() + notBegun;
    QString text =
        dataSets == 1 ? QStringLiteral("1 data set") : QStringLiteral("%1 data sets").arg(dataSets);
    // The entries are mentioned only when their number differs from that of the data sets.
    if (entries != dataSets)
        text += QStringLiteral(" (%1 entries)").arg(entries);
    if (!stopped.isEmpty())
        text += QStringLiteral(", ") + stopped;
    QStringList said;
    // An outcome that did not occur is left out. Those not begun are no part of this table and
    // follow last, from their own number.
    for (const auto outcome : outcomes) {
        if (const int n = counts.of(outcome); n > 0)
            said << QStringLiteral("%1 %2").arg(n).arg(outcomeName(outcome));
    }
    if (notBegun > 0)
        said << QStringLiteral("%1 %2").arg(notBegun).arg(
            outcomeName(DataSetResult::Outcome::NotBegun));
    // With nothing to count, the colon goes as well.
    return text + (said.isEmpty() ? QString() : QStringLiteral(": ") + said.join(u", ")) + u'\n';
}

QJsonObject summaryJson(const OutcomeCounts& counts, int notBegun, int entries) {
    QJsonObject summary{{QStringLiteral("total"), counts.total() + notBegun},
                        {QStringLiteral("entries"), entries},
                        {QStringLiteral("notBegun"), notBegun}};
    // Outcomes of 0 are written too, so a script finds the same keys after each run.
    for (const auto outcome : outcomes)
        summary[outcomeName(outcome)] = counts.of(outcome);
    return summary;
}

// An empty text and a missing one are the same in the results, and null states that plainly in the
// JSON.
QJsonValue orNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QString reportField(const char* label, const QString& value, int indent) {
    // The negative width pads the label on the right, and the indent is taken off it, so values
    // begin in the same column at any indent: with 2, the label fills 22 and the sum stays 24. A
    // longer label is not cut but pushes its value along. The value is filled in last, so a "%1"
    // within a path is not taken for a placeholder.
    return QString(indent, u' ') +
           QStringLiteral("%1 %2\n").arg(QLatin1String(label), -(24 - indent)).arg(value);
}

QString typeName(int type) {
    // The number must be that of a ScreenType, as the cast checks nothing. The word returned
    // appears in the text, as a JSON key and within the keys of installedBy, so these have to
    // agree.
    return backup::backupfolder::screenTypeName(base::product::ScreenType(type));
}

} // namespace cli::terminal
