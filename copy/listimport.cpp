#include "copy/listimport.h"

#include "base/product.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <QRegularExpression>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace copy {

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

[[noreturn]] void cannotRead(const QString& fileName, const QString& why) {
    throw std::runtime_error(
        QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, why).toStdString());
}

// The file is opened without waiting (opening a FIFO would wait for a writer)
// and checked as opened, so nothing can be swapped in between check and read.
QByteArray readExportFile(const QString& fileName) {
    const int fd =
        ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2")
                                     .arg(fileName, qt_error_string(errno))
                                     .toStdString());
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        cannotRead(fileName, file.errorString());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        cannotRead(fileName, qt_error_string(errno));
    if (!S_ISREG(info.st_mode))
        cannotRead(fileName, QStringLiteral("It is not a regular file."));
    const QString tooLarge = QStringLiteral("It is larger than a field export can be (%1 MB).")
                                 .arg(maxExportBytes / (1024 * 1024));
    if (info.st_size > maxExportBytes)
        cannotRead(fileName, tooLarge);
    // One byte more than allowed tells a file that grew since fstat.
    const QByteArray bytes = file.read(maxExportBytes + 1);
    if (file.error() != QFileDevice::NoError)
        cannotRead(fileName, file.errorString());
    if (bytes.size() > maxExportBytes)
        cannotRead(fileName, tooLarge);
    return bytes;
}
} // namespace

QString convertFieldExportLine(const QString& line) {
    qsizetype pos = 1; // the opening quote of the name
    const QString name = takeUntil(line, pos, QLatin1String("\","), 3);
    const QString kind = takeUntil(line, pos, QLatin1String("\","), 2);
    QString length = takeUntil(line, pos, QLatin1String(","), 1);
    if (length.isEmpty())
        length = QStringLiteral("0");

    const QString prefix = name + QStringLiteral(" Alter Table ") + base::product::caseCustomData +
                           QStringLiteral(" Add Column ") + name;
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
    const QByteArray bytes = readExportFile(fileName);
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.isEmpty() && bytes.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

} // namespace copy
