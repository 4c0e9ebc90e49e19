/*
 * Runs the library window: a list of spaces, a list of pages with a search field, and an editor
 * area that shows the open page or a message. A chosen space passes through spaceSelected and
 * switchSpace, which exchange the page list and set the ZQAppFlags modes; loadPageSelection then
 * picks a page and pageChosen loads it. The members m_openSpaceFolder, m_openPageUuid and
 * m_openPageFolder record what is shown, and the early returns along this path compare against
 * them. The page being left is saved before those members change, because saving and its outline
 * still need the old values. Pages made from Markdown, for imports and for the welcome texts, get
 * their file first and their record second.
 */
#include "app/shell/ZQDocumentWindowController.h"

#include "app/editor/ZQEditorMenu.h"
#include "app/library/ZQLibraryRecords.h"
#include "app/library/ZQPageListModel.h"
#include "app/library/ZQOutlineOperation.h"
#include "app/library/ZQPageExportReader.h"
#include "app/library/ZQTagsService.h"
#include "platform/ui/TextViewWidget.h"
#include "app/shell/ZQAppFlags.h"
#include "app/shell/ZQButtons.h"
#include "app/shell/ZQDocumentController.h"
#include "app/shell/ZQExportService.h"
#include "app/shell/ZQSplitViews.h"
#include "app/shell/ZQStatusViews.h"
#include "kit/foundation/ZQError.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZSUtils.h"
#include "kit/render/ZQMarkupHelper.h"
#include "kit/render/ZQRender.h"
#include "kit/storage/ExsContext.h"
#include "kit/storage/ZSCoreData.h"
#include "kit/storage/ZSCoreDataUtil.h"
#include "platform/foundation/Md5.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/text/AttributedText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The outline operations of pages the window leaves: counts, headings and tags
// stored for the page list's popover and the tags space.
plat::OperationQueue& windowPageOutlineQueue()
{
    // Never destroyed: at exit it must not wait for an operation that needs the main thread.
    static plat::OperationQueue* const queue = new plat::OperationQueue();
    return *queue;
}

// Record keys. The folder value identifies a space throughout this window, and m_openSpaceFolder
// is compared with it.
const QString kTitle = QStringLiteral("title");
const QString kFolder = QStringLiteral("folder");

std::shared_ptr<plat::UserDefaults> defaults()
{
    return plat::UserDefaults::standardUserDefaults();
}

// A title may be stored as an attributed text object or as a plain string. The object is tried
// first, and both come back as plain text, so that updateCurrentPageTitle can compare either kind
// with a new title.
QString recordTitle(const plat::ManagedObjectPtr& record)
{
    const plat::Value value = record->valueForKey(kTitle);
    if (const auto text = value.toObject<plat::AttributedText>())
        return text->text().string();
    return value.toString();
}

} // namespace

// What the library controller and its page lists ask of the window. Detached
// when the window goes, so a list that outlives it asks nothing.
class ZQWindowLibraryDelegate final : public ZQLibraryDelegate {
public:
    explicit ZQWindowLibraryDelegate(ZQDocumentWindowController* window) : m_window(window) {}
    void detach() { m_window = nullptr; }

    void cleanEditor() override
    {
        if (m_window)
            m_window->cleanEditor();
    }
    void setMessageBar(const QString& message) override
    {
        if (m_window)
            m_window->setMessageBar(message);
    }
    void selectSpace(const QString& spaceFolder, bool editTitle) override
    {
        if (!m_window)
            return;
        // A space made or changed since the outline was read: read it again.
        m_window->spaceListView()->reloadSpaces();
        m_window->openSpace(spaceFolder);
        // The row edited is the list's current one, so this has to come after openSpace has
        // selected the space.
        if (editTitle)
            m_window->spaceListView()->edit(m_window->spaceListView()->currentIndex());
    }
    void selectPreviousSpace() override
    {
        if (!m_window)
            return;
        ZQSpaceListView* spaces = m_window->spaceListView();
        const QModelIndex above = spaces->indexAbove(spaces->currentIndex());
        // The top row has nothing above it; the selection then stays where it is.
        if (above.isValid())
            spaces->setCurrentIndex(above);
    }
    void pageSelected(const plat::ManagedObjectPtr& page) override
    {
        if (m_window)
            m_window->pageChosen(page);
    }
    plat::DocumentPtr currentDocument() const override { return m_window ? m_window->document() : nullptr; }
    bool isMarkdownEditorVisible() const override { return m_window && m_window->isMarkdownEditorVisible(); }
    std::shared_ptr<plat::TextStorage> visibleEditorText() const override
    {
        return m_window ? m_window->visibleEditor().textView().textStorage() : nullptr;
    }
    // Without a window the answer is an empty range at 0, matching the null text storage returned
    // above.
    plat::Range visibleEditorSelection() const override
    {
        return m_window ? m_window->visibleEditor().textView().selectedRange() : plat::Range(0, 0);
    }

private:
    // Not owned. The window's destructor clears it through detach(), so each override tests it
    // before use.
    ZQDocumentWindowController* m_window;
};

ZQEmpyPageView::ZQEmpyPageView(QWidget* parent) : QWidget(parent), m_message(new QLabel(this)), m_hint(new QLabel(this))
{
    // The equal stretches above and below the labels keep them in the vertical middle at any
    // height.
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(m_message, 0, Qt::AlignHCenter);
    column->addWidget(m_hint, 0, Qt::AlignHCenter);
    column->addStretch(1);
    QFont font = m_message->font();
    font.setPointSizeF(18);
    m_message->setFont(font);
}

void ZQEmpyPageView::setMessage(const QString& message, const QString& hint)
{
    m_message->setText(message);
    m_hint->setText(hint);
}

QString ZQEmpyPageView::message() const
{
    return m_message->text();
}

// Members are initialised in the order the class declares them, so m_libraryDelegate has to be
// declared ahead of m_spaceListDocument, which is constructed with it.
ZQDocumentWindowController::ZQDocumentWindowController(const ZQEditorFactory& editorFactory,
                                                       std::shared_ptr<ZQDocumentController> documents)
    : ZQCommonWindowController(false, editorFactory),
      m_documents(std::move(documents)),
      m_libraryDelegate(std::make_shared<ZQWindowLibraryDelegate>(this)),
      m_spaceListDocument(std::make_shared<ZQSpaceListDocument>(m_libraryDelegate))
{
    setWindowTitle(QStringLiteral("Quorvel"));
    // The panes come before the menus, because buildMenus hangs the menu bar on the layout that
    // buildPanes creates.
    buildPanes();
    buildMenus();
    connect(addButton(), &QAbstractButton::clicked, this, [this] {
        if (m_documents)
            m_documents->createOrPutbackPage();
    });
}

ZQDocumentWindowController::~ZQDocumentWindowController()
{
    // The panes are deleted after this body: they must not call back into a window half gone.
    m_libraryDelegate->detach();
    m_spaceListView->setHost(nullptr);
    m_pageListView->setHost(nullptr);
    m_searchField->setHost(nullptr);
}

