#pragma once

#include <memory>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <utility>

struct pg_conn;

namespace engine {

struct PgCatalogContents;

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

    // A schema's catalog as a back end last read it (KEY names the database,
    // the role and the schema), for the next back end of the worker on that
    // schema: the master copy's for every data set, a data set's for its
    // Copy after its plan. Used only once the server says it is still so
    // (see PgCatalog); null when none is kept.
    std::shared_ptr<const PgCatalogContents> catalog(const QString& key) const;
    // Keeps CONTENTS under KEY, in place of what was kept there; only the
    // few used last are kept, so that memory stays flat over an estate.
    void keepCatalog(const QString& key, std::shared_ptr<const PgCatalogContents> contents);
    static constexpr int keptCatalogs = 4;

private:
    QMultiHash<QString, pg_conn*> m_idle;
    // Newest first.
    QList<std::pair<QString, std::shared_ptr<const PgCatalogContents>>> m_catalogs;
};

} // namespace engine
