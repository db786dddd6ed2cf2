#pragma once

#include "engine/backend.h"

#include <memory>
#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

struct pg_conn;
struct pg_result;

namespace engine {

class ServerSessions;

// What one read of a schema's catalog found, with the server's stamp of it
// (a digest of the row versions of the schema's tables, their columns and
// their indexes: any change to them gives another). Shared, never changed
// once made.
struct PgCatalogContents {
    struct Column {
        TableColumn column; // of the product's type
        QString serverType;
    };
    struct Table {
        QString name; // as spelt
        bool indexed = false;
        QList<Column> columns;
    };
    // Empty when the contents are not the server's alone (columns learned
    // from this connection's own change): then never taken as current.
    QString stamp;
    bool schemaExists = false;
    // Upper-cased table name -> the table; lower-cased column name -> as
    // spelt (empty when two columns differ only in letter case).
    QMap<QString, Table> tables;
    QHash<QString, QString> columns;
};

// What the server's catalog says of one schema: its tables and their
// columns as spelt there, each column's type, whether a table has an index.
// It is read whole in one statement when first needed and kept until
// forget(), so that a Copy reads each table's entry once: the product's
// engine finds tables and columns without regard to letter case, the server
// does not. Each read sends the stamp of what is known already (from before
// forget(), or kept by the worker's sessions under KEPTAS), and the server
// sends the rows only when its stamp differs: a catalog that stood still is
// asked after in one short answer.
class PgCatalog {
public:
    // Reads through conn, which outlives the catalog; failures of the read
    // name label. With SESSIONS, what it reads is kept there under KEPTAS
    // (empty: not kept), and what is kept there is its starting point.
    PgCatalog(pg_conn* conn, QString schema, QString label,
              const std::shared_ptr<ServerSessions>& sessions = nullptr, QString keptAs = {});

    // Whether the schema is there: the catalog read.
    bool hasSchema() const;
    // The tables, upper-cased.
    QStringList tableNames() const;
    // The table's name as the schema spells it; empty when there is none.
    QString realName(const QString& key) const;
    // A word of a statement as the schema spells it, table or column
    // (*isTable tells which); empty when it names neither, or a column of
    // which two differ only in letter case.
    QString resolveName(const QString& word, bool* isTable) const;
    // A schema change done: the catalog is read again when next needed.
    void forget() { m_read = false; }
    // Forgets it when SQL, the statement that gave RESULT, may have changed
    // this schema (ALTER, CREATE, DROP, but for a new schema or a table
    // made in another).
    void forgetAfter(pg_result* result, const QByteArray& sql);
    // Columns this connection has just added to the table, of the product's
    // types: known without reading the catalog again.
    void addColumns(const QString& key, const QList<TableColumn>& columns);

    // The table's columns with the product's types, in order.
    QList<TableColumn> columns(const QString& key) const;
    // The server's type of each column of the table (format_type), in order.
    QStringList serverTypes(const QString& key) const;
    // Whether the table has its primary key or an index.
    bool hasIndex(const QString& key) const;

private:
    using Table = PgCatalogContents::Table;

    void read() const;
    const Table* table(const QString& key) const;

    pg_conn* m_conn;
    QString m_schema;
    QString m_label;
    std::weak_ptr<ServerSessions> m_sessions;
    QString m_keptAs;
    // Current until forget(); after it, what the next read compares with.
    mutable bool m_read = false;
    mutable std::shared_ptr<const PgCatalogContents> m_contents;
};

} // namespace engine
