#pragma once

#include "bench/copybench.h"
#include "bench/plots.h"

#include <benchmark/benchmark.h>
#include <map>
#include <string>

namespace bench {

// Reports as the console reporter does and keeps each run's phase times, so
// that the comparison table can be printed once every benchmark has run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override;

    // Our time, the shell's and their ratio per phase and case, and the share
    // of our time that went to status updates; on a server against psql -f
    // and against a psql connected before the clock.
    void printTable(std::ostream& out) const;
    // The same figures drawn: on files ours against the shell, on a server
    // against psql -f.
    QList<Plot> plots() const;

private:
    struct Times {
        double connect = 0; // seconds per Copy
        double columns = 0;
        double screen = 0;
        double statusColumns = 0; // of which in status updates
        double statusScreen = 0;
    };
    Times times(Runner runner, const CopyCase& copyCase) const;
    std::map<std::string, Times> m_times;
};

} // namespace bench
