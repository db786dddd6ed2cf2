#include "pgconnect.h"

#include "engineerror.h"
#include "login.h"
#include "serversessions.h"
#include "servertrust.h"

#include <libpq-fe.h>
#include <optional>
#include <QStringList>
#include <vector>

namespace practice {

void PgConnectionFinish::operator()(pg_conn* conn) const {
    PQfinish(conn);
}

namespace {

// libpq 16 and later refuse, before any secret is sent, a server that asks
// for anything but SCRAM. An older one (Debian 12 has 15) has no such
// option: over a plain connection the server's own rule (pg_hba's
// scram-sha-256) decides which exchange it asks for, which is why the login
// goes only to a server the administrator chose. A TLS connection requires
// channel binding either way, which only SCRAM-SHA-256-PLUS satisfies.
bool libpqKnowsRequireAuth() {
    static const bool known = [] {
        PQconninfoOption* options = PQconndefaults();
        bool found = false;
        for (PQconninfoOption* o = options; o && o->keyword; ++o)
            found = found || qstrcmp(o->keyword, "require_auth") == 0;
        PQconninfoFree(options);
        return found;
    }();
    return known;
}

bool usesTls(const QString& sslMode) {
    return sslMode == u"require" || sslMode == u"verify-ca" || sslMode == u"verify-full";
}

PgConnection connectOnce(const ServerSchema& where, const QString& user,
                         const std::optional<QString>& secret) {
    std::vector<std::pair<QByteArray, QByteArray>> params{
        {"host", where.host.toUtf8()},
        {"port", QByteArray::number(where.port)},
        {"dbname", where.database.toUtf8()},
        {"application_name", "copy-custom-data"},
        {"client_encoding", "UTF8"},
        {"connect_timeout", "10"},
        // The login comes from the program alone: no password file, and an
        // explicit (possibly empty) password keeps PGPASSWORD out.
        {"passfile", "/dev/null/none"},
        {"password", secret ? secret->toUtf8() : QByteArray()},
    };
    if (!user.isEmpty())
        params.push_back({"user", user.toUtf8()});
    if (!where.sslMode.isEmpty())
        params.push_back({"sslmode", where.sslMode.toUtf8()});
    if (libpqKnowsRequireAuth())
        params.push_back({"require_auth", "scram-sha-256"});
    if (usesTls(where.sslMode))
        params.push_back({"channel_binding", "require"});
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : params) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return PgConnection(PQconnectdbParams(keys.data(), values.data(), 0));
}

QString connectFailure(PGconn* conn) {
    // libpq's text names the server and the role, never the secret.
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

// What a kept connection is found by: the server, the database, the role
// it logged in as and how (sslmode). Never the secret.
QString keyOf(const ServerSchema& where, const QString& user) {
    return QStringList{where.host, QString::number(where.port), where.database, user, where.sslMode}
        .join(QChar(0));
}

} // namespace

PgConnection connectToServer(const ServerSchema& where, const QString& path,
                             const Backend::Options& options, const QString& label,
                             QString* sessionKey) {
    // Before the login is asked for, and before any connection.
    requireChosenServer(where);
    std::optional<Login> login;
    if (!options.loginOnDemand) {
        login = options.login ? options.login(path) : Login{};
        if (!login)
            throw EngineError(QStringLiteral("Login cancelled by the user."), label);
    }
    const auto userOf = [&] {
        return login && !login->userName.isEmpty() ? login->userName : where.user;
    };
    // A prompting provider is not asked before the server wants a password,
    // so its user is not known here: such connections are not kept.
    const bool kept = options.serverSessions && !options.loginOnDemand;
    if (kept) {
        const QString key = keyOf(where, userOf());
        if (sessionKey)
            *sessionKey = key;
        if (pg_conn* idle = options.serverSessions->take(key))
            return PgConnection(idle);
    }
    PgConnection conn =
        connectOnce(where, userOf(), login ? std::optional<QString>(login->secret) : std::nullopt);
    if (PQstatus(conn.get()) != CONNECTION_OK && !login && PQconnectionNeedsPassword(conn.get())) {
        // The server wants a password: now the prompt.
        login = options.login ? options.login(path) : std::nullopt;
        if (!login)
            throw EngineError(QStringLiteral("Login cancelled by the user."), label);
        conn = connectOnce(where, userOf(), login->secret);
    }
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw EngineError(connectFailure(conn.get()), label, 0, EngineError::Kind::TableOrDisk);
    return conn;
}

} // namespace practice
