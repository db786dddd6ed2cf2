#pragma once

#include "engine/pinnedtables.h"

#include <QStringList>

namespace engine {

class Connection;
class TransactionWatcher;

// Begins a transaction that write-locks the given tables, and only them, on
// construction (after pinning them: a table may not be opened inside one);
// rolls back in the destructor unless commit() was called. Never throws
// from the destructor. The connection's watcher, if any, is told of it.
class Transaction {
public:
    Transaction(Connection& connection, const QStringList& tables);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection& m_connection;
    TransactionWatcher* m_watcher = nullptr;
    PinnedTables m_pins;
    bool m_done = false;
};

} // namespace engine
