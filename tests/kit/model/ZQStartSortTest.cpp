/*
 * Checks ZQStartSort::sortByStart against std::stable_sort on inputs of different shapes and
 * sizes. The helpers build lists of start positions, numbered() tags each start with its place in
 * the input, and the test sorts one copy with each method and compares the results. The tag makes
 * a tie that changed order show up as a difference.
 */
#include "kit/model/ZQStartSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Items as (start, the order they came in): ties must keep that order.
using Item = std::pair<qsizetype, int>;

// The size before the insertion serves as the tag: starts {5, 5} become (5, 0) and (5, 1).
std::vector<Item> numbered(const std::vector<qsizetype>& starts)
{
    std::vector<Item> items;
    for (const qsizetype start : starts)
        items.emplace_back(start, int(items.size()));
    return items;
}

// Starts a paragraph's paints take in the orders the sort meets.
std::vector<qsizetype> spans(int count, qsizetype from)
{
    // Each span's body, then its two markers.
    std::vector<qsizetype> starts;
    for (int k = 0; k < count; ++k) {
        // Spans lie four apart and each is slightly out of order: from 0, two spans give 1, 0, 2,
        // 5, 4, 6.
        const qsizetype at = from + 4 * k;
        starts.insert(starts.end(), {at + 1, at, at + 2});
    }
    return starts;
}

// The escapes rise by three from 0, then the spans begin again at 1, so the tail has to be merged
// back into the run.
std::vector<qsizetype> escapesThenSpans(int escapes, int spanCount)
{
    std::vector<qsizetype> starts;
    for (int k = 0; k < escapes; ++k)
        starts.push_back(3 * k);
    const std::vector<qsizetype> tail = spans(spanCount, 1);
    starts.insert(starts.end(), tail.begin(), tail.end());
    return starts;
}

// The run is 0 to count - 1 in order; a tail value below count ties with an item of the run and
// must land after it.
std::vector<qsizetype> runThen(int count, const std::vector<qsizetype>& tail)
{
    std::vector<qsizetype> starts;
    for (int k = 0; k < count; ++k)
        starts.push_back(k);
    starts.insert(starts.end(), tail.begin(), tail.end());
    return starts;
}

std::vector<qsizetype> farBackAmong(int spanCount)
{
    // One start passing a long way back, with items before and after it.
    std::vector<qsizetype> starts = spans(spanCount, 0);
    // With ten spans before it, this 0 must pass back over starts up to 38 and stop behind the 0
    // of the first span.
    starts.push_back(0);
    const std::vector<qsizetype> tail = spans(5, 4 * spanCount);
    starts.insert(starts.end(), tail.begin(), tail.end());
    return starts;
}

// With spread 2, kind 2 of one step ties with kind 0 of the next (2 * 0 + 2 = 2 * 1 + 0). With
// spread 1000 there are no ties and the starts reach 99002.
std::vector<qsizetype> byKind(int count, qsizetype spread)
{
    // All of one kind, then all of another, over the same stretch.
    std::vector<qsizetype> starts;
    for (int kind = 0; kind < 3; ++kind) {
        for (int k = 0; k < count; ++k)
            starts.push_back(spread * k + kind);
    }
    return starts;
}

TEST(ZQStartSortTest, OrdersByStartKeepingTheOrderOfTies)
{
    const std::vector<std::pair<std::string, std::vector<qsizetype>>> cases = {
        {"empty", {}},
        {"in order", {0, 1, 1, 5, 9}},
        {"spans of a short paragraph", spans(5, 0)},
        {"a long run in order, then spans placed and merged", escapesThenSpans(200, 40)},
        {"a long run in order, then ties with it", runThen(100, {0, 5, 5, 99, 100})},
        {"a long run in order, then too many to place", escapesThenSpans(100, 400)},
        {"one far back among spans, counted", farBackAmong(200)},
        {"one far back among few spans, placed", farBackAmong(10)},
        {"kinds over a narrow stretch, counted", byKind(100, 2)},
        {"kinds over a wide stretch", byKind(100, 1000)},
    };
    for (const auto& [name, starts] : cases) {
        std::vector<Item> items = numbered(starts);
        // The copy is taken before either sort runs, so both start from the same order.
        std::vector<Item> expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Item& a, const Item& b) { return a.first < b.first; });
        ZQStartSort::sortByStart(items, [](const Item& item) { return item.first; });
        EXPECT_EQ(items, expected) << name;
    }
}

} // namespace
