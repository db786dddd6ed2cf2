#pragma once

#include "engine/connection.h"
#include "engine/dataset.h"

#include <memory>
#include <QHash>
#include <QStringList>
#include <vector>

namespace engine {

// A table opened by name. Opening reads its structure; rows are read only
// when the cursor is used, so opening a large table is cheap.
class Table : public Dataset {
public:
    explicit Table(Connection& connection);

    // Refused while open. "MWCPD.ADT" names the same table as "MWCPD".
    void setTableName(const QString& name);
    QString tableName() const { return m_tableName; }

    QStringList columnNames() const; // of the open table, in order

    // Appends an empty row buffer; setValue() fills it, post() writes it.
    // post() names only the columns given a value, a null one included, so
    // a column never given one takes its default or the row id.
    void append();
    void post();
    void cancel();

    // While appending, the row buffer; right after post(), the posted row.
    QVariant value(int number) const override;
    void setValue(int number, const QVariant& value) override;

protected:
    void doOpen() override;
    void doClose() override;
    void fetchAll() const override;
    QString objectLabel() const override;

private:
    QString key() const;
    Statement& insertStatement(const QVector<int>& columns);

    QString m_tableName;
    bool m_appending = false;
    QVector<QVariant> m_buffer;
    QVector<bool> m_assigned;   // by setValue() since append()
    QVector<int> m_postColumns; // kept between posts, as the buffer is
    // Shown until the cursor moves, so a posted row's assigned key can be
    // read without reading the whole table. It is read back only when a
    // value is asked for: a copy that posts row after row never needs it.
    mutable std::optional<QVariant> m_postedRowId;
    mutable std::optional<Row> m_postedRow;
    const Row& postedRow() const;
    // Posting many rows would spend most of its time preparing the same
    // statements: they are kept while the table is open (it stays pinned
    // meanwhile). An insert names the columns given, so rows with empty
    // columns in different places need one each; the last few are kept.
    struct Insert {
        QVector<int> columns;
        std::unique_ptr<Statement> statement;
    };
    std::vector<Insert> m_inserts; // most recently made last
    mutable std::unique_ptr<Statement> m_readBack;
    // A table reopened after each schema change reads the same few declared
    // types again and again: each is interpreted once.
    QHash<QString, FieldInfo> m_declaredTypes;
};

} // namespace engine
