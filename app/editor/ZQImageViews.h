#pragma once
// The image panel's companion views: the image view that shows the picture
// and takes drops of image files or image data, and the dashed frame around it.

#include "platform/graphics/Image.h"

#include <QPoint>
#include <QUrl>
#include <QWidget>

class QMimeData;

// Told when an image was dropped on an image view.
class DragDropImageViewDelegate {
public:
    virtual ~DragDropImageViewDelegate() = default;
    // The dropped file's address (empty for image data without a file) and the image.
    virtual void dropComplete(const QUrl& url, const plat::ImagePtr& image) = 0;
};

class ZQImageView : public QWidget {
    Q_OBJECT
public:
    explicit ZQImageView(QWidget* parent = nullptr);

    const plat::ImagePtr& image() const { return m_image; }
    void setImage(plat::ImagePtr image);
    bool allowDrop() const { return m_allowDrop; }
    void setAllowDrop(bool allow) { m_allowDrop = allow; }
    bool highlight() const { return m_highlight; }
    // Not owned; the panel that holds the view.
    DragDropImageViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(DragDropImageViewDelegate* delegate) { m_delegate = delegate; }

    // The image a drop of this data gives, with the file it came from (if any);
    // nullptr when the data holds no image.
    static plat::ImagePtr imageFromMimeData(const QMimeData& data, QUrl* fileUrl);
    // Whether the data can give an image: image data, or a local file that reads as one.
    static bool canReadImage(const QMimeData& data);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void setHighlight(bool highlight);

    plat::ImagePtr m_image;
    bool m_allowDrop = true;
    bool m_highlight = false;
    DragDropImageViewDelegate* m_delegate = nullptr;
    QPoint m_pressPoint;
};

// A dashed rounded frame drawn around the image view.
class ZQImageSubBorderView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};
