#pragma once

#include "engine/location.h"

#include <optional>
#include <QList>
#include <QString>

namespace engine {

// The login goes only to a server the administrator chose: the server of
// the root data folder (the registry stand-in's, read afresh at each
// connect, and one that a command was given while it runs) and those listed
// in the setting TrustedServers. Any other server, named by a data set's
// path in MWDBLIST or anywhere else, is refused before a connection is
// opened to it, so that nothing at all (not even a user name) is sent there.
//
// The administrator's entry also sets how the server is reached: the TLS
// settings it carries (ServerProtection) hold for every connection to that
// server. A data set's path may ask for a stronger sslmode, never a weaker
// one, and may not change a file its trusted entry decides; what it leaves
// unset comes from the trusted entry. An entry without settings leaves the
// data set's own as they are.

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

// A server the administrator chose, the protection its entry sets and
// where the entry is, for messages ("its entry in TrustedServers").
struct TrustedServer {
    ServerAddress address;
    ServerProtection protection;
    QString source;
};

ServerAddress addressOf(const ServerSchema& where);
// One entry of TrustedServers: host, host:port, [IPv6]:port or a bare IPv6
// address, then optionally ?setting=value&... (ServerProtection's settings;
// a file's path may be written as it is). None when the entry is no such
// thing (a path, a login, a bad port, an unknown or bad setting): it trusts
// nothing.
std::optional<TrustedServer> parseTrustedServer(const QString& entry);
std::optional<ServerAddress> parseServerAddress(const QString& entry);

// The server LOCATION names, chosen while this lives with the protection
// its path sets: a root data folder or a backup given on the command line,
// the demo builder's target. Nothing for a location that is not a usable
// server path.
class ChosenServer {
public:
    explicit ChosenServer(const Location& location);
    ~ChosenServer();
    ChosenServer(const ChosenServer&) = delete;
    ChosenServer& operator=(const ChosenServer&) = delete;

private:
    std::optional<TrustedServer> m_server;
};

// The protection a connection to WHERE is made with: WHERE's own settings,
// each one it leaves unset taken from the trusted entries. Throws an
// EngineError naming the setting when WHERE asks for a weaker sslmode than
// one of them sets, or for another file where one decides it (its own, or
// libpq's default when it checks the server's certificate: verify-ca,
// verify-full). TRUSTED are the entries for WHERE's server.
ServerProtection protectionFor(const ServerSchema& where, const QList<TrustedServer>& trusted);

// Throws the EngineError that refuses WHERE, naming its host and the
// setting, unless the administrator chose it; else the protection to
// connect with (protectionFor(), which may refuse too).
ServerProtection requireChosenServer(const ServerSchema& where);

} // namespace engine
