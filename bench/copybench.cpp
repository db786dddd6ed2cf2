/*
 * Times the same Copy made by this program's code, the sqlite3 shell or psql, on files or on a
 * server. registerCopyBenchmarks registers a benchmark per runner and case; each goes through run,
 * which picks the loop for its runner. A loop restores its input untimed, makes one Copy, reports
 * the phases' sum as manual time, and ends in finish, which checks the result and publishes
 * averages. Peak memory goes another way: measureOneCopy starts this program again, and runOneCopy
 * in that process prints the figures it reads back.
 */
#include "bench/copybench.h"

#include "bench/fixtures.h"
#include "bench/onecopy.h"
#include "bench/serverreference.h"
#include "bench/shellreference.h"
#include "copy/columnlist.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

// The check comes once, after the loop, so it sees the last iteration's result. A wrong one turns
// the benchmark into an error and leaves the phase counters out. kAvgIterations divides the sums
// by the iterations: 0.5 s of columns over 10 Copies shows as 0.05.
void finish(benchmark::State& state, const QString& folder, const CopyCase& copyCase,
            const PhaseTimes& total) {
    if (const QString problem = checkResult(folder, copyCase); !problem.isEmpty()) {
        state.SkipWithError(problem.toStdString().c_str());
        return;
    }
    state.counters["connect"] =
        benchmark::Counter(total.connect, benchmark::Counter::kAvgIterations);
    state.counters["columns"] =
        benchmark::Counter(total.columns, benchmark::Counter::kAvgIterations);
    state.counters["screen"] = benchmark::Counter(total.screen, benchmark::Counter::kAvgIterations);
}

// One timed Copy: added to the total, reported as the iteration's time.
void addIteration(benchmark::State& state, PhaseTimes& total, const PhaseTimes& times) {
    total.connect += times.connect;
    total.columns += times.columns;
    total.screen += times.screen;
    // With UseManualTime this stands in for the measured clock, so restoring the files between
    // Copies does not count.
    state.SetIterationTime(times.connect + times.columns + times.screen);
}

// The time spent in status updates, per Copy.
void statusCounters(benchmark::State& state, const StatusLine& statusLine) {
    state.counters["statusColumns"] =
        benchmark::Counter(statusLine.spentColumns, benchmark::Counter::kAvgIterations);
    state.counters["statusScreen"] =
        benchmark::Counter(statusLine.spentScreen, benchmark::Counter::kAvgIterations);
}

// The touched files are restored before each Copy, so that it does not start from the last one's
// result. The column list and the StatusLine are made once, outside the timed part, and the status
// time adds up over all iterations.
void runOurs(benchmark::State& state, Fixtures& fixtures, const CopyCase& copyCase, bool status) {
    const QString dataSet = fixtures.dataSet(copyCase.caseRows);
    const QString root = fixtures.workFolder(QStringLiteral("ours"));
    const QString work = workRoot(root, fixtures.master(copyCase.screenRows), dataSet);
    const QStringList columnList = copy::shippedColumnList();
    StatusLine statusLine(status);
    PhaseTimes total;
    for (auto _ : state) {
        restoreFiles(dataSet, work, touchedFiles);
        PhaseTimes times = copyOnce(root, work, columnList, statusLine);
        // The shell's script starts with its files at hand, as ours does.
        times.connect = 0;
        addIteration(state, total, times);
    }
    statusCounters(state, statusLine);
    finish(state, work, copyCase, total);
}

void runShell(benchmark::State& state, Fixtures& fixtures, const CopyCase& copyCase) {
    const QString dataSet = fixtures.dataSet(copyCase.caseRows);
    const QString master = fixtures.master(copyCase.screenRows);
    const QString work = fixtures.workFolder(QStringLiteral("shell"));
    const QString workDataSet = QDir(work).filePath(shellDataSet);
    QDir().mkpath(workDataSet);
    restoreFiles(master, QDir(work).filePath(shellMaster), {QStringLiteral("MWSCD.ADT")});
    PhaseTimes total;
    for (auto _ : state) {
        restoreFiles(dataSet, workDataSet, touchedFiles);
        const PhaseTimes times = runShellScript(work);
        addIteration(state, total, times);
    }
    finish(state, workDataSet, copyCase, total);
}

// Started by the first run on a server, so that a filtered run without
// them starts none.
std::unique_ptr<BenchServer> benchServer;

// The three server runners share this loop and differ in the call that makes the Copy; a runner
// that is neither of the psql ones goes to copyOnce. root() and dataSet() are asked for after
// freshWork in each iteration, not kept from before it.
void runServer(benchmark::State& state, Fixtures& fixtures, const CopyCase& copyCase,
               Runner runner) {
    const QString scripts = fixtures.workFolder(QStringLiteral("psql"));
    const QStringList columnList = copy::shippedColumnList();
    StatusLine statusLine(runner == Runner::ServerOurs);
    PhaseTimes total;
    for (auto _ : state) {
        sharedServer().freshWork(copyCase.caseRows, copyCase.screenRows);
        const PhaseTimes times =
            runner == Runner::ServerPsql ? sharedServer().runPsqlScript()
            : runner == Runner::ServerPsqlFile
                ? sharedServer().runPsqlFile(scripts)
                : copyOnce(sharedServer().root(), sharedServer().dataSet(), columnList, statusLine);
        addIteration(state, total, times);
    }
    statusCounters(state, statusLine);
    finish(state, sharedServer().dataSet(), copyCase, total);
}

