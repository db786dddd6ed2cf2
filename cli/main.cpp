#include "arguments.h"
#include "commands.h"

#include <QCoreApplication>

// copy-custom-data-cli: the window's Copy for many data sets at once, with a
// preview (plan), a backup before each change (apply) and the way back
// (restore). See usageText() and the man page.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const ParsedArguments parsed = parseArguments(app.arguments().mid(1));
    if (parsed.topLevelHelp || (parsed.arguments && parsed.arguments->help)) {
        writeOut(parsed.usage);
        return 0;
    }
    if (!parsed.arguments) {
        writeError(QStringLiteral("copy-custom-data-cli: ") + parsed.error + QStringLiteral("\n") +
                   parsed.usage);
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
    }
    return 2;
}
