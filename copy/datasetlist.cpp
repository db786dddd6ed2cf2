#include "datasetlist.h"

#include "copyobjects.h"
#include "product.h"
#include "quillfen.h"

DataSetList::DataSetList(practice::Connection& connection) : practice::Query(connection) {
    setSql({QStringLiteral("Select *"), QStringLiteral("From ") + product::dataSetList,
            QStringLiteral("Order By %1.\"Dataset Name\"").arg(product::dataSetList)});
}

DataSetEntry DataSetList::entry(const practice::Location& root) const {
    DataSetEntry entry;
    entry.name = Quillfen::fixedWidthText(fieldAsString(QStringLiteral("Dataset Name")));
    entry.dataPath = Quillfen::fixedWidthText(fieldAsString(QStringLiteral("Data Path")));
    entry.folder = dataSetFolder(root, entry.dataPath);
    return entry;
}
