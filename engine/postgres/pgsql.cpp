/*
 * Rewrites the program's SQL in one pass from left to right: strings, comments and punctuation are
 * copied, parameters numbered, and names looked up through the caller's resolver. The result
 * carries the parameter and table lists that belong to the new text. Column types are translated
 * both ways, towards the server when a table is created and back from the catalog's wording or a
 * result column's type number. Nothing here talks to the server.
 */
#include "engine/postgres/pgsql.h"

#include "engine/sqlquote.h"

#include <QRegularExpression>
#include <QSet>

namespace engine {

namespace {

// Words of the program's statements and of the types it writes: never read
// as a table or a column, even where one is named so.
const QSet<QString>& keywords() {
    // Built once, on the first call. The entries are lower case, so a word must be lowered before
    // the lookup.
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* word :
             {"add",       "all",       "alter",   "and",       "as",      "asc",       "begin",
              "between",   "bigint",    "boolean", "by",        "case",    "cast",      "char",
              "character", "column",    "commit",  "count",     "create",  "cross",     "date",
              "default",   "delete",    "desc",    "distinct",  "double",  "drop",      "else",
              "end",       "exclusive", "exists",  "false",     "from",    "generated", "group",
              "having",    "identity",  "if",      "in",        "index",   "inner",     "insert",
              "int",       "integer",   "into",    "is",        "join",    "key",       "left",
              "like",      "limit",     "lock",    "logical",   "max",     "min",       "mode",
              "not",       "now",       "nowait",  "null",      "numeric", "offset",    "on",
              "or",        "order",     "outer",   "precision", "primary", "real",      "returning",
              "right",     "rollback",  "row",     "select",    "set",     "share",     "smallint",
              "sum",       "table",     "text",    "then",      "time",    "timestamp", "true",
              "union",     "unique",    "update",  "using",     "values",  "varchar",   "varying",
              "when",      "where",     "with",    "without",   "zone",    "always",    "ctid"})
            set.insert(QLatin1String(word));
        return set;
    }();
    return words;
}

bool isWordStart(QChar c) {
    return c.isLetter() || c == u'_';
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

} // namespace

// Each branch must move i past what it has consumed. With schema sales, table Orders and column
// Id, "select id from orders where id = :n" becomes select "Id" from "sales"."Orders" where "Id" =
// $1, with n as the one parameter.
ServerSql translateSql(const QString& sql, const NameResolver& resolve, const QString& schema) {
    ServerSql out;
    QString text;
    text.reserve(sql.size() + 16);
    const QString qualifier = schema.isEmpty() ? QString() : quoteIdentifier(schema) + u'.';
    const auto addResolved = [&](const QString& name, bool isTable) {
        if (!isTable) {
            text += quoteIdentifier(name);
            return;
        }
        // A name the statement qualifies itself keeps its schema.
        qsizetype last = text.size() - 1;
        // Looks back in the output, past spaces: after "public." it ends in a dot, so no second
        // schema is put before the name.
        while (last >= 0 && text.at(last).isSpace())
            --last;
        const bool qualified = last >= 0 && text.at(last) == u'.';
        text += (qualified ? QString() : qualifier) + quoteIdentifier(name);
        if (!out.tables.contains(name))
            out.tables.append(name);
    };
    const auto useName = [&](const QString& word, bool quoted) {
        bool isTable = false;
        const QString name = resolve(word, &isTable);
        // An unknown name, such as an alias, passes through; a quoted one gets its quotes back,
        // since the server would otherwise fold its case.
        if (name.isEmpty()) {
            text += quoted ? quoteIdentifier(word) : word;
            return;
        }
        addResolved(name, isTable);
    };
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            // A string or a quoted name, its quote doubled inside.
            qsizetype j = i + 1;
            QString inner;
            while (j < n) {
                if (sql.at(j) == c) {
                    // Two quotes in a row stand for one: "a""b" is looked up as a"b. Otherwise the
                    // scan would end at the first of them.
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        inner += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                inner += sql.at(j++);
            }
            if (c == u'"')
                useName(inner, true);
            else
                text += sql.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            // A colon or a name within a comment must stay untouched. The line break is left for
            // the next turn of the loop.
            const qsizetype end = sql.indexOf(u'\n', i);
            text += sql.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? n : end;
        } else if (c == u':' && i + 1 < n && sql.at(i + 1) == u':') {
            // A cast is taken whole: if one colon were copied alone, the next turn would read the
            // rest of "::text" as a parameter named text.
            text += QLatin1String("::");
            i += 2;
        } else if (c == u':' && i + 1 < n && isWordStart(sql.at(i + 1))) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            // The number is the name's place in the list plus one, so ":a, :b, :a" gives $1, $2,
            // $1. Letter case counts here.
            qsizetype number = out.parameters.indexOf(name);
            if (number < 0) {
                out.parameters.append(name);
                number = out.parameters.size() - 1;
            }
            text += u'$' + QString::number(number + 1);
            i = j;
        } else if (isWordStart(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            const QString word = sql.mid(i, j - i);
            // A function's name, a keyword or a type stays as written.
            qsizetype k = j;
            while (k < n && sql.at(k).isSpace())
                ++k;
            bool isTable = false;
            // Keywords are not looked up, so a column called date is resolved only where the
            // statement quotes it.
            const QString name =
                keywords().contains(word.toLower()) ? QString() : resolve(word, &isTable);
            // A "(" after a column's name marks a function call; a table is still resolved, as in
            // "insert into orders (id)".
            if (name.isEmpty() || (!isTable && k < n && sql.at(k) == u'('))
                text += word;
            else
                addResolved(name, isTable);
            i = j;
        } else {
            text += c;
            ++i;
        }
    }
    out.text = text.toUtf8();
    return out;
}

