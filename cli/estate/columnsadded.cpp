#include "columnsadded.h"

#include "copyobjects.h"

#include <exception>

QStringList columnsNowThere(CopyObjects& db, product::ScreenType screenType,
                            const QStringList& missingBefore) {
    // A Copy that never connected to the data set added nothing there.
    if (missingBefore.isEmpty() || !db.connDestination.isConnected())
        return {};
    QStringList there;
    try {
        practice::Table table(db.connDestination);
        table.setTableName(product::customDataTable(screenType) + QStringLiteral(".ADT"));
        table.open();
        there = table.columnNames();
    } catch (const std::exception&) {
        return {};
    }
    QStringList added;
    for (const QString& name : missingBefore) {
        if (there.contains(name, Qt::CaseInsensitive))
            added << name;
    }
    return added;
}
