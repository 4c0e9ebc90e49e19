#pragma once
// The editor's typing pop-up menu: a two-column table of menu items (title
// and the Return mark on the highlighted row), kept sorted by uid, in a
// popover below the caret that never takes the keyboard. The editor fills it,
// moves the highlight with the arrow keys and takes the chosen item.

#include "app/shell/ZQMenuItem.h"

#include <QPointer>
#include <QTableWidget>
#include <memory>
#include <vector>

namespace plat {
class Popover;
}

class ZQPopupMenuDelegate {
public:
    virtual ~ZQPopupMenuDelegate() = default;
    virtual void selectContextMenuItem(const ZQMenuItemPtr& item) = 0;
};

class ZQPopMenuView : public QTableWidget {
    Q_OBJECT
public:
    explicit ZQPopMenuView(QWidget* parent = nullptr);

    // Not owned.
    ZQPopupMenuDelegate* menuDelegate() const { return m_menuDelegate; }
    void setMenuDelegate(ZQPopupMenuDelegate* delegate) { m_menuDelegate = delegate; }
    bool isMarkdownEditorVisible() const { return m_isMarkdownEditorVisible; }
    void setIsMarkdownEditorVisible(bool visible) { m_isMarkdownEditorVisible = visible; }

    // Inserted where the list stays sorted by uid (plain string order).
    void addMenuItem(const ZQMenuItemPtr& item);
    void clear();
    qsizetype count() const { return qsizetype(m_items.size()); }
    const std::vector<ZQMenuItemPtr>& items() const { return m_items; }
    // The item of the highlighted row; none without one.
    ZQMenuItemPtr getSelectedItem() const;
    int selectedRow() const { return m_selectedRow; }
    void selectMenuItem(int row);
    // Rebuilds the rows from the items.
    void reloadData();
    QSize fittingSize() const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refreshSymbol(int row);
    QColor textColor() const;

    std::vector<ZQMenuItemPtr> m_items;
    ZQPopupMenuDelegate* m_menuDelegate = nullptr;
    bool m_isMarkdownEditorVisible = false;
    int m_selectedRow = -1;
};

class ZQPopoverController {
public:
    ZQPopoverController();
    ~ZQPopoverController();
    ZQPopoverController(const ZQPopoverController&) = delete;
    ZQPopoverController& operator=(const ZQPopoverController&) = delete;

    ZQPopMenuView* popMenu() const { return m_popMenu; }
    // The plain view around the table, 5 points wider on every side.
    QWidget* view() const { return m_view.get(); }

    void setMenuItems(const std::vector<ZQMenuItemPtr>& items);
    ZQMenuItemPtr getSelectedItem() const { return m_popMenu->getSelectedItem(); }
    void selectItem(int row) { m_popMenu->selectMenuItem(row); }
    // rect in view's coordinates; the popover sits below it. markdownEditor
    // picks the theme style of the markup editor.
    void showRelativeToRect(const QRectF& rect, QWidget* view, bool markdownEditor);
    void fitShowSize();
    bool isShown() const;
    void closeMenu();
    // Wraps at either end.
    void scrollMenuItemDown(bool down);
    bool isShowing() const { return m_isShowing; }
    void setIsShowing(bool showing) { m_isShowing = showing; }
    // The next showing builds the popover again with the theme's current style.
    void resetPopoverStyle();
    plat::Popover* popover() const { return m_popover.get(); }

private:
    plat::Popover& createPopover(bool markdownEditor);

    std::unique_ptr<QWidget> m_view;
    ZQPopMenuView* m_popMenu = nullptr; // a child of m_view
    std::unique_ptr<plat::Popover> m_popover;
    bool m_isShowing = false;
};
