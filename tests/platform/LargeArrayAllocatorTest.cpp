#include "platform/text/LargeArrayAllocator.h"
#include "support/ResidentMemory.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

using namespace plat;

namespace {

using LargeInts = std::vector<qint64, LargeArrayAllocator<qint64>>;

LargeInts counted(std::size_t n)
{
    LargeInts values(n);
    std::iota(values.begin(), values.end(), qint64(0));
    return values;
}

bool countsUp(const LargeInts& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] != qint64(i))
            return false;
    }
    return true;
}

} // namespace

// Arrays grown one item at a time from the heap's sizes past a huge page
// keep their items at every step, as do copies of them, whatever size they
// stop at (a size of no power of two included).
TEST(LargeArrayAllocator, ArraysGrowingPastTheThresholdKeepTheirItems)
{
    for (const std::size_t n : {std::size_t(1000), std::size_t(300'000), std::size_t(1'000'003)}) {
        LargeInts grown;
        for (std::size_t i = 0; i < n; ++i)
            grown.push_back(qint64(i));
        EXPECT_TRUE(countsUp(grown)) << n;
        const LargeInts copy = grown;
        grown.clear();
        grown.shrink_to_fit();
        EXPECT_EQ(copy.size(), n);
        EXPECT_TRUE(countsUp(copy)) << n;
    }
}

// A large array let go, on this thread or another, leaves its memory for the
// next one of its size, which is written and read as new memory is.
TEST(LargeArrayAllocator, MemoryLetGoServesTheNextArrayOfItsSize)
{
    const std::size_t n = 600'000;
    const qint64* first = nullptr;
    {
        LargeInts values = counted(n);
        first = values.data();
    }
    LargeInts again = counted(n);
    EXPECT_EQ(again.data(), first);
    EXPECT_TRUE(countsUp(again));
    const qint64* taken = again.data();
    std::thread([gone = std::move(again)]() mutable { gone = LargeInts(); }).join();
    const LargeInts third = counted(n - 1);
    EXPECT_EQ(third.data(), taken);
    EXPECT_TRUE(countsUp(third));
}

// The arrays of one long page's conversion, held together and let go, are
// each served again from their own memory on the next page, the largest
// too: memory mapped afresh for every conversion faults on every page written.
TEST(LargeArrayAllocator, ThePageSizedArraysOfAConversionAreAllKept)
{
    const std::size_t megabyte = 1024 * 1024 / sizeof(qint64);
    const std::vector<std::size_t> sizes = {128 * megabyte, 64 * megabyte, 32 * megabyte, 16 * megabyte};
    std::vector<const qint64*> first;
    {
        // Room only: no page of it is written.
        std::vector<LargeInts> arrays(sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            arrays[i].reserve(sizes[i]);
            first.push_back(arrays[i].data());
        }
    }
    std::vector<LargeInts> again(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        again[i].reserve(sizes[i]);
        EXPECT_EQ(again[i].data(), first[i]) << sizes[i];
    }
    again[0].push_back(7);
    EXPECT_EQ(again[0].front(), 7);
}

// An array let go keeps its memory through one idle release, for the next
// array of its size; left unused through a second, the memory goes back to
// the system.
TEST(LargeArrayAllocator, MemoryUnusedBetweenTwoIdleReleasesGoesBack)
{
    const std::size_t n = 4 * 1024 * 1024; // 32 MB of items
    const qint64* first = nullptr;
    {
        const LargeInts values = counted(n);
        first = values.data();
    }
    LargeArrays::releaseIdle();
    {
        const LargeInts again = counted(n);
        EXPECT_EQ(again.data(), first);
    }
    LargeArrays::releaseIdle();
    const std::size_t held = testsupport::residentBytes();
    LargeArrays::releaseIdle();
    EXPECT_GE(held - std::min(held, testsupport::residentBytes()), n * sizeof(qint64) * 3 / 4);
}
