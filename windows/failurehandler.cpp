/*
 * Calls a command and turns an escaping exception into one message, with a fixed text when it is
 * not a std::exception.
 */
#include "failurehandler.h"

#include "messages.h"

#include <exception>
#include <QString>

void runGuarded(Messages& messages, const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        messages.showMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        messages.showMessage(QStringLiteral("Unknown failure."));
    }
}
