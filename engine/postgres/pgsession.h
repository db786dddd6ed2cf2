#pragma once

#include "engine/backend.h"
#include "engine/location.h"
#include "engine/login.h"
#include "engine/postgres/pgconnect.h"
#include "engine/postgres/pgexec.h"

#include <memory>
#include <QByteArray>
#include <QList>
#include <QString>

namespace engine {

// One logged-in connection to a server database and the settings every
// back end on it shares: dates read and compared as on files, Now() the
// workstation's local time, locks waited for as long as asked. Back ends of
// several schemas may share one (see PgBackend::openAlongside); each names
// its tables with its schema, and the search_path is empty, so that a name
// never reaches another back end's schema by accident.
class PgSession {
public:
    // Connects and logs in as pgconnect.h says, then sets the session up in
    // one round trip. Throws an EngineError naming label.
    // With options.serverSessions, a connection kept there for the same
    // database and role is taken instead of a new login, and this one goes
    // back there when the session ends.
    PgSession(const ServerSchema& where, const QString& path, const Backend::Options& options,
              const QString& label);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    pg_conn* get() const { return m_conn.get(); }
    // The worker's sessions this one goes back to, and what it is kept
    // under there (empty when it is not kept): for what its back ends keep
    // beside it.
    std::shared_ptr<ServerSessions> sessions() const { return m_sessions.lock(); }
    const QString& keptAs() const { return m_sessionKey; }
    // Whether a back end for WHERE that logs in with LOGIN may use this
    // session: the same server, database and TLS mode, the same role (named
    // by the login, else by the path) and the same secret.
    bool serves(const ServerSchema& where, const Login& login) const;
    // Whether OTHER is a connection to the same database as the same role.
    bool sameDatabase(const PgSession& other) const;

    PgResult exec(const QByteArray& sql, const QList<QByteArray>& values, const QString& object) {
        return pgExec(get(), sql, values, object);
    }
    void execAll(const QList<QByteArray>& statements, const QStringList& objects,
                 qsizetype* failed = nullptr) {
        pgExecAll(get(), statements, objects, failed);
    }
    // How long a statement waits for a lock, then the error; for every back
    // end of the session.
    void setLockTimeoutMs(int ms, const QString& object);
    // The longest name in bytes the server keeps; it cuts longer ones short.
    int longestName() const { return m_longestName; }

private:
    ServerSchema m_where;
    QString m_sessionKey; // what it is kept under; empty when it is not kept
    std::weak_ptr<ServerSessions> m_sessions;
    PgConnection m_conn;
    int m_lockTimeoutMs = 0;
    int m_longestName = 63;
};

} // namespace engine
