#pragma once

#include "datasets.h"
#include "results.h"
#include "serversessions.h"

#include <memory>

// The Copy's preview for the data set: fills result.plan, and the outcome
// Planned, or Failed with the message apply would fail with before writing
// a screen ("Could not find source data.", "Bad paths.", "Table structure
// mismatched.") or with what the engine could not read (a missing folder or
// table, a wrong login). Reads only: plain connections, nothing written.
// The connections to a server take their logins from sessions and leave
// them there.
void planDataSet(const practice::Location& root, const DataSetEntry& entry,
                 const ScreenChoice& choice, DataSetResult& result,
                 const std::shared_ptr<practice::ServerSessions>& sessions = {});
