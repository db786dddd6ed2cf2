#pragma once

#include "engine/engineerror.h"

struct pg_conn;
struct pg_result;

namespace engine {

// The engine's result code of a server error, from its SQLSTATE ("55P03"),
// six bits a character; the error carries the SQLSTATE itself as well.
int serverErrorCode(const char* sqlState);

// A failed statement as an EngineError naming object: its kind told by the
// SQLSTATE's class, a lost connection said as such.
EngineError pgError(pg_conn* conn, const pg_result* result, const QString& object);

} // namespace engine
