/*
 * Shows the space tree and turns clicks, menu choices and drops on it into changes of the records
 * behind it. A selected row goes to the host through selectionChanged; a menu title built by
 * menuForIndex comes back to runMenuAction as the command. For a drag of spaces, startDrag stores
 * the records in m_dragSpaces, dropPlace turns the pointer position into an item and child index,
 * canDropSpaces judges it and dropSpaces moves the records. A move within the tree needs the sort
 * order renumbered before the context is saved. While m_restoring is set, changes of expansion are
 * not written back.
 */
#include "app/shell/ZQSpaceListView.h"

#include "app/library/ZQCloudEngine.h"
#include "app/library/ZQIndexService.h"
#include "app/library/ZQLibraryRecords.h"
#include "app/library/ZQPagePasteboard.h"
#include "app/shell/ZQFileReveal.h"
#include "kit/storage/ExsContext.h"
#include "kit/storage/ZSCoreData.h"
#include "kit/storage/ZSCoreDataUtil.h"
#include "platform/panels/Panels.h"
#include "platform/store/Date.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

namespace {

// These titles are also commands: runMenuAction looks a title up here and hands it to the host.
// The empty entry becomes a separator between previews and exports.
const QStringList kSpaceExportTitles = {QStringLiteral("Preview in HTML"), QStringLiteral("Preview in PDF"),
                                        QStringLiteral("Preview in RTF"),  QString(),
                                        QStringLiteral("Export HTML"),     QStringLiteral("Export PDF"),
                                        QStringLiteral("Export RTF"),      QStringLiteral("Export Markdown")};

// A null space gives an empty string, so the missing parent of a top-level space can be passed
// straight in, as finishSpaceMove does.
QString folderOf(const plat::ManagedObjectPtr& space)
{
    return space ? space->valueForKey(QStringLiteral("folder")).toString() : QString();
}

bool isTitleOrDivider(qint32 type)
{
    return type == ZQSpaceType::LibraryTitle || type == ZQSpaceType::LibraryDivider || type == ZQSpaceType::LinkedTitle ||
           type == ZQSpaceType::LinkedDivider;
}

// Record values and sort order must be set before this call to be part of what is saved.
void saveMainContext()
{
    Exs::persist(ZSCoreData::sharedCoredData()->spaceObjectContext());
}

} // namespace

QSize ZQSpaceCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const qint32 type = index.data(ZQSpaceListModel::SpaceTypeRole).toInt();
    // Dividers are not counted as titles here, so they get the full 29 like a space.
    const bool title = type == ZQSpaceType::LibraryTitle || type == ZQSpaceType::LinkedTitle;
    return QSize(option.rect.width(), title ? 22 : 29);
}

void ZQSpaceCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const qint32 type = index.data(ZQSpaceListModel::SpaceTypeRole).toInt();
    if (type == ZQSpaceType::LibraryDivider || type == ZQSpaceType::LinkedDivider) {
        painter->save();
        painter->setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        // One pixel above the middle of the row: a row with top 100 and height 29 gives 100 + 14.5
        // - 1 = 113.5.
        const qreal y = option.rect.top() + option.rect.height() / 2.0 - 1;
        // Drawn from 0 to the widget's width instead of within option.rect, so the indentation
        // does not shorten the line.
        painter->drawLine(QPointF(0, y), QPointF(option.widget ? option.widget->width() : option.rect.right(), y));
        painter->restore();
        return;
    }
    if (type == ZQSpaceType::LibraryTitle || type == ZQSpaceType::LinkedTitle) {
        painter->save();
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(QColor(130, 130, 130));
        painter->drawText(option.rect.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
        painter->restore();
        return;
    }
    QStyleOptionViewItem row = option;
    // The selection is painted here in half-transparent grey, and the state flag is then cleared
    // on a copy of the option so that the style does not lay its own highlight over it.
    if (row.state & QStyle::State_Selected) {
        painter->fillRect(option.rect, QColor(144, 144, 144, 128));
        row.state &= ~QStyle::State_Selected;
    }
    QStyledItemDelegate::paint(painter, row, index);
}

