/*
 * Delegates the comparison to the data set's connection, passing the master's screen number first
 * and the data set's own number second.
 */
#include "copy/screendrift.h"

namespace copy {

engine::RowComparison screenDrift(engine::Connection& master, engine::Connection& dataSet,
                                  const base::product::CustomScreen& screen, qint64 screenId) {
    return dataSet.compareRows(master, {base::product::screenDetails, QStringLiteral("Screen ID"),
                                        screen.masterScreenId, screenId});
}

} // namespace copy
