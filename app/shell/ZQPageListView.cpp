/*
 * Shows the pages of a list document under title rows, draws them, and turns selection, menu
 * choices and drags into calls on the document, the space document and the host. Selection travels
 * both ways between the view and the document's tree controller, with m_syncing keeping one
 * direction from setting off the other. A drag keeps its pages in m_dragPages from startDrag() to
 * the drop, and canDrop() decides for both the move and the drop event. Moves within a folder
 * change the list here; moves to another folder go through the space document and are placed by
 * movedPage() when they succeed.
 */
#include "app/shell/ZQPageListView.h"

#include "app/library/ZQLibraryRecords.h"
#include "app/library/ZQPagePasteboard.h"
#include "app/shell/ZQAppFlags.h"
#include "app/shell/ZQFileReveal.h"
#include "kit/storage/ExsContext.h"
#include "kit/storage/ZSCoreDataUtil.h"
#include "platform/store/ManagedObjectContext.h"

#include <QPalette>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

namespace {

// The titles are also the commands: runMenuAction() compares them to know what was chosen and
// passes them to the host. The empty one stands for a separator.
const QStringList kPageExportTitles = {QStringLiteral("Preview in HTML"), QStringLiteral("Preview in PDF"),
                                       QStringLiteral("Preview in RTF"),  QString(),
                                       QStringLiteral("Export HTML"),     QStringLiteral("Export PDF"),
                                       QStringLiteral("Export RTF"),      QStringLiteral("Export Markdown")};

// A page counts as linked when its path holds more than blanks; a null page does not.
bool isLinkedPage(const plat::ManagedObjectPtr& page)
{
    return page && !page->valueForKey(QStringLiteral("dropboxPath")).toString().trimmed().isEmpty();
}

} // namespace

// Painting, hovering and Rename File all take the button's place from here. For a row from 0 to
// 299 the button runs from 271 to 290, clear of the text, which ends at 259.
QRect ZQPageCellDelegate::outlineButtonRect(const QRect& row)
{
    return QRect(row.right() - 28, row.top() + 8, 20, 20);
}

QSize ZQPageCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(option.rect.width(), index.data(ZQPageListModel::IsGroupRole).toBool() ? groupHeight : pageHeight);
}

void ZQPageCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRect row = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    // The window darkens its palette with a dark theme; the rows follow it.
    const bool dark = option.palette.color(QPalette::Base).lightness() < 128;
    if (index.data(ZQPageListModel::IsGroupRole).toBool()) {
        painter->fillRect(row, dark ? QColor(48, 49, 53) : QColor(245, 245, 245));
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(dark ? QColor(150, 150, 150) : QColor(120, 120, 120));
        painter->drawText(row.adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, row.width() - 20));
        // The early return needs its own restore() to match the save() at the top.
        painter->restore();
        return;
    }
    if (selected)
        painter->fillRect(row, dark ? QColor(64, 74, 90) : QColor(203, 211, 223));
    // The separator under a row, unless the row below is the selected one.
    const int line = dark ? (selected ? 96 : 58) : (selected ? 162 : 228);
    painter->setPen(QColor(line, line, line));
    painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());

    // The 40 kept free on the right is the room for the outline button.
    const QRect text = row.adjusted(12, 8, -40, -8);
    QFont titleFont = option.font;
    titleFont.setPointSizeF(titleFont.pointSizeF() + 1);
    titleFont.setBold(true);
    painter->setFont(titleFont);
    painter->setPen(dark ? QColor(226, 226, 226) : QColor(40, 40, 40));
    const QFontMetrics titleMetrics(titleFont);
    painter->drawText(QRect(text.left(), text.top(), text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    painter->setFont(option.font);
    painter->setPen(dark ? QColor(150, 150, 150) : QColor(130, 130, 130));
    // The next free line below the title. It moves down by 15 when a file path is drawn, so the
    // date follows directly under the title on a page without one.
    int y = text.top() + titleMetrics.height() + 4;
    const QString file = index.data(ZQPageListModel::DropboxPathRole).toString();
    if (!file.isEmpty()) {
        painter->drawText(QRect(text.left(), y, text.width(), 15), Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(file, Qt::ElideMiddle, text.width()));
        y += 15;
    }
    const QDateTime modified = index.data(ZQPageListModel::ModifiedDateRole).toDateTime();
    if (modified.isValid())
        painter->drawText(QRect(text.left(), y, text.width(), option.fontMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          QLocale().toString(modified, QLocale::ShortFormat));
    // The outline button: three lines, stronger while the pointer is on it.
    const QRect button = outlineButtonRect(row);
    const bool hovered = (option.state & QStyle::State_MouseOver) && ZQAppFlags::inTags == false;
    painter->setPen(QPen(hovered ? QColor(13, 119, 239) : QColor(170, 170, 170), 1.5));
    // The second and third lines start 4 further right than the first, and the three lie 5 apart.
    for (int line = 0; line < 3; ++line)
        painter->drawLine(button.left() + 4 + (line ? 4 : 0), button.top() + 5 + line * 5, button.right() - 4,
                          button.top() + 5 + line * 5);
    painter->restore();
}

ZQPageListView::ZQPageListView(QWidget* parent) : QListView(parent), m_model(new ZQPageListModel(this))
{
    setObjectName(QStringLiteral("pageListView"));
    setModel(m_model);
    setItemDelegate(new ZQPageCellDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // Without tracking, move events come only while a mouse button is held, and hovering over the
    // outline button would go unnoticed.
    setMouseTracking(true);
    setUniformItemSizes(false);
    // Rows differ in height; laying them out in batches keeps a long list quick to show.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_model, &ZQPageListModel::documentSelectionChanged, this, &ZQPageListView::takeDocumentSelection);
    // A model reset clears the view's selection, so it is taken from the document again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ZQPageListView::takeDocumentSelection);
}

void ZQPageListView::setPageListDocument(ZQPageListDocumentPtr document)
{
    // The kept pages belong to the document being replaced.
    m_dragPages.clear();
    m_model->setDocument(std::move(document));
    takeDocumentSelection();
}

// Copies the document's selection into the view. While m_syncing is set, selectionChanged() does
// not write the same selection back, and a call that comes during such a write returns at once.
void ZQPageListView::takeDocumentSelection()
{
    const auto& document = m_model->document();
    if (!document || m_syncing)
        return;
    m_syncing = true;
    QItemSelection selection;
    for (const ZQIndexPath& path : document->pageTreeController().selectionIndexPaths()) {
        // Right after a reset the tree may still hold paths of the rows before it.
        const QModelIndex index = path.size() == 1 ? m_model->index(int(path.front())) : QModelIndex();
        if (index.isValid())
            selection.select(index, index);
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current row without touching the selection just made.
    if (!selection.isEmpty())
        selectionModel()->setCurrentIndex(selection.indexes().first(), QItemSelectionModel::NoUpdate);
    m_syncing = false;
}

// Writes the whole selection to the document, not just the difference passed in, and then tells
// the host about the first selected page.
void ZQPageListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QListView::selectionChanged(selected, deselected);
    const auto& document = m_model->document();
    if (m_syncing || !document)
        return;
    std::vector<ZQIndexPath> paths;
    QModelIndexList rows = selectionModel()->selectedRows();
    // The selection model lists rows in no promised order; sorting makes paths.front() the topmost
    // one.
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& index : rows)
        paths.push_back({index.row()});
    // Setting the paths may signal a selection change, which would lead back into
    // takeDocumentSelection().
    m_syncing = true;
    document->pageTreeController().setSelectionIndexPaths(paths);
    m_syncing = false;
    const plat::ManagedObjectPtr first = document->pageTreeController().firstSelectedObject();
    // Title rows are not pages: the document is asked to select another row and the host is not
    // told about this one.
    if (first && ZQPageListModel::isGroup(first)) {
        document->tryToSelectPreviousPage(paths.front());
        return;
    }
    // The host is called with null too, when there is no first selected object.
    if (m_host)
        m_host->pageChosen(first);
}

void ZQPageListView::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // Stays empty unless the pointer is inside a page's outline button. Leaving the button
    // therefore empties m_hoveredOutline as well, and entering it again shows the outline once
    // more.
    QString uuid;
    QRect button;
    if (index.isValid() && !index.data(ZQPageListModel::IsGroupRole).toBool() && !ZQAppFlags::inTags) {
        button = ZQPageCellDelegate::outlineButtonRect(visualRect(index));
        if (button.contains(event->position().toPoint()))
            uuid = index.data(ZQPageListModel::UuidRole).toString();
    }
    // Entering the button shows the outline once per page.
    if (uuid != m_hoveredOutline) {
        m_hoveredOutline = uuid;
        if (!uuid.isEmpty() && m_host)
            m_host->showPageOutline(uuid, button);
    }
}

// Builds the menu for a page, owned by the caller; there is none for title rows, missing records
// or the tags list. The trash is handled first and returns early, so its pages are offered neither
// file commands nor another move to the trash.
std::unique_ptr<QMenu> ZQPageListView::menuForRow(int row)
{
    const plat::ManagedObjectPtr page = m_model->record(row);
    if (!page || ZQAppFlags::inTags || ZQPageListModel::isGroup(page))
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    const auto add = [&](const QString& title) {
        if (title.isEmpty()) {
            menu->addSeparator();
            return;
        }
        QAction* action = menu->addAction(title);
        action->setData(row);
        // The title is captured by value because the reference ends with this call. The row is
        // captured instead of the record, which runMenuAction() looks up again.
        connect(action, &QAction::triggered, this, [this, title, row] { runMenuAction(title, row); });
    };
    for (const QString& title : kPageExportTitles)
        add(title);
    add(QString());
    if (ZQAppFlags::inTrash) {
        add(QStringLiteral("Put Back"));
        add(QString());
        add(QStringLiteral("Permanently Delete"));
        return menu;
    }
    if (ZQAppFlags::inFilters) {
        add(QStringLiteral("Show in Enclosing Library"));
        add(QString());
    }
    if (isLinkedPage(page)) {
        add(QStringLiteral("Rename File"));
        add(QStringLiteral("Reveal in Finder"));
        add(QString());
        add(QStringLiteral("Trash File"));
    } else {
        add(QStringLiteral("Move to Trash"));
    }
    return menu;
}

void ZQPageListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    // The menu is run with exec(), which returns once it is closed, so it can be destroyed at the
    // end of this block.
    if (const auto menu = menuForRow(index.row()))
        menu->exec(event->globalPos());
}

