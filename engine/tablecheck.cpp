#include "engine/tablecheck.h"

#include "engine/connection.h"
#include "engine/tablekey.h"

namespace engine {

void requireSoundTable(Connection& connection, const QString& table) {
    connection.backend().requireSound(tableKey(table), Backend::Extent::WholeTable);
}

void requireSoundSchema(Connection& connection, const QString& table) {
    connection.backend().requireSound(tableKey(table), Backend::Extent::Schema);
}

} // namespace engine
