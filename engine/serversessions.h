#pragma once

#include <QMultiHash>
#include <QString>

struct pg_conn;

namespace engine {

// Server logins kept open for the next data set: a connection to a server
// database, logged in, that a Connection no longer needs is kept here (idle,
// outside any transaction) and handed to the next Connection made to the
// same database as the same role, which then skips the connect and the
// login. A worker of the command line keeps one cache across its data sets.
// Used by one thread at a time; the connections serve one login provider
// (the one of the Connections that share the cache). Closes what it still
// holds when it goes.
class ServerSessions {
public:
    ServerSessions() = default;
    ~ServerSessions();
    ServerSessions(const ServerSessions&) = delete;
    ServerSessions& operator=(const ServerSessions&) = delete;

    // An idle connection to what KEY names, now the caller's; null when none.
    pg_conn* take(const QString& key);
    // Keeps CONN (idle, outside a transaction) for the next take() of KEY;
    // closes it instead when that many are idle already.
    void keep(const QString& key, pg_conn* conn);

    // The connections a worker needs open at once on one database: the
    // master copy's and the data set's.
    static constexpr int perDatabase = 2;

private:
    QMultiHash<QString, pg_conn*> m_idle;
};

} // namespace engine
