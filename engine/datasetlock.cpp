/*
 * Chooses where a data set's lock comes from: a server path asks the connection's back end, any
 * other path locks its folder directly.
 */
#include "engine/datasetlock.h"

#include "engine/backend.h"
#include "engine/connection.h"

namespace engine {

DataSetLock DataSetLock::take(Connection& connection) {
    if (connection.location().isServer())
        return DataSetLock(connection.backend().lockDataSet(connection.busyTimeoutMs()));
    return ofFolder(connection.folder(), connection.busyTimeoutMs());
}

DataSetLock DataSetLock::ofFolder(const QString& folder, int timeoutMs) {
    return DataSetLock(Backend::lockFolder(folder, timeoutMs));
}

} // namespace engine
