#pragma once

#include "cli/estate/datasets.h"
#include "cli/terminal/results.h"
#include "engine/serversessions.h"

#include <memory>

namespace cli::estate {

// The Copy's preview for the data set: fills result.plan, and the outcome
// Planned, or Failed with the message apply would fail with before writing
// a screen ("Could not find source data.", "Bad paths.", "Table structure
// mismatched.") or with what the engine could not read (a missing folder or
// table, a wrong login). Reads only: plain connections, nothing written.
// The connections to a server take their logins from sessions and leave
// them there.
void planDataSet(const engine::Location& root, const copy::DataSetEntry& entry,
                 const copy::ScreenChoice& choice, terminal::DataSetResult& result,
                 const std::shared_ptr<engine::ServerSessions>& sessions = {});

} // namespace cli::estate
