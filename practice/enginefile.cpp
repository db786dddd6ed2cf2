#include "enginefile.h"

#include "connection.h"
#include "engineerror.h"

#include <sqlite3.h>

namespace practice {

EngineFile::EngineFile(const QString& path, Mode mode, int busyTimeoutMs) : m_path(path) {
    int flags = SQLITE_OPEN_READONLY;
    if (mode == Mode::Write) {
        flags = SQLITE_OPEN_READWRITE;
    } else if (mode == Mode::Create) {
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    }
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw EngineError(message, path);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, static_cast<int*>(nullptr));
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, static_cast<int*>(nullptr));
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
}

EngineFile::~EngineFile() {
    sqlite3_close_v2(m_db);
}

QVector<QVector<QVariant>> EngineFile::exec(const QString& sql, const QVariantList& values) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &raw, nullptr);
    const Connection::StatementHandle stmt(raw);
    if (rc != SQLITE_OK) {
        Connection::raise(m_db, rc, m_path);
    }
    for (int i = 0; i < values.size(); ++i) {
        Connection::bindValue(raw, i + 1, values.at(i));
    }
    QVector<QVector<QVariant>> rows;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        QVector<QVariant> row;
        for (int column = 0; column < sqlite3_column_count(raw); ++column) {
            row.append(Connection::columnValue(raw, column));
        }
        rows.append(row);
    }
    if (rc != SQLITE_DONE) {
        Connection::raise(m_db, rc, m_path);
    }
    return rows;
}

} // namespace practice
