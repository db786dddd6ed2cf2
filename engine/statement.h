#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace engine {

// Date-times are stored as text in this one form on every back end: Now()
// writes it and bound values use it, so the two compare.
QString timestampText(const QDateTime& when);

using Row = QVector<QVariant>;
using Rows = QVector<Row>;

// One prepared statement of a back end, owned through a std::unique_ptr and
// never copied. Values are carried as QVariant holding the engine's own
// storage (qint64, double, QString, QByteArray or null), so a copy is
// lossless. Columns are 0-based, parameters 1-based.
class Statement {
public:
    virtual ~Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The tables the statement uses, as found when it was prepared.
    virtual QStringList tables() const = 0;

    // A named parameter's name without its ':'; empty for a positional one.
    virtual int parameterCount() const = 0;
    virtual QString parameterName(int index) const = 0;
    virtual void bind(int index, const QVariant& value) = 0;
    virtual void clearBindings() = 0;

    // Runs to the next row: true for a row, false when done. A failure names
    // the statement's tables; a table busy past the timeout is "locked".
    virtual bool step() = 0;
    // Ready to run again, its values still bound.
    virtual void reset() noexcept = 0;

    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    // A column read straight from a table has one; an expression has none.
    virtual QString declaredType(int column) const = 0;
    virtual QVariant value(int column) const = 0;

    virtual bool isReadOnly() const = 0;
    // Rows changed by the last run; the row id the last insert assigned.
    virtual qint64 rowsChanged() const = 0;
    virtual QVariant lastInsertId() const = 0;

    // The row reader every statement of the engine is read with.
    void bindAll(const QVariantList& values);
    Row row() const; // the current row, every column
    Rows readAll();  // steps to the end

protected:
    Statement() = default;
};

} // namespace engine
