#include "estatereport.h"

#include "plots.h"

#include <iomanip>
#include <ostream>
#include <QDir>
#include <QLocale>
#include <QStringList>
#include <QThread>

namespace bench {

namespace {

QString number(double value, int decimals) {
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

const EstateTimes* find(const std::vector<EstateTimes>& estates, const QString& engine, int n) {
    for (const EstateTimes& estate : estates) {
        if (estate.engine == engine && estate.dataSets == n)
            return &estate;
    }
    return nullptr;
}

} // namespace

void printTable(const std::vector<EstateTimes>& estates, std::ostream& out) {
    out << "\nEstates: copy-custom-data-cli over every data set of MWDBLIST, as a process,\n"
           "with its default --jobs ("
        << QThread::idealThreadCount()
        << " on files, at most 8 on a server), against the sqlite3\n"
           "shell looping over the data sets (a process each, no backups) and one\n"
           "psql session over every schema (psql -f, its login included, no backups).\n"
           "Median of the rounds; spread = (slowest - fastest) / median; ratio =\n"
           "against the reference; peak = the program's peak resident memory.\n";
    const auto cell = [&out](const QString& text, int width, bool left = false) {
        out << (left ? std::left : std::right) << std::setw(width) << text.toStdString();
    };
    cell(QStringLiteral("engine"), 8, true);
    cell(QStringLiteral("sets"), 6);
    out << "  ";
    cell(QStringLiteral("run"), 25, true);
    for (const char* head : {"total s", "ms/set", "spread", "ratio", "peak MiB"})
        cell(QLatin1String(head), 10);
    out << '\n';
    for (const EstateTimes& estate : estates) {
        const double reference = estate.runs.at(Run::Reference).median();
        for (Run run : {Run::Apply, Run::ApplyNoBackup, Run::Plan, Run::Reference}) {
            const Timing& timing = estate.runs.at(run);
            const double median = timing.median();
            cell(estate.engine, 8, true);
            cell(QLocale(QLocale::English).toString(estate.dataSets), 6);
            out << "  ";
            cell(runName(estate.engine, run), 25, true);
            cell(number(median, 2), 10);
            cell(number(1000 * median / estate.dataSets, 1), 10);
            cell(number(100 * timing.spread(), 1) + u'%', 10);
            cell(run == Run::Plan ? QStringLiteral("-") : number(median / reference, 2), 10);
            cell(run == Run::Reference ? QStringLiteral("-") : number(timing.peakKib / 1024.0, 1),
                 10);
            out << '\n';
        }
    }
}

void printGoals(const std::vector<EstateTimes>& estates, std::ostream& out) {
    out << "\nGoals at 1,000 data sets:\n";
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    if (const EstateTimes* files = find(estates, QStringLiteral("files"), 1000)) {
        const double ratio =
            files->runs.at(Run::Apply).median() / files->runs.at(Run::Reference).median();
        out << "  files, apply --all with backups: " << number(ratio, 2).toStdString()
            << "x the sqlite3 loop (at most 0.5x): " << verdict(ratio <= 0.5) << '\n';
        const double plan = files->runs.at(Run::Plan).median();
        out << "  files, plan --all: " << number(plan, 2).toStdString()
            << " s (under 5 s): " << verdict(plan < 5) << '\n';
    }
    if (const EstateTimes* server = find(estates, QStringLiteral("server"), 1000)) {
        const double reference = server->runs.at(Run::Reference).median();
        for (Run run : {Run::Apply, Run::ApplyNoBackup}) {
            const double ratio = server->runs.at(run).median() / reference;
            out << "  server, " << runName(server->engine, run).toStdString() << ": "
                << number(ratio, 2).toStdString()
                << "x the psql session (at most 1.0x): " << verdict(ratio <= 1.0) << '\n';
        }
        const double plan = server->runs.at(Run::Plan).median();
        out << "  server, plan --all: " << number(plan, 2).toStdString()
            << " s (under 5 s): " << verdict(plan < 5) << '\n';
    }
}

// ms per data set against the estate's size, log-log: for each engine ours
// (with and without backups, and the plan) against the reference, dashed.
void writeEstatePlot(const std::vector<EstateTimes>& estates, const QString& folder,
                     std::ostream& out) {
    const QList<Run> runs{Run::Apply, Run::ApplyNoBackup, Run::Plan, Run::Reference};
    QStringList curves;
    QStringList scripts;
    for (const QString& engine : {QStringLiteral("files"), QStringLiteral("server")}) {
        QString data = QStringLiteral("# data sets, then ms per data set: apply --all, apply --all "
                                      "--no-backup, plan --all, %1\n")
                           .arg(runName(engine, Run::Reference));
        int rows = 0;
        for (const EstateTimes& estate : estates) {
            if (estate.engine != engine)
                continue;
            data += QString::number(estate.dataSets);
            for (Run run : runs)
                data += u' ' + QString::number(
                                   1000 * estate.runs.at(run).median() / estate.dataSets, 'f', 3);
            data += u'\n';
            ++rows;
        }
        if (rows == 0)
            continue;
        const QString file = QStringLiteral("estate-%1.dat").arg(engine);
        writeText(QDir(folder).filePath(file), data.toUtf8());
        const QList<std::pair<int, int>> styles{{1, 7}, {1, 5}, {3, 9}, {2, 6}}; // dash, point
        for (int k = 0; k < runs.size(); ++k)
            curves.append(
                QStringLiteral("'%1' using 1:%2 with linespoints lw 2 dt %3 pt %4 "
                               "lc rgb '%5' title '%6: %7'")
                    .arg(file)
                    .arg(k + 2)
                    .arg(styles.at(k).first)
                    .arg(styles.at(k).second)
                    .arg(seriesColour(int(curves.size())), engine, runName(engine, runs.at(k))));
    }
    if (curves.isEmpty())
        return;
    QStringList lines = plotHeader(
        QStringLiteral("estate"),
        QStringLiteral("The command line over an estate: time per data set"),
        QStringLiteral("data sets in MWDBLIST"), QStringLiteral("ms per data set"), 5, 2000);
    lines.append(QStringLiteral("plot ") + curves.join(QStringLiteral(", \\\n     ")));
    const QString script = lines.join(u'\n') + u'\n';
    writeText(QDir(folder).filePath(QStringLiteral("estate.gp")), script.toUtf8());
    if (const QString problem = runGnuplot(folder, {QStringLiteral("estate.gp")});
        !problem.isEmpty())
        out << "Estate plot skipped: " << problem.toStdString() << '\n';
    else
        out << "Plot: " << QDir(folder).filePath(QStringLiteral("estate.svg")).toStdString()
            << '\n';
}

} // namespace bench
