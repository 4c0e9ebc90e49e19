#include "kit/model/ZQInlineSweep.h"

#include "kit/foundation/Exs.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQStartSort.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <numeric>
#include <span>
#include <utility>

using plat::Attributes;
using plat::Value;

namespace {

// Of two paints' ends the later one, in a heap whose top ends soonest.
const auto later = [](const std::pair<qsizetype, std::size_t>& a, const std::pair<qsizetype, std::size_t>& b) {
    return a.first > b.first;
};

// Whether every name of run is one of paint's. Both hold their entries in
// name order: one walk over the two tells, not a search of paint per name.
bool namesWithin(const Attributes& run, const Attributes& paint)
{
    if ((run.nameMask() & ~paint.nameMask()) != 0)
        return false;
    Attributes::Iterator held = paint.begin();
    const Attributes::Iterator heldEnd = paint.end();
    for (const auto& entry : run) {
        const QString& name = entry.first;
        while (held != heldEnd && held->first.constData() != name.constData() && held->first != name)
            ++held;
        if (held == heldEnd)
            return false;
        ++held;
    }
    return true;
}

} // namespace

namespace {

// The working buffers the thread lends; empty while a sweep holds them.
template <class Working>
std::unique_ptr<Working>& spareWorking()
{
    thread_local std::unique_ptr<Working> spare;
    return spare;
}

} // namespace

const plat::FontPtr& ZQInlineSweep::FontAdder::adjusted(const plat::FontPtr& font, bool bold, bool italic)
{
    // Only fonts that change are kept: a kept one is answered without asking
    // the font whether it is bold or italic already. Nothing to add keeps any.
    if (!bold && !italic)
        return font;
    for (const Answer& answer : m_answers) {
        if (answer.from && answer.from == font && answer.bold == bold && answer.italic == italic)
            return answer.to;
    }
    if (!font || ((!bold || Exs::isBold(*font)) && (!italic || Exs::isItalic(*font))))
        return font;
    plat::FontPtr result = font;
    if (bold && !Exs::isBold(*result))
        result = Exs::toHaveBold(*result);
    if (italic && !Exs::isItalic(*result))
        result = Exs::toHaveItalic(*result);
    Answer& answer = m_answers[m_next];
    m_next = (m_next + 1) % m_answers.size();
    answer = {font, std::move(result), bold, italic};
    return answer.to;
}

bool ZQInlineSweep::resizes(const ZQHighlighter::Paints& paints)
{
    // Paints of one style share a dictionary: each is asked once in a row.
    // A marker's dictionary is its own: its mask of names, which writing it
    // works out anyway, mostly tells it holds none of the names.
    static const quint64 resizing = plat::Attributes::nameBit(ZQAttr::FilterHeading)
        | plat::Attributes::nameBit(ZQAttr::FilterCodeBlock) | plat::Attributes::nameBit(ZQAttr::IndentBlock);
    const ZQHighlighter::Paint* asked = nullptr;
    return std::any_of(paints.begin(), paints.end(), [&](const ZQHighlighter::Paint& paint) {
        if (asked && asked->attributes.tableIdentity() == paint.attributes.tableIdentity())
            return false;
        asked = &paint;
        return (paint.attributes.nameMask() & resizing) != 0
            && (paint.attributes.contains(ZQAttr::FilterHeading) || paint.attributes.contains(ZQAttr::FilterCodeBlock)
                || paint.attributes.contains(ZQAttr::IndentBlock));
    });
}

