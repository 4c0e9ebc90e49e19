#include "kit/foundation/ZSTreeArena.h"
#include "kit/foundation/ZSTree.h"
#include "kit/model/ZQTextNode.h"
#include "support/ResidentMemory.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

namespace {

// Nodes made in a scope outlive it, their root, the arena and each other in
// any order (the sanitizer build reads freed memory as a fault).
TEST(ZSTreeArenaTest, NodesOutliveScopeRootAndArena)
{
    std::weak_ptr<ZSTreeArena> arena;
    ZSTree kept;
    std::shared_ptr<ZQTextNode> payload;
    {
        ZSTree root;
        {
            const ZSTreeArena::Scope scope;
            arena = ZSTreeArena::current();
            root = ZSTree::treeWithObject(ZSTreeArena::make<ZQTextNode>());
            for (int i = 0; i < 5000; ++i) {
                auto node = ZSTreeArena::make<ZQTextNode>();
                node->setContent(QString::number(i));
                root.appendChildObject(node);
            }
            payload = std::static_pointer_cast<ZQTextNode>(root.childAtIndex(4321).object());
            kept = root.childAtIndex(17);
        }
        EXPECT_FALSE(ZSTreeArena::current());
        EXPECT_TRUE(arena.expired());
        EXPECT_EQ(root.numberOfChildren(), 5000);
        EXPECT_EQ(std::static_pointer_cast<ZQTextNode>(root.childAtIndex(4999).object())->content(),
                  QStringLiteral("4999"));
    }
    // The root is gone: the kept node is a root of its own now.
    EXPECT_TRUE(kept.isRoot());
    EXPECT_EQ(std::static_pointer_cast<ZQTextNode>(kept.object())->content(), QStringLiteral("17"));
    EXPECT_EQ(payload->content(), QStringLiteral("4321"));
    EXPECT_EQ(payload->shared_from_this(), payload);
    kept = ZSTree();
    EXPECT_EQ(payload->content(), QStringLiteral("4321"));
}

// Scopes nest, each handing back the arena before it; a large or strictly
// aligned request is met whatever is left of the segment, and each is given
// back on its own, after the arena is gone.
TEST(ZSTreeArenaTest, ScopesNestAndRequestsAreAligned)
{
    std::vector<void*> given;
    {
        const ZSTreeArena::Scope outer;
        const auto first = ZSTreeArena::current();
        {
            const ZSTreeArena::Scope inner;
            EXPECT_NE(ZSTreeArena::current(), first);
        }
        EXPECT_EQ(ZSTreeArena::current(), first);

        ZSTreeArena& arena = *first;
        const struct {
            std::size_t size;
            std::size_t alignment;
        } requests[] = {{1, 1}, {3, 8}, {24, 16}, {5, 64}, {3 * 1024 * 1024, 32}, {8, 8}, {40 * 1024, 16}, {8, 8}};
        for (const auto& request : requests) {
            auto* at = static_cast<std::byte*>(arena.allocate(request.size, request.alignment));
            ASSERT_TRUE(at);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % request.alignment, 0u);
            // The whole request is writable memory.
            at[0] = std::byte{1};
            at[request.size - 1] = std::byte{2};
            given.push_back(at);
        }
    }
    for (void* at : given)
        ZSTreeArena::deallocate(at);
}

// A tree let go from its front while more nodes are made, in chunks of every
// size: the chunks whose nodes are all gone are given back, and no node still
// held loses its memory (the sanitizer build reads freed memory as a fault).
TEST(ZSTreeArenaTest, NodesLetGoFromTheFrontLeaveTheRestIntact)
{
    const ZSTreeArena::Scope scope;
    const ZSTree root = ZSTree::treeWithObject(ZSTreeArena::make<ZQTextNode>());
    int made = 0;
    const auto grow = [&](int count) {
        for (int i = 0; i < count; ++i, ++made) {
            auto node = ZSTreeArena::make<ZQTextNode>();
            node->setContent(QString::number(made));
            root.appendChildObject(node);
        }
    };
    grow(20000);
    // The second and third thousand stay, held outside the tree.
    std::vector<ZSTree> held;
    for (int i = 1000; i < 3000; ++i)
        held.push_back(root.childAtIndex(i));
    root.removeChildrenInRange(0, 15000);
    grow(20000);
    root.removeChildrenInRange(0, 20000);
    ASSERT_EQ(root.numberOfChildren(), 5000);
    for (qsizetype i = 0; i < root.numberOfChildren(); ++i)
        ASSERT_EQ(std::static_pointer_cast<ZQTextNode>(root.childAtIndex(i).object())->content(),
                  QString::number(35000 + i));
    for (std::size_t i = 0; i < held.size(); ++i)
        ASSERT_EQ(std::static_pointer_cast<ZQTextNode>(held[i].object())->content(), QString::number(1000 + int(i)));
}

