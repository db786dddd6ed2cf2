#include "engine/postgres/pgconnect.h"

#include "engine/engineerror.h"
#include "engine/login.h"
#include "engine/postgres/pgparameters.h"
#include "engine/serversessions.h"
#include "engine/servertrust.h"

#include <libpq-fe.h>
#include <optional>
#include <QStringList>

namespace engine {

void PgConnectionFinish::operator()(pg_conn* conn) const {
    PQfinish(conn);
}

namespace {

PgConnection connectOnce(const ServerSchema& where, const ServerProtection& protection,
                         const QString& user, const std::optional<QString>& secret,
                         const QString& label) {
    const PgParameters parameters(where, protection, user, secret ? secret->toUtf8() : QByteArray(),
                                  label);
    return PgConnection(PQconnectdbParams(parameters.keywords(), parameters.values(), 0));
}

QString connectFailure(PGconn* conn) {
    // libpq's text names the server and the role, never the secret.
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

// What a kept connection is found by: the server, the database, the role
// it logged in as and how (its protection). Never the secret.
QString keyOf(const ServerSchema& where, const ServerProtection& protection, const QString& user) {
    return QStringList{where.host, QString::number(where.port), where.database, user,
                       protection.query()}
        .join(QChar(0));
}

// An empty secret is none to libpq, which would then send the password
// the environment gives: refused, as the login comes from the program alone.
void requireOwnSecret(const Login& login, const QString& label) {
    if (login.secret.isEmpty() && environmentMayGivePassword())
        throw EngineError(QStringLiteral("The login has no secret, and libpq would send the "
                                         "password of PGPASSWORD or of the service PGSERVICE "
                                         "names instead: the login comes only from the settings "
                                         "or the login dialog."),
                          label);
}

} // namespace

PgConnection connectToServer(const ServerSchema& where, const QString& path,
                             const Backend::Options& options, const QString& label,
                             QString* sessionKey) {
    // Before the login is asked for, and before any connection.
    const ServerProtection protection = requireChosenServer(where);
    // Whether the server wants a password is found out by connecting
    // without one, which libpq would fill from the environment.
    const bool onDemand = options.loginOnDemand && !environmentMayGivePassword();
    std::optional<Login> login;
    if (!onDemand) {
        login = options.login ? options.login(path) : Login{};
        if (!login)
            throw EngineError(QStringLiteral("Login cancelled by the user."), label);
        requireOwnSecret(*login, label);
    }
    const auto userOf = [&] {
        return login && !login->userName.isEmpty() ? login->userName : where.user;
    };
    // A prompting provider is not asked before the server wants a password,
    // so its user is not known here: such connections are not kept.
    const bool kept = options.serverSessions && !options.loginOnDemand;
    if (kept) {
        const QString key = keyOf(where, protection, userOf());
        if (sessionKey)
            *sessionKey = key;
        if (pg_conn* idle = options.serverSessions->take(key))
            return PgConnection(idle);
    }
    PgConnection conn =
        connectOnce(where, protection, userOf(),
                    login ? std::optional<QString>(login->secret) : std::nullopt, label);
    if (PQstatus(conn.get()) != CONNECTION_OK && !login && PQconnectionNeedsPassword(conn.get())) {
        // The server wants a password: now the prompt.
        login = options.login ? options.login(path) : std::nullopt;
        if (!login)
            throw EngineError(QStringLiteral("Login cancelled by the user."), label);
        requireOwnSecret(*login, label);
        conn = connectOnce(where, protection, userOf(), login->secret, label);
    }
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw EngineError(connectFailure(conn.get()), label, 0, EngineError::Kind::TableOrDisk);
    return conn;
}

} // namespace engine
