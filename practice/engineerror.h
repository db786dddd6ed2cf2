#pragma once

#include <QString>
#include <stdexcept>

namespace practice {

// The one exception the database layer throws: the engine's message and the
// table or file it concerns. what() gives both, ready for a message box.
class EngineError : public std::runtime_error {
public:
    EngineError(const QString& message, const QString& object = {}, int code = 0);

    const QString& message() const { return m_message; }
    const QString& object() const { return m_object; }
    QString text() const { return QString::fromUtf8(what()); }
    // SQLite's (extended) result code; 0 when the error is the program's own.
    int code() const { return m_code; }
    // The engine refused the statement itself (SQLITE_ERROR: a duplicate
    // column, a type it will not take), as opposed to a failure of the table
    // or the disk (read-only, busy, I/O, full, damaged, cannot open).
    bool isRejectedStatement() const;

private:
    QString m_message;
    QString m_object;
    int m_code = 0;
};

} // namespace practice