bool ZQInlineSweep::dropHidden(ZQHighlighter::Paints& paints,
                               PaintOrder& order)
{
    // Whether a paint of one dictionary hides one of another lying under it:
    // where both start together, and where it starts inside. A heading keeps
    // its colour, read where each paint starts: one starting inside may read
    // otherwise than the later one, so a colour it writes may show. A
    // paragraph's paints are of a few kinds: the last few answers are kept.
    struct Answer {
        const void* over = nullptr;
        const void* under = nullptr;
        bool atStart = false;
        bool inside = false;
    };
    std::array<Answer, 4> answers;
    std::size_t nextAnswer = 0;
    const auto answer = [&](const Attributes& over, const Attributes& under) -> const Answer& {
        for (const Answer& known : answers) {
            if (known.over == over.tableIdentity() && known.under == under.tableIdentity() && known.over)
                return known;
        }
        bool hidden = namesWithin(under, over);
        if (hidden) {
            const plat::FontPtr underFont = under.value(plat::FontAttribute).toObject<plat::Font>();
            const plat::FontPtr overFont = over.value(plat::FontAttribute).toObject<plat::Font>();
            if (underFont) {
                const bool bold = overFont && Exs::isBold(*overFont);
                const bool italic = overFont && Exs::isItalic(*overFont);
                hidden = (bold || !Exs::isBold(*underFont)) && (italic || !Exs::isItalic(*underFont));
            }
        }
        Answer& made = answers[nextAnswer];
        nextAnswer = (nextAnswer + 1) % answers.size();
        made = {over.tableIdentity(), under.tableIdentity(), hidden,
                hidden && !under.contains(plat::ForegroundColorAttribute)};
        return made;
    };
    // Of the paints kept so far, the one reaching furthest: the one a later
    // paint lies under, if any does.
    bool covering = false;
    std::pair<plat::Range, std::size_t> cover;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto [range, index] = order[i];
        bool hidden = false;
        if (!paints[index].paired) {
            // Made later and starting with it, so sorted after it.
            if (i + 1 < order.size()) {
                const auto& [nextRange, next] = order[i + 1];
                hidden = nextRange.location == range.location && nextRange.end() >= range.end() && next > index
                    && answer(paints[next].attributes, paints[index].attributes).atStart;
            }
            if (!hidden && covering && cover.first.end() >= range.end() && cover.second > index) {
                const Answer& known = answer(paints[cover.second].attributes, paints[index].attributes);
                hidden = cover.first.location == range.location ? known.atStart : known.inside;
            }
        }
        if (hidden) {
            paints[index].range.length = 0;
            continue;
        }
        if (covering && range.location < cover.first.end()) {
            // Nested: the sweep writes them, and the rest are left to it.
            order.erase(std::copy(order.begin() + std::ptrdiff_t(i), order.end(), order.begin() + std::ptrdiff_t(kept)),
                        order.end());
            return false;
        }
        order[kept++] = order[i];
        cover = {range, index};
        covering = true;
    }
    order.resize(kept);
    return true;
}

void ZQInlineSweep::takeOrder(PaintOrder& byStart)
{
    for (auto& [range, index] : byStart)
        index = m_byStart[index];
    m_byStart.resize(byStart.size());
    for (std::size_t k = 0; k < byStart.size(); ++k)
        m_byStart[k] = byStart[k].second;
}

ZQInlineSweep::ZQInlineSweep(ZQHighlighter::Paints paints) : ZQInlineSweep(std::move(paints), nullptr) {}

ZQInlineSweep::ZQInlineSweep(ZQHighlighter::Paints paints,
                             PaintOrder& byStart)
    : ZQInlineSweep(std::move(paints), &byStart)
{
}

