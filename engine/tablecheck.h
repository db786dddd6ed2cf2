#pragma once

#include <QString>

namespace practice {

class Connection;

// Throws an EngineError naming the table when its storage is damaged. The
// engine could otherwise read a damaged file on and then write into it: each
// table the Copy changes is checked before its first write.
void requireSoundTable(Connection& connection, const QString& table);

} // namespace practice
