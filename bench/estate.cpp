#include "bench/estate.h"

#include "bench/copybench.h"
#include "bench/estatereport.h"
#include "bench/estatetimes.h"
#include "bench/fixtures.h"
#include "bench/processrun.h"
#include "bench/scriptclient.h"
#include "bench/serverreference.h"
#include "bench/shellreference.h"

#include "base/product.h"
#include "demo/practicedemo.h"

#include <iostream>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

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
    Measured measured = runMeasured({cliProgram(), arguments}, true);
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
        const QString master = QDir(m_root).filePath(base::product::masterFolderName);
        copyFolderFiles(QDir(source).filePath(base::product::masterFolderName), master);
        QList<std::pair<QString, QString>> entries;
        for (int i = 0; i < dataSets; ++i) {
            m_folders.append(
                QDir(m_root).filePath(QStringLiteral("P%1").arg(i + 1, 4, 10, QLatin1Char('0'))));
            entries.append({practiceName(i), m_folders.last()});
        }
        writeDataSetList(m_root, entries);

        // The reference: one sqlite3 process per data set, in its folder,
        // from one script that makes the whole change (the report file
        // too), JOBS of them at once, as an administrator would run it with
        // xargs -P.
        writeScript(QDir(m_root).filePath(QStringLiteral("copy.sql")),
                    shellCopyScript(QStringLiteral("."), master, shippedReport()));
        QFile list(QDir(m_root).filePath(QStringLiteral("data-sets.txt")));
        if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            list.write((m_folders.join(u'\n') + u'\n').toLocal8Bit()) < 0)
            throw std::runtime_error("Cannot write " + list.fileName().toStdString());
        writeScript(
            QDir(m_root).filePath(QStringLiteral("estate.sh")),
            QStringLiteral(
                "# The Copy's changes by the sqlite3 shell, one process per data set of\n"
                "# data-sets.txt, JOBS of them at once: sh estate.sh JOBS\n"
                "set -e\n"
                "cd \"$(dirname \"$0\")\"\n"
                "exec xargs -d '\\n' -P \"${1:-1}\" -I '{}' sqlite3 -batch -bail -cmd \".cd '{}'\" "
                "'{}/.main.db' \".read '$PWD/copy.sql'\" < data-sets.txt\n"));
    }

    QString root() const { return m_root; }

    // Every data set as the source's plain practice holds it, on disk.
    void reset() const {
        const QString reports = QDir(m_plain).filePath(base::product::reportFolderName);
        for (const QString& folder : m_folders) {
            QDir(folder).removeRecursively();
            copyFolderFiles(m_plain, folder);
            copyFolderFiles(reports, QDir(folder).filePath(base::product::reportFolderName));
        }
        ::sync();
    }

    // The reference, that many sqlite3 processes at once.
    Measured runShell(int jobs) const {
        return runMeasured(
            {QStringLiteral("sh"),
             {QDir(m_root).filePath(QStringLiteral("estate.sh")), QString::number(jobs)}});
    }

private:
    QString m_root;
    QString m_plain;
    QStringList m_folders;
};

// Keeps the run's figures, and shows them as the bench goes.
void record(EstateTimes& times, Run run, const Measured& measured) {
    times.runs[run].add(measured);
    std::cerr << "  " << runName(times, run).toStdString() << ": " << measured.seconds << " s, "
              << measured.cpuSeconds << " CPU s\n";
}

// The serial references run only up to this size: beyond it one data set
// at a time takes minutes a round.
constexpr int serialUpTo = 1000;

EstateTimes timeFilesEstate(Fixtures& fixtures, int dataSets, int rounds) {
    const FilesEstate estate(fixtures, dataSets);
    // The program's default --jobs on files: a worker per core, no more
    // than there are data sets.
    EstateTimes times{
        QStringLiteral("files"), dataSets, std::min(QThread::idealThreadCount(), dataSets), {}};
    // Every kind once in each round, so that a slower spell of the machine
    // falls on all of them alike.
    for (int round = 0; round < rounds; ++round) {
        estate.reset();
        record(
            times, Run::Plan,
            runMeasured({cliProgram(), cliArguments(QStringLiteral("plan"), estate.root())}, true));
        record(times, Run::Apply, runApply(estate.root(), true));
        estate.reset();
        record(times, Run::ApplyNoBackup, runApply(estate.root(), false));
        estate.reset();
        record(times, Run::Reference, estate.runShell(times.workers));
        if (dataSets <= serialUpTo) {
            estate.reset();
            record(times, Run::SerialReference, estate.runShell(1));
        }
    }
    return times;
}

EstateTimes timeServerEstate(Fixtures& fixtures, int dataSets, int rounds) {
    BenchServer& server = sharedServer();
    const QString scripts = fixtures.workFolder(QStringLiteral("estate-server-%1").arg(dataSets));
    // The program's default pool on a server.
    EstateTimes times{QStringLiteral("server"), dataSets, std::min(8, dataSets), {}};
    for (int round = 0; round < rounds; ++round) {
        QString root = server.freshEstate(dataSets, scripts);
        record(times, Run::Plan,
               runMeasured({cliProgram(), cliArguments(QStringLiteral("plan"), root)}, true));
        record(times, Run::Apply, runApply(root, true));
        root = server.freshEstate(dataSets, scripts);
        record(times, Run::ApplyNoBackup, runApply(root, false));
        server.freshEstate(dataSets, scripts);
        record(times, Run::Reference, server.runPsqlEstate(dataSets, scripts, times.workers));
        if (dataSets <= serialUpTo) {
            server.freshEstate(dataSets, scripts);
            record(times, Run::SerialReference, server.runPsqlEstate(dataSets, scripts, 1));
        }
    }
    return times;
}

} // namespace

bool runEstateBenchmark(Fixtures& fixtures, const QString& resultsFolder, std::ostream& out,
                        bool onFiles, bool onServer) {
    std::vector<EstateTimes> estates;
    bool finished = true;
    // Data sets and rounds.
    const std::vector<std::pair<int, int>> filesEstates{{10, 5}, {100, 5}, {1000, 3}, {10000, 2}};
    const std::vector<std::pair<int, int>> serverEstates{{100, 3}, {1000, 3}, {5000, 2}};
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
