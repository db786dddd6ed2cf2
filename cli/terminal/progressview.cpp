/*
 * Forwards each step and count to the estate under the view's slot, unchecked; the estate must
 * outlive the view.
 */
#include "cli/terminal/progressview.h"

#include "cli/terminal/estateprogress.h"

namespace cli::terminal {

void ProgressView::step(const QString& text) {
    m_estate->step(m_slot, text);
}

void ProgressView::count(const QString& phase, int done, int total) {
    m_estate->count(m_slot, phase, done, total);
}

} // namespace cli::terminal
