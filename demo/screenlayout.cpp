/*
 * Turns the shipped list of custom columns into screen layouts. The parsed list is split between
 * the two master screens, and the columns of a screen then go through a grid that yields a label
 * row and a field row for each. Captions come from a table of name stems, and the input control
 * follows from the declared column type. Each layout row ends as a list of values whose order must
 * agree with the layout table, because the insert pairs them by position.
 */
#include "demo/screenlayout.h"

#include "base/product.h"
#include "copy/columnlist.h"
#include "demo/practicedemo.h"
#include "demo/tablewriter.h"
#include "engine/fieldinfo.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace demo {

namespace {

// The ambulance screen shows the contiguous run of the list from QFWEIGHT
// to QFAMBCONDE; every other column is on the UB screen.
const QString firstAmbulanceColumn = QStringLiteral("QFWEIGHT");
const QString lastAmbulanceColumn = QStringLiteral("QFAMBCONDE");

constexpr int margin = 8;
constexpr int cellHeight = 24;
constexpr int labelWidth = 96;
constexpr int labelHeight = 13;
constexpr int fieldHeight = 21;
constexpr int checkBoxSize = 17;
constexpr int charWidth = 7;

// Captions by name stem; a stem followed by one letter is one of a lettered
// series ("QFVALCODEC" is "Value Code C").
struct Stem {
    const char* stem;
    const char* caption;
};
// Order does not decide a match even where one stem begins another, as OCCSPAN begins OCCSPANCODE:
// a name must equal a stem or exceed it by exactly one character.
constexpr Stem stems[] = {
    {"ADMDIAG", "Admitting Diagnosis"},
    {"ADMHR", "Admission Hour"},
    {"ADMSRC", "Admission Source"},
    {"ADMTYP", "Admission Type"},
    {"ADMDATE", "Admission Date"},
    {"DISHR", "Discharge Hour"},
    {"ECODE", "External Cause Code"},
    {"HHDISCTYP", "Home Health Discipline"},
    {"HHPRIOR", "Home Health Prior Visits"},
    {"HHPROJ", "Home Health Projected Visits"},
    {"CNDCODE", "Condition Code"},
    {"OCCCODE", "Occurrence Code"},
    {"OCCDATE", "Occurrence Date"},
    {"OCCSPAN", "Occurrence Span Date"},
    {"OCCSPANCODE", "Occurrence Span Code"},
    {"OTHDIAG", "Other Diagnosis"},
    {"OTHPROC", "Other Procedure"},
    {"OTHPROCDATE", "Other Procedure Date"},
    {"PATSTATUS", "Patient Status"},
    {"PRPROC", "Principal Procedure"},
    {"PRPROCDATE", "Principal Procedure Date"},
    {"STCOVB", "Statement Covers From"},
    {"STCOVE", "Statement Covers Through"},
    {"TRTMNTCODE", "Treatment Authorization"},
    {"TYPEOFBILL", "Type of Bill"},
    {"VALAMT", "Value Amount"},
    {"VALCODE", "Value Code"},
    {"WEIGHT", "Patient Weight"},
    {"TRCODE", "Transport Code"},
    {"TRREASON", "Transport Reason"},
    {"DISTANCE", "Transport Distance"},
    {"RTDESC", "Round Trip Purpose"},
    {"STDESC", "Stretcher Purpose"},
    {"ORIGIN", "Pick-up Location"},
    {"DESTINATION", "Drop-off Location"},
    {"AMBCERT", "Ambulance Certification"},
    {"AMBCOND", "Ambulance Condition"},
    {"PATREASONDX", "Patient Reason Diagnosis"},
    {"PPSCODE", "PPS Code"},
    {"ECI", "External Cause of Injury"},
};

} // namespace

// Eleven values in the order of layoutTable(); a change to one needs the same change in the other.
// A label has no field, so its Field Name is stored as null rather than as empty text.
QVariantList LayoutItem::values(int screenId) const {
    return {screenId,
            itemNumber,
            int(kind),
            caption,
            fieldName.isEmpty() ? QVariant() : QVariant(fieldName),
            left,
            top,
            width,
            height,
            tabOrder,
            required};
}

namespace {
const QList<engine::TableColumn>& layoutTable() {
    static const QList<engine::TableColumn> columns{
        {QStringLiteral("Screen ID"), QStringLiteral("Integer")},
        {QStringLiteral("Item Number"), QStringLiteral("Integer")},
        {QStringLiteral("Item Kind"), QStringLiteral("Integer")},
        {QStringLiteral("Caption"), QStringLiteral("Char(40)")},
        {QStringLiteral("Field Name"), QStringLiteral("Char(20)")},
        {QStringLiteral("Left"), QStringLiteral("Integer")},
        {QStringLiteral("Top"), QStringLiteral("Integer")},
        {QStringLiteral("Width"), QStringLiteral("Integer")},
        {QStringLiteral("Height"), QStringLiteral("Integer")},
        {QStringLiteral("Tab Order"), QStringLiteral("Integer")},
        {QStringLiteral("Required"), QStringLiteral("Logical")},
    };
    return columns;
}
} // namespace

QList<engine::TableColumn> layoutColumns() {
    return layoutTable();
}

QStringList layoutColumnNames() {
    return engine::columnNames(layoutTable());
}

