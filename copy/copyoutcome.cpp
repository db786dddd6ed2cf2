/*
 * Maps each way a Copy can end to the fixed text shown or reported for it.
 */
#include "copy/copyoutcome.h"

namespace copy {

QString outcomeText(CopyOutcome outcome) {
    switch (outcome) {
    case CopyOutcome::Completed:
        return QStringLiteral("Copy Complete");
    case CopyOutcome::NoDataPath:
        return QStringLiteral("The data set has no \"Data Path\".");
    case CopyOutcome::NoSourceData:
        return QStringLiteral("Could not find source data.");
    case CopyOutcome::BadPaths:
        return QStringLiteral("Bad paths.");
    case CopyOutcome::ScreenKept:
        return QStringLiteral("The screen is installed already; apply replaces it only with "
                              "--replace.");
    case CopyOutcome::StructureMismatch:
        return QStringLiteral("Table structure mismatched.");
    case CopyOutcome::NoHeader:
        return QStringLiteral("The custom tab could not be found after adding it.");
    // A preview has no message of its own, so it leaves the switch for the empty string below.
    case CopyOutcome::Previewed:
        break;
    }
    // With no default label in the switch, a compiler can warn when a new outcome has no text;
    // until then it would end here, as an empty string.
    return {};
}

} // namespace copy
