#pragma once

#include "base/product.h"
#include "engine/connection.h"
#include "engine/rowcomparison.h"

namespace copy {

// How a screen installed in a data set stands to the master copy's: its
// layout rows (under the data set's "Screen ID", SCREENID) against the
// master's of the screen, row for row, as the screen copy would put them:
// "Screen ID" re-keyed, every other column by position. Asked once the
// screen copy's structure check of the two MWSCD tables has passed (see
// refuseScreenCopy); compared inside the engine where it reaches both.
// Reads only. Throws engine::EngineError.
engine::RowComparison screenDrift(engine::Connection& master, engine::Connection& dataSet,
                                  const base::product::CustomScreen& screen, qint64 screenId);

} // namespace copy
