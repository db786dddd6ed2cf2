#pragma once

#include "base/product.h"

#include <functional>
#include <QList>
#include <QStringList>

namespace engine {
class Table;
} // namespace engine

namespace copy {

// Called before a line with its 1-based number and the number of lines: the
// first, the last, and others at most about once a frame.
using FieldProgress = std::function<void(int line, int lines)>;

// Adds every listed column that the custom-data table lacks (MWCPD for a
// patient screen, MWCCD for a case screen), in list order, each of the
// listed type as the engine writes it. A column already there, under any
// letter case, is left as it is; one the engine rejects is skipped silently.
// A failure of the table or the disk (opening it, locked past the wait,
// read-only, damaged, STRICT, I/O, full) throws, with no column added. The
// progress counts through the list as the missing columns are found.
void addCustomFields(engine::Table& tblDestination, base::product::ScreenType screenType,
                     const QStringList& columnList, const FieldProgress& progress);

// A listed column the data set holds under another type or length.
struct ColumnDrift {
    QString name;
    QString have; // declared type in the data set
    QString want; // type in the column list
};

// What addCustomFields would do: the columns it would add, in list order,
// and the listed columns that are there under another type or length.
struct ColumnPlan {
    QStringList toAdd;
    QList<ColumnDrift> ofOtherType;
};

// Reads the custom-data table as addCustomFields would find it, changing
// nothing. Throws what opening the table throws.
ColumnPlan planCustomFields(engine::Table& tblDestination, base::product::ScreenType screenType,
                            const QStringList& columnList);

} // namespace copy
