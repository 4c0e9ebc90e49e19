#include "kit/foundation/ZSTree.h"
#include "support/QStringPrinting.h"
#include "kit/model/ZQTextNode.h"

#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unordered_set>

// Named, not anonymous: the fixture is the base of the test classes below.
namespace tree_test {

class Label : public plat::Object {
public:
    explicit Label(QString name) : name(std::move(name)) {}
    QString className() const override { return QStringLiteral("Label"); }
    QString description() const override { return name; }
    QString name;
};

plat::ObjectPtr label(const char* name)
{
    return std::make_shared<Label>(QString::fromUtf8(name));
}

QString nameOf(const ZSTree& node)
{
    if (auto l = plat::objectCast<Label>(node.object()))
        return l->name;
    return node ? QStringLiteral("R") : QStringLiteral("-");
}

// R(A(A1, A2(A2x)), B, C(C1)) under a root that holds a text node.
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = ZSTree::treeForRoot();
        for (const char* name : {"A", "B", "C"})
            root.appendChildObject(label(name));
        a = root.childAtIndex(0);
        c = root.childAtIndex(2);
        a.appendChildObject(label("A1"));
        a.appendChildObject(label("A2"));
        a.childAtIndex(1).appendChildObject(label("A2x"));
        c.appendChildObject(label("C1"));
    }

    ZSTree node(const char* name) const
    {
        ZSTree found;
        root.enumerateTreeRootFirst([&](const ZSTree& n, bool* stop) {
            if (nameOf(n) == QString::fromUtf8(name)) {
                found = n;
                *stop = true;
            }
        });
        return found;
    }

    ZSTree root, a, c;
};

using Walk = std::function<void(const ZSTree&, const ZSTree::NodeBlock&)>;

QString collect(const ZSTree& start, const Walk& walk)
{
    QStringList names;
    walk(start, [&](const ZSTree& n, bool*) { names << nameOf(n); });
    return names.join(u' ');
}

QString collectSiblings(const ZSTree& start, bool children, qint64 direction)
{
    QStringList calls;
    const ZSTree::SiblingBlock block = [&](const ZSTree& n, bool first, bool last, bool*) {
        calls << nameOf(n) + QString::fromUtf8(first ? "<" : "") + QString::fromUtf8(last ? ">" : "");
    };
    children ? start.enumerateTreeChildren(direction, block) : start.enumerateTreeSibling(direction, block);
    return calls.join(u' ');
}

Walk optionWalk(quint64 options)
{
    return [options](const ZSTree& t, const ZSTree::NodeBlock& b) { t.enumerateDescendantsWithOptions(options, b); };
}

const Walk rootFirst = [](const ZSTree& t, const ZSTree::NodeBlock& b) { t.enumerateTreeRootFirst(b); };
const Walk leafFirst = [](const ZSTree& t, const ZSTree::NodeBlock& b) { t.enumerateTreeLeafFirst(b); };

} // namespace tree_test

using namespace tree_test;

TEST_F(TreeTest, NavigationAnswersNodesAndNullWhereThereIsNone)
{
    const ZSTree a2x = node("A2x");
    EXPECT_EQ(nameOf(a2x.parent()), "A2");
    EXPECT_EQ(a2x.root(), root);
    EXPECT_EQ(root.root(), root);
    EXPECT_EQ(a2x.depth(), 3);
    EXPECT_EQ(a2x.indexPath(), IndexPath({0, 1, 0}));
    EXPECT_EQ(root.indexPath().length(), 0);
    EXPECT_EQ(root.descendantAtIndexPath(IndexPath({0, 1, 0})), a2x);
    EXPECT_EQ(a.descendantAtIndexPath(IndexPath()), a);
    EXPECT_TRUE(root.descendantAtIndexPath(IndexPath({0, 5})).isNull());
    EXPECT_EQ(root.descendantObjectAtIndexPath(IndexPath({2, 0})), node("C1").object());

    EXPECT_EQ(nameOf(a.nextSibling()), "B");
    EXPECT_EQ(nameOf(c.previousSibling()), "B");
    EXPECT_TRUE(a.previousSibling().isNull());
    EXPECT_TRUE(c.nextSibling().isNull());
    EXPECT_TRUE(root.nextSibling().isNull());
    EXPECT_TRUE(root.parent().isNull());
    EXPECT_TRUE(root.childAtIndex(3).isNull());
    EXPECT_TRUE(root.childAtIndex(-1).isNull());
    EXPECT_EQ(nameOf(root.firstLeaf()), "A1");
    EXPECT_EQ(nameOf(root.lastLeaf()), "C1");
    EXPECT_EQ(nameOf(a2x.firstLeaf()), "A2x");
    EXPECT_TRUE(root.isRoot());
    EXPECT_FALSE(a.isRoot());
    EXPECT_TRUE(a2x.isLeaf());
    EXPECT_EQ(a.numberOfChildren(), 2);
    EXPECT_EQ(nameOf(ZSTree(a.node()).lastChild()), "A2");

    // Payload variants answer the payload of the same node.
    EXPECT_EQ(a.firstChildObject(), node("A1").object());
    EXPECT_EQ(a2x.parentObject(), node("A2").object());
    EXPECT_EQ(a2x.rootObject(), root.object());
    EXPECT_EQ(a.nextSiblingObject(), root.childObjectAtIndex(1));

    // Calls on the null handle answer nothing and change nothing.
    const ZSTree none;
    EXPECT_TRUE(none.firstChild().nextSibling().parent().isNull());
    EXPECT_EQ(none.numberOfChildren(), 0);
    EXPECT_FALSE(none.isRoot());
    none.appendChildObject(label("x"));
    none.removeFromParent();
}

