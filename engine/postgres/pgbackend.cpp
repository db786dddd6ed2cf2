#include "pgbackend.h"

#include "engineerror.h"
#include "login.h"
#include "pgerror.h"
#include "pgsql.h"
#include "pgstatement.h"
#include "sqlquote.h"

#include <libpq-fe.h>
#include <QRegularExpression>
#include <QTimeZone>
#include <vector>

namespace practice {

void PgResultFree::operator()(pg_result* result) const {
    PQclear(result);
}

namespace {

struct ConnFinish {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using ConnHandle = std::unique_ptr<PGconn, ConnFinish>;

// libpq 16 and later refuse, before any secret is sent, a server that asks
// for anything but SCRAM. An older one (Debian 12 has 15) has no such
// option: there, a TLS connection requires channel binding, which only
// SCRAM-SHA-256-PLUS satisfies; over a plain connection the server's own
// rule (pg_hba's scram-sha-256) decides which exchange it asks for.
bool libpqKnowsRequireAuth() {
    static const bool known = [] {
        PQconninfoOption* options = PQconndefaults();
        bool found = false;
        for (PQconninfoOption* o = options; o && o->keyword; ++o)
            found = found || qstrcmp(o->keyword, "require_auth") == 0;
        PQconninfoFree(options);
        return found;
    }();
    return known;
}

bool usesTls(const QString& sslMode) {
    return sslMode == u"require" || sslMode == u"verify-ca" || sslMode == u"verify-full";
}

ConnHandle connectOnce(const ServerSchema& where, const QString& user,
                       const std::optional<QString>& secret) {
    std::vector<std::pair<QByteArray, QByteArray>> params{
        {"host", where.host.toUtf8()},
        {"port", QByteArray::number(where.port)},
        {"dbname", where.database.toUtf8()},
        {"application_name", "copy-custom-data"},
        {"client_encoding", "UTF8"},
        {"connect_timeout", "10"},
        // The login comes from the program alone: no password file, and an
        // explicit (possibly empty) password keeps PGPASSWORD out.
        {"passfile", "/dev/null/none"},
        {"password", secret ? secret->toUtf8() : QByteArray()},
    };
    if (!user.isEmpty())
        params.push_back({"user", user.toUtf8()});
    if (!where.sslMode.isEmpty())
        params.push_back({"sslmode", where.sslMode.toUtf8()});
    if (libpqKnowsRequireAuth())
        params.push_back({"require_auth", "scram-sha-256"});
    else if (usesTls(where.sslMode))
        params.push_back({"channel_binding", "require"});
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : params) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return ConnHandle(PQconnectdbParams(keys.data(), values.data(), 0));
}

QString connectFailure(PGconn* conn) {
    // libpq's text names the server and the role, never the secret.
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

} // namespace

std::shared_ptr<PgBackend> PgBackend::open(const Location& location, const Options& options) {
    const ServerSchema& where = location.server();
    const QString& path = location.path();
    const QString label = where.folder();
    std::optional<Login> login;
    if (!options.loginOnDemand) {
        login = options.login ? options.login(path) : Login{};
        if (!login)
            throw EngineError(QStringLiteral("Login cancelled by the user."), label);
    }
    const auto userOf = [&] {
        return login && !login->userName.isEmpty() ? login->userName : where.user;
    };
    ConnHandle conn =
        connectOnce(where, userOf(), login ? std::optional<QString>(login->secret) : std::nullopt);
    if (PQstatus(conn.get()) != CONNECTION_OK && !login && PQconnectionNeedsPassword(conn.get())) {
        // The server wants a password: now the prompt.
        login = options.login ? options.login(path) : std::nullopt;
        if (!login)
            throw EngineError(QStringLiteral("Login cancelled by the user."), label);
        conn = connectOnce(where, userOf(), login->secret);
    }
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw EngineError(connectFailure(conn.get()), label, 0, EngineError::Kind::TableOrDisk);
    auto backend = std::make_shared<PgBackend>(where, conn.release(), options.busyTimeoutMs);
    return backend;
}

PgBackend::PgBackend(ServerSchema where, pg_conn* connection, int busyTimeoutMs)
    : m_where(std::move(where)), m_conn(connection) {
    const QString label = m_where.folder();
    // The server's notices are not the user's business: there is no log.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    // Quoted names resolve in the schema; dates read and compare as on files;
    // Now() is the workstation's local time, as on files.
    exec("SELECT pg_catalog.set_config('search_path', $1, false), "
         "pg_catalog.set_config('DateStyle', 'ISO, YMD', false), "
         "pg_catalog.set_config('extra_float_digits', '3', false)",
         {quoteIdentifier(m_where.schema).toUtf8()}, label);
    try {
        exec("SELECT pg_catalog.set_config('TimeZone', $1, false)", {QTimeZone::systemTimeZoneId()},
             label);
    } catch (const EngineError&) {
        // A zone the server does not know: its own stays.
    }
    setBusyTimeoutMs(busyTimeoutMs);
    const PgResult found =
        exec("SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1", {schemaText()}, label);
    if (PQntuples(found.get()) == 0)
        throw EngineError(QStringLiteral("The data folder does not exist."), label);
}

PgBackend::~PgBackend() {
    PQfinish(m_conn);
}

PgResult PgBackend::exec(const QByteArray& sql, const QList<QByteArray>& values,
                         const QString& object) {
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const QByteArray& value : values)
        pointers.push_back(value.isNull() ? nullptr : value.constData());
    PgResult result(PQexecParams(m_conn, sql.constData(), int(pointers.size()), nullptr,
                                 pointers.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    throw pgError(m_conn, result.get(), object);
}

QList<QStringList> PgBackend::serverRows(const QString& sql, const QStringList& values,
                                         const QString& object) {
    QList<QByteArray> texts;
    for (const QString& value : values)
        texts.append(value.isNull() ? QByteArray() : value.toUtf8());
    const PgResult result = exec(sql.toUtf8(), texts, object);
    QList<QStringList> rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        QStringList fields;
        for (int column = 0; column < PQnfields(result.get()); ++column)
            fields.append(PQgetisnull(result.get(), row, column)
                              ? QString()
                              : QString::fromUtf8(PQgetvalue(result.get(), row, column)));
        rows.append(fields);
    }
    return rows;
}

void PgBackend::setBusyTimeoutMs(int ms) {
    // Every lock a statement waits for is waited for that long, then the error.
    exec("SELECT pg_catalog.set_config('lock_timeout', $1, false)",
         {QByteArray::number(std::max(ms, 1)) + "ms"}, m_where.folder());
}

void PgBackend::readNames() const {
    if (m_namesRead)
        return;
    auto* self = const_cast<PgBackend*>(this);
    const PgResult rows =
        self->exec("SELECT c.relname, a.attname FROM pg_catalog.pg_class c "
                   "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                   "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
                   "AND NOT a.attisdropped "
                   "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p', 'v')",
                   {schemaText()}, m_where.folder());
    m_tables.clear();
    m_columns.clear();
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        const QString table = QString::fromUtf8(PQgetvalue(rows.get(), row, 0));
        m_tables.insert(table.toUpper(), table);
        if (PQgetisnull(rows.get(), row, 1))
            continue;
        const QString column = QString::fromUtf8(PQgetvalue(rows.get(), row, 1));
        const QString lower = column.toLower();
        const auto known = m_columns.constFind(lower);
        m_columns.insert(lower, known == m_columns.cend() || *known == column ? column : QString());
    }
    m_namesRead = true;
}

QString PgBackend::realName(const QString& key) const {
    readNames();
    return m_tables.value(key.toUpper());
}

QString PgBackend::resolveName(const QString& word, bool* isTable) const {
    readNames();
    const QString table = m_tables.value(word.toUpper());
    *isTable = !table.isEmpty();
    return *isTable ? table : m_columns.value(word.toLower());
}

QStringList PgBackend::tableNames() const {
    readNames();
    return m_tables.keys();
}

bool PgBackend::hasTable(const QString& key) {
    if (!realName(key).isEmpty())
        return true;
    // Made meanwhile by another workstation?
    forgetNames();
    return !realName(key).isEmpty();
}

void PgBackend::ensureTable(const QString& key) {
    if (!hasTable(key))
        throw EngineError(QStringLiteral("no such table: ") + key, m_where.folder(), 0,
                          EngineError::Kind::RejectedStatement);
}

QString PgBackend::tableReference(const QString& key) const {
    const QString name = realName(key);
    return quoteIdentifier(m_where.schema) + u'.' + quoteIdentifier(name.isEmpty() ? key : name);
}

QString PgBackend::rowIdColumn() const {
    return QStringLiteral("ctid");
}

std::unique_ptr<Statement> PgBackend::prepare(const QString& sql) {
    ServerSql server = translateSql(
        sql, [this](const QString& word, bool* isTable) { return resolveName(word, isTable); });
    if (server.text.trimmed().isEmpty())
        throw EngineError(QStringLiteral("The statement is empty."), m_where.folder());
    static const QRegularExpression insert(QStringLiteral("^\\s*insert\\s"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression returning(QStringLiteral("\\breturning\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromUtf8(server.text);
    const bool returnsRowId = insert.match(text).hasMatch() && !returning.match(text).hasMatch();
    if (returnsRowId)
        server.text += " RETURNING ctid";
    QStringList keys;
    for (const QString& table : std::as_const(server.tables))
        keys.append(table.toUpper());
    const QString label = keys.isEmpty() ? m_where.folder() : keys.join(u", ");
    return std::make_unique<PgStatement>(*this, server.text, server.parameters, keys, label,
                                         returnsRowId);
}

QVector<TableColumn> PgBackend::columns(const QString& key) {
    ensureTable(key);
    const PgResult rows =
        exec("SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod), "
             "EXISTS (SELECT 1 FROM pg_catalog.pg_index i WHERE i.indrelid = c.oid "
             "AND i.indisprimary AND a.attnum = ANY (i.indkey)) "
             "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
             "WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped "
             "ORDER BY a.attnum",
             {schemaText(), realName(key).toUtf8()}, key);
    QVector<TableColumn> columns;
    for (int row = 0; row < PQntuples(rows.get()); ++row) {
        columns.append({QString::fromUtf8(PQgetvalue(rows.get(), row, 0)),
                        productColumnType(QString::fromUtf8(PQgetvalue(rows.get(), row, 1))),
                        *PQgetvalue(rows.get(), row, 2) == 't'});
    }
    return columns;
}

bool PgBackend::sameDatabase(const PgBackend& other) const {
    return m_where.host == other.m_where.host && m_where.port == other.m_where.port &&
           m_where.database == other.m_where.database &&
           qstrcmp(PQuser(m_conn), PQuser(other.m_conn)) == 0;
}

QStringList PgBackend::serverTypes(const QString& key) {
    ensureTable(key);
    const PgResult rows =
        exec("SELECT pg_catalog.format_type(a.atttypid, a.atttypmod) "
             "FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
             "WHERE n.nspname = $1 AND c.relname = $2 AND a.attnum > 0 AND NOT a.attisdropped "
             "ORDER BY a.attnum",
             {schemaText(), realName(key).toUtf8()}, key);
    QStringList types;
    for (int row = 0; row < PQntuples(rows.get()); ++row)
        types.append(QString::fromUtf8(PQgetvalue(rows.get(), row, 0)));
    return types;
}

bool PgBackend::hasIndex(const QString& key) {
    const QString name = realName(key);
    if (name.isEmpty())
        return false;
    const PgResult rows =
        exec("SELECT 1 FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class c ON c.oid = i.indrelid "
             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
             "WHERE n.nspname = $1 AND c.relname = $2",
             {schemaText(), name.toUtf8()}, key);
    return PQntuples(rows.get()) > 0;
}

QString PgBackend::columnType(const QString& productType) const {
    return serverColumnType(productType);
}

void PgBackend::createTable(const QString& name, const QString& columnsSql) {
    static const QRegularExpression definition(QStringLiteral("\"((?:[^\"]|\"\")*)\"\\s+([^,]+)"));
    QStringList columns;
    QString firstColumn;
    bool hasKey = false;
    for (auto it = definition.globalMatch(columnsSql); it.hasNext();) {
        const auto match = it.next();
        const QString column =
            match.captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\""));
        const QString type = serverColumnType(match.captured(2).trimmed());
        hasKey = hasKey || type.contains(QLatin1String("primary key"), Qt::CaseInsensitive);
        if (firstColumn.isEmpty())
            firstColumn = column;
        columns.append(quoteIdentifier(column) + u' ' + type);
    }
    const QString table = quoteIdentifier(m_where.schema) + u'.' + quoteIdentifier(name);
    exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(table, columns.join(u", ")).toUtf8(), {}, name);
    // A table file comes with its index companion; on the server an index.
    if (!hasKey && !firstColumn.isEmpty())
        exec(QStringLiteral("CREATE INDEX ON %1 (%2)")
                 .arg(table, quoteIdentifier(firstColumn))
                 .toUtf8(),
             {}, name);
    forgetNames();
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
        rollback();
        throw;
    }
}

void PgBackend::commit(const QStringList& keys) {
    const QString label = keys.join(u", ");
    const PgResult result = exec("COMMIT", {}, label);
    // A transaction the server aborted "commits" as a rollback.
    if (qstrcmp(PQcmdStatus(result.get()), "COMMIT") != 0)
        throw EngineError(QStringLiteral("The server rolled the transaction back."), label, 0,
                          EngineError::Kind::TableOrDisk);
}

void PgBackend::rollback() noexcept {
    if (!inTransaction())
        return;
    PQclear(PQexec(m_conn, "ROLLBACK"));
}

bool PgBackend::inTransaction() const {
    const PGTransactionStatusType status = PQtransactionStatus(m_conn);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

} // namespace practice