// Builds two nested splitters: the outer one holds the left panel and the main panel, the inner
// one the space list and the page column. The order of the addWidget calls fixes the pane numbers
// that the setSizes, setStretchFactor and ensureView calls rely on: in the outer splitter 0 is the
// left panel and 1 the editor area.
void ZQDocumentWindowController::buildPanes()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_mainSplitView = new ZQMainSplitView(this);
    m_leftPanel = new ZQDocTreeSplitView(m_mainSplitView);
    m_spaceListView = new ZQSpaceListView(m_leftPanel);
    m_spaceListView->setSpaceDocument(m_spaceListDocument);
    m_spaceListView->setHost(this);

    // The page column: the search field, the page list and the bar with the save-filter button.
    m_pageColumn = new QWidget(m_leftPanel);
    auto* column = new QVBoxLayout(m_pageColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_searchField = new ZQSearchField(m_pageColumn);
    m_searchField->setIndexer(m_spaceListDocument->indexService());
    m_searchField->setSpaceDocument(m_spaceListDocument);
    m_searchField->setHost(this);
    m_pageListView = new ZQPageListView(m_pageColumn);
    m_pageListView->setSpaceDocument(m_spaceListDocument);
    m_pageListView->setHost(this);
    m_saveFilterBtn = new ZQSaveFilterBtn(m_pageColumn);
    m_searchField->setSaveFilterBtn(m_saveFilterBtn);
    auto* searchBar = new QHBoxLayout;
    searchBar->setContentsMargins(8, 4, 8, 4);
    searchBar->addWidget(m_searchField);
    column->addLayout(searchBar);
    column->addWidget(m_pageListView, 1);
    column->addWidget(m_saveFilterBtn);

    m_leftPanel->addWidget(m_spaceListView);
    m_leftPanel->addWidget(m_pageColumn);
    m_mainSplitView->addWidget(m_leftPanel);
    m_mainSplitView->addWidget(mainPanel());
    // Pane 1, the editor area, takes the extra width when the window grows.
    m_mainSplitView->setStretchFactor(1, 1);
    layout->addWidget(m_mainSplitView);
    // Kept hidden and outside the splitter until emptyPageWithMessage hands it to ensureView for
    // pane 1, the place the main panel has otherwise.
    m_emptyPageView = new ZQEmpyPageView(this);
    m_emptyPageView->hide();

    // Remembers the width the user drags to; windowDidLoad falls back on it when no width was
    // stored by hiding the pane. Nothing is stored while the pane is hidden, as its width then
    // says nothing about the user's choice.
    connect(m_mainSplitView, &QSplitter::splitterMoved, this, [this] {
        if (isDocTreeVisible())
            defaults()->setFloat(static_cast<float>(m_leftPanel->width()), QStringLiteral("com.zolfarin.quorvel.MainSplitViewDiv0"));
    });
    connect(m_leftPanel, &QSplitter::splitterMoved, this, [this] {
        defaults()->setFloat(static_cast<float>(m_spaceListView->width()), QStringLiteral("com.zolfarin.quorvel.DocTreeSplitViewDiv0"));
    });
}

void ZQDocumentWindowController::buildMenus()
{
    m_menuBar = new QMenuBar(this);
    // As the layout's menu bar it sits above the panes without being one of the layout's items.
    layout()->setMenuBar(m_menuBar);
    QMenu* file = m_menuBar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("New Page"), QKeySequence::New, this, [this] {
        if (m_documents)
            m_documents->createOrPutbackPage();
    });
    file->addAction(ZQDocumentController::newLibraryTitle(), this, [this] {
        if (m_documents)
            m_documents->createSpace();
    });
    file->addAction(ZQDocumentController::importMenuTitle(), this, [this] {
        if (m_documents)
            m_documents->importMarkdownToLibrary();
    });
    file->addSeparator();
    // An installed quit handler takes over completely. Without one the window just closes, and
    // closeEvent saves the page and the records.
    QAction* quit = file->addAction(QStringLiteral("Quit"), QKeySequence::Quit, this, [this] {
        if (m_quitHandler)
            m_quitHandler();
        else
            close();
    });
    // Its role lets the panels floating above the window find it.
    quit->setMenuRole(QAction::QuitRole);
    QMenu* view = m_menuBar->addMenu(QStringLiteral("&View"));
    view->addAction(QStringLiteral("Switch Rich / Markdown Editor"), QKeySequence(Qt::CTRL | Qt::Key_E), this,
                    [this] { switchEditorMode(); });
    QAction* pane = view->addAction(QStringLiteral("Hide Document && Space Pane"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
                                    this, [this] { setDocTreeVisble(!isDocTreeVisible(), true); });
    // The pane is also shown or hidden without this item, for example by windowDidLoad, so the
    // label is worked out each time the menu is about to open. The doubled && shows as one
    // ampersand; a single one would mark a shortcut letter.
    connect(view, &QMenu::aboutToShow, this, [this, pane] {
        pane->setText(isDocTreeVisible() ? QStringLiteral("Hide Document && Space Pane") : QStringLiteral("Show Document && Space Pane"));
    });
    addHelpPaneMenuItem(view);
    ZQEditorMenu::addMenus(*m_menuBar, view, this, [this](quint64 tag) { menuForRender(tag); });
    QMenu* help = m_menuBar->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("Reload Welcome Page"), this, [this] { menuResetIntroductionSpace(); });
    help->addAction(QStringLiteral("Reload Demo Page"), this, [this] { menuReloadDemoPage(); });
}

// Sizes the panes from the stored widths, reads the spaces and then shows one. At the first start
// the demo and welcome pages are made before that, so that the welcome page can be the one opened.
void ZQDocumentWindowController::windowDidLoad()
{
    ZQCommonWindowController::windowDidLoad();
    const auto stored = defaults();
    // setDocTreeVisble stores the opposite of its show argument under this key, so true means the
    // pane was left hidden.
    if (!stored->boolForKey(QStringLiteral("com.zolfarin.quorvel.toggle.doctree"))) {
        const double saved = stored->doubleForKey(QStringLiteral("com.zolfarin.quorvel.toggle.doctree.width"));
        // A width stored when the pane was hidden wins over the last dragged one, and 400 is the
        // least. With nothing stored by hiding, dragged widths of 520 and 180 and a window 1200
        // wide, the outer panes get 520 and 680, and the inner ones 180 and 340.
        const double pane = std::max(400.0, saved > 0 ? saved : stored->doubleForKey(QStringLiteral("com.zolfarin.quorvel.MainSplitViewDiv0")));
        const double savedSpace = stored->doubleForKey(QStringLiteral("com.zolfarin.quorvel.toggle.space.width"));
        const double space = std::max(150.0, savedSpace > 0 ? savedSpace : stored->doubleForKey(QStringLiteral("com.zolfarin.quorvel.DocTreeSplitViewDiv0")));
        m_leftPanel->show();
        m_mainSplitView->setSizes({qRound(pane), std::max(400, width() - qRound(pane))});
        m_leftPanel->setSizes({qRound(space), std::max(200, qRound(pane - space))});
        // The widths stored by hiding serve for one reopening. Left in place they would go on
        // winning over widths dragged later.
        stored->removeObjectForKey(QStringLiteral("com.zolfarin.quorvel.toggle.doctree.width"));
        stored->removeObjectForKey(QStringLiteral("com.zolfarin.quorvel.toggle.space.width"));
    } else {
        // The button's label follows the pane. setDocTreeVisble toggles it once per change, so it
        // has to start out in step with the hidden panel.
        m_saveFilterBtn->toggleVisible(false);
        m_leftPanel->hide();
    }

    m_spaceListView->reloadSpaces();
    // The stored number tells which set of welcome pages has been loaded. Raising the 1 here and
    // in the call below together would load them once more for everybody.
    if (stored->integerForKey(welcomeVersionKey()) < 1) {
        // Stored first, so that a failing import is not repeated at every start.
        stored->setInteger(1, welcomeVersionKey());
        // Without settings the folder stays empty; loadPage then refuses both pages and the plain
        // restoreState below runs.
        const QString library = m_settings ? m_settings->appID() + QStringLiteral("ds") : QString();
        loadDemoPage(library, nullptr);
        // The restore step runs whether or not the welcome page could be made.
        if (!loadWelcomePage(library, [this, library, stored] {
                // loadPage calls this right after making the page, so m_lastCreatedPage is the
                // welcome page here and not the demo page. The stored space and the pending page
                // then lead restoreState to it.
                stored->setObject(plat::Value(library), selectedSpaceKey());
                m_pendingOpenPage = m_lastCreatedPage;
                restoreState();
            }))
            restoreState();
    } else {
        restoreState();
    }
}

