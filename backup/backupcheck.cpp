/*
 * Tests a backup before a restore uses it, and refuses with an exception at the first rule that
 * fails. The location step runs first: it turns a path into a LocatedBackup, which the other
 * checks take as their input and leave unchanged. The data set check compares the place the
 * manifest records with the folder where the backup was found. The table and report checks then
 * find their file through one shared helper and compare its digest before they open it.
 */
#include "backup/backupcheck.h"

#include "backup/backupfolder.h"
#include "base/product.h"
#include "base/sha256.h"
#include "engine/engineerror.h"
#include "engine/tablefilereader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace backup {

namespace {

// Larger than any manifest this program writes, or any report it installs.
constexpr qint64 largestManifest = 1 << 20;
// The limits are 1048576 and 16777216 bytes, and a file of exactly that size still passes. Both
// kinds of file are read into memory whole, so the size is tested before the read.
constexpr qint64 largestReport = 16 << 20;

// A file of the backup folder's own: a plain name, no link, a file.
QString fileOfBackup(const QString& folder, const QString& name) {
    // "." and ".." hold no separator and need tests of their own. A name such as "../x" or "/x" is
    // stopped by the slash, which matters because filePath() returns an absolute name unchanged.
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') ||
        name.contains(u'\\'))
        refuseRestore(
            QStringLiteral("The backup's manifest names a file outside the backup: %1").arg(name));
    const QString path = QDir(folder).filePath(name);
    const QFileInfo info(path);
    // Asked before isFile(), which follows a link and would accept one that leads to a file.
    if (info.isSymLink())
        refuseRestore(QStringLiteral("The backup file is a link: %1").arg(path));
    if (!info.isFile())
        refuseRestore(
            QStringLiteral("The backup's manifest names a file it does not hold: %1").arg(name));
    return path;
}

// A digest missing or malformed is refused before, unless forced.
void requireDigest(const QString& path, const QString& digest) {
    // The file is hashed only when there is a well-formed digest to compare with; without one this
    // check passes and the later ones decide.
    if (BackupManifest::isFileDigest(digest) && base::fileSha256(path) != digest)
        refuseRestore(QStringLiteral("The backup file has changed since the backup was taken (its "
                                     "digest differs): %1")
                          .arg(path));
}

} // namespace

// Looks for links on the path as it was given, because the canonical path taken further down no
// longer shows them. The order also picks the message: the folder's place is settled before its
// manifest is read.
LocatedBackup locateBackup(const QString& backupFolder) {
    // cleanPath() drops a trailing slash. With "/d/Backup/b/" the parent taken below would
    // otherwise be "/d/Backup/b" itself and not "/d/Backup".
    const QFileInfo given(QDir::cleanPath(QFileInfo(backupFolder).absoluteFilePath()));
    if (given.isSymLink())
        refuseRestore(QStringLiteral("The backup folder is a link: %1").arg(backupFolder));
    const QString manifestFile = QDir(backupFolder).filePath(BackupManifest::fileName);
    if (!given.isDir() || !QFileInfo(manifestFile).isFile())
        refuseRestore(QStringLiteral("Not a backup folder: %1 holds no %2.")
                          .arg(backupFolder, BackupManifest::fileName));
    // Only the direct parent is tested. Links higher up the path are allowed, and are resolved in
    // the canonical path.
    if (QFileInfo(given.absolutePath()).isSymLink())
        refuseRestore(QStringLiteral("The Backup folder that holds the backup is a link: %1")
                          .arg(given.absolutePath()));
    LocatedBackup backup;
    backup.folder = given.canonicalFilePath();
    const QDir backups = QFileInfo(backup.folder).dir();
    if (backups.dirName().compare(QLatin1String("Backup"), Qt::CaseInsensitive) != 0)
        refuseRestore(
            QStringLiteral("Not a backup folder of copy-custom-data-cli: %1").arg(backupFolder));
    // For the backup "/d/Backup/b", backups is "/d/Backup" and this gives "/d", free of links
    // since it comes from the canonical path.
    backup.dataFolder = QFileInfo(backups.absolutePath()).absolutePath();

    const QFileInfo manifestInfo(manifestFile);
    QFile file(manifestFile);
    // The isFile() test above followed links, so a manifest that is a link to a real file gets
    // this far and has to be refused here.
    if (manifestInfo.isSymLink())
        refuseRestore(QStringLiteral("The backup's manifest is a link: %1").arg(manifestFile));
    if (manifestInfo.size() > largestManifest || !file.open(QIODevice::ReadOnly))
        refuseRestore(QStringLiteral("The backup's manifest cannot be read: %1").arg(manifestFile));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        refuseRestore(
            QStringLiteral("The backup is incomplete or damaged: its manifest %1 cannot be "
                           "read (%2)")
                .arg(manifestFile, error.errorString()));
    backup.manifest = BackupManifest::fromJson(document.object());
    // The format is tested before the completion mark, so that a foreign JSON object is reported
    // as no backup of this program and not as one cut short.
    if (!backup.manifest.isKnownFormat())
        refuseRestore(
            QStringLiteral("Not a backup folder of copy-custom-data-cli: %1").arg(backupFolder));
    if (!backup.manifest.complete)
        refuseRestore(
            QStringLiteral("The backup is incomplete: its manifest %1 has no completion mark "
                           "(the backup was cut short)")
                .arg(manifestFile));
    return backup;
}

