/*
 * Connects the export menu to the page window it was opened from. Each show finds the export
 * target around the sender, observes it, rebuilds the rows for the editor in view and sizes the
 * content before the popover appears. Menu clicks are then turned into calls on that target, and
 * its busy and going-away notices come back here. The popover object is made on the first show and
 * kept until the theme's style changes.
 */
#include "app/shell/ZQExportPopover.h"

#include "app/shell/ZQExportMenu.h"
#include "app/shell/ZQSetting.h"
#include "kit/model/ZSTextTheme.h"
#include "platform/panels/Panels.h"

#include <QToolButton>
#include <QProgressBar>

namespace {

constexpr int ExportMenuTop = 14;
constexpr int ExportProgressHeight = 4;

// The export target holding view: the view itself or the nearest widget around it.
ZQExportTarget* exportTargetHolding(QWidget* view)
{
    for (QWidget* widget = view; widget; widget = widget->parentWidget())
        if (auto* target = dynamic_cast<ZQExportTarget*>(widget))
            return target;
    return nullptr;
}

} // namespace

ZQExportPopover::ZQExportPopover(QWidget* parent) : QWidget(parent)
{
    m_menuTable = new ZQExportMenu(this);
    // Has to be set before awakeFromNib, whose reload copies the delegate into every cell.
    m_menuTable->setMenuDelegate(this);
    m_progressView = new QProgressBar(this);
    // Busy, with no end known: the bar runs until the export reports back.
    m_progressView->setRange(0, 0);
    m_progressView->setTextVisible(false);
    m_progressView->hide();
    awakeFromNib();
}

ZQExportPopover::~ZQExportPopover()
{
    // Unregisters from the target, which would otherwise keep a pointer to a destroyed observer.
    // The popover is likewise detached from this widget while both still exist.
    setZqWindowController(nullptr);
    if (m_popover)
        m_popover->setContentViewController(nullptr);
}

void ZQExportPopover::awakeFromNib()
{
    m_settings = ZQSetting::shared();
    m_textTheme = ZSTextTheme::sharedTheme();
    m_menuTable->setSettings(m_settings);
    m_menuTable->setTextTheme(m_textTheme);
    m_menuTable->reloadData();
    resize(ViewWidth, contentHeight(m_menuTable->numberOfAccounts()));
}

int ZQExportPopover::contentHeight(qint64 numberOfAccounts)
{
    // Without accounts this is 168: the menu starts at 14 and its five rows end at 154, which
    // leaves 14 for the progress bar.
    if (numberOfAccounts <= 0)
        return 5 * RowHeight + 28;
    // Two accounts give 7 * 28 + 4 + 38 = 238. The menu is 206 high with its divider and ends at
    // 220, so the progress bar at 229 lies clear of it.
    return int((numberOfAccounts + 5) * RowHeight + 2 * numberOfAccounts + 38);
}

void ZQExportPopover::setZqWindowController(ZQExportTarget* controller)
{
    if (controller == m_zqWindowController)
        return;
    // Leaving the old target first means that only the window now in use can move the progress bar
    // or close the popover.
    if (m_zqWindowController)
        m_zqWindowController->removeExportObserver(this);
    m_zqWindowController = controller;
    if (controller)
        controller->addExportObserver(this);
}

void ZQExportPopover::createPopover(bool markdownEditorVisible)
{
    if (m_popover)
        return;
    const qint64 style = !m_textTheme            ? 0
                         : markdownEditorVisible ? m_textTheme->mdPopoverStyle()
                                                 : m_textTheme->editorPopoverStyle();
    // The popover becomes visible only in showPopover; this just sets it up, and Transient lets a
    // click elsewhere dismiss it.
    m_popover = std::make_unique<plat::Popover>();
    m_popover->setAppearance(style != 0 ? plat::Popover::Appearance::Dark : plat::Popover::Appearance::Light);
    m_popover->setContentViewController(this);
    m_popover->setAnimates(true);
    m_popover->setBehavior(plat::Popover::Behavior::Transient);
}

