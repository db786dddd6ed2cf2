#pragma once

#include "screenlayout.h"

#include <functional>
#include <QList>
#include <QString>
#include <QVariantList>

namespace practice {
class Connection;
}

// The ordinary tables of a demo data set and the rows they start with.
// Rows are made from their number alone, so every build holds the same data.
namespace demo {

struct SampleTable {
    QString name;
    QList<practice::TableColumn> columns;
    int rows = 0;
    std::function<QVariantList(int row)> values; // row 0 .. rows - 1, in column order
};

// MWCPD (patient custom data, one row per patient) and MWCCD (case custom
// data, one row per case), with the custom columns the data set already has
// added to MWCCD.
QList<SampleTable> customDataTables(int patientRows, int caseRows,
                                    const QList<practice::TableColumn>& existingCustomColumns);
// Patients and cases; with `full`, the rest of a product-like data set too
// (transactions, codes, carriers, providers, ...).
QList<SampleTable> productTables(int patientRows, int caseRows, bool full);

// Creates the table in the connection's folder and writes its rows in one
// transaction.
void writeTable(practice::Connection& connection, const SampleTable& table);
// Inserts rows naming the columns given (others take their default, so an
// "Integer Primary Key" is assigned by the database).
void insertRows(practice::Connection& connection, const QString& table, const QStringList& columns,
                const QList<QVariantList>& rows);

} // namespace demo
