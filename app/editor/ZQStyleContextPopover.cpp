/*
 * Shows a bar of style buttons in a popover and announces each style click as a notification. The
 * three panels are built once and shown one at a time: a button whose tag is a menu id switches
 * panels, any other posts its tag. showPopover() stores the bits of the active styles, and each
 * switch highlights the new panel from them. The popover is made on first showing and dropped by
 * popoverStyleUpdatedRequired(), so the next showing takes its look from the theme afresh.
 */
#include "app/editor/ZQStyleContextPopover.h"

#include "app/editor/ZQAbstractEditor.h"
#include "app/shell/ZQTintButton.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSTextTheme.h"
#include "platform/foundation/NotificationCenter.h"

#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int StyleButtonSize = 28;
// The property that carries a button's tag: makePanel() writes it and buttonTag() reads it, so
// both must use this one name.
const char* const StyleTagProperty = "zqTag";

// Which style flag presses which button.
struct FlagTag {
    // One bit of the keycodes value handed to showPopover() and fixStyleButtonState().
    qint64 flag;
    qint64 tag;
};
// Flags do not run in the order of the tags: keycodes 0x300 contain 0x100 and 0x200 and so press
// tags 2 and 1, the "B" and "I" buttons. A tag without an entry never looks pressed.
constexpr FlagTag StyleFlagTags[] = {
    {0x4, 21},      {0x8, 22},      {0x10, 23},      {0x20, 24},       {0x40, 25},       {0x80, 26},
    {0x100, 2},     {0x200, 1},     {0x400, 12},     {0x800, 11},      {0x1000, 51},     {0x2000, 50},
    {0x4000, 35},   {0x8000, 40},   {0x10000, 34},   {0x20000, 32},    {0x80000, 33},    {0x100000, 42},
    {0x200000, 41}, {0x800000, 43}, {0x10000000, 100},
};

// The button's face: its label drawn as the shape the tint colours.
QIcon styleButtonFace(const QString& label)
{
    QPixmap face(StyleButtonSize, StyleButtonSize);
    // A new pixmap has undefined content, so it has to be cleared before drawing.
    face.fill(Qt::transparent);
    QPainter painter(&face);
    QFont font = painter.font();
    // Labels of three or more characters, such as "link", need the smaller font to fit the 28
    // pixel face.
    font.setPixelSize(label.size() > 2 ? 9 : 13);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(face.rect(), Qt::AlignCenter, label);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(face);
}

} // namespace

ZQStyleContextPopover::ZQStyleContextPopover(QWidget* parent)
    : QWidget(parent), m_settings(ZSSettings::sharedSettings()), m_textTheme(ZSTextTheme::sharedTheme())
{
    // The tags must match StyleFlagTags for the highlight to work, and they are what listeners
    // receive on a click; the label serves as both face and tooltip.
    m_basicMenu = makePanel({{2, QStringLiteral("B")},
                             {1, QStringLiteral("I")},
                             {11, QStringLiteral("S")},
                             {12, QStringLiteral("</>")},
                             {40, QStringLiteral("link")},
                             {HeadingMenu, QStringLiteral("H")},
                             {AdvanceMenu, QStringLiteral("...")}});
    m_advanceMenu = makePanel({{32, QStringLiteral("\"")},
                               {33, QStringLiteral("{ }")},
                               {34, QStringLiteral("—")},
                               {35, QStringLiteral("[x]")},
                               {50, QStringLiteral("•")},
                               {51, QStringLiteral("1.")},
                               {41, QStringLiteral("img")},
                               {42, QStringLiteral("fn")},
                               {43, QStringLiteral("#")},
                               {100, QStringLiteral("clr")},
                               {BasicMenu, QStringLiteral("<")}});
    m_headingMenu = makePanel({{21, QStringLiteral("H1")},
                               {22, QStringLiteral("H2")},
                               {23, QStringLiteral("H3")},
                               {24, QStringLiteral("H4")},
                               {25, QStringLiteral("H5")},
                               {26, QStringLiteral("H6")},
                               {BasicMenu, QStringLiteral("<")}});
}

ZQStyleContextPopover::~ZQStyleContextPopover()
{
    // The popover hands this view back; it must not outlive it in a panel.
    if (m_popover)
        m_popover->setContentViewController(nullptr);
}

QWidget* ZQStyleContextPopover::makePanel(const QList<std::pair<qint64, QString>>& buttons)
{
    // Owned by this view through the Qt parent, so no panel is deleted by hand.
    auto* panel = new QWidget(this);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    for (const auto& [tag, label] : buttons) {
        auto* button = new ZQTintImageButton(panel);
        button->setProperty(StyleTagProperty, tag);
        button->setIcon(styleButtonFace(label));
        button->setIconSize(QSize(StyleButtonSize, StyleButtonSize));
        button->setFixedSize(StyleButtonSize, StyleButtonSize);
        button->setToolTip(label);
        // Menu ids are told from styles by this range alone, so a style tag must lie outside it or
        // its button would switch panels instead of being announced.
        const bool switches = tag >= BasicMenu && tag <= HeadingMenu;
        connect(button, &QAbstractButton::clicked, this, [this, button, switches] {
            if (switches)
                switchMenuTo(button);
            else
                clickStyle(button);
        });
        layout->addWidget(button);
    }
    // The size is fixed now because switchMenuTo() takes it over for the view and the popover.
    panel->adjustSize();
    panel->setFixedSize(panel->sizeHint());
    // Without an explicit hide, all three panels would appear together with the view.
    panel->hide();
    return panel;
}

