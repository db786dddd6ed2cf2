#pragma once

#include "engine/backend.h"
#include "engine/location.h"

#include <memory>

struct pg_conn;

namespace engine {

struct PgConnectionFinish {
    void operator()(pg_conn* conn) const;
};
// A libpq connection, closed when it goes.
using PgConnection = std::unique_ptr<pg_conn, PgConnectionFinish>;

// How the program logs in to a server, all of it: only a server the
// administrator chose is connected to, protected as its trusted entry says
// (requireChosenServer: any other, or a weaker request, is refused before a
// byte is sent); the connection is made from the path's parts and that
// protection alone, every parameter that decides where and how it goes the
// program's own (PgParameters), with no password file and no PGPASSWORD;
// the login's secret goes only into libpq's password exchange, which must
// be SCRAM where libpq can insist on it, and channel-bound over TLS; with
// options.loginOnDemand the login is asked of options.login only when the
// server wants a password. Throws an EngineError naming label when the
// server is refused, the login is cancelled or the server refuses it; its
// text is the program's or libpq's, which names the server and the role,
// never the secret.
//
// With options.serverSessions, an idle connection there to the same
// database as the same role (and the same protection) is taken instead of a
// new login, after the same checks; *sessionKey is then set to what the
// connection is kept under when it is given back.
PgConnection connectToServer(const ServerSchema& where, const QString& path,
                             const Backend::Options& options, const QString& label,
                             QString* sessionKey = nullptr);

} // namespace engine
