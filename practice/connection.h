#pragma once

#include "login.h"

#include <functional>
#include <memory>
#include <optional>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace practice {

class Dataset;

// A connection to a folder of free tables or to a data dictionary (a path
// whose file name ends in ".ADD" in any letter case). One SQLite connection per
// object: an in-memory main database to which the table files are attached
// on first use.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Refused with an EngineError while connected.
    void setPath(const QString& path);
    QString path() const { return m_path; }
    bool isDictionary() const { return isDictionaryPath(m_path); }
    static bool isDictionaryPath(const QString& path);

    // The login used for a data dictionary when no prompt is enabled.
    void setLogin(const Login& login) { m_login = login; }
    // Supplies the login from settings at connect time instead of a fixed one.
    void setLoginSource(std::function<Login()> source) { m_loginSource = std::move(source); }
    // With the prompt on, a dictionary asks through this callback; an empty
    // answer cancels the connect.
    void setLoginPrompt(bool enabled) { m_loginPrompt = enabled; }
    void setLoginPromptHandler(std::function<std::optional<Login>(const QString& path)> handler) {
        m_promptHandler = std::move(handler);
    }
    // How long a busy (locked) table file is waited for before the error.
    void setBusyTimeoutMs(int ms);
    // For a connection that writes: a transaction over several table files
    // then commits all of them or none, a kill part-way included. Takes
    // effect at the next connect.
    void setAtomicAcrossTables(bool enabled);

    void connect();
    // Closes every dataset that uses this connection.
    void disconnect();
    bool isConnected() const { return m_db != nullptr; }

    // The folder that holds the table files (the dictionary's folder for a
    // dictionary).
    QString folder() const { return folderOf(m_path); }
    static QString folderOf(const QString& path);
    // Table names this connection can reach: the dictionary's tables, or the
    // *.ADT files of the folder, upper-cased without extension.
    QStringList tableNames() const;

    // --- for the datasets and statements of the engine ---
    sqlite3* handle(); // connects when needed
    // Makes table NAME reachable (attaches its file). Throws when unknown.
    void ensureTable(const QString& name);
    // Tables in use by an open dataset or a transaction are never detached.
    void pinTable(const QString& name);
    void unpinTable(const QString& name);
    void unpinTables(const QStringList& names);
    bool inTransaction() const;
    void registerDataset(Dataset* dataset);
    void unregisterDataset(Dataset* dataset);
    // Prepares SQL, attaching unknown tables on demand; collects the tables
    // the statement uses into *usedTables when given.
    struct StatementDeleter {
        void operator()(sqlite3_stmt* stmt) const;
    };
    using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
    StatementHandle prepare(const QString& sql, QStringList* usedTables = nullptr);
    // Steps a statement: true for a row, false when done. A failure names
    // the tables given; a busy table after the timeout is "locked".
    bool step(sqlite3_stmt* stmt, const QStringList& tables);

    // Values in and out of SQLite's own storage classes.
    static void bindValue(sqlite3_stmt* stmt, int index, const QVariant& value);
    static QVariant columnValue(sqlite3_stmt* stmt, int column);
    // Throws the engine's current message for the failed call on db.
    [[noreturn]] static void raise(sqlite3* db, int rc, const QString& object);
    // Canonical table name for a name or file name ("mwcpd.adt" -> "MWCPD").
    static QString tableKey(const QString& nameOrFile);

private:
    QString findTableFile(const QString& key) const;
    void attach(const QString& key);
    void makeRoomForAttach(const QString& key);

    struct Private;
    std::unique_ptr<Private> d;
    QString m_path;
    Login m_login;
    std::function<Login()> m_loginSource;
    bool m_loginPrompt = false;
    std::function<std::optional<Login>(const QString&)> m_promptHandler;
    sqlite3* m_db = nullptr;
};

} // namespace practice
