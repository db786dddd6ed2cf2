#pragma once

#include <QString>

namespace engine {

class Connection;

// Each throws an EngineError naming the table when its storage is damaged.
// The engine could otherwise read a damaged file on and then write into it:
// each table the Copy changes is checked before its first write, as far as
// the change reaches.

// The whole table: for a change of its rows.
void requireSoundTable(Connection& connection, const QString& table);
// What a change of its columns touches (the file's header, the schema and
// the free pages), at a cost that does not grow with its rows.
void requireSoundSchema(Connection& connection, const QString& table);

} // namespace engine
