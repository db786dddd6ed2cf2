#pragma once

#include "engine/tablecolumn.h"

#include <QList>
#include <QString>
#include <QVariantList>

// How the demo lays out custom screens: one label row and one field row in
// MWSCD per custom column, in a grid that fits the screen the header
// declares (832 x 789 pixels).
namespace demo {

// The shipped column list, in order.
QList<engine::TableColumn> listedColumns();
// The columns the master screen with that Screen ID shows (4 UB, 3 Ambulance).
QList<engine::TableColumn> screenColumns(int screenId);

enum class ItemKind { Label = 1, Edit = 2, DateEdit = 3, CheckBox = 4 };

// One MWSCD row, in the column order of layoutColumns().
struct LayoutItem {
    int itemNumber = 0;
    ItemKind kind = ItemKind::Label;
    QString caption;
    QString fieldName; // empty for a label
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int tabOrder = 0; // 0: not reached by Tab
    bool required = false;

    QVariantList values(int screenId) const;
};

inline constexpr int screenWidth = 832;
inline constexpr int screenHeight = 789;

// Label and field rows for the columns, in reading order.
QList<LayoutItem> layOut(const QList<engine::TableColumn>& columns);

// What a user reads beside the field ("Occurrence Code A" for QFOCCCODEA).
QString captionFor(const QString& column);

} // namespace demo
