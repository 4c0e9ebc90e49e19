#include "kit/foundation/ZSTreeArena.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

// Chunks grow from small (a short text makes a small tree) to a size that
// keeps the number of chunks of a large page low. Every chunk starts at a
// multiple of the largest size, where its header is found from any of its
// objects.
constexpr std::size_t FirstChunk = 16 * 1024;
constexpr std::size_t LargestChunk = 1024 * 1024;

thread_local ZSTreeArena* currentPlain = nullptr;

} // namespace

struct ZSTreeArena::Chunk {
    // Its live objects, and one for the arena while it fills the chunk.
    std::atomic<std::uint32_t> holds{1};
};

ZSTreeArena::~ZSTreeArena()
{
    if (m_filling)
        release(m_filling);
}

void* ZSTreeArena::allocate(std::size_t size, std::size_t alignment)
{
    const std::size_t needed = sizeof(Chunk) + size + alignment;
    // A large object gets a chunk of its own, and the one being filled stays:
    // the object still starts within the first chunk size, where its header is found.
    if (needed > LargestChunk / 4) {
        Chunk* own = newChunk(needed);
        own->holds.store(1, std::memory_order_relaxed);
        return aligned(reinterpret_cast<std::byte*>(own) + sizeof(Chunk), alignment);
    }
    std::byte* at = m_filling ? aligned(m_next, alignment) : nullptr;
    if (!m_filling || at + size > m_end) {
        const std::size_t grown =
            std::max(needed, std::min(LargestChunk, FirstChunk << std::min<std::size_t>(m_chunks, 6)));
        Chunk* fresh = newChunk(grown);
        if (m_filling)
            release(m_filling);
        m_filling = fresh;
        m_end = reinterpret_cast<std::byte*>(fresh) + grown;
        at = aligned(reinterpret_cast<std::byte*>(fresh) + sizeof(Chunk), alignment);
    }
    m_next = at + size;
    m_filling->holds.fetch_add(1, std::memory_order_relaxed);
    return at;
}

ZSTreeArena::Chunk* ZSTreeArena::newChunk(std::size_t size)
{
    // Left uninitialised: a node is written where it is made, so no page is touched twice.
    void* memory = ::operator new(size, std::align_val_t(LargestChunk));
    ++m_chunks;
    return new (memory) Chunk;
}

std::byte* ZSTreeArena::aligned(std::byte* at, std::size_t alignment)
{
    return at + (alignment - reinterpret_cast<std::uintptr_t>(at) % alignment) % alignment;
}

void ZSTreeArena::deallocate(void* at) noexcept
{
    release(reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(at) & ~std::uintptr_t(LargestChunk - 1)));
}

void ZSTreeArena::release(Chunk* chunk) noexcept
{
    if (chunk->holds.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    chunk->~Chunk();
    ::operator delete(static_cast<void*>(chunk), std::align_val_t(LargestChunk));
}

ZSTreeArena::Scope::Scope() : m_arena(std::make_unique<ZSTreeArena>()), m_previous(std::exchange(currentPlain, m_arena.get()))
{
}

ZSTreeArena::Scope::~Scope()
{
    currentPlain = m_previous;
}

ZSTreeArena* ZSTreeArena::currentArena()
{
    return currentPlain;
}
