#pragma once

#include "base/product.h"
#include "copy/copyoutcome.h"

#include <functional>
#include <optional>

namespace engine {
class Dataset;
}

namespace copy {

struct CopyObjects;

// Called before a copied row with its 1-based number and the row count: the
// first, the last, and others at most about once a frame.
using CopyProgress = std::function<void(int row, int rows)>;

// Installs the custom screen into the destination: its MWSCR header row when
// missing, then the master copy's layout rows in place of the old ones,
// re-keyed to the destination's "Screen ID". The header lookup and insert,
// the delete and the copy are one transaction: on any failure MWSCR and MWSCD
// stay exactly as they were. A header whose "Screen ID" is empty or not an
// integer is an EngineError naming MWSCR. Completed, or why it refused
// (BadPaths, StructureMismatch, NoHeader).
CopyOutcome copyCustomScreen(CopyObjects& db, base::product::ScreenType screenType,
                             const base::product::CustomScreen& screen,
                             const CopyProgress& progress);

// The checks the screen copy makes before it writes, reading only: BadPaths,
// then StructureMismatch of the two MWSCD tables (tblSource and
// tblDestination, left open); none when both pass.
std::optional<CopyOutcome> refuseScreenCopy(CopyObjects& db);

// True when both tables have the same fields, by number: size, full name
// (exact case) and data type.
bool sameStructure(const engine::Dataset& source, const engine::Dataset& destination);

} // namespace copy
