#include "filebackup.h"

#include "backend.h"
#include "backupfolder.h"
#include "connection.h"
#include "copyobjects.h"
#include "dictionary.h"
#include "engineerror.h"
#include "enginefile.h"
#include "login.h"
#include "product.h"
#include "sqlitebackend.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using practice::EngineError;

practice::SqliteBackend& filesOf(practice::Connection& connection) {
    auto* files = dynamic_cast<practice::SqliteBackend*>(&connection.backend());
    if (!files)
        throw EngineError(QStringLiteral("Not a data set of files."), connection.path());
    return *files;
}

// Whether the data set holds any of the tables a Copy of the screen type
// changes: the files in its folder, or its dictionary's entries, read with
// the login (a wrong one fails here, before anything is changed).
bool holdsCopiedTables(const practice::Location& dataSet, product::ScreenType screenType) {
    const practice::Location connectionPath = destinationPath(dataSet);
    QMap<QString, QString> dictionary;
    if (connectionPath.isDictionary())
        dictionary = practice::readDictionary(connectionPath.path(), practice::practiceLogin());
    for (const QString& table :
         {product::screenHeaders, product::screenDetails, product::customDataTable(screenType)}) {
        const QString fileName = connectionPath.isDictionary() ? dictionary.value(table)
                                                               : table + QStringLiteral(".ADT");
        if (!fileName.isEmpty() && !practice::findFileInFolder(dataSet.path(), fileName).isEmpty())
            return true;
    }
    return false;
}

} // namespace

FileBackup::FileBackup(const QString& dataSetName, const practice::Location& dataSet,
                       product::ScreenType screenType, const BackupCause& cause)
    : m_dataFolder(dataSet.path()) {
    // Never made here: a Backup folder would bring a missing data folder into being.
    if (!QFileInfo(m_dataFolder).isDir())
        throw EngineError(QStringLiteral("The data folder does not exist."), m_dataFolder);
    // A folder without them is no data set: the Copy fails there, writing nothing.
    if (!holdsCopiedTables(dataSet, screenType))
        throw EngineError(QStringLiteral("The folder holds none of the tables a Copy changes."),
                          m_dataFolder);
    // What it keeps is the data set as it stands: a commit a killed writer
    // left half made (a restore's report file not yet in place) is finished
    // first, as the Copy's own first write would.
    practice::Backend::completeInterruptedCommits(dataSet);
    m_manifest.dataSet = dataSetName;
    m_manifest.dataPath = m_dataFolder;
    m_manifest.realFolder = QFileInfo(m_dataFolder).canonicalFilePath();
    m_manifest.folderId = backupfolder::folderId(m_dataFolder);
    m_manifest.dictionary = QFileInfo::exists(QDir(m_dataFolder).filePath(product::dictionaryFile));
    m_manifest.created = QDateTime::currentDateTime().toString(Qt::ISODate);
    m_manifest.screen = cause.screen;
    m_manifest.screenType = backupfolder::screenTypeName(screenType);
    m_manifest.restoreOf = cause.restoreOf;
    m_manifest.complete = true;
    m_folder = backupfolder::makeBackupFolder(m_dataFolder);

    BackupManifest::Report report;
    report.file = product::reportFolderName + u'/' + product::reportFile;
    const QString target = backupfolder::ownReportFile(m_dataFolder);
    report.original = target;
    report.existed = !target.isEmpty() && QFileInfo(target).isFile();
    if (report.existed) {
        QFile source(target);
        const QString copy = QDir(m_folder).filePath(product::reportFile);
        if (!source.open(QIODevice::ReadOnly) || !practice::writeNewFile(copy, source.readAll()))
            throw EngineError(QStringLiteral("Cannot back up the report file."), target);
        report.digest = practice::fileDigest(copy);
    }
    report.after = report.digest;
    m_manifest.report = report;
}

void FileBackup::reportStepEnded() noexcept {
    BackupManifest::Report& report = *m_manifest.report;
    const QString target = backupfolder::ownReportFile(m_dataFolder);
    report.after = target.isEmpty() ? QString() : practice::fileDigest(target);
    if (!reportChanged())
        return;
    m_changed = true;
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

void FileBackup::begun(practice::Connection& connection, const QStringList& keys) {
    if (m_failure)
        std::rethrow_exception(m_failure);
    practice::SqliteBackend& files = filesOf(connection);
    for (const QString& key : keys) {
        if (!backupfolder::isCopiedTable(key) || backupfolder::namesTable(m_manifest.tables, key) ||
            backupfolder::namesTable(m_pending, key))
            continue;
        const QString original = files.tableFile(key);
        if (QFileInfo(original).isSymLink())
            throw EngineError(QStringLiteral("The table file is a link; it is not backed up or "
                                             "changed."),
                              original);
        const QString name = QFileInfo(original).fileName();
        const QString copy = QDir(m_folder).filePath(name);
        // Read through a connection of its own, which sees what this
        // transaction sees before its first change: no other writer can
        // commit while it holds the lock.
        m_pending.append({key, name, original, backupfolder::copyTableFile(original, copy), {}});
    }
}

bool FileBackup::reportChanged() const {
    return m_manifest.report->after != m_manifest.report->digest;
}

void FileBackup::committing(practice::Connection& connection, const QStringList&) {
    if (m_pending.isEmpty() && !reportChanged())
        return;
    practice::SqliteBackend& files = filesOf(connection);
    for (BackupManifest::Table& table : m_pending)
        table.after = files.tableDigest(table.table);
    write(m_pending);
    m_pendingWritten = true;
}

void FileBackup::ended(const QStringList&, bool committed) noexcept {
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
        return;
    }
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
    backupfolder::removeBackupFolder(m_folder);
    return {};
}

void FileBackup::write(const QList<BackupManifest::Table>& tables) {
    BackupManifest manifest = m_manifest;
    manifest.tables += tables;
    backupfolder::writeManifest(m_folder, manifest);
}
