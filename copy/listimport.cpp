#include "listimport.h"

#include <QFile>
#include <QRegularExpression>
#include <stdexcept>

namespace {
// The text from `from` up to the next `separator`, moving `from` past the
// separator and `skip` characters; empty when the separator is missing.
QString takeUntil(const QString& line, qsizetype& from, QLatin1String separator, int skip) {
    const qsizetype at = line.indexOf(separator, from);
    if (at < 0) {
        from = line.size();
        return {};
    }
    const QString part = line.mid(from, at - from);
    from = at + skip;
    return part;
}
} // namespace

QString convertFieldExportLine(const QString& line) {
    qsizetype pos = 1; // the opening quote of the name
    const QString name = takeUntil(line, pos, QLatin1String("\","), 3);
    const QString kind = takeUntil(line, pos, QLatin1String("\","), 2);
    QString length = takeUntil(line, pos, QLatin1String(","), 1);
    if (length.isEmpty())
        length = QStringLiteral("0");

    const QString prefix = name + QStringLiteral(" Alter Table MWCCD Add Column ") + name;
    const QString upper = kind.toUpper();
    if (upper == QLatin1String("ALPHANUMERIC"))
        return prefix + QStringLiteral(" Char(") + length + QLatin1Char(')');
    if (upper == QLatin1String("DATE"))
        return prefix + QStringLiteral(" Date");
    if (upper == QLatin1String("LOGICAL"))
        return prefix + QStringLiteral(" Logical");
    return line;
}

QStringList convertFieldExport(const QStringList& exportLines) {
    QStringList lines = exportLines;
    for (QString& line : lines)
        line = convertFieldExportLine(line);
    return lines;
}

QStringList readTextLines(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2")
                                     .arg(fileName, file.errorString())
                                     .toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Cannot read file \"%1\". %2")
                                     .arg(fileName, file.errorString())
                                     .toStdString());
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.isEmpty() && bytes.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}
