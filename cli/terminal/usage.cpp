#include "cli/terminal/usage.h"

#include "cli/terminal/options.h"

namespace cli::terminal {

namespace {

const QString program = QStringLiteral("copy-custom-data-cli");

// "plan    --screen ...": the name, and the synopsis aligned after it.
QString synopsis(const CommandInfo& command) {
    return command.name.toString().leftJustified(7) + u' ' + command.synopsis.toString();
}

// The help of an option begins in this column, and no line of it goes on
// past the next: the help fits a terminal 80 columns wide.
constexpr qsizetype helpColumn = 17;
constexpr qsizetype lastColumn = 79;

// "-j, --jobs N", as git's help shows an option with a short form; "--root
// DIR" for one without.
QString label(const Option& option) {
    QString text =
        option.shortName ? QStringLiteral("-%1, ").arg(QChar(option.shortName)) : QString();
    text += option.name.toString();
    if (!option.value.isEmpty())
        text += u' ' + option.value.toString();
    return text;
}

// "  -j, --jobs N     N data sets at once ...": the label, then its help
// wrapped at the spaces, each line after the first under the first.
QString helpLine(const Option& option) {
    QString text = QStringLiteral("  ") + label(option);
    // A label too long for its column has its help begin below it.
    qsizetype lineStart = 0;
    if (text.size() < helpColumn) {
        text = text.leftJustified(helpColumn);
    } else {
        text += u'\n';
        lineStart = text.size();
        text += QString(helpColumn, u' ');
    }
    bool first = true;
    for (const QString& word : option.help.toString().split(u' ', Qt::SkipEmptyParts)) {
        if (!first && text.size() - lineStart + 1 + word.size() > lastColumn) {
            text += u'\n';
            lineStart = text.size();
            text += QString(helpColumn, u' ');
        } else if (!first) {
            text += u' ';
        }
        text += word;
        first = false;
    }
    return text + u'\n';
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

} // namespace cli::terminal
