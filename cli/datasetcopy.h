#pragma once

#include "addfields.h"
#include "copytables.h"
#include "location.h"
#include "results.h"

#include <functional>

struct CopyObjects;

// Steps of a data set's Copy, as they begin and end, for the progress shown.
struct CopySteps {
    std::function<void()> reportDone; // the report file step is over
    FieldProgress columns;            // line of lines, paced
    CopyProgress rows;                // row of rows, paced
};

// The outcome of one data set's Copy.
struct CopyResult {
    enum class Outcome { Done, Skipped, Failed };
    Outcome outcome = Outcome::Failed;
    QString message;
};

// The window's Copy for one data set, without its widgets, in its order: the
// "Data Path" taken from the root when relative, the report file, the
// dictionary, "Could not find source data.", "Bad paths." before the column
// step, the columns, the header lookup, an existing screen skipped unless
// `replace` (the window's "No"), the screen copy. db is fresh or reused;
// its connections are disconnected first. A failure (an engine error, a
// message of the window) ends in Outcome::Failed with its text.
CopyResult copyDataSet(CopyObjects& db, const practice::Location& root, const QString& dataPath,
                       const ScreenChoice& choice, bool replace, const CopySteps& steps);
