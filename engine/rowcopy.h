#pragma once

#include <functional>
#include <QString>
#include <QVariant>

namespace engine {

// The rows one back end copies from a table of another connection into the
// same table of its own: those whose whereColumn equals whereValue, in the
// order the source keeps them, every column by position (the caller has
// made sure both tables have the same columns), values exactly as stored
// (NULL stays NULL, never the column's default; types unchanged), except
// keyColumn (the first source column of that name, if any), which takes the
// key value given to RowCopy::run in every row.
struct CopiedRows {
    QString table; // table key, the same on both sides
    QString whereColumn;
    QVariant whereValue;
    QString keyColumn;
};

// Called with the 1-based number of the row about to be copied and the
// number of rows the copy will make, for every row; by a copy that runs as
// one statement inside a server, for the first row before it and for the
// last after it.
using RowProgress = std::function<void(qint64 row, qint64 rows)>;

// A copy prepared by Backend::prepareRowCopy. Whatever it needs from the
// source is reachable once it is prepared, so that run() may go inside a
// transaction; it lets go of that when destroyed, which is to be after the
// transaction has ended.
class RowCopy {
public:
    virtual ~RowCopy() = default;
    RowCopy(const RowCopy&) = delete;
    RowCopy& operator=(const RowCopy&) = delete;

    // Counts the rows, then copies them with keyValue in keyColumn, calling
    // progress (when set) before each; returns the number copied. Inside a transaction of the
    // destination, the count and the rows are one reading of the source.
    // A failure, one that progress throws included, leaves the copy where it
    // stopped: it is the transaction that undoes it. Failures are
    // EngineErrors naming the destination table.
    virtual qint64 run(const QVariant& keyValue, const RowProgress& progress) = 0;

protected:
    RowCopy() = default;
};

} // namespace engine
