// What the back end over table files offers apart from any connection (see
// tablefiles.h): each over the SQLite part that does it.
#include "engine/tablefiles.h"

#include "engine/sqlite/dictionary.h"
#include "engine/sqlite/enginefile.h"
#include "engine/sqlite/freetable.h"
#include "engine/sqlite/sqlitebackup.h"

#include <QFile>
#include <QFileInfo>

namespace engine {

QString TableFiles::findFile(const QString& folder, const QString& fileName) {
    return findFileInFolder(folder, fileName);
}

QMap<QString, QString> TableFiles::dictionaryTables(const QString& path, const Login& login) {
    return readDictionary(path, login);
}

void TableFiles::copyFile(const QString& from, const QString& to) {
    const bool made = !QFileInfo::exists(to) && !QFileInfo(to).isSymLink();
    try {
        const EngineFile source(from, EngineFile::Mode::Read);
        EngineFile copy(to, EngineFile::Mode::Create);
        // A new file that nothing reads until it is whole: no journal to
        // roll it back (a copy cut short is removed, never used), and one
        // sync of its pages as the copy ends, the only one it needs.
        copy.exec(QStringLiteral("PRAGMA journal_mode = OFF"));
        copy.exec(QStringLiteral("PRAGMA synchronous = FULL"));
        SqliteBackup(source.handle(), copy.handle(), from).run();
    } catch (...) {
        if (made)
            QFile::remove(to);
        throw;
    }
}

void TableFiles::createFreeTable(const QString& folder, const QString& name,
                                 const QList<TableColumn>& columns) {
    engine::createFreeTable(folder, name, columns);
}

void TableFiles::createDictionary(const QString& path, const Login& user, bool fastHash) {
    engine::createDictionary(path, user, fastHash);
}

void TableFiles::addToDictionary(const QString& dictionaryPath, const QString& tableName) {
    addDictionaryTable(dictionaryPath, tableName);
}

} // namespace engine
