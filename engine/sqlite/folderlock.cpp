#include "engine/sqlite/folderlock.h"

#include "engine/engineerror.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

class FileHold final : public DataSetLock::Hold {
public:
    explicit FileHold(int fd) : m_fd(fd) {}
    // Closing the only descriptor of the open file lets the lock go.
    ~FileHold() override { ::close(m_fd); }
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

private:
    int m_fd;
};

// Closes a descriptor on every way out, unless it is handed on.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void cannotLock(const QString& why, const QString& file) {
    throw EngineError(QStringLiteral("The data set cannot be locked for this change: ") + why,
                      file);
}

bool tryLock(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &whole) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// "process 1234 on host ws2", as the holder wrote it; empty when it wrote
// nothing that reads as such (what it holds is data from anywhere).
QString holderOf(int fd) {
    char text[256];
    const ssize_t read = ::pread(fd, text, sizeof text, 0);
    if (read <= 0)
        return {};
    const QStringList lines = QString::fromLatin1(text, int(read)).split(u'\n', Qt::SkipEmptyParts);
    static const QRegularExpression pid(QStringLiteral("^[0-9]{1,10}$"));
    static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    if (lines.size() < 2 || !pid.match(lines[0]).hasMatch() || !host.match(lines[1]).hasMatch())
        return {};
    return QStringLiteral("process %1 on host %2").arg(lines[0], lines[1]);
}

// Who holds the lock now, for the next writer that waits; a file that
// cannot take it (a full disk) leaves the lock held all the same.
void writeHolder(int fd) {
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' +
                            QSysInfo::machineHostName().toLatin1() + '\n';
    if (::ftruncate(fd, 0) != 0)
        return;
    // A short or failed write leaves a name the next writer cannot read,
    // which it tells as an unknown holder.
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
}

// The lock file, opened for writing relative to the folder DIR: made when
// it is not there, never a link, only a regular file.
int openLockFile(int dir, const QString& file) {
    const QByteArray name = QFile::encodeName(DataSetLock::fileName);
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    struct stat info {};
    if (::fstatat(dir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            cannotLock(QStringLiteral("its lock file is a link."), file);
        if (!S_ISREG(info.st_mode))
            cannotLock(QStringLiteral("its lock file is not a regular file."), file);
    }
    Descriptor fd{::openat(dir, name.constData(), flags | O_CREAT | O_EXCL, 0600)};
    if (fd.fd >= 0) {
        // Anyone who may make files in the folder may take its lock.
        struct stat folder {};
        if (::fstat(dir, &folder) == 0)
            static_cast<void>(::fchmod(fd.fd, folder.st_mode & 0666));
    } else if (errno == EEXIST) {
        fd.fd = ::openat(dir, name.constData(), flags);
    }
    if (fd.fd < 0) {
        const int error = errno;
        cannotLock(error == ELOOP
                       ? QStringLiteral("its lock file is a link.")
                       : QStringLiteral("its lock file cannot be opened: ") + systemError(error),
                   file);
    }
    if (::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode))
        cannotLock(QStringLiteral("its lock file is not a regular file."), file);
    return fd.release();
}

} // namespace

std::unique_ptr<DataSetLock::Hold> lockFolderFile(const QString& folder, int timeoutMs) {
    Descriptor dir{
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return nullptr;
        cannotLock(systemError(errno), folder);
    }
    const QString file = QDir(folder).filePath(DataSetLock::fileName);
    Descriptor fd{openLockFile(dir.fd, file)};
    QElapsedTimer waited;
    waited.start();
    // Waited for as a busy table is, in short steps.
    for (int step = 5; !tryLock(fd.fd); step = std::min(step * 2, 50)) {
        if (errno != EAGAIN && errno != EACCES)
            cannotLock(systemError(errno), file);
        const qint64 left = timeoutMs - waited.elapsed();
        if (left <= 0) {
            const QString holder = holderOf(fd.fd);
            throw EngineError(
                DataSetLock::inUse +
                    (holder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(holder)) +
                    QStringLiteral(": nothing was changed; try again when it has "
                                   "ended."),
                folder);
        }
        QThread::msleep(std::min<qint64>(step, left));
    }
    writeHolder(fd.fd);
    return std::make_unique<FileHold>(fd.release());
}

} // namespace engine
