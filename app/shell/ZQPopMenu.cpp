/*
 * Shows a short list menu in a popover window and turns pointer movement and clicks into delegate
 * calls. A move onto another row ends the hover on the old row, then selects and announces the new
 * one; a release on a row reports its index. The library popover is itself the delegate of the
 * create menu it builds on first show, so a click comes back to it, hides the window and runs a
 * stored action chosen by row order.
 */
#include "app/shell/ZQPopMenu.h"

#include "app/editor/ZQTextFieldCell.h"
#include "platform/ui/PopoverWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ZQPopMenu::ZQPopMenu(QWidget* parent) : QListWidget(parent)
{
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    viewport()->setAutoFillBackground(false);
    setItemDelegate(new ZQTextFieldCell(this));
    setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"
                                 "QListWidget::item:selected { background: rgba(0, 99, 225, 128); color: palette(text); }"));
}

void ZQPopMenu::setMenuItemHeight(double height)
{
    m_menuItemHeight = height;
    for (int row = 0; row < count(); ++row)
        item(row)->setSizeHint(QSize(0, qRound(height)));
}

int ZQPopMenu::fittingHeight() const
{
    // Rounds per row, as the size hints do: two rows of 28.5 need 2 * 29 = 58, not 57.
    return count() * qRound(m_menuItemHeight);
}

void ZQPopMenu::enterMenuItem(int row)
{
    if (row != currentRow())
        setCurrentRow(row);
    // Told even when the row is already current, since the selection outlasts a leave and the
    // pointer may return to the same row.
    if (m_menuDelegate)
        m_menuDelegate->enterContextMenuItem(viewport(), row);
}

void ZQPopMenu::mouseMoveEvent(QMouseEvent* event)
{
    QListWidget::mouseMoveEvent(event);
    // Off the rows this is -1, which ends the hover but keeps the selection.
    const int row = indexAt(event->position().toPoint()).row();
    if (row == m_hoveredRow)
        return;
    if (m_hoveredRow >= 0 && m_menuDelegate)
        m_menuDelegate->exitContextMenuItem(viewport());
    m_hoveredRow = row;
    if (row >= 0)
        enterMenuItem(row);
}

void ZQPopMenu::leaveEvent(QEvent* event)
{
    QListWidget::leaveEvent(event);
    if (m_hoveredRow >= 0 && m_menuDelegate)
        m_menuDelegate->exitContextMenuItem(viewport());
    // Forgetting the row makes a return to it count as a new enter.
    m_hoveredRow = -1;
}

void ZQPopMenu::mouseReleaseEvent(QMouseEvent* event)
{
    QListWidget::mouseReleaseEvent(event);
    // A click outside every row tells nobody.
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (hit.isValid() && m_menuDelegate)
        m_menuDelegate->menuItemSelected(quint64(hit.row()));
}

ZQMenuDivider::ZQMenuDivider(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ZQMenuDivider::setStyle(qint64 style)
{
    m_style = style;
    update();
}

void ZQMenuDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = m_style != 0;
    const QColor first = dark ? QColor(20, 21, 23, 128) : QColor(165, 165, 165, 128);
    const QColor second = dark ? QColor(47, 50, 53) : QColor(255, 255, 255);
    // At height 10 the lines fall on y 4 and y 5.
    const int middle = height() / 2;
    painter.fillRect(QRect(0, middle - 1, width(), 1), first);
    painter.fillRect(QRect(0, middle, width(), 1), second);
}

ZQSpaceCreateMenu::ZQSpaceCreateMenu(QWidget* parent) : ZQPopMenu(parent)
{
    for (const QString& title : {QStringLiteral("Create Library"), QStringLiteral("Link External Folder")}) {
        auto* row = new QListWidgetItem(title, this);
        row->setSizeHint(QSize(0, 28));
    }
}

ZQLibraryPopover::ZQLibraryPopover(Action createSpace, Action linkExternalFolder, QObject* parent)
    : QObject(parent), m_createSpace(std::move(createSpace)), m_linkExternalFolder(std::move(linkExternalFolder))
{
}

ZQLibraryPopover::~ZQLibraryPopover()
{
    // The window is made without a parent, so it is deleted here; the menu is its child and goes
    // with it.
    delete m_window;
}

void ZQLibraryPopover::showPopover(QWidget* view, const QRect& rect)
{
    if (!m_window) {
        m_window = new plat::PopoverWindow;
        m_window->setObjectName(QStringLiteral("libraryPopover"));
        // Escape closes it; it never takes the keyboard from the window below.
        connect(m_window, &plat::PopoverWindow::cancelOperation, this, &ZQLibraryPopover::close);
        m_window->setAttribute(Qt::WA_TranslucentBackground, false);
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(5, 5, 5, 5);
        m_menu = new ZQSpaceCreateMenu(m_window);
        m_menu->setMenuDelegate(this);
        layout->addWidget(m_menu);
        // Two rows of 28 plus the margins of 5 above and below make 66.
        m_window->resize(200, m_menu->fittingHeight() + 10);
    }
    m_window->attachToWindow(view ? view->window() : nullptr);
    // QRect::bottom() is the last line inside: top 10 and height 20 give 29, and + 1 starts just
    // below.
    const QPoint below = view ? view->mapToGlobal(QPoint(rect.left(), rect.bottom() + 1)) : QPoint();
    m_window->move(below);
    m_window->makeKeyAndOrderFront();
}

void ZQLibraryPopover::close()
{
    if (m_window)
        m_window->orderOut();
}

bool ZQLibraryPopover::isShown() const
{
    return m_window && m_window->isVisible();
}

void ZQLibraryPopover::menuItemSelected(quint64 row)
{
    // Closing first means the popover is already hidden while the action runs; an empty action
    // leaves it at that.
    close();
    if (row == 0 && m_createSpace)
        m_createSpace();
    else if (row == 1 && m_linkExternalFolder)
        m_linkExternalFolder();
}
