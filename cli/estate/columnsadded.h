#pragma once

#include "base/product.h"

#include <QStringList>

namespace copy {
struct CopyObjects;
} // namespace copy

namespace cli::estate {

// Which of the columns a preview found missing the data set's custom-data
// table holds now, as a Copy over DB left it (its columns step may have
// added them all, or none, whatever became of the screen): read on the
// Copy's own destination connection. None when that table cannot be read.
QStringList columnsNowThere(copy::CopyObjects& db, base::product::ScreenType screenType,
                            const QStringList& missingBefore);

} // namespace cli::estate
