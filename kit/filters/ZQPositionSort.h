#pragma once
// Ordering a batch of inline tags by where they stand in the text. No two tags
// of a batch share a position, and a batch mostly covers its stretch densely (a
// paragraph of emphasis holds a tag every few characters): there each tag is
// placed by its position in linear time instead of being compared.

#include "platform/text/LargeArrayAllocator.h"

#include <QtGlobal>

#include <algorithm>
#include <vector>

// Sorts items ascending by position(item), as std::sort with that key would.
template <class T, class Allocator, class Position>
void sortByPosition(std::vector<T, Allocator>& items, Position position)
{
    const auto before = [&](const T& a, const T& b) { return position(a) < position(b); };
    // Tags that do not nest come in text order already: one pass tells.
    if (std::is_sorted(items.begin(), items.end(), before))
        return;
    // Below this many a comparison sort costs less than the places.
    constexpr std::size_t kPlaced = 64;
    if (items.size() < kPlaced) {
        std::sort(items.begin(), items.end(), before);
        return;
    }
    const auto [lowest, highest] = std::minmax_element(items.begin(), items.end(), before);
    const qsizetype first = position(*lowest);
    const qsizetype stretch = position(*highest) - first + 1;
    if (stretch > 4 * qsizetype(items.size())) {
        std::sort(items.begin(), items.end(), before);
        return;
    }
    std::vector<qint32, plat::LargeArrayAllocator<qint32>> places(std::size_t(stretch), -1);
    for (std::size_t k = 0; k < items.size(); ++k) {
        qint32& slot = places[std::size_t(position(items[k]) - first)];
        if (slot >= 0) { // two at one position: left to the comparison sort
            std::sort(items.begin(), items.end(), before);
            return;
        }
        slot = qint32(k);
    }
    std::vector<T, Allocator> sorted;
    sorted.reserve(items.size());
    for (const qint32 slot : places) {
        if (slot >= 0)
            sorted.push_back(std::move(items[std::size_t(slot)]));
    }
    items = std::move(sorted);
}
