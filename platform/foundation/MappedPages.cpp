#include "platform/foundation/MappedPages.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace plat {

std::byte* mapAlignedPages(std::size_t size, std::size_t alignment)
{
    // Mapped with room for the alignment, and the ends beyond it given back.
    void* pages = mmap(nullptr, size + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    auto* start = static_cast<std::byte*>(pages);
    auto* aligned = start + (alignment - reinterpret_cast<std::uintptr_t>(start) % alignment) % alignment;
    if (aligned != start)
        munmap(start, std::size_t(aligned - start));
    if (std::byte* end = aligned + size; end != start + size + alignment)
        munmap(end, std::size_t(start + size + alignment - end));
    return aligned;
}

void preferHugePages(void* at, std::size_t bytes)
{
    constexpr std::uintptr_t hugePage = 2 * 1024 * 1024;
    constexpr std::uintptr_t page = 4096;
    if (bytes < hugePage)
        return;
    // Whole pages inside the block only: the pages around it may hold other blocks.
    const auto begin = (reinterpret_cast<std::uintptr_t>(at) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(at) + bytes) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace plat
