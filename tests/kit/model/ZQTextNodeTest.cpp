/*
 * Exercises the text node of the Markdown model as a plain value: joining it with the line that
 * follows, copying and assigning it, storing its ranges, dropping its HTML and printing it. Small
 * builders make nodes whose ranges and content agree, and a merge then has to move the line range,
 * the content and the merged ranges together. The later tests do the same for list items, which
 * carry the marker and the rich list values, and for the indent tabs that an item can hold. Each
 * test builds its own objects, so they share no state and can run in any order.
 */
#include "support/QStringPrinting.h"
#include "kit/model/ZQListStyle.h"
#include "kit/model/ZQTextNode.h"

#include <gtest/gtest.h>

namespace {

// Builds a node for one source line at location, counting the line end as part of it.
// contentOffset skips a prefix in both the content range and the content: line(0, "> one\n", 2)
// has line range {0, 6}, content range {2, 4} and content "one\n". Merging compares these
// positions, so a following line must be given the end of the one before it.
std::shared_ptr<ZQTextNode> line(qsizetype location, const QString& text, qsizetype contentOffset = 0)
{
    auto node = std::make_shared<ZQTextNode>();
    node->setLineRange({location, text.size()});
    node->setContentRange({location + contentOffset, text.size() - contentOffset});
    node->setContent(text.mid(contentOffset));
    return node;
}

// Puts one "mark" attribute over the whole text, so that after a merge the mark at an index tells
// which node that character came from.
std::shared_ptr<plat::MutableAttributedString> rich(const QString& text, const char* mark)
{
    return std::make_shared<plat::MutableAttributedString>(text, plat::Attributes{{QStringLiteral("mark"), mark}});
}

// Gives a braced list a type, since a bare one cannot be passed to EXPECT_EQ, whose operands are
// template arguments.
ZQTextNode::ContentRanges ranges(std::initializer_list<plat::Range> list)
{
    return list;
}

} // namespace

TEST(TextNode, FreshNodeIsEmpty)
{
    const ZQTextNode node;
    EXPECT_EQ(node.nodeType(), 0u);
    EXPECT_EQ(node.nodeStatus(), 0);
    EXPECT_EQ(node.indentLength(), 0);
    EXPECT_TRUE(node.content().isNull());
    EXPECT_EQ(node.lineRange(), plat::Range());
    EXPECT_TRUE(node.mergedContentRanges().empty());
    EXPECT_FALSE(node.renderContent());
    EXPECT_FALSE(node.nodeInfo());
    EXPECT_TRUE(node.level2LastChild().expired());
}

// Merging takes the following line only where its line range starts exactly at the end of this
// one, and reports by its return value whether it did.
TEST(TextNode, MergeParagraphJoinsOnlyTheLineThatFollows)
{
    auto first = line(0, QStringLiteral("> one\n"), 2);
    const auto second = line(6, QStringLiteral("two\n"));
    const auto third = line(10, QStringLiteral("three"));

    // A line that does not start where this one ends is refused, nothing changes.
    for (qsizetype location : {5, 7}) {
        // The first line covers {0, 6}, so its successor must start at 6: 5 overlaps it by one
        // character and 7 leaves a gap of one.
        const auto apart = line(location, QStringLiteral("x\n"));
        EXPECT_FALSE(first->mergeParagraph(*apart));
        EXPECT_FALSE(first->mergeRichParagraph(*apart));
        EXPECT_FALSE(first->mergeRichIndentCode(*apart));
        EXPECT_EQ(first->lineRange(), plat::Range(0, 6));
        EXPECT_EQ(first->content(), "one\n");
        EXPECT_TRUE(first->mergedContentRanges().empty());
        EXPECT_FALSE(first->isMergedParagraph());
        EXPECT_EQ(apart->lineRange(), plat::Range(location, 2));
    }

    // The first successful merge records two ranges, the node's own content range and then the
    // other's; later merges append one. The ranges leave out the "> " prefix, which a single range
    // spanning both lines could not do in general.
    ASSERT_TRUE(first->mergeParagraph(*second));
    EXPECT_EQ(first->mergedContentRanges(), ranges({{2, 4}, {6, 4}}));
    // The line range has grown to {0, 10} by now, so the third line is measured against the merged
    // end and not against the first line's.
    ASSERT_TRUE(first->mergeParagraph(*third));
    EXPECT_EQ(first->mergedContentRanges(), ranges({{2, 4}, {6, 4}, {10, 5}}));
    EXPECT_EQ(first->lineRange(), plat::Range(0, 15));
    // The content range still describes the first line alone; the whole paragraph's source has to
    // be read through the merged ranges.
    EXPECT_EQ(first->contentRange(), plat::Range(2, 4));
    EXPECT_EQ(first->content(), "one\ntwo\nthree");
    EXPECT_TRUE(first->isMergedParagraph());
}

