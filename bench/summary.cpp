/*
 * Collects phase times from the benchmarks' counters and sets ours beside the reference's, as a
 * text table and as plot data. ReportRuns fills m_times under each benchmark's name while the runs
 * come in; printTable and plots read it back through times(), so they belong after the last run. A
 * benchmark that did not run or ended in an error has no entry, reads as zeros and shows as dashes
 * in the table.
 */
#include "bench/summary.h"

#include "bench/copybench.h"

#include <iomanip>
#include <QLocale>
#include <QString>
#include <vector>

namespace bench {

namespace {

// The English locale is fixed so that digits are grouped alike on every machine: 12000 gives
// "12,000".
QString count(int n) {
    return QLocale(QLocale::English).toString(n);
}

// Zero means "not measured" here and prints as a dash, not as 0.00; 0.0125 s gives "12.50".
QString milliseconds(double seconds) {
    return seconds > 0 ? QString::number(seconds * 1000, 'f', 2) : QStringLiteral("-");
}

// Above 1 ours is the slower: 0.012 s against 0.008 s gives "1.50". Both times must be there,
// which also keeps a zero out of the divisor.
QString ratio(double ours, double shell) {
    return ours > 0 && shell > 0 ? QString::number(ours / shell, 'f', 2) : QStringLiteral("-");
}

// Just the whole is tested, since a part of zero is a real result and prints "0.0%"; 0.002 s of
// 0.016 s gives "12.5%".
QString share(double part, double whole) {
    if (whole <= 0)
        return QStringLiteral("-");
    return QString::number(100 * part / whole, 'f', 1) + u'%';
}

} // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
    // The override replaces the base's method, so without this call the usual console lines would
    // be lost.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred)
            continue;
        const auto counter = [&](const char* name) {
            // A benchmark need not set every counter; one it lacks counts as 0.
            const auto it = run.counters.find(name);
            return it == run.counters.end() ? 0.0 : it->second.value;
        };
        // The braces fill Times by position, so their order must stay that of the members in the
        // header. The key has to equal what benchmarkName() gives, or times() finds nothing. A
        // later run of the same name replaces the earlier one.
        m_times[run.run_name.function_name] = {counter("connect"), counter("columns"),
                                               counter("screen"), counter("statusColumns"),
                                               counter("statusScreen")};
    }
}

SummaryReporter::Times SummaryReporter::times(Runner runner, const CopyCase& copyCase) const {
    const auto it = m_times.find(benchmarkName(runner, copyCase).toStdString());
    return it == m_times.end() ? Times{} : it->second;
}

