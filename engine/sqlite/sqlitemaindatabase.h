#pragma once

#include "engine/backend.h"
#include "engine/sqlite/sqlitehandle.h"
#include "engine/sqlite/sqlitemainfile.h"

#include <memory>
#include <QString>

namespace engine {

// The main database of a back end's one SQLite connection, to which its
// table files are attached, with the engine's Now() registered on it. For a
// transaction over several tables that commits all or none
// (options.atomicAcrossTables) a hidden file of its own beside the tables,
// else in memory. The connection is closed before the file is removed.
class SqliteMainDatabase {
public:
    // Throws an EngineError naming object.
    SqliteMainDatabase(const QString& folder, const Backend::Options& options,
                       const QString& object);
    ~SqliteMainDatabase();
    SqliteMainDatabase(const SqliteMainDatabase&) = delete;
    SqliteMainDatabase& operator=(const SqliteMainDatabase&) = delete;

    sqlite3* get() const { return m_db.get(); }
    const SqliteHandle& handle() const { return m_db; }
    // Its file; none when it is in memory.
    const SqliteMainFile* file() const { return m_file.get(); }
    // Its file stays when it goes, for the next writer to finish what it
    // records.
    void keepFile() {
        if (m_file)
            m_file->keep();
    }

private:
    // Made before the connection opens it.
    std::unique_ptr<SqliteMainFile> m_file;
    SqliteHandle m_db;
};

} // namespace engine
