/*
 * Reaches files and folders by single names relative to an open folder descriptor, and reports
 * failures as errno values. A handle owns its descriptor; one that open() could not open keeps the
 * error, and folder() hands it on, so a chain can be checked at its end. To replace a file, call
 * writeNew() under a free name, then rename() over the old one, then sync(): writeNew() refuses a
 * taken name and syncs the file, not its entry in the folder.
 */
#include "base/folderhandle.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace base {

namespace {

// O_NOFOLLOW is left out because open() may go through a link; folder() adds it. O_DIRECTORY makes
// the open fail for anything but a folder.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A FIFO opened without O_NONBLOCK waits for a writer; a link is not
// followed; what is opened is then checked to be a regular file.
constexpr int readFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

FolderHandle::Entry entryOf(mode_t mode) {
    if (S_ISREG(mode))
        return FolderHandle::Entry::File;
    if (S_ISDIR(mode))
        return FolderHandle::Entry::Folder;
    return FolderHandle::Entry::Other;
}

QByteArray nameOf(const QString& name) {
    return QFile::encodeName(name);
}

// A name of this folder's own: one component, no "..".
bool isPlainName(const QString& name) {
    // Given an absolute path the *at calls ignore m_fd, and ".." or a slash could lead out of the
    // folder; a name such as ".hidden" passes.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/');
}

// The rest of an open regular file, SIZE bytes as it was looked at; EFBIG
// in ERROR when it holds more than LIMIT.
QByteArray readAll(int fd, qint64 size, qint64 limit, int& error) {
    if (size > limit) {
        error = EFBIG;
        return {};
    }
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        // A full buffer grows before the read, because a read of zero bytes would look like the
        // end of the file. A file of 10 bytes fills its buffer, which grows to 4106; the next read
        // returns 0 and the bytes are cut back to 10.
        if (got == bytes.size())
            bytes.resize(got + 4096);
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            return {};
        }
        if (n == 0)
            break;
        got += n;
        // Tested again, as the file may have grown since its size was taken; exactly LIMIT bytes
        // still pass.
        if (got > limit) {
            error = EFBIG;
            return {};
        }
    }
    bytes.resize(got);
    return bytes;
}

} // namespace

FolderHandle FolderHandle::open(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), folderFlags);
    return FolderHandle(fd, fd < 0 ? errno : 0, path);
}

FolderHandle FolderHandle::folder(const QString& name) const {
    const QString path = filePath(name);
    if (!isOpen())
        return FolderHandle(-1, m_error, path);
    if (!isPlainName(name))
        return FolderHandle(-1, EINVAL, path);
    const int fd = ::openat(m_fd, nameOf(name).constData(), folderFlags | O_NOFOLLOW);
    return FolderHandle(fd, fd < 0 ? errno : 0, path);
}

FolderHandle::~FolderHandle() {
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error), m_path(std::move(other.m_path)) {
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    // Without this test a move onto itself would close the descriptor and keep its stale number.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
        m_path = std::move(other.m_path);
    }
    return *this;
}

QString FolderHandle::filePath(const QString& name) const {
    return m_path.endsWith(u'/') ? m_path + name : m_path + u'/' + name;
}

FolderHandle::Found FolderHandle::find(const QString& name) const {
    if (!isOpen())
        return {Entry::Missing, 0, m_error};
    if (!isPlainName(name))
        return {Entry::Missing, 0, EINVAL};
    struct stat info {};
    // A name that is not there is an answer, not a failure: Missing with error 0. Beside a nonzero
    // error, Missing means only that nothing could be told.
    if (::fstatat(m_fd, nameOf(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {Entry::Missing, 0, errno == ENOENT ? 0 : errno};
    return {entryOf(info.st_mode), info.st_mode, 0};
}

FolderHandle::Read FolderHandle::read(const QString& name, qint64 limit) const {
    Read read;
    // Looked at before it is opened: a device is never opened at all.
    const Found found = find(name);
    read.entry = found.entry;
    read.error = found.error;
    if (found.error != 0 || found.entry != Entry::File)
        return read;
    const int fd = ::openat(m_fd, nameOf(name).constData(), readFlags);
    // The entry may have changed since find() looked: gone is Missing, turned into a link is
    // Other, both without an error.
    if (fd < 0) {
        if (errno == ENOENT)
            read.entry = Entry::Missing;
        else if (errno == ELOOP)
            read.entry = Entry::Other;
        else
            read.error = errno;
        return read;
    }
    // Judged anew on the open descriptor, which a swapped name no longer affects, so bytes are
    // read only from a regular file.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        read.error = errno;
    } else if (read.entry = entryOf(info.st_mode); read.entry == Entry::File) {
        read.bytes = readAll(fd, info.st_size, limit, read.error);
    }
    ::close(fd);
    return read;
}

int FolderHandle::writeNew(const QString& name, const QByteArray& bytes,
                           std::optional<mode_t> mode) const {
    if (!isOpen())
        return m_error;
    if (!isPlainName(name))
        return EINVAL;
    const QByteArray file = nameOf(name);
    // O_EXCL fails for a taken name, and the return below then keeps the file already there from
    // the unlinkat at the end.
    const int fd = ::openat(m_fd, file.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    int error = 0;
    // The mode asked for, whatever the umask: a replaced file keeps its own.
    if (mode && ::fchmod(fd, *mode) != 0)
        error = errno;
    // A write may take less than it was given: when 4096 of 10000 bytes are taken, the next starts
    // at 4096 with 5904 left. A write of nothing counts as a full disk, or the loop might not end.
    for (qsizetype written = 0; error == 0 && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        else if (n == 0)
            error = ENOSPC;
        else
            written += n;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // A file system may report a failed write only as the file closes.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlinkat(m_fd, file.constData(), 0);
    return error;
}

int FolderHandle::makeFolder(const QString& name, mode_t mode) const {
    if (!isOpen())
        return m_error;
    if (!isPlainName(name))
        return EINVAL;
    return ::mkdirat(m_fd, nameOf(name).constData(), mode) == 0 ? 0 : errno;
}

int FolderHandle::rename(const QString& from, const QString& to) const {
    if (!isOpen())
        return m_error;
    if (!isPlainName(from) || !isPlainName(to))
        return EINVAL;
    return ::renameat(m_fd, nameOf(from).constData(), m_fd, nameOf(to).constData()) == 0 ? 0
                                                                                         : errno;
}

int FolderHandle::remove(const QString& name) const {
    if (!isOpen())
        return m_error;
    if (!isPlainName(name))
        return EINVAL;
    // With flag 0 no folder is removed; a link goes itself, not what it points to.
    return ::unlinkat(m_fd, nameOf(name).constData(), 0) == 0 ? 0 : errno;
}

int FolderHandle::sync() const {
    if (!isOpen())
        return m_error;
    return ::fsync(m_fd) == 0 ? 0 : errno;
}

QStringList FolderHandle::names() const {
    QStringList names;
    if (!isOpen())
        return names;
    // fdopendir takes the handle it is given: a copy of this one's.
    const int fd = ::openat(m_fd, ".", folderFlags);
    if (fd < 0)
        return names;
    // Opened afresh through ".", the descriptor has a read position of its own, so each call lists
    // from the start. closedir() closes it; after a failed fdopendir() it must be closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"." && name != u"..")
            names << name;
    }
    ::closedir(dir);
    return names;
}

QString systemMessage(int error) {
    // Copied at once, as a later strerror() may overwrite the text.
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace base
