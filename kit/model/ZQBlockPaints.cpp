#include "kit/model/ZQBlockPaints.h"

#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQStartSort.h"

#include <algorithm>
#include <limits>

ZQBlockPaints::ZQBlockPaints(plat::MutableAttributedString& markup) : m_markup(markup) {}

ZQBlockPaints* ZQBlockPaints::gatheringFor(ZQRenderContext& context, const plat::MutableAttributedString& markup)
{
    ZQBlockPaints* paints = context.blockPaints();
    return paints && &paints->m_markup == &markup ? paints : nullptr;
}

void ZQBlockPaints::merge(const plat::Attributes& attributes, plat::Range range, plat::Range marker,
                          const plat::ColorPtr& markerColour)
{
    if (marker.length <= 0 && range.length <= 0)
        return;
    const qsizetype start = marker.length > 0 ? std::min(range.location, marker.location) : range.location;
    const qsizetype end = marker.length > 0 ? std::max(range.end(), marker.end()) : range.end();
    add({attributes, range, marker, markerColour, plat::Range(start, end - start), false, nullptr, nullptr, nullptr});
}

void ZQBlockPaints::mergeMarked(const plat::Attributes& attributes, plat::Range range, const QString& name,
                                const std::shared_ptr<const plat::Value>& mark)
{
    if (range.length <= 0 || !mark)
        return;
    add({attributes, range, plat::Range(range.location, 0), nullptr, range, false, nullptr, &name, mark});
}

void ZQBlockPaints::replace(const plat::Attributes& attributes, plat::Range range)
{
    if (range.length > 0)
        add({attributes, range, plat::Range(range.location, 0), nullptr, range, true, nullptr, nullptr, nullptr});
}

void ZQBlockPaints::sweep(ZQHighlighter::Paints paints)
{
    // Spans side by side, none over another (an emphasis's markers and
    // body), each meet only the text's own runs: plain merges, without the
    // sweep's bookkeeping for nested spans. Paints that change nothing
    // (escapes inside a body) leave first.
    qsizetype total = 0;
    qsizetype start = std::numeric_limits<qsizetype>::max();
    qsizetype end = 0;
    for (const ZQHighlighter::Paint& paint : paints) {
        if (paint.range.length <= 0)
            continue;
        total += paint.range.length;
        start = std::min(start, paint.range.location);
        end = std::max(end, paint.range.end());
    }
    // Spans longer together than the stretch they lie in overlap. A few
    // paints inside others (escapes inside bodies) may change nothing and
    // leave; many mean spans nested in spans, written by the sweep.
    const auto addSweep = [&](std::shared_ptr<ZQInlineSweep> spans) {
        if (spans->size() == 0)
            return;
        const plat::Range whole = spans->range();
        add({{}, whole, plat::Range(whole.location, 0), nullptr, whole, false, std::move(spans), nullptr, nullptr});
    };
    const qsizetype overlap = total - (end - start);
    if (overlap > (end - start) / 2) {
        addSweep(std::make_shared<ZQInlineSweep>(std::move(paints)));
        return;
    }
    // By start, so that they are gathered in the text's order: a span's
    // paints come after those of the spans inside it.
    ZQInlineSweep::PaintOrder& order = m_sweepOrder;
    order.clear();
    for (std::size_t i = 0; i < paints.size(); ++i) {
        if (paints[i].range.length > 0)
            order.emplace_back(paints[i].range, i);
    }
    ZQStartSort::sortByStart(order, [](const auto& item) { return item.first.location; });
    const bool apart = overlap > 0 ? ZQInlineSweep::dropHidden(paints, order)
                                   : std::adjacent_find(order.begin(), order.end(), [](const auto& a, const auto& b) {
                                         return a.first.end() > b.first.location;
                                     }) == order.end();
    if (apart) {
        // The paints are the sweep's own: their dictionaries and pairs move over.
        // After every paint gathered, with no marker held, they are gathered
        // where they go, in turn: a long paragraph's one per character are
        // not each asked where they lie.
        const bool inTurn = m_held.empty() && m_starts.empty()
            && (m_paints.empty() || order.front().first.location >= m_end);
        for (const auto& [range, index] : order) {
            ZQHighlighter::Paint& paint = paints[index];
            if (!inTurn) {
                add({std::move(paint.attributes), range, plat::Range(0, 0), nullptr, range, false, nullptr, nullptr,
                     nullptr, std::move(paint.paired)});
                continue;
            }
            if (m_paints.size() >= GatheredAtMost)
                write();
            // Made in place: a paint of the paragraph is one of thousands.
            Paint& gathered = m_paints.emplace_back();
            gathered.attributes = std::move(paint.attributes);
            gathered.range = range;
            gathered.whole = range;
            gathered.paired = std::move(paint.paired);
            m_end = range.end();
        }
        order.clear();
        return;
    }
    auto spans = std::make_shared<ZQInlineSweep>(std::move(paints), order);
    order.clear();
    addSweep(std::move(spans));
}

