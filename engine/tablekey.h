#pragma once

#include "base/product.h"

#include <QString>

namespace engine {

// How the engine names a table, from a table name or its file name
// ("mwcpd.adt" -> "MWCPD"): the back ends, datasets and transactions agree
// on it.
inline QString tableKey(const QString& nameOrFile) {
    QString key = nameOrFile.trimmed();
    if (key.endsWith(base::product::tableFileSuffix, Qt::CaseInsensitive))
        key.chop(base::product::tableFileSuffix.size());
    return key.toUpper();
}

} // namespace engine
