#pragma once

#include "engine/tablecolumn.h"

#include <functional>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace engine {
class Connection;
}

// How the demo writes its tables: through the engine, as the product's own
// tools would, each table created and filled in one transaction.
namespace demo {

// A table to write: its columns and its rows, made from their number.
struct SampleTable {
    QString name;
    QList<engine::TableColumn> columns;
    int rows = 0;
    std::function<QVariantList(int row)> values; // row 0 .. rows - 1, in column order
};

// Creates the table in the connection's folder and writes its rows in one
// transaction.
void writeTable(engine::Connection& connection, const SampleTable& table);
// Inserts rows naming the columns given (others take their default, so an
// "Integer Primary Key" is assigned by the database).
void insertRows(engine::Connection& connection, const QString& table, const QStringList& columns,
                const QList<QVariantList>& rows);

} // namespace demo