ZQSpaceListView::ZQSpaceListView(QWidget* parent) : QTreeView(parent), m_model(new ZQSpaceListModel(this))
{
    setObjectName(QStringLiteral("spaceListView"));
    setModel(m_model);
    setItemDelegate(new ZQSpaceCellDelegate(this));
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setFrameShape(QFrame::NoFrame);
    setIndentation(14);
    // Title rows are lower than the others, so the view has to ask the delegate for each height.
    setUniformRowHeights(false);
    // Both signals also fire for expand() calls made in code, which is why saveExpansion checks
    // m_restoring.
    connect(this, &QTreeView::expanded, this, [this] { saveExpansion(); });
    connect(this, &QTreeView::collapsed, this, [this] { saveExpansion(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        for (int row = first; row <= last; ++row)
            setFirstColumnSpanned(row, parent, true);
    });
}

void ZQSpaceListView::setSpaceDocument(std::shared_ptr<ZQSpaceListDocument> document)
{
    m_spaceDocument = std::move(document);
    // The page list groups a renamed space's pages under its title row.
    m_model->setRenamedHandler([this](const plat::ManagedObjectPtr& space) {
        // The document is looked up when a rename happens, not when the handler is set, so the
        // handler follows a later change of document and does nothing without one.
        if (m_spaceDocument)
            m_spaceDocument->spaceRenamed(space->valueForKey(QStringLiteral("folder")).toString());
    });
}

void ZQSpaceListView::reloadSpaces()
{
    // The folder is remembered instead of an index, because an index is only good for the tree it
    // was made from.
    const QString selected = selectedFolder();
    // Without this flag the first expand() below would run saveExpansion, which would store the
    // rows still waiting to be expanded as collapsed.
    m_restoring = true;
    m_model->reload();
    // Expanded as stored, top to bottom.
    for (const auto& node : m_model->spaceTreeController().flattenedNodes()) {
        const auto& space = node->representedObject();
        if (!node->isLeaf() && space->valueForKey(QStringLiteral("expandState")).toBool())
            expand(m_model->indexOfRecord(space));
    }
    // From here on expansion is stored again, so an ancestor that selectSpace has to open is
    // recorded as open.
    m_restoring = false;
    if (!selected.isEmpty())
        selectSpace(selected);
}

// Returns false and leaves the selection alone when no row has the folder. Otherwise the change
// runs through selectionChanged, which tells the host.
bool ZQSpaceListView::selectSpace(const QString& folder)
{
    const QModelIndex index = m_model->indexOfFolder(folder);
    if (!index.isValid())
        return false;
    // Opens the ancestors from the nearest one up to the top level, so that the selected row can
    // be seen.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        expand(parent);
    setCurrentIndex(index);
    return true;
}

// Gives an empty string when nothing is selected; callers take that as having no selection to
// restore.
QString ZQSpaceListView::selectedFolder() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? QString() : folderOf(m_model->record(rows.first()));
}

void ZQSpaceListView::editAtIndexPath(const ZQIndexPath& path)
{
    // Calling edit() directly opens the editor without the key press that the edit triggers ask
    // for. A path without a row is ignored.
    const QModelIndex index = m_model->indexOfPath(path);
    if (index.isValid())
        edit(index);
}

// Stores the state of the whole tree, not just of the row that was toggled, by asking the view
// about each node's index.
void ZQSpaceListView::saveExpansion()
{
    // During reloadSpaces the view does not yet match the stored states, so nothing may be
    // written.
    if (m_restoring)
        return;
    for (const auto& node : m_model->spaceTreeController().flattenedNodes()) {
        const QModelIndex index = m_model->indexOfRecord(node->representedObject());
        node->representedObject()->setValue(plat::Value(isExpanded(index)), QStringLiteral("expandState"));
    }
    saveMainContext();
}

void ZQSpaceListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    const QModelIndexList rows = selectionModel()->selectedRows();
    // A cleared selection is not reported, so the host is not asked to show anything in its place.
    if (rows.isEmpty())
        return;
    if (isTitleOrDivider(typeAt(rows.first()))) {
        // A title or divider row hands the selection to the first real space.
        for (int row = 1; row < m_model->rowCount(); ++row) {
            const QModelIndex candidate = m_model->index(row, 0);
            if (!isTitleOrDivider(typeAt(candidate))) {
                // This re-enters selectionChanged with the real space, and that inner call tells
                // the host. Returning right after it keeps the title row from being reported.
                setCurrentIndex(candidate);
                return;
            }
        }
        // With no other row at the top level, the title or divider stays selected and the host
        // hears nothing.
        return;
    }
    if (m_host)
        m_host->spaceSelected(m_model->record(rows.first()));
}

// Searches only the top level and returns -1 if the type is not there, so callers that compute
// with the row have to allow for that.
qint32 ZQSpaceListView::topLevelRowOfType(qint32 type) const
{
    // From the last row upwards.
    for (int row = m_model->rowCount() - 1; row >= 0; --row)
        if (typeAt(m_model->index(row, 0)) == type)
            return row;
    return -1;
}

bool ZQSpaceListView::liesInTrash(const QModelIndex& index) const
{
    return ZQLibraryRecords::liesInTrash(m_model->record(index));
}

// Returns null for rows without a menu. The caller owns the menu although the view is its parent;
// deleting a child widget also takes it off its parent's list.
std::unique_ptr<QMenu> ZQSpaceListView::menuForIndex(const QModelIndex& index)
{
    const plat::ManagedObjectPtr space = m_model->record(index);
    const qint32 type = ZQSpaceListModel::spaceType(space);
    if (!space || type == ZQSpaceType::FiltersRoot || type == ZQSpaceType::Tags || isTitleOrDivider(type))
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // A persistent index follows its row if the tree changes while the menu is open; a plain one
    // could end up at another row.
    const QPersistentModelIndex at(index);
    const auto add = [&](const QString& title, bool enabled = true) {
        if (title.isEmpty()) {
            menu->addSeparator();
            return;
        }
        QAction* action = menu->addAction(title);
        action->setEnabled(enabled);
        // Title and index are copied into the handler because it runs after this method has
        // returned. The title picks the branch in runMenuAction, so changing a title means
        // changing it there too.
        connect(action, &QAction::triggered, this, [this, title, at] { runMenuAction(title, at); });
    };
    // A saved filter gets only these two commands; the previews, exports and trash commands are
    // for the other spaces.
    if (type == ZQSpaceType::SavedFilter) {
        add(QStringLiteral("Rename"));
        add(QString());
        add(QStringLiteral("Delete"));
        return menu;
    }
    for (const QString& title : kSpaceExportTitles)
        add(title);
    add(QString());
    const bool inTrash = type != ZQSpaceType::Trash && liesInTrash(index);
    if (type == ZQSpaceType::Trash) {
        add(QStringLiteral("Empty Trash"));
    } else if (inTrash) {
        add(QStringLiteral("Put Back"));
        add(QString());
        add(QStringLiteral("Permanently Delete"));
    } else if (type == ZQSpaceType::LinkedFolder) {
        // A linked folder without a parent is the linked root: its rename command is greyed, and
        // its last command reads Unlink Folder instead of Trash Folder. Both titles end in the
        // same branch of runMenuAction.
        const bool root = !ZQLibraryRecords::parentOf(space);
        add(QStringLiteral("New Folder"));
        add(QStringLiteral("Rename Folder"), !root);
        add(QStringLiteral("Reveal in Finder"));
        add(QStringLiteral("Properties..."));
        add(QString());
        add(root ? QStringLiteral("Unlink Folder") : QStringLiteral("Trash Folder"));
    } else {
        add(QStringLiteral("Rename Library"));
        add(QString());
        add(QStringLiteral("Move to Trash"));
    }
    return menu;
}

void ZQSpaceListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    // exec() returns only after the menu has closed, so the chosen action has run before the
    // pointer deletes the menu.
    if (const auto menu = index.isValid() ? menuForIndex(index) : nullptr)
        menu->exec(event->globalPos());
}

// Runs the command named by the title. The branches are tried in order, and an unmatched title
// does nothing.
void ZQSpaceListView::runMenuAction(const QString& title, const QModelIndex& index)
{
    const plat::ManagedObjectPtr space = m_model->record(index);
    if (!space)
        return;
    // Folder and selection are read before any branch changes the tree, since the index and the
    // selection may not survive the change.
    const QString folder = folderOf(space);
    const QString selected = selectedFolder();
    // Tells whether the selected space belongs to the given parent, which decides if the old
    // selection can be restored after a removal. It has to be asked while the selected space still
    // exists.
    const auto selectionWithin = [&](const QString& parent) {
        return !selected.isEmpty() && m_spaceDocument && m_spaceDocument->isChildrenSpaceFolder(selected, parent);
    };
    const auto cloud = ZQCloudEngine::sharedCloudKit();
    if (kSpaceExportTitles.contains(title)) {
        if (m_host)
            m_host->exportSpace(title, space);
    } else if (title.startsWith(QStringLiteral("Rename"))) {
        // The prefix covers Rename, Rename Folder and Rename Library alike.
        edit(index);
    } else if (title == QStringLiteral("Reveal in Finder")) {
        ZQFileReveal::current()->reveal(ZQLibraryRecords::spaceFolderPath(space));
    } else if (title == QStringLiteral("Delete")) {
        const bool wasSelected = selectionWithin(folder);
        if (m_spaceDocument)
            m_spaceDocument->deleteSearchFilter(folder);
        m_model->removeSpace(space);
        // A selected filter that has just gone is replaced by the filters row; any other selection
        // is put back.
        selectSpace(wasSelected ? ZQSpaceFolder::filters() : selected);
    } else if (title == QStringLiteral("Move to Trash")) {
        // The former parent and row are noted for Put Back and must be read before the move. A
        // top-level space has no parent, so nothing is noted and Put Back returns it to the top
        // level.
        if (const auto parent = ZQLibraryRecords::parentOf(space)) {
            space->setValue(plat::Value(folderOf(parent)), QStringLiteral("sourceParentFolder"));
            space->setValue(plat::Value(qint64(index.row())), QStringLiteral("sourceIndexPath"));
        }
        // The page being shown is saved first, before its space may move.
        if (m_spaceDocument && m_spaceDocument->currentSpace())
            m_spaceDocument->currentSpace()->saveCurrentPage();
        const QModelIndex trash = m_model->indexOfFolder(ZQSpaceFolder::trash());
        ZQIndexPath to = m_model->pathOfIndex(trash);
        // Child 0 puts the space first in the trash: with the trash at path {5} the target is {5,
        // 0}.
        to.push_back(0);
        m_model->moveSpace(space, to);
        m_model->spaceTreeController().updateSortOrderOfModelObjects();
        saveMainContext();
        // A trashed space leaves the search index, and Put Back has it rebuilt.
        if (m_spaceDocument && m_spaceDocument->indexService())
            m_spaceDocument->indexService()->removeIndexesForSpace(folder, true);
        cloud->doSpaceAction(12, folder, ZQLibraryRecords::pageTitle(space), ZQSpaceFolder::trash(), true);
    } else if (title == QStringLiteral("Put Back")) {
        const QString formerParent = space->valueForKey(QStringLiteral("sourceParentFolder")).toString();
        // The index stays invalid both when no former parent was noted and when that parent is no
        // longer in the tree; either way the space goes to the top level.
        const QModelIndex parent = formerParent.isEmpty() ? QModelIndex() : m_model->indexOfFolder(formerParent);
        ZQIndexPath to;
        if (parent.isValid()) {
            // A stored row of 3 is used again if the parent now has a row 2, otherwise the space
            // becomes child 0. A stored 0 ends at 0 in both cases, as the clamp keeps the row
            // looked for from going below 0.
            const qint64 stored = space->valueForKey(QStringLiteral("sourceIndexPath")).toInteger();
            // Back at its old place when the sibling before it is still there, else first.
            const qint64 before = std::max<qint64>(0, stored - 1);
            to = m_model->pathOfIndex(parent);
            to.push_back(m_model->index(int(before), 0, parent).isValid() ? stored : 0);
        } else {
            // With the filters root at row 6 the space goes to row 5. Without such a row the
            // search gives -1, and -2 is raised to 0.
            to = {std::max(0, topLevelRowOfType(ZQSpaceType::FiltersRoot) - 1)};
        }
        // Cleared only after both values have been read. Left in place, they would mislead a later
        // Put Back, because trashing a top-level space does not overwrite them.
        space->setValue(plat::Value(QString()), QStringLiteral("sourceParentFolder"));
        space->setValue(plat::Value(qint64(0)), QStringLiteral("sourceIndexPath"));
        m_model->moveSpace(space, to);
        // After the move the parent index is only asked whether it was valid; it must not be used
        // to reach a row any more.
        cloud->doSpaceAction(12, folder, ZQLibraryRecords::pageTitle(space), parent.isValid() ? formerParent : QString(), true);
        m_model->spaceTreeController().updateSortOrderOfModelObjects();
        saveMainContext();
        if (m_spaceDocument && m_spaceDocument->indexService())
            m_spaceDocument->indexService()->rebuildIndexingForSpace(folder, true);
    } else if (title == QStringLiteral("Empty Trash")) {
        plat::AlertRequest sheet{emptyTrashMessage(), emptyTrashInformation(), {QStringLiteral("OK")},
                                 plat::AlertRequest::Style::Warning, QString(), false};
        const bool wasWithin = selectionWithin(ZQSpaceFolder::trash());
        // Any answer but 0 leaves the trash as it is.
        if (plat::Panels::current()->runAlert(sheet) != 0 || !m_spaceDocument)
            return;
        // The folders are collected before the first deletion, so that the loop does not walk rows
        // that are being removed.
        std::vector<QString> children;
        for (int row = 0; row < m_model->rowCount(index); ++row)
            children.push_back(folderOf(m_model->record(m_model->index(row, 0, index))));
        for (const QString& child : children)
            m_spaceDocument->deleteSpace(child, true);
        if (const auto trashList = m_spaceDocument->getPageListDocument(ZQSpaceFolder::trash(), false)) {
            const auto shown = m_spaceDocument->currentSpace();
            for (const auto& page : trashList->getAllPages()) {
                // The list can hold records other than pages, and those are not to be erased as
                // pages.
                if (page->valueForKey(QStringLiteral("type")).toInteger() != ZQNodeType::Page)
                    continue;
                const QString uuid = page->valueForKey(QStringLiteral("uuid")).toString();
                // A shown list that stays shown (the trash itself) loses the erased row.
                if (const auto row = shown ? shown->pageRecord(uuid) : nullptr)
                    shown->removeRow(row);
                // The page is deleted under the space folder in its own record, which need not be
                // the trash's.
                m_spaceDocument->deletePage(uuid, page->valueForKey(QStringLiteral("spaceFolder")).toString());
            }
        }
        // The deletions went through the document, so the tree is fetched again before a row is
        // selected.
        reloadSpaces();
        selectSpace(wasWithin ? ZQSpaceFolder::trash() : selected);
    } else if (title == QStringLiteral("Permanently Delete")) {
        plat::AlertRequest sheet{deleteSpaceMessage(), deleteSpaceInformation(), {QStringLiteral("OK")},
                                 plat::AlertRequest::Style::Warning, QString(), false};
        const bool wasWithin = selectionWithin(folder);
        // As with emptying the trash, only the answer 0 goes on, and nothing is deleted without a
        // document.
        if (plat::Panels::current()->runAlert(sheet) != 0 || !m_spaceDocument)
            return;
        m_spaceDocument->deleteSpace(folder, true);
        reloadSpaces();
        selectSpace(wasWithin ? ZQSpaceFolder::trash() : selected);
    } else if (title == QStringLiteral("Trash Folder") || title == QStringLiteral("Unlink Folder")) {
        const bool wasWithin = selectionWithin(folder);
        // Passes false where the permanent deletions above pass true.
        if (m_spaceDocument)
            m_spaceDocument->deleteSpace(folder, false);
        reloadSpaces();
        // A selection inside the removed folder is not asked for again here.
        if (!wasWithin)
            selectSpace(selected);
    }
}

