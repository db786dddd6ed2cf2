#include "pgbackend.h"

#include "sqlquote.h"

// A table's digest on the server: its catalog's columns, indexes and checks,
// and its rows, read inside the caller's transaction. The definitions are
// read without their schema's name and the rows in an order of their own
// content, so that a table and its copy in a backup schema give the same
// digest exactly when they hold the same.

namespace practice {

QString PgBackend::tableDigest(const QString& key) {
    ensureTable(key);
    return digestOf(m_where.schema, m_catalog.realName(key));
}

QString PgBackend::digestOf(const QString& schema, const QString& table) {
    const QString relation = quoteIdentifier(schema) + u'.' + quoteIdentifier(table);
    const QString sql = QStringLiteral(
        "SELECT md5(concat_ws(E'\\n', "
        "(SELECT string_agg(format('%s %s %s %s %s', quote_ident(a.attname), "
        "pg_catalog.format_type(a.atttypid, a.atttypmod), a.attnotnull, a.attidentity, "
        "coalesce(pg_catalog.pg_get_expr(d.adbin, d.adrelid), '')), E'\\n' ORDER BY a.attnum) "
        "FROM pg_catalog.pg_attribute a LEFT JOIN pg_catalog.pg_attrdef d "
        "ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
        "WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND NOT a.attisdropped), "
        "(SELECT string_agg(x, E'\\n' ORDER BY x) FROM (SELECT i.indisprimary || ' ' || "
        "i.indisunique || ' ' || substring(pg_catalog.pg_get_indexdef(i.indexrelid) "
        "FROM ' USING .*$') AS x FROM pg_catalog.pg_index i WHERE i.indrelid = $1::regclass) s), "
        "(SELECT string_agg(x, E'\\n' ORDER BY x) FROM (SELECT "
        "pg_catalog.pg_get_constraintdef(c.oid) AS x FROM pg_catalog.pg_constraint c "
        "WHERE c.conrelid = $1::regclass AND c.contype = 'c') s), "
        "(SELECT md5(coalesce(string_agg(h, '' ORDER BY h), '')) "
        "FROM (SELECT md5(t::text) AS h FROM %1 AS t) r)))");
    const QList<QStringList> rows = serverRows(sql.arg(relation), {relation}, table);
    return rows.value(0).value(0);
}

} // namespace practice
