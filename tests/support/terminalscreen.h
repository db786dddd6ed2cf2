#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a terminal WIDTH columns wide shows after the bytes a program wrote
// to it: its rows, and each redraw ("\r") of a line that had wrapped first,
// which leaves the line's first part behind on the row above.
struct Screen {
    QStringList rows;
    int wrappedRedraws = 0;
    QStringList redrawn; // the text of each line drawn after "\r\x1b[K"

    Screen(const QByteArray& bytes, int width);

    // Columns a text takes on a terminal that places each code point by
    // wcwidth(3), as xterm does.
    static int displayWidth(const QString& text);
};
