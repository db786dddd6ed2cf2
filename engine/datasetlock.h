#pragma once

#include <memory>
#include <QString>

namespace engine {

class Connection;

// A data set's changes are one history, written by one writer at a time:
// the window's Copy, apply and restore each hold the data set's lock for
// their whole run, and a second writer waits for it as long as a busy table
// (the busy timeout), then fails, nothing changed. On files it is a lock on
// the file .copy-custom-data.lock in the data folder (the dictionary's
// folder for a dictionary data set), made there by the first writer and
// left there, which the kernel drops when the process ends however it
// ends; on a server an advisory lock of the server's, named after the
// schema, held by a session and dropped with it. Readers (plan, list,
// backups) never take it.
class DataSetLock {
public:
    // What keeps a lock held for as long as it lives: a back end's own.
    class Hold {
    public:
        virtual ~Hold() = default;
    };

    DataSetLock() = default; // holds nothing
    DataSetLock(DataSetLock&&) noexcept = default;
    DataSetLock& operator=(DataSetLock&&) noexcept = default;
    ~DataSetLock() = default;

    // The lock of the data set CONNECTION is pointed at, waited for as long
    // as its busy timeout: on files the lock of its folder, without
    // connecting; on a server the schema's, taken by the connection's
    // session (connected for it). Throws an EngineError naming who holds it
    // when another writer still does. Holds nothing for a folder that is
    // not there: nothing can be written to it, and the writer fails there
    // on its own.
    static DataSetLock take(Connection& connection);
    // The lock of the data set of files in FOLDER.
    static DataSetLock ofFolder(const QString& folder, int timeoutMs);

    bool isHeld() const { return m_hold != nullptr; }
    // Lets the lock go; never throws.
    void release() noexcept { m_hold.reset(); }

    // The lock file of a data folder.
    static inline const QString fileName = QStringLiteral(".copy-custom-data.lock");

    // The first words of the message a writer fails with when another holds
    // the lock.
    static inline const QString inUse =
        QStringLiteral("The data set is in use by another Copy or restore");

private:
    explicit DataSetLock(std::unique_ptr<Hold> hold) : m_hold(std::move(hold)) {}

    std::unique_ptr<Hold> m_hold;
};

} // namespace engine
