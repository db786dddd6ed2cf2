#pragma once

#include <QString>

// The reference: the changes of one Copy made by Debian's sqlite3 shell from
// a plain script, with the Copy's guarantees: the columns committed on their
// own, the header and the layout rows in one transaction over both files,
// all or nothing through a super-journal. The script is written to the work
// folder (copy.sql) and fed to one shell process phase by phase; a phase ends
// when the shell echoes the marker after it.
namespace bench {

struct PhaseTimes {
    // From the start to the column step: on a server connecting and logging
    // in, which a reference run as a process pays for too. Not counted on
    // files, where both sides start with their files at hand.
    double connect = 0; // seconds
    double columns = 0;
    double screen = 0;
};

// Files the script expects, relative to its work folder.
inline const QString shellDataSet = QStringLiteral("dataset");
inline const QString shellMaster = QStringLiteral("master");

// The whole script: the Copy's changes to the data set's files in the
// dataSet folder from the master copy's in master (either relative to the
// shell's working directory), as the sqlite3 shell runs them from a file.
// Given a report, the script also writes it into the data set's UReports,
// as the Copy installs its report file, with the shell's own writefile().
QString shellCopyScript(const QString& dataSet, const QString& master, const QString& report = {});
// The report file the program installs, as it ships beside the bench.
QString shippedReport();

// Writes the script into workFolder, which holds dataset/ (the data set's
// MWCCD, MWSCR and MWSCD) and master/ (the master copy's MWSCD), and runs it.
// Throws std::runtime_error with the shell's message when a statement fails.
PhaseTimes runShellScript(const QString& workFolder);

} // namespace bench