// The render content is upper case and the source content lower case, so each expected string
// shows which of the two a merge used.
TEST(TextNode, RichMergesJoinRenderContent)
{
    auto first = line(0, QStringLiteral("one\n"));
    auto second = line(4, QStringLiteral("two\n"));
    first->setRenderContent(rich(QStringLiteral("ONE\n"), "a"));
    second->setRenderContent(rich(QStringLiteral("TWO\n"), "b"));

    // A paragraph keeps its own content unless it is a literal line.
    auto paragraph = std::make_shared<ZQTextNode>(*first);
    // The copies get rich strings of their own because a merge extends the render content, and
    // first must still hold just "ONE\n" when it is merged itself further down.
    paragraph->setRenderContent(rich(QStringLiteral("ONE\n"), "a"));
    ASSERT_TRUE(paragraph->mergeRichParagraph(*second));
    EXPECT_EQ(paragraph->renderContent()->string(), "ONE\nTWO\n");
    // Index 5 is the "W": "ONE\n" fills 0 to 3 and the second node's text starts at 4, so its
    // attributes must have come along with its characters.
    EXPECT_EQ(paragraph->renderContent()->attributeAtIndex(QStringLiteral("mark"), 5).toString(), "b");
    EXPECT_EQ(paragraph->content(), "one\n");
    EXPECT_EQ(paragraph->mergedContentRanges(), ranges({{0, 4}, {4, 4}}));
    EXPECT_EQ(paragraph->lineRange(), plat::Range(0, 8));
    EXPECT_TRUE(paragraph->isMergedParagraph());

    auto literal = std::make_shared<ZQTextNode>(*first);
    literal->setRenderContent(rich(QStringLiteral("ONE\n"), "a"));
    literal->setNodeStatus(ZQTextNode::StatusLiteral);
    // With the literal status the content is replaced by the joined render text, hence upper case,
    // where the paragraph above kept "one\n".
    ASSERT_TRUE(literal->mergeRichParagraph(*second));
    EXPECT_EQ(literal->content(), "ONE\nTWO\n");

    // Indented code grows its content range and records no merged ranges.
    ASSERT_TRUE(first->mergeRichIndentCode(*second));
    EXPECT_EQ(first->lineRange(), plat::Range(0, 8));
    EXPECT_EQ(first->contentRange(), plat::Range(0, 8));
    EXPECT_EQ(first->content(), "ONE\nTWO\n");
    EXPECT_TRUE(first->mergedContentRanges().empty());
    EXPECT_FALSE(first->isMergedParagraph());
    // Three merges have read from second by now, and none may have changed it.
    EXPECT_EQ(second->renderContent()->string(), "TWO\n");

    // A node without render content takes the other's instead of dropping it.
    auto bare = line(0, QStringLiteral("one\n"));
    ASSERT_TRUE(bare->mergeRichIndentCode(*second));
    EXPECT_EQ(bare->content(), "TWO\n");
    // The text is equal but the object must differ, or a later merge into bare would also extend
    // the render content of second.
    EXPECT_NE(bare->renderContent(), second->renderContent());
}

// Tags are put in front, so a parent's tag inserted first ends up after its child's and the
// elements close from the inside out.
TEST(TextNode, CloseTagsInsertedLastComeFirst)
{
    ZQTextNode node;
    node.insertCloseTags(QStringLiteral("</ul>"));
    node.insertCloseTags(QStringLiteral("</li>"));
    EXPECT_EQ(node.closeTags(), "</li></ul>");
}

