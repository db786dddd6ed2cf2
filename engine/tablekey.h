#pragma once

#include <QString>

namespace practice {

// How the engine names a table, from a table name or its file name
// ("mwcpd.adt" -> "MWCPD"): the back ends, datasets and transactions agree
// on it.
inline QString tableKey(const QString& nameOrFile) {
    QString key = nameOrFile.trimmed();
    if (key.endsWith(QLatin1String(".ADT"), Qt::CaseInsensitive))
        key.chop(4);
    return key.toUpper();
}

} // namespace practice