bool ZQSpaceListView::canDropPages(const std::vector<QString>& pageFolders, const std::vector<QString>& dropboxPaths,
                                   const QModelIndex& item, int childIndex) const
{
    const qint32 type = typeAt(item);
    // Pages can only be dropped onto a row, never between rows, and only onto a row that can hold
    // them.
    if (childIndex != -1 || !item.isValid() || type == ZQSpaceType::LibraryTitle || isTitleOrDivider(type) ||
        type == ZQSpaceType::SavedFilter || type == ZQSpaceType::FiltersRoot || type == ZQSpaceType::Tags)
        return false;
    // Pages with a path belong in linked folders and pages without one everywhere else. A path of
    // "/a.md" over a library compares true with false and refuses the drop, and one such page
    // refuses the whole set.
    for (const QString& path : dropboxPaths) {
        const bool linkedPage = !path.trimmed().isEmpty();
        if (linkedPage != (type == ZQSpaceType::LinkedFolder))
            return false;
    }
    // The trash takes pages from outside it but not those already in it.
    if (type == ZQSpaceType::Trash) {
        for (const QString& folder : pageFolders)
            if (m_spaceDocument && m_spaceDocument->isChildrenSpaceFolder(folder, ZQSpaceFolder::trash()))
                return false;
        return true;
    }
    return !liesInTrash(item);
}

