#include "cli/estate/jobs.h"

#include "engine/connection.h"
#include "engine/engineerror.h"
#include "engine/login.h"
#include "engine/serverschemas.h"
#include "engine/serversessions.h"
#include "engine/servertrust.h"

#include <algorithm>
#include <QThread>

namespace cli::estate {

namespace {

constexpr int serverDefault = 8;
// A worker's logins on one server: the master copy's and the data set's
// (kept across its data sets), and the backup's own.
constexpr int connectionsPerWorker = engine::ServerSessions::perDatabase + 1;

std::optional<engine::ServerAddress> serverOf(const engine::Location& location) {
    if (!location.isServer())
        return std::nullopt;
    try {
        return engine::addressOf(location.server());
    } catch (const engine::EngineError&) {
        return std::nullopt; // that data set fails on its own
    }
}

// The connections a server has free for this program: its max_connections
// less those reserved and those open. None when it cannot be asked.
std::optional<int> freeServerConnections(const engine::Location& location) {
    try {
        engine::Connection connection;
        connection.setLoginProvider(&engine::loginFromSettings);
        connection.setPath(location);
        engine::ServerSchemas* server = connection.backend().schemas();
        if (!server)
            return std::nullopt;
        return server->freeConnections();
    } catch (const std::exception&) {
        return std::nullopt; // the data sets there say what is wrong
    }
}

} // namespace

int chooseJobs(std::optional<int> asked, const engine::Location& root, int dataSets,
               const std::function<const engine::Location&(int)>& folder, QString* notice) {
    // One location per server to ask, the root's first.
    QList<std::pair<engine::ServerAddress, engine::Location>> servers;
    const auto add = [&servers](const engine::Location& location) {
        const std::optional<engine::ServerAddress> address = serverOf(location);
        if (address && std::none_of(servers.begin(), servers.end(),
                                    [&](const auto& known) { return known.first == *address; }))
            servers.append({*address, location});
    };
    add(root);
    for (int i = 0; i < dataSets; ++i)
        add(folder(i));
    int jobs = asked.value_or(servers.isEmpty() ? QThread::idealThreadCount() : serverDefault);
    jobs = std::clamp(jobs, 1, std::max(dataSets, 1));
    for (const auto& [address, location] : std::as_const(servers)) {
        const std::optional<int> free = freeServerConnections(location);
        if (!free)
            continue;
        const int allowed = std::max(*free / connectionsPerWorker, 1);
        if (allowed < jobs) {
            if (notice)
                *notice = QStringLiteral("%1 data sets at a time: the server %2 has %3 "
                                         "connections free, %4 for each data set at work\n")
                              .arg(allowed)
                              .arg(address.text())
                              .arg(*free)
                              .arg(connectionsPerWorker);
            jobs = allowed;
        }
    }
    return jobs;
}

} // namespace cli::estate
