#pragma once

#include "engine/postgres/pgcatalog.h"
#include "engine/postgres/pgexec.h"
#include "engine/statement.h"

namespace engine {

// A value as the server is sent it: text of no stated type, so that the
// server reads it as the column or the comparison needs ("1" into a boolean
// as into an integer, as the product's engine converts); NULL as a null
// QByteArray.
QByteArray serverValueText(const QVariant& value);

// A statement of the server. It runs on its first step and the rows it
// returns are read from its result; an insert returns, hidden, the ctid of
// the row it made, which is the row's identifier while no one changes it.
class PgStatement final : public Statement {
public:
    // Runs on conn; a schema change it makes is told to catalog. Both
    // outlive the statement.
    PgStatement(pg_conn* conn, PgCatalog& catalog, QByteArray sql, QStringList parameters,
                QStringList tables, QString label, bool returnsRowId);

    QStringList tables() const override { return m_tables; }
    int parameterCount() const override { return int(m_parameters.size()); }
    QString parameterName(int index) const override { return m_parameters.value(index - 1); }
    void bind(int index, const QVariant& value) override;
    void clearBindings() override;
    bool step() override;
    void reset() noexcept override;
    int columnCount() const override;
    QString columnName(int column) const override;
    QString declaredType(int column) const override;
    QVariant value(int column) const override;
    bool isReadOnly() const override;
    qint64 rowsChanged() const override;
    QVariant lastInsertId() const override { return m_rowId; }

private:
    pg_conn* m_conn;
    PgCatalog& m_catalog;
    QByteArray m_sql;
    QStringList m_parameters;
    QStringList m_tables;
    QString m_label;
    bool m_returnsRowId;
    QList<QByteArray> m_values;
    PgResult m_result;
    int m_row = -1;
    int m_rows = 0;
    QVariant m_rowId;
};

} // namespace engine
