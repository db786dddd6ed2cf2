#pragma once

#include <QString>

namespace cli::estate {

// Why restore cannot read the backup folder of files FOLDER, each reason
// told apart: no such folder, permission denied, not a folder, no
// manifest.json (then it is no backup), a manifest it may not read. Empty
// when it can be read; what it holds is restore's to check.
QString backupFolderProblem(const QString& folder);

} // namespace cli::estate
