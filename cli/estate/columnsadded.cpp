/*
 * Compares the columns missing before a Copy with those the custom-data table holds afterwards,
 * and returns the ones that have appeared.
 */
#include "cli/estate/columnsadded.h"

#include "base/product.h"
#include "copy/copyobjects.h"

#include <exception>

namespace cli::estate {

QStringList columnsNowThere(copy::CopyObjects& db, base::product::ScreenType screenType,
                            const QStringList& missingBefore) {
    // A Copy that never connected to the data set added nothing there.
    if (missingBefore.isEmpty() || !db.connDestination.isConnected())
        return {};
    QStringList there;
    try {
        engine::Table table(db.connDestination);
        table.setTableName(
            base::product::tableFileName(base::product::customDataTable(screenType)));
        table.open();
        there = table.columnNames();
    } catch (const std::exception&) {
        return {};
    }
    QStringList added;
    for (const QString& name : missingBefore) {
        // Case is ignored, so a column asked for as "PlanCode" is found as "PLANCODE"; it is
        // returned as spelled in missingBefore.
        if (there.contains(name, Qt::CaseInsensitive))
            added << name;
    }
    return added;
}

} // namespace cli::estate