bool ZQSpaceListView::dropPages(const QMimeData* data, const QModelIndex& item, int childIndex)
{
    const auto items = ZQPagePasteboard::items(data);
    std::vector<QString> folders, paths;
    for (const auto& page : items) {
        folders.push_back(page.spaceFolder);
        paths.push_back(page.dropboxPath);
    }
    // The check is repeated at the drop itself, so dropPages can also be called without a drag
    // move before it.
    if (items.empty() || !m_spaceDocument || !canDropPages(folders, paths, item, childIndex))
        return false;
    const QString target = folderOf(m_model->record(item));
    const bool linked = typeAt(item) == ZQSpaceType::LinkedFolder;
    for (const auto& page : items) {
        // A page dropped onto its own space is refused.
        if (page.spaceFolder == target)
            return false;
        // canDropPages has already matched every page to the kind of target, so one flag serves
        // the whole loop.
        if (linked)
            m_spaceDocument->moveFile(page.uuid, page.spaceFolder, target);
        else
            m_spaceDocument->movePage(page.uuid, page.spaceFolder, target);
    }
    return true;
}

// Holds the records instead of indexes, since indexes change with each move. Space drops read this
// list and not the mime data, so it has to be filled before canDropSpaces or dropSpaces is called.
void ZQSpaceListView::keepDraggedSpaces(const QModelIndexList& indexes)
{
    m_dragSpaces.clear();
    for (const QModelIndex& index : indexes)
        if (const auto space = m_model->record(index))
            m_dragSpaces.push_back(space);
}

