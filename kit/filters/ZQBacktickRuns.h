#pragma once
// The backtick runs of a text, found once and ordered by length: pairing a
// run with the next run of its length is then a binary search rather than a
// rescan of the rest of the text, which a text of many unpaired runs would
// make quadratic.

#include "kit/filters/ZQCharacterRun.h"

#include <QStringView>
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
    // The last position of what the backtick run at start of text begins: a
    // code span up to its closing run, or the run alone where none closes it.
    // Indexes the whole text when first asked.
    qsizetype lastOfSpanAt(QStringView text, qsizetype start);
    // Walks text as inline markup reads its characters: a backslash and the
    // character after it are passed, and so is each code span (or unclosed
    // run of backticks) whole. visit(k) is called for every other character
    // and answers the position of the last character it read (k, or further
    // where it read ahead); the walk goes on after that.
    template <class Visit>
    static void forEachOutsideSpans(QStringView text, const Visit& visit);
    // Visits (start, end) of each backtick run of text[from, to) that no
    // later run of its length there closes, escaped backticks skipped: such a
    // run would open a code span that a backtick after the text closes.
    // Indexes the runs of that stretch when it holds a backtick.
    template <class Visit>
    void forEachUnpaired(QStringView text, qsizetype from, qsizetype to, const Visit& visit);

private:
    // (length, start): the runs of one length lie together, their starts ascending.
    std::vector<std::pair<qsizetype, qsizetype>> m_runs;
    bool m_indexed = false;
};

template <class Visit>
void ZQBacktickRuns::forEachOutsideSpans(QStringView text, const Visit& visit)
{
    ZQBacktickRuns runs;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text.at(k);
        if (c == u'\\')
            ++k;
        else if (c == u'`')
            k = runs.lastOfSpanAt(text, k);
        else
            k = visit(k);
    }
}

template <class Visit>
void ZQBacktickRuns::forEachUnpaired(QStringView text, qsizetype from, qsizetype to, const Visit& visit)
{
    const auto backtick = [](QChar c) { return c == u'`'; };
    bool indexedHere = false;
    for (ZQCharacterRun run = ZQCharacterRun::next(text, from, to, backtick); run.start < to;
         run = ZQCharacterRun::next(text, run.end, to, backtick)) {
        if (!indexedHere) {
            index(text.utf16(), from, to);
            indexedHere = true;
        }
        // The span's closing run has its opening run's length; no escape
        // counts inside it, so the reading goes on after that run.
        if (const qsizetype close = next(run.length(), run.end); close >= 0) {
            run.end = close + run.length();
            continue;
        }
        visit(run.start, run.end);
    }
}
