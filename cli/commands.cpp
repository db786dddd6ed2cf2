#include "commands.h"

#include "connection.h"
#include "copyobjects.h"
#include "datasetcopy.h"
#include "datasets.h"
#include "engineerror.h"
#include "filebackup.h"
#include "output.h"
#include "plan.h"
#include "serverbackup.h"

#include <cstdio>
#include <exception>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <unistd.h>

namespace {

void writeTo(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// One JSON document, the only thing on standard output.
void writeJson(const QJsonArray& dataSets, const QString& message = {}) {
    QJsonObject document{{QStringLiteral("dataSets"), dataSets}};
    if (!message.isEmpty())
        document[QStringLiteral("message")] = message;
    writeOut(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
}

// A failure of the whole command, before any data set.
int commandFailed(const Arguments& a, const QString& message) {
    if (a.json)
        writeJson({}, message);
    writeError(QStringLiteral("copy-custom-data-cli: ") + plainText(message) + u'\n');
    return 1;
}

// The root data folder: --root, else the product's registry entry. A
// relative --root is the user's own, taken from the working directory; a
// server path is taken as given.
practice::Location rootDataFolder(const Arguments& a) {
    if (a.root.isEmpty())
        return rootDataLocation();
    const practice::Location given = practice::Location::parse(a.root);
    return given.isServer() ? given
                            : practice::Location::parse(QFileInfo(a.root).absoluteFilePath());
}

bool behindDictionary(const practice::Location& folder) {
    return !folder.isEmpty() && destinationPath(folder).isDictionary();
}

ProgressView progressView(const Arguments& a) {
    if (a.command != Arguments::Command::Apply)
        return ProgressView(stderr, ProgressView::Mode::None);
    // Standard output holds only the document with --json.
    std::FILE* stream = a.json ? stderr : stdout;
    if (isatty(fileno(stream)))
        return ProgressView(stream, ProgressView::Mode::Bar);
    return ProgressView(stream, a.json ? ProgressView::Mode::None : ProgressView::Mode::Lines);
}

void applyTo(const Arguments& a, const practice::Location& root, const DataSetEntry& entry,
             DataSetResult& result, ProgressView& progress) {
    const ScreenChoice& choice = a.screen;
    progress.begin(entry.name);
    try {
        // What the Copy will meet; its own run reports the failures.
        planDataSet(root, entry.folder, choice, result);
    } catch (const std::exception&) {
    }
    // Nothing is written to the master folder, a backup included; the Copy
    // then ends with "Bad paths." as the window's does.
    if (!a.noBackup && !entry.folder.isEmpty() && !sameFolder(entry.folder, masterFolder(root))) {
        try {
            if (entry.folder.isServer())
                takeServerBackup(entry.name, entry.folder, a.screen.screenType, result.backup);
            else
                takeBackup(entry.name, entry.folder, a.screen.screenType, result.backup);
            progress.step(QStringLiteral("backup taken in ") + plainText(result.backup));
        } catch (const std::exception& e) {
            progress.end();
            result.outcome = QStringLiteral("failed");
            result.message =
                QStringLiteral("No backup could be taken: ") + QString::fromUtf8(e.what());
            return;
        }
    }
    CopySteps steps;
    steps.reportDone = [&] { progress.step(QStringLiteral("report file: ") + result.report); };
    steps.columns = [&](int line, int lines) {
        progress.count(QStringLiteral("columns"), line, lines);
    };
    steps.rows = [&](int row, int rows) { progress.count(QStringLiteral("rows"), row, rows); };
    CopyObjects db;
    const CopyResult copy = copyDataSet(db, root, entry.dataPath, choice, a.replace, steps);
    progress.end();
    switch (copy.outcome) {
    case CopyResult::Outcome::Done:
        result.outcome = QStringLiteral("done");
        break;
    case CopyResult::Outcome::Skipped:
        result.outcome = QStringLiteral("skipped");
        break;
    case CopyResult::Outcome::Failed:
        result.outcome = QStringLiteral("failed");
        break;
    }
    result.message = copy.message;
}

void planFor(const Arguments& a, const practice::Location& root, const DataSetEntry& entry,
             DataSetResult& result) {
    try {
        if (entry.folder.isEmpty())
            throw practice::EngineError(QStringLiteral("The data set has no \"Data Path\"."));
        const std::optional<QString> failure = planDataSet(root, entry.folder, a.screen, result);
        result.outcome = failure ? QStringLiteral("failed") : QStringLiteral("planned");
        result.message = failure.value_or(
            result.screenExists ? QStringLiteral("The screen is installed: apply replaces it "
                                                 "only with --replace.")
                                : QString());
    } catch (const std::exception& e) {
        result.outcome = QStringLiteral("failed");
        result.message = QString::fromUtf8(e.what());
    }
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
    try {
        list = readDataSetList(rootDataFolder(a));
    } catch (const std::exception& e) {
        return commandFailed(a, QString::fromUtf8(e.what()));
    }
    QJsonArray dataSets;
    int status = 0;
    for (const DataSetEntry& entry : std::as_const(list)) {
        std::optional<InstalledScreens> screens;
        QString message;
        try {
            if (entry.folder.isEmpty())
                throw practice::EngineError(QStringLiteral("The data set has no \"Data Path\"."));
            screens = installedScreens(entry.folder);
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
            status = 1;
        }
        const bool dictionary = behindDictionary(entry.folder);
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
    try {
        root = rootDataFolder(a);
        chosen = selectDataSets(readDataSetList(root), a.names, a.all, &unknown);
    } catch (const std::exception& e) {
        return commandFailed(a, QString::fromUtf8(e.what()));
    }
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
        result.name = entry.name;
        result.path = entry.folder.path();
        result.dictionary = behindDictionary(entry.folder);
        if (apply)
            applyTo(a, root, entry, result, progress);
        else
            planFor(a, root, entry, result);
        if (result.outcome == QLatin1String("failed"))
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
    const practice::Location backup = practice::Location::parse(a.backupFolder);
    const RestoreResult result =
        backup.isServer() ? restoreServerBackup(backup) : restoreBackup(a.backupFolder);
    if (a.json)
        writeJson(QJsonArray{restoreJson(result, a.backupFolder)});
    else
        writeOut(restoreText(result, a.backupFolder));
    return result.ok ? 0 : 1;
}