void ZQBlockPaints::mergeInTurn(std::vector<plat::Attributes> styles,
                                std::vector<std::pair<plat::Range, std::size_t>> markers)
{
    // Every paint asks each list held: past a few lists (quotes inside
    // items inside quotes), markers go in at once.
    constexpr std::size_t mostHeld = 4;
    bool inOrder = m_held.size() < mostHeld;
    for (std::size_t i = 1; inOrder && i < markers.size(); ++i)
        inOrder = markers[i - 1].first.end() <= markers[i].first.location;
    if (!inOrder) {
        for (const auto& [range, style] : markers)
            merge(styles[style], range);
        return;
    }
    if (!markers.empty())
        m_held.push_back({std::move(styles), std::move(markers), 0});
}

void ZQBlockPaints::takeHeldBefore(qsizetype end)
{
    // The lists' markers in the text's order, so that the markers of a quote
    // and of the items inside it are gathered, and written, in one pass.
    for (;;) {
        Held* first = nullptr;
        for (Held& held : m_held) {
            const qsizetype at = held.markers[held.next].first.location;
            if (at < end && (!first || at < first->markers[first->next].first.location))
                first = &held;
        }
        if (!first)
            break;
        const auto& [range, style] = first->markers[first->next];
        if (range.length > 0) {
            // Made in place: a long list holds one marker per line.
            Paint& paint = gatheredAt(range);
            paint.attributes = first->styles[style];
            paint.range = range;
            paint.whole = range;
        }
        if (++first->next == first->markers.size())
            m_held.erase(m_held.begin() + (first - m_held.data()));
    }
}

void ZQBlockPaints::add(Paint paint)
{
    if (!m_held.empty())
        takeHeldBefore(paint.whole.end());
    gather(std::move(paint));
}

void ZQBlockPaints::gather(Paint&& paint)
{
    gatheredAt(paint.whole) = std::move(paint);
}

ZQBlockPaints::Paint& ZQBlockPaints::gatheredAt(plat::Range whole)
{
    if (m_paints.size() >= GatheredAtMost)
        write();
    // Blocks mostly come in the page's order: the paints are looked up by
    // where they start only once one comes before another.
    if (!m_paints.empty() && whole.location < m_end) {
        if (m_starts.empty()) {
            for (std::size_t i = 0; i < m_paints.size(); ++i)
                m_starts.emplace_back(m_paints[i].whole.location, i);
        }
        const auto after = std::lower_bound(m_starts.begin(), m_starts.end(), whole.location,
                                            [](const auto& start, qsizetype at) { return start.first < at; });
        const bool overlapsAfter = after != m_starts.end() && after->first < whole.end();
        const bool overlapsBefore
            = after != m_starts.begin() && m_paints[std::prev(after)->second].whole.end() > whole.location;
        // A paint far before the last ones would move all their starts: the
        // gathered paints are written first instead, which they may be at any time.
        constexpr std::ptrdiff_t farBack = 64;
        if (overlapsAfter || overlapsBefore || m_starts.end() - after > farBack)
            write();
        else
            m_starts.emplace(after, whole.location, m_paints.size());
    } else if (!m_starts.empty()) {
        m_starts.emplace_back(whole.location, m_paints.size());
    }
    m_end = m_paints.empty() ? whole.end() : std::max(m_end, whole.end());
    return m_paints.emplace_back();
}

[[gnu::always_inline]] inline bool ZQBlockPaints::paintsAsShared(const Paint& paint, const plat::Attributes& run,
                                                                 qsizetype at, bool inHeading) const
{
    if (paint.replaces || inHeading || !paint.range.contains(at) || (paint.tint && paint.marker.contains(at)))
        return false;
    const void* const painting = paint.attributes.tableIdentity();
    const void* const over = run.tableIdentity();
    return std::any_of(m_shared.begin(), m_shared.end(), [&](const Shared& shared) {
        return painting == shared.paint.tableIdentity() && over == shared.over.tableIdentity();
    });
}

