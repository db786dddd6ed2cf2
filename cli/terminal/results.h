#pragma once

#include "backup/restoreresult.h"
#include "copy/copyworkflow.h"

#include <array>
#include <numeric>
#include <optional>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace cli::terminal {

// What a command found and did for one data set; the JSON and text reports
// are made from it.
struct DataSetResult {
    // NotBegun: the run stopped before it (a canary failed, the failure
    // budget was spent, a signal); nothing of it was read or written.
    enum class Outcome { Planned, Done, Skipped, Failed, NotBegun };

    QString name;
    QString path; // the data set's folder
    bool dictionary = false;
    copy::CopyPlan plan; // what the Copy meets there, found by its preview
    Outcome outcome = Outcome::Failed;
    QString message;
    QString backup; // the backup folder; empty for none
    // apply: the listed columns that the data set holds now and did not
    // before, whatever became of the screen.
    std::optional<QStringList> columnsAdded;
    // The entry named before this one that reaches the same folder: this
    // one was not run again, and its result is that entry's.
    QString sameAs;
    // plan: the apply run that last installed the screen, where the data
    // set's history knows it.
    QString installedBy;
    // apply --all-or-none: what the undo of this data set did, when the run
    // undid what it had changed.
    std::optional<backup::RestoreResult> undone;
};

// How many data sets ended each way, counted as each one ends: what the
// summary of a plan or apply says, so the run need not keep every result
// until then.
class OutcomeCounts {
public:
    void add(DataSetResult::Outcome outcome) { ++m_counts[size_t(outcome)]; }
    int of(DataSetResult::Outcome outcome) const { return m_counts[size_t(outcome)]; }
    int total() const { return std::accumulate(m_counts.begin(), m_counts.end(), 0); }

private:
    std::array<int, 5> m_counts{}; // by DataSetResult::Outcome
};

// Which screens a data set holds, by the custom screen and the screen type:
// what list reports.
struct InstalledScreens {
    QList<int> ub;        // screen types (1 patient, 2 case) of "Halvorstream UB"
    QList<int> ambulance; // and of "Halvorstream Ambulance"
    // How each one's layout rows stand to the master's, by screen type (see
    // screenDrift); none compared when notCompared says why.
    QMap<int, engine::RowComparison> ubDrift;
    QMap<int, engine::RowComparison> ambulanceDrift;
    QString notCompared;
    // The apply run that last installed each, where the data set's history
    // knows it, by "ub" or "ambulance" and "patient" or "case": "ub case".
    QMap<QString, QString> installedBy;
};

} // namespace cli::terminal
