/*
 * Creates, extends and reads a data dictionary, an SQLite file with one table of users and their
 * password verifiers and one that maps table names to file names. createDictionary() must come
 * first, and addDictionaryTable() then adds tables whose files already lie in the folder.
 * readDictionary() checks the login before it reads any table entry, then checks each file name
 * before returning the map. Each function opens its own short-lived EngineFile, so no state is
 * kept between calls.
 */
#include "engine/sqlite/dictionary.h"

#include "base/product.h"
#include "engine/engineerror.h"
#include "engine/sqlite/enginefile.h"
#include "engine/sqlquote.h"
#include "engine/tablekey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sodium.h>

namespace engine {

namespace {

// The dictionary's own tables.
const QString usersTable = QStringLiteral("DictionaryUsers");
const QString tablesTable = QStringLiteral("DictionaryTables");

// Needed before any hashing. Calling it again is harmless: sodium_init() then returns 1, and only
// a negative result is a failure.
void ensureSodium() {
    if (sodium_init() < 0) {
        throw EngineError(QStringLiteral("The password library could not be initialised."));
    }
}

// A table entry names a file in the dictionary's own folder, nothing else.
bool isPlainFileName(const QString& fileName) {
    // Both separators are refused on every platform. A name that merely contains dots, such as
    // a..b, is allowed; only the whole names . and .. are not.
    return !fileName.isEmpty() && fileName != u'.' && fileName != QLatin1String("..") &&
           !fileName.contains(u'/') && !fileName.contains(u'\\') && !QDir::isAbsolutePath(fileName);
}

// The verifier carries its own cost, and checking a login spends it: a
// verifier that asks for more than libsodium's "sensitive" settings (4
// passes, 1 GiB) is refused before any hashing, whoever wrote it. The lanes
// need no bound of their own: Argon2 wants 8 KiB of the memory for each.
void requireBoundedVerifier(const QString& verifier, const QString& userName, const QString& path) {
    // Ten digits at most keep each number well inside 64 bits, so the conversions below cannot
    // overflow and slip under the limits.
    static const QRegularExpression settings(QStringLiteral(
        "^\\$argon2id\\$v=19\\$m=([0-9]{1,10}),t=([0-9]{1,10}),p=([0-9]{1,10})\\$[A-Za-z0-9+/]+"
        "\\$[A-Za-z0-9+/]+$"));
    const QRegularExpressionMatch match = settings.match(verifier);
    if (!match.hasMatch()) {
        throw EngineError(
            QStringLiteral("The login verifier of user '%1' is not an Argon2id verifier.")
                .arg(userName),
            path);
    }
    const quint64 memoryKiB = match.captured(1).toULongLong();
    const quint64 passes = match.captured(2).toULongLong();
    // libsodium gives the limit in bytes while m= counts KiB, so 1 GiB becomes 1048576. A verifier
    // with m=65536,t=2 passes; one with t=5 is refused.
    constexpr quint64 maxMemoryKiB = crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE / 1024;
    constexpr quint64 maxPasses = crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE;
    if (memoryKiB > maxMemoryKiB || passes > maxPasses) {
        throw EngineError(QStringLiteral("The login verifier of user '%1' asks for more work "
                                         "than allowed (at most m=%2, t=%3).")
                              .arg(userName)
                              .arg(maxMemoryKiB)
                              .arg(maxPasses),
                          path);
    }
}

} // namespace

void createDictionary(const QString& path, const Login& user, bool fastHash) {
    // Has to come before anything else: Create mode would open an existing file as well, and the
    // catch below deletes whatever lies at the path.
    if (QFileInfo::exists(path)) {
        throw EngineError(QStringLiteral("The data dictionary already exists."), path);
    }
    ensureSodium();
    const QByteArray secret = user.secret.toUtf8();
    char verifier[crypto_pwhash_STRBYTES];
    const auto ops = fastHash ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto mem = fastHash ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // Hashed before the file is made, so a failure here, usually for want of memory, leaves
    // nothing to clean up.
    if (crypto_pwhash_str(verifier, secret.constData(), secret.size(), ops, mem) != 0) {
        throw EngineError(QStringLiteral("The login verifier could not be computed."), path);
    }
    try {
        EngineFile file(path, EngineFile::Mode::Create);
        // NOCASE on the key makes user names that differ only in the case of ASCII letters one
        // user, for lookups as well as for duplicates.
        file.exec(QStringLiteral("CREATE TABLE %1 (name TEXT PRIMARY KEY COLLATE NOCASE, "
                                 "verifier TEXT NOT NULL)")
                      .arg(quoteIdentifier(usersTable)));
        file.exec(QStringLiteral("CREATE TABLE %1 (name TEXT PRIMARY KEY COLLATE NOCASE, "
                                 "file TEXT NOT NULL)")
                      .arg(quoteIdentifier(tablesTable)));
        file.exec(QStringLiteral("INSERT INTO %1 (name, verifier) VALUES (?1, ?2)")
                      .arg(quoteIdentifier(usersTable)),
                  {user.userName, QString::fromLatin1(verifier)});
    } catch (...) {
        // The file handle was closed when the stack unwound out of the try block, so a half-made
        // dictionary is removed with no handle of ours on it.
        QFile::remove(path);
        throw;
    }
}

void addDictionaryTable(const QString& dictionaryPath, const QString& tableName) {
    const QString key = tableKey(tableName);
    const QString folder = QFileInfo(dictionaryPath).absolutePath();
    // The search ignores case and returns the name as spelled on disk. That spelling is stored
    // below, so the entry also fits on a file system that tells case apart.
    const QString tableFile = findFileInFolder(folder, base::product::tableFileName(key));
    if (tableFile.isEmpty()) {
        throw EngineError(QStringLiteral("The table file is missing."),
                          QDir(folder).filePath(base::product::tableFileName(key)));
    }
    EngineFile file(dictionaryPath, EngineFile::Mode::Write);
    // Adding a table again replaces its entry instead of failing. Only the bare file name is
    // stored, as readDictionary() refuses anything with a folder in it.
    file.exec(QStringLiteral("INSERT OR REPLACE INTO %1 (name, file) VALUES (?1, ?2)")
                  .arg(quoteIdentifier(tablesTable)),
              {key, QFileInfo(tableFile).fileName()});
}

void refuseDictionaryEntry(const QString& dictionaryPath, const QString& table,
                           const QString& fileName) {
    throw EngineError(
        QStringLiteral("The data dictionary's entry for table %1 leads out of its folder: %2")
            .arg(table, fileName),
        dictionaryPath);
}

QMap<QString, QString> readDictionary(const QString& path, const Login& login, int busyTimeoutMs) {
    if (!QFileInfo(path).isFile()) {
        throw EngineError(QStringLiteral("The data dictionary does not exist."), path);
    }
    ensureSodium();
    EngineFile file(path, EngineFile::Mode::Read, busyTimeoutMs);
    const auto users = file.exec(
        QStringLiteral("SELECT verifier FROM %1 WHERE name = ?1").arg(quoteIdentifier(usersTable)),
        {login.userName});
    if (!users.isEmpty()) {
        // Must run before crypto_pwhash_str_verify(), which takes its memory and passes from the
        // verifier itself.
        requireBoundedVerifier(users.first().at(0).toString(), login.userName, path);
    }
    const QByteArray secret = login.secret.toUtf8();
    // The test for an empty result comes first because first() needs a row. An unknown user and a
    // wrong secret end in the same message.
    const bool accepted =
        !users.isEmpty() &&
        crypto_pwhash_str_verify(users.first().at(0).toString().toLatin1().constData(),
                                 secret.constData(), secret.size()) == 0;
    if (!accepted) {
        throw EngineError(QStringLiteral("Login failed for user '%1'.").arg(login.userName), path);
    }
    QMap<QString, QString> tables;
    const auto rows =
        file.exec(QStringLiteral("SELECT name, file FROM %1").arg(quoteIdentifier(tablesTable)));
    for (const auto& row : rows) {
        // Keys are upper case whatever the stored spelling, so callers must look tables up in
        // upper case.
        const QString name = row.at(0).toString().toUpper();
        const QString fileName = row.at(1).toString();
        if (!isPlainFileName(fileName)) {
            // Does not return: one bad entry refuses the whole dictionary, and no partial map is
            // handed out.
            refuseDictionaryEntry(path, name, fileName);
        }
        tables.insert(name, fileName);
    }
    return tables;
}

} // namespace engine
