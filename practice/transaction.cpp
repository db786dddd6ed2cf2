#include "transaction.h"

#include "connection.h"

namespace practice {

Transaction::Transaction(Connection& connection, const QStringList& tables)
    : m_connection(connection) {
    try {
        // SQLite cannot attach inside a transaction: everything it touches
        // is attached, and kept attached, first.
        for (const QString& table : tables) {
            m_connection.pinTable(table);
            m_tables.append(Connection::tableKey(table));
        }
        auto begin = m_connection.prepare(QStringLiteral("BEGIN IMMEDIATE"));
        m_connection.step(begin.get(), m_tables);
    } catch (...) {
        m_connection.unpinTables(m_tables);
        throw;
    }
}

Transaction::~Transaction() {
    if (!m_done) {
        try {
            if (m_connection.inTransaction()) {
                auto rollback = m_connection.prepare(QStringLiteral("ROLLBACK"));
                m_connection.step(rollback.get(), m_tables);
            }
        } catch (...) {
            // Closing the connection rolls back what is left.
        }
        m_connection.unpinTables(m_tables);
    }
}

void Transaction::commit() {
    if (m_done) {
        return;
    }
    auto commitStatement = m_connection.prepare(QStringLiteral("COMMIT"));
    m_connection.step(commitStatement.get(), m_tables);
    m_done = true;
    m_connection.unpinTables(m_tables);
}

} // namespace practice