QList<engine::TableColumn> listedColumns() {
    // The lambda runs on the first call only. If it throws, the static stays uninitialised and the
    // next call parses again.
    static const QList<engine::TableColumn> columns = [] {
        QList<engine::TableColumn> parsed;
        for (const QString& line : copy::shippedColumnList()) {
            const std::optional<engine::TableColumn> column = copy::parseColumnLine(line);
            if (!column)
                throw std::runtime_error("Unexpected line in the column list: " +
                                         line.toStdString());
            parsed.append(*column);
        }
        if (parsed.isEmpty())
            throw std::runtime_error("The column list is missing from the demo builder.");
        return parsed;
    }();
    return columns;
}

// A Screen ID other than the two master ones gives an empty list. List order is kept on both
// screens.
QList<engine::TableColumn> screenColumns(int screenId) {
    const int ambulanceId = base::product::ambulance.masterScreenId;
    if (screenId != ambulanceId && screenId != base::product::institutionalUb.masterScreenId)
        return {};
    QList<engine::TableColumn> ub;
    QList<engine::TableColumn> ambulance;
    bool inAmbulanceRun = false;
    for (const engine::TableColumn& column : listedColumns()) {
        // The run opens before the append and closes after it, so both QFWEIGHT and QFAMBCONDE
        // land on the ambulance screen.
        if (column.name == firstAmbulanceColumn)
            inAmbulanceRun = true;
        (inAmbulanceRun ? ambulance : ub).append(column);
        if (column.name == lastAmbulanceColumn)
            inAmbulanceRun = false;
    }
    return screenId == ambulanceId ? ambulance : ub;
}

// Two rows a column, because layOut() emits a label and a field for each; an unknown Screen ID
// gives 0.
int masterRowCount(int screenId) {
    return int(screenColumns(screenId).size()) * 2;
}

// A whole-name match is tried over all stems before a stem plus one capital letter. QFOTHDIAGB
// loses its prefix, equals no stem, then matches OTHDIAG and gives "Other Diagnosis B". A name
// that matches neither way comes back as passed in, prefix included.
QString captionFor(const QString& column) {
    const QString name = column.startsWith(QLatin1String("QF")) ? column.mid(2) : column;
    for (const Stem& stem : stems) {
        if (name == QLatin1String(stem.stem))
            return QLatin1String(stem.caption);
    }
    for (const Stem& stem : stems) {
        const QLatin1String text(stem.stem);
        if (name.size() == text.size() + 1 && name.startsWith(text) && name.back().isUpper())
            return QLatin1String(stem.caption) + QLatin1Char(' ') + name.back();
    }
    return column;
}

QList<LayoutItem> layOut(const QList<engine::TableColumn>& columns) {
    const int count = int(columns.size());
    const int rowsFit = (screenHeight - 2 * margin) / cellHeight;
    // At least two grid columns, so that a short screen does not stretch
    // its fields across the whole width.
    const int gridColumns = std::max(2, (count + rowsFit - 1) / rowsFit);
    // Both divisions round up, which also keeps gridRows within rowsFit. With 32 rows fitting, 70
    // columns need 3 grid columns and then 24 rows, in cells 272 wide with 168 left for the field.
    const int gridRows = std::max(1, (count + gridColumns - 1) / gridColumns);
    const int cellWidth = (screenWidth - 2 * margin) / gridColumns;
    const int fieldRoom = cellWidth - labelWidth - 2 * 4;

    QList<LayoutItem> items;
    for (int i = 0; i < count; ++i) {
        const engine::TableColumn& column = columns.at(i);
        // The grid fills downwards before it moves right. With 24 rows and cells 272 wide, index
        // 25 goes to the second grid column, second row: left 8 + 272 = 280, top 8 + 24 = 32.
        const int left = margin + (i / gridRows) * cellWidth;
        const int top = margin + (i % gridRows) * cellHeight;

        LayoutItem label;
        label.itemNumber = int(items.size()) + 1;
        label.kind = ItemKind::Label;
        label.caption = captionFor(column.name);
        label.left = left;
        // Centres the lower label against its field: (21 - 13) / 2 puts it 4 pixels down.
        label.top = top + (fieldHeight - labelHeight) / 2;
        label.width = labelWidth;
        label.height = labelHeight;
        items.append(label);

        LayoutItem field;
        // The label is already in the list, so the field takes the next number: 1 and 2 for the
        // first column, 3 and 4 for the second.
        field.itemNumber = int(items.size()) + 1;
        field.caption = label.caption;
        field.fieldName = column.name;
        field.left = left + labelWidth + 4;
        field.top = top;
        field.tabOrder = i + 1;
        if (column.type == QLatin1String("Logical")) {
            field.kind = ItemKind::CheckBox;
            field.width = checkBoxSize;
            field.height = checkBoxSize;
        } else if (column.type == QLatin1String("Date")) {
            field.kind = ItemKind::DateEdit;
            field.width = std::min(fieldRoom, 88);
            field.height = fieldHeight;
        } else {
            field.kind = ItemKind::Edit;
            const int length = engine::fieldFromDeclaredType(column.name, column.type).size;
            // A length of 10 gives 8 + 7 * 10 = 78 pixels. Length 1 counts as 2, which gives 22,
            // and a length of 0 gives 60; the room in the cell caps them all.
            field.width = std::min(fieldRoom, length ? 8 + charWidth * std::max(2, length) : 60);
            field.height = fieldHeight;
        }
        items.append(field);
    }
    return items;
}

} // namespace demo
