/*
 * Opens each back end as a SqliteBackend, whatever the path.
 */
#include "backend.h"

#include "sqlitebackend.h"

namespace practice {

std::shared_ptr<Backend> Backend::open(const QString& path, const Options& options) {
    return SqliteBackend::open(path, options);
}

} // namespace practice
