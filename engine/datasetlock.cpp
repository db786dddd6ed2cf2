#include "datasetlock.h"

#include "backend.h"
#include "connection.h"

namespace practice {

DataSetLock DataSetLock::take(Connection& connection) {
    if (connection.location().isServer())
        return DataSetLock(connection.backend().lockDataSet(connection.busyTimeoutMs()));
    return ofFolder(connection.folder(), connection.busyTimeoutMs());
}

DataSetLock DataSetLock::ofFolder(const QString& folder, int timeoutMs) {
    return DataSetLock(Backend::lockFolder(folder, timeoutMs));
}

} // namespace practice
