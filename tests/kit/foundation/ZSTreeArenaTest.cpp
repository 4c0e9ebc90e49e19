#include "kit/foundation/ZSTreeArena.h"
#include "kit/foundation/ZSTree.h"
#include "kit/model/ZQTextNode.h"

#include <cstdint>
#include <vector>
#include <gtest/gtest.h>

namespace {

// Nodes made in a scope outlive it, their root and each other in any order:
// their chunks go with the last of them, never before (the address checks of
// the sanitizer build see a chunk given back early).
TEST(ZSTreeArenaTest, NodesOutliveScopeRootAndArena)
{
    ZSTree kept;
    std::shared_ptr<ZQTextNode> payload;
    {
        ZSTree root;
        {
            const ZSTreeArena::Scope scope;
            root = ZSTree::treeWithObject(ZSTreeArena::make<ZQTextNode>());
            for (int i = 0; i < 5000; ++i) {
                auto node = ZSTreeArena::make<ZQTextNode>();
                node->setContent(QString::number(i));
                root.appendChildObject(node);
            }
            payload = std::static_pointer_cast<ZQTextNode>(root.childAtIndex(4321).object());
            kept = root.childAtIndex(17);
        }
        EXPECT_FALSE(ZSTreeArena::currentArena());
        EXPECT_EQ(root.numberOfChildren(), 5000);
    }
    // The root is gone: the kept node is a root of its own now.
    EXPECT_TRUE(kept.isRoot());
    EXPECT_EQ(std::static_pointer_cast<ZQTextNode>(kept.object())->content(), QStringLiteral("17"));
    EXPECT_EQ(payload->content(), QStringLiteral("4321"));
    EXPECT_EQ(payload->shared_from_this(), payload);
    kept = ZSTree();
    EXPECT_EQ(payload->content(), QStringLiteral("4321"));
    payload.reset();
}

// Scopes nest, each handing back the arena before it; a large or strictly
// aligned request is met whatever is left of the chunk, and every request is
// given back, in any order, from the arena's scope or after it.
TEST(ZSTreeArenaTest, ScopesNestAndRequestsAreAligned)
{
    std::vector<std::byte*> given;
    {
        const ZSTreeArena::Scope outer;
        ZSTreeArena* const first = ZSTreeArena::currentArena();
        {
            const ZSTreeArena::Scope inner;
            EXPECT_NE(ZSTreeArena::currentArena(), first);
        }
        EXPECT_EQ(ZSTreeArena::currentArena(), first);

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
            given.push_back(at);
        }
        // Enough small ones to fill several chunks.
        for (int i = 0; i < 100000; ++i)
            given.push_back(static_cast<std::byte*>(arena.allocate(48, 8)));
        ZSTreeArena::deallocate(given[3]);
        given.erase(given.begin() + 3);
    }
    for (std::byte* at : given)
        ZSTreeArena::deallocate(at);
}

} // namespace
