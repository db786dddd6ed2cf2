/*
 * Carries one sqlite3_backup from init to finish: the constructor opens it, run() uses it up and
 * so can be called only once, and the destructor ends one that never ran.
 */
#include "engine/sqlite/sqlitebackup.h"

#include "engine/engineerror.h"

#include <sqlite3.h>
#include <utility>

namespace engine {

SqliteBackup::SqliteBackup(const SqliteHandle& from, const SqliteHandle& to, QString object)
    : m_backup(sqlite3_backup_init(to.get(), "main", from.get(), "main")), m_to(to.get()),
      m_object(std::move(object)) {
    // SQLite reports a failed init as null and leaves the code and message on the destination
    // connection.
    if (!m_backup) {
        const int code = sqlite3_extended_errcode(m_to);
        throw EngineError(QString::fromUtf8(sqlite3_errmsg(m_to)), m_object, code,
                          isSqliteBusy(code) ? EngineError::Kind::Busy
                                             : EngineError::Kind::Program);
    }
}

SqliteBackup::~SqliteBackup() {
    // Does nothing after run(), which leaves m_backup null.
    sqlite3_backup_finish(m_backup);
}

void SqliteBackup::run() {
    const int step = sqlite3_backup_step(m_backup, -1);
    // Finished before either result is checked, so a throw below leaves no backup open.
    const int finish = sqlite3_backup_finish(std::exchange(m_backup, nullptr));
    // A busy step does not show in finish's result, so step is tested itself.
    if (step != SQLITE_DONE) {
        const bool busy = isSqliteBusy(step);
        throw EngineError(busy ? QStringLiteral("The table is locked by another program.")
                               : QString::fromUtf8(sqlite3_errstr(step)),
                          m_object, step,
                          busy ? EngineError::Kind::Busy : EngineError::Kind::Program);
    }
    if (finish != SQLITE_OK)
        throw EngineError(QString::fromUtf8(sqlite3_errmsg(m_to)), m_object, finish,
                          isSqliteBusy(finish) ? EngineError::Kind::Busy
                                               : EngineError::Kind::Program);
}

} // namespace engine
