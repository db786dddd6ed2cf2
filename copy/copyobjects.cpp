#include "copyobjects.h"

#include "login.h"

CopyObjects::CopyObjects() {
    // The login is read from settings when a dictionary is connected.
    for (practice::Connection* conn : {&connSource, &connDestination}) {
        conn->setLoginPrompt(false);
        conn->setLoginSource(&practice::practiceLogin);
    }
    tblSource.setTableName(QStringLiteral("MWSCD"));
    tblDestination.setTableName(QStringLiteral("MWSCD"));
    qryMWSCR.setSql({QStringLiteral("Select *"), QStringLiteral("From MWSCR"),
                     QStringLiteral("Where \"Description\" = :desc"),
                     QStringLiteral("and \"Screen Type\" = :typ")});
    delOldScreen.setSql({QStringLiteral("Delete"), QStringLiteral("From MWSCD"),
                         QStringLiteral("Where \"Screen ID\" = :id")});
    addMWSCR.setSql({QStringLiteral("Insert Into MWSCR"),
                     QStringLiteral("(Description, \"Screen Type\", \"Screen Version\", \"Width\", "
                                    "\"Height\", \"Show\", \"Date Modified\")"),
                     QStringLiteral("Values"),
                     QStringLiteral("(:desc, :typ, 1, 832, 789, True, Now())")});
    qrySourceSCD.setSql({QStringLiteral("Select *"), QStringLiteral("From MWSCD"),
                         QStringLiteral("Where"), QStringLiteral(" \"Screen ID\" = :id")});
}

CustomScreen customScreen(int selection) {
    if (selection == 1)
        return {QStringLiteral("Halvorstream Ambulance"), 3};
    return {QStringLiteral("Halvorstream UB"), 4};
}
