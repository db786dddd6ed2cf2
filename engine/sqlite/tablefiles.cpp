// What the back end over table files offers apart from any connection (see
// tablefiles.h): each over the SQLite part that does it.
#include "engine/tablefiles.h"

#include "base/sha256.h"
#include "engine/engineerror.h"
#include "engine/sqlite/dictionary.h"
#include "engine/sqlite/enginefile.h"
#include "engine/sqlite/freetable.h"
#include "engine/sqlite/sqlitebackup.h"
#include "engine/sqlite/sqlitepagecopy.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <sqlite3.h>

namespace engine {

QString TableFiles::findFile(const QString& folder, const QString& fileName) {
    return findFileInFolder(folder, fileName);
}

QMap<QString, QString> TableFiles::dictionaryTables(const QString& path, const Login& login) {
    return readDictionary(path, login);
}

QString TableFiles::copyFile(const QString& from, const QString& to) {
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        throw EngineError(QStringLiteral("A file is there already."), to);
    EngineFile source(from, EngineFile::Mode::Read);
    // One state of the file for the whole copy: its read transaction keeps
    // every writer from changing it meanwhile.
    source.exec(QStringLiteral("BEGIN"));
    const auto ended = qScopeGuard(
        [&] { sqlite3_exec(source.handle().get(), "ROLLBACK", nullptr, nullptr, nullptr); });
    if (std::optional<QString> digest = copyPages(source.handle().get(), from, to))
        return *digest;
    // A file in WAL mode holds its latest pages in its WAL: copied through
    // the engine's online backup, and read back for its digest.
    try {
        EngineFile copy(to, EngineFile::Mode::Create);
        copy.exec(QStringLiteral("PRAGMA journal_mode = OFF"));
        copy.exec(QStringLiteral("PRAGMA synchronous = FULL"));
        SqliteBackup(source.handle(), copy.handle(), from).run();
    } catch (...) {
        QFile::remove(to);
        throw;
    }
    const QString digest = base::fileSha256(to);
    if (digest.isEmpty()) {
        QFile::remove(to);
        throw EngineError(QStringLiteral("Cannot read the copy back."), to);
    }
    return digest;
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
