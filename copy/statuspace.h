#pragma once

#include <QElapsedTimer>

namespace copy {

// The window shows a step by running its event loop, which costs more than
// copying a row or adding a column: steps that follow one another within a
// frame's time are not reported. The first and the last step always are.
class StatusPace {
public:
    // True when step (1-based) of steps is to be reported.
    bool due(int step, int steps) {
        if (step == 1 || step == steps || !m_shown.isValid() || m_shown.elapsed() >= frameMs) {
            m_shown.start();
            return true;
        }
        return false;
    }

private:
    static constexpr qint64 frameMs = 16;
    QElapsedTimer m_shown;
};

} // namespace copy
