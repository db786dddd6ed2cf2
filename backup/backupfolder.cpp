#include "backup/backupfolder.h"

#include "backup/backuphistory.h"
#include "base/folderhandle.h"
#include "base/product.h"
#include "engine/engineerror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <sys/stat.h>

namespace backup {

namespace backupfolder {

namespace {

using engine::EngineError;

// Canonical paths separate with '/' on every platform.
bool isInside(const QString& path, const QString& folder) {
    // The slash is added so that "/data2/Backup" does not count as inside "/data"; a root such as
    // "/" already ends with one. The folder counts as inside itself. An empty path, which is what
    // canonicalFilePath gives for a missing file, is never inside.
    return !path.isEmpty() && !folder.isEmpty() &&
           (path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/'));
}

// A backup's files are written as a database's own are: whole, on the disk
// before the call returns, never through a link.

// Syncs the folder's entries (a file made, renamed or removed there): 0 or
// the system's error number.
int syncFolder(const QString& folder) {
    return base::FolderHandle::open(folder).sync();
}

// Puts BYTES in place of PATH in one step (a new file beside it, with the
// old one's mode, renamed over it), synced with its folder. Throws
// EngineError naming PATH.
void replaceFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    const base::FolderHandle folder = base::FolderHandle::open(info.absolutePath());
    const QString name = info.fileName();
    const QString fresh =
        name + QStringLiteral(".new-%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                             QLatin1Char('0'));
    const base::FolderHandle::Found old = folder.find(name);
    const std::optional<mode_t> mode = old.entry == base::FolderHandle::Entry::File
                                           ? std::optional<mode_t>(old.mode & 07777)
                                           : std::nullopt;
    int error = folder.writeNew(fresh, bytes, mode);
    if (!error) {
        error = folder.rename(fresh, name);
        if (error)
            folder.remove(fresh);
    }
    if (error)
        throw engine::EngineError(
            QStringLiteral("Cannot write the file: ") + base::systemMessage(error), path);
    if (const int synced = folder.sync())
        throw engine::EngineError(QStringLiteral("Cannot write the folder to the disk: ") +
                                      base::systemMessage(synced),
                                  path);
}

} // namespace

bool isCopiedTable(const QString& table) {
    return table == base::product::screenHeaders || table == base::product::screenDetails ||
           table == base::product::caseCustomData || table == base::product::patientCustomData;
}

bool namesTable(const QList<BackupManifest::Table>& tables, const QString& key) {
    for (const BackupManifest::Table& table : tables) {
        if (table.table == key)
            return true;
    }
    return false;
}

base::product::ScreenType screenTypeOf(const BackupManifest& manifest) {
    return namesTable(manifest.tables, base::product::patientCustomData)
               ? base::product::ScreenType::Patient
               : base::product::ScreenType::Case;
}

QString screenTypeName(base::product::ScreenType type) {
    return type == base::product::ScreenType::Patient ? QStringLiteral("patient")
                                                      : QStringLiteral("case");
}

QString screenName(const base::product::CustomScreen& screen) {
    return screen.description == base::product::ambulance.description ? QStringLiteral("ambulance")
                                                                      : QStringLiteral("ub");
}

// Device and inode stay the same when a folder is renamed or moved within its file system, while a
// copy of it gets another inode. stat follows links, so a link and its target give the same
// answer.
QString folderId(const QString& folder) {
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
}

void checkBackupsFolder(const QString& dataFolder) {
    const QString backups = QDir(dataFolder).filePath(QStringLiteral("Backup"));
    const QFileInfo info(backups);
    if (info.isSymLink())
        throw engine::EngineError(
            QStringLiteral("The data set's Backup folder is a link; no backup is "
                           "taken through it."),
            backups);
    if (info.exists() && !info.isDir())
        throw engine::EngineError(QStringLiteral("The data set's Backup is not a folder."),
                                  backups);
    if (info.exists() && !isInside(QFileInfo(backups).canonicalFilePath(),
                                   QFileInfo(dataFolder).canonicalFilePath()))
        throw engine::EngineError(
            QStringLiteral("The data set's Backup folder leads out of the data "
                           "folder; no backup is taken there."),
            backups);
}

QString makeBackupFolder(const QString& dataFolder) {
    const QString backups = QDir(dataFolder).filePath(QStringLiteral("Backup"));
    checkBackupsFolder(dataFolder);
    if (!QFileInfo::exists(backups)) {
        if (!QDir().mkdir(backups))
            throw engine::EngineError(QStringLiteral("Cannot create the backup folder."), backups);
        // Its entry in the data folder on the disk before any backup in it
        // is relied on.
        if (const int error = syncFolder(dataFolder))
            throw engine::EngineError(
                QStringLiteral("Cannot write the backup folder to the disk: ") +
                    base::systemMessage(error),
                backups);
    }
    // Checked again once it is there: made by another meanwhile, it may be anything.
    checkBackupsFolder(dataFolder);
    // After every backup there, in the history's order, even when the clock
    // has gone back since the newest was taken. A folder without a manifest
    // is none (a Copy's that changed nothing before it ended).
    backuphistory::Place next{
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")), 1};
    for (const QString& name : QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<backuphistory::Place> place = backuphistory::folderPlace(name);
        const QFileInfo manifest(QDir(backups).filePath(name + u'/' + BackupManifest::fileName));
        if (place && (manifest.exists() || manifest.isSymLink()) && !(*place < next))
            next = {place->stamp, place->number + 1};
    }
    const QString base = QDir(backups).filePath(QStringLiteral("copy-custom-data-") + next.stamp);
    // mkdir fails for a folder that is there: two backups in one second,
    // from two programs at once too, never share one.
    for (int n = next.number; n < next.number + 1000; ++n) {
        const QString candidate = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        if (QDir().mkdir(candidate)) {
            // The new folder's entry on the disk before the Copy commits a
            // change that only its manifest can undo.
            if (const int error = syncFolder(backups)) {
                QDir().rmdir(candidate);
                throw engine::EngineError(
                    QStringLiteral("Cannot write the backup folder to the disk: ") +
                        base::systemMessage(error),
                    candidate);
            }
            return candidate;
        }
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            break;
    }
    throw engine::EngineError(QStringLiteral("Cannot create the backup folder."), base);
}

void writeManifest(const QString& backupFolder, const BackupManifest& manifest) {
    // The files it names are on the disk, their entries too, before it is.
    if (const int error = syncFolder(backupFolder))
        throw engine::EngineError(QStringLiteral("Cannot write the backup folder to the disk: ") +
                                      base::systemMessage(error),
                                  backupFolder);
    replaceFile(QDir(backupFolder).filePath(BackupManifest::fileName),
                QJsonDocument(manifest.toJson()).toJson());
}

void removeBackupFolder(const QString& backupFolder) noexcept {
    // An empty path must stop here: QDir takes it for the current directory, and removeRecursively
    // would empty that. The result is not looked at, so a folder that cannot be removed stays
    // without notice.
    if (!backupFolder.isEmpty() && !QFileInfo(backupFolder).isSymLink())
        QDir(backupFolder).removeRecursively();
}

} // namespace backupfolder

} // namespace backup
