// Lists, tasks and quotes turned into rich text and back into markup markers.

#include "BlockTrees.h"
#include "kit/filters/ZQListFilter.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/filters/ZQQuoteFilter.h"
#include "kit/filters/ZQTaskFilter.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/parsers/ZQDocTreeParser.h"
#include "kit/model/ZQListStyle.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextView.h"

#include <gtest/gtest.h>

namespace {

using enum ZQMarkupType;

bool isBlock(const ZSTree& tree)
{
    const auto node = nodeOf(tree);
    // Relies on the order of the enum: a type placed between Quote and Task counts as a block
    // here. The root is left out because it has no marker.
    return node && !tree.isRoot() && node->nodeType() >= ZQNodeType::Quote && node->nodeType() <= ZQNodeType::Task;
}

// The three filters in the pipe's order, driven the way the conversions drive them.
struct Filters {
    // The first filter to take a node ends the search, so the order matters. It is also fixed by
    // position: list() casts the second entry and the click test casts the first one to the task
    // filter.
    std::vector<std::shared_ptr<ZQCommonMarkBlockFilter>> blocks{
        std::make_shared<ZQTaskFilter>(), std::make_shared<ZQListFilter>(), std::make_shared<ZQQuoteFilter>()};
    ZQListFilter& list() { return static_cast<ZQListFilter&>(*blocks[1]); }
};

ZSTree parse(const QString& page, qint64 option)
{
    ZQDocTreeParser parser;
    // Link definitions are collected only because the parser wants a map; these tests do not look
    // at them.
    ZQLinkRefMap refs;
    return parser.processDocTree(page, plat::wholeRange(page), &refs, nullptr, nullptr, option);
}

// Markup to rich text without container indentation: prepared leaves first,
// then every node in text order; paragraphs keep their text unstyled.
plat::MutableAttributedString toRich(Filters& filters, const ZSTree& tree, ZQRenderContext& context)
{
    tree.enumerateTreeLeafFirst([&](const ZSTree& node, bool*) {
        // Each block node goes through the list filter's preparation, quotes and tasks included,
        // before any marker is written.
        if (isBlock(node))
            filters.list().preJoinMarkupToRich(node, context);
    });
    plat::MutableAttributedString rich;
    // A parent is visited before its children, so a marker is written ahead of the text it belongs
    // to.
    tree.enumerateTreeRootFirst([&](const ZSTree& node, bool*) {
        if (node.isRoot())
            return;
        bool joined = false;
        for (const auto& filter : filters.blocks) {
            // Paragraphs and other nodes that are not blocks are never offered to the filters. The
            // first filter that returns true has written the marker, and the rest are skipped.
            if (isBlock(node) && (joined = filter->joinRichNode(node, rich, context)))
                break;
        }
        // A block that no filter took adds nothing, so a missing marker shows up in the compared
        // text instead of being covered by the node's markup.
        if (!joined && !isBlock(node))
            rich.append(plat::AttributedString(nodeOf(node)->content()));
    });
    return rich;
}

// The list style stored under name, or null when the attribute is absent or of another type.
ZQListStylePtr styleAt(const plat::AttributedString& rich, const QString& name, qsizetype index)
{
    return rich.attributeAtIndex(name, index).toObject<ZQListStyle>();
}

// The formats from the outermost level inwards. The style is read without a check, so it must not
// be null.
QStringList formatsOf(const ZQListStylePtr& style)
{
    QStringList formats;
    for (const ZQTextListPtr& level : style->textLists())
        formats << level->richMarkerFormat();
    return formats;
}

// The markers written back for every block node, in text order.
QStringList markersOf(Filters& filters, const ZSTree& tree, ZQMarkupType markupType)
{
    // A fresh context for each call, so that only the requested dialect carries over into the
    // markers.
    ZQRenderContext context;
    context.setRunningMarkupType(markupType);
    QStringList markers;
    tree.enumerateTreeRootFirst([&](const ZSTree& node, bool*) {
        if (!isBlock(node))
            return;
        for (const auto& filter : filters.blocks) {
            QString output;
            if (filter->joinMarkdownNode(node, output, context)) {
                // The filter puts the marker into the node's content, not into the output, which
                // is why the content is collected below.
                EXPECT_TRUE(output.isEmpty());
                break;
            }
        }
        markers << nodeOf(node)->content();
    });
    return markers;
}

// The page styled for the markup editor by the block filters alone.
plat::MutableAttributedString styledByBlockFilters(const QString& page)
{
    // The filters style markers inside the page's own text, so the parser is asked to record where
    // the markers are.
    const ZSTree tree = parse(page, ZQDocTreeParser::RecordMarkerRanges);
    plat::MutableAttributedString markup(page);
    Filters filters;
    ZQRenderContext context;
    tree.enumerateTreeRootFirst([&](const ZSTree& node, bool*) {
        if (!isBlock(node))
            return;
        // As with the rich text, the first filter that takes the node ends the search.
        for (const auto& filter : filters.blocks) {
            if (filter->highlightMarkdown(markup, node, context))
                break;
        }
    });
    return markup;
}

} // namespace