void ZQExportPopover::showPopover(const QRectF& rect, QWidget* sender)
{
    ZQExportTarget* target = exportTargetHolding(sender);
    if (!target) {
        qWarning("The export popover was asked to show outside any page window.");
        return;
    }
    setZqWindowController(target);
    target->prepareSlowExport();
    const bool markdownVisible = target->isMarkdownEditorVisible();
    // Must come before popoverStyle and reloadData, which both choose their style by the editor in
    // view.
    m_menuTable->setMarkdownEditorVisible(markdownVisible);
    createPopover(markdownVisible);
    // The popover was made for one editor; the other may use the other style,
    // and the rows' text colour must match the popover they are drawn on.
    const auto appearance =
        m_menuTable->popoverStyle() != 0 ? plat::Popover::Appearance::Dark : plat::Popover::Appearance::Light;
    if (m_popover->appearance() != appearance)
        m_popover->setAppearance(appearance);
    // Accounts may have come or gone since the last show: the rows and the
    // height must agree.
    m_hoveredRow = -1;
    m_menuTable->reloadData();

    const QSize size(ViewWidth, contentHeight(m_menuTable->numberOfAccounts()));
    resize(size);
    m_menuTable->setGeometry(0, ExportMenuTop, size.width(), m_menuTable->tableHeight());
    m_progressView->setGeometry(12, size.height() - ExportProgressHeight - 5, size.width() - 24, ExportProgressHeight);
    // An export may already be running when the popover opens, so the bar takes the present state
    // instead of waiting for the next change.
    m_progressView->setVisible(target->isExportBusy());
    m_popover->setContentSize(QSizeF(size));
    m_popover->showRelativeToRect(rect, sender, plat::Popover::MaxYEdge);
}

void ZQExportPopover::close()
{
    if (m_popover)
        m_popover->close();
}

void ZQExportPopover::popoverStyleUpdatedRequired()
{
    m_menuTable->reloadData();
    if (m_popover) {
        m_popover->close();
        // This widget outlives the popover, so it is detached before the popover is destroyed.
        m_popover->setContentViewController(nullptr);
        m_popover.reset();
    }
}

void ZQExportPopover::menuItemSelected(quint64 row)
{
    // Closed before the action runs, as the action may open a panel or another program. The target
    // stays set after closing.
    close();
    ZQExportTarget* target = m_zqWindowController;
    if (!target)
        return;
    const auto index = qint64(row);
    // Export rows are matched by recorded position because they shift with the accounts: Markdown
    // is row 0 without accounts and row 3 with two.
    if (index == m_menuTable->rowIndexOfMarkdown())
        target->saveMarkdown();
    else if (index == m_menuTable->rowIndexOfSafari())
        target->sendSafari();
    else if (index == m_menuTable->rowIndexOfPreview())
        target->sendPreview();
    else if (index == m_menuTable->rowIndexOfEmail())
        target->sendEmail();
    else if (index == m_menuTable->rowIndexOfRTF())
        target->sendTextEditor();
    // Only an account row publishes; the divider runs nothing.
    else if (index < m_menuTable->numberOfAccounts()) {
        if (target->isExternalMarkdownFileWindow()) {
            plat::AlertRequest alert;
            alert.messageText = externalFileMessage();
            alert.informativeText = externalFileInformative();
            alert.buttons = {QStringLiteral("OK")};
            alert.style = plat::AlertRequest::Style::Informational;
            alert.iconName = QStringLiteral("quorvel.png");
            plat::Panels::current()->runAlert(alert);
            return;
        }
        // The account's publish sheet comes with the publishing services.
    }
}

void ZQExportPopover::menuItemSaveBtnSelected(quint64 row)
{
    ZQExportTarget* target = m_zqWindowController;
    if (!target)
        return;
    const auto index = qint64(row);
    // Only these three rows have a file-writing variant, so a call for another row does nothing.
    if (index == m_menuTable->rowIndexOfSafari())
        target->saveHTML();
    else if (index == m_menuTable->rowIndexOfPreview())
        target->savePDF();
    else if (index == m_menuTable->rowIndexOfRTF())
        target->saveRTF();
}

void ZQExportPopover::enterContextMenuItem(QWidget*, qint64 row)
{
    // Recorded even for rows without a save button, so that leaving always refers to the row
    // entered last.
    m_hoveredRow = row;
    if (row != m_menuTable->rowIndexOfSafari() && row != m_menuTable->rowIndexOfPreview()
        && row != m_menuTable->rowIndexOfRTF())
        return;
    if (ZQExportMenuItem* cell = m_menuTable->cellAt(row))
        cell->saveBtn()->show();
}

void ZQExportPopover::exitContextMenuItem(QWidget*)
{
    // With no row recorded, cellAt(-1) gives null and nothing is hidden; hiding a button that was
    // never shown has no effect.
    if (ZQExportMenuItem* cell = m_menuTable->cellAt(m_hoveredRow))
        cell->saveBtn()->hide();
    m_hoveredRow = -1;
}

void ZQExportPopover::exportBusyChanged(ZQExportTarget&, bool busy)
{
    m_progressView->setVisible(busy);
}

void ZQExportPopover::exportTargetWillGo(ZQExportTarget& target)
{
    if (&target != m_zqWindowController)
        return;
    // Cleared directly, not through setZqWindowController, so that no unregistering call is made
    // on a target that is going away.
    m_zqWindowController = nullptr;
    close();
}
