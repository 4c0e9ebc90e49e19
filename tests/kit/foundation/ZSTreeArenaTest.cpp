#include "kit/foundation/ZSTreeArena.h"
#include "kit/foundation/ZSTree.h"
#include "kit/model/ZQTextNode.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

// Nodes made in a scope outlive it, their root and each other in any order:
// the arena goes with the last of them, never before.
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
        ASSERT_FALSE(arena.expired());
        EXPECT_EQ(root.numberOfChildren(), 5000);
    }
    // The root is gone: the kept node is a root of its own now.
    EXPECT_TRUE(kept.isRoot());
    EXPECT_EQ(std::static_pointer_cast<ZQTextNode>(kept.object())->content(), QStringLiteral("17"));
    EXPECT_EQ(payload->content(), QStringLiteral("4321"));
    EXPECT_EQ(payload->shared_from_this(), payload);
    kept = ZSTree();
    EXPECT_FALSE(arena.expired());
    payload.reset();
    EXPECT_TRUE(arena.expired());
}

// Scopes nest, each handing back the arena before it; a large or strictly
// aligned request is met whatever is left of the chunk.
TEST(ZSTreeArenaTest, ScopesNestAndRequestsAreAligned)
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
    } requests[] = {{1, 1}, {3, 8}, {24, 16}, {5, 64}, {3 * 1024 * 1024, 32}, {8, 8}};
    for (const auto& request : requests) {
        auto* at = static_cast<std::byte*>(arena.allocate(request.size, request.alignment));
        ASSERT_TRUE(at);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % request.alignment, 0u);
        // The whole request is writable memory.
        at[0] = std::byte{1};
        at[request.size - 1] = std::byte{2};
    }
}

} // namespace
