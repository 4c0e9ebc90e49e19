// The records the markup editor styles: found in a page's paragraphs, moved to
// whole-page positions as the render engine does, and styled by the filters.

#include "InlineRendering.h"
#include "kit/filters/ZQBaseFilter.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/filters/ZQEscapeFilter.h"
#include "kit/filters/ZQImageFilter.h"
#include "kit/filters/ZQLinkFilter.h"
#include "kit/filters/ZQTagEntityFilter.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/parsers/ZQDocTreeParser.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/text/Font.h"

#include <gtest/gtest.h>

using namespace InlineRendering;

namespace {

// Holds a record as the page text its ranges cover rather than as numbers, so the expected tables
// below can be read as strings while a range that is off by one character still gives a different
// text and fails.
struct Found {
    quint64 nodeType;
    QString text;      // the page's text at the record's ranges, joined
    int pieces;        // number of ranges
    QString openTag;   // the page's text at the opening tag (spans)
};

// Appends in page order, a node before what it holds, and never clears `out`. Every child's object
// has to be a ZQTextNode, because the result of the cast is used at once.
void collectParagraphs(const ZSTree& tree, std::vector<std::shared_ptr<ZQTextNode>>& out)
{
    for (qsizetype i = 0; i < tree.numberOfChildren(); ++i) {
        const ZSTree child = tree.childAtIndex(i);
        const auto node = plat::objectCast<ZQTextNode>(child.object());
        if (node->nodeType() == ZQNodeType::Paragraph)
            out.push_back(node);
        // The descent goes on whatever the node's type, which is how paragraphs inside quotes and
        // list items are reached.
        collectParagraphs(child, out);
    }
}

// The records of every paragraph of the page, at page positions.
ZQParagraphParser::Markers pageRecords(const QString& page, ZQMarkupType markupType, ZQRenderContext& context)
{
    ZQDocTreeParser blocks;
    auto refs = std::make_shared<ZQLinkRefMap>();
    // The dialect reaches the two parsers by separate ways: the block parser takes it as this
    // option bit, the paragraph parser from `context`. A caller therefore has to pass a
    // `markupType` that matches the one its context was made with.
    const qint64 option = 16 | (markupType == QuorvelMarkup ? ZQDocTreeParser::QuorvelMarkup : 0);
    const ZSTree tree = blocks.processDocTree(page, plat::wholeRange(page), refs.get(), nullptr, nullptr, option);
    // Has to come before the paragraph loop: parseParagraph is given no map of its own and looks
    // references up through the context. Any map the caller had set there is replaced.
    context.setLinkRefMap(refs);
    std::vector<std::shared_ptr<ZQTextNode>> paragraphs;
    collectParagraphs(tree, paragraphs);

    ZQParagraphParser parser;
    ZQParagraphParser::Markers all;
    for (const auto& node : paragraphs) {
        plat::MutableAttributedString content(node->content());
        // A new list for each paragraph, since the conversion below applies this paragraph's own
        // offsets to everything in the list. Records kept from an earlier paragraph would be moved
        // a second time.
        ZQParagraphParser::Markers found;
        parser.parseParagraph(content, &found, 16, context);
        const ZQTextNode::ContentRanges& merged = node->mergedContentRanges();
        std::vector<plat::Range> pieces(merged.begin(), merged.end());
        // A node without merged ranges counts as a single piece, its whole content range, so the
        // conversion has at least one range to map onto.
        if (pieces.empty())
            pieces.push_back(node->contentRange());
        // Moves positions in the paragraph's text to positions in the page, passing over what the
        // block parser took off each line. In a page that starts "> *a\n> **b** c", the paragraph
        // reads "*a\n**b** c": "**b**" stands at 3 there and at 7 in the page, two quote markers
        // of two characters further on.
        ZQRenderUtil::convertMarkerAbsoluteRanges(found, pieces, node->contentRange().location);
        all.insert(all.end(), found.begin(), found.end());
    }
    return all;
}

// Reads each record back from the page through its absolute ranges, so the records must have been
// through pageRecords() first. The ranges are joined without what lies between them, which is why
// a span over two quoted lines shows no "> " in its text.
std::vector<Found> describe(const QString& page, const ZQParagraphParser::Markers& records)
{
    std::vector<Found> out;
    for (const auto& record : records) {
        Found f{record->nodeType(), QString(), int(record->markerAbsoluteRanges().size()), QString()};
        for (const plat::Range& r : record->markerAbsoluteRanges())
            f.text += page.mid(r.location, r.length);
        // Only spans have a start tag; for other records `openTag` stays empty. It is read from
        // the page too, so a tag left at its paragraph position would show up as wrong text.
        if (record->startTag())
            f.openTag = page.mid(record->startTag()->markerRange().location, record->startTag()->markerRange().length);
        out.push_back(f);
    }
    // Records do not arrive in text order, so they are sorted by where their first three
    // characters first occur in the page: "*em" at 6 comes before "**s" at 15. A new page needs
    // those three characters to be unique to each record and not to occur earlier, or the order no
    // longer follows the text.
    std::sort(out.begin(), out.end(), [&](const Found& a, const Found& b) {
        return page.indexOf(a.text.left(3)) < page.indexOf(b.text.left(3));
    });
    return out;
}

void expectFound(const std::vector<Found>& actual, const std::vector<Found>& expected)
{
    // A different count ends this helper before the loop can index past the shorter list. It ends
    // only the helper: the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(actual[k].nodeType, expected[k].nodeType) << k;
        EXPECT_EQ(actual[k].text, expected[k].text) << k;
        EXPECT_EQ(actual[k].pieces, expected[k].pieces) << expected[k].text.toStdString();
        EXPECT_EQ(actual[k].openTag, expected[k].openTag) << expected[k].text.toStdString();
    }
}

} // namespace

