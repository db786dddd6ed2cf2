/*
 * Workers report by slot number: started() fills a slot, step() and count() tell about it,
 * finished() frees it. Each report changes the shared slots under the mutex and then, by the mode,
 * writes a line, redraws the live line, or both. The live line is composed afresh from the busy
 * slots at each redraw. Writing happens after the lock is released, and methods that call one
 * another do so unlocked, since the mutex cannot be taken twice by one thread.
 */
#include "cli/terminal/estateprogress.h"

#include "base/textwidth.h"
#include "cli/terminal/console.h"
#include "cli/terminal/output.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cli::terminal {

namespace {

// Redraws of the line at most this often; the first and the last always.
constexpr qint64 redrawMs = 50;

// The terminal's width as it is now (it may have been resized), from the
// terminal itself, else COLUMNS, else 80.
int terminalWidth() {
    winsize size{};
    // Asked of standard error, as the line is drawn there; standard output may be piped elsewhere.
    // A terminal that does not know its size reports 0 columns, which counts as no answer.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

QString bar(int done, int total, int width) {
    // Multiplied in 64 bits before the division, so large counts neither overflow nor round to 0:
    // 30 of 40 at width 20 fills 15 cells.
    const int filled = total > 0 ? int(qint64(std::clamp(done, 0, total)) * width / total) : 0;
    return u'[' + QString(filled, u'#') + QString(width - filled, u'-') + u']';
}

} // namespace

EstateProgress::EstateProgress(Mode mode, int dataSets, int workers)
    : m_mode(mode), m_dataSets(dataSets), m_slots(std::max(workers, 1)) {}

EstateProgress::~EstateProgress() {
    if (showsBar())
        showLiveLine({});
}

void EstateProgress::started(int slot, const QString& dataSet) {
    {
        const std::lock_guard lock(m_mutex);
        // The whole slot is replaced, so the phase and counts of the worker's previous data set do
        // not show under the new name.
        m_slots[slot] = Slot{plainText(dataSet), {}, 0, 0, true};
    }
    redraw(true);
}

void EstateProgress::step(int slot, const QString& text) {
    if (!showsLines())
        return;
    QString name;
    {
        const std::lock_guard lock(m_mutex);
        name = m_slots[slot].name;
    }
    writeError(name + QStringLiteral(": ") + text + u'\n');
}

void EstateProgress::count(int slot, const QString& phase, int done, int total) {
    // A count gives one line, at its end. This stands before the lock below because step() takes
    // the same mutex.
    if (showsLines() && done == total)
        step(slot, QStringLiteral("%1 %2 of %3")
                       .arg(phase, QString::number(done), QString::number(total)));
    {
        const std::lock_guard lock(m_mutex);
        Slot& s = m_slots[slot];
        s.phase = phase;
        s.done = done;
        s.total = total;
    }
    // The last count skips the pacing, else the line could stay at 38/40 after the work ended.
    redraw(done == total);
}

void EstateProgress::finished(int slot) {
    {
        const std::lock_guard lock(m_mutex);
        m_slots[slot].busy = false;
        ++m_finished;
    }
    redraw(true);
}

QString EstateProgress::slotText(const Slot& slot, int nameWidth) const {
    QString text = base::elided(slot.name, nameWidth);
    if (slot.total > 0)
        text += QStringLiteral(" %1 %2/%3")
                    .arg(slot.phase, QString::number(slot.done), QString::number(slot.total));
    return text;
}

QString EstateProgress::line(int width) const {
    const std::lock_guard lock(m_mutex);
    const int room = width - 1;
    QList<const Slot*> busy;
    for (const Slot& slot : m_slots) {
        if (slot.busy)
            busy << &slot;
    }
    const QString prefix =
        m_dataSets > 1 ? QStringLiteral("%1/%2 done").arg(m_finished).arg(m_dataSets) : QString();
    // With a single data set the prefix is empty too, and the empty line takes the live line away.
    if (busy.isEmpty())
        return base::elided(prefix, room);
    const QString separator = QStringLiteral(" | ");
    const QString lead = prefix.isEmpty() ? QString() : prefix + separator;
    // One data set in progress: its name, its phase and a bar.
    if (busy.size() == 1 && busy.first()->total > 0) {
        const Slot& s = *busy.first();
        const QString tail = QStringLiteral(" %1/%2").arg(s.done).arg(s.total);
        const QString phase = u' ' + s.phase + u' ';
        const int fixed =
            base::displayWidth(lead) + base::displayWidth(phase) + base::displayWidth(tail);
        // The 12 keeps ten cells and two brackets for the bar. With room 79, fixed 22 and a name
        // 50 wide, the name gets 45 and the bar 10.
        const int nameWidth = std::min(base::displayWidth(s.name), std::max(room - fixed - 12, 8));
        const int barWidth = std::min(30, room - fixed - nameWidth - 2);
        if (barWidth >= 5)
            return lead + base::elided(s.name, nameWidth) + phase + bar(s.done, s.total, barWidth) +
                   tail;
    }
    // Several: each with its step, the names shortened alike to fit.
    for (int nameWidth = 40; nameWidth >= 6; nameWidth -= 2) {
        QStringList parts;
        for (const Slot* slot : std::as_const(busy))
            parts << slotText(*slot, nameWidth);
        const QString text = lead + parts.join(separator);
        if (base::displayWidth(text) <= room)
            return text;
    }
    // Not even names of 6 columns fit, so only their number is told.
    return base::elided(lead + QStringLiteral("%1 in progress").arg(busy.size()), room);
}

void EstateProgress::redraw(bool now) {
    if (!showsBar())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // Check and restart share one lock, so two workers cannot both find the same redraw due.
        if (!now && m_sinceDrawn.isValid() && m_sinceDrawn.elapsed() < redrawMs)
            return;
        m_sinceDrawn.start();
    }
    showLiveLine(line(terminalWidth()));
}

} // namespace cli::terminal