const plat::Attributes& ZQBlockPaints::painted(const Paint& paint, const plat::Attributes& run, qsizetype at,
                                               bool inHeading)
{
    if (paint.replaces)
        return paint.attributes;
    const bool inRange = paint.range.contains(at);
    const bool inMarker = paint.tint && paint.marker.contains(at);
    if (!inRange && !inMarker)
        return run;
    // The plain stretch of a paint found among m_shared was answered by paintsAsShared().
    const void* painting = inRange ? paint.attributes.tableIdentity() : nullptr;
    const bool plain = inRange && !inMarker && !inHeading;
    const plat::ColorPtr& tint = inMarker ? paint.tint : nullptr;
    for (const Made& made : m_made) {
        if (made.run.tableIdentity() == run.tableIdentity() && made.paint.tableIdentity() == painting
            && made.inHeading == inHeading && made.tint == tint)
            return made.piece;
    }
    // A paint that makes itself of the run is shared as it is: a paragraph's
    // markers each have a dictionary of their own, and a piece remembered per
    // marker would only push out the pieces that do come again. A marker
    // inside the paint's range (a heading's) starts from what the paint makes
    // of the run, asked as for the plain stretch after it.
    const bool itself = inRange && !inHeading && makesItself(run, paint.attributes);
    if (plain && itself) {
        // Held anew only when another: a row of blocks paints over one run's dictionary.
        Shared& shared = m_shared[m_sharedNext];
        m_sharedNext = (m_sharedNext + 1) % m_shared.size();
        if (paint.attributes.tableIdentity() != shared.paint.tableIdentity())
            shared.paint = paint.attributes;
        if (run.tableIdentity() != shared.over.tableIdentity())
            shared.over = run;
        return paint.attributes;
    }
    const auto merged = [&] {
        if (itself)
            return paint.attributes;
        return ZQHighlighter::sharedHighlighter().mergedRun(run, paint.attributes, inHeading);
    };
    Made made{run, inRange ? paint.attributes : plat::Attributes(), inHeading, tint, inRange ? merged() : run};
    if (inMarker)
        made.piece.set(plat::ForegroundColorAttribute, plat::Value(tint));
    constexpr std::size_t kept = 8;
    Made* slot = nullptr;
    if (m_made.size() < kept) {
        slot = &m_made.emplace_back();
    } else {
        slot = &m_made[m_madeNext];
        m_madeNext = (m_madeNext + 1) % kept;
    }
    *slot = std::move(made);
    return slot->piece;
}

const plat::Attributes& ZQBlockPaints::marked(const Paint& paint, const plat::Attributes& piece)
{
    // Merging is the same for any value of the mark, which no other entry
    // depends on: the piece made of the shared dictionary takes it after.
    if (piece.tableIdentity() != m_markedFrom.tableIdentity()
        || (paint.markName != m_markedName && (!m_markedName || *paint.markName != *m_markedName))
        || (paint.mark != m_mark && (!m_mark || !(*paint.mark == *m_mark))) || m_markedPiece.isEmpty()) {
        m_markedFrom = piece;
        m_markedName = paint.markName;
        m_mark = paint.mark;
        m_markedPiece = piece;
        m_markedPiece.set(*paint.markName, *paint.mark);
    }
    return m_markedPiece;
}

bool ZQBlockPaints::makesItself(const plat::Attributes& run, const plat::Attributes& paint)
{
    // The same name strings in the same order, and the same font object.
    const auto sameLayout = [](const plat::Attributes& a, const plat::Attributes& b) {
        if (a.size() != b.size())
            return false;
        const plat::Attributes::Iterator aEnd = a.end();
        for (auto x = a.begin(), y = b.begin(); x != aEnd; ++x, ++y) {
            const qsizetype size = x->first.size();
            if (x->first.constData() != y->first.constData() || size != y->first.size())
                return false;
            if (size == plat::FontAttribute.size() && x->first == plat::FontAttribute) {
                const auto* xFont = std::get_if<plat::ObjectPtr>(&x->second.storage());
                const auto* yFont = std::get_if<plat::ObjectPtr>(&y->second.storage());
                if ((xFont ? xFont->get() : nullptr) != (yFont ? yFont->get() : nullptr))
                    return false;
            }
        }
        return true;
    };
    const auto answers = [&](const plat::Attributes& askedRun, const plat::Attributes& askedPaint) {
        return run.tableIdentity() == askedRun.tableIdentity()
            && (paint.tableIdentity() == askedPaint.tableIdentity() || sameLayout(paint, askedPaint));
    };
    // A row of blocks paints the very same dictionary: its layout is its own.
    if (m_asked && answers(m_askedRun, m_askedPaint))
        return m_askedAnswer;
    // The pair before and the last change places: moved, not counted copies.
    std::swap(m_askedRun, m_askedBeforeRun);
    std::swap(m_askedPaint, m_askedBeforePaint);
    std::swap(m_asked, m_askedBefore);
    std::swap(m_askedAnswer, m_askedBeforeAnswer);
    if (!m_asked || !answers(m_askedRun, m_askedPaint)) {
        m_askedAnswer = ZQHighlighter::mergeMakesPaint(run, paint, false);
        m_askedRun = run;
        m_askedPaint = paint;
        m_asked = true;
    }
    return m_askedAnswer;
}

