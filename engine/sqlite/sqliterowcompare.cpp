#include "engine/engineerror.h"
#include "engine/rowcomparison.h"
#include "engine/sqlite/sqlitebackend.h"
#include "engine/sqlquote.h"
#include "engine/tablecolumn.h"

#include <QScopeGuard>

// A row comparison between two SQLite back ends: the source's table file
// attached read-only to this connection, and one statement, so that no row
// passes through the program.

namespace engine {

namespace {

// A name no table file's key can be, since it holds a separator; not the
// row copy's, which may be attached at the same time.
QString comparedSchema(const QString& key) {
    return QStringLiteral("COMPARED/") + key;
}

} // namespace

RowComparison SqliteBackend::compareRows(Backend& source, const ComparedRows& rows) {
    auto* files = dynamic_cast<SqliteBackend*>(&source);
    if (!files)
        return Backend::compareRows(source, rows);
    const QString key = rows.table;
    const QString schema = comparedSchema(key);
    attachReadOnly(schema, files->tableFile(key));
    const auto detached = qScopeGuard([&] { detachReadOnly(schema); });

    QStringList sourceNames;
    for (const Row& column :
         prepareStatement(QStringLiteral("PRAGMA %1.table_info(%2)")
                              .arg(quoteIdentifier(schema), quoteIdentifier(key)),
                          key)
             ->readAll())
        sourceNames.append(column.value(1).toString());
    const ComparedColumns compared =
        comparedColumns(sourceNames, columnNames(columns(key)), rows.keyColumn, key);
    const QString where = quoteIdentifier(rows.keyColumn);
    const std::unique_ptr<SqliteStatement> compare = prepareStatement(
        rowComparisonSql(QStringLiteral("%1.%2").arg(quoteIdentifier(schema), quoteIdentifier(key)),
                         compared.source, where + QStringLiteral(" = ?1"), tableReference(key),
                         compared.here, where + QStringLiteral(" = ?2")),
        key);
    compare->bind(1, rows.sourceKey);
    compare->bind(2, rows.key);
    if (!compare->step())
        throw EngineError(QStringLiteral("The rows could not be compared."), key);
    return RowComparison::fromUnmatched(compare->value(0).toLongLong(),
                                        compare->value(1).toLongLong(),
                                        compare->value(2).toLongLong());
}

} // namespace engine
