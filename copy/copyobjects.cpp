#include "copyobjects.h"

#include "login.h"
#include "quillfen.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder a connection path reaches as the file system names it; as
// spelt, tidied, when it does not exist.
QString canonicalFolder(const QString& connectionPath) {
    const QString folder = practice::Connection::folderOf(connectionPath);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
}

} // namespace

CopyObjects::CopyObjects() {
    // The login is read from settings when a dictionary is connected.
    for (practice::Connection* conn : {&connSource, &connDestination})
        conn->setLoginProvider(&practice::loginFromSettings);
    // The screen copy changes MWSCR and MWSCD together; the master copy is
    // only read, and nothing is put in its folder.
    connDestination.setAtomicAcrossTables(true);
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

QString destinationPath(const QString& dataPath) {
    const QString dictionary = Quillfen::NormalizeFolder(dataPath) + QStringLiteral("MWDDF.ADD");
    return QFileInfo::exists(dictionary) ? dictionary : dataPath;
}

QString dataSetFolder(const QString& rootDataPath, const QString& dataPath) {
    if (dataPath.isEmpty() || QDir::isAbsolutePath(dataPath))
        return dataPath;
    return Quillfen::NormalizeFolder(rootDataPath) + dataPath;
}

bool sameFolder(const QString& path, const QString& otherPath) {
    return canonicalFolder(path) == canonicalFolder(otherPath);
}

bool badPaths(const QString& sourcePath, const QString& destinationPath) {
    return sourcePath.isEmpty() || sameFolder(sourcePath, destinationPath);
}

QString masterFolder(const QString& rootDataPath) {
    return rootDataPath + QStringLiteral("/QuillFenEMC");
}

bool masterCopyComplete(const QString& rootDataPath) {
    const QString folder = masterFolder(rootDataPath) + QLatin1Char('/');
    for (const char* file : {"MWSCD.ADT", "MWSCD.ADI", "MWSCR.ADT", "MWSCR.ADI"}) {
        if (!QFileInfo::exists(folder + QLatin1String(file)))
            return false;
    }
    return true;
}

bool openScreenHeader(CopyObjects& db, int screenType, int customScreenIndex) {
    // A table is renamed only while closed.
    db.tblDestination.close();
    db.tblDestination.setTableName(QStringLiteral("MWSCD"));
    db.qryMWSCR.close();
    db.qryMWSCR.setParam(QStringLiteral("typ"), screenType);
    db.qryMWSCR.setParam(QStringLiteral("desc"), customScreen(customScreenIndex).description);
    db.qryMWSCR.open();
    return db.qryMWSCR.recordCount() > 0;
}
