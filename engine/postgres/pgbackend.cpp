/*
 * Runs the engine's work on one libpq connection. open() connects, the constructor sets up the
 * session, and the destructor hands a shareable connection back. Statements pass through
 * translateSql() and names through the cached catalog in m_catalog, so a schema change must be
 * followed by forget() or addColumns(). Whether a transaction is open is asked of libpq each time
 * rather than kept in a member.
 */
#include "pgbackend.h"

#include "engineerror.h"
#include "login.h"
#include "pgsql.h"
#include "pgstatement.h"
#include "serversessions.h"
#include "sqlquote.h"

#include <libpq-fe.h>
#include <QRegularExpression>
#include <QTimeZone>

namespace practice {

std::shared_ptr<PgBackend> PgBackend::open(const Location& location, const Options& options) {
    // server() throws for a refused path, so such a path fails before a connection is tried.
    const ServerSchema& where = location.server();
    const QString& path = location.path();
    const QString label = where.folder();
    QString sessionKey;
    PgConnection conn = connectToServer(where, path, options, label, &sessionKey);
    auto backend = std::make_shared<PgBackend>(where, std::move(conn), options.busyTimeoutMs);
    // With an empty key m_sessions stays unset, and the destructor then leaves the connection to
    // m_conn.
    if (!sessionKey.isEmpty()) {
        backend->m_sessions = options.serverSessions;
        backend->m_sessionKey = sessionKey;
    }
    // Checked once the back end is whole, so that a kept login outlives a
    // schema that is not there.
    if (!backend->m_catalog.hasSchema())
        throw EngineError(QStringLiteral("The data folder does not exist."), label);
    return backend;
}

// lock() gives null when no sessions were set or they are already gone. Otherwise release() passes
// ownership of the connection to keep(), so m_conn no longer holds it.
PgBackend::~PgBackend() {
    // Kept only when idle; a transaction left open ends with the connection.
    if (const std::shared_ptr<ServerSessions> sessions = m_sessions.lock())
        sessions->keep(m_sessionKey, m_conn.release());
}

// The catalog is built from m_conn and m_where, so those two members must stay declared before
// m_catalog. The settings made here last for the session (the false argument of set_config), not
// for one transaction.
PgBackend::PgBackend(ServerSchema where, PgConnection connection, int busyTimeoutMs)
    : m_where(std::move(where)), m_conn(std::move(connection)),
      m_catalog(m_conn.get(), m_where.schema, m_where.folder()) {
    const QString label = m_where.folder();
    // The server's notices are not the user's business: there is no log.
    PQsetNoticeProcessor(
        m_conn.get(), [](void*, const char*) {}, nullptr);
    // Quoted names resolve in the schema; dates read and compare as on files;
    // Now() is the workstation's local time, as on files.
    exec("SELECT pg_catalog.set_config('search_path', $1, false), "
         "pg_catalog.set_config('DateStyle', 'ISO, YMD', false), "
         "pg_catalog.set_config('extra_float_digits', '3', false)",
         {quoteIdentifier(m_where.schema).toUtf8()}, label);
    // Sent apart from the settings above, because an unknown zone fails its whole statement and
    // would take search_path and the others with it.
    try {
        exec("SELECT pg_catalog.set_config('TimeZone', $1, false)", {QTimeZone::systemTimeZoneId()},
             label);
    } catch (const EngineError&) {
        // A zone the server does not know: its own stays.
    }
    setBusyTimeoutMs(busyTimeoutMs);
}

PgResult PgBackend::exec(const QByteArray& sql, const QList<QByteArray>& values,
                         const QString& object) {
    return pgExec(m_conn.get(), sql, values, object);
}

QList<QStringList> PgBackend::serverRows(const QString& sql, const QStringList& values,
                                         const QString& object) {
    // A null QString is sent as NULL.
    QList<QByteArray> texts;
    for (const QString& value : values)
        texts.append(value.isNull() ? QByteArray() : value.toUtf8());
    const PgResult result = exec(sql.toUtf8(), texts, object);
    QList<QStringList> rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        QStringList fields;
        // PQgetvalue gives an empty string for NULL too, so PQgetisnull has to tell the two apart.
        for (int column = 0; column < PQnfields(result.get()); ++column)
            fields.append(PQgetisnull(result.get(), row, column)
                              ? QString()
                              : QString::fromUtf8(PQgetvalue(result.get(), row, column)));
        rows.append(fields);
    }
    return rows;
}

// PostgreSQL reads a lock_timeout of 0 as no limit, so the value is raised to at least 1: both 0
// and -5 become "1ms", and 5000 becomes "5000ms".
void PgBackend::setBusyTimeoutMs(int ms) {
    // Every lock a statement waits for is waited for that long, then the error.
    exec("SELECT pg_catalog.set_config('lock_timeout', $1, false)",
         {QByteArray::number(std::max(ms, 1)) + "ms"}, m_where.folder());
}

QStringList PgBackend::tableNames() const {
    return m_catalog.tableNames();
}

// A hit is answered from the cached catalog, so a table dropped elsewhere still counts as present
// until the next forget(). Only a miss costs a new read.
bool PgBackend::hasTable(const QString& key) {
    if (!m_catalog.realName(key).isEmpty())
        return true;
    // Made meanwhile by another workstation?
    m_catalog.forget();
    return !m_catalog.realName(key).isEmpty();
}

