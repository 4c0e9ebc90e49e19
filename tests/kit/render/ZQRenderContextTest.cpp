/*
 * Exercises a render context as the keeper of attached storages, records with a uuid held in one
 * table per owner. Storages go in by creation, restoring or an initial list, and come out by
 * lookup, enumeration or the styles in a text that refer to them. Two kinds of copy are checked as
 * well: a full one, and a copy on use that duplicates a storage when it is first handed out. The
 * tests build their own contexts and share nothing but the owner names and the storage helper.
 */
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/text/AttributedString.h"

#include <QDateTime>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A new context has tables for three owners, and storages of these three are kept; another owner,
// such as ZQFilterBase below, has no table and its storages are dropped.
const QString Footnote = QStringLiteral("ZQMacroFootnote");
const QString Image = QStringLiteral("ZQMacroImage");
const QString Link = QStringLiteral("ZQFilterLink");

// Sets owner and uuid and no payload, which is enough for the tests that look at tables and keys
// but not at a footnote, image or link object.
ZQAttachedStoragePtr storage(const QString& owner, const QString& uuid)
{
    auto record = ZQAttachedStorage::create();
    record->setOwner(owner);
    record->setUuid(uuid);
    return record;
}

} // namespace

TEST(ZQRenderContext, CreatedStoragesCarryTheOwnersPayload)
{
    ZQRenderContext context;
    EXPECT_EQ(context.getAttachedStorageProviderNames().size(), 3);
    context.setPredefinedExternalImageUrlPrefix(QStringLiteral("https://img/"));
    const QDateTime before = QDateTime::currentDateTime();

    const auto footnote = context.createAttachedStroage(Footnote, "f1");
    EXPECT_TRUE(footnote->attachedText());
    EXPECT_FALSE(footnote->attachedObject() || footnote->attachedLink());
    const auto image = context.createAttachedStroage(Image, "i1");
    ASSERT_TRUE(image->attachedObject());
    EXPECT_GE(image->attachedObject()->originalUpdatedDate(), before);
    EXPECT_EQ(image->attachedObject()->url(), QStringLiteral("https://img/"));
    EXPECT_TRUE(context.createAttachedStroage(Link, "l1")->attachedLink());

    // Same UUID replaces; an owner without a table keeps nothing.
    context.createAttachedStroage(Footnote, "f1");
    EXPECT_EQ(context.attachedStorageCountFor(Footnote), 1);
    // The variable footnote still holds the first storage, so its address can't be reused and a
    // different pointer proves that a new record took its place.
    EXPECT_NE(context.getAttachedStorage("f1", Footnote), footnote);
    context.createAttachedStroage(QStringLiteral("ZQFilterBase"), "x");
    EXPECT_EQ(context.attachedStorageCountFor(QStringLiteral("ZQFilterBase")), 0);
    EXPECT_TRUE(context.getAttachedStorageByOwner(QStringLiteral("ZQFilterBase")).empty());
    // f1, i1 and l1 remain: the second f1 took the place of the first, and x was not stored.
    EXPECT_EQ(context.getAllAttachedStorages().size(), 3);
}

// A full copy takes over the storages, the markup type and the context object, but starts without
// the render target and the link reference map.
TEST(ZQRenderContext, CopyHoldsItsOwnStorages)
{
    ZQRenderContext context;
    context.createAttachedStroage(Link, "l1")->attachedLink()->setLinkUrl("/a");
    context.setRenderTargetType(ZQRenderContext::TargetRich);
    context.setRunningMarkupType(ZQMarkupType::QuorvelMarkup);
    context.setLinkRefMap(std::make_shared<ZQLinkRefMap>());
    context.contextObject()["key"] = plat::Value("value");

    const auto copy = plat::objectCast<ZQRenderContext>(context.copy());
    const auto copied = copy->getAttachedStorage("l1", Link);
    ASSERT_TRUE(copied);
    EXPECT_NE(copied, context.getAttachedStorage("l1", Link));
    EXPECT_EQ(copied->attachedLink()->linkUrl(), QStringLiteral("/a"));
    // Written through the copy to show that the payload was duplicated along with its storage: the
    // original still reads /a.
    copied->attachedLink()->setLinkUrl("/b");
    EXPECT_EQ(context.getAttachedStorage("l1", Link)->attachedLink()->linkUrl(), QStringLiteral("/a"));
    EXPECT_EQ(copy->renderTargetType(), 0u);
    EXPECT_EQ(copy->runningMarkupType(), ZQMarkupType::QuorvelMarkup);
    EXPECT_FALSE(copy->linkRefMap());
    EXPECT_EQ(copy->contextObject().at("key").toString(), QStringLiteral("value"));
}

