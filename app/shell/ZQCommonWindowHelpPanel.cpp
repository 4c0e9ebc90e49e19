// The help pane beside the editor area: shown and hidden by its menu item,
// with the choice kept apart for the library window and the editor windows.

#include "app/shell/ZQButtons.h"
#include "app/shell/ZQCommonWindowController.h"
#include "app/shell/ZQHelpViews.h"
#include "platform/foundation/UserDefaults.h"

#include <QAction>
#include <QMenu>
#include <QVariantAnimation>

namespace {

QString helpPanelHiddenKey(bool editorWindow)
{
    return editorWindow ? QStringLiteral("hideEditorWinHelp") : QStringLiteral("com.zolfarin.quorvel.toggle.help");
}

// Zen mode hid the help panel.
constexpr qint64 ZenHidHelpPanelBit = 8;

} // namespace

void ZQCommonWindowController::buildHelpPanel(QWidget* parent)
{
    m_rightPanel = new ZQHelpMainView(parent);
    m_rightPanel->setObjectName(QStringLiteral("rightPanel"));
    m_rightPanel->setFixedWidth(0);
    m_rightPanel->hide();
    m_helpPanelAnimation = new QVariantAnimation(this);
    m_helpPanelAnimation->setDuration(500);
    m_helpPanelAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_helpPanelAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& width) { m_rightPanel->setFixedWidth(width.toInt()); });
    connect(m_helpPanelAnimation, &QVariantAnimation::finished, this, [this] {
        if (m_rightWidthConstraint == 0)
            m_rightPanel->hide();
    });
}

bool ZQCommonWindowController::isHelpPanelHide() const
{
    if (m_isEditorWindow)
        return m_settings && m_settings->hideEditorWinHelp();
    return plat::UserDefaults::standardUserDefaults()->boolForKey(helpPanelHiddenKey(false));
}

void ZQCommonWindowController::setHelpPanelVisible(bool show, bool updateUserDefault)
{
    setHidden(!show, m_rightPanel);
    m_mainPanelMinWidthConstraint = show ? 800 : 600;
    m_mainPanel->setMinimumWidth(m_mainPanelMinWidthConstraint);
    const auto defaults = plat::UserDefaults::standardUserDefaults();
    if (m_isEditorWindow && m_settings)
        m_settings->setHideEditorWinHelp(!show);
    if (updateUserDefault)
        defaults->setBool(!show, helpPanelHiddenKey(m_isEditorWindow));
}

void ZQCommonWindowController::setHidden(bool hide, QWidget* view)
{
    if (!hide)
        view->show();
    m_helpPanelAnimation->stop();
    m_rightWidthConstraint = hide ? 0 : HelpPanelWidth;
    // The pane slides in from the right edge and out past it.
    m_helpPanelAnimation->setStartValue(view->isVisible() ? view->width() : 0);
    m_helpPanelAnimation->setEndValue(m_rightWidthConstraint);
    m_helpPanelAnimation->start();
    resumeActionButtons();
}

void ZQCommonWindowController::ensureHelpPanel(bool show)
{
    if (show && plat::UserDefaults::standardUserDefaults()->boolForKey(helpPanelHiddenKey(m_isEditorWindow)))
        return;
    m_helpPanelAnimation->stop();
    m_rightWidthConstraint = show ? HelpPanelWidth : 0;
    m_rightPanel->setFixedWidth(m_rightWidthConstraint);
    m_rightPanel->setVisible(show);
}

void ZQCommonWindowController::toggleHelpPanel()
{
    // Zen mode is not kept by these windows yet, so no zen state is left here.
    setHelpPanelVisible(isHelpPanelHide(), true);
}

void ZQCommonWindowController::resumeActionButtons()
{
    for (ZQHoverButton* button : {m_addBtn, m_removeBtn, m_markupBtn, m_exportBtn})
        button->resumeImage();
}

QAction* ZQCommonWindowController::addHelpPaneMenuItem(QMenu* menu)
{
    QAction* item = menu->addAction(QStringLiteral("Show Help Pane"));
    item->setData(HelpPaneMenuTag);
    connect(item, &QAction::triggered, this, [this] { toggleHelpPanel(); });
    connect(menu, &QMenu::aboutToShow, item, [this, item] { validateMenuItem(item); });
    validateMenuItem(item);
    return item;
}

bool ZQCommonWindowController::validateMenuItem(QAction* item)
{
    if (item->data().toULongLong() == HelpPaneMenuTag) {
        const bool zenHidHelp = m_settings && (m_settings->zenMode() & ZenHidHelpPanelBit);
        const bool shown = !isHelpPanelHide() && !zenHidHelp;
        item->setText(shown ? QStringLiteral("Hide Help Pane") : QStringLiteral("Show Help Pane"));
    }
    item->setEnabled(true);
    return true;
}
