#include "transaction.h"

#include "connection.h"
#include "tablekey.h"

namespace practice {

Transaction::Transaction(Connection& connection, const QStringList& tables)
    : m_connection(connection) {
    // Everything the transaction touches is reachable, and kept so, first.
    // A failure leaves no transaction behind, and the pins go with m_pins.
    Backend& backend = m_connection.backend();
    for (const QString& table : tables) {
        m_pins.add(backend, tableKey(table));
    }
    backend.begin(m_pins.keys());
}

Transaction::~Transaction() {
    // One begun elsewhere is not this one's to end: this one has begun, as
    // the constructor returned. A connection closed meanwhile rolled back.
    if (!m_done && m_connection.isConnected()) {
        m_connection.backend().rollback();
    }
}

void Transaction::commit() {
    if (m_done) {
        return;
    }
    m_connection.backend().commit(m_pins.keys());
    m_done = true;
    m_pins.release();
}

} // namespace practice