// A copy takes the tags and merged ranges held aside as they are, and later
// changes to either stay its own; assigning a bare node leaves none behind.
TEST(TextNode, CopiesKeepTheirPartsApart)
{
    auto node = line(0, QStringLiteral("one\n"));
    node->insertCloseTags(QStringLiteral("</p>"));
    node->setMergedContentRanges(ranges({{0, 3}}));

    ZQTextNode copy(*node);
    EXPECT_EQ(copy.closeTags(), "</p>");
    EXPECT_EQ(copy.mergedContentRanges(), ranges({{0, 3}}));
    copy.insertCloseTags(QStringLiteral("</li>"));
    // The non-const accessor hands out the node's own list, so this changes the copy in place and
    // would show in the original if the two shared storage.
    copy.mergedContentRanges().push_back({4, 3});
    EXPECT_EQ(node->closeTags(), "</p>");
    EXPECT_EQ(node->mergedContentRanges(), ranges({{0, 3}}));

    ZQTextNode assigned;
    assigned = *node;
    node->setMergedContentRanges({});
    EXPECT_EQ(assigned.mergedContentRanges(), ranges({{0, 3}}));
    EXPECT_EQ(assigned.content(), "one\n");
    // Assigning from a node that has nothing held aside must clear the target's parts, not merely
    // skip them.
    assigned = ZQTextNode();
    EXPECT_TRUE(assigned.closeTags().isEmpty());
    EXPECT_TRUE(assigned.mergedContentRanges().empty());
}

// Ranges are stored in 32 bits where they fit; any other value, and a range
// that a merge grows past that, must come back as it was given.
TEST(TextNode, RangesOfEveryWidthComeBackWhole)
{
    // 4294967296, the first value that 32 bits cannot hold; big - 1 is the largest unsigned one
    // that they can. The shift needs a 64-bit qsizetype.
    constexpr qsizetype big = qsizetype(1) << 32;
    const plat::Range cases[] = {
        {0, 0},
        {7, 3},
        {big - 2, 1},
        {big - 1, 0},
        {big, 5},
        {3, big},
        {-1, 2},
        {4, -1},
        plat::Range::notFound(),
    };
    for (const plat::Range& r : cases) {
        ZQTextNode node;
        node.setLineRange(r);
        // The location and the length are also tried apart, each beside a small partner, so that
        // {3, big} checks a wide length with a narrow location and {big, 5} the reverse.
        node.setContentRange({r.location, 1});
        node.setMarkerRange({1, r.length});
        EXPECT_EQ(node.lineRange(), r) << plat::toString(r).toStdString();
        EXPECT_EQ(node.contentRange(), plat::Range(r.location, 1));
        EXPECT_EQ(node.markerRange(), plat::Range(1, r.length));
        const ZQTextNode copy(node);
        EXPECT_EQ(copy.lineRange(), r);
        // A narrow range set later replaces a wide one.
        node.setLineRange({2, 2});
        EXPECT_EQ(node.lineRange(), plat::Range(2, 2));
        // The copy was made while the range was still r, so narrowing the original afterwards must
        // not reach the value it holds.
        EXPECT_EQ(copy.lineRange(), r);
    }

    ZQTextNode code;
    code.setLineRange({0, big - 1});
    code.setContentRange({0, big - 1});
    ZQTextNode next;
    next.setLineRange({big - 1, 4});
    next.setContentRange({big - 1, 4});
    // Both inputs fit in 32 bits but the sum does not: 4294967295 + 4 is big + 3, which would wrap
    // to 3 if the merge added in 32 bits. Neither node has render content, and the merge must
    // still succeed.
    ASSERT_TRUE(code.mergeRichIndentCode(next));
    EXPECT_EQ(code.lineRange(), plat::Range(0, big + 3));
    EXPECT_EQ(code.contentRange(), plat::Range(0, big + 3));
}

// Letting the written HTML go keeps what the node holds besides it.
TEST(TextNode, ReleasedHtmlLeavesTheRestAlone)
{
    auto node = line(0, QStringLiteral("one\n"));
    node->insertCloseTags(QStringLiteral("</li>"));
    node->insertSubtreeCloseTags(QStringLiteral("</ul>"));
    node->setRenderHtml(QStringLiteral("<li>"));
    node->setMergedContentRanges(ranges({{0, 3}}));
    // Set by its parts here and compared with Range::notFound() after the release, which must not
    // reset it to an empty range.
    node->setMarkerRange({plat::NotFound, 0});
    node->releaseWrittenHtml();
    EXPECT_TRUE(node->closeTags().isEmpty());
    EXPECT_TRUE(node->subtreeCloseTags().isEmpty());
    EXPECT_TRUE(node->renderHtml().isEmpty());
    EXPECT_EQ(node->mergedContentRanges(), ranges({{0, 3}}));
    EXPECT_EQ(node->markerRange(), plat::Range::notFound());
    EXPECT_EQ(node->content(), "one\n");

    // A node that holds nothing aside but tags must stay usable after the release: the next
    // insertion starts from empty and gives one "</p>", not two.
    ZQTextNode tagsOnly;
    tagsOnly.insertCloseTags(QStringLiteral("</p>"));
    tagsOnly.releaseWrittenHtml();
    EXPECT_TRUE(tagsOnly.closeTags().isEmpty());
    tagsOnly.insertCloseTags(QStringLiteral("</p>"));
    EXPECT_EQ(tagsOnly.closeTags(), "</p>");
}