TEST(ListTaskQuoteJoin, RichMarkersAndTheirStyles)
{
    struct Case {
        const char* markup;
        const char16_t* rich;
        qsizetype marker;           // a position inside the last block's marker
        const char* attribute;      // the attribute carrying the style there
        QStringList formats;        // its levels, outermost first
    };
    const Case cases[] = {
        {"- a\n- b\n", u"\t\u2043\ta\n\t\u2043\tb\n", 5, "ZQFilterList", {"{hyphen}"}},
        {"* a\n", u"\t\u2022\ta\n", 1, "ZQFilterList", {"{disc}"}},
        {"+ a\n", u"\t\u2713\ta\n", 1, "ZQFilterList", {"{check}"}},
        // Numbers are taken as written; the list keeps its start.
        {"3. a\n4) b\n", u"\t3.\ta\n\t4.\tb\n", 7, "ZQFilterList", {"{decimal}."}},
        {"0. a\n", u"\t0.\ta\n", 1, "ZQFilterList", {"{decimal}."}},
        {"* a\n  1. b\n", u"\t\u2022\ta\n\t1.\tb\n", 6, "ZQFilterList", {"{disc}", "{decimal}."}},
        {"- [ ] a\n- [-] b\n- [x] c\n- [X] d\n- [] e\n",
         u"\t[ ]\ta\n\t[-]\tb\n\t[x]\tc\n\t[X]\td\n\t[ ]\te\n", 30, "ZQFILTER_TASK", {"{task}"}},
        {"- [ ] a\n  - [x] b\n", u"\t[ ]\ta\n\t[x]\tb\n", 8, "ZQFILTER_TASK", {"{task}", "{task}"}},
        {"> - a\n", u"> \t\u2043\ta\n", 3, "ZQFilterList", {"{hyphen}"}},
    };
    for (const Case& c : cases) {
        Filters filters;
        ZQRenderContext context;
        const plat::MutableAttributedString rich =
            toRich(filters, parse(QString::fromLatin1(c.markup), 12), context);
        EXPECT_EQ(rich.string(), QString::fromUtf16(c.rich)) << c.markup;
        const auto style = styleAt(rich, QString::fromLatin1(c.attribute), c.marker);
        // Stops the test before formatsOf would read a null style.
        ASSERT_TRUE(style) << c.markup;
        EXPECT_EQ(formatsOf(style), c.formats) << c.markup;
        // The marker is read-only list text; the item's text is not.
        EXPECT_FALSE(rich.attributeAtIndex(ZQAttr::Readonly, c.marker).isNull()) << c.markup;
        // The texts end with a line break, so the character before it is the last item's letter.
        EXPECT_TRUE(rich.attributeAtIndex(ZQAttr::Readonly, rich.length() - 2).isNull()) << c.markup;
    }
}