// A list of children takes its room from the arena while a scope lives and
// from the heap outside one or once it is long, and grows, moves and goes
// across that line in every order: each room goes back where it came from
// (the sanitizer build reads a free of the wrong kind as a fault).
TEST(ZSTreeArenaTest, ChildListsGrowAndGoAcrossTheScope)
{
    const auto textOf = [](const ZSTree& tree) { return std::static_pointer_cast<ZQTextNode>(tree.object())->content(); };
    const auto node = [](int i) {
        auto text = ZSTreeArena::make<ZQTextNode>();
        text->setContent(QString::number(i));
        return ZSTree::treeWithObject(text);
    };
    const ZSTree outside = node(-1);
    ZSTree inside;
    {
        const ZSTreeArena::Scope scope;
        inside = node(-2);
        // Short lists in the arena, one grown past its room there onto the heap.
        for (int i = 0; i < 3; ++i)
            outside.appendChild(node(i));
        for (int i = 0; i < 100; ++i)
            inside.appendChild(node(i));
        // The children of one node taken whole by another.
        std::vector<ZSTree> moved;
        for (qsizetype i = 0; i < outside.numberOfChildren(); ++i)
            moved.push_back(outside.childAtIndex(i));
        outside.removeAllChildren();
        outside.replaceChildren(moved);
    }
    // Grown and cut down after the arena is gone.
    for (int i = 3; i < 200; ++i)
        outside.appendChild(node(i));
    inside.removeChildrenInRange(0, 98);
    inside.spliceChildren({0}, {{1, node(7)}});
    ASSERT_EQ(outside.numberOfChildren(), 200);
    EXPECT_EQ(textOf(outside.childAtIndex(2)), QStringLiteral("2"));
    EXPECT_EQ(textOf(outside.childAtIndex(199)), QStringLiteral("199"));
    ASSERT_EQ(inside.numberOfChildren(), 2);
    EXPECT_EQ(textOf(inside.childAtIndex(0)), QStringLiteral("99"));
    EXPECT_EQ(textOf(inside.childAtIndex(1)), QStringLiteral("7"));
    // A node of the scope with a list of the heap, and the other way round, go last.
    const ZSTree nested = inside.childAtIndex(0);
    nested.appendChild(node(1000));
    inside.removeAllChildren();
    EXPECT_EQ(textOf(nested.firstChild()), QStringLiteral("1000"));
}

// A page's list of a hundred thousand blocks crosses from the heap to memory
// of its own as it grows, and each of its rooms goes back where it came from
// (the sanitizer build reads a room given back to the wrong source as a fault).
TEST(ZSTreeArenaTest, LongChildListsGrowAcrossTheLargeArraySize)
{
    constexpr int Children = 150'000; // past 1 MB of handles, then past 2 MB
    const auto textOf = [](const ZSTree& tree) { return std::static_pointer_cast<ZQTextNode>(tree.object())->content(); };
    const auto node = [](int i) {
        auto text = ZSTreeArena::make<ZQTextNode>();
        text->setContent(QString::number(i));
        return ZSTree::treeWithObject(text);
    };
    ZSTree page;
    std::vector<ZSTree> kept;
    {
        const ZSTreeArena::Scope scope;
        page = node(-1);
        for (int i = 0; i < Children; ++i)
            page.appendChild(node(i));
        for (int i = 0; i < Children; i += 1000)
            kept.push_back(page.childAtIndex(i));
    }
    ASSERT_EQ(page.numberOfChildren(), Children);
    EXPECT_EQ(textOf(page.childAtIndex(Children - 1)), QString::number(Children - 1));
    EXPECT_EQ(textOf(page.childAtIndex(Children - 1).previousSibling()), QString::number(Children - 2));
    // Cut down, rebuilt from a part of it and given a long list again.
    page.removeChildrenInRange(0, Children / 2);
    ASSERT_EQ(page.numberOfChildren(), Children / 2);
    EXPECT_EQ(textOf(page.firstChild()), QString::number(Children / 2));
    std::vector<ZSTree> half;
    for (qsizetype i = 0; i < page.numberOfChildren(); ++i)
        half.push_back(page.childAtIndex(i));
    page.removeAllChildren();
    page.replaceChildren(half);
    EXPECT_EQ(page.childAtIndex(10).node()->indexInParent, 10);
    page.removeAllChildren();
    const ZSTree other = node(-2);
    for (const ZSTree& child : half)
        other.appendChild(child);
    EXPECT_EQ(page.numberOfChildren(), 0);
    ASSERT_EQ(other.numberOfChildren(), Children / 2);
    EXPECT_EQ(textOf(other.lastChild()), QString::number(Children - 1));
    // The nodes let go of before the list that held them, and after.
    EXPECT_EQ(textOf(kept.front()), QStringLiteral("0"));
    EXPECT_TRUE(kept.front().isRoot());
    EXPECT_EQ(kept.back().parent(), other);
}

