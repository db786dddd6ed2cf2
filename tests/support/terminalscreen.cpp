/*
 * Replays output bytes as a terminal of the given width would draw them, so that tests can look at
 * rows. One pass over the text keeps the cursor column and whether the current line has wrapped,
 * and measures each character with displayWidth. Blank rows are dropped at the end, so an index
 * into rows is not a screen line number.
 */
#include "terminalscreen.h"

#include <QRegularExpression>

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
    int width = 0;
    for (const char32_t c : text.toUcs4()) {
        // "A" followed by U+4E2D takes 1 + 2 = 3 columns.
        const bool wide = (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf) ||
                          (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xff00 && c <= 0xff60);
        width += wide ? 2 : 1;
    }
    return width;
}
