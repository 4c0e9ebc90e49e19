#include "kit/foundation/ZSTreeArena.h"

#include "platform/foundation/MappedPages.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <sys/mman.h>

namespace {

// Segments are of one size and aligned to it, so that an object's segment is
// found by its address. An object larger than a segment has one of its own,
// starting in its first segment's room.
constexpr std::size_t SegmentSize = 32 * 1024;
// The first segments of an arena come from the heap: a short text's tree stays
// in memory the process already uses. Further ones are mapped a run at a time,
// and each run is given back once its segments are all gone. A run is a huge
// page where the kernel has them: on a virtual machine a fresh 4 KB page
// costs about 25 us to write first, so a long page's first conversion in a
// fresh process spent half its time on faults; in huge pages a 2 MB page's
// rich text is written back in less than half the time.
constexpr std::size_t HeapSegments = 8;
constexpr std::size_t RunSize = plat::HugePageSize;

// Runs given back are kept for the next ones, up to a bound, rather than
// unmapped: a long page's export lets its blocks go as it writes them, and a
// run taken again costs none of the page faults of fresh pages, which cost
// more than the rest of an export's work with its tree. Kept runs stay as
// they are, pages and all: on a virtual machine, pages handed to the kernel
// to take back when it likes (MADV_FREE) cost nearly what fresh ones do when
// written again, even where it never took them, and every conversion of a
// long page paid for its tree's memory anew. releaseIdleRuns gives back what
// lay unused since its call before. The bound covers the tree of a long page:
// at most 256 runs, 512 MB of address space, which a megabyte of empty list
// items' tree and rich text fill while the page before is still held; a
// longer page's runs beyond it are mapped afresh. Runs go on any thread, so
// each slot is filled and emptied by one atomic step.
constexpr std::size_t KeptRuns = 256;
constinit std::atomic<std::byte*> keptRuns[KeptRuns] = {};

// Counted up by each releaseIdleRuns; a kept run notes the count it was kept at
// in its first bytes, which are no segment's while it is kept.
constinit std::atomic<std::uint64_t> keptGeneration{0};

bool keepRun(std::byte* run)
{
    // Before the run is in a slot: another thread may take it and write to it at once.
    *reinterpret_cast<std::uint64_t*>(run) = keptGeneration.load(std::memory_order_relaxed);
    for (std::atomic<std::byte*>& slot : keptRuns) {
        std::byte* empty = nullptr;
        if (slot.compare_exchange_strong(empty, run, std::memory_order_release, std::memory_order_relaxed))
            return true;
    }
    return false;
}

std::byte* takeKeptRun()
{
    for (std::atomic<std::byte*>& slot : keptRuns) {
        if (slot.load(std::memory_order_relaxed)) {
            if (std::byte* run = slot.exchange(nullptr, std::memory_order_acquire))
                return run;
        }
    }
    return nullptr;
}

enum class Origin : std::uint8_t { Heap, Run, Own };

std::shared_ptr<ZSTreeArena>& currentShared()
{
    static thread_local std::shared_ptr<ZSTreeArena> arena;
    return arena;
}

// Read for every node and child list a parse makes. The library is linked,
// never loaded later, so its thread variables sit in the static block and are
// read at a fixed offset, without a call to the dynamic lookup each time.
[[gnu::tls_model("initial-exec")]] constinit thread_local ZSTreeArena* currentPlain = nullptr;

// Steps are alignments and segment sizes, powers of two: rounded by a mask
// rather than a division, as every object of a parse asks.
std::size_t roundUp(std::size_t size, std::size_t step)
{
    return (size + step - 1) & ~(step - 1);
}

} // namespace

// Written at the start of each segment. holds counts the objects in it; while
// the arena fills it, it holds Filling instead of the objects handed out so
// far, less those already gone, and the arena settles the difference when it
// leaves the segment. runs counts, in a run's first segment, the segments of
// the run not yet given back.
struct ZSTreeArena::Segment {
    // More than a segment can hold objects.
    static constexpr std::size_t Filling = SegmentSize;

    std::atomic<std::size_t> holds{1};
    std::atomic<std::size_t> runs{0};
    std::size_t size = SegmentSize;
    Origin origin = Origin::Heap;

    static Segment* of(const void* at)
    {
        return reinterpret_cast<Segment*>(reinterpret_cast<std::uintptr_t>(at) & ~std::uintptr_t(SegmentSize - 1));
    }

    void drop(std::size_t count = 1)
    {
        if (holds.fetch_sub(count, std::memory_order_acq_rel) != count)
            return;
        // The header needs no destruction: a run's first one counts on for the run.
        if (origin == Origin::Heap)
            std::free(this);
        else if (origin == Origin::Own)
            munmap(this, size);
        else
            leaveRun(this, 1);
    }

