#pragma once

#include "engine/sqlite/sqlitehandle.h"
#include "engine/sqlite/sqlitestatement.h"
#include "engine/sqlquote.h"

#include <QString>
#include <QStringList>
#include <sqlite3.h>

// The back end's own reads of a file's catalog and rows, a row at a time.

namespace engine {

// Runs SQL on DB a row at a time, never holding more than the row; text
// values bound in order. A failure names object.
template <typename OnRow>
void forEachRow(sqlite3* db, const QString& sql, const QStringList& values, const QString& object,
                OnRow&& onRow) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr);
    const StatementHandle statement(raw);
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc, object);
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray value = values.at(i).toUtf8();
        sqlite3_bind_text(raw, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        onRow(raw);
    if (rc != SQLITE_DONE)
        throw sqliteError(db, rc, object);
}

inline QString columnText(sqlite3_stmt* row, int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row, column)));
}

// PRAGMA SCHEMA.PRAGMA's value: a number (-1 when it gives no row), or its
// text (empty when none). A failure names object.
inline qint64 pragmaNumber(sqlite3* db, const QString& schema, const char* pragma,
                           const QString& object) {
    qint64 number = -1;
    forEachRow(db,
               QStringLiteral("PRAGMA %1.%2").arg(quoteIdentifier(schema), QLatin1String(pragma)),
               {}, object, [&](sqlite3_stmt* row) { number = sqlite3_column_int64(row, 0); });
    return number;
}

inline QString pragmaText(sqlite3* db, const QString& schema, const char* pragma,
                          const QString& object) {
    QString text;
    forEachRow(db,
               QStringLiteral("PRAGMA %1.%2").arg(quoteIdentifier(schema), QLatin1String(pragma)),
               {}, object, [&](sqlite3_stmt* row) { text = columnText(row, 0); });
    return text;
}

} // namespace engine
