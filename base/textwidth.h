#pragma once

#include <QString>

namespace base {

// The columns text takes on a terminal, as wcwidth(3) counts them in a UTF-8
// locale (C.UTF-8, whatever the user's LANG says), grapheme cluster by
// cluster (Unicode's, as QTextBoundaryFinder finds them). A cluster takes
// its code points' columns added up: a combining mark, a joiner or a
// variation selector none, an East Asian wide character or an emoji two, a
// code point wcwidth does not know one. One that asks for an emoji's picture
// (U+FE0F: "❤️") takes at least two, as a terminal that honours it draws it.
// An emoji sequence joined by U+200D ("👩‍💻") counts each of its emoji, as
// a terminal that goes by wcwidth draws them: one that joins them into one
// picture takes fewer columns, never more, so a line measured here never
// wraps.
int displayWidth(const QString& text);

// TEXT cut to at most WIDTH columns, with "…" where it was cut, never inside
// a grapheme cluster (a letter keeps its marks, an emoji sequence stays whole
// or goes).
QString elided(const QString& text, int width);

} // namespace base
