#pragma once

#include "engine/location.h"

#include <functional>
#include <optional>
#include <QList>
#include <QString>

namespace cli::estate {

// How many data sets a plan or apply runs at once: --jobs, else the number
// of cores; when the root or a data set is on a server, 8 unless --jobs says
// otherwise, and never more than each such server's max_connections leave
// free for the workers' logins (asked of the server first). Never more than
// there are data sets, never less than one. *notice says so when a server
// lowered it. The DATASETS folders are asked of FOLDER one at a time, so
// that no list of them is made beside the caller's own.
int chooseJobs(std::optional<int> asked, const engine::Location& root, int dataSets,
               const std::function<const engine::Location&(int)>& folder, QString* notice);

} // namespace cli::estate
