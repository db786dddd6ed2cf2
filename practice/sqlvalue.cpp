/*
 * Converts between QVariant and SQLite's storage classes and turns failed result codes into
 * EngineError. Integers, doubles, text, blobs and null survive the trip through bindValue and
 * columnValue, while booleans and dates come back as the integer or text they were stored as. The
 * functions keep no state, so any statement can use them.
 */
#include "connection.h"

#include "engineerror.h"
#include "enginefile.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariant>
#include <sqlite3.h>

// How values and errors cross between the program and SQLite: values as
// SQLite stores them, errors as one exception carrying the engine's text.

namespace practice {

// Year first and zero-padded, so comparing the texts compares the times; milliseconds are dropped.
QString timestampText(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void Connection::raise(sqlite3* db, int rc, const QString& object) {
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // Strips the extended part: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        throw EngineError(QStringLiteral("The table is locked by another user: ") + message, object,
                          rc);
    }
    throw EngineError(message, object, rc);
}

void Connection::bindValue(sqlite3_stmt* stmt, int index, const QVariant& value) {
    const auto bindText = [&](const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone once
        // the lambda returns.
        sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    };
    // Has to precede the switch: a null variant can still report a type and would be bound as 0 or
    // empty text.
    if (value.isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        sqlite3_bind_int64(stmt, index, value.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        sqlite3_bind_int64(stmt, index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(stmt, index, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // An empty blob bound through a null pointer would become NULL.
        bytes.isEmpty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                        : sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()),
                                            SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QDateTime:
        bindText(timestampText(value.toDateTime()));
        break;
    case QMetaType::QDate:
        bindText(value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        break;
    default:
        // A type that has no text form ends up as empty text, not NULL.
        bindText(value.toString());
        break;
    }
}

QVariant Connection::columnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    case SQLITE_BLOB: {
        // SQLite returns a null pointer for a zero-length blob; with length 0 that becomes an
        // empty QByteArray, still distinct from the NULL case below.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return QByteArray(data, sqlite3_column_bytes(stmt, column));
    }
    default:
        // An invalid QVariant, which bindValue writes back as NULL.
        return {};
    }
}

} // namespace practice
