/*
 * Runs a statement on its first step and then hands out rows from the result held in memory.
 * Values become text when bound, go to the server with the SQL on that step, and are read back by
 * column type. Until reset() drops the result, further steps just move the row position, so new
 * bindings count from the next run on.
 */
#include "engine/postgres/pgstatement.h"

#include "engine/engineerror.h"
#include "engine/postgres/pgsql.h"

#include <libpq-fe.h>

namespace engine {

namespace {

// Type OIDs of the server's catalog.
constexpr Oid boolOid = 16;
constexpr Oid byteaOid = 17;
constexpr Oid int8Oid = 20;
constexpr Oid int2Oid = 21;
constexpr Oid int4Oid = 23;
constexpr Oid oidOid = 26;
constexpr Oid float4Oid = 700;
constexpr Oid float8Oid = 701;
constexpr Oid numericOid = 1700;

} // namespace

QByteArray serverValueText(const QVariant& value) {
    // In Qt 6 a QVariant holding a null QString is not itself null, so it goes out as empty text
    // rather than NULL.
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits are enough to bring any finite double back unchanged.
        return QByteArray::number(value.toDouble(), 'g', 17);
    case QMetaType::QByteArray:
        return "\\x" + value.toByteArray().toHex();
    case QMetaType::QDateTime:
        return timestampText(value.toDateTime()).toUtf8();
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    default: {
        QByteArray text = value.toString().toUtf8();
        // Empty text is a value, not NULL.
        return text.isNull() ? QByteArray("") : text;
    }
    }
}

// m_values takes its size from the member, since the argument has been moved from by then. Its
// null entries make an unbound parameter NULL.
PgStatement::PgStatement(pg_conn* conn, PgCatalog& catalog, QByteArray sql, QStringList parameters,
                         QStringList tables, QString label, bool returnsRowId)
    : m_conn(conn), m_catalog(catalog), m_sql(std::move(sql)), m_parameters(std::move(parameters)),
      m_tables(std::move(tables)), m_label(std::move(label)), m_returnsRowId(returnsRowId),
      m_values(m_parameters.size()) {}

void PgStatement::bind(int index, const QVariant& value) {
    if (index < 1 || index > m_values.size())
        throw EngineError(QStringLiteral("There is no parameter number %1.").arg(index), m_label);
    m_values[index - 1] = serverValueText(value);
}

void PgStatement::clearBindings() {
    for (QByteArray& value : m_values)
        value = QByteArray();
}

bool PgStatement::step() {
    if (!m_result) {
        m_result = pgExec(m_conn, m_sql, m_values, m_label);
        m_row = -1;
        m_rows = PQntuples(m_result.get());
        // The new row's ctid is set aside and the row count put to 0, so the caller sees no rows:
        // the first step already returns false.
        if (m_returnsRowId) {
            m_rowId = m_rows > 0 ? QVariant(QString::fromUtf8(PQgetvalue(m_result.get(), 0, 0)))
                                 : QVariant();
            m_rows = 0;
        }
        m_catalog.forgetAfter(m_result.get(), m_sql);
    }
    // Stops one past the end: two rows give true, true, then false however often it is called.
    if (m_row < m_rows)
        ++m_row;
    return m_row < m_rows;
}

// The bound values and the last row id stay, so the next step runs the statement again with the
// same values.
void PgStatement::reset() noexcept {
    m_result.reset();
    m_row = -1;
    m_rows = 0;
}

int PgStatement::columnCount() const {
    return m_result && !m_returnsRowId ? PQnfields(m_result.get()) : 0;
}

QString PgStatement::columnName(int column) const {
    return QString::fromUtf8(PQfname(m_result.get(), column));
}

QString PgStatement::declaredType(int column) const {
    return productColumnType(PQftype(m_result.get(), column), PQfmod(m_result.get(), column));
}

QVariant PgStatement::value(int column) const {
    const PGresult* result = m_result.get();
    // Before the first step, past the last row and for NULL, the answer is an invalid QVariant.
    if (!result || m_row < 0 || m_row >= m_rows || PQgetisnull(result, m_row, column))
        return {};
    const char* text = PQgetvalue(result, m_row, column);
    switch (PQftype(result, column)) {
    case boolOid:
        // As the product's logical values read on files: 1 or 0.
        return QVariant(qint64(*text == 't' ? 1 : 0));
    case int2Oid:
    case int4Oid:
    case int8Oid:
    case oidOid:
        return QVariant(QByteArray(text).toLongLong());
    case float4Oid:
    case float8Oid:
    case numericOid:
        return QVariant(QByteArray(text).toDouble());
    case byteaOid: {
        size_t length = 0;
        unsigned char* bytes =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
        // Copied by length, as the bytes may hold zeros, and before libpq's buffer is freed.
        const QByteArray value(reinterpret_cast<const char*>(bytes), qsizetype(length));
        PQfreemem(bytes);
        return value;
    }
    default:
        return QString::fromUtf8(text, PQgetlength(result, m_row, column));
    }
}

bool PgStatement::isReadOnly() const {
    // Six bytes hold "select" whole; "WITH t AS" gives "with t", hence the comparison of its
    // start.
    const QByteArray start = m_sql.trimmed().left(6).toLower();
    return start == "select" || start.startsWith("with");
}

qint64 PgStatement::rowsChanged() const {
    // libpq gives the count as text, empty for a command such as CREATE TABLE, which reads as 0.
    return m_result ? QByteArray(PQcmdTuples(m_result.get())).toLongLong() : 0;
}

} // namespace engine
