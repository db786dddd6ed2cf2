#pragma once

#include <iosfwd>
#include <QString>

// One Copy timed as whole processes on both sides: the command line's
// `apply NAME` (its start, its plan and the report file included), with a
// backup and with --no-backup, into a data set whose case table holds 1,000
// to 1,000,000 rows, from a master whose screen has 100 layout rows. On
// files against the sqlite3 shell and cp making the same changes, and for
// the backup against cp of the tables and sync before them; on a server
// against psql -f with its login. Each kind once in every round.
namespace bench {

class Fixtures;

// Prints the table and whether the goal was met; the same text goes into
// processes.txt in resultsFolder, and the figures into bench-processes.svg.
// False when a run failed (the table then holds the cases timed before it).
bool runProcessCopies(Fixtures& fixtures, const QString& resultsFolder, std::ostream& out,
                      bool onFiles, bool onServer);

} // namespace bench
