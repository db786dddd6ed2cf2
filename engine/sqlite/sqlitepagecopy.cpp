#include "engine/sqlite/sqlitepagecopy.h"

#include "base/folderhandle.h"
#include "base/sha256.h"
#include "engine/engineerror.h"
#include "engine/sqlite/sqlitehandle.h"
#include "engine/sqlite/sqlitequery.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <QFile>
#include <QScopeGuard>
#include <sqlite3.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace engine {

namespace {

// Large enough that the calls cost nothing beside the bytes, small enough
// that the buffer is nothing beside a table of any size.
constexpr qint64 chunkSize = 1024 * 1024;

EngineError writeError(const QString& to, int error) {
    return EngineError(QStringLiteral("Cannot write the copy: ") + base::systemMessage(error), to);
}

void writeAll(int fd, const unsigned char* bytes, qint64 size, const QString& to) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw writeError(to, errno);
        }
        bytes += written;
        size -= written;
    }
}

} // namespace

std::optional<QString> copyPages(sqlite3* db, const QString& from, const QString& to) {
    // These reads take the file's shared lock, held until the caller's
    // transaction ends.
    const QString main = QStringLiteral("main");
    if (pragmaText(db, main, "journal_mode", from)
            .compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const qint64 pages = pragmaNumber(db, main, "page_count", from);
    const qint64 pageSize = pragmaNumber(db, main, "page_size", from);
    if (sqlite3_txn_state(db, "main") != SQLITE_TXN_READ || pages < 0 || pageSize < 512 ||
        pageSize > 65536)
        return std::nullopt;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return std::nullopt;

    const int fd = ::open(QFile::encodeName(to).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw writeError(to, errno);
    // Closed, and removed unless it is whole.
    bool closed = false;
    bool whole = false;
    const auto closing = qScopeGuard([&] {
        if (!closed)
            ::close(fd);
        if (!whole)
            QFile::remove(to);
    });
    base::Sha256 hash;
    const qint64 size = pages * pageSize;
    // Each part hashed while the next is read and written: two buffers, the
    // hash of one part running on a thread of its own once there is more
    // than one.
    std::vector<unsigned char> buffers[2];
    std::future<void> hashing;
    const auto hashed = qScopeGuard([&] {
        if (hashing.valid())
            hashing.wait();
    });
    for (qint64 offset = 0, index = 0; offset < size; offset += chunkSize, ++index) {
        const qint64 part = std::min(chunkSize, size - offset);
        std::vector<unsigned char>& buffer = buffers[index % 2];
        buffer.resize(size_t(part));
        const int rc = file->pMethods->xRead(file, buffer.data(), int(part), offset);
        if (rc != SQLITE_OK)
            throw EngineError(rc == SQLITE_IOERR_SHORT_READ
                                  ? QStringLiteral("The table file is shorter than its pages.")
                                  : QString::fromUtf8(sqlite3_errstr(rc)),
                              from, rc, sqliteErrorKind(rc));
        writeAll(fd, buffer.data(), part, to);
        // Its way to the disk begun now, while the next part is read and
        // hashed: the one sync at the end then waits for little.
        ::sync_file_range(fd, offset, part, SYNC_FILE_RANGE_WRITE);
        if (hashing.valid())
            hashing.get();
        const unsigned char* bytes = buffer.data();
        if (offset + part < size) {
            try {
                hashing = std::async(std::launch::async,
                                     [&hash, bytes, part] { hash.add(bytes, size_t(part)); });
                continue;
            } catch (const std::system_error&) {
                // No thread to be had: hashed here.
            }
        }
        hash.add(bytes, size_t(part));
    }
    if (::fdatasync(fd) != 0)
        throw writeError(to, errno);
    closed = true;
    if (::close(fd) != 0)
        throw writeError(to, errno);
    const QString digest = hash.hex();
    if (digest.isEmpty())
        throw EngineError(QStringLiteral("The copy's digest could not be made."), to);
    whole = true;
    return digest;
}

} // namespace engine
