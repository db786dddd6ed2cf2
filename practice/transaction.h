#pragma once

#include <QStringList>

namespace practice {

class Connection;

// BEGIN IMMEDIATE on construction (after attaching and pinning the tables
// the transaction will touch, since SQLite cannot attach inside one);
// rolls back in the destructor unless commit() was called. Never throws
// from the destructor.
class Transaction {
public:
    Transaction(Connection& connection, const QStringList& tables);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection& m_connection;
    QStringList m_tables;
    bool m_done = false;
};

} // namespace practice
