#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The reference clients (the sqlite3 shell, psql): one process, started
// before the clock runs and fed a phase at a time; a phase ends when the
// client prints the marker sent after it.
class ScriptClient {
public:
    ScriptClient(const QString& program, const QStringList& arguments,
                 const QString& workingDirectory = {},
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~ScriptClient();
    ScriptClient(const ScriptClient&) = delete;
    ScriptClient& operator=(const ScriptClient&) = delete;

    // Sends the statements and waits until the client has run them; the
    // seconds that took. Anything on its error output is a failure.
    double run(const QString& sql, const QString& marker);

private:
    QString m_program;
    QProcess m_process;
    QByteArray m_output;
};

// A reference client run as a user would run it: started as the clock
// starts, given the whole script, ending by itself. The seconds from its
// start until each marker appeared on its output, in order, and until it
// ended. Anything on its error output, or an end without every marker, is a
// failure.
struct ScriptRun {
    QList<double> markers;
    double ended = 0;
};
ScriptRun runScriptProcess(const QString& program, const QStringList& arguments,
                           const QStringList& markers, const QProcessEnvironment& environment);

// The statement a script prints a marker with.
QString markerStatement(const QString& marker);

// Writes a reference script where it can be read and run again by hand.
void writeScript(const QString& path, const QString& sql);
