#include "filebackup.h"

#include "backupmanifest.h"
#include "copyobjects.h"
#include "dictionary.h"
#include "engineerror.h"
#include "enginefile.h"
#include "login.h"
#include "reportfile.h"
#include "sqlitebackup.h"

#include <optional>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <vector>

namespace {

using practice::EngineFile;

// Where the report file lies in a data set folder.
const QString reportRelative = product::reportFolderName + u'/' + product::reportFile;

// Copies the file `from` over the file `to` in one step (see SqliteBackup).
void copyDatabase(const EngineFile& from, const EngineFile& to, const QString& object) {
    practice::SqliteBackup(from.handle(), to.handle(), object).run();
}

// The files of the tables a Copy changes, relative to the data set folder.
QStringList tableFiles(const practice::Location& dataSet, product::ScreenType screenType) {
    const QStringList tables{product::screenHeaders, product::screenDetails,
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

void writeManifest(const QString& backupFolder, const BackupManifest& manifest) {
    QSaveFile file(QDir(backupFolder).filePath(BackupManifest::fileName));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(manifest.toJson()).toJson()) < 0 || !file.commit())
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
    BackupManifest manifest;
    manifest.dataSet = dataSetName;
    manifest.dataPath = folder;
    manifest.dictionary = destinationPath(dataSet).isDictionary();
    manifest.created = QDateTime::currentDateTime().toString(Qt::ISODate);
    for (const QString& file : files) {
        const QString original = QDir(folder).filePath(file);
        const EngineFile from(original, EngineFile::Mode::Read);
        const EngineFile to(QDir(backupFolder).filePath(file), EngineFile::Mode::Create);
        copyDatabase(from, to, original);
        manifest.tables.append({file, original});
        writeManifest(backupFolder, manifest);
    }
    const QString report = reportTargetFile(dataSet);
    const bool reportExisted = QFileInfo(report).isFile() && !QFileInfo(report).isSymLink();
    if (reportExisted) {
        QFile source(report);
        if (!source.open(QIODevice::ReadOnly) ||
            !writeFile(QDir(backupFolder).filePath(product::reportFile), source.readAll()))
            throw practice::EngineError(QStringLiteral("Cannot back up the report file."), report);
    }
    manifest.report = BackupManifest::Report{reportRelative, report, reportExisted};
    writeManifest(backupFolder, manifest);
}

RestoreResult restoreBackup(const QString& backupFolder) {
    RestoreResult result;
    result.report = QStringLiteral("unchanged");
    const QFileInfo where(backupFolder);
    QFile file(QDir(backupFolder).filePath(BackupManifest::fileName));
    if (!where.isDir() || !file.open(QIODevice::ReadOnly)) {
        result.message = QStringLiteral("Not a backup folder: %1 holds no %2.")
                             .arg(backupFolder, BackupManifest::fileName);
        return result;
    }
    const BackupManifest manifest =
        BackupManifest::fromJson(QJsonDocument::fromJson(file.readAll()).object());
    result.dataSetName = manifest.dataSet;
    result.dictionary = manifest.dictionary;
    // The data set is where the backup lies, <folder>/Backup/<backup>, even
    // when the installation has moved since.
    const QDir backupDir(where.absoluteFilePath());
    const QString parent = QFileInfo(backupDir.absolutePath()).dir().dirName();
    result.folder = QDir::cleanPath(backupDir.absoluteFilePath(QStringLiteral("../..")));
    if (!manifest.isOwn() || parent.compare(QLatin1String("Backup"), Qt::CaseInsensitive) != 0) {
        result.message =
            QStringLiteral("Not a backup folder of copy-custom-data-cli: %1").arg(backupFolder);
        return result;
    }

    QStringList files;
    for (const BackupManifest::Table& table : manifest.tables) {
        const QString& name = table.file;
        if (!plainRelative(name) || !QFileInfo(backupDir.filePath(name)).isFile()) {
            result.message =
                QStringLiteral("The backup's manifest names a file it does not hold: %1").arg(name);
            return result;
        }
        files << name;
    }
    const QString reportTarget = QDir(result.folder).filePath(reportRelative);
    const bool reportExisted = manifest.report && manifest.report->existed;

    // Every target is tried first, with no wait: while another program holds
    // a write lock on one of them nothing is changed.
    for (const QString& name : std::as_const(files)) {
        const QString target = QDir(result.folder).filePath(name);
        std::optional<EngineFile> probe;
        try {
            probe.emplace(target, EngineFile::Mode::Write, 0);
        } catch (const practice::EngineError& error) {
            result.message = error.text() + QStringLiteral(" Nothing was restored.");
            return result;
        }
        // Closing the probe ends the transaction it began.
        try {
            probe->exec(QStringLiteral("BEGIN IMMEDIATE"));
        } catch (const practice::EngineError&) {
            result.message = QStringLiteral("%1 is in use by another program; nothing was "
                                            "restored. Try again when it is free.")
                                 .arg(target);
            return result;
        }
    }

    // What each target holds now, kept in memory, so that a failure part-way
    // can put back the ones already restored.
    struct Restored {
        QString target;
        EngineFile now;
    };
    std::vector<Restored> done;
    try {
        for (const QString& name : std::as_const(files)) {
            const QString target = QDir(result.folder).filePath(name);
            const EngineFile to(target, EngineFile::Mode::Write);
            EngineFile now(QStringLiteral(":memory:"), EngineFile::Mode::Create);
            copyDatabase(to, now, target);
            const EngineFile from(backupDir.filePath(name), EngineFile::Mode::Read);
            copyDatabase(from, to, target);
            done.push_back({target, std::move(now)});
            result.restored << name;
        }
    } catch (const practice::EngineError& error) {
        for (const Restored& restored : done) {
            try {
                const EngineFile to(restored.target, EngineFile::Mode::Write);
                copyDatabase(restored.now, to, restored.target);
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
        QFile saved(backupDir.filePath(product::reportFile));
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
