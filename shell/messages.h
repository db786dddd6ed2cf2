#pragma once

#include <QString>

// Every message box the program shows goes through this seam, so tests can
// record the messages and answer the one question.
class Messages {
public:
    virtual ~Messages() = default;
    // A plain modal message with an OK button.
    virtual void showMessage(const QString& text) = 0;
    // A modal question of the information kind with Yes and No buttons;
    // true for Yes. Closing the box otherwise answers No.
    virtual bool askYesNo(const QString& title, const QString& text) = 0;
};

// Shows QMessageBox, titled with the application's name. The texts carry
// engine messages, paths and names from the installation: plain text, never
// read as markup.
class MessageBoxes : public Messages {
public:
    void showMessage(const QString& text) override;
    bool askYesNo(const QString& title, const QString& text) override;
};

// The seam in force for the whole program; MessageBoxes unless a test has
// put its own there. Never null.
Messages& appMessages();
// Installs a seam (nullptr restores the message boxes). The caller keeps
// ownership and must outlive its use.
void setAppMessages(Messages* messages);
