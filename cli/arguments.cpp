/*
 * Turns the command line into checked Arguments, or into an error with the usage text that fits
 * it. parseArguments first settles the command, then walks the options, keeping names aside as
 * positionals, and last checks what the command requires, since options and names may come in any
 * order. Nothing is read from disk or server here, so a name that matches no data set is not
 * noticed at this stage. The help texts and the table of known options are separate and have to be
 * changed together.
 */
#include "arguments.h"

#include <QHash>

namespace {

using Command = Arguments::Command;

const QString program = QStringLiteral("copy-custom-data-cli");

// Command names match in their exact letter case, unlike the values of --screen and --type; "List"
// gives nullopt.
std::optional<Command> commandNamed(const QString& name) {
    static const QHash<QString, Command> commands{{QStringLiteral("list"), Command::List},
                                                  {QStringLiteral("plan"), Command::Plan},
                                                  {QStringLiteral("apply"), Command::Apply},
                                                  {QStringLiteral("restore"), Command::Restore}};
    const auto it = commands.constFind(name);
    return it == commands.cend() ? std::nullopt : std::optional<Command>(*it);
}

// Continuation lines carry their own indent, and usageText shifts the whole block when it lists
// all commands. A new command needs a case here and in details(), else its help is empty.
QString synopsis(Command command) {
    switch (command) {
    case Command::List:
        return program + QStringLiteral(" list    [--root DIR] [--json]");
    case Command::Plan:
        return program + QStringLiteral(" plan    --screen ub|ambulance --type patient|case\n"
                                        "             (--all | NAME...) [--root DIR] [--json]");
    case Command::Apply:
        return program + QStringLiteral(" apply   --screen ub|ambulance --type patient|case\n"
                                        "             (--all | NAME...) [--replace] [--no-backup]\n"
                                        "             [--root DIR] [--json]");
    case Command::Restore:
        return program + QStringLiteral(" restore BACKUP_FOLDER [--force] [--json]");
    }
    return {};
}

// The shared option texts are put together per command. Restore spells out its own, because the
// common block offers --root, which restore does not accept.
QString details(Command command) {
    const QString common = QStringLiteral(
        "  --root DIR   the root data folder (default: the product's registry entry)\n"
        "  --json       one JSON document on standard output\n"
        "  --help       this text\n");
    const QString choice = QStringLiteral(
        "  --screen S   ub (Institutional UB) or ambulance\n"
        "  --type T     patient (MWCPD) or case (MWCCD)\n"
        "  --all        every data set of MWDBLIST\n"
        "  NAME...      data sets by \"Dataset Name\", in any letter case ('--' ends the\n"
        "               options, for names that begin with '-')\n");
    switch (command) {
    case Command::List:
        return QStringLiteral("Lists every data set: its folder, whether a data dictionary "
                              "gathers it, and\nwhich of the two screens it holds.\n\n") +
               common;
    case Command::Plan:
        return QStringLiteral("Shows what apply would do to each data set, writing nothing.\n\n") +
               choice + common;
    case Command::Apply:
        return QStringLiteral("Copies the screen into each data set in turn, as the window's "
                              "Copy does, after\na backup into <data folder>/Backup.\n\n") +
               choice +
               QStringLiteral("  --replace    replace a screen the data set already holds "
                              "(else it is skipped)\n"
                              "  --no-backup  take no backup first\n") +
               common;
    case Command::Restore:
        return QStringLiteral("Puts a backup taken by apply back where it came from, all of it "
                              "or nothing,\nwhile its tables are as the Copy left them.\n\n"
                              "  --force      restore tables changed since the Copy too, after "
                              "a backup of\n               the data set as it is now\n"
                              "  --json       one JSON document on standard output\n"
                              "  --help       this text\n");
    }
    return {};
}

// Leaves parsed.arguments unset, which is how a caller tells a usage error from a usable result.
// With no command known, the usage covers all of them.
ParsedArguments failure(const QString& error, std::optional<Command> command) {
    ParsedArguments parsed;
    parsed.error = error;
    parsed.usage = usageText(command);
    return parsed;
}

} // namespace

QString usageText(std::optional<Command> command) {
    if (command)
        return QStringLiteral("usage: ") + synopsis(*command) + QStringLiteral("\n\n") +
               details(*command);
    QString text = QStringLiteral("usage:\n");
    // Each line break inside a synopsis gets two more spaces, so that the continuation lines stay
    // aligned under the indented first line.
    for (Command c : {Command::List, Command::Plan, Command::Apply, Command::Restore})
        text += QStringLiteral("  ") + QString(synopsis(c)).replace(u'\n', QStringLiteral("\n  ")) +
                u'\n';
    text += QStringLiteral("\nExit status: 0 when every data set ended as asked (done or "
                           "skipped), 1 when any\nfailed, 2 for a usage error.\n'") +
            program + QStringLiteral(" COMMAND --help' describes a command.\n");
    return text;
}

