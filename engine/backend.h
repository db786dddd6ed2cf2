#pragma once

#include "engine/datasetlock.h"
#include "engine/location.h"
#include "engine/login.h"
#include "engine/rowcomparison.h"
#include "engine/rowcopy.h"
#include "engine/statement.h"
#include "engine/tablecolumn.h"

#include <memory>
#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace engine {

class ServerSchemas;
class ServerSessions;
class TableFiles;

// How long a busy (locked) table is waited for before the error, unless a
// connection is told otherwise.
inline constexpr int defaultBusyTimeoutMs = 5000;

// The engine behind a connection: what Connection, Dataset, Table, Query and
// Transaction ask of it. SQLite over table files and dictionaries
// (SqliteBackend), or a PostgreSQL server (PgBackend) for a server schema
// (see Location). Tables are named by key (tableKey());
// statements are the engine's SQL with named parameters (":desc").
class Backend : public std::enable_shared_from_this<Backend> {
public:
    struct Options {
        LoginProvider login;
        int busyTimeoutMs = defaultBusyTimeoutMs;
        // A transaction over several tables commits all of them or none, a
        // kill part-way included.
        bool atomicAcrossTables = false;
        // Ask options.login only when the server wants a password (a prompt);
        // otherwise its answer is the login from the start.
        bool loginOnDemand = false;
        // Where a server connection is taken from, logged in already, and
        // left for the next one when this back end goes (none: its own).
        std::shared_ptr<ServerSessions> serverSessions;
    };
    // The back end serving the location, connected. Throws EngineError.
    static std::shared_ptr<Backend> open(const Location& location, const Options& options);
    // The tables of a folder of free tables, read without connecting.
    static QStringList tablesInFolder(const QString& folder);
    // Puts in place the files that a writer which has gone committed with
    // its tables in the folder the location names (see stageFile), before
    // anything else writes there; a file changed since the change was
    // staged is left as it is. Returns what was left so, one message a
    // file. Nothing for a server. Throws EngineError when a committed change
    // cannot be completed.
    static QStringList completeInterruptedCommits(const Location& location);
    // The lock of the data set of files in FOLDER (see DataSetLock): its
    // lock file, taken without a connection; none for a folder that is not
    // there. Throws EngineError naming who holds it, after TIMEOUTMS.
    static std::unique_ptr<DataSetLock::Hold> lockFolder(const QString& folder, int timeoutMs);

    virtual ~Backend() = default;

    // A back end for LOCATION that works through this one's connection to
    // the engine, or none when it cannot (another database, another login,
    // files): a server then needs no second connection and login for a
    // second schema of the same database. Its transactions are this one's.
    virtual std::shared_ptr<Backend> openAlongside(const Location& location,
                                                   const Options& options);

    virtual QStringList tableNames() const = 0;
    virtual void setBusyTimeoutMs(int ms) = 0;

    // Whether the table is there (its X.ADT), and whether it has its index
    // (its X.ADI; on a server its primary key or an index): asked of the
    // open connection, which already knows its tables.
    virtual bool hasTable(const QString& key) = 0;
    virtual bool hasIndex(const QString& key) = 0;
    // Makes the table reachable; throws when it is unknown.
    virtual void ensureTable(const QString& key) = 0;
    // Reachable and kept so until unpinned as often (see PinnedTables).
    virtual void pin(const QString& key) = 0;
    virtual void unpin(const QString& key) noexcept = 0;

