#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

struct sqlite3;

namespace practice {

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
    QVector<QVector<QVariant>> exec(const QString& sql, const QVariantList& values = {});

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};

} // namespace practice
