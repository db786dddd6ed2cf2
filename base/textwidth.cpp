#include "base/textwidth.h"

#include <algorithm>
#include <locale.h>
#include <QList>
#include <QStringView>
#include <QTextBoundaryFinder>
#include <wchar.h>

namespace base {

namespace {

// wcwidth answers for the calling thread's locale: for as long as this
// lives, the thread's is a UTF-8 one. uselocale changes the calling thread's
// alone, so the workers that redraw the progress line never meet.
class Utf8Characters {
public:
    Utf8Characters() : m_before(s_utf8 ? ::uselocale(s_utf8) : locale_t(nullptr)) {}
    ~Utf8Characters() {
        if (s_utf8)
            ::uselocale(m_before);
    }
    Utf8Characters(const Utf8Characters&) = delete;
    Utf8Characters& operator=(const Utf8Characters&) = delete;

    // The columns of code point C: what wcwidth says, one for a code point it
    // does not print (a terminal shows something there, if only a box).
    static int columns(char32_t c) {
        const int width = ::wcwidth(static_cast<wchar_t>(c));
        return width < 0 ? 1 : width;
    }

private:
    // glibc has C.UTF-8 built in from 2.35; without any UTF-8 locale every
    // code point beyond ASCII would be one column.
    static inline const locale_t s_utf8 = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (const locale_t locale = ::newlocale(LC_CTYPE_MASK, name, locale_t(nullptr)))
                return locale;
        }
        return locale_t(nullptr);
    }();
    locale_t m_before;
};

int clusterWidth(QStringView cluster) {
    int width = 0;
    bool picture = false;
    for (const char32_t c : cluster.toUcs4()) {
        width += Utf8Characters::columns(c);
        picture = picture || c == 0xfe0f;
    }
    return picture ? std::max(width, 2) : width;
}

// Calls TAKE with each grapheme cluster of TEXT in turn, until it returns false.
template <typename Take> void forEachCluster(const QString& text, Take take) {
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = clusters.toNextBoundary(); end > start; end = clusters.toNextBoundary()) {
        if (!take(QStringView(text).mid(start, end - start)))
            return;
        start = end;
    }
}

} // namespace

int displayWidth(const QString& text) {
    const Utf8Characters utf8;
    int width = 0;
    forEachCluster(text, [&](QStringView cluster) {
        width += clusterWidth(cluster);
        return true;
    });
    return width;
}

QString elided(const QString& text, int width) {
    if (displayWidth(text) <= width)
        return text;
    if (width <= 0)
        return {};
    const Utf8Characters utf8;
    QString cut;
    int used = 0;
    forEachCluster(text, [&](QStringView cluster) {
        const int w = clusterWidth(cluster);
        if (used + w > width - 1)
            return false;
        cut += cluster;
        used += w;
        return true;
    });
    return cut + QChar(0x2026);
}

} // namespace base