// Restore step: read-only until a space is shown, then the last space with
// the pages selected in it.
void ZQDocumentWindowController::restoreState()
{
    ZQAppFlags::readOnly = true;
    QString space = defaults()->stringForKey(selectedSpaceKey());
    // A stored space that has been deleted since has no record and so gives type 0; the first
    // ordinary library is shown in its place.
    if (space.isEmpty() || spaceType(space) == 0)
        space = firstWritableSpaceFolder();
    if (!space.isEmpty())
        openSpace(space);
    // loadPageSelection normally takes the pending page. When openSpace returns before getting
    // that far, the value would survive and make the next space opened jump to this page; openPage
    // clears it for the same reason.
    m_pendingOpenPage.clear();
}

// The stored type of a space, or 0 when the folder has no record.
qint32 ZQDocumentWindowController::spaceType(const QString& spaceFolder) const
{
    const plat::ManagedObjectPtr space = ZSCoreDataUtil::getSpaceObject(spaceFolder);
    return space ? static_cast<qint32>(space->valueForKey(QStringLiteral("spaceType")).toInteger()) : 0;
}





// Reads what the list shows now, in row order. Group rows are headings between the pages and are
// left out.
QStringList ZQDocumentWindowController::listedPageUuids() const
{
    QStringList uuids;
    const ZQPageListModel* model = m_pageListView->pageModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        if (!index.data(ZQPageListModel::IsGroupRole).toBool())
            uuids << index.data(ZQPageListModel::UuidRole).toString();
    }
    return uuids;
}

// The title as the list displays it; empty when the page is not among the listed rows.
QString ZQDocumentWindowController::pageTitle(const QString& pageUuid) const
{
    const ZQPageListModel* model = m_pageListView->pageModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        if (!index.data(ZQPageListModel::IsGroupRole).toBool() && index.data(ZQPageListModel::UuidRole).toString() == pageUuid)
            return index.data().toString();
    }
    return QString();
}


// Spaces

void ZQDocumentWindowController::openSpace(const QString& spaceFolder)
{
    if (spaceFolder.isEmpty())
        return;
    // Selecting the row shows the space; a row selected already is shown here.
    if (!m_spaceListView->selectSpace(spaceFolder)) {
        // The outline may have been read before the space was made, so it is read once more. A
        // folder that is still unknown leaves the window as it was.
        m_spaceListView->reloadSpaces();
        if (!m_spaceListView->selectSpace(spaceFolder))
            return;
    }
    // After an ordinary selection spaceSelected has already set m_openSpaceFolder to this folder,
    // and the test keeps the space from being loaded twice. When the row was selected before, no
    // selection change arrives, the folders still differ, and the space is shown from here.
    if (spaceFolder != m_openSpaceFolder)
        if (const plat::ManagedObjectPtr space = m_spaceListDocument->spaceRecord(spaceFolder))
            spaceSelected(space);
}

void ZQDocumentWindowController::spaceSelected(const plat::ManagedObjectPtr& space)
{
    // Choosing the shown space again stops here, so the open page and the selection in the list
    // are kept.
    if (!space || space->valueForKey(kFolder).toString() == m_openSpaceFolder)
        return;
    // Has to run before switchSpace, which clears the open page's uuid, folder and document that
    // saving and the outline need.
    leaveOpenPage();
    switchSpace(space);
}

// A page without edits passes too, since saveOpenPage returns true when nothing needs saving. No
// outline is queued when the save fails, when no page is open, or in a read-only space.
void ZQDocumentWindowController::leaveOpenPage()
{
    // The page left behind gets its stored counts, headings and tags renewed.
    if (saveOpenPage() && !m_openPageUuid.isEmpty() && !m_openPageFolder.isEmpty() && !ZQAppFlags::readOnly)
        windowPageOutlineQueue().addOperation(ZQOutlineOperation::initWithPageUuid(m_openPageUuid, m_openPageFolder));
}

// Exchanges the shown space: the old list is taken away, the new one is chosen by the space's
// type, the editor is emptied, and the mode flags are set before a page is picked. The caller must
// have saved the open page, as its document is dropped here.
void ZQDocumentWindowController::switchSpace(const plat::ManagedObjectPtr& space)
{
    const QString folder = space->valueForKey(kFolder).toString();
    const qint32 type = ZQSpaceListModel::spaceType(space);
    // pageChosen returns when there is no current list, so a selection reported during the
    // exchange opens nothing.
    m_spaceListDocument->setCurrentSpace(nullptr);
    ZQPageListDocumentPtr list;
    plat::AttributedString tagsPage;
    // The filter root and the saved filters share one list document. They differ in what the
    // search field is told: the root gets a fixed name and an empty label, a saved filter its own
    // title and label.
    if (type == ZQSpaceType::FiltersRoot || type == ZQSpaceType::SavedFilter) {
        list = m_spaceListDocument->filterDocument();
        if (type == ZQSpaceType::FiltersRoot)
            m_searchField->currentSpaceFolder(ZQSpaceFolder::filters(), QStringLiteral("Filters"), QString());
        else
            m_searchField->currentSpaceFolder(folder, ZQLibraryRecords::pageTitle(space),
                                              space->valueForKey(QStringLiteral("label")).toString());
    } else if (type == ZQSpaceType::Tags) {
        if (!m_tagsService)
            m_tagsService = std::make_unique<ZQTagsService>();
        // Built anew at each visit. The same text goes to the list and to showTagsPage below,
        // because the tag rows hold ranges into it which pageChosen later highlights.
        tagsPage = m_tagsService->rebuildTagTree();
        list = m_spaceListDocument->getPageListDocument(folder, true);
        if (list)
            list->setTagLibraryContentPage(tagsPage);
    } else {
        list = m_spaceListDocument->getPageListDocument(folder, true);
    }
    // From here on the new folder counts as shown, so a further spaceSelected for it, set off by a
    // step below, returns at once.
    m_openSpaceFolder = folder;
    m_openPageUuid.clear();
    m_openPageFolder.clear();
    setDocument(nullptr);
    m_spaceListDocument->setCurrentSpace(list);
    if (list) {
        list->setOpenPageUuid(QString());
        list->setOpenSpaceFolder(list->rootSpaceFolder());
        list->reloadData();
    }
    m_pageListView->setPageListDocument(list);
    // restoreState reads this at the next start to come back to the same space.
    defaults()->setObject(plat::Value(folder), selectedSpaceKey());
    // Sets the mode flags that the test below and loadPageSelection read, so it cannot move behind
    // them.
    switchToSpace(folder);
    if (ZQAppFlags::inTags)
        return showTagsPage(tagsPage);
    loadPageSelection();
}

