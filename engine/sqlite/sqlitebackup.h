#pragma once

#include "engine/sqlite/sqlitehandle.h"

#include <QString>

struct sqlite3;
struct sqlite3_backup;

namespace engine {

// SQLite's online backup of one database over another: a consistent read
// of the source, one write transaction on the destination, so that a reader
// of the destination sees it as it was or as the source is, never a mix.
// Ended when it goes, whether or not it ran. Neither copyable nor movable;
// both handles outlive it.
class SqliteBackup {
public:
    // Throws an EngineError naming object when the backup cannot begin.
    SqliteBackup(const SqliteHandle& from, const SqliteHandle& to, QString object);
    ~SqliteBackup();
    SqliteBackup(const SqliteBackup&) = delete;
    SqliteBackup& operator=(const SqliteBackup&) = delete;

    // Copies every page in one step and ends the backup. Throws an
    // EngineError naming object; a busy or locked database is "locked by
    // another program".
    void run();

private:
    sqlite3_backup* m_backup = nullptr;
    sqlite3* m_to = nullptr;
    QString m_object;
};

} // namespace engine
