#pragma once
// The paints of a paragraph's inline markers written in one sweep over their
// stretch: at each position a name takes the value of the last paint that
// writes it there, and the font gains bold or italic where any covering
// paint's font has it. Each run is read and written once, however many paints
// nest over it. The runs come from the caller, who writes what comes out, so
// that a paragraph's paints and the blocks' around it go in as one edit.

#include "kit/model/ZQHighlighter.h"
#include "platform/text/AttributeRuns.h"
#include "platform/text/LargeArrayAllocator.h"

#include <QVarLengthArray>

#include <array>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class ZQInlineSweep {
public:
    // Paints with a length as (range, index into the paints): one long
    // paragraph's run to megabytes (see LargeArrayAllocator).
    using PaintOrder =
        std::vector<std::pair<plat::Range, std::size_t>, plat::LargeArrayAllocator<std::pair<plat::Range, std::size_t>>>;

    // The paints in the order they were made: where two write one name, the later wins.
    explicit ZQInlineSweep(ZQHighlighter::Paints paints);
    // As above, with the paints having a length already ordered as
    // (range, index) by start, as ZQStartSort orders them: taken, not sorted
    // again. byStart is left holding what the sweep made of it.
    ZQInlineSweep(ZQHighlighter::Paints paints, PaintOrder& byStart);
    ~ZQInlineSweep();
    ZQInlineSweep(const ZQInlineSweep&) = delete;
    ZQInlineSweep& operator=(const ZQInlineSweep&) = delete;

    // Whether paints must be written one after the other instead: resizing a
    // font depends on what the paints before left.
    static bool resizes(const ZQHighlighter::Paints& paints);
    // Empties the ranges of paints that change nothing: wholly under a later
    // one that writes every name they write and adds the bold and italic they
    // add (an escape inside an emphasis's body). order holds the paints with a
    // length as (range, index) by start; the emptied ones leave it. Tells
    // whether the paints kept lie side by side, none over another (they are
    // then written without a sweep); it stops at the first that does not,
    // keeping those after it.
    static bool dropHidden(ZQHighlighter::Paints& paints, PaintOrder& order);

    // The paints with a length, by where they start.
    std::size_t size() const { return m_byStart.size(); }
    plat::Range rangeAt(std::size_t k) const { return m_swept[m_byStart[k]].range; }
    // From the first paint's start to the last end.
    plat::Range range() const;

    // Starts a stretch of the paints first to last (by start).
    void begin(std::size_t first, std::size_t last);
    // Appends to runs what the stretch's paints make of the text over piece,
    // a run (or part of one) of attributes; pieces come in the text's order.
    void feed(const plat::Attributes& attributes, plat::Range piece, std::vector<plat::AttributeRun>& runs);
    // Ends the stretch; the dictionaries it read may go once its runs are written.
    void end();

