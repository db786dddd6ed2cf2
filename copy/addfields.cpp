#include "addfields.h"

#include "columnlist.h"
#include "engineerror.h"
#include "query.h"
#include "statuspace.h"
#include "table.h"
#include "transaction.h"

#include <optional>

namespace {

// Each column committed on its own costs a sync of the table file, far more
// than the change itself: the columns are added in one transaction, begun at
// the first column missing. Nothing else changes, since a rejected statement
// leaves a transaction running. When the engine cannot start one, or gives it
// up after a failed write, the columns are added one by one as without it,
// the ones it had taken again first.
class ColumnBatch {
public:
    ColumnBatch(practice::Table& table, practice::Query& qryAddCol)
        : m_table(table), m_qryAddCol(qryAddCol) {}

    void beginOnce() {
        if (m_tried)
            return;
        m_tried = true;
        try {
            m_transaction.emplace(m_table.connection(), QStringList{m_table.tableName()});
        } catch (const practice::EngineError&) {
            // A busy table is waited for once, not again at every column.
        }
    }
    void added(const QString& statement) {
        if (m_transaction)
            m_added.append(statement);
    }
    // After a statement failed: did it take the transaction with it?
    void failed() {
        if (m_transaction && !m_table.connection().inTransaction())
            addAgainOneByOne();
    }
    void finish() {
        if (!m_transaction)
            return;
        try {
            m_transaction->commit();
            m_transaction.reset();
        } catch (const practice::EngineError&) {
            addAgainOneByOne();
        }
    }

private:
    void addAgainOneByOne() {
        m_transaction.reset();
        // Its column names would not show the columns added again.
        m_table.close();
        for (const QString& statement : std::as_const(m_added)) {
            m_qryAddCol.clearSql();
            m_qryAddCol.addSql(statement);
            try {
                m_qryAddCol.execSql();
            } catch (const practice::EngineError&) {
            }
        }
        m_added.clear();
    }

    practice::Table& m_table;
    practice::Query& m_qryAddCol;
    bool m_tried = false;
    std::optional<practice::Transaction> m_transaction;
    QStringList m_added;
};

} // namespace

void addCustomFields(practice::Table& tblDestination, practice::Query& qryAddCol, int screenType,
                     const QStringList& columnList, const FieldProgress& progress) {
    const QString table = screenType == 1 ? QStringLiteral("MWCPD") : QStringLiteral("MWCCD");
    tblDestination.close();
    tblDestination.setTableName(table + QStringLiteral(".ADT"));

    const int lines = int(columnList.size());
    ColumnBatch batch(tblDestination, qryAddCol);
    StatusPace pace;
    try {
        for (int i = 0; i < lines; ++i) {
            if (progress && pace.due(i + 1, lines))
                progress(i + 1, lines);
            tblDestination.open();
            const std::optional<ColumnDefinition> column = parseColumnLine(columnList[i]);
            if (!column)
                continue;
            if (tblDestination.findField(column->name))
                continue;
            const QString statement = addColumnStatement(table, *column);
            qryAddCol.clearSql();
            qryAddCol.addSql(statement);
            batch.beginOnce();
            try {
                // The schema change needs the table free; it is reopened for
                // the next line, which also refreshes its column names.
                tblDestination.close();
                qryAddCol.execSql();
                batch.added(statement);
            } catch (const practice::EngineError&) {
                // A column the engine will not add is left out; the list goes on.
                batch.failed();
            }
        }
    } catch (...) {
        // The columns added before the failure stay, as they would one by one.
        batch.finish();
        throw;
    }
    batch.finish();
}