TEST_F(TreeTest, HandlesCompareByNodeAndWorkAsKeys)
{
    const ZSTree viaPath = root.descendantAtIndexPath(IndexPath({0, 1}));
    const ZSTree viaSibling = node("A1").nextSibling();
    EXPECT_TRUE(viaPath.isEqual(viaSibling));
    EXPECT_FALSE(viaPath.isEqual(ZSTree()));
    EXPECT_FALSE(ZSTree().isEqual(ZSTree()));
    EXPECT_NE(viaPath, a);

    std::unordered_set<ZSTree> set{viaPath, viaSibling, a};
    QSet<ZSTree> qset{viaPath, viaSibling, a};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(qset.size(), 2);

    EXPECT_TRUE(a.description().startsWith(u"<ZSTree: 0x"));
    EXPECT_TRUE(a.description().endsWith(u">{children = 2, object = A}"));
}

TEST_F(TreeTest, RootRemembersTheChildLastAppended)
{
    // Inserting at the end does not change what the root remembers.
    root.insertChildObject(label("D"), 3);
    root.insertChild(ZSTree::treeWithObject(label("E")), 0);
    EXPECT_EQ(nameOf(root.lastChild()), "C");
    EXPECT_EQ(nameOf(root.childAtIndex(4)), "D");
    EXPECT_EQ(collectSiblings(root, true, 0), "C< B A E>");
    EXPECT_EQ(nameOf(root.lastLeaf()), "C1");
    // Below the root the last child is the one at the end.
    a.insertChildObject(label("A3"), 2);
    EXPECT_EQ(nameOf(a.lastChild()), "A3");

    // A root without payload remembers nothing.
    const ZSTree bare = ZSTree::treeWithObject(nullptr);
    bare.appendChildObject(label("x"));
    EXPECT_TRUE(bare.lastChild().isNull());
    EXPECT_EQ(collectSiblings(bare, true, 0), "");
    EXPECT_EQ(collectSiblings(bare, true, ZSTree::ChildrenForward), "x<>");
}

TEST_F(TreeTest, RootForgetsItsRememberedChildWhenItIsRemoved)
{
    const std::vector<std::function<void()>> removals = {
        [&] { root.removeChildAtIndex(2); },
        [&] { c.removeFromParent(); },
        [&] { root.removeAllChildren(); },
        [&] { root.removeChildrenInRange(1, 2); },
        [&] { a.insertChild(c, 0); },
        [&] { node("A1").insertSibling(c); },
    };
    for (size_t i = 0; i < removals.size(); ++i) {
        SetUp();
        std::weak_ptr<plat::Object> payload = c.object();
        removals[i]();
        EXPECT_TRUE(root.lastChild().isNull()) << "removal " << i;
        EXPECT_EQ(collectSiblings(root, true, 0), "") << "removal " << i;
        // Appending again is remembered again.
        root.appendChildObject(label("F"));
        EXPECT_EQ(nameOf(root.lastChild()), "F") << "removal " << i;
        if (i < 4) {
            // The removed node lives on as a root while a handle holds it, then goes.
            EXPECT_TRUE(c.isRoot());
            EXPECT_EQ(nameOf(c.firstChild()), "C1");
            c = ZSTree();
            EXPECT_TRUE(payload.expired()) << "removal " << i;
        }
    }
}

