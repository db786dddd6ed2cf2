#include "engine/sqlite/sqlitebackend.h"

#include "engine/engineerror.h"
#include "engine/sqlite/dictionary.h"
#include "engine/sqlite/freetable.h"
#include "engine/sqlquote.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace engine {

std::shared_ptr<SqliteBackend> SqliteBackend::open(const Location& location,
                                                   const Options& options) {
    const QString& path = location.path();
    QMap<QString, QString> dictionaryFiles;
    if (location.isDictionary()) {
        const std::optional<Login> login = options.login ? options.login(path) : Login{};
        if (!login) {
            throw EngineError(QStringLiteral("Login cancelled by the user."), path);
        }
        dictionaryFiles = readDictionary(path, *login, options.busyTimeoutMs);
    } else if (!QFileInfo(path).isDir()) {
        throw EngineError(QStringLiteral("The data folder does not exist."), path);
    }
    return std::make_shared<SqliteBackend>(location, std::move(dictionaryFiles), options);
}

SqliteBackend::SqliteBackend(const Location& location, QMap<QString, QString> dictionaryFiles,
                             const Options& options)
    : m_location(location), m_dictionaryFiles(std::move(dictionaryFiles)),
      m_db(folder(), options, location.path()) {
    collectPreparedTables();
    registerRowCounter();
}

QString SqliteBackend::folder() const {
    return m_location.folderPath();
}

void SqliteBackend::setBusyTimeoutMs(int ms) {
    sqlite3_busy_timeout(m_db.get(), ms);
}

std::unique_ptr<Statement> SqliteBackend::prepare(const QString& sql) {
    return prepareStatement(sql);
}

void SqliteBackend::run(const QString& sql, const QString& label) {
    prepareStatement(sql, label)->readAll();
}

QVariant SqliteBackend::runInternal(const QString& sql, const QVariant& value,
                                    const QString& object) {
    const Rows rows =
        m_db.handle().exec(sql, value.isValid() ? QVariantList{value} : QVariantList{}, object);
    return rows.isEmpty() ? QVariant() : rows.first().value(0);
}

QString SqliteBackend::tableReference(const QString& key) const {
    return QStringLiteral("%1.%1").arg(quoteIdentifier(key));
}

QString SqliteBackend::rowIdColumn() const {
    return QStringLiteral("rowid");
}

QList<TableColumn> SqliteBackend::columns(const QString& key) {
    QList<TableColumn> columns;
    const Rows rows =
        prepareStatement(QStringLiteral("PRAGMA %1.table_info(%1)").arg(quoteIdentifier(key)), key)
            ->readAll();
    for (const Row& row : rows) {
        columns.append({row.at(1).toString(), row.at(2).toString(), row.at(5).toLongLong() > 0});
    }
    return columns;
}

// SQLite reads a damaged file without complaint as long as the pages it
// needs look like pages (a truncated file reads on as zeros), and would then
// write into it. A change of a table's columns rewrites only the table's row
// of the schema, which may grow onto pages from the free list: checking the
// schema's b-tree (SQLite then checks the free list too) and the header that
// opening it reads covers what that change touches, at the same small cost
// whatever the number of rows.
void SqliteBackend::requireSound(const QString& key, Extent extent) {
    ensureTable(key);
    const QString check = extent == Extent::Schema
                              ? QStringLiteral("PRAGMA %1.quick_check(sqlite_schema)")
                              : QStringLiteral("PRAGMA %1.quick_check");
    const Rows rows = prepareStatement(check.arg(quoteIdentifier(key)), key)->readAll();
    QString result = rows.isEmpty() ? QString() : rows.first().value(0).toString();
    // The first finding in an attached file follows a line naming the file.
    if (result.startsWith(QLatin1String("*** "))) {
        result = result.section(u'\n', 1, 1);
    }
    if (result != QLatin1String("ok")) {
        throw EngineError(QStringLiteral("The table file is damaged: ") + result, key,
                          SQLITE_CORRUPT, EngineError::Kind::TableOrDisk);
    }
}

// A STRICT table takes only SQLite's own type names, never the product's
// Char(n), Date and Logical: each column would be refused and the screen
// installed over none of them.
void SqliteBackend::requireProductTypes(const QString& key) {
    ensureTable(key);
    const Rows rows =
        prepareStatement(QStringLiteral("PRAGMA %1.table_list(%1)").arg(quoteIdentifier(key)), key)
            ->readAll();
    // Columns: schema, name, type, ncol, wr, strict.
    if (!rows.isEmpty() && rows.first().value(5).toLongLong() != 0)
        throw EngineError(QStringLiteral("The table is STRICT: it cannot hold the custom columns' "
                                         "types Char, Date and Logical"),
                          key);
}

void SqliteBackend::createTable(const QString& name, const QList<TableColumn>& columns) {
    if (m_location.isDictionary())
        throw EngineError(QStringLiteral("A table is added to a dictionary by its own tools."),
                          m_location.path());
    createFreeTable(folder(), name, columns);
}

void SqliteBackend::begin(const QStringList& keys) {
    // BEGIN IMMEDIATE would write-lock every attached file, tables this
    // transaction never changes included. A deferred one locks nothing;
    // each of its own tables is then write-locked in turn by a write that
    // changes no row, so that a writer elsewhere is waited for here rather
    // than half-way, and a busy table is the one the error names.
    run(QStringLiteral("BEGIN"), keys.join(u", "));
    m_changesAtBegin = sqlite3_total_changes64(m_db.get());
    try {
        for (const QString& key : keys) {
            run(QStringLiteral("DELETE FROM %1 WHERE 0").arg(tableReference(key)), key);
        }
    } catch (...) {
        rollback();
        throw;
    }
}

void SqliteBackend::stageFile(const QString& target, const std::optional<QByteArray>& content) {
    if (inTransaction())
        throw EngineError(QStringLiteral("A file is staged before the transaction begins."),
                          target);
    // With its main database in memory a commit is not all or nothing.
    if (!m_db.file())
        throw EngineError(QStringLiteral("The data folder cannot take the file with which a "
                                         "commit changes tables and files together."),
                          folder());
    if (!m_files)
        m_files = std::make_unique<SqliteFileCommit>(m_db.handle(), folder(), m_db.file()->id());
    m_files->stage(target, content);
}

void SqliteBackend::commit(const QStringList& keys) {
    // The record of the staged files' changes commits with the tables.
    const bool files = m_files && !m_files->isEmpty();
    if (files)
        m_files->record();
    run(QStringLiteral("COMMIT"), keys.join(u", "));
    if (!files)
        return;
    try {
        // A file left as it is, changed since it was staged, is told by the
        // file itself to whoever staged it.
        static_cast<void>(m_files->completeCommitted());
    } catch (const EngineError&) {
        // Committed all the same: the record stays in the main database's
        // file, and the next writer in the folder makes the change.
        m_db.keepFile();
    }
}

void SqliteBackend::rollback() noexcept {
    try {
        if (inTransaction()) {
            run(QStringLiteral("ROLLBACK"), {});
        }
    } catch (...) {
        // Closing the connection rolls back what is left.
    }
    if (m_files)
        m_files->discard();
}

bool SqliteBackend::inTransaction() const {
    return sqlite3_get_autocommit(m_db.get()) == 0;
}

} // namespace engine
