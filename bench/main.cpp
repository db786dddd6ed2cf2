// The Copy command's work, timed against the sqlite3 shell; see README.md.
#include "copybench.h"
#include "fixtures.h"
#include "summary.h"

#include <benchmark/benchmark.h>
#include <iostream>
#include <QCoreApplication>
#include <QDir>
#include <unistd.h>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    // The fixtures outlive any one build of the benchmark: kept beside it.
    const QByteArray cache = qgetenv("COPYDATA_BENCH_FIXTURES");
    bench::Fixtures fixtures(
        cache.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath("bench-fixtures")
                        : QString::fromLocal8Bit(cache));
    bench::registerCopyBenchmarks(fixtures);

    // A reporter given here does not follow --benchmark_color: colour only on a terminal.
    bench::SummaryReporter reporter(isatty(STDOUT_FILENO)
                                        ? benchmark::ConsoleReporter::OO_ColorTabular
                                        : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable(std::cout);
    benchmark::Shutdown();
    return 0;
}