// Finds the command by comparing titles, so a title changed in menuForRow() must be changed here
// as well. Commands whose host or space document is not set do nothing.
void ZQPageListView::runMenuAction(const QString& title, int row)
{
    const plat::ManagedObjectPtr page = m_model->record(row);
    const auto& document = m_model->document();
    if (!page || !document)
        return;
    const QString uuid = page->valueForKey(QStringLiteral("uuid")).toString();
    const QString folder = page->valueForKey(QStringLiteral("spaceFolder")).toString();
    if (kPageExportTitles.contains(title)) {
        if (m_host)
            m_host->exportPage(title, page);
    } else if (title == QStringLiteral("Put Back")) {
        if (m_spaceDocument)
            m_spaceDocument->putbackPage(uuid);
    } else if (title == QStringLiteral("Permanently Delete")) {
        if (m_spaceDocument)
            m_spaceDocument->deletePageWithWarning(uuid);
    } else if (title == QStringLiteral("Show in Enclosing Library")) {
        if (m_host)
            m_host->openPageInSpace(uuid, folder);
    } else if (title == QStringLiteral("Rename File")) {
        // The file name is edited in the outline popover, so this opens it at the place where
        // hovering would.
        if (m_host)
            m_host->showPageOutline(uuid, ZQPageCellDelegate::outlineButtonRect(visualRect(m_model->index(row))));
    } else if (title == QStringLiteral("Reveal in Finder")) {
        ZQFileReveal::current()->reveal(ZQLibraryRecords::pageFileUrl(page).toLocalFile());
    } else if (title == QStringLiteral("Trash File")) {
        document->trashFile(uuid);
    } else if (title == QStringLiteral("Move to Trash")) {
        // Flag and list are read now, so that the callback works with those of the moment of
        // choice, even if the window shows another list by the time the save is done.
        const bool inFilters = ZQAppFlags::inFilters;
        const auto filterList = m_spaceDocument ? m_spaceDocument->filterDocument() : nullptr;
        document->saveCurrentPage([this, uuid, folder, inFilters, filterList](const QString&, const QString&,
                                                                               const std::optional<ZQErrorValue>&) {
            if (m_spaceDocument)
                m_spaceDocument->movePage(uuid, folder, ZQSpaceFolder::trash());
            // The copy in the filter list goes too.
            if (inFilters && filterList) {
                if (const auto copy = filterList->pageRecord(uuid)) {
                    const auto context = filterList->managedObjectContext();
                    // The row leaves the list before its record is deleted, so the list does not
                    // show a deleted object.
                    filterList->removeRow(copy);
                    context->performAndWait([&] { context->deleteObject(copy); });
                    Exs::persist(context);
                }
            }
        });
    }
}

