#pragma once

#include "bench/estatetimes.h"

#include <iosfwd>
#include <QString>
#include <vector>

// The estate benchmark's figures as a table, the goals met or not, and a
// plot.
namespace bench {

// The table of the estates' runs: total, per data set, spread, ratio to the
// reference and peak memory.
void printTable(const std::vector<EstateTimes>& estates, std::ostream& out);
// Whether the goals at 1,000 data sets were met.
void printGoals(const std::vector<EstateTimes>& estates, std::ostream& out);
// estate.svg in FOLDER, with its data and gnuplot script; what became of it
// is told on OUT.
void writeEstatePlot(const std::vector<EstateTimes>& estates, const QString& folder,
                     std::ostream& out);

} // namespace bench
