#include "engine/transaction.h"

#include "engine/connection.h"
#include "engine/tablekey.h"
#include "engine/transactionwatcher.h"

namespace engine {

Transaction::Transaction(Connection& connection, const QStringList& tables)
    : m_connection(connection), m_watcher(connection.transactionWatcher()) {
    // Everything the transaction touches is reachable, and kept so, first.
    // A failure leaves no transaction behind, and the pins go with m_pins.
    Backend& backend = m_connection.backend();
    for (const QString& table : tables) {
        m_pins.add(backend, tableKey(table));
    }
    backend.begin(m_pins.keys());
    if (m_watcher) {
        try {
            m_watcher->begun(m_connection, m_pins.keys());
        } catch (...) {
            backend.rollback();
            m_watcher->ended(m_pins.keys(), false);
            throw;
        }
    }
}

Transaction::~Transaction() {
    if (m_done) {
        return;
    }
    // One begun elsewhere is not this one's to end: this one has begun, as
    // the constructor returned. A connection closed meanwhile rolled back.
    if (m_connection.isConnected()) {
        m_connection.backend().rollback();
    }
    if (m_watcher) {
        m_watcher->ended(m_pins.keys(), false);
    }
}

void Transaction::commit() {
    if (m_done) {
        return;
    }
    if (m_watcher) {
        m_watcher->committing(m_connection, m_pins.keys());
    }
    m_connection.backend().commit(m_pins.keys());
    m_done = true;
    if (m_watcher) {
        m_watcher->ended(m_pins.keys(), true);
    }
    m_pins.release();
}

} // namespace engine
