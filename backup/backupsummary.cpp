/*
 * Builds the listing of a data set's backups, newest first. The history is read from the folder or
 * the server, and each entry is described from its manifest, with a look into the backed-up screen
 * headers where a screen was changed. For a readable backup not yet restored, a dry run of the
 * restore itself then decides whether it can be put back, so the listing and the restore follow
 * the same checks.
 */
#include "backup/backupsummary.h"

#include "backup/backupfolder.h"
#include "backup/backuphistory.h"
#include "backup/backups.h"
#include "backup/serverschema.h"
#include "base/product.h"
#include "engine/connection.h"
#include "engine/engineerror.h"
#include "engine/tablefilereader.h"

#include <QDir>
#include <QFileInfo>

namespace backup {

namespace {

using backuphistory::Entry;

// Whether the backup's copy of MWSCR holds the screen's header: the Copy
// then replaced the screen, else it installed it. None when it cannot be
// told.
std::optional<bool> heldScreen(const Entry& entry, engine::ServerSchemas* server) {
    // The caller must have made sure that there is a manifest; summaryOf returns early without
    // one.
    const BackupManifest& manifest = *entry.manifest;
    const BackupManifest::Table* headers = nullptr;
    for (const BackupManifest::Table& table : manifest.tables) {
        if (table.table == base::product::screenHeaders)
            headers = &table;
    }
    if (!headers || manifest.screen.isEmpty())
        return std::nullopt;
    // Any recorded screen but "ambulance" is looked up as the institutional one.
    const QString description = manifest.screen == u"ambulance"
                                    ? base::product::ambulance.description
                                    : base::product::institutionalUb.description;
    const QString type =
        manifest.screenType == u"patient" ? QStringLiteral("1") : QStringLiteral("2");
    try {
        if (server)
            return server->countRows(entry.name, headers->file,
                                     {{QStringLiteral("Description"), description},
                                      {QStringLiteral("Screen Type"), type}}) > 0;
        // Opens the copy inside the backup folder, not the live table. The type is compared as a
        // number here and as text on the server.
        engine::TableFileReader file(QDir(entry.path).filePath(headers->file));
        return file.countRows(base::product::screenHeaders,
                              {{QStringLiteral("Description"), description},
                               {QStringLiteral("Screen Type"), type.toInt()}}) > 0;
    } catch (const engine::EngineError&) {
        // One unreadable backup does not end the listing: summaryOf then says "changed".
        return std::nullopt;
    }
}

// Restore stays No, its default, on every early return; only a dry run that succeeds changes it.
BackupSummary summaryOf(const Entry& entry, engine::ServerSchemas* server) {
    BackupSummary summary;
    summary.path = entry.path;
    summary.reason = entry.problem;
    if (!entry.manifest)
        return summary;
    const BackupManifest& manifest = *entry.manifest;
    summary.taken = manifest.created;
    summary.screen = manifest.screen;
    summary.screenType = manifest.screenType;
    summary.restoreOf = manifest.restoreOf;
    summary.restored = manifest.restored;
    // A forced restore's backup undoes that restore, whatever tables it put back.
    bool screen = false;
    // With restoreOf filled the loop runs over an empty list, so neither columnsAddedTo nor
    // screenChange is set.
    for (const BackupManifest::Table& table :
         manifest.restoreOf.isEmpty() ? manifest.tables : QList<BackupManifest::Table>()) {
        if (table.table == base::product::caseCustomData ||
            table.table == base::product::patientCustomData)
            summary.columnsAddedTo = table.table;
        else
            screen = true;
    }
    if (screen) {
        const std::optional<bool> held = heldScreen(entry, server);
        summary.screenChange = !held   ? QStringLiteral("changed")
                               : *held ? QStringLiteral("replaced")
                                       : QStringLiteral("installed");
    }
    if (manifest.report && manifest.restoreOf.isEmpty()) {
        const BackupManifest::Report& report = *manifest.report;
        // Equal digests mean no change to undo. Otherwise, no report before and one after is
        // "installed", one before and an empty after is "removed", and two different digests are
        // "replaced".
        if (report.after != report.digest)
            summary.reportChange = !report.existed          ? QStringLiteral("installed")
                                   : report.after.isEmpty() ? QStringLiteral("removed")
                                                            : QStringLiteral("replaced");
    }
    // A manifest may be there for another kind too; what it told is kept, but no restore is tried.
    if (entry.kind != Entry::Kind::Backup)
        return summary;
    if (!manifest.restored.isEmpty()) {
        summary.reason = QStringLiteral("It was restored already, on %1.")
                             .arg(QString(manifest.restored).replace(u'T', u' '));
        return summary;
    }
    // What restore would find, to the letter.
    RestoreOptions look;
    // Asks for the later backups as well, so that the result names them instead of leaving only a
    // refusal to report.
    look.withLater = true;
    look.dryRun = true;
    const RestoreResult found = restoreBackup(engine::Location::parse(entry.path), look);
    if (!found.ok) {
        summary.reason = found.reason;
        return summary;
    }
    // The last name is this backup itself and is dropped: C, B, A for A leaves C, B and gives
    // WithLater, while A alone leaves nothing and gives Yes.
    summary.withLater = found.backupsRestored.mid(0, found.backupsRestored.size() - 1);
    summary.restore = summary.withLater.isEmpty() ? BackupSummary::Restore::Yes
                                                  : BackupSummary::Restore::WithLater;
    return summary;
}

} // namespace

QList<BackupSummary> summarizeBackups(const engine::Location& folder) {
    QList<Entry> history;
    // Declared outside the branch because summaryOf still queries the server in the loop at the
    // end.
    engine::Connection connection;
    engine::ServerSchemas* server = nullptr;
    if (folder.isServer()) {
        serverschema::connectTo(connection, folder);
        server = &serverschema::serverOf(connection);
        history = backuphistory::onServer(*server, folder.server());
    } else {
        if (!QFileInfo(folder.folderPath()).isDir())
            throw engine::EngineError(QStringLiteral("The data folder does not exist."),
                                      folder.folderPath());
        history = backuphistory::ofFolder(folder.folderPath());
    }
    QList<BackupSummary> summaries;
    // The history comes oldest first, hence the reverse iterators.
    for (auto it = history.crbegin(); it != history.crend(); ++it)
        summaries << summaryOf(*it, server);
    return summaries;
}

} // namespace backup