// Picks the page for the space just shown, in this order: the pending page, the pages that were
// selected here before, the first row that is a page. An empty list gets a message in place of the
// editor, with the hint to write a page left out where pages cannot be made.
void ZQDocumentWindowController::loadPageSelection()
{
    // Taken and cleared in one step, so that it serves for one space at most, even when the list
    // turns out to be empty.
    const QString pending = std::exchange(m_pendingOpenPage, QString());
    const ZQPageListDocumentPtr list = m_spaceListDocument->currentSpace();
    if (!list || list->pageListSize() == 0) {
        cleanEditor();
        if (ZQAppFlags::inFilters)
            emptyPageWithMessage(ZQSearchField::noResultsMessage(), QString());
        else
            emptyPageWithMessage(QStringLiteral("No Page"), ZQAppFlags::readOnly ? QString() : QStringLiteral("Press + to write a new page"));
        return;
    }
    // A pending page that cannot be selected falls through to the stored selection.
    if (!pending.isEmpty() && list->selectPage(list->pageRecord(pending)))
        return;
    ZQTreeController& tree = list->pageTreeController();
    std::vector<ZQIndexPath> stored;
    // The stored selection consists of positions, and the list may have changed since. A position
    // without a row, or one that now holds a group heading, is left out.
    for (const ZQIndexPath& path : list->storedSelectedPages()) {
        const ZQTreeNodePtr row = tree.nodeAtIndexPath(path);
        if (row && !ZQPageListModel::isGroup(row->representedObject()))
            stored.push_back(path);
    }
    // Several pages can be selected at once; the editor shows the first of them.
    if (!stored.empty()) {
        tree.setSelectionIndexPaths(stored);
        return pageChosen(tree.firstSelectedObject());
    }
    // The first page row ends the search. The cast discards selectPage's result, as this method
    // returns nothing.
    for (const ZQTreeNodePtr& node : tree.arrangedNodes())
        if (!ZQPageListModel::isGroup(node->representedObject()))
            return void(list->selectPage(node->representedObject()));
}

// Sets the four mode flags from the folder and fits the editors, buttons, labels and message bar
// to them. Trash and filters are tested through isChildrenSpaceFolder, tags by comparing the
// folder itself. The flags are shared by the whole process and read by the other methods here, so
// they must be right before a page is loaded.
void ZQDocumentWindowController::switchToSpace(const QString& spaceFolder)
{
    ZQAppFlags::inTrash = m_spaceListDocument->isChildrenSpaceFolder(spaceFolder, ZQSpaceFolder::trash());
    ZQAppFlags::inTags = spaceFolder == ZQSpaceFolder::tags();
    ZQAppFlags::inFilters = m_spaceListDocument->isChildrenSpaceFolder(spaceFolder, ZQSpaceFolder::filters());
    // Pages found by a filter stay editable; trash and tags do not.
    ZQAppFlags::readOnly = ZQAppFlags::inTrash || ZQAppFlags::inTags;

    messageBarView()->hide();
    cleanWordCounts();
    indicatorLabel()->setWordCount(0, 0);
    if (ZQAppFlags::inTrash) {
        // Set on the bar directly, because setMessageBar does nothing once inTrash is set.
        messageBarView()->setMessage(trashMessage());
        messageBarView()->show();
        setEditorsEditable(false);
        indicatorLabel()->setEditorType(QStringLiteral("Trash Bin"));
        // The add button calls createOrPutbackPage in each mode, so its tooltip has to follow the
        // space that is shown.
        addButton()->setToolTip(QStringLiteral("Put Back"));
        removeButton()->setToolTip(QStringLiteral("Delete Permanently"));
        m_mainSplitView->ensureView(mainPanel(), 1);
        ensureHelpPanel(false);
    } else if (ZQAppFlags::inTags) {
        // Pane 1 is left alone in this branch, because showTagsPage decides between the tags text
        // and the empty-page message.
        setEditorsEditable(false);
        ensureHelpPanel(false);
        indicatorLabel()->setEditorType(QStringLiteral("Tags"));
        indicatorLabel()->hideWordCount();
    } else {
        ensureHelpPanel(true);
        m_mainSplitView->ensureView(mainPanel(), 1);
        // A search that selected the filters space runs itself.
        if (ZQAppFlags::inFilters && !m_searchSelecting)
            m_searchField->initSearching();
        indicatorLabel()->setEditorType(ZQCommonWindowController::isMarkdownEditorVisible() ? QStringLiteral("Markdown")
                                                                                           : QStringLiteral("Rich"));
        setEditorsEditable(true);
        addButton()->setToolTip(QStringLiteral("New Page"));
        removeButton()->setToolTip(QStringLiteral("Zen Mode"));
    }
    visibleEditor().widget()->update();
}

// No document stands behind the tags page: the text generated by the tags service goes straight
// into the visible editor. The document is therefore unset first, which leaves saveOpenPage and
// documentEdited nothing to act on.
void ZQDocumentWindowController::showTagsPage(const plat::AttributedString& page)
{
    setDocument(nullptr);
    if (page.length() == 0) {
        emptyPageWithMessage(QStringLiteral("You do not have any documents with tags"), QString());
        return;
    }
    ensureEditorView();
    visibleEditor().replaceTextStorage(std::make_shared<plat::TextStorage>(page));
}


void ZQDocumentWindowController::showHighlightHeading(const ZQDocumentHeadingPtr& heading)
{
    if (heading)
        highlightOutlineEntry(*heading, heading->heading());
}

void ZQDocumentWindowController::showHighlightTag(const ZQDocumentTagPtr& tag)
{
    if (tag)
        highlightOutlineEntry(*tag, tag->tagText());
}

void ZQDocumentWindowController::highlightOutlineEntry(const ZQDocumentOutlineEntry& entry, const QString& text)
{
    // The popover shows a page of the listed space; it may not be the open one.
    if (entry.pageUuid() != m_openPageUuid) {
        const ZQPageListDocumentPtr list = m_spaceListDocument->currentSpace();
        if (!list || !listedPageUuids().contains(entry.pageUuid()))
            return;
        list->openPage(entry.pageUuid());
        // The list's openPage gives no result to test here, so m_openPageUuid, which pageChosen
        // sets, tells whether the page came up. Going on without it would highlight a range in
        // another page's text.
        if (entry.pageUuid() != m_openPageUuid)
            return;
    }
    // The entry's range is in the text its outline was taken from; the other
    // editor shows the page with other offsets, so there the text is looked up.
    const ZQEditorType shown = isMarkdownEditorVisible() ? ZQEditorType::Markup : ZQEditorType::Rich;
    if (entry.editorType() == shown) {
        highlightRange(entry.range());
        return;
    }
    // Takes the first occurrence: a heading "Notes" found at 42 gives the range 42 with length 5.
    // An empty text or no match leaves the selection alone.
    const qsizetype at = text.isEmpty() ? -1 : visibleEditor().textView().string().indexOf(text);
    if (at >= 0)
        highlightRange(plat::Range(at, text.size()));
}

