// A test-only program that plays the other side for the reliability tests:
//
//   copyrunner copy SOURCE DEST [--count | --stop-at N | --pause-at N]
//     Copies the "Halvorstream UB" case screen from the master folder SOURCE
//     into the data set folder DEST, as the Copy command does from its header
//     lookup on (an installed screen replaced), and prints
//     "outcome: completed" or "failure: TEXT". --count also prints how many
//     writes, syncs, truncates and deletes the copy made in DEST and how long
//     it took; --stop-at N stops dead before the N-th of them, for the test
//     to kill it there. --pause-at N (for a folder on a server too) prints
//     "paused at row R of ROWS" at the N-th report of the copy's progress and
//     waits there for a line on its input, for the test to kill it or to end
//     its server connection meanwhile.
//   copyrunner restore BACKUP [--count | --stop-at N | --pause-at N]
//     Restores the backup BACKUP (a backup folder, or a backup schema's
//     server path) as copy-custom-data-cli restore does, and prints
//     "outcome: restored" or "failure: TEXT". --count and --stop-at N count
//     the writes in the data folder that holds the backup, as for copy;
//     --pause-at N prints "paused at table T" before the N-th table is put
//     back and waits there for a line on its input.
//   copyrunner lock FILE
//     Holds a write transaction on the table file FILE until a line (or the
//     end) arrives on its input.
//   copyrunner hold DATASET [--for-ms N]
//     Holds the lock of the data set DATASET (a data folder, or a schema's
//     server path), as a Copy or a restore does, and prints "held"; lets it
//     go when a line arrives on its input, or after N milliseconds, and
//     prints "released".

#include "backup/backups.h"
#include "base/product.h"
#include "copy/copyobjects.h"
#include "copy/copyworkflow.h"
#include "engine/datasetlock.h"
#include "engine/login.h"
#include "tests/support/faultvfs.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <sqlite3.h>
#include <unistd.h>

namespace {

int stopAt = 0;
int pauseAt = 0;

void stopHook(int operation) {
    if (operation != stopAt)
        return;
    std::printf("stopped at operation %d\n", operation);
    std::fflush(stdout);
    for (;;)
        pause();
}

// Reports of the copy's progress, counted; the pauseAt-th waits for a line.
void pauseHook(int row, int rows) {
    static int reports = 0;
    if (++reports != pauseAt)
        return;
    std::printf("paused at row %d of %d\n", row, rows);
    std::fflush(stdout);
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
}

// Counts the writes in FOLDER, and stops at the one asked for.
void watchFolder(const QString& folder) {
    const QByteArray watched = QFile::encodeName(QFileInfo(folder).canonicalFilePath() + u'/');
    faultvfs_watch(watched.constData());
    faultvfs_arm(0, FAULT_ANY, SQLITE_OK, 0);
    if (stopAt > 0)
        faultvfs_set_hook(stopHook);
}

int runCopy(const QString& source, const QString& destination, bool count) {
    // A server's tables are no files to watch.
    if (!engine::Location::parse(destination).isServer())
        watchFolder(destination);

    copy::CopyObjects db;
    db.connSource.setPath(source);
    db.connDestination.setPath(destination);
    copy::CopyHooks hooks;
    if (pauseAt > 0)
        hooks.rows = pauseHook;
    hooks.replaceScreen = [] { return true; };
    copy::CopyWorkflow workflow(db, hooks);
    std::printf("copying\n");
    std::fflush(stdout);
    const auto started = std::chrono::steady_clock::now();
    try {
        const copy::CopyOutcome outcome = workflow.installScreen(
            {base::product::ScreenType::Case, base::product::institutionalUb});
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - started);
        if (count)
            std::printf("operations: %d\nmicroseconds: %lld\n", faultvfs_seen(),
                        static_cast<long long>(took.count()));
        std::printf("outcome: %s\n",
                    outcome == copy::CopyOutcome::Completed ? "completed" : "refused");
        return outcome == copy::CopyOutcome::Completed ? 0 : 1;
    } catch (const std::exception& e) {
        std::printf("failure: %s\n", e.what());
        return 1;
    }
}

int runRestore(const QString& backup, bool count) {
    const engine::Location path = engine::Location::parse(backup);
    // The data folder that holds <data folder>/Backup/<backup>.
    if (!path.isServer())
        watchFolder(QDir(backup).filePath(QStringLiteral("../..")));
    backup::RestoreOptions options;
    int tables = 0;
    if (pauseAt > 0) {
        options.restoring = [&tables](const QString& table) {
            if (++tables != pauseAt)
                return;
            std::printf("paused at table %s\n", qPrintable(table));
            std::fflush(stdout);
            char line[16];
            (void)std::fgets(line, sizeof line, stdin);
        };
    }
    std::printf("restoring\n");
    std::fflush(stdout);
    const backup::RestoreResult result = backup::restoreBackup(path, options);
    if (count)
        std::printf("operations: %d\n", faultvfs_seen());
    if (!result.ok) {
        std::printf("failure: %s\n", qPrintable(result.message));
        return 1;
    }
    std::printf("outcome: restored\n");
    return 0;
}

int holdLock(const QString& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::printf("failure: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::printf("released\n");
    return 0;
}

int holdDataSet(const QString& dataSet, int forMs) {
    engine::Connection connection;
    connection.setLoginProvider(&engine::loginFromSettings);
    connection.setPath(dataSet);
    try {
        engine::DataSetLock lock = engine::DataSetLock::take(connection);
        std::printf("held\n");
        std::fflush(stdout);
        if (forMs > 0) {
            QThread::msleep(forMs);
        } else {
            char line[16];
            (void)std::fgets(line, sizeof line, stdin);
        }
    } catch (const std::exception& e) {
        std::printf("failure: %s\n", e.what());
        return 1;
    }
    std::printf("released\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (faultvfs_install() != SQLITE_OK)
        return 2;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("lock"))
        return holdLock(args[1]);
    if (args.size() >= 2 && args[0] == QLatin1String("hold")) {
        if (args.size() == 2)
            return holdDataSet(args[1], 0);
        if (args.size() == 4 && args[2] == QLatin1String("--for-ms"))
            return holdDataSet(args[1], args[3].toInt());
        return 2;
    }
    if (args.size() >= 3 && args[0] == QLatin1String("copy")) {
        bool count = false;
        if (args.size() == 4 && args[3] == QLatin1String("--count"))
            count = true;
        else if (args.size() == 5 && args[3] == QLatin1String("--stop-at"))
            stopAt = args[4].toInt();
        else if (args.size() == 5 && args[3] == QLatin1String("--pause-at"))
            pauseAt = args[4].toInt();
        else if (args.size() != 3)
            return 2;
        return runCopy(args[1], args[2], count);
    }
    if (args.size() >= 2 && args[0] == QLatin1String("restore")) {
        bool count = false;
        if (args.size() == 3 && args[2] == QLatin1String("--count"))
            count = true;
        else if (args.size() == 4 && args[2] == QLatin1String("--stop-at"))
            stopAt = args[3].toInt();
        else if (args.size() == 4 && args[2] == QLatin1String("--pause-at"))
            pauseAt = args[3].toInt();
        else if (args.size() != 2)
            return 2;
        return runRestore(args[1], count);
    }
    std::fprintf(stderr,
                 "usage: copyrunner copy SOURCE DEST [--count | --stop-at N | --pause-at N]\n"
                 "       copyrunner restore BACKUP [--count | --stop-at N | --pause-at N]\n"
                 "       copyrunner lock FILE\n"
                 "       copyrunner hold DATASET [--for-ms N]\n");
    return 2;
}
