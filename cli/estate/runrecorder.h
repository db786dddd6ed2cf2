#pragma once

#include "cli/estate/runrecord.h"
#include "cli/estate/runstore.h"
#include "cli/terminal/arguments.h"
#include "cli/terminal/results.h"
#include "copy/datasetlist.h"

#include <mutex>
#include <QString>

namespace cli::estate {

// The record of an apply run, written as the run goes (see runrecord.h):
// the header when the run begins and when it ends, a data set's part before
// its Copy begins and after it ends, and after an undo. Called from the
// workers' threads, each for the data sets it runs.
class RunRecorder {
public:
    // Begins the record of the apply ARGUMENTS asks for, over DATASETS data
    // sets, in STORE: a new id and the header. Throws engine::EngineError
    // when no record can be kept; nothing is begun then.
    RunRecorder(RunStore& store, const terminal::Arguments& arguments, int dataSets);

    const QString& id() const { return m_header.run; }
    QString where() const { return m_store.where(); }

    // Before the data set ENTRY, the INDEXth of the run, is begun: its part
    // says it is at work. Throws engine::EngineError when that cannot be
    // written; the data set must not begin then.
    void begun(int index, const copy::DataSetEntry& entry);
    // Once it ended, as RESULT says, and again with UNDO once an undo ran.
    // Never throw: what cannot be written is kept for problem().
    void ended(int index, const terminal::DataSetResult& result) noexcept;
    void undone(int index, const terminal::DataSetResult& result, const RunUndo& undo) noexcept;
    // Once the run is over: the header says when, and whether a signal
    // stopped it (INTERRUPTEDBY, its name) or all or none undid it.
    void finished(const QString& interruptedBy, bool undone) noexcept;

    // Why the record does not say all the run did; empty while it does.
    QString problem() const;

private:
    void write(const QString& part, const QByteArray& bytes,
               RunStore::Sync sync = RunStore::Sync::Durable) noexcept;

    RunStore& m_store;
    RunHeader m_header;
    mutable std::mutex m_mutex;
    QString m_problem;
};

// The part that says what RESULT says of the INDEXth data set of RUN.
RunPart partOf(const QString& run, int index, const terminal::DataSetResult& result);

// The user the program runs as, by name (its number when it has none).
QString userName();

} // namespace cli::estate
