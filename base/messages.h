#pragma once

#include <QString>

namespace base {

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

} // namespace base
