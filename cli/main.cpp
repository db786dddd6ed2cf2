#include "commands.h"
#include "completecandidates.h"
#include "console.h"
#include "interruption.h"
#include "parsearguments.h"
#include "usage.h"

#include <csignal>
#include <exception>
#include <QCoreApplication>

namespace {

int run(const ParsedArguments& parsed) {
    if (parsed.version)
        return writeOut(versionText()) ? 0 : reportWritten(1);
    if (!parsed.help.isEmpty())
        return writeOut(parsed.help) ? 0 : reportWritten(1);
    if (parsed.completing) {
        const Completion completing = completion(*parsed.completing);
        return writeOut(completionText(completing, completionCandidates(completing))) ? 0 : 1;
    }
    if (!parsed.arguments) {
        writeError(QStringLiteral("copy-custom-data-cli: ") + parsed.error + u'\n' + parsed.hint);
        return 2;
    }
    switch (parsed.arguments->command) {
    case Arguments::Command::List:
        return runList(*parsed.arguments);
    case Arguments::Command::Plan:
    case Arguments::Command::Apply:
        return runPlanOrApply(*parsed.arguments);
    case Arguments::Command::Restore:
        return runRestore(*parsed.arguments);
    case Arguments::Command::Backups:
        return runBackups(*parsed.arguments);
    case Arguments::Command::Runs:
        return runRuns(*parsed.arguments);
    }
    return 2;
}

} // namespace

// copy-custom-data-cli: the window's Copy for many data sets at once, with a
// preview (plan), a backup before each change (apply) and the way back
// (restore). See usageText() and the man page.
int main(int argc, char* argv[]) {
    // Before any other thread: each one inherits the signals blocked.
    interruption::watchSignals();
    const std::stop_callback notice(interruption::stopToken(), [] {
        writeError(QStringLiteral("copy-custom-data-cli: %1: stopping after the step at work; a "
                                  "second signal ends the program at once.\n")
                       .arg(interruption::signalName(interruption::signalReceived())));
    });
    // A reader that goes away (| head) is a failed write, noticed between
    // data sets, not the end of the process in the middle of one.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    try {
        return run(parseArguments(app.arguments().mid(1)));
    } catch (const std::exception& e) {
        // Every command catches what its data sets throw; this is the last
        // resort, so that nothing ends the program unreported.
        writeError(QStringLiteral("copy-custom-data-cli: ") + QString::fromUtf8(e.what()) + u'\n');
    } catch (...) {
        writeError(QStringLiteral("copy-custom-data-cli: an unexpected failure\n"));
    }
    return 1;
}
