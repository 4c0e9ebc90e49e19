#include "kit/filters/ZQBacktickRuns.h"

#include <algorithm>

void ZQBacktickRuns::index(const char16_t* text, qsizetype from, qsizetype to)
{
    m_indexed = true;
    m_runs.clear();
    for (qsizetype k = from; k < to;) {
        if (text[k] != u'`') {
            ++k;
            continue;
        }
        qsizetype end = k;
        while (end < to && text[end] == u'`')
            ++end;
        m_runs.emplace_back(end - k, k);
        k = end;
    }
    std::sort(m_runs.begin(), m_runs.end());
}

qsizetype ZQBacktickRuns::next(qsizetype length, qsizetype from) const
{
    const auto found = std::lower_bound(m_runs.begin(), m_runs.end(), std::pair<qsizetype, qsizetype>(length, from));
    return found == m_runs.end() || found->first != length ? -1 : found->second;
}
