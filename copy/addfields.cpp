#include "copy/addfields.h"

#include "base/product.h"
#include "copy/columnlist.h"
#include "copy/statuspace.h"
#include "engine/fieldinfo.h"
#include "engine/table.h"
#include "engine/tablecheck.h"
#include "engine/tablekey.h"
#include "engine/transaction.h"

#include <optional>

namespace copy {

namespace {

// TABLE, closed, set to the screen type's custom data table.
void pointAtCustomData(engine::Table& table, base::product::ScreenType screenType) {
    table.close();
    table.setTableName(base::product::tableFileName(base::product::customDataTable(screenType)));
}

} // namespace

void addCustomFields(engine::Table& tblDestination, base::product::ScreenType screenType,
                     const QStringList& columnList, const FieldProgress& progress) {
    const QString table = base::product::customDataTable(screenType);
    pointAtCustomData(tblDestination, screenType);

    // The columns go in one transaction, begun once the missing ones are
    // known (a data set that has them all is not locked at all): committing
    // each on its own would cost a sync of the table file, far more than the
    // change itself. A failure of the table or the disk ends the step with
    // nothing changed: the transaction rolls back as the error leaves.
    if (columnList.isEmpty())
        return;
    // The table's columns are read once: the missing ones are told from
    // them, and the engine adds them together where it can.
    tblDestination.open();
    QStringList columns;
    for (int i = 1; i <= tblDestination.fieldCount(); ++i)
        columns.append(tblDestination.field(i).name);
    QList<engine::TableColumn> missing;
    const int lines = int(columnList.size());
    StatusPace pace;
    for (int i = 0; i < lines; ++i) {
        if (progress && pace.due(i + 1, lines))
            progress(i + 1, lines);
        const std::optional<engine::TableColumn> column = parseColumnLine(columnList[i]);
        if (!column || columns.contains(column->name, Qt::CaseInsensitive))
            continue;
        // A column listed twice is added once.
        columns.append(column->name);
        missing.append(*column);
    }
    if (!missing.isEmpty()) {
        engine::Connection& connection = tblDestination.connection();
        const QString key = engine::tableKey(table);
        // Locked first (one wait for a writer elsewhere, then the error),
        // then checked under that lock, before the first change.
        engine::Transaction transaction(connection, QStringList{table});
        engine::requireSoundSchema(connection, table);
        connection.backend().requireProductTypes(key);
        // The schema change needs the table free. Only a column the engine
        // will not add is left out, silently.
        tblDestination.close();
        connection.backend().addColumns(key, missing);
        transaction.commit();
    }
    tblDestination.open();
}

ColumnPlan planCustomFields(engine::Table& tblDestination, base::product::ScreenType screenType,
                            const QStringList& columnList) {
    pointAtCustomData(tblDestination, screenType);
    tblDestination.open();
    ColumnPlan plan;
    for (const QString& line : columnList) {
        const std::optional<engine::TableColumn> column = parseColumnLine(line);
        if (!column)
            continue;
        const std::optional<int> there = tblDestination.findField(column->name);
        if (!there) {
            // A column listed twice is added once.
            if (!plan.toAdd.contains(column->name, Qt::CaseInsensitive))
                plan.toAdd << column->name;
            continue;
        }
        const engine::FieldInfo& have = tblDestination.field(*there);
        const engine::FieldInfo want = engine::fieldFromDeclaredType(column->name, column->type);
        if (have.dataType != want.dataType || have.size != want.size)
            plan.ofOtherType << ColumnDrift{have.name, have.declaredType.trimmed(), column->type};
    }
    return plan;
}

} // namespace copy
