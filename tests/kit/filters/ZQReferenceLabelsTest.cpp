// The reference label index the markup writer asks whether a label names one
// target only: uses of one reference share what the index keeps of them, and
// a use relabelled later must move alone.

#include "kit/filters/ZQReferenceLabels.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQAttachedStorage.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQRenderContext.h"

#include <gtest/gtest.h>

namespace {

struct Use {
    const char* label;
    const char* url;
};

// Gives each use a storage of its own, "use-0", "use-1" and so on. The returned pointers are in
// the order of the uses and share the link objects with the context, so a test can relabel a use
// through them.
std::vector<std::shared_ptr<ZQAttachedLinkObject>> addUses(ZQRenderContext& context, std::initializer_list<Use> uses)
{
    std::vector<std::shared_ptr<ZQAttachedLinkObject>> links;
    int n = 0;
    for (const Use& use : uses) {
        const auto storage = context.createAttachedStroage(ZQAttr::FilterLink, QStringLiteral("use-%1").arg(n++));
        const auto& link = storage->attachedLink();
        link->setLinkType(4);
        link->setLinkLabel(QString::fromUtf8(use.label));
        link->setLinkUrl(QString::fromUtf8(use.url));
        links.push_back(link);
    }
    return links;
}

TEST(ZQReferenceLabelsTest, AnswersEachLabelByItsTargets)
{
    struct Case {
        const char* name;
        std::initializer_list<Use> uses;
        std::vector<bool> namesOther;
        QStringList toWrite;
    };
    // A conflict counts against each use of the label, not just the one that differs: with targets
    // /u, /u, /v all three answer true and get an empty label. A blank label is no conflict, yet
    // there is nothing to write for it either.
    const Case cases[] = {
        {"uses alike", {{"a", "/u"}, {"a", "/u"}, {"a", "/u"}}, {false, false, false}, {"a", "a", "a"}},
        {"labels matching as labels", {{"a", "/u"}, {"A", "/v"}}, {true, true}, {"", ""}},
        {"one spelling each", {{"a", "/u"}, {"A", "/u"}}, {false, false}, {"a", "A"}},
        {"one label, two targets", {{"a", "/u"}, {"a", "/u"}, {"a", "/v"}}, {true, true, true}, {"", "", ""}},
        {"a blank around the target", {{"a", "/u"}, {"a", " /u "}}, {false, false}, {"a", "a"}},
        {"a blank label", {{" ", "/u"}, {" ", "/u"}}, {false, false}, {"", ""}},
    };
    for (const Case& c : cases) {
        ZQRenderContext context;
        const auto links = addUses(context, c.uses);
        // Built after the uses are added, as the constructor is handed just the context.
        const ZQReferenceLabels index(context);
        for (std::size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(index.namesOtherTarget(*links[i]), c.namesOther[i]) << c.name << ", use " << i;
            EXPECT_EQ(index.labelToWrite(*links[i]), c.toWrite[qsizetype(i)]) << c.name << ", use " << i;
        }
    }
}

TEST(ZQReferenceLabelsTest, RelabelledUseLeavesTheOthersAlike)
{
    ZQRenderContext context;
    const auto links = addUses(context, {{"a", "/u"}, {"a", "/u"}, {"b", "/v"}});
    ZQReferenceLabels index(context);
    // Asked before the relabelling on purpose: the same use must answer with an empty label
    // afterwards, so a remembered "b" would be caught.
    EXPECT_EQ(index.labelToWrite(*links[2]), QStringLiteral("b"));
    // The link is changed first and the index told second. update gets nothing but the link, which
    // by then holds the new label and no longer the old one.
    links[1]->setLinkLabel(QStringLiteral("b"));
    index.update(*links[1]);
    // Now "a" names /u through the first use alone, while "b" names /u through the second and /v
    // through the third.
    EXPECT_FALSE(index.namesOtherTarget(*links[0]));
    EXPECT_TRUE(index.namesOtherTarget(*links[1]));
    EXPECT_TRUE(index.namesOtherTarget(*links[2]));
    // An answer given before the update is not given again.
    EXPECT_EQ(index.labelToWrite(*links[0]), QStringLiteral("a"));
    EXPECT_EQ(index.labelToWrite(*links[2]), QString());
    // Back again: "b" names one target once more.
    links[1]->setLinkLabel(QStringLiteral("a"));
    index.update(*links[1]);
    // The second use rejoins the first under "a" with the same target /u, which leaves "b" to /v.
    EXPECT_FALSE(index.namesOtherTarget(*links[0]));
    EXPECT_FALSE(index.namesOtherTarget(*links[1]));
    EXPECT_FALSE(index.namesOtherTarget(*links[2]));
}

} // namespace
