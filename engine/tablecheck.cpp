/*
 * Turns a table or file name into its key and has the back end check that table's storage, whole
 * or schema only.
 */
#include "tablecheck.h"

#include "connection.h"
#include "tablekey.h"

namespace practice {

void requireSoundTable(Connection& connection, const QString& table) {
    connection.backend().requireSound(tableKey(table), Backend::Extent::WholeTable);
}

void requireSoundSchema(Connection& connection, const QString& table) {
    connection.backend().requireSound(tableKey(table), Backend::Extent::Schema);
}

} // namespace practice
