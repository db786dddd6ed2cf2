#include "backup/filebackup.h"

#include "backup/backupfolder.h"
#include "base/folderhandle.h"
#include "base/product.h"
#include "copy/copyobjects.h"
#include "copy/reportfile.h"
#include "engine/backend.h"
#include "engine/connection.h"
#include "engine/engineerror.h"
#include "engine/login.h"
#include "engine/tablefiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace backup {

namespace {

using engine::EngineError;

engine::TableFiles& filesOf(engine::Connection& connection) {
    engine::TableFiles* files = connection.backend().files();
    if (!files)
        throw engine::EngineError(QStringLiteral("Not a data set of files."), connection.path());
    return *files;
}

// Whether the data set holds any of the tables a Copy of the screen type
// changes: the files in its folder, or its dictionary's entries, read with
// the login (a wrong one fails here, before anything is changed).
bool holdsCopiedTables(const engine::Location& dataSet, base::product::ScreenType screenType) {
    const engine::Location connectionPath = copy::destinationPath(dataSet);
    QMap<QString, QString> dictionary;
    if (connectionPath.isDictionary())
        dictionary =
            engine::TableFiles::dictionaryTables(connectionPath.path(), engine::practiceLogin());
    for (const QString& table : {base::product::screenHeaders, base::product::screenDetails,
                                 base::product::customDataTable(screenType)}) {
        const QString fileName = connectionPath.isDictionary()
                                     ? dictionary.value(table)
                                     : base::product::tableFileName(table);
        if (!fileName.isEmpty() &&
            !engine::TableFiles::findFile(dataSet.folderPath(), fileName).isEmpty())
            return true;
    }
    return false;
}

} // namespace

FileBackup::FileBackup(const QString& dataSetName, const engine::Location& dataSet,
                       base::product::ScreenType screenType, const BackupCause& cause)
    // A data set named by its dictionary is its dictionary's folder.
    : m_dataFolder(dataSet.folderPath()) {
    // Never made here: a Backup folder would bring a missing data folder into being.
    if (!QFileInfo(m_dataFolder).isDir())
        throw engine::EngineError(QStringLiteral("The data folder does not exist."), m_dataFolder);
    // A folder without them is no data set: the Copy fails there, writing nothing.
    if (!holdsCopiedTables(dataSet, screenType))
        throw engine::EngineError(
            QStringLiteral("The folder holds none of the tables a Copy changes."), m_dataFolder);
    // What it keeps is the data set as it stands: a commit a killed writer
    // left half made (a restore's report file not yet in place) is finished
    // first, as the Copy's own first write would.
    m_leftAlone = engine::Backend::completeInterruptedCommits(dataSet);
    m_manifest.dataSet = dataSetName;
    m_manifest.dataPath = m_dataFolder;
    m_manifest.realFolder = QFileInfo(m_dataFolder).canonicalFilePath();
    m_manifest.folderId = backupfolder::folderId(m_dataFolder);
    m_manifest.dictionary =
        QFileInfo::exists(QDir(m_dataFolder).filePath(base::product::dictionaryFile));
    m_manifest.created = QDateTime::currentDateTime().toString(Qt::ISODate);
    m_manifest.screen = cause.screen;
    m_manifest.screenType = backupfolder::screenTypeName(screenType);
    m_manifest.restoreOf = cause.restoreOf;
    m_manifest.run = cause.run;
    m_manifest.complete = true;
    // Read as the report step will reach it: through the data folder's
    // handle, no link followed, a regular file or none.
    const copy::ReportFileNow now = copy::readReportFile(m_dataFolder);
    // The folder itself is made once the backup holds anything (see
    // makeFolder): a run that ends or is stopped before leaves none.
    backupfolder::checkBackupsFolder(m_dataFolder);

    BackupManifest::Report report;
    report.file = base::product::reportFolderName + u'/' + base::product::reportFile;
    report.original = now.place == copy::ReportFileNow::Place::NoFolder ? QString() : now.path;
    report.existed = now.place == copy::ReportFileNow::Place::File;
    if (report.existed) {
        // As it is before the Copy, whenever its copy is written.
        m_report = now.bytes;
        report.digest = now.digest();
    }
    report.after = report.digest;
    m_manifest.report = report;
}

