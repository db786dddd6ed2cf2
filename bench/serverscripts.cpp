/*
 * Builds SQL text for psql and runs nothing itself. columnsScript opens a transaction that
 * screenScript commits, so the two belong in one session, in that order, for the same schema.
 * cloneSchemaScript is a complete transaction of its own. Names are quoted as identifiers and text
 * values as literals before they are put into the statements.
 */
#include "bench/serverscripts.h"

#include "bench/fixtures.h"

#include "base/product.h"
#include "copy/columnlist.h"
#include "demo/practicedemo.h"
#include "engine/postgres/pgsql.h"
#include "engine/sqlquote.h"

#include <QStringList>

namespace bench {

namespace {

using engine::quoteIdentifier;

// Doubles single quotes, so it's becomes 'it''s'. Backslashes stay as they are, which relies on
// standard_conforming_strings being on, PostgreSQL's default.
QString literal(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return u'\'' + quoted + u'\'';
}

QString table(const QString& schema, const QString& name) {
    return engine::qualifiedName(schema, name);
}

} // namespace

QString startScript(const QString& schema) {
    return QStringLiteral("SET search_path TO %1;\n").arg(engine::quoteIdentifier(schema));
}

QString columnsScript(const QString& schema) {
    QStringList clauses;
    for (const QString& line : copy::shippedColumnList()) {
        if (const auto column = copy::parseColumnLine(line))
            clauses.append(QStringLiteral("  ADD COLUMN %1 %2")
                               .arg(engine::quoteIdentifier(column->name),
                                    engine::serverColumnType(column->type)));
    }
    return QStringLiteral("BEGIN;\nALTER TABLE %1\n%2;\n")
        .arg(table(schema, base::product::caseCustomData), clauses.join(QStringLiteral(",\n")));
}

QString screenScript(const QString& schema) {
    QStringList columns;
    for (const QString& name : demo::layoutColumnNames())
        columns.append(engine::quoteIdentifier(name));
    // Relies on the layout listing the screen's number first. Taking it out leaves the columns
    // that are copied unchanged, while the number is filled in separately.
    const QString screenId = columns.takeFirst();
    const QString headers = table(schema, QStringLiteral("MWSCR"));
    const QString details = table(schema, QStringLiteral("MWSCD"));
    // Finds the header by description and type, so the statements below never need to know the
    // number the server gave it.
    const QString header = QStringLiteral("FROM %1 WHERE \"Description\" = %2 AND "
                                          "\"Screen Type\" = %3")
                               .arg(headers, literal(benchScreen.description))
                               .arg(int(benchScreenType));
    // This mode lets readers go on but holds off other writers until the commit, so no other
    // session can add the same header between the NOT EXISTS test and the insert.
    QString sql =
        QStringLiteral("LOCK TABLE %1, %2 IN SHARE ROW EXCLUSIVE MODE;\n").arg(headers, details);
    sql +=
        QStringLiteral("INSERT INTO %1 (\"Description\", \"Screen Type\", "
                       "\"Screen Version\", \"Width\", \"Height\", \"Show\", \"Date Modified\")\n"
                       "  SELECT %2, %3, 1, 832, 789, true, localtimestamp(0)\n"
                       "  WHERE NOT EXISTS (SELECT 1 %4);\n")
            .arg(headers, literal(benchScreen.description))
            .arg(int(benchScreenType))
            .arg(header);
    // Clears the rows of an earlier copy, so that running the script again replaces them instead
    // of doubling them.
    sql += QStringLiteral("DELETE FROM %1 WHERE %2 = (SELECT %2 %3);\n")
               .arg(details, screenId, header);
    // The rows are picked by the master's screen number but stored under the header's own: if the
    // master has 12 and the header 57, rows marked 12 arrive as 57.
    sql += QStringLiteral("INSERT INTO %1 (%2, %3)\n"
                          "  SELECT (SELECT %2 %4), %3\n"
                          "  FROM %5 WHERE %2 = %6 ORDER BY ctid;\n")
               .arg(details, screenId, columns.join(QStringLiteral(", ")), header,
                    table(base::product::masterFolderName, QStringLiteral("MWSCD")))
               .arg(benchScreen.masterScreenId);
    sql += QStringLiteral("COMMIT;\n");
    return sql;
}

QString cloneSchemaScript(const QString& from, const QString& to) {
    return QStringLiteral(
               "BEGIN;\n"
               "CREATE SCHEMA %1;\n"
               "DO $clone$\n"
               "DECLARE t record;\n"
               "BEGIN\n"
               "  FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = %2 LOOP\n"
               "    EXECUTE format('CREATE TABLE %I.%I (LIKE %I.%I INCLUDING ALL)', %3, "
               "t.tablename, %2, t.tablename);\n"
               "    EXECUTE format('INSERT INTO %I.%I OVERRIDING SYSTEM VALUE SELECT * FROM "
               "%I.%I', %3, t.tablename, %2, t.tablename);\n"
               "  END LOOP;\n"
               "  FOR t IN SELECT table_name, column_name FROM information_schema.columns\n"
               "           WHERE table_schema = %3 AND is_identity = 'YES' LOOP\n"
               "    EXECUTE format('SELECT setval(pg_get_serial_sequence(%L, %L), "
               "(SELECT coalesce(max(%I), 0) + 1 FROM %I.%I), false)', "
               "format('%I.%I', %3, t.table_name), t.column_name, t.column_name, %3, "
               "t.table_name);\n"
               "  END LOOP;\n"
               "END\n"
               "$clone$;\n"
               "COMMIT;\n")
        .arg(engine::quoteIdentifier(to), literal(from), literal(to));
}

} // namespace bench
