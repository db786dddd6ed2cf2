#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace base {

// A folder held open by its handle, and the entries in it reached relative
// to that handle, never through a link: a folder renamed, or swapped for a
// link, after it was opened changes nothing of where these calls go. For
// the files of a data set that the program writes outside its databases
// (the report file), so that a link, a FIFO or a device in their place is
// seen for what it is, never followed and never waited on, and so that
// every write, sync and rename is checked.
//
// The calls that can fail return 0 or the system's error number (errno);
// systemMessage() gives its words.
class FolderHandle {
public:
    FolderHandle() = default;
    // The folder at PATH. A link on the way there is followed: a data
    // folder may be named through one.
    static FolderHandle open(const QString& path);
    // The folder NAME in this one (one name, no separator), when it is a
    // folder and no link: ELOOP or ENOTDIR otherwise.
    FolderHandle folder(const QString& name) const;

    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Why it is not open.
    int error() const { return m_error; }
    // The path it was opened by, for messages only: the handle, not this
    // path, is what every call goes through.
    const QString& path() const { return m_path; }
    QString filePath(const QString& name) const;

    // What NAME is, its link not followed: Other is a link, a FIFO, a
    // device or a socket.
    enum class Entry { Missing, File, Folder, Other };
    struct Found {
        Entry entry = Entry::Missing;
        mode_t mode = 0; // st_mode: its type and permissions
        int error = 0;   // when it could not be told
    };
    Found find(const QString& name) const;

    // NAME's bytes when it is a regular file of at most LIMIT bytes (EFBIG
    // when larger), opened without following a link and without waiting;
    // anything else (a link, a FIFO, a device) is only looked at, never
    // opened.
    struct Read {
        Entry entry = Entry::Missing;
        QByteArray bytes;
        int error = 0;
    };
    Read read(const QString& name, qint64 limit) const;

    // Makes NAME, a new file, with BYTES: every write checked, synced and
    // closed; its mode MODE, or else as the umask makes a new file's. On
    // failure what was made is removed.
    int writeNew(const QString& name, const QByteArray& bytes,
                 std::optional<mode_t> mode = std::nullopt) const;
    // Makes NAME, a new folder, with MODE less the umask: EEXIST when
    // something is there already, a link included.
    int makeFolder(const QString& name, mode_t mode = 0777) const;
    // Renames FROM to TO within the folder; TO is replaced, never followed.
    int rename(const QString& from, const QString& to) const;
    int remove(const QString& name) const;
    // Puts the folder's entries on the disk: a file made, renamed or
    // removed there stays so after a crash.
    int sync() const;
    // The names of the folder's entries, hidden ones included.
    QStringList names() const;

private:
    FolderHandle(int fd, int error, QString path) : m_fd(fd), m_error(error), m_path(path) {}

    int m_fd = -1;
    int m_error = 0;
    QString m_path;
};

// The system's words for an error number (strerror).
QString systemMessage(int error);

} // namespace base
