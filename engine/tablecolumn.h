#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace engine {

// A column of a table: its name, its type as the product declares it
// ("Char(10)", "Integer", "Logical", "Date", "Timestamp", "Double"), and
// whether it is the table's key (a lone Integer key is the row id, which the
// engine assigns). What a table's declaration says, what a line of the
// column list describes, and what createTable is given.
struct TableColumn {
    QString name;
    QString type;
    bool primaryKey = false;

    bool operator==(const TableColumn&) const = default;
};

// The columns' names, in their order.
inline QStringList columnNames(const QList<TableColumn>& columns) {
    QStringList names;
    for (const TableColumn& column : columns)
        names.append(column.name);
    return names;
}

} // namespace engine
