#pragma once
// Ordering a paragraph's paints by where they start, stably: the block paints
// and the inline sweep both keep the order of paints that start together.

#include "platform/text/LargeArrayAllocator.h"

#include <QtGlobal>

#include <algorithm>
#include <iterator>
#include <vector>

namespace ZQStartSort {

// Sorts items by start(item), stably. A paragraph's paints come nearly in
// the text's order (each span's after those of the spans inside it, an
// escape's before the spans around it): an insertion sort places them in
// one pass. A long run in order ahead of them (a long
// paragraph's escapes, painted before its spans) is merged with them once
// they are placed, not passed by each of them. Past a few moves per item,
// or an item that has to pass a long run, they came by kind (all code spans,
// then all emphasis): their starts lie close together over the paragraph,
// and are counted into place rather than compared. The first of a second kind
// tells so at once, where the next few would spend every move allowed.
template <class T, class Allocator, class Start>
void sortByStart(std::vector<T, Allocator>& items, Start start)
{
    const auto before = [&](const T& a, const T& b) { return start(a) < start(b); };
    const auto inOrder = std::is_sorted_until(items.begin(), items.end(), before);
    if (inOrder == items.end())
        return;
    // A short one is passed in place: a merge takes a buffer.
    constexpr std::ptrdiff_t longRun = 64;
    const bool merged = inOrder - items.begin() > longRun;
    const auto placedFrom = merged ? inOrder : items.begin();
    std::size_t moves = 8 * std::size_t(items.end() - placedFrom);
    for (auto next = placedFrom; next != items.end(); ++next) {
        T item = std::move(*next);
        auto place = next;
        for (; place != placedFrom && moves > 0 && start(item) < start(*std::prev(place)); --place, --moves)
            *place = std::move(*std::prev(place));
        *place = std::move(item);
        if (next - place > longRun)
            moves = 0;
        if (moves == 0)
            break;
    }
    if (moves > 0) {
        if (merged)
            std::inplace_merge(items.begin(), inOrder, items.end(), before);
        return;
    }
    const auto [lowest, highest] = std::minmax_element(items.begin(), items.end(), before);
    const qsizetype first = start(*lowest);
    const auto span = std::size_t(start(*highest) - first) + 1;
    if (span > 4 * items.size() + 64) {
        std::stable_sort(items.begin(), items.end(), before);
        return;
    }
    std::vector<std::size_t, plat::LargeArrayAllocator<std::size_t>> places(span + 1, 0);
    for (const T& item : items)
        ++places[std::size_t(start(item) - first) + 1];
    for (std::size_t i = 1; i < places.size(); ++i)
        places[i] += places[i - 1];
    std::vector<T, Allocator> sorted(items.size());
    for (T& item : items)
        sorted[places[std::size_t(start(item) - first)]++] = std::move(item);
    items = std::move(sorted);
}

} // namespace ZQStartSort
