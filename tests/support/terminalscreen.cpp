#include "tests/support/terminalscreen.h"

#include <locale.h>
#include <QRegularExpression>
#include <wchar.h>

Screen::Screen(const QByteArray& bytes, int width) {
    rows << QString();
    int col = 0;
    bool wrapped = false;
    const QString text = QString::fromUtf8(bytes);
    const auto place = [&](const QString& c) {
        const int w = displayWidth(c);
        // A character is never split: at width 10 and column 9, one that is two columns wide
        // starts a new row.
        if (col + w > width) {
            rows << QString();
            col = 0;
            wrapped = true;
        }
        QString& row = rows.last();
        // Cuts or pads the row to the cursor, so text written after "\r" drops what stood to its
        // right.
        row = row.leftJustified(col, u' ', true) + c;
        col += w;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (text.mid(i, 3) == QLatin1String("\x1b[K")) {
            rows.last() = rows.last().left(col);
            i += 2;
            // The live line is what follows up to the next "\r"; text
            // that ends its line is the report, written once it was taken away.
            const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")), i + 1);
            // With no line end left, end is -1 and nothing is recorded.
            if (end > i + 1 && text.at(end) == u'\r')
                redrawn << text.mid(i + 1, end - i - 1);
        } else if (c == u'\r') {
            // The flag lasts until "\n", so every further "\r" on a wrapped line counts again.
            if (wrapped)
                ++wrappedRedraws;
            col = 0;
        } else if (c == u'\n') {
            rows << QString();
            col = 0;
            wrapped = false;
        } else if (c.isHighSurrogate() && i + 1 < text.size()) {
            // Both halves of a surrogate pair go together, to be measured as one character.
            place(text.mid(i, 2));
            ++i;
        } else {
            place(QString(c));
        }
    }
    for (QString& row : rows)
        row = row.trimmed();
    rows.removeAll(QString());
}

int Screen::displayWidth(const QString& text) {
    // The C library's own answer, in a UTF-8 locale (whatever LANG the
    // tests run under), code point by code point as such a terminal places
    // them; never the program's.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (!utf8)
        qFatal("The tests need the C.UTF-8 locale to measure text on a terminal");
    const locale_t before = uselocale(utf8);
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        // One that wcwidth does not print still takes a cell (a box).
        const int w = wcwidth(static_cast<wchar_t>(c));
        width += w < 0 ? 1 : w;
    }
    uselocale(before);
    return width;
}