TEST(ListTaskQuoteJoin, TaskMarkersTakeTheStatesColour)
{
    Filters filters;
    ZQRenderContext context;
    const plat::MutableAttributedString rich =
        toRich(filters, parse(QStringLiteral("- [ ] a\n- [-] b\n- [x] c\n"), 12), context);
    // Each item takes seven characters, so 1, 8 and 15 are the opening brackets of the three
    // markers.
    const auto colour = [&](qsizetype at) { return rich.attributeAtIndex(plat::ForegroundColorAttribute, at); };
    EXPECT_NE(colour(1), colour(8));
    EXPECT_NE(colour(8), colour(15));
    // The first two checks would still pass if the first and third state shared a colour, so this
    // pair is compared as well.
    EXPECT_NE(colour(1), colour(15));
    EXPECT_FALSE(rich.attributeAtIndex(plat::LinkAttribute, 15).isNull()); // clickable
}

TEST(ListTaskQuoteJoin, CountedItemsNumberFromOne)
{
    // The own dialect's "#" items carry no number: a run counts 1, 2, 3.
    ZSTree root = ZSTree::treeForRoot();
    for (int i = 0; i < 3; ++i) {
        auto node = std::make_shared<ZQTextNode>();
        node->setNodeType(ZQNodeType::ListItem);
        node->setContent(QStringLiteral("# "));
        auto info = std::make_shared<ZQTextNodeListItem>();
        info->setMarker(QStringLiteral("#"));
        node->setNodeInfo(info);
        root.appendChildObject(node);
    }
    Filters filters;
    ZQRenderContext context;
    context.setRunningMarkupType(QuorvelMarkup);
    const plat::MutableAttributedString rich = toRich(filters, root, context);
    // No text nodes lie between the items, so the markers follow each other directly.
    EXPECT_EQ(rich.string(), QStringLiteral("\t1.\t\t2.\t\t3.\t"));
    const auto info = plat::objectCast<ZQTextNodeListItem>(nodeOf(root.childAtIndex(2))->nodeInfo());
    // The third item's start index is still that of the whole run, while its own text list holds
    // the counted number, 3.
    EXPECT_EQ(info->markerOrderStartIndex(), 1);
    EXPECT_EQ(info->currentTextlist()->listIndex(), 3u);
}

TEST(ListTaskQuoteJoin, MarkersWrittenBackInEitherDialect)
{
    struct Case {
        const char* markup;
        QStringList markdown;
        QStringList quorvel;
    };
    // A list that starts at one is written with "#" in the other dialect. One that starts at 0 or
    // 3 keeps its numbers there, and "3)" becomes "3. " in both. Bullets, tasks and quotes read
    // the same in either dialect.
    const Case cases[] = {
        {"1. a\n2. b\n", {"1. ", "2. "}, {"# ", "# "}},
        // "#" would restart the list at one.
        {"3) a\n4) b\n", {"3. ", "4. "}, {"3. ", "4. "}},
        {"0. a\n", {"0. "}, {"0. "}},
        {"- a\n+ b\n* c\n", {"- ", "+ ", "* "}, {"- ", "+ ", "* "}},
        {"- [ ] a\n- [-] b\n- [x] c\n", {"- [ ] ", "- [-] ", "- [x] "}, {"- [ ] ", "- [-] ", "- [x] "}},
        {"> a\n", {"> "}, {"> "}},
        {"> 1. a\n>    - b\n", {"> ", "1. ", "- "}, {"> ", "# ", "- "}},
        // An item whose text is on a later line ends its first line at the marker.
        {"-\n  a\n", {"-"}, {"-"}},
    };
    for (const Case& c : cases) {
        for (const ZQMarkupType type : {Markdown, QuorvelMarkup}) {
            Filters filters;
            ZQRenderContext context;
            // Writing markers back changes the contents of the nodes, so each dialect gets a newly
            // parsed tree.
            const ZSTree tree = parse(QString::fromLatin1(c.markup), 12);
            toRich(filters, tree, context); // gives the items their rich formats
            EXPECT_EQ(markersOf(filters, tree, type), type == Markdown ? c.markdown : c.quorvel)
                << c.markup << storedValue(type);
        }
    }
}

