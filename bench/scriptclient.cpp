/*
 * Times SQL console clients run as child processes by watching for marker lines on their standard
 * output. ScriptClient keeps one process open and feeds it statements through its input, each
 * batch followed by a marker statement. runScriptProcess instead sends no input, lets the process
 * run to its end and notes when each expected marker arrives. Both throw std::runtime_error when
 * the client writes to its error output.
 */
#include "bench/scriptclient.h"

#include <chrono>
#include <QFile>
#include <stdexcept>

namespace {
using Clock = std::chrono::steady_clock;
// Limits each single wait, not a whole run: a client may work for longer than two minutes as long
// as it keeps writing output.
constexpr int waitMs = 120'000;
} // namespace

ScriptClient::ScriptClient(const QString& program, const QStringList& arguments,
                           const QString& workingDirectory, const QProcessEnvironment& environment)
    : m_program(program) {
    m_process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        m_process.setWorkingDirectory(workingDirectory);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(waitMs))
        throw std::runtime_error(
            ("Cannot start " + program + ": " + m_process.errorString()).toStdString());
}

ScriptClient::~ScriptClient() {
    // End of input lets a client that reads its statements from there finish by itself; it is
    // killed only when the wait runs out.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(waitMs))
        m_process.kill();
}

double ScriptClient::run(const QString& sql, const QString& marker) {
    const Clock::time_point start = Clock::now();
    m_process.write((sql + markerStatement(marker)).toUtf8());
    const QByteArray expected = marker.toUtf8() + '\n';
    // Output may arrive in pieces, so the end of everything gathered so far is compared. With the
    // marker "started" the loop ends on "started" and a newline, even when a read split the word.
    while (!m_output.endsWith(expected)) {
        if (!m_process.waitForReadyRead(waitMs))
            throw std::runtime_error(m_program.toStdString() +
                                     " stopped: " + m_process.readAllStandardError().toStdString());
        m_output += m_process.readAllStandardOutput();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Without this, a later run with the same marker would find it at once and measure nothing.
    m_output.clear();
    const QByteArray errors = m_process.readAllStandardError();
    if (!errors.isEmpty())
        throw std::runtime_error(m_program.toStdString() + ": " + errors.toStdString());
    return seconds;
}

QString markerStatement(const QString& marker) {
    return QStringLiteral("SELECT '%1';\n").arg(marker);
}

ScriptRun runScriptProcess(const QString& program, const QStringList& arguments,
                           const QStringList& markers, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    const Clock::time_point start = Clock::now();
    process.start(program, arguments);
    process.closeWriteChannel();
    ScriptRun run;
    QByteArray output;
    const auto seconds = [&start] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    // Each marker timed as its line arrives: the client writes its output
    // out after each statement.
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        if (process.bytesAvailable() == 0 && !process.waitForReadyRead(waitMs))
            break;
        output += process.readAllStandardOutput();
        qsizetype end = 0;
        // Only whole lines are taken out; an unfinished one stays in output until a later read
        // completes it.
        while ((end = output.indexOf('\n')) >= 0) {
            const QByteArray line = output.left(end);
            output.remove(0, end + 1);
            // A line is compared with the next expected marker only, so markers count in their
            // given order and other output is passed over.
            if (run.markers.size() < markers.size() &&
                line == markers.at(run.markers.size()).toUtf8())
                run.markers.append(seconds());
        }
    }
    if (!process.waitForFinished(waitMs))
        process.kill();
    run.ended = seconds();
    const QByteArray errors = process.readAllStandardError();
    if (process.exitCode() != 0 || !errors.isEmpty() || run.markers.size() != markers.size())
        throw std::runtime_error(program.toStdString() + " failed: " + errors.toStdString());
    return run;
}

void writeScript(const QString& path, const QString& sql) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
        file.write(sql.toUtf8()) < 0)
        throw std::runtime_error(("Cannot write " + path).toStdString());
}
