#pragma once

#include "engine/backend.h"
#include "engine/location.h"
#include "engine/login.h"

#include <functional>
#include <memory>
#include <QList>
#include <QString>
#include <QStringList>

namespace engine {

class TransactionWatcher;

// A connection to what a Location names: a folder of free tables, a data
// dictionary or a schema on a server, served by the back end that it calls
// for while connected.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Refused with an EngineError while connected.
    void setPath(const Location& location);
    // A path given as text (a test's, the demo builder's) is parsed here.
    void setPath(const QString& path) { setPath(Location::parse(path)); }
    QString path() const { return m_location.path(); }
    const Location& location() const { return m_location; }
    bool isDictionary() const { return m_location.isDictionary(); }

    // Asked at connect time when the path needs a login (a data dictionary,
    // a server); no answer cancels the connect. Without one the login is
    // empty. A provider that prompts is asked on demand: a server is then
    // asked first whether it wants a password at all.
    void setLoginProvider(LoginProvider provider, bool prompts = false) {
        m_loginProvider = std::move(provider);
        m_loginPrompts = prompts;
    }
    // How long a busy (locked) table is waited for before the error.
    void setBusyTimeoutMs(int ms);
    int busyTimeoutMs() const { return m_busyTimeoutMs; }
    // For a connection that writes: a transaction over several tables then
    // commits all of them or none, a kill part-way included. Takes effect at
    // the next connect.
    void setAtomicAcrossTables(bool enabled) { m_atomicAcrossTables = enabled; }
    // Told of every transaction begun on this connection from now on; none
    // for null. The watcher outlives the transactions it is told of.
    void setTransactionWatcher(TransactionWatcher* watcher) { m_watcher = watcher; }
    TransactionWatcher* transactionWatcher() const { return m_watcher; }

    // This connection and OTHER use one connection to the engine when they
    // reach the same server database as the same role with the same login:
    // whichever connects second opens none of its own and logs in no more
    // (Backend::openAlongside). They then share their transactions: only one
    // of them is to write. Undone when either goes.
    void shareSessionWith(Connection& other);
    // For a connection to a server: its login is taken from SESSIONS when
    // one to the same database as the same role is idle there, and left
    // there when this connection no longer needs it. Takes effect at the
    // next connect.
    void setServerSessions(std::shared_ptr<ServerSessions> sessions) {
        m_serverSessions = std::move(sessions);
    }
    const std::shared_ptr<ServerSessions>& serverSessions() const { return m_serverSessions; }

    void connect();
    // Closes every dataset that uses this connection.
    void disconnect();
    bool isConnected() const { return m_backend != nullptr; }
    bool inTransaction() const { return m_backend && m_backend->inTransaction(); }

    // The folder that holds the table files (the dictionary's folder for a
    // dictionary), in one spelling.
    QString folder() const { return m_location.folderPath(); }
    // Table names this connection can reach: the dictionary's tables, or the
    // *.ADT files of the folder, upper-cased without extension.
    QStringList tableNames() const;

    // --- for the datasets and statements of the engine ---
    Backend& backend(); // connects when needed
    std::unique_ptr<Statement> prepare(const QString& sql) { return backend().prepare(sql); }
    // Rows of source's table copied into the same table here, inside the
    // engine where it can (Backend::prepareRowCopy). Both connect when needed.
    std::unique_ptr<RowCopy> prepareRowCopy(Connection& source, const CopiedRows& rows) {
        return backend().prepareRowCopy(source.backend(), rows);
    }
    // How rows of source's table stand to the same table's here, compared
    // inside the engine where it can (Backend::compareRows). Both connect
    // when needed.
    RowComparison compareRows(Connection& source, const ComparedRows& rows) {
        return backend().compareRows(source.backend(), rows);
    }
    // The engine's type for a column type of the product (connects).
    QString columnType(const QString& productType) { return backend().columnType(productType); }
    // What disconnect() closes: each open dataset registers how to close
    // it, under its own address.
    void registerDataset(const void* dataset, std::function<void()> close);
    void unregisterDataset(const void* dataset);

private:
    Location m_location;
    LoginProvider m_loginProvider;
    bool m_loginPrompts = false;
    int m_busyTimeoutMs = defaultBusyTimeoutMs;
    bool m_atomicAcrossTables = false;
    TransactionWatcher* m_watcher = nullptr;
    std::shared_ptr<ServerSessions> m_serverSessions;
    QList<std::pair<const void*, std::function<void()>>> m_datasets;
    Connection* m_sessionPeer = nullptr;
    std::shared_ptr<Backend> m_backend;
};

} // namespace engine
