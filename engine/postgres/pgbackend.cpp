/*
 * Runs the product's statements against one schema of a PostgreSQL server, over a libpq session
 * that several back ends may share. Product SQL is translated with names looked up in the schema's
 * catalog and handed on as a PgStatement; the server's own SQL goes to the session as it is. The
 * catalog is a kept copy, so code that changes the schema must make it forget or teach it the
 * change. Transaction state belongs to the session's connection, and so to the back ends sharing
 * it.
 */
#include "engine/postgres/pgbackend.h"

#include "engine/engineerror.h"
#include "engine/login.h"
#include "engine/postgres/pgsql.h"
#include "engine/postgres/pgstatement.h"
#include "engine/sqlquote.h"

#include <algorithm>
#include <libpq-fe.h>
#include <QRegularExpression>

namespace engine {

std::shared_ptr<PgBackend> PgBackend::open(const Location& location, const Options& options) {
    const ServerSchema& where = location.server();
    auto session = std::make_shared<PgSession>(where, location.path(), options, where.folder());
    return std::make_shared<PgBackend>(where, std::move(session), options.busyTimeoutMs);
}

// m_catalog is built from m_session, so the session must stay declared before it. The key the
// catalog is kept under joins the session's key and the schema, which keeps apart schemas read
// through one session; an empty session key means nothing is kept.
PgBackend::PgBackend(ServerSchema where, std::shared_ptr<PgSession> session, int busyTimeoutMs)
    : m_where(std::move(where)), m_session(std::move(session)),
      m_catalog(m_session->get(), m_where.schema, m_where.folder(), m_session->sessions(),
                m_session->keptAs().isEmpty() ? QString()
                                              : m_session->keptAs() + u'\n' + m_where.schema) {
    setBusyTimeoutMs(busyTimeoutMs);
    // The catalog read says whether the schema is there; read again (one
    // short answer when it stood still) after the data set's lock.
    if (!m_catalog.hasSchema())
        throw EngineError(QStringLiteral("The data folder does not exist."), m_where.folder());
}

std::shared_ptr<Backend> PgBackend::openAlongside(const Location& location,
                                                  const Options& options) {
    // A prompt is never shown only to find out whether a session would do.
    if (!location.isServer() || options.loginOnDemand)
        return nullptr;
    const ServerSchema& where = location.server();
    const std::optional<Login> login = options.login ? options.login(location.path()) : Login{};
    if (!login || !m_session->serves(where, *login))
        return nullptr;
    return std::make_shared<PgBackend>(where, m_session, options.busyTimeoutMs);
}

PgResult PgBackend::exec(const QByteArray& sql, const QList<QByteArray>& values,
                         const QString& object) {
    return m_session->exec(sql, values, object);
}

QList<QStringList> PgBackend::serverRows(const QString& sql, const QStringList& values,
                                         const QString& object) {
    QList<QByteArray> texts;
    for (const QString& value : values)
        texts.append(value.isNull() ? QByteArray() : value.toUtf8());
    const QByteArray text = sql.toUtf8();
    const PgResult result = exec(text, texts, object);
    // The SQL may be a schema change, and exec() by itself does not tell the catalog.
    m_catalog.forgetAfter(result.get(), text);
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
    m_session->setLockTimeoutMs(ms, m_where.folder());
}

QStringList PgBackend::tableNames() const {
    return m_catalog.tableNames();
}

bool PgBackend::hasTable(const QString& key) {
    // A hit is answered from the catalog as last read; only a miss costs another look at the
    // server.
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

// A key unknown to the catalog is quoted as given. For key ORDERS and a table spelt Orders the
// reference names Orders, since a quoted name must match the server's spelling exactly.
QString PgBackend::tableReference(const QString& key) const {
    const QString name = m_catalog.realName(key);
    return quoteIdentifier(m_where.schema) + u'.' + quoteIdentifier(name.isEmpty() ? key : name);
}

QString PgBackend::rowIdColumn() const {
    // The row's physical position: it changes when the row is updated or the table rewritten, so
    // it cannot serve as a lasting key.
    return QStringLiteral("ctid");
}

std::unique_ptr<Statement> PgBackend::prepare(const QString& sql) {
    ServerSql server = translateSql(
        sql,
        [this](const QString& word, bool* isTable) { return m_catalog.resolveName(word, isTable); },
        m_where.schema);
    if (server.text.trimmed().isEmpty())
        throw EngineError(QStringLiteral("The statement is empty."), m_where.folder());
    static const QRegularExpression insert(QStringLiteral("^\\s*insert\\s"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression returning(QStringLiteral("\\breturning\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromUtf8(server.text);
    // An INSERT with no RETURNING of its own gets one, so that the new row's ctid comes back in
    // the same round trip; the flag passes this on to PgStatement.
    const bool returnsRowId = insert.match(text).hasMatch() && !returning.match(text).hasMatch();
    if (returnsRowId)
        server.text += " RETURNING ctid";
    QStringList keys;
    for (const QString& table : std::as_const(server.tables))
        keys.append(table.toUpper());
    const QString label = keys.isEmpty() ? m_where.folder() : keys.join(u", ");
    return std::make_unique<PgStatement>(m_session->get(), m_catalog, server.text,
                                         server.parameters, keys, label, returnsRowId);
}

QList<TableColumn> PgBackend::columns(const QString& key) {
    ensureTable(key);
    return m_catalog.columns(key);
}

QStringList PgBackend::serverTypes(const QString& key) {
    ensureTable(key);
    return m_catalog.serverTypes(key);
}

QString PgBackend::columnType(const QString& productType) const {
    return serverColumnType(productType);
}

void PgBackend::createTable(const QString& name, const QList<TableColumn>& columns) {
    for (const QString& statement : createTableStatements(m_where.schema, name, columns))
        exec(statement.toUtf8(), {}, name);
    // exec() leaves the catalog as it was; without this, tableReference(), which does not look
    // again after a miss, could not find the new table's spelling.
    m_catalog.forget();
}

bool PgBackend::tryStatement(const QString& sql, const QString& key) {
    // A refused statement would end the transaction: the savepoint, sent
    // with the statement, keeps what went before it.
    const bool guarded = inTransaction();
    QList<QByteArray> statements;
    if (guarded)
        statements.append("SAVEPOINT copydata_statement");
    statements.append(sql.toUtf8());
    try {
        m_session->execAll(statements, {key});
        return true;
    } catch (const EngineError& error) {
        // Only a refusal of the statement itself becomes false; other errors go to the caller with
        // no rollback here.
        if (!error.isRejectedStatement())
            throw;
        if (guarded)
            exec("ROLLBACK TO SAVEPOINT copydata_statement", {}, key);
        return false;
    }
}

void PgBackend::addColumns(const QString& key, const QList<TableColumn>& columns) {
    ensureTable(key);
    if (columns.isEmpty())
        return;
    const QString alter = QStringLiteral("ALTER TABLE %1 ").arg(tableReference(key));
    QStringList additions;
    for (const TableColumn& column : columns)
        additions.append(QStringLiteral("ADD COLUMN %1 %2")
                             .arg(quoteIdentifier(column.name), serverColumnType(column.type)));
    // Collects only the columns the server took. A refused column raises no error, so a caller
    // that needs it has to look at columns() afterwards.
    QList<TableColumn> added;
    if (tryStatement(alter + additions.join(u", "), key)) {
        added = columns;
    } else if (columns.size() > 1 && inTransaction()) {
        // One statement a column, each under a savepoint, all sent in one
        // round trip; the server stops at a refused one, which is rolled
        // back to its savepoint and left out, and those after it are sent
        // again.
        for (qsizetype next = 0; next < columns.size();) {
            QList<QByteArray> statements;
            // Three statements a column, which the arithmetic on failed below depends on: 0 sets
            // the savepoint, 1 alters, 2 releases.
            for (qsizetype i = next; i < columns.size(); ++i)
                statements << "SAVEPOINT copydata_column" << (alter + additions.at(i)).toUtf8()
                           << "RELEASE SAVEPOINT copydata_column";
            // Stays -1 unless the session reports which statement failed; -1 % 3 is -1 in C++, so
            // such an error is thrown on.
            qsizetype failed = -1;
            try {
                m_session->execAll(statements, {key}, &failed);
                added += columns.mid(next);
                break;
            } catch (const EngineError& error) {
                // Only the ALTER of a column may be refused as a statement.
                if (!error.isRejectedStatement() || failed % 3 != 1)
                    throw;
            }
            // With columns A, B, C, D and next at 1, failed = 4 is the ALTER of the second column
            // sent: 4 / 3 = 1, so refused is 2, column C. B, already released, is added, and the
            // next round starts at 3 with D.
            const qsizetype refused = next + failed / 3;
            added += columns.mid(next, refused - next);
            // ROLLBACK TO leaves the savepoint itself standing, so it is released too before the
            // next round sets one of the same name.
            m_session->execAll(
                {"ROLLBACK TO SAVEPOINT copydata_column", "RELEASE SAVEPOINT copydata_column"},
                {key});
            next = refused + 1;
        }
    } else if (columns.size() > 1) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (tryStatement(alter + additions.at(i), key))
                added.append(columns.at(i));
        }
    }
    // The catalog learns the columns as they were written; a name the
    // server cut short is read back instead.
    const bool cut = std::any_of(added.cbegin(), added.cend(), [this](const TableColumn& column) {
        // Measured in UTF-8 bytes, as the server limits names: 40 letters "ä" are 80 bytes.
        return column.name.toUtf8().size() > m_session->longestName();
    });
    if (cut)
        m_catalog.forget();
    else
        m_catalog.addColumns(key, added);
}

void PgBackend::begin(const QStringList& keys) {
    // Each of its own tables locked against other writers, readers let
    // through: a writer elsewhere is waited for here (lock_timeout, once)
    // rather than half-way, and a busy table is the one the error names.
    // Sent together, in one round trip.
    QList<QByteArray> statements{"BEGIN"};
    // Runs parallel to statements: entry 0 labels BEGIN with the whole list of keys, entry 1 the
    // lock on the first key.
    QStringList objects{keys.join(u", ")};
    for (const QString& key : keys) {
        statements.append(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE")
                              .arg(tableReference(key))
                              .toUtf8());
        objects.append(key);
    }
    try {
        m_session->execAll(statements, objects);
    } catch (...) {
        // A lock refused or timed out leaves the transaction open but aborted; it is ended here so
        // that the connection takes commands again.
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
    // With no transaction open nothing is sent, so calling this again after begin() has failed and
    // cleaned up does nothing.
    if (!inTransaction())
        return;
    // Sent through libpq directly because exec() throws and this method must not; the result is
    // dropped unread.
    PQclear(PQexec(m_session->get(), "ROLLBACK"));
    // Columns it learned inside the transaction went with it.
    m_catalog.forget();
}

bool PgBackend::inTransaction() const {
    const PGTransactionStatusType status = PQtransactionStatus(m_session->get());
    // A failed block still needs its ROLLBACK, hence PQTRANS_INERROR. The unknown state libpq
    // reports for a broken connection counts as no transaction, so rollback() sends nothing there.
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

} // namespace engine
