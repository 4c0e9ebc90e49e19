/*
 * A small panel for editing the address, title and reference label of one link. Setting a storage
 * loads the link's values into the fields; from then on typing and the reference switch write
 * straight into the link and tell the owning editor, with no separate step to confirm. The link is
 * reached through the storage each time, so without one the controls change nothing. Removing a
 * link is left to the owner, while opening the address works from the text in the field.
 */
#include "app/editor/ZQLinkPanelView.h"

#include "app/editor/ZQAbstractEditor.h"
#include "app/editor/ZQEditorSettings.h"
#include "app/editor/ZQTextField.h"
#include "app/shell/ZQTintButton.h"
#include "kit/foundation/ZQError.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSTextTheme.h"
#include "platform/panels/Workspace.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>

namespace {

// Sets the size of the drawn face, the icon and the button alike, and the points in linkButtonFace
// are laid out for it.
constexpr int LinkButtonSize = 22;

// Reference-style link types: full, collapsed and shortcut.
bool isReferenceLinkType(quint64 type)
{
    // tickAsLinkRef sets 2 or 4 and never 3, so a collapsed link keeps its type only until the
    // switch is used.
    return type == 2 || type == 3 || type == 4;
}

// The inline link type, given when the reference switch is turned off.
constexpr quint64 InlineLinkType = 1;

// The buttons' faces are shapes the tint colours: an arrow out of a box, a cross.
QIcon linkButtonFace(bool open)
{
    QPixmap face(LinkButtonSize, LinkButtonSize);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (open) {
        painter.drawPolyline(QPolygonF({QPointF(10, 5), QPointF(5, 5), QPointF(5, 17), QPointF(17, 17), QPointF(17, 12)}));
        painter.drawLine(QPointF(10, 12), QPointF(17, 5));
        painter.drawPolyline(QPolygonF({QPointF(12, 5), QPointF(17, 5), QPointF(17, 10)}));
    } else {
        painter.drawLine(QPointF(6, 6), QPointF(16, 16));
        painter.drawLine(QPointF(16, 6), QPointF(6, 16));
    }
    // The painter has to let go of the pixmap before the icon takes its copy.
    painter.end();
    return QIcon(face);
}

ZQLinkTintImageButton* makeLinkButton(QWidget* parent, bool open, const QString& tip)
{
    auto* button = new ZQLinkTintImageButton(parent);
    button->setIcon(linkButtonFace(open));
    button->setIconSize(QSize(LinkButtonSize, LinkButtonSize));
    button->setFixedSize(LinkButtonSize, LinkButtonSize);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Schemes an address may already carry; anything else is taken for a web address.
bool hasKnownScheme(const QString& address)
{
    for (const char* scheme : {"http://", "https://", "ftp://", "news://", "nntp://"})
        if (address.startsWith(QLatin1String(scheme)))
            return true;
    return false;
}

} // namespace

ZQLinkPanelView::ZQLinkPanelView(QWidget* parent)
    : QWidget(parent), m_settings(editorSharedSettings()), m_theme(ZSTextTheme::sharedTheme())
{
    m_urlLabel = new QLabel(tr("URL:"), this);
    m_titleLabel = new QLabel(tr("Title:"), this);
    m_linkRefLabel = new QLabel(tr("Label:"), this);
    m_linkUrlField = new ZQTextField(this);
    m_linkTitleField = new ZQTextField(this);
    m_linkRefLabelField = new ZQTextField(this);
    m_linkUrlField->setPlaceholderText(QStringLiteral("https://"));
    m_linkRefBtn = new QCheckBox(this);
    m_isLinkRefLabel = new QPushButton(tr("Reference link"), this);
    m_isLinkRefLabel->setFlat(true);
    m_isLinkRefLabel->setFocusPolicy(Qt::NoFocus);
    m_openBtn = makeLinkButton(this, true, tr("Open the address in the browser"));
    m_removeLinkBtn = makeLinkButton(this, false, tr("Remove the link"));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    for (QLabel* caption : {m_urlLabel, m_titleLabel, m_linkRefLabel})
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_urlLabel, 0, 0);
    grid->addWidget(m_linkUrlField, 0, 1);
    grid->addWidget(m_openBtn, 0, 2);
    grid->addWidget(m_titleLabel, 1, 0);
    grid->addWidget(m_linkTitleField, 1, 1);
    grid->addWidget(m_removeLinkBtn, 1, 2);
    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(2);
    switchRow->addWidget(m_linkRefBtn);
    switchRow->addWidget(m_isLinkRefLabel);
    switchRow->addStretch();
    grid->addLayout(switchRow, 2, 1);
    grid->addWidget(m_linkRefLabel, 3, 0);
    grid->addWidget(m_linkRefLabelField, 3, 1);
    grid->setColumnMinimumWidth(1, 260);
    // Matches the unticked switch; setStorage and tickAsLinkRef keep the two in step afterwards.
    m_linkRefLabelField->setEnabled(false);

