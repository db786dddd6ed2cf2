#pragma once

#include <QString>

namespace engine {

// The one way an identifier enters SQL text: double-quoted, inner quotes
// doubled. Values are never spliced in; they are bound.
inline QString quoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A table (or other name) of a schema, or of an attached database, as SQL
// names it: "schema"."name".
inline QString qualifiedName(const QString& schema, const QString& name) {
    return quoteIdentifier(schema) + QLatin1Char('.') + quoteIdentifier(name);
}

} // namespace engine
