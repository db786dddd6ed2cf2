#pragma once

#include "demo/tablewriter.h"

#include <QList>

// The ordinary tables of a demo data set and the rows they start with.
// Rows are made from their number alone, so every build holds the same data.
namespace demo {

// MWCPD (patient custom data, one row per patient) and MWCCD (case custom
// data, one row per case), with the custom columns the data set already has
// added to MWCCD.
QList<SampleTable> customDataTables(int patientRows, int caseRows,
                                    const QList<engine::TableColumn>& existingCustomColumns);
// Patients and cases; with `full`, the rest of a product-like data set too
// (transactions, codes, carriers, providers, ...).
QList<SampleTable> productTables(int patientRows, int caseRows, bool full);

} // namespace demo
