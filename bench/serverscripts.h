#pragma once

#include <QString>

// The plain SQL scripts the server reference runs with psql: the same
// changes as the Copy makes, with the same guarantees.
namespace bench {

// The data set's schema first, as the Copy's connection has it.
QString startScript(const QString& schema);
// The columns committed on their own, as the Copy commits them, each with
// the type the column step writes on a server.
QString columnsScript();
// The header and the rows in one transaction, both tables locked first as
// the Copy locks them; the rows copied inside the server in stored order.
QString screenScript(const QString& schema);
// Makes schema `to` a copy of schema `from`: its tables with their rows,
// and the numbers their identity columns hand out next.
QString cloneSchemaScript(const QString& from, const QString& to);

} // namespace bench
