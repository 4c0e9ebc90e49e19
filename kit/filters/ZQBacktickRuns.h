#pragma once
// The backtick runs of a text, found once and ordered by length: pairing a
// run with the next run of its length is then a binary search rather than a
// rescan of the rest of the text, which a text of many unpaired runs would
// make quadratic.

#include <QtGlobal>

#include <utility>
#include <vector>

class ZQBacktickRuns {
public:
    // Indexes the runs of text[from, to), a run cut at either end.
    void index(const char16_t* text, qsizetype from, qsizetype to);
    bool indexed() const { return m_indexed; }
    // The start of the first run of exactly length characters that starts at
    // or after from, or -1.
    qsizetype next(qsizetype length, qsizetype from) const;

private:
    // (length, start): the runs of one length lie together, their starts ascending.
    std::vector<std::pair<qsizetype, qsizetype>> m_runs;
    bool m_indexed = false;
};
