#pragma once

#include "login.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace practice {

// Writing table files and dictionaries: what the product's own tools would
// do. The demo builder and the test fixtures use it.

// Creates FOLDER/NAME.ADT holding table NAME with the given column
// definitions (SQL, e.g. "\"Screen ID\" Integer, \"Caption\" Char(40)"),
// and its index companion NAME.ADI. Refuses an existing table.
void createFreeTable(const QString& folder, const QString& name, const QString& columnsSql);

// Creates the dictionary file PATH (…/MWDDF.ADD) with one user whose secret
// is stored as an Argon2id verifier. With fastHash the minimum cost is used
// (for test fixtures).
void createDictionary(const QString& path, const Login& user, bool fastHash = false);
// Adds a table that lies in the dictionary's folder to the dictionary.
void addDictionaryTable(const QString& dictionaryPath, const QString& tableName);

// Checks the login against the dictionary PATH and returns the tables it
// gathers (upper-case name -> file name in its folder). Reads only; a wrong
// login throws "Login failed for user ..." and leaves every file as it was.
// An entry naming "..", a separator or an absolute path is refused, as is a
// verifier that asks for more work than libsodium's "sensitive" settings.
QMap<QString, QString> readDictionary(const QString& path, const Login& login,
                                      int busyTimeoutMs = 5000);
// The error for a dictionary entry whose table file lies outside its folder.
[[noreturn]] void refuseDictionaryEntry(const QString& dictionaryPath, const QString& table,
                                        const QString& fileName);

} // namespace practice