TEST(ListTaskQuoteJoin, NoSecondBlankWhenTheTextBringsOne)
{
    Filters filters;
    const ZSTree tree = parse(QStringLiteral("> a\n"), 12);
    const ZSTree quote = tree.firstChild();
    const auto paragraph = nodeOf(quote.firstChild());
    // The paragraph's rendered text starts with a blank of its own. The quote's marker must then
    // leave out its blank, or the line would read ">  a".
    paragraph->setRenderContent(std::make_shared<plat::MutableAttributedString>(QStringLiteral(" a")));
    // The quote is the only block on the page, so the first entry is its marker.
    EXPECT_EQ(markersOf(filters, tree, Markdown).first(), QStringLiteral(">"));
}

TEST(ListTaskQuoteJoin, MarkupEditorStylesEveryMarkerWithItsLevels)
{
    const QString page = QStringLiteral("- a\n  - b\n- [x] c\n");
    const plat::MutableAttributedString markup = styledByBlockFilters(page);
    EXPECT_EQ(formatsOf(styleAt(markup, ZQAttr::FilterList, 0)), QStringList{"{hyphen}"});
    // Index 6 is the indented hyphen, after the four characters of the first line and two blanks.
    EXPECT_EQ(formatsOf(styleAt(markup, ZQAttr::FilterList, 6)), (QStringList{"{hyphen}", "{hyphen}"}));
    // The task's line starts at 10, so 12 is its opening bracket. It follows a nested bullet but
    // has one level, its own.
    EXPECT_EQ(formatsOf(styleAt(markup, ZQAttr::FilterTask, 12)), QStringList{"{task}"});
    EXPECT_TRUE(markup.attributeAtIndex(ZQAttr::FilterList, 2).isNull()); // the item's text
}

// Tasks under one parent share their style: each task still takes the levels
// of its own parent, however the tasks before it were nested.
TEST(ListTaskQuoteJoin, MarkupTasksTakeTheirOwnParentsLevels)
{
    // Each position in the table is a task's opening bracket. The first line has 8 characters, so
    // "b" with its indent of two has its bracket at 8 + 4 = 12. "c" and "f" matter most: they come
    // after deeper tasks and must drop back to one level.
    const QString page = QStringLiteral("- [ ] a\n  - [ ] b\n- [ ] c\n  - [x] d\n    - [ ] e\n- [ ] f\n");
    const plat::MutableAttributedString markup = styledByBlockFilters(page);
    const QStringList one{"{task}"};
    const QStringList two{"{task}", "{task}"};
    const QStringList three{"{task}", "{task}", "{task}"};
    const struct {
        const char* task;
        qsizetype marker;
        QStringList formats;
    } cases[] = {{"a", 2, one}, {"b", 12, two}, {"c", 20, one}, {"d", 30, two}, {"e", 42, three}, {"f", 50, one}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task);
        EXPECT_EQ(formatsOf(styleAt(markup, ZQAttr::FilterTask, c.marker)), c.formats);
    }
}

