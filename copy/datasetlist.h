#pragma once

#include "engine/location.h"
#include "engine/query.h"

#include <QString>

namespace copy {

// One row of the data set list, MWDBLIST, as a Copy works with it.
struct DataSetEntry {
    QString name;            // "Dataset Name"
    QString dataPath;        // "Data Path" as recorded
    engine::Location folder; // the data set's folder: a relative path taken from the root
};

// The root data folder's list of data sets, MWDBLIST: every column of every
// row, by "Dataset Name". The chooser shows it in its grid and the command
// line reads its entries; both open it on a connection to the root data
// folder, and what the engine cannot read there it throws as
// engine::EngineError.
class DataSetList : public engine::Query {
public:
    explicit DataSetList(engine::Connection& connection);

    // The row at the cursor: its name and path as the chooser hands them
    // back (cut at a NUL, without the spaces that pad a fixed-width field),
    // its folder the path taken from the root data folder ROOT.
    DataSetEntry entry(const engine::Location& root) const;
};

} // namespace copy
