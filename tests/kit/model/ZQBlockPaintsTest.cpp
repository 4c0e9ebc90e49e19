#include "kit/model/ZQBlockPaints.h"

#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQStyles.h"

#include "support/ScopedDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <variant>

namespace {

using plat::Attributes;
using plat::Value;

class ZQBlockPaintsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { defaults = new ScopedDefaults; }
    static void TearDownTestSuite() { delete defaults; }

    static const ZQHighlighter& highlighter() { return ZQHighlighter::sharedHighlighter(); }

    // A page with a heading, an italic and a bold stretch for the paints to
    // meet, long enough for more paints in a row than are gathered at once.
    static plat::MutableAttributedString page()
    {
        const Attributes base = highlighter().settings()->defaultTypingAttribute(ZQEditorType::Markup);
        const plat::FontPtr font = base.value(plat::FontAttribute).toObject<plat::Font>();
        plat::MutableAttributedString text(QString(5000, u'x'), base);
        text.addAttribute(plat::FontAttribute, Value(font->withItalic(true)), plat::Range(3, 6));
        text.addAttribute(plat::FontAttribute, Value(font->withBold(true)), plat::Range(150, 10));
        text.addAttribute(ZQAttr::FilterHeading, Value(ZQHeadingStyle::initWithUuid("H", 1)), plat::Range(20, 10));
        return text;
    }

    static ScopedDefaults* defaults;
};

ScopedDefaults* ZQBlockPaintsTest::defaults = nullptr;

struct Merge {
    Attributes attributes;
    plat::Range range;
    plat::Range marker = plat::Range(0, 0);
    plat::ColorPtr tint = nullptr;
};
// A line of a block whose mark (name: value) is its own in a shared dictionary.
struct Marked {
    Attributes attributes;
    plat::Range range;
    QString name;
    std::shared_ptr<const Value> mark;
};
struct Replace {
    Attributes attributes;
    plat::Range range;
};
// A paragraph's spans.
struct Sweep {
    ZQHighlighter::Paints paints;
};
// A quote's markers, each painted in its quote's style.
struct InTurn {
    std::vector<Attributes> styles;
    std::vector<std::pair<plat::Range, std::size_t>> markers;
};
using Op = std::variant<Merge, Marked, Replace, Sweep, InTurn>;

