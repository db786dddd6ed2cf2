#pragma once

#include "backend.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

struct pg_conn;

namespace practice {

// What the server's catalog says of one schema: its tables and their
// columns as spelt there, each column's type, a table's indexes. The names
// are read once and kept until forget(): the product's engine finds tables
// and columns without regard to letter case, the server does not.
class PgCatalog {
public:
    // Reads through conn, which outlives the catalog; failures of the names'
    // reads name label.
    PgCatalog(pg_conn* conn, QString schema, QString label);

    bool hasSchema() const;
    // The tables, upper-cased.
    QStringList tableNames() const;
    // The table's name as the schema spells it; empty when there is none.
    QString realName(const QString& key) const;
    // A word of a statement as the schema spells it, table or column
    // (*isTable tells which); empty when it names neither, or a column of
    // which two differ only in letter case.
    QString resolveName(const QString& word, bool* isTable) const;
    // A schema change done: the names are read again when next needed.
    void forget() { m_namesRead = false; }

    // The table's columns with the product's types, in order.
    QList<TableColumn> columns(const QString& key) const;
    // The server's type of each column of the table (format_type), in order.
    QStringList serverTypes(const QString& key) const;
    // Whether the table has its primary key or an index.
    bool hasIndex(const QString& key) const;

private:
    void readNames() const;
    // Name, format_type and whether it is of the primary key, a column a row.
    QList<QStringList> readColumns(const QString& key) const;

    pg_conn* m_conn;
    QString m_schema;
    QString m_label;
    // Upper-cased table name -> as spelt; lower-cased column name -> as spelt
    // (empty when two columns differ only in letter case).
    mutable bool m_namesRead = false;
    mutable QMap<QString, QString> m_tables;
    mutable QHash<QString, QString> m_columns;
};

} // namespace practice
