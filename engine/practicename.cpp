/*
 * Scans the whole list, leaving it at its end, and gives the fixed not-found text also when the
 * last matching row has an empty name.
 */
#include "practicename.h"

#include "dataset.h"

namespace practice {

QString practiceName(Dataset& dataSetList, const QString& dataPath) {
    const QString wanted = dataPath.toUpper();
    QString result;
    for (dataSetList.first(); !dataSetList.eof(); dataSetList.next()) {
        if (dataSetList.fieldAsString(QStringLiteral("Data Path")).toUpper() == wanted)
            result = dataSetList.fieldAsString(QStringLiteral("Dataset Name"));
    }
    if (result.isEmpty())
        result = QStringLiteral("Dataset name not found.");
    return result;
}

} // namespace practice
