#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>

struct sqlite3;

namespace practice {

using Rows = QVector<QVector<QVariant>>;

// Date-times are stored as text in this one form: Now() writes it and bound
// values use it, so the two compare.
QString timestampText(const QDateTime& when);

// Opens an SQLite file the way every handle of the engine is set up:
// extended result codes, a double-quoted name that matches no column an
// error rather than a string, busy files waited for. Throws EngineError.
sqlite3* openDatabase(const QByteArray& file, int flags, int busyTimeoutMs, const QString& object);
// Runs one statement with positional values and returns its rows.
Rows execStatement(sqlite3* db, const QString& sql, const QVariantList& values,
                   const QString& object);
// The file of that name in the folder, found without regard to letter case
// (an exact match first); empty when there is none.
QString findFileInFolder(const QString& folder, const QString& fileName);

// A short-lived handle on one SQLite file, apart from any connection: for
// creating table files and for reading and writing a data dictionary.
class EngineFile {
public:
    enum class Mode { Read, Write, Create };

    EngineFile(const QString& path, Mode mode, int busyTimeoutMs = 5000);
    ~EngineFile();
    EngineFile(const EngineFile&) = delete;
    EngineFile& operator=(const EngineFile&) = delete;

    // Runs one statement with positional values; returns its rows.
    Rows exec(const QString& sql, const QVariantList& values = {});

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};

} // namespace practice
