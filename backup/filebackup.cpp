#include "filebackup.h"

#include "copyobjects.h"
#include "dictionary.h"
#include "engineerror.h"
#include "enginefile.h"
#include "login.h"
#include "reportfile.h"

#include <memory>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <sqlite3.h>
#include <vector>

namespace {

const QString manifestName = QStringLiteral("manifest.json");
const QString manifestFormat = QStringLiteral("copy-custom-data-backup 1");
const QString reportRelative = QStringLiteral("UReports/QF1ub04.mre");
constexpr int busyTimeoutMs = 5000;

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

Db openFile(const QString& file, int flags, int timeoutMs) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &raw,
                                   flags | SQLITE_OPEN_NOMUTEX, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK)
        throw practice::EngineError(
            QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)), file, rc);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, timeoutMs);
    return db;
}

// Copies database `from` over database `to` in one step: a consistent read
// of the one, one write transaction on the other.
void copyDatabase(sqlite3* from, sqlite3* to, const QString& object) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        throw practice::EngineError(QString::fromUtf8(sqlite3_errmsg(to)), object,
                                    sqlite3_extended_errcode(to));
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) {
        const bool busy = step == SQLITE_BUSY || step == SQLITE_LOCKED;
        throw practice::EngineError(busy ? QStringLiteral("The table is locked by another program.")
                                         : QString::fromUtf8(sqlite3_errstr(step)),
                                    object, step);
    }
    if (finish != SQLITE_OK)
        throw practice::EngineError(QString::fromUtf8(sqlite3_errmsg(to)), object, finish);
}

// The files of the tables a Copy changes, relative to the data set folder.
QStringList tableFiles(const practice::Location& dataSet, product::ScreenType screenType) {
    const QStringList tables{QStringLiteral("MWSCR"), QStringLiteral("MWSCD"),
                             product::customDataTable(screenType)};
    const QString& folder = dataSet.path();
    const practice::Location connectionPath = destinationPath(dataSet);
    QMap<QString, QString> dictionary;
    const bool isDictionary = connectionPath.isDictionary();
    if (isDictionary)
        dictionary = practice::readDictionary(connectionPath.path(), practice::practiceLogin());
    QStringList files;
    for (const QString& table : tables) {
        const QString fileName =
            isDictionary ? dictionary.value(table) : table + QStringLiteral(".ADT");
        const QString file =
            fileName.isEmpty() ? QString() : practice::findFileInFolder(folder, fileName);
        // A table the data set lacks is not changed by the Copy either.
        if (!file.isEmpty())
            files << QFileInfo(file).fileName();
    }
    return files;
}

QString newBackupFolder(const QString& folder) {
    const QString base = QDir(folder).filePath(
        QStringLiteral("Backup/copy-custom-data-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = base + QStringLiteral("-%1").arg(n);
    if (!QDir().mkpath(candidate))
        throw practice::EngineError(QStringLiteral("Cannot create the backup folder."), candidate);
    return candidate;
}

void writeManifest(const QString& backupFolder, const QJsonObject& manifest) {
    QSaveFile file(QDir(backupFolder).filePath(manifestName));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(manifest).toJson()) < 0 ||
        !file.commit())
        throw practice::EngineError(QStringLiteral("Cannot write the backup's manifest."),
                                    file.fileName());
}

// A manifest entry names a file of the data set folder, nothing outside it.
bool plainRelative(const QString& path) {
    return !path.isEmpty() && QDir::isRelativePath(path) &&
           !path.split(u'/').contains(QStringLiteral("..")) && !path.contains(u'\\');
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

void takeBackup(const QString& dataSetName, const practice::Location& dataSet,
                product::ScreenType screenType, QString& backupFolder) {
    const QString& folder = dataSet.path();
    // Never made here: a Backup folder would bring a missing data folder into being.
    if (!QFileInfo(folder).isDir())
        throw practice::EngineError(QStringLiteral("The data folder does not exist."), folder);
    const QStringList files = tableFiles(dataSet, screenType);
    // A folder without them is no data set: the Copy fails there, writing nothing.
    if (files.isEmpty())
        throw practice::EngineError(
            QStringLiteral("The folder holds none of the tables a Copy changes."), folder);
    backupFolder = newBackupFolder(folder);
    QJsonObject manifest{
        {QStringLiteral("format"), manifestFormat},
        {QStringLiteral("dataSet"), dataSetName},
        {QStringLiteral("dataPath"), folder},
        {QStringLiteral("dictionary"), destinationPath(dataSet).isDictionary()},
        {QStringLiteral("created"), QDateTime::currentDateTime().toString(Qt::ISODate)},
        {QStringLiteral("tables"), QJsonArray()}};
    QJsonArray tables;
    for (const QString& file : files) {
        const QString original = QDir(folder).filePath(file);
        const Db from = openFile(original, SQLITE_OPEN_READONLY, busyTimeoutMs);
        const Db to = openFile(QDir(backupFolder).filePath(file),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busyTimeoutMs);
        copyDatabase(from.get(), to.get(), original);
        tables.append(
            QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("original"), original}});
        manifest[QStringLiteral("tables")] = tables;
        writeManifest(backupFolder, manifest);
    }
    const QString report = reportTargetFile(dataSet);
    const bool reportExisted = QFileInfo(report).isFile() && !QFileInfo(report).isSymLink();
    if (reportExisted) {
        QFile source(report);
        if (!source.open(QIODevice::ReadOnly) ||
            !writeFile(QDir(backupFolder).filePath(QStringLiteral("QF1ub04.mre")),
                       source.readAll()))
            throw practice::EngineError(QStringLiteral("Cannot back up the report file."), report);
    }
    manifest[QStringLiteral("report")] = QJsonObject{{QStringLiteral("file"), reportRelative},
                                                     {QStringLiteral("original"), report},
                                                     {QStringLiteral("existed"), reportExisted}};
    writeManifest(backupFolder, manifest);
}

