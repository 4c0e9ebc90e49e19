#pragma once
// The export popover under a page window's export button: one menu of the
// user's publishing accounts and the five export rows. A row hands the page
// to another program or a save panel through the window's export actions; a
// row's save button writes a file and leaves the popover open. While the
// window runs a slow export the popover shows that work is under way.

#include "app/shell/ZQExportTarget.h"
#include "app/shell/ZQPopMenu.h"
#include "platform/ui/Popover.h"

#include <QRectF>
#include <QWidget>
#include <memory>

class QProgressBar;
class ZQExportMenu;
class ZQSetting;
class ZSTextTheme;

class ZQExportPopover : public QWidget, public ZQMenuDelegate, private ZQExportTarget::Observer {
    Q_OBJECT
public:
    static constexpr int ViewWidth = 177;
    static constexpr int RowHeight = 28;

    static QString externalFileMessage() { return QStringLiteral("External markdown file cannot be published."); }
    static QString externalFileInformative()
    {
        return QStringLiteral("Please import this markdown file to library first by menu \"File\"->\"Import this page to library\".");
    }

    explicit ZQExportPopover(QWidget* parent = nullptr);
    ~ZQExportPopover() override;

    void awakeFromNib();

    // Shows the menu below rect of sender; the window is the export target
    // that holds sender. Nothing when no target holds it.
    void showPopover(const QRectF& rect, QWidget* sender);
    void close();
    bool isShown() const { return m_popover && m_popover->isShown(); }

    void menuItemSelected(quint64 row) override;
    void menuItemSaveBtnSelected(quint64 row) override;
    void enterContextMenuItem(QWidget* rowView, qint64 row) override;
    void exitContextMenuItem(QWidget* rowView) override;

    // The theme's popover style changed: the next show makes a new popover.
    void popoverStyleUpdatedRequired();

    // The content height for n accounts.
    static int contentHeight(qint64 numberOfAccounts);

    ZQExportMenu* menuTable() const { return m_menuTable; }
    // None before the first show and after a theme change.
    plat::Popover* popover() const { return m_popover.get(); }
    ZQExportTarget* zqWindowController() const { return m_zqWindowController; }
    // Shown while the window runs a slow export.
    QProgressBar* progressView() const { return m_progressView; }

private:
    void createPopover(bool markdownEditorVisible);
    void setZqWindowController(ZQExportTarget* controller);
    void exportBusyChanged(ZQExportTarget& target, bool busy) override;
    void exportTargetWillGo(ZQExportTarget& target) override;

    std::shared_ptr<ZQSetting> m_settings;
    std::shared_ptr<ZSTextTheme> m_textTheme;
    ZQExportMenu* m_menuTable = nullptr;
    QProgressBar* m_progressView = nullptr;
    std::unique_ptr<plat::Popover> m_popover;
    ZQExportTarget* m_zqWindowController = nullptr;
    qint64 m_hoveredRow = -1;
};