// A range taken from the front or the middle: the rest keep their order and
// learn their new positions; a root that remembers a child it still holds keeps it.
TEST_F(TreeTest, RemovingARangeOfChildrenRenumbersTheRest)
{
    root.appendChildObject(label("D"));
    root.appendChildObject(label("E"));
    std::weak_ptr<plat::Object> removedPayload = node("A1").object();
    root.removeChildrenInRange(0, 2);
    a = ZSTree();
    EXPECT_TRUE(removedPayload.expired());
    EXPECT_EQ(collect(root, optionWalk(ZSTree::DescendantsChildren)), "C D E");
    EXPECT_EQ(nameOf(root.lastChild()), "E");
    EXPECT_EQ(nameOf(c.nextSibling()), "D");
    EXPECT_TRUE(c.previousSibling().isNull());
    EXPECT_EQ(node("E").indexPath(), IndexPath(std::vector<qsizetype>{2}));
    root.removeChildrenInRange(1, 1);
    root.removeChildrenInRange(2, 0);
    EXPECT_EQ(collectSiblings(root, true, ZSTree::ChildrenForward), "C< E>");
    EXPECT_EQ(nameOf(c.nextSibling()), "E");

    EXPECT_THROW(root.removeChildrenInRange(1, 2), plat::RangeError);
    EXPECT_THROW(root.removeChildrenInRange(-1, 1), plat::RangeError);
    EXPECT_EQ(collect(root, rootFirst), "R C C1 E");
}

TEST_F(TreeTest, RootThatWasAChildForAWhileDoesNotAnswerANodeItGaveAway)
{
    const ZSTree other = ZSTree::treeWithObject(nullptr);
    other.appendChild(root);
    c.removeFromParent(); // root is not a root now, so it does not forget C
    other.childAtIndex(0).removeFromParent();
    EXPECT_TRUE(root.isRoot());
    EXPECT_TRUE(root.lastChild().isNull());
}

TEST_F(TreeTest, ChangesMoveNodesAndRejectMisuse)
{
    // Moving a child within its own parent: the index counts after it was taken out.
    a.insertChild(node("A1"), 1);
    EXPECT_EQ(collect(a, optionWalk(ZSTree::DescendantsChildren)), "A2 A1");
    node("B").insertSibling(node("A2x"));
    EXPECT_EQ(collect(root, optionWalk(ZSTree::DescendantsChildren)), "A B A2x C");
    EXPECT_TRUE(node("A2").isLeaf());
    root.removeChildAtIndex(1);
    EXPECT_EQ(collect(root, optionWalk(ZSTree::DescendantsChildren)), "A A2x C");
    const ZSTree fresh = ZSTree::treeWithObject(label("N"));
    fresh.setObject(label("M"));
    EXPECT_EQ(nameOf(fresh), "M");

    EXPECT_THROW(a.insertChild(node("A1"), 2), plat::RangeError);
    EXPECT_THROW(a.insertChildObject(label("x"), -1), plat::RangeError);
    EXPECT_THROW(a.removeChildAtIndex(2), plat::RangeError);
    EXPECT_THROW(c.appendChild(a.firstChild()), std::invalid_argument);
    EXPECT_THROW(node("C1").appendChild(root), std::invalid_argument);
    EXPECT_THROW(a.insertChild(a, 0), std::invalid_argument);
    EXPECT_THROW(root.insertSibling(fresh), std::invalid_argument);
    EXPECT_THROW(a.appendChild(ZSTree()), std::invalid_argument);
    EXPECT_EQ(collect(root, rootFirst), "R A A2 A1 A2x C C1");
}

TEST_F(TreeTest, ReplacedChildrenAreLinkedAsAppendedOnesAre)
{
    // Old children, a grandchild taken out first and a fresh node, in a new order.
    const ZSTree a2x = node("A2x");
    a2x.removeFromParent();
    const ZSTree fresh = ZSTree::treeWithObject(label("N"));
    const ZSTree b = node("B");
    root.replaceChildren({c, a2x, fresh, a});
    EXPECT_EQ(collect(root, rootFirst), "R C C1 A2x N A A1 A2");
    EXPECT_TRUE(b.isRoot());
    for (qsizetype i = 0; i < root.numberOfChildren(); ++i) {
        EXPECT_EQ(root.childAtIndex(i).parent(), root);
        EXPECT_EQ(root.childAtIndex(i).indexPath(), IndexPath(std::vector<qsizetype>{i}));
    }
    EXPECT_EQ(nameOf(fresh.nextSibling()), "A");
    // The root remembers the last of them, as the last append would have it.
    EXPECT_EQ(nameOf(root.lastChild()), "A");
    root.replaceChildren({});
    EXPECT_TRUE(root.lastChild().isNull());

    // Refused lists leave the node without children and every listed node unlinked.
    struct Refused {
        const char* what;
        std::function<std::vector<ZSTree>()> list;
    };
    const Refused refused[] = {
        {"a node listed twice", [&] { return std::vector<ZSTree>{b, fresh, b}; }},
        {"the node's own ancestor", [&] { return std::vector<ZSTree>{b, a}; }},
        {"a node held by another parent", [&] { return std::vector<ZSTree>{b, a.firstChild()}; }},
        {"a null node", [&] { return std::vector<ZSTree>{b, ZSTree()}; }},
    };
    const ZSTree under = a.childAtIndex(1);
    ASSERT_EQ(nameOf(under), "A2");
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        under.replaceChildren({});
        const std::vector<ZSTree> list = r.list();
        EXPECT_THROW(under.replaceChildren(list), std::invalid_argument);
        EXPECT_EQ(under.numberOfChildren(), 0);
        EXPECT_TRUE(b.isRoot());
        EXPECT_TRUE(fresh.isRoot());
    }
}

