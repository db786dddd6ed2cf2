#pragma once

#include "engine/backend.h"

#include <memory>
#include <QStringList>

namespace engine {

// The source's side of a copy whose rows pass through the program: the
// destination's column names (quoted, by position), the position of the key
// column (-1 for none), the number of rows, and the statement that reads
// them in the source's order, bound and before its first row. Throws when
// the tables' columns differ in number.
struct SourceRows {
    QStringList destinationColumns;
    int keyColumn = -1;
    qint64 count = 0;
    std::unique_ptr<Statement> read;
};
SourceRows readSourceRows(Backend& source, Backend& destination, const CopiedRows& rows);

} // namespace engine
