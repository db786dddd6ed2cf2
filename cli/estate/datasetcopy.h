#pragma once

#include "arguments.h"
#include "datasets.h"
#include "output.h"
#include "progressview.h"
#include "results.h"
#include "serversessions.h"

#include <memory>

// apply for one data set: the preview of what the Copy will meet, then the
// Copy itself through the window's workflow, an installed screen replaced
// only with --replace, with a backup taken as it runs (unless --no-backup,
// and never into the master folder) and kept when the Copy changed
// anything. Fills result (columnsAdded whatever the outcome); a failure ends
// in Outcome::Failed with its text. The connections to a server take their
// logins from sessions and leave them there. The backup's manifest records
// RUN, the id of the apply run.
void applyDataSet(const Arguments& arguments, const practice::Location& root,
                  const DataSetEntry& entry, DataSetResult& result, ProgressView& progress,
                  const std::shared_ptr<practice::ServerSessions>& sessions = {},
                  const QString& run = {});
