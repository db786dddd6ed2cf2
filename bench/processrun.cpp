/*
 * Starts programs as child processes and measures them: wall time, CPU time, error output and, if
 * asked, peak memory. Started's constructor launches the process, waitFor collects its exit status
 * and usage, and ended turns these into a Measured; the three belong in that order. runMeasured
 * does this for one command, runInTurn for a chain under one clock, and runTogether for commands
 * running side by side. A process that does not exit with 0 ends in an exception.
 */
#include "bench/processrun.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds(const rusage& usage) {
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One started process: what it writes on its error output is kept in a file
// of its own, and with a peak its resident memory's in another.
class Started {
public:
    Started(const Command& command, bool peak) : m_name(command.program) {
        if (!m_errors.open() || (peak && !m_peak.open()))
            throw std::runtime_error("Cannot create the files for the errors of " +
                                     m_name.toStdString());
        std::vector<QByteArray> words;
        // time runs the program as its own child, whose CPU time wait4 then counts as well. The
        // peak goes into a separate file, so it does not mix with the program's errors.
        if (peak)
            words = {"/usr/bin/time", "-f", "%M", "-o", QFile::encodeName(m_peak.fileName())};
        words.push_back(QFile::encodeName(command.program));
        for (const QString& argument : command.arguments)
            words.push_back(argument.toLocal8Bit());
        // The pointers reach into words, which must be complete by now and live until the spawn
        // call.
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        // The bench's environment with the command's own values in place of
        // any of the same name.
        std::vector<QByteArray> variables;
        for (const QString& added : command.environment)
            variables.push_back(added.toLocal8Bit());
        for (char** variable = environ; *variable; ++variable) {
            const QByteArray text(*variable);
            // The equals sign stays in the name, so HOME= matches an added HOME=/tmp but not
            // HOMEDIR=/tmp.
            const QByteArray name = text.left(text.indexOf('=') + 1);
            bool replaced = false;
            for (const QString& added : command.environment)
                replaced = replaced || added.toLocal8Bit().startsWith(name);
            if (!replaced)
                variables.push_back(text);
        }
        std::vector<char*> envp;
        for (QByteArray& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        // The child reads nothing and its normal output is dropped; its errors go straight into
        // the temporary file, so there is no pipe that could fill up and hold it.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, m_errors.handle(), STDERR_FILENO);
        const QByteArray folder = QFile::encodeName(command.folder);
        if (!command.folder.isEmpty())
            posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
        // posix_spawnp returns the error number itself. With a peak it is time that is started, so
        // a missing program shows only later, as a failure in ended.
        const int spawned =
            posix_spawnp(&m_pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("Cannot start " + m_name.toStdString() +
                                     (peak ? " under /usr/bin/time (Debian package time)" : ""));
    }

    pid_t pid() const { return m_pid; }

    // Its figures once it has ended with that status and usage; throws
    // when it failed.
    Measured ended(int status, const rusage& usage) {
        Measured measured;
        measured.cpuSeconds = cpuSeconds(usage);
        // The child wrote through a copy of this handle and shares its position, so reading has to
        // go back to the start.
        m_errors.seek(0);
        measured.errors = m_errors.readAll();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error(m_name.toStdString() +
                                     " failed: " + measured.errors.right(2000).toStdString());
        // Open only when the constructor was asked for a peak; otherwise peakKib keeps its
        // default.
        if (m_peak.isOpen()) {
            m_peak.seek(0);
            measured.peakKib = m_peak.readAll().trimmed().toLongLong(); // KiB
        }
        return measured;
    }

private:
    QString m_name;
    QTemporaryFile m_errors;
    QTemporaryFile m_peak;
    pid_t m_pid = 0;
};

// Waits for that child (never for another: the server's and Qt's processes
// are the bench's children too); its status and usage, its own and that of
// the children it waited for.
void waitFor(pid_t pid, int& status, rusage& usage) {
    // A signal may interrupt the wait, which then starts again; any other error means the child's
    // status cannot be had.
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("Lost a process the bench started");
    }
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

Measured runMeasured(const Command& command, bool peak) {
    const Clock::time_point start = Clock::now();
    Started started(command, peak);
    int status = 0;
    rusage usage{};
    waitFor(started.pid(), status, usage);
    // The clock stops before ended reads the files, so their reading is not counted.
    const double seconds = secondsSince(start);
    Measured measured = started.ended(status, usage);
    measured.seconds = seconds;
    return measured;
}

// Each command starts only after the one before has ended well; a failure throws out of the loop.
// The time covers the gaps between the commands too, and no peak is taken.
Measured runInTurn(const QList<Command>& commands) {
    const Clock::time_point start = Clock::now();
    Measured total;
    for (const Command& command : commands) {
        Started started(command, false);
        int status = 0;
        rusage usage{};
        waitFor(started.pid(), status, usage);
        const Measured measured = started.ended(status, usage);
        total.cpuSeconds += measured.cpuSeconds;
        total.errors += measured.errors;
    }
    total.seconds = secondsSince(start);
    return total;
}

// All commands are started before the first wait, so they overlap: the time is that of the whole
// group, while the CPU seconds add up.
Measured runTogether(const QList<Command>& commands) {
    const Clock::time_point start = Clock::now();
    std::vector<std::unique_ptr<Started>> running;
    for (const Command& command : commands)
        running.push_back(std::make_unique<Started>(command, false));
    Measured total;
    QByteArray failure;
    // Each waited for in turn: the clock stops once the last has ended.
    for (const std::unique_ptr<Started>& started : running) {
        int status = 0;
        rusage usage{};
        waitFor(started->pid(), status, usage);
        // Every process is waited for before a failure is told.
        try {
            const Measured measured = started->ended(status, usage);
            total.cpuSeconds += measured.cpuSeconds;
            total.errors += measured.errors;
        } catch (const std::runtime_error& error) {
            // A later failure replaces an earlier one, so the message thrown is that of the last
            // in the list's order.
            failure = error.what();
        }
    }
    total.seconds = secondsSince(start);
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    return total;
}

// Expects the program in the same folder as the running bench.
QString cliProgram() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("copy-custom-data-cli"));
}

} // namespace bench
