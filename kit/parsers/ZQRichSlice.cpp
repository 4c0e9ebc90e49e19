/*
 * Reads stretches of attributed strings as one text counted from 0. append() records each stretch
 * as a piece and keeps m_text in step, reading the characters in place while one stretch stands
 * alone and joining them into a copy after that. The first question about attributes makes runs()
 * find a window of runs, with a clip and a shift that turn their ranges into slice positions.
 * Later questions reuse the window until the contents change and forgetRuns() drops it. A
 * ZQRichRuns table, read once, can serve many slices.
 */
#include "kit/parsers/ZQRichSlice.h"

#include "kit/foundation/ZQStringSlice.h"
#include "platform/foundation/VarLengthArray.h"

#include <algorithm>
#include <array>
#include <utility>

using plat::Range;

ZQRichRuns::ZQRichRuns(const plat::AttributedString& text) : m_text(text)
{
    m_runs.reserve(std::size_t(text.runCount()));
    text.readRuns(Range(0, text.length()), [&](const plat::Attributes& attributes, Range run) {
        m_runs.push_back({run, attributes});
    });
}

// Tries the last run found and the one after it, then gallops forward with doubling steps and ends
// with a binary search. A position before the last run found starts again at run 0. This relies on
// the runs lying in text order without overlap.
std::size_t ZQRichRuns::firstEndingAfter(qsizetype position) const
{
    const std::size_t n = m_runs.size();
    const std::size_t last = m_lastFound.load(std::memory_order_relaxed);
    // Most questions ask for the run found last or the next one.
    if (last < n && m_runs[last].range.location <= position) {
        if (position < m_runs[last].range.end())
            return last;
        if (last + 1 < n && position < m_runs[last + 1].range.end()) {
            m_lastFound.store(last + 1, std::memory_order_relaxed);
            return last + 1;
        }
    }
    // Every run before low ends at or before position.
    std::size_t low = last < n && m_runs[last].range.location <= position ? last : 0;
    std::size_t high = low;
    // From run 0 the probes fall on runs 0, 2, 5 and 10, and each one that ends too early moves
    // low past it. If run 5 is the first probe to end after position, low is 3 and high is 5, so
    // the answer is among runs 3 to 5.
    for (std::size_t step = 1; high < n && m_runs[high].range.end() <= position; step *= 2) {
        low = high + 1;
        high = low + step;
    }
    const auto first = m_runs.begin() + std::ptrdiff_t(low);
    // high can lie past the table, so the end is cut to n. Run high itself stays in the search
    // because it may be the answer.
    const auto end = m_runs.begin() + std::ptrdiff_t(std::min(high + 1, n));
    const auto found = std::upper_bound(first, end, position,
                                        [](qsizetype at, const Run& run) { return at < run.range.end(); });
    const std::size_t index = std::size_t(found - m_runs.begin());
    // A result of n names no run and is not remembered; the earlier starting point still serves
    // the next search.
    if (index < n)
        m_lastFound.store(index, std::memory_order_relaxed);
    return index;
}

ZQRichSlice::ZQRichSlice(const plat::AttributedString& text)
    : m_pieces{{&text, Range(0, text.length()), nullptr}}, m_text(text.string())
{
}

ZQRichSlice::ZQRichSlice(const plat::AttributedString& source, Range range)
{
    append(source, range);
}

// m_spare is not taken over: it is only room for a later join, not part of the contents.
ZQRichSlice& ZQRichSlice::operator=(const ZQRichSlice& other)
{
    if (this != &other) {
        m_pieces = other.m_pieces;
        m_text = other.m_text;
        forgetRuns();
    }
    return *this;
}

ZQRichSlice& ZQRichSlice::operator=(ZQRichSlice&& other) noexcept
{
    if (this != &other) {
        plat::moveAssign(m_pieces, std::move(other.m_pieces));
        m_text = std::move(other.m_text);
        forgetRuns();
        // The other slice has given its pieces away, but its window and m_runsRead would still
        // describe them.
        other.forgetRuns();
    }
    return *this;
}

// Has to follow a change of the pieces or the text, since runs() answers from the old window as
// long as m_runsRead is set. m_runs must end up empty too, because runs() adds to it without
// clearing it first.
void ZQRichSlice::forgetRuns()
{
    // (An empty list is left alone: emptied, it is made over again.)
    if (!m_runs.isEmpty())
        m_runs.clear();
    m_window = {};
    m_runsRead = false;
}

