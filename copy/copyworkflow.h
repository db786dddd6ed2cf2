#pragma once

#include "base/product.h"
#include "copy/addfields.h"
#include "copy/copyoutcome.h"
#include "copy/copytables.h"
#include "copy/reportfile.h"
#include "engine/datasetlock.h"
#include "engine/location.h"
#include "engine/rowcomparison.h"

#include <functional>
#include <optional>
#include <QString>
#include <QStringList>

namespace copy {

struct CopyObjects;

// The screen a Copy installs.
struct ScreenChoice {
    base::product::ScreenType screenType = base::product::ScreenType::Case;
    base::product::CustomScreen screen = base::product::institutionalUb;
};

// The data set a Copy goes into, as the chooser or MWDBLIST gives it.
struct ChosenDataSet {
    QString name;
    QString dataPath;      // as MWDBLIST records it; empty when none was chosen
    engine::Location root; // the root data folder a relative "Data Path" is taken from
};

// The three path labels a Copy fills.
enum class CopyLabel { DataSetName, DataPath, SourcePath };
// The steps whose beginning and end a caller may follow.
enum class CopyStep { Report, Columns, Screen };

// The window's status line in the column step and in the screen step.
QString fieldStatus(int line, int lines);
QString screenRecordStatus(int row, int rows);

// What differs between the callers of the Copy. Every hook may be empty.
struct CopyHooks {
    // The root data folder, asked afresh at each step that needs it (the
    // window reads the registry stand-in anew each time).
    std::function<engine::Location()> rootDataPath;
    std::function<ChosenDataSet()> chooseDataSet;
    std::function<void(CopyLabel label, const QString& value)> showLabel;
    std::function<void(CopyStep step)> stepBegins;
    // On every way out of the step, a failure included; must not throw.
    std::function<void(CopyStep step)> stepEnded;
    FieldProgress columns; // line of lines, paced
    CopyProgress rows;     // row of rows, paced
    // Told the new report file's bytes before they replace the data set's
    // report (see installReportFile); what it throws ends the Copy there.
    ReportReplacing reportReplacing;
    // What the user should know that does not end the Copy: a change that a
    // writer which has gone left staged, not made (see
    // engine::Backend::completeInterruptedCommits).
    std::function<void(const QString& text)> notice;
    // Asked when the screen is installed already; none keeps it.
    std::function<bool()> replaceScreen;
    // The outcome, as the Copy ends with it (within the screen step when it
    // ends there); a failure passes by it.
    std::function<void(CopyOutcome outcome)> finished;
    // Once the data set is the Copy's own (its lock held; a folder that is
    // not there has none), before anything is written there: a backup
    // begins here. What it throws ends the Copy, nothing written.
    std::function<void()> locked;
    // As a Copy that was told locked ends, however it ends, while the lock
    // is still held: the backup is finished here. Must not throw.
    std::function<void()> unlocking;
};

// What a preview found the Copy would meet in the data set.
struct CopyPlan {
    std::optional<ReportAction> report; // none when it stopped before the report step
    ColumnPlan columns;
    bool screenExists = false;
    int rowsNow = 0;        // the installed screen's layout rows
    int rowsFromMaster = 0; // the master copy's layout rows of the screen
    // How the installed screen's layout rows stand to the master's (see
    // screenDrift); none when the screen is not installed or the screen
    // copy would refuse.
    std::optional<engine::RowComparison> drift;
};

// The Copy command's steps, once, in their order: the data set chosen (an
// empty path ends it), the report file, the dictionary, the labels, the
// source check ("Could not find source data."), "Bad paths." before the
// column step, the columns, the header lookup and the question whether to
// replace an installed screen, the screen copy. The data set's lock (see
// engine::DataSetLock) is held from before the first write to the end:
// on files from before the report step, on a server (which has no report
// file) from the source check on; the master folder, where nothing is
// written, is not locked.
//
// A preview runs the same steps reading only: no report is copied, no
// column added, no question asked, no screen written, no lock taken, the
// connections are plain ones (no main-database file), and plan() says what
// it found.
class CopyWorkflow {
public:
    enum class Mode { Apply, Preview };

    // db and the hooks are used for every run; db must outlive the workflow.
    CopyWorkflow(CopyObjects& db, CopyHooks hooks, Mode mode = Mode::Apply);

    // Every step. Throws what the engine throws (the Copy ends there).
    CopyOutcome run(const ScreenChoice& choice, const QStringList& columnList);
    // The column step alone, on the destination as it is set.
    void columnStep(base::product::ScreenType screenType, const QStringList& columnList);
    // From the header lookup on, over the connections as they are set.
    CopyOutcome installScreen(const ScreenChoice& choice);
    // The screen step alone, over the connections as they are set.
    CopyOutcome screenStep(const ScreenChoice& choice);

    // What the last preview found.
    const CopyPlan& plan() const { return m_plan; }

private:
    engine::Location rootDataPath() const;
    void showLabel(CopyLabel label, const QString& value) const;
    CopyOutcome finish(CopyOutcome outcome) const;
    void reportStep(const engine::Location& dataPath);
    // Takes the data set's lock for a run that writes, and tells the hook.
    void lockDataSet(engine::DataSetLock& lock, bool& told);

    CopyObjects& m_db;
    CopyHooks m_hooks;
    Mode m_mode;
    CopyPlan m_plan;
    qint64 m_installedScreenId = 0; // a preview's: the header's "Screen ID" it found
};

} // namespace copy