// Splicing in place: removed children go, inserted ones land after the child
// that was at their position, and every child learns its new place.
TEST_F(TreeTest, SplicedChildrenAreLinkedAsAppendedOnesAre)
{
    using Inserted = std::vector<std::pair<qsizetype, const char*>>;
    const struct {
        std::vector<qsizetype> removed;
        Inserted inserted;
        const char* children;
    } cases[] = {
        {{1}, {}, "A C"},
        {{}, {{-1, "X"}}, "X A B C"},
        {{}, {{2, "X"}}, "A B C X"},
        {{1}, {{1, "X"}}, "A X C"},
        {{0, 2}, {{-1, "W"}, {0, "X"}, {0, "Y"}, {2, "Z"}}, "W X Y B Z"},
        {{0, 1, 2}, {{1, "X"}}, "X"},
        {{0, 1, 2}, {}, ""},
    };
    for (const auto& c : cases) {
        SetUp();
        SCOPED_TRACE(c.children);
        const std::vector<ZSTree> before = {root.childAtIndex(0), root.childAtIndex(1), root.childAtIndex(2)};
        std::vector<std::pair<qsizetype, ZSTree>> inserted;
        for (const auto& [at, name] : c.inserted)
            inserted.emplace_back(at, ZSTree::treeWithObject(label(name)));
        root.spliceChildren(c.removed, inserted);
        EXPECT_EQ(collect(root, optionWalk(ZSTree::DescendantsChildren)), QString::fromUtf8(c.children));
        for (qsizetype i = 0; i < root.numberOfChildren(); ++i) {
            EXPECT_EQ(root.childAtIndex(i).parent(), root);
            EXPECT_EQ(root.childAtIndex(i).indexPath(), IndexPath(std::vector<qsizetype>{i}));
        }
        EXPECT_EQ(root.lastChild(), root.childAtIndex(root.numberOfChildren() - 1));
        for (qsizetype gone : c.removed)
            EXPECT_TRUE(before[size_t(gone)].isRoot());
    }

    // Refused lists leave the children as they were and every listed node unlinked.
    SetUp();
    const ZSTree fresh = ZSTree::treeWithObject(label("N"));
    EXPECT_THROW(root.spliceChildren({2, 1}, {}), plat::RangeError);
    EXPECT_THROW(root.spliceChildren({3}, {}), plat::RangeError);
    EXPECT_THROW(root.spliceChildren({}, {{1, fresh}, {0, fresh}}), plat::RangeError);
    EXPECT_THROW(root.spliceChildren({}, {{0, fresh}, {1, fresh}}), std::invalid_argument);
    EXPECT_THROW(root.spliceChildren({}, {{0, fresh}, {1, a.firstChild()}}), std::invalid_argument);
    EXPECT_EQ(collect(root, rootFirst), "R A A1 A2 A2x B C C1");
    EXPECT_TRUE(fresh.isRoot());
}

TEST_F(TreeTest, WalksVisitInTheirOrder)
{
    struct Case {
        const char* start;
        Walk walk;
        const char* expected;
    };
    const Case cases[] = {
        {"R", rootFirst, "R A A1 A2 A2x B C C1"},
        {"A", rootFirst, "A A1 A2 A2x"},
        {"B", rootFirst, "B"},
        {"R", leafFirst, "A1 A2x A2 A B C1 C R"},
        {"A", leafFirst, "A1 A2x A2 A"},
        {"A1", leafFirst, "A1"},
        {"R", optionWalk(ZSTree::DescendantsChildren), "A B C"},
        {"R", optionWalk(ZSTree::DescendantsBreadthFirst), "R A B C A1 A2 C1 A2x"},
        {"R", optionWalk(ZSTree::DescendantsPreOrder), "R A A1 A2 A2x B C C1"},
        {"R", optionWalk(ZSTree::DescendantsPostOrder), "A1 A2x A2 A B C1 C R"},
        {"R", optionWalk(ZSTree::DescendantsInOrder), "A1 A A2x A2 R B"},
        {"R", optionWalk(ZSTree::DescendantsChildren | ZSTree::DescendantsPreOrder), "A B C"},
        {"R", optionWalk(ZSTree::DescendantsReverse), ""},
        {"R", optionWalk(0), ""},
        {"R", optionWalk(ZSTree::DescendantsReverse | ZSTree::DescendantsPostOrder), "R C C1 B A A2 A2x A1"},
        {"A", optionWalk(ZSTree::DescendantsReverse | ZSTree::DescendantsChildren), "A2 A1"},
    };
    for (const Case& c : cases) {
        const ZSTree start = QString::fromUtf8(c.start) == u"R" ? root : node(c.start);
        EXPECT_EQ(collect(start, c.walk), QString::fromUtf8(c.expected)) << c.start << " " << c.expected;
    }

    EXPECT_EQ(collectSiblings(node("B"), false, ZSTree::SiblingsForward), "B< C>");
    EXPECT_EQ(collectSiblings(node("B"), false, 0), "B< A>");
    EXPECT_EQ(collectSiblings(root, false, ZSTree::SiblingsForward), "R<>");
    EXPECT_EQ(collectSiblings(root, true, ZSTree::ChildrenForward), "A< B C>");
    EXPECT_EQ(collectSiblings(a, true, 7), "A2< A1>");
    EXPECT_EQ(collectSiblings(node("B"), true, ZSTree::ChildrenForward), "");
}

