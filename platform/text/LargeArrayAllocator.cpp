#include "platform/text/LargeArrayAllocator.h"

#include "platform/foundation/MappedPages.h"

#include <array>
#include <bit>
#include <cstdint>
#include <mutex>
#include <utility>
#include <sys/mman.h>

namespace plat::LargeArrays {

namespace {

// Blocks are whole huge pages, their sizes powers of two: an array grown by
// doubling finds the block its predecessor of that size left.
constexpr std::size_t HugePage = 2 * 1024 * 1024;
// Blocks kept for reuse, at most this much address space in all: the arrays
// of a megabyte of markup, each size of a doubling array's steps included.
// A kept block's pages are the kernel's to take back while it lies unused
// (MADV_FREE); until then it serves again without a fault.
constexpr std::size_t KeptBytes = 512 * 1024 * 1024;

std::size_t blockSize(std::size_t bytes)
{
    return std::bit_ceil(bytes < HugePage ? HugePage : bytes);
}

struct Kept {
    std::byte* block = nullptr;
    std::size_t size = 0;
};

std::mutex keptLock;
std::array<Kept, 32> kept;
std::size_t keptBytes = 0;

// No huge pages are asked for: a fresh one costs a virtual machine's host a
// whole 2 MB block to fill again first, dearer than the 4 KB pages written
// (see ZSTreeArena.cpp).
std::byte* mapBlock(std::size_t size)
{
    return mapAlignedPages(size, HugePage);
}

} // namespace

void* allocate(std::size_t bytes)
{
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
    return mapBlock(size);
}

void deallocate(void* at, std::size_t bytes) noexcept
{
    const std::size_t size = blockSize(bytes);
    auto* const block = static_cast<std::byte*>(at);
    // The pages stay until the kernel needs them; reused before, they cost no fault.
    madvise(block, size, MADV_FREE);
    {
        const std::lock_guard lock(keptLock);
        if (keptBytes + size <= KeptBytes) {
            for (Kept& slot : kept) {
                if (!slot.block) {
                    slot = {block, size};
                    keptBytes += size;
                    return;
                }
            }
        }
    }
    munmap(block, size);
}

} // namespace plat::LargeArrays
