#pragma once

#include "base/product.h"
#include "engine/connection.h"
#include "engine/query.h"
#include "engine/table.h"

#include <memory>
#include <QString>

namespace copy {

// The main window's database objects: the master copy (source), the chosen
// data set (destination) and every statement sent to them.
struct CopyObjects {
    // With sessions, the connections to a server take their logins from
    // there and leave them there (see engine::ServerSessions): the command
    // line's workers reuse them across data sets.
    explicit CopyObjects(std::shared_ptr<engine::ServerSessions> sessions = {});

    // The connections come first: every table and query below is made on one
    // of them and must be gone before it.
    engine::Connection connSource;
    engine::Connection connDestination;
    engine::Table tblSource{connSource};
    engine::Table tblDestination{connDestination};
    engine::Query qryMWSCR{connDestination};
    engine::Query delOldScreen{connDestination};
    engine::Query addMWSCR{connDestination};
    engine::Query qrySourceSCD{connSource};
};

// The custom screen and the screen type the window's two choices stand for,
// by the index of the choice.
base::product::CustomScreen customScreen(int selection);
base::product::ScreenType screenType(int selection);

// The root data folder the registry stand-in records, read afresh and
// parsed where it enters. Throws as GetRootDataPath does.
engine::Location rootDataLocation();
// The location to connect to for a data set: its data dictionary MWDDF.ADD
// when the folder holds one, else the folder of free tables. A server checks
// the login itself and has none; a server path the program cannot use is
// refused here.
engine::Location destinationPath(const engine::Location& dataPath);
// A "Data Path" as MWDBLIST records it, parsed; a relative one is taken from
// the root data folder that holds the list, never from the working directory.
engine::Location dataSetFolder(const engine::Location& rootDataPath, const QString& dataPath);
// True when two locations reach the same folder, however spelt: a trailing
// separator, "//", "..", a link, or a dictionary in that folder.
bool sameFolder(const engine::Location& path, const engine::Location& otherPath);
// The folder a location reaches as the file system names it (links and ".."
// resolved); as spelt, tidied, when it does not exist; a server's schema in
// its one spelling. Two locations reach the same folder when these are equal.
QString realFolder(const engine::Location& location);
// "Bad paths.": no source, or the destination is the source's own folder.
bool badPaths(const engine::Location& sourcePath, const engine::Location& destinationPath);
// The master copy of the screens under the root data folder.
engine::Location masterFolder(const engine::Location& rootDataPath);
// True when the master copy under the root holds both its tables, each with
// its index (X.ADT and X.ADI; on a server the table and its key or index).
// Asked of SOURCE, the Copy's connection to it, which this connects; only a
// root that has changed since SOURCE was pointed at its master copy is asked
// through a connection of its own.
bool masterCopyComplete(engine::Connection& source, const engine::Location& rootDataPath);

// Opens qryMWSCR on the screen's header row in the destination; true when
// the data set has one.
bool findScreenHeader(CopyObjects& db, base::product::ScreenType screenType,
                      const base::product::CustomScreen& screen);
// Points tblDestination back at MWSCD, then finds the screen's header row.
bool openScreenHeader(CopyObjects& db, base::product::ScreenType screenType,
                      const base::product::CustomScreen& screen);

} // namespace copy
