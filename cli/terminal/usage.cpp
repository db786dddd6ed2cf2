#include "usage.h"

#include "options.h"

namespace {

const QString program = QStringLiteral("copy-custom-data-cli");

// "plan    --screen ...": the name, and the synopsis aligned after it.
QString synopsis(const CommandInfo& command) {
    return command.name.toString().leftJustified(7) + u' ' + command.synopsis.toString();
}

// "  --root DIR   the root data folder ...": its help continued below itself.
QString helpLine(const Option& option) {
    const QString label = option.value.isEmpty()
                              ? option.name.toString()
                              : option.name.toString() + u' ' + option.value.toString();
    return QStringLiteral("  %1 ").arg(label, -12) +
           option.help.toString().replace(u'\n', u'\n' + QString(15, u' ')) + u'\n';
}

QString details(const CommandInfo& command) {
    QString text = command.about.toString() + u'\n';
    for (const Option& option : optionTable()) {
        if (hasCommand(option.commands, command.command) && !option.help.isEmpty())
            text += helpLine(option);
    }
    return text;
}

} // namespace

QString usageText(std::optional<Command> command) {
    if (command) {
        const CommandInfo& info = commandInfo(*command);
        return QStringLiteral("usage: ") + program + u' ' + synopsis(info) +
               QStringLiteral("\n\n") + details(info);
    }
    QString text = QStringLiteral("usage: ") + program +
                   QStringLiteral(" COMMAND [OPTION...]\n\n"
                                  "Installs the custom screens of the Copy Custom Data Utility "
                                  "into many practice\ndata sets at once, with a preview first "
                                  "and a way back after.\n\nCommands:\n");
    for (const CommandInfo& c : commandTable())
        text += QStringLiteral("  %1 %2\n").arg(c.name.toString(), -9).arg(c.oneLine.toString());
    text += QStringLiteral("  help      this text; 'help COMMAND' describes a command\n\n");
    for (const CommandInfo& c : commandTable())
        text += QStringLiteral("  ") + program + u' ' +
                synopsis(c).replace(u'\n', QStringLiteral("\n  ")) + u'\n';
    text += QStringLiteral("  ") + program + QStringLiteral(" --version\n");
    text += QStringLiteral(
        "\nThe report goes to standard output; steps, progress and the closing summary go\n"
        "to standard error.\n"
        "Exit status: 0 when every data set ended as asked (done or skipped), 1 when any\n"
        "failed or a named data set is not in MWDBLIST, 2 for a usage error.\n'");
    return text + program + QStringLiteral(" COMMAND --help' describes a command.\n");
}

QString tryHelpText(std::optional<Command> command) {
    const QString help =
        command ? program + u' ' + commandInfo(*command).name.toString() + QStringLiteral(" --help")
                : program + QStringLiteral(" --help");
    return QStringLiteral("Try '%1' for more information.\n").arg(help);
}

QString versionText() {
    return program + u' ' + QStringLiteral(COPYDATA_VERSION) + u'\n';
}
