#include "addfields.h"

#include "columnlist.h"
#include "engineerror.h"
#include "query.h"
#include "statuspace.h"
#include "table.h"
#include "transaction.h"

#include <optional>

namespace {

// Committing each column on its own costs a sync of the table file, far more
// than the change itself, so the columns go in one transaction, begun at the
// first column missing (a data set that has them all is not locked at all).
struct Batch {
    std::optional<practice::Transaction> transaction;
    bool tried = false;
};

// One pass over the list: adds the columns the table lacks, in list order.
// With a batch, returns false as soon as the engine has given its
// transaction up (a failed write rolls it back, and the columns with it).
bool addMissingColumns(practice::Table& tblDestination, practice::Query& qryAddCol,
                       const QString& table, const QStringList& columnList,
                       const FieldProgress& progress, Batch* batch) {
    const int lines = int(columnList.size());
    StatusPace pace;
    for (int i = 0; i < lines; ++i) {
        if (progress && pace.due(i + 1, lines))
            progress(i + 1, lines);
        tblDestination.open();
        const std::optional<ColumnDefinition> column = parseColumnLine(columnList[i]);
        if (!column || tblDestination.findField(column->name))
            continue;
        qryAddCol.clearSql();
        qryAddCol.addSql(addColumnStatement(table, *column));
        if (batch && !batch->tried) {
            batch->tried = true;
            try {
                batch->transaction.emplace(tblDestination.connection(),
                                           QStringList{tblDestination.tableName()});
            } catch (const practice::EngineError&) {
                // A busy table is waited for once; the columns then go one by one.
            }
        }
        try {
            // The schema change needs the table free; it is reopened for the
            // next line, which also refreshes its column names.
            tblDestination.close();
            qryAddCol.execSql();
        } catch (const practice::EngineError&) {
            // A column the engine will not add is left out; the list goes on.
            if (batch && batch->transaction && !tblDestination.connection().inTransaction())
                return false;
        }
    }
    return true;
}

bool commit(Batch& batch) {
    try {
        if (batch.transaction)
            batch.transaction->commit();
        return true;
    } catch (const practice::EngineError&) {
        return false;
    }
}

} // namespace

void addCustomFields(practice::Table& tblDestination, practice::Query& qryAddCol, int screenType,
                     const QStringList& columnList, const FieldProgress& progress) {
    const QString table = screenType == 1 ? QStringLiteral("MWCPD") : QStringLiteral("MWCCD");
    tblDestination.close();
    tblDestination.setTableName(table + QStringLiteral(".ADT"));

    Batch batch;
    bool whole = false;
    try {
        whole = addMissingColumns(tblDestination, qryAddCol, table, columnList, progress, &batch);
    } catch (...) {
        // The columns added before the failure stay, as they would one by one.
        commit(batch);
        throw;
    }
    if (whole && commit(batch))
        return;
    // The engine gave the transaction up: the list again, one column at a time;
    // the columns that made it are skipped, the lost ones added in list order.
    batch.transaction.reset();
    tblDestination.close();
    addMissingColumns(tblDestination, qryAddCol, table, columnList, progress, nullptr);
}
