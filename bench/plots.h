#pragma once

#include <array>
#include <ostream>
#include <QList>
#include <QString>
#include <QStringList>
#include <string>

namespace bench {

// One case of a plot: the case table's and the screen's rows, and seconds per
// Copy for the column step, the screen step and the whole Copy, ours and the
// reference's; 0 where that benchmark did not run.
struct PlotCase {
    int caseRows = 0;
    int screenRows = 0;
    std::array<double, 3> ours{};
    std::array<double, 3> reference{};
};

// One engine's figures, written as NAME.dat and NAME.gp and drawn as NAME.svg.
struct Plot {
    QString name;
    QString title;
    QString reference; // whom ours is timed against, as the legend names it
    QList<PlotCase> cases;
};

// The opening of a gnuplot script that draws NAME.svg: white, log-log, a
// grid, the key outside on the right.
QStringList plotHeader(const QString& name, const QString& title, const QString& xLabel,
                       const QString& yLabel, int xFrom, int xTo);
// The colour of a plot's curve, counted from 0 in the order of its key:
// each of up to eight curves its own, besides its dashes and markers, which
// some SVG renderers draw alike or not at all.
QString seriesColour(int curve);
// A figure as the tables print it: English digit grouping, that many decimals.
QString number(double value, int decimals);
// Writes the text into the file, replacing it; throws std::runtime_error.
void writeText(const QString& path, const QByteArray& text);
// Runs gnuplot on each script in folder: why the plots were not drawn, or
// nothing when they were.
QString runGnuplot(const QString& folder, const QStringList& scripts);

// Writes SUMMARY as summary.txt into FOLDER, and each plot that has figures
// with its gnuplot script, then runs gnuplot on the scripts. Says on OUT
// where they went, or why the plots were skipped.
void writeResults(const QString& folder, const std::string& summary, const QList<Plot>& plots,
                  std::ostream& out);

} // namespace bench
