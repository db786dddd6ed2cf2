#include "engine/postgres/pgparameters.h"

#include "engine/engineerror.h"

#include <libpq-fe.h>
#include <netdb.h>
#include <new>
#include <pwd.h>
#include <QFile>
#include <QList>
#include <sys/socket.h>
#include <unistd.h>

namespace engine {

namespace {

// One parameter as this libpq has it: its keyword, the environment variable
// it falls back on and its compiled-in default (either may be empty).
struct LibpqParameter {
    QByteArray keyword;
    QByteArray variable;
    QByteArray compiled;
};

const QList<LibpqParameter>& libpqParameters() {
    static const QList<LibpqParameter> known = [] {
        // An empty connection string parsed: every parameter, read from
        // neither the environment nor a service file.
        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse("", &error);
        PQfreemem(error);
        if (!options)
            throw std::bad_alloc();
        QList<LibpqParameter> list;
        for (PQconninfoOption* o = options; o->keyword; ++o)
            list.append({o->keyword, o->envvar, o->compiled});
        PQconninfoFree(options);
        return list;
    }();
    return known;
}

bool libpqHas(const char* keyword) {
    for (const LibpqParameter& parameter : libpqParameters()) {
        if (parameter.keyword == keyword)
            return true;
    }
    return false;
}

// What the program leaves to libpq, and why none of it moves or weakens a
// connection: the role when the login names none; the server's session
// options (the program sets the ones it relies on once connected); the
// peer check, for Unix sockets, which the program never uses; the highest
// TLS version, which cannot go below the minimum set here; revocation
// lists, which can only refuse more certificates; the choice of GSS
// library, which only Windows makes; and the service. A service fills only
// what a program leaves unset, so the service PGSERVICE names (in
// PGSERVICEFILE, ~/.pg_service.conf or PGSYSCONFDIR's pg_service.conf)
// reaches nothing set here; libpq before 18 has no parameter that could
// keep it from being looked up.
bool leftToLibpq(const QByteArray& keyword) {
    static const QList<QByteArray> left{
        "user",      "options", "requirepeer", "ssl_max_protocol_version",
        "sslcrldir", "gsslib",  "service",     "servicefile"};
    return left.contains(keyword);
}

bool usesTls(const QString& sslMode) {
    return sslMode == u"require" || sslMode == u"verify-ca" || sslMode == u"verify-full";
}

// The home folder as libpq finds it for its default files: HOME, else the
// user's entry in the password database.
QByteArray homeFolder() {
    if (const QByteArray home = qgetenv("HOME"); !home.isEmpty())
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    // None: libpq would go without the files, as it does without these.
    return "/nonexistent";
}

// HOST's addresses, in the order libpq would try them, each once.
QList<QByteArray> addressesOf(const QString& host, int port, const QString& label) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int failed = ::getaddrinfo(host.toUtf8().constData(),
                                     QByteArray::number(port).constData(), &hints, &found);
    if (failed != 0)
        throw EngineError(QStringLiteral("could not translate host name \"%1\" to address: %2")
                              .arg(host, QString::fromLocal8Bit(::gai_strerror(failed))),
                          label, 0, EngineError::Kind::TableOrDisk);
    QList<QByteArray> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) == 0 &&
            !addresses.contains(text))
            addresses.append(text);
    }
    ::freeaddrinfo(found);
    if (addresses.isEmpty())
        throw EngineError(
            QStringLiteral("could not translate host name \"%1\" to address").arg(host), label, 0,
            EngineError::Kind::TableOrDisk);
    return addresses;
}

} // namespace

