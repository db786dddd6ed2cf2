#pragma once

#include <QString>

// Copies the report file that ships in <program folder>/bin/temp into the
// data set's UReports folder, replacing one of the same name. A data set
// without that folder gets no copy; nothing is reported either way.
void installReportFile(const QString& appFolder, const QString& dataPath);
