#include "jobs.h"

#include "connection.h"
#include "engineerror.h"
#include "login.h"
#include "serverschemas.h"
#include "serversessions.h"
#include "servertrust.h"

#include <algorithm>
#include <QThread>

namespace {

constexpr int serverDefault = 8;
// A worker's logins on one server: the master copy's and the data set's
// (kept across its data sets), and the backup's own.
constexpr int connectionsPerWorker = practice::ServerSessions::perDatabase + 1;

std::optional<practice::ServerAddress> serverOf(const practice::Location& location) {
    if (!location.isServer())
        return std::nullopt;
    try {
        return practice::addressOf(location.server());
    } catch (const practice::EngineError&) {
        return std::nullopt; // that data set fails on its own
    }
}

// The connections a server has free for this program: its max_connections
// less those reserved and those open. None when it cannot be asked.
std::optional<int> freeServerConnections(const practice::Location& location) {
    try {
        practice::Connection connection;
        connection.setLoginProvider(&practice::loginFromSettings);
        connection.setPath(location);
        practice::ServerSchemas* server = connection.backend().schemas();
        if (!server)
            return std::nullopt;
        return server->freeConnections();
    } catch (const std::exception&) {
        return std::nullopt; // the data sets there say what is wrong
    }
}

} // namespace

int chooseJobs(std::optional<int> asked, const practice::Location& root,
               const QList<practice::Location>& folders, QString* notice) {
    // One location per server to ask, the root's first.
    QList<std::pair<practice::ServerAddress, practice::Location>> servers;
    for (const practice::Location& location : QList{root} + folders) {
        const std::optional<practice::ServerAddress> address = serverOf(location);
        if (address && std::none_of(servers.begin(), servers.end(),
                                    [&](const auto& known) { return known.first == *address; }))
            servers.append({*address, location});
    }
    int jobs = asked.value_or(servers.isEmpty() ? QThread::idealThreadCount() : serverDefault);
    jobs = std::clamp(jobs, 1, std::max(int(folders.size()), 1));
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
