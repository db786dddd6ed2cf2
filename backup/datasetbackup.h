#pragma once

#include "engine/transactionwatcher.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace backup {

// The backup apply takes of one data set while its Copy runs, whatever the
// engine (FileBackup, ServerBackup; see startBackup in backups.h): told of
// each of the Copy's transactions on its connection, and of its report
// step, it holds what the Copy changed and can undo it.
class DataSetBackup : public engine::TransactionWatcher {
public:
    // Before the new report (REPORT its bytes) replaces the old one: the
    // backup holds the old one first. Throws engine::EngineError when it
    // cannot; the report is then not replaced. Nothing where the data set
    // keeps no report file.
    virtual void reportReplacing(const QByteArray& report) = 0;
    // After the Copy's report step, however it ended. Never throws: what
    // fails here fails the Copy's first transaction, and failure() says it
    // when no transaction follows.
    virtual void reportStepEnded() noexcept = 0;
    // Why the backup does not hold what the Copy changed; empty while it
    // does.
    virtual QString failure() const = 0;
    // What a writer which had gone left staged in the data set and the
    // backup, finishing it first, left as it is, one message each (see
    // engine::Backend::completeInterruptedCommits).
    virtual QStringList leftAlone() const = 0;
    // Once the Copy is over: where the backup lies (a folder, a server path)
    // when the Copy changed anything, else none, the backup removed.
    virtual QString finish() noexcept = 0;

protected:
    DataSetBackup() = default;
};

} // namespace backup
