// The one place that knows both back ends: a location is opened by the one
// it calls for.
#include "engine/backend.h"

#include "engine/engineerror.h"
#include "engine/postgres/pgbackend.h"
#include "engine/sqlite/folderlock.h"
#include "engine/sqlite/freetable.h"
#include "engine/sqlite/sqlitebackend.h"
#include "engine/sqlite/sqlitefilecommit.h"

namespace engine {

// The location alone decides; the options go unchanged to whichever back end is chosen.
std::shared_ptr<Backend> Backend::open(const Location& location, const Options& options) {
    if (location.isServer())
        return PgBackend::open(location, options);
    return SqliteBackend::open(location, options);
}

// Null means no shared session, not an error: Connection::connect() then opens a back end of its
// own.
std::shared_ptr<Backend> Backend::openAlongside(const Location&, const Options&) {
    return nullptr;
}

QStringList Backend::tablesInFolder(const QString& folder) {
    return freeTableNames(folder);
}

QStringList Backend::completeInterruptedCommits(const Location& location) {
    // A server has no table files to complete, and an empty location names no folder.
    if (location.isServer() || location.isEmpty())
        return {};
    return SqliteFileCommit::completeLeftovers(location.folderPath());
}

std::unique_ptr<DataSetLock::Hold> Backend::lockFolder(const QString& folder, int timeoutMs) {
    return lockFolderFile(folder, timeoutMs);
}

// Reached only in a back end that does not override it; the timeout goes unused because the call
// fails at once.
std::unique_ptr<DataSetLock::Hold> Backend::lockDataSet(int) {
    throw EngineError(QStringLiteral("Only a server's session holds a data set's lock."));
}

void Backend::stageFile(const QString& target, const std::optional<QByteArray>&) {
    throw EngineError(QStringLiteral("Only a data set of files has files to change."), target);
}

} // namespace engine
