#pragma once
// The cell of pop-up menu rows: one line of text, indented by 10 points and
// centred vertically in the row whatever the row's height.

#include <QRectF>
#include <QStyledItemDelegate>

class ZQTextFieldCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text's rectangle in bounds, from the style's own text rectangle and
    // the height of the text.
    static QRectF titleRectForBounds(const QRectF& bounds, const QRectF& platformTitleRect, qreal textHeight);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
