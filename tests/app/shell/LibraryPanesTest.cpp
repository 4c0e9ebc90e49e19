// The space list, the search field and the page list in the library window,
// used as a person would: a search typed into the field, a saved filter found
// again after a restart, pages reordered, moved into a nested library and
// emptied out of the trash, and a quick selection of two pages.

#include "LibraryWindowFixture.h"

#include "app/library/ZQIndexService.h"
#include "app/library/ZQLibraryRecords.h"
#include "app/library/ZQPageListModel.h"
#include "app/library/ZQPagePasteboard.h"
#include "app/shell/ZQExportTemporaryFolders.h"
#include "kit/model/ZSUtils.h"
#include "kit/storage/ZSCoreDataUtil.h"
#include "platform/panels/Panels.h"
#include "platform/panels/Workspace.h"

#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

namespace libwin {

namespace {

QModelIndex pageRow(const ZQDocumentWindowController& window, const QString& uuid)
{
    ZQPageListModel* model = window.pageListView()->pageModel();
    const QModelIndexList found = model->match(model->index(0), ZQPageListModel::UuidRole, uuid, 1, Qt::MatchExactly);
    return found.isEmpty() ? QModelIndex() : found.first();
}

void clickPage(const ZQDocumentWindowController& window, const QString& uuid)
{
    const QModelIndex row = pageRow(window, uuid);
    ASSERT_TRUE(row.isValid()) << uuid.toStdString();
    ZQPageListView* pages = window.pageListView();
    pages->scrollTo(row);
    QTest::mouseClick(pages->viewport(), Qt::LeftButton, {}, pages->visualRect(row).center());
}

QString importPage(ZQDocumentWindowController& window, const QString& markdown, const QString& space)
{
    const QStringList before = window.listedPageUuids();
    window.importMarkdown(markdown, QString(), space);
    QStringList added = window.listedPageUuids();
    for (const QString& uuid : before)
        added.removeAll(uuid);
    return added.size() == 1 ? added.first() : QString();
}

QString spaceOfPageRow(const ZQDocumentWindowController& window, const QString& uuid)
{
    return pageRow(window, uuid).data(ZQPageListModel::SpaceFolderRole).toString();
}

// The title row above a page row.
QString groupTitleAbove(const ZQDocumentWindowController& window, const QString& uuid)
{
    ZQPageListModel* model = window.pageListView()->pageModel();
    for (int row = pageRow(window, uuid).row(); row >= 0; --row)
        if (model->index(row).data(ZQPageListModel::IsGroupRole).toBool())
            return model->index(row).data().toString();
    return QString();
}

} // namespace

class LibraryPanesTest : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        // Saved pages go into the index the search field asks.
        ZQPageIndexer::setShared(ZQIndexService::sharedIndexService());
    }
};

