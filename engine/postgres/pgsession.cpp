#include "engine/postgres/pgsession.h"

#include "engine/engineerror.h"
#include "engine/serversessions.h"

#include <libpq-fe.h>
#include <QTimeZone>

namespace engine {

namespace {

QByteArray lockTimeoutText(int ms) {
    return QByteArray::number(std::max(ms, 1)) + "ms";
}

} // namespace

PgSession::PgSession(const ServerSchema& where, const QString& path,
                     const Backend::Options& options, const QString& label)
    : m_where(where), m_sessions(options.serverSessions),
      m_conn(connectToServer(where, path, options, label, &m_sessionKey)),
      m_lockTimeoutMs(options.busyTimeoutMs) {
    // The server's notices are not the user's business: there is no log.
    PQsetNoticeProcessor(
        get(), [](void*, const char*) {}, nullptr);
    // Tables are named with their schema, so no search_path is needed;
    // dates read and compare as on files; Now() is the workstation's local
    // time, as on files; every lock a statement waits for is waited for that
    // long, then the error.
    const QByteArray settings = "SELECT pg_catalog.set_config('search_path', '', false), "
                                "pg_catalog.set_config('DateStyle', 'ISO, YMD', false), "
                                "pg_catalog.set_config('extra_float_digits', '3', false), "
                                "pg_catalog.set_config('lock_timeout', $1, false), "
                                "pg_catalog.current_setting('max_identifier_length')";
    const QByteArray timeout = lockTimeoutText(m_lockTimeoutMs);
    PgResult set;
    try {
        set = exec(settings + ", pg_catalog.set_config('TimeZone', $2, false)",
                   {timeout, QTimeZone::systemTimeZoneId()}, label);
    } catch (const EngineError&) {
        // A zone the server does not know: its own stays.
        set = exec(settings, {timeout}, label);
    }
    m_longestName = QByteArray(PQgetvalue(set.get(), 0, 4)).toInt();
}

PgSession::~PgSession() {
    // Kept only when idle; a transaction left open ends with the connection.
    if (const std::shared_ptr<ServerSessions> sessions = m_sessions.lock();
        sessions && !m_sessionKey.isEmpty())
        sessions->keep(m_sessionKey, m_conn.release());
}

bool PgSession::serves(const ServerSchema& where, const Login& login) const {
    const QString role = login.userName.isEmpty() ? where.user : login.userName;
    return where.host == m_where.host && where.port == m_where.port &&
           where.database == m_where.database && where.protection == m_where.protection &&
           !role.isEmpty() && role == QString::fromUtf8(PQuser(get())) &&
           login.secret == QString::fromUtf8(PQpass(get()));
}

bool PgSession::sameDatabase(const PgSession& other) const {
    return this == &other ||
           (m_where.host == other.m_where.host && m_where.port == other.m_where.port &&
            m_where.database == other.m_where.database &&
            qstrcmp(PQuser(get()), PQuser(other.get())) == 0);
}

void PgSession::setLockTimeoutMs(int ms, const QString& object) {
    if (ms == m_lockTimeoutMs)
        return;
    exec("SELECT pg_catalog.set_config('lock_timeout', $1, false)", {lockTimeoutText(ms)}, object);
    m_lockTimeoutMs = ms;
}

} // namespace engine
