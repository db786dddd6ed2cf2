#include "plan.h"

#include "columnlist.h"
#include "copyobjects.h"

#include <exception>

void planDataSet(const practice::Location& root, const DataSetEntry& entry,
                 const ScreenChoice& choice, DataSetResult& result,
                 const std::shared_ptr<practice::ServerSessions>& sessions) {
    CopyObjects db(sessions);
    CopyWorkflow preview(db, dataSetHooks(root, entry), CopyWorkflow::Mode::Preview);
    try {
        const CopyOutcome outcome = preview.run(choice, shippedColumnList());
        if (outcome == CopyOutcome::Previewed) {
            result.outcome = DataSetResult::Outcome::Planned;
            // In the words apply skips it with.
            if (preview.plan().screenExists)
                result.message = outcomeText(CopyOutcome::ScreenKept);
        } else {
            result.outcome = DataSetResult::Outcome::Failed;
            result.message = outcomeText(outcome);
        }
    } catch (const std::exception& e) {
        result.outcome = DataSetResult::Outcome::Failed;
        result.message = QString::fromUtf8(e.what());
    }
    result.plan = preview.plan();
}