// Dictionaries of a page made while its scope lives take the arena's memory
// and outlive the scope, the arena and each other, copies and changes of them too.
TEST(ZSTreeArenaTest, PageDictionariesOutliveTheirScope)
{
    const QString name = QStringLiteral("name");
    std::vector<plat::Attributes> page;
    {
        const ZSTreeArena::PageScope scope;
        plat::Attributes shared{{name, plat::Value(qint64(1))}};
        for (int i = 0; i < 20'000; ++i) {
            plat::Attributes own = shared;
            own.set(QStringLiteral("n%1").arg(i % 7), plat::Value(qint64(i)));
            page.push_back(own);
        }
    }
    // Half of them go, the rest are read and changed on the heap.
    page.erase(page.begin(), page.begin() + 10'000);
    for (plat::Attributes& attributes : page)
        attributes.set(name, plat::Value(qint64(2)));
    EXPECT_EQ(page.front().value(name).toInteger(), 2);
    EXPECT_EQ(page.back().value(QStringLiteral("n%1").arg(19'999 % 7)).toInteger(), 19'999);
    EXPECT_EQ(page.back().size(), 2u);
}

// Trees of several runs each made on many threads at once and let go on
// others: the runs they give back are taken again by later trees, and none
// serves two trees at once or comes back while a node in it lives (each tree
// reads as it was made until it goes).
TEST(ZSTreeArenaTest, TreesMadeAndDroppedAcrossThreadsKeepTheirNodes)
{
    constexpr int Threads = 4;
    constexpr int Rounds = 8;
    constexpr int Nodes = 12000;
    struct Made {
        QString tag;
        ZSTree root;
    };
    std::mutex mutex;
    std::deque<Made> made;
    std::atomic<int> wrong{0};
    const auto check = [&](const Made& tree) {
        if (tree.root.numberOfChildren() != Nodes)
            ++wrong;
        for (qsizetype i = 0; i < tree.root.numberOfChildren(); ++i) {
            if (std::static_pointer_cast<ZQTextNode>(tree.root.childAtIndex(i).object())->content()
                != tree.tag + QString::number(i))
                ++wrong;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < Rounds; ++round) {
                Made tree{QStringLiteral("%1.%2:").arg(t).arg(round), ZSTree()};
                {
                    const ZSTreeArena::Scope scope;
                    tree.root = ZSTree::treeWithObject(ZSTreeArena::make<ZQTextNode>());
                    for (int i = 0; i < Nodes; ++i) {
                        auto node = ZSTreeArena::make<ZQTextNode>();
                        node->setContent(tree.tag + QString::number(i));
                        tree.root.appendChildObject(node);
                    }
                }
                // The oldest tree of any thread is checked and let go here.
                Made oldest;
                {
                    const std::lock_guard lock(mutex);
                    made.push_back(std::move(tree));
                    oldest = std::move(made.front());
                    made.pop_front();
                }
                check(oldest);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const Made& tree : made)
        check(tree);
    EXPECT_EQ(wrong.load(), 0);
}

// The memory of a long tree let go is kept through one idle release, for the
// next tree; left unused through a second, it goes back to the system.
TEST(ZSTreeArenaTest, RunsUnusedBetweenTwoIdleReleasesGoBack)
{
    constexpr std::size_t Megabyte = 1024 * 1024;
    {
        const ZSTreeArena::Scope scope;
        ZSTree root = ZSTree::treeWithObject(ZSTreeArena::make<ZQTextNode>());
        for (int i = 0; i < 100'000; ++i)
            root.appendChildObject(ZSTreeArena::make<ZQTextNode>());
    }
    const std::size_t kept = testsupport::residentBytes();
    ZSTreeArena::releaseIdleRuns();
    EXPECT_LT(kept - std::min(kept, testsupport::residentBytes()), 2 * Megabyte);
    ZSTreeArena::releaseIdleRuns();
    EXPECT_GE(kept - std::min(kept, testsupport::residentBytes()), 8 * Megabyte);
}

} // namespace
