#include "kit/foundation/ZSTreeArena.h"

#include <algorithm>
#include <cstdint>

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

void* ZSTreeArena::allocate(std::size_t size, std::size_t alignment)
{
    const auto padding = [&] { return (alignment - reinterpret_cast<std::uintptr_t>(m_next) % alignment) % alignment; };
    if (!m_next || m_left < padding() + size) {
        const std::size_t grown = std::min(LargestChunk, FirstChunk << std::min<std::size_t>(m_chunks.size(), 6));
        const std::size_t chunk = std::max(grown, size + alignment);
        // Left uninitialised: a node is written where it is made, so no page is touched twice.
        m_chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(chunk));
        m_next = m_chunks.back().get();
        m_left = chunk;
    }
    const std::size_t skip = padding();
    void* at = m_next + skip;
    m_next += skip + size;
    m_left -= skip + size;
    return at;
}

void ZSTreeArena::retain()
{
    if (m_objects.fetch_add(1, std::memory_order_acq_rel) != 0)
        return;
    // Objects are made only while a scope holds the arena, so it can be shared here.
    const std::lock_guard lock(m_holdMutex);
    if (!m_hold)
        m_hold = shared_from_this();
}

void ZSTreeArena::release()
{
    if (m_objects.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Let go outside the lock: it may be the arena's last owner.
    std::shared_ptr<ZSTreeArena> last;
    {
        const std::lock_guard lock(m_holdMutex);
        if (m_objects.load(std::memory_order_acquire) == 0)
            last = std::move(m_hold);
    }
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