// A manifest that records its place matches by path or by folder identity; one that does not has
// its data path resolved now. If that path is gone the result is empty and matches nothing. An
// empty folder identity is left out of the comparison because folderId() also returns empty on
// failure, and two failures would look equal.
void requireSameDataSet(const LocatedBackup& backup) {
    const BackupManifest& manifest = backup.manifest;
    const QString recorded = manifest.recordsPlace()
                                 ? manifest.realFolder
                                 : QFileInfo(manifest.dataPath).canonicalFilePath();
    // A data folder renamed or moved within its disk is still the same folder.
    const bool same = recorded == backup.dataFolder ||
                      (manifest.recordsPlace() && !manifest.folderId.isEmpty() &&
                       manifest.folderId == backupfolder::folderId(backup.dataFolder));
    if (!same)
        refuseRestore(
            QStringLiteral("The backup was taken of the data set \"%1\" in %2, not of the one "
                           "in %3; it is not restored here")
                .arg(manifest.dataSet,
                     manifest.recordsPlace() ? manifest.realFolder : manifest.dataPath,
                     backup.dataFolder));
}

QList<engine::TableColumn> checkBackupTable(const LocatedBackup& backup,
                                            const BackupManifest::Table& table) {
    // The entry's table name must match exactly, while the names inside the file are compared
    // without regard to case further down.
    if (!backupfolder::isCopiedTable(table.table))
        refuseRestore(
            QStringLiteral("The backup's manifest names a table that a Copy never changes: "
                           "%1 (%2)")
                .arg(table.table, table.file));
    const QString path = fileOfBackup(backup.folder, table.file);
    requireDigest(path, table.digest);
    QList<engine::TableColumn> columns;
    try {
        engine::TableFileReader file(path);
        // Damage is asked about first, as the list of objects in a damaged file could not be
        // relied on.
        if (const std::optional<QString> damage = file.damage())
            refuseRestore(QStringLiteral("The backup file is damaged: %1: %2").arg(path, *damage));
        bool holdsTable = false;
        for (const engine::TableFileReader::Object& object : file.objects()) {
            const QString& type = object.type;
            const QString& name = object.name;
            // Tells which table an object belongs to, whatever its own name. In a file for MWSCR,
            // an index on MWSCR passes, but a table MWSCD or an index on it is refused.
            const bool ofTable = object.table.compare(table.table, Qt::CaseInsensitive) == 0;
            if (type == u"table" && ofTable && name.compare(table.table, Qt::CaseInsensitive) == 0)
                holdsTable = true;
            // The engine's own tables (its sequences and statistics) come with any file;
            // the table's triggers and the file's views are never made from a backup.
            else if (!((type == u"index" || type == u"trigger") && ofTable) && type != u"view" &&
                     !object.engineOwn)
                refuseRestore(QStringLiteral("The backup file holds more than table %1 (%2 %3): %4")
                                  .arg(table.table, type, name, path));
        }
        if (!holdsTable)
            refuseRestore(QStringLiteral("The backup file does not hold table %1: %2")
                              .arg(table.table, path));
        // Read inside the try block, so that an engine error here too becomes a refusal that names
        // the backup file.
        columns = file.columns(table.table);
    } catch (const engine::EngineError& error) {
        refuseRestore(
            QStringLiteral("The backup file cannot be read: %1: %2").arg(path, error.message()));
    }
    return columns;
}

// The caller must first see that the manifest has a report entry, as the optional is dereferenced
// without a test. The file's name is the product's fixed one and does not come from the manifest.
QByteArray checkedReportCopy(const LocatedBackup& backup) {
    const BackupManifest::Report& report = *backup.manifest.report;
    const QString path = fileOfBackup(backup.folder, base::product::reportFile);
    requireDigest(path, report.digest);
    QFile file(path);
    if (QFileInfo(path).size() > largestReport || !file.open(QIODevice::ReadOnly))
        refuseRestore(
            QStringLiteral("The backup's copy of the report file cannot be read: %1").arg(path));
    return file.readAll();
}

} // namespace backup
