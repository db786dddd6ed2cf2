#pragma once

#include "location.h"

#include <QString>

// Copies the report file that ships in <program folder>/bin/temp into the
// data set's UReports folder, replacing one of the same name. A data set
// without that folder gets no copy; nothing is reported either way.
void installReportFile(const QString& appFolder, const practice::Location& dataPath);

// What installReportFile would do for the data set.
enum class ReportAction {
    Copy,     // the shipped report goes into the data set's UReports
    NoFolder, // no UReports of the data set's own (missing, a link out, a link in place)
    NoSource, // nothing ships beside the program
};
ReportAction reportAction(const QString& appFolder, const practice::Location& dataPath);

// Where the report is installed in a data set: UReports/QF1ub04.mre.
QString reportTargetFile(const practice::Location& dataPath);