    // One statement, whose tables are made reachable as it is prepared.
    virtual std::unique_ptr<Statement> prepare(const QString& sql) = 0;
    // How a statement names a table, and the column that identifies a row.
    virtual QString tableReference(const QString& key) const = 0;
    virtual QString rowIdColumn() const = 0;
    virtual QList<TableColumn> columns(const QString& key) = 0;
    // What a check of a table's storage reads: the whole table, or only
    // what a change of its columns touches (the file's header, the schema
    // that declares the columns, the free pages a longer declaration takes).
    enum class Extent { WholeTable, Schema };
    // Throws an EngineError naming the table when that part is damaged.
    virtual void requireSound(const QString& key, Extent extent) = 0;
    // Throws an EngineError naming the table when it cannot take columns of
    // the product's types.
    virtual void requireProductTypes(const QString& key) = 0;
    // The engine's type for a column type of the product ("Char(10)",
    // "Logical", "Date", "Integer Primary Key", ...).
    virtual QString columnType(const QString& productType) const = 0;
    // Creates table NAME with the columns, of the product's types, and its
    // index: its key, or else one on its first column.
    virtual void createTable(const QString& name, const QList<TableColumn>& columns) = 0;
    // Adds the columns, of the product's types, to the table in their order.
    // A column the engine refuses as a statement (there already under
    // another type, a type it will not take) is left out, silently; a
    // failure of the table or the disk throws. Inside a transaction, which a
    // refused column leaves as it was.
    virtual void addColumns(const QString& key, const QList<TableColumn>& columns) = 0;

    // What the table holds, its definition and its rows, as one digest: two
    // digests are equal exactly when both are. Read as this connection sees
    // the table, inside its transaction when one runs: under the
    // transaction's write lock no other writer changes it meanwhile, in
    // whatever journal mode.
    virtual QString tableDigest(const QString& key) = 0;

    // A file that changes with the next transaction's commit, all or nothing
    // with its tables, a kill included: TARGET's new content (none: TARGET
    // removed) is staged beside it now and put in place as the transaction
    // commits, or dropped with a rollback; put in place only while TARGET is
    // as it is now (a TARGET changed in between is left as it is). Staged
    // before the transaction begins; TARGET lies in the connection's
    // folder, never behind a link, and is a regular file or none.
    // This one refuses: only a back end over files has files to change.
    virtual void stageFile(const QString& target, const std::optional<QByteArray>& content);

    // The data set's lock (see DataSetLock), taken by this back end's
    // session and held for as long as the hold lives, the session with it.
    // This one refuses: a data set of files is locked by its folder.
    virtual std::unique_ptr<DataSetLock::Hold> lockDataSet(int timeoutMs);

    // Begins a transaction that write-locks the given (pinned) tables, and
    // only them, waiting for a writer elsewhere here rather than half-way;
    // rolls back and throws when one stays busy.
    virtual void begin(const QStringList& keys) = 0;
    virtual void commit(const QStringList& keys) = 0;
    // Ends what is left of a transaction; the engine may have rolled back
    // already. Never throws.
    virtual void rollback() noexcept = 0;
    virtual bool inTransaction() const = 0;

    // What this back end does beyond the rest, asked as a Qt SQL driver is
    // asked hasFeature(): none when it cannot. The table files of a data
    // set of files, for backups and their restore (see TableFiles); the
    // other schemas of a server's database, for the same (ServerSchemas).
    virtual TableFiles* files() { return nullptr; }
    virtual ServerSchemas* schemas() { return nullptr; }

    // Copies rows of another connection's table into the same table here
    // (see CopiedRows and RowCopy). Prepared outside a transaction, run
    // inside one, destroyed after it. This one reads the rows from source's
    // statements and inserts them one by one, never more than one row in
    // memory; a back end that can reach source's tables itself copies inside
    // the engine instead.
    virtual std::unique_ptr<RowCopy> prepareRowCopy(Backend& source, const CopiedRows& rows);

    // How rows of the same table here stand to another connection's (see
    // ComparedRows), as one reading of each. This one reads both sides'
    // rows through their statements and matches them in the program; a back
    // end that reaches source's tables itself compares them inside the
    // engine, in one statement. Throws an EngineError naming the table when
    // the tables' columns differ in number.
    virtual RowComparison compareRows(Backend& source, const ComparedRows& rows);

protected:
    Backend() = default;
};

} // namespace engine
