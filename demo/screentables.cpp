/*
 * Fills the two tables that describe custom screens: one header row a screen, and the rows placed
 * on it. Both tables must be created before a screen is added. A screen's header goes in first,
 * and its Screen ID is then written into every detail row. Master screens bring fixed IDs, while a
 * practice's own screens let the database assign one and read it back. Headers and details are
 * separate inserts, each with its own transaction.
 */
#include "demo/screentables.h"

#include "base/product.h"
#include "demo/practicedemo.h"
#include "demo/tablewriter.h"
#include "engine/connection.h"
#include "engine/query.h"

namespace demo {

namespace {

using base::product::screenDetails;
using base::product::screenHeaders;
constexpr int caseScreen = int(base::product::ScreenType::Case);
constexpr int patientScreen = int(base::product::ScreenType::Patient);

// The columns of MWSCR; the database gives each header its "Screen ID".
const QList<engine::TableColumn>& headerTable() {
    // Screen ID must stay first, as headerColumns() drops it by position. The values in both
    // header inserts follow this order.
    static const QList<engine::TableColumn> columns{
        {QStringLiteral("Screen ID"), QStringLiteral("Integer"), true},
        {QStringLiteral("Description"), QStringLiteral("Char(40)")},
        {QStringLiteral("Screen Type"), QStringLiteral("Integer")},
        {QStringLiteral("Screen Version"), QStringLiteral("Integer")},
        {QStringLiteral("Width"), QStringLiteral("Integer")},
        {QStringLiteral("Height"), QStringLiteral("Integer")},
        {QStringLiteral("Show"), QStringLiteral("Logical")},
        {QStringLiteral("Date Modified"), QStringLiteral("Timestamp")},
    };
    return columns;
}

// MWSCR's columns by name, with or without the Screen ID.
QStringList headerColumns(bool withId) {
    QStringList columns = engine::columnNames(headerTable());
    if (!withId)
        columns.removeFirst();
    return columns;
}

// The Screen ID is not part of a LayoutItem; it is put in front of each row here, which ties the
// row to its header.
void writeDetails(engine::Connection& connection, int screenId, const QList<LayoutItem>& items) {
    QList<QVariantList> rows;
    for (const LayoutItem& item : items)
        rows.append(item.values(screenId));
    insertRows(connection, screenDetails, layoutColumnNames(), rows);
}

// Custom screens a practice made for itself before installing ours.
struct OwnScreen {
    const char* description;
    int screenType;
    // Names without the QF prefix that match no stem, as here, are shown unchanged by
    // captionFor().
    QList<engine::TableColumn> columns;
};

QList<OwnScreen> ownScreens() {
    const auto c = [](const char* name, const char* type) {
        return engine::TableColumn{QLatin1String(name), QLatin1String(type)};
    };
    return {
        {"Pharmacy and Consent",
         patientScreen,
         {c("Preferred Pharmacy", "Char(30)"), c("Consent On File", "Logical")}},
        {"Emergency Contact",
         patientScreen,
         {c("Emergency Contact", "Char(40)"), c("Emergency Phone", "Char(14)")}},
        {"Referral", caseScreen, {c("Referral Source", "Char(30)")}},
        {"Authorization",
         caseScreen,
         {c("Authorization Number", "Char(20)"), c("Visits Authorized", "Integer")}},
    };
}

} // namespace

void createScreenTables(engine::Connection& connection) {
    connection.backend().createTable(screenHeaders, headerTable());
    connection.backend().createTable(screenDetails, layoutColumns());
}

// The new ID is found by description and screen type, so that pair must be new to the table;
// otherwise the lookup could meet more than one header.
int addScreen(engine::Connection& connection, const QString& description, int screenType,
              int version, const QDateTime& modified, const QList<LayoutItem>& items) {
    insertRows(connection, screenHeaders, headerColumns(false),
               {{description, screenType, version, screenWidth, screenHeight, true, modified}});
    engine::Query find(connection);
    find.setSql({QStringLiteral("Select \"Screen ID\" From ") + screenHeaders,
                 QStringLiteral("Where \"Description\" = :desc and \"Screen Type\" = :typ")});
    find.setParam(QStringLiteral("desc"), description);
    find.setParam(QStringLiteral("typ"), screenType);
    find.open();
    const int id = int(find.fieldAsInteger(QStringLiteral("Screen ID")));
    find.close();
    writeDetails(connection, id, items);
    return id;
}

// Both headers go in with one call and carry their IDs, so nothing has to be looked up before the
// details are written.
void addMasterScreens(engine::Connection& connection) {
    const QDateTime released(QDate(2024, 3, 11), QTime(14, 30));
    QList<QVariantList> headers;
    for (const base::product::CustomScreen& screen :
         {base::product::institutionalUb, base::product::ambulance})
        headers.append({screen.masterScreenId, screen.description, caseScreen, 3, screenWidth,
                        screenHeight, true, released});
    insertRows(connection, screenHeaders, headerColumns(true), headers);
    for (const base::product::CustomScreen& screen :
         {base::product::institutionalUb, base::product::ambulance})
        writeDetails(connection, screen.masterScreenId,
                     layOut(screenColumns(screen.masterScreenId)));
}

void addOwnScreens(engine::Connection& connection, const QDateTime& made) {
    // The counter is raised before it is used, so the four screens are dated 30, 60, 90 and 120
    // days after made. The Referral screen, with its one column, gets two detail rows: the label
    // at left 8 and the field at 8 + 96 + 4 = 108.
    int n = 0;
    for (const OwnScreen& screen : ownScreens())
        addScreen(connection, QLatin1String(screen.description), screen.screenType, 1,
                  made.addDays(30 * ++n), layOut(screen.columns));
}

} // namespace demo
