#include "estatetimes.h"

namespace bench {

QString runName(const QString& engine, Run run) {
    switch (run) {
    case Run::Apply:
        return QStringLiteral("apply --all");
    case Run::ApplyNoBackup:
        return QStringLiteral("apply --all --no-backup");
    case Run::Plan:
        return QStringLiteral("plan --all");
    case Run::Reference:
        return engine == u"files" ? QStringLiteral("sqlite3 loop") : QStringLiteral("psql session");
    }
    return {};
}

} // namespace bench
