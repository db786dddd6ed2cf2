#pragma once

#include "engine/backend.h"
#include "engine/location.h"
#include "engine/postgres/pgcatalog.h"
#include "engine/postgres/pgexec.h"
#include "engine/postgres/pgsession.h"
#include "engine/serverschemas.h"

#include <memory>
#include <QByteArray>
#include <QList>

namespace engine {

// The back end over one schema of a PostgreSQL server: a session of its own
// (PgSession: one libpq connection, logged in as pgconnect.h says) or one it
// shares with a back end of another schema of the same database, and the
// schema's catalog read through it (PgCatalog). Its work on the database's
// other schemas, for backups, is in pgschemas.cpp.
class PgBackend final : public Backend, public ServerSchemas {
public:
    static std::shared_ptr<PgBackend> open(const Location& location, const Options& options);
    // Throws "The data folder does not exist." when the schema is not there.
    PgBackend(ServerSchema where, std::shared_ptr<PgSession> session, int busyTimeoutMs);

    // On this back end's session when the location is a schema of the same
    // database, logged in as the same role with the same secret, asked of
    // options.login (none when it would prompt).
    std::shared_ptr<Backend> openAlongside(const Location& location,
                                           const Options& options) override;
    QStringList tableNames() const override;
    void setBusyTimeoutMs(int ms) override;
    // Whether the schema has the table (its X.ADT), and whether the table
    // has its primary key or an index (its X.ADI).
    bool hasTable(const QString& key) override;
    // The table's name as the schema spells it, the one every statement
    // here reaches; empty when there is none.
    QString tableName(const QString& key) {
        return hasTable(key) ? m_catalog.realName(key) : QString();
    }
    // The schema this back end works in.
    const QString& schema() const { return m_where.schema; }
    bool hasIndex(const QString& key) override;
    void ensureTable(const QString& key) override;
    void pin(const QString& key) override { ensureTable(key); }
    void unpin(const QString&) noexcept override {}
    std::unique_ptr<Statement> prepare(const QString& sql) override;
    QString tableReference(const QString& key) const override;
    QString rowIdColumn() const override;
    QList<TableColumn> columns(const QString& key) override;
    // The server keeps its storage sound itself.
    void requireSound(const QString& key, Extent) override { ensureTable(key); }
    // The server takes every product type as its own.
    void requireProductTypes(const QString& key) override { ensureTable(key); }
    QString columnType(const QString& productType) const override;
    void createTable(const QString& name, const QList<TableColumn>& columns) override;
    // In one statement; when the server refuses it, one statement a column,
    // each under a savepoint inside a transaction, so that a refused one
    // leaves the others and the transaction as they were.
    void addColumns(const QString& key, const QList<TableColumn>& columns) override;
    QString tableDigest(const QString& key) override;
    // The schema's advisory lock, on this back end's session (see
    // pgdatasetlock.cpp).
    std::unique_ptr<DataSetLock::Hold> lockDataSet(int timeoutMs) override;
    void begin(const QStringList& keys) override;
    void commit(const QStringList& keys) override;
    void rollback() noexcept override;
    bool inTransaction() const override;
    // Rows of a table of the same database, reached with the same role, are
    // copied inside the server by one statement; any other source's rows
    // are read once and inserted in batches (see pgrowcopy.cpp).
    std::unique_ptr<RowCopy> prepareRowCopy(Backend& source, const CopiedRows& rows) override;
    // Inside the server, in one statement, for a table of the same database
    // reached with the same role (see pgrowcompare.cpp).
    RowComparison compareRows(Backend& source, const ComparedRows& rows) override;

    ServerSchemas* schemas() override { return this; }

    // --- for backups of the schema, and their restore (see ServerSchemas
    // and pgschemas.cpp) ---
    QStringList schemaNames(const QString& part, bool atStart = false) override;
    bool createSchema(const QString& name, const QString& table, const QStringList& columns,
                      const QList<QStringList>& rows) override;
    void dropSchema(const QString& name) override;
    int longestName() const override { return m_session->longestName(); }
    std::optional<int> freeConnections() override;
    QString tableIn(const QString& schema, const QString& key) override;
    QStringList tablesOf(const QString& schema) override;
    // tableDigest() of table TABLE of any schema of the database (see
    // pgdigest.cpp).
    QString digestOf(const QString& schema, const QString& table) override;
    QList<QJsonObject> rows(const QString& schema, const QString& table) override;
    void insertRow(const QString& schema, const QString& table, const QStringList& columns,
                   const QStringList& values) override;
    void insertRows(const QString& schema, const QString& table, const QStringList& columns,
                    const QList<QStringList>& rows) override;
    void deleteRows(const QString& schema, const QString& table, const QString& column,
                    const QString& value) override;
    qint64 countRows(const QString& schema, const QString& table,
                     const QList<std::pair<QString, QString>>& values) override;
    void indexColumn(const QString& schema, const QString& table, const QString& column) override;
    QString copyTable(const QString& key, const QString& toSchema) override;
    void lockWhole(const QStringList& keys) override;
    [[nodiscard]] QString replaceTable(const QString& key, const QString& fromSchema) override;

    // Runs one statement of the server's own SQL, not the product's, with
    // text values ($1, ...), and returns its rows as text (NULL as a null
    // QString): for this back end's work on whole schemas and on the
    // catalog. Throws an EngineError naming object.
    QList<QStringList> serverRows(const QString& sql, const QStringList& values,
                                  const QString& object);

    // --- for the row copies ---
    // Runs one statement with text values (a null QByteArray is NULL);
    // throws an EngineError naming object.
    PgResult exec(const QByteArray& sql, const QList<QByteArray>& values, const QString& object);
    // Whether OTHER is a connection to the same database as the same role,
    // so that this one reaches its tables.
    bool sameDatabase(const PgBackend& other) const {
        return m_session->sameDatabase(*other.m_session);
    }
    // The server's type of each column of the table (format_type), in order.
    QStringList serverTypes(const QString& key);

private:
    // Tries the statement (under a savepoint inside a transaction); false
    // when the server refuses it as a statement, anything else thrown.
    bool tryStatement(const QString& sql, const QString& key);

    ServerSchema m_where;
    std::shared_ptr<PgSession> m_session;
    PgCatalog m_catalog;
};

} // namespace engine
