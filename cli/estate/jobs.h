#pragma once

#include "engine/location.h"

#include <optional>
#include <QList>
#include <QString>

namespace cli::estate {

// How many data sets a plan or apply runs at once: --jobs, else the number
// of cores; when the root or a data set is on a server, 8 unless --jobs says
// otherwise, and never more than each such server's max_connections leave
// free for the workers' logins (asked of the server first). Never more than
// there are data sets, never less than one. *notice says so when a server
// lowered it.
int chooseJobs(std::optional<int> asked, const engine::Location& root,
               const QList<engine::Location>& folders, QString* notice);

} // namespace cli::estate
