// The library's stores through ZSCoreData: the action-date stamp, the save
// chain's failures, page creation, and the combined page-tree context.

#include "kit/storage/ExsContext.h"
#include "kit/storage/ZSAbstractCoreData.h"
#include "kit/storage/ZSCoreDataUtil.h"
#include "kit/model/ZSUtils.h"
#include "platform/store/Date.h"
#include "platform/text/AttributedText.h"

#include "support/EventLoop.h"
#include "support/InstalledSettings.h"

#include <QProcess>
#include <QUuid>
#include <algorithm>
#include <gtest/gtest.h>

using plat::Value;

namespace {

// The name is "s" plus the first 12 hex digits of a UUID; the Id128 form has no braces or dashes
// to cut around. The tests share one ZSCoreData object, so a folder of its own keeps each test's
// row counts and sort indexes free of other tests' pages.
QString freshFolder()
{
    return QStringLiteral("s%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// Asks the sqlite3 command line tool, so the answer is what was committed to the file and not what
// a context holds in memory. Only standard output is returned: a tool that does not start gives an
// empty string, as does a query without rows.
QString sqlite(const QUrl& file, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {file.toLocalFile(), sql});
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Names no context, so the record goes to the folder's own page store. The tests rely on the page
// being in the file once this returns: "kept" below is found there although the only later save
// fails.
plat::ManagedObjectPtr newPage(const QString& folder, const QString& uuid)
{
    return ZSCoreDataUtil::createPageRecord(uuid, std::nullopt, folder, QString(), Value());
}

// Saves one page three times: a title alone gets the time of the save, a title with a date keeps
// that date, and a title alone is stamped again.
TEST(ZSCoreData, ChangedPagesAreStampedUnlessTheChangeSetTheDate)
{
    const QString folder = freshFolder();
    auto context = ZSCoreData::sharedCoredData()->pageObjectContext(folder);
    // One folder gives one context, so saving this one also saves the edits made to the page that
    // newPage returns.
    EXPECT_EQ(context, ZSCoreData::sharedCoredData()->pageObjectContext(folder));
    auto page = newPage(folder, "p-1.mkqrv");
    EXPECT_TRUE(page->valueForKey("actionDate").isNull()) << "an insert is never stamped";

    const auto given = plat::Date::fromSeconds(1000);
    struct Step {
        const char* what;
        bool setDate;
    };
    // The order matters: the third step starts with the date 1000 left by the second. A stamp
    // given only to pages without a date would leave 1000 there and fail the comparison with the
    // time taken before the edit.
    for (const Step step : {Step{"title only", false}, Step{"title and date", true}, Step{"title again", false}}) {
        // Taken before the edit, so a stamp made during the save cannot be earlier; equal times
        // are accepted.
        const auto before = plat::Date::now();
        page->setValue(Value(plat::AttributedText::create(plat::AttributedString(step.what))), "title");
        if (step.setDate)
            page->setValue(Value(given), "actionDate");
        ASSERT_TRUE(Exs::persistAndWait(context)) << step.what;
        const auto stamped = page->valueForKey("actionDate").toObject<plat::Date>();
        ASSERT_TRUE(stamped) << step.what;
        if (step.setDate)
            EXPECT_TRUE(stamped->isEqual(*given)) << step.what;
        else
            EXPECT_GE(stamped->secondsSince1970(), before->secondsSince1970()) << step.what;
    }
    const QUrl file = ZSUtils::databaseUrl("workspace.sql", folder);
    EXPECT_NE(sqlite(file, "SELECT actionDate FROM Node"), QStringLiteral("1000.0"));
    // The inequality above would also hold for a null date, so this shows that the single row does
    // carry one.
    EXPECT_EQ(sqlite(file, "SELECT COUNT(*) FROM Node WHERE actionDate IS NOT NULL"), QStringLiteral("1"));
}

// Checks a refused save from four sides: the result is false, the error names the missing uuid,
// the file keeps its earlier row, and the context still holds the change.
TEST(ZSCoreData, AFailingChildSaveReachesTheCallerAndLeavesTheFile)
{
    const QString folder = freshFolder();
    newPage(folder, "kept");
    auto context = ZSCoreData::sharedCoredData()->pageObjectContext(folder);
    context->insertNewObject("Node"); // no uuid: the child refuses to save it
    std::optional<ZQErrorValue> error;
    EXPECT_FALSE(Exs::persistAndWait(context, &error));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->localizedDescription().contains("uuid"));
    EXPECT_EQ(sqlite(ZSUtils::databaseUrl("workspace.sql", folder), "SELECT group_concat(uuid) FROM Node"), "kept");
    EXPECT_TRUE(context->hasChanges());
    // The context outlives this test in the shared object; without the reset, the record that
    // cannot be saved would stay pending in it.
    context->reset();
}

TEST(ZSCoreDataUtil, NewPagesGoFirstOrAfterEveryPageAsTheSettingSays)
{
    auto settings = installedSettings();
    const QString folder = freshFolder();
    settings->setAppendNewPageToTail(false);
    auto first = newPage(folder, "a");
    EXPECT_EQ(first->valueForKey("sortIndex").toInteger(), 0);
    EXPECT_EQ(first->valueForKey("type").toInteger(), 1);
    EXPECT_TRUE(first->valueForKey("createdDate") == first->valueForKey("modifiedDate"));
    EXPECT_EQ(first->valueForKey("title").toObject<plat::AttributedText>()->text().length(), 0);

    // Appending starts at 101 in an empty folder and goes on with 102, so the second page sorts
    // after the first; adding at the head gave 0 above.
    const QString tail = freshFolder();
    settings->setAppendNewPageToTail(true);
    EXPECT_EQ(newPage(tail, "a")->valueForKey("sortIndex").toInteger(), 101);
    EXPECT_EQ(newPage(tail, "b")->valueForKey("sortIndex").toInteger(), 102);
    settings->setAppendNewPageToTail(false);
    EXPECT_EQ(ZSCoreDataUtil::pageListSize(tail), 2);
    EXPECT_EQ(ZSCoreDataUtil::getPageObjectByUUID("b", tail)->valueForKey("sortIndex").toInteger(), 102);
    EXPECT_FALSE(ZSCoreDataUtil::getPageObjectByUUID("zz", tail));
}

TEST(ZSCoreDataUtil, CopiesAndSpacesCarryWhatTheLibraryReads)
{
    const QString folder = freshFolder();
    auto context = ZSCoreData::sharedCoredData()->pageObjectContext(folder);
    auto source = newPage(folder, "src");
    source->setValue(Value(qint64(77)), "dropboxFileInode");
    // Move type 1 notes the source's folder in the copy, and 0 leaves an empty string there, not a
    // null, which is why the kind is checked too. The inode set on the source must not be carried
    // over in either case.
    for (const qint64 moveType : {1, 0}) {
        auto target = context->insertNewObject("Node");
        ZSCoreDataUtil::copyPageObj(source, target, moveType);
        EXPECT_EQ(target->valueForKey("sourceSpaceFolder").toString(), moveType == 1 ? folder : QString());
        EXPECT_TRUE(target->valueForKey("sourceSpaceFolder").isString());
        EXPECT_TRUE(target->valueForKey("dropboxFileInode").isNull());
        EXPECT_EQ(target->valueForKey("uuid").toString(), QStringLiteral("src"));
        // The copy has the source's uuid, so it is dropped before the next round inserts another
        // one.
        context->deleteObject(target);
    }

    auto spaces = ZSCoreData::sharedCoredData()->spaceObjectContext();
    const QString root = freshFolder();
    auto library = ZSCoreDataUtil::createSpaceRecord(root, nullptr, "My Library", 1, false, spaces);
    auto trash = ZSCoreDataUtil::createSpaceRecord(freshFolder(), library, "Trash", -2, true, spaces);
    ZSCoreDataUtil::createSpaceRecord(freshFolder(), nullptr, "Tags", -3, true, spaces);
    EXPECT_TRUE(library->valueForKey("parent").isNull());
    EXPECT_EQ(library->valueForKey("label").toString(), QString(""));
    EXPECT_TRUE(library->valueForKey("label").isString());
    ASSERT_TRUE(Exs::persistAndWait(spaces));
    // Compares object pointers: the parent must be the same library record, not merely one with
    // equal values.
    EXPECT_EQ(ZSCoreDataUtil::getSpaceObject(trash->valueForKey("folder").toString())->valueForKey("parent").toObject<plat::ManagedObject>(),
              library);
    std::vector<std::pair<qint64, bool>> handed;
    ZSCoreDataUtil::iteratorSpaces([&](const plat::ManagedObjectPtr& space, const plat::ManagedObjectContextPtr&, bool last) {
        handed.emplace_back(space->valueForKey("spaceType").toInteger(), last);
    });
    // A fetch without sort descriptors has no order: only the last space
    // handed is told it is the last, and the tags space is never handed.
    ASSERT_GE(handed.size(), 2u);
    for (std::size_t i = 0; i < handed.size(); ++i)
        EXPECT_EQ(handed[i].second, i + 1 == handed.size());
    // Searches all the spaces handed over, because their order is open and the space store, unlike
    // the page stores, is not chosen by a folder of this test.
    const auto handedType = [&](qint64 type) {
        return std::any_of(handed.begin(), handed.end(), [&](const auto& space) { return space.first == type; });
    };
    EXPECT_TRUE(handedType(1));
    EXPECT_TRUE(handedType(-2));
    EXPECT_FALSE(handedType(-3));
}

// Joins 30 page stores and the space-title store in one context, then checks that page saves reach
// it, title saves do not, and the context is reused only for the same set of stores.
TEST(ZSCoreData, CombinedContextSeesSavesOfItsStoresAndMergesAllButSpaceTitles)
{
    auto coreData = ZSCoreData::sharedCoredData();
    const QString root = freshFolder();
    std::map<QString, QUrl> stores;
    std::vector<QString> folders;
    for (int i = 0; i < 30; ++i) {
        folders.push_back(freshFolder());
        newPage(folders.back(), QStringLiteral("first-%1").arg(i));
        stores.emplace(folders.back(), ZSUtils::databaseUrl("workspace.sql", folders.back()));
    }
    auto titles = coreData->spaceTitleObjectContext();
    // The uuid contains the fresh root name, which keeps this row apart from others in the title
    // store that all roots share.
    auto titleRow = ZSCoreDataUtil::createPageRecord("title-" + root, std::nullopt, root, QString(), Value(), titles, nullptr, nullptr);
    titleRow->setValue(Value(qint64(2)), "type");
    ASSERT_TRUE(Exs::persistAndWait(titles));
    stores.emplace(ZSCoreData::spaceTitleStoreName(), ZSUtils::databaseUrl("spaceview.sql", QString()));

    ZSAbstractCoreData accessor;
    QList<QUrl> urls;
    for (const auto& folder : folders)
        urls << stores[folder];
    // The root is selected before its context is built, so that the context can be found as the
    // currently visible one below.
    coreData->setCurrentSelectedRootSpaceFolder(root);
    auto combined = coreData->pageTreeObjectContext(root, stores);
    ASSERT_TRUE(combined);
    EXPECT_EQ(coreData->currentVisiblePageTreeContext(), combined);
    EXPECT_EQ(coreData->pageStore(root, folders[4])->path(), stores[folders[4]].toLocalFile());

    // A page saved in one store is found without reopening anything.
    newPage(folders[17], "later");
    auto later = ZSCoreDataUtil::getPageObjectByUUID("later", combined);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->objectID()->persistentStore()->path(), stores[folders[17]].toLocalFile());

    // A change saved in a page store reaches the combined context's record.
    auto seen = ZSCoreDataUtil::getPageObjectByUUID("first-3", combined);
    // Two records of one row in two contexts: the edit is saved through "own", and "seen" shows 42
    // only after the merge has been delivered by the event loop, hence the wait.
    auto own = ZSCoreDataUtil::getPageObjectByUUID("first-3", folders[3]);
    own->setValue(Value(qint64(42)), "sortIndex");
    ASSERT_TRUE(Exs::persistAndWait(coreData->pageObjectContext(folders[3])));
    EXPECT_TRUE(testsupport::runEventsUntil([&] { return seen->valueForKey("sortIndex").toInteger() == 42; }, 10));

    // A save of the space-title store does not.
    int merges = 0;
    // Added after the first merge has arrived, so the count starts at zero, and limited to
    // notifications sent by the combined context.
    const auto token = plat::NotificationCenter::defaultCenter().addObserver(
        plat::ManagedObjectContext::objectsDidChangeNotification(), combined.get(), [&](const plat::Notification&) { ++merges; });
    auto seenTitle = ZSCoreDataUtil::getPageObjectByUUID("title-" + root, combined);
    ASSERT_TRUE(seenTitle);
    titleRow->setValue(Value(qint64(9)), "sortIndex");
    ASSERT_TRUE(Exs::persistAndWait(titles));
    own->setValue(Value(qint64(43)), "sortIndex"); // a merge that follows, as a marker
    ASSERT_TRUE(Exs::persistAndWait(coreData->pageObjectContext(folders[3])));
    // A merge that never comes cannot be waited for. Once 43 has arrived, an earlier title merge
    // would have arrived too, so the title's index still being 0 and a count of one show there was
    // none.
    EXPECT_TRUE(testsupport::runEventsUntil([&] { return seen->valueForKey("sortIndex").toInteger() == 43; }, 10));
    EXPECT_EQ(seenTitle->valueForKey("sortIndex").toInteger(), 0);
    EXPECT_EQ(merges, 1);
    // The observer holds a reference to the local counter and must go before the counter does.
    plat::NotificationCenter::defaultCenter().removeObserver(token);

    // The same stores in another order find the same context; another set replaces it.
    std::map<QString, QUrl> fewer = stores;
    EXPECT_EQ(coreData->pageTreeObjectContext(root, stores), combined);
    fewer.erase(folders[0]);
    // "combined" still holds the earlier context, so a new one cannot have the same address and
    // the comparison is reliable.
    EXPECT_NE(coreData->pageTreeObjectContext(root, fewer), combined);
    // The shared object outlives the test, so both the selection and the context kept for this
    // root are cleared.
    coreData->setCurrentSelectedRootSpaceFolder(QString());
    coreData->removePageContext(root);
}

} // namespace
