#pragma once

#include "engine/backend.h"
#include "engine/login.h"

#include <QMap>
#include <QString>

namespace engine {

// Data dictionaries: MWDDF.ADD gathers the tables of its folder behind a
// login. The demo builder and the test fixtures write them; a connection
// reads one.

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
                                      int busyTimeoutMs = defaultBusyTimeoutMs);
// The error for a dictionary entry whose table file lies outside its folder.
[[noreturn]] void refuseDictionaryEntry(const QString& dictionaryPath, const QString& table,
                                        const QString& fileName);

} // namespace engine