TEST(ZQRenderContext, RemovalRestoreAndEnumeration)
{
    ZQRenderContext context;
    // Restoring follows the same rule as creating: four records go in and three stay, because
    // ZQFilterBase has no table.
    context.restoreAttachedStorage({storage(Footnote, "f"), storage(Image, "i"), storage(Link, "l"),
                                    storage(QStringLiteral("ZQFilterBase"), "b")});
    EXPECT_EQ(context.getAllAttachedStorages().size(), 3);

    int visited = 0;
    // The uuid is also the key in the table, so a callback that alters it reports this through
    // changed; afterwards the record is found under f2.
    context.enumerateAttachedStorage([&](const ZQAttachedStoragePtr& record, bool* changed) {
        ++visited;
        if (record->owner() == Footnote) {
            record->setUuid("f2");
            *changed = true;
        }
    });
    EXPECT_EQ(visited, 3);
    EXPECT_TRUE(context.getAttachedStorage("f2", Footnote));

    // The plain removal spares images; the forced one below clears them as well.
    context.removeAllAttachedStorage();
    EXPECT_EQ(context.attachedStorageCountFor(Image), 1);
    EXPECT_EQ(context.attachedStorageCountFor(Footnote) + context.attachedStorageCountFor(Link), 0);
    context.forceRemoveAllAttachedStorage();
    EXPECT_TRUE(context.getAllAttachedStorages().isEmpty());
}

TEST(ZQRenderContext, StoragesReferredToByText)
{
    const auto context = ZQRenderContext::initWithAttachedStorage(
        {storage(Footnote, "f"), storage(Footnote, "unused"), storage(Image, "i")});
    // Indexes 1 and 4 refer to f, 6 and 7 to i, and 7 also to a footnote uuid without a storage.
    // The result is keyed by uuid, so f counts once, and neither unused nor missing appears: two
    // entries.
    plat::MutableAttributedString text(QStringLiteral("a1 b1 c2 d"));
    text.addAttribute(Footnote, ZQFootnoteStyle::initWithUuid("f", 1), plat::Range(1, 1));
    text.addAttribute(Footnote, ZQFootnoteStyle::initWithUuid("f", 1), plat::Range(4, 1));
    text.addAttribute(Image, ZQImageStyle::initWithUuid("i"), plat::Range(6, 2));
    text.addAttribute(Footnote, ZQFootnoteStyle::initWithUuid("missing", 2), plat::Range(7, 1));

    const auto referred
        = context->getAttachedStoragesForContent(&text, plat::Range(0, text.length()), ZQEditorType::Rich);
    EXPECT_EQ(referred.size(), 2);
    EXPECT_TRUE(referred.contains("f") && referred.contains("i"));
    EXPECT_EQ(context->getAttachedStoragesForContent(&text, plat::Range(0, 3), ZQEditorType::Rich).keys(),
              QStringList {"f"});
    // Without a text there is nothing to filter by, and the result is all three storages, unused
    // included.
    EXPECT_EQ(context->getAttachedStoragesForContent(nullptr, plat::Range(), ZQEditorType::Rich).size(), 3);
}

// In the text's order, one entry per stretch of runs referring to one
// storage: a reference split into runs (one of them bold, its style an equal
// copy) comes once, the same reference again after another once more, and a
// reference without a storage not at all.
TEST(ZQRenderContext, StoragesReferredToInOrderOncePerStretch)
{
    const auto context = ZQRenderContext::initWithAttachedStorage({storage(Footnote, "f"), storage(Footnote, "g")});
    plat::MutableAttributedString text(QStringLiteral("a12 b3 c4 d5"));
    // Indexes 1 and 8 share this style object, while index 2 gets a separate but equal one, so
    // comparing pointers would not join 1 and 2 into one stretch.
    const auto f = ZQFootnoteStyle::initWithUuid("f", 1);
    text.addAttribute(Footnote, f, plat::Range(1, 1));
    text.addAttribute(Footnote, ZQFootnoteStyle::initWithUuid("f", 1), plat::Range(2, 1));
    text.addAttribute(QStringLiteral("bold"), plat::Value(true), plat::Range(2, 1));
    text.addAttribute(Footnote, ZQFootnoteStyle::initWithUuid("missing", 2), plat::Range(5, 1));
    text.addAttribute(Footnote, f, plat::Range(8, 1));
    text.addAttribute(Footnote, ZQFootnoteStyle::initWithUuid("g", 3), plat::Range(11, 1));

    QStringList uuids;
    for (const auto& record : context->referredStoragesInOrder(text, Footnote))
        uuids.append(record->uuid());
    // Indexes 1 and 2 give the first f, 5 has no storage and gives nothing, 8 gives f again and 11
    // gives g.
    EXPECT_EQ(uuids, (QStringList{"f", "f", "g"}));
}

