#include "filerestore.h"

#include "backupcheck.h"
#include "backupfolder.h"
#include "connection.h"
#include "copyobjects.h"
#include "datasetlock.h"
#include "engineerror.h"
#include "enginefile.h"
#include "filebackup.h"
#include "login.h"
#include "product.h"
#include "sqlitebackend.h"
#include "transaction.h"

#include <algorithm>
#include <optional>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <sqlite3.h>

namespace {

using practice::EngineError;

// One column list begins with the other: a Copy only adds columns at the
// end, and a restore takes them away again.
bool copyCouldHaveLeft(const QList<practice::TableColumn>& backup,
                       const QList<practice::TableColumn>& now) {
    for (qsizetype i = 0; i < std::min(backup.size(), now.size()); ++i) {
        if (backup[i].name.compare(now[i].name, Qt::CaseInsensitive) != 0 ||
            backup[i].type.compare(now[i].type, Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

QString bytesDigest(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool isBusy(const EngineError& error) {
    const int primary = error.code() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The name a backup file is attached under: one no table key can be.
QString backupSchema(const QString& table) {
    return QStringLiteral("BACKUP/") + table;
}

class FileRestore {
public:
    FileRestore(const QString& backupFolder, const RestoreOptions& options, RestoreResult& result)
        : m_given(backupFolder), m_options(options), m_result(result) {}

    void run();

private:
    void checkBackup();
    void findLiveTables(practice::SqliteBackend& files);
    // What the report file becomes: nothing to do, its backup's bytes, or
    // removed.
    std::optional<std::optional<QByteArray>> reportChange();
    QStringList tablesToRestore(practice::SqliteBackend& files);

    QString m_given;
    const RestoreOptions& m_options;
    RestoreResult& m_result;
    LocatedBackup m_backup;
    QHash<QString, QList<practice::TableColumn>> m_columns; // as backed up
    QString m_report;                                       // the live report file
};

void FileRestore::checkBackup() {
    const BackupManifest& manifest = m_backup.manifest;
    m_result.dataSetName = manifest.dataSet;
    m_result.dictionary = manifest.dictionary;
    m_result.folder = m_backup.dataFolder;
    requireSameDataSet(m_backup);
    if (!manifest.isOwn() && !m_options.force)
        refuseFirstFormat();
    QStringList seen;
    for (const BackupManifest::Table& table : manifest.tables) {
        const bool customData =
            table.table == product::caseCustomData || table.table == product::patientCustomData;
        if (seen.contains(table.table) ||
            (customData &&
             (seen.contains(product::caseCustomData) || seen.contains(product::patientCustomData))))
            refuseRestore(QStringLiteral("The backup's manifest names a table twice, or both "
                                         "custom-data tables: %1")
                              .arg(table.file));
        seen << table.table;
        m_columns.insert(table.table, checkBackupTable(m_backup, table));
    }
}

void FileRestore::findLiveTables(practice::SqliteBackend& files) {
    for (const BackupManifest::Table& table : m_backup.manifest.tables) {
        QString live;
        try {
            live = files.tableFile(table.table);
        } catch (const EngineError&) {
            refuseRestore(
                QStringLiteral("The data set holds no table %1 to put the backup back into")
                    .arg(table.table));
        }
        if (QFileInfo(live).fileName() != table.file)
            refuseRestore(
                QStringLiteral("The data set keeps table %1 in %2, not in the backup's %3")
                    .arg(table.table, live, table.file));
        if (QFileInfo(live).isSymLink())
            refuseRestore(QStringLiteral("The table file is a link: %1").arg(live));
        files.attachFile(backupSchema(table.table), QDir(m_backup.folder).filePath(table.file));
    }
}

std::optional<std::optional<QByteArray>> FileRestore::reportChange() {
    const BackupManifest& manifest = m_backup.manifest;
    const BackupManifest::Report& report = *manifest.report;
    QString why;
    m_report = backupfolder::ownReportFile(m_backup.dataFolder, &why);
    if (m_report.isEmpty()) {
        // No UReports now: nothing to put back unless there was a report.
        const QFileInfo folder(QDir(m_backup.dataFolder).filePath(product::reportFolderName));
        if (report.existed || folder.exists() || folder.isSymLink())
            refuseRestore(why);
        return std::nullopt;
    }
    const QString now = practice::fileDigest(m_report);
    const QByteArray copy = report.existed ? checkedReportCopy(m_backup) : QByteArray();
    if (now == (report.existed ? bytesDigest(copy) : QString()))
        return std::nullopt;
    if (!m_options.force && now != report.after)
        refuseChangedSinceCopy(QStringLiteral("The report file ") + m_report, manifest);
    // Put back, or removed when the backup found none.
    return std::optional<std::optional<QByteArray>>(
        std::in_place, report.existed ? std::optional<QByteArray>(copy) : std::nullopt);
}

QStringList FileRestore::tablesToRestore(practice::SqliteBackend& files) {
    QStringList tables;
    const BackupManifest& manifest = m_backup.manifest;
    for (auto it = manifest.tables.crbegin(); it != manifest.tables.crend(); ++it) {
        const QString now = files.tableDigest(it->table);
        if (now == files.digestOf(backupSchema(it->table), it->table))
            continue;
        if (!m_options.force) {
            if (now != it->after)
                refuseChangedSinceCopy(it->table, manifest);
            if (!copyCouldHaveLeft(m_columns.value(it->table), files.columns(it->table)))
                refuseRestore(
                    QStringLiteral("The backup of %1 holds columns that a Copy cannot have "
                                   "left as they are now: %2")
                        .arg(it->table, QDir(m_backup.folder).filePath(it->file)));
        }
        tables << it->table;
    }
    return tables;
}

void FileRestore::run() {
    m_backup = locateBackup(m_given);
    // The data set is this restore's alone from here to the end, its backup
    // before a forced restore included.
    const practice::DataSetLock lock =
        practice::DataSetLock::ofFolder(m_backup.dataFolder, practice::defaultBusyTimeoutMs);
    checkBackup();
    const BackupManifest& manifest = m_backup.manifest;
    practice::Connection connection;
    connection.setLoginProvider(&practice::loginFromSettings);
    connection.setPath(destinationPath(practice::Location::parse(m_backup.dataFolder)));
    if (connection.isDictionary() != manifest.dictionary)
        refuseRestore(
            QStringLiteral("The backup was taken of a data set %1 a data dictionary; this one "
                           "is %2")
                .arg(manifest.dictionary ? QStringLiteral("under") : QStringLiteral("without"),
                     connection.isDictionary() ? QStringLiteral("under one")
                                               : QStringLiteral("without")));
    // One commit for every table and the report file, a kill included.
    connection.setAtomicAcrossTables(true);
    auto* files = dynamic_cast<practice::SqliteBackend*>(&connection.backend());
    if (!files)
        refuseRestore(QStringLiteral("Not a data set of files: %1").arg(m_backup.dataFolder));
    findLiveTables(*files);
    const std::optional<std::optional<QByteArray>> report = reportChange();

    std::optional<FileBackup> saved;
    if (m_options.force) {
        saved.emplace(manifest.dataSet, practice::Location::parse(m_backup.dataFolder),
                      backupfolder::screenTypeOf(manifest));
        connection.setTransactionWatcher(&*saved);
        if (report)
            saved->expectReport(*report ? bytesDigest(**report) : QString());
    }
    // A backup taken of the state it replaces goes unless the restore commits.
    const auto savedGoes = qScopeGuard([&] {
        if (saved)
            m_result.savedBefore = saved->finish();
    });
    if (report)
        files->stageFile(m_report, *report);

    QStringList keys;
    for (auto it = manifest.tables.crbegin(); it != manifest.tables.crend(); ++it)
        keys << it->table;
    std::optional<practice::Transaction> transaction;
    try {
        transaction.emplace(connection, keys);
    } catch (const EngineError& error) {
        if (!isBusy(error))
            throw;
        refuseInUse(files->tableFile(error.object().section(u',', 0, 0).trimmed()));
    }
    const QStringList tables = tablesToRestore(*files);
    if (tables.isEmpty() && !report) {
        nothingToRestore(m_result);
        return;
    }
    for (const QString& table : tables) {
        if (m_options.restoring)
            m_options.restoring(table);
        files->replaceTable(table, backupSchema(table));
        m_result.restored << QFileInfo(files->tableFile(table)).fileName();
    }
    transaction->commit();
    transaction.reset();
    m_result.ok = true;
    m_result.message = QStringLiteral("Restored.");
    if (!report)
        return;
    m_result.report = *report ? QStringLiteral("restored") : QStringLiteral("removed");
    if (practice::fileDigest(m_report) != (*report ? bytesDigest(**report) : QString()))
        m_result.message = QStringLiteral("Restored; the report file could not be put in place "
                                          "yet: the next Copy or restore in this data set puts "
                                          "it there.");
}

} // namespace

RestoreResult restoreBackup(const QString& backupFolder, const RestoreOptions& options) {
    return guardedRestore(
        [&](RestoreResult& result) { FileRestore(backupFolder, options, result).run(); });
}