bool ZQSpaceListView::canDropSpaces(const QModelIndex& item, int childIndex) const
{
    if (m_dragSpaces.empty())
        return false;
    const qint32 type = typeAt(item);
    // Applies only to drops onto these rows; places between rows are judged below.
    if (childIndex == -1 && (type == ZQSpaceType::SavedFilter || type == ZQSpaceType::FiltersRoot ||
                             type == ZQSpaceType::Tags || type == ZQSpaceType::LibraryDivider ||
                             type == ZQSpaceType::LinkedTitle || type == ZQSpaceType::LinkedDivider))
        return false;
    // At the top level nothing goes above the first row, or at or below the filters root. With
    // that root at row 6, places 1 to 5 pass. A drop on the empty area arrives as the row count
    // and is refused.
    if (!item.isValid()) {
        if (childIndex == 0 || childIndex >= topLevelRowOfType(ZQSpaceType::FiltersRoot))
            return false;
    }
    const bool targetInTrash = item.isValid() && liesInTrash(item);
    for (const auto& space : m_dragSpaces) {
        // Never into itself or below itself.
        for (QModelIndex at = item; at.isValid(); at = at.parent())
            if (m_model->record(at) == space)
                return false;
        // A space already in the trash can be dragged out of it but not moved about inside it.
        if (ZQLibraryRecords::liesInTrash(space) && targetInTrash)
            return false;
    }
    // The first record's type decides for the whole drag, which fits the view's single selection.
    const qint32 dragged = ZQSpaceListModel::spaceType(m_dragSpaces.front());
    if (dragged == ZQSpaceType::LinkedFolder)
        return type == ZQSpaceType::LinkedFolder;
    if (dragged == ZQSpaceType::Library) {
        if (type == ZQSpaceType::LinkedFolder)
            return false;
        // Being dropped onto the trash is the one case where a library may land on an item instead
        // of between rows.
        if (type == ZQSpaceType::Trash && childIndex == -1)
            return true;
        // As unsigned numbers: -1 (onto an item) is never within.
        return quint32(childIndex) <= quint32(topLevelRowOfType(ZQSpaceType::LibraryDivider));
    }
    return true;
}

bool ZQSpaceListView::dropSpaces(const QModelIndex& item, int childIndex)
{
    if (!canDropSpaces(item, childIndex))
        return false;
    ZQIndexPath target;
    if (!item.isValid()) {
        if (childIndex < 0)
            return false;
        target = {childIndex};
    } else if (typeAt(item) == ZQSpaceType::LibraryTitle) {
        target = {1};
    } else {
        target = m_model->pathOfIndex(item);
        // Dropping onto an item (-1) makes the space its first child: onto path {2} gives {2, 0},
        // while child index 3 gives {2, 3}.
        target.push_back(std::max(0, childIndex));
    }
    const bool ontoTrash = item.isValid() && typeAt(item) == ZQSpaceType::Trash;
    // The record is kept because its path can shift with each space moved; the path is looked up
    // again from it before every move.
    const plat::ManagedObjectPtr targetRecord = item.isValid() && typeAt(item) != ZQSpaceType::LibraryTitle ? m_model->record(item)
                                                                                                           : nullptr;
    // A copy, because finishSpaceMove empties m_dragSpaces.
    const std::vector<plat::ManagedObjectPtr> moved = m_dragSpaces;
    // Going backwards keeps the order, as each space is put at the same place: for A and B, B goes
    // in first and A then lands before it.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const plat::ManagedObjectPtr& space = *it;
        space->setValue(plat::Value(plat::Date::now()), QStringLiteral("modifiedDate"));
        if (ontoTrash) {
            if (const auto parent = ZQLibraryRecords::parentOf(space)) {
                space->setValue(plat::Value(folderOf(parent)), QStringLiteral("sourceParentFolder"));
                // The row has to be read before moveSpace, while the space is still under its old
                // parent.
                space->setValue(plat::Value(qint64(m_model->indexOfRecord(space).row())), QStringLiteral("sourceIndexPath"));
            }
        }
        // The target path is for the tree as it is now.
        ZQIndexPath to = target;
        if (targetRecord)
            to = m_model->pathOfIndex(m_model->indexOfRecord(targetRecord)), to.push_back(target.back());
        m_model->moveSpace(space, to);
    }
    finishSpaceMove(moved);
    return true;
}

