/*
 * Turns the timed estates into a text table, a list of goals met or missed, and a gnuplot chart.
 * Each of the three functions takes the same list of EstateTimes and looks runs up by engine,
 * number of data sets and Run. In the table and the chart, what was not timed is left out or shown
 * as a dash, so an estate without a serial reference still fits. The order of allRuns ties the
 * table's rows, the data files' columns and the curves' styles together.
 */
#include "bench/estatereport.h"

#include "bench/plots.h"

#include <array>
#include <iomanip>
#include <map>
#include <ostream>
#include <QDir>
#include <QLocale>
#include <QStringList>
#include <QThread>

namespace bench {

namespace {

// The pointer goes into ESTATES itself, so it holds while that vector is unchanged; null means the
// engine was not timed at that size.
const EstateTimes* find(const std::vector<EstateTimes>& estates, const QString& engine, int n) {
    for (const EstateTimes& estate : estates) {
        if (estate.engine == engine && estate.dataSets == n)
            return &estate;
    }
    return nullptr;
}

} // namespace

namespace {

// The order matters beyond the table's rows: run k is written to column k + 2 of the plot's data
// and takes the k-th colour and point type. A run added here needs a sixth entry in each of those
// arrays.
const QList<Run> allRuns{Run::Apply, Run::ApplyNoBackup, Run::Plan, Run::Reference,
                         Run::SerialReference};

// The median of that run of the estate; 0 when it did not run.
double median(const EstateTimes& estate, Run run) {
    const auto it = estate.runs.find(run);
    return it == estate.runs.end() ? 0 : it->second.median();
}

} // namespace

void printTable(const std::vector<EstateTimes>& estates, std::ostream& out) {
    out << "\nEstates: copy-custom-data-cli over every data set of MWDBLIST, as a process,\n"
           "with its default --jobs ("
        << QThread::idealThreadCount()
        << " on files, 8 on a server, no more than the data sets),\n"
           "against the same changes made without the program and without backups:\n"
           "on files the sqlite3 shell, a process per data set running one script,\n"
           "as many at once as our workers (xargs -P), and one at a time; on a\n"
           "server psql -f, the schemas split over as many sessions as our workers,\n"
           "one transaction per schema, and in one session; logins included.\n"
           "Median of the rounds; spread = (slowest - fastest) / median; ratio =\n"
           "against the parallel reference; CPU s = the processes' own CPU time (on a\n"
           "server not the server's); peak = the program's peak resident memory.\n";
    // setw holds for the next output only, but left and right stay set on the stream, so each cell
    // sets its own side.
    const auto cell = [&out](const QString& text, int width, bool left = false) {
        out << (left ? std::left : std::right) << std::setw(width) << text.toStdString();
    };
    cell(QStringLiteral("engine"), 8, true);
    cell(QStringLiteral("sets"), 7);
    out << "  ";
    cell(QStringLiteral("run"), 25, true);
    for (const char* head : {"total s", "ms/set", "spread", "ratio", "CPU s", "peak MiB"})
        cell(QLatin1String(head), 10);
    out << '\n';
    for (const EstateTimes& estate : estates) {
        const double reference = median(estate, Run::Reference);
        for (Run run : allRuns) {
            // A run with no entry gets no row: the serial reference, for one, is not timed above
            // 1,000 data sets.
            const auto found = estate.runs.find(run);
            if (found == estate.runs.end())
                continue;
            const Timing& timing = found->second;
            const double seconds = timing.median();
            const bool ours = run != Run::Reference && run != Run::SerialReference;
            cell(estate.engine, 8, true);
            cell(QLocale(QLocale::English).toString(estate.dataSets), 7);
            out << "  ";
            cell(runName(estate, run), 25, true);
            cell(number(seconds, 2), 10);
            // Seconds become milliseconds per data set: 12 s over 1,000 data sets gives 12 ms.
            cell(number(1000 * seconds / estate.dataSets, 1), 10);
            cell(number(100 * timing.spread(), 1) + u'%', 10);
            // The references make the changes and have no plan to set against, hence the dash.
            cell(run == Run::Plan ? QStringLiteral("-") : number(seconds / reference, 2), 10);
            cell(number(timing.cpuMedian(), 1), 10);
            cell(ours ? number(timing.peakKib / 1024.0, 1) : QStringLiteral("-"), 10);
            out << '\n';
        }
    }
}

void printGoals(const std::vector<EstateTimes>& estates, std::ostream& out) {
    out << "\nGoals at 1,000 data sets, against the parallel reference:\n";
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    for (const QString& engine : {QStringLiteral("files"), QStringLiteral("server")}) {
        const EstateTimes* estate = find(estates, engine, 1000);
        if (!estate)
            continue;
        const double reference = median(*estate, Run::Reference);
        for (const auto& [run, goal] :
             {std::pair{Run::Apply, 1.0}, std::pair{Run::ApplyNoBackup, 0.7}}) {
            // The unrounded ratio decides, and the limit itself still passes. With a reference of
            // 10 s, an apply of 9 s is 0.9 and met; one without backups at 7.2 s is 0.72, over
            // 0.7, and not met.
            const double ratio = median(*estate, run) / reference;
            out << "  " << engine.toStdString() << ", " << runName(*estate, run).toStdString()
                << ": " << number(ratio, 2).toStdString() << "x "
                << runName(*estate, Run::Reference).toStdString() << " (at most "
                << number(goal, 1).toStdString() << "x): " << verdict(ratio <= goal) << '\n';
        }
        // The plan has an absolute limit, and here the limit itself does not pass: 5 s exactly is
        // not met.
        const double plan = median(*estate, Run::Plan);
        out << "  " << engine.toStdString() << ", plan --all: " << number(plan, 2).toStdString()
            << " s (under 5 s): " << verdict(plan < 5) << '\n';
    }
    // The largest estates against 1,000: the same time per data set and the
    // same peak when the runs are linear in the count and flat in memory.
    for (const EstateTimes& large : estates) {
        const EstateTimes* base = find(estates, large.engine, 1000);
        if (large.dataSets <= 1000 || !base)
            continue;
        const QString sets = QLocale(QLocale::English).toString(large.dataSets);
        // If 10,000 data sets take 20 s, that is 2 ms each; against 2.5 s at 1,000, or 2.5 ms
        // each, the factor is 0.80, where 1 would be linear growth. runs.at throws when there is
        // no Apply run, so both estates need one.
        out << "  " << large.engine.toStdString() << ", " << sets.toStdString()
            << " data sets: apply --all "
            << number(median(large, Run::Apply) / median(large, Run::Reference), 2).toStdString()
            << "x the parallel reference; per data set "
            << number((median(large, Run::Apply) / large.dataSets) /
                          (median(*base, Run::Apply) / base->dataSets),
                      2)
                   .toStdString()
            << "x its time at 1,000; peak "
            << number(large.runs.at(Run::Apply).peakKib / 1024.0, 1).toStdString() << " MiB ("
            << number(base->runs.at(Run::Apply).peakKib / 1024.0, 1).toStdString()
            << " at 1,000)\n";
    }
}

// ms per data set against the estate's size, log-log: each engine's run in
// a colour of its own, ours solid and the references dashed, the files'
// points filled and the server's open.
void writeEstatePlot(const std::vector<EstateTimes>& estates, const QString& folder,
                     std::ostream& out) {
    const std::map<QString, std::array<const char*, 5>> colours{
        {QStringLiteral("files"), {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd"}},
        {QStringLiteral("server"), {"#17becf", "#8c564b", "#bcbd22", "#e377c2", "#7f7f7f"}}};
    const std::map<QString, std::array<int, 5>> points{
        {QStringLiteral("files"), {7, 5, 9, 13, 11}},
        {QStringLiteral("server"), {6, 4, 8, 12, 10}}};
    QStringList curves;
    for (const QString& engine : {QStringLiteral("files"), QStringLiteral("server")}) {
        QString data = QStringLiteral("# data sets, then ms per data set: apply --all, apply --all "
                                      "--no-backup, plan --all, the parallel reference, the "
                                      "serial one; - where it did not run\n");
        const EstateTimes* named = nullptr;
        for (const EstateTimes& estate : estates) {
            if (estate.engine != engine)
                continue;
            named = &estate;
            // One line per estate, in the order of ESTATES. The curves join their points in that
            // order, so an engine's estates must come in rising size for a line that runs from
            // left to right.
            data += QString::number(estate.dataSets);
            for (Run run : allRuns) {
                // median gives 0 for a run that was not timed; its dash keeps the columns in
                // place, so that k + 2 still finds its run.
                const double seconds = median(estate, run);
                data +=
                    u' ' + (seconds > 0 ? QString::number(1000 * seconds / estate.dataSets, 'f', 3)
                                        : QStringLiteral("-"));
            }
            data += u'\n';
        }
        if (!named)
            continue;
        const QString file = QStringLiteral("estate-%1.dat").arg(engine);
        writeText(QDir(folder).filePath(file), data.toUtf8());
        for (int k = 0; k < allRuns.size(); ++k) {
            // The parallel reference's name without its count, which the
            // largest estates share with the others.
            QString name = runName(*named, allRuns.at(k));
            if (allRuns.at(k) == Run::Reference)
                name = engine == u"files" ? QStringLiteral("sqlite3, as many at once")
                                          : QStringLiteral("psql, as many sessions");
            // Column 1 holds the number of data sets, so apply (k = 0) is column 2 and the serial
            // reference (k = 4) column 6. The last three values go in by one arg call, so a
            // percent sign in a name is not taken for a placeholder.
            curves.append(
                QStringLiteral("'%1' using 1:%2 with linespoints lw 2 dt %3 pt %4 "
                               "lc rgb '%5' title '%6: %7'")
                    .arg(file)
                    .arg(k + 2)
                    .arg(allRuns.at(k) == Run::Reference || allRuns.at(k) == Run::SerialReference
                             ? 2
                             : 1)
                    .arg(points.at(engine).at(k))
                    .arg(QLatin1String(colours.at(engine).at(k)), engine, name));
        }
    }
    // A plot command needs at least one curve: with no estates, no script is written and gnuplot
    // is not started.
    if (curves.isEmpty())
        return;
    QStringList lines = plotHeader(
        QStringLiteral("estate"),
        QStringLiteral("The command line over an estate: time per data set"),
        QStringLiteral("data sets in MWDBLIST"), QStringLiteral("ms per data set"), 5, 20000);
    // This must be the same dash that the data files hold for a run not timed.
    lines.append(QStringLiteral("set datafile missing '-'"));
    lines.append(QStringLiteral("plot ") + curves.join(QStringLiteral(", \\\n     ")));
    const QString script = lines.join(u'\n') + u'\n';
    writeText(QDir(folder).filePath(QStringLiteral("estate.gp")), script.toUtf8());
    // The script names its data files without a folder, so they are found only with FOLDER as
    // gnuplot's working directory. A problem returned here is reported, not thrown, and the data
    // and script stay in the folder.
    if (const QString problem = runGnuplot(folder, {QStringLiteral("estate.gp")});
        !problem.isEmpty())
        out << "Estate plot skipped: " << problem.toStdString() << '\n';
    else
        out << "Plot: " << QDir(folder).filePath(QStringLiteral("estate.svg")).toStdString()
            << '\n';
}

} // namespace bench
