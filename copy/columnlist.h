#pragma once

#include "engine/tablecolumn.h"

#include <optional>
#include <QString>
#include <QStringList>

namespace copy {

// One line of the column list: "NAME Alter Table MWCCD Add Column NAME TYPE".
// The line is data: it is parsed, and the statement is built from the parts:
// a column whose name is a plain identifier and whose type is "Char(n)",
// "Date" or "Logical"; parseColumnLine() gives it as a engine::TableColumn.

// The longest column name a line may carry.
inline constexpr int maxColumnNameLength = 128;

// A plain identifier is a column name when it is at most
// maxColumnNameLength long and does not name SQLite's row id (rowid, oid,
// _rowid_, in any letter case).
bool isAllowedColumnName(const QString& name);

// The column a line describes, or nothing when the line is not of that shape
// or its name is not allowed (such a line is never sent to the engine).
std::optional<engine::TableColumn> parseColumnLine(const QString& line);

// The statement that adds the column to the named custom-data table.
QString addColumnStatement(const QString& table, const engine::TableColumn& column);

// The column list that ships with the program.
QStringList shippedColumnList();

} // namespace copy
