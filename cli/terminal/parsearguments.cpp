#include "cli/terminal/parsearguments.h"

#include "cli/terminal/closestnames.h"
#include "cli/terminal/options.h"
#include "cli/terminal/usage.h"

#include <QHash>

namespace cli::terminal {

namespace {

QString withoutDashes(QStringView word) {
    while (word.startsWith(u'-'))
        word = word.mid(1);
    return word.toString();
}

// "; did you mean 'apply'?", as git asks it: the names closest to GIVEN,
// each compared without its dashes ("-all" is '--all'); nothing when none
// is close. Two letters suggest only the names they begin ("--al" is
// '--all'), since a letter off would be too many ("-qv" is no '--quiet'),
// and one letter nothing.
QString suggestion(QStringView given, const QStringList& names) {
    const QString word = withoutDashes(given);
    if (word.size() < 2)
        return {};
    QStringList bare;
    for (const QString& name : names)
        bare << withoutDashes(name);
    QStringList quoted;
    for (const QString& close : closestNames(word, bare)) {
        if (word.size() < 3 && !close.startsWith(word, Qt::CaseInsensitive))
            continue;
        quoted << u'\'' + names.at(bare.indexOf(close)) + u'\'';
    }
    if (quoted.isEmpty())
        return {};
    return QStringLiteral("; did you mean ") + orList(quoted) + u'?';
}

// What an option that COMMAND does not take may have meant: the command
// that does what another tool's option asks, else the closest of its own.
QString unknownOption(const QString& given, Command command) {
    QString text = QStringLiteral("unknown option '%1'").arg(given);
    for (const OptionHint& hint : optionHints()) {
        if (hint.name == given)
            return text + QStringLiteral("; ") + hint.hint.toString();
    }
    QStringList names;
    for (const Option& option : optionTable()) {
        if (option.take && hasCommand(option.commands, command))
            names << option.name.toString();
    }
    return text + suggestion(given, names);
}

ParsedArguments failure(const QString& error, std::optional<Command> command) {
    ParsedArguments parsed;
    parsed.error = error;
    parsed.hint = tryHelpText(command);
    return parsed;
}

ParsedArguments help(std::optional<Command> command) {
    ParsedArguments parsed;
    parsed.help = usageText(command);
    return parsed;
}

ParsedArguments version() {
    ParsedArguments parsed;
    parsed.version = true;
    return parsed;
}

// What follows the options, checked as the command takes it.
QString takeOperands(const CommandInfo& command, const QStringList& operands, Arguments& a) {
    const QString name = command.name.toString();
    switch (command.operands) {
    case Operands::None:
        if (!operands.isEmpty())
            return QStringLiteral("%1 takes no data set names ('%2')").arg(name, operands.first());
        return {};
    case Operands::BackupFolder:
        if (!a.run.isEmpty()) {
            if (!operands.isEmpty())
                return QStringLiteral("give either --run or a backup folder, not both");
            if (a.withLater)
                return QStringLiteral("--with-later goes with a backup folder, not with --run");
            return {};
        }
        if (a.jobs || a.rootGiven)
            return QStringLiteral("%1 goes with --run, not with a backup folder")
                .arg(a.jobs ? QStringLiteral("--jobs") : QStringLiteral("--root"));
        if (operands.size() != 1)
            return operands.isEmpty() ? QStringLiteral("no backup folder given")
                                      : QStringLiteral("%1 takes one backup folder, not %2")
                                            .arg(name)
                                            .arg(operands.size());
        a.backupFolder = operands.first();
        return {};
    case Operands::DataSetNames:
        break;
    }
    if (a.all && !operands.isEmpty())
        return QStringLiteral("give either --all or data set names, not both");
    if (!a.all && operands.isEmpty())
        return QStringLiteral("name the data sets, or give --all");
    a.names = operands;
    return {};
}

} // namespace

ParsedArguments parseArguments(const QStringList& args) {
    if (args.isEmpty())
        return failure(QStringLiteral("no command given"), std::nullopt);
    if (args.first() == QLatin1String("--complete")) {
        ParsedArguments parsed;
        parsed.completing = args.mid(1);
        return parsed;
    }
    // Before a command: the help or the version, and nothing else is read.
    if (const Option* option = optionNamed(args.first(), std::nullopt)) {
        Asked asked;
        option->take(asked, {});
        return asked.help ? help(std::nullopt) : version();
    }
    if (args.first() == QLatin1String("help")) {
        // "help help" describes help, as the program's own help does.
        if (args.size() == 1 || (args.size() == 2 && args.at(1) == QLatin1String("help")))
            return help(std::nullopt);
        const CommandInfo* described = commandNamed(args.at(1));
        if (!described)
            return failure(QStringLiteral("no command named '%1'").arg(args.at(1)) +
                               suggestion(args.at(1), commandNames()),
                           std::nullopt);
        if (args.size() > 2)
            return failure(QStringLiteral("help takes one command, not %1").arg(args.size() - 1),
                           std::nullopt);
        return help(described->command);
    }
    const CommandInfo* command = commandNamed(args.first());
    if (!command)
        return failure(QStringLiteral("unknown command '%1'").arg(args.first()) +
                           suggestion(args.first(), commandNames()),
                       std::nullopt);

    // Each option as given, its value not yet looked at.
    QHash<const Option*, QString> given;
    QStringList seen; // as spelt: "-h --help" asks for the help once each way
    QStringList operands;
    bool optionsEnded = false;
    for (int i = 1; i < args.size(); ++i) {
        QString arg = args.at(i);
        if (optionsEnded || !arg.startsWith(u'-') || arg == QLatin1String("-")) {
            operands << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString value;
        bool inlineValue = false;
        if (const qsizetype eq = arg.indexOf(u'='); eq > 0) {
            value = arg.mid(eq + 1);
            arg.truncate(eq);
            inlineValue = true;
        }
        const Option* option = optionNamed(arg, command->command);
        // A short form with its value joined to it, as getopt reads it: "-j4".
        if (!option && !inlineValue && !arg.startsWith(QLatin1String("--")) && arg.size() > 2) {
            const Option* joined = optionNamed(arg.left(2), command->command);
            if (joined && !joined->value.isEmpty()) {
                option = joined;
                value = arg.mid(2);
                arg.truncate(2);
                inlineValue = true;
            }
        }
        if (!option)
            return failure(unknownOption(arg, command->command), command->command);
        const bool takesValue = !option->value.isEmpty();
        // Twice as spelt ("-h --help" asks for the help once each way), or a
        // value given twice whatever the spelling: which one would count?
        if (seen.contains(arg) || (takesValue && given.contains(option)))
            return failure(QStringLiteral("option '%1' given twice").arg(arg), command->command);
        seen << arg;
        if (takesValue && !inlineValue) {
            if (i + 1 >= args.size())
                return failure(QStringLiteral("option '%1' needs a value").arg(arg),
                               command->command);
            value = args.at(++i);
        } else if (!takesValue && inlineValue) {
            return failure(QStringLiteral("option '%1' takes no value").arg(arg), command->command);
        }
        given.insert(option, value);
    }

    // The values taken in the order of the table; the help and the version
    // win over whatever is wrong with them.
    Asked asked;
    asked.arguments.command = command->command;
    QString problem;
    for (const Option& option : optionTable()) {
        if (!hasCommand(option.commands, command->command))
            continue;
        const auto value = given.constFind(&option);
        QString wrong;
        if (option.required && (value == given.constEnd() || value->isEmpty()))
            wrong = QStringLiteral("%1 is required").arg(option.name);
        else if (value != given.constEnd())
            wrong = option.take(asked, *value);
        if (problem.isEmpty())
            problem = wrong;
    }
    if (asked.help)
        return help(command->command);
    if (asked.version)
        return version();
    if (problem.isEmpty() && asked.arguments.quiet && asked.arguments.verbose)
        problem = QStringLiteral("give either --quiet or --verbose, not both");
    if (problem.isEmpty())
        problem = takeOperands(*command, operands, asked.arguments);
    if (!problem.isEmpty())
        return failure(problem, command->command);
    ParsedArguments parsed;
    parsed.arguments = asked.arguments;
    return parsed;
}

} // namespace cli::terminal
