/*
 * Lists the backups of one data set, from its Backup folder or from the schemas of a database
 * server, and works out which later ones still stand over a chosen one. A backup's name is parsed
 * into a Place, a time stamp with a number, and both listings sort by it, oldest first. The search
 * for later backups relies on that order and takes an index into the same list. Problems with a
 * single folder backup are recorded in its entry, so that one bad backup does not end the listing.
 */
#include "backup/backuphistory.h"

#include "backup/backupcheck.h"
#include "backup/backupfolder.h"
#include "backup/restorerefusal.h"
#include "backup/serverschema.h"
#include "engine/engineerror.h"

#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace backup {

namespace backuphistory {

namespace {

// Written by markText() and looked up by markIn(); with another key, marks already on the disk
// would read as absent.
const QString restoredKey = QStringLiteral("restored");

// Larger than any mark this program writes.
constexpr qint64 largestMark = 4096;

// A name without a suffix has number 1, so a written suffix starts at 2, as makeBackupFolder()
// gives them; "-0" and "-1" are refused. The patterns allow six digits at most, which fit an int.
std::optional<Place> placeOf(const QRegularExpressionMatch& match) {
    if (!match.hasMatch())
        return std::nullopt;
    Place place{match.captured(1), 1};
    if (match.hasCaptured(2)) {
        bool ok = false;
        place.number = match.captured(2).toInt(&ok);
        if (!ok || place.number < 2)
            return std::nullopt;
    }
    return place;
}

// When the mark beside a backup's manifest says a restore put it back;
// empty when there is none, or none that reads as one.
QString markIn(const QString& folder) {
    const QString path = QDir(folder).filePath(markFile);
    const QFileInfo info(path);
    QFile file(path);
    if (info.isSymLink() || !info.isFile() || info.size() > largestMark ||
        !file.open(QIODevice::ReadOnly))
        return {};
    // Text that does not parse gives a null document, then an empty object, then an empty string,
    // so a damaged mark reads as no mark without any error.
    return QJsonDocument::fromJson(file.readAll()).object().value(restoredKey).toString();
}

// Where a manifest's time places a backup whose name says nothing.
Place createdPlace(const std::optional<BackupManifest>& manifest) {
    // A missing manifest or an unreadable time leaves the date invalid, and the stamp is then
    // empty. A valid one gets the form used in folder names, so that the two can be compared.
    const QDateTime created =
        manifest ? QDateTime::fromString(manifest->created, Qt::ISODate) : QDateTime();
    return {created.isValid() ? created.toString(QStringLiteral("yyyyMMdd-HHmmss")) : QString(), 1};
}

// Two places are taken as equal when neither is less than the other. The name then decides, so the
// result does not depend on the order in which the entries were found.
void sortByPlace(QList<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.place < b.place || (!(b.place < a.place) && a.name < b.name);
    });
}

} // namespace

// The pattern is anchored at both ends: a stamp followed by "-3" gives number 3, but "-3-old" is
// no match.
std::optional<Place> folderPlace(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^copy-custom-data-([0-9]{8}-[0-9]{6})(?:-([0-9]{1,6}))?$"));
    return placeOf(pattern.match(name));
}

