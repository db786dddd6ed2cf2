/*
 * Finds the checked button's position by searching the group box afresh on each call.
 */
#include "windows/radiogroup.h"

#include <QGroupBox>
#include <QRadioButton>

namespace windows {

namespace {
// Direct children only, so buttons in a nested box don't shift the index.
QList<QRadioButton*> items(const QGroupBox* group) {
    return group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
}
} // namespace

int itemIndex(const QGroupBox* group) {
    const QList<QRadioButton*> buttons = items(group);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isChecked())
            return int(i);
    }
    return -1;
}

} // namespace windows