PgParameters::PgParameters(const ServerSchema& where, const ServerProtection& protection,
                           const QString& user, const QByteArray& secret, const QString& label) {
    // The host once for each of its addresses: libpq tries them in turn, as
    // it tries a name's addresses, and checks a certificate against the host.
    const QList<QByteArray> addresses = addressesOf(where.host, where.port, label);
    set("host", QList<QByteArray>(addresses.size(), where.host.toUtf8()).join(','));
    set("hostaddr", addresses.join(','));
    set("port", QByteArray::number(where.port));
    set("dbname", where.database.toUtf8());
    if (!user.isEmpty())
        set("user", user.toUtf8());
    // The login comes from the program alone: no password file. An empty
    // password is none to libpq, which then reads PGPASSWORD; the caller
    // hands an empty one only where the environment gives none.
    set("password", secret);
    set("passfile", "/dev/null/none");
    set("application_name", "copy-custom-data");
    set("client_encoding", "UTF8");
    set("connect_timeout", "10");

    const QString sslMode =
        protection.sslMode.isEmpty() ? QStringLiteral("prefer") : protection.sslMode;
    set("sslmode", sslMode.toUtf8());
    // A TLS connection must be bound to its channel (only SCRAM-SHA-256-PLUS
    // is), and goes over TLS: GSS encryption would be taken first and
    // without the certificate's check.
    set("channel_binding", usesTls(sslMode) ? "require" : "prefer");
    set("gssencmode", usesTls(sslMode) ? "disable" : "prefer");
    // libpq 16 and later refuse, before any secret is sent, a server that
    // asks for anything but SCRAM. An older one (Debian 12 has 15) has no
    // such option: over a plain connection the server's own rule (pg_hba's
    // scram-sha-256) decides which exchange it asks for, which is why the
    // login goes only to a server the administrator chose.
    if (libpqHas("require_auth"))
        set("require_auth", "scram-sha-256");
    // The files, or libpq's default ones in ~/.postgresql: never PGSSLROOTCERT
    // and the like.
    const QByteArray defaults = homeFolder() + "/.postgresql/";
    const auto file = [](const QString& given, const QByteArray& otherwise) {
        return given.isEmpty() ? otherwise : QFile::encodeName(given);
    };
    set("sslrootcert", file(protection.sslRootCert, defaults + "root.crt"));
    set("sslcrl", file(protection.sslCrl, defaults + "root.crl"));
    set("sslcert", file(protection.sslCert, defaults + "postgresql.crt"));
    set("sslkey", file(protection.sslKey, defaults + "postgresql.key"));
    if (!protection.sslCrlDir.isEmpty())
        set("sslcrldir", QFile::encodeName(protection.sslCrlDir));

    // Every other parameter libpq has: its own default (sslsni, sslcompression,
    // ssl_min_protocol_version, krbsrvname, target_session_attrs, and a newer
    // libpq's load_balance_hosts and the like), never the environment's.
    for (const LibpqParameter& parameter : libpqParameters()) {
        if (value(parameter.keyword) || leftToLibpq(parameter.keyword))
            continue;
        if (!parameter.compiled.isEmpty())
            set(parameter.keyword, parameter.compiled);
        else if (!parameter.variable.isEmpty() && !qgetenv(parameter.variable).isEmpty())
            throw EngineError(QStringLiteral("The environment variable %1 sets libpq's %2, which "
                                             "the program does not know; unset it to connect.")
                                  .arg(QString::fromLatin1(parameter.variable),
                                       QString::fromLatin1(parameter.keyword)),
                              label);
    }

    for (const auto& [keyword, value] : m_parameters) {
        m_keywords.push_back(keyword.constData());
        m_values.push_back(value.constData());
    }
    m_keywords.push_back(nullptr);
    m_values.push_back(nullptr);
}

const char* PgParameters::value(const char* keyword) const {
    for (const auto& [name, value] : m_parameters) {
        if (name == keyword)
            return value.constData();
    }
    return nullptr;
}

void PgParameters::set(const QByteArray& keyword, const QByteArray& value) {
    m_parameters.emplace_back(keyword, value);
}

bool environmentMayGivePassword() {
    return !qEnvironmentVariableIsEmpty("PGPASSWORD") || !qEnvironmentVariableIsEmpty("PGSERVICE");
}

} // namespace engine
