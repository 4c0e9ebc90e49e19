#pragma once
// The block editor of an image: the picture (chosen from a file or dropped),
// its title, label, file name and link address, and the size it is shown at,
// free or in proportion through a percentage of the original size. The panel
// fills itself from the storage when it opens and writes back when it closes.

#include "app/editor/ZQBlockEditorContainer.h"
#include "app/editor/ZQImageViews.h"
#include "app/editor/ZQTextField.h"
#include "kit/model/ZQAttachedStorage.h"
#include "kit/model/ZQEditorTypes.h"

#include <QSizeF>
#include <QStringList>
#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class ZQImagePanelView;
class ZSSettings;
class ZSTextTheme;

// A width or height field: with the sizes linked, typing in one sets the other.
class ZQImageSizeTextField : public ZQTextField {
    Q_OBJECT
public:
    // identifier: "imageWidth" or "imageHeight".
    ZQImageSizeTextField(ZQImagePanelView* panel, const QString& identifier, QWidget* parent = nullptr);

    ZQImagePanelView* panelView() const { return m_panelView; }
    QString identifier() const { return objectName(); }
    // The user changed the text.
    void textDidChange();

private:
    ZQImagePanelView* m_panelView;
};

class ZQImagePanelView : public QWidget, public DragDropImageViewDelegate, public ZQImagePanel {
    Q_OBJECT
public:
    explicit ZQImagePanelView(QWidget* parent = nullptr);

    void setAttachedStorage(ZQAttachedStoragePtr storage) override;
    // The kept storage, after the panel's fields were written into its image.
    ZQAttachedStoragePtr getAttachedStorage() override;
    bool edited() const override;
    // The image panel asks nothing of its page editor.
    void setOwnerView(ZQAbstractEditor*) override {}
    QWidget* panelView() override { return this; }

    // The file chooser; a chosen image file replaces the picture.
    void openImageSelector();
    void dropComplete(const QUrl& url, const plat::ImagePtr& image) override;
    void assoicateBtnClick();
    void resizeSliderChange();
    void gainFocus() override;
    void updateControlColor(ZQEditorType type) override;

    // Width over height of the image being edited (0 for none or a zero height).
    double whRatio() const;
    void setWhRatio(double ratio);
    // The other size for a width (or height) typed with the sizes linked; none
    // when they are not linked.
    std::optional<qint64> linkedHeightForWidth(qint64 width) const;
    std::optional<qint64> linkedWidthForHeight(qint64 height) const;

    const QStringList& allowedImageFileExtensions() const { return m_allowedImageFileExtensions; }
    bool themeChanged() const { return m_themeChanged; }

    ZQImageView* imageView() const { return m_imageView; }
    ZQTextField* imageName() const { return m_imageName; }
    ZQTextField* title() const { return m_title; }
    ZQTextField* url() const { return m_url; }
    ZQTextField* imageLabel() const { return m_imageLabel; }
    ZQImageSizeTextField* resizeWidth() const { return m_resizeWidth; }
    ZQImageSizeTextField* resizeHeight() const { return m_resizeHeight; }
    QCheckBox* sizeAssociateLink() const { return m_sizeAssociateLink; }
    QSlider* resizeSlider() const { return m_resizeSlider; }
    QLabel* dragHint() const { return m_dragHint; }
    QPushButton* selectImgBtn() const { return m_selectImgBtn; }

private:
    // What the fields show: as they were filled, a panel closed unchanged
    // writes nothing back.
    struct Fields {
        QString title, label, name, url, width, height;
        bool associated = false;
        int percentage = 0;
        bool operator==(const Fields&) const = default;
    };
    Fields fields() const;
    void addNewImage(const plat::ImagePtr& image, const QString& name);
    ZQAttachedImageObjectPtr payload() const;

    std::shared_ptr<ZSSettings> m_settings;
    std::shared_ptr<ZSTextTheme> m_theme;
    QStringList m_allowedImageFileExtensions;
    ZQAttachedStoragePtr m_attachedStorage;
    bool m_themeChanged = true;
    bool m_fillingFields = false;
    Fields m_filled;
    bool m_imageAdded = false;
    // The size the linked fields keep in proportion; the ratio is its width
    // over its height, kept as a size so that whole sizes link exactly.
    QSizeF m_ratioSize;

    ZQImageView* m_imageView = nullptr;
    ZQImageSubBorderView* m_imageBorder = nullptr;
    ZQTextField* m_imageName = nullptr;
    ZQTextField* m_title = nullptr;
    ZQTextField* m_url = nullptr;
    ZQTextField* m_imageLabel = nullptr;
    ZQImageSizeTextField* m_resizeWidth = nullptr;
    ZQImageSizeTextField* m_resizeHeight = nullptr;
    QCheckBox* m_sizeAssociateLink = nullptr;
    QSlider* m_resizeSlider = nullptr;
    QLabel* m_dragHint = nullptr;
    QPushButton* m_selectImgBtn = nullptr;
    QLabel* m_t1L = nullptr;
    QLabel* m_nL = nullptr;
    QLabel* m_sL = nullptr;
    QLabel* m_t2L = nullptr;
    QLabel* m_uL = nullptr;
};
