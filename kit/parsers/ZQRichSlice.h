#pragma once
// Rich text read where it stands: stretches of attributed strings (most often
// one stretch of a page) seen as one text from position 0, without a copy of
// their run tables. Runs with equal dictionaries on either side of a border
// between stretches read as one, as they would in a copy joined from the
// stretches. The strings must outlive the slice and stay unchanged while it
// is read.

#include "platform/foundation/Range.h"
#include "platform/foundation/Value.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Attributes.h"
#include "platform/text/LargeArrayAllocator.h"

#include <QString>
#include <QVarLengthArray>
#include <algorithm>
#include <atomic>
#include <span>
#include <vector>

// The runs of one attributed string, read in one walk: slices of it that are
// given them take their own runs from here, without a walk of their own.
class ZQRichRuns {
public:
    struct Run {
        plat::Range range;
        plat::Attributes attributes;
    };
    // A long page's table takes memory of its own (see LargeArrayAllocator).
    using Runs = std::vector<Run, plat::LargeArrayAllocator<Run>>;

    explicit ZQRichRuns(const plat::AttributedString& text);

    const plat::AttributedString& text() const { return m_text; }
    // The text's runs in order, each of one dictionary.
    const Runs& runs() const { return m_runs; }
    // The index of the first run ending after position (runs().size() when
    // none does). Slices of a page are read in its order: the search goes
    // on from the run found last, in a few steps, where a search of the
    // whole table would reach into parts of a large page long out of the caches.
    std::size_t firstEndingAfter(qsizetype position) const;

private:
    const plat::AttributedString& m_text;
    Runs m_runs;
    // Relaxed: a run table made once may be read by several threads, and
    // any index found is as good a start as another.
    mutable std::atomic<std::size_t> m_lastFound{0};
};

class ZQRichSlice {
public:
    ZQRichSlice() = default;
    // The whole of text.
    explicit ZQRichSlice(const plat::AttributedString& text);
    ZQRichSlice(const plat::AttributedString& source, plat::Range range);
    // A copy finds its runs again: the ones found may lie in the original.
    ZQRichSlice(const ZQRichSlice& other) : m_pieces(other.m_pieces), m_text(other.m_text) {}
    ZQRichSlice(ZQRichSlice&& other) noexcept : m_pieces(std::move(other.m_pieces)), m_text(std::move(other.m_text))
    {
        other.forgetRuns();
    }
    ZQRichSlice& operator=(const ZQRichSlice& other);
    ZQRichSlice& operator=(ZQRichSlice&& other) noexcept;
    ~ZQRichSlice() = default;

    // Empties the slice; the room its lists took stays for what comes next.
    void clear();
    // Adds range of source after what the slice holds.
    void append(const plat::AttributedString& source, plat::Range range);
    // The same with the source's runs read already.
    void append(const ZQRichRuns& source, plat::Range range);

    const QString& string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }

    // Whether some character holds the attribute: the names' bits of most
    // runs answer without a lookup.
    bool mayHold(const QString& name) const;
    // The dictionary of the run holding index, valid while the slice lives.
    const plat::Attributes& attributesAtIndex(qsizetype index) const;
    plat::Value attributeAtIndex(const QString& name, qsizetype index) const;
    // The value at index and the longest range of the slice around it over
    // which the value stays equal.
    plat::Value attributeAtIndexLongestEffectiveRange(const QString& name, qsizetype index,
                                                      plat::Range* longestRange) const;
    // As AttributedString's walks over range of the slice (forward or with
    // EnumerationReverse); the block must not change the strings.
    void enumerateAttribute(const QString& name, plat::Range range, unsigned options,
                            const plat::AttributedString::AttributeBlock& block) const;
    void enumerateAttributes(plat::Range range, unsigned options,
                             const plat::AttributedString::AttributesBlock& block) const;
    // The same over the whole slice, forward, with no way to stop: a
    // template, as the passes that read every run of a paragraph of escapes
    // between letters would pay more for a call through a function object
    // than for their own work on the run.
    template <typename Visit>
    void readRuns(const Visit& visit) const;

    // Whether test holds for the dictionary of some run, the runs first to
    // last: asked before the runs are gathered, the sources' runs are read
    // where they stand (a run a piece's border splits is asked twice).
    // (A template: a page of short paragraphs asks it of each, a run or
    // three apiece, where a call through a function object would cost more
    // than the test.)
    template <typename Test>
    bool anyRunHolds(const Test& test) const;

    // Appends range of the slice to target.
    void appendTo(plat::MutableAttributedString& target, plat::Range range) const;

private:
    struct Piece {
        const plat::AttributedString* source;
        plat::Range range; // in the source
        const ZQRichRuns* runs; // the source's, when read already
    };
    // A run of one dictionary, in the slice's positions.
    using Run = ZQRichRuns::Run;
    // The pieces' runs, found once at the first question (however many
    // questions follow), equal neighbours joined: a piece alone with its
    // source's runs read already uses those where they are, the others are
    // gathered from their sources. A run's range in the slice is runRange's.
    std::span<const Run> runs() const;
    plat::Range runRange(std::size_t k) const;
    // The run holding index.
    std::size_t runAt(qsizetype index) const;
    void forgetRuns();
    void append(const plat::AttributedString& source, plat::Range range, const ZQRichRuns* runs);

    // Held in place up to two: most slices are one paragraph's line or its
    // lines side by side, and a heading's text takes its underline after it.
    QVarLengthArray<Piece, 2> m_pieces;
    QString m_text;
    // The room a joined text took, kept by clear() when nothing else holds
    // it: the next join (a page of headings joins each text to its
    // underline) writes into it rather than allocating.
    QString m_spare;
    // Held in place up to a paragraph and its heading's underline: most
    // slices gather no more, and a page of headings would allocate for each.
    mutable QVarLengthArray<Run, 4> m_runs;
    mutable std::span<const Run> m_window;
    mutable plat::Range m_clip; // of the runs' ranges, in their source
    mutable qsizetype m_shift = 0; // from the source's positions to the slice's
    mutable bool m_runsRead = false;
};

template <typename Visit>
void ZQRichSlice::readRuns(const Visit& visit) const
{
    if (length() == 0)
        return;
    // Each run's range clipped to the slice and moved to its positions, as runRange() does.
    for (const Run& run : runs()) {
        const qsizetype from = std::max(run.range.location, m_clip.location);
        visit(run.attributes, plat::Range(from + m_shift, std::min(run.range.end(), m_clip.end()) - from));
    }
}

template <typename Test>
bool ZQRichSlice::anyRunHolds(const Test& test) const
{
    if (m_runsRead)
        return std::any_of(m_window.begin(), m_window.end(), [&test](const Run& run) { return test(run.attributes); });
    for (const Piece& piece : m_pieces) {
        if (piece.runs) {
            const ZQRichRuns::Runs& all = piece.runs->runs();
            for (auto run = all.begin() + std::ptrdiff_t(piece.runs->firstEndingAfter(piece.range.location));
                 run != all.end() && run->range.location < piece.range.end(); ++run) {
                if (test(run->attributes))
                    return true;
            }
            continue;
        }
        bool held = false;
        piece.source->readRuns(piece.range, [&](const plat::Attributes& attributes, plat::Range) {
            held = held || test(attributes);
        });
        if (held)
            return true;
    }
    return false;
}
