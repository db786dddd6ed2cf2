#pragma once

#include <QString>

namespace copy {

// How a Copy ended. Each outcome has one text: the window shows it, the
// command line reports it.
enum class CopyOutcome {
    Completed,         // the screen is installed
    NoDataPath,        // the data set has no path (the window's cancel)
    NoSourceData,      // a file of the master copy is missing
    BadPaths,          // source and destination the same, or no source
    ScreenKept,        // the screen is installed already and is not to be replaced
    StructureMismatch, // the two MWSCD tables differ
    NoHeader,          // the screen's MWSCR row could not be found
    Previewed,         // a preview met nothing that would stop the Copy
};

// The outcome's text; none for Previewed.
QString outcomeText(CopyOutcome outcome);

} // namespace copy
