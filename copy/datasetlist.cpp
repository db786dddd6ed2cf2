/*
 * Sets up the sorted list query, then turns whichever row the cursor is on into cleaned text plus
 * a folder.
 */
#include "copy/datasetlist.h"

#include "base/product.h"
#include "base/quillfen.h"
#include "copy/copyobjects.h"

namespace copy {

DataSetList::DataSetList(engine::Connection& connection) : engine::Query(connection) {
    // The column name holds a space, so it must stay quoted.
    setSql({QStringLiteral("Select *"), QStringLiteral("From ") + base::product::dataSetList,
            QStringLiteral("Order By %1.\"Dataset Name\"").arg(base::product::dataSetList)});
}

DataSetEntry DataSetList::entry(const engine::Location& root) const {
    DataSetEntry entry;
    entry.name = base::Quillfen::fixedWidthText(fieldAsString(QStringLiteral("Dataset Name")));
    entry.dataPath = base::Quillfen::fixedWidthText(fieldAsString(QStringLiteral("Data Path")));
    // Uses the path already cleaned above, so field padding cannot end up in the folder.
    entry.folder = dataSetFolder(root, entry.dataPath);
    return entry;
}

} // namespace copy