TEST_F(LibraryPanesTest, TypedWordsListHitsInFiltersAndASavedFilterSearchesAgainAfterARestart)
{
    auto window = startWindow();
    window->openSpace(library());
    const QString eggs = importPage(*window, QStringLiteral("# Breakfast\n\nscrambled eggs and toast\n"), library());
    ASSERT_FALSE(eggs.isEmpty());
    importPage(*window, QStringLiteral("# Lunch\n\nsoup\n"), library());
    ZQIndexService::sharedIndexService()->waitUntilAllWritesAreDone();

    QTest::keyClicks(window->searchField(), QStringLiteral("eggs"));
    EXPECT_FALSE(ZQAppFlags::inFilters) << "nothing before the delay";
    QTRY_VERIFY_WITH_TIMEOUT(ZQAppFlags::inFilters, 3000);
    EXPECT_TRUE(window->spaceListView()->selectedFolder() == ZQSpaceFolder::filters());
    ASSERT_TRUE(window->listedPageUuids().contains(eggs));
    EXPECT_FALSE(window->listedPageUuids().contains(window->openPageUuid())) << "no hit is opened by itself";
    const auto space = ZSCoreDataUtil::getSpaceObject(library());
    ASSERT_TRUE(space);
    EXPECT_EQ(groupTitleAbove(*window, eggs), ZQLibraryRecords::pageTitle(space)) << "under its space's title row";

    clickPage(*window, eggs);
    EXPECT_EQ(window->openPageUuid(), eggs);
    EXPECT_EQ(window->openSpaceFolder(), library()) << "the page opens from its own space";
    EXPECT_TRUE(window->visibleEditor().textView().string().contains(QStringLiteral("scrambled eggs")));

    // Save as Filter: a saved filter under Filters, shown at once.
    ASSERT_TRUE(window->saveFilterBtn()->isEnabled());
    QTest::mouseClick(window->saveFilterBtn(), Qt::LeftButton);
    const QString filter = window->spaceListView()->selectedFolder();
    EXPECT_TRUE(filter.startsWith(u'f') && filter.endsWith(QStringLiteral(".filter"))) << filter.toStdString();
    const auto record = ZSCoreDataUtil::getSpaceObject(filter);
    ASSERT_TRUE(record);
    EXPECT_EQ(ZQLibraryRecords::parentOf(record)->valueForKey(QStringLiteral("folder")).toString(), ZQSpaceFolder::filters());
    EXPECT_EQ(window->saveFilterBtn()->labelText(), ZQSearchField::updateFilterTitle());

    // After a restart, in another space with an empty field: selecting the filter brings its search back.
    dropWindow();
    window = startWindow();
    window->openSpace(library());
    window->searchField()->clear();
    EXPECT_FALSE(window->listedPageUuids().isEmpty());
    ASSERT_TRUE(window->spaceListView()->selectSpace(filter));
    EXPECT_TRUE(ZQAppFlags::inFilters);
    EXPECT_EQ(window->searchField()->text(), QStringLiteral("eggs"));
    EXPECT_EQ(window->saveFilterBtn()->labelText(), ZQSearchField::updateFilterTitle());
    EXPECT_TRUE(window->listedPageUuids().contains(eggs));

    // A search without hits says so in place of the editor.
    window->searchField()->setText(QStringLiteral("nothingmatchesthis"));
    window->searchField()->enterKey();
    EXPECT_TRUE(window->listedPageUuids().isEmpty());
    EXPECT_EQ(window->emptyPageView()->message(), ZQSearchField::noResultsMessage());
}

