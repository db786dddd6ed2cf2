#pragma once

#include <QString>

namespace engine {

class Dataset;

// The "Dataset Name" the open data set list records for a data folder. The
// folder is matched without regard to letter case but otherwise exactly
// (a trailing separator makes another folder; the spaces that pad the
// list's fields are no part of its values); every row is looked at, so
// with several matches the last one wins. "Dataset name not found." when
// none matches.
QString practiceName(Dataset& dataSetList, const QString& dataPath);

} // namespace engine
