#pragma once

#include "connection.h"
#include "query.h"
#include "table.h"

#include <QString>

// The main window's database objects: the master copy (source), the chosen
// data set (destination) and every statement sent to them.
struct CopyObjects {
    CopyObjects();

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

// The two custom screens offered, by the index of the custom-screen choice.
struct CustomScreen {
    QString description; // the MWSCR "Description" in the data set
    int sourceScreenId;  // "Screen ID" of its rows in the master copy
};
CustomScreen customScreen(int selection);

// 1 for a patient screen, 2 for a case screen: the screen-type choice + 1.
inline int screenTypeNumber(int selection) {
    return selection + 1;
}