TEST(ParagraphParserRecords, MarkdownRecordsCarryPagePositions)
{
    // Puts paragraphs in three settings: plain with an indented second line, quoted, and in a list
    // item. The "~x~" at the end gives no record, as strikethrough takes two tildes in Markdown,
    // so nine records are expected.
    const QString page = QStringLiteral("Intro *em* and **strong**\n"
                                        "  text with `code` and [link](u)\n"
                                        "> quoted &amp; <b> and *a\n"
                                        "> cross* <http://x.y>\n"
                                        "\n"
                                        "- item ![img](p.png) ~x~\n");
    auto ctx = context(ZQRenderContext::TargetMarkup, Markdown);
    expectFound(describe(page, pageRecords(page, Markdown, *ctx)),
                {
                    {ZQNodeType::Delimiter, "*em*", 1, "*"},
                    {ZQNodeType::Delimiter, "**strong**", 1, "**"},
                    {ZQNodeType::Delimiter, "`code`", 1, "`"},
                    {ZQNodeType::Link, "[link](u)", 1, ""},
                    {ZQNodeType::Entity, "&amp;", 1, ""},
                    {ZQNodeType::RawHtml, "<b>", 1, ""},
                    // Across the quote marker of the next line: two ranges, none over it.
                    {ZQNodeType::Delimiter, "*a\ncross*", 2, "*"},
                    {ZQNodeType::Autolink, "<http://x.y>", 1, ""},
                    {ZQNodeType::Image, "![img](p.png)", 1, ""},
                });
}

// A quoted paragraph of many lines, its spans nested over lines and given
// out of the text's order: each record still lands on its own lines.
TEST(ParagraphParserRecords, RecordsOfManyLinesLandOnTheirLines)
{
    // The outer emphasis runs over the first three lines and so has three ranges, while "**b**"
    // inside it keeps one. "`e`" follows on the line where the emphasis closes, and has to be
    // placed after it on that same line.
    const QString page = QStringLiteral("> *a\n"
                                        "> **b** c\n"
                                        "> d* `e`\n"
                                        "> f *g*\n");
    auto ctx = context(ZQRenderContext::TargetMarkup, Markdown);
    expectFound(describe(page, pageRecords(page, Markdown, *ctx)),
                {
                    {ZQNodeType::Delimiter, "*a\n**b** c\nd*", 3, "*"},
                    {ZQNodeType::Delimiter, "**b**", 1, "**"},
                    {ZQNodeType::Delimiter, "`e`", 1, "`"},
                    {ZQNodeType::Delimiter, "*g*", 1, "*"},
                });
}

TEST(ParagraphParserRecords, QuorvelMarkupRecordsCarryPagePositions)
{
    // Single "~" and "-" make spans in this dialect, unlike in Markdown. The second line checks
    // that its records are moved past both quote markers, not just the first.
    const QString page = QStringLiteral("> *s* ~e~ -d-\n"
                                        "> _u_ +t+ [l](u)\n");
    auto ctx = context(ZQRenderContext::TargetMarkup, QuorvelMarkup);
    expectFound(describe(page, pageRecords(page, QuorvelMarkup, *ctx)),
                {
                    {ZQNodeType::Delimiter, "*s*", 1, "*"},
                    {ZQNodeType::Delimiter, "~e~", 1, "~"},
                    {ZQNodeType::Delimiter, "-d-", 1, "-"},
                    {ZQNodeType::Delimiter, "_u_", 1, "_"},
                    {ZQNodeType::Delimiter, "+t+", 1, "+"},
                    {ZQNodeType::Link, "[l](u)", 1, ""},
                });
}

