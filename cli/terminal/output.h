#pragma once

#include "backup/restoreresult.h"
#include "cli/terminal/results.h"
#include "copy/datasetlist.h"

#include <optional>
#include <QJsonObject>
#include <QString>

namespace cli::terminal {

// Text that comes from the installation (names, paths, engine messages) as
// one line of a text report: its line breaks and tabs folded to one space,
// any other control character (which would steer a terminal) shown as
// U+FFFD. The JSON report keeps the text as it is.
QString plainText(const QString& text);

// The reports' pieces: a text that may be empty, as JSON (null when it is);
// one "label: value" line of a text report, the label padded to the
// value's column, the whole indented by INDENT.
QJsonValue orNull(const QString& text);
QString reportField(const char* label, const QString& value, int indent = 2);
// "patient" or "case", of a "Screen Type".
QString typeName(int type);

// The names the reports give a data set's outcome and its report step:
// "planned", "done", "skipped", "failed", "not begun"; "copy", "no-folder",
// "no-source" (none when the Copy stopped before that step).
QString outcomeName(DataSetResult::Outcome outcome);
QString reportName(const std::optional<copy::ReportAction>& report);

// The JSON of one data set, for plan and apply; of one not begun, its name,
// path, dictionary, outcome, message, backup (null) and sameAs alone.
QJsonObject resultJson(const DataSetResult& result);
QJsonObject listJson(const copy::DataSetEntry& entry, bool dictionary,
                     const InstalledScreens* screens, const QString& message);
QJsonObject restoreJson(const backup::RestoreResult& result, const QString& backupFolder);

// The text report of one data set, for plan and apply: the first few of the
// columns to add and added, or (--verbose) every one.
QString resultText(const DataSetResult& result, bool everyColumn = false);
QString listText(const copy::DataSetEntry& entry, bool dictionary, const InstalledScreens* screens,
                 const QString& message);
QString restoreText(const backup::RestoreResult& result, const QString& backupFolder);

// The closing summary of a plan or apply, "5 data sets: 3 done, 1 skipped,
// 1 failed": COUNTS are of the data sets begun (an entry reaching the
// folder of another one is not among them), notBegun those the run stopped
// before, entries how many entries were named; "5 data sets, interrupted
// by SIGINT: ..." with STOPPED ("interrupted by SIGINT") saying what
// stopped the run.
QString summaryText(const OutcomeCounts& counts, int notBegun, int entries,
                    const QString& stopped = {});
// The same summary in the JSON document: {"total", "entries", "planned",
// "done", "skipped", "failed", "notBegun"}, every count there, 0 or not.
QJsonObject summaryJson(const OutcomeCounts& counts, int notBegun, int entries);

} // namespace cli::terminal