// The ranges come from stored outlines and tag rows and may be older than the text shown, so they
// are checked against its present length. In a text of 100 characters, location 95 with length 5
// passes, and 96 with length 5 is ignored.
void ZQDocumentWindowController::highlightRange(plat::Range range)
{
    plat::TextView& text = visibleEditor().textView();
    const auto& storage = text.textStorage();
    if (!storage || range.location < 0 || range.length < 0 || range.location + range.length > storage->length())
        return;
    text.setSelectedRange(range);
    // Scrolling needs a TextViewWidget; with any other widget the range is just selected.
    if (auto* view = dynamic_cast<plat::TextViewWidget*>(visibleEditor().widget()))
        view->scrollRangeToVisible(range);
}

QString ZQDocumentWindowController::firstWritableSpaceFolder() const
{
    const auto context = ZSCoreData::sharedCoredData()->spaceObjectContext();
    std::vector<plat::ManagedObjectPtr> spaces =
        context->executeFetchRequest(plat::FetchRequest(QStringLiteral("Space"))).value_or(std::vector<plat::ManagedObjectPtr>());
    // Sorted first, so that the library found is the first one in the library's own order and not
    // in the order of the fetch. A failed fetch has become an empty list by now and ends in an
    // empty folder name.
    ZQLibraryRecords::sortSpaces(spaces);
    for (const plat::ManagedObjectPtr& space : spaces) {
        if (space->valueForKey(QStringLiteral("spaceType")).toInteger() == ZQSpaceType::Library)
            return space->valueForKey(kFolder).toString();
    }
    return QString();
}

// Editor area

void ZQDocumentWindowController::ensureEditorView()
{
    // Brings the main panel back into pane 1, where the empty-page view may have taken its place.
    // The message bar goes as well, except in the trash, whose notice stays while it is shown.
    m_mainSplitView->ensureView(mainPanel(), 1);
    if (!ZQAppFlags::inTrash)
        messageBarView()->hide();
}

// Puts the message where the editor was. ensureEditorView undoes this, so each path that shows a
// page after a message has to call it.
void ZQDocumentWindowController::emptyPageWithMessage(const QString& message, const QString& hint)
{
    m_emptyPageView->setMessage(message, hint);
    m_mainSplitView->ensureView(m_emptyPageView, 1);
}

void ZQDocumentWindowController::setMessageBar(const QString& text)
{
    // The trash keeps its own notice, whatever the page lists report. Elsewhere an empty text
    // hides the bar.
    if (ZQAppFlags::inTrash)
        return;
    messageBarView()->setMessage(text);
    messageBarView()->setVisible(!text.isEmpty());
}

// Empties both editors and forgets the open page's uuid. Nothing is saved here, so an edited page
// has to be saved before the call, and a caller that wants a page to count as open has to set the
// uuid afterwards.
void ZQDocumentWindowController::cleanEditor()
{
    m_openPageUuid.clear();
    // A new render context, so that attachments of the page shown before do not carry over.
    markupRender()->setRenderContext(std::make_shared<ZQRenderContext>());
    editor().replaceTextStorage(std::make_shared<plat::TextStorage>());
    markupEditor().replaceTextStorage(std::make_shared<plat::TextStorage>());
    setDocument(nullptr);
    cleanWordCounts();
    indicatorLabel()->setWordCount(0, 0);
}

bool ZQDocumentWindowController::isDocTreeVisible() const
{
    return m_leftPanel->isVisible();
}

// Shows or hides the left panel and keeps its widths across the change. The label test uses
// isHidden(), which tells whether the panel itself was hidden, where isVisible() would also be
// false before the window is on screen. Showing a hidden panel gives true on both sides and
// toggles the label; showing one that is not hidden does not.
void ZQDocumentWindowController::setDocTreeVisble(bool show, bool updateUserDefault)
{
    const auto stored = defaults();
    // The button's label goes and comes back with the pane, once per change.
    if (show == m_leftPanel->isHidden())
        m_saveFilterBtn->toggleVisible(show);
    if (show) {
        const double saved = stored->doubleForKey(QStringLiteral("com.zolfarin.quorvel.toggle.doctree.width"));
        m_leftPanel->show();
        const int position = saved > 400 ? static_cast<int>(saved) : 400;
        m_mainSplitView->setSizes({position, std::max(400, m_mainSplitView->width() - position)});
        const double space = stored->doubleForKey(QStringLiteral("com.zolfarin.quorvel.toggle.space.width"));
        // With no widths stored the pane gets 400 in all: 150 for the spaces and 250 for the
        // pages.
        m_leftPanel->setSizes({qRound(std::max(150.0, space)), std::max(200, position - qRound(std::max(150.0, space)))});
        stored->removeObjectForKey(QStringLiteral("com.zolfarin.quorvel.toggle.doctree.width"));
        stored->removeObjectForKey(QStringLiteral("com.zolfarin.quorvel.toggle.space.width"));
    } else {
        // Measured before hide(), while the widths are still those the user sees. They are read
        // back when the pane is next shown, here or in windowDidLoad.
        stored->setFloat(static_cast<float>(m_leftPanel->width()), QStringLiteral("com.zolfarin.quorvel.toggle.doctree.width"));
        stored->setFloat(static_cast<float>(m_spaceListView->width()), QStringLiteral("com.zolfarin.quorvel.toggle.space.width"));
        m_leftPanel->hide();
    }
    // A caller that passes false changes the pane for now and leaves the choice stored for the
    // next start as it was.
    if (updateUserDefault)
        stored->setBool(!show, QStringLiteral("com.zolfarin.quorvel.toggle.doctree"));
}

// Pages

void ZQDocumentWindowController::openPage(const QString& pageUuid, const QString& spaceFolder)
{
    // A page that is open already needs nothing, except in a filter, where the window still has to
    // move to the page's own space.
    if (pageUuid == m_openPageUuid && spaceFolder == m_openPageFolder && !ZQAppFlags::inFilters)
        return;
    ZQPageListDocumentPtr list = m_spaceListDocument->currentSpace();
    // The current list can open the page itself when it covers the page's space and is no filter.
    // Otherwise the window goes to that space first.
    if (!list || !list->containsSpace(spaceFolder) || ZQAppFlags::inFilters) {
        // The space shown next selects the page.
        m_pendingOpenPage = pageUuid;
        openSpace(spaceFolder);
        m_pendingOpenPage.clear();
        return;
    }
    list->openPage(pageUuid);
}

