#pragma once

#include <QString>

// The plain SQL scripts the server reference runs with psql: the same
// changes as the Copy makes, as lean as an administrator would write them:
// one transaction per schema, every column added by one ALTER TABLE, seven
// statements in all.
namespace bench {

// The data set's schema first, as the Copy's connection has it.
QString startScript(const QString& schema);
// The transaction's start and the columns, each with the type the column
// step writes on a server, in one ALTER TABLE.
QString columnsScript(const QString& schema);
// The header and the rows, both tables locked first as the Copy locks them,
// the rows copied inside the server in stored order; then the commit.
QString screenScript(const QString& schema);
// Makes schema `to` a copy of schema `from`: its tables with their rows,
// and the numbers their identity columns hand out next.
QString cloneSchemaScript(const QString& from, const QString& to);

} // namespace bench
