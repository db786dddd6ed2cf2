#pragma once

#include "engine/location.h"

#include <QByteArray>
#include <utility>
#include <vector>

namespace engine {

// The parameters of one libpq connection, for PQconnectdbParams without
// expand_dbname. libpq fills every parameter a program leaves unset from
// its PG* environment variables (and from a service file PGSERVICE names),
// so the program leaves unset none that decides where or how a connection
// goes: the host and the address reached (hostaddr, the host's addresses
// looked up here as libpq would), the port, the database, the password and
// the password file, sslmode and every other TLS and GSS setting, channel
// binding, the target session attributes, and whatever a newer libpq has
// with a default of its own. Left to libpq are only those that can neither
// move nor weaken a connection (see leftToLibpq in the source).
class PgParameters {
public:
    // For WHERE, made with PROTECTION (requireChosenServer()), as USER
    // (libpq's default when empty) with SECRET. Throws an EngineError about
    // LABEL when the host has no address, or when the environment sets a
    // parameter that this libpq has and the program does not know.
    PgParameters(const ServerSchema& where, const ServerProtection& protection, const QString& user,
                 const QByteArray& secret, const QString& label);
    PgParameters(const PgParameters&) = delete;
    PgParameters& operator=(const PgParameters&) = delete;

    const char* const* keywords() const { return m_keywords.data(); }
    const char* const* values() const { return m_values.data(); }

private:
    // The value given for KEYWORD; null when none is.
    const char* value(const char* keyword) const;
    void set(const QByteArray& keyword, const QByteArray& value);

    std::vector<std::pair<QByteArray, QByteArray>> m_parameters;
    std::vector<const char*> m_keywords;
    std::vector<const char*> m_values;
};

// Whether libpq would take a password from the environment (PGPASSWORD, or
// the service file of PGSERVICE) where the program hands it none: an empty
// password is none to libpq.
bool environmentMayGivePassword();

} // namespace engine