// A tab fills up to the next multiple of four columns, counted anew on each line: after "a" it
// becomes three spaces, at the start of the second line four. Double quotes are escaped, single
// quotes and line ends stay.
TEST(TextNode, RenderHtmlExpandsTabsAndEscapes)
{
    ZQTextNode node;
    node.setContent(QStringLiteral("a\t<b> & \"c\" 'd'\n\tx"));
    EXPECT_EQ(node.convertContentToRenderHTML(), "a   &lt;b&gt; &amp; &quot;c&quot; 'd'\n    x");
    // The conversion returns its result and leaves the content with its tabs and raw characters.
    EXPECT_EQ(node.content(), "a\t<b> & \"c\" 'd'\n\tx");
}

TEST(TextNode, DescriptionsNameTheTypeAndKeepOneLine)
{
    struct Case {
        quint64 type;
        const char* full;
        const char* tidy;
    };
    // The full form names paragraphs and blank lines and gives a heading as its type number. The
    // tidy form holds a letter or that number, then the content range, the marker range and the
    // indent. Line ends inside the content are written as a backslash and n, which keeps the
    // description on one line.
    const Case cases[] = {
        {ZQNodeType::Paragraph, "Text; Indent:3; ContentRange={2, 4}; Content=ab\\n; RenderContent=R\\n; Line:{0, 6}; Merged:Y;",
         "T,{2, 4},{0, 2},3"},
        {ZQNodeType::BlankLine, "Blank Line; Indent:3; ContentRange={2, 4}; Content=ab\\n; RenderContent=R\\n; Line:{0, 6}; Merged:Y;",
         "B,{2, 4},{0, 2},3"},
        {ZQNodeType::Heading, "Type 7; Indent:3; ContentRange={2, 4}; Content=ab\\n; RenderContent=R\\n; Line:{0, 6}; Merged:Y;",
         "7,{2, 4},{0, 2},3"},
    };
    for (const Case& c : cases) {
        ZQTextNode node;
        node.setNodeType(c.type);
        node.setIndentLength(3);
        node.setContentRange({2, 4});
        node.setMarkerRange({0, 2});
        node.setLineRange({0, 6});
        node.setContent(QStringLiteral("ab\n"));
        node.setRenderContent(rich(QStringLiteral("R\n"), "x"));
        node.setIsMergedParagraph(true);
        EXPECT_EQ(node.description(), QString::fromUtf8(c.full));
        EXPECT_EQ(node.tidyDescription(), QString::fromUtf8(c.tidy));
    }
    // Null content and absent render content both print as (null).
    EXPECT_EQ(ZQTextNode().description(),
              "Text; Indent:0; ContentRange={0, 0}; Content=(null); RenderContent=(null); Line:{0, 0}; Merged:N;");
}

// Only x in either case means completed; an empty or unfamiliar marker leaves the task open, and
// the marker is kept as given.
TEST(TextNodeListItem, TaskStateMarkerDecidesCompletion)
{
    const std::pair<const char*, bool> cases[] = {{"X", true}, {"x", true}, {"-", false}, {" ", false}, {"", false}};
    for (const auto& [marker, completed] : cases) {
        const auto item = ZQTextNodeListItem::initForTaskWithStateMarker(QString::fromUtf8(marker));
        EXPECT_EQ(item->isCompletedTask(), completed) << marker;
        EXPECT_EQ(item->taskStateMarker(), QString::fromUtf8(marker));
    }
}

// Ordered items belong together when the delimiter after the number agrees, whatever the number:
// "3." goes with "10." but not with "4)". Bullets need the same character, and an empty marker
// matches nothing, not even another empty one.
TEST(TextNodeListItem, SameListByMarker)
{
    struct Case {
        const char* first;
        const char* second;
        bool same;
    };
    const Case cases[] = {
        {"3.", "10.", true}, {"3.", "4)", false}, {"1)", "2)", true}, {"-", "-", true},
        {"-", "*", false},   {"1.", "-", false},  {"", "", false},    {"-", "", false},
    };
    auto item = [](const char* marker) {
        ZQTextNodeListItem info;
        info.setMarker(QString::fromUtf8(marker));
        // Ordered is set here from a leading digit, because setMarker alone is not relied on to do
        // it; the empty check must come first, as there is no character 0 to read.
        info.setIsOrdered(!info.marker().isEmpty() && info.marker()[0].isDigit());
        return info;
    };
    for (const Case& c : cases) {
        const ZQTextNodeListItem first = item(c.first), second = item(c.second);
        EXPECT_EQ(first.isSameList(&second), c.same) << c.first << " " << c.second;
    }
    EXPECT_FALSE(item("-").isSameList(nullptr));
}

