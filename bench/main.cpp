// The Copy's work, timed against the sqlite3 shell and psql, for one data
// set and for whole estates; see docs/benchmark.md.
#include "bench/copybench.h"
#include "bench/estate.h"
#include "bench/fixtures.h"
#include "bench/plots.h"
#include "bench/processcopy.h"
#include "bench/summary.h"

#include <benchmark/benchmark.h>
#include <iomanip>
#include <iostream>
#include <optional>
#include <QCoreApplication>
#include <QDir>
#include <sstream>
#include <unistd.h>

namespace {

// The memory one Copy takes from a small and from a large master, each in a
// process of its own (a peak is a process's high-water mark).
void printPeakMemory(bench::Fixtures& fixtures, std::ostream& out) {
    out << "\nPeak RSS (VmHWM) of a process running one Copy into MWCCD 1,000, in MiB\n"
           "master rows     at start     peak    grown\n";
    QList<qint64> peaks;
    for (int screenRows : {1'000, 100'000}) {
        try {
            const bench::PeakMemory memory = bench::measureOneCopy(fixtures, {1'000, screenRows});
            peaks.append(memory.peakKib);
            out << std::left << std::setw(13) << screenRows << std::right << std::fixed
                << std::setprecision(1) << std::setw(11) << memory.beforeKib / 1024.0
                << std::setw(9) << memory.peakKib / 1024.0 << std::setw(9)
                << (memory.peakKib - memory.beforeKib) / 1024.0 << '\n';
        } catch (const std::exception& error) {
            out << screenRows << ": " << error.what() << '\n';
        }
    }
    if (peaks.size() == 2)
        out << "peak grows by " << (peaks.at(1) - peaks.at(0)) / 1024.0
            << " MiB from the 1,000-row to the 100,000-row master\n";
}

// The argument that begins with prefix, if one does: "--estate" (or
// "--estate=files", "--estate=server") runs only the estates, "--processes"
// (or "=files", "=server") only the single Copies as whole processes; a
// benchmark filter runs only the single-Copy benchmarks it names.
std::optional<std::string> argument(int argc, char** argv, const std::string& prefix) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(prefix, 0) == 0)
            return std::string(argv[i]);
    }
    return std::nullopt;
}

// Where the tables and plots are written: beside the program unless
// COPYDATA_BENCH_RESULTS names a folder.
QString resultsFolder() {
    const QByteArray chosen = qgetenv("COPYDATA_BENCH_RESULTS");
    return chosen.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath("bench-results")
                            : QString::fromLocal8Bit(chosen);
}

} // namespace

int main(int argc, char** argv) {
    const bool oneCopy = bench::isOneCopyRun(argc, argv);
    const std::optional<std::string> estateOnly = argument(argc, argv, "--estate");
    const std::optional<std::string> processesOnly = argument(argc, argv, "--processes");
    const bool filtered = argument(argc, argv, "--benchmark_filter").has_value();
    if (!oneCopy)
        benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    // The fixtures outlive any one build of the benchmark: kept beside it.
    const QByteArray cache = qgetenv("COPYDATA_BENCH_FIXTURES");
    bench::Fixtures fixtures(
        cache.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath("bench-fixtures")
                        : QString::fromLocal8Bit(cache));
    if (oneCopy) {
        try {
            return bench::runOneCopy(fixtures, argv);
        } catch (const std::exception& error) {
            std::cerr << error.what() << '\n';
            return 1;
        }
    }
    for (const auto& [only, option] : {std::pair{estateOnly, std::string("--estate")},
                                       std::pair{processesOnly, std::string("--processes")}}) {
        if (!only)
            continue;
        const std::string engines = only->substr(option.size());
        if (!engines.empty() && engines != "=files" && engines != "=server") {
            std::cerr << "copy-bench: " << option << ", " << option << "=files or " << option
                      << "=server\n";
            return 2;
        }
        const bool onFiles = engines != "=server";
        const bool onServer = engines != "=files";
        const bool finished =
            only == estateOnly
                ? bench::runEstateBenchmark(fixtures, resultsFolder(), std::cout, onFiles, onServer)
                : bench::runProcessCopies(fixtures, resultsFolder(), std::cout, onFiles, onServer);
        bench::stopServer();
        return finished ? 0 : 1;
    }
    bench::registerCopyBenchmarks(fixtures);

    // A reporter given here does not follow --benchmark_color: colour only on a terminal.
    bench::SummaryReporter reporter(isatty(STDOUT_FILENO)
                                        ? benchmark::ConsoleReporter::OO_ColorTabular
                                        : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::ostringstream tables, memory;
    reporter.printTable(tables);
    std::cout << tables.str() << std::flush;
    printPeakMemory(fixtures, memory);
    std::cout << memory.str();
    bench::writeResults(resultsFolder(), tables.str() + memory.str(), reporter.plots(), std::cout);
    // A filtered run times only the single-Copy benchmarks it names.
    const bool finished =
        filtered || (bench::runProcessCopies(fixtures, resultsFolder(), std::cout, true, true) &
                     bench::runEstateBenchmark(fixtures, resultsFolder(), std::cout, true, true));
    bench::stopServer();
    benchmark::Shutdown();
    return finished ? 0 : 1;
}
