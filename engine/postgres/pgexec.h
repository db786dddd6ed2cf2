#pragma once

#include <memory>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct pg_conn;
struct pg_result;

namespace engine {

struct PgResultFree {
    void operator()(pg_result* result) const;
};
using PgResult = std::unique_ptr<pg_result, PgResultFree>;

// Runs one statement of the server's SQL on conn with text values ($1, ...;
// a null QByteArray is NULL) and returns its result; throws an EngineError
// naming object when the server refuses it.
PgResult pgExec(pg_conn* conn, const QByteArray& sql, const QList<QByteArray>& values,
                const QString& object);
// Runs statements without values, sent together in one round trip and run
// in order; the server stops at the first that fails, and the EngineError
// names that statement's object (objects by position; the last one for any
// beyond). FAILED, when given, is set to the failed statement's position.
void pgExecAll(pg_conn* conn, const QList<QByteArray>& statements, const QStringList& objects,
               qsizetype* failed = nullptr);

// One statement of a pipeline: its SQL and its text values, as pgExec takes them.
struct PgQuery {
    QByteArray sql;
    QList<QByteArray> values;
};
// Runs statements with values in libpq's pipeline mode: sent together in one
// round trip and run in order up to one synchronization point, so that
// outside a transaction block the server runs them as one transaction of
// their own, all or none. The server skips those after the first that
// fails; the EngineError names OBJECT.
void pgExecPipeline(pg_conn* conn, const QList<PgQuery>& queries, const QString& object);

} // namespace engine
