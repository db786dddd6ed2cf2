#pragma once

#include <QString>

struct sqlite3;

namespace engine {

// The rows part of a table's digest (see tabledigest.h): BLAKE2b over every
// row of table NAME in the file attached as SCHEMA, in the order of its row
// ids (or of its key, for a table without them), each row its row id and
// its values as a statement reads them, the NULLs that end it left out (the
// table's definition, a part of its own, says how many columns it has), so
// that a column added without a default leaves the part as it was. Equal
// for a table and its backup copy exactly when they hold the same rows,
// whatever their pages look like.
//
// Read as this connection sees the table, inside its transaction when one
// runs (outside one, inside a read transaction the caller holds). A table
// of a file in a rollback journal is read from its pages as the file holds
// them, once the connection's changes are written there, which costs about
// what reading the file costs; any other (a file in WAL mode, one the pages
// do not say all of, a small table whose rows the running transaction may
// have changed: ROWSCHANGED) through a statement.
QString rowsDigest(sqlite3* db, const QString& schema, const QString& name, bool rowsChanged);

} // namespace engine
