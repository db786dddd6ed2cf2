#pragma once

#include <algorithm>
#include <map>
#include <QByteArray>
#include <QString>
#include <vector>

// What the estate benchmark measures of its runs, and how it names them.
namespace bench {

// How a program ran: its wall time and its own peak resident memory.
struct Measured {
    double seconds = 0;
    qint64 peakKib = 0;
    QByteArray errors; // what it wrote on its error output
};

// What one kind of run took over the rounds.
struct Timing {
    std::vector<double> seconds;
    qint64 peakKib = 0;

    void add(const Measured& measured) {
        seconds.push_back(measured.seconds);
        peakKib = std::max(peakKib, measured.peakKib);
    }
    double median() const {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n == 0 ? 0 : n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    // (slowest - fastest) / median
    double spread() const {
        if (seconds.size() < 2 || median() <= 0)
            return 0;
        const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
        return (*high - *low) / median();
    }
};

enum class Run { Apply, ApplyNoBackup, Plan, Reference };

struct EstateTimes {
    QString engine; // "files" or "server"
    int dataSets = 0;
    std::map<Run, Timing> runs;
};

// The run's name in the tables and plots; the reference's is the engine's.
QString runName(const QString& engine, Run run);

} // namespace bench
