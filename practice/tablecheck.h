#pragma once

#include <QString>

namespace practice {

class Connection;

// Throws an EngineError naming the table when its file is damaged. SQLite
// reads a damaged file without complaint as long as the pages it needs look
// like pages (a truncated file reads on as zeros), and would then write into
// it: each table the Copy changes is checked before its first write.
void requireSoundTable(Connection& connection, const QString& table);

} // namespace practice
