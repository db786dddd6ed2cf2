#include "pgexec.h"

#include "pgerror.h"

#include <libpq-fe.h>
#include <vector>

namespace practice {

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

} // namespace practice
