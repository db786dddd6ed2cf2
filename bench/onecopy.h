#pragma once

#include "bench/copybench.h"
#include "bench/shellreference.h"
#include "copy/copyworkflow.h"

#include <QString>
#include <QStringList>

// One Copy as the window runs it, for the benchmarks: its status line, the
// work folder it runs in, the run and the check of what it left.
namespace bench {

// The window's two status lines: the text made and kept, then pending events
// run. The bench links no window library, so no label repaints. The time
// spent in them is measured directly, phase by phase.
struct StatusLine {
    explicit StatusLine(bool shown);
    void show(const QString& text, double& spent);

    QString current;
    double spentColumns = 0;
    double spentScreen = 0;
    copy::FieldProgress fields = [](int, int) {};
    copy::CopyProgress rows = [](int, int) {};
};

// A root data folder in the work folder: the master copy in its QuillFenEMC,
// the data set beside it; the data set's folder.
QString workRoot(const QString& work, const QString& master, const QString& dataSet);

// The Copy command's work after the practice is chosen, as the window does
// it, into the data set dataSet of the root data folder root; the phases'
// times: from the start to the column step (connections and the checks
// before it), the column step, and on to the end of the screen step (the
// header lookup included).
PhaseTimes copyOnce(const QString& root, const QString& dataSet, const QStringList& columnList,
                    StatusLine& statusLine);

// What the Copy must have left in the data set; empty when it did.
QString checkResult(const QString& folder, const CopyCase& copyCase);

} // namespace bench
