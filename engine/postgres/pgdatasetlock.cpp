#include "engine/postgres/pgbackend.h"

#include "engine/engineerror.h"

#include <libpq-fe.h>
#include <QCryptographicHash>
#include <QtEndian>

// A data set's lock on a server (see DataSetLock): the server's advisory
// lock whose key is made from the schema's name, taken at the session's
// level, so that it holds across the writer's transactions and goes with
// the session, however that ends. Advisory locks belong to their database,
// so one key per schema name is one lock per data set.

namespace engine {

namespace {

// The lock's key: the first 64 bits of a digest of the schema's name, apart
// from any key another program would choose.
qint64 lockKey(const QString& schema) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayLiteral("copy-custom-data data set ") + schema.toUtf8(),
                                 QCryptographicHash::Sha256);
    return qFromBigEndian<qint64>(digest.constData());
}

class AdvisoryHold final : public DataSetLock::Hold {
public:
    AdvisoryHold(std::shared_ptr<PgSession> session, QByteArray key, QString object)
        : m_session(std::move(session)), m_key(std::move(key)), m_object(std::move(object)) {}
    // Let go before the session goes back to be kept for the next data set;
    // a session that cannot be told has ended, and the lock with it.
    ~AdvisoryHold() override {
        try {
            m_session->exec("SELECT pg_catalog.pg_advisory_unlock($1::bigint)", {m_key}, m_object);
        } catch (const EngineError&) {
        }
    }
    AdvisoryHold(const AdvisoryHold&) = delete;
    AdvisoryHold& operator=(const AdvisoryHold&) = delete;

private:
    std::shared_ptr<PgSession> m_session;
    QByteArray m_key;
    QString m_object;
};

} // namespace

std::unique_ptr<DataSetLock::Hold> PgBackend::lockDataSet(int timeoutMs) {
    const qint64 key = lockKey(m_where.schema);
    const QByteArray keyText = QByteArray::number(key);
    const QString object = m_where.folder();
    m_session->setLockTimeoutMs(timeoutMs, object);
    try {
        // Waited for as long as lock_timeout says, as a busy table is.
        exec("SELECT pg_catalog.pg_advisory_lock($1::bigint)", {keyText}, object);
    } catch (const EngineError& error) {
        if (error.sqlState() != u"55P03") // lock_not_available
            throw;
        // The holder's server process, as the server's lock table shows it.
        const quint64 bits = quint64(key);
        const QList<QStringList> holder = serverRows(
            QStringLiteral("SELECT l.pid, host(a.client_addr) FROM pg_catalog.pg_locks l "
                           "LEFT JOIN pg_catalog.pg_stat_activity a ON a.pid = l.pid "
                           "WHERE l.locktype = 'advisory' AND l.granted AND l.objsubid = 1 "
                           "AND l.classid = $1::oid AND l.objid = $2::oid AND l.database = "
                           "(SELECT oid FROM pg_catalog.pg_database "
                           "WHERE datname = pg_catalog.current_database())"),
            {QString::number(bits >> 32), QString::number(bits & 0xffffffffu)}, object);
        QString who;
        if (!holder.isEmpty()) {
            who = QStringLiteral(" (server process %1").arg(holder.first().value(0));
            if (const QString from = holder.first().value(1); !from.isEmpty())
                who += QStringLiteral(", from ") + from;
            who += u')';
        }
        throw EngineError(DataSetLock::inUse + who +
                              QStringLiteral(": nothing was changed; try again when it has "
                                             "ended."),
                          object);
    }
    // What the catalog said before may have changed until then: the writer
    // waited for may have changed the tables. Asked again when next needed,
    // in one short answer when nothing did.
    m_catalog.forget();
    return std::make_unique<AdvisoryHold>(m_session, keyText, object);
}

} // namespace engine
