#pragma once

#include <QString>
#include <stdexcept>

namespace practice {

// The one exception the database layer throws: the engine's message and the
// table or file it concerns. what() gives both, ready for a message box.
class EngineError : public std::runtime_error {
public:
    EngineError(const QString& message, const QString& object = {});

    const QString& message() const { return m_message; }
    const QString& object() const { return m_object; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    QString m_message;
    QString m_object;
};

} // namespace practice
