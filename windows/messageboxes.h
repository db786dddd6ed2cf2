#pragma once

#include "base/messages.h"

namespace windows {

// Shows QMessageBox, titled with the application's name. The texts carry
// engine messages, paths and names from the installation: plain text, never
// read as markup.
class MessageBoxes : public base::Messages {
public:
    void showMessage(const QString& text) override;
    bool askYesNo(const QString& title, const QString& text) override;
};

} // namespace windows
