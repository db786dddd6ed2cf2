#pragma once

#include "engine/backend.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

struct pg_conn;
struct pg_result;

namespace engine {

// What the server's catalog says of one schema: its tables and their
// columns as spelt there, each column's type, whether a table has an index.
// It is read whole in one statement when first needed and kept until
// forget(), so that a Copy reads each table's entry once: the product's
// engine finds tables and columns without regard to letter case, the server
// does not.
class PgCatalog {
public:
    // Reads through conn, which outlives the catalog; failures of the read
    // name label.
    PgCatalog(pg_conn* conn, QString schema, QString label);

    // Whether the schema is there, asked of the server unless the catalog
    // has been read.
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
    struct Column {
        TableColumn column; // of the product's type
        QString serverType;
    };
    struct Table {
        QString name; // as spelt
        bool indexed = false;
        QList<Column> columns;
    };

    void read() const;
    const Table* table(const QString& key) const;
    void learnColumnName(const QString& column) const;

    pg_conn* m_conn;
    QString m_schema;
    QString m_label;
    mutable bool m_read = false;
    mutable bool m_schemaExists = false;
    // Upper-cased table name -> the table; lower-cased column name -> as
    // spelt (empty when two columns differ only in letter case).
    mutable QMap<QString, Table> m_tables;
    mutable QHash<QString, QString> m_columns;
};

} // namespace engine
