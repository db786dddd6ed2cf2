#pragma once

#include "connection.h"
#include "product.h"
#include "query.h"
#include "table.h"

#include <QString>

// The main window's database objects: the master copy (source), the chosen
// data set (destination) and every statement sent to them.
struct CopyObjects {
    CopyObjects();

    // The connections come first: every table and query below is made on one
    // of them and must be gone before it.
    practice::Connection connSource;
    practice::Connection connDestination;
    practice::Table tblSource{connSource};
    practice::Table tblDestination{connDestination};
    practice::Query qryMWSCR{connDestination};
    practice::Query delOldScreen{connDestination};
    practice::Query addMWSCR{connDestination};
    practice::Query qrySourceSCD{connSource};
    practice::Query qryAddCol{connDestination};
};

// The custom screen and the screen type the window's two choices stand for,
// by the index of the choice.
product::CustomScreen customScreen(int selection);
product::ScreenType screenType(int selection);

// The path to connect to for a data set: its data dictionary MWDDF.ADD when
// the folder holds one, else the folder of free tables.
QString destinationPath(const QString& dataPath);
// A "Data Path" as MWDBLIST records it; a relative one is taken from the root
// data folder that holds the list, never from the working directory.
QString dataSetFolder(const QString& rootDataPath, const QString& dataPath);
// True when two connection paths reach the same folder, however spelt: a
// trailing separator, "//", "..", a link, or a dictionary in that folder.
bool sameFolder(const QString& path, const QString& otherPath);
// "Bad paths.": no source, or the destination is the source's own folder.
bool badPaths(const QString& sourcePath, const QString& destinationPath);
// The master copy of the screens under the root data folder.
QString masterFolder(const QString& rootDataPath);
// True when the master copy holds all four of its table and index files
// (on a server: both tables, each with its key or index).
bool masterCopyComplete(const QString& rootDataPath);

// Opens qryMWSCR on the screen's header row in the destination; true when
// the data set has one.
bool findScreenHeader(CopyObjects& db, product::ScreenType screenType,
                      const product::CustomScreen& screen);
// Points tblDestination back at MWSCD, then finds the screen's header row.
bool openScreenHeader(CopyObjects& db, product::ScreenType screenType,
                      const product::CustomScreen& screen);
