#pragma once

#include "engine/tablecolumn.h"

#include <functional>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace engine {

// The program's SQL as PostgreSQL takes it. Named parameters (":desc")
// become $1, $2, ... (one number per name); a name the server would fold to
// lower case, or a quoted one spelt in another letter case, becomes the
// quoted name as the schema spells it, since the product's engine finds
// tables and columns without regard to letter case.
struct ServerSql {
    QByteArray text;
    QStringList parameters; // by number, from 1
    QStringList tables;     // as the schema spells them
};

// Looks a word up in the schema: its spelling there, or empty; *isTable
// tells a table from a column.
using NameResolver = std::function<QString(const QString& word, bool* isTable)>;

// With a schema, every table is named with it, so that the statement reaches
// that schema's tables whatever the session's search_path.
ServerSql translateSql(const QString& sql, const NameResolver& resolve, const QString& schema = {});

// The product's column types and the server's, both ways: "Char(10)" is
// varchar(10) (char(n) would pad every value read back with spaces),
// "Logical" boolean, "Timestamp" timestamp(0) (whole seconds, as Now() on
// files), "Integer Primary Key" an identity column.
QString serverColumnType(const QString& productType);
// The statements that create table NAME of SCHEMA with the columns: the
// table, and an index on its first column when it has no key (a table file
// comes with its index companion; on the server an index).
QStringList createTableStatements(const QString& schema, const QString& name,
                                  const QList<TableColumn>& columns);
// format_type() of the catalog as the product declares it; any other type
// as the server names it.
QString productColumnType(const QString& serverType);
// The same for a result column of the given type OID and modifier; empty for
// a type the product has no name for.
QString productColumnType(unsigned typeOid, int typeModifier);

} // namespace engine
