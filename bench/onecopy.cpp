/*
 * Runs a single Copy through copy::CopyWorkflow and times its phases from the workflow's step
 * hooks. workRoot() lays out the folders first, copyOnce() does the timed run with the progress
 * hooks of a StatusLine, and checkResult() then reads the data set over a connection of its own.
 */
#include "bench/onecopy.h"

#include "bench/fixtures.h"
#include "copy/columnlist.h"
#include "copy/copyobjects.h"

#include <chrono>
#include <QCoreApplication>
#include <QDir>
#include <stdexcept>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// The case table as the demo makes it, before the custom columns arrive.
constexpr int ordinaryCaseColumns = 6;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

// Returns the first mismatch as text, columns before rows. The expected column count assumes the
// Copy was given the whole shipped column list.
QString checkResult(const QString& folder, const CopyCase& copyCase) {
    copy::CopyObjects db;
    db.connDestination.setPath(folder);
    db.tblDestination.setTableName(QStringLiteral("MWCCD"));
    db.tblDestination.open();
    const int expectedColumns = ordinaryCaseColumns + int(copy::shippedColumnList().size());
    if (db.tblDestination.fieldCount() != expectedColumns)
        return QStringLiteral("MWCCD has %1 columns, not %2")
            .arg(db.tblDestination.fieldCount())
            .arg(expectedColumns);
    engine::Query rows(db.connDestination);
    // The screen's ID is looked up in the data set itself by description and type, so no ID from
    // the master is assumed.
    rows.setSql({QStringLiteral("Select count(*) As n From MWSCD Where \"Screen ID\" ="),
                 QStringLiteral(" (Select \"Screen ID\" From MWSCR Where \"Description\" = :desc"),
                 QStringLiteral("  And \"Screen Type\" = :typ)")});
    rows.setParam(QStringLiteral("desc"), benchScreen.description);
    rows.setParam(QStringLiteral("typ"), int(benchScreenType));
    rows.open();
    const qint64 copied = rows.fieldAsInteger(QStringLiteral("n"));
    if (copied != copyCase.screenRows)
        return QStringLiteral("the screen has %1 rows, not %2")
            .arg(copied)
            .arg(copyCase.screenRows);
    return {};
}

// The hooks capture this, so the object must stay where it was built while they are in use. When
// not shown, the empty default hooks remain and both sums stay 0.
StatusLine::StatusLine(bool shown) {
    if (!shown)
        return;
    fields = [this](int line, int lines) { show(copy::fieldStatus(line, lines), spentColumns); };
    rows = [this](int row, int count) { show(copy::screenRecordStatus(row, count), spentScreen); };
}

void StatusLine::show(const QString& text, double& spent) {
    const Clock::time_point start = Clock::now();
    current = text;
    QCoreApplication::processEvents();
    // Adds up over calls, so an object used for several runs holds their total.
    spent += secondsSince(start);
}

QString workRoot(const QString& work, const QString& master, const QString& dataSet) {
    copyFolderFiles(master, copy::masterFolder(engine::Location::parse(work)).path());
    const QString folder = QDir(work).filePath(QStringLiteral("practice"));
    copyFolderFiles(dataSet, folder);
    return folder;
}

// The hooks refer to this function's locals and to the caller's status line, which is why the
// workflow is created and finished in here.
PhaseTimes copyOnce(const QString& root, const QString& dataSet, const QStringList& columnList,
                    StatusLine& statusLine) {
    const engine::Location rootLocation = engine::Location::parse(root);
    copy::CopyHooks hooks;
    hooks.rootDataPath = [&rootLocation] { return rootLocation; };
    hooks.chooseDataSet = [&] {
        return copy::ChosenDataSet{QStringLiteral("bench"), dataSet, rootLocation};
    };
    hooks.columns = statusLine.fields;
    hooks.rows = statusLine.rows;
    // Taken before the CopyObjects are made, so that setting them up counts towards the connect
    // phase.
    const Clock::time_point start = Clock::now();
    Clock::time_point columnsStart;
    PhaseTimes times;
    hooks.stepBegins = [&](copy::CopyStep step) {
        if (step == copy::CopyStep::Columns) {
            columnsStart = Clock::now();
            times.connect = std::chrono::duration<double>(columnsStart - start).count();
        }
    };
    hooks.stepEnded = [&](copy::CopyStep step) {
        if (step == copy::CopyStep::Columns)
            times.columns = secondsSince(columnsStart);
        else if (step == copy::CopyStep::Screen)
            times.screen = secondsSince(columnsStart) - times.columns;
    };
    copy::CopyObjects db;
    copy::CopyWorkflow workflow(db, std::move(hooks));
    // An unfinished run throws, so its partial times never reach the caller.
    if (workflow.run({benchScreenType, benchScreen}, columnList) != copy::CopyOutcome::Completed)
        throw std::runtime_error("the copy did not complete");
    return times;
}

} // namespace bench
