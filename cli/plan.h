#pragma once

#include "location.h"
#include "results.h"

#include <optional>

// What the report step would do: "copy", "no-folder" (no UReports of the data
// set's own, or the data set is the master folder) or "no-source".
QString planReport(const practice::Location& root, const practice::Location& folder);

// Fills the plan fields of `result` for the data set folder, reading only:
// plain connections (no main-database file), no transaction, nothing
// written. Returns the message apply would fail with before writing a
// screen ("Could not find source data.", "Bad paths.", "Table structure
// mismatched."), if any. Throws practice::EngineError for what the engine
// cannot read (a missing folder or table, a wrong login).
std::optional<QString> planDataSet(const practice::Location& root, const practice::Location& folder,
                                   const ScreenChoice& choice, DataSetResult& result);
