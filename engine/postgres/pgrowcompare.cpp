#include "engine/engineerror.h"
#include "engine/postgres/pgbackend.h"
#include "engine/postgres/pgstatement.h"
#include "engine/sqlquote.h"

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
    const QList<TableColumn> theirColumns = server->columns(key);
    const QList<TableColumn> here = columns(key);
    if (theirColumns.size() != here.size() || here.isEmpty())
        throw EngineError(QStringLiteral("The tables' columns differ."), key);
    qsizetype keyPosition = -1;
    for (qsizetype i = 0; i < theirColumns.size() && keyPosition < 0; ++i) {
        if (theirColumns.at(i).name == rows.keyColumn)
            keyPosition = i;
    }
    if (keyPosition < 0)
        throw EngineError(QStringLiteral("The table has no column %1.").arg(rows.keyColumn), key);
    QStringList theirs;
    QStringList ours;
    for (qsizetype i = 0; i < here.size(); ++i) {
        if (i == keyPosition)
            continue;
        theirs.append(quoteIdentifier(theirColumns.at(i).name));
        ours.append(quoteIdentifier(here.at(i).name));
    }
    const QString where = quoteIdentifier(rows.keyColumn);
    const QList<QStringList> counted = serverRows(
        rowComparisonSql(server->tableReference(key), theirs, where + QStringLiteral(" = $1"),
                         tableReference(key), ours, where + QStringLiteral(" = $2")),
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
