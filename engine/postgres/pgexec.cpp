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
    for (const QByteArray& value : values)
        pointers.push_back(value.isNull() ? nullptr : value.constData());
    PgResult result(PQexecParams(conn, sql.constData(), int(pointers.size()), nullptr,
                                 pointers.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    throw pgError(conn, result.get(), object);
}

void pgExecAll(pg_conn* conn, const QList<QByteArray>& statements, const QStringList& objects,
               qsizetype* failed) {
    const auto objectOf = [&objects](qsizetype i) {
        return objects.isEmpty() ? QString() : objects.at(std::min(i, objects.size() - 1));
    };
    if (!PQsendQuery(conn, statements.join("; ").constData()))
        throw pgError(conn, nullptr, objectOf(0));
    // Every result is read, the connection then being ready for the next.
    std::optional<EngineError> failure;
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

} // namespace engine