ZQInlineSweep::ZQInlineSweep(ZQHighlighter::Paints paints,
                             PaintOrder* byStart)
    : m_paints(std::move(paints))
{
    if (byStart)
        m_byStart.resize(m_paints.size());
    m_swept.reserve(m_paints.size());
    // Held in place: the writes point at them.
    m_pairs.reserve(m_paints.size());
    m_writes.reserve(m_paints.size() * 3);
    // How the last few dictionaries read, entry by entry: the name's string
    // and its index in m_names (fontName for the font). A paragraph's paints
    // are of a few kinds, and a marker's dictionary, its own, is a copy of
    // its kind's holding the very same name strings: told by their
    // addresses, its names are not looked up again.
    constexpr std::size_t fontName = std::numeric_limits<std::size_t>::max();
    constexpr std::size_t noPair = std::numeric_limits<std::size_t>::max();
    struct ReadEntry {
        const QChar* data;
        qsizetype length;
        std::size_t name;
    };
    struct Layout {
        const void* table = nullptr; // the dictionary it was read from
        std::size_t begin = 0;       // in readEntries
        std::size_t size = 0;
        const plat::Font* font = nullptr;
        bool bold = false;
        bool italic = false;
        std::size_t group = 0;
        std::size_t groupInHeading = 0;
        // Where among its writes the pair's stand-in lies, if it holds one.
        std::size_t pairedAt = noPair;
        // The writes of a paint of this very table, and the table's own
        // value at the pair's place: the next paint of the table writes the
        // same values, copied rather than read again entry by entry.
        std::size_t writesFrom = 0;
        std::size_t writesCount = 0;
        const Value* pairValue = nullptr;
    };
    std::array<Layout, 4> layouts;
    // A paragraph's paints are of a handful of kinds naming a handful of
    // names: room for them at once, not grown a few entries at a time, and
    // the entries read on the stack, not allocated per paragraph.
    QVarLengthArray<ReadEntry, std::tuple_size_v<decltype(layouts)> * fewNames> readEntries;
    std::size_t layoutCount = 0;
    std::size_t layoutNext = 0;
    const auto readsAs = [&](const Layout& layout, const Attributes& attributes) {
        if (layout.size != attributes.size())
            return false;
        const ReadEntry* read = readEntries.data() + layout.begin;
        return std::all_of(attributes.begin(), attributes.end(), [&](const Attributes::Entry& entry) {
            const ReadEntry& same = *read++;
            return same.data == entry.first.constData() && same.length == entry.first.size();
        });
    };
    // A pair goes in place of its dictionary's stand-in: one without takes
    // the pair in a copy. The markers of a kind share a dictionary: the last
    // two found to hold one are not asked again.
    std::array<const void*, 2> holdingPair = {};
    for (ZQHighlighter::Paint& paint : m_paints) {
        if (paint.range.length <= 0)
            continue;
        if (paint.paired
            && (paint.attributes.isEmpty()
                || std::find(holdingPair.begin(), holdingPair.end(), paint.attributes.tableIdentity())
                    == holdingPair.end())) {
            if (paint.attributes.contains(ZQAttr::Paired)) {
                holdingPair = {paint.attributes.tableIdentity(), holdingPair[0]};
            } else {
                paint.attributes = std::move(paint).written();
                paint.paired.reset();
            }
        }
        // Where the paint lies among the swept, for an order taken by paint.
        if (!m_byStart.empty())
            m_byStart[std::size_t(&paint - m_paints.data())] = m_swept.size();
        SweptPaint& one = m_swept.emplace_back();
        one.attributes = &paint.attributes;
        one.range = paint.range;
        one.writesBegin = m_writes.size();
        // Mostly the very dictionary of a kind read before: all the layouts
        // are asked that before any is compared entry by entry.
        const auto layoutsEnd = layouts.begin() + std::ptrdiff_t(layoutCount);
        auto read = std::find_if(layouts.begin(), layoutsEnd, [&](const Layout& layout) {
            return layout.table == paint.attributes.tableIdentity();
        });
        if (read == layoutsEnd)
            read = std::find_if(layouts.begin(), layoutsEnd,
                                [&](const Layout& layout) { return readsAs(layout, paint.attributes); });
        if (read != layoutsEnd && read->table == paint.attributes.tableIdentity()) {
            one.group = read->group;
            one.groupInHeading = read->groupInHeading;
            one.font = read->font;
            one.bold = read->bold;
            one.italic = read->italic;
            for (std::size_t k = 0; k < read->writesCount; ++k) {
                const SweptWrite write = m_writes[read->writesFrom + k];
                m_writes.push_back(write);
            }
            one.writesEnd = m_writes.size();
            if (read->pairedAt < read->writesCount)
                m_writes[one.writesBegin + read->pairedAt].second = read->pairValue;
            takePair(one, paint, read->pairedAt);
            continue;
        }
        if (read != layoutsEnd) {
            one.group = read->group;
            one.groupInHeading = read->groupInHeading;
            const Value* pairValue = nullptr;
            const ReadEntry* entry = readEntries.data() + read->begin;
            for (const auto& [name, value] : paint.attributes) {
                const std::size_t index = (entry++)->name;
                if (index != fontName) {
                    if (index == m_pairedName)
                        pairValue = &value;
                    m_writes.emplace_back(index, &value);
                    continue;
                }
                // Mostly the kind's very font: told by its address, without a
                // reference taken and its type asked.
                const auto* object = std::get_if<plat::ObjectPtr>(&value.storage());
                if (read->font && object && object->get() == static_cast<const plat::Object*>(read->font)) {
                    one.font = read->font;
                    one.bold = read->bold;
                    one.italic = read->italic;
                    continue;
                }
                if (const plat::FontPtr font = value.toObject<plat::Font>()) {
                    one.font = font.get();
                    const bool same = font.get() == read->font;
                    one.bold = same ? read->bold : Exs::isBold(*font);
                    one.italic = same ? read->italic : Exs::isItalic(*font);
                }
            }
            one.writesEnd = m_writes.size();
            takePair(one, paint, read->pairedAt);
            if (one.pair && read->table != paint.attributes.tableIdentity()) {
                // Markers of another kind reading alike (strong ones as
                // emphasis ones) share their kind's dictionary: it is kept
                // too, so that their next is known by its table and not
                // compared again.
                Layout alias = *read;
                alias.table = paint.attributes.tableIdentity();
                alias.font = one.font;
                alias.bold = one.bold;
                alias.italic = one.italic;
                alias.writesFrom = one.writesBegin;
                alias.writesCount = one.writesEnd - one.writesBegin;
                alias.pairValue = pairValue;
                layouts[layoutNext] = alias;
                layoutNext = (layoutNext + 1) % layouts.size();
                layoutCount = std::min(layoutCount + 1, layouts.size());
            }
            continue;
        }
        Layout& layout = layouts[layoutNext];
        layoutNext = (layoutNext + 1) % layouts.size();
        layoutCount = std::min(layoutCount + 1, layouts.size());
        layout = Layout{};
        layout.table = paint.attributes.tableIdentity();
        layout.begin = std::size_t(readEntries.size());
        layout.size = paint.attributes.size();
        for (const auto& entry : paint.attributes) {
            // Named, not bound: the lambda below captures the name.
            const QString& name = entry.first;
            const Value& value = entry.second;
            if (name == plat::FontAttribute) {
                readEntries.push_back({name.constData(), name.size(), fontName});
                if (const plat::FontPtr font = value.toObject<plat::Font>()) {
                    one.font = font.get();
                    one.bold = Exs::isBold(*font);
                    one.italic = Exs::isItalic(*font);
                }
                continue;
            }
            // The paints of a paragraph name a handful of names, mostly the same strings.
            auto known = std::find_if(m_names.begin(), m_names.end(), [&](const QString& seen) {
                return seen.constData() == name.constData() || seen == name;
            });
            if (known == m_names.end()) {
                known = m_names.insert(m_names.end(), name);
                if (name == plat::ForegroundColorAttribute)
                    m_colourName = std::size_t(known - m_names.begin());
                else if (name == ZQAttr::Paired)
                    m_pairedName = std::size_t(known - m_names.begin());
            }
            readEntries.push_back({name.constData(), name.size(), std::size_t(known - m_names.begin())});
            if (std::size_t(known - m_names.begin()) == m_pairedName) {
                layout.pairedAt = m_writes.size() - one.writesBegin;
                layout.pairValue = &value;
            }
            m_writes.emplace_back(std::size_t(known - m_names.begin()), &value);
        }
        layout.font = one.font;
        layout.bold = one.bold;
        layout.italic = one.italic;
        one.writesEnd = m_writes.size();
        layout.writesFrom = one.writesBegin;
        layout.writesCount = one.writesEnd - one.writesBegin;
        one.group = groupOf(one.writesBegin, one.writesEnd, false);
        one.groupInHeading = groupOf(one.writesBegin, one.writesEnd, true);
        layout.group = one.group;
        layout.groupInHeading = one.groupInHeading;
        takePair(one, paint, layout.pairedAt);
    }
    m_inNameOrder.resize(m_names.size());
    std::iota(m_inNameOrder.begin(), m_inNameOrder.end(), std::size_t(0));
    std::sort(m_inNameOrder.begin(), m_inNameOrder.end(),
              [&](std::size_t a, std::size_t b) { return m_names[a] < m_names[b]; });
    m_fontAt = std::size_t(std::partition_point(m_inNameOrder.begin(), m_inNameOrder.end(),
                                                [&](std::size_t name) { return m_names[name] < plat::FontAttribute; })
                           - m_inNameOrder.begin());
    if (byStart)
        takeOrder(*byStart);
    else
        sortByStart();
}