void FileBackup::makeFolder() {
    if (!m_folder.isEmpty())
        return;
    QString folder;
    try {
        folder = backupfolder::makeBackupFolder(m_dataFolder);
    } catch (const engine::EngineError& e) {
        throw engine::EngineError(QStringLiteral("No backup could be taken: ") + e.message(),
                                  e.object());
    }
    if (m_manifest.report->existed) {
        const base::FolderHandle backup = base::FolderHandle::open(folder);
        if (const int error = backup.writeNew(base::product::reportFile, m_report)) {
            // No backup, and no folder that looks like one.
            backupfolder::removeBackupFolder(folder);
            throw engine::EngineError(QStringLiteral("No backup could be taken: Cannot back up the "
                                                     "report file: ") +
                                          base::systemMessage(error),
                                      backup.filePath(base::product::reportFile));
        }
    }
    m_folder = folder;
}

void FileBackup::reportReplacing(const QByteArray& report) {
    // The old report's copy and the manifest that names it are on the disk
    // before the new one replaces it.
    makeFolder();
    m_manifest.report->after = copy::reportDigest(report);
    write({});
}

void FileBackup::reportStepEnded() noexcept {
    BackupManifest::Report& report = *m_manifest.report;
    try {
        report.after = copy::readReportFile(m_dataFolder).digest();
    } catch (...) {
        // What it is cannot be told: no manifest can say what would undo it.
        m_failure = std::current_exception();
        return;
    }
    if (!reportChanged())
        return;
    m_changed = true;
    // Recorded already, before the report was replaced.
    if (m_written && m_written->after == report.after)
        return;
    try {
        write({});
    } catch (...) {
        m_failure = std::current_exception();
    }
}

QString FileBackup::failure() const {
    if (!m_failure)
        return {};
    try {
        std::rethrow_exception(m_failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("The backup's manifest could not be written.");
    }
}

void FileBackup::begun(engine::Connection& connection, const QStringList& keys) {
    if (m_failure)
        std::rethrow_exception(m_failure);
    const engine::TableFiles& files = filesOf(connection);
    for (const QString& key : keys) {
        if (!backupfolder::isCopiedTable(key) || backupfolder::namesTable(m_manifest.tables, key) ||
            backupfolder::namesTable(m_pending, key))
            continue;
        const QString original = files.tableFile(key);
        if (QFileInfo(original).isSymLink())
            throw engine::EngineError(
                QStringLiteral("The table file is a link; it is not backed up or "
                               "changed."),
                original);
        makeFolder();
        const QString name = QFileInfo(original).fileName();
        const QString copy = QDir(m_folder).filePath(name);
        // Read through a connection of its own, which sees what this
        // transaction sees before its first change: no other writer can
        // commit while it holds the lock.
        m_pending.append({key, name, original, engine::TableFiles::copyFile(original, copy), {}});
    }
}

bool FileBackup::reportChanged() const {
    return m_manifest.report->after != m_manifest.report->digest;
}

void FileBackup::committing(engine::Connection& connection, const QStringList&) {
    if (m_pending.isEmpty() && !reportChanged())
        return;
    filesOf(connection); // refuses a connection to anything but files
    engine::Backend& engine = connection.backend();
    for (BackupManifest::Table& table : m_pending)
        table.after = engine.tableDigest(table.table);
    write(m_pending);
    m_pendingWritten = true;
}

void FileBackup::ended(const QStringList&, bool committed) noexcept {
    // Both members are emptied at once, so the next transaction starts fresh whichever way this
    // one leaves.
    const QList<BackupManifest::Table> pending = std::exchange(m_pending, {});
    const bool written = std::exchange(m_pendingWritten, false);
    if (committed) {
        m_manifest.tables += pending;
        m_changed = m_changed || !pending.isEmpty() || reportChanged();
        return;
    }
    try {
        // A manifest that names them stays true only while they are there.
        if (written)
            write({});
    } catch (...) {
        // The manifest on the disk may still name the copies, so they are left in place.
        return;
    }
    // Comes after the rewrite: removing the files first would leave, for a moment, a manifest
    // naming files that are gone.
    for (const BackupManifest::Table& table : pending)
        QFile::remove(QDir(m_folder).filePath(table.file));
}

QString FileBackup::finish() noexcept {
    // A folder whose manifest could not be written is no backup to restore
    // from; what it holds stays for the administrator to see.
    if (m_failure)
        return {};
    if (m_changed)
        return m_folder;
    if (!m_folder.isEmpty())
        backupfolder::removeBackupFolder(m_folder);
    return {};
}

void FileBackup::write(const QList<BackupManifest::Table>& tables) {
    makeFolder();
    BackupManifest manifest = m_manifest;
    manifest.tables += tables;
    backupfolder::writeManifest(m_folder, manifest);
    m_written = manifest.report;
}

} // namespace backup
