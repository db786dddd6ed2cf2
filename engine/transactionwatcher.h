#pragma once

#include <QStringList>

namespace engine {

class Connection;

// Told of each transaction on a connection that it watches (see
// Connection::setTransactionWatcher): once the transaction has locked its
// tables, before its first change; inside it, just before it commits; and as
// it ends, committed or not. What begun() or committing() throws ends the
// transaction, rolled back, and leaves the Transaction with it.
class TransactionWatcher {
public:
    virtual ~TransactionWatcher() = default;
    virtual void begun(Connection& connection, const QStringList& keys) = 0;
    virtual void committing(Connection& connection, const QStringList& keys) = 0;
    virtual void ended(const QStringList& keys, bool committed) noexcept = 0;

protected:
    TransactionWatcher() = default;
    TransactionWatcher(const TransactionWatcher&) = default;
    TransactionWatcher& operator=(const TransactionWatcher&) = default;
};

} // namespace engine
