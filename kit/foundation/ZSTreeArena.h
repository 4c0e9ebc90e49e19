#pragma once
// Memory for the nodes of one parse and their payloads, taken from the heap in
// large chunks. A page's tree of a hundred thousand nodes is then built
// without a malloc per node and laid out in the order it is walked. Nodes stay
// shared_ptr as ever: each holds its arena, which goes when the last of them
// does. Each chunk counts the objects in it and is given back once they are
// all gone, so a walk that lets the nodes it has written go frees the page's
// tree as it goes. The memory of one object freed early is not reused, so an
// arena serves the tree of one parse, not a tree edited at length.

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

    // Memory for one object, which holds the arena until it is given back. The
    // first object takes a hold on the arena and the last gives it back: each
    // object's control block then holds a plain pointer to the arena rather
    // than a shared one, which saves room and reference counting on every node.
    void* allocate(std::size_t size, std::size_t alignment);
    void deallocate(void* at);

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
    // Gives a chunk's memory back the way it was taken.
    struct ChunkRelease {
        std::size_t size = 0;
        // Large chunks are pages of their own, so that giving one back lowers
        // the process's memory rather than leaving a hole in the heap.
        bool mapped = false;
        void operator()(std::byte* memory) const;
    };
    struct Chunk {
        std::unique_ptr<std::byte[], ChunkRelease> memory;
        std::byte* begin = nullptr; // null once given back
        std::size_t size = 0;
        std::size_t objects = 0;
    };
    void addChunk(std::size_t size);
    // The chunk holding at: most objects go in the order they were made, so
    // the chunk found last is tried first.
    std::size_t chunkHolding(const std::byte* at);
    void giveBack(std::size_t index);

    // Guards the counts and the chunk lists: objects may go on any thread.
    std::mutex m_mutex;
    std::vector<Chunk> m_chunks;
    std::vector<std::size_t> m_byAddress; // indexes of m_chunks, by address
    std::size_t m_found = 0;
    std::byte* m_next = nullptr;
    std::size_t m_left = 0;
    std::size_t m_objects = 0;
    std::shared_ptr<ZSTreeArena> m_hold; // set while objects live
};

// Hands out arena memory for one object at a time and gives it back.
template <class T>
class ZSTreeArenaAllocator {
public:
    using value_type = T;

    explicit ZSTreeArenaAllocator(ZSTreeArena* arena) : m_arena(arena) {}
    template <class U>
    ZSTreeArenaAllocator(const ZSTreeArenaAllocator<U>& other) : m_arena(other.arena())
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(m_arena->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T* at, std::size_t) noexcept { m_arena->deallocate(at); }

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