    // Only the user's typing goes into the payload, not the panel filling itself.
    for (ZQTextField* field : {m_linkUrlField, m_linkTitleField, m_linkRefLabelField})
        connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
    // The clicked signal does not fire for setChecked, so setStorage can set the switch without
    // rewriting the link's type.
    connect(m_linkRefBtn, &QCheckBox::clicked, this, [this] { tickAsLinkRef(); });
    // The caption toggles the switch as a check box's own title does.
    connect(m_isLinkRefLabel, &QPushButton::clicked, this, [this] {
        // Calling toggle does not emit clicked, so the handler has to be called here as well;
        // otherwise the tick would change and the link would not.
        m_linkRefBtn->toggle();
        tickAsLinkRef();
    });
    connect(m_openBtn, &QAbstractButton::clicked, this, [this] { openURL(); });
    connect(m_removeLinkBtn, &QAbstractButton::clicked, this, [this] { removeLink(); });
    // Gives the controls their colours from the start, using those of the rich editor until
    // updateControlColor is called with another type.
    updateControlColor(ZQEditorType::Rich);
}

ZQAttachedLinkObjectPtr ZQLinkPanelView::link() const
{
    // Null when no storage is set or the storage has no link, so callers check the result before
    // writing.
    return m_storage ? m_storage->attachedLink() : nullptr;
}

void ZQLinkPanelView::setOwnerView(ZQAbstractEditor* owner)
{
    m_ownerView = owner;
}

void ZQLinkPanelView::setStorage(ZQAttachedStoragePtr storage)
{
    // The storage has to be replaced first, because link() reads through it. Setting the texts
    // does not count as typing, so loading neither changes the link nor notifies the owner. The
    // trimming affects what is shown; the link keeps its own text until a field is edited. A null
    // storage empties the fields and clears the switch.
    m_storage = std::move(storage);
    const auto payload = link();
    m_linkUrlField->setText(payload ? ZQShared::trim(payload->linkUrl()) : QString());
    m_linkTitleField->setText(payload ? ZQShared::trim(payload->linkTitle()) : QString());
    m_linkRefLabelField->setText(payload ? ZQShared::trim(payload->linkRefLabel()) : QString());
    const bool reference = payload && isReferenceLinkType(payload->linkType());
    m_linkRefBtn->setChecked(reference);
    m_linkRefLabelField->setEnabled(reference);
}

// Finds the property to write by comparing the sender with the three fields. The text is stored as
// typed, without trimming, and the owner is told after the link has changed, so it can read the
// new value. A sender that is not one of the fields changes nothing and sends no notice.
void ZQLinkPanelView::controlTextDidChange(const QLineEdit* sender)
{
    const auto payload = link();
    if (!payload || !sender)
        return;
    if (sender == m_linkUrlField)
        payload->setLinkUrl(sender->text());
    else if (sender == m_linkTitleField)
        payload->setLinkTitle(sender->text());
    else if (sender == m_linkRefLabelField)
        payload->setLinkRefLabel(sender->text());
    else
        return;
    if (m_ownerView)
        m_ownerView->blockEditorDidEdit();
}