RestoreResult restoreBackup(const QString& backupFolder) {
    RestoreResult result;
    result.report = QStringLiteral("unchanged");
    const QFileInfo where(backupFolder);
    QFile file(QDir(backupFolder).filePath(manifestName));
    if (!where.isDir() || !file.open(QIODevice::ReadOnly)) {
        result.message =
            QStringLiteral("Not a backup folder: %1 holds no %2.").arg(backupFolder, manifestName);
        return result;
    }
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    result.dataSetName = manifest.value(QStringLiteral("dataSet")).toString();
    result.dictionary = manifest.value(QStringLiteral("dictionary")).toBool();
    // The data set is where the backup lies, <folder>/Backup/<backup>, even
    // when the installation has moved since.
    const QDir backupDir(where.absoluteFilePath());
    const QString parent = QFileInfo(backupDir.absolutePath()).dir().dirName();
    result.folder = QDir::cleanPath(backupDir.absoluteFilePath(QStringLiteral("../..")));
    if (manifest.value(QStringLiteral("format")).toString() != manifestFormat ||
        parent.compare(QLatin1String("Backup"), Qt::CaseInsensitive) != 0) {
        result.message =
            QStringLiteral("Not a backup folder of copy-custom-data-cli: %1").arg(backupFolder);
        return result;
    }

    QStringList files;
    for (const QJsonValue& entry : manifest.value(QStringLiteral("tables")).toArray()) {
        const QString name = entry.toObject().value(QStringLiteral("file")).toString();
        if (!plainRelative(name) || !QFileInfo(backupDir.filePath(name)).isFile()) {
            result.message =
                QStringLiteral("The backup's manifest names a file it does not hold: %1").arg(name);
            return result;
        }
        files << name;
    }
    const QJsonObject report = manifest.value(QStringLiteral("report")).toObject();
    const QString reportTarget = QDir(result.folder).filePath(reportRelative);
    const bool reportExisted = report.value(QStringLiteral("existed")).toBool();

    // Every target is tried first, with no wait: while another program holds
    // a write lock on one of them nothing is changed.
    for (const QString& name : std::as_const(files)) {
        const QString target = QDir(result.folder).filePath(name);
        try {
            const Db probe = openFile(target, SQLITE_OPEN_READWRITE, 0);
            if (sqlite3_exec(probe.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) !=
                SQLITE_OK) {
                result.message =
                    QStringLiteral("%1 is in use by another program; nothing was restored. "
                                   "Try again when it is free.")
                        .arg(target);
                return result;
            }
            sqlite3_exec(probe.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        } catch (const practice::EngineError& error) {
            result.message = error.text() + QStringLiteral(" Nothing was restored.");
            return result;
        }
    }

    // What each target holds now, kept in memory, so that a failure part-way
    // can put back the ones already restored.
    struct Restored {
        QString target;
        Db now;
    };
    std::vector<Restored> done;
    try {
        for (const QString& name : std::as_const(files)) {
            const QString target = QDir(result.folder).filePath(name);
            Db to = openFile(target, SQLITE_OPEN_READWRITE, busyTimeoutMs);
            Db now = openFile(QStringLiteral(":memory:"),
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busyTimeoutMs);
            copyDatabase(to.get(), now.get(), target);
            const Db from = openFile(backupDir.filePath(name), SQLITE_OPEN_READONLY, busyTimeoutMs);
            copyDatabase(from.get(), to.get(), target);
            done.push_back({target, std::move(now)});
            result.restored << name;
        }
    } catch (const practice::EngineError& error) {
        for (Restored& restored : done) {
            try {
                const Db to = openFile(restored.target, SQLITE_OPEN_READWRITE, busyTimeoutMs);
                copyDatabase(restored.now.get(), to.get(), restored.target);
            } catch (const practice::EngineError&) {
                // Reported below: the message says what was restored.
                continue;
            }
            result.restored.removeOne(QFileInfo(restored.target).fileName());
        }
        result.message = error.text() + (result.restored.isEmpty()
                                             ? QStringLiteral(" Nothing was restored.")
                                             : QStringLiteral(" Could not undo: ") +
                                                   result.restored.join(QStringLiteral(", ")));
        return result;
    }

    if (reportExisted) {
        QFile saved(backupDir.filePath(QStringLiteral("QF1ub04.mre")));
        if (!saved.open(QIODevice::ReadOnly) || !writeFile(reportTarget, saved.readAll())) {
            result.message = QStringLiteral("The tables were restored; the report file could not "
                                            "be written: %1")
                                 .arg(reportTarget);
            return result;
        }
        result.report = QStringLiteral("restored");
    } else if (QFileInfo(reportTarget).isFile() && !QFileInfo(reportTarget).isSymLink()) {
        if (!QFile::remove(reportTarget)) {
            result.message = QStringLiteral("The tables were restored; the report file could not "
                                            "be removed: %1")
                                 .arg(reportTarget);
            return result;
        }
        result.report = QStringLiteral("removed");
    }
    result.ok = true;
    result.message = QStringLiteral("Restored.");
    return result;
}
