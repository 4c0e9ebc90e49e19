#pragma once
// Memory for the nodes of one parse and their payloads, taken from the heap in
// large chunks and given back all at once. A page's tree of a hundred thousand
// nodes is then built without a malloc per node, laid out in the order it is
// walked, and freed in a handful of calls. Nodes stay shared_ptr as ever: each
// holds its arena, which goes when the last of them does. The memory of a node
// freed early is not reused, so an arena serves the tree of one parse, not a
// tree edited at length.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class ZSTreeArena : public std::enable_shared_from_this<ZSTreeArena> {
public:
    ZSTreeArena() = default;
    ZSTreeArena(const ZSTreeArena&) = delete;
    ZSTreeArena& operator=(const ZSTreeArena&) = delete;

    void* allocate(std::size_t size, std::size_t alignment);
    // Objects made by the allocator keep the arena alive, the first taking a
    // hold on it and the last giving it back: each object's control block then
    // holds a plain pointer to the arena rather than a shared one, which saves
    // room and reference counting on every node of a page.
    void retain();
    void release();

    // While a scope lives, the tree nodes (ZSTree::treeWithObject) and the
    // payloads made with make() on its thread come from an arena of its own.
    // Scopes nest; each gives back the one before it.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<ZSTreeArena> m_previous;
    };
    // The arena of the innermost scope of this thread; null outside scopes.
    static const std::shared_ptr<ZSTreeArena>& current();
    // The same as a plain pointer: read for every node a parse makes, and a
    // thread's plain pointer needs no guard on its first use as a shared one does.
    static ZSTreeArena* currentArena();

    // A new object in the current arena, or on the heap outside scopes.
    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args);

private:
    std::vector<std::unique_ptr<std::byte[]>> m_chunks;
    std::byte* m_next = nullptr;
    std::size_t m_left = 0;
    std::atomic<std::size_t> m_objects{0};
    std::mutex m_holdMutex;
    std::shared_ptr<ZSTreeArena> m_hold; // set while objects live
};

// Hands out arena memory; giving it back is left to the arena. Each block
// handed out holds the arena until it is given back.
template <class T>
class ZSTreeArenaAllocator {
public:
    using value_type = T;

    explicit ZSTreeArenaAllocator(ZSTreeArena* arena) : m_arena(arena) {}
    template <class U>
    ZSTreeArenaAllocator(const ZSTreeArenaAllocator<U>& other) : m_arena(other.arena())
    {
    }

    T* allocate(std::size_t n)
    {
        T* at = static_cast<T*>(m_arena->allocate(n * sizeof(T), alignof(T)));
        m_arena->retain();
        return at;
    }
    void deallocate(T*, std::size_t) noexcept { m_arena->release(); }

    ZSTreeArena* arena() const { return m_arena; }
    template <class U>
    bool operator==(const ZSTreeArenaAllocator<U>& other) const
    {
        return m_arena == other.arena();
    }

private:
    ZSTreeArena* m_arena;
};

template <class T, class... Args>
std::shared_ptr<T> ZSTreeArena::make(Args&&... args)
{
    if (ZSTreeArena* arena = currentArena())
        return std::allocate_shared<T>(ZSTreeArenaAllocator<T>(arena), std::forward<Args>(args)...);
    return std::make_shared<T>(std::forward<Args>(args)...);
}