// Compares a lowered copy with its spaces collapsed, so "CHAR ( 10 )" also gives varchar(10). A
// type without a case here, such as numeric(10,2), comes back exactly as passed in.
QString serverColumnType(const QString& productType) {
    const QString type = productType.simplified().toLower();
    static const QRegularExpression charType(QStringLiteral("^char\\s*\\(\\s*(\\d+)\\s*\\)$"));
    if (const auto match = charType.match(type); match.hasMatch())
        return QStringLiteral("varchar(%1)").arg(match.captured(1));
    if (type == u"char")
        return QStringLiteral("varchar(1)");
    if (type == u"logical")
        return QStringLiteral("boolean");
    if (type == u"timestamp")
        return QStringLiteral("timestamp(0)");
    if (type == u"double")
        return QStringLiteral("double precision");
    if (type == u"integer primary key" || type == u"autoinc")
        return QStringLiteral("integer generated by default as identity primary key");
    return productType;
}

namespace {

// The column's definition in the server's CREATE TABLE: its quoted name and
// the server's type; a lone Integer key an identity column, as the row id
// of a table file is assigned.
QString serverColumnDefinition(const TableColumn& column) {
    // A Char(10) key becomes varchar(10) primary key. A plain Integer key goes through the
    // product's key spelling instead, whose translation already holds the primary key clause.
    QString type = serverColumnType(column.type);
    if (column.primaryKey)
        type = column.type.simplified().compare(u"integer", Qt::CaseInsensitive) == 0
                   ? serverColumnType(QStringLiteral("Integer Primary Key"))
                   : type + QStringLiteral(" primary key");
    return quoteIdentifier(column.name) + u' ' + type;
}

} // namespace

QStringList createTableStatements(const QString& schema, const QString& name,
                                  const QList<TableColumn>& columns) {
    QStringList definitions;
    bool hasKey = false;
    for (const TableColumn& column : columns) {
        definitions.append(serverColumnDefinition(column));
        hasKey = hasKey || column.primaryKey;
    }
    const QString table = qualifiedName(schema, name);
    QStringList statements{
        QStringLiteral("CREATE TABLE %1 (%2)").arg(table, definitions.join(u", "))};
    // first() needs a column, hence the check for an empty list. The index comes second because
    // its table must exist when it runs; the server picks its name.
    if (!hasKey && !columns.isEmpty())
        statements.append(QStringLiteral("CREATE INDEX ON %1 (%2)")
                              .arg(table, quoteIdentifier(columns.first().name)));
    return statements;
}

// Expects the catalog's lower-case wording, compared exactly. Both character types become Char(n)
// when they state a length; without one they keep the server's name.
QString productColumnType(const QString& serverType) {
    static const QRegularExpression charType(
        QStringLiteral("^(?:character varying|character)\\((\\d+)\\)$"));
    if (const auto match = charType.match(serverType); match.hasMatch())
        return QStringLiteral("Char(%1)").arg(match.captured(1));
    if (serverType == u"boolean")
        return QStringLiteral("Logical");
    if (serverType == u"date")
        return QStringLiteral("Date");
    // Start and end are tested apart because a precision may stand between them, as in
    // "timestamp(0) without time zone".
    if (serverType.startsWith(u"timestamp") && serverType.endsWith(u"without time zone"))
        return QStringLiteral("Timestamp");
    if (serverType == u"integer")
        return QStringLiteral("Integer");
    if (serverType == u"double precision")
        return QStringLiteral("Double");
    return serverType;
}

QString productColumnType(unsigned typeOid, int typeModifier) {
    switch (typeOid) {
    case 1042: // bpchar
    case 1043: // varchar
        // The modifier of these types is the length plus 4, so 14 gives Char(10). A column with no
        // stated length has -1 and gets an empty name.
        return typeModifier >= 4 ? QStringLiteral("Char(%1)").arg(typeModifier - 4) : QString();
    case 16:
        return QStringLiteral("Logical");
    case 1082:
        return QStringLiteral("Date");
    case 1114:
        return QStringLiteral("Timestamp");
    case 23:
        return QStringLiteral("Integer");
    case 701:
        return QStringLiteral("Double");
    default:
        return {};
    }
}

} // namespace engine
