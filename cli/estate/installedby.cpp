#include "installedby.h"

#include "backupfolder.h"
#include "runbackups.h"
#include "runid.h"

#include <exception>

namespace {

QList<backuphistory::Entry> historyOf(const practice::Location& folder,
                                      const std::shared_ptr<practice::ServerSessions>& sessions) {
    try {
        return runbackups::historyOf(folder, sessions);
    } catch (const std::exception&) {
        return {};
    }
}

QString runOf(const QList<backuphistory::Entry>& history, const QString& screen,
              const QString& type) {
    const QString run = runbackups::installedBy(history, screen, type);
    return isRunId(run) ? run : QString();
}

} // namespace

QString installedByRun(const practice::Location& folder, const ScreenChoice& choice,
                       const std::shared_ptr<practice::ServerSessions>& sessions) {
    return runOf(historyOf(folder, sessions), backupfolder::screenName(choice.screen),
                 backupfolder::screenTypeName(choice.screenType));
}

void addInstalledBy(InstalledScreens& screens, const practice::Location& folder,
                    const std::shared_ptr<practice::ServerSessions>& sessions) {
    if (screens.ub.isEmpty() && screens.ambulance.isEmpty())
        return;
    const QList<backuphistory::Entry> history = historyOf(folder, sessions);
    for (const auto& [screen, types] :
         {std::pair{QStringLiteral("ub"), screens.ub},
          std::pair{QStringLiteral("ambulance"), screens.ambulance}}) {
        for (const int type : types) {
            const QString name = type == 1 ? QStringLiteral("patient") : QStringLiteral("case");
            if (const QString run = runOf(history, screen, name); !run.isEmpty())
                screens.installedBy.insert(screen + u' ' + name, run);
        }
    }
}