TEST(ListTaskQuoteJoin, ClicksCycleARichTaskAndCrossOutItsTextWhenDone)
{
    Filters filters;
    ZQRenderContext context;
    auto view = std::make_shared<plat::TextView>();
    view->setEditorType(storedValue(ZQEditorType::Rich));
    view->textStorage()->setAttributedString(toRich(filters, parse(QStringLiteral("- [ ] buy milk\n"), 12), context));
    auto& task = static_cast<ZQTaskFilter&>(*filters.blocks[0]);
    // The marker stays five characters long in each state, so one range serves all the clicks.
    const plat::Range marker(0, 5);
    // Position 8 is the blank in "buy milk", so the line through the text has to run across the
    // words.
    const auto struck = [&] { return !view->textStorage()->attributeAtIndex(plat::StrikethroughAttribute, 8).isNull(); };

    // The clicks go from open to "-", then to "X", then back to open. Only "X" crosses the text
    // out, and leaving it takes the line away again.
    task.taskStateChange(*view, marker);
    EXPECT_EQ(view->string(), QStringLiteral("\t[-]\tbuy milk\n"));
    EXPECT_FALSE(struck());
    task.taskStateChange(*view, marker);
    EXPECT_EQ(view->string(), QStringLiteral("\t[X]\tbuy milk\n"));
    EXPECT_TRUE(struck());
    // The task's text runs from 5 up to the line break at 13; its first letter is crossed out and
    // the break is not.
    EXPECT_FALSE(view->textStorage()->attributeAtIndex(plat::StrikethroughAttribute, 5).isNull());
    EXPECT_TRUE(view->textStorage()->attributeAtIndex(plat::StrikethroughAttribute, 13).isNull()); // line break
    // The marker keeps the task's list style, now in the done colour.
    EXPECT_TRUE(styleAt(*view->textStorage(), ZQAttr::FilterTask, 2));
    task.taskStateChange(*view, marker);
    EXPECT_EQ(view->string(), QStringLiteral("\t[ ]\tbuy milk\n"));
    EXPECT_FALSE(struck());
    // Not a task marker: nothing happens.
    task.taskStateChange(*view, plat::Range(6, 3));
    EXPECT_EQ(view->string(), QStringLiteral("\t[ ]\tbuy milk\n"));
}

TEST(ListTaskQuoteJoin, ClicksCycleAMarkupTaskAndWrapItsTextWhenDone)
{
    ZQTaskFilter task;
    const auto settings = ZSSettings::sharedSettings();
    // A click reads the dialect from the shared settings, which outlive this test. The old value
    // is kept here and put back at the end so that later tests see it unchanged.
    const ZQMarkupType dialect = settings->markupType();
    struct Case {
        ZQMarkupType markupType;
        const char* start;
        std::vector<const char*> clicks;
    };
    // The clicks of a case build on each other. "[]" counts as open and goes to "[-]", while a
    // lower-case "[x]" goes straight back to open. Reaching "X" wraps the text in the dialect's
    // marks, "~~" or "-", and the next click takes them off.
    const Case cases[] = {
        {Markdown, "- [] a b\n", {"- [-] a b\n", "- [X] ~~a b~~\n", "- [ ] a b\n"}},
        {QuorvelMarkup, "* [x] a\n", {"* [ ] a\n", "* [-] a\n", "* [X] -a-\n", "* [ ] a\n"}},
        {Markdown, "- [-] ~~a~~\n", {"- [X] ~~a~~\n"}}, // already wrapped: not twice
        {Markdown, "- [-]\n", {"- [X]\n"}},              // no text: nothing to wrap
    };
    for (const Case& c : cases) {
        settings->setMarkupType(c.markupType);
        plat::TextView view;
        view.setEditorType(storedValue(ZQEditorType::Markup));
        view.textStorage()->replaceCharacters(plat::Range(0, 0), QString::fromLatin1(c.start));
        for (const char* expected : c.clicks) {
            // For "- [] a b" the five characters also cover the blank after the brackets. From the
            // first click on, the marker has its state character and fills the range exactly.
            task.taskStateChange(view, plat::Range(0, 5));
            EXPECT_EQ(view.string(), QString::fromLatin1(expected)) << c.start;
        }
    }
    settings->setMarkupType(dialect);
}
