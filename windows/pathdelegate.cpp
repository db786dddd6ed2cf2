/*
 * Shortens a path to a pixel width and paints the result in a grid cell. paint() gets its string
 * from shownText(), which measures the room the style leaves for text and has elidedPath() cut to
 * it. The model's value stays whole.
 */
#include "windows/pathdelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace windows {

namespace {

bool isSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

} // namespace

QString elidedPath(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // The last part, with the separator before it and any after it.
    qsizetype end = text.size();
    while (end > 0 && isSeparator(text.at(end - 1)))
        --end;
    qsizetype start = end;
    while (start > 0 && !isSeparator(text.at(start - 1)))
        --start;
    // For "C:/data/NORTH/", end is 13 and start 8, giving head "C:/data" and tail "/NORTH/". A
    // bare name or "/name" has no head to shorten and gets the middle cut.
    if (start > 1 && start < end) {
        const QString tail = text.mid(start - 1);
        const QString head = text.left(start - 1);
        // Negative when the tail alone is wider than the cell; the test below then fails.
        const int room = width - metrics.horizontalAdvance(tail);
        // At least the first character of the head before the ellipsis.
        if (room >= metrics.horizontalAdvance(head.left(1) + QChar(0x2026)))
            return metrics.elidedText(head, Qt::ElideRight, room) + tail;
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

QString PathDelegate::shownText(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = item.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The style draws the text inside its rectangle, less a margin on each
    // side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // Measured on the filled item, since an icon or check box narrows the text rectangle.
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    return elidedPath(item.text, item.fontMetrics, text.width() - 2 * margin);
}

void PathDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Must follow initStyleOption(), which sets the text to the full value.
    item.text = shownText(option, index);
    const QWidget* widget = item.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
}

} // namespace windows
