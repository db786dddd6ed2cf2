#pragma once

#include "location.h"

#include <optional>
#include <QList>
#include <QString>

namespace practice {

// The login goes only to a server the administrator chose: the server of
// the root data folder (the registry stand-in's, read afresh at each
// connect, and one that a command was given while it runs) and those listed
// in the setting TrustedServers. Any other server, named by a data set's
// path in MWDBLIST or anywhere else, is refused before a connection is
// opened to it, so that nothing at all (not even a user name) is sent there.

// A server as the program compares servers: the host exactly as the path's
// parser gives it (and as libpq is handed it: a name in lower case, an IPv6
// address in one spelling without brackets; "localhost" is not 127.0.0.1)
// and the port as given, else 5432.
struct ServerAddress {
    QString host;
    int port = 5432;
    friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
    // host:port, an IPv6 address in brackets.
    QString text() const;
};

ServerAddress addressOf(const ServerSchema& where);
// One entry of TrustedServers: host, host:port, [IPv6]:port or a bare IPv6
// address. None when the entry is no such thing (a path, a login, a bad
// port): it trusts nothing.
std::optional<ServerAddress> parseServerAddress(const QString& entry);

// The server LOCATION names, chosen while this lives: a root data folder or
// a backup given on the command line, the demo builder's target. Nothing
// for a location that is not a usable server path.
class ChosenServer {
public:
    explicit ChosenServer(const Location& location);
    ~ChosenServer();
    ChosenServer(const ChosenServer&) = delete;
    ChosenServer& operator=(const ChosenServer&) = delete;

private:
    std::optional<ServerAddress> m_address;
};

// Throws the EngineError that refuses WHERE, naming its host and the
// setting, unless the administrator chose it.
void requireChosenServer(const ServerSchema& where);

} // namespace practice
