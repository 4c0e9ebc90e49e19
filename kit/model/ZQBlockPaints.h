#pragma once
// The paints of a styling pass's blocks (markers, headings, code lines,
// dividers), gathered and written together. A page's blocks are styled one
// after the other, each a few characters, and one write of the run table
// per block cost more than all the rest of its styling; gathered, a row of
// blocks is read and written once.
//
// A paint that overlaps a gathered one writes those gathered first, so each
// paint still meets what the paints before it left, as when written at once.

#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQInlineSweep.h"
#include "platform/foundation/Range.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Attributes.h"
#include "platform/text/Color.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

class ZQRenderContext;

class ZQBlockPaints {
public:
    explicit ZQBlockPaints(plat::MutableAttributedString& markup);
    ZQBlockPaints(const ZQBlockPaints&) = delete;
    ZQBlockPaints& operator=(const ZQBlockPaints&) = delete;

    // Calls paint with the paints the styling in progress gathers for markup
    // (the context's), or with paints of its own written when it returns.
    template <class Painter>
    static void with(ZQRenderContext& context, plat::MutableAttributedString& markup, Painter paint);

    // As highlighter.applyAttributes(attributes, markup, range, marker, markerColour).
    void merge(const plat::Attributes& attributes, plat::Range range, plat::Range marker = plat::Range(0, 0),
               const plat::ColorPtr& markerColour = nullptr);
    // As merge(attributes with name set to *mark, range). The blocks of one
    // kind (indented code) share a dictionary but for a mark of their own:
    // what it makes of a run is made once for all of them, not once a block,
    // and each block's piece only takes its mark, which the block's lines share.
    void mergeMarked(const plat::Attributes& attributes, plat::Range range, const QString& name,
                     const std::shared_ptr<const plat::Value>& mark);
    // As markup.setAttributes(attributes, range).
    void replace(const plat::Attributes& attributes, plat::Range range);
    // As highlighter.applyAttributesInOrder(paints, markup), for paints that
    // resize no font (ZQInlineSweep::resizes): a paragraph's spans go in with
    // the blocks around them.
    void sweep(ZQHighlighter::Paints paints);
    // As merge(styles[style], range) for each marker in turn. Markers in the
    // text's order, none over another (a quote's, line under line), are
    // each gathered only once the paints reach it, or at flush(): a long
    // quote's markers and the blocks inside it are then written in one pass
    // over the page, not one each. A paint that reaches a marker still held
    // comes after it, as it would have.
    void mergeInTurn(std::vector<plat::Attributes> styles, std::vector<std::pair<plat::Range, std::size_t>> markers);
    // Writes the gathered paints, and the markers still held.
    void flush();

    const plat::MutableAttributedString& markup() const { return m_markup; }

private:
    struct Paint {
        plat::Attributes attributes;
        plat::Range range;
        plat::Range marker;
        plat::ColorPtr tint; // null: the marker keeps the range's paint
        plat::Range whole;
        bool replaces = false;
        std::shared_ptr<ZQInlineSweep> spans; // a paragraph's spans over whole, when set
        const QString* markName = nullptr; // the mark set over range, when set
        std::shared_ptr<const plat::Value> mark;
        // A marker's pair, set over what the paint makes of a run: its
        // dictionary, shared by the markers of its kind, holds a stand-in, and
        // the pieces made of it are found again for every marker.
        ZQPairedAttributePtr paired = nullptr;
    };
    // A page's paints are written a few thousand at a time: gathered whole,
    // the paints, their paragraphs' spans and the runs written at once grow to
    // many times the page, touched fresh (page faults) and out of the caches.
    static constexpr std::size_t GatheredAtMost = 2048;
    // Gathers the paint after the markers held that start before it ends.
    void add(Paint paint);
    void gather(Paint&& paint);
    // The same for a paint over whole yet to be set: the new paint, in its place.
    Paint& gatheredAt(plat::Range whole);
    // Gathers the markers held that start before end, in their order.
    void takeHeldBefore(qsizetype end);
    // Writes the gathered paints.
    void write();
    // What the paint makes of a run's dictionary at position at, where
    // paintsAsShared() said no.
    const plat::Attributes& painted(const Paint& paint, const plat::Attributes& run, qsizetype at, bool inHeading);
    // Whether the paint makes itself of the run as one of m_shared did:
    // asked in line, as of most of a row's paints.
    bool paintsAsShared(const Paint& paint, const plat::Attributes& run, qsizetype at, bool inHeading) const;
    // The piece painted in the paint's range with the paint's mark set.
    const plat::Attributes& marked(const Paint& paint, const plat::Attributes& piece);

