/*
 * Turns libpq calls into owned results or an EngineError. A single statement blocks and hands its
 * result back, while the two batch forms send everything first and then read results one by one.
 * They keep only the first failure and throw it after the reading ends, because libpq takes no new
 * command while results of the last one are unread.
 */
#include "engine/postgres/pgexec.h"

#include "engine/postgres/pgerror.h"

#include <libpq-fe.h>
#include <optional>
#include <vector>

namespace engine {

void PgResultFree::operator()(pg_result* result) const {
    PQclear(result);
}

PgResult pgExec(pg_conn* conn, const QByteArray& sql, const QList<QByteArray>& values,
                const QString& object) {
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    // The pointers borrow from values, which must stay unchanged until the call returns. An empty
    // but non-null value goes as an empty string, not as NULL.
    for (const QByteArray& value : values)
        pointers.push_back(value.isNull() ? nullptr : value.constData());
    PgResult result(PQexecParams(conn, sql.constData(), int(pointers.size()), nullptr,
                                 pointers.data(), nullptr, nullptr, 0));
    // libpq returns no result when it cannot send or runs out of memory; pgError then takes its
    // text from the connection.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    throw pgError(conn, result.get(), object);
}

void pgExecAll(pg_conn* conn, const QList<QByteArray>& statements, const QStringList& objects,
               qsizetype* failed) {
    // Clamped to the last name: with two objects, position 5 gives min(5, 1) = 1.
    const auto objectOf = [&objects](qsizetype i) {
        return objects.isEmpty() ? QString() : objects.at(std::min(i, objects.size() - 1));
    };
    if (!PQsendQuery(conn, statements.join("; ").constData()))
        throw pgError(conn, nullptr, objectOf(0));
    // Every result is read, the connection then being ready for the next.
    std::optional<EngineError> failure;
    // Counts results, so it matches a position in statements only while each element holds exactly
    // one statement.
    qsizetype i = 0;
    while (PGresult* next = PQgetResult(conn)) {
        const PgResult result(next);
        const ExecStatusType status = PQresultStatus(next);
        if (!failure && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            failure = pgError(conn, next, objectOf(i));
            if (failed)
                *failed = i;
        }
        ++i;
    }
    if (failure)
        throw *failure;
}

void pgExecPipeline(pg_conn* conn, const QList<PgQuery>& queries, const QString& object) {
    if (!PQenterPipelineMode(conn))
        throw pgError(conn, nullptr, object);
    std::optional<EngineError> failure;
    qsizetype sent = 0;
    for (const PgQuery& query : queries) {
        std::vector<const char*> pointers;
        pointers.reserve(query.values.size());
        for (const QByteArray& value : query.values)
            pointers.push_back(value.isNull() ? nullptr : value.constData());
        if (!PQsendQueryParams(conn, query.sql.constData(), int(pointers.size()), nullptr,
                               pointers.data(), nullptr, nullptr, 0)) {
            // Not thrown yet: the statements already queued must still be synchronized and read
            // before the pipeline can be left.
            failure = pgError(conn, nullptr, object);
            break;
        }
        ++sent;
    }
    if (!PQpipelineSync(conn)) {
        const EngineError error = pgError(conn, nullptr, object);
        PQexitPipelineMode(conn);
        throw failure.value_or(error);
    }
    // Each statement's results up to its end, then the synchronization
    // point's; the connection is then ready to leave the pipeline.
    for (qsizetype i = 0; i < sent; ++i) {
        // A null ends one statement's results, not the pipeline's. Statements skipped after a
        // failure report an aborted status, which the failure already kept hides.
        while (PGresult* next = PQgetResult(conn)) {
            const PgResult result(next);
            const ExecStatusType status = PQresultStatus(next);
            if (!failure && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
                failure = pgError(conn, next, object);
        }
    }
    bool synced = false;
    // One null is tolerated before the synchronization result: the first makes ends 1 and reading
    // goes on, a second makes it 2 and stops the loop.
    for (int ends = 0;;) {
        PGresult* next = PQgetResult(conn);
        if (!next) {
            // The connection gone, no synchronization point comes.
            if (++ends > 1 || PQstatus(conn) != CONNECTION_OK)
                break;
            continue;
        }
        const PgResult result(next);
        if (PQresultStatus(next) == PGRES_PIPELINE_SYNC) {
            synced = true;
            break;
        }
        // An error can still surface here, as when a deferred constraint is checked at the
        // implicit commit.
        if (!failure && PQresultStatus(next) == PGRES_FATAL_ERROR)
            failure = pgError(conn, next, object);
    }
    PQexitPipelineMode(conn);
    // Never reported done: whatever the server did is not known to be all.
    if (!failure && !synced)
        failure = pgError(conn, nullptr, object);
    if (failure)
        throw *failure;
}

} // namespace engine
