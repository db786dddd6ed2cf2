#include "cli/estate/commands.h"
#include "cli/estate/completecandidates.h"
#include "cli/estate/interruption.h"
#include "cli/terminal/console.h"
#include "cli/terminal/parsearguments.h"
#include "cli/terminal/usage.h"

#include <csignal>
#include <exception>
#include <QCoreApplication>

namespace {

int run(const cli::terminal::ParsedArguments& parsed) {
    if (parsed.version)
        return cli::terminal::writeOut(cli::terminal::versionText())
                   ? 0
                   : cli::estate::reportWritten(1);
    if (!parsed.help.isEmpty())
        return cli::terminal::writeOut(parsed.help) ? 0 : cli::estate::reportWritten(1);
    if (parsed.completing) {
        const cli::terminal::Completion completing = cli::terminal::completion(*parsed.completing);
        return cli::terminal::writeOut(cli::terminal::completionText(
                   completing, cli::estate::completionCandidates(completing)))
                   ? 0
                   : 1;
    }
    if (!parsed.arguments) {
        cli::terminal::writeError(QStringLiteral("copy-custom-data-cli: ") + parsed.error + u'\n' +
                                  parsed.hint);
        return 2;
    }
    switch (parsed.arguments->command) {
    case cli::terminal::Arguments::Command::List:
        return cli::estate::runList(*parsed.arguments);
    case cli::terminal::Arguments::Command::Plan:
    case cli::terminal::Arguments::Command::Apply:
        return cli::estate::runPlanOrApply(*parsed.arguments);
    case cli::terminal::Arguments::Command::Restore:
        return cli::estate::runRestore(*parsed.arguments);
    case cli::terminal::Arguments::Command::Backups:
        return cli::estate::runBackups(*parsed.arguments);
    case cli::terminal::Arguments::Command::Runs:
        return cli::estate::runRuns(*parsed.arguments);
    }
    return 2;
}

} // namespace

// copy-custom-data-cli: the window's Copy for many data sets at once, with a
// preview (plan), a backup before each change (apply) and the way back
// (restore). See usageText() and the man page.
int main(int argc, char* argv[]) {
    // Before any other thread: each one inherits the signals blocked.
    cli::estate::interruption::watchSignals();
    const std::stop_callback notice(cli::estate::interruption::stopToken(), [] {
        cli::terminal::writeError(
            QStringLiteral("copy-custom-data-cli: %1: stopping after the step at work; a "
                           "second signal ends the program at once.\n")
                .arg(cli::estate::interruption::signalName(
                    cli::estate::interruption::signalReceived())));
    });
    // A reader that goes away (| head) is a failed write, noticed between
    // data sets, not the end of the process in the middle of one.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    try {
        return run(cli::terminal::parseArguments(app.arguments().mid(1)));
    } catch (const std::exception& e) {
        // Every command catches what its data sets throw; this is the last
        // resort, so that nothing ends the program unreported.
        cli::terminal::writeError(QStringLiteral("copy-custom-data-cli: ") +
                                  QString::fromUtf8(e.what()) + u'\n');
    } catch (...) {
        cli::terminal::writeError(QStringLiteral("copy-custom-data-cli: an unexpected failure\n"));
    }
    return 1;
}
