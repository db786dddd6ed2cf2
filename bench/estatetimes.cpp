/*
 * Turns a kind of run into its label; an engine other than "files" gets the psql names, and the
 * program's own runs read the same on both.
 */
#include "bench/estatetimes.h"

namespace bench {

QString runName(const EstateTimes& estate, Run run) {
    const bool files = estate.engine == u"files";
    switch (run) {
    case Run::Apply:
        return QStringLiteral("apply --all");
    case Run::ApplyNoBackup:
        return QStringLiteral("apply --all --no-backup");
    case Run::Plan:
        return QStringLiteral("plan --all");
    case Run::Reference:
        return (files ? QStringLiteral("sqlite3, %1 at once") : QStringLiteral("psql, %1 sessions"))
            .arg(estate.workers);
    case Run::SerialReference:
        return files ? QStringLiteral("sqlite3 loop") : QStringLiteral("psql, 1 session");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

} // namespace bench
