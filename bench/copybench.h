#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace bench {

class BenchServer;
class Fixtures;

// One Copy: into a data set whose MWCCD holds caseRows rows, from a master
// whose screen has screenRows layout rows.
struct CopyCase {
    int caseRows;
    int screenRows;
};
QList<CopyCase> copyCases();
// The smaller range run on the server.
QList<CopyCase> serverCopyCases();

// Who makes the changes: the program's own code with the window's status
// updates (the status text and event processing at every step), the same
// code with an empty progress callback, or the sqlite3 shell's script; on
// a server, our code with the status updates, or psql's script run as
// psql -f (a process, connection and login timed) or fed to a psql
// connected before the clock runs.
enum class Runner { OursWithStatus, OursQuiet, Shell, ServerOurs, ServerPsqlFile, ServerPsql };
bool onServer(Runner runner);
QString benchmarkName(Runner runner, const CopyCase& copyCase);

// The peak resident memory (VmHWM) of a process that runs one Copy, with the
// window's status updates, and nothing else: when the Copy starts and when
// it has ended, in KiB.
struct PeakMemory {
    qint64 beforeKib = 0;
    qint64 peakKib = 0;
};
// Runs this program again to measure it.
PeakMemory measureOneCopy(Fixtures& fixtures, const CopyCase& copyCase);
// That run: "--one-copy CASEROWS SCREENROWS", which prints the two figures.
bool isOneCopyRun(int argc, char** argv);
int runOneCopy(Fixtures& fixtures, char** argv);

// Registers one benchmark per runner and case. Each reports the whole Copy
// as its time and the phases, in seconds per iteration, as the counters
// "connect" (on a server), "columns" and "screen".
void registerCopyBenchmarks(Fixtures& fixtures);
// The bench's server, started on first use.
BenchServer& sharedServer();
// Stops the server of the server benchmarks, when they started one.
void stopServer();

} // namespace bench
