#include "app/editor/ZQTextFieldCell.h"

#include <QApplication>
#include <QPainter>

QRectF ZQTextFieldCell::titleRectForBounds(const QRectF& bounds, const QRectF& platformTitleRect, qreal textHeight)
{
    QRectF title = platformTitleRect;
    title.moveLeft(title.x() + 10);
    title.moveTop(bounds.y() + (bounds.height() - textHeight) / 2);
    return title;
}

void ZQTextFieldCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The row's background and selection as the style draws them; the text ours.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
    const QRectF platformTitle = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    const QRectF title = titleRectForBounds(cell.rect, platformTitle, cell.fontMetrics.height());
    painter->save();
    painter->setFont(cell.font);
    // Selected rows keep the text colour: their highlight is a light tint.
    painter->setPen(cell.palette.color(QPalette::Text));
    painter->drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      cell.fontMetrics.elidedText(cell.text, Qt::ElideRight, int(title.width())));
    painter->restore();
}
