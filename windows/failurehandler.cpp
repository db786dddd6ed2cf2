/*
 * Runs a command and turns an exception it throws into one message, then returns normally.
 */
#include "windows/failurehandler.h"

#include "base/messages.h"

#include <exception>
#include <QString>

namespace windows {

void runGuarded(base::Messages& messages, const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        // The exception's text is read as UTF-8.
        messages.showMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        messages.showMessage(QStringLiteral("Unknown failure."));
    }
}

} // namespace windows