qint64 ZQStyleContextPopover::buttonTag(const QAbstractButton* button)
{
    // Both a null button and one without the property give 0, so 0 is no usable tag.
    return button ? button->property(StyleTagProperty).toLongLong() : 0;
}

QAbstractButton* ZQStyleContextPopover::buttonWithTag(QWidget* panel, qint64 tag)
{
    for (auto* button : panel->findChildren<QAbstractButton*>())
        if (buttonTag(button) == tag)
            return button;
    return nullptr;
}

bool ZQStyleContextPopover::isTagPressed(qint64 tag, qint64 keycodes)
{
    // The search goes on past an entry whose tag matches but whose flag is not set, so several
    // flags may press one button.
    for (const FlagTag& entry : StyleFlagTags)
        if (entry.tag == tag && (keycodes & entry.flag))
            return true;
    return false;
}

void ZQStyleContextPopover::makePopover()
{
    m_popover = std::make_unique<plat::Popover>();
    m_popover->setContentViewController(this);
    m_popover->setAnimates(true);
    m_popover->setBehavior(plat::Popover::Behavior::Transient);
    // No theme means the light look, and any style other than 0 the dark one. It is read only
    // here, so a later theme change shows after popoverStyleUpdatedRequired() has dropped the
    // popover.
    const qint64 style = !m_textTheme                 ? 0
                         : m_isMarkdownEditorVisible ? m_textTheme->mdPopoverStyle()
                                                     : m_textTheme->editorPopoverStyle();
    m_popover->setAppearance(style != 0 ? plat::Popover::Appearance::Dark : plat::Popover::Appearance::Light);
}

void ZQStyleContextPopover::showPopover(const QRectF& rect, QWidget* sender, qint64 selectedMenuID,
                                        quint64 arrowDirection, qint64 keycodes)
{
    m_arrowDirection = arrowDirection;
    m_keycodes = keycodes;
    m_relativeToRect = rect;
    m_positioningView = sender;
    // Has to precede makePopover(), which chooses the theme's style by this flag. A sender that is
    // no editor leaves the earlier value in place.
    if (const auto* editor = qobject_cast<const ZQAbstractEditor*>(sender))
        m_isMarkdownEditorVisible = editor->isMarkdownEditorVisible();
    if (!m_popover)
        makePopover();
    m_popover->showRelativeToRect(rect, sender, plat::Popover::Edge(arrowDirection));
    // Done on each showing, even for the same menu, so that size and highlights follow the new
    // keycodes.
    switchMenuTo(selectedMenuID);
}

void ZQStyleContextPopover::close()
{
    if (m_popover)
        m_popover->close();
}

QWidget* ZQStyleContextPopover::panelFor(qint64 menuID) const
{
    // An id that is neither of these two falls back to the basic panel, so the result is never
    // null.
    return menuID == AdvanceMenu ? m_advanceMenu : menuID == HeadingMenu ? m_headingMenu : m_basicMenu;
}

void ZQStyleContextPopover::switchMenuTo(const QAbstractButton* sender)
{
    switchMenuTo(buttonTag(sender));
}

void ZQStyleContextPopover::switchMenuTo(qint64 menuID)
{
    m_selectedMenuID = menuID;
    for (QWidget* panel : {m_basicMenu, m_advanceMenu, m_headingMenu})
        panel->hide();
    QWidget* panel = panelFor(menuID);
    // The panels differ in width: eleven buttons take 11 * 28 + 10 * 2 + 8 = 336 pixels, seven
    // take 216. View and popover must both follow, or buttons would be cut off.
    setFixedSize(panel->size());
    if (m_popover)
        m_popover->setContentSize(panel->size());
    panel->move(0, 0);
    // Highlighted while still hidden, so the panel does not appear with its old button states.
    highlightPanel(panel);
    panel->show();
}

void ZQStyleContextPopover::highlightPanel(QWidget* panel)
{
    for (auto* button : panel->findChildren<ZQTintImageButton*>()) {
        // A click must not take the keyboard focus away from the text being styled.
        button->setFocusPolicy(Qt::NoFocus);
        button->resetButtonStyle(m_isMarkdownEditorVisible);
        button->setState(isTagPressed(buttonTag(button), m_keycodes) ? 1 : 0);
    }
}

void ZQStyleContextPopover::fixStyleButtonState(qint64 keycodes)
{
    // Kept for later as well: only the showing panel is refreshed now, and the others read this
    // value when switched to.
    m_keycodes = keycodes;
    highlightPanel(panelFor(m_selectedMenuID));
}

void ZQStyleContextPopover::clickStyle(const QAbstractButton* sender)
{
    const plat::Value tag(buttonTag(sender));
    // Posted without a sender object, so a listener learns the tag but not which view the popover
    // stands on.
    plat::NotificationCenter::defaultCenter().post(clickedNotification(), nullptr, {{QStringLiteral("tag"), tag}});
}

void ZQStyleContextPopover::popoverStyleUpdatedRequired()
{
    if (m_popover) {
        m_popover->close();
        m_popover->setContentViewController(nullptr);
        // The view leaves the popover and any parent before the popover is destroyed, so it cannot
        // be deleted along with it as a child widget. No Qt parent owns the view from here on.
        setParent(nullptr);
    }
    m_popover.reset();
}
