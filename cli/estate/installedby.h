#pragma once

#include "cli/terminal/results.h"
#include "copy/copyworkflow.h"
#include "engine/location.h"

#include <memory>
#include <QString>

namespace engine {
class ServerSessions;
}

namespace cli::estate {

// Which apply run last installed a screen in a data set, as its history of
// backups tells (see runbackups.h): for plan and list, which name it. Read
// without the data set's lock, as they read the rest; a history that cannot
// be read, or a run it names that is no run's id, names none.

// The run that last installed CHOICE's screen; empty when none is known.
QString installedByRun(const engine::Location& folder, const copy::ScreenChoice& choice,
                       const std::shared_ptr<engine::ServerSessions>& sessions = {});
// The run that last installed each screen SCREENS holds, into SCREENS.
void addInstalledBy(terminal::InstalledScreens& screens, const engine::Location& folder,
                    const std::shared_ptr<engine::ServerSessions>& sessions = {});

} // namespace cli::estate
