#include "addfields.h"

#include "columnlist.h"
#include "fieldinfo.h"
#include "statuspace.h"
#include "table.h"
#include "tablecheck.h"
#include "tablekey.h"
#include "transaction.h"

#include <optional>

namespace {

// TABLE, closed, set to the screen type's custom data table.
void pointAtCustomData(practice::Table& table, product::ScreenType screenType) {
    table.close();
    table.setTableName(product::customDataTable(screenType) + QStringLiteral(".ADT"));
}

} // namespace

void addCustomFields(practice::Table& tblDestination, product::ScreenType screenType,
                     const QStringList& columnList, const FieldProgress& progress) {
    const QString table = product::customDataTable(screenType);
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
    QList<practice::TableColumn> missing;
    const int lines = int(columnList.size());
    StatusPace pace;
    for (int i = 0; i < lines; ++i) {
        if (progress && pace.due(i + 1, lines))
            progress(i + 1, lines);
        const std::optional<practice::TableColumn> column = parseColumnLine(columnList[i]);
        if (!column || columns.contains(column->name, Qt::CaseInsensitive))
            continue;
        // A column listed twice is added once.
        columns.append(column->name);
        missing.append(*column);
    }
    if (!missing.isEmpty()) {
        practice::Connection& connection = tblDestination.connection();
        const QString key = practice::tableKey(table);
        // Locked first (one wait for a writer elsewhere, then the error),
        // then checked under that lock, before the first change.
        practice::Transaction transaction(connection, QStringList{table});
        practice::requireSoundSchema(connection, table);
        connection.backend().requireProductTypes(key);
        // The schema change needs the table free. Only a column the engine
        // will not add is left out, silently.
        tblDestination.close();
        connection.backend().addColumns(key, missing);
        transaction.commit();
    }
    tblDestination.open();
}

ColumnPlan planCustomFields(practice::Table& tblDestination, product::ScreenType screenType,
                            const QStringList& columnList) {
    pointAtCustomData(tblDestination, screenType);
    tblDestination.open();
    ColumnPlan plan;
    for (const QString& line : columnList) {
        const std::optional<practice::TableColumn> column = parseColumnLine(line);
        if (!column)
            continue;
        const std::optional<int> there = tblDestination.findField(column->name);
        if (!there) {
            // A column listed twice is added once.
            if (!plan.toAdd.contains(column->name, Qt::CaseInsensitive))
                plan.toAdd << column->name;
            continue;
        }
        const practice::FieldInfo& have = tblDestination.field(*there);
        const practice::FieldInfo want =
            practice::fieldFromDeclaredType(column->name, column->type);
        if (have.dataType != want.dataType || have.size != want.size)
            plan.ofOtherType << ColumnDrift{have.name, have.declaredType.trimmed(), column->type};
    }
    return plan;
}
