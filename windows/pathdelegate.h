#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

namespace windows {

// The text of a path cut to WIDTH pixels in the middle, so that its last
// part (".../medisoft/BROOKSIDE", the part that tells one data set from the
// next) stays whole where it fits; otherwise cut in the middle as a whole.
// The text itself when it fits.
QString elidedPath(const QString& text, const QFontMetrics& metrics, int width);

// Draws a grid's paths elided by elidedPath(); the whole value is the
// cell's tooltip.
class PathDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The text the cell shows, as drawn in OPTION's rectangle.
    QString shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace windows
