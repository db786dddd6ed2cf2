#pragma once

#include <iosfwd>
#include <QString>

// The command line over whole estates: apply --all and plan --all over
// 10 to 10,000 copies of the demo's plain practice on files, and 100 to
// 5,000 schemas on the bench's throwaway server, each run as a process as
// an administrator runs it. The references make the same changes without
// the program and without backups, as many at once as the program's
// workers: the sqlite3 shell, a process per data set (xargs -P), and the
// lean psql script split over as many sessions; and, up to 1,000, one at
// a time.
namespace bench {

class Fixtures;

// Prints the estate table and whether the goals were met, for the estates
// on files, on the server or both; the same text goes into estate.txt in
// resultsFolder. False when a run failed (the table then holds the
// estates timed before it).
bool runEstateBenchmark(Fixtures& fixtures, const QString& resultsFolder, std::ostream& out,
                        bool onFiles, bool onServer);

} // namespace bench
