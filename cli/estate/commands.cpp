#include "commands.h"

#include "backups.h"
#include "console.h"
#include "copyobjects.h"
#include "datasets.h"
#include "engineerror.h"
#include "installedby.h"
#include "interruption.h"
#include "output.h"
#include "restorefolder.h"
#include "serversessions.h"
#include "servertrust.h"

#include <exception>
#include <memory>
#include <optional>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

// One JSON document, the only thing on standard output.
bool writeJson(const QJsonArray& dataSets, const QString& message = {},
               const QJsonObject& extra = {}) {
    QJsonObject document = extra;
    document[QStringLiteral("dataSets")] = dataSets;
    if (!message.isEmpty())
        document[QStringLiteral("message")] = message;
    return writeOut(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
}

} // namespace

practice::Location rootDataFolder(const Arguments& a) {
    using practice::EngineError;
    if (a.rootGiven && a.root.isEmpty())
        throw EngineError(QStringLiteral("No root data folder: --root was given an empty path."));
    if (a.rootGiven) {
        // A relative --root is the user's own, taken from the working
        // directory; a server path is taken as given, and the login may go
        // to its server (see ChosenServer).
        const practice::Location given = practice::Location::parse(a.root);
        return given.isServer() ? given
                                : practice::Location::parse(QFileInfo(a.root).absoluteFilePath());
    }
    practice::Location recorded;
    try {
        recorded = rootDataLocation();
    } catch (const std::exception& e) {
        throw EngineError(QStringLiteral("The product's registry entry for the root data folder "
                                         "cannot be read: ") +
                          QString::fromUtf8(e.what()));
    }
    if (recorded.isEmpty())
        throw EngineError(QStringLiteral("No root data folder: the product's registry entry "
                                         "(Root Data Path) names none; give --root DIR."));
    return recorded;
}

int commandFailed(const Arguments& a, const QString& message) {
    if (a.json)
        writeJson({}, message);
    writeError(QStringLiteral("copy-custom-data-cli: ") + plainText(message) + u'\n');
    return reportWritten(1);
}

int finishJson(const Arguments& a, const QJsonArray& dataSets, int status, const QString& message,
               const QJsonObject& extra) {
    if (a.json)
        writeJson(dataSets, message, extra);
    return reportWritten(status);
}

int reportWritten(int status) {
    const QString failure = outputFailure();
    if (failure.isEmpty())
        return status;
    if (outputReaderGone())
        return 1;
    writeError(QStringLiteral("copy-custom-data-cli: the report could not be written to "
                              "standard output: ") +
               failure + u'\n');
    return 1;
}

int runList(const Arguments& a) {
    QList<DataSetEntry> list;
    std::optional<practice::ChosenServer> chosen;
    practice::Location root;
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
    const auto sessions = std::make_shared<practice::ServerSessions>();
    QJsonArray dataSets;
    int status = 0;
    int listed = 0;
    for (const DataSetEntry& entry : std::as_const(list)) {
        if (interruption::signalReceived())
            break;
        ++listed;
        std::optional<InstalledScreens> screens;
        QString message =
            entry.folder.isEmpty() ? outcomeText(CopyOutcome::NoDataPath) : pathRefusal(entry);
        try {
            if (message.isEmpty()) {
                screens = installedScreens(entry.folder, &master);
                addInstalledBy(*screens, entry.folder, sessions);
            }
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        if (!screens)
            status = 1;
        const bool dictionary = behindDictionary(entry.folder);
        const InstalledScreens* found = screens ? &*screens : nullptr;
        if (a.json)
            dataSets.append(listJson(entry, dictionary, found, message));
        else if (!writeOut(listText(entry, dictionary, found, message)))
            break;
    }
    if (const int signal = interruption::signalReceived()) {
        const QString said = QStringLiteral("Interrupted by %1: %2 of %3 data sets listed.")
                                 .arg(interruption::signalName(signal))
                                 .arg(listed)
                                 .arg(list.size());
        if (!a.json)
            writeError(QStringLiteral("copy-custom-data-cli: ") + said + u'\n');
        return finishJson(a, dataSets, interruption::exitStatus(signal), said);
    }
    return finishJson(a, dataSets, status);
}

int runRestore(const Arguments& a) {
    if (!a.run.isEmpty())
        return runRestoreRun(a);
    const practice::Location backup = practice::Location::parse(a.backupFolder);
    // The backup named on the command line is the user's choice, as --root
    // is: a restore goes to the backup's own server and nowhere else.
    const practice::ChosenServer chosen(backup);
    RestoreOptions options;
    options.force = a.force;
    options.withLater = a.withLater;
    // A signal stops it before the next table, and the transaction rolls
    // back: all of it or nothing, as ever.
    options.restoring = [](const QString& table) {
        interruption::stopHereIfAsked(QStringLiteral("putting back ") + table);
    };
    RestoreResult result;
    if (!backup.isServer())
        result.message = backupFolderProblem(a.backupFolder);
    if (result.message.isEmpty()) {
        try {
            result = restoreBackup(backup, options);
        } catch (const std::exception& e) {
            result.ok = false;
            result.message = QString::fromUtf8(e.what()) + QStringLiteral(" Nothing was restored.");
        }
    }
    if (result.report.isEmpty())
        result.report = QStringLiteral("unchanged");
    if (a.json)
        writeJson(QJsonArray{restoreJson(result, a.backupFolder)});
    else
        writeOut(restoreText(result, a.backupFolder));
    const int signal = interruption::signalReceived();
    return reportWritten(result.ok ? 0 : signal ? interruption::exitStatus(signal) : 1);
}
