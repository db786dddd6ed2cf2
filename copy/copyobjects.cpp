#include "copyobjects.h"

#include "login.h"
#include "quillfen.h"
#include "remotepath.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder a connection path reaches as the file system names it; as
// spelt, tidied, when it does not exist.
QString canonicalFolder(const QString& connectionPath) {
    const QString folder = practice::Connection::folderOf(connectionPath);
    if (practice::isRemotePath(folder))
        return folder;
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
    tblSource.setTableName(product::screenDetails);
    tblDestination.setTableName(product::screenDetails);
    const QString from = QStringLiteral("From ");
    qryMWSCR.setSql({QStringLiteral("Select *"), from + product::screenHeaders,
                     QStringLiteral("Where \"Description\" = :desc"),
                     QStringLiteral("and \"Screen Type\" = :typ")});
    delOldScreen.setSql({QStringLiteral("Delete"), from + product::screenDetails,
                         QStringLiteral("Where \"Screen ID\" = :id")});
    addMWSCR.setSql({QStringLiteral("Insert Into ") + product::screenHeaders,
                     QStringLiteral("(Description, \"Screen Type\", \"Screen Version\", \"Width\", "
                                    "\"Height\", \"Show\", \"Date Modified\")"),
                     QStringLiteral("Values"),
                     QStringLiteral("(:desc, :typ, 1, 832, 789, True, Now())")});
    qrySourceSCD.setSql({QStringLiteral("Select *"), from + product::screenDetails,
                         QStringLiteral("Where"), QStringLiteral(" \"Screen ID\" = :id")});
}

product::CustomScreen customScreen(int selection) {
    return selection == 1 ? product::ambulance : product::institutionalUb;
}

product::ScreenType screenType(int selection) {
    return selection == 0 ? product::ScreenType::Patient : product::ScreenType::Case;
}

QString destinationPath(const QString& dataPath) {
    const QString dictionary = Quillfen::NormalizeFolder(dataPath) + product::dictionaryFile;
    return practice::engineFileExists(dictionary) ? dictionary : dataPath;
}

QString dataSetFolder(const QString& rootDataPath, const QString& dataPath) {
    if (dataPath.isEmpty() || QDir::isAbsolutePath(dataPath) || practice::isRemotePath(dataPath))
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
    return rootDataPath + QLatin1Char('/') + product::masterFolderName;
}

bool masterCopyComplete(const QString& rootDataPath) {
    const QString folder = masterFolder(rootDataPath) + QLatin1Char('/');
    for (const QString& table : {product::screenDetails, product::screenHeaders}) {
        for (const char* extension : {".ADT", ".ADI"}) {
            if (!practice::engineFileExists(folder + table + QLatin1String(extension)))
                return false;
        }
    }
    return true;
}

bool findScreenHeader(CopyObjects& db, product::ScreenType screenType,
                      const product::CustomScreen& screen) {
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
    db.tblDestination.setTableName(product::screenDetails);
    return findScreenHeader(db, screenType, screen);
}
