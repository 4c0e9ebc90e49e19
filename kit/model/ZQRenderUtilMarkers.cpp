/*
 * Translates positions in a block's joined text, where its pieces stand end to end, into positions
 * in the whole text, where gaps may lie between them. A PieceMap takes the pieces once; a lookup
 * finds the piece by its cumulative end and remembers it, so even map changes the object. The
 * marker conversion sends tags through map and marker ranges through split.
 */
#include "kit/model/ZQRenderUtil.h"

#include "kit/model/ZQInlineMarker.h"

#include <algorithm>
#include <limits>

ZQRenderUtil::PieceMap::PieceMap(std::span<const plat::Range> contentRanges, qsizetype start)
    : m_pieces(contentRanges.begin(), contentRanges.end())
{
    // Without pieces, one of practically endless length begins at start, so mapping just adds
    // start; half the maximum leaves room for that sum.
    if (m_pieces.empty())
        m_pieces.push_back(plat::Range(start, std::numeric_limits<qsizetype>::max() / 2));
    m_ends.reserve(m_pieces.size());
    qsizetype total = 0;
    for (const plat::Range& piece : m_pieces)
        m_ends.push_back(total += piece.length);
}

std::size_t ZQRenderUtil::PieceMap::pieceOf(qsizetype position)
{
    // A paragraph of many lines has a piece per line, and its markers come
    // mostly in the text's order: the last one's piece and the next are
    // tried before a search.
    const auto count = std::size_t(m_pieces.size());
    if (count == 1)
        return 0;
    for (std::size_t k = m_last; k < std::min(m_last + 2, count); ++k) {
        // A position equal to a piece's end belongs to the next piece, and the last piece also
        // takes whatever lies past its end; the search below keeps the same two rules.
        if ((k == 0 || m_ends[k - 1] <= position) && (position < m_ends[k] || k + 1 == count))
            return m_last = k;
    }
    const auto it = std::upper_bound(m_ends.begin(), m_ends.end(), position);
    return m_last = std::min<std::size_t>(std::size_t(it - m_ends.begin()), count - 1);
}

qsizetype ZQRenderUtil::PieceMap::map(qsizetype position)
{
    const std::size_t k = pieceOf(position);
    // For pieces (10, 5) and (20, 4) the ends are 5 and 9: position 6 is in the second, which
    // begins at 9 - 4 = 5, giving 20 + 6 - 5 = 21.
    return m_pieces[k].location + position - (m_ends[k] - m_pieces[k].length);
}

void ZQRenderUtil::PieceMap::split(plat::Range range, std::vector<plat::Range>& ranges)
{
    const auto count = std::size_t(m_pieces.size());
    std::size_t k = pieceOf(range.location);
    qsizetype location = map(range.location);
    qsizetype remaining = range.length;
    for (;;) {
        // Within piece k, and on into the next pieces while they adjoin.
        qsizetype available = m_pieces[k].end() - location;
        while (remaining > available && k + 1 < count && m_pieces[k + 1].location == m_pieces[k].end()) {
            ++k;
            available += m_pieces[k].length;
        }
        if (remaining <= available || k + 1 >= count) {
            ranges.push_back(plat::Range(location, remaining));
            return;
        }
        // With pieces (10, 5) and (20, 4), the range (3, 4) yields (13, 2) here, then goes on at
        // 20 and yields (20, 2).
        ranges.push_back(plat::Range(location, available));
        remaining -= available;
        location = m_pieces[++k].location;
    }
}

void ZQRenderUtil::convertMarkerAbsoluteRanges(const std::vector<std::shared_ptr<ZQInlineMarker>>& markers,
                                               const std::vector<plat::Range>& contentRanges, qsizetype start)
{
    PieceMap pieces(contentRanges, start);
    convertMarkerAbsoluteRanges(markers, pieces);
}

void ZQRenderUtil::convertMarkerAbsoluteRanges(const std::vector<std::shared_ptr<ZQInlineMarker>>& markers,
                                               PieceMap& pieces)
{
    std::vector<plat::Range> ranges;
    for (const auto& marker : markers) {
        for (const auto& tag : {marker->startTag(), marker->endTag()}) {
            // The new position replaces the old one, so converting the same markers twice would
            // shift their tags twice.
            if (tag)
                tag->setMarkerRange(plat::Range(pieces.map(tag->markerRange().location), tag->markerRange().length));
        }
        ranges.clear();
        pieces.split(marker->markerRange(), ranges);
        for (const plat::Range& range : ranges)
            marker->addMarkerAbsoluteRange(range);
    }
}
