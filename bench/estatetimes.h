#pragma once

#include <algorithm>
#include <map>
#include <QByteArray>
#include <QString>
#include <vector>

// What the estate benchmark measures of its runs, and how it names them.
namespace bench {

// How a program ran: its wall time, the CPU time of it and the children it
// waited for (on a server not the server's own), and its own peak resident
// memory when that was measured.
struct Measured {
    double seconds = 0;
    double cpuSeconds = 0;
    qint64 peakKib = 0;
    QByteArray errors; // what it wrote on its error output
};

// What one kind of run took over the rounds.
struct Timing {
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    qint64 peakKib = 0;

    void add(const Measured& measured) {
        seconds.push_back(measured.seconds);
        cpuSeconds.push_back(measured.cpuSeconds);
        peakKib = std::max(peakKib, measured.peakKib);
    }
    static double median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    double median() const { return median(seconds); }
    double cpuMedian() const { return median(cpuSeconds); }
    // (slowest - fastest) / median
    double spread() const {
        if (seconds.size() < 2 || median() <= 0)
            return 0;
        const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
        return (*high - *low) / median();
    }
};

// The references make the same changes without the program and without
// backups: Reference on as many processes (files) or sessions (server) at
// once as the program has workers, SerialReference one data set at a time.
enum class Run { Apply, ApplyNoBackup, Plan, Reference, SerialReference };

struct EstateTimes {
    QString engine; // "files" or "server"
    int dataSets = 0;
    int workers = 0; // the program's, and the parallel reference's processes
    std::map<Run, Timing> runs;
};

// The run's name in the tables and plots; the references' are the engine's.
QString runName(const EstateTimes& estate, Run run);

} // namespace bench