// Shows the page of a list record: works out its file, leaves the page open before, loads the
// document and puts it in the editor. Records without a uuid are ignored. A missing or unreadable
// file still makes the page the open one, with a message in place of its text.
void ZQDocumentWindowController::pageChosen(const plat::ManagedObjectPtr& page)
{
    const ZQPageListDocumentPtr list = m_spaceListDocument->currentSpace();
    const QString uuid = page ? page->valueForKey(QStringLiteral("uuid")).toString() : QString();
    if (!list || uuid.isEmpty())
        return;
    const QString folder = page->valueForKey(QStringLiteral("spaceFolder")).toString();
    if (ZQAppFlags::inTags) {
        // A tag row's uuid is the range of its heading in the tags page.
        list->setOpenPageUuid(uuid);
        list->setOpenSpaceFolder(folder);
        highlightRange(plat::rangeFromString(uuid));
        return;
    }
    // Having a document is part of the test, so a page whose file was missing or unreadable is
    // tried again when it is chosen again.
    if (uuid == m_openPageUuid && folder == m_openPageFolder && document())
        return;
    // A record with a dropboxPath has its file address worked out from the record; the address of
    // other pages follows from uuid and folder.
    const bool linked = !page->valueForKey(QStringLiteral("dropboxPath")).toString().trimmed().isEmpty();
    const QUrl url = linked ? ZQLibraryRecords::pageFileUrl(page) : ZSUtils::pageUrl(uuid, folder);
    if (url.isEmpty())
        return;
    // Runs while m_openPageUuid and m_openPageFolder still name the old page, and after the checks
    // above, so that a choice that leads nowhere leaves the open page alone.
    leaveOpenPage();
    const auto opened = [&] {
        // It counts as open even when it cannot be shown: a new page goes to its space.
        m_openPageUuid = uuid;
        m_openPageFolder = folder;
        list->setOpenPageUuid(uuid);
        list->setOpenSpaceFolder(folder);
    };
    if (!QFileInfo::exists(url.toLocalFile())) {
        cleanEditor();
        // After cleanEditor, which clears the uuid that is set here.
        opened();
        emptyPageWithMessage(QStringLiteral("The document does not exist"), QString());
        return;
    }
    const ZQDocumentPtr doc = m_documents ? m_documents->loadDocument(url) : nullptr;
    if (!doc) {
        cleanEditor();
        opened();
        emptyPageWithMessage(QStringLiteral("This page cannot be opened"), url.toLocalFile());
        return;
    }
    // loadDocument returns a newly read document without adding it. Once added it is found by its
    // address, so choosing the page again gives the same document and not a second copy of the
    // file.
    if (m_documents && !m_documents->documentForURL(url))
        m_documents->addDocument(doc);
    // Set before the document goes in, so that whatever setDocument sets off already finds the new
    // page as the open one.
    opened();
    ensureEditorView();
    setDocument(doc);
    // Stored once the page is really shown; loadPageSelection starts from this when the space is
    // opened again.
    list->storeSelectedPages();
}

bool ZQDocumentWindowController::saveOpenPage()
{
    // The block editors are closed before the document is asked whether it was edited, so that
    // changes made by closing them count.
    closeBlockEditors();
    const ZQDocumentPtr doc = document();
    // Nothing to save counts as success: no document, no edits, or no address to save to. The
    // result is false just when saving in place fails.
    if (!doc || !doc->isDocumentEdited() || doc->fileURL().isEmpty())
        return true;
    return saveDocumentInPlace(doc);
}

void ZQDocumentWindowController::documentEdited()
{
    ZQCommonWindowController::documentEdited();
    const ZQDocumentPtr doc = document();
    if (!doc)
        return;
    const bool markdown = ZQCommonWindowController::isMarkdownEditorVisible();
    const plat::AttributedString& content = markdown ? *doc->markupTextStorage() : *doc->richTextStorage();
    // Only an edit inside the title's window can change the title.
    const qsizetype caret = visibleEditor().textView().selectedRange().location;
    // An empty range one character before the caret, where the last typed character stands: a
    // caret at 7 gives location 6, and a caret at 0 stays at 0. getOutlineTitle gives nothing when
    // this lies outside the title, and the stored title is then kept.
    const plat::Range dirty(std::max<qsizetype>(0, caret - 1), 0);
    const std::optional<plat::MutableAttributedString> title =
        m_markupHelper->getOutlineTitle(content, markdown ? ZQEditorType::Markup : ZQEditorType::Rich, dirty);
    if (title)
        updateCurrentPageTitle(*title);
}

void ZQDocumentWindowController::updateCurrentPageTitle(const plat::AttributedString& title)
{
    const ZQPageListDocumentPtr list = m_spaceListDocument->currentSpace();
    const plat::ManagedObjectPtr record = list && !m_openPageUuid.isEmpty() ? list->pageRecord(m_openPageUuid) : nullptr;
    // This runs for each edit, so an unchanged title stops here before records are written and the
    // row is redrawn. The comparison is on plain text; a change in the title's formatting alone is
    // not stored.
    if (!record || recordTitle(record) == title.string())
        return;
    record->setValue(plat::Value(plat::AttributedText::create(title)), kTitle);
    Exs::persist(list->managedObjectContext());
    list->updateRow(record);
    // The list reads the page through a context of its own (a filter lists a
    // copy): the space's own context, which searches and other lists read,
    // takes the title too.
    const auto context = ZSCoreData::sharedCoredData()->pageObjectContext(m_openPageFolder);
    if (context && context != list->managedObjectContext()) {
        const plat::ManagedObjectPtr own = ZSCoreDataUtil::getPageObjectByUUID(m_openPageUuid, context);
        if (own && own != record) {
            own->setValue(plat::Value(plat::AttributedText::create(title)), kTitle);
            Exs::persist(context);
        }
    }
}

void ZQDocumentWindowController::showCreatedPage(const QString& pageUuid, const QString& spaceFolder)
{
    // The row has to be in the list before openPage asks the list to open the page.
    listCreatedPage(pageUuid, spaceFolder);
    openPage(pageUuid, spaceFolder);
    visibleEditor().widget()->setFocus();
}

void ZQDocumentWindowController::listCreatedPage(const QString& pageUuid, const QString& spaceFolder)
{
    const ZQPageListDocumentPtr list = m_spaceListDocument->currentSpace();
    // When the list shown does not cover the space, nothing is inserted; the page gets its row
    // when its space is opened. A filter lists what its search found, so a new page is not added
    // there.
    if (!list || !list->containsSpace(spaceFolder) || ZQAppFlags::inFilters)
        return;
    // Its row alone: a long list is not fetched again.
    const plat::ManagedObjectPtr record = list->pageRecord(pageUuid);
    // createPageFromMarkdown and showCreatedPage can both come here for the same page, so a record
    // that has a row already is not inserted a second time.
    if (record && !list->pageTreeController().indexPathOfObject(record))
        list->insertRow(record);
}

void ZQDocumentWindowController::putbackPage(const QString& pageUuid)
{
    m_spaceListDocument->putbackPage(pageUuid);
}

std::optional<ZQErrorValue> ZQDocumentWindowController::createSpace(const QString& title)
{
    // The library controller selects the new library and presents a failure itself.
    m_spaceListDocument->createSpace(title);
    return std::nullopt;
}

void ZQDocumentWindowController::linkFolder(const QUrl& folder)
{
    qWarning() << "Linked folders are not available yet:" << folder.toLocalFile();
}

bool ZQDocumentWindowController::isKeyWindow() const
{
    return isActiveWindow();
}

void ZQDocumentWindowController::makeKeyAndOrderFront()
{
    show();
    raise();
    activateWindow();
}

