/*
 * Edits one attached image through a form that is filled from a storage and read back on request.
 * setAttachedStorage fills the fields and keeps a snapshot of them; getAttachedStorage writes them
 * into the same image object if edited() finds a difference. A picture that is chosen or dropped
 * goes through addNewImage, which changes the image object at once instead of waiting for that
 * write. The size can be typed, linked by the proportions in m_ratioSize, or set by the slider as
 * a percentage of the original size.
 */
#include "app/editor/ZQImagePanelView.h"

#include "app/editor/ZQEditorSettings.h"
#include "kit/foundation/ImageExs.h"
#include "kit/model/ZSTextTheme.h"
#include "platform/foundation/Md5.h"
#include "platform/panels/Panels.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A side of the shown size may not exceed this many points: a mistyped size
// must not make the panel scale the picture into gigabytes.
constexpr int MaxShownSide = 10000;
// The slider's percentage before one was ever set.
constexpr int DefaultResizePercentage = 50;

QString sizeText(double value)
{
    // Up to 15 significant digits without trailing zeros, so 300.0 shows as "300".
    return QString::number(value, 'g', 15);
}

// The size the image is known by: its recorded original size, else its pixels.
QSizeF originalSizeOf(const ZQAttachedImageObject& payload)
{
    if (!payload.originalSize().isEmpty())
        return payload.originalSize();
    if (payload.originalImage())
        return payload.originalImage()->size();
    return {};
}

} // namespace

ZQImageSizeTextField::ZQImageSizeTextField(ZQImagePanelView* panel, const QString& identifier, QWidget* parent)
    : ZQTextField(parent), m_panelView(panel)
{
    setObjectName(identifier);
    // The validator lets a number above the limit stand while it is being typed if it has no more
    // digits than the limit, such as 20000, so getAttachedStorage checks the range again.
    setValidator(new QIntValidator(0, MaxShownSide, this));
    setAlignment(Qt::AlignRight);
    // textEdited is emitted for the user's typing and not for setText, so filling the other field
    // from textDidChange does not come back here and start a loop.
    connect(this, &QLineEdit::textEdited, this, [this] { textDidChange(); });
}

void ZQImageSizeTextField::textDidChange()
{
    if (!m_panelView)
        return;
    // Empty text counts as 0, which sets the linked field to 0 as well. With an image of 400 by
    // 300 and the sizes linked, typing 200 as the width sets the height to 150.
    const qint64 value = text().toLongLong();
    if (identifier() == QLatin1String("imageWidth")) {
        if (const auto height = m_panelView->linkedHeightForWidth(value))
            m_panelView->resizeHeight()->setText(QString::number(*height));
    } else if (identifier() == QLatin1String("imageHeight")) {
        if (const auto width = m_panelView->linkedWidthForHeight(value))
            m_panelView->resizeWidth()->setText(QString::number(*width));
    }
}

