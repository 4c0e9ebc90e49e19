/*
 * Packs a run's character styles into a bit mask, and maps positions in a line whose tabs were
 * expanded to several columns back to the line where each tab is one character. Tab ranges are
 * given in expanded columns, and must be ascending and not overlap, since the loops stop early and
 * the lookups are binary searches. Callers with many positions on one line build the running
 * shifts once with tabExpansionShifts and pass them, with the same tab ranges, to the overloads
 * that take them.
 */
#include "kit/model/ZQRenderUtil.h"

#include "kit/model/ZQAttributeNames.h"
#include "platform/text/Font.h"

#include <algorithm>

// Bits: 1 bold, 2 italic, 4 strikethrough, 8 underline. Italic comes from the font or from
// FilterItalic alone, so a run without a font can still be italic; bold needs a font.
unsigned ZQRenderUtil::writtenStyles(const plat::Attributes& attributes)
{
    const auto font = attributes.value(plat::FontAttribute).toObject<plat::Font>();
    const bool italic = (font && font->isItalic()) || !attributes.value(ZQAttr::FilterItalic).isNull();
    return (font && font->isBold() ? 1u : 0u) | (italic ? 2u : 0u)
        | (attributes.value(plat::StrikethroughAttribute).isNull() ? 0u : 4u)
        | (attributes.value(plat::UnderlineAttribute).isNull() ? 0u : 8u);
}

bool ZQRenderUtil::isBareRawHtml(const plat::Attributes& attributes)
{
    return attributes.contains(ZQAttr::HtmlTag) && writtenStyles(attributes) == 0;
}

// With a tab at 2 of length 4, location 4 falls inside it and gives 2, the tab itself; location 6
// lies past it and gives 6 - 3 = 3.
qsizetype ZQRenderUtil::locationBeforeTabExpansion(qsizetype location, const std::vector<plat::Range>& lineTabRanges)
{
    qsizetype shift = 0;
    for (const plat::Range& tab : lineTabRanges) {
        if (tab.location >= location)
            break;
        shift += tab.contains(location) ? location - tab.location : tab.length - 1;
    }
    return location - shift;
}

namespace {

// The range mapped back from tab first on, startShift holding what the tabs
// before it added.
plat::Range rangeBeforeTabExpansionFrom(plat::Range range, const std::vector<plat::Range>& lineTabRanges,
                                        std::size_t first, qsizetype startShift)
{
    // The range's last column, inclusive: a tab starting there has just one column in the range,
    // so it shortens nothing.
    const qsizetype last = range.location + range.length - 1;
    qsizetype lengthShift = 0;
    for (std::size_t k = first; k < lineTabRanges.size(); ++k) {
        const plat::Range& tab = lineTabRanges[k];
        const qsizetype t = tab.location;
        const qsizetype n = tab.length;
        if (t >= last)
            break;
        if (t < range.location)
            startShift += tab.contains(range.location) ? range.location - t : n - 1;
        const qsizetype e = std::min(t + n - 1, last);
        // Columns of one tab inside the range count as one character. With a tab at 2 of length 4,
        // range (4, 4) has startShift 2 and e = 5, so lengthShift is 1 and the result is (2, 3).
        if (range.location < e) {
            if (t < range.location)
                lengthShift += e - range.location;
            else if (tab.contains(last))
                lengthShift += last - t;
            else
                lengthShift += n - 1;
        }
    }
    return plat::Range(range.location - startShift, range.length - lengthShift);
}

} // namespace

plat::Range ZQRenderUtil::rangeBeforeTabExpansion(plat::Range range, const std::vector<plat::Range>& lineTabRanges)
{
    if (lineTabRanges.empty() || range.location + range.length == 0)
        return range;
    return rangeBeforeTabExpansionFrom(range, lineTabRanges, 0, 0);
}

// Entry k is what the first k tabs added: lengths 4 and 3 give {0, 3, 5}. The extra last entry
// serves positions after the final tab.
std::vector<qsizetype> ZQRenderUtil::tabExpansionShifts(const std::vector<plat::Range>& lineTabRanges)
{
    std::vector<qsizetype> shifts{0};
    shifts.reserve(lineTabRanges.size() + 1);
    for (const plat::Range& tab : lineTabRanges)
        shifts.push_back(shifts.back() + tab.length - 1);
    return shifts;
}

qsizetype ZQRenderUtil::locationBeforeTabExpansion(qsizetype location, const std::vector<plat::Range>& lineTabRanges,
                                                   const std::vector<qsizetype>& shiftBefore)
{
    // The tabs starting before location: all but the last of them lie wholly before it.
    const auto after = std::lower_bound(lineTabRanges.begin(), lineTabRanges.end(), location,
                                        [](const plat::Range& tab, qsizetype at) { return tab.location < at; });
    const std::size_t k = std::size_t(after - lineTabRanges.begin());
    // Only the nearest tab starting before location can contain it. With tabs (2, 4) and (7, 3),
    // location 8 gives 8 - (3 + 1) = 4.
    if (k > 0 && lineTabRanges[k - 1].contains(location))
        return location - (shiftBefore[k - 1] + location - lineTabRanges[k - 1].location);
    return location - shiftBefore[k];
}

plat::Range ZQRenderUtil::rangeBeforeTabExpansion(plat::Range range, const std::vector<plat::Range>& lineTabRanges,
                                                  const std::vector<qsizetype>& shiftBefore)
{
    if (lineTabRanges.empty() || range.location + range.length == 0)
        return range;
    // Tabs ending at or before the range's start only move it by their extra columns.
    const auto first = std::lower_bound(lineTabRanges.begin(), lineTabRanges.end(), range.location,
                                        [](const plat::Range& tab, qsizetype at) { return tab.end() <= at; });
    const std::size_t k = std::size_t(first - lineTabRanges.begin());
    // The skipped tabs have no column in the range, so they affect its start but not its length.
    return rangeBeforeTabExpansionFrom(range, lineTabRanges, k, shiftBefore[k]);
}
