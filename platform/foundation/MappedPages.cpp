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

std::byte* mapHugePages(std::size_t size)
{
    std::byte* pages = mapAlignedPages(size, HugePageSize);
    // Only advice: without huge pages the block is written in 4 KB ones.
    madvise(pages, size, MADV_HUGEPAGE);
    return pages;
}

} // namespace plat
