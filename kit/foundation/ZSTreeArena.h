#pragma once
// Memory for the nodes of one parse and their payloads, taken from the heap in
// chunks and given back a chunk at a time. A page's tree of a hundred thousand
// nodes is then built without a malloc per node and laid out in the order it
// is walked; a walk that lets go of the nodes behind it gives their chunks
// back as it goes. Nodes stay shared_ptr as ever. The memory of a node freed
// early is not reused, so an arena serves the tree of one parse, not a tree
// edited at length.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

class ZSTreeArena {
public:
    ZSTreeArena() = default;
    ~ZSTreeArena();
    ZSTreeArena(const ZSTreeArena&) = delete;
    ZSTreeArena& operator=(const ZSTreeArena&) = delete;

    // Room for one object, counted in its chunk.
    void* allocate(std::size_t size, std::size_t alignment);
    // Gives back an object's room, from any thread: a chunk goes with the last
    // of its objects, once the arena has moved on from it. Each chunk sits at
    // an address of its own alignment, so the object's address finds it.
    static void deallocate(void* at) noexcept;

    // While a scope lives, the tree nodes (ZSTree::treeWithObject) and the
    // payloads made with make() on its thread come from an arena of its own.
    // Scopes nest; each gives back the one before it. The arena goes with its
    // scope; the chunks stay while objects live in them.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::unique_ptr<ZSTreeArena> m_arena;
        ZSTreeArena* m_previous;
    };
    // The arena of the innermost scope of this thread; null outside scopes.
    static ZSTreeArena* currentArena();

    // A new object in the current arena, or on the heap outside scopes.
    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args);

private:
    struct Chunk;
    Chunk* newChunk(std::size_t size);
    static std::byte* aligned(std::byte* at, std::size_t alignment);
    static void release(Chunk* chunk) noexcept;

    Chunk* m_filling = nullptr;
    std::byte* m_next = nullptr;
    std::byte* m_end = nullptr;
    std::size_t m_chunks = 0;
};

// Hands out room in the arena of the innermost scope; it holds nothing, so the
// shared objects made with it carry no pointer to it.
template <class T>
class ZSTreeArenaAllocator {
public:
    using value_type = T;

    ZSTreeArenaAllocator() = default;
    template <class U>
    ZSTreeArenaAllocator(const ZSTreeArenaAllocator<U>&)
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(arena().allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T* at, std::size_t) noexcept { ZSTreeArena::deallocate(at); }

    template <class U>
    bool operator==(const ZSTreeArenaAllocator<U>&) const
    {
        return true;
    }

private:
    static ZSTreeArena& arena();
};

template <class T>
ZSTreeArena& ZSTreeArenaAllocator<T>::arena()
{
    ZSTreeArena* arena = ZSTreeArena::currentArena();
    if (!arena)
        throw std::logic_error("ZSTreeArenaAllocator: no arena scope on this thread");
    return *arena;
}

template <class T, class... Args>
std::shared_ptr<T> ZSTreeArena::make(Args&&... args)
{
    if (currentArena())
        return std::allocate_shared<T>(ZSTreeArenaAllocator<T>(), std::forward<Args>(args)...);
    return std::make_shared<T>(std::forward<Args>(args)...);
}