void ZQBlockPaints::flush()
{
    takeHeldBefore(std::numeric_limits<qsizetype>::max());
    write();
}

void ZQBlockPaints::write()
{
    // Paints a few characters apart are written as one stretch, the runs
    // between them as they are.
    constexpr qsizetype joinedGap = 64;
    std::vector<const Paint*>& order = m_order;
    order.clear();
    if (m_starts.empty()) {
        for (const Paint& paint : m_paints)
            order.push_back(&paint);
    } else {
        for (const auto& [start, index] : m_starts)
            order.push_back(&m_paints[index]);
    }
    std::vector<plat::AttributeRun>& runs = m_runs;
    for (auto first = order.begin(); first != order.end();) {
        auto stop = std::next(first);
        qsizetype end = (*first)->whole.end();
        for (; stop != order.end() && (*stop)->whole.location <= end + joinedGap; ++stop)
            end = (*stop)->whole.end();
        const plat::Range stretch((*first)->whole.location, end - (*first)->whole.location);
        runs.clear();
        auto current = first;
        bool started = false; // the current paint's range is reached
        bool inHeading = false;
        m_markup.readRuns(stretch, [&](const plat::Attributes& run, plat::Range stretchRun) {
            for (qsizetype at = stretchRun.location; at < stretchRun.end();) {
                while (current != stop && (*current)->whole.end() <= at) {
                    // A paragraph's sweep is done: the next one takes its buffers.
                    if (started && (*current)->spans)
                        (*current)->spans->end();
                    ++current;
                    started = false;
                }
                qsizetype pieceEnd = stretchRun.end();
                if (current == stop || at < (*current)->whole.location) {
                    if (current != stop)
                        pieceEnd = std::min(pieceEnd, (*current)->whole.location);
                    runs.push_back({pieceEnd - at, run});
                    at = pieceEnd;
                    continue;
                }
                const Paint& paint = **current;
                if (paint.spans) {
                    if (!started)
                        paint.spans->begin(0, paint.spans->size() - 1);
                    started = true;
                    pieceEnd = std::min(pieceEnd, paint.whole.end());
                    paint.spans->feed(run, plat::Range(at, pieceEnd - at), runs);
                    at = pieceEnd;
                    continue;
                }
                const auto cut = [&](qsizetype position) {
                    if (position > at && position < pieceEnd)
                        pieceEnd = position;
                };
                cut(paint.range.location);
                cut(paint.range.end());
                // Most paints have no marker of their own: its place cuts nothing.
                if (paint.marker.length > 0) {
                    cut(paint.marker.location);
                    cut(paint.marker.end());
                }
                cut(paint.whole.end());
                // A heading keeps its colour: whether the paint lands on one is read where its range starts.
                if (!started && paint.range.contains(at)) {
                    // Most runs' names tell at once that they hold none.
                    static const quint64 headingBit = plat::Attributes::nameBit(ZQAttr::FilterHeading);
                    inHeading = (run.nameMask() & headingBit) && !run.value(ZQAttr::FilterHeading).isNull();
                    started = true;
                }
                const plat::Attributes& piece
                    = paintsAsShared(paint, run, at, inHeading) ? paint.attributes : painted(paint, run, at, inHeading);
                if (paint.markName && paint.range.contains(at)) {
                    runs.push_back({pieceEnd - at, marked(paint, piece)});
                } else if (paint.paired && paint.range.contains(at)) {
                    runs.push_back({pieceEnd - at, piece.with(ZQAttr::Paired, plat::Value(paint.paired))});
                } else {
                    runs.push_back({pieceEnd - at, piece});
                }
                at = pieceEnd;
            }
        });
        if (current != stop && started && (*current)->spans)
            (*current)->spans->end();
        m_markup.takeAttributeRuns(stretch, runs);
        first = stop;
    }
    // Handed back empty: the buffers must not keep the dictionaries alive.
    runs.clear();
    order.clear();
    m_paints.clear();
    m_starts.clear();
}