// Gathered, paints end as written one at a time, in order: out of order,
// overlapping one gathered (which then meets what that one left), inside a
// heading (whose colour stays), with a marker tinted, resizing fonts, near
// together and far apart, far back behind many, paragraphs' spans alike
// but for their pairs, and quotes' markers held until the paints reach them
// (a paint over one held then meets what it left).
TEST_F(ZQBlockPaintsTest, GatheredPaintsEndAsWrittenOneAtATime)
{
    const ZQHighlighter& h = highlighter();
    const Attributes quote = h.quoteMarkdown();
    const Attributes divider = h.dividerMarkdown();
    const Attributes heading = h.headingMarkdown(2, 0);
    const Attributes code = h.indentCodeblockMarkdown(Value(QStringLiteral("C")));
    const Attributes codeShared = h.indentCodeblockMarkdownShared();
    // Two code blocks' marks, and one equal to the first but another string.
    const auto mark = std::make_shared<const Value>(QStringLiteral("B1"));
    const auto otherMark = std::make_shared<const Value>(QStringLiteral("B2"));
    const auto sameAsMark = std::make_shared<const Value>(QString(QStringLiteral("B")) + u'1');
    const auto codeLine = [&](qsizetype at, qsizetype length, const std::shared_ptr<const Value>& blockMark) {
        return Marked{codeShared, {at, length}, ZQAttr::IndentBlock, blockMark};
    };
    const plat::ColorPtr tint = h.headingMarkerColour();
    // "*a*" at position: markers of one pair around an italic body.
    const auto emphasis = [&](qsizetype position) {
        const auto open = ZQPairedAttribute::initWithMarker(QStringLiteral("*"));
        const auto close = plat::objectCast<ZQPairedAttribute>(open->copy());
        return Sweep{{{h.baseMarkdown(ZQHighlighter::Emphasis, open), {position, 1}},
                      {h.baseBodyMarkdown(ZQHighlighter::Emphasis), {position + 1, 3}},
                      {h.baseMarkdown(ZQHighlighter::Emphasis, close), {position + 4, 1}}}};
    };
    // The same with each marker's pair beside its kind's shared dictionary.
    const auto emphasisBeside = [&](qsizetype position) {
        const auto open = ZQPairedAttribute::initWithMarker(QStringLiteral("*"));
        const auto close = plat::objectCast<ZQPairedAttribute>(open->copy());
        const Attributes marker = h.pairedMarkerMarkdown(ZQHighlighter::Emphasis);
        return Sweep{{{marker, {position, 1}, open},
                      {h.baseBodyMarkdown(ZQHighlighter::Emphasis), {position + 1, 3}},
                      {marker, {position + 4, 1}, close}}};
    };
    // "**a *b* c**" at position: a strong body over an emphasis, spans one over another.
    const auto nested = [&](qsizetype position) {
        Sweep strong = emphasis(position + 4);
        strong.paints.insert(strong.paints.begin(),
                             {h.baseBodyMarkdown(ZQHighlighter::Strong), {position + 2, 9}});
        return strong;
    };
    const auto nestedBeside = [&](qsizetype position) {
        Sweep strong = emphasisBeside(position + 4);
        strong.paints.insert(strong.paints.begin(), {h.baseBodyMarkdown(ZQHighlighter::Strong), {position + 2, 9}});
        return strong;
    };
    // The same "*a*" spans, given closing marker first, over the page's italic stretch.
    const auto backwards = [&](qsizetype position) {
        Sweep spans = emphasis(position);
        std::reverse(spans.paints.begin(), spans.paints.end());
        return spans;
    };
    // A paragraph's escapes, painted before its "*...*" spans (one per body):
    // under a body, from its start or from inside it, or between spans.
    const auto escapedSpans = [&](const std::vector<plat::Range>& escapes, const std::vector<plat::Range>& bodies) {
        Sweep spans;
        for (const plat::Range& escape : escapes)
            spans.paints.push_back({h.escapeMarkdown(), escape});
        for (const plat::Range& body : bodies) {
            const auto open = ZQPairedAttribute::initWithMarker(QStringLiteral("*"));
            const auto close = plat::objectCast<ZQPairedAttribute>(open->copy());
            spans.paints.push_back({h.baseMarkdown(ZQHighlighter::Emphasis, open), {body.location - 1, 1}});
            spans.paints.push_back({h.baseBodyMarkdown(ZQHighlighter::Emphasis), body});
            spans.paints.push_back({h.baseMarkdown(ZQHighlighter::Emphasis, close), {body.end(), 1}});
        }
        return spans;
    };
    const Attributes strongBody = h.baseBodyMarkdown(ZQHighlighter::Strong);
    const Attributes italicBody = h.baseBodyMarkdown(ZQHighlighter::Emphasis);
    const Attributes pairedMarker = h.pairedMarkerMarkdown(ZQHighlighter::Emphasis);
    const Attributes unpairedMarker = h.baseMarkdown(ZQHighlighter::Emphasis, nullptr);
    // Markers alike but for their font: one makes itself of the run, the other does not.
    const Attributes marker = h.baseMarkdown(ZQHighlighter::Emphasis, ZQPairedAttribute::initWithMarker("*"));
    Attributes foreignFont = marker;
    foreignFont.set(plat::FontAttribute, Value(plat::Font::create(QStringLiteral("Courier"), 30, false, false)));
    std::vector<Op> manyThenFarBack;
    for (qsizetype at = 110; at < 190; at += 1)
        manyThenFarBack.push_back(Merge{quote, {at, 1}});
    manyThenFarBack.push_back(Merge{quote, {100, 2}});
    manyThenFarBack.push_back(Merge{quote, {0, 2}});
    manyThenFarBack.push_back(Merge{quote, {104, 2}});
    // A page's worth of markers in its order, a quote's and a heading's by turns.
    std::vector<Op> pageOfMarkers;
    for (qsizetype at = 0; at + 2 <= 5000; at += 2) {
        if (at % 4 == 0)
            pageOfMarkers.push_back(Merge{quote, {at, 1}});
        else
            pageOfMarkers.push_back(Merge{heading, {at, 2}, {at, 1}, tint});
    }
    // Quote markers every ten characters from first to end, in one quote's style.
    const auto quoteMarkers = [&](qsizetype first, qsizetype end, qsizetype step = 10) {
        InTurn markers{{quote}, {}};
        for (qsizetype at = first; at < end; at += step)
            markers.markers.push_back({{at, 1}, 0});
        return markers;
    };
    // A page's quote markers held, and an item's marker after each.
    std::vector<Op> pageOfHeldMarkers{quoteMarkers(0, 5000, 4)};
    for (qsizetype at = 2; at + 1 <= 5000; at += 4)
        pageOfHeldMarkers.push_back(Merge{heading, {at, 1}, {at, 1}, tint});
    // Quotes inside items inside quotes: more lists held than are kept.
    std::vector<Op> manyHeld;
    for (qsizetype level = 0; level < 6; ++level)
        manyHeld.push_back(quoteMarkers(level, 200));
    manyHeld.push_back(Merge{code, {6, 3}});
    manyHeld.push_back(emphasis(48));
    const Attributes innerQuote = h.quoteMarkdown();
    const std::vector<std::pair<const char*, std::vector<Op>>> cases = {
        {"a quote's markers held, then blocks inside it and a span over one",
         {quoteMarkers(0, 200), Merge{heading, {12, 6}, {12, 2}, tint}, Merge{code, {32, 5}}, emphasis(48),
          Merge{quote, {150, 20}}}},
        {"held markers under blocks painted before them",
         {Merge{code, {95, 10}}, quoteMarkers(0, 200), Merge{heading, {2, 3}}, Replace{divider, {118, 6}}}},
        {"two quotes' markers by turns, held with their own styles",
         {InTurn{{quote, innerQuote}, {{{0, 1}, 0}, {{2, 1}, 1}, {{10, 1}, 0}, {{12, 1}, 1}}}, Merge{code, {4, 8}}}},
        {"markers out of their order, painted as given",
         {InTurn{{quote}, {{{20, 1}, 0}, {{0, 1}, 0}, {{10, 1}, 0}}}, Merge{heading, {5, 20}}}},
        {"a page of held markers, an item's after each", pageOfHeldMarkers},
        {"more lists held than are kept", manyHeld},
        {"markers in the page's order", {Merge{quote, {0, 2}}, Merge{quote, {4, 2}}, Merge{quote, {8, 2}}}},
        {"nested markers level under level",
         {Merge{quote, {0, 1}}, Merge{quote, {10, 1}}, Merge{quote, {20, 1}}, Merge{quote, {12, 1}},
          Merge{quote, {22, 1}}, Merge{quote, {2, 1}}}},
        {"a heading and its marker, then one inside a heading",
         {Merge{heading, {0, 12}, {0, 3}, tint}, Merge{heading, {22, 6}, {20, 2}, tint}}},
        {"a marker after its heading's text and a gap", {Merge{heading, {5, 4}, {11, 3}, tint}}},
        {"a paint over one gathered", {Merge{quote, {0, 10}}, Merge{heading, {4, 10}, {4, 2}, tint}}},
        {"a paint over one gathered, before it", {Merge{code, {40, 10}}, Merge{heading, {35, 8}}, Merge{quote, {0, 2}}}},
        {"code lines resizing their fonts", {Merge{code, {0, 5}}, Merge{code, {6, 5}}, Merge{code, {145, 10}}}},
        {"far apart", {Merge{quote, {190, 2}}, Merge{quote, {0, 2}}, Merge{quote, {100, 2}}}},
        {"a divider, then a paint over it", {Replace{divider, {2, 8}}, Merge{quote, {0, 4}}, Replace{divider, {28, 4}}}},
        {"empty ones", {Merge{quote, {4, 0}}, Replace{divider, {6, 0}}, Merge{quote, {2, 4}}}},
        {"one far back behind many, then between them", manyThenFarBack},
        {"paragraphs' spans alike", {emphasis(0), emphasis(10), Merge{quote, {20, 2}}, emphasis(24), emphasis(60)}},
        {"spans inside a heading, after its paint", {Merge{heading, {18, 14}, {18, 2}, tint}, emphasis(22)}},
        {"spans one over another, beside ones side by side", {emphasis(0), nested(8), emphasis(22), nested(145)}},
        {"markers with their pairs beside, side by side and under a strong body",
         {emphasisBeside(0), nestedBeside(8), emphasisBeside(30)}},
        {"spans side by side given out of order, over italic text", {backwards(2), Merge{quote, {12, 2}}, backwards(4)}},
        {"escapes over whole bodies and between them, over italic text",
         {escapedSpans({{1, 2}, {4, 2}, {7, 2}}, {{1, 2}, {7, 2}})}},
        {"an escape from inside a body, outside a heading and inside one",
         {escapedSpans({{44, 2}}, {{41, 8}}), escapedSpans({{21, 2}}, {{17, 8}})}},
        {"an escape over a body starting in a heading and leaving it", {escapedSpans({{28, 4}, {34, 2}}, {{28, 4}})}},
        {"an escape from inside a body that starts in a heading, outside it", {escapedSpans({{30, 1}}, {{26, 8}})}},
        {"a bold body under a later italic one, and an italic one under a later bold one",
         {Sweep{{{strongBody, {60, 3}}, {italicBody, {60, 6}}}}, Sweep{{{italicBody, {70, 3}}, {strongBody, {70, 6}}}}}},
        {"an italic body under a later one, from its start and from inside it",
         {Sweep{{{italicBody, {80, 2}}, {italicBody, {80, 5}}}}, Sweep{{{italicBody, {92, 2}}, {italicBody, {90, 6}}}}}},
        {"markers with their pairs under a later body, in their dictionary's stand-in and beside one without",
         {Sweep{{{pairedMarker, {100, 1}, ZQPairedAttribute::initWithMarker(QStringLiteral("*"))},
                 {italicBody, {100, 4}}}},
          Sweep{{{unpairedMarker, {110, 1}, ZQPairedAttribute::initWithMarker(QStringLiteral("*"))},
                 {italicBody, {110, 4}}}}}},
        {"more markers in a row than are gathered at once", pageOfMarkers},
        {"markers alike but for their font", {Merge{marker, {40, 1}}, Merge{foreignFont, {42, 1}}, Merge{marker, {44, 1}}}},
        {"code blocks' lines with their own marks, over italic text, in a heading and under a quote's marker",
         {codeLine(0, 5, mark), codeLine(6, 5, mark), codeLine(12, 4, otherMark), codeLine(17, 3, sameAsMark),
          codeLine(22, 6, mark), Merge{quote, {40, 1}}, codeLine(40, 5, otherMark), codeLine(150, 4, mark)}},
        {"a code block's lines between paints of the whole dictionary",
         {Merge{code, {0, 4}}, codeLine(5, 4, mark), Merge{code, {10, 4}}, codeLine(15, 4, mark)}},
    };
    for (const auto& [name, ops] : cases) {
        SCOPED_TRACE(name);
        plat::MutableAttributedString atOnce = page();
        for (const Op& op : ops) {
            if (const auto* merge = std::get_if<Merge>(&op)) {
                h.applyAttributes(merge->attributes, atOnce, merge->range, merge->marker, merge->tint);
            } else if (const auto* marked = std::get_if<Marked>(&op)) {
                Attributes whole = marked->attributes;
                whole.set(marked->name, *marked->mark);
                h.applyAttributes(whole, atOnce, marked->range, plat::Range(0, 0), nullptr);
            } else if (const auto* replace = std::get_if<Replace>(&op)) {
                atOnce.setAttributes(replace->attributes, replace->range);
            } else if (const auto* sweep = std::get_if<Sweep>(&op)) {
                h.applyAttributesInOrder(sweep->paints, atOnce);
            } else {
                for (const auto& [range, style] : std::get<InTurn>(op).markers)
                    h.applyAttributes(std::get<InTurn>(op).styles[style], atOnce, range, plat::Range(0, 0), nullptr);
            }
        }
        plat::MutableAttributedString gathered = page();
        ZQBlockPaints paints(gathered);
        for (const Op& op : ops) {
            if (const auto* merge = std::get_if<Merge>(&op))
                paints.merge(merge->attributes, merge->range, merge->marker, merge->tint);
            else if (const auto* marked = std::get_if<Marked>(&op))
                paints.mergeMarked(marked->attributes, marked->range, marked->name, marked->mark);
            else if (const auto* replace = std::get_if<Replace>(&op))
                paints.replace(replace->attributes, replace->range);
            else if (const auto* sweep = std::get_if<Sweep>(&op))
                paints.sweep(sweep->paints);
            else
                paints.mergeInTurn(std::get<InTurn>(op).styles, std::get<InTurn>(op).markers);
        }
        paints.flush();
        EXPECT_EQ(gathered, atOnce);
    }
}

// Filters paint into the gathering of the styling in progress when it is for
// their text, and at once otherwise.
TEST_F(ZQBlockPaintsTest, FiltersGatherOnlyIntoTheirTextsPaints)
{
    const Attributes quote = highlighter().quoteMarkdown();
    const plat::MutableAttributedString before = page();
    plat::MutableAttributedString styled = before;
    plat::MutableAttributedString other = before;
    ZQRenderContext context;
    const auto paintQuote = [&](ZQBlockPaints& paints) { paints.merge(quote, plat::Range(0, 2)); };

    ZQBlockPaints::with(context, styled, paintQuote);
    EXPECT_NE(styled, before); // no gathering: written at once

    plat::MutableAttributedString gatheredText = before;
    ZQBlockPaints gathering(gatheredText);
    context.setBlockPaints(&gathering);
    ZQBlockPaints::with(context, gatheredText, paintQuote);
    EXPECT_EQ(gatheredText, before);
    ZQBlockPaints::with(context, other, paintQuote);
    EXPECT_EQ(other, styled);
    gathering.flush();
    EXPECT_EQ(gatheredText, styled);
    context.setBlockPaints(nullptr);
}

} // namespace