TEST_F(TreeTest, SteeredWalkFollowsTheBlocksAnswer)
{
    QStringList calls;
    int repeats = 0;
    root.enumerateTreeByNextNodeBlock([&](const ZSTree& n, bool*) -> qint64 {
        calls << nameOf(n);
        if (nameOf(n) == u"A")
            return ZSTree::NextNodeSkipChildren;
        if (nameOf(n) == u"C" && repeats++ < 2)
            return 5; // ask again for the same node
        return ZSTree::NextNodeDescend;
    });
    EXPECT_EQ(calls.join(u' '), "R A B C C C C1");

    // At the start node anything but a descent into children ends the walk.
    for (qint64 answer : {ZSTree::NextNodeSkipChildren, qint64(5)}) {
        calls.clear();
        a.enumerateTreeByNextNodeBlock([&](const ZSTree& n, bool*) { calls << nameOf(n); return answer; });
        EXPECT_EQ(calls.join(u' '), "A");
    }
    calls.clear();
    a.enumerateTreeByNextNodeBlock([&](const ZSTree& n, bool*) { calls << nameOf(n); return qint64(0); });
    EXPECT_EQ(calls.join(u' '), "A A1 A2 A2x");
}

TEST_F(TreeTest, EveryWalkEndsWhenTheBlockStops)
{
    const std::vector<std::function<void(int&)>> walks = {
        [&](int& n) { root.enumerateTreeRootFirst([&](const ZSTree&, bool* s) { ++n, *s = true; }); },
        [&](int& n) { root.enumerateTreeLeafFirst([&](const ZSTree&, bool* s) { ++n, *s = true; }); },
        [&](int& n) { root.enumerateTreeByNextNodeBlock([&](const ZSTree&, bool* s) { return ++n, *s = true, 0; }); },
        [&](int& n) { root.enumerateDescendantsWithOptions(8, [&](const ZSTree&, bool* s) { ++n, *s = true; }); },
        [&](int& n) { a.enumerateTreeSibling(2, [&](const ZSTree&, bool, bool, bool* s) { ++n, *s = true; }); },
        [&](int& n) { root.enumerateTreeChildren(3, [&](const ZSTree&, bool, bool, bool* s) { ++n, *s = true; }); },
    };
    for (size_t i = 0; i < walks.size(); ++i) {
        int calls = 0;
        walks[i](calls);
        EXPECT_EQ(calls, 1) << "walk " << i;
    }

    // The flag starts clear before every call.
    int calls = 0;
    root.enumerateTreeRootFirst([&](const ZSTree&, bool* stop) { EXPECT_FALSE(*stop); *stop = ++calls == 3; });
    EXPECT_EQ(calls, 3);
}

TEST_F(TreeTest, WalksSeeChangesTheBlockMakesAheadOrIgnoreThemAsDocumented)
{
    // Root-first and leaf-first decide the next node after the block returns.
    QStringList seen;
    root.enumerateTreeRootFirst([&](const ZSTree& n, bool*) {
        seen << nameOf(n);
        if (nameOf(n) == u"A1")
            node("B").appendChildObject(label("B1"));
        if (nameOf(n) == u"C")
            n.removeAllChildren();
    });
    EXPECT_EQ(seen.join(u' '), "R A A1 A2 A2x B B1 C");

    seen.clear();
    root.enumerateTreeLeafFirst([&](const ZSTree& n, bool*) {
        seen << nameOf(n);
        if (nameOf(n) == u"B1" && n.isLeaf())
            n.appendChildObject(label("B1x"));
    });
    EXPECT_EQ(seen.join(u' '), "A1 A2x A2 A B1 B1x B1 B C R");

    // The option walk lists first: removed nodes are still visited and alive.
    seen.clear();
    root.enumerateDescendantsWithOptions(ZSTree::DescendantsPreOrder, [&](const ZSTree& n, bool*) {
        seen << nameOf(n);
        if (n == root)
            n.removeAllChildren();
        else
            n.appendChildObject(label("new"));
    });
    EXPECT_EQ(seen.join(u' '), "R A A1 A2 A2x B B1 B1x C");
    EXPECT_EQ(root.numberOfChildren(), 0);
}

