/*
 * Keeps idle libpq connections and recently read schema catalogs for reuse, both looked up by a
 * text key. A connection belongs either to the cache or to the caller: take() removes it before
 * testing it, and keep() tests it before storing it. One that fails the test is closed with
 * PQfinish, so take() gives a usable connection or null.
 */
#include "engine/serversessions.h"

#include "engine/postgres/pgcatalog.h"

#include <libpq-fe.h>
#include <poll.h>

namespace engine {

namespace {

// Logged in, outside a transaction, and not ended by the server meanwhile (a
// restart, an administrator's pg_terminate_backend): an ended session has
// its goodbye waiting on the socket. Asked without a round trip.
bool usable(pg_conn* conn) {
    if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE)
        return false;
    pollfd waiting{PQsocket(conn), POLLIN, 0};
    // The zero timeout keeps this from waiting; pending input is read so that libpq notices a
    // closed socket.
    if (poll(&waiting, 1, 0) > 0 && PQconsumeInput(conn) == 0)
        return false;
    return PQstatus(conn) == CONNECTION_OK;
}

} // namespace

ServerSessions::~ServerSessions() {
    for (pg_conn* conn : std::as_const(m_idle))
        PQfinish(conn);
}

pg_conn* ServerSessions::take(const QString& key) {
    for (auto it = m_idle.find(key); it != m_idle.end() && it.key() == key; it = m_idle.find(key)) {
        pg_conn* conn = it.value();
        m_idle.erase(it);
        if (usable(conn))
            return conn;
        PQfinish(conn);
    }
    return nullptr;
}

void ServerSessions::keep(const QString& key, pg_conn* conn) {
    if (!conn)
        return;
    if (!usable(conn) || m_idle.count(key) >= perDatabase) {
        PQfinish(conn);
        return;
    }
    m_idle.insert(key, conn);
}

std::shared_ptr<const PgCatalogContents> ServerSessions::catalog(const QString& key) const {
    for (const auto& [kept, contents] : m_catalogs) {
        if (kept == key)
            return contents;
    }
    return nullptr;
}

void ServerSessions::keepCatalog(const QString& key,
                                 std::shared_ptr<const PgCatalogContents> contents) {
    // Dropping the old entry first keeps one per key; null contents therefore just forget the key.
    m_catalogs.removeIf([&key](const auto& kept) { return kept.first == key; });
    if (!contents)
        return;
    m_catalogs.prepend({key, std::move(contents)});
    if (m_catalogs.size() > keptCatalogs)
        m_catalogs.removeLast();
}

} // namespace engine
