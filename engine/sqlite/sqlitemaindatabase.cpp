#include "engine/sqlite/sqlitemaindatabase.h"

#include "engine/engineerror.h"
#include "engine/sqlite/sqlitefilecommit.h"

#include <QDateTime>
#include <QFile>
#include <sqlite3.h>

namespace engine {

namespace {

void nowFunction(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text = timestampText(QDateTime::currentDateTime()).toUtf8();
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// SQLite commits a transaction over several attached files all or nothing
// through a super-journal named after the main database, and only when that
// database is a file: with an in-memory one it commits file by file, and a
// kill between two of them leaves one changed and the other not. The main
// database is then a file beside the tables, so that a super-journal lies
// where whoever opens the tables next finds it; SQLite needs the file to
// stay for as long as the connection is open. Its name is hidden and its
// own, and it is locked while in use (see SqliteMainFile). A folder that
// cannot take it cannot take journals either, so nothing could be written
// there. A writing connection first finishes what one that has gone left
// committed in the folder (see SqliteFileCommit).
SqliteHandle openMainDatabase(const QString& folder, const Backend::Options& options,
                              const QString& object, std::unique_ptr<SqliteMainFile>& mainFile) {
    // URIs, for the read-only attachments of a row copy; table files are
    // attached by absolute path, which a URI never is.
    constexpr int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    if (options.atomicAcrossTables) {
        SqliteFileCommit::completeLeftovers(folder);
        if (std::unique_ptr<SqliteMainFile> file = SqliteMainFile::create(folder)) {
            try {
                SqliteHandle db(QFile::encodeName(file->path()), flags, options.busyTimeoutMs,
                                object);
                mainFile = std::move(file);
                return db;
            } catch (const EngineError&) {
                // Not usable here: the in-memory one below.
            }
        }
    }
    return SqliteHandle(":memory:", flags, options.busyTimeoutMs, object);
}

} // namespace

SqliteMainDatabase::SqliteMainDatabase(const QString& folder, const Backend::Options& options,
                                       const QString& object)
    : m_db(openMainDatabase(folder, options, object, m_file)) {
    // A connection is used from one thread only: no locking needed.
    sqlite3_create_function_v2(m_db.get(), "Now", 0, SQLITE_UTF8, nullptr, nowFunction, nullptr,
                               nullptr, nullptr);
}

SqliteMainDatabase::~SqliteMainDatabase() {
    // SQLite needs its main database's file until the connection is closed.
    m_db.close();
    m_file.reset();
}

} // namespace engine