TEST_F(LibraryPanesTest, PagesReorderMoveIntoANestedLibraryAndLeaveWithTheEmptiedTrash)
{
    auto window = startWindow();
    // A library at the top (made while the trash is shown), then one inside it.
    window->openSpace(ZQSpaceFolder::trash());
    window->createSpace(QStringLiteral("Shelf"));
    const QString shelf = window->openSpaceFolder();
    ASSERT_NE(shelf, ZQSpaceFolder::trash());
    EXPECT_FALSE(ZQLibraryRecords::parentOf(ZSCoreDataUtil::getSpaceObject(shelf)));
    EXPECT_EQ(window->emptyPageView()->message(), QStringLiteral("No Page"));
    for (const char* title : {"# A\n", "# B\n", "# C\n"})
        ASSERT_FALSE(importPage(*window, QString::fromLatin1(title), shelf).isEmpty());
    const QStringList order = window->listedPageUuids();
    ASSERT_EQ(order.size(), 3);

    // The last row dropped above the first: the rows renumbered in their new
    // order (position + 1, the title row being row 0), and so after a restart.
    ZQPageListView* pages = window->pageListView();
    pages->keepDraggedRows({pageRow(*window, order[2]).row()});
    ASSERT_TRUE(pages->dropPages(pageRow(*window, order[0]).row(), false));
    const QStringList moved = {order[2], order[0], order[1]};
    EXPECT_EQ(window->listedPageUuids(), moved);
    const auto list = window->spaceListDocument()->currentSpace();
    for (int at = 0; at < 3; ++at)
        EXPECT_EQ(list->pageRecord(moved[at])->valueForKey(QStringLiteral("sortIndex")).toInteger(), at + 2);
    dropWindow();
    window = startWindow();
    window->openSpace(shelf);
    EXPECT_EQ(window->listedPageUuids(), moved);

    // A library made while Shelf is shown lies inside it; a page dropped onto
    // its row moves there, package and record, and stays listed under it.
    window->createSpace(QStringLiteral("Inner"));
    const QString inner = window->openSpaceFolder();
    ASSERT_EQ(ZQLibraryRecords::parentOf(ZSCoreDataUtil::getSpaceObject(inner))->valueForKey(QStringLiteral("folder")).toString(), shelf);
    window->openSpace(shelf);
    ZQSpaceListView* spaces = window->spaceListView();
    const auto mime = ZQPagePasteboard::mimeData({ZSCoreDataUtil::getPageObjectByUUID(moved[0], shelf)});
    ASSERT_TRUE(spaces->dropPages(mime.get(), spaces->spaceModel()->indexOfFolder(inner), -1));
    EXPECT_TRUE(QFileInfo::exists(ZSUtils::pageUrl(moved[0], inner).toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(ZSUtils::pageUrl(moved[0], shelf).toLocalFile()));
    EXPECT_TRUE(ZSCoreDataUtil::getPageObjectByUUID(moved[0], inner));
    EXPECT_EQ(spaceOfPageRow(*window, moved[0]), inner);
    EXPECT_TRUE(groupTitleAbove(*window, moved[0]).endsWith(QStringLiteral("Inner")));
    // Renamed in place, its title row in the page list follows.
    ASSERT_TRUE(spaces->spaceModel()->setData(spaces->spaceModel()->indexOfFolder(inner), QStringLiteral("Drawer"), Qt::EditRole));
    EXPECT_TRUE(groupTitleAbove(*window, moved[0]).endsWith(QStringLiteral("Drawer")))
        << groupTitleAbove(*window, moved[0]).toStdString();

    // Inner and one more page into the trash; emptying it while it is shown
    // leaves nothing there, on disk or in the list.
    spaces->runMenuAction(QStringLiteral("Move to Trash"), spaces->spaceModel()->indexOfFolder(inner));
    window->spaceListDocument()->movePage(moved[1], shelf, ZQSpaceFolder::trash());
    window->openSpace(ZQSpaceFolder::trash());
    EXPECT_TRUE(window->listedPageUuids().contains(moved[1]));
    env.panels->queueAlertResponse(0);
    spaces->runMenuAction(QStringLiteral("Empty Trash"), spaces->spaceModel()->indexOfFolder(ZQSpaceFolder::trash()));
    EXPECT_FALSE(ZSCoreDataUtil::getSpaceObject(inner));
    EXPECT_FALSE(QFileInfo::exists(ZSUtils::pageUrl(moved[0], inner).toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(ZSUtils::pageUrl(moved[1], ZQSpaceFolder::trash()).toLocalFile()));
    EXPECT_FALSE(ZSCoreDataUtil::getPageObjectByUUID(moved[1], ZQSpaceFolder::trash()));
    EXPECT_TRUE(window->listedPageUuids().isEmpty()) << window->listedPageUuids().join(',').toStdString();
    EXPECT_EQ(spaces->selectedFolder(), ZQSpaceFolder::trash());
}

TEST_F(LibraryPanesTest, AQuickSelectionShowsTheLastPageAndEachSpaceKeepsItsSelectionAcrossARestart)
{
    auto window = startWindow();
    window->openSpace(ZQSpaceFolder::trash());
    window->createSpace(QStringLiteral("Desk"));
    const QString desk = window->openSpaceFolder();
    const QString a = importPage(*window, QStringLiteral("# Apples\n\nred\n"), desk);
    const QString b = importPage(*window, QStringLiteral("# Bread\n\nbrown\n"), desk);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());

    clickPage(*window, a);
    clickPage(*window, b);
    EXPECT_EQ(window->openPageUuid(), b);
    ASSERT_TRUE(window->document());
    EXPECT_EQ(window->document()->fileURL(), ZSUtils::pageUrl(b, desk));
    EXPECT_TRUE(window->visibleEditor().textView().string().contains(QStringLiteral("brown")));
    EXPECT_EQ(window->pageListView()->selectionModel()->selectedRows(), QModelIndexList{pageRow(*window, b)});

    // The pointer on a row's outline button shows that page's outline.
    ZQPageListView* pages = window->pageListView();
    QTest::mouseMove(pages->viewport(), ZQPageCellDelegate::outlineButtonRect(pages->visualRect(pageRow(*window, a))).center());
    ASSERT_TRUE(window->outlinePopover());
    EXPECT_EQ(window->outlinePopover()->pageUuid(), a);
    EXPECT_EQ(window->outlinePopover()->spaceFolder(), desk);
    EXPECT_EQ(window->openPageUuid(), b) << "hovering opens nothing";

    // Another page in the first library, the last one selected there.
    window->openSpace(library());
    const QString other = window->listedPageUuids().last();
    clickPage(*window, other);
    ASSERT_EQ(window->openPageUuid(), other);

    dropWindow();
    window = startWindow();
    EXPECT_EQ(window->openSpaceFolder(), library());
    EXPECT_EQ(window->openPageUuid(), other);
    window->openSpace(desk);
    EXPECT_EQ(window->openPageUuid(), b);
    EXPECT_TRUE(pageRow(*window, b).isValid() && window->pageListView()->selectionModel()->isSelected(pageRow(*window, b)));
}


// A page's row menu previews and exports the page as stored, titled by its
// heading, without touching the open page.
TEST_F(LibraryPanesTest, APageRowPreviewsAndExportsTheStoredPage)
{
    auto panels = std::make_shared<plat::ScriptedPanels>();
    plat::Panels::setCurrent(panels);
    auto workspace = std::make_shared<plat::RecordingWorkspace>();
    plat::Workspace::setCurrent(workspace);
    QTemporaryDir dir;

    auto window = startWindow();
    window->openSpace(library());
    const QString uuid = importPage(*window, QStringLiteral("# Harbour\n\nTide at *six*.\n"), library());
    ASSERT_FALSE(uuid.isEmpty());
    const auto page = ZSCoreDataUtil::getPageObjectByUUID(uuid, library());
    ASSERT_TRUE(page);

    window->exportPage(QStringLiteral("Preview in HTML"), page);
    ASSERT_EQ(workspace->openedURLs().size(), 1u);
    const QByteArray html = shell::readAll(workspace->openedURLs()[0].toLocalFile());
    EXPECT_TRUE(html.contains("<title>Harbour</title>")) << html.constData();
    EXPECT_TRUE(html.contains("<em>six</em>")) << html.constData();

    const QString file = dir.filePath(QStringLiteral("out.md"));
    panels->queueSavePanelResult(plat::SavePanelResult{QUrl::fromLocalFile(file), false});
    window->exportPage(QStringLiteral("Export Markdown"), page);
    ASSERT_EQ(panels->savePanels().size(), 1u);
    EXPECT_EQ(panels->savePanels()[0].nameFieldStringValue, QStringLiteral("Harbour.md"));
    EXPECT_EQ(QString::fromUtf8(shell::readAll(file)).trimmed(), QStringLiteral("# Harbour\n\nTide at *six*."));

    ZQExportTemporaryFolders::removeHandedOffNow();
    plat::Workspace::setCurrent(nullptr);
    plat::Panels::setCurrent(nullptr);
}

} // namespace libwin
