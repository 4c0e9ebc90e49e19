#pragma once
// Memory mapped straight from the kernel, for the large blocks of the tree
// arena and the long run arrays: aligned, so that a block's start is found
// from any address in it.

#include <cstddef>

namespace plat {

// Fresh zeroed pages of the given size (a multiple of the alignment), aligned
// to alignment; throws std::bad_alloc where the kernel has none. Given back
// with munmap.
std::byte* mapAlignedPages(std::size_t size, std::size_t alignment);

// The size of a huge page, and fresh pages as above in huge pages where the
// kernel has them (a whole number of them, aligned to one).
inline constexpr std::size_t HugePageSize = 2 * 1024 * 1024;
std::byte* mapHugePages(std::size_t size);

} // namespace plat
