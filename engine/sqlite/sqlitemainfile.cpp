#include "engine/sqlite/sqlitemainfile.h"

#include <cerrno>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

const QString prefix = QStringLiteral(".copydata-");
const QString suffix = QStringLiteral(".tmp");

// True while PATH still names the file open as FD: one that was claimed
// and removed meanwhile does not.
bool stillNamed(const QString& path, int fd) {
    struct stat named {};
    struct stat open {};
    return ::lstat(QFile::encodeName(path).constData(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           S_ISREG(named.st_mode) && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

QString randomPart() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString part;
    for (int i = 0; i < 12; ++i)
        part += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return part;
}

} // namespace

std::unique_ptr<SqliteMainFile> SqliteMainFile::create(const QString& folder) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = QDir(folder).filePath(prefix + randomPart() + suffix);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        // A writer finishing what others left may have claimed the new file
        // before this lock, and removed it: then it is not ours, another is.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(path, fd))
            return std::unique_ptr<SqliteMainFile>(new SqliteMainFile(path, fd));
        ::close(fd);
    }
    return nullptr;
}

std::unique_ptr<SqliteMainFile> SqliteMainFile::claim(const QString& path) {
    // Never waited on: what is found by the name may be a FIFO by now.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(path, fd)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SqliteMainFile>(new SqliteMainFile(path, fd));
}

QStringList SqliteMainFile::namedLikeOne(const QString& folder) {
    QStringList files;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({prefix + u'*' + suffix}, QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        files << dir.filePath(name);
    return files;
}

SqliteMainFile::~SqliteMainFile() {
    // Removed while still locked: no one can claim it in between.
    if (!m_keep)
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

QString SqliteMainFile::id() const {
    const QString name = QFileInfo(m_path).fileName();
    return name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
}

} // namespace engine