// Keeps the order of the rows given and leaves out title rows and rows without a record.
void ZQPageListView::keepDraggedRows(const QList<int>& rows)
{
    m_dragPages.clear();
    for (const int row : rows)
        if (const auto page = m_model->record(row); page && !ZQPageListModel::isGroup(page))
            m_dragPages.push_back(page);
}

// Replaces the view's own dragging, which would remove the selected rows from the model after a
// move.
void ZQPageListView::startDrag(Qt::DropActions supportedActions)
{
    if (ZQAppFlags::inTags)
        return;
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows << index.row();
    // dropPages() relies on the kept pages being in list order.
    std::sort(rows.begin(), rows.end());
    keepDraggedRows(rows);
    if (m_dragPages.empty())
        return;
    auto* drag = new QDrag(this);
    // release() hands the data over, as QDrag takes ownership of it.
    drag->setMimeData(ZQPagePasteboard::mimeData(m_dragPages).release());
    drag->exec(supportedActions, Qt::MoveAction);
}

// With onto set, targetRow is the row dropped on, which must be a title row. Otherwise it is the
// gap above that row, and the row count means the gap at the end.
bool ZQPageListView::canDrop(int targetRow, bool onto) const
{
    const auto& document = m_model->document();
    if (!document || m_dragPages.empty())
        return false;
    if (onto) {
        if (!ZQPageListModel::isGroup(m_model->record(targetRow)))
            return false;
    } else if (targetRow <= 0) {
        // Never above the first title row.
        return false;
    }
    // In a list under the trash, a single dragged page that already lies under the trash refuses
    // the whole drop.
    if (m_spaceDocument && m_spaceDocument->isChildrenSpaceFolder(document->rootSpaceFolder(), ZQSpaceFolder::trash())) {
        for (const auto& page : m_dragPages)
            if (m_spaceDocument->isChildrenSpaceFolder(page->valueForKey(QStringLiteral("spaceFolder")).toString(),
                                                       ZQSpaceFolder::trash()))
                return false;
    }
    return true;
}

