#pragma once

#include <optional>
#include <QString>

struct sqlite3;

namespace engine {

// Copies the main file of DB, whose read transaction the caller holds, into
// TO (a new file, never one that is there already or a link): its pages as
// the file holds them, read through the connection's own file handle, each
// write checked and the copy synced once at its end. Returns the SHA-256 of
// the copy's bytes in hex; none, having made nothing, for a file in WAL
// mode, whose latest pages are in its WAL. Throws an EngineError naming
// FROM (a read) or TO (a write), a copy cut short removed.
std::optional<QString> copyPages(sqlite3* db, const QString& from, const QString& to);

} // namespace engine
