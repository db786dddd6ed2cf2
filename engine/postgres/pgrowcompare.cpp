#include "engine/engineerror.h"
#include "engine/postgres/pgbackend.h"
#include "engine/postgres/pgstatement.h"
#include "engine/rowcomparison.h"
#include "engine/sqlquote.h"
#include "engine/tablecolumn.h"

// A row comparison on the server: with a table of the same database, one
// statement inside the server, so that no row passes through the program;
// with anything else, the rows of both sides read and matched in the
// program, as every back end can.

namespace engine {

RowComparison PgBackend::compareRows(Backend& source, const ComparedRows& rows) {
    auto* server = dynamic_cast<PgBackend*>(&source);
    if (!server || !sameDatabase(*server))
        return Backend::compareRows(source, rows);
    const QString key = rows.table;
    const ComparedColumns compared = comparedColumns(
        columnNames(server->columns(key)), columnNames(columns(key)), rows.keyColumn, key);
    const QString where = quoteIdentifier(rows.keyColumn);
    const QList<QStringList> counted =
        serverRows(rowComparisonSql(server->tableReference(key), compared.source,
                                    where + QStringLiteral(" = $1"), tableReference(key),
                                    compared.here, where + QStringLiteral(" = $2")),
                   {QString::fromUtf8(serverValueText(rows.sourceKey)),
                    QString::fromUtf8(serverValueText(rows.key))},
                   key);
    if (counted.size() != 1 || counted.first().size() != 3)
        throw EngineError(QStringLiteral("The rows could not be compared."), key);
    return RowComparison::fromUnmatched(counted.first().at(0).toLongLong(),
                                        counted.first().at(1).toLongLong(),
                                        counted.first().at(2).toLongLong());
}

} // namespace engine