// The prefix is set as soon as the pattern matches, even if the number is then refused, so it
// means something only when a place is returned. Pass null when it is not wanted.
std::optional<Place> schemaPlace(const QString& name, QString* prefix) {
    static const QRegularExpression pattern(
        QStringLiteral("^(.+)_backup_([0-9]{8}_[0-9]{6})(?:_([0-9]{1,6}))?$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    if (prefix)
        *prefix = match.captured(1);
    Place place{match.captured(2), 1};
    if (match.hasCaptured(3)) {
        bool ok = false;
        place.number = match.captured(3).toInt(&ok);
        if (!ok || place.number < 2)
            return std::nullopt;
    }
    return place;
}

QList<Entry> ofFolder(const QString& dataFolder) {
    const QString backups = QDir(dataFolder).filePath(QStringLiteral("Backup"));
    const QFileInfo folder(backups);
    if (folder.isSymLink() || !folder.isDir())
        return {};
    QList<Entry> entries;
    // A link there is no backup of this data set's, whatever it leads to.
    for (const QString& name :
         QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const std::optional<Place> named = folderPlace(name);
        Entry entry;
        entry.name = name;
        entry.path = QDir(backups).filePath(name);
        const QFileInfo manifest(QDir(entry.path).filePath(BackupManifest::fileName));
        // exists() follows links and is false for one that leads nowhere. The second test sends
        // such a folder on to locateBackup(), which refuses it, and does not treat it as having no
        // manifest.
        if (!manifest.exists() && !manifest.isSymLink()) {
            // A folder of someone else's, or a Copy's cut short before it
            // changed anything.
            if (!named)
                continue;
            entry.kind = Entry::Kind::NotABackup;
            entry.place = *named;
            entry.problem =
                QStringLiteral("Not a backup: it holds no %1.").arg(BackupManifest::fileName);
            entries << entry;
            continue;
        }
        try {
            const LocatedBackup located = locateBackup(entry.path);
            entry.path = located.folder;
            // Stored before the data set is compared, because the handler below tells the cases
            // apart by it: a refusal with no manifest stored means damaged, and one with it means
            // the backup belongs to another data set.
            entry.manifest = located.manifest;
            requireSameDataSet(located);
            entry.manifest->restored = markIn(located.folder);
        } catch (const BackupRefused& refused) {
            entry.problem = refused.reason;
            entry.kind = entry.manifest ? Entry::Kind::Foreign : Entry::Kind::Damaged;
        }
        // Neither the name nor a readable manifest ties this folder to the program, so it is left
        // out and not reported as damaged.
        if (!named && !entry.manifest)
            continue;
        entry.place = named ? *named : createdPlace(entry.manifest);
        entries << entry;
    }
    sortByPlace(entries);
    return entries;
}

QStringList backupSchemaNames(engine::ServerSchemas& server, const QString& schema) {
    // A schema whose backups' names never cut it short asks for the names
    // that begin with its own (through the index of names): with a backup
    // of each of thousands of schemas in the database, asking for every
    // backup for each data set would read them all.
    const QString own = schema + QStringLiteral("_backup_");
    // The longest ending has 30 characters: 8 for "_backup_" and 22 for the stamp and number. If
    // the limit is 63, a schema name of up to 33 bytes is never cut. Bytes are counted, so letters
    // outside ASCII take more room.
    const bool neverCut =
        (own + QStringLiteral("YYYYMMDD_HHMMSS_NNNNNN")).toUtf8().size() <= server.longestName();
    return neverCut ? server.schemaNames(own, true)
                    : server.schemaNames(QStringLiteral("_backup_"));
}

QList<Entry> onServer(engine::ServerSchemas& server, const engine::ServerSchema& dataSet) {
    QList<Entry> entries;
    for (const QString& name : backupSchemaNames(server, dataSet.schema)) {
        QString prefix;
        // A shortened name keeps only the beginning of the schema's name, so a prefix is enough
        // here. For the schema "northwest", a backup of "north" passes as well, and the manifest's
        // own schema settles it below.
        if (!schemaPlace(name, &prefix) || !dataSet.schema.startsWith(prefix))
            continue;
        Entry entry;
        entry.name = name;
        entry.place = *schemaPlace(name);
        engine::ServerSchema where = dataSet;
        where.schema = name;
        entry.path = where.folder();
        const std::optional<BackupManifest> manifest = serverschema::readManifest(server, name);
        if (!manifest) {
            // Most likely the backup of another schema whose name begins alike.
            continue;
        }
        entry.manifest = manifest;
        // Backups of other schemas are dropped here, whereas the folder listing keeps them as
        // foreign. The database is compared only when the manifest records it.
        if (manifest->schema != dataSet.schema ||
            (manifest->recordsPlace() && manifest->database != dataSet.database))
            continue;
        // Unlike a damaged entry of the folder listing, one marked here keeps its manifest, so
        // laterStanding() still follows the backups it names.
        if (!manifest->isKnownFormat()) {
            entry.kind = Entry::Kind::Damaged;
            entry.problem =
                QStringLiteral("Not a backup of copy-custom-data-cli: %1").arg(entry.path);
        } else if (!manifest->complete) {
            entry.kind = Entry::Kind::Damaged;
            entry.problem = QStringLiteral("The backup is incomplete: its manifest table in %1 "
                                           "has no completion mark")
                                .arg(entry.path);
        }
        entries << entry;
    }
    sortByPlace(entries);
    return entries;
}

// Accepts a path or a bare name and gives -1 when neither is found. Paths of readable folder
// backups have their links resolved, so a path given through a link matches only after it is
// resolved too.
int indexOf(const QList<Entry>& history, const QString& path) {
    for (int i = 0; i < history.size(); ++i) {
        if (history.at(i).path == path || history.at(i).name == path)
            return i;
    }
    return -1;
}

// Returns indexes newest first, working on a copy of the standing flags. Say target is 0, entries
// 1 and 3 stand, 2 does not, and 3 names 2 in restoreOf. Visiting 3 makes 2 stand again, so the
// result is 3, 2, 1. Walking from the oldest would pass 2 before 3 could bring it back. A target
// of -1 covers the whole history.
QList<int> laterStanding(const QList<Entry>& history, int target) {
    QList<bool> standing;
    for (const Entry& entry : history)
        standing << entry.standing();
    QList<int> later;
    for (int i = int(history.size()) - 1; i > target; --i) {
        const Entry& entry = history.at(i);
        if (entry.kind == Entry::Kind::Foreign || entry.kind == Entry::Kind::NotABackup ||
            !standing.at(i))
            continue;
        later << i;
        if (!entry.manifest)
            continue;
        for (const QString& name : entry.manifest->restoreOf) {
            // Only entries before this one are changed, as the later ones have already been
            // visited.
            for (int j = 0; j < i; ++j) {
                if (history.at(j).name == name)
                    standing[j] = true;
            }
        }
    }
    return later;
}

// The text must stay within largestMark, or markIn() would ignore it; a single key with a time is
// far below that.
QByteArray markText() {
    return QJsonDocument(
               QJsonObject{{restoredKey, QDateTime::currentDateTime().toString(Qt::ISODate)}})
        .toJson();
}

} // namespace backuphistory

} // namespace backup
