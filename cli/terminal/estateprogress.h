#pragma once

#include <mutex>
#include <QElapsedTimer>
#include <QList>
#include <QString>

namespace cli::terminal {

// The progress of one plan or apply over its data sets, told by every
// worker: on a terminal one line for the whole estate (how many data sets of
// how many are done, and each one in progress with its step), fitted to the
// terminal's width and redrawn in place; elsewhere one line per step of an
// apply; both (--verbose on a terminal: the lines above the line); or
// nothing. Every call may come from any worker's thread.
class EstateProgress {
public:
    enum class Mode { None, Lines, Bar, BarAndLines };
    // dataSets: how many the command runs; workers: how many at once, each
    // telling its own slot.
    EstateProgress(Mode mode, int dataSets, int workers);
    ~EstateProgress(); // the line taken away
    EstateProgress(const EstateProgress&) = delete;
    EstateProgress& operator=(const EstateProgress&) = delete;

    void started(int slot, const QString& dataSet);
    void step(int slot, const QString& text);                        // a step ended
    void count(int slot, const QString& phase, int done, int total); // paced by the caller
    void finished(int slot);

    // The estate's line for a terminal that many columns wide: never wider
    // than width - 1, so that the terminal never wraps it.
    QString line(int width) const;

private:
    struct Slot {
        QString name;
        QString phase;
        int done = 0;
        int total = 0;
        bool busy = false;
    };
    bool showsLines() const { return m_mode == Mode::Lines || m_mode == Mode::BarAndLines; }
    bool showsBar() const { return m_mode == Mode::Bar || m_mode == Mode::BarAndLines; }
    void redraw(bool now);
    QString slotText(const Slot& slot, int nameWidth) const;

    mutable std::mutex m_mutex;
    Mode m_mode;
    int m_dataSets;
    int m_finished = 0;
    QList<Slot> m_slots;
    QElapsedTimer m_sinceDrawn;
};

} // namespace cli::terminal
