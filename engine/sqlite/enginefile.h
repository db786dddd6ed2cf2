#pragma once

#include "backend.h"
#include "sqlitehandle.h"

#include <QString>
#include <QVariant>

namespace practice {

// The file of that name in the folder, found without regard to letter case
// (an exact match first); empty when there is none.
QString findFileInFolder(const QString& folder, const QString& fileName);

// Files written as a database's own are: whole, on the disk before the call
// returns, never through a link.
// SHA-256 of the file's bytes, in hex; empty when it cannot be read.
QString fileDigest(const QString& path);
// Makes PATH, a new file, with BYTES, synced; with the mode of the file
// MODEFROM when there is one. False when it cannot.
bool writeNewFile(const QString& path, const QByteArray& bytes, const QString& modeFrom = {});
// Puts BYTES in place of PATH in one step (a new file beside it, renamed
// over it), synced with its folder. Throws EngineError naming PATH.
void replaceFile(const QString& path, const QByteArray& bytes);
// Syncs the folder's entries (a file made, renamed or removed there); false,
// with errno, when it cannot.
bool syncFolder(const QString& folder);

// A short-lived handle on one SQLite file, apart from any connection: for
// creating table files, for reading and writing a data dictionary, and for
// backing table files up and putting them back (see SqliteBackup).
class EngineFile {
public:
    enum class Mode { Read, Write, Create };

    EngineFile(const QString& path, Mode mode, int busyTimeoutMs = defaultBusyTimeoutMs);

    // Runs one statement with positional values; returns its rows.
    Rows exec(const QString& sql, const QVariantList& values = {});
    const SqliteHandle& handle() const { return m_db; }

private:
    QString m_path;
    SqliteHandle m_db;
};

} // namespace practice
