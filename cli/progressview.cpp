#include "progressview.h"

#include "estateprogress.h"

// The worker tells the estate when it starts and finishes the data set
// (EstateProgress::started, finished); the view tells what happens between.
void ProgressView::begin(const QString&) {}

void ProgressView::step(const QString& text) {
    if (m_estate)
        m_estate->step(m_slot, text);
}

void ProgressView::count(const QString& phase, int done, int total) {
    if (m_estate)
        m_estate->count(m_slot, phase, done, total);
}

void ProgressView::end() {}