private:
    // A paint's share of the sweep: where it lies, what it adds to fonts and
    // the other names it writes (as indices into m_names, held in m_writes
    // from writesBegin on).
    struct SweptPaint {
        const plat::Attributes* attributes = nullptr;
        // The pair written over the stand-in of attributes; null if none.
        const plat::Value* pair = nullptr;
        const plat::Font* font = nullptr;
        plat::Range range;
        bool bold = false;
        bool italic = false;
        std::size_t writesBegin = 0;
        std::size_t writesEnd = 0;
        // Its group, and the one it joins where it opens in a heading (which keeps its colour).
        std::size_t group = 0;
        std::size_t groupInHeading = 0;
    };
    using SweptWrite = std::pair<std::size_t, const plat::Value*>;
    // The paints that write the same names, in the same order: a paragraph's
    // paints are of a few kinds, and one heap per kind, not per name, tells
    // which of them is latest open. Its names are held in m_groupWrites from
    // writesBegin on, each with its offset among a member's writes.
    struct Group {
        std::size_t writesBegin = 0;
        std::size_t writesEnd = 0;
    };
    using GroupWrite = std::pair<std::size_t, std::size_t>;
    // The font of a run once the covering paints added bold and italic; the
    // last few answers are kept: the runs of nested spans take turns between
    // a few fonts.
    class FontAdder {
    public:
        // Either font or one kept here: good until the next call.
        const plat::FontPtr& adjusted(const plat::FontPtr& font, bool bold, bool italic);

    private:
        struct Answer {
            plat::FontPtr from;
            plat::FontPtr to;
            bool bold = false;
            bool italic = false;
        };
        std::array<Answer, 4> m_answers;
        std::size_t m_next = 0;
    };
    // One of the last few pieces made, so that a piece like one of them (a
    // span's body between markers) shares its dictionary.
    struct Made {
        const void* table = nullptr;
        plat::FontPtr font;
        // The winners but a marker's pair, and whether the piece holds one.
        std::vector<const plat::Value*> winners;
        bool paired = false;
        plat::Attributes piece;
    };

    // The ends of the open paints, each with its paint, the soonest taken
    // first. Nested spans open each inside the last and end before it: their
    // ends come latest first and are held as a stack. One coming later than
    // the soonest makes a heap of them until all have ended.
    class OpenEnds {
    public:
        using End = std::pair<qsizetype, std::size_t>;
        void clear();
        bool empty() const { return m_ends.empty(); }
        std::size_t size() const { return m_ends.size(); }
        const End& soonest() const { return m_stacked ? m_ends.back() : m_ends.front(); }
        void push(End end)
        {
            if (m_stacked && (m_ends.empty() || end.first <= m_ends.back().first))
                m_ends.push_back(end);
            else
                pushOutOfTurn(end);
        }
        void popSoonest()
        {
            if (m_stacked)
                m_ends.pop_back();
            else
                popFromHeap();
        }
        // All of them, in no particular order.
        std::vector<End>::const_iterator begin() const { return m_ends.begin(); }
        std::vector<End>::const_iterator end() const { return m_ends.end(); }

    private:
        void pushOutOfTurn(End end);
        void popFromHeap();

        std::vector<End> m_ends;
        bool m_stacked = true;
    };

    // What a stretch in progress works with. A page's paragraphs are swept
    // one after the other: the thread lends one set of buffers to the sweep
    // in progress, so that each paragraph does not grow its own.
    struct Working {
        // Per group the paints open over the sweep, latest on top; ended ones leave lazily.
        std::vector<std::vector<std::size_t>> open;
        // The groups a paint of the stretch opened in, and per group whether
        // it is among them: a paragraph's paints take a few of its groups
        // (outside a heading, none of those that leave the colour).
        std::vector<std::size_t> active;
        std::vector<char> isActive;
        // Where the next piece stops, and which paint leaves there.
        OpenEnds ends;
        // How many of the open paints add bold, and italic.
        std::size_t bold = 0;
        std::size_t italic = 0;
        std::array<Made, 4> made;
        std::size_t madeNext = 0;
        std::vector<const plat::Value*> winners;
        // Per name the paint whose value won.
        std::vector<std::size_t> winnerPaints;
        // Per open paint the group it opened in.
        std::vector<std::size_t> openedIn;
        // Whether the groups' heaps hold every open paint: they are filled
        // only while more than a few paints are open.
        bool heapsFilled = false;
        std::vector<plat::Attributes::Setting> settings;
    };
    // Orders the swept paints by where they start, the earlier made first where two start together.
    void sortByStart();
    // Takes the order of byStart, whose indices are into m_paints; m_byStart
    // holds each such paint's index in m_swept.
    void takeOrder(PaintOrder& byStart);
    ZQInlineSweep(ZQHighlighter::Paints paints, PaintOrder* byStart);
    // The group of paints writing the names of writes, leaving out the colour if so; made if new.
    std::size_t groupOf(std::size_t writesBegin, std::size_t writesEnd, bool withoutColour);
    // Takes the paint's pair, if it has one, as the value its pair's name is
    // written: the write pairedAt among its own, if it holds the name.
    void takePair(SweptPaint& swept, ZQHighlighter::Paint& paint, std::size_t pairedAt);
    // Puts an open paint on its group's heap.
    void openInHeap(std::size_t index);
    // Hands the working buffers back to the thread.
    void release();

    ZQHighlighter::Paints m_paints;
    // The arrays below hold an entry or more per paint: a long paragraph's
    // run to tens of megabytes, which the heap maps afresh for each sweep
    // (see LargeArrayAllocator).
    template <class T>
    using PerPaint = std::vector<T, plat::LargeArrayAllocator<T>>;
    // The paints' pairs as values, one per paired paint.
    PerPaint<plat::Value> m_pairs;
    // A paragraph's paints name a few names and make a few groups: held in
    // place, not allocated per paragraph.
    static constexpr qsizetype fewNames = 8;
    QVarLengthArray<QString, fewNames> m_names;
    // The indices of m_names in name order, and where among them the font's name falls.
    QVarLengthArray<std::size_t, fewNames> m_inNameOrder;
    std::size_t m_fontAt = 0;
    PerPaint<SweptPaint> m_swept;
    PerPaint<SweptWrite> m_writes;
    QVarLengthArray<Group, fewNames> m_groups;
    QVarLengthArray<GroupWrite, 4 * fewNames> m_groupWrites;
    std::vector<std::size_t> m_byStart;
    // The colour's and the pair's index in m_names; none until a paint writes it.
    std::size_t m_colourName = std::numeric_limits<std::size_t>::max();
    std::size_t m_pairedName = std::numeric_limits<std::size_t>::max();

    // The stretch in progress.
    std::size_t m_next = 0; // the next paint to open
    std::size_t m_last = 0;
    FontAdder m_fonts;
    std::unique_ptr<Working> m_working;
};
