#pragma once

#include <QString>

namespace base {

class Messages;

// Questions about the environment the program runs in. Stateless: every
// call asks the operating system afresh.
namespace Quillfen {

// The folder part of a full file name, with its trailing separator.
QString GetFileFolder(const QString& fileName);
// The folder of the running program.
QString GetAppFolder();
// One trailing separator ensured; letter case folded only where the file
// system folds it (Windows). An empty name stays empty.
QString NormalizeFolder(const QString& folder);
// Fills the file and product versions from the file's version block.
// A missing file shows "Unable to find " + name through `messages` and
// leaves both as passed in.
void GetVersionInfo(const QString& fileName, QString& fileVersion, QString& productVersion,
                    Messages& messages);
QString GetFileVersion(const QString& fileName, Messages& messages);
// The file version of fileName, or of the running program when it is empty.
QString GetAppVersion(const QString& fileName, Messages& messages);
// The product's root data folder, from the registry stand-in; empty when
// none is recorded. Throws std::runtime_error for a value that is not a text.
QString GetRootDataPath();

// A text as a zero-terminated string holds it: cut at the first NUL.
QString zeroTerminated(const QString& text);
// A value of a fixed-width text field (MWDBLIST's "Dataset Name", "Data
// Path") as it is meant: cut at the first NUL, without the spaces that pad
// it to the field's width. Leading spaces are the value's own.
QString fixedWidthText(const QString& text);

} // namespace Quillfen

} // namespace base
