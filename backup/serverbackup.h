#pragma once

#include "backup/backupmanifest.h"
#include "backup/datasetbackup.h"
#include "base/product.h"
#include "engine/connection.h"
#include "engine/location.h"

#include <QList>
#include <QString>

namespace backup {

// The backup apply takes of a data set on a database server while its Copy
// runs: a schema of its own on the same server,
// <schema>_backup_YYYYMMDD_HHMMSS, named by its server path
// postgresql://host:port/db/SCHEMA, with a manifest table.
//
// The schema and its manifest are made inside the Copy's first transaction
// that changes a table it backs up. Each table is copied (columns, indexes,
// rows) inside the Copy's own transaction that changes it, before its first
// change, and its digest and manifest row are written inside that
// transaction just before it commits, the rows of one transaction in one
// statement: the backup tables and their manifest commit with the Copy's
// changes or not at all. A Copy that changed nothing keeps no backup, and
// makes none.
class ServerBackup final : public DataSetBackup {
public:
    // The backup of a Copy of the screen type, through the Copy's own
    // connection to the data set (CONNECTION, connected, the data set's
    // lock held), which it uses until finish(): it needs no login of its
    // own. Its schema is made with its manifest (complete, no table yet)
    // inside the first transaction that changes a table it backs up.
    // Throws engine::EngineError (the data set holds none of the tables
    // the Copy changes, the server cannot be reached); nothing is made
    // then.
    ServerBackup(const QString& dataSetName, engine::Connection& connection,
                 base::product::ScreenType screenType, const BackupCause& cause = {});

    // A server keeps no report file, and nothing staged.
    void reportReplacing(const QByteArray&) override {}
    void reportStepEnded() noexcept override {}
    QString failure() const override { return {}; }
    QStringList leftAlone() const override { return {}; }
    // Once the Copy is over: the backup's server path when the Copy changed
    // anything, else none (the schema dropped).
    QString finish() noexcept override;

    void begun(engine::Connection& connection, const QStringList& keys) override;
    void committing(engine::Connection& connection, const QStringList& keys) override;
    void ended(const QStringList& keys, bool committed) noexcept override;

private:
    engine::Connection& m_connection; // the Copy's: for the schema, and its removal
    QString m_schema;                 // the data set's
    BackupManifest m_manifest;        // what the schema is made with
    QString m_backup;                 // the backup schema; empty until made
    QString m_path;
    bool m_madeNow = false; // the schema made in the transaction under way
    QList<BackupManifest::Table> m_tables;
    QList<BackupManifest::Table> m_pending;
    bool m_changed = false;
};

} // namespace backup
