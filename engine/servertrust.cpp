/*
 * Decides whether a server may be connected to and with which TLS settings. requireChosenServer()
 * gathers the administrator's entries for the server's address from the root data folder, the live
 * ChosenServer objects and the TrustedServers setting, and refuses the server when there are none.
 * Otherwise protectionFor() fills in what the path leaves unset and checks the result against the
 * entries. They are gathered anew on each call. The list of chosen servers is shared between
 * threads and guarded by chosenMutex.
 */
#include "engine/servertrust.h"

#include "base/quillfen.h"
#include "engine/engineerror.h"
#include "engine/login.h"
#include "engine/postgres/serverpath.h"

#include <exception>
#include <mutex>

namespace engine {

namespace {

// The servers the running commands were given, one entry per ChosenServer.
std::mutex chosenMutex;
// Hands out the list itself, not a copy, so a caller must hold chosenMutex for as long as it uses
// the reference.
QList<TrustedServer>& chosenServers() {
    static QList<TrustedServer> servers;
    return servers;
}

std::optional<TrustedServer> serverOf(const Location& location, const QString& source) {
    if (!location.isServer())
        return std::nullopt;
    try {
        const ServerSchema& where = location.server();
        return TrustedServer{addressOf(where), where.protection, source};
    } catch (const EngineError&) {
        return std::nullopt; // refused where it is used
    }
}

// The registry stand-in's root, read afresh: the administrator may point it
// elsewhere while the window is open.
std::optional<TrustedServer> registryRootServer() {
    // serverOf() catches only an EngineError from reading the server part; this wider catch also
    // covers fetching the path and parsing it.
    try {
        return serverOf(Location::parse(base::Quillfen::GetRootDataPath()),
                        QStringLiteral("the root data folder's path"));
    } catch (const std::exception&) {
        return std::nullopt; // an unreadable value names no server
    }
}

// Every entry the administrator made for the server.
QList<TrustedServer> trustedEntries(const ServerAddress& address) {
    QList<TrustedServer> found;
    // The order counts: protectionFor() fills an unset file from the first entry that sets one, so
    // the root folder comes before chosen servers, and those before the setting.
    if (const auto root = registryRootServer(); root && root->address == address)
        found << *root;
    {
        // Entries are copied out under the lock, so the result stays valid when a ChosenServer
        // ends later.
        const std::lock_guard lock(chosenMutex);
        for (const TrustedServer& chosen : std::as_const(chosenServers())) {
            if (chosen.address == address)
                found << chosen;
        }
    }
    for (const QString& entry : trustedServersSetting()) {
        if (const auto trusted = parseTrustedServer(entry); trusted && trusted->address == address)
            found << *trusted;
    }
    return found;
}

// How strongly each sslmode protects a connection; -1 for none given.
int strength(const QString& sslMode) {
    // The position is the strength, from 0 for disable to 5 for verify-full, so the order must not
    // change. A word not in the list gives -1 as well.
    static const QStringList order{QStringLiteral("disable"),   QStringLiteral("allow"),
                                   QStringLiteral("prefer"),    QStringLiteral("require"),
                                   QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return int(order.indexOf(sslMode));
}

bool checksCertificate(const QString& sslMode) {
    return strength(sslMode) >= strength(QStringLiteral("verify-ca"));
}

// Whose choice a file is once the server's certificate is checked: the
// certificates and revocations it is checked against. A client's own
// certificate does not change what the client believes.
bool decidesTheCheck(const ServerProtection::Setting& setting) {
    // Settings are told apart by their member pointer. A file setting added later counts as
    // deciding the check unless it is excluded here.
    return setting.value != &ServerProtection::sslCert &&
           setting.value != &ServerProtection::sslKey;
}

QString refusedWith(const ServerSchema& where, const QString& name, const QString& value) {
    return QStringLiteral("Refused to connect to the server %1 with %2: ")
        .arg(addressOf(where).text(),
             value.isEmpty() ? QStringLiteral("no ") + name : name + u'=' + value);
}

} // namespace

QString ServerAddress::text() const {
    return spelledHost(host) + u':' + QString::number(port);
}

ServerAddress addressOf(const ServerSchema& where) {
    return ServerAddress{where.host, where.port};
}

std::optional<TrustedServer> parseTrustedServer(const QString& entry) {
    const std::optional<ServerSchema> where = readTrustedEntry(entry);
    if (!where)
        return std::nullopt;
    return TrustedServer{addressOf(*where), where->protection,
                         QStringLiteral("its entry in TrustedServers")};
}

// Goes through parseTrustedServer(), so an entry refused for a bad setting gives no address
// either, even if its host is well formed.
std::optional<ServerAddress> parseServerAddress(const QString& entry) {
    const std::optional<TrustedServer> trusted = parseTrustedServer(entry);
    return trusted ? std::optional(trusted->address) : std::nullopt;
}

ChosenServer::ChosenServer(const Location& location)
    : m_server(serverOf(location, QStringLiteral("the path the command was given"))) {
    // Without a server nothing is listed, and the destructor returns early on the same test.
    if (!m_server)
        return;
    const std::lock_guard lock(chosenMutex);
    chosenServers().append(*m_server);
}

ChosenServer::~ChosenServer() {
    if (!m_server)
        return;
    const std::lock_guard lock(chosenMutex);
    for (qsizetype i = 0; i < chosenServers().size(); ++i) {
        const TrustedServer& chosen = chosenServers().at(i);
        // Matches by value, since entries have no identity. Two commands given the same server
        // each add an equal entry, and either may take either one away.
        if (chosen.address == m_server->address && chosen.protection == m_server->protection) {
            chosenServers().removeAt(i);
            // Only one entry may go: with two equal ones listed, the other still stands for a
            // command that is running. The reference is also dead once its entry is removed.
            break;
        }
    }
}

ServerProtection protectionFor(const ServerSchema& where, const QList<TrustedServer>& trusted) {
    // What the path leaves unset: the strongest sslmode, and the first file,
    // that the trusted entries set.
    ServerProtection chosen = where.protection;
    for (const ServerProtection::Setting& setting : ServerProtection::settings()) {
        QString& value = chosen.*setting.value;
        if (!value.isEmpty())
            continue;
        for (const TrustedServer& entry : trusted) {
            const QString& set = entry.protection.*setting.value;
            // An unset sslmode has strength -1, so any known mode replaces it: entries with
            // require (3) and verify-full (5) give verify-full in either order. A file is taken
            // once and then kept.
            if (setting.isFile ? value.isEmpty() : strength(set) > strength(value))
                value = set;
        }
    }
    // Runs after the filling, so it tests the final settings against every entry, not just the one
    // a value came from. Two entries that set different files for one setting therefore refuse the
    // connection.
    for (const TrustedServer& entry : trusted) {
        const ServerProtection& floor = entry.protection;
        // With a floor of require (3), prefer (2) is refused and verify-ca (4) passes. An entry
        // without an sslmode sets no floor.
        if (!floor.sslMode.isEmpty() && strength(chosen.sslMode) < strength(floor.sslMode))
            throw EngineError(refusedWith(where, QStringLiteral("sslmode"), chosen.sslMode) +
                                  QStringLiteral("%1 sets sslmode=%2 for it, and a data set may "
                                                 "ask for stronger protection, never weaker.")
                                      .arg(entry.source, floor.sslMode),
                              where.folder());
        for (const ServerProtection::Setting& setting : ServerProtection::settings()) {
            if (!setting.isFile)
                continue;
            const QString name = QString::fromLatin1(setting.name);
            const QString& own = floor.*setting.value;
            const QString& asked = chosen.*setting.value;
            // Also covers a file that neither side sets.
            if (asked == own)
                continue;
            if (!own.isEmpty())
                throw EngineError(refusedWith(where, name, asked) +
                                      QStringLiteral("%1 sets %2=%3 for it, and a data set may "
                                                     "not change it.")
                                          .arg(entry.source, name, own),
                                  where.folder());
            // The entry leaves this file unset but checks the certificate, so libpq's default is
            // part of its choice. With verify-full and no sslrootcert, a path naming its own
            // sslrootcert is refused, while its own sslcert passes. Under require both pass.
            if (checksCertificate(floor.sslMode) && decidesTheCheck(setting))
                throw EngineError(refusedWith(where, name, asked) +
                                      QStringLiteral("%1 checks its certificate (sslmode=%2) "
                                                     "with libpq's own %3, and a data set may "
                                                     "not change it.")
                                          .arg(entry.source, floor.sslMode, name),
                                  where.folder());
        }
    }
    return chosen;
}

ServerProtection requireChosenServer(const ServerSchema& where) {
    const ServerAddress address = addressOf(where);
    const QList<TrustedServer> trusted = trustedEntries(address);
    // This test cannot be left to protectionFor(), which given an empty list returns the path's
    // own settings without refusing anything.
    if (trusted.isEmpty())
        throw EngineError(QStringLiteral("Refused to connect to the server %1: the practice login "
                                         "goes only to the root data folder's server and to the "
                                         "servers listed in the setting TrustedServers.")
                              .arg(address.text()),
                          where.folder());
    return protectionFor(where, trusted);
}

} // namespace engine
