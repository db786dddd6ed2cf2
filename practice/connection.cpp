#include "connection.h"

#include "dataset.h"
#include "engineerror.h"
#include "enginefile.h"
#include "sqlquote.h"
#include "tablefile.h"

#include <cstring>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <sqlite3.h>

namespace practice {

struct Connection::Private {
    int busyTimeoutMs = 5000;
    QMap<QString, QString> dictionaryFiles; // table key -> file name in the folder
    QStringList attached;                   // least recently used first
    QHash<QString, int> pins;
    QList<Dataset*> datasets;
    // While a user statement is prepared: where its tables are collected.
    QStringList* preparedTables = nullptr;
    bool atomicAcrossTables = false;
    QString mainFile; // the main database's file, when not in memory
};

namespace {

const QString noSuchTable = QStringLiteral("no such table: ");

void nowFunction(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray text = timestampText(QDateTime::currentDateTime()).toUtf8();
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// Records the attached tables a user statement touches while it is
// prepared. Such statements may not attach or detach files themselves: the
// connection keeps that bookkeeping. It stays installed, since installing an
// authorizer makes SQLite prepare every statement again; the connection's own
// statements and re-preparations pass unchecked.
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

// The connection's own statements, which the authorizer lets attach files.
QVariant runInternal(sqlite3* db, const QString& sql, const QVariant& value,
                     const QString& object) {
    const Rows rows =
        execStatement(db, sql, value.isValid() ? QVariantList{value} : QVariantList{}, object);
    return rows.isEmpty() ? QVariant() : rows.first().value(0);
}

void detach(sqlite3* db, const QString& key) {
    runInternal(db, QStringLiteral("DETACH DATABASE ") + quoteIdentifier(key), {}, key);
}

// SQLite commits a transaction over several attached files all or nothing
// through a super-journal named after the main database, and only when that
// database is a file: with an in-memory one it commits file by file, and a
// kill between two of them leaves one changed and the other not. The main
// database is then an empty file beside the tables, so that a super-journal
// lies where whoever opens the tables next finds it; SQLite needs the file
// to stay for as long as the connection is open. Its name is hidden and its
// own, since another process may hold a file like it. A folder that cannot
// take it cannot take journals either, so nothing could be written there.
sqlite3* openMainDatabase(const QString& folder, bool atomicAcrossTables, int busyTimeoutMs,
                          const QString& object, QString* mainFile) {
    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (atomicAcrossTables) {
        const QString file = QDir(folder).filePath(
            QStringLiteral(".copydata-%1.tmp")
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        try {
            sqlite3* db = openDatabase(QFile::encodeName(file), flags, busyTimeoutMs, object);
            *mainFile = file;
            return db;
        } catch (const EngineError&) {
            // Not creatable here: the in-memory one below.
        }
    }
    mainFile->clear();
    return openDatabase(":memory:", flags, busyTimeoutMs, object);
}

} // namespace

void Connection::StatementDeleter::operator()(sqlite3_stmt* stmt) const {
    sqlite3_finalize(stmt);
}

Connection::Connection() : d(std::make_unique<Private>()) {}

Connection::~Connection() {
    try {
        disconnect();
    } catch (...) {
        // Nothing can be reported from a destructor; the handle is gone regardless.
    }
}

void Connection::setPath(const QString& path) {
    if (isConnected()) {
        throw EngineError(
            QStringLiteral("Cannot change the path of an open connection; disconnect it first."),
            m_path);
    }
    m_path = path;
}

bool Connection::isDictionaryPath(const QString& path) {
    // Only the file name decides: a folder "BROOK.ADDISON" is a folder.
    return QFileInfo(path).fileName().endsWith(u".ADD", Qt::CaseInsensitive);
}

void Connection::setBusyTimeoutMs(int ms) {
    d->busyTimeoutMs = ms;
    if (m_db) {
        sqlite3_busy_timeout(m_db, ms);
    }
}

QString Connection::folderOf(const QString& path) {
    if (isDictionaryPath(path)) {
        return QFileInfo(path).absolutePath();
    }
    return QDir::cleanPath(path);
}

QStringList Connection::tableNames() const {
    if (isDictionary()) {
        if (!m_db) {
            throw EngineError(QStringLiteral("Connect to the data dictionary to list its tables."),
                              m_path);
        }
        return d->dictionaryFiles.keys();
    }
    QStringList names;
    for (const QString& entry : QDir(folder()).entryList(QDir::Files, QDir::Name)) {
        if (entry.endsWith(u".ADT", Qt::CaseInsensitive)) {
            names.append(tableKey(entry));
        }
    }
    return names;
}

void Connection::setAtomicAcrossTables(bool enabled) {
    d->atomicAcrossTables = enabled;
}

void Connection::connect() {
    if (m_db) {
        return;
    }
    if (m_path.trimmed().isEmpty()) {
        throw EngineError(
            QStringLiteral("Must specify connection string before getting a server connection."));
    }
    QMap<QString, QString> dictionaryFiles;
    if (isDictionary()) {
        Login login = m_loginSource ? m_loginSource() : m_login;
        if (m_loginPrompt && m_promptHandler) {
            const std::optional<Login> answer = m_promptHandler(m_path);
            if (!answer || answer->userName.isEmpty()) {
                throw EngineError(QStringLiteral("Login cancelled by the user."), m_path);
            }
            login = *answer;
        }
        dictionaryFiles = readDictionary(m_path, login, d->busyTimeoutMs);
    } else if (!QFileInfo(m_path).isDir()) {
        throw EngineError(QStringLiteral("The data folder does not exist."), m_path);
    }

    // A connection object is used from one thread only: no locking needed.
    sqlite3* db =
        openMainDatabase(folder(), d->atomicAcrossTables, d->busyTimeoutMs, m_path, &d->mainFile);
    sqlite3_create_function_v2(db, "Now", 0, SQLITE_UTF8, nullptr, nowFunction, nullptr, nullptr,
                               nullptr);
    d->preparedTables = nullptr;
    sqlite3_set_authorizer(db, collectTables, &d->preparedTables);
    m_db = db;
    d->dictionaryFiles = dictionaryFiles;
}

void Connection::disconnect() {
    // Closing removes each dataset from the list, so walk a copy.
    const QList<Dataset*> datasets = d->datasets;
    for (Dataset* dataset : datasets) {
        dataset->close();
    }
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    if (!d->mainFile.isEmpty()) {
        QFile::remove(d->mainFile);
        d->mainFile.clear();
    }
    d->attached.clear();
    d->pins.clear();
    d->dictionaryFiles.clear();
}

sqlite3* Connection::handle() {
    if (!m_db) {
        connect();
    }
    return m_db;
}

QString Connection::tableKey(const QString& nameOrFile) {
    QString key = nameOrFile.trimmed();
    if (key.endsWith(u".ADT", Qt::CaseInsensitive)) {
        key.chop(4);
    }
    return key.toUpper();
}

QString Connection::findTableFile(const QString& key) const {
    if (isDictionary()) {
        const QString fileName = d->dictionaryFiles.value(key);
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
            refuseDictionaryEntry(m_path, key, fileName);
        }
        return file;
    }
    return findFileInFolder(folder(), key + QStringLiteral(".ADT"));
}

void Connection::ensureTable(const QString& name) {
    handle();
    const QString key = tableKey(name);
    if (d->attached.contains(key)) {
        d->attached.removeOne(key);
        d->attached.append(key);
        return;
    }
    attach(key);
}

void Connection::makeRoomForAttach(const QString& key) {
    if (d->attached.size() < sqlite3_limit(m_db, SQLITE_LIMIT_ATTACHED, -1)) {
        return;
    }
    for (const QString& candidate : std::as_const(d->attached)) {
        if (!d->pins.contains(candidate)) {
            detach(m_db, candidate);
            d->attached.removeOne(candidate);
            return;
        }
    }
    throw EngineError(QStringLiteral("Too many tables are in use at once; close a table first."),
                      key);
}

void Connection::attach(const QString& key) {
    const QString file = findTableFile(key);
    if (file.isEmpty()) {
        const QString where = isDictionary() ? m_path : folder();
        throw EngineError(noSuchTable + key, where);
    }
    if (inTransaction()) {
        throw EngineError(QStringLiteral("A table cannot be opened inside a transaction."), key);
    }
    makeRoomForAttach(key);

    runInternal(m_db, QStringLiteral("ATTACH DATABASE ?1 AS ") + quoteIdentifier(key), file, file);
    d->attached.append(key);
    try {
        const QVariant found = runInternal(
            m_db,
            QStringLiteral("SELECT count(*) FROM %1.sqlite_schema WHERE type = 'table' AND "
                           "name = ?1 COLLATE NOCASE")
                .arg(quoteIdentifier(key)),
            key, file);
        if (found.toLongLong() == 0) {
            throw EngineError(QStringLiteral("The file does not hold table %1.").arg(key), file);
        }
    } catch (...) {
        detach(m_db, key);
        d->attached.removeOne(key);
        throw;
    }
}

void Connection::pinTable(const QString& name) {
    ensureTable(name);
    ++d->pins[tableKey(name)];
}

void Connection::unpinTable(const QString& name) {
    const auto it = d->pins.find(tableKey(name));
    if (it != d->pins.end() && --it.value() <= 0) {
        d->pins.erase(it);
    }
}

void Connection::unpinTables(const QStringList& names) {
    for (const QString& name : names) {
        unpinTable(name);
    }
}

bool Connection::inTransaction() const {
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

void Connection::registerDataset(Dataset* dataset) {
    if (!d->datasets.contains(dataset)) {
        d->datasets.append(dataset);
    }
}

void Connection::unregisterDataset(Dataset* dataset) {
    d->datasets.removeAll(dataset);
}

Connection::StatementHandle Connection::prepare(const QString& sql, QStringList* usedTables) {
    sqlite3* db = handle();
    const QByteArray text = sql.toUtf8();
    // Tables attached for this statement stay pinned until it is prepared, so
    // that attaching its eleventh table cannot detach its first.
    QStringList held;
    const auto release = qScopeGuard([&] {
        for (const QString& key : std::as_const(held)) {
            unpinTable(key);
        }
    });
    for (;;) {
        QStringList tables;
        d->preparedTables = &tables;
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, &tail);
        d->preparedTables = nullptr;
        StatementHandle stmt(raw);
        if (rc == SQLITE_OK) {
            if (!raw) {
                throw EngineError(QStringLiteral("The statement is empty."), folder());
            }
            if (!QByteArray(tail).trimmed().isEmpty()) {
                throw EngineError(QStringLiteral("Only one statement can be run at a time."),
                                  tables.join(QStringLiteral(", ")));
            }
            for (const QString& key : std::as_const(tables)) {
                d->attached.removeOne(key);
                d->attached.append(key);
            }
            if (usedTables) {
                *usedTables = tables;
            }
            return stmt;
        }
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        QString missing =
            message.startsWith(noSuchTable) ? message.mid(noSuchTable.size()) : QString();
        missing = tableKey(missing.section(u'.', -1));
        if (missing.isEmpty() || d->attached.contains(missing)) {
            tables += held;
            throw EngineError(message, tables.isEmpty() ? folder() : tables.join(u", "), rc);
        }
        pinTable(missing);
        held.append(missing);
    }
}

bool Connection::step(sqlite3_stmt* stmt, const QStringList& tables) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    raise(sqlite3_db_handle(stmt), rc, tables.isEmpty() ? folder() : tables.join(u", "));
}

} // namespace practice
