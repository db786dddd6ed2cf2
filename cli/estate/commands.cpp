/*
 * Runs the list and restore commands, and holds what commands share: finding the root, writing the
 * JSON document, and turning errors and failed writes into an exit status. A command does its
 * work, writes its report, and ends through reportWritten, directly or by way of finishJson or
 * commandFailed. That call has to follow the last write to standard output, since it asks whether
 * the output failed. Signals are looked at between data sets or tables, so the one in hand is not
 * cut short.
 */
#include "cli/estate/commands.h"

#include "backup/backups.h"
#include "cli/estate/datasets.h"
#include "cli/estate/installedby.h"
#include "cli/estate/interruption.h"
#include "cli/estate/restorefolder.h"
#include "cli/terminal/console.h"
#include "cli/terminal/output.h"
#include "copy/copyobjects.h"
#include "engine/engineerror.h"
#include "engine/serversessions.h"
#include "engine/servertrust.h"

#include <exception>
#include <memory>
#include <optional>
#include <QFileInfo>
#include <QJsonDocument>

namespace cli::estate {

namespace {

// One JSON document, the only thing on standard output.
bool writeJson(const QJsonArray& dataSets, const QString& message = {},
               const QJsonObject& extra = {}) {
    QJsonObject document = extra;
    // Set after extra is copied, so the data sets, and a message that is not empty, win over keys
    // of the same name in extra.
    document[QStringLiteral("dataSets")] = dataSets;
    if (!message.isEmpty())
        document[QStringLiteral("message")] = message;
    return terminal::writeOut(
        QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
}

} // namespace

engine::Location rootDataFolder(const terminal::Arguments& a) {
    using engine::EngineError;
    // An empty --root is an error and does not fall back to the registry: the user meant to name a
    // folder, and another one must not be taken in its place.
    if (a.rootGiven && a.root.isEmpty())
        throw engine::EngineError(
            QStringLiteral("No root data folder: --root was given an empty path."));
    if (a.rootGiven) {
        // A relative --root is the user's own, taken from the working
        // directory; a server path is taken as given, and the login may go
        // to its server (see ChosenServer).
        const engine::Location given = engine::Location::parse(a.root);
        // Only a folder path is made absolute; QFileInfo would treat a server path as a file name
        // under the working directory.
        return given.isServer() ? given
                                : engine::Location::parse(QFileInfo(a.root).absoluteFilePath());
    }
    engine::Location recorded;
    try {
        recorded = copy::rootDataLocation();
    } catch (const std::exception& e) {
        throw engine::EngineError(
            QStringLiteral("The product's registry entry for the root data folder "
                           "cannot be read: ") +
            QString::fromUtf8(e.what()));
    }
    if (recorded.isEmpty())
        throw engine::EngineError(
            QStringLiteral("No root data folder: the product's registry entry "
                           "(Root Data Path) names none; give --root DIR."));
    return recorded;
}

// With --json the message goes to both outputs: in a document with an empty dataSets for the
// script, and as a line on standard error.
int commandFailed(const terminal::Arguments& a, const QString& message) {
    if (a.json)
        writeJson({}, message);
    terminal::writeError(QStringLiteral("copy-custom-data-cli: ") + terminal::plainText(message) +
                         u'\n');
    return reportWritten(1);
}

// In text mode the report is already out, so only the status is left to settle.
int finishJson(const terminal::Arguments& a, const QJsonArray& dataSets, int status,
               const QString& message, const QJsonObject& extra) {
    if (a.json)
        writeJson(dataSets, message, extra);
    return reportWritten(status);
}

// Returns the status given unless standard output failed, which makes it 1 even for a command that
// did all it was asked. When the reader has gone, as with a pipe closed early, nothing is said
// about it.
int reportWritten(int status) {
    const QString failure = terminal::outputFailure();
    if (failure.isEmpty())
        return status;
    if (terminal::outputReaderGone())
        return 1;
    terminal::writeError(QStringLiteral("copy-custom-data-cli: the report could not be written to "
                                        "standard output: ") +
                         failure + u'\n');
    return 1;
}

int runList(const terminal::Arguments& a) {
    QList<copy::DataSetEntry> list;
    // Declared outside the try, like root, because both are needed while the data sets are read
    // below.
    std::optional<engine::ChosenServer> chosen;
    engine::Location root;
    try {
        root = rootDataFolder(a);
        chosen.emplace(root);
        list = readDataSetList(root);
    } catch (const std::exception& e) {
        return commandFailed(a, QString::fromUtf8(e.what()));
    }
    // Each installed screen is compared with the master's, opened once.
    MasterScreens master(root);
    // Logins to a server's databases, kept from one data set to the next.
    const auto sessions = std::make_shared<engine::ServerSessions>();
    QJsonArray dataSets;
    int status = 0;
    int listed = 0;
    for (const copy::DataSetEntry& entry : std::as_const(list)) {
        // Asked before each data set, so those already listed stay whole, and in JSON they are
        // still written.
        if (interruption::signalReceived())
            break;
        ++listed;
        std::optional<terminal::InstalledScreens> screens;
        QString message = entry.folder.isEmpty() ? copy::outcomeText(copy::CopyOutcome::NoDataPath)
                                                 : pathRefusal(entry);
        try {
            if (message.isEmpty()) {
                screens = installedScreens(entry.folder, &master);
                addInstalledBy(*screens, entry.folder, sessions);
            }
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        // A data set whose screens could not be read is listed with its message and makes the
        // status 1, but the next ones are still read.
        if (!screens)
            status = 1;
        const bool dictionary = behindDictionary(entry.folder);
        const terminal::InstalledScreens* found = screens ? &*screens : nullptr;
        if (a.json)
            dataSets.append(terminal::listJson(entry, dictionary, found, message));
        else if (!terminal::writeOut(terminal::listText(entry, dictionary, found, message)))
            break;
    }
    // Asked again after the loop, so a signal during the last data set also counts: it may say "12
    // of 12 data sets listed" and still end with the signal's status.
    if (const int signal = interruption::signalReceived()) {
        const QString said = QStringLiteral("Interrupted by %1: %2 of %3 data sets listed.")
                                 .arg(interruption::signalName(signal))
                                 .arg(listed)
                                 .arg(list.size());
        if (!a.json)
            terminal::writeError(QStringLiteral("copy-custom-data-cli: ") + said + u'\n');
        return finishJson(a, dataSets, interruption::exitStatus(signal), said);
    }
    return finishJson(a, dataSets, status);
}

int runRestore(const terminal::Arguments& a) {
    if (!a.run.isEmpty())
        return runRestoreRun(a);
    const engine::Location backup = engine::Location::parse(a.backupFolder);
    // The backup named on the command line is the user's choice, as --root
    // is: a restore goes to the backup's own server and nowhere else.
    const engine::ChosenServer chosen(backup);
    backup::RestoreOptions options;
    options.force = a.force;
    options.withLater = a.withLater;
    // A signal stops it before the next table, and the transaction rolls
    // back: all of it or nothing, as ever.
    options.restoring = [](const QString& table) {
        interruption::stopHereIfAsked(QStringLiteral("putting back ") + table);
    };
    backup::RestoreResult result;
    // The folder check is for backups on disk. Any problem it finds becomes the message, and the
    // restore is then not begun.
    if (!backup.isServer())
        result.message = backupFolderProblem(a.backupFolder);
    if (result.message.isEmpty()) {
        try {
            result = backup::restoreBackup(backup, options);
        } catch (const std::exception& e) {
            // When restoreBackup throws, result is not assigned, so the failure and its text are
            // set here.
            result.ok = false;
            result.message = QString::fromUtf8(e.what()) + QStringLiteral(" Nothing was restored.");
        }
    }
    // Filled in before either report is made, so text and JSON both say "unchanged" when the
    // restore told nothing of the report file.
    if (result.report.isEmpty())
        result.report = QStringLiteral("unchanged");
    if (a.json)
        writeJson(QJsonArray{terminal::restoreJson(result, a.backupFolder)});
    else
        terminal::writeOut(terminal::restoreText(result, a.backupFolder));
    const int signal = interruption::signalReceived();
    // Success comes first: a signal that arrives too late to stop the restore still gives 0. After
    // a failure the signal's status is used if there was one, and otherwise 1.
    return reportWritten(result.ok ? 0 : signal ? interruption::exitStatus(signal) : 1);
}

} // namespace cli::estate