// With option 64 a plain "<" becomes "&lt;" and every later record moves with it.
TEST(ParagraphParserRecords, RewrittenPlainTextMovesLaterRecords)
{
    ZQParagraphParser parser;
    auto ctx = context(ZQRenderContext::TargetMarkup, Markdown);
    plat::MutableAttributedString paragraph(QStringLiteral("a < b &amp; *x*"));
    ZQParagraphParser::Markers found;
    // "&lt;" is three characters longer than "<", so the entity moves from 6 to 9 and the emphasis
    // from 12 to 15, its opening tag with it. The "&amp;" already there is not escaped again.
    parser.parseParagraph(paragraph, &found, 16 | 64, *ctx);
    EXPECT_EQ(paragraph.string(), QStringLiteral("a &lt; b &amp; *x*"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->markerRange(), plat::Range(9, 5));
    EXPECT_EQ(found[1]->markerRange(), plat::Range(15, 3));
    EXPECT_EQ(found[1]->startTag()->markerRange(), plat::Range(15, 1));
}

TEST(ParagraphParserRecords, FiltersStyleTheRecordsOfThePage)
{
    const QString page = QStringLiteral("a ***b*** [l](u) &amp; ![i](p.png) `c`\n");
    auto ctx = context(ZQRenderContext::TargetMarkup, Markdown);
    const auto records = pageRecords(page, Markdown, *ctx);
    // Built from the page itself, not from a paragraph's content, so that the absolute ranges of
    // the records index straight into it.
    plat::MutableAttributedString markup(page,
                                         ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Markup));
    const std::vector<std::shared_ptr<ZQCommonMarkInlineFilter>> filters = {
        std::make_shared<ZQEscapeFilter>(), std::make_shared<ZQTagEntityFilter>(), std::make_shared<ZQImageFilter>(),
        std::make_shared<ZQLinkFilter>(), std::make_shared<ZQBaseFilter>()};
    for (const auto& record : records) {
        bool styled = false;
        // The first filter that takes a record ends the chain for it: once `styled` is true the
        // remaining filters are not called. A record that no filter takes fails the check below.
        for (const auto& filter : filters)
            styled = styled || filter->highlightMarkdown(markup, record, *ctx);
        EXPECT_TRUE(styled) << record->nodeType();
    }

    const ZQHighlighter& factory = ZQHighlighter::sharedHighlighter();
    const qsizetype b = page.indexOf(QLatin1Char('b'));
    // Both the strong and the emphasis record cover "b", so whichever is styled second has to add
    // its trait to the font the first one left instead of replacing it.
    const auto font = markup.attributeAtIndex(plat::FontAttribute, b).toObject<plat::Font>();
    EXPECT_TRUE(font->isBold());
    EXPECT_TRUE(font->isItalic());
    // "***": a pair and a single character, mirrored by the closing marker.
    const qsizetype open = page.indexOf(QStringLiteral("***"));
    // Searched from "b" on, or the opening run would be found again. The runs start at 2 and 6:
    // the outer pair is at 2 and 3, the single characters at 4 and 6, and the closing pair at 7
    // and 8.
    const qsizetype close = page.indexOf(QStringLiteral("***"), b);
    const auto pairOpen = markup.attributeAtIndex(ZQAttr::Paired, open).toObject<ZQPairedAttribute>();
    const auto singleOpen = markup.attributeAtIndex(ZQAttr::Paired, open + 2).toObject<ZQPairedAttribute>();
    const auto singleClose = markup.attributeAtIndex(ZQAttr::Paired, close).toObject<ZQPairedAttribute>();
    const auto pairClose = markup.attributeAtIndex(ZQAttr::Paired, close + 1).toObject<ZQPairedAttribute>();
    ASSERT_TRUE(pairOpen && singleOpen && singleClose && pairClose);
    EXPECT_EQ(pairOpen->marker(), "**");
    EXPECT_EQ(singleOpen->marker(), "*");
    EXPECT_TRUE(singleOpen->isPairWith(*singleClose));
    EXPECT_TRUE(pairOpen->isPairWith(*pairClose));
    // Both characters of the closing pair carry the very same attribute object, not just equal
    // ones.
    EXPECT_EQ(markup.attributeAtIndex(ZQAttr::Paired, close + 2).toObject<ZQPairedAttribute>(), pairClose);

    const auto colourAt = [&](const char* what) {
        return markup.attributeAtIndex(plat::ForegroundColorAttribute, page.indexOf(QString::fromUtf8(what)));
    };
    // Compared with the shared highlighter's own values, so the test does not depend on which
    // colours the styles define.
    EXPECT_EQ(colourAt("[l](u)"), factory.linkMarkdown().value(plat::ForegroundColorAttribute));
    EXPECT_EQ(colourAt("&amp;"), factory.entityMarkdown().value(plat::ForegroundColorAttribute));
    EXPECT_EQ(markup.attributeAtIndex(ZQAttr::FilterCode, page.indexOf(QLatin1Char('c'))).toString(), "Code");

    // The image markup is tied to a payload already while it is typed.
    const auto image = markup.attributeAtIndex(ZQAttr::MacroImage, page.indexOf(QStringLiteral("![i]")));
    ASSERT_TRUE(image.toObject<ZQImageStyle>());
    // The style in the text holds only a uuid as the key to its payload. The payload is kept by
    // the context the filters were given, so the same `ctx` has to be asked.
    const auto storage = ctx->getAttachedStorage(image.toObject<ZQImageStyle>()->uuid(), ZQAttr::MacroImage);
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->attachedObject()->imageFileName(), "p.png");
}

