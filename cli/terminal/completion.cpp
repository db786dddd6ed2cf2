#include "cli/terminal/completion.h"

#include "cli/terminal/options.h"

#include <algorithm>

namespace cli::terminal {

namespace {

// A word as the shell will hand it to the program: its quotes and
// backslashes taken away. A quote still open (the word being typed) ends
// with the word.
QString unquoted(const QString& word) {
    QString text;
    QChar quote;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        if (quote == u'\'') {
            if (c == u'\'')
                quote = QChar();
            else
                text += c;
        } else if (c == u'\\' && i + 1 < word.size() &&
                   (quote.isNull() || QStringView(u"\"\\$`").contains(word.at(i + 1)))) {
            text += word.at(++i);
        } else if (quote == u'"') {
            if (c == u'"')
                quote = QChar();
            else
                text += c;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else {
            text += c;
        }
    }
    return text;
}

// A word of '=' and ':' alone: where bash broke one word in pieces.
bool isBreak(const QString& word) {
    return !word.isEmpty() &&
           std::all_of(word.begin(), word.end(), [](QChar c) { return c == u'=' || c == u':'; });
}

// The words as typed, those bash split at '=' or ':' joined again
// ("--root", "=", "x" is "--root=x"). *lead is what the shell does not
// replace of the last one: all of it before its last piece.
QStringList joined(const QStringList& words, QString* lead) {
    QStringList typed;
    lead->clear();
    bool glue = false;
    for (const QString& word : words) {
        const bool breaks = isBreak(word);
        if ((breaks || glue) && !typed.isEmpty()) {
            *lead = typed.last();
            typed.last() += word;
        } else {
            lead->clear();
            typed << word;
        }
        glue = breaks;
    }
    // The cursor right after a break: the shell replaces nothing of it.
    if (!words.isEmpty() && isBreak(words.last()))
        *lead = typed.last();
    return typed;
}

QStringList beginningWith(const QString& typed, const QStringList& candidates) {
    QStringList found;
    for (const QString& candidate : candidates) {
        if (candidate.startsWith(typed))
            found << candidate;
    }
    return found;
}

Completion words(const QString& typed, const QStringList& candidates) {
    Completion c;
    c.typed = typed;
    c.words = beginningWith(typed, candidates);
    return c;
}

// The values of OPTION that begin with TYPED.
Completion valueOf(const Option& option, const QString& typed) {
    if (option.folder) {
        Completion c;
        c.kind = Completion::Kind::Folders;
        c.typed = typed;
        return c;
    }
    return words(typed, option.choices.toString().split(u' ', Qt::SkipEmptyParts));
}

// The options COMMAND takes that its help shows, less those given.
QStringList optionNames(Command command, const QList<const Option*>& given) {
    QStringList names;
    for (const Option& option : optionTable()) {
        if (option.take && !option.help.isEmpty() && hasCommand(option.commands, command) &&
            !given.contains(&option))
            names << option.name.toString();
    }
    return names;
}

} // namespace

Completion completion(const QStringList& args) {
    QString lead;
    const QStringList typedWords = joined(args, &lead);
    QStringList line;
    for (const QString& word : typedWords)
        line << unquoted(word);
    const QString current = line.isEmpty() ? QString() : line.takeLast();
    const auto withLead = [&lead](Completion c) {
        c.lead = unquoted(lead);
        return c;
    };

    // The command, or what stands in its place.
    if (line.isEmpty()) {
        QStringList first;
        if (current.startsWith(u'-')) {
            for (const Option& option : optionTable()) {
                if (option.take && option.beforeCommand)
                    first << option.name.toString();
            }
        } else {
            first = commandNames();
        }
        return words(current, first);
    }
    if (line.first() == u"help")
        return line.size() == 1 ? completion({current}) : Completion{};
    const CommandInfo* command = commandNamed(line.first());
    if (!command)
        return {};

    // What the words after the command gave, as the parser reads them.
    QList<const Option*> given;
    const Option* awaiting = nullptr; // the option whose value comes next
    Completion names;
    names.kind = Completion::Kind::DataSetNames;
    bool all = false;
    bool optionsEnded = false;
    int operands = 0;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QString& word = line.at(i);
        if (awaiting) {
            if (awaiting->folder) {
                names.root = word;
                names.rootGiven = true;
            }
            awaiting = nullptr;
            continue;
        }
        if (optionsEnded || !word.startsWith(u'-') || word == u"-") {
            names.given << word;
            ++operands;
            continue;
        }
        if (word == u"--") {
            optionsEnded = true;
            continue;
        }
        const qsizetype eq = word.indexOf(u'=');
        const Option* option = optionNamed(eq > 0 ? word.left(eq) : word, command->command);
        const bool shortJoined = !option && !word.startsWith(u"--") && word.size() > 2;
        if (shortJoined)
            option = optionNamed(word.left(2), command->command); // "-j4"
        if (!option)
            continue;
        given << option;
        all = all || option->name == u"--all";
        if (option->folder && eq > 0) {
            names.root = word.mid(eq + 1);
            names.rootGiven = true;
        }
        if (!option->value.isEmpty() && eq < 0 && !shortJoined)
            awaiting = option;
    }

    // The word at the cursor: a value, an option, or an operand.
    if (awaiting)
        return withLead(valueOf(*awaiting, current));
    if (!optionsEnded && current.startsWith(u"--") && current.contains(u'=')) {
        const qsizetype eq = current.indexOf(u'=');
        const Option* option = optionNamed(current.left(eq), command->command);
        // The shell replaces what follows the '='.
        return option && !option->value.isEmpty() ? valueOf(*option, current.mid(eq + 1))
                                                  : Completion{};
    }
    if (!optionsEnded && current.startsWith(u'-'))
        return words(current, optionNames(command->command, given));
    switch (command->operands) {
    case Operands::None:
        return {};
    case Operands::BackupFolder: {
        if (operands > 0)
            return {};
        Completion folders;
        folders.kind = Completion::Kind::BackupFolders;
        folders.typed = current;
        return withLead(folders);
    }
    case Operands::DataSetNames:
        break;
    }
    if (all)
        return {};
    names.typed = current;
    return withLead(names);
}

QString completionText(const Completion& c, const QStringList& found) {
    QString text;
    QStringList candidates;
    switch (c.kind) {
    case Completion::Kind::Words:
        text = QStringLiteral("words\n");
        candidates = c.words;
        break;
    case Completion::Kind::DataSetNames:
    case Completion::Kind::Folders:
    case Completion::Kind::BackupFolders:
        text = c.kind == Completion::Kind::DataSetNames
                   ? QStringLiteral("names\n")
                   : QStringLiteral("folders\t") + c.typed + u'\n';
        for (const QString& candidate : found) {
            const bool given = std::any_of(c.given.begin(), c.given.end(), [&](const QString& g) {
                return g.compare(candidate, Qt::CaseInsensitive) == 0;
            });
            // A name that would break the line apart, or steer the terminal
            // that lists it (MWDBLIST is anyone's to write), is never offered.
            const bool plain = std::none_of(candidate.begin(), candidate.end(), [](QChar ch) {
                return ch.category() == QChar::Other_Control;
            });
            if (!given && plain && candidate.startsWith(c.typed, Qt::CaseInsensitive) &&
                !candidates.contains(candidate))
                candidates << candidate.mid(c.lead.size());
        }
        break;
    }
    for (const QString& candidate : std::as_const(candidates))
        text += candidate + u'\n';
    return text;
}

} // namespace cli::terminal
