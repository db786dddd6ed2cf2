#pragma once

#include "engine/tablecolumn.h"

#include <QString>
#include <QStringList>

namespace engine {

// Free tables: table NAME is the file NAME.ADT in a folder, beside its index
// companion NAME.ADI. Writing one is what the product's own tools would do;
// the demo builder and the test fixtures do it.

// Creates FOLDER/NAME.ADT holding table NAME with the columns, and its index
// companion NAME.ADI. Refuses an existing table.
void createFreeTable(const QString& folder, const QString& name, const QList<TableColumn>& columns);

// The tables of the folder: its *.ADT files, upper-cased without extension.
QStringList freeTableNames(const QString& folder);

} // namespace engine
