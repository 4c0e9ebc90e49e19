/*
 * Builds and copies the records of inline markup: a tag holds the range of one delimiter, a marker
 * spans from its start tag to its end tag, and a border places a marker between two positions.
 * Copying goes down that chain, so a copied border gets its own marker and that marker its own
 * tags. A marker also gathers absolute ranges, the first of them held without a vector.
 */
#include "kit/model/ZQInlineMarker.h"

#include "kit/foundation/ZSTreeArena.h"

std::shared_ptr<ZQInlineMarkerTag> ZQInlineMarkerTag::tagWithRange(plat::Range range, bool isOpenTag,
                                                                   char16_t delimiter, bool forImageAlt)
{
    auto tag = std::make_shared<ZQInlineMarkerTag>();
    tag->m_markerRange = range;
    tag->m_openTag = isOpenTag;
    tag->m_delimiter = delimiter;
    tag->m_isForImageAlt = forImageAlt;
    return tag;
}

plat::ObjectPtr ZQInlineMarkerTag::copy() const
{
    return tagWithRange(m_markerRange, m_openTag, m_delimiter, m_isForImageAlt);
}

// A copy gets its own Values, so changing one side leaves the other alone; null stays null.
ZQInlineMarker::OwnValues::OwnValues(const OwnValues& other)
    : held(other.held ? ZSTreeArena::make<Values>(*other.held) : nullptr)
{
}

ZQInlineMarker::OwnValues& ZQInlineMarker::OwnValues::operator=(const OwnValues& other)
{
    if (this != &other)
        held = other.held ? ZSTreeArena::make<Values>(*other.held) : nullptr;
    return *this;
}

// Creates the Values on the first call, so even a caller that only reads makes them exist.
ZQInlineMarker::Values& ZQInlineMarker::values()
{
    if (!m_values.held)
        m_values.held = ZSTreeArena::make<Values>();
    return *m_values.held;
}

// Both tags must be non-null, and the end tag must not begin before the start tag ends, or the
// body length falls below zero. With tags at 4 and 10, each 2 long, the marker range is 4 with
// length 8 and the body range 6 with length 4.
std::shared_ptr<ZQInlineMarker> ZQInlineMarker::initBaseInlineMarkerWithStartTag(
    std::shared_ptr<ZQInlineMarkerTag> startTag, std::shared_ptr<ZQInlineMarkerTag> endTag)
{
    auto marker = std::make_shared<ZQInlineMarker>();
    const plat::Range start = startTag->markerRange();
    const plat::Range end = endTag->markerRange();
    marker->m_delimiter = startTag->delimiter();
    marker->m_markerRange = plat::Range(start.location, end.end() - start.location);
    marker->m_bodyRange = plat::Range(start.end(), end.location - start.end());
    marker->m_nodeType = 28;
    marker->m_startTag = std::move(startTag);
    marker->m_endTag = std::move(endTag);
    return marker;
}

// Carries over body range, node type, delimiter and tags; marker range, absolute ranges and own
// values are not copied.
plat::ObjectPtr ZQInlineMarker::copy() const
{
    // In the conversion's arena, as the markers it is copied from: a long
    // paragraph's styles are cut into a piece per crossing, each a copy.
    auto marker = ZSTreeArena::make<ZQInlineMarker>();
    marker->m_bodyRange = m_bodyRange;
    marker->m_nodeType = m_nodeType;
    marker->m_delimiter = m_delimiter;
    if (m_startTag)
        marker->m_startTag = plat::objectCast<ZQInlineMarkerTag>(m_startTag->copy());
    if (m_endTag)
        marker->m_endTag = plat::objectCast<ZQInlineMarkerTag>(m_endTag->copy());
    return marker;
}

void ZQInlineMarker::addMarkerAbsoluteRange(plat::Range range)
{
    if (m_markerAbsoluteRanges.empty()) {
        if (!m_hasOnlyAbsoluteRange) {
            m_onlyAbsoluteRange = range;
            m_hasOnlyAbsoluteRange = true;
            return;
        }
        // The second range moves the first into the vector ahead of it, which keeps the order of
        // adding.
        m_markerAbsoluteRanges.reserve(4);
        m_markerAbsoluteRanges.push_back(m_onlyAbsoluteRange);
        m_hasOnlyAbsoluteRange = false;
    }
    m_markerAbsoluteRanges.push_back(range);
}

// The span points into this marker, so use it before the next add or set.
std::span<const plat::Range> ZQInlineMarker::markerAbsoluteRanges() const
{
    if (m_hasOnlyAbsoluteRange)
        return {&m_onlyAbsoluteRange, 1};
    return m_markerAbsoluteRanges;
}

void ZQInlineMarker::setMarkerAbsoluteRanges(std::vector<plat::Range> v)
{
    m_markerAbsoluteRanges = std::move(v);
    m_hasOnlyAbsoluteRange = false;
}

std::shared_ptr<ZQInlineMarkerBorder> ZQInlineMarkerBorder::initBorderWithMarker(std::shared_ptr<ZQInlineMarker> marker,
                                                                                 qint64 pos1, qint64 pos2,
                                                                                 bool isOpenTag, qint64 keyIndex)
{
    auto border = std::make_shared<ZQInlineMarkerBorder>();
    border->m_marker = std::move(marker);
    // The key index comes before the open flag here, unlike in the parameter list.
    border->m_place = {pos1, pos2, keyIndex, isOpenTag};
    return border;
}

plat::ObjectPtr ZQInlineMarkerBorder::copy() const
{
    const auto& own = marker();
    auto copied = own ? plat::objectCast<ZQInlineMarker>(own->copy()) : nullptr;
    return initBorderWithMarker(copied, m_place.pos1, m_place.pos2, m_place.openTag, m_place.keyIndex);
}
