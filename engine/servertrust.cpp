#include "servertrust.h"

#include "engineerror.h"
#include "login.h"
#include "quillfen.h"

#include <exception>
#include <mutex>

namespace practice {

namespace {

// The servers the running commands were given, one entry per ChosenServer.
std::mutex chosenMutex;
QList<ServerAddress>& chosenServers() {
    static QList<ServerAddress> servers;
    return servers;
}

std::optional<ServerAddress> serverOf(const Location& location) {
    if (!location.isServer())
        return std::nullopt;
    try {
        return addressOf(location.server());
    } catch (const EngineError&) {
        return std::nullopt; // refused where it is used
    }
}

// The registry stand-in's root, read afresh: the administrator may point it
// elsewhere while the window is open.
std::optional<ServerAddress> registryRootServer() {
    try {
        return serverOf(Location::parse(Quillfen::GetRootDataPath()));
    } catch (const std::exception&) {
        return std::nullopt; // an unreadable value names no server
    }
}

bool isChosen(const ServerAddress& address) {
    {
        const std::lock_guard lock(chosenMutex);
        if (chosenServers().contains(address))
            return true;
    }
    if (registryRootServer() == address)
        return true;
    for (const QString& entry : trustedServersSetting()) {
        if (parseServerAddress(entry) == address)
            return true;
    }
    return false;
}

} // namespace

QString ServerAddress::text() const {
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

ServerAddress addressOf(const ServerSchema& where) {
    return ServerAddress{where.host, where.port};
}

std::optional<ServerAddress> parseServerAddress(const QString& entry) {
    // Only a host and a port: no login, no path, no options.
    if (entry.isEmpty() || entry.contains(u'/') || entry.contains(u'@') || entry.contains(u'?') ||
        entry.contains(u'#') || entry.contains(u'%'))
        return std::nullopt;
    // An IPv6 address without brackets has no port.
    const bool bareIpv6 = entry.count(u':') > 1 && !entry.startsWith(u'[');
    // Parsed as a path's server is, so that both spell a host the same way.
    const Location location =
        Location::parse(QStringLiteral("postgresql://") + (bareIpv6 ? u'[' + entry + u']' : entry) +
                        QStringLiteral("/trusted"));
    return serverOf(location);
}

ChosenServer::ChosenServer(const Location& location) : m_address(serverOf(location)) {
    if (!m_address)
        return;
    const std::lock_guard lock(chosenMutex);
    chosenServers().append(*m_address);
}

ChosenServer::~ChosenServer() {
    if (!m_address)
        return;
    const std::lock_guard lock(chosenMutex);
    chosenServers().removeOne(*m_address);
}

void requireChosenServer(const ServerSchema& where) {
    const ServerAddress address = addressOf(where);
    if (isChosen(address))
        return;
    throw EngineError(QStringLiteral("Refused to connect to the server %1: the practice login "
                                     "goes only to the root data folder's server and to the "
                                     "servers listed in the setting TrustedServers.")
                          .arg(address.text()),
                      where.folder());
}

} // namespace practice