void ZQRichSlice::clear()
{
    m_pieces.clear();
    if (ZQStringSlice::canShare(m_text) && m_text.isDetached())
        m_spare = std::move(m_text);
    // append() reads a first stretch in place only when both the pieces and m_text are empty, so a
    // moved-from string is emptied explicitly.
    m_text.clear();
    forgetRuns();
}

void ZQRichSlice::append(const plat::AttributedString& source, Range range)
{
    append(source, range, nullptr);
}

void ZQRichSlice::append(const ZQRichRuns& source, Range range)
{
    append(source.text(), range, &source);
}

// Extends m_text first and the piece list second: the choice between the text branches depends on
// the pieces as they were before this stretch.
void ZQRichSlice::append(const plat::AttributedString& source, Range range, const ZQRichRuns* runs)
{
    plat::checkRange(range, source.length(), "ZQRichSlice::append");
    if (range.length == 0)
        return;
    // The text of a slice of one stretch is read where it stands (the source
    // stays unchanged while the slice is read): a copy is made only when a
    // stretch from elsewhere joins it.
    const QStringView added = QStringView(source.string()).mid(range.location, range.length);
    if (m_pieces.empty() && m_text.isEmpty()) {
        m_text = QString::fromRawData(added.data(), added.size());
    } else if (m_pieces.size() == 1 && m_text.constData() + m_text.size() == added.data()) {
        // The new stretch starts in memory exactly where the text ends, so the view is widened
        // without copying. Ranges (10, 5) and then (15, 3) of one source give a view of 8
        // characters from position 10.
        m_text = QString::fromRawData(m_text.constData(), m_text.size() + added.size());
    } else if (!ZQStringSlice::canShare(m_text)) {
        // The first copy takes the size the two make (a heading's text and
        // its underline, most often), not room to grow.
        const qsizetype size = m_text.size() + added.size();
        // Taking the buffer out of m_spare leaves joined as its only holder, which the
        // isDetached() test below needs before the room is written to again.
        QString joined = std::exchange(m_spare, QString());
        if (joined.isDetached() && joined.capacity() >= size)
            joined.resize(size);
        else
            joined = QString(size, Qt::Uninitialized);
        // The old characters are copied before m_text is replaced. With 5 held and 3 added, they
        // land at 0 to 4 and 5 to 7.
        std::copy(m_text.cbegin(), m_text.cend(), joined.begin());
        std::copy(added.begin(), added.end(), joined.begin() + m_text.size());
        m_text = std::move(joined);
    } else {
        m_text.append(added);
    }
    forgetRuns();
    // A stretch that continues the last piece lengthens it instead of adding another. The piece
    // keeps the run table it began with, or none, whatever table came with the new stretch.
    if (!m_pieces.empty() && m_pieces.back().source == &source && m_pieces.back().range.end() == range.location) {
        m_pieces.back().range.length += range.length;
    } else {
        m_pieces.push_back({&source, range, runs});
    }
}

