// copy-custom-data-cli backups: each data set's backups, newest first, and
// whether each can be restored now, in text or JSON.

#include "backup/backupsummary.h"
#include "cli/estate/commands.h"
#include "cli/estate/datasets.h"
#include "cli/terminal/console.h"
#include "cli/terminal/output.h"
#include "engine/servertrust.h"

#include <exception>
#include <optional>
#include <QFileInfo>
#include <QJsonArray>

namespace cli::estate {

namespace {

QString field(int indent, const char* label, const QString& value) {
    return terminal::reportField(label, value, indent);
}

// Turns the T between date and time into a space, for the text report; JSON keeps the value as
// recorded.
QString shownTime(const QString& iso) {
    return QString(iso).replace(u'T', u' ');
}

// "Institutional UB, case"; "not recorded" for a backup that does not say.
QString screenText(const backup::BackupSummary& backup) {
    // A backup that names no screen but lists restores was taken by a forced restore. This is
    // tested first, as it would otherwise read "not recorded".
    if (backup.screen.isEmpty() && !backup.restoreOf.isEmpty())
        return QStringLiteral("none: taken before a forced restore");
    // A screen word other than these two also reads "not recorded" here, while JSON passes the
    // word on as it is.
    const QString screen = backup.screen == u"ub"          ? QStringLiteral("Institutional UB")
                           : backup.screen == u"ambulance" ? QStringLiteral("Ambulance")
                                                           : QStringLiteral("not recorded");
    return backup.screenType.isEmpty() ? screen : screen + QStringLiteral(", ") + backup.screenType;
}

// One part for each kind of change the backup can put back, in a fixed order, joined by
// semicolons. A backup with columns and a report change gives "the columns added to ...; the
// report file ...".
QString undoesText(const backup::BackupSummary& backup) {
    QStringList parts;
    if (!backup.columnsAddedTo.isEmpty())
        parts << QStringLiteral("the columns added to ") + backup.columnsAddedTo;
    if (!backup.screenChange.isEmpty())
        parts << QStringLiteral("the screen ") + backup.screenChange;
    if (!backup.reportChange.isEmpty())
        parts << QStringLiteral("the report file ") + backup.reportChange;
    if (!backup.restoreOf.isEmpty())
        parts << QStringLiteral("the restore of ") + backup.restoreOf.join(QStringLiteral(", "));
    return parts.isEmpty() ? QStringLiteral("nothing") : parts.join(QStringLiteral("; "));
}

// The word for JSON, kept apart from the sentence restoreText makes, so that a script can compare
// it.
QString restoreWord(backup::BackupSummary::Restore restore) {
    switch (restore) {
    case backup::BackupSummary::Restore::Yes:
        return QStringLiteral("yes");
    case backup::BackupSummary::Restore::WithLater:
        return QStringLiteral("with-later");
    case backup::BackupSummary::Restore::No:
        break;
    }
    // Stands after the switch so that a value outside the three cases also gives "no".
    return QStringLiteral("no");
}

QString restoreText(const backup::BackupSummary& backup) {
    switch (backup.restore) {
    case backup::BackupSummary::Restore::Yes:
        return QStringLiteral("yes");
    case backup::BackupSummary::Restore::WithLater: {
        QStringList names;
        // File names alone keep the line short; JSON gives the full paths in withLater.
        for (const QString& later : backup.withLater)
            names << QFileInfo(later).fileName();
        return QStringLiteral("with --with-later, which first puts back ") +
               names.join(QStringLiteral(", "));
    }
    case backup::BackupSummary::Restore::No:
        break;
    }
    // The reason is a sentence of its own: after "no: " it goes on in
    // lower case, unless it begins with a name ("MWCCD has changed ...").
    QString reason = backup.reason;
    // Looks at the first two letters: "The table" becomes "the table", while "MWCCD has" stays,
    // its second letter being a capital. A first word of one letter stays as well, since a space
    // is not lower case. The size test keeps at(1) within the text.
    if (reason.size() > 1 && reason.at(0).isUpper() && reason.at(1).isLower())
        reason[0] = reason.at(0).toLower();
    return QStringLiteral("no: ") + reason;
}

// A null backups pointer means they could not be read, and message then says why; an empty list
// means there are none. The two must stay apart, since the first makes the command's status 1 and
// the second does not.
QString backupsText(const copy::DataSetEntry& entry, const QList<backup::BackupSummary>* backups,
                    const QString& message) {
    QString text = terminal::plainText(entry.name) + u'\n';
    text += field(2, "folder:", terminal::plainText(entry.folder.shownPath()));
    if (!backups) {
        text += field(2, "backups:", QStringLiteral("unreadable: ") + terminal::plainText(message));
        return text + u'\n';
    }
    if (backups->isEmpty())
        text += field(2, "backups:", QStringLiteral("none"));
    for (const backup::BackupSummary& backup : *backups) {
        text += field(2, "backup:", terminal::plainText(backup.path));
        // With no time recorded, the three lines that describe the backup are left out, but its
        // path and whether it can be restored are still told.
        if (!backup.taken.isEmpty()) {
            text += field(4, "taken:", terminal::plainText(shownTime(backup.taken)));
            text += field(4, "screen:", terminal::plainText(screenText(backup)));
            text += field(4, "undoes:", terminal::plainText(undoesText(backup)));
        }
        text += field(4, "restore now:", terminal::plainText(restoreText(backup)));
    }
    return text + u'\n';
}

// Carries the same facts as backupsText, but unworded: the recorded values, with the empty ones
// passed through orNull. The message key is there in every object, and is empty when the backups
// were read.
QJsonObject backupsJson(const copy::DataSetEntry& entry,
                        const QList<backup::BackupSummary>* backups, const QString& message) {
    QJsonObject object{{QStringLiteral("name"), entry.name},
                       {QStringLiteral("path"), entry.folder.shownPath()},
                       {QStringLiteral("message"), message}};
    if (!backups) {
        // Null for backups that could not be read, where a data set without any gets an empty
        // array.
        object[QStringLiteral("backups")] = QJsonValue::Null;
        return object;
    }
    QJsonArray list;
    for (const backup::BackupSummary& backup : *backups)
        list.append(QJsonObject{
            {QStringLiteral("backup"), backup.path},
            {QStringLiteral("taken"), terminal::orNull(backup.taken)},
            {QStringLiteral("screen"), terminal::orNull(backup.screen)},
            {QStringLiteral("type"), terminal::orNull(backup.screenType)},
            {QStringLiteral("undoes"),
             QJsonObject{
                 {QStringLiteral("columnsAddedTo"), terminal::orNull(backup.columnsAddedTo)},
                 {QStringLiteral("screen"), terminal::orNull(backup.screenChange)},
                 {QStringLiteral("report"), terminal::orNull(backup.reportChange)},
                 {QStringLiteral("restoreOf"), QJsonArray::fromStringList(backup.restoreOf)}}},
            {QStringLiteral("restored"), terminal::orNull(backup.restored)},
            {QStringLiteral("restore"), restoreWord(backup.restore)},
            {QStringLiteral("withLater"), QJsonArray::fromStringList(backup.withLater)},
            {QStringLiteral("reason"), backup.reason}});
    object[QStringLiteral("backups")] = list;
    return object;
}

} // namespace

// Finds the root, reads the list, chooses the data sets and reports on each in turn. A failure
// before the loop ends the command; a failure inside it costs that one data set its list, and the
// others are still reported.
int runBackups(const terminal::Arguments& a) {
    QList<copy::DataSetEntry> list;
    QList<copy::DataSetEntry> chosen;
    QStringList unknown;
    // Declared outside the try so that it lasts through the loop below, where the backups are
    // read.
    std::optional<engine::ChosenServer> chosenServer;
    try {
        const engine::Location root = rootDataFolder(a);
        chosenServer.emplace(root);
        list = readDataSetList(root);
        chosen = selectDataSets(list, a.names, a.all, &unknown);
    } catch (const std::exception& e) {
        return commandFailed(a, QString::fromUtf8(e.what()));
    }
    // One unknown name ends the command before anything is listed, even when the other names were
    // found.
    if (!unknown.isEmpty())
        return commandFailed(a, unknownNames(unknown, list));
    QJsonArray dataSets;
    int status = 0;
    for (const copy::DataSetEntry& entry : std::as_const(chosen)) {
        std::optional<QList<backup::BackupSummary>> backups;
        // A data set with no folder, or with a path that is refused, has its message from the
        // start, and its backups are then not looked for.
        QString message = entry.folder.isEmpty() ? copy::outcomeText(copy::CopyOutcome::NoDataPath)
                                                 : pathRefusal(entry);
        try {
            if (message.isEmpty())
                backups = backup::summarizeBackups(entry.folder);
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        // Status 1 sticks: a later data set that can be read does not set it back to 0.
        if (!backups)
            status = 1;
        const QList<backup::BackupSummary>* found = backups ? &*backups : nullptr;
        if (a.json)
            dataSets.append(backupsJson(entry, found, message));
        else if (!terminal::writeOut(backupsText(entry, found, message)))
            break;
    }
    return finishJson(a, dataSets, status);
}

} // namespace cli::estate
