// The row copy every back end can make: the rows read from the source's
// statement and inserted by the destination's (Backend::prepareRowCopy).
#include "engine/sourcerows.h"

#include "engine/engineerror.h"
#include "engine/sqlquote.h"

namespace engine {

namespace {

// Rows read from the source's statement and inserted by the destination's,
// one at a time.
class StreamedRowCopy final : public RowCopy {
public:
    // Holds both back ends weakly, so a prepared copy does not keep a connection open. They must
    // be owned by shared pointers, or run() finds them gone.
    StreamedRowCopy(Backend& source, Backend& destination, CopiedRows rows)
        : m_source(source.weak_from_this()), m_destination(destination.weak_from_this()),
          m_rows(std::move(rows)) {}

    qint64 run(const QVariant& keyValue, const RowProgress& progress) override {
        // These two locks last for the whole run and are declared before the statements, so the
        // statements are destroyed while their back ends still exist.
        const std::shared_ptr<Backend> source = m_source.lock();
        const std::shared_ptr<Backend> destination = m_destination.lock();
        if (!source || !destination) {
            throw EngineError(QStringLiteral("The connection was closed during the copy."),
                              m_rows.table);
        }
        const SourceRows from = readSourceRows(*source, *destination, m_rows);
        QStringList marks;
        // One numbered mark per column, in column order: three columns give :v1, :v2, :v3, which
        // bind() below addresses as 1 to 3.
        for (int i = 1; i <= from.destinationColumns.size(); ++i) {
            marks.append(QStringLiteral(":v%1").arg(i));
        }
        const std::unique_ptr<Statement> insert =
            destination->prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                     .arg(destination->tableReference(m_rows.table),
                                          from.destinationColumns.join(u", "), marks.join(u", ")));
        qint64 row = 0;
        while (from.read->step()) {
            ++row;
            // Reported before the row is inserted. The total comes from a separate count made
            // before the reading began.
            if (progress) {
                progress(row, from.count);
            }
            for (int i = 0; i < from.destinationColumns.size(); ++i) {
                // bind() counts from 1 and value() from 0. With no key column the position is -1,
                // which no i equals, so every value is copied unchanged.
                insert->bind(i + 1, i == from.keyColumn ? keyValue : from.read->value(i));
            }
            insert->step();
            // Readies the one prepared insert for the next row's values.
            insert->reset();
        }
        return row;
    }

private:
    std::weak_ptr<Backend> m_source;
    std::weak_ptr<Backend> m_destination;
    CopiedRows m_rows;
};

} // namespace

// Columns are paired by position, not by name, so both tables must list them in the same order;
// only their number is checked.
SourceRows readSourceRows(Backend& source, Backend& destination, const CopiedRows& rows) {
    const QVector<TableColumn> from = source.columns(rows.table);
    const QVector<TableColumn> to = destination.columns(rows.table);
    if (from.size() != to.size() || to.isEmpty()) {
        throw EngineError(QStringLiteral("The tables' columns differ."), rows.table);
    }
    SourceRows result;
    QStringList selected;
    for (int i = 0; i < from.size(); ++i) {
        selected.append(quoteIdentifier(from.at(i).name));
        result.destinationColumns.append(quoteIdentifier(to.at(i).name));
        if (result.keyColumn < 0 && from.at(i).name == rows.keyColumn) {
            result.keyColumn = i;
        }
    }
    // Shared by the count and the read, so both select by the same condition. Both names go into
    // one arg() call, so a percent sign in the first is not taken for a place mark.
    const QString where =
        QStringLiteral(" FROM %1 WHERE %2 = :w")
            .arg(source.tableReference(rows.table), quoteIdentifier(rows.whereColumn));
    const std::unique_ptr<Statement> count =
        source.prepare(QStringLiteral("SELECT count(*)") + where);
    count->bind(1, rows.whereValue);
    result.count = count->step() ? count->value(0).toLongLong() : 0;
    result.read = source.prepare(QStringLiteral("SELECT ") + selected.join(u", ") + where +
                                 QStringLiteral(" ORDER BY ") + source.rowIdColumn());
    result.read->bind(1, rows.whereValue);
    return result;
}

// Nothing is prepared in either database yet: columns, count and statements are made anew on each
// run(). This back end is the destination.
std::unique_ptr<RowCopy> Backend::prepareRowCopy(Backend& source, const CopiedRows& rows) {
    return std::make_unique<StreamedRowCopy>(source, *this, rows);
}

} // namespace engine