std::span<const ZQRichSlice::Run> ZQRichSlice::runs() const
{
    if (m_runsRead)
        return m_window;
    m_runsRead = true;
    const auto firstAfter = [](const ZQRichRuns& runs, qsizetype at) {
        return runs.runs().begin() + std::ptrdiff_t(runs.firstEndingAfter(at));
    };
    // The window points straight into the source's table, so its first and last runs may reach
    // beyond the piece. For piece (100, 50) over runs 90 to 120 and 120 to 160, the clip is 100 to
    // 150 and the shift -100, and runRange() gives (0, 20) and (20, 30).
    if (m_pieces.size() == 1 && m_pieces.front().runs) {
        const Piece& piece = m_pieces.front();
        const ZQRichRuns::Runs& all = piece.runs->runs();
        const auto first = firstAfter(*piece.runs, piece.range.location);
        auto last = first;
        while (last != all.end() && last->range.location < piece.range.end())
            ++last;
        // first must point at a run here. append() turns empty stretches away, so a piece with a
        // run table covers at least one character.
        m_window = std::span<const Run>(&*first, std::size_t(last - first));
        m_clip = piece.range;
        m_shift = -piece.range.location;
        return m_window;
    }
    // Room for a run or two per piece at once: a paragraph of many lines
    // would otherwise grow the list again and again.
    m_runs.reserve(m_pieces.size() * 2);
    qsizetype start = 0;
    for (const Piece& piece : m_pieces) {
        // Moves source positions to slice positions. With 5 characters before it, piece (40, 3)
        // has shift -35, and a source run from 38 to 42 is cut to 40 and becomes (5, 2).
        const qsizetype shift = start - piece.range.location;
        // A source's runs are whole already: only a piece's first run may
        // go on the run before it.
        bool first = true;
        const auto add = [&](const plat::Attributes& attributes, Range run) {
            const qsizetype from = std::max(run.location, piece.range.location);
            const Range local(from + shift, std::min(run.end(), piece.range.end()) - from);
            if (first && !m_runs.empty() && m_runs.back().attributes == attributes)
                m_runs.back().range.length += local.length;
            else
                m_runs.push_back({local, attributes});
            first = false;
        };
        if (piece.runs) {
            const ZQRichRuns::Runs& all = piece.runs->runs();
            for (auto run = firstAfter(*piece.runs, piece.range.location);
                 run != all.end() && run->range.location < piece.range.end(); ++run)
                add(run->attributes, run->range);
        } else {
            piece.source->readRuns(piece.range, add);
        }
        start += piece.range.length;
    }
    m_window = std::span<const Run>(m_runs.constData(), std::size_t(m_runs.size()));
    // Gathered runs are already cut and in slice positions, so this clip and shift make runRange()
    // return them unchanged.
    m_clip = Range(0, length());
    m_shift = 0;
    return m_window;
}

// Reads m_window, m_clip and m_shift as they stand, so runs() must have been called before,
// directly or through runAt().
Range ZQRichSlice::runRange(std::size_t k) const
{
    const Range run = m_window[k].range;
    const qsizetype from = std::max(run.location, m_clip.location);
    return Range(from + m_shift, std::min(run.end(), m_clip.end()) - from);
}

std::size_t ZQRichSlice::runAt(qsizetype index) const
{
    if (index < 0 || index >= length())
        throw plat::RangeError("ZQRichSlice: index outside the text");
    const std::span<const Run> all = runs();
    // m_shift is set by runs(), so it may only be read after that call. Continuing the example in
    // runs(), index 20 becomes source position 120, and the last run starting at or before it is
    // run 1.
    const qsizetype at = index - m_shift;
    const auto after = std::upper_bound(all.begin(), all.end(), at,
                                        [](qsizetype position, const Run& run) { return position < run.range.location; });
    return std::size_t(std::prev(after) - all.begin());
}

bool ZQRichSlice::mayHold(const QString& name) const
{
    // A page's run table knows the names any of its runs holds: where no
    // source holds the name (a page without images), no run is walked.
    if (std::none_of(m_pieces.begin(), m_pieces.end(),
                     [&](const Piece& piece) { return piece.source->mayHoldAttribute(name); }))
        return false;
    const quint64 bit = plat::Attributes::nameBit(name);
    const std::span<const Run> all = runs();
    // Names may share a bit: a run holding it is asked for the name itself.
    // Runs take turns among a few dictionaries (escaped characters between
    // plain ones): the last two found without the name are not asked again.
    std::array<const void*, 2> without = {};
    return std::any_of(all.begin(), all.end(), [&](const Run& run) {
        if (!(run.attributes.nameMask() & bit))
            return false;
        const void* table = run.attributes.tableIdentity();
        if (table == without[0] || table == without[1])
            return false;
        if (!run.attributes.value(name).isNull())
            return true;
        // The newest miss goes in front and the older of the two drops out: after misses on A, B
        // and C, the pair holds C and B.
        without = {table, without[0]};
        return false;
    });
}

const plat::Attributes& ZQRichSlice::attributesAtIndex(qsizetype index) const
{
    const std::size_t k = runAt(index);
    return m_window[k].attributes;
}

plat::Value ZQRichSlice::attributeAtIndex(const QString& name, qsizetype index) const
{
    const std::size_t k = runAt(index);
    return m_window[k].attributes.value(name);
}