void ZQDocumentWindowController::paintEvent(QPaintEvent* event)
{
    ZQCommonWindowController::paintEvent(event);
    if (!m_firstPaintHandler)
        return;
    // After the children of this pass have painted too.
    QTimer::singleShot(0, this, [handler = std::move(m_firstPaintHandler)] { handler(); });
    // A moved-from std::function may still hold something, so it is emptied explicitly. The test
    // above then fails at later paints and the handler runs once.
    m_firstPaintHandler = nullptr;
}

void ZQDocumentWindowController::closeEvent(QCloseEvent* event)
{
    // The page goes first, so that record changes made by saving it are among those persisted
    // below. The wait keeps the window from closing before they are written.
    saveOpenPage();
    ZSCoreData::sharedCoredData()->persistAllUnsavedAndWait();
    ZQCommonWindowController::closeEvent(event);
}

// Welcome pages and Markdown import

QString ZQDocumentWindowController::createPageFromMarkdown(const QString& markdown, const QString& spaceFolder,
                                                          const std::vector<ZQAttachedStoragePtr>& images,
                                                          ZQDocumentPtr* created)
{
    // Makes a page in the folder and returns its uuid, empty on failure. The order matters: the
    // folder must exist before a free uuid is looked for and a file saved, and the record is made
    // after the save has succeeded, so that a failed save leaves no record pointing to a missing
    // file.
    std::optional<ZQErrorValue> failure;
    if (ZSUtils::ensurePath(ZSUtils::spaceUrl(spaceFolder), &failure).isEmpty())
        return QString();
    const QString uuid = ZSUtils::findAvailblePageUuid(spaceFolder);
    if (uuid.isEmpty())
        return QString();
    // The page is made for the editor that is showing: Markdown is kept as it is and coloured,
    // while for the rich editor it is rendered to rich text.
    const bool markdownShown = ZQCommonWindowController::isMarkdownEditorVisible();
    ZQDocumentPtr doc = ZQDocument::create();
    doc->createNewDocument(markdownShown ? ZQEditorType::Markup : ZQEditorType::Rich, nullptr, plat::Range(0, 0));
    for (const ZQAttachedStoragePtr& image : images)
        doc->renderContext()->addAttachedStorage(image, QStringLiteral("ZQMacroImage"));
    markupRender()->setRenderContext(doc->renderContext());
    markupRender()->renderContext()->removeAllAttachedStorage();
    plat::MutableAttributedString text{plat::AttributedString(markdown)};
    std::shared_ptr<plat::TextStorage> storage;
    if (markdownShown) {
        markupRender()->highlightMarkdown(text);
        storage = doc->markupTextStorage();
    } else {
        text = markupRender()->renderMarkupToRich(text);
        storage = doc->richTextStorage();
    }
    storage->setAttributedString(text);
    // Nothing was typed here that could narrow the search, so the range covers the whole text,
    // unlike in documentEdited.
    const std::optional<plat::MutableAttributedString> title = m_markupHelper->getOutlineTitle(
        *storage, markdownShown ? ZQEditorType::Markup : ZQEditorType::Rich, plat::Range(0, storage->length()));
    // Saved whether or not a code block gets coloured: an unsaved page is lost at quit.
    doc->saveToURL(ZSUtils::pageUrl(uuid, spaceFolder), ZQDocument::pageDocumentType(), ZQDocument::SaveOperation::SaveAs,
                   [&failure](const std::optional<ZQErrorValue>& error) { failure = error; });
    // This relies on the callback having run by the time saveToURL returns, since the callback
    // fills a local variable by reference.
    if (failure) {
        ZQError::presentError(*failure);
        return QString();
    }
    // The colouring may finish after the page is closed. The weak pointer neither keeps the
    // document alive nor lets the callback touch one that is gone. The second save is made just
    // when code ranges were coloured.
    std::weak_ptr<ZQDocument> weak = doc;
    markupRender()->highlighCodeBlock(storage, markdownShown ? ZQEditorType::Markup : ZQEditorType::Rich,
                                      [weak](const std::optional<ZQErrorValue>&, const std::optional<QStringList>& ranges) {
                                          const ZQDocumentPtr page = weak.lock();
                                          if (page && ranges && !ranges->isEmpty())
                                              page->saveToURL(page->fileURL(), page->fileType(), ZQDocument::SaveOperation::Save, nullptr);
                                      });
    // A text without a title gets a record without one.
    ZSCoreDataUtil::createPageRecord(uuid, title ? std::optional<plat::AttributedString>(*title) : std::nullopt,
                                     spaceFolder, QString(), plat::Value());
    if (created)
        *created = doc;
    m_lastCreatedPage = uuid;
    listCreatedPage(uuid, spaceFolder);
    return uuid;
}

// Makes a page from a Markdown text in the welcome resources, with the named pictures attached.
// The keys of images are file names and the values their labels. Any failure is answered with
// false, and completion then does not run.
bool ZQDocumentWindowController::loadPage(const QString& name, const QHash<QString, QString>& images,
                                          const QString& spaceFolder, const std::function<void()>& completion)
{
    // Pages go into ordinary libraries alone. An empty folder, one without a record, and special
    // spaces such as trash, tags and filters are refused.
    if (spaceFolder.isEmpty() || spaceType(spaceFolder) != ZQSpaceType::Library)
        return false;
    const bool quorvelMarkup = m_settings && m_settings->markupType() == ZQMarkupType::QuorvelMarkup;
    // With Quorvel markup a variant of the text is read: tutorial_v2 becomes tutorial_v2_quorvel.
    const QString resource = quorvelMarkup ? QStringLiteral("%1_quorvel").arg(name) : name;
    QFile file(plat::Resources::pathForResource(resource, QStringLiteral("md"), QStringLiteral("welcome")));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("%1 page load failed").arg(name);
        return false;
    }
    std::vector<ZQAttachedStoragePtr> storages;
    for (auto it = images.begin(); it != images.end(); ++it) {
        const QFileInfo info(it.key());
        // The resource lookup wants name and suffix apart: quorvel-demo.png is looked up as
        // "quorvel-demo" and "png". A picture that is not found or cannot be read is skipped, and
        // the page is made without it.
        const QString path = plat::Resources::pathForResource(info.completeBaseName(), info.suffix(), QStringLiteral("welcome"));
        const plat::ImagePtr image = path.isEmpty() ? nullptr : plat::Image::fromFile(path);
        if (!image)
            continue;
        const auto object = ZQAttachedImageObject::create();
        object->setOriginalImage(image);
        object->setOriginalSize(image->size());
        object->setResize(image->size());
        object->setOriginalFileName(it.key());
        object->setImageFileName(it.key());
        object->setImageLabel(it.value());
        object->setOriginalUpdatedDate(QDateTime::currentDateTime());
        object->setOriginalImageHash(plat::md5Hex(image->sourceData()));
        const auto storage = ZQAttachedStorage::create();
        storage->setUuid(ZSUtils::uuid());
        storage->setOwner(QStringLiteral("ZQMacroImage"));
        storage->setAttachedObject(object);
        storages.push_back(storage);
    }
    // An exception let through would end windowDidLoad before restoreState and leave the window
    // without a space. As a plain false it lets the start go on.
    try {
        if (createPageFromMarkdown(QString::fromUtf8(file.readAll()), spaceFolder, storages, nullptr).isEmpty()) {
            qWarning().noquote() << QStringLiteral("%1 page load failed").arg(name);
            return false;
        }
    } catch (const std::exception&) {
        qWarning().noquote() << QStringLiteral("%1 page load failed").arg(name);
        return false;
    }
    // Called just on success and before returning. windowDidLoad depends on this: either the
    // completion restores the state or the false result does, never both.
    if (completion)
        completion();
    return true;
}

