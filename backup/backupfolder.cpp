#include "backupfolder.h"

#include "backuphistory.h"
#include "engineerror.h"
#include "enginefile.h"
#include "folderhandle.h"
#include "product.h"
#include "sqlitebackup.h"

#include <cerrno>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <sys/stat.h>

namespace backupfolder {

namespace {

using practice::EngineError;

// Canonical paths separate with '/' on every platform.
bool isInside(const QString& path, const QString& folder) {
    return !path.isEmpty() && !folder.isEmpty() &&
           (path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/'));
}

} // namespace

bool isCopiedTable(const QString& table) {
    return table == product::screenHeaders || table == product::screenDetails ||
           table == product::caseCustomData || table == product::patientCustomData;
}

bool namesTable(const QList<BackupManifest::Table>& tables, const QString& key) {
    for (const BackupManifest::Table& table : tables) {
        if (table.table == key)
            return true;
    }
    return false;
}

product::ScreenType screenTypeOf(const BackupManifest& manifest) {
    return namesTable(manifest.tables, product::patientCustomData) ? product::ScreenType::Patient
                                                                   : product::ScreenType::Case;
}

QString screenTypeName(product::ScreenType type) {
    return type == product::ScreenType::Patient ? QStringLiteral("patient")
                                                : QStringLiteral("case");
}

QString screenName(const product::CustomScreen& screen) {
    return screen.description == product::ambulance.description ? QStringLiteral("ambulance")
                                                                : QStringLiteral("ub");
}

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
        throw EngineError(QStringLiteral("The data set's Backup folder is a link; no backup is "
                                         "taken through it."),
                          backups);
    if (info.exists() && !info.isDir())
        throw EngineError(QStringLiteral("The data set's Backup is not a folder."), backups);
    if (info.exists() && !isInside(QFileInfo(backups).canonicalFilePath(),
                                   QFileInfo(dataFolder).canonicalFilePath()))
        throw EngineError(QStringLiteral("The data set's Backup folder leads out of the data "
                                         "folder; no backup is taken there."),
                          backups);
}

QString makeBackupFolder(const QString& dataFolder) {
    const QString backups = QDir(dataFolder).filePath(QStringLiteral("Backup"));
    checkBackupsFolder(dataFolder);
    if (!QFileInfo::exists(backups) && !QDir().mkdir(backups))
        throw EngineError(QStringLiteral("Cannot create the backup folder."), backups);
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
        if (QDir().mkdir(candidate))
            return candidate;
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            break;
    }
    throw EngineError(QStringLiteral("Cannot create the backup folder."), base);
}

QString copyTableFile(const QString& from, const QString& to) {
    {
        const practice::EngineFile source(from, practice::EngineFile::Mode::Read);
        const practice::EngineFile copy(to, practice::EngineFile::Mode::Create);
        practice::SqliteBackup(source.handle(), copy.handle(), from).run();
    }
    const QString digest = practice::fileDigest(to);
    if (digest.isEmpty())
        throw EngineError(QStringLiteral("Cannot read the backup back."), to);
    return digest;
}

void writeManifest(const QString& backupFolder, const BackupManifest& manifest) {
    // The files it names are on the disk, their entries too, before it is.
    if (!practice::syncFolder(backupFolder))
        throw EngineError(QStringLiteral("Cannot write the backup folder to the disk: ") +
                              systemMessage(errno),
                          backupFolder);
    practice::replaceFile(QDir(backupFolder).filePath(BackupManifest::fileName),
                          QJsonDocument(manifest.toJson()).toJson());
}

void removeBackupFolder(const QString& backupFolder) noexcept {
    if (!backupFolder.isEmpty() && !QFileInfo(backupFolder).isSymLink())
        QDir(backupFolder).removeRecursively();
}

} // namespace backupfolder
