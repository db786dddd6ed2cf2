#pragma once

class QGroupBox;

namespace windows {

// A group box of radio buttons read as one control: the index of the checked
// button among the group's buttons, in their order, or -1.
int itemIndex(const QGroupBox* group);

} // namespace windows
