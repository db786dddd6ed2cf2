#pragma once

#include <iosfwd>
#include <QString>

// The command line over whole estates: apply --all and plan --all over
// 10, 100 and 1,000 copies of the demo's plain practice on files, and 100
// and 1,000 schemas on the bench's throwaway server, each run as a process
// as an administrator runs it. The references make the same changes as
// they would be made without the program: the sqlite3 shell looping over
// the data sets (a process each, no backups), and one psql session over
// every schema (psql -f, no backups).
namespace bench {

class Fixtures;

// Prints the estate table and whether the goals were met, for the estates
// on files, on the server or both; the same text goes into estate.txt in
// resultsFolder. False when a run failed (the table then holds the
// estates timed before it).
bool runEstateBenchmark(Fixtures& fixtures, const QString& resultsFolder, std::ostream& out,
                        bool onFiles, bool onServer);

} // namespace bench
