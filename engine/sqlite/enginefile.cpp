#include "enginefile.h"

#include "engineerror.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace practice {

namespace {

int openFlags(EngineFile::Mode mode) {
    switch (mode) {
    case EngineFile::Mode::Write:
        return SQLITE_OPEN_READWRITE;
    case EngineFile::Mode::Create:
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case EngineFile::Mode::Read:
        break;
    }
    return SQLITE_OPEN_READONLY;
}

} // namespace

QString fileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // SHA-256 by OpenSSL's libcrypto, which libpq uses too: the same digest
    // as Qt's, several times as fast where the processor has instructions
    // for it, which a backup of a large table file notices.
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> hash(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1)
        return {};
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (qint64 read; (read = file.read(buffer.data(), buffer.size())) != 0;) {
        if (read < 0 || EVP_DigestUpdate(hash.get(), buffer.constData(), size_t(read)) != 1)
            return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(hash.get(), digest, &size) != 1)
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
}

bool writeNewFile(const QString& path, const QByteArray& bytes, const QString& modeFrom) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    struct stat old {};
    if (!modeFrom.isEmpty() && ::stat(QFile::encodeName(modeFrom).constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    const bool synced = written == bytes.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

void replaceFile(const QString& path, const QByteArray& bytes) {
    const QString fresh =
        path + QStringLiteral(".new-%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                             QLatin1Char('0'));
    if (!writeNewFile(fresh, bytes, path) ||
        ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(fresh);
        throw EngineError(QStringLiteral("Cannot write the file: ") + reason, path);
    }
    if (!syncFolder(QFileInfo(path).absolutePath()))
        throw EngineError(QStringLiteral("Cannot write the folder to the disk: ") +
                              QString::fromLocal8Bit(std::strerror(errno)),
                          path);
}

bool syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

QString findFileInFolder(const QString& folder, const QString& fileName) {
    const QDir dir(folder);
    if (dir.exists(fileName)) {
        return dir.filePath(fileName);
    }
    for (const QString& entry : dir.entryList(QDir::Files)) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0) {
            return dir.filePath(entry);
        }
    }
    return {};
}

EngineFile::EngineFile(const QString& path, Mode mode, int busyTimeoutMs)
    : m_path(path), m_db(path.toUtf8(), openFlags(mode), busyTimeoutMs, path) {}

Rows EngineFile::exec(const QString& sql, const QVariantList& values) {
    return m_db.exec(sql, values, m_path);
}

} // namespace practice
