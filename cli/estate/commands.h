#pragma once

#include "cli/estate/datasets.h"
#include "cli/terminal/arguments.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace cli::estate {

// The commands; each returns the exit status (0 all as asked, 1 any
// failed or a data set named is unknown, 2 usage).
int runList(const terminal::Arguments& arguments);
int runPlanOrApply(const terminal::Arguments& arguments);
int runRestore(const terminal::Arguments& arguments);
int runBackups(const terminal::Arguments& arguments);
int runRuns(const terminal::Arguments& arguments);
// restore --run: every data set an apply run changed, put back.
int runRestoreRun(const terminal::Arguments& arguments);

// --- shared by the commands ---
// The names that MWDBLIST does not hold, with the closest names it does,
// in one sentence.
QString unknownNames(const QStringList& unknown, const QList<copy::DataSetEntry>& list);
// The root data folder: --root, else the product's registry entry. Throws
// a engine::EngineError that says why there is none.
engine::Location rootDataFolder(const terminal::Arguments& arguments);
// A failure of the whole command, before any data set: the JSON document
// with its message (--json), and the message on standard error. Returns 1.
int commandFailed(const terminal::Arguments& arguments, const QString& message);
// Ends the command with the JSON document of DATASETS (--json), with
// MESSAGE when there is one and the fields of EXTRA (the closing "summary",
// the "run"); 1 when it could not be written, else STATUS.
int finishJson(const terminal::Arguments& arguments, const QJsonArray& dataSets, int status,
               const QString& message = {}, const QJsonObject& extra = {});
// 1 when a report could not be written to standard output, with a message
// on standard error unless its reader went away (| head); else STATUS.
int reportWritten(int status);

} // namespace cli::estate
