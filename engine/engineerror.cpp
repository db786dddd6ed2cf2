/*
 * Composes the text of what() once, at construction, and keeps the message and object apart as
 * well.
 */
#include "engine/engineerror.h"

namespace engine {

namespace {

std::string composeText(const QString& message, const QString& object) {
    // "Busy" with object "T1" gives "Busy (T1)"; without an object no brackets are added.
    const QString text =
        object.isEmpty() ? message : message + QStringLiteral(" (") + object + u')';
    return text.toStdString();
}

} // namespace

EngineError::EngineError(const QString& message, const QString& object, int code, Kind kind,
                         const QString& sqlState)
    : std::runtime_error(composeText(message, object)), m_message(message), m_object(object),
      m_code(code), m_kind(kind), m_sqlState(sqlState) {}

} // namespace engine
