/*
 * Times one Copy made by whole processes, the command line's apply against shell tools or psql,
 * and reports the figures as a table, a goal line and a plot. runProcessCopies gathers one
 * CaseTimes per table size from timeFilesCase and timeServerCase, which prepare the data set
 * before each run and check it afterwards. The printing functions and writePlot then work from
 * those times alone. The order of kinds ties together the table's rows, the data file's columns
 * and the curves' colours and markers.
 */
#include "bench/processcopy.h"

#include "bench/copybench.h"
#include "bench/estatetimes.h"
#include "bench/fixtures.h"
#include "bench/onecopy.h"
#include "bench/plots.h"
#include "bench/processrun.h"
#include "bench/scriptclient.h"
#include "bench/serverreference.h"
#include "bench/shellreference.h"

#include "base/product.h"

#include <array>
#include <iomanip>
#include <iostream>
#include <map>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// The master's screen stays small, so that the figures follow the case
// table's size alone.
constexpr int screenRows = 100;
constexpr int rounds = 5;
// writePlot's fixed x range of 500 to 2,000,000 is half the smallest size here and twice the
// largest, and printGoal stays silent below 1,000,000 rows, so both depend on this list.
const QList<int> filesCaseRows{1'000, 10'000, 100'000, 1'000'000};
const QList<int> serverCaseRows{1'000, 10'000, 100'000};

enum class Kind { Apply, ApplyNoBackup, Reference, BackupReference };
// writePlot uses a kind's position here as the index into its colour and marker arrays and, plus
// 2, as its data column; the header line it writes names the columns in this order too. A new or
// moved kind needs all of them changed.
const QList<Kind> kinds{Kind::Apply, Kind::ApplyNoBackup, Kind::Reference, Kind::BackupReference};

// The engine matters only for the plain reference, which is sqlite3 on files and psql on the
// server. The names also serve as titles in the plot's key.
QString kindName(const QString& engine, Kind kind) {
    switch (kind) {
    case Kind::Apply:
        return QStringLiteral("apply NAME");
    case Kind::ApplyNoBackup:
        return QStringLiteral("apply NAME --no-backup");
    case Kind::Reference:
        return engine == u"files" ? QStringLiteral("sqlite3 + cp") : QStringLiteral("psql -f");
    case Kind::BackupReference:
        return QStringLiteral("cp + sync + sqlite3 + cp");
    }
    return {};
}

// Whom a run of ours is timed against: the reference with the same
// guarantees, a backup or none.
Kind referenceOf(const QString& engine, Kind kind) {
    // On the server both applies are set against the same psql run, since no backup reference is
    // timed there; on files each has its own.
    return kind == Kind::Apply && engine == u"files" ? Kind::BackupReference : Kind::Reference;
}

// All runs of one engine at one table size. The map has entries only for kinds that were run,
// which is how printTable knows which rows to leave out.
struct CaseTimes {
    QString engine;
    int caseRows = 0;
    std::map<Kind, Timing> runs;

    double median(Kind kind) const {
        // find leaves the map as it is, where the index operator would add an entry. The 0 for a
        // kind without runs is what writePlot turns into a dash.
        const auto it = runs.find(kind);
        return it == runs.end() ? 0 : it->second.median();
    }
};

// The command line's apply of the bench's screen into the data set named.
Measured runApply(const QString& root, bool backup) {
    QStringList arguments{QStringLiteral("apply"),
                          QStringLiteral("--screen"),
                          QStringLiteral("ub"),
                          QStringLiteral("--type"),
                          QStringLiteral("case"),
                          QStringLiteral("--root"),
                          root};
    if (!backup)
        arguments << QStringLiteral("--no-backup");
    arguments << QStringLiteral("--") << processDataSet;
    Measured measured = runMeasured({cliProgram(), arguments});
    // A skipped Copy would end quickly and enter the median as a very good time, so it stops the
    // bench instead.
    if (measured.errors.contains(" skipped"))
        throw std::runtime_error("apply skipped the data set: it was not made afresh");
    // The test works both ways: a backup missing when asked for and one taken despite --no-backup
    // both throw, since either would file the time under the wrong kind.
    if (measured.errors.contains("backup taken") != backup)
        throw std::runtime_error("apply did not take the backup asked: " +
                                 measured.errors.toStdString());
    return measured;
}

// A root data folder with the master copy and one data set, named
// processDataSet in its MWDBLIST, whose case table holds caseRows rows.
class FilesCase {
public:
    // The initialisers run in the order the members are declared, and m_folder is built from
    // m_root, so m_root has to stay declared before it. The estate's files are copied first, then
    // the master and the data set into folders below them, and last comes the list that names the
    // data set.
    FilesCase(Fixtures& fixtures, int caseRows)
        : m_source(fixtures.dataSet(caseRows)),
          m_root(fixtures.workFolder(QStringLiteral("process-files-%1").arg(caseRows))),
          m_folder(QDir(m_root).filePath(QStringLiteral("BENCH"))), m_caseRows(caseRows) {
        copyFolderFiles(fixtures.estateSource(), m_root);
        const QString master = QDir(m_root).filePath(base::product::masterFolderName);
        copyFolderFiles(fixtures.master(screenRows), master);
        copyFolderFiles(m_source, m_folder);
        QDir(m_folder).mkpath(base::product::reportFolderName);
        writeDataSetList(m_root, {{processDataSet, m_folder}});
        // The reference's script, run by the shell in the data set's folder.
        writeScript(script(), shellCopyScript(QStringLiteral("."), master));
    }

    QString root() const { return m_root; }

    // The data set as the fixture holds it, without a backup or a report.
    void reset() const {
        // The sync at the end of this method flushes what the restoring wrote, so that the next
        // timed run, which may sync as well, does not pay for it.
        restoreFiles(m_source, m_folder, touchedFiles);
        QDir(QDir(m_folder).filePath(QStringLiteral("Backup"))).removeRecursively();
        // check takes the report file as proof that this run installed it, so one from the run
        // before must not remain.
        QFile::remove(report());
        // sqlite3 is given this path as its database and would open a file left there by an
        // earlier run.
        QFile::remove(QDir(m_folder).filePath(QStringLiteral(".main.db")));
        ::sync();
    }

    // What the Copy must have left, by whoever made it.
    void check() const {
        if (const QString problem = checkResult(m_folder, {m_caseRows, screenRows});
            !problem.isEmpty())
            throw std::runtime_error(problem.toStdString());
        // A missing file has size 0 here, so it differs from any shipped report that is not empty.
        if (QFileInfo(report()).size() != QFileInfo(shippedReport()).size())
            throw std::runtime_error("The report file was not installed");
    }

    // sqlite3 from the script, then cp of the report file, as a user types
    // them; with a backup, first the tables copied into a backup folder and
    // synced with the folders that name them (install -D is cp that makes
    // the folder).
    Measured runReference(bool backup) const {
        // The commands are only gathered here and run at the end by runInTurn, under one clock;
        // one that fails throws there, and those after it do not start.
        QList<Command> commands;
        const QString backupFolder = QStringLiteral("Backup/reference");
        if (backup) {
            QStringList copy{QStringLiteral("-m"), QStringLiteral("644"), QStringLiteral("-D"),
                             QStringLiteral("-t"), backupFolder};
            QStringList synced;
            for (const QString& file : touchedFiles) {
                copy << file;
                synced << backupFolder + u'/' + file;
            }
            // Syncing a file does not by itself secure its name, so the folders follow the files,
            // from the innermost out: the backup's own, Backup and the data set's.
            synced << backupFolder << QStringLiteral("Backup") << QStringLiteral(".");
            commands.append({QStringLiteral("install"), copy, m_folder, {}});
            commands.append({QStringLiteral("sync"), synced, m_folder, {}});
        }
        // -bail stops at the first SQL error, so that a half-done script ends as a failure; the
        // quotes around the path let it hold spaces.
        commands.append({QStringLiteral("sqlite3"),
                         {QStringLiteral("-batch"), QStringLiteral("-bail"),
                          QDir(m_folder).filePath(QStringLiteral(".main.db")),
                          QStringLiteral(".read '%1'").arg(script())},
                         m_folder,
                         {}});
        commands.append({QStringLiteral("cp"), {shippedReport(), report()}, m_folder, {}});
        return runInTurn(commands);
    }

private:
    QString script() const { return QDir(m_root).filePath(QStringLiteral("copy.sql")); }
    QString report() const {
        return QDir(m_folder).filePath(base::product::reportFolderName + u'/' +
                                       base::product::reportFile);
    }

    QString m_source;
    QString m_root;
    QString m_folder;
    int m_caseRows;
};

void record(CaseTimes& times, Kind kind, const Measured& measured) {
    times.runs[kind].add(measured);
    std::cerr << "  " << kindName(times.engine, kind).toStdString() << ": "
              << measured.seconds * 1000 << " ms\n";
}

// One folder serves all rounds, put back before each run and checked after it. The clock runs only
// inside runApply and runReference, so neither step is counted.
CaseTimes timeFilesCase(Fixtures& fixtures, int caseRows) {
    const FilesCase copyCase(fixtures, caseRows);
    CaseTimes times{QStringLiteral("files"), caseRows, {}};
    // Rounds outside, kinds inside: a slow spell of the machine then touches neighbouring kinds
    // alike instead of all the runs of one.
    for (int round = 0; round < rounds; ++round) {
        for (Kind kind : kinds) {
            copyCase.reset();
            const bool backup = kind == Kind::Apply || kind == Kind::BackupReference;
            record(times, kind,
                   kind == Kind::Apply || kind == Kind::ApplyNoBackup
                       ? runApply(copyCase.root(), backup)
                       : copyCase.runReference(backup));
            // A wrong result throws, which drops this size's times altogether, the good rounds
            // included.
            copyCase.check();
        }
    }
    return times;
}

// Works as timeFilesCase does, but with three kinds, so 15 runs a size instead of 20; freshWork
// takes the place of reset.
CaseTimes timeServerCase(Fixtures& fixtures, int caseRows) {
    BenchServer& server = sharedServer();
    const QString scripts = fixtures.workFolder(QStringLiteral("process-server-%1").arg(caseRows));
    CaseTimes times{QStringLiteral("server"), caseRows, {}};
    for (int round = 0; round < rounds; ++round) {
        for (Kind kind : {Kind::Apply, Kind::ApplyNoBackup, Kind::Reference}) {
            server.freshWork(caseRows, screenRows);
            record(times, kind,
                   kind == Kind::Reference ? server.runPsqlProcess(scripts)
                                           : runApply(server.root(), kind == Kind::Apply));
            if (const QString problem = checkResult(server.dataSet(), {caseRows, screenRows});
                !problem.isEmpty())
                throw std::runtime_error(problem.toStdString());
        }
    }
    return times;
}

void printTable(const std::vector<CaseTimes>& cases, std::ostream& out) {
    out << "\nOne Copy as whole processes, started as a user starts them (the command\n"
           "line's start, plan, report file and logins on the clock), into a data set\n"
           "whose MWCCD holds that many rows, from a master whose screen has "
        << screenRows
        << " layout\n"
           "rows. The references make the same changes: on files sqlite3 from a script,\n"
           "then cp of the report file; with a backup the tables first copied and\n"
           "synced (cp + sync); on a server psql -f, one transaction, its login\n"
           "included. Median of "
        << rounds
        << " rounds; spread = (slowest - fastest) / median; ratio =\n"
           "ours against the reference with the same backup (psql -f on a server).\n";
    // A width set with setw holds for the next output alone, while left and right stay set, so
    // each cell sets both. The widths in the header and in the rows below must match.
    const auto cell = [&out](const QString& text, int width, bool left = false) {
        out << (left ? std::left : std::right) << std::setw(width) << text.toStdString();
    };
    cell(QStringLiteral("engine"), 8, true);
    cell(QStringLiteral("MWCCD rows"), 11);
    out << "  ";
    cell(QStringLiteral("run"), 26, true);
    for (const char* head : {"ms", "spread", "ratio", "CPU ms"})
        cell(QLatin1String(head), 10);
    out << '\n';
    for (const CaseTimes& times : cases) {
        for (Kind kind : kinds) {
            const auto found = times.runs.find(kind);
            if (found == times.runs.end())
                continue;
            const Timing& timing = found->second;
            const bool ours = kind == Kind::Apply || kind == Kind::ApplyNoBackup;
            cell(times.engine, 8, true);
            cell(QLocale(QLocale::English).toString(times.caseRows), 11);
            out << "  ";
            cell(kindName(times.engine, kind), 26, true);
            cell(number(1000 * timing.median(), 1), 10);
            cell(number(100 * timing.spread(), 1) + u'%', 10);
            // A median of 90 ms against 60 ms for its reference prints 1.50; the references
            // themselves get a dash.
            cell(ours ? number(timing.median() / times.median(referenceOf(times.engine, kind)), 2)
                      : QStringLiteral("-"),
                 10);
            cell(number(1000 * timing.cpuMedian(), 1), 10);
            out << '\n';
        }
    }
}

// Looks at the files' cases only and prints nothing unless 1,000,000 rows were reached, as when
// the run stopped early or only the server was timed. Once largest is set, smallest is too, as
// both are taken from the same cases.
void printGoal(const std::vector<CaseTimes>& cases, std::ostream& out) {
    const CaseTimes* smallest = nullptr;
    const CaseTimes* largest = nullptr;
    for (const CaseTimes& times : cases) {
        if (times.engine != u"files")
            continue;
        if (!smallest || times.caseRows < smallest->caseRows)
            smallest = &times;
        if (!largest || times.caseRows > largest->caseRows)
            largest = &times;
    }
    if (!largest || largest->caseRows < 1'000'000)
        return;
    // With 120 ms against 100 ms the ratio is 1.20 and the goal is met; exactly 1.5 still counts.
    // The last figure printed is how many times longer apply takes at the largest size than at the
    // smallest.
    const double ratio = largest->median(Kind::Apply) / largest->median(Kind::BackupReference);
    out << "\nGoal: one Copy with a backup at "
        << QLocale(QLocale::English).toString(largest->caseRows).toStdString()
        << " case rows: " << number(ratio, 2).toStdString() << "x "
        << kindName(largest->engine, Kind::BackupReference).toStdString()
        << " (at most 1.5x): " << (ratio <= 1.5 ? "met" : "NOT met") << "; "
        << number(largest->median(Kind::Apply) / smallest->median(Kind::Apply), 1).toStdString()
        << "x its time at " << QLocale(QLocale::English).toString(smallest->caseRows).toStdString()
        << '\n';
}

// ms per Copy against the case table's rows, log-log: each engine's kind in
// a colour of its own, ours solid and the references dashed, the files'
// points filled and the server's open.
void writePlot(const std::vector<CaseTimes>& cases, const QString& folder, std::ostream& out) {
    const std::map<QString, std::array<const char*, 4>> colours{
        {QStringLiteral("files"), {"#1f77b4", "#ff7f0e", "#d62728", "#9467bd"}},
        {QStringLiteral("server"), {"#17becf", "#8c564b", "#e377c2", "#7f7f7f"}}};
    const std::map<QString, std::array<int, 4>> points{{QStringLiteral("files"), {7, 5, 13, 11}},
                                                       {QStringLiteral("server"), {6, 4, 12, 10}}};
    QStringList curves;
    for (const QString& engine : {QStringLiteral("files"), QStringLiteral("server")}) {
        QString data = QStringLiteral("# MWCCD rows, then ms per Copy: apply NAME, apply NAME "
                                      "--no-backup, the reference, the reference with a backup; "
                                      "- where it did not run\n");
        bool any = false;
        for (const CaseTimes& times : cases) {
            if (times.engine != engine)
                continue;
            any = true;
            data += QString::number(times.caseRows);
            for (Kind kind : kinds) {
                // The median is 0 for a kind without runs, such as the backup reference on the
                // server; the dash holds its column, so that each row has the same number of them.
                const double seconds = times.median(kind);
                data += u' ' + (seconds > 0 ? QString::number(1000 * seconds, 'f', 3)
                                            : QStringLiteral("-"));
            }
            data += u'\n';
        }
        if (!any)
            continue;
        const QString file = QStringLiteral("bench-processes-%1.dat").arg(engine);
        writeText(QDir(folder).filePath(file), data.toUtf8());
        for (int k = 0; k < kinds.size(); ++k) {
            if (engine == u"server" && kinds.at(k) == Kind::BackupReference)
                continue;
            // Column 1 holds the rows, so kind k is in column k + 2: the plain reference, at k =
            // 2, is read from column 4.
            curves.append(
                QStringLiteral("'%1' using 1:%2 with linespoints lw 2 dt %3 pt %4 "
                               "lc rgb '%5' title '%6: %7'")
                    .arg(file)
                    .arg(k + 2)
                    .arg(kinds.at(k) == Kind::Reference || kinds.at(k) == Kind::BackupReference ? 2
                                                                                                : 1)
                    .arg(points.at(engine).at(k))
                    .arg(QLatin1String(colours.at(engine).at(k)), engine,
                         kindName(engine, kinds.at(k))));
        }
    }
    if (curves.isEmpty())
        return;
    QStringList lines =
        plotHeader(QStringLiteral("bench-processes"),
                   QStringLiteral("One Copy as whole processes, ours and the references"),
                   QStringLiteral("rows in MWCCD, the case table"), QStringLiteral("ms per Copy"),
                   500, 2'000'000);
    lines.append(QStringLiteral("set datafile missing '-'"));
    lines.append(QStringLiteral("plot ") + curves.join(QStringLiteral(", \\\n     ")));
    writeText(QDir(folder).filePath(QStringLiteral("bench-processes.gp")),
              (lines.join(u'\n') + u'\n').toUtf8());
    // The script names its data files and its SVG without a path, so gnuplot has to run in this
    // folder.
    if (const QString problem = runGnuplot(folder, {QStringLiteral("bench-processes.gp")});
        !problem.isEmpty())
        out << "Plot skipped: " << problem.toStdString() << '\n';
    else
        out << "Plot: "
            << QDir(folder).filePath(QStringLiteral("bench-processes.svg")).toStdString() << '\n';
}

} // namespace

// A run that fails ends the timing, but the sizes finished before it are still printed, written
// and plotted. Trouble while writing the results is told on out and does not change what is
// returned.
bool runProcessCopies(Fixtures& fixtures, const QString& resultsFolder, std::ostream& out,
                      bool onFiles, bool onServer) {
    std::vector<CaseTimes> cases;
    bool finished = true;
    // One try holds both loops, so a failure on files also leaves the server's sizes untimed.
    try {
        for (int caseRows : filesCaseRows) {
            if (!onFiles)
                break;
            std::cerr << "one Copy as processes on files: " << caseRows << " case rows\n";
            cases.push_back(timeFilesCase(fixtures, caseRows));
        }
        for (int caseRows : serverCaseRows) {
            if (!onServer)
                break;
            std::cerr << "one Copy as processes on the server: " << caseRows << " case rows\n";
            cases.push_back(timeServerCase(fixtures, caseRows));
        }
    } catch (const std::exception& error) {
        out << "\nThe single Copies as processes stopped: " << error.what() << '\n';
        finished = false;
    }
    std::ostringstream text;
    printTable(cases, text);
    printGoal(cases, text);
    out << text.str();
    try {
        QDir().mkpath(resultsFolder);
        writeText(QDir(resultsFolder).filePath(QStringLiteral("processes.txt")),
                  QByteArray::fromStdString(text.str()));
        out << "(also in "
            << QDir(resultsFolder).filePath(QStringLiteral("processes.txt")).toStdString() << ")\n";
        writePlot(cases, resultsFolder, out);
    } catch (const std::runtime_error& error) {
        out << "Results not written: " << error.what() << '\n';
    }
    return finished;
}

} // namespace bench
