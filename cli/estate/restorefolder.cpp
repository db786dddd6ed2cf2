/*
 * Tries a backup folder step by step, with stat, opendir and an open of its manifest, and words
 * the first step that fails as one sentence for the user. Nothing is read from the manifest.
 */
#include "cli/estate/restorefolder.h"

#include "backup/backupmanifest.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace cli::estate {

namespace {

QString reason(int error) {
    switch (error) {
    case ENOENT:
    // ENOTDIR comes when an earlier part of the path is a file, so the folder named cannot exist
    // either.
    case ENOTDIR:
        return QStringLiteral("no such folder");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace

QString backupFolderProblem(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return QStringLiteral("The backup folder %1 cannot be used: %2.")
            .arg(folder, reason(errno));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("Not a backup folder: %1 is a file, not a folder.").arg(folder);
    // stat succeeds without read permission on the folder itself, so one that may not be listed is
    // found out only here.
    if (DIR* dir = ::opendir(name.constData()))
        ::closedir(dir);
    else
        return QStringLiteral("The backup folder %1 cannot be read: %2.")
            .arg(folder, reason(errno));
    const QString manifest = QDir(folder).filePath(backup::BackupManifest::fileName);
    // Never waited on: a FIFO there is no manifest.
    const int fd =
        ::open(QFile::encodeName(manifest).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    // The folder itself was just opened, so ENOENT now speaks of the manifest.
    if (errno == ENOENT)
        return QStringLiteral("Not a backup folder: %1 holds no %2.")
            .arg(folder, backup::BackupManifest::fileName);
    return QStringLiteral("The backup's manifest %1 cannot be read: %2.")
        .arg(manifest, reason(errno));
}

} // namespace cli::estate
