/*
 * Creates a table from its description, generates its rows in memory, and inserts them through one
 * statement reused for each row within a single transaction.
 */
#include "demo/tablewriter.h"

#include "engine/connection.h"
#include "engine/query.h"
#include "engine/sqlquote.h"
#include "engine/transaction.h"

namespace demo {

// Three columns give "Values (:v1, :v2, :v3)". Each row must hold one value per column, in the
// same order, since only the position links them.
void insertRows(engine::Connection& connection, const QString& table, const QStringList& columns,
                const QList<QVariantList>& rows) {
    QStringList names;
    QStringList params;
    for (int i = 0; i < columns.size(); ++i) {
        names.append(engine::quoteIdentifier(columns.at(i)));
        params.append(QStringLiteral(":v%1").arg(i + 1));
    }
    engine::Query insert(connection);
    insert.setSql(
        {QStringLiteral("Insert Into %1").arg(engine::quoteIdentifier(table)),
         QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')'),
         QStringLiteral("Values (") + params.join(QStringLiteral(", ")) + QLatin1Char(')')});
    engine::Transaction transaction(connection, {table});
    for (const QVariantList& row : rows) {
        for (int i = 0; i < row.size(); ++i)
            insert.setParam(QStringLiteral("v%1").arg(i + 1), row.at(i));
        insert.execSql();
    }
    // Reached only when every row went in; an exception above skips it.
    transaction.commit();
}

void writeTable(engine::Connection& connection, const SampleTable& table) {
    connection.backend().createTable(table.name, table.columns);
    QList<QVariantList> rows;
    rows.reserve(table.rows);
    // With 0 rows the generator is not called and may be unset.
    for (int i = 0; i < table.rows; ++i)
        rows.append(table.values(i));
    insertRows(connection, table.name, engine::columnNames(table.columns), rows);
}

} // namespace demo
