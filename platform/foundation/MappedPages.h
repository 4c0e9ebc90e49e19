#pragma once
// Memory mapped straight from the kernel, for the large blocks of the tree
// arena and the long run arrays: aligned, so that huge pages can back it.

#include <cstddef>

namespace plat {

// Fresh zeroed pages of the given size (a multiple of the alignment), aligned
// to alignment; throws std::bad_alloc where the kernel has none. Given back
// with munmap.
std::byte* mapAlignedPages(std::size_t size, std::size_t alignment);

// Asks for huge pages behind a long block the heap handed out (a string
// reserved for a page's text), where whole ones fit: filled front to back, it
// then costs a page fault per 2 MB instead of per 4 KB. Blocks under a huge
// page are left alone. Only advice: the block stays the heap's.
void preferHugePages(void* at, std::size_t bytes);

} // namespace plat
