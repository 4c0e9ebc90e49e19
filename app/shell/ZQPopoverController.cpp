/*
 * Runs a two-column menu, title and Return mark, in a popover that leaves the keyboard with the
 * editor. Items are first stored sorted by uid; showing then makes the popover if needed, rebuilds
 * the table from the items, sizes everything to fit and highlights the first row. The pointer and
 * scrollMenuItemDown move the same selected row, and a click hands its item to the menu delegate.
 * Closing empties the list, so the items must be set again before the next show.
 */
#include "app/shell/ZQPopoverController.h"

#include "app/shell/ZQSetting.h"
#include "kit/model/ZSTextTheme.h"
#include "platform/text/Font.h"
#include "platform/ui/Popover.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <algorithm>

namespace {

constexpr int MenuRowHeight = 28;
constexpr int TextColumnWidth = 200;
constexpr int SymbolColumnWidth = 30;
constexpr int MenuMargin = 5;
// U+FE0E asks for the text form of the arrow rather than the emoji, so that it can take the row's
// text colour.
const QString ReturnMark = QStringLiteral("\u21A9\uFE0E");

} // namespace

ZQPopMenuView::ZQPopMenuView(QWidget* parent) : QTableWidget(parent)
{
    setColumnCount(2);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(MenuRowHeight);
    setColumnWidth(0, TextColumnWidth);
    setColumnWidth(1, SymbolColumnWidth);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setFrameShape(QFrame::NoFrame);
    // The editor keeps the keyboard while the menu is up.
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTableWidget { background: transparent; }"));
}

void ZQPopMenuView::addMenuItem(const ZQMenuItemPtr& item)
{
    if (!item)
        return;
    // upper_bound puts an item behind those with an equal uid: uids 2, 1, 2 end up as 1, 2, 2 with
    // the later 2 last. The table itself changes at the next reloadData.
    const auto at = std::upper_bound(m_items.begin(), m_items.end(), item,
                                     [](const ZQMenuItemPtr& a, const ZQMenuItemPtr& b) { return a->uid() < b->uid(); });
    m_items.insert(at, item);
}

void ZQPopMenuView::clear()
{
    m_items.clear();
    // Reset before the reload, because refreshSymbol reads it while rows are drawn.
    m_selectedRow = -1;
    reloadData();
}

ZQMenuItemPtr ZQPopMenuView::getSelectedItem() const
{
    if (m_selectedRow < 0 || m_selectedRow >= int(m_items.size()))
        return nullptr;
    return m_items[size_t(m_selectedRow)];
}

void ZQPopMenuView::selectMenuItem(int row)
{
    // Rows out of range are ignored, so a selection once made is undone by clear() and not from
    // here.
    if (row == m_selectedRow || row < 0 || row >= int(m_items.size()))
        return;
    const int previous = m_selectedRow;
    // Set before the two refreshes, which compare their row with it: the old row loses its
    // highlight and the new one gains it.
    m_selectedRow = row;
    refreshSymbol(previous);
    refreshSymbol(row);
}

QColor ZQPopMenuView::textColor() const
{
    const auto& theme = ZSTextTheme::sharedTheme();
    // Without a theme the style counts as 0, which gives black text.
    const qint64 style = !theme ? 0 : m_isMarkdownEditorVisible ? theme->mdPopoverStyle() : theme->editorPopoverStyle();
    return style == 1 ? Qt::white : Qt::black;
}

void ZQPopMenuView::reloadData()
{
    QTableWidget::clearContents();
    setRowCount(int(m_items.size()));
    QFont font = this->font();
    // The widget's own font stays in use when there is no setting or it has no menu font.
    if (const auto setting = ZQSetting::shared())
        if (const auto menuFont = setting->contextMenuFont())
            font = menuFont->toQFont();
    const QColor color = textColor();
    for (int row = 0; row < rowCount(); ++row) {
        auto* title = new QTableWidgetItem(m_items[size_t(row)]->title());
        title->setFont(font);
        title->setForeground(color);
        // Enabled alone leaves out the selectable and editable flags; the highlight is painted by
        // refreshSymbol instead.
        title->setFlags(Qt::ItemIsEnabled);
        setItem(row, 0, title);
        auto* symbol = new QTableWidgetItem();
        symbol->setFont(font);
        symbol->setForeground(color);
        symbol->setFlags(Qt::ItemIsEnabled);
        setItem(row, 1, symbol);
        // Comes after both setItem calls, since it looks the cells up in the table.
        refreshSymbol(row);
    }
}

void ZQPopMenuView::refreshSymbol(int row)
{
    QTableWidgetItem* symbol = row >= 0 && row < rowCount() ? item(row, 1) : nullptr;
    if (!symbol)
        return;
    // Without a highlight Return would still choose the first row.
    const bool marked = row == m_selectedRow || (m_selectedRow < 0 && row == 0);
    symbol->setText(marked ? ReturnMark : QString());
    QTableWidgetItem* title = item(row, 0);
    // The mark and the highlight differ when nothing is selected: row 0 then has the mark but no
    // colour. An empty brush removes an earlier highlight.
    const QBrush highlight = row == m_selectedRow ? QBrush(QColor(0, 99, 225, 128)) : QBrush();
    symbol->setBackground(highlight);
    if (title)
        title->setBackground(highlight);
}

