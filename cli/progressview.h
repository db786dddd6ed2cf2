#pragma once

#include <QString>

class EstateProgress;

// What one data set's apply tells of its progress, as the slot of its
// worker in the estate's progress. Without an estate it tells nothing.
class ProgressView {
public:
    ProgressView() = default;
    ProgressView(EstateProgress& estate, int slot) : m_estate(&estate), m_slot(slot) {}

    void begin(const QString& dataSet);
    void step(const QString& text);                        // a step ended
    void count(const QString& phase, int done, int total); // paced by the caller
    void end();

private:
    EstateProgress* m_estate = nullptr;
    int m_slot = 0;
};
