#pragma once

#include "engine/datasetlock.h"

#include <memory>
#include <QString>

namespace engine {

// The data set lock of a folder of files (see DataSetLock): a write lock on
// the whole of its lock file, an open-file-description lock of fcntl's,
// which conflicts with every other open of the file (in this process too,
// another thread's) and goes when the file is closed or the process ends.
// The file is made by the first writer, with the folder's own read and
// write permissions (whoever may make files there may take its lock), and
// left there; it is opened relative to the folder, never through a link,
// and only when it is a regular file. The holder writes its process and
// host into it, for the message of the writer that waits. None for a
// folder that is not there; throws EngineError naming the holder once
// TIMEOUTMS have passed, or why the file cannot be locked.
std::unique_ptr<DataSetLock::Hold> lockFolderFile(const QString& folder, int timeoutMs);

} // namespace engine
