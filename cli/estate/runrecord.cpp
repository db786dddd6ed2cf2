/*
 * Turns the header and the data set parts of a run's record into compact JSON and reads them back
 * with checks. Writing cuts long texts and puts one format text into each object. Reading goes
 * through objectOf() for size, syntax and format, then through the field checks, and gives only a
 * reason when one of them fails. A part is checked against a run id and a number of data sets
 * passed in, so the header, which holds that number, has to be read before the parts. The counts
 * are worked out from the parts that were read.
 */
#include "cli/estate/runrecord.h"
#include "cli/terminal/output.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli::estate {

namespace {

// Written into the header and into each data set's part, and compared when either is read:
// changing this text makes the records already kept unreadable to objectOf().
const QString format = QStringLiteral("copy-custom-data-run 1");

// Texts from the estate (names, paths, engine messages) are kept whole up
// to a length no real one reaches, so that every part stays within its
// size, however its characters are escaped.
constexpr qsizetype longestText = 4000;

// A text of 4000 characters stays as it is; one of 4001 becomes 4003 long, the dots showing the
// cut. JSON takes at most six bytes for a UTF-16 unit, so the five texts cut in a data set's part
// come to at most 5 x 4003 x 6 = 120090 bytes, under the 262144 of largestPart.
QString kept(const QString& text) {
    return text.size() > longestText ? text.left(longestText) + QStringLiteral("...") : text;
}

// The object BYTES holds, of this program's format, read within LIMIT.
std::optional<QJsonObject> objectOf(const QByteArray& bytes, qint64 limit, QString* why) {
    // The size comes first, so that bytes over the limit are refused without being parsed.
    if (bytes.size() > limit) {
        *why = QStringLiteral("it is larger than a run's record can be");
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *why = QStringLiteral("it is not JSON (%1)").arg(error.errorString());
        return std::nullopt;
    }
    // An object without the field is refused here too: a missing value is undefined, which equals
    // no string.
    if (document.object().value(QStringLiteral("format")) != format) {
        *why = QStringLiteral("it is not a part of a run's record of this program");
        return std::nullopt;
    }
    return document.object();
}

// A field that must be a text, or null for an empty one.
bool text(const QJsonObject& object, const char* key, QString* value, bool nullable = true) {
    // On a null or missing field *value keeps what the caller had in it, an empty string in the
    // uses here. A number or an object is refused either way. An empty text passes even when
    // NULLABLE is false, so a caller that needs some content tests for it itself, as
    // RunPart::fromJson() does for the path.
    const QJsonValue field = object.value(QLatin1String(key));
    if (field.isString()) {
        *value = field.toString();
        return true;
    }
    return nullable && (field.isNull() || field.isUndefined());
}

// A missing flag reads as false. One that is there has to be a JSON true or false: 1 or "true"
// gets the whole header refused.
bool flag(const QJsonObject& object, const char* key, bool* value) {
    const QJsonValue field = object.value(QLatin1String(key));
    *value = field.toBool();
    return field.isBool() || field.isUndefined();
}

} // namespace

