#include "engine/practicename.h"

#include "base/quillfen.h"
#include "engine/dataset.h"

namespace engine {

QString practiceName(Dataset& dataSetList, const QString& dataPath) {
    const QString wanted = dataPath.toUpper();
    QString result;
    for (dataSetList.first(); !dataSetList.eof(); dataSetList.next()) {
        // The spaces that pad a fixed-width field are no part of the path.
        const QString path =
            base::Quillfen::fixedWidthText(dataSetList.fieldAsString(QStringLiteral("Data Path")));
        if (path.toUpper() == wanted)
            result = base::Quillfen::fixedWidthText(
                dataSetList.fieldAsString(QStringLiteral("Dataset Name")));
    }
    if (result.isEmpty())
        result = QStringLiteral("Dataset name not found.");
    return result;
}

} // namespace engine
