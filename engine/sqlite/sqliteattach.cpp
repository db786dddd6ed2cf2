#include "engine/sqlite/sqlitebackend.h"

#include "base/product.h"
#include "engine/engineerror.h"
#include "engine/pinnedtables.h"
#include "engine/sqlite/dictionary.h"
#include "engine/sqlite/enginefile.h"
#include "engine/sqlite/freetable.h"
#include "engine/sqlquote.h"
#include "engine/tablekey.h"

#include <cstring>
#include <QFileInfo>
#include <sqlite3.h>

// How the SQLite back end reaches its tables: the tables a statement uses
// are collected as it is prepared, and a table it names that is not
// attached yet is attached and the statement prepared again; each table
// file attached on first use, as many at once as SQLite allows, pinned ones
// never detached.

namespace engine {

namespace {

// Records the attached tables a statement touches while it is prepared.
// Such statements may not attach or detach files themselves: the back end
// keeps that bookkeeping. It stays installed, since installing an authorizer
// makes SQLite prepare every statement again; the back end's own statements
// and re-preparations pass unchecked.
int collectTables(void* data, int action, const char* first, const char*, const char* database,
                  const char*) {
    QStringList* tables = *static_cast<QStringList**>(data);
    if (!tables) {
        return SQLITE_OK;
    }
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH) {
        return SQLITE_DENY;
    }
    const char* schema = action == SQLITE_ALTER_TABLE ? first : database;
    if (schema && std::strcmp(schema, "main") != 0 && std::strcmp(schema, "temp") != 0) {
        const QString key = QString::fromUtf8(schema).toUpper();
        if (!tables->contains(key)) {
            tables->append(key);
        }
    }
    return SQLITE_OK;
}

} // namespace

void SqliteBackend::collectPreparedTables() {
    sqlite3_set_authorizer(m_db.get(), collectTables, &m_preparedTables);
}

std::unique_ptr<SqliteStatement> SqliteBackend::prepareStatement(const QString& sql,
                                                                 const QString& label) {
    const QByteArray text = sql.toUtf8();
    // Tables attached for this statement stay pinned until it is prepared, so
    // that attaching its eleventh table cannot detach its first.
    PinnedTables held;
    for (;;) {
        QStringList tables;
        m_preparedTables = &tables;
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc =
            sqlite3_prepare_v2(m_db.get(), text.constData(), int(text.size()), &raw, &tail);
        m_preparedTables = nullptr;
        StatementHandle statement(raw);
        if (rc == SQLITE_OK) {
            if (!raw) {
                throw EngineError(QStringLiteral("The statement is empty."), folder());
            }
            if (!QByteArray(tail).trimmed().isEmpty()) {
                throw EngineError(QStringLiteral("Only one statement can be run at a time."),
                                  tables.join(QStringLiteral(", ")));
            }
            for (const QString& key : std::as_const(tables)) {
                m_attached.removeOne(key);
                m_attached.append(key);
            }
            const QString named = !label.isEmpty() || !tables.isEmpty() ? label : folder();
            return std::make_unique<SqliteStatement>(std::move(statement), tables, named);
        }
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db.get()));
        QString missing =
            message.startsWith(noSuchTable) ? message.mid(noSuchTable.size()) : QString();
        missing = tableKey(missing.section(u'.', -1));
        if (missing.isEmpty() || m_attached.contains(missing)) {
            tables += held.keys();
            throw EngineError(message, tables.isEmpty() ? folder() : tables.join(u", "), rc,
                              sqliteErrorKind(rc));
        }
        held.add(*this, missing);
    }
}

QStringList SqliteBackend::tableNames() const {
    return m_location.isDictionary() ? m_dictionaryFiles.keys() : freeTableNames(folder());
}

bool SqliteBackend::hasIndex(const QString& key) {
    // The index companion lies beside the table file, named as it is.
    const QString file = findTableFile(key);
    return !file.isEmpty() && !findFileInFolder(folder(), QFileInfo(file).completeBaseName() +
                                                              base::product::indexFileSuffix)
                                   .isEmpty();
}

QString SqliteBackend::tableFile(const QString& key) const {
    const QString file = findTableFile(key);
    if (file.isEmpty()) {
        throw EngineError(noSuchTable + key,
                          m_location.isDictionary() ? m_location.path() : folder());
    }
    return file;
}

QString SqliteBackend::findTableFile(const QString& key) const {
    if (!m_location.isDictionary()) {
        return findFileInFolder(folder(), base::product::tableFileName(key));
    }
    const QString fileName = m_dictionaryFiles.value(key);
    if (fileName.isEmpty()) {
        return {};
    }
    const QString file = findFileInFolder(folder(), fileName);
    if (file.isEmpty()) {
        return {};
    }
    // The entry's name was checked when the dictionary was read; a link
    // found under it may still lead elsewhere, and is then never opened.
    const QString target = QFileInfo(file).canonicalFilePath();
    if (target.isEmpty() ||
        QFileInfo(target).absolutePath() != QFileInfo(folder()).canonicalFilePath()) {
        refuseDictionaryEntry(m_location.path(), key, fileName);
    }
    return file;
}

void SqliteBackend::ensureTable(const QString& key) {
    if (m_attached.contains(key)) {
        m_attached.removeOne(key);
        m_attached.append(key);
        return;
    }
    attach(key);
}

void SqliteBackend::pin(const QString& key) {
    ensureTable(key);
    ++m_pins[key];
}

void SqliteBackend::unpin(const QString& key) noexcept {
    const auto it = m_pins.find(key);
    if (it != m_pins.end() && --it.value() <= 0) {
        m_pins.erase(it);
    }
}

void SqliteBackend::makeRoomForAttach(const QString& key) {
    if (m_attached.size() < sqlite3_limit(m_db.get(), SQLITE_LIMIT_ATTACHED, -1)) {
        return;
    }
    for (const QString& candidate : std::as_const(m_attached)) {
        if (!m_pins.contains(candidate)) {
            detach(candidate);
            m_attached.removeOne(candidate);
            return;
        }
    }
    throw EngineError(QStringLiteral("Too many tables are in use at once; close a table first."),
                      key);
}

void SqliteBackend::attach(const QString& key) {
    const QString file = tableFile(key);
    if (inTransaction()) {
        throw EngineError(QStringLiteral("A table cannot be opened inside a transaction."), key);
    }
    makeRoomForAttach(key);

    // Absolute, so that a folder named "file:..." is never read as a URI.
    runInternal(QStringLiteral("ATTACH DATABASE ?1 AS ") + quoteIdentifier(key),
                QFileInfo(file).absoluteFilePath(), file);
    m_attached.append(key);
    try {
        const QVariant found = runInternal(
            QStringLiteral("SELECT count(*) FROM %1.sqlite_schema WHERE type = 'table' AND "
                           "name = ?1 COLLATE NOCASE")
                .arg(quoteIdentifier(key)),
            key, file);
        if (found.toLongLong() == 0) {
            throw EngineError(QStringLiteral("The file does not hold table %1.").arg(key), file);
        }
    } catch (...) {
        detach(key);
        m_attached.removeOne(key);
        throw;
    }
}

void SqliteBackend::detach(const QString& key) {
    runInternal(QStringLiteral("DETACH DATABASE ") + quoteIdentifier(key), {}, key);
}

} // namespace engine
