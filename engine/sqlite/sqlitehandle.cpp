#include "engine/sqlite/sqlitehandle.h"

#include "engine/engineerror.h"
#include "engine/sqlite/sqlitestatement.h"

#include <sqlite3.h>
#include <utility>

namespace engine {

namespace {

QString messageOf(sqlite3* db, int rc) {
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// SQLite's memory statistics take one lock for the whole process at every
// allocation: with several data sets copied at once that lock is where the
// threads spend their time. Nothing here reads the statistics. SQLite takes
// the setting only before its first use, so it is given before the first
// open; a process that used SQLite already keeps the default.
void configureSqliteOnce() {
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(configured);
}

} // namespace

bool isSqliteBusy(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

EngineError::Kind sqliteErrorKind(int rc) {
    // Only a statement refused as such is SQLITE_ERROR; every other code
    // comes from the table or the disk.
    if (isSqliteBusy(rc))
        return EngineError::Kind::Busy;
    return (rc & 0xff) == SQLITE_ERROR ? EngineError::Kind::RejectedStatement
                                       : EngineError::Kind::TableOrDisk;
}

EngineError sqliteError(sqlite3* db, int rc, const QString& object) {
    if (isSqliteBusy(rc)) {
        return EngineError(QStringLiteral("The table is locked by another user: ") +
                               messageOf(db, rc),
                           object, rc, sqliteErrorKind(rc));
    }
    return EngineError(messageOf(db, rc), object, rc, sqliteErrorKind(rc));
}

SqliteHandle::SqliteHandle(const QByteArray& file, int flags, int busyTimeoutMs,
                           const QString& object) {
    configureSqliteOnce();
    const int rc = sqlite3_open_v2(file.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
        const EngineError error(messageOf(m_db, rc), object, code, sqliteErrorKind(code));
        close();
        throw error;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, static_cast<int*>(nullptr));
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, static_cast<int*>(nullptr));
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
}

SqliteHandle::~SqliteHandle() {
    close();
}

SqliteHandle::SqliteHandle(SqliteHandle&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)) {}

SqliteHandle& SqliteHandle::operator=(SqliteHandle&& other) noexcept {
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

void SqliteHandle::close() noexcept {
    // Closing null does nothing, so a moved-from handle is fine here.
    sqlite3_close_v2(std::exchange(m_db, nullptr));
}

Rows SqliteHandle::exec(const QString& sql, const QVariantList& values,
                        const QString& object) const {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &raw, nullptr);
    // Takes ownership before the check; after a failed prepare raw is null. With no tail pointer
    // requested, text after the first statement is ignored.
    SqliteStatement statement(StatementHandle(raw), {}, object);
    if (rc != SQLITE_OK) {
        throw sqliteError(m_db, rc, object);
    }
    statement.bindAll(values);
    return statement.readAll();
}

} // namespace engine
