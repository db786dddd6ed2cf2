/*
 * Runs SQLite's quick_check on one attached table file and turns whatever isn't a plain "ok" into
 * an EngineError carrying the first finding.
 */
#include "tablecheck.h"

#include "connection.h"
#include "engineerror.h"
#include "query.h"
#include "sqlquote.h"

#include <sqlite3.h>

namespace practice {

void requireSoundTable(Connection& connection, const QString& table) {
    connection.ensureTable(table);
    Query check(connection);
    check.setSql({QStringLiteral("PRAGMA %1.quick_check").arg(quoteIdentifier(table))});
    check.open();
    // No result row gives an empty string, which is not "ok" and so counts as damage.
    QString result = check.eof() ? QString() : check.value(1).toString();
    // The first finding in an attached file follows a line naming the file.
    if (result.startsWith(QLatin1String("*** "))) {
        result = result.section(u'\n', 1, 1);
    }
    if (result != QLatin1String("ok")) {
        throw EngineError(QStringLiteral("The table file is damaged: ") + result, table,
                          SQLITE_CORRUPT);
    }
}

} // namespace practice
