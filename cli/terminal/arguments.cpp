/*
 * Turns the words of the command line into one of four results: checked arguments, a usage error
 * with a hint, a help text, or a request for the version. The first word is settled on its own; a
 * loop then gathers options and operands as raw text, and only after it are values and
 * combinations checked, since they depend on the whole line. The value checkers return an empty
 * string for success and otherwise the message to show. Parsing stops at the first problem found,
 * so one error is reported at a time.
 */
#include "arguments.h"

#include "usage.h"

namespace {

using Command = Arguments::Command;

// The command picks the help the hint points to; std::nullopt serves errors met before a command
// is known.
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

bool isHelp(const QString& arg) {
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// Each takes its option's value into the arguments, or says what is wrong with it.
QString screenOf(const QString& value, ScreenChoice& choice) {
    // Empty covers both an option left out and one given as "--screen=", because the caller passes
    // its untouched string when the option was absent.
    if (value.isEmpty())
        return QStringLiteral("--screen is required");
    if (value.compare(QLatin1String("ub"), Qt::CaseInsensitive) == 0)
        choice.screen = product::institutionalUb;
    else if (value.compare(QLatin1String("ambulance"), Qt::CaseInsensitive) == 0)
        choice.screen = product::ambulance;
    else
        return QStringLiteral("--screen must be ub or ambulance, not '%1'").arg(value);
    return {};
}

QString typeOf(const QString& value, ScreenChoice& choice) {
    if (value.isEmpty())
        return QStringLiteral("--type is required");
    if (value.compare(QLatin1String("patient"), Qt::CaseInsensitive) == 0)
        choice.screenType = product::ScreenType::Patient;
    else if (value.compare(QLatin1String("case"), Qt::CaseInsensitive) == 0)
        choice.screenType = product::ScreenType::Case;
    else
        return QStringLiteral("--type must be patient or case, not '%1'").arg(value);
    return {};
}

// Writes jobs only once the number has passed, so a refused value leaves it unset. toInt clears ok
// for empty text, trailing letters and numbers too large for an int: "4x", "0" and "257" are
// refused, "1" and "256" taken.
QString jobsOf(const QString& value, std::optional<int>& jobs) {
    bool ok = false;
    const int n = value.toInt(&ok);
    // The typed value is filled in last, so a "%1" or "%2" inside it is not taken for a place
    // marker.
    if (!ok || n < 1 || n > maxJobs)
        return QStringLiteral("--jobs must be a number from 1 to %1, not '%2'")
            .arg(maxJobs)
            .arg(value);
    jobs = n;
    return {};
}

} // namespace

ParsedArguments parseArguments(const QStringList& args) {
    if (args.isEmpty())
        return failure(QStringLiteral("no command given"), std::nullopt);
    // Only the first word counts here, so "--json list" fails as an unknown command: options go
    // after the command.
    if (isHelp(args.first()))
        return help(std::nullopt);
    if (args.first() == QLatin1String("--version"))
        return version();
    if (args.first() == QLatin1String("help")) {
        // "help help" describes help, as the program's own help does.
        if (args.size() == 1 || (args.size() == 2 && args.at(1) == QLatin1String("help")))
            return help(std::nullopt);
        const std::optional<Command> described = commandNamed(args.at(1));
        if (!described)
            return failure(QStringLiteral("no command named '%1'").arg(args.at(1)), std::nullopt);
        // The word "help" itself is not counted: "help plan apply" reports 2.
        if (args.size() > 2)
            return failure(QStringLiteral("help takes one command, not %1").arg(args.size() - 1),
                           std::nullopt);
        return help(described);
    }
    const std::optional<Command> command = commandNamed(args.first());
    if (!command)
        return failure(QStringLiteral("unknown command '%1'").arg(args.first()), std::nullopt);

    Arguments a;
    a.command = *command;
    // These two groups decide both which options are known in the loop and which checks run after
    // it. Backups names data sets but chooses no screen.
    const bool choosesScreen = a.command == Command::Plan || a.command == Command::Apply;
    const bool namesDataSets = choosesScreen || a.command == Command::Backups;
    QString screen;
    QString type;
    QString jobs;
    QStringList positional;
    // Option names with any "=value" cut off, so "--root=a --root b" counts as given twice.
    QStringList seen;
    bool optionsEnded = false;
    bool wantsHelp = false;
    bool wantsVersion = false;
    for (int i = 1; i < args.size(); ++i) {
        QString arg = args.at(i);
        // A lone "-" is an operand, and so is everything after "--", which lets a name that begins
        // with a dash be given.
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
        // Splits at the first '=' only: "--root=a=b" gives the value "a=b". The name must be cut
        // before the comparisons below, which match it whole.
        if (const qsizetype eq = arg.indexOf(u'='); eq > 0) {
            value = arg.mid(eq + 1);
            arg.truncate(eq);
            inlineValue = true;
        }
        const bool takesValue = arg == QLatin1String("--root") ||
                                arg == QLatin1String("--screen") ||
                                arg == QLatin1String("--type") || arg == QLatin1String("--jobs");
        // An option that belongs to another command is as unknown as a misspelt one: "list
        // --replace" is refused.
        const bool known =
            isHelp(arg) || arg == QLatin1String("--version") || arg == QLatin1String("--json") ||
            (arg == QLatin1String("--root") && a.command != Command::Restore) ||
            (choosesScreen && (arg == QLatin1String("--screen") || arg == QLatin1String("--type") ||
                               arg == QLatin1String("--jobs"))) ||
            (namesDataSets && arg == QLatin1String("--all")) ||
            (a.command == Command::Apply &&
             (arg == QLatin1String("--replace") || arg == QLatin1String("--no-backup"))) ||
            (a.command == Command::Restore &&
             (arg == QLatin1String("--force") || arg == QLatin1String("--with-later")));
        if (!known)
            return failure(QStringLiteral("unknown option '%1'").arg(arg), a.command);
        if (seen.contains(arg))
            return failure(QStringLiteral("option '%1' given twice").arg(arg), a.command);
        seen << arg;
        // The next word is the value whatever it looks like, even with a leading dash. Advancing i
        // keeps the loop from reading it again as an option or operand.
        if (takesValue && !inlineValue) {
            if (i + 1 >= args.size())
                return failure(QStringLiteral("option '%1' needs a value").arg(arg), a.command);
            value = args.at(++i);
        } else if (!takesValue && inlineValue) {
            return failure(QStringLiteral("option '%1' takes no value").arg(arg), a.command);
        }
        // Help and version are only noted here, so a bad option later on the line is still
        // reported instead of them.
        if (isHelp(arg))
            wantsHelp = true;
        else if (arg == QLatin1String("--version"))
            wantsVersion = true;
        else if (arg == QLatin1String("--json"))
            a.json = true;
        else if (arg == QLatin1String("--root")) {
            a.root = value;
            a.rootGiven = true;
        } else if (arg == QLatin1String("--screen"))
            screen = value;
        else if (arg == QLatin1String("--type"))
            type = value;
        else if (arg == QLatin1String("--jobs"))
            jobs = value;
        else if (arg == QLatin1String("--all"))
            a.all = true;
        else if (arg == QLatin1String("--replace"))
            a.replace = true;
        else if (arg == QLatin1String("--no-backup"))
            a.noBackup = true;
        else if (arg == QLatin1String("--force"))
            a.force = true;
        else if (arg == QLatin1String("--with-later"))
            a.withLater = true;
    }
    // Comes before the operand and required-option checks, so "apply --help" works without a
    // screen, a type or names. Help wins when both were asked for.
    if (wantsHelp)
        return help(a.command);
    if (wantsVersion)
        return version();
    if (a.command == Command::List && !positional.isEmpty())
        return failure(QStringLiteral("list takes no data set names ('%1')").arg(positional[0]),
                       a.command);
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
        // The list is built before the loop looks at it, so all the checkers run and the order
        // decides which problem is told: with nothing given, the screen's. jobsOf runs only when
        // the option was seen, as it refuses empty text; "--jobs=" is therefore an error, while no
        // option leaves a.jobs unset.
        for (const QString& problem :
             {screenOf(screen, a.screen), typeOf(type, a.screen),
              seen.contains(QStringLiteral("--jobs")) ? jobsOf(jobs, a.jobs) : QString()}) {
            if (!problem.isEmpty())
                return failure(problem, a.command);
        }
    }
    // Exactly one of --all and names must be given, so forgetting the names never means every data
    // set. Names are passed on in the order typed, repeats included.
    if (namesDataSets) {
        if (a.all && !positional.isEmpty())
            return failure(QStringLiteral("give either --all or data set names, not both"),
                           a.command);
        if (!a.all && positional.isEmpty())
            return failure(QStringLiteral("name the data sets, or give --all"), a.command);
        a.names = positional;
    }
    ParsedArguments parsed;
    parsed.arguments = a;
    return parsed;
}
