/*
 * Holds a location and its settings, and opens the back end for them when first needed. backend()
 * connects on demand, so callers need no explicit connect(). The login, the atomicity setting and
 * the session peer are read at that moment, so they have to be set earlier. Datasets register a
 * closer here, which runs before the back end is released.
 */
#include "engine/connection.h"

#include "engine/engineerror.h"

namespace engine {

Connection::Connection() = default;

// Clears the peer's pointer first, so that the peer cannot reach this object after it is gone.
Connection::~Connection() {
    if (m_sessionPeer)
        m_sessionPeer->m_sessionPeer = nullptr;
    try {
        disconnect();
    } catch (...) {
        // Nothing can be reported from a destructor; the back end is gone regardless.
    }
}

void Connection::setPath(const Location& location) {
    if (isConnected()) {
        throw EngineError(
            QStringLiteral("Cannot change the path of an open connection; disconnect it first."),
            path());
    }
    m_location = location;
}

void Connection::setBusyTimeoutMs(int ms) {
    m_busyTimeoutMs = ms;
    if (m_backend) {
        m_backend->setBusyTimeoutMs(ms);
    }
}

// Only a folder of free tables can be listed unconnected; this const method does not connect by
// itself.
QStringList Connection::tableNames() const {
    if (m_backend) {
        return m_backend->tableNames();
    }
    if (isDictionary()) {
        throw EngineError(QStringLiteral("Connect to the data dictionary to list its tables."),
                          path());
    }
    if (m_location.isServer()) {
        throw EngineError(QStringLiteral("Connect to the server to list its tables."), folder());
    }
    return Backend::tablesInFolder(folder());
}

void Connection::connect() {
    if (m_backend) {
        return;
    }
    if (path().trimmed().isEmpty()) {
        throw EngineError(
            QStringLiteral("Must specify connection string before getting a server connection."));
    }
    const Backend::Options options{m_loginProvider, m_busyTimeoutMs, m_atomicAcrossTables,
                                   m_loginPrompts, m_serverSessions};
    // Only a peer that is already connected is used. openAlongside() may return null, and then the
    // usual open follows.
    if (m_sessionPeer && m_sessionPeer->m_backend)
        m_backend = m_sessionPeer->m_backend->openAlongside(m_location, options);
    if (!m_backend)
        m_backend = Backend::open(m_location, options);
}

void Connection::shareSessionWith(Connection& other) {
    if (&other == this)
        return;
    // A connection shares with one other at most.
    for (Connection* connection : {this, &other}) {
        // If A is paired with B and now joins C, B's pointer is cleared here; the two assignments
        // below overwrite the rest.
        if (connection->m_sessionPeer)
            connection->m_sessionPeer->m_sessionPeer = nullptr;
    }
    m_sessionPeer = &other;
    other.m_sessionPeer = this;
}

void Connection::disconnect() {
    // Closing removes each dataset from the list, so walk a copy.
    const auto datasets = m_datasets;
    for (const auto& dataset : datasets) {
        dataset.second();
    }
    m_backend.reset();
}

Backend& Connection::backend() {
    connect();
    return *m_backend;
}

void Connection::registerDataset(const void* dataset, std::function<void()> close) {
    // Registering the same dataset again replaces its closer, so the list holds it once.
    unregisterDataset(dataset);
    m_datasets.append({dataset, std::move(close)});
}

void Connection::unregisterDataset(const void* dataset) {
    m_datasets.removeIf([dataset](const auto& entry) { return entry.first == dataset; });
}

} // namespace engine
