#include "screendrift.h"

practice::RowComparison screenDrift(practice::Connection& master, practice::Connection& dataSet,
                                    const product::CustomScreen& screen, qint64 screenId) {
    return dataSet.compareRows(master, {product::screenDetails, QStringLiteral("Screen ID"),
                                        screen.masterScreenId, screenId});
}
