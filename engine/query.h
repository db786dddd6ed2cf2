#pragma once

#include "engine/dataset.h"

#include <QMap>
#include <QStringList>

namespace engine {

// A statement with named parameters (":desc"). open() runs a statement that
// returns rows and reads them all; execSql() runs one that returns none.
class Query : public Dataset {
public:
    explicit Query(Connection& connection);

    // The statement text, line by line; lines are joined with line breaks.
    void clearSql();
    void addSql(const QString& line);
    void setSql(const QStringList& lines);
    QString sqlText() const { return m_lines.join(QLatin1Char('\n')); }

    // Values survive close/open; a text replacement keeps those still named.
    void setParam(const QString& name, const QVariant& value);

    void execSql();
    int rowsAffected() const { return m_rowsAffected; }

protected:
    void doOpen() override;
    void doClose() override;
    void fetchAll() const override {}
    QString objectLabel() const override;

private:
    void bindParams(Statement& statement) const;
    void replaceText(const QStringList& lines);

    QStringList m_lines;
    QMap<QString, QVariant> m_params;
    int m_rowsAffected = 0;
};

} // namespace engine
