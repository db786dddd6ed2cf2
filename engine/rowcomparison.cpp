// The row comparison every back end can make: both sides' rows read through
// their statements and matched in the program (Backend::compareRows).
#include "engine/rowcomparison.h"

#include "engine/backend.h"
#include "engine/engineerror.h"
#include "engine/sqlquote.h"

#include <algorithm>
#include <QDataStream>
#include <QHash>
#include <QIODevice>

namespace engine {

namespace {

// A value as the comparison sees it: statements read values in their
// storage form (see Statement), so one stored value is one key, whichever
// engine read it.
void writeValue(QDataStream& out, const QVariant& value) {
    if (value.isNull())
        out << quint8(0);
    else if (value.typeId() == QMetaType::LongLong)
        out << quint8(1) << value.toLongLong();
    else if (value.typeId() == QMetaType::Double)
        out << quint8(2) << value.toDouble();
    else if (value.typeId() == QMetaType::QByteArray)
        out << quint8(3) << value.toByteArray();
    else
        out << quint8(4) << value.toString();
}

// One side's rows, each by the values of its compared columns.
struct SideRows {
    QStringList columns; // quoted, by position, the key column left out
    std::unique_ptr<Statement> read;
};

SideRows readSide(Backend& side, const QStringList& columns, const ComparedRows& rows,
                  const QVariant& key) {
    SideRows result;
    result.columns = columns;
    // A constant first, so that a table of the key column alone has rows too.
    result.read = side.prepare(QStringLiteral("SELECT 0%1%2 FROM %3 WHERE %4 = :k")
                                   .arg(result.columns.isEmpty() ? QString() : QStringLiteral(", "),
                                        result.columns.join(u", "), side.tableReference(rows.table),
                                        quoteIdentifier(rows.keyColumn)));
    result.read->bind(1, key);
    return result;
}

} // namespace

RowComparison RowComparison::fromUnmatched(qint64 matching, qint64 sourceLeft, qint64 left) {
    RowComparison comparison;
    comparison.matching = matching;
    comparison.differing = std::min(sourceLeft, left);
    comparison.missing = sourceLeft - comparison.differing;
    comparison.extra = left - comparison.differing;
    return comparison;
}

ComparedColumns comparedColumns(const QStringList& sourceNames, const QStringList& names,
                                const QString& keyColumn, const QString& table) {
    if (sourceNames.size() != names.size() || names.isEmpty())
        throw EngineError(QStringLiteral("The tables' columns differ."), table);
    const qsizetype keyPosition = sourceNames.indexOf(keyColumn);
    if (keyPosition < 0)
        throw EngineError(QStringLiteral("The table has no column %1.").arg(keyColumn), table);
    ComparedColumns compared;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i == keyPosition)
            continue;
        compared.source.append(quoteIdentifier(sourceNames.at(i)));
        compared.here.append(quoteIdentifier(names.at(i)));
    }
    return compared;
}

QString rowComparisonSql(const QString& sourceTable, const QStringList& sourceColumns,
                         const QString& sourceWhere, const QString& table,
                         const QStringList& columns, const QString& where) {
    // Each distinct row counted on each side; a row matches as often as
    // both sides hold it. NULLs group together, as equal values.
    QStringList named{QStringLiteral("0 AS c0")};
    QStringList groups{QStringLiteral("c0")};
    for (int i = 0; i < sourceColumns.size(); ++i) {
        named.append(QStringLiteral("%1 AS c%2").arg(sourceColumns.at(i)).arg(i + 1));
        groups.append(QStringLiteral("c%1").arg(i + 1));
    }
    QStringList here{QStringLiteral("0")};
    here += columns;
    return QStringLiteral("SELECT coalesce(sum(CASE WHEN s < h THEN s ELSE h END), 0), "
                          "coalesce(sum(CASE WHEN s > h THEN s - h ELSE 0 END), 0), "
                          "coalesce(sum(CASE WHEN h > s THEN h - s ELSE 0 END), 0) "
                          "FROM (SELECT sum(s) AS s, sum(h) AS h FROM ("
                          "SELECT 1 AS s, 0 AS h, %1 FROM %2 WHERE %3 "
                          "UNION ALL SELECT 0, 1, %4 FROM %5 WHERE %6) AS compared "
                          "GROUP BY %7) AS grouped")
        .arg(named.join(u", "), sourceTable, sourceWhere, here.join(u", "), table, where,
             groups.join(u", "));
}

RowComparison Backend::compareRows(Backend& source, const ComparedRows& rows) {
    const ComparedColumns paired =
        comparedColumns(columnNames(source.columns(rows.table)), columnNames(columns(rows.table)),
                        rows.keyColumn, rows.table);
    const int compared = int(paired.here.size());
    const auto rowKey = [compared](Statement& read) {
        QByteArray key;
        QDataStream out(&key, QIODevice::WriteOnly);
        for (int i = 1; i <= compared; ++i)
            writeValue(out, read.value(i));
        return key;
    };
    QHash<QByteArray, qint64> sourceRows;
    const SideRows theirs = readSide(source, paired.source, rows, rows.sourceKey);
    while (theirs.read->step())
        ++sourceRows[rowKey(*theirs.read)];
    qint64 matching = 0;
    qint64 left = 0;
    const SideRows ours = readSide(*this, paired.here, rows, rows.key);
    while (ours.read->step()) {
        const auto found = sourceRows.find(rowKey(*ours.read));
        if (found != sourceRows.end() && *found > 0) {
            --*found;
            ++matching;
        } else {
            ++left;
        }
    }
    qint64 sourceLeft = 0;
    for (const qint64 count : std::as_const(sourceRows))
        sourceLeft += count;
    return RowComparison::fromUnmatched(matching, sourceLeft, left);
}

} // namespace engine
