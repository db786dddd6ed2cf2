/*
 * Wraps one prepared SQLite statement, turning Qt values into SQLite's storage classes on the way
 * in and back on the way out. A caller binds parameters, counted from 1, then steps; while step()
 * returns true, value() reads the current row, its columns counted from 0. A statement that has
 * been stepped needs reset() before new values are bound, and reset() keeps the old bindings until
 * clearBindings() sets them to NULL.
 */
#include "engine/sqlite/sqlitestatement.h"

#include "engine/sqlite/sqlitehandle.h"

#include <QByteArray>
#include <sqlite3.h>

namespace engine {

void StatementFinalizer::operator()(sqlite3_stmt* stmt) const {
    sqlite3_finalize(stmt);
}

SqliteStatement::SqliteStatement(StatementHandle statement, QStringList tables, QString label)
    : m_statement(std::move(statement)), m_tables(std::move(tables)), m_label(std::move(label)) {
    if (m_label.isEmpty()) {
        m_label = m_tables.join(u", ");
    }
}

int SqliteStatement::parameterCount() const {
    return sqlite3_bind_parameter_count(m_statement.get());
}

QString SqliteStatement::parameterName(int index) const {
    const char* name = sqlite3_bind_parameter_name(m_statement.get(), index);
    // SQLite's name includes its prefix, dropped here: ":id" gives "id". A plain "?" has no name
    // and gives an empty string.
    return name ? QString::fromUtf8(name + 1) : QString();
}

void SqliteStatement::bind(int index, const QVariant& value) {
    sqlite3_stmt* stmt = m_statement.get();
    const auto bindText = [&](const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        // The encoded bytes die when this lambda returns, so SQLITE_TRANSIENT has SQLite take its
        // own copy.
        sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    };
    // Comes before the switch, whose default case would store an empty variant as empty text, not
    // NULL.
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
        // Year first and zero-padded, so that text order is date order: "2024-03-05" sorts before
        // "2024-11-01".
        bindText(value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        break;
    default:
        bindText(value.toString());
        break;
    }
}

void SqliteStatement::clearBindings() {
    sqlite3_clear_bindings(m_statement.get());
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(m_statement.get());
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    throw sqliteError(sqlite3_db_handle(m_statement.get()), rc, m_label);
}

void SqliteStatement::reset() noexcept {
    // The code returned here repeats the failure of the last step, which step() has already
    // thrown.
    sqlite3_reset(m_statement.get());
}

int SqliteStatement::columnCount() const {
    return sqlite3_column_count(m_statement.get());
}

QString SqliteStatement::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(m_statement.get(), column));
}

QString SqliteStatement::declaredType(int column) const {
    return QString::fromUtf8(sqlite3_column_decltype(m_statement.get(), column));
}

QVariant SqliteStatement::value(int column) const {
    sqlite3_stmt* stmt = m_statement.get();
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    case SQLITE_BLOB: {
        // SQLite's pointer holds only until the next step or reset, so the bytes are copied into
        // the result. A blob of no bytes comes as a null pointer with size 0.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return QByteArray(data, sqlite3_column_bytes(stmt, column));
    }
    default:
        return {};
    }
}

bool SqliteStatement::isReadOnly() const {
    return sqlite3_stmt_readonly(m_statement.get()) != 0;
}

// The count belongs to the connection, not to this statement: read it before another insert,
// update or delete runs there.
qint64 SqliteStatement::rowsChanged() const {
    return sqlite3_changes(sqlite3_db_handle(m_statement.get()));
}

QVariant SqliteStatement::lastInsertId() const {
    return QVariant(qint64(sqlite3_last_insert_rowid(sqlite3_db_handle(m_statement.get()))));
}

} // namespace engine