bool PgBackend::hasIndex(const QString& key) {
    return m_catalog.hasIndex(key);
}

void PgBackend::ensureTable(const QString& key) {
    if (!hasTable(key))
        throw EngineError(QStringLiteral("no such table: ") + key, m_where.folder(), 0,
                          EngineError::Kind::RejectedStatement);
}

// Looks only in the catalog as cached and does not read it again after a miss, as hasTable()
// would. A key it lacks is quoted as given; PATIENT becomes Patient if the schema spells it so.
QString PgBackend::tableReference(const QString& key) const {
    const QString name = m_catalog.realName(key);
    return quoteIdentifier(m_where.schema) + u'.' + quoteIdentifier(name.isEmpty() ? key : name);
}

// ctid is the physical place of a row version. An UPDATE gives the row a new one, so a value must
// not be kept as a lasting identifier.
QString PgBackend::rowIdColumn() const {
    return QStringLiteral("ctid");
}

// Each word translateSql() asks about is looked up in the catalog, which gives the schema's own
// spelling and tells tables from columns.
std::unique_ptr<Statement> PgBackend::prepare(const QString& sql) {
    ServerSql server = translateSql(sql, [this](const QString& word, bool* isTable) {
        return m_catalog.resolveName(word, isTable);
    });
    if (server.text.trimmed().isEmpty())
        throw EngineError(QStringLiteral("The statement is empty."), m_where.folder());
    static const QRegularExpression insert(QStringLiteral("^\\s*insert\\s"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression returning(QStringLiteral("\\breturning\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromUtf8(server.text);
    // Only a text that begins with INSERT and has no RETURNING of its own gets the added clause;
    // returnsRowId tells PgStatement that the ctid column is not the caller's.
    const bool returnsRowId = insert.match(text).hasMatch() && !returning.match(text).hasMatch();
    if (returnsRowId)
        server.text += " RETURNING ctid";
    // Upper-cased like the catalog's table keys. Tables Patient and Visit give the error label
    // "PATIENT, VISIT"; a statement without tables is labelled with the folder.
    QStringList keys;
    for (const QString& table : std::as_const(server.tables))
        keys.append(table.toUpper());
    const QString label = keys.isEmpty() ? m_where.folder() : keys.join(u", ");
    return std::make_unique<PgStatement>(m_conn.get(), m_catalog, server.text, server.parameters,
                                         keys, label, returnsRowId);
}

// The check comes first because the catalog answers an unknown table with an empty list, not an
// error.
QList<TableColumn> PgBackend::columns(const QString& key) {
    ensureTable(key);
    return m_catalog.columns(key);
}

// Hosts are compared as text, so two names for one server count as different databases. The role
// is taken from the connections, since a path need not name a user.
bool PgBackend::sameDatabase(const PgBackend& other) const {
    return m_where.host == other.m_where.host && m_where.port == other.m_where.port &&
           m_where.database == other.m_where.database &&
           qstrcmp(PQuser(m_conn.get()), PQuser(other.m_conn.get())) == 0;
}

QStringList PgBackend::serverTypes(const QString& key) {
    ensureTable(key);
    return m_catalog.serverTypes(key);
}

QString PgBackend::columnType(const QString& productType) const {
    return serverColumnType(productType);
}

// Opens no transaction: unless the caller has begun one, each statement takes effect by itself.
void PgBackend::createTable(const QString& name, const QList<TableColumn>& columns) {
    for (const QString& statement : createTableStatements(m_where.schema, name, columns))
        exec(statement.toUtf8(), {}, name);
    // Until the catalog is read again, the cached one does not know the new table or its columns.
    m_catalog.forget();
}

void PgBackend::begin(const QStringList& keys) {
    const QString label = keys.join(u", ");
    exec("BEGIN", {}, label);
    try {
        // Each of its own tables locked against other writers, readers let
        // through: a writer elsewhere is waited for here (lock_timeout, once)
        // rather than half-way, and a busy table is the one the error names.
        for (const QString& key : keys)
            exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE")
                     .arg(tableReference(key))
                     .toUtf8(),
                 {}, key);
    } catch (...) {
        // After a failed LOCK the server rejects further statements until a ROLLBACK. This ends
        // the transaction and also frees the locks already taken, then the first error goes on to
        // the caller.
        rollback();
        throw;
    }
}

void PgBackend::commit(const QStringList& keys) {
    const QString label = keys.join(u", ");
    // For an aborted transaction the server reports no error here, only the command tag ROLLBACK,
    // so the tag must be compared.
    const PgResult result = exec("COMMIT", {}, label);
    // A transaction the server aborted "commits" as a rollback.
    if (qstrcmp(PQcmdStatus(result.get()), "COMMIT") != 0)
        throw EngineError(QStringLiteral("The server rolled the transaction back."), label, 0,
                          EngineError::Kind::TableOrDisk);
}

// Calls PQexec directly because exec() throws and this method must not. The result is dropped, so
// a failed ROLLBACK goes unreported.
void PgBackend::rollback() noexcept {
    if (!inTransaction())
        return;
    PQclear(PQexec(m_conn.get(), "ROLLBACK"));
}

// A failed transaction (INERROR) counts as open, since it still needs its ROLLBACK. A broken
// connection reports PQTRANS_UNKNOWN and counts as none.
bool PgBackend::inTransaction() const {
    const PGTransactionStatusType status = PQtransactionStatus(m_conn.get());
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

} // namespace practice