void ZQInlineSweep::takePair(SweptPaint& swept, ZQHighlighter::Paint& paint, std::size_t pairedAt)
{
    if (!paint.paired)
        return;
    swept.pair = &m_pairs.emplace_back(std::move(paint.paired));
    if (pairedAt < swept.writesEnd - swept.writesBegin)
        m_writes[swept.writesBegin + pairedAt].second = swept.pair;
}

std::size_t ZQInlineSweep::groupOf(std::size_t writesBegin, std::size_t writesEnd, bool withoutColour)
{
    const auto kept = [&](std::size_t w) { return !withoutColour || m_writes[w].first != m_colourName; };
    for (std::size_t g = 0; g < std::size_t(m_groups.size()); ++g) {
        std::size_t k = m_groups[g].writesBegin;
        bool same = true;
        for (std::size_t w = writesBegin; w < writesEnd && same; ++w) {
            if (!kept(w))
                continue;
            same = k < m_groups[g].writesEnd && m_groupWrites[k].first == m_writes[w].first;
            ++k;
        }
        if (same && k == m_groups[g].writesEnd)
            return g;
    }
    Group made;
    made.writesBegin = std::size_t(m_groupWrites.size());
    for (std::size_t w = writesBegin; w < writesEnd; ++w) {
        if (kept(w))
            m_groupWrites.emplace_back(m_writes[w].first, w - writesBegin);
    }
    made.writesEnd = std::size_t(m_groupWrites.size());
    m_groups.push_back(made);
    return std::size_t(m_groups.size()) - 1;
}