// A long page's tree read once: its blocks go while the walk goes on.
TEST(TreeLettingGo, VisitsInRootFirstOrderAndLetsGoOfTheChildrenLeft)
{
    constexpr int Children = 1000;
    const ZSTree root = ZSTree::treeForRoot();
    std::vector<std::weak_ptr<plat::Object>> payloads;
    QStringList expected{QStringLiteral("R")};
    for (int i = 0; i < Children; ++i) {
        const QString name = QString::number(i);
        root.appendChildObject(std::make_shared<Label>(name));
        const ZSTree child = root.lastChild();
        child.appendChildObject(std::make_shared<Label>(name + u'a'));
        child.firstChild().appendChildObject(std::make_shared<Label>(name + u'x'));
        child.appendChildObject(std::make_shared<Label>(name + u'b'));
        payloads.push_back(child.object());
        expected << name << name + u'a' << name + u'x' << name + u'b';
    }

    QStringList seen;
    int goneBefore = 0; // children gone when the last one is visited
    bool nextReadable = true;
    root.enumerateTreeRootFirstLettingGo([&](const ZSTree& n, bool*) {
        seen << nameOf(n);
        if (n.parent() != root)
            return;
        const int at = nameOf(n).toInt();
        if (at + 1 < Children)
            nextReadable = nextReadable && nameOf(n.nextSibling()) == QString::number(at + 1);
        if (at == Children - 1)
            goneBefore = int(std::count_if(payloads.begin(), payloads.end() - 1, [](const auto& p) { return p.expired(); }));
    });
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(nextReadable);
    // Most of them went during the walk, not at its end.
    EXPECT_GT(goneBefore, Children / 2);
    EXPECT_EQ(root.numberOfChildren(), 0);
    EXPECT_TRUE(std::all_of(payloads.begin(), payloads.end(), [](const auto& p) { return p.expired(); }));

    // A stop ends the walk there; the tree is let go all the same.
    for (int i = 0; i < 3; ++i)
        root.appendChildObject(label("c"));
    int calls = 0;
    root.enumerateTreeRootFirstLettingGo([&](const ZSTree&, bool* stop) { *stop = ++calls == 2; });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(root.numberOfChildren(), 0);
}

// A walk that reads back from a block past blank lines to the block before
// them: those stay readable, even across a long run of blanks, while the
// children before them still go during the walk.
TEST(TreeLettingGo, KeepsTheChildrenABlockReadsBackPast)
{
    constexpr int Children = 3000;
    const ZSTree root = ZSTree::treeForRoot();
    std::vector<std::weak_ptr<plat::Object>> payloads;
    for (int i = 0; i < Children; ++i) {
        // Short runs of blanks throughout and a long one, across batch boundaries.
        const bool blank = (i % 97) >= 90 || (i >= 1200 && i < 1700);
        root.appendChildObject(std::make_shared<Label>(blank ? QStringLiteral("-") : QString::number(i)));
        payloads.push_back(root.lastChild().object());
    }
    const auto isBlank = [](const ZSTree& child) { return nameOf(child) == u"-"; };

    int expectedBefore = -1; // the last block before the one visited, read back to
    int wrongReads = 0;
    int goneBefore = 0;
    int visited = 0;
    root.enumerateTreeRootFirstLettingGo(
        [&](const ZSTree& n, bool*) {
            if (n == root)
                return;
            ZSTree before = n.previousSibling();
            while (before && isBlank(before))
                before = before.previousSibling();
            const int read = before ? nameOf(before).toInt() : -1;
            wrongReads += read != expectedBefore;
            if (!isBlank(n))
                expectedBefore = nameOf(n).toInt();
            if (++visited == Children)
                goneBefore = int(std::count_if(payloads.begin(), payloads.end() - 1, [](const auto& p) { return p.expired(); }));
        },
        isBlank);
    EXPECT_EQ(visited, Children);
    EXPECT_EQ(wrongReads, 0);
    EXPECT_GT(goneBefore, Children / 2);
    EXPECT_EQ(root.numberOfChildren(), 0);
    EXPECT_TRUE(std::all_of(payloads.begin(), payloads.end(), [](const auto& p) { return p.expired(); }));
}

