/*
 * Creates tables and fills them with rows through the engine. writeTable first creates the table,
 * then builds all its rows in memory and passes them to insertRows, which runs one parameterised
 * insert again and again inside a single transaction. Values meet their columns by position alone,
 * so each row must follow the order of the column list.
 */
#include "tablewriter.h"

#include "connection.h"
#include "query.h"
#include "sqlquote.h"
#include "transaction.h"

namespace demo {

void insertRows(practice::Connection& connection, const QString& table, const QStringList& columns,
                const QList<QVariantList>& rows) {
    QStringList names;
    QStringList params;
    for (int i = 0; i < columns.size(); ++i) {
        names.append(practice::quoteIdentifier(columns.at(i)));
        // Parameters are numbered, so a column name never has to serve as a parameter name: two
        // columns give "Values (:v1, :v2)".
        params.append(QStringLiteral(":v%1").arg(i + 1));
    }
    practice::Query insert(connection);
    insert.setSql(
        {QStringLiteral("Insert Into %1").arg(practice::quoteIdentifier(table)),
         QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')'),
         QStringLiteral("Values (") + params.join(QStringLiteral(", ")) + QLatin1Char(')')});
    practice::Transaction transaction(connection, {table});
    for (const QVariantList& row : rows) {
        for (int i = 0; i < row.size(); ++i)
            insert.setParam(QStringLiteral("v%1").arg(i + 1), row.at(i));
        insert.execSql();
    }
    // Reached only when every insert went through, since an exception leaves the function earlier.
    transaction.commit();
}

void writeTable(practice::Connection& connection, const SampleTable& table) {
    connection.backend().createTable(table.name, table.columns);
    QList<QVariantList> rows;
    rows.reserve(table.rows);
    for (int i = 0; i < table.rows; ++i)
        rows.append(table.values(i));
    insertRows(connection, table.name, columnNames(table.columns), rows);
}

QStringList columnNames(const QList<practice::TableColumn>& columns) {
    QStringList names;
    for (const practice::TableColumn& column : columns)
        names.append(column.name);
    return names;
}

} // namespace demo
