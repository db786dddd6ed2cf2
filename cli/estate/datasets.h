#pragma once

#include "cli/terminal/results.h"
#include "copy/copyworkflow.h"
#include "copy/datasetlist.h"
#include "engine/location.h"
#include "engine/serversessions.h"
#include "engine/table.h"

#include <memory>
#include <QList>
#include <QString>
#include <QStringList>

namespace cli::estate {

// Every data set of the root data folder's MWDBLIST, sorted by "Dataset Name"
// as the chooser lists them. Throws a engine::EngineError that says what
// is wrong with the root data folder, the engine's text after it.
// On a server the login is taken from SESSIONS when one is idle there, and
// left there for the next connection to the root.
QList<copy::DataSetEntry>
readDataSetList(const engine::Location& root,
                const std::shared_ptr<engine::ServerSessions>& sessions = {});

// The entries to run: each real folder once, at its first entry; for each
// entry, the index of the entry that runs its folder (its own, or an earlier
// one that reaches the same folder). Entries without a path reach no folder
// and run each on its own.
QList<int> firstOfEachFolder(const QList<copy::DataSetEntry>& entries);

// The entries named (any letter case; a name given twice counts once), or
// every entry for `all`. Names that match no entry are put in *unknown.
QList<copy::DataSetEntry> selectDataSets(const QList<copy::DataSetEntry>& list,
                                         const QStringList& names, bool all, QStringList* unknown);

// Why the data set's folder cannot be used at all ("The \"Data Path\" ...
// cannot be used: The server path names no host."); empty when it can.
QString pathRefusal(const copy::DataSetEntry& entry);
// Whether a data dictionary gathers the data set's tables; never throws.
bool behindDictionary(const engine::Location& folder);

// The Copy's hooks for an entry of the list: the root data folder given,
// the entry as the data set chosen.
copy::CopyHooks dataSetHooks(const engine::Location& root, const copy::DataSetEntry& entry);

// The master copy that list compares installed screens with, opened once
// for a whole list: its connection and its layout table (MWSCD); problem
// says why no screen can be compared with it ("Could not find source
// data.", the engine's message), empty when they can.
struct MasterScreens {
    explicit MasterScreens(const engine::Location& root);
    engine::Connection connection;
    engine::Table layout{connection};
    QString problem;
};

// Reads MWSCR of the data set folder (through its dictionary when it has
// one), and with MASTER compares each screen installed with the master's
// (see screenDrift); a layout table of another structure than the
// master's, or one that cannot be read, is not compared and says why.
// Throws engine::EngineError when MWSCR cannot be read.
terminal::InstalledScreens installedScreens(const engine::Location& folder,
                                            MasterScreens* master = nullptr);

} // namespace cli::estate
