/*
 * Turns a line of the column list into a checked engine::TableColumn, and a column into the
 * statement that adds it. parseColumnLine() matches the whole line, asks isAllowedColumnName()
 * about the name and rebuilds the type, so only the name and the length are carried over.
 * shippedColumnList() supplies such lines from a resource.
 */
#include "copy/columnlist.h"

#include "engine/sqlquote.h"

#include <algorithm>
#include <QFile>
#include <QRegularExpression>

namespace copy {

bool isAllowedColumnName(const QString& name) {
    // A column named like the row id hides it: SQLite then reads the name as
    // the column, and the engine finds rows by their row id.
    static const QStringList rowIdNames{QStringLiteral("rowid"), QStringLiteral("oid"),
                                        QStringLiteral("_rowid_")};
    if (name.size() > maxColumnNameLength)
        return false;
    return std::none_of(rowIdNames.cbegin(), rowIdNames.cend(), [&](const QString& rowId) {
        return name.compare(rowId, Qt::CaseInsensitive) == 0;
    });
}

std::optional<engine::TableColumn> parseColumnLine(const QString& line) {
    static const QRegularExpression shape(
        QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*) Alter Table MWC[CP]D Add Column "
                       "([A-Za-z_][A-Za-z0-9_]*) (?:Char\\( *([0-9]{1,5}) *\\)|(Date)|(Logical))$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = shape.match(line);
    // The two names may differ in letter case; the first one's spelling is kept.
    if (!m.hasMatch() || m.captured(1).compare(m.captured(2), Qt::CaseInsensitive) != 0 ||
        !isAllowedColumnName(m.captured(2)))
        return std::nullopt;
    engine::TableColumn column{m.captured(1), {}};
    // The length is rebuilt through an int, which five digits fit: "CHAR( 010 )" becomes
    // "Char(10)".
    if (m.hasCaptured(3) && !m.captured(3).isEmpty())
        column.type = QStringLiteral("Char(%1)").arg(m.captured(3).toInt());
    else if (!m.captured(4).isEmpty())
        column.type = QStringLiteral("Date");
    else
        column.type = QStringLiteral("Logical");
    return column;
}

QString addColumnStatement(const QString& table, const engine::TableColumn& column) {
    // The type goes in unquoted, so it must be one of the forms parseColumnLine() builds.
    return QStringLiteral("Alter Table %1 Add Column %2 %3")
        .arg(engine::quoteIdentifier(table), engine::quoteIdentifier(column.name), column.type);
}

QStringList shippedColumnList() {
    QFile file(QStringLiteral(":/copy/columnlist.txt"));
    // Text mode turns "\r\n" into "\n"; a "\r" left on a line would fail the pattern.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace copy
