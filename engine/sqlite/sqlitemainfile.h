#pragma once

#include <memory>
#include <QString>
#include <QStringList>

namespace engine {

// The file of a writing connection's main database (see SqliteMainDatabase):
// hidden, its own, beside the tables, and locked (flock) for as long as it
// is held, so that one a connection that has gone left behind is told from
// a live one's. Removed when it goes, unless kept.
class SqliteMainFile {
public:
    // A new one in FOLDER; none when the folder cannot take it.
    static std::unique_ptr<SqliteMainFile> create(const QString& folder);
    // The file at PATH when no one holds it (its connection has gone),
    // locked now for this process; none when it is held or not there.
    static std::unique_ptr<SqliteMainFile> claim(const QString& path);
    // The files in FOLDER named as these are.
    static QStringList namedLikeOne(const QString& folder);

    ~SqliteMainFile();
    SqliteMainFile(const SqliteMainFile&) = delete;
    SqliteMainFile& operator=(const SqliteMainFile&) = delete;

    const QString& path() const { return m_path; }
    // The part of its name that is its own, which the files staged for its
    // connection share.
    QString id() const;
    // Left in place when it goes, for a later writer to finish.
    void keep() { m_keep = true; }

private:
    SqliteMainFile(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    QString m_path;
    int m_fd = -1;
    bool m_keep = false;
};

} // namespace engine