ParsedArguments parseArguments(const QStringList& args) {
    if (args.isEmpty())
        return failure(QStringLiteral("no command given"), std::nullopt);
    // Help for the whole program counts just as the first argument, and whatever follows it is
    // ignored. The result has neither arguments nor an error, so topLevelHelp must be looked at
    // before a missing arguments value is taken for a failure.
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        ParsedArguments parsed;
        parsed.topLevelHelp = true;
        parsed.usage = usageText();
        return parsed;
    }
    const std::optional<Command> command = commandNamed(args.first());
    if (!command)
        return failure(QStringLiteral("unknown command '%1'").arg(args.first()), std::nullopt);

    Arguments a;
    a.command = *command;
    // Plan and apply share the choice of screen and data sets, and with it the checks at the end.
    const bool choosesScreen = a.command == Command::Plan || a.command == Command::Apply;
    QString screen;
    QString type;
    QStringList positional;
    QStringList seen;
    bool optionsEnded = false;
    for (int i = 1; i < args.size(); ++i) {
        QString arg = args.at(i);
        // A lone "-" is a name, not an option. After "--" everything is a name, so "plan --
        // -north" asks for the data set "-north".
        if (optionsEnded || !arg.startsWith(u'-') || arg == QLatin1String("-")) {
            positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString value;
        bool inlineValue = false;
        // Splits at the first '=', so "--root=/a=b" gives the value "/a=b". The flag is kept apart
        // from the value because "--root=" has an empty value, yet must not take the next argument
        // as one.
        if (const qsizetype eq = arg.indexOf(u'='); eq > 0) {
            value = arg.mid(eq + 1);
            arg.truncate(eq);
            inlineValue = true;
        }
        const bool takesValue = arg == QLatin1String("--root") ||
                                arg == QLatin1String("--screen") || arg == QLatin1String("--type");
        // What is allowed depends on the command: --force with plan is as unknown as a misspelt
        // option. The test comes before any value is taken, so the error names the option itself.
        const bool known =
            arg == QLatin1String("--help") || arg == QLatin1String("-h") ||
            arg == QLatin1String("--json") ||
            (arg == QLatin1String("--root") && a.command != Command::Restore) ||
            (choosesScreen && (arg == QLatin1String("--screen") || arg == QLatin1String("--type") ||
                               arg == QLatin1String("--all"))) ||
            (a.command == Command::Apply &&
             (arg == QLatin1String("--replace") || arg == QLatin1String("--no-backup"))) ||
            (a.command == Command::Restore && arg == QLatin1String("--force"));
        if (!known)
            return failure(QStringLiteral("unknown option '%1'").arg(arg), a.command);
        // The '=' part is already cut off, so "--root=a --root b" is caught as a repeat. The short
        // and the long form of help are different strings and may stand together.
        if (seen.contains(arg))
            return failure(QStringLiteral("option '%1' given twice").arg(arg), a.command);
        seen << arg;
        if (takesValue && !inlineValue) {
            if (i + 1 >= args.size())
                return failure(QStringLiteral("option '%1' needs a value").arg(arg), a.command);
            // The next argument is the value whatever it looks like, and the step of i keeps it
            // from being read again. "--screen --all" thus sets the screen to "--all", which the
            // check of the screen's value below turns down.
            value = args.at(++i);
        } else if (!takesValue && inlineValue) {
            // A switch with a value is refused, not quietly accepted: "--json=false" would
            // otherwise turn JSON on.
            return failure(QStringLiteral("option '%1' takes no value").arg(arg), a.command);
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            a.help = true;
        else if (arg == QLatin1String("--json"))
            a.json = true;
        else if (arg == QLatin1String("--root"))
            a.root = value;
        else if (arg == QLatin1String("--screen"))
            screen = value;
        else if (arg == QLatin1String("--type"))
            type = value;
        else if (arg == QLatin1String("--all"))
            a.all = true;
        else if (arg == QLatin1String("--replace"))
            a.replace = true;
        else if (arg == QLatin1String("--no-backup"))
            a.noBackup = true;
        else if (arg == QLatin1String("--force"))
            a.force = true;
    }
    // Comes before the checks for required options and names, so "apply --help" works alone.
    // Errors found in the loop still win, as they have returned by now.
    if (a.help) {
        ParsedArguments parsed;
        parsed.arguments = a;
        parsed.usage = usageText(a.command);
        return parsed;
    }
    if (a.command == Command::List && !positional.isEmpty())
        return failure(QStringLiteral("list takes no data set names ('%1')").arg(positional[0]),
                       a.command);
    // Exactly one folder: a path with spaces left unquoted arrives as several arguments and is
    // refused with their number.
    if (a.command == Command::Restore) {
        if (positional.size() != 1)
            return failure(positional.isEmpty()
                               ? QStringLiteral("no backup folder given")
                               : QStringLiteral("restore takes one backup folder, not %1")
                                     .arg(positional.size()),
                           a.command);
        a.backupFolder = positional.first();
    }
    if (choosesScreen) {
        // An empty value, as from "--screen=", is reported like a missing option.
        if (screen.isEmpty())
            return failure(QStringLiteral("--screen is required"), a.command);
        if (screen.compare(QLatin1String("ub"), Qt::CaseInsensitive) == 0)
            a.screen.screen = product::institutionalUb;
        else if (screen.compare(QLatin1String("ambulance"), Qt::CaseInsensitive) == 0)
            a.screen.screen = product::ambulance;
        else
            return failure(QStringLiteral("--screen must be ub or ambulance, not '%1'").arg(screen),
                           a.command);
        if (type.isEmpty())
            return failure(QStringLiteral("--type is required"), a.command);
        if (type.compare(QLatin1String("patient"), Qt::CaseInsensitive) == 0)
            a.screen.screenType = product::ScreenType::Patient;
        else if (type.compare(QLatin1String("case"), Qt::CaseInsensitive) == 0)
            a.screen.screenType = product::ScreenType::Case;
        else
            return failure(QStringLiteral("--type must be patient or case, not '%1'").arg(type),
                           a.command);
        // Exactly one of --all and names must be given. Without the second check a forgotten name
        // would reach the command as an empty choice.
        if (a.all && !positional.isEmpty())
            return failure(QStringLiteral("give either --all or data set names, not both"),
                           a.command);
        if (!a.all && positional.isEmpty())
            return failure(QStringLiteral("name the data sets, or give --all"), a.command);
        // The names go on in the order given, repeats included; they are looked up once the data
        // set list has been read.
        a.names = positional;
    }
    ParsedArguments parsed;
    parsed.arguments = a;
    return parsed;
}