bool ZQDocumentWindowController::loadWelcomePage(const QString& spaceFolder, const std::function<void()>& completion)
{
    return loadPage(QStringLiteral("tutorial_v2"), {}, spaceFolder, completion);
}

bool ZQDocumentWindowController::loadDemoPage(const QString& spaceFolder, const std::function<void()>& completion)
{
    return loadPage(QStringLiteral("demo_v2"), {{QStringLiteral("quorvel-demo.png"), QStringLiteral("Demo picture")}},
                    spaceFolder, completion);
}

void ZQDocumentWindowController::menuResetIntroductionSpace()
{
    // The shown space may be of any type; loadPage refuses those that are not ordinary libraries.
    loadWelcomePage(m_openSpaceFolder, nullptr);
}

void ZQDocumentWindowController::menuReloadDemoPage()
{
    loadDemoPage(m_openSpaceFolder, nullptr);
}

// Makes one page from a Markdown text and reports what is still open: the images that could not be
// loaded, and the rich text of the new page when the rich editor is showing. Exceptions do not
// leave this method; they are presented as an error, and the result holds what was filled in until
// then.
ZQLibraryWindowLink::ImportResult ZQDocumentWindowController::importMarkdown(const QString& markdown,
                                                                             const QString& scanImagePath,
                                                                             const QString& toSpace)
{
    ImportResult result;
    try {
        std::vector<ZQAttachedStoragePtr> images =
            ZQRender::loadExternalImages(plat::AttributedString(markdown), scanImagePath, QString(), *markupRender());
        for (const ZQAttachedStoragePtr& image : images) {
            const auto object = image->attachedObject();
            // An attachment without a picture was named in the text but not loaded. It goes into
            // the page all the same and is handed back, so that the caller can deal with it
            // afterwards.
            if (!object || !object->originalImage())
                result.pendingImages.push_back(image);
        }
        ZQDocumentPtr created;
        if (createPageFromMarkdown(markdown, toSpace, images, &created).isEmpty())
            throw std::runtime_error("page not created");
        // Set for the rich editor alone; with the Markdown editor showing, the caller finds it
        // null.
        if (!ZQCommonWindowController::isMarkdownEditorVisible())
            result.richContent = created->richTextStorage();
    } catch (const std::exception&) {
        ZQError::presentError(ZQError::errorFromMessage(QStringLiteral("Failed to import this markdown into libary.")));
    }
    return result;
}

void ZQDocumentWindowController::updateImageRichContent(const std::shared_ptr<plat::TextStorage>&,
                                                        const QHash<QString, ZQAttachedImageObjectPtr>&)
{
    visibleEditor().widget()->update();
}

// The panes

QString ZQDocumentWindowController::openSpaceFolder() const
{
    // In a filter the shown space is not where the page is stored, so the open page's own folder
    // goes first. The shown space is the answer when no page folder is known.
    return m_openPageFolder.isEmpty() ? m_openSpaceFolder : m_openPageFolder;
}

void ZQDocumentWindowController::exportPage(const QString& action, const plat::ManagedObjectPtr& page)
{
    // A page of the list is read from disk through the list's own export
    // service, so the open page's render context stays as it is.
    if (!m_listExportService)
        m_listExportService = std::make_shared<ZQExportService>(std::make_shared<ZQRender>());
    ZQRender& render = *m_listExportService->markupRender();
    std::vector<ZQAttachedStoragePtr> storages;
    // Fills storages with the page's attachments as it reads. No result means the page could not
    // be read, and nothing is exported.
    const std::optional<QString> text = ZQPageExportReader::readMarkdown(page, storages, render);
    if (!text) {
        ZQError::presentError(ZQError::errorFromMessage(QStringLiteral("The document does not exist")));
        return;
    }
    // Has to be set before the service is used, as it renders through this same object and finds
    // the page's attachments in its context. The service is kept between calls, so the context
    // must be replaced for each page.
    render.setRenderContext(ZQRenderContext::initWithAttachedStorage(storages));
    const plat::AttributedString markup(*text);
    const QString title = m_markupHelper->getCanonicalTitle(markup, ZQEditorType::Markup);
    ZQExportService& service = *m_listExportService;
    // The action is matched by its exact text, so the menu that sends it has to use these same
    // words. Unknown text does nothing.
    if (action == QLatin1String("Preview in HTML"))
        service.sendSafari(markup, title);
    else if (action == QLatin1String("Preview in PDF"))
        service.sendPreview(markup);
    else if (action == QLatin1String("Preview in RTF"))
        service.sendTextEditor(markup, title);
    else if (action == QLatin1String("Export HTML"))
        service.saveHTML(markup, title, window(), false);
    else if (action == QLatin1String("Export PDF"))
        service.savePDF(markup, title, window(), false);
    else if (action == QLatin1String("Export RTF"))
        service.saveRTF(markup, title, window(), false);
    else if (action == QLatin1String("Export Markdown"))
        service.saveMarkdown(markup, title, window(), false);
}

void ZQDocumentWindowController::showPageOutline(const QString& pageUuid, const QRect& buttonRect)
{
    const ZQPageListDocumentPtr list = m_spaceListDocument->currentSpace();
    if (!list)
        return;
    // Made at first use and used again for later pages. The link back to this window lets its
    // entries be highlighted in the editor.
    if (!m_outlinePopover) {
        m_outlinePopover = std::make_unique<ZQOutlinePopover>();
        m_outlinePopover->setZqWindowController(this);
    }
    const plat::ManagedObjectPtr page = list->pageRecord(pageUuid);
    m_outlinePopover->setOutlineData(list->getPageOutlineByUuid(pageUuid));
    // The page's own folder, since the list can cover several spaces; the list's root stands in
    // when there is no record for the uuid.
    m_outlinePopover->setSpaceFolder(page ? page->valueForKey(QStringLiteral("spaceFolder")).toString() : list->rootSpaceFolder());
    m_outlinePopover->showPopover(m_pageListView->viewport(), pageUuid, QRectF(buttonRect));
}

void ZQDocumentWindowController::selectFilterSpace()
{
    // Read by switchToSpace while openSpace runs, so it is set just around that call. Left set, it
    // would keep a later visit to the filters space from starting its search.
    m_searchSelecting = true;
    openSpace(ZQSpaceFolder::filters());
    m_searchSelecting = false;
}

void ZQDocumentWindowController::searchFinished(qsizetype pagesListed)
{
    // With pages found the editor area comes back, in case a message had replaced it, but no page
    // is opened here. With none the editor is emptied as well, so that no page stays behind the
    // message.
    if (pagesListed > 0) {
        ensureEditorView();
        return;
    }
    cleanEditor();
    emptyPageWithMessage(ZQSearchField::noResultsMessage(), QString());
}

void ZQDocumentWindowController::filterSaved(const QString& filterFolder)
{
    // The saved filter may not have a row yet, so the outline is read again before openSpace looks
    // for it.
    m_spaceListView->reloadSpaces();
    openSpace(filterFolder);
}
