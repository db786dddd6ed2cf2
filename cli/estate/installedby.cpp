/*
 * Names the apply run that last installed a screen, taken from the history of backups of the data
 * set's folder. Both entry points go through historyOf, which turns a failure into an empty
 * history, and runOf, which lets through only text that has the form of a run's id.
 */
#include "cli/estate/installedby.h"

#include "backup/backupfolder.h"
#include "backup/runbackups.h"
#include "cli/terminal/output.h"
#include "cli/terminal/runid.h"

#include <exception>

namespace cli::estate {

namespace {

QList<backup::backuphistory::Entry>
historyOf(const engine::Location& folder, const std::shared_ptr<engine::ServerSessions>& sessions) {
    try {
        return backup::runbackups::historyOf(folder, sessions);
    } catch (const std::exception&) {
        return {};
    }
}

QString runOf(const QList<backup::backuphistory::Entry>& history, const QString& screen,
              const QString& type) {
    const QString run = backup::runbackups::installedBy(history, screen, type);
    return terminal::isRunId(run) ? run : QString();
}

} // namespace

QString installedByRun(const engine::Location& folder, const copy::ScreenChoice& choice,
                       const std::shared_ptr<engine::ServerSessions>& sessions) {
    return runOf(historyOf(folder, sessions), backup::backupfolder::screenName(choice.screen),
                 backup::backupfolder::screenTypeName(choice.screenType));
}

void addInstalledBy(terminal::InstalledScreens& screens, const engine::Location& folder,
                    const std::shared_ptr<engine::ServerSessions>& sessions) {
    // With no screen installed the history is not read at all, which spares a server the request.
    if (screens.ub.isEmpty() && screens.ambulance.isEmpty())
        return;
    // Read once and used for every screen and type below.
    const QList<backup::backuphistory::Entry> history = historyOf(folder, sessions);
    for (const auto& [screen, types] :
         {std::pair{QStringLiteral("ub"), screens.ub},
          std::pair{QStringLiteral("ambulance"), screens.ambulance}}) {
        for (const int type : types) {
            const QString name = terminal::typeName(type);
            // The key is the screen, a space and the type's name, and readers of installedBy must
            // build it the same way. Screens without a known run get no key.
            if (const QString run = runOf(history, screen, name); !run.isEmpty())
                screens.installedBy.insert(screen + u' ' + name, run);
        }
    }
}

} // namespace cli::estate
