#include "addfields.h"

#include "columnlist.h"
#include "engineerror.h"
#include "query.h"
#include "table.h"

void addCustomFields(practice::Table& tblDestination, practice::Query& qryAddCol, int screenType,
                     const QStringList& columnList, const FieldProgress& progress) {
    const QString table = screenType == 1 ? QStringLiteral("MWCPD") : QStringLiteral("MWCCD");
    tblDestination.close();
    tblDestination.setTableName(table + QStringLiteral(".ADT"));

    const int lines = int(columnList.size());
    for (int i = 0; i < lines; ++i) {
        if (progress)
            progress(i + 1, lines);
        tblDestination.open();
        const std::optional<ColumnDefinition> column = parseColumnLine(columnList[i]);
        if (!column)
            continue;
        if (tblDestination.findField(column->name))
            continue;
        qryAddCol.clearSql();
        qryAddCol.addSql(addColumnStatement(table, *column));
        try {
            // The schema change needs the table free; it is reopened for the
            // next line, which also refreshes its column names.
            tblDestination.close();
            qryAddCol.execSql();
        } catch (const practice::EngineError&) {
            // A column the engine will not add is left out; the list goes on.
        }
    }
}
