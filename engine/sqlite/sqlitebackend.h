#pragma once

#include "engine/backend.h"
#include "engine/sqlite/sqlitefilecommit.h"
#include "engine/sqlite/sqlitemaindatabase.h"
#include "engine/sqlite/sqlitestatement.h"
#include "engine/tablefiles.h"

#include <exception>
#include <QHash>
#include <QMap>

namespace engine {

// Where the row counter of a running row copy reports.
struct SqliteRowCounter {
    const RowProgress* progress = nullptr;
    qint64 row = 0;
    qint64 rows = 0;
    std::exception_ptr failure; // what progress threw
};

// The back end over SQLite files: a folder of free tables or a data
// dictionary. One SQLite connection, with a main database to which the table
// files are attached on first use; at most SQLite's limit of them at once,
// so the least recently used unpinned one is detached to make room.
class SqliteBackend final : public Backend, public TableFiles {
public:
    // Checks a dictionary's login (asked of options.login) before anything
    // is opened.
    static std::shared_ptr<SqliteBackend> open(const Location& location, const Options& options);
    SqliteBackend(const Location& location, QMap<QString, QString> dictionaryFiles,
                  const Options& options);

    QStringList tableNames() const override;
    void setBusyTimeoutMs(int ms) override;
    bool hasTable(const QString& key) override { return !findTableFile(key).isEmpty(); }
    bool hasIndex(const QString& key) override;
    void ensureTable(const QString& key) override;
    void pin(const QString& key) override;
    void unpin(const QString& key) noexcept override;
    std::unique_ptr<Statement> prepare(const QString& sql) override;
    QString tableReference(const QString& key) const override;
    QString rowIdColumn() const override;
    QList<TableColumn> columns(const QString& key) override;
    void requireSound(const QString& key, Extent extent) override;
    void requireProductTypes(const QString& key) override;
    QString columnType(const QString& productType) const override { return productType; }
    void createTable(const QString& name, const QList<TableColumn>& columns) override;
    // SQLite's ALTER TABLE adds one column at a time; the others are
    // written into the table's definition in one change where that is
    // safe (see sqliteaddcolumns.cpp).
    void addColumns(const QString& key, const QList<TableColumn>& columns) override;
    QString tableDigest(const QString& key) override;
    void stageFile(const QString& target, const std::optional<QByteArray>& content) override;
    void begin(const QStringList& keys) override;
    void commit(const QStringList& keys) override;
    void rollback() noexcept override;
    bool inTransaction() const override;
    // Inside SQLite when source is a folder or dictionary as well.
    std::unique_ptr<RowCopy> prepareRowCopy(Backend& source, const CopiedRows& rows) override;
    // Inside SQLite, the source's table attached, when source is a folder
    // or dictionary as well (see sqliterowcompare.cpp).
    RowComparison compareRows(Backend& source, const ComparedRows& rows) override;
    TableFiles* files() override { return this; }

    // --- for backups of table files, and their restore (see TableFiles and
    // sqlitetablefiles.cpp) ---
    QString tableFile(const QString& key) const override;
    void attachFile(const QString& schema, const QString& file) override;
    void detachFile(const QString& schema) noexcept override { detachReadOnly(schema); }
    QString digestOf(const QString& schema, const QString& name) override;
    [[nodiscard]] QString replaceTable(const QString& key, const QString& schema) override;

private:
    friend class SqliteRowCopy;

    // The copy's row counter, an SQL function (see sqliterowcopy.cpp).
    void registerRowCounter();
    // The authorizer that fills m_preparedTables (see sqliteattach.cpp).
    void collectPreparedTables();

    // SQLite's message for a table it does not know; attach() says the same.
    static constexpr QLatin1String noSuchTable{"no such table: "};

    QString folder() const;
    // Prepares SQL, attaching unknown tables on demand; failures name
    // label, or else the tables it uses, or else the folder.
    std::unique_ptr<SqliteStatement> prepareStatement(const QString& sql,
                                                      const QString& label = {});
    void run(const QString& sql, const QString& label);
    // The connection's own statements, which may attach and detach files.
    QVariant runInternal(const QString& sql, const QVariant& value, const QString& object);
    QString findTableFile(const QString& key) const;
    void attach(const QString& key);
    void detach(const QString& key);
    void makeRoomForAttach(const QString& key);
    // Another connection's table file, attached read-only under schema
    // and pinned; and let go of again.
    void attachReadOnly(const QString& schema, const QString& file);
    void detachReadOnly(const QString& schema) noexcept;

    Location m_location;
    QMap<QString, QString> m_dictionaryFiles; // table key -> file name in the folder
    QStringList m_attached;                   // least recently used first
    QHash<QString, int> m_pins;
    // While a statement is prepared: where its tables are collected.
    QStringList* m_preparedTables = nullptr;
    SqliteRowCounter m_rowCounter;
    // SQLite's count of the rows changed, as the running transaction began.
    qint64 m_changesAtBegin = 0;
    // Last: closed first, before what its callbacks use.
    SqliteMainDatabase m_db;
    // The files staged for the next commit; made at the first.
    std::unique_ptr<SqliteFileCommit> m_files;
};

} // namespace engine
