/*
 * Keeps the stored record in step with an apply run: the constructor claims an id and stores the
 * header, each data set's part is written before and after its work and again after an undo, and
 * finished() completes the header. The calls for data sets read the header without a lock and
 * finished() changes it, so finished() must come after they have returned. A failure before work
 * begins is thrown, so that the caller can hold the work back; later ones are kept for problem().
 */
#include "cli/estate/runrecorder.h"

#include "backup/backupfolder.h"
#include "engine/engineerror.h"

#include <exception>
#include <pwd.h>
#include <QDateTime>
#include <QSysInfo>
#include <unistd.h>
#include <vector>

namespace cli::estate {

namespace {

QString now() {
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

} // namespace

QString userName() {
    const uid_t uid = ::geteuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 and a null found, hence both tests. pw_name points into
    // buffer, so it is converted before the buffer goes.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

RunPart partOf(const QString& run, int index, const terminal::DataSetResult& result) {
    RunPart part;
    part.run = run;
    part.index = index;
    part.name = result.name;
    part.path = result.path;
    // Any outcome other than Done and Skipped is recorded as failed.
    part.state = result.outcome == terminal::DataSetResult::Outcome::Done ? RunPart::State::Done
                 : result.outcome == terminal::DataSetResult::Outcome::Skipped
                     ? RunPart::State::Skipped
                     : RunPart::State::Failed;
    part.backup = result.backup;
    part.message = result.message;
    return part;
}

RunRecorder::RunRecorder(RunStore& store, const terminal::Arguments& a, int dataSets)
    : m_store(store) {
    m_header.started = now();
    m_header.user = userName();
    m_header.host = QSysInfo::machineHostName();
    m_header.screen = backup::backupfolder::screenName(a.screen.screen);
    m_header.type = backup::backupfolder::screenTypeName(a.screen.screenType);
    m_header.all = a.all;
    m_header.names = a.names;
    m_header.replace = a.replace;
    m_header.noBackup = a.noBackup;
    m_header.allOrNone = a.allOrNone;
    m_header.jobs = a.jobs;
    m_header.dataSets = dataSets;
    // Another run begun within the same second drew another number.
    for (int tries = 0; tries < 100; ++tries) {
        m_header.run = terminal::newRunId();
        // The id is part of the header, so its JSON is built anew for each try.
        if (m_store.create(m_header.run, m_header.toJson()))
            return;
    }
    throw engine::EngineError(QStringLiteral("No new id for the run's record"), where());
}

void RunRecorder::begun(int index, const copy::DataSetEntry& entry) {
    RunPart part;
    part.run = m_header.run;
    part.index = index;
    part.name = entry.name;
    part.path = entry.folder.shownPath();
    // The state is still the default, AtWork. This calls the store directly, not write(), so that
    // an exception reaches the caller.
    m_store.write(m_header.run, partName(index), part.toJson());
}

void RunRecorder::ended(int index, const terminal::DataSetResult& result) noexcept {
    write(partName(index), partOf(m_header.run, index, result).toJson(), RunStore::Sync::Whole);
}

void RunRecorder::undone(int index, const terminal::DataSetResult& result,
                         const RunUndo& undo) noexcept {
    // The write replaces the whole part, so the result is needed again beside the undo.
    RunPart part = partOf(m_header.run, index, result);
    part.undo = undo;
    write(partName(index), part.toJson(), RunStore::Sync::Whole);
}

void RunRecorder::finished(const QString& interruptedBy, bool undone) noexcept {
    m_header.ended = now();
    m_header.interruptedBy = interruptedBy;
    m_header.undone = undone;
    write(headerPart, m_header.toJson());
}

QString RunRecorder::problem() const {
    const std::lock_guard lock(m_mutex);
    return m_problem;
}

void RunRecorder::write(const QString& part, const QByteArray& bytes,
                        RunStore::Sync sync) noexcept {
    try {
        m_store.write(m_header.run, part, bytes, sync);
    } catch (const std::exception& e) {
        const std::lock_guard lock(m_mutex);
        // The first failure is kept; later ones do not replace it.
        if (m_problem.isEmpty())
            m_problem = QString::fromUtf8(e.what());
    }
}

} // namespace cli::estate
