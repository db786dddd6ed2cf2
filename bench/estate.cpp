#include "estate.h"

#include "copybench.h"
#include "estatereport.h"
#include "estatetimes.h"
#include "fixtures.h"
#include "scriptclient.h"
#include "serverreference.h"
#include "shellreference.h"

#include "practicedemo.h"
#include "product.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// Runs the program as a process of its own, its output thrown away and its
// errors kept; a status other than 0 is a failure. The peak is measured by
// GNU time, which starts the program from a process of its own size: the
// peak a process reports of its child includes the parent's own memory
// when the child was started from it.
Measured runMeasured(const QString& program, const QStringList& arguments) {
    QTemporaryFile errors;
    QTemporaryFile peak;
    if (!errors.open() || !peak.open())
        throw std::runtime_error("Cannot create the files for the errors and peak of " +
                                 program.toStdString());
    std::vector<QByteArray> words{
        "/usr/bin/time",           "-f", "%M", "-o", QFile::encodeName(peak.fileName()),
        QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors.handle(), STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("Cannot start " + program.toStdString() +
                                 " under /usr/bin/time (Debian package time)");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("Lost " + program.toStdString());
    }
    Measured measured;
    measured.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    errors.seek(0);
    measured.errors = errors.readAll();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program.toStdString() +
                                 " failed: " + measured.errors.right(2000).toStdString());
    peak.seek(0);
    measured.peakKib = peak.readAll().trimmed().toLongLong(); // KiB
    return measured;
}

const QString cli = QStringLiteral("copy-custom-data-cli");

QString cliProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(cli);
}

QStringList cliArguments(const QString& command, const QString& root) {
    return {command,
            QStringLiteral("--screen"),
            QStringLiteral("ub"),
            QStringLiteral("--type"),
            QStringLiteral("case"),
            QStringLiteral("--all"),
            QStringLiteral("--root"),
            root};
}

// An apply that skipped a data set found it installed already: the estate
// was not made afresh, and the time is not a Copy's.
Measured runApply(const QString& root, bool backups) {
    QStringList arguments = cliArguments(QStringLiteral("apply"), root);
    if (!backups)
        arguments << QStringLiteral("--no-backup");
    Measured measured = runMeasured(cliProgram(), arguments);
    if (measured.errors.contains(" skipped"))
        throw std::runtime_error("apply skipped data sets: the estate was not made afresh");
    return measured;
}

// An estate on files: a root data folder with the master copy and N
// copies of the plain practice, P0001..., listed in its MWDBLIST.
class FilesEstate {
public:
    FilesEstate(Fixtures& fixtures, int dataSets) {
        const QString source = fixtures.estateSource();
        m_plain = listedDataPath(source, demo::names::plain);
        m_root = fixtures.workFolder(QStringLiteral("estate-files-%1").arg(dataSets));
        copyFolderFiles(source, m_root);
        const QString master = QDir(m_root).filePath(product::masterFolderName);
        copyFolderFiles(QDir(source).filePath(product::masterFolderName), master);
        QList<std::pair<QString, QString>> entries;
        for (int i = 0; i < dataSets; ++i) {
            m_folders.append(
                QDir(m_root).filePath(QStringLiteral("P%1").arg(i + 1, 4, 10, QLatin1Char('0'))));
            entries.append({practiceName(i), m_folders.last()});
        }
        writeDataSetList(m_root, entries);

        // The reference: one sqlite3 process per data set, in its folder,
        // from one script, as a shell loop an administrator would write.
        writeScript(QDir(m_root).filePath(QStringLiteral("copy.sql")),
                    shellCopyScript(QStringLiteral("."), master));
        QFile list(QDir(m_root).filePath(QStringLiteral("data-sets.txt")));
        if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            list.write((m_folders.join(u'\n') + u'\n').toLocal8Bit()) < 0)
            throw std::runtime_error("Cannot write " + list.fileName().toStdString());
        writeScript(QDir(m_root).filePath(QStringLiteral("estate.sh")),
                    QStringLiteral("# The Copy's changes by the sqlite3 shell, one process per "
                                   "data set.\n"
                                   "set -e\n"
                                   "cd \"$(dirname \"$0\")\"\n"
                                   "script=\"$PWD/copy.sql\"\n"
                                   "while IFS= read -r folder; do\n"
                                   "    (cd \"$folder\" && sqlite3 -batch -bail .main.db < "
                                   "\"$script\")\n"
                                   "done < data-sets.txt\n"));
    }

    QString root() const { return m_root; }

    // Every data set as the source's plain practice holds it, on disk.
    void reset() const {
        const QString reports = QDir(m_plain).filePath(product::reportFolderName);
        for (const QString& folder : m_folders) {
            QDir(folder).removeRecursively();
            copyFolderFiles(m_plain, folder);
            copyFolderFiles(reports, QDir(folder).filePath(product::reportFolderName));
        }
        ::sync();
    }

    Measured runShellLoop() const {
        return runMeasured(QStringLiteral("sh"),
                           {QDir(m_root).filePath(QStringLiteral("estate.sh"))});
    }