// An item read from markup answers the empty rich values; a copy takes the
// rich values as they are, and later changes to either stay its own.
TEST(TextNodeListItem, CopiesKeepRichValuesApart)
{
    ZQTextNodeListItem plain;
    EXPECT_TRUE(plain.richMarker().isNull());
    EXPECT_TRUE(plain.richMarkerFormat().isNull());
    EXPECT_FALSE(plain.currentTextlist());
    EXPECT_EQ(plain.markerOrderStartIndex(), 0);
    EXPECT_FALSE(plain.listStyle());
    EXPECT_TRUE(plain.listIndentTabs().empty());
    EXPECT_FALSE(plain.leadingTab());
    EXPECT_EQ(plain.description(), "Marker (null); ListStyle (null); Tabs ()");

    ZQTextNodeListItem item;
    item.setMarker(QStringLiteral("3."));
    item.setIsOrdered(true);
    item.setMarkerOrderIndex(3);
    item.setRichMarker(QStringLiteral("\t3.\t"));
    item.setRichMarkerFormat(QStringLiteral("{decimal}."));
    item.setMarkerOrderStartIndex(3);
    auto style = std::make_shared<ZQListStyle>(QStringLiteral("{decimal}."), 1);
    item.setListStyle(style);
    item.listIndentTabs().push_back(std::make_shared<ZQTextNodeListIndentTabs>());

    ZQTextNodeListItem copy(item);
    EXPECT_EQ(copy.marker(), QStringLiteral("3."));
    EXPECT_TRUE(copy.isOrdered());
    EXPECT_EQ(copy.markerOrderIndex(), 3);
    EXPECT_EQ(copy.richMarker(), QStringLiteral("\t3.\t"));
    EXPECT_EQ(copy.markerOrderStartIndex(), 3);
    // The style is shared between the copies by pointer, while the list of indent tabs is a
    // separate list, as clearing it below shows.
    EXPECT_EQ(copy.listStyle(), style);
    EXPECT_EQ(copy.listIndentTabs().size(), 1u);

    copy.setRichMarker(QStringLiteral("\t4.\t"));
    copy.listIndentTabs().clear();
    EXPECT_EQ(item.richMarker(), QStringLiteral("\t3.\t"));
    EXPECT_EQ(item.listIndentTabs().size(), 1u);

    ZQTextNodeListItem assigned;
    assigned = item;
    item.setMarkerOrderStartIndex(7);
    EXPECT_EQ(assigned.markerOrderStartIndex(), 3);
    EXPECT_EQ(assigned.richMarkerFormat(), QStringLiteral("{decimal}."));
    // Assigning an item without rich values must drop the ones assigned holds from before.
    assigned = plain;
    EXPECT_TRUE(assigned.richMarker().isNull());
    EXPECT_FALSE(assigned.listStyle());
}

// addTab returns the level that the new tab gives: 1 without a style, and 2 for a style whose text
// lists were extended by one after it was made. Without tabs the level is 0.
TEST(TextNodeListIndentTabs, TabLevelIsTheStylesDepth)
{
    ZQTextNodeListIndentTabs tabs;
    EXPECT_EQ(tabs.level(), 0);
    EXPECT_EQ(tabs.addTab({0, 1}, nullptr), 1);
    auto style = std::make_shared<ZQListStyle>(QStringLiteral("{disc}"), 1);
    style->textLists().push_back(std::make_shared<ZQTextList>(QStringLiteral("{decimal}."), 3));
    EXPECT_EQ(tabs.addTab({4, 1}, style), 2);
    ASSERT_EQ(tabs.tabs().size(), 2u);
    EXPECT_EQ(tabs.tabs()[1]->listStyle(), style);
    EXPECT_EQ(tabs.tabs()[1]->markerRange(), plat::Range(4, 1));

    tabs.setLineRange({0, 9});
    EXPECT_EQ(tabs.description(), "Tabs (ZQTextNodeTab, ZQTextNodeTab); LineRange {0, 9}");
}
