#include "kit/foundation/ZSTreeArena.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace {

// Chunks grow from small (a short text makes a small tree) to a size that
// keeps the number of chunks of a large page low.
constexpr std::size_t FirstChunk = 16 * 1024;
constexpr std::size_t LargestChunk = 1024 * 1024;

std::shared_ptr<ZSTreeArena>& currentShared()
{
    static thread_local std::shared_ptr<ZSTreeArena> arena;
    return arena;
}

thread_local ZSTreeArena* currentPlain = nullptr;

} // namespace

void ZSTreeArena::ChunkRelease::operator()(std::byte* memory) const
{
    if (mapped)
        munmap(memory, size);
    else
        delete[] memory;
}

void ZSTreeArena::addChunk(std::size_t size)
{
    const bool mapped = size >= LargestChunk;
    std::byte* memory = nullptr;
    if (mapped) {
        void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        memory = static_cast<std::byte*>(pages);
    } else {
        // Left uninitialised: a node is written where it is made, so no page is touched twice.
        memory = new std::byte[size];
    }
    Chunk chunk{std::unique_ptr<std::byte[], ChunkRelease>(memory, ChunkRelease{size, mapped}), memory, size, 0};
    // The chunk filled until now takes no more objects: it goes as soon as its own do.
    if (!m_chunks.empty() && m_chunks.back().objects == 0)
        giveBack(m_chunks.size() - 1);
    m_chunks.push_back(std::move(chunk));
    const auto place = std::upper_bound(m_byAddress.begin(), m_byAddress.end(), memory,
                                        [&](const std::byte* at, std::size_t index) { return at < m_chunks[index].begin; });
    m_byAddress.insert(place, m_chunks.size() - 1);
    m_next = memory;
    m_left = size;
}

void* ZSTreeArena::allocate(std::size_t size, std::size_t alignment)
{
    const auto padding = [&] { return (alignment - reinterpret_cast<std::uintptr_t>(m_next) % alignment) % alignment; };
    const std::lock_guard lock(m_mutex);
    if (!m_next || m_left < padding() + size) {
        const std::size_t grown = std::min(LargestChunk, FirstChunk << std::min<std::size_t>(m_chunks.size(), 6));
        addChunk(std::max(grown, size + alignment));
    }
    const std::size_t skip = padding();
    void* at = m_next + skip;
    m_next += skip + size;
    m_left -= skip + size;
    ++m_chunks.back().objects;
    // Objects are made only while a scope holds the arena, so it can be shared here.
    if (m_objects++ == 0)
        m_hold = shared_from_this();
    return at;
}

void ZSTreeArena::deallocate(void* at)
{
    // Let go outside the lock: it may be the arena's last owner.
    std::shared_ptr<ZSTreeArena> last;
    {
        const std::lock_guard lock(m_mutex);
        const std::size_t index = chunkHolding(static_cast<const std::byte*>(at));
        if (--m_chunks[index].objects == 0 && index + 1 != m_chunks.size())
            giveBack(index);
        if (--m_objects == 0)
            last = std::move(m_hold);
    }
}

std::size_t ZSTreeArena::chunkHolding(const std::byte* at)
{
    const auto holds = [at](const Chunk& chunk) { return chunk.begin && at >= chunk.begin && at < chunk.begin + chunk.size; };
    if (!holds(m_chunks[m_found])) {
        const auto after = std::upper_bound(m_byAddress.begin(), m_byAddress.end(), at,
                                            [&](const std::byte* address, std::size_t index) {
                                                return address < m_chunks[index].begin;
                                            });
        m_found = *(after - 1);
    }
    return m_found;
}

void ZSTreeArena::giveBack(std::size_t index)
{
    Chunk& chunk = m_chunks[index];
    chunk.memory.reset();
    chunk.begin = nullptr;
    chunk.size = 0;
    m_byAddress.erase(std::find(m_byAddress.begin(), m_byAddress.end(), index));
}

ZSTreeArena::Scope::Scope() : m_previous(std::exchange(currentShared(), std::make_shared<ZSTreeArena>()))
{
    currentPlain = currentShared().get();
}

ZSTreeArena::Scope::~Scope()
{
    currentShared() = std::move(m_previous);
    currentPlain = currentShared().get();
}

const std::shared_ptr<ZSTreeArena>& ZSTreeArena::current()
{
    return currentShared();
}

ZSTreeArena* ZSTreeArena::currentArena()
{
    return currentPlain;
}
