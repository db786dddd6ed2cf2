/*
 * Builds the single text that what() returns, while message, object and code stay separately
 * readable on the exception.
 */
#include "engineerror.h"

#include <sqlite3.h>

namespace practice {

namespace {

std::string composeText(const QString& message, const QString& object) {
    const QString text =
        object.isEmpty() ? message : message + QStringLiteral(" (") + object + u')';
    return text.toStdString();
}

} // namespace

EngineError::EngineError(const QString& message, const QString& object, int code)
    : std::runtime_error(composeText(message, object)), m_message(message), m_object(object),
      m_code(code) {}

bool EngineError::isRejectedStatement() const {
    // The low byte of an extended code is its primary code.
    return (m_code & 0xff) == SQLITE_ERROR;
}

} // namespace practice
