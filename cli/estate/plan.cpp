/*
 * Runs the Copy in preview mode for one data set and turns how it ends, an outcome or an
 * exception, into the terminal result. The preview's plan is handed over last, whichever way the
 * run went.
 */
#include "cli/estate/plan.h"

#include "copy/columnlist.h"
#include "copy/copyobjects.h"

#include <exception>

namespace cli::estate {

void planDataSet(const engine::Location& root, const copy::DataSetEntry& entry,
                 const copy::ScreenChoice& choice, terminal::DataSetResult& result,
                 const std::shared_ptr<engine::ServerSessions>& sessions) {
    copy::CopyObjects db(sessions);
    copy::CopyWorkflow preview(db, dataSetHooks(root, entry), copy::CopyWorkflow::Mode::Preview);
    try {
        const copy::CopyOutcome outcome = preview.run(choice, copy::shippedColumnList());
        if (outcome == copy::CopyOutcome::Previewed) {
            result.outcome = terminal::DataSetResult::Outcome::Planned;
            // In the words apply skips it with.
            if (preview.plan().screenExists)
                result.message = copy::outcomeText(copy::CopyOutcome::ScreenKept);
        } else {
            // An ending other than Previewed counts as a failure here, told in the outcome's own
            // text.
            result.outcome = terminal::DataSetResult::Outcome::Failed;
            result.message = copy::outcomeText(outcome);
        }
    } catch (const std::exception& e) {
        result.outcome = terminal::DataSetResult::Outcome::Failed;
        result.message = QString::fromUtf8(e.what());
    }
    // Outside the try, so that a preview that threw still hands over the plan as far as it got.
    result.plan = preview.plan();
}

} // namespace cli::estate
