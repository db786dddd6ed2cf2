#pragma once

#include "cli/estate/datasets.h"
#include "cli/terminal/arguments.h"
#include "cli/terminal/output.h"
#include "cli/terminal/progressview.h"
#include "cli/terminal/results.h"
#include "engine/serversessions.h"

#include <memory>

namespace cli::estate {

// apply for one data set: the preview of what the Copy will meet, then the
// Copy itself through the window's workflow, an installed screen replaced
// only with --replace, with a backup taken as it runs (unless --no-backup,
// and never into the master folder) and kept when the Copy changed
// anything. Fills result (columnsAdded whatever the outcome); a failure ends
// in Outcome::Failed with its text. The connections to a server take their
// logins from sessions and leave them there. The backup's manifest records
// RUN, the id of the apply run.
void applyDataSet(const terminal::Arguments& arguments, const engine::Location& root,
                  const copy::DataSetEntry& entry, terminal::DataSetResult& result,
                  terminal::ProgressView& progress,
                  const std::shared_ptr<engine::ServerSessions>& sessions = {},
                  const QString& run = {});

} // namespace cli::estate
