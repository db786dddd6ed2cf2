/*
 * Opens a single SQLite file for a short task and runs statements on it, and finds files in a
 * folder whatever the case of their names.
 */
#include "engine/sqlite/enginefile.h"

#include "engine/engineerror.h"

#include <QDir>
#include <sqlite3.h>

namespace engine {

namespace {

int openFlags(EngineFile::Mode mode) {
    switch (mode) {
    case EngineFile::Mode::Write:
        // Without the create flag, opening a missing file fails instead of leaving a new empty
        // database behind.
        return SQLITE_OPEN_READWRITE;
    case EngineFile::Mode::Create:
        return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case EngineFile::Mode::Read:
        break;
    }
    return SQLITE_OPEN_READONLY;
}

} // namespace

QString findFileInFolder(const QString& folder, const QString& fileName) {
    const QDir dir(folder);
    if (dir.exists(fileName)) {
        return dir.filePath(fileName);
    }
    // Reached only when the exact name is absent; if several names differ only in case, the first
    // one listed wins.
    for (const QString& entry : dir.entryList(QDir::Files)) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0) {
            return dir.filePath(entry);
        }
    }
    return {};
}

EngineFile::EngineFile(const QString& path, Mode mode, int busyTimeoutMs)
    : m_path(path), m_db(path.toUtf8(), openFlags(mode), busyTimeoutMs, path) {}

Rows EngineFile::exec(const QString& sql, const QVariantList& values) {
    return m_db.exec(sql, values, m_path);
}

} // namespace engine
