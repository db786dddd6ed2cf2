#include "sqlitebackend.h"

#include "connection.h"
#include "dictionary.h"
#include "engineerror.h"
#include "freetable.h"
#include "pinnedtables.h"
#include "sqlquote.h"

#include <cstring>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <sqlite3.h>

namespace practice {

namespace {

void nowFunction(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text = timestampText(QDateTime::currentDateTime()).toUtf8();
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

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

// SQLite commits a transaction over several attached files all or nothing
// through a super-journal named after the main database, and only when that
// database is a file: with an in-memory one it commits file by file, and a
// kill between two of them leaves one changed and the other not. The main
// database is then an empty file beside the tables, so that a super-journal
// lies where whoever opens the tables next finds it; SQLite needs the file
// to stay for as long as the connection is open. Its name is hidden and its
// own: it is created exclusively, since another process may hold a file like
// it. A folder that cannot take it cannot take journals either, so nothing
// could be written there.
SqliteHandle openMainDatabase(const QString& folder, const Backend::Options& options,
                              const QString& object, std::unique_ptr<QTemporaryFile>* mainFile) {
    // URIs, for the read-only attachments of a row copy; table files are
    // attached by absolute path, which a URI never is.
    constexpr int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    if (options.atomicAcrossTables) {
        auto file = std::make_unique<QTemporaryFile>(
            QDir(folder).filePath(QStringLiteral(".copydata-XXXXXXXX.tmp")));
        if (file->open()) {
            // SQLite opens it by name; the file is removed when it goes.
            file->close();
            try {
                SqliteHandle db(QFile::encodeName(file->fileName()), flags, options.busyTimeoutMs,
                                object);
                *mainFile = std::move(file);
                return db;
            } catch (const EngineError&) {
                // Not usable here: the in-memory one below.
            }
        }
    }
    mainFile->reset();
    return SqliteHandle(":memory:", flags, options.busyTimeoutMs, object);
}

} // namespace

std::shared_ptr<SqliteBackend> SqliteBackend::open(const QString& path, const Options& options) {
    QMap<QString, QString> dictionaryFiles;
    if (Connection::isDictionaryPath(path)) {
        const std::optional<Login> login = options.login ? options.login(path) : Login{};
        if (!login) {
            throw EngineError(QStringLiteral("Login cancelled by the user."), path);
        }
        dictionaryFiles = readDictionary(path, *login, options.busyTimeoutMs);
    } else if (!QFileInfo(path).isDir()) {
        throw EngineError(QStringLiteral("The data folder does not exist."), path);
    }
    return std::make_shared<SqliteBackend>(path, std::move(dictionaryFiles), options);
}

SqliteBackend::SqliteBackend(const QString& path, QMap<QString, QString> dictionaryFiles,
                             const Options& options)
    : m_path(path), m_dictionaryFiles(std::move(dictionaryFiles)),
      m_db(openMainDatabase(folder(), options, path, &m_mainFile)) {
    // A connection is used from one thread only: no locking needed.
    sqlite3_create_function_v2(m_db.get(), "Now", 0, SQLITE_UTF8, nullptr, nowFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_set_authorizer(m_db.get(), collectTables, &m_preparedTables);
    registerRowCounter();
}

SqliteBackend::~SqliteBackend() {
    // SQLite needs its main database's file until the connection is closed.
    m_db.close();
    m_mainFile.reset();
}

QString SqliteBackend::folder() const {
    return Connection::folderOf(m_path);
}

void SqliteBackend::setBusyTimeoutMs(int ms) {
    sqlite3_busy_timeout(m_db.get(), ms);
}

std::unique_ptr<Statement> SqliteBackend::prepare(const QString& sql) {
    return prepareStatement(sql);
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
        missing = Connection::tableKey(missing.section(u'.', -1));
        if (missing.isEmpty() || m_attached.contains(missing)) {
            tables += held.keys();
            throw EngineError(message, tables.isEmpty() ? folder() : tables.join(u", "), rc,
                              sqliteErrorKind(rc));
        }
        held.add(*this, missing);
    }
}

void SqliteBackend::run(const QString& sql, const QString& label) {
    prepareStatement(sql, label)->readAll();
}

QVariant SqliteBackend::runInternal(const QString& sql, const QVariant& value,
                                    const QString& object) {
    const Rows rows =
        m_db.exec(sql, value.isValid() ? QVariantList{value} : QVariantList{}, object);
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
// write into it.
void SqliteBackend::requireSound(const QString& key) {
    ensureTable(key);
    const Rows rows =
        prepareStatement(QStringLiteral("PRAGMA %1.quick_check").arg(quoteIdentifier(key)), key)
            ->readAll();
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
    if (Connection::isDictionaryPath(m_path))
        throw EngineError(QStringLiteral("A table is added to a dictionary by its own tools."),
                          m_path);
    createFreeTable(folder(), name, columns);
}

void SqliteBackend::begin(const QStringList& keys) {
    // BEGIN IMMEDIATE would write-lock every attached file, tables this
    // transaction never changes included. A deferred one locks nothing;
    // each of its own tables is then write-locked in turn by a write that
    // changes no row, so that a writer elsewhere is waited for here rather
    // than half-way, and a busy table is the one the error names.
    run(QStringLiteral("BEGIN"), keys.join(u", "));
    try {
        for (const QString& key : keys) {
            run(QStringLiteral("DELETE FROM %1 WHERE 0").arg(tableReference(key)), key);
        }
    } catch (...) {
        rollback();
        throw;
    }
}

void SqliteBackend::commit(const QStringList& keys) {
    run(QStringLiteral("COMMIT"), keys.join(u", "));
}

void SqliteBackend::rollback() noexcept {
    try {
        if (inTransaction()) {
            run(QStringLiteral("ROLLBACK"), {});
        }
    } catch (...) {
        // Closing the connection rolls back what is left.
    }
}

bool SqliteBackend::inTransaction() const {
    return sqlite3_get_autocommit(m_db.get()) == 0;
}

} // namespace practice
