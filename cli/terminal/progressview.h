#pragma once

#include <QString>

namespace cli::terminal {

class EstateProgress;

// What one data set's apply tells of its progress, as the slot of its
// worker in the estate's progress. The worker tells the estate when it
// starts and finishes the data set (EstateProgress::started, finished).
class ProgressView {
public:
    ProgressView(EstateProgress& estate, int slot) : m_estate(&estate), m_slot(slot) {}

    void step(const QString& text);                        // a step ended
    void count(const QString& phase, int done, int total); // paced by the caller

private:
    EstateProgress* m_estate;
    int m_slot;
};

} // namespace cli::terminal
