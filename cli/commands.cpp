/*
 * Runs the commands of the checked command line and gives back the exit status. Each finds its
 * root or backup location first, sets up a ChosenServer for it, and then does its work; list, plan
 * and apply go through the data sets one by one, where a failed one turns the status to 1 and the
 * rest still run. Results go to standard output, as text per data set at once or as one JSON
 * document at the end.
 */
#include "commands.h"

#include "connection.h"
#include "copyobjects.h"
#include "datasetcopy.h"
#include "datasets.h"
#include "engineerror.h"
#include "filerestore.h"
#include "output.h"
#include "plan.h"
#include "serverrestore.h"
#include "servertrust.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <unistd.h>

namespace {

// Flushed at each call, so that text on standard output and standard error appears in the order it
// was written when both go to one terminal.
void writeTo(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// One JSON document, the only thing on standard output.
void writeJson(const QJsonArray& dataSets, const QString& message = {}) {
    // "dataSets" is there even when empty, so a reader of the JSON can rely on it; "message"
    // appears just when there is something to say.
    QJsonObject document{{QStringLiteral("dataSets"), dataSets}};
    if (!message.isEmpty())
        document[QStringLiteral("message")] = message;
    writeOut(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
}

// A failure of the whole command, before any data set.
int commandFailed(const Arguments& a, const QString& message) {
    // With --json the caller still gets a document, with no data sets and the message; the line on
    // standard error comes in both modes.
    if (a.json)
        writeJson({}, message);
    writeError(QStringLiteral("copy-custom-data-cli: ") + plainText(message) + u'\n');
    return 1;
}

// The root data folder: --root, else the product's registry entry. A
// relative --root is the user's own, taken from the working directory; a
// server path is taken as given, and the login may go to its server (see
// ChosenServer).
practice::Location rootDataFolder(const Arguments& a) {
    if (a.root.isEmpty())
        return rootDataLocation();
    const practice::Location given = practice::Location::parse(a.root);
    // A server path must not go through QFileInfo, which would take it for a file name and put the
    // working directory in front.
    return given.isServer() ? given
                            : practice::Location::parse(QFileInfo(a.root).absoluteFilePath());
}

// An entry may have no folder; it counts as not behind a dictionary, and destinationPath is not
// asked.
bool behindDictionary(const practice::Location& folder) {
    return !folder.isEmpty() && destinationPath(folder).isDictionary();
}

ProgressView progressView(const Arguments& a) {
    if (a.command != Arguments::Command::Apply)
        return ProgressView(stderr, ProgressView::Mode::None);
    // Standard output holds only the document with --json.
    std::FILE* stream = a.json ? stderr : stdout;
    // A bar needs a terminal. Otherwise "apply | tee log" gets plain lines, and "apply --json
    // 2>log" gets no progress at all.
    if (isatty(fileno(stream)))
        return ProgressView(stream, ProgressView::Mode::Bar);
    return ProgressView(stream, a.json ? ProgressView::Mode::None : ProgressView::Mode::Lines);
}

} // namespace

void writeOut(const QString& text) {
    writeTo(stdout, text);
}

void writeError(const QString& text) {
    writeTo(stderr, text);
}

int runList(const Arguments& a) {
    QList<DataSetEntry> list;
    // Declared outside the try because it must outlive it: the loop below still reads each data
    // set's folder. It is set before the first read of the root.
    std::optional<practice::ChosenServer> chosen;
    try {
        const practice::Location root = rootDataFolder(a);
        chosen.emplace(root);
        list = readDataSetList(root);
    } catch (const std::exception& e) {
        return commandFailed(a, QString::fromUtf8(e.what()));
    }
    QJsonArray dataSets;
    int status = 0;
    for (const DataSetEntry& entry : std::as_const(list)) {
        std::optional<InstalledScreens> screens;
        QString message;
        try {
            // Thrown into the catch just below, so that a missing folder is reported like any
            // other failure of this data set.
            if (entry.folder.isEmpty())
                throw practice::EngineError(outcomeText(CopyOutcome::NoDataPath));
            screens = installedScreens(entry.folder);
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
            status = 1;
        }
        const bool dictionary = behindDictionary(entry.folder);
        // Null when the screens could not be read; the message then holds the reason.
        const InstalledScreens* found = screens ? &*screens : nullptr;
        if (a.json)
            dataSets.append(listJson(entry, dictionary, found, message));
        else
            writeOut(listText(entry, dictionary, found, message));
    }
    if (a.json)
        writeJson(dataSets);
    return status;
}

int runPlanOrApply(const Arguments& a) {
    practice::Location root;
    QList<DataSetEntry> chosen;
    QStringList unknown;
    std::optional<practice::ChosenServer> chosenServer;
    try {
        root = rootDataFolder(a);
        chosenServer.emplace(root);
        chosen = selectDataSets(readDataSetList(root), a.names, a.all, &unknown);
    } catch (const std::exception& e) {
        return commandFailed(a, QString::fromUtf8(e.what()));
    }
    // One unknown name stops the command before any data set is touched, the known ones included,
    // so a typing error never leaves half the list applied.
    if (!unknown.isEmpty()) {
        QStringList quoted;
        for (const QString& name : std::as_const(unknown))
            quoted << u'\'' + plainText(name) + u'\'';
        writeError(QStringLiteral("copy-custom-data-cli: no data set named %1 in MWDBLIST\n")
                       .arg(quoted.join(QStringLiteral(", "))) +
                   usageText(a.command));
        return 2;
    }

    const bool apply = a.command == Arguments::Command::Apply;
    ProgressView progress = progressView(a);
    QJsonArray dataSets;
    int status = 0;
    for (const DataSetEntry& entry : std::as_const(chosen)) {
        DataSetResult result;
        // Name, path and dictionary are filled in first, so that they are there for a failed
        // result too.
        result.name = entry.name;
        result.path = entry.folder.path();
        result.dictionary = behindDictionary(entry.folder);
        if (apply)
            applyDataSet(a, root, entry, result, progress);
        else
            planDataSet(root, entry, a.screen, result);
        // A skipped data set leaves the status at 0; just a failed one changes it.
        if (result.outcome == DataSetResult::Outcome::Failed)
            status = 1;
        if (a.json)
            dataSets.append(resultJson(result));
        else
            writeOut(resultText(result));
    }
    if (a.json)
        writeJson(dataSets);
    return status;
}

int runRestore(const Arguments& a) {
    RestoreOptions options;
    options.force = a.force;
    RestoreResult result;
    try {
        const practice::Location backup = practice::Location::parse(a.backupFolder);
        // The backup named on the command line is the user's choice, as --root
        // is: a restore goes to the backup's own server and nowhere else.
        const practice::ChosenServer chosen(backup);
        // A local backup is passed on as typed, a server one as the parsed location. Either runs
        // while chosen is still in scope.
        result = backup.isServer() ? restoreServerBackup(backup, options)
                                   : restoreBackup(a.backupFolder, options);
    } catch (const std::exception& e) {
        // An exception means that the assignment to result never took place, so it is still as
        // constructed and needs its report and message here.
        result.report = QStringLiteral("unchanged");
        result.message = QString::fromUtf8(e.what()) + QStringLiteral(" Nothing was restored.");
    }
    // An array of one, so that restore's document has the same shape as the other commands'.
    if (a.json)
        writeJson(QJsonArray{restoreJson(result, a.backupFolder)});
    else
        writeOut(restoreText(result, a.backupFolder));
    return result.ok ? 0 : 1;
}
