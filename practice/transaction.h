#pragma once

#include <QStringList>

namespace practice {

class Connection;

// Begins a transaction that write-locks the given tables, and only them, on
// construction (after attaching and pinning them, since SQLite cannot attach
// inside one); rolls back in the destructor unless commit() was called.
// Never throws from the destructor.
class Transaction {
public:
    Transaction(Connection& connection, const QStringList& tables);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    void rollback() noexcept;

    Connection& m_connection;
    QStringList m_tables;
    bool m_begun = false;
    bool m_done = false;
};

} // namespace practice
