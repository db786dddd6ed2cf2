#include "transaction.h"

#include "connection.h"
#include "sqlquote.h"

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
        // BEGIN IMMEDIATE would write-lock every attached file, tables this
        // transaction never changes included. A deferred one locks nothing;
        // each of its own tables is then write-locked in turn by a write that
        // changes no row, so that a writer elsewhere is waited for here rather
        // than half-way, and a busy table is the one the error names.
        auto begin = m_connection.prepare(QStringLiteral("BEGIN"));
        m_connection.step(begin.get(), m_tables);
        m_begun = true;
        for (const QString& key : std::as_const(m_tables)) {
            auto lock = m_connection.prepare(
                QStringLiteral("DELETE FROM %1.%1 WHERE 0").arg(quoteIdentifier(key)));
            m_connection.step(lock.get(), {key});
        }
    } catch (...) {
        rollback();
        throw;
    }
}

Transaction::~Transaction() {
    if (!m_done) {
        rollback();
    }
}

void Transaction::rollback() noexcept {
    try {
        // The engine may have rolled back already (a failed write can end
        // the transaction); one begun elsewhere is not this one's to end.
        if (m_begun && m_connection.inTransaction()) {
            auto rollback = m_connection.prepare(QStringLiteral("ROLLBACK"));
            m_connection.step(rollback.get(), m_tables);
        }
    } catch (...) {
        // Closing the connection rolls back what is left.
    }
    m_connection.unpinTables(m_tables);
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
