#pragma once
// Memory for the long arrays of a page's runs: its run table, and the run
// lists a conversion builds it from. An array of megabytes taken from the heap
// is mapped afresh each time and costs a page fault for every 4 KB written,
// more than the work of filling it. Here such an array let go is kept for the
// next of its size, whose pages are then there already. Short arrays take the
// heap as ever.

#include <cstddef>
#include <new>

namespace plat {

namespace LargeArrays {

// From this size on an array takes memory of its own.
inline constexpr std::size_t Threshold = 1024 * 1024;

void* allocate(std::size_t bytes);
// Sets the C library's heap, once, for the objects of long pages: the first
// long page's memory (its arrays, its tree's runs) asks for it. The heap then
// keeps what is freed until releaseIdle.
void settleHeap();
// bytes: the size asked for when the memory was taken.
void deallocate(void* at, std::size_t bytes) noexcept;
// Gives back the arrays' memory kept that no array has taken since the call
// before (see ZSTreeArena::releaseIdleRuns), and the heap's free memory.
void releaseIdle();

} // namespace LargeArrays

template <class T>
class LargeArrayAllocator {
public:
    using value_type = T;

    LargeArrayAllocator() = default;
    template <class U>
    LargeArrayAllocator(const LargeArrayAllocator<U>&)
    {
    }

    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < LargeArrays::Threshold)
            return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(LargeArrays::allocate(bytes));
    }
    void deallocate(T* at, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < LargeArrays::Threshold)
            ::operator delete(at);
        else
            LargeArrays::deallocate(at, bytes);
    }

    template <class U>
    bool operator==(const LargeArrayAllocator<U>&) const
    {
        return true;
    }
};

} // namespace plat
