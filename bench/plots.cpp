/*
 * Turns benchmark figures into data files and gnuplot scripts and has them drawn. writeResults
 * leads: it makes the folder, writes the summary, then a data file and a script for each plot with
 * figures, and last hands the gathered scripts to gnuplot. The data rows and the script's column
 * numbers both follow the order of phases, so they change together. A file that cannot be written
 * throws, and writeResults turns that into a message; trouble with gnuplot comes back as text
 * instead, with the data and scripts left in place.
 */
#include "bench/plots.h"

#include <algorithm>
#include <iterator>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <stdexcept>

namespace bench {

namespace {

// In the order of PlotCase's figures: ours a solid line with filled dots, the
// reference's a dashed one with open dots, each curve in a colour of its own.
const std::array<const char*, 3> phases{"columns", "screen", "Copy"};

// One figure above zero among the six is enough: a case with only ours at {0, 0, 0.012} is kept,
// and its other figures become dashes.
bool ran(const PlotCase& plotCase) {
    const auto positive = [](double seconds) { return seconds > 0; };
    return std::ranges::any_of(plotCase.ours, positive) ||
           std::ranges::any_of(plotCase.reference, positive);
}

// Three decimals without digit grouping, so that gnuplot reads one number: 0.0123456 s gives
// 12.346. The dash must stay the mark that scriptText declares as missing.
QString milliseconds(double seconds) {
    return seconds > 0 ? QString::number(seconds * 1000, 'f', 3) : QStringLiteral("-");
}

// Each row has eight columns: the two row counts, then ours and the reference's for each phase in
// turn. scriptText picks its columns by that layout.
QString dataText(const Plot& plot, const QList<PlotCase>& cases) {
    QString text = QStringLiteral("# MWCCD rows, MWSCD rows, then ms per Copy, ours and %1, for "
                                  "the columns, the screen and the whole Copy; - where it did "
                                  "not run\n")
                       .arg(plot.reference);
    for (const PlotCase& plotCase : cases) {
        text += QStringLiteral("%1 %2").arg(plotCase.caseRows).arg(plotCase.screenRows);
        for (std::size_t phase = 0; phase < phases.size(); ++phase)
            text += u' ' + milliseconds(plotCase.ours[phase]) + u' ' +
                    milliseconds(plotCase.reference[phase]);
        text += u'\n';
    }
    return text;
}

// The cases must not be empty, as minmax has no result for an empty range; writeResults leaves
// such plots out beforehand.
QString scriptText(const Plot& plot, const QList<PlotCase>& cases) {
    // Cases at 1,000 and 100,000 rows give an x range of 500 to 200,000, whatever their order in
    // the list.
    const auto [fewest, most] =
        std::ranges::minmax(cases, {}, [](const PlotCase& plotCase) { return plotCase.caseRows; });
    // Half a step of the case table's rows beyond the outermost cases.
    QStringList lines =
        plotHeader(plot.name, plot.title, QStringLiteral("rows in MWCCD, the case table"),
                   QStringLiteral("ms per Copy"), fewest.caseRows / 2, most.caseRows * 2);
    lines.append(QStringLiteral("set datafile missing '-'"));
    QStringList curves;
    for (std::size_t phase = 0; phase < phases.size(); ++phase) {
        // Columns 1 and 2 hold the row counts, so the phases' pairs begin at 3, 5 and 7, with the
        // reference's figure one column further.
        const int column = 3 + 2 * static_cast<int>(phase);
        // The colour index is the number of curves already in the list, so the order of the calls
        // below settles both the colours and the key.
        const auto curve = [&](int offset, const QString& who, int dash, int point) {
            curves.append(
                QStringLiteral("'%1.dat' using 1:%2 with linespoints lw 2 dt %3 pt %4 "
                               "lc rgb '%5' title '%6, %7'")
                    .arg(plot.name)
                    .arg(column + offset)
                    .arg(dash)
                    .arg(point)
                    .arg(seriesColour(int(curves.size())), QLatin1String(phases[phase]), who));
        };
        curve(0, QStringLiteral("ours"), 1, 7);
        curve(1, plot.reference, 2, 6);
    }
    lines.append(QStringLiteral("plot ") + curves.join(QStringLiteral(", \\\n     ")));
    return lines.join(u'\n') + u'\n';
}

} // namespace

// The locale is fixed, so the tables do not depend on the user's settings: 1234.5 with one decimal
// gives 1,234.5.
QString number(double value, int decimals) {
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

// Past the eighth curve the colours start over: curve 8 gets that of curve 0.
QString seriesColour(int curve) {
    // Matplotlib's default cycle: told apart on white, and by most readers
    // who do not see every colour.
    static const std::array<const char*, 8> colours{"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                                    "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"};
    return QLatin1String(colours[std::size_t(curve) % colours.size()]);
}

// The name goes in as a bare file name, so the SVG lands in the folder gnuplot runs in. Title and
// labels stand between single quotes and must not hold one, and xFrom must be above zero for the
// log axis.
QStringList plotHeader(const QString& name, const QString& title, const QString& xLabel,
                       const QString& yLabel, int xFrom, int xTo) {
    return {
        QStringLiteral("# Draws %1.svg: gnuplot %1.gp").arg(name),
        QStringLiteral("set terminal svg size 960,600 dynamic font 'DejaVu Sans,14' "
                       "background rgb 'white'"),
        QStringLiteral("set output '%1.svg'").arg(name),
        QStringLiteral("set title '%1'").arg(title),
        QStringLiteral("set xlabel '%1'").arg(xLabel),
        QStringLiteral("set ylabel '%1'").arg(yLabel),
        QStringLiteral("set logscale xy"),
        QStringLiteral("set xrange [%1:%2]").arg(xFrom).arg(xTo),
        QStringLiteral("set format x '%.0f'"),
        QStringLiteral("set grid xtics ytics mytics lc rgb '#dddddd'"),
        QStringLiteral("set key outside right top box"),
    };
}

// The folder must exist already. A write shorter than the text counts as a failure, like a file
// that does not open.
void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error(
            ("Cannot write " + path + ": " + file.errorString()).toStdString());
}

QString runGnuplot(const QString& folder, const QStringList& scripts) {
    const QString gnuplot = QStandardPaths::findExecutable(QStringLiteral("gnuplot"));
    if (gnuplot.isEmpty())
        return QStringLiteral("gnuplot is not installed (Debian package gnuplot-nox)");
    for (const QString& script : scripts) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(gnuplot, {script});
        // False covers a gnuplot that did not start as well as one still running after 60 seconds;
        // errorString tells which.
        if (!process.waitForFinished(60'000))
            return QStringLiteral("gnuplot %1: %2").arg(script, process.errorString());
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return QStringLiteral("gnuplot %1 failed: %2")
                .arg(script, QString::fromLocal8Bit(process.readAllStandardError()).simplified());
    }
    return {};
}

void writeResults(const QString& folder, const std::string& summary, const QList<Plot>& plots,
                  std::ostream& out) {
    try {
        if (!QDir().mkpath(folder))
            throw std::runtime_error(("Cannot create " + folder).toStdString());
        const QDir dir(folder);
        // The summary comes before the plots, so a plot's file that cannot be written does not
        // cost it.
        writeText(dir.filePath(QStringLiteral("summary.txt")), QByteArray::fromStdString(summary));
        out << "\nThe tables are also in "
            << dir.filePath(QStringLiteral("summary.txt")).toStdString() << '\n';
        QStringList scripts, drawn;
        for (const Plot& plot : plots) {
            // Nothing is left from an earlier run that did not run this one's benchmarks.
            for (const char* suffix : {".dat", ".gp", ".svg"})
                QFile::remove(dir.filePath(plot.name + QLatin1String(suffix)));
            // Cases without a figure are dropped here, so they do not widen the x range either.
            QList<PlotCase> cases;
            std::ranges::copy_if(plot.cases, std::back_inserter(cases), ran);
            if (cases.isEmpty())
                continue;
            writeText(dir.filePath(plot.name + QStringLiteral(".dat")),
                      dataText(plot, cases).toUtf8());
            writeText(dir.filePath(plot.name + QStringLiteral(".gp")),
                      scriptText(plot, cases).toUtf8());
            scripts.append(plot.name + QStringLiteral(".gp"));
            drawn.append(dir.filePath(plot.name + QStringLiteral(".svg")));
        }
        if (scripts.isEmpty())
            out << "No plots: none of their benchmarks ran\n";
        else if (const QString problem = runGnuplot(folder, scripts); !problem.isEmpty())
            out << "Plots skipped: " << problem.toStdString() << "; their data and scripts are in "
                << folder.toStdString() << '\n';
        else
            out << "Plots: " << drawn.join(QStringLiteral(", ")).toStdString() << '\n';
    } catch (const std::runtime_error& error) {
        out << "Results not written: " << error.what() << '\n';
    }
}

} // namespace bench
