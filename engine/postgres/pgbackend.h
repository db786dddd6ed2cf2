#pragma once

#include "backend.h"
#include "location.h"
#include "pgcatalog.h"
#include "pgconnect.h"
#include "pgexec.h"

#include <memory>
#include <QByteArray>
#include <QList>

namespace practice {

// The back end over a PostgreSQL server: one libpq connection whose
// search_path is the path's schema, logged in as pgconnect.h says, and the
// schema's catalog read through it (PgCatalog).
class PgBackend final : public Backend {
public:
    static std::shared_ptr<PgBackend> open(const Location& location, const Options& options);
    PgBackend(ServerSchema where, PgConnection connection, int busyTimeoutMs);
    // A connection taken from server sessions goes back there.
    ~PgBackend() override;
    PgBackend(const PgBackend&) = delete;
    PgBackend& operator=(const PgBackend&) = delete;

    QStringList tableNames() const override;
    void setBusyTimeoutMs(int ms) override;
    // Whether the schema has the table (its X.ADT), and whether the table
    // has its primary key or an index (its X.ADI).
    bool hasTable(const QString& key) override;
    bool hasIndex(const QString& key) override;
    void ensureTable(const QString& key) override;
    void pin(const QString& key) override { ensureTable(key); }
    void unpin(const QString&) noexcept override {}
    std::unique_ptr<Statement> prepare(const QString& sql) override;
    QString tableReference(const QString& key) const override;
    QString rowIdColumn() const override;
    QList<TableColumn> columns(const QString& key) override;
    void requireSound(const QString& key) override { ensureTable(key); }
    // The server takes every product type as its own.
    void requireProductTypes(const QString& key) override { ensureTable(key); }
    QString columnType(const QString& productType) const override;
    void createTable(const QString& name, const QList<TableColumn>& columns) override;
    void begin(const QStringList& keys) override;
    void commit(const QStringList& keys) override;
    void rollback() noexcept override;
    bool inTransaction() const override;
    // Rows of a table of the same database, reached with the same role, are
    // copied inside the server by one statement; any other source's rows
    // are read once and inserted in batches (see pgrowcopy.cpp).
    std::unique_ptr<RowCopy> prepareRowCopy(Backend& source, const CopiedRows& rows) override;

    // Runs one statement of the server's own SQL, not the product's, with
    // text values ($1, ...), and returns its rows as text (NULL as a null
    // QString): for work on whole schemas, such as the CLI's backups.
    // Throws an EngineError naming object.
    QList<QStringList> serverRows(const QString& sql, const QStringList& values,
                                  const QString& object);

    // --- for the row copies ---
    // Runs one statement with text values (a null QByteArray is NULL);
    // throws an EngineError naming object.
    PgResult exec(const QByteArray& sql, const QList<QByteArray>& values, const QString& object);
    // Whether OTHER is a connection to the same database as the same role,
    // so that this one reaches its tables.
    bool sameDatabase(const PgBackend& other) const;
    // The server's type of each column of the table (format_type), in order.
    QStringList serverTypes(const QString& key);

private:
    ServerSchema m_where;
    PgConnection m_conn;
    PgCatalog m_catalog;
    std::weak_ptr<ServerSessions> m_sessions;
    QString m_sessionKey;
};

} // namespace practice
