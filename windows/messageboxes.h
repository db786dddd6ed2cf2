#pragma once

#include "messages.h"

// Shows QMessageBox, titled with the application's name. The texts carry
// engine messages, paths and names from the installation: plain text, never
// read as markup.
class MessageBoxes : public Messages {
public:
    void showMessage(const QString& text) override;
    bool askYesNo(const QString& title, const QString& text) override;
};