void run(benchmark::State& state, Fixtures& fixtures, Runner runner, const CopyCase& copyCase) {
    // A std::exception from a fixture, the server or a Copy becomes this benchmark's error, and
    // the remaining benchmarks can still run.
    try {
        if (runner == Runner::Shell)
            runShell(state, fixtures, copyCase);
        else if (onServer(runner))
            runServer(state, fixtures, copyCase, runner);
        else
            runOurs(state, fixtures, copyCase, runner == Runner::OursWithStatus);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// The process's peak resident memory so far (VmHWM), in KiB.
qint64 peakResidentKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read /proc/self/status");
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmHWM:   20480 kB" loses its six-character label, is trimmed and split
        // at the space, which leaves 20480.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    throw std::runtime_error("/proc/self/status has no VmHWM");
}

const char* const oneCopyOption = "--one-copy";

} // namespace

bool isOneCopyRun(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when it exists: program name, option and
    // two row counts make four.
    return argc == 4 && std::string(argv[1]) == oneCopyOption;
}

int runOneCopy(Fixtures& fixtures, char** argv) {
    const CopyCase copyCase{std::atoi(argv[2]), std::atoi(argv[3])};
    const QString root = fixtures.workFolder(QStringLiteral("one-copy"));
    const QString work =
        workRoot(root, fixtures.master(copyCase.screenRows), fixtures.dataSet(copyCase.caseRows));
    const QStringList columnList = copy::shippedColumnList();
    StatusLine statusLine(true);
    // The peak never falls, so whatever the preparation above reached is the floor of both
    // figures, and only memory beyond it shows as the Copy's. The second reading comes before
    // checkResult, which could raise the peak itself.
    const qint64 before = peakResidentKib();
    copyOnce(root, work, columnList, statusLine);
    const qint64 peak = peakResidentKib();
    if (const QString problem = checkResult(work, copyCase); !problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
    std::printf("before: %lld\npeak: %lld\n", static_cast<long long>(before),
                static_cast<long long>(peak));
    return 0;
}

PeakMemory measureOneCopy(Fixtures& fixtures, const CopyCase& copyCase) {
    // Built here, so that the measured process only reads them.
    fixtures.dataSet(copyCase.caseRows);
    fixtures.master(copyCase.screenRows);
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(),
                  {QLatin1String(oneCopyOption), QString::number(copyCase.caseRows),
                   QString::number(copyCase.screenRows)});
    // waitForFinished is also false when the process could not start or ran past ten minutes
    // (600,000 ms).
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
        throw std::runtime_error("The measured Copy failed: " +
                                 process.readAllStandardError().toStdString());
    PeakMemory memory;
    // The labels must match runOneCopy's printf to the character, space included: the 8 of
    // "before: " and the 6 of "peak: " are cut off before the number is parsed.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("before: "))
            memory.beforeKib = line.mid(8).toLongLong();
        else if (line.startsWith("peak: "))
            memory.peakKib = line.mid(6).toLongLong();
    }
    return memory;
}

QList<CopyCase> copyCases() {
    return {{1'000, 100}, {10'000, 1'000}, {100'000, 10'000}, {1'000'000, 100'000}};
}

QList<CopyCase> serverCopyCases() {
    return {{1'000, 100}, {10'000, 1'000}, {100'000, 10'000}};
}

bool onServer(Runner runner) {
    return runner == Runner::ServerOurs || runner == Runner::ServerPsqlFile ||
           runner == Runner::ServerPsql;
}

// Two runners are called "ours"; the prefix, copy or server, tells them apart. ServerOurs with the
// first case gives "server/ours/cases:1000/screen:100".
QString benchmarkName(Runner runner, const CopyCase& copyCase) {
    const char* who = runner == Runner::Shell            ? "shell"
                      : runner == Runner::OursWithStatus ? "ours"
                      : runner == Runner::OursQuiet      ? "ours-quiet"
                      : runner == Runner::ServerOurs     ? "ours"
                      : runner == Runner::ServerPsqlFile ? "psql-f"
                                                         : "psql";
    return QStringLiteral("%1/%2/cases:%3/screen:%4")
        .arg(QLatin1String(onServer(runner) ? "server" : "copy"), QLatin1String(who))
        .arg(copyCase.caseRows)
        .arg(copyCase.screenRows);
}

void registerCopyBenchmarks(Fixtures& fixtures) {
    for (const CopyCase& copyCase : copyCases()) {
        // Resetting the largest case table costs more than the copy itself.
        const int iterations = copyCase.caseRows >= 1'000'000 ? 5 : 10;
        for (Runner runner : {Runner::OursWithStatus, Runner::OursQuiet, Runner::Shell}) {
            // The lambda is called later, when the library runs the benchmarks. It holds the
            // runner and the case by value, as the loops' variables are gone by then, and the
            // fixtures by reference, so they must outlive the run. The iteration count is fixed
            // because the library would otherwise choose it from the manual time, which leaves out
            // the restoring.
            benchmark::RegisterBenchmark(benchmarkName(runner, copyCase).toStdString().c_str(),
                                         [&fixtures, runner, copyCase](benchmark::State& state) {
                                             run(state, fixtures, runner, copyCase);
                                         })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(iterations);
        }
    }
    for (const CopyCase& copyCase : serverCopyCases()) {
        for (Runner runner : {Runner::ServerOurs, Runner::ServerPsqlFile, Runner::ServerPsql}) {
            benchmark::RegisterBenchmark(benchmarkName(runner, copyCase).toStdString().c_str(),
                                         [&fixtures, runner, copyCase](benchmark::State& state) {
                                             run(state, fixtures, runner, copyCase);
                                         })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(10);
        }
    }
}

// The copy benchmarks and the estates on a server share this one instance. The reference holds
// until stopServer.
BenchServer& sharedServer() {
    if (!benchServer)
        benchServer = std::make_unique<BenchServer>();
    return *benchServer;
}

// Without a server this does nothing; a later sharedServer would start a new one.
void stopServer() {
    benchServer.reset();
}

} // namespace bench