private:
    QString m_root;
    QString m_plain;
    QStringList m_folders;
};

// Keeps the run's figures, and shows them as the bench goes.
void record(EstateTimes& times, Run run, const Measured& measured) {
    times.runs[run].add(measured);
    std::cerr << "  " << runName(times.engine, run).toStdString() << ": " << measured.seconds
              << " s\n";
}

EstateTimes timeFilesEstate(Fixtures& fixtures, int dataSets, int rounds) {
    const FilesEstate estate(fixtures, dataSets);
    EstateTimes times{QStringLiteral("files"), dataSets, {}};
    // Every kind once in each round, so that a slower spell of the machine
    // falls on all of them alike.
    for (int round = 0; round < rounds; ++round) {
        estate.reset();
        record(times, Run::Plan,
               runMeasured(cliProgram(), cliArguments(QStringLiteral("plan"), estate.root())));
        record(times, Run::Apply, runApply(estate.root(), true));
        estate.reset();
        record(times, Run::ApplyNoBackup, runApply(estate.root(), false));
        estate.reset();
        record(times, Run::Reference, estate.runShellLoop());
    }
    return times;
}

EstateTimes timeServerEstate(Fixtures& fixtures, int dataSets, int rounds) {
    BenchServer& server = sharedServer();
    const QString scripts = fixtures.workFolder(QStringLiteral("estate-server-%1").arg(dataSets));
    EstateTimes times{QStringLiteral("server"), dataSets, {}};
    for (int round = 0; round < rounds; ++round) {
        QString root = server.freshEstate(dataSets, scripts);
        record(times, Run::Plan,
               runMeasured(cliProgram(), cliArguments(QStringLiteral("plan"), root)));
        record(times, Run::Apply, runApply(root, true));
        root = server.freshEstate(dataSets, scripts);
        record(times, Run::ApplyNoBackup, runApply(root, false));
        server.freshEstate(dataSets, scripts);
        Measured psql;
        psql.seconds = server.runPsqlEstate(dataSets, scripts);
        record(times, Run::Reference, psql);
    }
    return times;
}

} // namespace

bool runEstateBenchmark(Fixtures& fixtures, const QString& resultsFolder, std::ostream& out,
                        bool onFiles, bool onServer) {
    std::vector<EstateTimes> estates;
    bool finished = true;
    // Data sets and rounds.
    const std::vector<std::pair<int, int>> filesEstates{{10, 5}, {100, 5}, {1000, 3}};
    const std::vector<std::pair<int, int>> serverEstates{{100, 3}, {1000, 3}};
    try {
        for (const auto& [dataSets, rounds] : filesEstates) {
            if (!onFiles)
                break;
            std::cerr << "estate on files: " << dataSets << " data sets\n";
            estates.push_back(timeFilesEstate(fixtures, dataSets, rounds));
        }
        for (const auto& [dataSets, rounds] : serverEstates) {
            if (!onServer)
                break;
            std::cerr << "estate on the server: " << dataSets << " schemas\n";
            estates.push_back(timeServerEstate(fixtures, dataSets, rounds));
        }
    } catch (const std::exception& error) {
        out << "\nThe estate benchmark stopped: " << error.what() << '\n';
        finished = false;
    }
    std::ostringstream text;
    printTable(estates, text);
    printGoals(estates, text);
    out << text.str();
    QDir().mkpath(resultsFolder);
    QFile file(QDir(resultsFolder).filePath(QStringLiteral("estate.txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QByteArray::fromStdString(text.str())) < 0)
        out << "Cannot write " << file.fileName().toStdString() << '\n';
    else
        out << "(also in " << file.fileName().toStdString() << ")\n";
    try {
        writeEstatePlot(estates, resultsFolder, out);
    } catch (const std::runtime_error& error) {
        out << "Estate plot not written: " << error.what() << '\n';
    }
    return finished;
}

} // namespace bench
