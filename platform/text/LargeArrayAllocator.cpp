#include "platform/text/LargeArrayAllocator.h"

#include "platform/foundation/MappedPages.h"

#include <array>
#include <bit>
#include <cstdint>
#include <mutex>
#include <malloc.h>
#include <utility>
#include <vector>
#include <sys/mman.h>

namespace plat::LargeArrays {

namespace {

// Blocks kept for reuse, at most this much address space in all: the arrays
// of a megabyte of markup, each size of a doubling array's steps included.
// A kept block stays as it is, pages and all, and serves again without a
// fault (see ZSTreeArena.cpp on why its pages are not handed to the kernel to
// take back at will); releaseIdle gives back what lay unused since its call before.
constexpr std::size_t KeptBytes = 512 * 1024 * 1024;

// Blocks are whole huge pages, their sizes powers of two: an array grown by
// doubling finds the block its predecessor of that size left.
std::size_t blockSize(std::size_t bytes)
{
    return std::bit_ceil(bytes < HugePageSize ? HugePageSize : bytes);
}

struct Kept {
    std::byte* block = nullptr;
    std::size_t size = 0;
    std::uint64_t generation = 0;
};

std::mutex keptLock;
std::array<Kept, 32> kept;
std::size_t keptBytes = 0;
// Counted up by each releaseIdle; a block notes the count it was kept at.
std::uint64_t keptGeneration = 0;

} // namespace

void settleHeap()
{
    // The C library maps each heap block over its threshold (32 MB at most)
    // afresh and unmaps it when freed, and gives the top of its heap back
    // once more than its trim threshold lies free there. Memory so given back
    // costs a long page's next conversion a page fault for every 4 KB written
    // again (about 25 us each on a virtual machine): a long page's HTML, a
    // string of tens of MB, took longer to fault in than to write. So the
    // first long page settles the heap: no block is mapped apart, and free
    // memory stays in the heap until releaseIdle gives it back.
    static std::once_flag settled;
    std::call_once(settled, [] {
#if defined(__GLIBC__)
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
    });
}

void* allocate(std::size_t bytes)
{
    settleHeap();
    const std::size_t size = blockSize(bytes);
    {
        const std::lock_guard lock(keptLock);
        for (Kept& slot : kept) {
            if (slot.block && slot.size == size) {
                keptBytes -= size;
                slot.size = 0;
                return std::exchange(slot.block, nullptr);
            }
        }
    }
    // In huge pages, as the tree arena's runs (see ZSTreeArena.cpp).
    return mapHugePages(size);
}

void deallocate(void* at, std::size_t bytes) noexcept
{
    const std::size_t size = blockSize(bytes);
    auto* const block = static_cast<std::byte*>(at);
    {
        const std::lock_guard lock(keptLock);
        if (keptBytes + size <= KeptBytes) {
            for (Kept& slot : kept) {
                if (!slot.block) {
                    slot = {block, size, keptGeneration};
                    keptBytes += size;
                    return;
                }
            }
        }
    }
    munmap(block, size);
}

void releaseIdle()
{
    std::vector<Kept> idle;
    {
        const std::lock_guard lock(keptLock);
        for (Kept& slot : kept) {
            if (slot.block && slot.generation != keptGeneration) {
                keptBytes -= slot.size;
                idle.push_back(std::exchange(slot, Kept{}));
            }
        }
        ++keptGeneration;
    }
    for (const Kept& block : idle)
        munmap(block.block, block.size);
#if defined(__GLIBC__)
    // The heap's free memory too, which the settled heap keeps.
    malloc_trim(0);
#endif
}

} // namespace plat::LargeArrays