// A block that throws ends the walk with a tree still whole: the children
// not let go yet are the root's, in order, each at its own position, and
// those the walk had left are gone, with or without reading back.
TEST(TreeLettingGo, ABlockThatThrowsLeavesTheRestInPlace)
{
    struct Case {
        bool readsBack;
        const char* expectedLeft;
    };
    const Case cases[] = {
        {false, "3 4 5"},
        // The blank line 2 leads back to 1, which stays with it.
        {true, "1 - 3 4 5"},
    };
    for (const Case& c : cases) {
        const ZSTree root = ZSTree::treeForRoot();
        for (const char* name : {"0", "1", "-", "3", "4", "5"})
            root.appendChildObject(label(name));
        const auto isBlank = [](const ZSTree& child) { return nameOf(child) == u"-"; };
        const auto block = [](const ZSTree& n, bool*) {
            if (nameOf(n) == u"3")
                throw std::runtime_error("stopped");
        };
        if (c.readsBack)
            EXPECT_THROW(root.enumerateTreeRootFirstLettingGo(block, isBlank), std::runtime_error);
        else
            EXPECT_THROW(root.enumerateTreeRootFirstLettingGo(block), std::runtime_error);
        QStringList left;
        for (qsizetype i = 0; i < root.numberOfChildren(); ++i) {
            const ZSTree child = root.childAtIndex(i);
            ASSERT_TRUE(child);
            EXPECT_EQ(child.parent(), root);
            EXPECT_EQ(child.indexPath(), IndexPath({i}));
            left << nameOf(child);
        }
        EXPECT_EQ(left.join(u' '), QString::fromLatin1(c.expectedLeft)) << c.readsBack;
        EXPECT_EQ(nameOf(root.lastChild()), "5");
    }
}

TEST(TreePrint, WritesOneIndentedLinePerNode)
{
    const ZSTree root = ZSTree::treeForRoot();
    auto quote = std::make_shared<ZQTextNode>();
    quote->setNodeType(ZQNodeType::Quote);
    quote->setContentRange({2, 4});
    quote->setMarkerRange({0, 2});
    quote->setIndentLength(2);
    root.appendChildObject(quote);
    auto blank = std::make_shared<ZQTextNode>();
    blank->setNodeType(ZQNodeType::BlankLine);
    root.firstChild().appendChildObject(blank);
    root.appendChildObject(label("plain"));

    EXPECT_EQ(root.printTidyTree(),
              " T,{0, 0},{0, 0},0\n"
              "  ->  2,{2, 4},{0, 2},2\n"
              "    ->  B,{0, 0},{0, 0},0\n"
              "  ->  plain\n");
    // Printed from an inner node, that node is not indented.
    EXPECT_EQ(root.firstChild().printTidyTree(), " 2,{2, 4},{0, 2},2\n    ->  B,{0, 0},{0, 0},0\n");
    EXPECT_TRUE(root.printTree().startsWith(u" Text; Indent:0;"));
}

TEST(TreeDepth, DeepTreeIsWalkedAndReleasedWithoutRecursion)
{
    std::weak_ptr<plat::Object> deepest;
    {
        ZSTree root = ZSTree::treeForRoot();
        ZSTree node = root;
        for (int i = 0; i < 200000; ++i) {
            node.appendChildObject(label("n"));
            node = node.firstChild();
        }
        deepest = node.object();
        EXPECT_EQ(node.depth(), 200000);
        EXPECT_EQ(root.lastLeaf(), node);
        int visited = 0;
        root.enumerateDescendantsWithOptions(ZSTree::DescendantsPostOrder, [&](const ZSTree&, bool*) { ++visited; });
        EXPECT_EQ(visited, 200001);
    }
    EXPECT_TRUE(deepest.expired());
}

// Nodes still held when the tree around them goes: each becomes the root of
// what is left of its subtree, at any depth, and answers as a root from then on.
TEST_F(TreeTest, HeldNodesBecomeRootsWhenTheirAncestorsGo)
{
    ZSTree a2 = node("A2");
    ZSTree a2x = node("A2x");
    ZSTree c1 = node("C1");
    root = ZSTree();
    c = ZSTree();
    // A still has a handle: it is the new root of A1 and A2 ...
    EXPECT_TRUE(a.isRoot());
    EXPECT_EQ(a2.parent(), a);
    EXPECT_EQ(a2x.root(), a);
    EXPECT_EQ(a2x.indexPath(), IndexPath(std::vector<qsizetype>{1, 0}));
    // ... while C went: C1 is a root of its own, without siblings.
    EXPECT_TRUE(c1.isRoot());
    EXPECT_TRUE(c1.parent().isNull());
    EXPECT_EQ(c1.root(), c1);
    EXPECT_EQ(c1.depth(), 0);
    EXPECT_TRUE(c1.nextSibling().isNull());
    EXPECT_TRUE(c1.previousSibling().isNull());
    EXPECT_EQ(collect(c1, rootFirst), QStringLiteral("C1"));

    // A goes, A2 is kept: A2x keeps A2 as its parent, and A2 has none.
    a = ZSTree();
    EXPECT_TRUE(a2.isRoot());
    EXPECT_EQ(a2x.parent(), a2);
    EXPECT_EQ(a2x.depth(), 1);
    EXPECT_EQ(collect(a2, rootFirst), QStringLiteral("A2 A2x"));
    // A former child can be attached anew.
    c1.appendChild(a2);
    EXPECT_EQ(a2x.root(), c1);
    EXPECT_EQ(collect(c1, leafFirst), QStringLiteral("A2x A2 C1"));
}