ZQImagePanelView::ZQImagePanelView(QWidget* parent)
    : QWidget(parent), m_settings(editorSharedSettings()), m_theme(ZSTextTheme::sharedTheme()),
      m_allowedImageFileExtensions({QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("gif"), QStringLiteral("bmp")})
{
    // The frame is the parent of the image view and the hint, whose geometry is taken from its
    // rect, so its fixed size has to be set first. The image view becomes 176 by 136.
    m_imageBorder = new ZQImageSubBorderView(this);
    m_imageBorder->setFixedSize(180, 140);
    m_imageView = new ZQImageView(m_imageBorder);
    m_imageView->setGeometry(m_imageBorder->rect().adjusted(2, 2, -2, -2));
    m_imageView->setDelegate(this);
    m_dragHint = new QLabel(tr("Drop an image here"), m_imageBorder);
    m_dragHint->setAlignment(Qt::AlignCenter);
    m_dragHint->setWordWrap(true);
    m_dragHint->setGeometry(m_imageBorder->rect().adjusted(10, 10, -10, -10));
    // The hint must not swallow the drops meant for the image view below it.
    m_dragHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_selectImgBtn = new QPushButton(tr("Choose Image…"), this);

    m_t1L = new QLabel(tr("Title:"), this);
    m_t2L = new QLabel(tr("Label:"), this);
    m_nL = new QLabel(tr("File name:"), this);
    m_uL = new QLabel(tr("Link:"), this);
    m_sL = new QLabel(tr("Size:"), this);
    m_title = new ZQTextField(this);
    m_imageLabel = new ZQTextField(this);
    m_imageName = new ZQTextField(this);
    m_url = new ZQTextField(this);
    m_resizeWidth = new ZQImageSizeTextField(this, QStringLiteral("imageWidth"), this);
    m_resizeHeight = new ZQImageSizeTextField(this, QStringLiteral("imageHeight"), this);
    m_resizeWidth->setFixedWidth(64);
    m_resizeHeight->setFixedWidth(64);
    m_sizeAssociateLink = new QCheckBox(tr("Keep proportions"), this);
    m_resizeSlider = new QSlider(Qt::Horizontal, this);
    m_resizeSlider->setRange(1, 200);
    m_resizeSlider->setToolTip(tr("Percentage of the original size"));

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(m_imageBorder);
    left->addWidget(m_selectImgBtn);
    left->addStretch();

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    const std::pair<QLabel*, QWidget*> rows[] = {
        {m_t1L, m_title}, {m_t2L, m_imageLabel}, {m_nL, m_imageName}, {m_uL, m_url}};
    // After the loop row is 4, which places the size fields in the fifth grid row and the slider
    // in the one below.
    int row = 0;
    for (const auto& [caption, field] : rows) {
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(caption, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    m_sL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(4);
    sizeRow->addWidget(m_resizeWidth);
    sizeRow->addWidget(new QLabel(QStringLiteral("×"), this));
    sizeRow->addWidget(m_resizeHeight);
    sizeRow->addSpacing(8);
    sizeRow->addWidget(m_sizeAssociateLink);
    sizeRow->addStretch();
    grid->addWidget(m_sL, row, 0);
    grid->addLayout(sizeRow, row, 1);
    grid->addWidget(m_resizeSlider, row + 1, 1);
    grid->setColumnMinimumWidth(1, 280);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);
    layout->addLayout(left);
    layout->addLayout(grid);

    connect(m_selectImgBtn, &QPushButton::clicked, this, [this] { openImageSelector(); });
    // clicked is emitted for the user's click and not for setChecked, so setAttachedStorage has to
    // enable or disable the slider itself.
    connect(m_sizeAssociateLink, &QCheckBox::clicked, this, [this] { assoicateBtnClick(); });
    // Set before valueChanged is connected, so this first value does not run resizeSliderChange.
    m_resizeSlider->setValue(DefaultResizePercentage);
    // The panel showing a stored percentage does not resize; a move by the user does.
    connect(m_resizeSlider, &QSlider::valueChanged, this, [this] {
        if (!m_fillingFields)
            resizeSliderChange();
    });
    m_resizeSlider->setEnabled(false);
    // Has to come after the captions and fields are created, since it goes through them.
    updateControlColor(ZQEditorType::Rich);
}

ZQAttachedImageObjectPtr ZQImagePanelView::payload() const
{
    return m_attachedStorage ? m_attachedStorage->attachedObject() : nullptr;
}

void ZQImagePanelView::setAttachedStorage(ZQAttachedStoragePtr storage)
{
    // The storage is kept even when it is null or holds no image; the fields are then emptied and
    // payload() returns null, which the other methods check for.
    m_attachedStorage = std::move(storage);
    // While this is set, moving the slider to the stored percentage does not overwrite the stored
    // width and height just put into the fields.
    m_fillingFields = true;
    const auto image = payload();
    m_title->setText(image ? image->imageTitle() : QString());
    m_imageLabel->setText(image ? image->imageLabel() : QString());
    const QSizeF resize = image ? image->resize() : QSizeF();
    // No size, or a size no image can have, shows empty fields.
    if (image && !resize.isEmpty()) {
        m_resizeWidth->setText(sizeText(resize.width()));
        m_resizeHeight->setText(sizeText(resize.height()));
    } else {
        m_resizeWidth->clear();
        m_resizeHeight->clear();
    }
    const plat::ImagePtr original = image ? image->originalImage() : nullptr;
    m_imageView->setImage(original);
    m_dragHint->setVisible(!original);
    // The image's own file name is preferred; the name of the original file stands in when it is
    // empty.
    QString name;
    if (image)
        name = !image->imageFileName().isEmpty() ? image->imageFileName() : image->originalFileName();
    m_imageName->setText(name);
    m_url->setText(image ? image->url() : QString());
    const bool associated = image && image->resizeAssociated();
    m_sizeAssociateLink->setChecked(associated);
    m_resizeSlider->setEnabled(associated);
    const quint64 percentage = image ? image->resizePercentage() : 0;
    // A percentage of 0 means none was set and shows as 50. A larger one is capped at the slider's
    // maximum while still 64 bits wide, so 350 shows as 200 and a huge value cannot overflow the
    // int.
    m_resizeSlider->setValue(percentage == 0 ? DefaultResizePercentage
                                             : int(std::min<quint64>(percentage, quint64(m_resizeSlider->maximum()))));
    m_fillingFields = false;
    m_filled = fields();
    m_imageAdded = false;
    // Linked sizes follow this image's proportions, not the last image added
    // on the panel for another macro.
    m_ratioSize = image ? originalSizeOf(*image) : QSizeF();
}

ZQImagePanelView::Fields ZQImagePanelView::fields() const
{
    return {m_title->text(),       m_imageLabel->text(),
            m_imageName->text(),   m_url->text(),
            m_resizeWidth->text(), m_resizeHeight->text(),
            m_sizeAssociateLink->isChecked(), m_resizeSlider->value()};
}

bool ZQImagePanelView::edited() const
{
    // The flag is needed because a new picture with the same name and size leaves the fields equal
    // to the snapshot. Text that was changed and then typed back counts as unedited.
    return m_imageAdded || fields() != m_filled;
}

ZQAttachedStoragePtr ZQImagePanelView::getAttachedStorage()
{
    const auto image = payload();
    if (!image || !edited())
        return m_attachedStorage;
    // Text that is not a whole number gives 0 here and so falls under the rule below that keeps
    // the old size.
    const qint64 width = m_resizeWidth->text().toLongLong();
    const qint64 height = m_resizeHeight->text().toLongLong();
    const QSizeF size(width, height);
    // An empty, zero or out-of-range size keeps the shown size as it was.
    if (width > 0 && height > 0 && width <= MaxShownSide && height <= MaxShownSide && size != image->resize()) {
        // The shown picture is scaled from the original and not from the last scaled one, so
        // repeated resizing does not add up losses. If scaling gives no picture, the new size is
        // recorded and the old picture stays.
        image->setResize(size);
        if (const plat::ImagePtr original = image->originalImage())
            if (plat::ImagePtr resized = Exs::imageResize(*original, size))
                image->setImage(std::move(resized));
    }
    image->setImageLabel(m_imageLabel->text());
    image->setImageTitle(m_title->text());
    image->setImageFileName(m_imageName->text());
    image->setUrl(m_url->text());
    image->setResizeAssociated(m_sizeAssociateLink->isChecked());
    image->setResizePercentage(quint64(m_resizeSlider->value()));
    return m_attachedStorage;
}

void ZQImagePanelView::addNewImage(const plat::ImagePtr& image, const QString& name)
{
    // A missing image leaves the panel and the image object as they were.
    if (!image)
        return;
    m_imageName->setText(name);
    m_dragHint->hide();
    const QSizeF size = image->size();
    // setText does not set off the linking, so both sides keep the picture's own size even when
    // the sizes are linked. The slider is not moved either.
    m_resizeWidth->setText(sizeText(size.width()));
    m_resizeHeight->setText(sizeText(size.height()));
    m_imageView->setImage(image);
    // Set even without an image object to write to; edited() then reports a change although
    // getAttachedStorage has nothing to fill.
    m_imageAdded = true;
    if (const auto target = payload()) {
        target->setWaitingDownloadingFileHash(QString());
        target->setOriginalUpdatedDate(QDateTime::currentDateTime());
        target->setOriginalImageHash(plat::md5Hex(Exs::contentOfData(*image)));
        // The original picture and its recorded size change together, because originalSizeOf
        // trusts the recorded size first and the slider would otherwise scale from the old
        // picture's size.
        target->setOriginalImage(image);
        target->setOriginalSize(size);
        target->setOriginalFileName(name);
    }
    // From here on the linked fields follow the new picture's proportions.
    m_ratioSize = size;
}

void ZQImagePanelView::openImageSelector()
{
    plat::OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    request.allowedFileTypes = m_allowedImageFileExtensions;
    const std::optional<plat::OpenPanelResult> answer = plat::Panels::current()->runOpenPanel(request);
    if (!answer || answer->urls.isEmpty())
        return;
    const QUrl chosen = answer->urls.first();
    // Aliases resolved: the picture of the file a link points to.
    const QString path = QFileInfo(chosen.toLocalFile()).canonicalFilePath();
    // The canonical path is empty when the file does not exist, as with a link whose target is
    // gone.
    if (path.isEmpty())
        return;
    plat::ImagePtr image = Exs::imageWithContentsOfFile(path);
    // A file that does not load as a picture is ignored.
    if (!image || image->qimage().isNull())
        return;
    Exs::setMetadata(*image, Exs::imageMetadata(QUrl::fromLocalFile(path)));
    // The name comes from the chosen address and not from the resolved path, so a link photo.png
    // to img01.png is shown as photo.png.
    addNewImage(image, chosen.fileName());
}

void ZQImagePanelView::dropComplete(const QUrl& url, const plat::ImagePtr& image)
{
    // Image data dropped without a file has an empty address, which leaves the file name field
    // empty.
    addNewImage(image, url.fileName());
}

void ZQImagePanelView::assoicateBtnClick()
{
    m_resizeSlider->setEnabled(m_sizeAssociateLink->isChecked());
}

void ZQImagePanelView::resizeSliderChange()
{
    const auto image = payload();
    const QSizeF original = image ? originalSizeOf(*image) : QSizeF();
    // The size is worked out afresh from the original on each move, so rounding does not build up.
    // At 50 percent 333 by 200 becomes 166 by 100, rounded down. A side that comes out as 0 is not
    // written back by getAttachedStorage.
    const double p = m_resizeSlider->value() / 100.0;
    m_resizeWidth->setText(QString::number(qint64(std::floor(original.width() * p))));
    m_resizeHeight->setText(QString::number(qint64(std::floor(original.height() * p))));
}

void ZQImagePanelView::gainFocus()
{
    if (QWidget* shown = window()) {
        shown->raise();
        shown->activateWindow();
    }
    m_imageLabel->becomeFirstResponder();
    // The flag is cleared on the first focus after a colour change, so the repaint is asked for
    // once.
    if (m_themeChanged) {
        m_themeChanged = false;
        update();
    }
}

void ZQImagePanelView::updateControlColor(ZQEditorType type)
{
    // Taken from the panel's own palette, which this method leaves alone, so the fallback does not
    // depend on the colour given to the captions earlier.
    const QColor fallback = palette().color(QPalette::WindowText);
    const QColor fore = m_theme ? themeColor(type == ZQEditorType::Markup ? m_theme->mdBlockEditorForeColor()
                                                                          : m_theme->editorBlockEditorForeColor(),
                                             fallback)
                                : fallback;
    for (QLabel* caption : {m_t1L, m_nL, m_sL, m_t2L, m_uL}) {
        QPalette colours = caption->palette();
        colours.setColor(QPalette::WindowText, fore);
        caption->setPalette(colours);
    }
    // The casts give the list a single element type, without which the loop would not compile.
    for (ZQTextField* field : {m_imageName, m_title, m_url, m_imageLabel, static_cast<ZQTextField*>(m_resizeWidth),
                               static_cast<ZQTextField*>(m_resizeHeight)})
        field->setEditorType(type);
    m_themeChanged = true;
}

double ZQImagePanelView::whRatio() const
{
    // A missing or empty size gives 0, which the linking methods read as no proportion to follow.
    return m_ratioSize.height() > 0 ? m_ratioSize.width() / m_ratioSize.height() : 0.0;
}

void ZQImagePanelView::setWhRatio(double ratio)
{
    // A bare ratio is kept as a size of height 1: with 1.5, a width of 300 links to a height of
    // 200.
    m_ratioSize = QSizeF(ratio, 1.0);
}

std::optional<qint64> ZQImagePanelView::linkedHeightForWidth(qint64 width) const
{
    // The ratio check also rules out a zero width or height, so neither division below can be by
    // zero.
    if (!m_sizeAssociateLink->isChecked() || whRatio() <= 0)
        return std::nullopt;
    // From the size itself: through the rounded ratio 300 could come out as 299.
    return qint64(std::floor(double(width) * m_ratioSize.height() / m_ratioSize.width()));
}

std::optional<qint64> ZQImagePanelView::linkedWidthForHeight(qint64 height) const
{
    if (!m_sizeAssociateLink->isChecked() || whRatio() <= 0)
        return std::nullopt;
    // Rounded down like the height, so the two directions need not undo each other: at 400 by 300
    // a width of 401 gives the height 300, which leads back to 400.
    return qint64(std::floor(double(height) * m_ratioSize.width() / m_ratioSize.height()));
}
