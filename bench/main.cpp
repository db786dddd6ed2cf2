// The Copy command's work, timed against the sqlite3 shell; see README.md.
#include "copybench.h"
#include "fixtures.h"
#include "plots.h"
#include "summary.h"

#include <benchmark/benchmark.h>
#include <iomanip>
#include <iostream>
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

} // namespace

int main(int argc, char** argv) {
    const bool oneCopy = bench::isOneCopyRun(argc, argv);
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
    bench::registerCopyBenchmarks(fixtures);

    // A reporter given here does not follow --benchmark_color: colour only on a terminal.
    bench::SummaryReporter reporter(isatty(STDOUT_FILENO)
                                        ? benchmark::ConsoleReporter::OO_ColorTabular
                                        : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::stopServer();
    std::ostringstream tables, memory;
    reporter.printTable(tables);
    std::cout << tables.str() << std::flush;
    printPeakMemory(fixtures, memory);
    std::cout << memory.str();
    const QByteArray results = qgetenv("COPYDATA_BENCH_RESULTS");
    bench::writeResults(results.isEmpty()
                            ? QDir(QCoreApplication::applicationDirPath()).filePath("bench-results")
                            : QString::fromLocal8Bit(results),
                        tables.str() + memory.str(), reporter.plots(), std::cout);
    benchmark::Shutdown();
    return 0;
}