// A root answers lastChild() from its payload's memory only while its payload
// can remember; a payload set later decides anew, both ways.
TEST(TreeRootPayload, ARootAsksTheCurrentPayloadWhetherItRemembers)
{
    ZSTree root = ZSTree::treeWithObject(label("plain"));
    root.appendChildObject(label("a"));
    EXPECT_TRUE(root.lastChild().isNull());

    root.setObject(std::make_shared<ZQTextNode>());
    root.appendChildObject(label("b"));
    EXPECT_EQ(nameOf(root.lastChild()), QStringLiteral("b"));

    root.setObject(label("plain again"));
    root.appendChildObject(label("c"));
    EXPECT_TRUE(root.lastChild().isNull());
}

// A text node carries its tree node: one object, one reference count. The
// payload and the node keep each other; a second tree for the same payload,
// or a payload whose count is another object's, gets a node that holds it.
TEST(TreeOwnNode, APayloadIsItsNodeOnceAndHeldAfterwards)
{
    const auto text = [](const char* content) {
        auto node = std::make_shared<ZQTextNode>();
        node->setContent(QString::fromUtf8(content));
        return node;
    };
    const auto contentOf = [](const ZSTree& tree) {
        const auto node = plat::objectCast<ZQTextNode>(tree.object());
        return node ? node->content() : QStringLiteral("-");
    };
    auto payload = text("p");
    const ZSTree own = ZSTree::treeWithObject(payload);
    EXPECT_EQ(own.object(), payload);
    EXPECT_EQ(own.borrowedObject(), payload.get());
    EXPECT_FALSE(own.object().owner_before(payload) || payload.owner_before(own.object()));
    EXPECT_THROW(own.setObject(label("x")), std::invalid_argument);
    EXPECT_EQ(own.object(), payload);

    // Again, as a plain object too: each is a node of its own holding the payload.
    const ZSTree again = ZSTree::treeWithObject(payload);
    const ZSTree asObject = ZSTree::treeWithObject(plat::ObjectPtr(payload));
    for (const ZSTree& held : {again, asObject}) {
        EXPECT_NE(held, own);
        EXPECT_EQ(held.object(), payload);
        held.setObject(text("q"));
        EXPECT_EQ(contentOf(held), QStringLiteral("q"));
    }

    // A payload counted by the object it lives in is held, and keeps that object alive.
    struct Pair {
        ZQTextNode first;
    };
    auto pair = std::make_shared<Pair>();
    pair->first.setContent(QStringLiteral("inner"));
    const ZSTree inner = ZSTree::treeWithObject(std::shared_ptr<ZQTextNode>(pair, &pair->first));
    const std::weak_ptr<Pair> pairAlive = pair;
    pair.reset();
    EXPECT_EQ(contentOf(inner), QStringLiteral("inner"));
    EXPECT_FALSE(pairAlive.expired());

    // Copies and assignments carry the values, never the links.
    own.appendChildObject(text("child"));
    auto copy = std::make_shared<ZQTextNode>(*payload);
    const ZSTree copied = ZSTree::treeWithObject(copy);
    EXPECT_TRUE(copied.isLeaf());
    *payload = *text("reset");
    EXPECT_EQ(own.numberOfChildren(), 1);
    EXPECT_EQ(own.firstChild().parent(), own);
    EXPECT_EQ(contentOf(own), QStringLiteral("reset"));
}

// Held only by its payload, a node lives on with its subtree, and becomes a
// root when its parent goes (the sanitizer build reads a stale link as a fault).
TEST(TreeOwnNode, APayloadKeepsItsNodeAndSubtree)
{
    std::shared_ptr<ZQTextNode> middle;
    std::weak_ptr<plat::Object> rootPayload, leafPayload;
    {
        const ZSTree root = ZSTree::treeForRoot();
        root.appendChildObject(std::make_shared<ZQTextNode>());
        const ZSTree child = root.firstChild();
        child.appendChildObject(std::make_shared<ZQTextNode>());
        middle = plat::objectCast<ZQTextNode>(child.object());
        rootPayload = root.object();
        leafPayload = child.firstChild().object();
    }
    EXPECT_TRUE(rootPayload.expired());
    EXPECT_FALSE(leafPayload.expired());
    middle.reset();
    EXPECT_TRUE(leafPayload.expired());
}