QSize ZQPopMenuView::fittingSize() const
{
    // Counts the stored items, not the table rows; three items give 230 x 84.
    return QSize(TextColumnWidth + SymbolColumnWidth, MenuRowHeight * int(m_items.size()));
}

void ZQPopMenuView::mouseMoveEvent(QMouseEvent* event)
{
    QTableWidget::mouseMoveEvent(event);
    // The highlight follows the pointer and stays when it leaves.
    const int row = rowAt(int(event->position().y()));
    if (row >= 0)
        selectMenuItem(row);
}

void ZQPopMenuView::mouseReleaseEvent(QMouseEvent* event)
{
    QTableWidget::mouseReleaseEvent(event);
    const int row = rowAt(int(event->position().y()));
    if (row < 0 || !m_menuDelegate)
        return;
    // Selects the row under the release first, so that getSelectedItem returns the clicked item
    // even if no move came before.
    selectMenuItem(row);
    if (const auto item = getSelectedItem())
        m_menuDelegate->selectContextMenuItem(item);
}

ZQPopoverController::ZQPopoverController() : m_view(std::make_unique<QWidget>())
{
    // The table is a child of m_view and is deleted with it.
    m_popMenu = new ZQPopMenuView(m_view.get());
    m_popMenu->move(MenuMargin, MenuMargin);
}

ZQPopoverController::~ZQPopoverController()
{
    // The popover hands the view back before it goes.
    m_popover.reset();
}

void ZQPopoverController::setMenuItems(const std::vector<ZQMenuItemPtr>& items)
{
    // Also drops the selection. The new items stay out of the table until fitShowSize reloads it.
    m_popMenu->clear();
    for (const auto& item : items)
        m_popMenu->addMenuItem(item);
}

plat::Popover& ZQPopoverController::createPopover(bool markdownEditor)
{
    // The theme's style is read when the popover is made; later calls reuse that appearance until
    // resetPopoverStyle drops the popover.
    if (!m_popover) {
        const auto& theme = ZSTextTheme::sharedTheme();
        const qint64 style = !theme ? 0 : markdownEditor ? theme->mdPopoverStyle() : theme->editorPopoverStyle();
        m_popover = std::make_unique<plat::Popover>();
        m_popover->setAppearance(style != 0 ? plat::Popover::Appearance::Dark : plat::Popover::Appearance::Light);
        m_popover->setContentViewController(m_view.get());
        m_popover->setAnimates(true);
        // It closes only when the editor says so.
        m_popover->setBehavior(plat::Popover::Behavior::ApplicationDefined);
    }
    // textColor depends on this flag, so it is set before fitShowSize rebuilds the rows.
    m_popMenu->setIsMarkdownEditorVisible(markdownEditor);
    return *m_popover;
}

void ZQPopoverController::showRelativeToRect(const QRectF& rect, QWidget* view, bool markdownEditor)
{
    // Must come first, as fitShowSize does nothing without a popover.
    plat::Popover& popover = createPopover(markdownEditor);
    fitShowSize();
    popover.showRelativeToRect(rect, view, plat::Popover::MaxYEdge);
}

void ZQPopoverController::fitShowSize()
{
    if (!m_popover)
        return;
    m_popMenu->reloadData();
    const QSize fitting = m_popMenu->fittingSize();
    m_popMenu->resize(fitting);
    // The margin counts on both sides: three items make 230 x 84 inside and 240 x 94 outside.
    const QSize outer = fitting + QSize(2 * MenuMargin, 2 * MenuMargin);
    m_view->resize(outer);
    m_popover->setContentSize(QSizeF(outer));
    // Needs the rows reloaded above; with an empty list it does nothing.
    m_popMenu->selectMenuItem(0);
}

bool ZQPopoverController::isShown() const
{
    return m_popover && m_popover->isShown();
}

void ZQPopoverController::closeMenu()
{
    if (m_popover)
        m_popover->close();
    // The popover object is kept for the next show, but its items and selection are gone.
    m_popMenu->clear();
}

void ZQPopoverController::scrollMenuItemDown(bool down)
{
    const int count = int(m_popMenu->count());
    if (count == 0)
        return;
    const int row = m_popMenu->selectedRow();
    int next = 0;
    // Wraps at both ends: with three rows, down from 2 gives 0 and up from 0 gives 2. With no
    // selection (-1), down gives 0 and up gives the last row.
    if (down)
        next = row + 1 >= count ? 0 : row + 1;
    else
        next = row <= 0 ? count - 1 : row - 1;
    m_popMenu->selectMenuItem(next);
}

void ZQPopoverController::resetPopoverStyle()
{
    // The view and its items belong to the controller and stay; the next show makes a popover in
    // the theme's current style.
    m_popover.reset();
}
