#include "engine/postgres/pgbackend.h"

#include "engine/sqlquote.h"
#include "engine/tabledigest.h"

// A table's digest on the server, in the parts tabledigest.h lists, read
// inside the caller's transaction. What a restore puts back (the catalog's
// columns, indexes and checks; the rows) is read without the schema's name
// and the rows in an order of their own content, so that a table and its
// copy in a backup schema give the same parts exactly when they hold the
// same. What it meets and keeps (triggers, rules, policies, foreign keys,
// row-level security, the views that read the table) is the data set's,
// one part a name; a backup's copy holds none of it.

namespace engine {

QString PgBackend::tableDigest(const QString& key) {
    ensureTable(key);
    return digestOf(m_where.schema, m_catalog.realName(key));
}

QString PgBackend::digestOf(const QString& schema, const QString& table) {
    const QString relation = qualifiedName(schema, table);
    const QString sql = QStringLiteral(
        // definition
        "SELECT 'definition', md5(concat_ws(E'\\n', "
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
        "WHERE c.conrelid = $1::regclass AND c.contype = 'c') s))) "
        // rows
        "UNION ALL SELECT 'rows', (SELECT md5(coalesce(string_agg(h, '' ORDER BY h), '')) "
        "FROM (SELECT md5(t::text) AS h FROM %1 AS t) r) "
        // trigger/NAME, with whether it is enabled
        "UNION ALL SELECT 'trigger/' || g.tgname, md5(pg_catalog.pg_get_triggerdef(g.oid) || ' ' "
        "|| g.tgenabled::text) FROM pg_catalog.pg_trigger g WHERE g.tgrelid = $1::regclass "
        "AND NOT g.tgisinternal "
        // rule/NAME
        "UNION ALL SELECT 'rule/' || r.rulename, md5(pg_catalog.pg_get_ruledef(r.oid) || ' ' || "
        "r.ev_enabled::text) FROM pg_catalog.pg_rewrite r WHERE r.ev_class = $1::regclass "
        // policy/NAME
        "UNION ALL SELECT 'policy/' || p.polname, md5(concat_ws(' ', p.polcmd::text, "
        "p.polpermissive, "
        "p.polroles::text, pg_catalog.pg_get_expr(p.polqual, p.polrelid), "
        "pg_catalog.pg_get_expr(p.polwithcheck, p.polrelid))) FROM pg_catalog.pg_policy p "
        "WHERE p.polrelid = $1::regclass "
        // foreign key/NAME
        "UNION ALL SELECT 'foreign key/' || c.conname, md5(pg_catalog.pg_get_constraintdef(c.oid)) "
        "FROM pg_catalog.pg_constraint c WHERE c.conrelid = $1::regclass AND c.contype = 'f' "
        // row security
        "UNION ALL SELECT 'row security', md5(c.relrowsecurity::text || ' ' || "
        "c.relforcerowsecurity::text) "
        "FROM pg_catalog.pg_class c WHERE c.oid = $1::regclass "
        // view/SCHEMA.NAME, of any schema, that reads the table
        "UNION ALL SELECT DISTINCT 'view/' || n.nspname || '.' || v.relname, "
        "md5(pg_catalog.pg_get_viewdef(v.oid)) FROM pg_catalog.pg_depend d "
        "JOIN pg_catalog.pg_rewrite r ON r.oid = d.objid "
        "JOIN pg_catalog.pg_class v ON v.oid = r.ev_class "
        "JOIN pg_catalog.pg_namespace n ON n.oid = v.relnamespace "
        "WHERE d.classid = 'pg_catalog.pg_rewrite'::regclass "
        "AND d.refclassid = 'pg_catalog.pg_class'::regclass AND d.refobjid = $1::regclass "
        "AND v.oid <> $1::regclass");
    TableDigest digest;
    for (const QStringList& part : serverRows(sql.arg(relation), {relation}, table))
        digest.parts.insert(part.value(0), part.value(1));
    return digest.text();
}

} // namespace engine
