#pragma once

#include <QString>
#include <QStringList>

// Turns a field-definition export (one field a line: "NAME","KIND",LENGTH,...)
// into column-list lines. Alphanumeric, date and logical fields become
// column lines; every other line is kept as read.
QStringList convertFieldExport(const QStringList& exportLines);
QString convertFieldExportLine(const QString& line);

// The lines of a text file as a text control loads them: split at CR LF, LF
// or CR, no empty line for a final line break. Throws std::runtime_error
// when the file cannot be read.
QStringList readTextLines(const QString& fileName);