// Styling takes the paired spans as values: each must be the span the marker
// records give, at the same place among the other records, so that paints
// keep their order (spans inside a link's text come before the link, the
// rest after it), and at the positions rewrites before it left.
TEST(ParagraphParserRecords, SpansAsValuesMatchTheirMarkers)
{
    struct Case {
        const char* text;
        ZQMarkupType markupType;
        qint64 options;
    };
    const Case cases[] = {
        {"a *b [c **d**](u) e* `f` g", Markdown, 16},
        {"*a\nb* &amp; <b> **c** [x][] _d_", Markdown, 16},
        {"![*i* `j`](p.png) ~~s~~ *k*", Markdown, 16},
        {"a < b &amp; *x* \"q\" `y`", Markdown, 16 | 64},
        {"*s* ~e~ -d- _u_ +t+ [l](u) +a,b+", QuorvelMarkup, 16},
        {"***a_*_*_*_b*** &amp; <x>", Markdown, 16},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        auto refs = std::make_shared<ZQLinkRefMap>();
        define(*refs, QStringLiteral("x"), QStringLiteral("/x"));
        auto markerContext = context(ZQRenderContext::TargetMarkup, c.markupType, refs);
        // Each parse has its own context over the same definitions, so nothing the first parse
        // leaves in its context can influence the second.
        auto valueContext = context(ZQRenderContext::TargetMarkup, c.markupType, refs);
        ZQParagraphParser parser;
        plat::MutableAttributedString asMarkers(text);
        ZQParagraphParser::Markers markers;
        parser.parseParagraph(asMarkers, &markers, c.options, *markerContext);
        // Without a record that is no span, every `recordsBefore` would be 0 and the order would
        // go unchecked, so each case has to contain one.
        ASSERT_TRUE(std::any_of(markers.begin(), markers.end(),
                                [](const auto& marker) { return marker->nodeType() != ZQNodeType::Delimiter; }));
        // Starts again from the original text, as the first parse may have rewritten its string
        // under option 64.
        plat::MutableAttributedString asValues(text);
        ZQParagraphParser::Markers others;
        ZQParagraphParser::PairedSpans spans;
        parser.parseParagraph(asValues, &others, &spans, c.options, *valueContext);
        EXPECT_EQ(asValues.string(), asMarkers.string());
        ASSERT_FALSE(spans.empty());

        // The value records merged back into the marker records' order.
        std::size_t span = 0, other = 0;
        for (const auto& marker : markers) {
            if (marker->nodeType() != ZQNodeType::Delimiter) {
                ASSERT_LT(other, others.size());
                EXPECT_EQ(others[other]->nodeType(), marker->nodeType());
                EXPECT_EQ(others[other]->markerRange(), marker->markerRange());
                ++other;
                continue;
            }
            ASSERT_LT(span, spans.size());
            // `recordsBefore` is the number of other records that come ahead of the span. In the
            // first case "**d**" lies in the link's text and has 0; the emphasis around the link
            // and "`f`" come after the link and have 1.
            EXPECT_EQ(spans[span].recordsBefore, other);
            EXPECT_EQ(spans[span].open, marker->startTag()->markerRange());
            EXPECT_EQ(spans[span].close, marker->endTag()->markerRange());
            EXPECT_EQ(spans[span].delimiter, marker->delimiter());
            ++span;
        }
        // The walk follows the marker records only, so surplus entries in either value list would
        // pass unnoticed without these two checks.
        EXPECT_EQ(span, spans.size());
        EXPECT_EQ(other, others.size());
    }
}