    // The last few pieces made: a row of blocks paints the same dictionary
    // over runs alike. The dictionaries are held, so that the tables compared
    // by address stay the ones they were.
    struct Made {
        plat::Attributes run;
        plat::Attributes paint; // empty outside the paint's range
        bool inHeading = false;
        plat::ColorPtr tint;    // null outside the marker
        plat::Attributes piece;
    };

    static ZQBlockPaints* gatheringFor(ZQRenderContext& context, const plat::MutableAttributedString& markup);
    // ZQHighlighter::mergeMakesPaint outside a heading. Whether a paint makes
    // itself of a run rests on their names and fonts alone: the markers of a
    // paragraph, each a dictionary of its own copied from one of its kind,
    // hold the same name strings and font, and are answered as the last.
    bool makesItself(const plat::Attributes& run, const plat::Attributes& paint);

    plat::MutableAttributedString& m_markup;
    std::vector<Paint> m_paints;
    // The markers mergeInTurn() holds, a list per call, each from its next.
    struct Held {
        std::vector<plat::Attributes> styles;
        std::vector<std::pair<plat::Range, std::size_t>> markers;
        std::size_t next = 0;
    };
    std::vector<Held> m_held;
    // Where each gathered paint starts and its index, in the text's order,
    // once one came before another; empty while they come in order.
    std::vector<std::pair<qsizetype, std::size_t>> m_starts;
    qsizetype m_end = 0; // where the last of them ends
    std::vector<Made> m_made;
    std::size_t m_madeNext = 0;
    // The last four paints found to make themselves of a run, and those
    // runs: a row of blocks paints one dictionary over runs alike, a
    // quote's markers take turns with the blocks inside it, and a
    // paragraph's spans of a few kinds (emphasis, code, an image's text)
    // take turns. Held as m_made's are.
    struct Shared {
        plat::Attributes paint;
        plat::Attributes over;
    };
    std::array<Shared, 4> m_shared;
    std::size_t m_sharedNext = 0;
    // The last run and paint makesItself was asked of, held as m_made's are, and its answer.
    plat::Attributes m_askedRun;
    plat::Attributes m_askedPaint;
    bool m_asked = false;
    bool m_askedAnswer = false;
    // The pair asked before it, and its answer: a paragraph's markers of two
    // kinds (an emphasis's, a code span's) come in turn.
    // The last piece marked, what it was made of and its mark: a block's
    // lines meet runs alike. Held as m_made's are.
    plat::Attributes m_markedFrom;
    const QString* m_markedName = nullptr;
    std::shared_ptr<const plat::Value> m_mark;
    plat::Attributes m_markedPiece;
    plat::Attributes m_askedBeforeRun;
    plat::Attributes m_askedBeforePaint;
    bool m_askedBefore = false;
    bool m_askedBeforeAnswer = false;
    // The buffers of flush(), kept for the next: a page flushes a row of
    // blocks hundreds of times, and a buffer grown anew each time is a block
    // of a kilobyte or more allocated and freed (which makes the allocator
    // sweep up its small free blocks) per row.
    std::vector<const Paint*> m_order;
    std::vector<plat::AttributeRun> m_runs;
    // sweep()'s paints by start, kept for the next paragraph's.
    ZQInlineSweep::PaintOrder m_sweepOrder;
};

template <class Painter>
void ZQBlockPaints::with(ZQRenderContext& context, plat::MutableAttributedString& markup, Painter paint)
{
    if (ZQBlockPaints* gathering = gatheringFor(context, markup)) {
        paint(*gathering);
        return;
    }
    ZQBlockPaints own(markup);
    paint(own);
    own.flush();
}