plat::Value ZQRichSlice::attributeAtIndexLongestEffectiveRange(const QString& name, qsizetype index,
                                                               Range* longestRange) const
{
    const std::size_t at = runAt(index);
    const std::span<const Run> all = m_window;
    const plat::Value& value = all[at].attributes.value(name);
    // Only the named value is compared, so runs that differ in other attributes still count as one
    // range. The caller may pass null when the range is not wanted.
    if (longestRange) {
        std::size_t first = at;
        while (first > 0 && all[first - 1].attributes.value(name) == value)
            --first;
        std::size_t last = at;
        while (last + 1 < all.size() && all[last + 1].attributes.value(name) == value)
            ++last;
        const Range from = runRange(first);
        *longestRange = Range(from.location, runRange(last).end() - from.location);
    }
    return value;
}

void ZQRichSlice::enumerateAttribute(const QString& name, Range range, unsigned options,
                                     const plat::AttributedString::AttributeBlock& block) const
{
    plat::checkRange(range, length(), "ZQRichSlice::enumerateAttribute");
    if (range.isEmpty())
        return;
    // The stretches of one value, runs of equal values joined, cut to range.
    std::vector<std::pair<Range, const plat::Value*>> stretches;
    // runAt() fills the window before the loop condition reads it. For range (2, 10) over runs 0
    // to 5 and 5 to 20 with equal values, the first gives (2, 3) and the second lengthens it to
    // (2, 10).
    for (std::size_t k = runAt(range.location); k < m_window.size() && runRange(k).location < range.end(); ++k) {
        const plat::Value& value = m_window[k].attributes.value(name);
        const Range run = runRange(k);
        const qsizetype from = std::max(run.location, range.location);
        const qsizetype to = std::min(run.end(), range.end());
        if (!stretches.empty() && *stretches.back().second == value)
            stretches.back().first.length = to - stretches.back().first.location;
        else
            stretches.emplace_back(Range(from, to - from), &value);
    }
    bool stop = false;
    // Both directions walk the finished list, so going backwards yields the same joined stretches
    // in the opposite order.
    if (options & plat::EnumerationReverse) {
        for (auto stretch = stretches.rbegin(); stretch != stretches.rend() && !stop; ++stretch)
            block(*stretch->second, stretch->first, &stop);
    } else {
        for (auto stretch = stretches.begin(); stretch != stretches.end() && !stop; ++stretch)
            block(*stretch->second, stretch->first, &stop);
    }
}

void ZQRichSlice::enumerateAttributes(Range range, unsigned options,
                                      const plat::AttributedString::AttributesBlock& block) const
{
    plat::checkRange(range, length(), "ZQRichSlice::enumerateAttributes");
    if (range.isEmpty())
        return;
    const std::size_t first = runAt(range.location);
    // The range is not empty here, so end() - 1 is a valid index, even at the end of the slice.
    const std::size_t last = runAt(range.end() - 1);
    const auto visit = [&](std::size_t k, bool* stop) {
        const Range run = runRange(k);
        const qsizetype from = std::max(run.location, range.location);
        const qsizetype to = std::min(run.end(), range.end());
        block(m_window[k].attributes, Range(from, to - from), stop);
    };
    bool stop = false;
    if (options & plat::EnumerationReverse) {
        // k stays one above the run visited; an unsigned index counted down to run 0 itself would
        // wrap around.
        for (std::size_t k = last + 1; k > first && !stop; --k)
            visit(k - 1, &stop);
    } else {
        for (std::size_t k = first; k <= last && !stop; ++k)
            visit(k, &stop);
    }
}

// Copies from the sources piece by piece and needs no runs. With pieces (100, 5) and (40, 3),
// range (3, 4) takes (103, 2) from the first source and (40, 2) from the second.
void ZQRichSlice::appendTo(plat::MutableAttributedString& target, Range range) const
{
    plat::checkRange(range, length(), "ZQRichSlice::appendTo");
    qsizetype start = 0;
    for (const Piece& piece : m_pieces) {
        const qsizetype from = std::max(range.location, start);
        const qsizetype to = std::min(range.end(), start + piece.range.length);
        if (from < to)
            target.append(*piece.source, Range(from - start + piece.range.location, to - from));
        start += piece.range.length;
    }
}
