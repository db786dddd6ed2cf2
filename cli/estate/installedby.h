#pragma once

#include "copyworkflow.h"
#include "location.h"
#include "results.h"

#include <memory>
#include <QString>

namespace practice {
class ServerSessions;
}

// Which apply run last installed a screen in a data set, as its history of
// backups tells (see runbackups.h): for plan and list, which name it. Read
// without the data set's lock, as they read the rest; a history that cannot
// be read, or a run it names that is no run's id, names none.

// The run that last installed CHOICE's screen; empty when none is known.
QString installedByRun(const practice::Location& folder, const ScreenChoice& choice,
                       const std::shared_ptr<practice::ServerSessions>& sessions = {});
// The run that last installed each screen SCREENS holds, into SCREENS.
void addInstalledBy(InstalledScreens& screens, const practice::Location& folder,
                    const std::shared_ptr<practice::ServerSessions>& sessions = {});
