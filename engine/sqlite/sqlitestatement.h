#pragma once

#include "engine/statement.h"

#include <memory>
#include <QDateTime>
#include <QString>

struct sqlite3_stmt;

namespace engine {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const;
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A statement of SQLite: values in and out of its own storage classes, and
// its failures as EngineError naming the statement's label.
class SqliteStatement final : public Statement {
public:
    // label: what a failure names; empty for its tables.
    SqliteStatement(StatementHandle statement, QStringList tables, QString label);

    QStringList tables() const override { return m_tables; }
    int parameterCount() const override;
    QString parameterName(int index) const override;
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
    QVariant lastInsertId() const override;

private:
    StatementHandle m_statement;
    QStringList m_tables;
    QString m_label;
};

} // namespace engine