void SummaryReporter::printTable(std::ostream& out) const {
    // The rows and the phase, then cells right-aligned to their widths.
    using Cells = std::vector<std::pair<QString, int>>;
    // setw holds for one output and is set again per cell, while left and right persist and are
    // switched within each row. Text wider than its cell is not cut but pushes the rest of the row
    // along.
    const auto row = [&out](const QString& rows, const QString& phase, const Cells& cells) {
        out << std::left << std::setw(26) << rows.toStdString() << std::setw(9)
            << phase.toStdString() << std::right;
        for (const auto& [text, width] : cells)
            out << std::setw(width) << text.toStdString();
        out << '\n';
    };
    const auto line = [&row](const QString& rows, const QString& phase, double ours, double shell,
                             double quiet, double status) {
        row(rows, phase,
            {{milliseconds(ours), 12},
             {milliseconds(shell), 12},
             {ratio(ours, shell), 8},
             {milliseconds(quiet), 10},
             {share(status, ours), 9}});
    };
    out << "\nInside the benchmark's process (no start-up, no plan, no report file, no\n"
           "backup): times in ms per Copy; quiet = ours with an empty progress callback;\n"
           "status = share of our time spent inside the status updates (measured)\n";
    row(QStringLiteral("rows"), QStringLiteral("phase"),
        {{QStringLiteral("ours"), 12},
         {QStringLiteral("sqlite3"), 12},
         {QStringLiteral("ratio"), 8},
         {QStringLiteral("quiet"), 10},
         {QStringLiteral("status"), 9}});
    for (const CopyCase& copyCase : copyCases()) {
        const Times ours = times(Runner::OursWithStatus, copyCase);
        const Times quiet = times(Runner::OursQuiet, copyCase);
        const Times shell = times(Runner::Shell, copyCase);
        line(QStringLiteral("MWCCD %1").arg(count(copyCase.caseRows)), QStringLiteral("columns"),
             ours.columns, shell.columns, quiet.columns, ours.statusColumns);
        line(QStringLiteral("MWSCD %1").arg(count(copyCase.screenRows)), QStringLiteral("screen"),
             ours.screen, shell.screen, quiet.screen, ours.statusScreen);
        // The times are summed before they are divided, so the ratio is that of the totals: 10 +
        // 30 ms against 10 + 20 ms gives 1.33, not the mean of 1.00 and 1.50.
        line(QStringLiteral("%1 / %2").arg(count(copyCase.caseRows), count(copyCase.screenRows)),
             QStringLiteral("Copy"), ours.columns + ours.screen, shell.columns + shell.screen,
             quiet.columns + quiet.screen, ours.statusColumns + ours.statusScreen);
    }

    out << "\nOn a PostgreSQL server (a throwaway cluster on loopback), ours inside the\n"
           "benchmark's process (no start-up, no plan, no backup) against psql -f copy.sql\n"
           "run as a process, and against psql connected before the clock (conn.);\n"
           "connect = from the start to the column step, the connection and login included\n";
    row(QStringLiteral("rows"), QStringLiteral("phase"),
        {{QStringLiteral("ours"), 12},
         {QStringLiteral("psql -f"), 12},
         {QStringLiteral("ratio"), 8},
         {QStringLiteral("conn."), 10},
         {QStringLiteral("ratio"), 8},
         {QStringLiteral("status"), 9}});
    const auto serverLine = [&row](const QString& rows, const QString& phase, double ours,
                                   double file, double connected, double status) {
        row(rows, phase,
            {{milliseconds(ours), 12},
             {milliseconds(file), 12},
             {ratio(ours, file), 8},
             {milliseconds(connected), 10},
             {ratio(ours, connected), 8},
             {share(status, ours), 9}});
    };
    // On a server the connection is part of the Copy's time, on both sides: 0.030 + 0.010 + 0.020
    // s makes 60.00 ms.
    const auto whole = [](const Times& t) { return t.connect + t.columns + t.screen; };
    for (const CopyCase& copyCase : serverCopyCases()) {
        const Times ours = times(Runner::ServerOurs, copyCase);
        const Times file = times(Runner::ServerPsqlFile, copyCase);
        const Times connected = times(Runner::ServerPsql, copyCase);
        const QString both =
            QStringLiteral("%1 / %2").arg(count(copyCase.caseRows), count(copyCase.screenRows));
        // No status time is kept for connecting, hence the 0, which prints "0.0%" once ours was
        // measured.
        serverLine(both, QStringLiteral("connect"), ours.connect, file.connect, connected.connect,
                   0);
        serverLine(QStringLiteral("MWCCD %1").arg(count(copyCase.caseRows)),
                   QStringLiteral("columns"), ours.columns, file.columns, connected.columns,
                   ours.statusColumns);
        serverLine(QStringLiteral("MWSCD %1").arg(count(copyCase.screenRows)),
                   QStringLiteral("screen"), ours.screen, file.screen, connected.screen,
                   ours.statusScreen);
        // The status share is taken of the whole, connecting included: 3 ms of updates in a 60 ms
        // Copy give "5.0%".
        serverLine(both, QStringLiteral("Copy"), whole(ours), whole(file), whole(connected),
                   ours.statusColumns + ours.statusScreen);
    }
}

QList<Plot> SummaryReporter::plots() const {
    // The order is columns, screen, whole Copy; the connect time has no value of its own and shows
    // up just in the third.
    const auto phases = [](const Times& t) {
        return std::array<double, 3>{t.columns, t.screen, t.connect + t.columns + t.screen};
    };
    const auto plot = [&](const QString& name, const QString& title, const QString& reference,
                          const QList<CopyCase>& cases, Runner ours, Runner theirs) {
        Plot result{name, title, reference, {}};
        for (const CopyCase& copyCase : cases)
            result.cases.append({copyCase.caseRows, copyCase.screenRows,
                                 phases(times(ours, copyCase)), phases(times(theirs, copyCase))});
        return result;
    };
    // The quiet runs and the psql connected beforehand are left to the table; each plot sets one
    // runner of ours against one reference.
    return {plot(QStringLiteral("bench-files"),
                 QStringLiteral("Copy on files: ours against the sqlite3 shell"),
                 QStringLiteral("sqlite3 shell"), copyCases(), Runner::OursWithStatus,
                 Runner::Shell),
            plot(QStringLiteral("bench-server"),
                 QStringLiteral("Copy on a PostgreSQL server: ours against psql -f"),
                 QStringLiteral("psql -f"), serverCopyCases(), Runner::ServerOurs,
                 Runner::ServerPsqlFile)};
}

} // namespace bench
