/*
 * Opens SQLite files with one common setup and runs single statements on them. EngineFile ties the
 * two together: its constructor opens the handle, exec runs on it and the destructor closes it.
 * Values and errors pass through Connection's static functions, so both look the same here as in a
 * query.
 */
#include "enginefile.h"

#include "connection.h"
#include "engineerror.h"

#include <QDir>
#include <sqlite3.h>

namespace practice {

sqlite3* openDatabase(const QByteArray& file, int flags, int busyTimeoutMs, const QString& object) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the error text and has to be
        // closed. Message and code are therefore read before the close; a null handle leaves only
        // rc to go by.
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close(db);
        throw EngineError(message, object, code);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, static_cast<int*>(nullptr));
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, static_cast<int*>(nullptr));
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return db;
}

Rows execStatement(sqlite3* db, const QString& sql, const QVariantList& values,
                   const QString& object) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr);
    // Takes ownership before the first check, so the statement is finalized on a throw as well.
    const Connection::StatementHandle stmt(raw);
    if (rc != SQLITE_OK) {
        Connection::raise(db, rc, object);
    }
    for (int i = 0; i < values.size(); ++i) {
        Connection::bindValue(raw, i + 1, values.at(i));
    }
    Rows rows;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        QVector<QVariant> row;
        for (int column = 0; column < sqlite3_column_count(raw); ++column) {
            row.append(Connection::columnValue(raw, column));
        }
        rows.append(row);
    }
    if (rc != SQLITE_DONE) {
        Connection::raise(db, rc, object);
    }
    return rows;
}

QString findFileInFolder(const QString& folder, const QString& fileName) {
    const QDir dir(folder);
    if (dir.exists(fileName)) {
        return dir.filePath(fileName);
    }
    // Asking for "mwcpd.adt" finds "MWCPD.ADT" here when the file system itself tells case apart.
    for (const QString& entry : dir.entryList(QDir::Files)) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0) {
            return dir.filePath(entry);
        }
    }
    return {};
}

EngineFile::EngineFile(const QString& path, Mode mode, int busyTimeoutMs) : m_path(path) {
    int flags = SQLITE_OPEN_READONLY;
    if (mode == Mode::Write) {
        flags = SQLITE_OPEN_READWRITE;
    } else if (mode == Mode::Create) {
        // Only this mode makes a missing file; the other two fail on it.
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    }
    m_db = openDatabase(path.toUtf8(), flags, busyTimeoutMs, path);
}

EngineFile::~EngineFile() {
    sqlite3_close_v2(m_db);
}

Rows EngineFile::exec(const QString& sql, const QVariantList& values) {
    return execStatement(m_db, sql, values, m_path);
}

} // namespace practice