void ZQInlineSweep::sortByStart()
{
    m_byStart.resize(m_swept.size());
    for (std::size_t i = 0; i < m_byStart.size(); ++i)
        m_byStart[i] = i;
    ZQStartSort::sortByStart(m_byStart, [&](std::size_t i) { return m_swept[i].range.location; });
}

ZQInlineSweep::~ZQInlineSweep()
{
    release();
}

plat::Range ZQInlineSweep::range() const
{
    if (m_byStart.empty())
        return plat::Range(0, 0);
    qsizetype end = 0;
    for (const SweptPaint& paint : m_swept)
        end = std::max(end, paint.range.end());
    const qsizetype start = rangeAt(0).location;
    return plat::Range(start, end - start);
}

void ZQInlineSweep::begin(std::size_t first, std::size_t last)
{
    m_next = first;
    m_last = last;
    if (!m_working) {
        m_working = std::move(spareWorking<Working>());
        if (!m_working)
            m_working = std::make_unique<Working>();
    }
    Working& work = *m_working;
    // The buffers keep their room: the names a sweep does not use stay empty.
    const auto groups = std::size_t(m_groups.size());
    if (work.open.size() < groups)
        work.open.resize(groups);
    for (std::vector<std::size_t>& heap : work.open)
        heap.clear();
    work.active.clear();
    work.isActive.assign(groups, 0);
    work.ends.clear();
    work.bold = 0;
    work.italic = 0;
    // A piece made by another sweep names values of its paints.
    for (Made& one : work.made)
        one.table = nullptr;
    work.madeNext = 0;
    work.winners.assign(std::size_t(m_names.size()), nullptr);
    work.winnerPaints.assign(std::size_t(m_names.size()), 0);
    work.openedIn.resize(m_swept.size());
    work.heapsFilled = false;
}

