#include "estate.h"

#include "copybench.h"
#include "fixtures.h"
#include "plots.h"
#include "scriptclient.h"
#include "serverreference.h"
#include "shellreference.h"

#include "practicedemo.h"
#include "product.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <iomanip>
#include <iostream>
#include <map>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryFile>
#include <QThread>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// How a program ran: its wall time and its own peak resident memory.
struct Measured {
    double seconds = 0;
    qint64 peakKib = 0;
    QByteArray errors; // what it wrote on its error output
};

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

// What one kind of run took over the rounds.
struct Timing {
    std::vector<double> seconds;
    qint64 peakKib = 0;

    void add(const Measured& measured) {
        seconds.push_back(measured.seconds);
        peakKib = std::max(peakKib, measured.peakKib);
    }
    double median() const {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n == 0 ? 0 : n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    // (slowest - fastest) / median
    double spread() const {
        if (seconds.size() < 2 || median() <= 0)
            return 0;
        const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
        return (*high - *low) / median();
    }
};

enum class Run { Apply, ApplyNoBackup, Plan, Reference };

struct EstateTimes {
    QString engine; // "files" or "server"
    int dataSets = 0;
    std::map<Run, Timing> runs;
};

QString runName(const QString& engine, Run run) {
    switch (run) {
    case Run::Apply:
        return QStringLiteral("apply --all");
    case Run::ApplyNoBackup:
        return QStringLiteral("apply --all --no-backup");
    case Run::Plan:
        return QStringLiteral("plan --all");
    case Run::Reference:
        return engine == u"files" ? QStringLiteral("sqlite3 loop") : QStringLiteral("psql session");
    }
    return {};
}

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

QString number(double value, int decimals) {
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

void printTable(const std::vector<EstateTimes>& estates, std::ostream& out) {
    out << "\nEstates: copy-custom-data-cli over every data set of MWDBLIST, as a process,\n"
           "with its default --jobs ("
        << QThread::idealThreadCount()
        << " on files, at most 8 on a server), against the sqlite3\n"
           "shell looping over the data sets (a process each, no backups) and one\n"
           "psql session over every schema (psql -f, its login included, no backups).\n"
           "Median of the rounds; spread = (slowest - fastest) / median; ratio =\n"
           "against the reference; peak = the program's peak resident memory.\n";
    const auto cell = [&out](const QString& text, int width, bool left = false) {
        out << (left ? std::left : std::right) << std::setw(width) << text.toStdString();
    };
    cell(QStringLiteral("engine"), 8, true);
    cell(QStringLiteral("sets"), 6);
    out << "  ";
    cell(QStringLiteral("run"), 25, true);
    for (const char* head : {"total s", "ms/set", "spread", "ratio", "peak MiB"})
        cell(QLatin1String(head), 10);
    out << '\n';
    for (const EstateTimes& estate : estates) {
        const double reference = estate.runs.at(Run::Reference).median();
        for (Run run : {Run::Apply, Run::ApplyNoBackup, Run::Plan, Run::Reference}) {
            const Timing& timing = estate.runs.at(run);
            const double median = timing.median();
            cell(estate.engine, 8, true);
            cell(QLocale(QLocale::English).toString(estate.dataSets), 6);
            out << "  ";
            cell(runName(estate.engine, run), 25, true);
            cell(number(median, 2), 10);
            cell(number(1000 * median / estate.dataSets, 1), 10);
            cell(number(100 * timing.spread(), 1) + u'%', 10);
            cell(run == Run::Plan ? QStringLiteral("-") : number(median / reference, 2), 10);
            cell(run == Run::Reference ? QStringLiteral("-") : number(timing.peakKib / 1024.0, 1),
                 10);
            out << '\n';
        }
    }
}

const EstateTimes* find(const std::vector<EstateTimes>& estates, const QString& engine, int n) {
    for (const EstateTimes& estate : estates) {
        if (estate.engine == engine && estate.dataSets == n)
            return &estate;
    }
    return nullptr;
}

void printGoals(const std::vector<EstateTimes>& estates, std::ostream& out) {
    out << "\nGoals at 1,000 data sets:\n";
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    if (const EstateTimes* files = find(estates, QStringLiteral("files"), 1000)) {
        const double ratio =
            files->runs.at(Run::Apply).median() / files->runs.at(Run::Reference).median();
        out << "  files, apply --all with backups: " << number(ratio, 2).toStdString()
            << "x the sqlite3 loop (at most 0.5x): " << verdict(ratio <= 0.5) << '\n';
        const double plan = files->runs.at(Run::Plan).median();
        out << "  files, plan --all: " << number(plan, 2).toStdString()
            << " s (under 5 s): " << verdict(plan < 5) << '\n';
    }
    if (const EstateTimes* server = find(estates, QStringLiteral("server"), 1000)) {
        const double reference = server->runs.at(Run::Reference).median();
        for (Run run : {Run::Apply, Run::ApplyNoBackup}) {
            const double ratio = server->runs.at(run).median() / reference;
            out << "  server, " << runName(server->engine, run).toStdString() << ": "
                << number(ratio, 2).toStdString()
                << "x the psql session (at most 1.0x): " << verdict(ratio <= 1.0) << '\n';
        }
        const double plan = server->runs.at(Run::Plan).median();
        out << "  server, plan --all: " << number(plan, 2).toStdString()
            << " s (under 5 s): " << verdict(plan < 5) << '\n';
    }
}

// ms per data set against the estate's size, log-log: for each engine ours
// (with and without backups, and the plan) against the reference, dashed.
void writeEstatePlot(const std::vector<EstateTimes>& estates, const QString& folder,
                     std::ostream& out) {
    const QList<Run> runs{Run::Apply, Run::ApplyNoBackup, Run::Plan, Run::Reference};
    QStringList curves;
    QStringList scripts;
    for (const QString& engine : {QStringLiteral("files"), QStringLiteral("server")}) {
        QString data = QStringLiteral("# data sets, then ms per data set: apply --all, apply --all "
                                      "--no-backup, plan --all, %1\n")
                           .arg(runName(engine, Run::Reference));
        int rows = 0;
        for (const EstateTimes& estate : estates) {
            if (estate.engine != engine)
                continue;
            data += QString::number(estate.dataSets);
            for (Run run : runs)
                data += u' ' + QString::number(
                                   1000 * estate.runs.at(run).median() / estate.dataSets, 'f', 3);
            data += u'\n';
            ++rows;
        }
        if (rows == 0)
            continue;
        const QString file = QStringLiteral("estate-%1.dat").arg(engine);
        writeText(QDir(folder).filePath(file), data.toUtf8());
        const char* colour = engine == u"files" ? "#1f77b4" : "#d62728";
        const QList<std::pair<int, int>> styles{{1, 7}, {1, 5}, {3, 9}, {2, 6}}; // dash, point
        for (int k = 0; k < runs.size(); ++k)
            curves.append(QStringLiteral("'%1' using 1:%2 with linespoints lw 2 dt %3 pt %4 "
                                         "lc rgb '%5' title '%6: %7'")
                              .arg(file)
                              .arg(k + 2)
                              .arg(styles.at(k).first)
                              .arg(styles.at(k).second)
                              .arg(QLatin1String(colour), engine, runName(engine, runs.at(k))));
    }
    if (curves.isEmpty())
        return;
    QStringList lines = plotHeader(
        QStringLiteral("estate"),
        QStringLiteral("The command line over an estate: time per data set"),
        QStringLiteral("data sets in MWDBLIST"), QStringLiteral("ms per data set"), 5, 2000);
    lines.append(QStringLiteral("plot ") + curves.join(QStringLiteral(", \\\n     ")));
    const QString script = lines.join(u'\n') + u'\n';
    writeText(QDir(folder).filePath(QStringLiteral("estate.gp")), script.toUtf8());
    if (const QString problem = runGnuplot(folder, {QStringLiteral("estate.gp")});
        !problem.isEmpty())
        out << "Estate plot skipped: " << problem.toStdString() << '\n';
    else
        out << "Plot: " << QDir(folder).filePath(QStringLiteral("estate.svg")).toStdString()
            << '\n';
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