QByteArray RunHeader::toJson() const {
    // An unset jobs is written as null, which fromJson() takes as not given; 0 would be refused
    // there.
    QJsonObject object{{QStringLiteral("format"), format},
                       {QStringLiteral("run"), run},
                       {QStringLiteral("started"), started},
                       {QStringLiteral("user"), kept(user)},
                       {QStringLiteral("host"), kept(host)},
                       {QStringLiteral("screen"), screen},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("all"), all},
                       {QStringLiteral("names"), QJsonArray::fromStringList(names)},
                       {QStringLiteral("replace"), replace},
                       {QStringLiteral("noBackup"), noBackup},
                       {QStringLiteral("allOrNone"), allOrNone},
                       {QStringLiteral("jobs"), jobs ? QJsonValue(*jobs) : QJsonValue()},
                       {QStringLiteral("dataSets"), dataSets},
                       {QStringLiteral("ended"), terminal::orNull(ended)},
                       {QStringLiteral("interruptedBy"), terminal::orNull(interruptedBy)},
                       {QStringLiteral("undone"), undone}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The fields are filled in while they are checked, and the verdict is gathered in ok. A header
// filled halfway does not get out, as a failed check ends in nullopt.
std::optional<RunHeader> RunHeader::fromJson(const QByteArray& bytes, QString* why) {
    const std::optional<QJsonObject> object = objectOf(bytes, largestHeader, why);
    if (!object)
        return std::nullopt;
    RunHeader header;
    const QJsonValue count = object->value(QStringLiteral("dataSets"));
    const QJsonValue jobs = object->value(QStringLiteral("jobs"));
    const QJsonValue names = object->value(QStringLiteral("names"));
    // The chain stops at the first check that fails. toInteger(-1) gives -1 for a number that is
    // not whole, so 2.5 data sets fail the lower bound, and the upper bound keeps the later
    // conversion to int in range.
    bool ok =
        text(*object, "run", &header.run, false) && terminal::isRunId(header.run) &&
        text(*object, "started", &header.started, false) && text(*object, "user", &header.user) &&
        text(*object, "host", &header.host) && text(*object, "screen", &header.screen) &&
        text(*object, "type", &header.type) && text(*object, "ended", &header.ended) &&
        text(*object, "interruptedBy", &header.interruptedBy) &&
        flag(*object, "all", &header.all) && flag(*object, "replace", &header.replace) &&
        flag(*object, "noBackup", &header.noBackup) &&
        flag(*object, "allOrNone", &header.allOrNone) && flag(*object, "undone", &header.undone) &&
        count.isDouble() && count.toInteger(-1) >= 0 && count.toInteger(-1) <= 10'000'000 &&
        (jobs.isNull() || jobs.isUndefined() || jobs.toInteger(-1) > 0) &&
        (names.isArray() || names.isUndefined());
    // A missing list gives an empty array and no turns of the loop. One entry that is not a string
    // spoils the header, whatever the others are.
    for (const QJsonValue& name : names.toArray()) {
        ok = ok && name.isString();
        header.names << name.toString();
    }
    if (!ok) {
        *why = QStringLiteral("its fields are not those of a run's record");
        return std::nullopt;
    }
    header.dataSets = int(count.toInteger());
    // Past the checks jobs is a number, null or missing; the last two leave the optional empty.
    if (jobs.isDouble())
        header.jobs = int(jobs.toInteger());
    return header;
}

// The options come in the order of the tests below, whatever order they were typed in, and the
// data set names are left out. With all, replace and 4 jobs set the text is "--all --replace
// --jobs 4"; with none set it is empty.
QString RunHeader::optionsText() const {
    QStringList options;
    if (all)
        options << QStringLiteral("--all");
    if (replace)
        options << QStringLiteral("--replace");
    if (noBackup)
        options << QStringLiteral("--no-backup");
    if (allOrNone)
        options << QStringLiteral("--all-or-none");
    if (jobs)
        options << QStringLiteral("--jobs %1").arg(*jobs);
    return options.join(u' ');
}

// These texts are stored as well as shown: RunPart::fromJson() finds the outcome by comparing with
// them. They must stay distinct, and changing one makes the parts that hold the earlier text
// unreadable.
QString undoOutcomeName(RunUndo::Outcome outcome) {
    // There is no default, so a compiler can warn of an outcome left out here. Refused leaves by
    // break, and the last return gives a value on each path.
    switch (outcome) {
    case RunUndo::Outcome::Restored:
        return QStringLiteral("restored");
    case RunUndo::Outcome::AlreadyRestored:
        return QStringLiteral("already restored");
    case RunUndo::Outcome::Refused:
        break;
    }
    return QStringLiteral("refused");
}

// Stored and matched in the same way as the outcome names. A new state also has to go into the
// list fromJson() tries, or parts in that state are refused when read.
QString stateName(RunPart::State state) {
    switch (state) {
    case RunPart::State::AtWork:
        return QStringLiteral("at work");
    case RunPart::State::Done:
        return QStringLiteral("done");
    case RunPart::State::Skipped:
        return QStringLiteral("skipped");
    case RunPart::State::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QByteArray RunPart::toJson() const {
    QJsonObject object{{QStringLiteral("format"), format},
                       {QStringLiteral("run"), run},
                       {QStringLiteral("index"), index},
                       {QStringLiteral("name"), kept(name)},
                       {QStringLiteral("path"), kept(path)},
                       {QStringLiteral("state"), stateName(state)},
                       {QStringLiteral("backup"), terminal::orNull(kept(backup))},
                       {QStringLiteral("message"), kept(message)}};
    // The field is left out when no undo ran. A null in its place would be refused by fromJson(),
    // which accepts either no field or an object.
    if (undo)
        object[QStringLiteral("undo")] =
            QJsonObject{{QStringLiteral("outcome"), undoOutcomeName(undo->outcome)},
                        {QStringLiteral("when"), undo->when},
                        {QStringLiteral("message"), kept(undo->message)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RunPart> RunPart::fromJson(const QByteArray& bytes, const QString& run, int dataSets,
                                         QString* why) {
    const std::optional<QJsonObject> object = objectOf(bytes, largestPart, why);
    if (!object)
        return std::nullopt;
    RunPart part;
    QString state;
    const QJsonValue index = object->value(QStringLiteral("index"));
    // A part of another run is refused by its run id. The index has to lie below DATASETS: with 3
    // data sets 0 to 2 pass and 3 does not. With one part per index, a record then holds no more
    // parts than data sets, and notBegun() does not fall below zero.
    bool ok = text(*object, "run", &part.run, false) && part.run == run && index.isDouble() &&
              index.toInteger(-1) >= 0 && index.toInteger(-1) < dataSets &&
              text(*object, "name", &part.name, false) &&
              text(*object, "path", &part.path, false) && !part.path.isEmpty() &&
              text(*object, "state", &state, false) && text(*object, "backup", &part.backup) &&
              text(*object, "message", &part.message);
    // This runs before the verdict is looked at; after a failed check the value is dropped with
    // the part.
    part.index = int(index.toInteger());
    bool known = false;
    // An unknown text has to be noticed, since part.state would otherwise stay at its default and
    // the data set would pass for one at work.
    for (const auto s : {State::AtWork, State::Done, State::Skipped, State::Failed}) {
        if (state == stateName(s)) {
            part.state = s;
            known = true;
        }
    }
    ok = ok && known;
    // A part already refused skips this step, and a part without the field keeps an empty undo.
    if (const QJsonValue undo = object->value(QStringLiteral("undo")); ok && !undo.isUndefined()) {
        RunUndo said;
        QString outcome;
        const QJsonObject fields = undo.toObject();
        ok = undo.isObject() && text(fields, "outcome", &outcome, false) &&
             text(fields, "when", &said.when) && text(fields, "message", &said.message);
        // Outcome has Refused as its default, so a text that matches no name is tracked apart and
        // gets the part refused instead of passing for a refused undo.
        bool named = false;
        for (const auto o : {RunUndo::Outcome::Restored, RunUndo::Outcome::AlreadyRestored,
                             RunUndo::Outcome::Refused}) {
            if (outcome == undoOutcomeName(o)) {
                said.outcome = o;
                named = true;
            }
        }
        ok = ok && named;
        part.undo = said;
    }
    if (!ok) {
        *why = QStringLiteral("its fields are not those of a data set's part of run %1").arg(run);
        return std::nullopt;
    }
    return part;
}

// A data set never begun has no part, so it is counted in no state; notBegun() covers it.
int RunRecord::count(RunPart::State state) const {
    int n = 0;
    for (const RunPart& part : parts)
        n += part.state == state ? 1 : 0;
    return n;
}

// A data set found put back already counts like one put back now. Four parts with the undos
// Restored, AlreadyRestored, Refused and none give 2.
int RunRecord::restored() const {
    int n = 0;
    for (const RunPart& part : parts)
        n += part.undo && part.undo->outcome != RunUndo::Outcome::Refused ? 1 : 0;
    return n;
}

} // namespace cli::estate
