/*
 * Works out what an apply would do to one data set without writing to it. planReport decides the
 * report step from the folders alone. planDataSet opens the master data and the data set over
 * separate connections, and compares columns, rows and table structure. It fills the result as it
 * goes, so an early return leaves the later fields as they were.
 */
#include "plan.h"

#include "columnlist.h"
#include "connection.h"
#include "copyobjects.h"
#include "copytables.h"
#include "fieldinfo.h"
#include "login.h"
#include "query.h"
#include "quillfen.h"
#include "reportfile.h"
#include "table.h"

#include <QDir>
#include <QFileInfo>

namespace {

void useSettingsLogin(practice::Connection& connection) {
    connection.setLoginProvider(&practice::loginFromSettings);
}

// The SQL must take a parameter :id and name its count n, as both are fixed here.
qint64 countRows(practice::Connection& connection, const QString& sql, qint64 id) {
    practice::Query count(connection);
    count.setSql({sql});
    count.setParam(QStringLiteral("id"), id);
    count.open();
    return count.fieldAsInteger(QStringLiteral("n"));
}

} // namespace

QString planReport(const practice::Location& root, const practice::Location& folder) {
    // Nothing is written to the master folder, the report included.
    const ReportAction action =
        reportAction(Quillfen::NormalizeFolder(Quillfen::GetAppFolder()), folder);
    // A missing source is reported ahead of a missing folder, so when both could apply the answer
    // is "no-source".
    if (action == ReportAction::NoSource)
        return QStringLiteral("no-source");
    if (action == ReportAction::NoFolder || sameFolder(folder, masterFolder(root)))
        return QStringLiteral("no-folder");
    return QStringLiteral("copy");
}

// Returns the reason the data set cannot be planned, or nothing when the plan is complete.
std::optional<QString> planDataSet(const practice::Location& root, const practice::Location& folder,
                                   const ScreenChoice& choice, DataSetResult& result) {
    result.report = planReport(root, folder);
    const product::CustomScreen& screen = choice.screen;

    // Not a CopyObjects: its destination connection keeps a main-database
    // file in the data folder for atomic commits, and a plan writes nothing.
    practice::Connection source;
    practice::Connection destination;
    useSettingsLogin(source);
    useSettingsLogin(destination);
    source.setPath(masterFolder(root));
    destination.setPath(destinationPath(folder));

    if (!masterCopyComplete(source, root))
        return QStringLiteral("Could not find source data.");
    result.rowsFromMaster = int(countRows(
        source, QStringLiteral("Select count(*) As n From MWSCD Where \"Screen ID\" = :id"),
        screen.masterScreenId));
    if (badPaths(source.location(), destination.location()))
        return QStringLiteral("Bad paths.");

    const QString table = product::customDataTable(choice.screenType);
    {
        practice::Table custom(destination);
        custom.setTableName(table + QStringLiteral(".ADT"));
        custom.open();
        // Names already planned, compared without regard to case: a column the shipped list holds
        // twice, as "Abc" and "ABC", is added once.
        QStringList planned;
        for (const QString& line : shippedColumnList()) {
            const std::optional<ColumnDefinition> column = parseColumnLine(line);
            if (!column)
                continue;
            const std::optional<int> there = custom.findField(column->name);
            if (!there) {
                if (!planned.contains(column->name, Qt::CaseInsensitive)) {
                    planned << column->name;
                    result.columnsToAdd << column->name;
                }
                continue;
            }
            const practice::FieldInfo& have = custom.field(*there);
            const practice::FieldInfo want =
                practice::fieldFromDeclaredType(column->name, column->type);
            // An existing column is only reported when its type or size differs. The shipped type
            // is first turned into a field, so that the comparison is between parsed types and not
            // between spellings.
            if (have.dataType != want.dataType || have.size != want.size)
                result.columnsOfOtherType
                    << ColumnDrift{have.name, have.declaredType.trimmed(), column->type};
        }
    }

    // The screen is looked up by description and type, not by number, because its Screen ID here
    // may differ from the master's. The count of present rows below therefore uses the ID found in
    // this query.
    practice::Query header(destination);
    header.setSql({QStringLiteral("Select * From MWSCR"),
                   QStringLiteral("Where \"Description\" = :desc and \"Screen Type\" = :typ")});
    header.setParam(QStringLiteral("desc"), screen.description);
    header.setParam(QStringLiteral("typ"), int(choice.screenType));
    header.open();
    result.screenExists = header.recordCount() > 0;
    if (result.screenExists)
        result.rowsNow = int(
            countRows(destination,
                      QStringLiteral("Select count(*) As n From MWSCD Where \"Screen ID\" = :id"),
                      header.fieldAsInteger(QStringLiteral("Screen ID"))));

    practice::Table sourceLayout(source);
    practice::Table destinationLayout(destination);
    sourceLayout.setTableName(QStringLiteral("MWSCD"));
    destinationLayout.setTableName(QStringLiteral("MWSCD"));
    sourceLayout.open();
    destinationLayout.open();
    // This check comes last, so on a mismatch the result already holds the columns and row counts
    // found above.
    if (!sameStructure(sourceLayout, destinationLayout))
        return QStringLiteral("Table structure mismatched.");
    return std::nullopt;
}
