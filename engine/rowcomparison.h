#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace engine {

// The rows of one table on two connections that are compared (see
// Backend::compareRows): the source's whose keyColumn equals sourceKey, and
// those here whose keyColumn equals key. Every other column is compared by
// position (the caller has made sure both tables have the same columns),
// values as stored; keyColumn (the first source column of that name) is
// not compared: a row copy gives it the key of its side.
struct ComparedRows {
    QString table; // table key, the same on both sides
    QString keyColumn;
    QVariant sourceKey;
    QVariant key;
};

// How the rows here stand to the source's, row for row: each row matched
// with one equal to it at most once, whatever their order.
struct RowComparison {
    qint64 matching = 0;  // rows here equal to one of the source's
    qint64 differing = 0; // rows here in place of one of the source's, equal to none
    qint64 missing = 0;   // the source's rows that have no row here in their place
    qint64 extra = 0;     // rows here beyond the source's
    // The rows in which the two differ.
    qint64 rows() const { return differing + missing + extra; }
    friend bool operator==(const RowComparison&, const RowComparison&) = default;

    // From the rows left unmatched on each side: as many of them as both
    // sides have differ, the rest are missing here or extra.
    static RowComparison fromUnmatched(qint64 matching, qint64 sourceLeft, qint64 left);
};

// The statement that compares the rows inside one engine that reaches both
// tables, as one reading: its one row gives the rows matched, the source's
// rows left unmatched and the rows here left so. The tables as a statement
// names them, their columns (quoted) by position, keyColumn's position left
// out of both, and the two conditions on the key with their parameters.
QString rowComparisonSql(const QString& sourceTable, const QStringList& sourceColumns,
                         const QString& sourceWhere, const QString& table,
                         const QStringList& columns, const QString& where);

// The columns rowComparisonSql compares, quoted, paired by position: the
// source's (named sourceNames) and those here (named names), keyColumn's
// position (its first in the source) left out of both. Throws when the two
// tables' columns differ in number or the source has no keyColumn; table
// names the table in the message.
struct ComparedColumns {
    QStringList source;
    QStringList here;
};
ComparedColumns comparedColumns(const QStringList& sourceNames, const QStringList& names,
                                const QString& keyColumn, const QString& table);

} // namespace engine