void ZQLinkPanelView::tickAsLinkRef()
{
    const bool reference = m_linkRefBtn->isChecked();
    // Done before the check for a link, so the label field follows the switch even when the panel
    // has nothing to edit.
    m_linkRefLabelField->setEnabled(reference);
    const auto payload = link();
    if (!payload)
        return;
    // Turned off, the link is written inline again; left on a reference type
    // it would still be written as a reference with a label no one can edit.
    if (!reference)
        payload->setLinkType(InlineLinkType);
    else
        payload->setLinkType(ZQShared::isNotBlank(m_linkRefLabelField->text()) ? 2 : 4);
    if (m_ownerView)
        m_ownerView->blockEditorDidEdit();
}

void ZQLinkPanelView::openURL()
{
    const QString invalid = tr("Please input a valid URL.");
    // Uses what the field shows, so it also works without a link. The address is completed in a
    // local copy, and neither the field nor the link receives the added scheme.
    QString address = ZQShared::trim(m_linkUrlField->text());
    if (address.isEmpty()) {
        ZQError::presentError(ZQError::errorFromMessage(invalid));
        return;
    }
    if (!hasKnownScheme(address))
        address = QStringLiteral("http://%1").arg(address);
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        ZQError::presentError(ZQError::errorFromMessage(invalid));
        return;
    }
    // Reached with a well-formed address; the message here covers the case where the platform
    // declines to open it.
    if (!plat::Workspace::current()->openURL(url))
        ZQError::presentError(ZQError::errorFromMessage(tr("The URL has invalid format.")));
}

void ZQLinkPanelView::removeLink()
{
    // The panel leaves its fields and the link as they are, and without an owner the button has no
    // effect.
    if (m_ownerView)
        m_ownerView->linkEditorBlockRemoveLink();
}

void ZQLinkPanelView::gainFocus()
{
    // A field in an inactive window does not receive the keyboard, so the window is brought
    // forward and activated before the field asks for focus.
    if (QWidget* shown = window()) {
        shown->raise();
        shown->activateWindow();
    }
    m_linkUrlField->becomeFirstResponder();
}

void ZQLinkPanelView::updateControlColor(ZQEditorType type)
{
    // The theme has separate colours for the markup editor and the others. If there is no theme,
    // the panel's own text colour is used.
    const QColor fore = m_theme ? themeColor(type == ZQEditorType::Markup ? m_theme->mdBlockEditorForeColor()
                                                                          : m_theme->editorBlockEditorForeColor(),
                                             palette().color(QPalette::WindowText))
                                : palette().color(QPalette::WindowText);
    for (QLabel* caption : {m_urlLabel, m_titleLabel, m_linkRefLabel}) {
        // Changes one role in a copy of the label's palette, so its other colours stay. The
        // caption button below needs ButtonText instead, as buttons draw their text in that role.
        QPalette colours = caption->palette();
        colours.setColor(QPalette::WindowText, fore);
        caption->setPalette(colours);
    }
    for (ZQTextField* field : {m_linkUrlField, m_linkTitleField, m_linkRefLabelField})
        field->setEditorType(type);
    m_openBtn->resetButtonStyle(fore);
    m_removeLinkBtn->resetButtonStyle(fore);
    QPalette captionColours = m_isLinkRefLabel->palette();
    captionColours.setColor(QPalette::ButtonText, fore);
    m_isLinkRefLabel->setPalette(captionColours);
    QFont captionFont = m_isLinkRefLabel->font();
    captionFont.setPixelSize(13);
    m_isLinkRefLabel->setFont(captionFont);
    update();
}
