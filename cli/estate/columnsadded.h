#pragma once

#include "product.h"

#include <QStringList>

struct CopyObjects;

// Which of the columns a preview found missing the data set's custom-data
// table holds now, as a Copy over DB left it (its columns step may have
// added them all, or none, whatever became of the screen): read on the
// Copy's own destination connection. None when that table cannot be read.
QStringList columnsNowThere(CopyObjects& db, product::ScreenType screenType,
                            const QStringList& missingBefore);
