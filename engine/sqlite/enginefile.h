#pragma once

#include "engine/backend.h"
#include "engine/sqlite/sqlitehandle.h"

#include <QString>
#include <QVariant>

namespace engine {

// The file of that name in the folder, found without regard to letter case
// (an exact match first); empty when there is none.
QString findFileInFolder(const QString& folder, const QString& fileName);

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

} // namespace engine
