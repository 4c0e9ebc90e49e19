/*
 * Pairs backtick runs by length. index() collects the runs of a stretch as (length, start) and
 * orders them, so that next() can search by halves. lastOfSpanAt() builds the index on first use
 * and asks next() where a span closes.
 */
#include "kit/filters/ZQBacktickRuns.h"

#include <algorithm>

namespace {

// Orders (length, start) pairs found in order of their starts by length,
// starts ascending within a length. A page may hold a run every few
// characters: many are grouped by a counting sort.
void groupByLength(std::vector<std::pair<qsizetype, qsizetype>>& runs, qsizetype longest)
{
    if (runs.size() < 64) {
        std::sort(runs.begin(), runs.end());
        return;
    }
    // Counts go in one place up, so the sums leave in slot[n] the first index for length n:
    // lengths 1, 2, 1 give slot[1] = 0 and slot[2] = 2.
    std::vector<qsizetype> slot(size_t(longest) + 2, 0);
    for (const auto& run : runs)
        ++slot[size_t(run.first) + 1];
    for (size_t length = 1; length < slot.size(); ++length)
        slot[length] += slot[length - 1];
    std::vector<std::pair<qsizetype, qsizetype>> grouped(runs.size());
    // Taking the runs in text order keeps starts ascending within a length, which next() relies
    // on.
    for (const auto& run : runs)
        grouped[size_t(slot[size_t(run.first)]++)] = run;
    runs = std::move(grouped);
}

} // namespace

void ZQBacktickRuns::index(const char16_t* text, qsizetype from, qsizetype to)
{
    m_indexed = true;
    m_runs.clear();
    qsizetype longest = 0;
    for (qsizetype k = from; k < to;) {
        if (text[k] != u'`') {
            ++k;
            continue;
        }
        qsizetype end = k;
        while (end < to && text[end] == u'`')
            ++end;
        m_runs.emplace_back(end - k, k);
        longest = std::max(longest, end - k);
        k = end;
    }
    groupByLength(m_runs, longest);
}

qsizetype ZQBacktickRuns::next(qsizetype length, qsizetype from) const
{
    const auto found = std::lower_bound(m_runs.begin(), m_runs.end(), std::pair<qsizetype, qsizetype>(length, from));
    return found == m_runs.end() || found->first != length ? -1 : found->second;
}

qsizetype ZQBacktickRuns::lastOfSpanAt(QStringView text, qsizetype start)
{
    // The index is kept, so later calls must pass the same text.
    if (!m_indexed)
        index(text.utf16(), 0, text.size());
    qsizetype end = start;
    while (end < text.size() && text.at(end) == u'`')
        ++end;
    const qsizetype close = next(end - start, end);
    // For "``a``" from 0, end is 2 and close 3, giving 4; for "``a" it gives 1.
    return (close < 0 ? end : close + (end - start)) - 1;
}
