#include "copy/copyworkflow.h"

#include "base/quillfen.h"
#include "copy/copyobjects.h"
#include "copy/screendrift.h"
#include "engine/backend.h"
#include "engine/query.h"

#include <QScopeGuard>

namespace copy {

namespace {

// The step told as it begins, and as it ends however it ends.
[[nodiscard]] auto followStep(const CopyHooks& hooks, CopyStep step) {
    if (hooks.stepBegins)
        hooks.stepBegins(step);
    return qScopeGuard([&hooks, step] {
        if (hooks.stepEnded)
            hooks.stepEnded(step);
    });
}

int countScreenRows(engine::Connection& connection, qint64 screenId) {
    engine::Query count(connection);
    count.setSql({QStringLiteral("Select count(*) As n From ") + base::product::screenDetails +
                  QStringLiteral(" Where \"Screen ID\" = :id")});
    count.setParam(QStringLiteral("id"), screenId);
    count.open();
    return int(count.fieldAsInteger(QStringLiteral("n")));
}

} // namespace

QString fieldStatus(int line, int lines) {
    return QStringLiteral("Status: Adding field %1 of %2").arg(line).arg(lines);
}

QString screenRecordStatus(int row, int rows) {
    return QStringLiteral("Status: copying screen record %1 of %2").arg(row).arg(rows);
}

CopyWorkflow::CopyWorkflow(CopyObjects& db, CopyHooks hooks, Mode mode)
    : m_db(db), m_hooks(std::move(hooks)), m_mode(mode) {
    // A preview writes nothing, not even the file that a writing connection
    // keeps beside the tables for its atomic commits.
    if (m_mode == Mode::Preview)
        m_db.connDestination.setAtomicAcrossTables(false);
}

engine::Location CopyWorkflow::rootDataPath() const {
    return m_hooks.rootDataPath ? m_hooks.rootDataPath() : engine::Location();
}

void CopyWorkflow::showLabel(CopyLabel label, const QString& value) const {
    if (m_hooks.showLabel)
        m_hooks.showLabel(label, value);
}

CopyOutcome CopyWorkflow::finish(CopyOutcome outcome) const {
    if (m_hooks.finished)
        m_hooks.finished(outcome);
    return outcome;
}

CopyOutcome CopyWorkflow::run(const ScreenChoice& choice, const QStringList& columnList) {
    m_plan = {};
    // A connection's path changes only while it is disconnected.
    m_db.connDestination.disconnect();
    const ChosenDataSet chosen = m_hooks.chooseDataSet ? m_hooks.chooseDataSet() : ChosenDataSet{};
    const engine::Location path = dataSetFolder(chosen.root, chosen.dataPath);
    // The path is set, read back, and set again below when the data set has
    // a dictionary: the steps of the command, kept in their order rather
    // than folded into one.
    m_db.connDestination.setPath(path);
    if (m_db.connDestination.path().isEmpty())
        return finish(CopyOutcome::NoDataPath);

    // One writer at a time, from before the first write to the end. The
    // hook's last word comes before the lock goes.
    engine::DataSetLock lock;
    bool told = false;
    const auto unlocking = qScopeGuard([&] {
        if (told && m_hooks.unlocking)
            m_hooks.unlocking();
    });
    const bool writes = m_mode == Mode::Apply && !sameFolder(path, masterFolder(rootDataPath()));
    if (writes && !path.isServer())
        lockDataSet(lock, told);

    reportStep(path);

    m_db.connDestination.setPath(destinationPath(path));
    showLabel(CopyLabel::DataSetName, chosen.name);
    // Shown as every report shows a path: a password written into a server
    // path masked.
    showLabel(CopyLabel::DataPath, m_db.connDestination.location().shownPath());

    // The root data folder is asked afresh for the source path and again for
    // the source check.
    m_db.connSource.disconnect();
    m_db.connSource.setPath(masterFolder(rootDataPath()));
    showLabel(CopyLabel::SourcePath, m_db.connSource.location().shownPath());
    if (!masterCopyComplete(m_db.connSource, rootDataPath()))
        return finish(CopyOutcome::NoSourceData);
    if (m_mode == Mode::Preview)
        m_plan.rowsFromMaster = countScreenRows(m_db.connSource, choice.screen.masterScreenId);
    // A server's first write is the column step's: locked through the
    // destination's connection, which then shares the master's session.
    if (writes && path.isServer())
        lockDataSet(lock, told);
    // Checked before the column step, which would otherwise change the
    // master copy; the screen step refuses such paths before writing anything.
    if (badPaths(m_db.connSource.location(), m_db.connDestination.location()))
        return screenStep(choice);

    columnStep(choice.screenType, columnList);
    return installScreen(choice);
}

void CopyWorkflow::lockDataSet(engine::DataSetLock& lock, bool& told) {
    lock = engine::DataSetLock::take(m_db.connDestination);
    if (m_hooks.locked)
        m_hooks.locked();
    told = true;
}

void CopyWorkflow::reportStep(const engine::Location& dataPath) {
    const auto followed = followStep(m_hooks, CopyStep::Report);
    const QString appFolder = base::Quillfen::NormalizeFolder(base::Quillfen::GetAppFolder());
    // The master copy is never written to, not even the report.
    const bool master = sameFolder(dataPath, masterFolder(rootDataPath()));
    if (m_mode == Mode::Apply) {
        if (master)
            return;
        // Changes that a writer which has gone committed in the data set
        // (a restore killed after its commit) are made before this one's.
        for (const QString& left : engine::Backend::completeInterruptedCommits(dataPath)) {
            if (m_hooks.notice)
                m_hooks.notice(left);
        }
        installReportFile(appFolder, dataPath, m_hooks.reportReplacing);
        return;
    }
    const ReportAction action = reportAction(appFolder, dataPath);
    m_plan.report = master && action == ReportAction::Copy ? ReportAction::NoFolder : action;
}

void CopyWorkflow::columnStep(base::product::ScreenType screenType, const QStringList& columnList) {
    const auto followed = followStep(m_hooks, CopyStep::Columns);
    if (m_mode == Mode::Preview)
        m_plan.columns = planCustomFields(m_db.tblDestination, screenType, columnList);
    else
        addCustomFields(m_db.tblDestination, screenType, columnList, m_hooks.columns);
}

CopyOutcome CopyWorkflow::installScreen(const ScreenChoice& choice) {
    const bool installed = openScreenHeader(m_db, choice.screenType, choice.screen);
    if (m_mode == Mode::Preview) {
        m_plan.screenExists = installed;
        if (installed) {
            m_installedScreenId = m_db.qryMWSCR.fieldAsInteger(QStringLiteral("Screen ID"));
            m_plan.rowsNow = countScreenRows(m_db.connDestination, m_installedScreenId);
        }
    } else if (installed && !(m_hooks.replaceScreen && m_hooks.replaceScreen())) {
        return finish(CopyOutcome::ScreenKept);
    }
    return screenStep(choice);
}

CopyOutcome CopyWorkflow::screenStep(const ScreenChoice& choice) {
    const auto followed = followStep(m_hooks, CopyStep::Screen);
    if (m_mode == Mode::Preview) {
        const std::optional<CopyOutcome> refused = refuseScreenCopy(m_db);
        if (!refused && m_plan.screenExists)
            m_plan.drift = screenDrift(m_db.connSource, m_db.connDestination, choice.screen,
                                       m_installedScreenId);
        return finish(refused.value_or(CopyOutcome::Previewed));
    }
    return finish(copyCustomScreen(m_db, choice.screenType, choice.screen, m_hooks.rows));
}

} // namespace copy
