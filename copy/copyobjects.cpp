/*
 * Sets up the connections, tables and statements of a Copy, and works out which folders it reads
 * and writes. A data set's path goes through dataSetFolder(), which resolves it against the root,
 * then destinationPath(), which picks the dictionary if there is one; the source is the root's
 * masterFolder(). sameFolder() and badPaths() compare locations through realFolder(). The
 * statements get their SQL once, in the constructor, and callers set the parameters before each
 * run.
 */
#include "copy/copyobjects.h"

#include "base/quillfen.h"
#include "engine/login.h"

#include <QDir>
#include <QFileInfo>

namespace copy {

using engine::Location;

CopyObjects::CopyObjects(std::shared_ptr<engine::ServerSessions> sessions) {
    // The login is read from settings when a dictionary is connected.
    for (engine::Connection* conn : {&connSource, &connDestination}) {
        conn->setLoginProvider(&engine::loginFromSettings);
        conn->setServerSessions(sessions);
    }
    // The screen copy changes MWSCR and MWSCD together; the master copy is
    // only read, and nothing is put in its folder.
    connDestination.setAtomicAcrossTables(true);
    // The master copy and the data set in one server database, reached as
    // the same role: one connection and one login serve both. The master's
    // side only reads.
    connSource.shareSessionWith(connDestination);
    tblSource.setTableName(base::product::screenDetails);
    tblDestination.setTableName(base::product::screenDetails);
    const QString from = QStringLiteral("From ");
    qryMWSCR.setSql({QStringLiteral("Select *"), from + base::product::screenHeaders,
                     QStringLiteral("Where \"Description\" = :desc"),
                     QStringLiteral("and \"Screen Type\" = :typ")});
    delOldScreen.setSql({QStringLiteral("Delete"), from + base::product::screenDetails,
                         QStringLiteral("Where \"Screen ID\" = :id")});
    // "Screen ID" is not among the inserted columns, so the screen copy reopens qryMWSCR after the
    // insert to read it back.
    addMWSCR.setSql({QStringLiteral("Insert Into ") + base::product::screenHeaders,
                     QStringLiteral("(Description, \"Screen Type\", \"Screen Version\", \"Width\", "
                                    "\"Height\", \"Show\", \"Date Modified\")"),
                     QStringLiteral("Values"),
                     QStringLiteral("(:desc, :typ, 1, 832, 789, True, Now())")});
    qrySourceSCD.setSql({QStringLiteral("Select *"), from + base::product::screenDetails,
                         QStringLiteral("Where"), QStringLiteral(" \"Screen ID\" = :id")});
}

// Any index but 1, a -1 included, gives institutionalUb.
base::product::CustomScreen customScreen(int selection) {
    return selection == 1 ? base::product::ambulance : base::product::institutionalUb;
}

// Any index but 0, a -1 included, gives Case.
base::product::ScreenType screenType(int selection) {
    return selection == 0 ? base::product::ScreenType::Patient : base::product::ScreenType::Case;
}

engine::Location rootDataLocation() {
    return engine::Location::parse(base::Quillfen::GetRootDataPath());
}

engine::Location destinationPath(const engine::Location& dataPath) {
    if (dataPath.isServer()) {
        // Refused here, before anything is done with it.
        static_cast<void>(dataPath.server());
        return dataPath;
    }
    const engine::Location dictionary = dataPath.entry(base::product::dictionaryFile);
    return QFileInfo::exists(dictionary.path()) ? dictionary : dataPath;
}

engine::Location dataSetFolder(const engine::Location& rootDataPath, const QString& dataPath) {
    const engine::Location given = engine::Location::parse(dataPath);
    // An empty path is not joined to the root: that would make the root folder itself the data
    // set, where the workflow means to end with NoDataPath.
    if (dataPath.isEmpty() || QDir::isAbsolutePath(dataPath) || given.isServer())
        return given;
    return rootDataPath.entry(dataPath);
}

QString realFolder(const engine::Location& location) {
    const QString folder = location.folderPath();
    if (location.isServer())
        return folder;
    // canonicalFilePath() is empty for a folder that does not exist. Without the fallback to the
    // spelling, two different missing folders would both give an empty string and count as the
    // same one.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
}

bool sameFolder(const engine::Location& path, const engine::Location& otherPath) {
    return realFolder(path) == realFolder(otherPath);
}

bool badPaths(const engine::Location& sourcePath, const engine::Location& destinationPath) {
    return sourcePath.isEmpty() || sameFolder(sourcePath, destinationPath);
}

engine::Location masterFolder(const engine::Location& rootDataPath) {
    return rootDataPath.child(base::product::masterFolderName);
}

bool masterCopyComplete(engine::Connection& source, const engine::Location& rootDataPath) {
    const engine::Location master = masterFolder(rootDataPath);
    // No folder, no master copy: there is nothing to connect to.
    if (!master.isServer() && !QFileInfo(master.path()).isDir())
        return false;
    // Declared outside the branch because asked may point to it until the function returns.
    engine::Connection own;
    engine::Connection* asked = &source;
    // The caller's connection is left as it is when it points elsewhere; the second one takes its
    // server sessions, so that a login already made can serve here too.
    if (source.path() != master.path()) {
        own.setLoginProvider(&engine::loginFromSettings);
        own.setServerSessions(source.serverSessions());
        own.setPath(master);
        asked = &own;
    }
    engine::Backend& backend = asked->backend();
    for (const QString& table : {base::product::screenDetails, base::product::screenHeaders}) {
        if (!backend.hasTable(table) || !backend.hasIndex(table))
            return false;
    }
    return true;
}

bool findScreenHeader(CopyObjects& db, base::product::ScreenType screenType,
                      const base::product::CustomScreen& screen) {
    // Closed first, so that the query runs again with the new parameters instead of showing an
    // earlier screen's row. It is left open on the result, from which callers read "Screen ID".
    db.qryMWSCR.close();
    db.qryMWSCR.setParam(QStringLiteral("typ"), int(screenType));
    db.qryMWSCR.setParam(QStringLiteral("desc"), screen.description);
    db.qryMWSCR.open();
    return db.qryMWSCR.recordCount() > 0;
}

bool openScreenHeader(CopyObjects& db, base::product::ScreenType screenType,
                      const base::product::CustomScreen& screen) {
    // A table is renamed only while closed.
    db.tblDestination.close();
    // The column step leaves tblDestination on the custom-data table, MWCPD or MWCCD, while the
    // screen steps need MWSCD.
    db.tblDestination.setTableName(base::product::screenDetails);
    return findScreenHeader(db, screenType, screen);
}

} // namespace copy