bool ZQPageListView::dropPages(int targetRow, bool onto)
{
    const auto& document = m_model->document();
    if (!canDrop(targetRow, onto))
        return false;
    // Dropping onto the title at row 3 means the first place below it, row 4.
    const qsizetype target = onto ? targetRow + 1 : targetRow;
    // The row above the target decides the folder: in the gap between the last page of one section
    // and the next title, the page joins the section above.
    const plat::ManagedObjectPtr before = m_model->record(int(target - 1));
    if (!before)
        return false;
    const QString toSpace = before->valueForKey(QStringLiteral("spaceFolder")).toString();
    const auto toRecord = ZSCoreDataUtil::getSpaceObject(toSpace);
    const bool toLinked = toRecord && toRecord->valueForKey(QStringLiteral("spaceType")).toInteger() == ZQSpaceType::LinkedFolder;
    std::optional<qsizetype> lastMoved;
    qsizetype at = target;
    const std::vector<plat::ManagedObjectPtr> pages = m_dragPages;
    // Goes from the last page to the first, each landing just above the one placed before it. With
    // title, A, B, C, D and both A and C dragged to the end (5), C goes to 4 and A then to 3:
    // title, B, D, A, C. The dragged pages keep their order.
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
        const plat::ManagedObjectPtr& page = *it;
        const QString uuid = page->valueForKey(QStringLiteral("uuid")).toString();
        const QString fromSpace = page->valueForKey(QStringLiteral("spaceFolder")).toString();
        if (fromSpace != toSpace) {
            if (!m_spaceDocument)
                continue;
            // The page gets its place once the move has succeeded; after an error the list stays
            // as it is. The target is captured by value because it is a local of this call.
            const auto moved = [this, target](const plat::ManagedObjectPtr& record, const std::optional<ZQErrorValue>& error) {
                if (record && !error)
                    movedPage(record, target);
            };
            if (toLinked)
                m_spaceDocument->moveFile(uuid, fromSpace, toSpace, moved);
            else
                m_spaceDocument->movePage(uuid, fromSpace, toSpace, moved);
            continue;
        }
        // Looked up afresh for each page, as the moves before it shift the rows.
        const int from = m_model->rowOfRecord(page);
        if (from < 0)
            continue;
        // The place once taken out: rows after it move up by one.
        const qsizetype to = from < at ? at - 1 : at;
        document->pageTreeController().moveArrangedNode(from, to);
        at = to;
        lastMoved = to;
    }
    // The last page handled is the topmost of those moved, and it becomes the selection. When
    // every page went to another folder there is nothing to save here; movedPage() does it for
    // each.
    if (lastMoved) {
        document->pageTreeController().setSelectionIndexPaths({{*lastMoved}});
        document->pageTreeController().updateSortOrderOfModelObjectsForPages();
        Exs::persist(document->managedObjectContext());
    }
    // Emptied so that canDrop() refuses until another drag starts.
    m_dragPages.clear();
    return true;
}

// Places a page that came from another folder, after its move. Nothing happens when the list does
// not show the page.
void ZQPageListView::movedPage(const plat::ManagedObjectPtr& page, qsizetype toRow)
{
    const auto& document = m_model->document();
    const int from = document ? m_model->rowOfRecord(page) : -1;
    if (from < 0)
        return;
    // Taking the page out shifts the rows below it up: from row 2 to the gap at 5 means place 4,
    // while from row 7 it is 5.
    const qsizetype to = from < toRow ? toRow - 1 : toRow;
    document->pageTreeController().moveArrangedNode(from, to);
    document->pageTreeController().setSelectionIndexPaths({{to}});
    document->pageTreeController().updateSortOrderOfModelObjectsForPages();
    Exs::persist(document->managedObjectContext());
}

void ZQPageListView::dragMoveEvent(QDragMoveEvent* event)
{
    // Called first because it updates the drop indicator, which is read below. Its own answer to
    // the event is then replaced by canDrop()'s.
    QListView::dragMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool onto = dropIndicatorPosition() == QAbstractItemView::OnItem;
    // Below the last row there is no index, and the row count stands for the gap at the end. An
    // indicator below row 3 means the gap at 4.
    int row = index.isValid() ? index.row() : m_model->rowCount();
    if (!onto && dropIndicatorPosition() == QAbstractItemView::BelowItem)
        ++row;
    if (event->source() == this && canDrop(row, onto))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Must work out the row just as dragMoveEvent() does, or the drop would land elsewhere than shown.
// The base class is not called, since it would pass the drop to the model as well.
void ZQPageListView::dropEvent(QDropEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool onto = dropIndicatorPosition() == QAbstractItemView::OnItem;
    int row = index.isValid() ? index.row() : m_model->rowCount();
    if (!onto && dropIndicatorPosition() == QAbstractItemView::BelowItem)
        ++row;
    // The data is only checked for holding pages; the pages moved are those in m_dragPages, which
    // is why the drag must come from this view.
    if (event->source() == this && ZQPagePasteboard::items(event->mimeData()).size() > 0 && dropPages(row, onto))
        event->acceptProposedAction();
    else
        event->ignore();
}