// Runs after the moves, so the parent reported to the cloud is the new one, or an empty folder for
// a space now at the top level.
void ZQSpaceListView::finishSpaceMove(const std::vector<plat::ManagedObjectPtr>& moved)
{
    m_model->spaceTreeController().updateSortOrderOfModelObjects();
    saveMainContext();
    const auto cloud = ZQCloudEngine::sharedCloudKit();
    for (const auto& space : moved)
        cloud->doSpaceAction(12, folderOf(space), ZQLibraryRecords::pageTitle(space),
                             folderOf(ZQLibraryRecords::parentOf(space)), true);
    m_dragSpaces.clear();
}

void ZQSpaceListView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const auto first = m_model->record(rows.first());
    // System spaces and the library title stay where they are.
    if (!first || first->valueForKey(QStringLiteral("isSystem")).toBool() || typeAt(rows.first()) == ZQSpaceType::LibraryTitle)
        return;
    // Must come before exec(), because the drag moves and the drop are handled while exec() is
    // still running.
    keepDraggedSpaces(rows);
    auto* drag = new QDrag(this);
    drag->setMimeData(m_model->mimeData(rows));
    // The result is not needed: dropSpaces has already moved the records, so no source rows are
    // removed here as the base class would do after a move.
    drag->exec(supportedActions, Qt::MoveAction);
}

// Turns the drop indicator into the pair the drop methods expect. Above row 2 gives child index 2,
// below it 3, and onto it -1 with the row itself as the item.
std::pair<QModelIndex, int> ZQSpaceListView::dropPlace(const QDropEvent* event) const
{
    const QModelIndex index = indexAt(event->position().toPoint());
    switch (dropIndicatorPosition()) {
    case QAbstractItemView::OnItem:
        return {index, -1};
    case QAbstractItemView::AboveItem:
        return {index.parent(), index.row()};
    case QAbstractItemView::BelowItem:
        return {index.parent(), index.row() + 1};
    case QAbstractItemView::OnViewport:
    default:
        return {QModelIndex(), m_model->rowCount()};
    }
}

// Looks only at the kind of data; whether the place is allowed is decided on each move.
void ZQSpaceListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(ZQSpacePasteboardType()) || event->mimeData()->hasFormat(ZQPagePasteboardType()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ZQSpaceListView::dragMoveEvent(QDragMoveEvent* event)
{
    // The base class goes first because it updates the indicator position that dropPlace reads,
    // and because its own verdict has to be overridden below.
    QTreeView::dragMoveEvent(event);
    const auto [item, childIndex] = dropPlace(event);
    bool ok = false;
    // Only a drag begun in this view has its records in m_dragSpaces, so the source is checked as
    // well as the format.
    if (event->source() == this && event->mimeData()->hasFormat(ZQSpacePasteboardType())) {
        ok = canDropSpaces(item, childIndex);
    } else {
        std::vector<QString> folders, paths;
        for (const auto& page : ZQPagePasteboard::items(event->mimeData())) {
            folders.push_back(page.spaceFolder);
            paths.push_back(page.dropboxPath);
        }
        // An empty list would pass the loops in canDropPages without objection, so it is ruled out
        // here.
        ok = !folders.empty() && canDropPages(folders, paths, item, childIndex);
    }
    if (ok)
        event->acceptProposedAction();
    else
        event->ignore();
}

// The base class is not called, so the model's own drop handling stays out and the move happens
// just once, in dropSpaces or dropPages.
void ZQSpaceListView::dropEvent(QDropEvent* event)
{
    const auto [item, childIndex] = dropPlace(event);
    bool ok = false;
    if (event->source() == this && event->mimeData()->hasFormat(ZQSpacePasteboardType()))
        ok = dropSpaces(item, childIndex);
    else
        ok = dropPages(event->mimeData(), item, childIndex);
    if (ok)
        event->acceptProposedAction();
    else
        event->ignore();
}
