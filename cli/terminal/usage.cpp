#include "usage.h"

#include "options.h"

namespace {

const QString program = QStringLiteral("copy-custom-data-cli");

// "plan    --screen ...": the name, and the synopsis aligned after it.
QString synopsis(const CommandInfo& command) {
    return command.name.toString().leftJustified(7) + u' ' + command.synopsis.toString();
}

// "  --root DIR   the root data folder ...": its help continued below itself,
// and begun below a label too long for its column.
QString helpLine(const Option& option) {
    constexpr int labelWidth = 12;
    const QString indent(labelWidth + 3, u' ');
    const QString label = option.value.isEmpty()
                              ? option.name.toString()
                              : option.name.toString() + u' ' + option.value.toString();
    const QString help = option.help.toString().replace(u'\n', u'\n' + indent) + u'\n';
    if (label.size() > labelWidth)
        return QStringLiteral("  ") + label + u'\n' + indent + help;
    return QStringLiteral("  %1 ").arg(label, -labelWidth) + help;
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
        "failed or was not begun or a named data set is not in MWDBLIST, 2 for a usage\n"
        "error.\n'");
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