    // Counts segments of the run at gone; the last of them gives the run back.
    static void leaveRun(const void* at, std::size_t segments)
    {
        auto* run = reinterpret_cast<Segment*>(reinterpret_cast<std::uintptr_t>(at) & ~std::uintptr_t(RunSize - 1));
        if (run->runs.fetch_sub(segments, std::memory_order_acq_rel) == segments
            && !keepRun(reinterpret_cast<std::byte*>(run)))
            munmap(run, RunSize);
    }
};

static_assert(std::is_trivially_destructible_v<std::atomic<std::size_t>>);

ZSTreeArena::~ZSTreeArena()
{
    leaveSegment();
    // The segments of the last run never handed out.
    if (m_mappedNext != m_mappedEnd)
        Segment::leaveRun(m_mappedNext, std::size_t(m_mappedEnd - m_mappedNext) / SegmentSize);
}

ZSTreeArena::Segment* ZSTreeArena::newSegment()
{
    std::byte* memory = nullptr;
    Origin origin = Origin::Heap;
    if (m_segments < HeapSegments) {
        memory = static_cast<std::byte*>(std::aligned_alloc(SegmentSize, SegmentSize));
        if (!memory)
            throw std::bad_alloc();
    } else {
        if (m_mappedNext == m_mappedEnd) {
            plat::LargeArrays::settleHeap();
            m_mappedNext = takeKeptRun();
            if (!m_mappedNext)
                m_mappedNext = plat::mapHugePages(RunSize);
            m_mappedEnd = m_mappedNext + RunSize;
        }
        memory = m_mappedNext;
        m_mappedNext += SegmentSize;
        origin = Origin::Run;
    }
    ++m_segments;
    auto* segment = new (memory) Segment;
    segment->holds.store(Segment::Filling, std::memory_order_relaxed);
    segment->origin = origin;
    // A run's first segment counts the run's segments for all of them.
    if (origin == Origin::Run && reinterpret_cast<std::uintptr_t>(memory) % RunSize == 0)
        segment->runs.store(RunSize / SegmentSize, std::memory_order_relaxed);
    return segment;
}

void ZSTreeArena::leaveSegment()
{
    // The objects handed out replace the arena's claim in the count.
    if (m_segment)
        std::exchange(m_segment, nullptr)->drop(Segment::Filling - std::exchange(m_taken, 0));
    m_left = 0;
}

void* ZSTreeArena::allocateInNewSegment(std::size_t size, std::size_t alignment)
{
    const std::size_t header = roundUp(sizeof(Segment), alignment);
    if (header + size > SegmentSize) {
        // A segment of its own, given back with its one object.
        const std::size_t bytes = roundUp(header + size, SegmentSize);
        auto* own = new (plat::mapAlignedPages(bytes, SegmentSize)) Segment;
        own->size = bytes;
        own->origin = Origin::Own;
        return reinterpret_cast<std::byte*>(own) + header;
    }
    leaveSegment();
    m_segment = newSegment();
    m_next = reinterpret_cast<std::byte*>(m_segment) + sizeof(Segment);
    m_left = SegmentSize - sizeof(Segment);
    return allocate(size, alignment);
}

void ZSTreeArena::releaseIdleRuns()
{
    const std::uint64_t generation = keptGeneration.fetch_add(1, std::memory_order_relaxed);
    for (std::atomic<std::byte*>& slot : keptRuns) {
        std::byte* run = slot.exchange(nullptr, std::memory_order_acquire);
        if (!run)
            continue;
        // Kept since the call before: it goes back where it was, unless an
        // arena has filled the slot meanwhile.
        std::byte* empty = nullptr;
        if (*reinterpret_cast<const std::uint64_t*>(run) != generation
            || !slot.compare_exchange_strong(empty, run, std::memory_order_release, std::memory_order_relaxed))
            munmap(run, RunSize);
    }
}

void ZSTreeArena::deallocate(void* at) noexcept
{
    Segment::of(at)->drop();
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

namespace {

const plat::Attributes::Memory ArenaTables{
    [](std::size_t size, std::size_t alignment) { return ZSTreeArena::currentArena()->allocate(size, alignment); },
    [](void* at) noexcept { ZSTreeArena::deallocate(at); }};

} // namespace

// The arena is made before the tables' scope names it: members in order.
ZSTreeArena::PageScope::PageScope() : m_tables(&ArenaTables) {}

const std::shared_ptr<ZSTreeArena>& ZSTreeArena::current()
{
    return currentShared();
}

ZSTreeArena* ZSTreeArena::currentArena()
{
    return currentPlain;
}
