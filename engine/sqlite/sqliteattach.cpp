#include "sqlitebackend.h"

#include "dictionary.h"
#include "engineerror.h"
#include "enginefile.h"
#include "freetable.h"
#include "sqlquote.h"

#include <QFileInfo>
#include <sqlite3.h>

// How the SQLite back end reaches its tables: each table file attached on
// first use, as many at once as SQLite allows, pinned ones never detached.

namespace practice {

QStringList SqliteBackend::tableNames() const {
    return m_location.isDictionary() ? m_dictionaryFiles.keys() : freeTableNames(folder());
}

bool SqliteBackend::hasIndex(const QString& key) {
    // The index companion lies beside the table file, named as it is.
    const QString file = findTableFile(key);
    return !file.isEmpty() &&
           !findFileInFolder(folder(), QFileInfo(file).completeBaseName() + QStringLiteral(".ADI"))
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
        return findFileInFolder(folder(), key + QStringLiteral(".ADT"));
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

} // namespace practice
