#pragma once

#include "engine/login.h"
#include "engine/tablecolumn.h"

#include <QList>
#include <QMap>
#include <QString>

namespace engine {

// What a back end over table files (a folder of free tables, a data
// dictionary) does for the backups of its tables and their restore, beyond
// what every back end does: asked of Backend::files(), which a back end
// without table files (a server) answers with none, as a Qt SQL driver is
// asked hasFeature() rather than cast to its class. The engine's own work
// on the files (how a backup file is attached, digested, made the table
// again) stays behind it; what the backups hold and when they are trusted
// is the backups' own.
class TableFiles {
public:
    // The file that holds the table, found as it is attached; throws when
    // there is none.
    virtual QString tableFile(const QString& key) const = 0;
    // A table file from elsewhere (a backup) attached read-only under
    // SCHEMA, a name no table key can be (it holds a separator), until the
    // connection closes. Not inside a transaction.
    virtual void attachFile(const QString& schema, const QString& file) = 0;
    // Lets go of a file attachFile() attached; outside a transaction it is
    // detached at once.
    virtual void detachFile(const QString& schema) noexcept = 0;
    // Backend::tableDigest() of table NAME in the file attached as SCHEMA:
    // the parts tabledigest.h lists, in a table file.
    virtual QString digestOf(const QString& schema, const QString& name) = 0;
    // Inside the running transaction, the table replaced by table KEY of the
    // file attached as SCHEMA: dropped, made again from that file's
    // definitions (the table's and its indexes', as they are written
    // there), given its rows with their row ids, copied inside the engine,
    // and its AUTOINCREMENT counter. The triggers and views of the table's
    // own file stay as they are (its triggers made again after the rows, so
    // that none fires on them); the backup's are never made. Returns what
    // the replacement leaves broken that worked before, a trigger or a view
    // with the engine's words ("the view V: no such column: C"), or empty;
    // the caller then rolls the transaction back.
    [[nodiscard]] virtual QString replaceTable(const QString& key, const QString& schema) = 0;

    // --- apart from any connection ---

    // The file of that name in the folder, found without regard to letter
    // case (an exact match first); empty when there is none.
    static QString findFile(const QString& folder, const QString& fileName);
    // The tables the data dictionary PATH gathers (upper-case name -> file
    // name in its folder), its login checked first: a wrong one throws and
    // leaves every file as it was.
    static QMap<QString, QString> dictionaryTables(const QString& path, const Login& login);
    // Copies the table file FROM, as it is on the disk, into TO (a new
    // file): one consistent read of FROM, its pages as they are, written
    // and synced once at its end; a copy cut short is removed. Returns the
    // SHA-256 of the copy's bytes, in hex. Throws an EngineError naming the
    // file that fails (one held by a writer past the busy timeout:
    // isBusy()).
    static QString copyFile(const QString& from, const QString& to);

    // Writing table files and dictionaries as the product's own tools do:
    // for the demo builder and the test fixtures.
    // FOLDER/NAME.ADT holding table NAME with the columns, and its index
    // companion NAME.ADI. Refuses an existing table.
    static void createFreeTable(const QString& folder, const QString& name,
                                const QList<TableColumn>& columns);
    // The dictionary file PATH (…/MWDDF.ADD) with one user whose secret is
    // stored as an Argon2id verifier; with fastHash at the minimum cost
    // (for test fixtures).
    static void createDictionary(const QString& path, const Login& user, bool fastHash = false);
    // Adds a table that lies in the dictionary's folder to the dictionary.
    static void addToDictionary(const QString& dictionaryPath, const QString& tableName);

protected:
    TableFiles() = default;
    ~TableFiles() = default;
    TableFiles(const TableFiles&) = default;
    TableFiles& operator=(const TableFiles&) = default;
};

} // namespace engine
