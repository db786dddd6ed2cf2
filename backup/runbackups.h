#pragma once

#include "backup/backuphistory.h"
#include "engine/location.h"

#include <memory>
#include <QList>
#include <QString>

namespace engine {
class ServerSessions;
}

namespace backup {

// What a data set's history says of the command line's apply runs: each
// backup an apply takes records the run that took it (BackupManifest::run),
// so the history, not a run's record, tells which backups a run left in a
// data set and which run last installed a screen there.
namespace runbackups {

// The data set's history (its folder's Backup, or the backup schemas beside
// its schema), oldest first, read without the data set's lock. On a server
// the login is taken from SESSIONS when one is idle there, and left there.
// Throws engine::EngineError when the data set cannot be reached.
QList<backuphistory::Entry> historyOf(const engine::Location& dataSet,
                                      const std::shared_ptr<engine::ServerSessions>& sessions = {});

// The entries of HISTORY that the run RUN took, oldest first; damaged ones
// and those of other data sets are none of its.
QList<backuphistory::Entry> takenBy(const QList<backuphistory::Entry>& history, const QString& run);

// The run that last installed or replaced the screen SCREEN ("ub",
// "ambulance") of type TYPE ("patient", "case"): the newest standing backup
// of a Copy of that screen that changed its layout rows names it. Empty
// when that backup names none (taken otherwise, or by an earlier version),
// or no such backup stands.
QString installedBy(const QList<backuphistory::Entry>& history, const QString& screen,
                    const QString& type);

} // namespace runbackups

} // namespace backup
