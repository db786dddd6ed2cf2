#pragma once

#include "backup/backupmanifest.h"
#include "backup/datasetbackup.h"
#include "base/product.h"
#include "engine/location.h"

#include <exception>
#include <optional>
#include <QList>
#include <QString>

namespace backup {

// The backup apply takes of a data set of files while its Copy runs, into
// <data folder>/Backup/copy-custom-data-YYYYMMDD-HHMMSS/ with manifest.json.
//
// The report file is read before the Copy begins; the backup folder is
// made, with that copy of the report in it, only once the backup must hold
// something: before the new report replaces the old one (the manifest that
// holds the copy written first, so that at every moment the report is the
// old one or the backup undoes it), or when the first table is taken. Each
// table is copied
// inside the Copy's own transaction that changes it, under its write lock
// and before its first change, so that the backup holds exactly what the
// Copy changed, and nothing another workstation wrote in between; the
// table's digest is taken inside that transaction too, just before it
// commits. The manifest is written, whole and in one step, whenever the
// backup comes to hold more (after the report step, and inside each
// transaction before it commits), and only once the files it names are on
// the disk: at every moment the backup restores exactly what had changed.
// A Copy that changed nothing keeps no backup.
class FileBackup final : public DataSetBackup {
public:
    // Reads the report file as it is, before a Copy of the screen type.
    // Throws engine::EngineError (the data folder missing or holding none
    // of the tables the Copy changes, a wrong dictionary login, the Backup
    // folder a link, a file or leading out); nothing is changed then.
    FileBackup(const QString& dataSetName, const engine::Location& dataSet,
               base::product::ScreenType screenType, const BackupCause& cause = {});

    // Before the new report (REPORT its bytes) replaces the old one: the
    // manifest written with what it will be. Throws engine::EngineError
    // when the manifest cannot be written; the report is then not replaced.
    void reportReplacing(const QByteArray& report) override;
    // After the Copy's report step, however it ended. Never throws: what
    // fails here fails the Copy's first transaction, and failure() says it
    // when no transaction follows.
    void reportStepEnded() noexcept override;
    // Why the backup does not hold what the Copy changed (its manifest could
    // not be written); empty while it does.
    QString failure() const override;
    // What the report file will be once the transaction under way commits
    // (its digest; empty: none), for a backup taken before a restore.
    void expectReport(const QString& after) { m_manifest.report->after = after; }
    // Once the Copy is over: the backup folder when the Copy changed
    // anything, else none (the folder removed); none either when failure()
    // says why it is not a backup (the folder kept).
    QString finish() noexcept override;
    // Empty until the backup holds anything.
    const QString& folder() const { return m_folder; }
    // What a writer which had gone left staged in the data set and the
    // backup, finishing it first, left as it is (see
    // engine::Backend::completeInterruptedCommits).
    QStringList leftAlone() const override { return m_leftAlone; }

    void begun(engine::Connection& connection, const QStringList& keys) override;
    void committing(engine::Connection& connection, const QStringList& keys) override;
    void ended(const QStringList& keys, bool committed) noexcept override;

private:
    void makeFolder();
    void write(const QList<BackupManifest::Table>& tables);
    bool reportChanged() const;

    QString m_dataFolder;
    QString m_folder;
    QByteArray m_report;                             // the report file as it was before the Copy
    BackupManifest m_manifest;                       // what is committed
    std::optional<BackupManifest::Report> m_written; // the report as the manifest on disk has it
    QList<BackupManifest::Table> m_pending;
    bool m_pendingWritten = false;
    bool m_changed = false;
    std::exception_ptr m_failure;
    QStringList m_leftAlone;
};

} // namespace backup
