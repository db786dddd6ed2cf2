/*
 * Sets up the connections, tables and statements that a Copy works with, and resolves the folders
 * it runs between. The constructor fixes the SQL once; the parameters are filled in before each
 * use. The path functions decide where a data set is and whether two locations are one folder, and
 * the header functions look for the screen's row in the destination and leave qryMWSCR open on the
 * result for the caller to read.
 */
#include "copyobjects.h"

#include "login.h"
#include "quillfen.h"

#include <QDir>
#include <QFileInfo>

using practice::Location;

CopyObjects::CopyObjects(std::shared_ptr<practice::ServerSessions> sessions) {
    // The login is read from settings when a dictionary is connected.
    for (practice::Connection* conn : {&connSource, &connDestination}) {
        conn->setLoginProvider(&practice::loginFromSettings);
        conn->setServerSessions(sessions);
    }
    // The screen copy changes MWSCR and MWSCD together; the master copy is
    // only read, and nothing is put in its folder.
    connDestination.setAtomicAcrossTables(true);
    // The master copy and the data set in one server database, reached as
    // the same role: one connection and one login serve both. The master's
    // side only reads.
    connSource.shareSessionWith(connDestination);
    tblSource.setTableName(product::screenDetails);
    tblDestination.setTableName(product::screenDetails);
    const QString from = QStringLiteral("From ");
    qryMWSCR.setSql({QStringLiteral("Select *"), from + product::screenHeaders,
                     QStringLiteral("Where \"Description\" = :desc"),
                     QStringLiteral("and \"Screen Type\" = :typ")});
    // Deletes by "Screen ID" alone, so the id has to come from the header row of the screen being
    // replaced.
    delOldScreen.setSql({QStringLiteral("Delete"), from + product::screenDetails,
                         QStringLiteral("Where \"Screen ID\" = :id")});
    // "Screen ID" is not among the columns, so the copy opens qryMWSCR again after this insert to
    // read the new row's id.
    addMWSCR.setSql({QStringLiteral("Insert Into ") + product::screenHeaders,
                     QStringLiteral("(Description, \"Screen Type\", \"Screen Version\", \"Width\", "
                                    "\"Height\", \"Show\", \"Date Modified\")"),
                     QStringLiteral("Values"),
                     QStringLiteral("(:desc, :typ, 1, 832, 789, True, Now())")});
    qrySourceSCD.setSql({QStringLiteral("Select *"), from + product::screenDetails,
                         QStringLiteral("Where"), QStringLiteral(" \"Screen ID\" = :id")});
}

// Index 1 is ambulance; any other value, including -1 for no choice, gives the UB screen.
product::CustomScreen customScreen(int selection) {
    return selection == 1 ? product::ambulance : product::institutionalUb;
}

// Only index 0 is a patient screen; any other value gives a case screen.
product::ScreenType screenType(int selection) {
    return selection == 0 ? product::ScreenType::Patient : product::ScreenType::Case;
}

Location rootDataLocation() {
    return Location::parse(Quillfen::GetRootDataPath());
}

Location destinationPath(const Location& dataPath) {
    if (dataPath.isServer()) {
        // Refused here, before anything is done with it.
        static_cast<void>(dataPath.server());
        return dataPath;
    }
    const Location dictionary = dataPath.entry(product::dictionaryFile);
    return QFileInfo::exists(dictionary.path()) ? dictionary : dataPath;
}

Location dataSetFolder(const Location& rootDataPath, const QString& dataPath) {
    const Location given = Location::parse(dataPath);
    // An empty path is not joined to the root, where it could pass for the root folder itself.
    if (dataPath.isEmpty() || QDir::isAbsolutePath(dataPath) || given.isServer())
        return given;
    return rootDataPath.entry(dataPath);
}

QString realFolder(const Location& location) {
    const QString folder = location.folderPath();
    if (location.isServer())
        return folder;
    // canonicalFilePath is empty for a folder that does not exist. Without the fallback, two
    // different missing folders would compare as equal.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
}

bool sameFolder(const Location& path, const Location& otherPath) {
    return realFolder(path) == realFolder(otherPath);
}

bool badPaths(const Location& sourcePath, const Location& destinationPath) {
    // The empty source is tested first, so no folder is resolved for it.
    return sourcePath.isEmpty() || sameFolder(sourcePath, destinationPath);
}

Location masterFolder(const Location& rootDataPath) {
    return rootDataPath.child(product::masterFolderName);
}

bool masterCopyComplete(practice::Connection& source, const Location& rootDataPath) {
    const Location master = masterFolder(rootDataPath);
    // No folder, no master copy: there is nothing to connect to.
    if (!master.isServer() && !QFileInfo(master.path()).isDir())
        return false;
    // Declared outside the block below because the backend used in the loop may belong to it.
    practice::Connection own;
    practice::Connection* asked = &source;
    if (source.path() != master.path()) {
        own.setLoginProvider(&practice::loginFromSettings);
        own.setServerSessions(source.serverSessions());
        own.setPath(master);
        asked = &own;
    }
    practice::Backend& backend = asked->backend();
    for (const QString& table : {product::screenDetails, product::screenHeaders}) {
        if (!backend.hasTable(table) || !backend.hasIndex(table))
            return false;
    }
    return true;
}

bool findScreenHeader(CopyObjects& db, product::ScreenType screenType,
                      const product::CustomScreen& screen) {
    // Closed first so that the query runs again with the new parameters. It stays open on return:
    // the copy reads "Screen ID" from the row it stands on.
    db.qryMWSCR.close();
    db.qryMWSCR.setParam(QStringLiteral("typ"), int(screenType));
    db.qryMWSCR.setParam(QStringLiteral("desc"), screen.description);
    db.qryMWSCR.open();
    return db.qryMWSCR.recordCount() > 0;
}

bool openScreenHeader(CopyObjects& db, product::ScreenType screenType,
                      const product::CustomScreen& screen) {
    // A table is renamed only while closed.
    db.tblDestination.close();
    // addCustomFields and planCustomFields leave this table pointing at the custom-data table. It
    // is left closed here, under its new name.
    db.tblDestination.setTableName(product::screenDetails);
    return findScreenHeader(db, screenType, screen);
}
