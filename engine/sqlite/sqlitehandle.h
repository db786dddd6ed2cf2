#pragma once

#include "engine/engineerror.h"
#include "engine/statement.h"

#include <QByteArray>
#include <QString>

struct sqlite3;

namespace engine {

// The one owner of an sqlite3*: a connection's and an EngineFile's. Opens
// the file the way every handle of the engine is set up (extended result
// codes, a double-quoted name that matches no column an error rather than a
// string, busy files waited for) and closes it when it goes. Movable.
class SqliteHandle {
public:
    SqliteHandle() = default;
    // Throws EngineError naming object.
    SqliteHandle(const QByteArray& file, int flags, int busyTimeoutMs, const QString& object);
    ~SqliteHandle();
    SqliteHandle(SqliteHandle&& other) noexcept;
    SqliteHandle& operator=(SqliteHandle&& other) noexcept;
    SqliteHandle(const SqliteHandle&) = delete;
    SqliteHandle& operator=(const SqliteHandle&) = delete;

    sqlite3* get() const { return m_db; }
    void close() noexcept;

    // Runs one statement with positional values (?1, ?2, ...) as it is, no
    // table attached for it; returns its rows. A failure names object.
    Rows exec(const QString& sql, const QVariantList& values, const QString& object) const;

private:
    sqlite3* m_db = nullptr;
};

// The error for a failed call on db (its current message; rc's text without
// a db): a busy or locked table is "locked by another user".
EngineError sqliteError(sqlite3* db, int rc, const QString& object);
// What a result code tells of the failure (see EngineError::Kind): busy or
// locked is Busy, SQLITE_ERROR a rejected statement, any other the table's
// or the disk's.
EngineError::Kind sqliteErrorKind(int rc);
// Whether rc is SQLite's busy or locked, extended or not.
bool isSqliteBusy(int rc);

} // namespace engine
