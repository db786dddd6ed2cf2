#pragma once

#include "engine/location.h"

#include <optional>
#include <QList>
#include <QString>
#include <utility>

namespace engine {

// A server path's syntax, read and written here alone. libpq reads what a
// connection URI says (PQconninfoParse: the role, the host, an IPv6 address
// in brackets, the port, the database, the settings, every %XX escape), so
// that the program and libpq never disagree about a host. The program's own,
// on top of that: the scheme in any letter case; the schema and a file name
// in the segments after the database; query strings wherever the program's
// concatenation puts them (each ends at the next '/', where a concatenated
// schema begins); and what it takes of libpq's reading: one host, in one
// spelling (a name in lower case, an IPv6 address in its shortest form), a
// port from 1 to 65535 (else 5432), no password, and only ServerProtection's
// settings, each once.

// What a server path names, or why the program cannot use it, and where the
// path writes a password.
struct ServerPathReading {
    ServerSchema where;
    QString refusal; // empty when the path can be used; never repeats a secret
    // Each password the path writes, as (start, length) in the path: what a
    // shown path masks, also when the path is refused for something else.
    QList<std::pair<qsizetype, qsizetype>> secrets;
};

// PATH begins postgresql:// or postgres://, in any letter case.
ServerPathReading readServerPath(const QString& path);

// One entry of TrustedServers: host, host:port, [IPv6]:port or a bare IPv6
// address, then optionally ?setting=value&... (a file's '/' may stay as it
// is). The host, the port and the protection it names; none when the entry
// is no such thing.
std::optional<ServerSchema> readTrustedEntry(const QString& entry);

// HOST as a path writes it: an IPv6 address in brackets.
QString spelledHost(const QString& host);

} // namespace engine
