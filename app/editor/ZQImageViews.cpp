/*
 * Shows a picture, takes dropped ones and lets the shown one be dragged out as image data. A drag
 * is checked on entry by canReadImage; on the drop imageFromMimeData loads the picture and the
 * delegate receives it. The view does not show a dropped picture by itself: its owner has to call
 * setImage. A second widget paints a dashed rounded frame.
 */
#include "app/editor/ZQImageViews.h"

#include "kit/foundation/ImageExs.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor DropHighlightColor = QColor::fromRgbF(0.3803921568627451, 0.6235294117647059, 0.8392156862745098, 1.0);
const QColor SubBorderColor = QColor::fromRgbF(0.5764705882352941, 0.5764705882352941, 0.5803921568627451, 1.0);

// The first dropped local file that reads as an image.
QString droppedImageFile(const QMimeData& data)
{
    if (!data.hasUrls())
        return {};
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // The file test comes first, so a folder is not opened as a picture. The format is
        // detected without decoding the whole picture, which matters because this also runs while
        // a drag enters.
        if (QFileInfo(path).isFile() && !QImageReader::imageFormat(path).isEmpty())
            return path;
    }
    return {};
}

QPainterPath roundedBounds(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, 5.0, 5.0);
    return path;
}

} // namespace

ZQImageView::ZQImageView(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
}

void ZQImageView::setImage(plat::ImagePtr image)
{
    m_image = std::move(image);
    update();
}

void ZQImageView::setHighlight(bool highlight)
{
    m_highlight = highlight;
    update();
}

bool ZQImageView::canReadImage(const QMimeData& data)
{
    // Image data is asked for first because that spares a look at the files.
    return data.hasImage() || !droppedImageFile(data).isEmpty();
}

plat::ImagePtr ZQImageView::imageFromMimeData(const QMimeData& data, QUrl* fileUrl)
{
    // Cleared first, so a caller's old address does not survive a failure or a drop without a
    // file.
    if (fileUrl)
        *fileUrl = QUrl();
    const QString path = droppedImageFile(data);
    if (!path.isEmpty()) {
        // From the file: its own bytes and type are kept with the image.
        plat::ImagePtr image = Exs::imageWithContentsOfFile(path);
        // A file that was recognised but does not load ends the attempt; image data in the same
        // drop is not tried.
        if (!image)
            return nullptr;
        const QUrl url = QUrl::fromLocalFile(path);
        Exs::setMetadata(*image, Exs::imageMetadata(url));
        if (fileUrl)
            *fileUrl = url;
        return image;
    }
    if (data.hasImage())
        return plat::Image::fromQImage(qvariant_cast<QImage>(data.imageData()));
    return nullptr;
}

void ZQImageView::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends no drop after a refused entry, so dropEvent does not test m_allowDrop again.
    if (m_allowDrop && event->mimeData() && canReadImage(*event->mimeData())
        && (event->possibleActions() & Qt::CopyAction)) {
        setHighlight(true);
        // Copying is set explicitly because the source may propose a move, after which it could
        // remove its own file.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void ZQImageView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setHighlight(false);
    QWidget::dragLeaveEvent(event);
}

void ZQImageView::dropEvent(QDropEvent* event)
{
    // A drag ends in either a leave or a drop, so both have to clear the highlight.
    setHighlight(false);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Dropping the view's own image back on it changes nothing.
    if (event->source() == this || !event->mimeData())
        return;
    QUrl url;
    plat::ImagePtr image = imageFromMimeData(*event->mimeData(), &url);
    if (!image || !m_delegate)
        return;
    m_delegate->dropComplete(url, image);
    if (QWidget* focused = window()->focusWidget())
        focused->clearFocus();
}

void ZQImageView::mousePressEvent(QMouseEvent* event)
{
    // mouseMoveEvent measures from this point to tell a drag from a click that shakes a little.
    m_pressPoint = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void ZQImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_image
        || (event->position().toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    // The image leaves as image data other programs take.
    auto* data = new QMimeData;
    data->setImageData(m_image->qimage());
    // The drag takes ownership of the data, and Qt deletes the drag object once the drag is over.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(m_image->qimage()).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    drag->exec(Qt::CopyAction);
}

void ZQImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (m_highlight) {
        painter.setPen(QPen(DropHighlightColor, 1.0));
        painter.drawPath(roundedBounds(bounds.adjusted(1, 1, -1, -1)));
        painter.drawPath(roundedBounds(bounds.adjusted(3, 3, -3, -3)));
        // Clears what was painted inside the inner outline. The normal mode must be restored
        // afterwards, or drawing the picture would erase instead of paint.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(roundedBounds(bounds.adjusted(3, 3, -3, -3)), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!m_image || m_image->qimage().isNull())
        return;
    // Shown whole and centred, scaled down to fit, never up.
    const QSizeF size = m_image->size();
    const QRectF inner = bounds.adjusted(4, 4, -4, -4);
    double scale = 1.0;
    // The smaller factor makes both sides fit. In a view of 176 by 136 the inner area is 168 by
    // 128, so a picture of 800 by 600 is scaled by 0.21 to 168 by 126.
    if (size.width() > inner.width() || size.height() > inner.height())
        scale = std::min(inner.width() / size.width(), inner.height() / size.height());
    const QSizeF shown = size * scale;
    const QRectF target(inner.center().x() - shown.width() / 2, inner.center().y() - shown.height() / 2,
                        shown.width(), shown.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image->qimage());
}

void ZQImageSubBorderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(SubBorderColor, 1.0);
    // Dash lengths count in pen widths, here 10 pixels drawn and 10 left out.
    pen.setDashPattern({10.0, 10.0});
    pen.setDashOffset(0);
    painter.setPen(pen);
    // Half a pixel of inset keeps the one-pixel line inside the widget instead of having its outer
    // half cut off.
    painter.drawPath(roundedBounds(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
}
