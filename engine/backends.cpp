// The one place that knows both back ends: a path is opened by the one it
// calls for.
#include "backend.h"

#include "pgbackend.h"
#include "remotepath.h"
#include "sqlitebackend.h"

namespace practice {

std::shared_ptr<Backend> Backend::open(const QString& path, const Options& options) {
    if (isRemotePath(path))
        return PgBackend::open(path, options);
    return SqliteBackend::open(path, options);
}

} // namespace practice
