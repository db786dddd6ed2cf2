#include "engine/postgres/pgerror.h"

#include <libpq-fe.h>

namespace engine {

int serverErrorCode(const char* sqlState) {
    // Six bits a character, as the server numbers them itself.
    int code = 0;
    for (int i = 0; i < 5 && sqlState && sqlState[i]; ++i)
        code |= ((sqlState[i] - '0') & 0x3F) << (6 * i);
    return code;
}

EngineError pgError(pg_conn* conn, const pg_result* result, const QString& object) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray sqlState = state ? QByteArray(state) : QByteArray();
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString message =
        primary ? QString::fromUtf8(primary) : QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    const int code = serverErrorCode(sqlState.constData());
    const QString stateText = QString::fromLatin1(sqlState);
    if (PQstatus(conn) == CONNECTION_BAD || sqlState.startsWith("08") ||
        sqlState.startsWith("57P")) {
        return EngineError(QStringLiteral("The connection to the server was lost: ") + message,
                           object, code, EngineError::Kind::TableOrDisk, stateText);
    }
    if (sqlState == "55P03") { // lock_not_available: lock_timeout passed
        return EngineError(QStringLiteral("The table is locked by another user: ") + object, object,
                           code, EngineError::Kind::Busy, stateText);
    }
    // Class 42 (syntax, an unknown or duplicate name or type) and 0A (not
    // supported) are the statement's own fault; a missing privilege is the
    // table's, as a read-only file is.
    const bool rejected =
        (sqlState.startsWith("42") && sqlState != "42501") || sqlState.startsWith("0A");
    return EngineError(message, object, code,
                       rejected ? EngineError::Kind::RejectedStatement
                                : EngineError::Kind::TableOrDisk,
                       stateText);
}

} // namespace engine
