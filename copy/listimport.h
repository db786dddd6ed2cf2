#pragma once

#include <QString>
#include <QStringList>

namespace copy {

// Turns a field-definition export (one field a line: "NAME","KIND",LENGTH,...)
// into column-list lines. Alphanumeric, date and logical fields become
// column lines; every other line is kept as read.
QStringList convertFieldExport(const QStringList& exportLines);
QString convertFieldExportLine(const QString& line);

// The largest field export read: 4 MB. The list feeds one custom-data table,
// an SQLite table of at most 32767 columns (SQLite's ceiling; 2000 by
// default), and 32767 field lines of 128 bytes make 4 MB; an export of the
// 118 shipped fields is about 5 KB. Read and converted in well under a second.
inline constexpr qint64 maxExportBytes = 4 * 1024 * 1024;

// The lines of a text file as a text control loads them: split at CR LF, LF
// or CR, no empty line for a final line break. Only a regular file of at most
// maxExportBytes is read. Throws std::runtime_error with a clear message when
// the file cannot be read or is not such a file.
QStringList readTextLines(const QString& fileName);

} // namespace copy
