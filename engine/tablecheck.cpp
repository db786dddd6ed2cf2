#include "tablecheck.h"

#include "connection.h"

namespace practice {

void requireSoundTable(Connection& connection, const QString& table) {
    connection.backend().requireSound(Connection::tableKey(table));
}

} // namespace practice
