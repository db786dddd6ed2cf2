#include "backup/filerestore.h"

#include "backup/backupcheck.h"
#include "backup/backupfolder.h"
#include "backup/backuphistory.h"
#include "backup/filebackup.h"
#include "base/product.h"
#include "copy/copyobjects.h"
#include "copy/reportfile.h"
#include "engine/connection.h"
#include "engine/datasetlock.h"
#include "engine/engineerror.h"
#include "engine/login.h"
#include "engine/tabledigest.h"
#include "engine/tablefiles.h"
#include "engine/transaction.h"

#include <algorithm>
#include <optional>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

namespace backup {

namespace {

using engine::EngineError;

// One column list begins with the other: a Copy only adds columns at the
// end, and a restore takes them away again.
bool copyCouldHaveLeft(const QList<engine::TableColumn>& backup,
                       const QList<engine::TableColumn>& now) {
    for (qsizetype i = 0; i < std::min(backup.size(), now.size()); ++i) {
        if (backup[i].name.compare(now[i].name, Qt::CaseInsensitive) != 0 ||
            backup[i].type.compare(now[i].type, Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// The name a backup file is attached under: one no table key can be. The
// copy a table becomes; and, only while its digest is read, another
// backup's copy of it.
QString backupSchema(const QString& table) {
    return QStringLiteral("BACKUP/") + table;
}
QString passingSchema(const QString& table) {
    return QStringLiteral("BACKUP/passing/") + table;
}

// One backup a restore puts back, as checked.
struct Step {
    QString name; // its folder's
    LocatedBackup backup;
    QHash<QString, QList<engine::TableColumn>> columns; // each table's, as backed up
    QHash<QString, QString> copies;                     // each table's digest, as backed up

    const BackupManifest::Table* table(const QString& key) const {
        for (const BackupManifest::Table& table : backup.manifest.tables) {
            if (table.table == key)
                return &table;
        }
        return nullptr;
    }
};

class FileRestore {
public:
    FileRestore(const QString& backupFolder, const RestoreOptions& options, RestoreResult& result,
                QStringList& leftAlone)
        : m_given(backupFolder), m_options(options), m_result(result), m_leftAlone(&leftAlone) {}

    void run();

private:
    // The backups to put back, newest first, the one asked for last, each
    // checked.
    void findSteps(const LocatedBackup& asked);
    void checkStep(Step& step);
    void findLiveTables(engine::TableFiles& files);
    // What the report file becomes: nothing to do, its backup's bytes, or
    // removed.
    std::optional<std::optional<QByteArray>> reportChange();
    QStringList tablesToRestore(engine::Backend& engine);
    // The marks that say which backups stand, changed with the commit.
    void stageMarks(engine::Backend& engine);

    QString m_given;
    const RestoreOptions& m_options;
    RestoreResult& m_result;
    QString m_dataFolder;
    QList<backuphistory::Entry> m_history;
    QList<Step> m_steps;
    QStringList m_keys;    // every table put back, in the reverse order of the Copies
    QString m_report;      // the live report file
    QString m_reportFound; // its digest as the restore found it (empty: none)
    QStringList* m_leftAlone = nullptr;
};

void FileRestore::findSteps(const LocatedBackup& asked) {
    m_history = backuphistory::ofFolder(m_dataFolder);
    const int target = backuphistory::indexOf(m_history, asked.folder);
    const QList<int> later =
        target < 0 ? QList<int>() : backuphistory::laterStanding(m_history, target);
    if (!later.isEmpty() && !m_options.withLater) {
        QStringList names;
        for (int i : later)
            names << m_history.at(i).path;
        refuseLaterBackups(names);
    }
    for (int i : later) {
        // A damaged one is refused here, naming its file.
        Step step{m_history.at(i).name, locateBackup(m_history.at(i).path), {}, {}};
        requireSameDataSet(step.backup);
        m_steps << step;
    }
    m_steps << Step{QFileInfo(asked.folder).fileName(), asked, {}, {}};
    for (Step& step : m_steps)
        checkStep(step);
}

void FileRestore::checkStep(Step& step) {
    const BackupManifest& manifest = step.backup.manifest;
    if (!manifest.isOwn() && !m_options.force)
        refuseEarlierFormat(manifest);
    if (manifest.isOwn() && !manifest.report)
        refuseRestore(QStringLiteral("The backup's manifest has no entry for the report file: %1")
                          .arg(QDir(step.backup.folder).filePath(BackupManifest::fileName)));
    if (const QStringList missing = manifest.missingDigests();
        manifest.isOwn() && !missing.isEmpty() && !m_options.force)
        refuseWithoutDigests(step.backup.folder, missing);
    QStringList seen;
    for (const BackupManifest::Table& table : manifest.tables) {
        const bool customData = table.table == base::product::caseCustomData ||
                                table.table == base::product::patientCustomData;
        if (seen.contains(table.table) ||
            (customData && (seen.contains(base::product::caseCustomData) ||
                            seen.contains(base::product::patientCustomData))))
            refuseRestore(QStringLiteral("The backup's manifest names a table twice, or both "
                                         "custom-data tables: %1")
                              .arg(table.file));
        seen << table.table;
        step.columns.insert(table.table, checkBackupTable(step.backup, table));
    }
}

void FileRestore::findLiveTables(engine::TableFiles& files) {
    for (const Step& step : std::as_const(m_steps)) {
        const QList<BackupManifest::Table>& tables = step.backup.manifest.tables;
        for (auto it = tables.crbegin(); it != tables.crend(); ++it) {
            QString live;
            try {
                live = files.tableFile(it->table);
            } catch (const engine::EngineError&) {
                refuseRestore(
                    QStringLiteral("The data set holds no table %1 to put the backup back into")
                        .arg(it->table));
            }
            if (QFileInfo(live).fileName() != it->file)
                refuseRestore(
                    QStringLiteral("The data set keeps table %1 in %2, not in the backup's %3")
                        .arg(it->table, live, it->file));
            if (QFileInfo(live).isSymLink())
                refuseRestore(QStringLiteral("The table file is a link: %1").arg(live));
            if (!m_keys.contains(it->table))
                m_keys << it->table;
        }
    }
    // Each table becomes the copy of the oldest backup that holds it; the
    // others' copies are read for their digests alone, one at a time, so
    // that the connection's files stay within the engine's limit.
    for (const QString& key : std::as_const(m_keys)) {
        for (qsizetype i = m_steps.size() - 1, last = -1; i >= 0; --i) {
            Step& step = m_steps[i];
            const BackupManifest::Table* table = step.table(key);
            if (!table)
                continue;
            const QString file = QDir(step.backup.folder).filePath(table->file);
            const QString schema = last < 0 ? backupSchema(key) : passingSchema(key);
            files.attachFile(schema, file);
            step.copies.insert(key, files.digestOf(schema, key));
            if (last >= 0)
                files.detachFile(schema);
            last = i;
        }
    }
}

std::optional<std::optional<QByteArray>> FileRestore::reportChange() {
    // Read through the data folder's handle, no link followed, a FIFO never
    // opened: what the restore compares is what it stages over.
    const copy::ReportFileNow live = copy::readReportFile(m_dataFolder);
    m_report = live.path;
    if (live.place == copy::ReportFileNow::Place::NotAFile)
        refuseRestore(live.why);
    bool existed = false;
    for (const Step& step : std::as_const(m_steps))
        existed = existed || (step.backup.manifest.report && step.backup.manifest.report->existed);
    if (live.place == copy::ReportFileNow::Place::NoFolder) {
        // No UReports now: nothing to put back unless there was a report.
        const QFileInfo folder(QDir(m_dataFolder).filePath(base::product::reportFolderName));
        if (existed || folder.exists() || folder.isSymLink())
            refuseRestore(live.why);
        return std::nullopt;
    }
    m_reportFound = live.digest();
    const QString now = m_reportFound;
    // Undone newest first, each as today: what the later Copy left is what
    // the earlier one must find.
    QString current = now;
    std::optional<QByteArray> content;
    for (const Step& step : std::as_const(m_steps)) {
        if (!step.backup.manifest.report)
            continue;
        const BackupManifest::Report& report = *step.backup.manifest.report;
        const QByteArray copy = report.existed ? checkedReportCopy(step.backup) : QByteArray();
        const QString target = report.existed ? copy::reportDigest(copy) : QString();
        if (current == target)
            continue;
        if (!m_options.force && current != report.after)
            refuseChangedSinceCopy(QStringLiteral("The report file ") + m_report,
                                   step.backup.manifest);
        current = target;
        content = report.existed ? std::optional<QByteArray>(copy) : std::nullopt;
    }
    if (current == now)
        return std::nullopt;
    // Put back, or removed when the oldest backup found none.
    return std::optional<std::optional<QByteArray>>(std::in_place, content);
}

QStringList FileRestore::tablesToRestore(engine::Backend& engine) {
    QStringList tables;
    for (const QString& key : std::as_const(m_keys)) {
        const QString live = engine.tableDigest(key);
        QString current = live;
        QList<engine::TableColumn> columns = engine.columns(key);
        for (const Step& step : std::as_const(m_steps)) {
            const BackupManifest::Table* table = step.table(key);
            // Put back already: what the restore keeps as it stands (its
            // triggers, views) is not compared here.
            if (!table || engine::TableDigest::samePutBack(current, step.copies.value(key)))
                continue;
            if (!m_options.force) {
                if (current != table->after)
                    refuseChangedSinceCopy(changedSinceCopy(key, current, table->after),
                                           step.backup.manifest);
                if (!copyCouldHaveLeft(step.columns.value(key), columns))
                    refuseRestore(
                        QStringLiteral("The backup of %1 holds columns that a Copy cannot have "
                                       "left as they are now: %2")
                            .arg(key, QDir(step.backup.folder).filePath(table->file)));
            }
            // What this step leaves: the copy's rows and definition, the
            // triggers and views as they stand.
            current = engine::TableDigest::withPutBack(current, step.copies.value(key));
            columns = step.columns.value(key);
        }
        if (!engine::TableDigest::samePutBack(current, live))
            tables << key;
    }
    return tables;
}

void FileRestore::stageMarks(engine::Backend& engine) {
    for (const Step& step : std::as_const(m_steps)) {
        engine.stageFile(QDir(step.backup.folder).filePath(backuphistory::markFile),
                         backuphistory::markText());
        // A backup taken before a forced restore, put back: the backups that
        // restore put back stand again.
        for (const QString& name : step.backup.manifest.restoreOf) {
            const int again = backuphistory::indexOf(m_history, name);
            if (again >= 0 && m_history.at(again).manifest)
                engine.stageFile(QDir(m_history.at(again).path).filePath(backuphistory::markFile),
                                 std::nullopt);
        }
    }
}

void FileRestore::run() {
    const LocatedBackup asked = locateBackup(m_given);
    const BackupManifest& manifest = asked.manifest;
    m_dataFolder = asked.dataFolder;
    m_result.dataSetName = manifest.dataSet;
    m_result.dictionary = manifest.dictionary;
    m_result.folder = m_dataFolder;
    requireSameDataSet(asked);
    // The data set is this restore's alone from here to the end, its
    // history read under the lock, its backup before a forced restore
    // included.
    engine::DataSetLock lock;
    if (!m_options.dryRun)
        lock = engine::DataSetLock::ofFolder(m_dataFolder, engine::defaultBusyTimeoutMs);
    findSteps(asked);
    // What a restore cut short left staged is finished first, and what it
    // would have put over later work told.
    if (!m_options.dryRun)
        *m_leftAlone =
            engine::Backend::completeInterruptedCommits(engine::Location::parse(m_dataFolder));

    engine::Connection connection;
    connection.setLoginProvider(&engine::loginFromSettings);
    connection.setPath(copy::destinationPath(engine::Location::parse(m_dataFolder)));
    for (const Step& step : std::as_const(m_steps)) {
        if (connection.isDictionary() != step.backup.manifest.dictionary)
            refuseRestore(QStringLiteral("The backup was taken of a data set %1 a data "
                                         "dictionary; this one is %2")
                              .arg(step.backup.manifest.dictionary ? QStringLiteral("under")
                                                                   : QStringLiteral("without"),
                                   connection.isDictionary() ? QStringLiteral("under one")
                                                             : QStringLiteral("without")));
    }
    // One commit for every table and the report file, a kill included; a
    // look that writes nothing keeps no main database file.
    connection.setAtomicAcrossTables(!m_options.dryRun);
    engine::Backend& engine = connection.backend();
    engine::TableFiles* files = engine.files();
    if (!files)
        refuseRestore(QStringLiteral("Not a data set of files: %1").arg(m_dataFolder));
    findLiveTables(*files);
    const std::optional<std::optional<QByteArray>> report = reportChange();
    for (const Step& step : std::as_const(m_steps))
        m_result.backupsRestored << step.backup.folder;
    if (report)
        m_result.report = *report ? QStringLiteral("restored") : QStringLiteral("removed");

    if (m_options.dryRun) {
        const QStringList tables = tablesToRestore(engine);
        if (tables.isEmpty() && !report) {
            nothingToRestore(m_result);
            return;
        }
        for (const QString& table : tables)
            m_result.restored << QFileInfo(files->tableFile(table)).fileName();
        m_result.ok = true;
        m_result.message = QStringLiteral("It can be restored.");
        return;
    }

    std::optional<FileBackup> saved;
    if (m_options.force) {
        QStringList restoreOf;
        for (const Step& step : std::as_const(m_steps))
            restoreOf << step.name;
        saved.emplace(manifest.dataSet, engine::Location::parse(m_dataFolder),
                      backupfolder::screenTypeOf(manifest), BackupCause{{}, restoreOf, {}});
        connection.setTransactionWatcher(&*saved);
        if (report)
            saved->expectReport(*report ? copy::reportDigest(**report) : QString());
    }
    // A backup taken of the state it replaces goes unless the restore commits.
    const auto savedGoes = qScopeGuard([&] {
        if (saved)
            m_result.savedBefore = saved->finish();
    });
    if (report)
        engine.stageFile(m_report, *report);
    stageMarks(engine);

    std::optional<engine::Transaction> transaction;
    try {
        transaction.emplace(connection, m_keys);
    } catch (const engine::EngineError& error) {
        if (!error.isBusy())
            throw;
        refuseInUse(files->tableFile(error.object().section(u',', 0, 0).trimmed()));
    }
    const QStringList tables = tablesToRestore(engine);
    // Nothing of it is there to undo: it no longer stands, and says so.
    if (tables.isEmpty() && !report) {
        transaction->commit();
        nothingToRestore(m_result);
        return;
    }
    for (const QString& table : tables) {
        if (m_options.restoring)
            m_options.restoring(table);
        if (const QString broken = files->replaceTable(table, backupSchema(table));
            !broken.isEmpty())
            refuseRestore(QStringLiteral("Putting %1 back would break %2").arg(table, broken));
        m_result.restored << QFileInfo(files->tableFile(table)).fileName();
    }
    transaction->commit();
    transaction.reset();
    m_result.ok = true;
    m_result.message = QStringLiteral("Restored.");
    if (!report)
        return;
    // Committed: what stands in the report's place is told, never thrown.
    QString now;
    try {
        now = copy::readReportFile(m_dataFolder).digest();
    } catch (const engine::EngineError&) {
        now = m_reportFound;
    }
    if (now == (*report ? copy::reportDigest(**report) : QString()))
        return;
    if (now == m_reportFound) {
        m_result.message = QStringLiteral("Restored; the report file could not be put in place "
                                          "yet: the next Copy or restore in this data set puts "
                                          "it there.");
        return;
    }
    // Changed by someone else since the restore looked at it: left as it is.
    m_result.report = QStringLiteral("unchanged");
    m_result.message = QStringLiteral("Restored; the report file changed while the restore ran "
                                      "and was left as it is: %1")
                           .arg(m_report);
}

} // namespace

RestoreResult restoreFileBackup(const QString& backupFolder, const RestoreOptions& options) {
    QStringList leftAlone;
    RestoreResult result = guardedRestore([&](RestoreResult& result) {
        FileRestore(backupFolder, options, result, leftAlone).run();
    });
    for (const QString& left : std::as_const(leftAlone))
        result.message += u' ' + left;
    return result;
}

} // namespace backup