void ZQInlineSweep::feed(const Attributes& attributes, plat::Range piece, std::vector<plat::AttributeRun>& runs)
{
    Working& work = *m_working;
    // A heading keeps its colour: whether one is painted is read where the paint starts.
    const bool inHeading = !attributes.value(ZQAttr::FilterHeading).isNull();
    const plat::FontPtr font = attributes.value(plat::FontAttribute).toObject<plat::Font>();
    for (qsizetype at = piece.location; at < piece.end();) {
        // The paints ended go before those opening here are added: a
        // closing marker then opens on the stack its body left.
        const auto dropEnded = [&] {
            while (!work.ends.empty() && work.ends.soonest().first <= at) {
                const SweptPaint& ended = m_swept[work.ends.soonest().second];
                work.bold -= ended.bold ? 1 : 0;
                work.italic -= ended.italic ? 1 : 0;
                work.ends.popSoonest();
            }
        };
        const auto opensHere = [&] { return m_next <= m_last && m_swept[m_byStart[m_next]].range.location <= at; };
        if (opensHere())
            dropEnded();
        for (; opensHere(); ++m_next) {
            const std::size_t index = m_byStart[m_next];
            const SweptPaint& paint = m_swept[index];
            work.ends.push({paint.range.end(), index});
            work.bold += paint.bold ? 1 : 0;
            work.italic += paint.italic ? 1 : 0;
            const std::size_t group = inHeading ? paint.groupInHeading : paint.group;
            work.openedIn[index] = group;
            if (work.heapsFilled)
                openInHeap(index);
        }
        dropEnded();
        qsizetype pieceEnd = piece.end();
        if (m_next <= m_last)
            pieceEnd = std::min(pieceEnd, m_swept[m_byStart[m_next]].range.location);
        if (!work.ends.empty())
            pieceEnd = std::min(pieceEnd, work.ends.soonest().first);
        if (work.ends.empty()) {
            // Between spans: kept.
            runs.push_back({pieceEnd - at, attributes});
            at = pieceEnd;
            continue;
        }
        // A paint that wins every name it writes, over a run holding no name
        // it lacks and with its font as the font left, makes the piece its own
        // dictionary: shared, not rebuilt (a marker's dictionary is one of its own).
        const auto ownPiece = [&](const SweptPaint& only, const plat::FontPtr& adjusted) {
            if (adjusted.get() != only.font || !namesWithin(attributes, *only.attributes))
                return false;
            if (!only.pair) {
                runs.push_back({pieceEnd - at, *only.attributes});
            } else {
                // A marker's own piece: its kind's dictionary with its pair.
                runs.push_back({pieceEnd - at, only.attributes->with(ZQAttr::Paired, *only.pair)});
            }
            at = pieceEnd;
            return true;
        };
        // One paint open outside a heading (a marker alone, a body with
        // nothing inside): every name it writes wins, told without the groups'
        // heaps. Those keep its ended paints until a piece under several asks them.
        if (work.ends.size() == 1 && !inHeading) {
            const SweptPaint& only = m_swept[work.ends.soonest().second];
            if (only.writesEnd > only.writesBegin && ownPiece(only, m_fonts.adjusted(font, only.bold, only.italic)))
                continue;
        }
        // Per name the latest open paint writing it. A few open paints are
        // asked each; under more, the latest of its groups' tops.
        std::fill(work.winners.begin(), work.winners.end(), nullptr);
        constexpr std::size_t fewOpen = 4;
        const bool few = work.ends.size() <= fewOpen;
        if (few) {
            work.heapsFilled = false;
            for (const auto& [end, index] : work.ends) {
                const Group& group = m_groups[work.openedIn[index]];
                const std::size_t writesBegin = m_swept[index].writesBegin;
                for (std::size_t k = group.writesBegin; k < group.writesEnd; ++k) {
                    const auto [name, offset] = m_groupWrites[k];
                    if (work.winners[name] && work.winnerPaints[name] > index)
                        continue;
                    work.winners[name] = m_writes[writesBegin + offset].second;
                    work.winnerPaints[name] = index;
                }
            }
        } else {
            if (!work.heapsFilled) {
                for (const std::size_t g : work.active)
                    work.open[g].clear();
                for (const auto& [end, index] : work.ends)
                    openInHeap(index);
                work.heapsFilled = true;
            }
            for (const std::size_t g : work.active) {
                std::vector<std::size_t>& heap = work.open[g];
                while (!heap.empty() && m_swept[heap.front()].range.end() <= at) {
                    std::pop_heap(heap.begin(), heap.end());
                    heap.pop_back();
                }
                // Ended paints under a later one stay until it ends: a row of
                // short spans would pile them up. Once they outnumber the open
                // ones they are swept out together.
                if (heap.size() > 2 * work.ends.size() + 16) {
                    std::erase_if(heap, [&](std::size_t paint) { return m_swept[paint].range.end() <= at; });
                    std::make_heap(heap.begin(), heap.end());
                }
                if (heap.empty())
                    continue;
                const std::size_t latest = heap.front();
                const SweptPaint& top = m_swept[latest];
                for (std::size_t k = m_groups[g].writesBegin; k < m_groups[g].writesEnd; ++k) {
                    const auto [name, offset] = m_groupWrites[k];
                    if (work.winners[name] && work.winnerPaints[name] > latest)
                        continue;
                    work.winners[name] = m_writes[top.writesBegin + offset].second;
                    work.winnerPaints[name] = latest;
                }
            }
        }
        // The one paint all winners come from, if so; none (-1) or several (-2).
        std::ptrdiff_t source = -1;
        std::size_t won = 0;
        for (std::size_t name = 0; name < std::size_t(m_names.size()); ++name) {
            if (!work.winners[name])
                continue;
            const auto paint = std::ptrdiff_t(work.winnerPaints[name]);
            source = source == -1 || source == paint ? paint : -2;
            ++won;
        }
        const plat::FontPtr& adjusted = m_fonts.adjusted(font, work.bold > 0, work.italic > 0);
        if (source >= 0) {
            const SweptPaint& only = m_swept[std::size_t(source)];
            if (won == only.writesEnd - only.writesBegin && ownPiece(only, adjusted))
                continue;
        }
        // A marker's pair is its own: the rest of its piece is like its
        // neighbours' (the body around it). The piece made for the first
        // is kept, and each next one's pair replaces the pair in a copy.
        const Value* pair = nullptr;
        if (m_pairedName < work.winners.size())
            pair = std::exchange(work.winners[m_pairedName], nullptr);
        auto same = std::find_if(work.made.begin(), work.made.end(), [&](const Made& one) {
            return one.table && one.table == attributes.tableIdentity() && one.font == adjusted
                && one.paired == (pair != nullptr) && one.winners == work.winners;
        });
        if (same != work.made.end() && pair) {
            runs.push_back({pieceEnd - at, same->piece.with(ZQAttr::Paired, *pair)});
            at = pieceEnd;
            continue;
        }
        if (same == work.made.end()) {
            same = work.made.begin() + work.madeNext;
            work.madeNext = (work.madeNext + 1) % work.made.size();
            // The run's names and the winners', both in name order, make the
            // piece in one pass.
            std::vector<Attributes::Setting>& settings = work.settings;
            settings.clear();
            const Value adjustedFont = adjusted != font ? Value(adjusted) : Value();
            for (std::size_t k = 0; k <= std::size_t(m_inNameOrder.size()); ++k) {
                if (k == m_fontAt && !adjustedFont.isNull())
                    settings.push_back({&plat::FontAttribute, &adjustedFont});
                if (k < std::size_t(m_inNameOrder.size()) && work.winners[m_inNameOrder[k]])
                    settings.push_back({&m_names[m_inNameOrder[k]], work.winners[m_inNameOrder[k]]});
            }
            same->table = attributes.tableIdentity();
            same->font = adjusted;
            same->winners = work.winners;
            same->paired = pair != nullptr;
            if (pair) {
                settings.insert(std::find_if(settings.begin(), settings.end(),
                                             [&](const Attributes::Setting& setting) {
                                                 return !(*setting.name < ZQAttr::Paired);
                                             }),
                                {&ZQAttr::Paired, pair});
            }
            same->piece = attributes;
            same->piece.setInOrder(settings);
        }
        runs.push_back({pieceEnd - at, same->piece});
        at = pieceEnd;
    }
}

