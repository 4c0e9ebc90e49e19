#pragma once
// Memory for the nodes of one parse and their payloads, taken in segments of
// a fixed size. A page's tree of a hundred thousand nodes is then built
// without a malloc per node and laid out in the order it is walked. Nodes stay
// shared_ptr as ever; each segment counts the objects in it and is given back
// once they are all gone, so a walk that lets the nodes it has written go
// frees the page's tree as it goes. An object finds its segment by its
// address alone: its control block holds no allocator state, objects may go
// on any thread without a lock, and they may outlive the arena that made them.
// The memory of one object freed early is not reused, so an arena serves the
// tree of one parse, not a tree edited at length.

#include "platform/text/Attributes.h"
#include "platform/text/LargeArrayAllocator.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

class ZSTreeArena {
public:
    ZSTreeArena() = default;
    ~ZSTreeArena();
    ZSTreeArena(const ZSTreeArena&) = delete;
    ZSTreeArena& operator=(const ZSTreeArena&) = delete;

    // Memory for one object, kept until it is given back (on any thread).
    // Asked for every node of a parse: the room left in the segment being
    // filled is handed out in line, counted without an atomic operation.
    void* allocate(std::size_t size, std::size_t alignment)
    {
        const std::size_t skip = (alignment - reinterpret_cast<std::uintptr_t>(m_next)) & (alignment - 1);
        if (m_left < skip + size) [[unlikely]]
            return allocateInNewSegment(size, alignment);
        void* at = m_next + skip;
        m_next += skip + size;
        m_left -= skip + size;
        ++m_taken;
        return at;
    }
    static void deallocate(void* at) noexcept;
    // Gives back the memory of trees gone that no tree has taken again since
    // the call before: for a program to call now and then, so that what a long
    // page's tree used goes back to the system once the work with it is over.
    static void releaseIdleRuns();

    // Memory of the current arena while a scope lives (and the caller allows
    // it), of the heap otherwise, marked with where it came from: for the
    // parts of tree nodes, which are made inside a parse or outside one, and
    // go back where they came from whenever and on whatever thread they go.
    // Alignments up to 16.
    static void* allocateMarked(std::size_t size, std::size_t alignment, bool inArena = true)
    {
        ZSTreeArena* const arena = inArena ? currentArena() : nullptr;
        auto* const room =
            static_cast<std::byte*>(arena ? arena->allocate(size + alignment, alignment) : ::operator new(size + alignment));
        room[0] = arena ? InArena : OnHeap;
        return room + alignment;
    }
    static void deallocateMarked(void* at, std::size_t alignment) noexcept
    {
        std::byte* const room = static_cast<std::byte*>(at) - alignment;
        if (room[0] == InArena)
            deallocate(room);
        else
            ::operator delete(room);
    }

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
    // The same for a page a conversion writes: the tables of the attribute
    // dictionaries made on this thread come from the arena too. They live as
    // long as the page's runs and mostly go with them, and a long page's
    // tables then take the runs an earlier tree left, not fresh heap (each
    // fresh page a fault, dearer than the work of filling it).
    class PageScope {
    public:
        PageScope();
        PageScope(const PageScope&) = delete;
        PageScope& operator=(const PageScope&) = delete;

    private:
        Scope m_arena;
        plat::Attributes::MemoryScope m_tables;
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
    // The mark before marked memory, which the alignment's padding holds.
    static constexpr std::byte InArena{1};
    static constexpr std::byte OnHeap{0};

    struct Segment;
    void* allocateInNewSegment(std::size_t size, std::size_t alignment);
    Segment* newSegment();
    // The arena stops filling its segment, which goes once its objects do.
    void leaveSegment();

    Segment* m_segment = nullptr;
    std::byte* m_next = nullptr;
    std::size_t m_left = 0;
    // Objects handed out from the segment being filled: added to its count
    // when the arena leaves it.
    std::size_t m_taken = 0;
    std::size_t m_segments = 0; // made so far
    // Pages mapped for the next segments.
    std::byte* m_mappedNext = nullptr;
    std::byte* m_mappedEnd = nullptr;
};

// Hands out memory of the thread's current arena for one object at a time
// (used only while a scope lives); objects go back to their segment, found by
// address. It holds nothing: a shared object made with it keeps no copy of
// it in its control block, 8 bytes less for each node and style a page makes.
template <class T>
class ZSTreeArenaAllocator {
public:
    using value_type = T;

    ZSTreeArenaAllocator() = default;
    template <class U>
    ZSTreeArenaAllocator(const ZSTreeArenaAllocator<U>&)
    {
    }

    T* allocate(std::size_t n)
    {
        return static_cast<T*>(ZSTreeArena::currentArena()->allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* at, std::size_t) noexcept { ZSTreeArena::deallocate(at); }

    // Any of them gives back what any other took.
    template <class U>
    bool operator==(const ZSTreeArenaAllocator<U>&) const
    {
        return true;
    }
};

// Room for the list of a tree node's children. A short list made while a
// parse's arena is in scope takes its room there, as its node does: the few
// children of a quote or an item cost no malloc and no free. A long list, or
// one made outside a parse, takes the heap, so that a growing list leaves no
// trail of rooms in the arena; a page's list of a hundred thousand blocks
// takes memory of its own (see LargeArrayAllocator).
template <class T>
class ZSTreeChildAllocator {
public:
    using value_type = T;

    ZSTreeChildAllocator() = default;
    template <class U>
    ZSTreeChildAllocator(const ZSTreeChildAllocator<U>&)
    {
    }

    T* allocate(std::size_t n)
    {
        if (n * sizeof(T) >= plat::LargeArrays::Threshold)
            return static_cast<T*>(plat::LargeArrays::allocate(n * sizeof(T)));
        return static_cast<T*>(ZSTreeArena::allocateMarked(n * sizeof(T), alignof(T), n <= ArenaLimit));
    }
    void deallocate(T* at, std::size_t n) noexcept
    {
        if (n * sizeof(T) >= plat::LargeArrays::Threshold)
            plat::LargeArrays::deallocate(at, n * sizeof(T));
        else
            ZSTreeArena::deallocateMarked(at, alignof(T));
    }

    template <class U>
    bool operator==(const ZSTreeChildAllocator<U>&) const
    {
        return true;
    }

private:
    static constexpr std::size_t ArenaLimit = 64;
};

template <class T, class... Args>
std::shared_ptr<T> ZSTreeArena::make(Args&&... args)
{
    if (currentArena())
        return std::allocate_shared<T>(ZSTreeArenaAllocator<T>(), std::forward<Args>(args)...);
    return std::make_shared<T>(std::forward<Args>(args)...);
}