// Takes l1 out of a copy made on use in six ways. Each way goes first on a fresh copy, then all
// six run on that same copy, so a route that hands out the original or makes a second copy fails
// whichever came first.
TEST(ZQRenderContext, CopyOnUseHandsOutCopiesOnly)
{
    // Each way a context hands storages out, with the link storage "l1" it gave.
    struct Route {
        const char* name;
        std::function<ZQAttachedStoragePtr(ZQRenderContext&)> take;
    };
    plat::MutableAttributedString text(QStringLiteral("a link"));
    text.addAttribute(Link, ZQLinkStyle::initWithUuid("l1"), plat::Range(2, 4));
    const auto byUuid = [](const ZQRenderContext::StorageTable& table) { return table.value("l1"); };
    const std::vector<Route> routes = {
        {"by uuid", [](ZQRenderContext& c) { return c.getAttachedStorage("l1", Link); }},
        {"by owner",
         [](ZQRenderContext& c) {
             for (const auto& record : c.getAttachedStorageByOwner(Link))
                 if (record->uuid() == "l1")
                     return record;
             return ZQAttachedStoragePtr();
         }},
        {"all", [&](ZQRenderContext& c) { return byUuid(c.getAllAttachedStorages()); }},
        {"for text",
         [&](ZQRenderContext& c) {
             return byUuid(c.getAttachedStoragesForContent(&text, plat::Range(0, text.length()), ZQEditorType::Rich));
         }},
        {"container", [&](ZQRenderContext& c) { return byUuid(c.filterAttachedStroageContainer().value(Link)); }},
        {"enumerated",
         [](ZQRenderContext& c) {
             ZQAttachedStoragePtr found;
             c.enumerateAttachedStorage([&](const ZQAttachedStoragePtr& record, bool*) {
                 if (record->uuid() == "l1")
                     found = record;
             });
             return found;
         }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        // Context and copy are new for each route, as a copy that has already handed out l1 could
        // no longer show what a first use does.
        ZQRenderContext context;
        const auto original = context.createAttachedStroage(Link, "l1");
        original->attachedLink()->setLinkUrl("/a");
        context.createAttachedStroage(Footnote, "f1");
        context.setRunningMarkupType(ZQMarkupType::QuorvelMarkup);
        const auto copy = context.copyOnUse();
        EXPECT_EQ(copy->runningMarkupType(), ZQMarkupType::QuorvelMarkup);
        // Not yet handed out: the copy sees the original as it is now.
        original->attachedLink()->setLinkUrl("/b");

        const auto taken = route.take(*copy);
        ASSERT_TRUE(taken);
        EXPECT_NE(taken, original);
        EXPECT_EQ(taken->attachedLink()->linkUrl(), QStringLiteral("/b"));
        // Copied once: every later way out gives the same storage.
        for (const Route& again : routes)
            EXPECT_EQ(again.take(*copy), taken) << again.name;
        taken->attachedLink()->setLinkUrl("/c");
        EXPECT_EQ(original->attachedLink()->linkUrl(), QStringLiteral("/b"));
        EXPECT_EQ(context.getAttachedStorage("l1", Link), original);
        EXPECT_NE(copy->getAttachedStorage("f1", Footnote), context.getAttachedStorage("f1", Footnote));

        // A storage added to the copy is its own and stays out of the original.
        const auto added = copy->createAttachedStroage(Link, "l2");
        EXPECT_EQ(copy->getAttachedStorage("l2", Link), added);
        EXPECT_FALSE(context.getAttachedStorage("l2", Link));
        EXPECT_EQ(context.attachedStorageCountFor(Link), 1);
        EXPECT_EQ(copy->attachedStorageCountFor(Link), 2);
    }
}

// Making room in a copy must neither lose l1 nor touch the table shared with the original, even
// when many storages follow.
TEST(ZQRenderContext, RoomReservedKeepsWhatTablesHold)
{
    ZQRenderContext context;
    const auto original = context.createAttachedStroage(Link, "l1");
    const auto copy = context.copyOnUse();
    // The copy still shares the original's table when it makes room.
    copy->reserveAttachedStorage(Link, 1000);
    copy->reserveAttachedStorage(QStringLiteral("NoSuchOwner"), 10);
    EXPECT_EQ(copy->getAttachedStorageProviderNames().size(), 3);
    EXPECT_EQ(copy->attachedStorageCountFor(Link), 1);
    for (int i = 0; i < 100; ++i)
        copy->createAttachedStroage(Link, QStringLiteral("added%1").arg(i));
    // l1 and the 100 from added0 to added99; the original keeps its single entry.
    EXPECT_EQ(copy->attachedStorageCountFor(Link), 101);
    EXPECT_EQ(context.attachedStorageCountFor(Link), 1);
    EXPECT_EQ(context.getAttachedStorage("l1", Link), original);
    EXPECT_NE(copy->getAttachedStorage("l1", Link), original);
}