void ZQInlineSweep::OpenEnds::clear()
{
    m_ends.clear();
    m_stacked = true;
}

void ZQInlineSweep::OpenEnds::pushOutOfTurn(End end)
{
    if (m_stacked) {
        // A span opening where one inside it opened (made first, so met
        // first) goes just below it: a few places from the top are passed.
        constexpr std::size_t fewPlaces = 4;
        auto place = m_ends.end();
        while (place != m_ends.begin() && m_ends.end() - place < std::ptrdiff_t(fewPlaces)
               && std::prev(place)->first < end.first)
            --place;
        if (place == m_ends.begin() || std::prev(place)->first >= end.first) {
            m_ends.insert(place, end);
            return;
        }
        // Latest first, reversed, is soonest first: a heap as it stands.
        std::reverse(m_ends.begin(), m_ends.end());
        m_stacked = false;
    }
    m_ends.push_back(end);
    std::push_heap(m_ends.begin(), m_ends.end(), later);
}

void ZQInlineSweep::OpenEnds::popFromHeap()
{
    std::pop_heap(m_ends.begin(), m_ends.end(), later);
    m_ends.pop_back();
    if (m_ends.empty())
        m_stacked = true;
}

void ZQInlineSweep::openInHeap(std::size_t index)
{
    Working& work = *m_working;
    const std::size_t group = work.openedIn[index];
    if (m_groups[group].writesBegin == m_groups[group].writesEnd)
        return;
    work.open[group].push_back(index);
    std::push_heap(work.open[group].begin(), work.open[group].end());
    if (!work.isActive[group]) {
        work.isActive[group] = 1;
        work.active.push_back(group);
    }
}

void ZQInlineSweep::end()
{
    release();
}

void ZQInlineSweep::release()
{
    if (!m_working)
        return;
    // The pieces made hold dictionaries of the page: those go with the sweep.
    for (Made& one : m_working->made) {
        one.table = nullptr;
        one.font.reset();
        one.piece = plat::Attributes();
    }
    std::unique_ptr<Working>& spare = spareWorking<Working>();
    if (!spare)
        spare = std::move(m_working);
    m_working.reset();
}
