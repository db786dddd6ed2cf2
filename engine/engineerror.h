#pragma once

#include <QString>
#include <stdexcept>

namespace engine {

// The one exception the database layer throws: the engine's message and the
// table or file it concerns. what() gives both, ready for a message box.
class EngineError : public std::runtime_error {
public:
    // What failed, as the back end that raised the error tells it: the
    // program's own check, a statement the engine refused as such (a
    // duplicate column, a type it will not take), a table another writer
    // held past the busy timeout (SQLite's busy or locked, a server's lock
    // not available), or else the table or the disk (read-only, I/O, full,
    // damaged, cannot open). Callers ask the kind, never the back end's own
    // codes.
    enum class Kind { Program, RejectedStatement, Busy, TableOrDisk };

    EngineError(const QString& message, const QString& object = {}, int code = 0,
                Kind kind = Kind::Program, const QString& sqlState = {});

    const QString& message() const { return m_message; }
    const QString& object() const { return m_object; }
    QString text() const { return QString::fromUtf8(what()); }
    // The back end's own result code (SQLite's extended one, a server's
    // SQLSTATE as a number); 0 when the error is the program's own.
    int code() const { return m_code; }
    // The server's SQLSTATE as it sends it ("55P03"); empty for any other
    // back end's error and for the program's own.
    const QString& sqlState() const { return m_sqlState; }
    bool isRejectedStatement() const { return m_kind == Kind::RejectedStatement; }
    bool isBusy() const { return m_kind == Kind::Busy; }

private:
    QString m_message;
    QString m_object;
    int m_code = 0;
    Kind m_kind = Kind::Program;
    QString m_sqlState;
};

} // namespace engine
