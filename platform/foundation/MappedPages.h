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

} // namespace plat
