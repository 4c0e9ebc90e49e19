// Render utilities over rich text: selection marks, code colours, unlinking,
// task markers, outlines and titles.

#include "kit/foundation/ZSTree.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQDocumentOutline.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/Uuid.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Color.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextView.h"

#include "support/InstalledSettings.h"
#include "support/QStringPrinting.h"

#include <gtest/gtest.h>

namespace {

// A null value leaves its part without the attribute, which is how the unmarked stretches between
// runs are made.
plat::MutableAttributedString pieces(const QString& name, std::initializer_list<std::pair<QString, plat::Value>> parts)
{
    plat::MutableAttributedString s;
    for (const auto& [text, value] : parts) {
        plat::Attributes attributes;
        if (!value.isNull())
            attributes.set(name, value);
        s.append(plat::AttributedString(text, attributes));
    }
    return s;
}

// The new uuid in each style gives the headings of one text separate identities.
plat::Value headingStyle(quint64 level = 1)
{
    return plat::Value(ZQHeadingStyle::initWithUuid(plat::newUuidString(), level));
}

} // namespace

TEST(ZQRenderUtilRich, SelectionMarksAreCutAtTheEndAndTakenBackWhole)
{
    plat::MutableAttributedString text(QStringLiteral("0123456789"));
    // The text starts at 100 in the page; the selection runs past its end.
    ZQRenderUtil::rememberSelectionRange(text, plat::Range(104, 20), plat::Range(100, 10));
    // Seen from the text, the selection is 104 - 100 = 4 to 14, cut at the text's length of 10.
    // Index 9 is therefore the last marked character and index 3 is still free.
    EXPECT_EQ(text.attributeAtIndex(ZQAttr::PRreformatte, 9).toString(), "selRange");
    EXPECT_TRUE(text.attributeAtIndex(ZQAttr::PRreformatte, 3).isNull());

    // Re-rendering split the mark into runs; a handler's own mark is left alone.
    text.addAttribute(plat::ForegroundColorAttribute, plat::Value(plat::Color::rgba(1, 0, 0)), plat::Range(6, 1));
    text.addAttribute(ZQAttr::PRreformatte, QStringLiteral("pre"), plat::Range(0, 2));
    // The colour at 6 splits the mark into 4 to 6, 6 to 7 and 7 to 10, and the three must come
    // back joined as one range of length 6. Reading also takes the mark away, so the second call
    // below finds nothing. Only the value "selRange" counts, hence "pre" at the start is neither
    // returned nor removed.
    EXPECT_EQ(ZQRenderUtil::rangeOfRememberedSelection(text), plat::Range(4, 6));
    EXPECT_TRUE(text.attributeAtIndex(ZQAttr::PRreformatte, 5).isNull());
    EXPECT_EQ(text.attributeAtIndex(ZQAttr::PRreformatte, 0).toString(), "pre");
    EXPECT_EQ(ZQRenderUtil::rangeOfRememberedSelection(text), plat::Range::notFound());

    // A selection before the text marks nothing.
    ZQRenderUtil::rememberSelectionRange(text, plat::Range(50, 2), plat::Range(100, 10));
    EXPECT_EQ(ZQRenderUtil::rangeOfRememberedSelection(text), plat::Range::notFound());
}

TEST(ZQRenderUtilRich, CodeColoursAreRestoredOnlyWhollyInsideABlock)
{
    const plat::Value red(plat::Color::rgba(1, 0, 0));
    const plat::Value blue(plat::Color::rgba(0, 0, 1));
    // "ab" plain, "cdefgh" fenced, "ij" indented.
    plat::MutableAttributedString text(QStringLiteral("abcdefghij"));
    text.addAttribute(ZQAttr::CodeBlockKeyword, red, plat::Range(3, 2));
    // This stretch covers "abc", of which only "c" at 2 belongs to the fenced block.
    text.addAttribute(ZQAttr::CodeBlockKeyword, blue, plat::Range(0, 3)); // reaches out of the block
    text.addAttribute(ZQAttr::CodeBlockKeyword, red, plat::Range(8, 1));
    auto cache = ZQRenderUtil::cachingCodeBlockHighlighting(text, plat::Range(0, 10));
    ASSERT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.front().range, plat::Range(8, 1)); // last in the text first

    plat::MutableAttributedString restyled(QStringLiteral("abcdefghij"));
    restyled.addAttribute(ZQAttr::FilterCodeBlock, QStringLiteral("B"), plat::Range(2, 6));
    restyled.addAttribute(ZQAttr::IndentBlock, QStringLiteral("I"), plat::Range(8, 2));
    // The blocks are read from the restyled text, fenced at 2 to 8 and indented at 8 to 10. The
    // red ranges 3 to 5 and 8 to 9 each fit into one of them, but the blue one starts at 0, before
    // any block.
    ZQRenderUtil::restoreCodeBlockHighlighting(restyled, cache, plat::Range(0, 10));
    EXPECT_EQ(restyled.attributeAtIndex(ZQAttr::CodeBlockKeyword, 4), red);
    // Restoring writes the colour twice, as the keyword attribute and as the foreground colour.
    EXPECT_EQ(restyled.attributeAtIndex(plat::ForegroundColorAttribute, 3), red);
    EXPECT_EQ(restyled.attributeAtIndex(plat::ForegroundColorAttribute, 8), red);
    EXPECT_TRUE(restyled.attributeAtIndex(ZQAttr::CodeBlockKeyword, 1).isNull());
    // Restored entries leave the cache, so what remains is what could not be placed.
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.front().range, plat::Range(0, 3));
}

TEST(ZQRenderUtilRich, UnlinkingDropsTheBracketsUndoably)
{
    installedSettings();
    const plat::Value link(ZQLinkStyle::initWithUuid(plat::newUuidString()));
    auto storage = std::make_shared<plat::TextStorage>(pieces(ZQAttr::FilterLink, {{"see ", {}}, {"[site]", link}}));
    plat::TextView view(storage);
    // The undo manager has to be in place before the unlink, since the undo further down relies on
    // what that edit registered.
    view.setUndoManager(std::make_shared<plat::UndoManager>());

    // The caret at 1 is inside "see ", which carries no link.
    EXPECT_FALSE(ZQRenderUtil::removeRichLink(view, plat::Range(1, 0)));
    // At the end of the text the last character counts.
    EXPECT_TRUE(ZQRenderUtil::removeRichLink(view, plat::Range(storage->length(), 0)));
    // The brackets at 4 and 9 are gone and the link attribute with them. "site" now starts at 4,
    // so index 5 below is inside the former link.
    EXPECT_EQ(storage->string(), QStringLiteral("see site"));
    EXPECT_TRUE(storage->attributeAtIndex(ZQAttr::FilterLink, 5).isNull());
    EXPECT_EQ(view.undoManager()->undoActionName(), QStringLiteral("Unlink"));
    // One undo step must bring back both brackets.
    view.undoManager()->undo();
    EXPECT_EQ(storage->string(), QStringLiteral("see [site]"));

    // A link written without brackets is left as it is.
    auto bare = std::make_shared<plat::TextStorage>(pieces(ZQAttr::FilterLink, {{"site", link}}));
    plat::TextView bareView(bare);
    EXPECT_FALSE(ZQRenderUtil::removeRichLink(bareView, plat::Range(0, 0)));
    EXPECT_EQ(bare->string(), QStringLiteral("site"));
}

TEST(ZQRenderUtilRich, TaskStatesOfBothEditors)
{
    using enum ZQEditorType;
    struct Case {
        const char* text;
        ZQEditorType editorType;
        const char* state; // null: no task
        plat::Range marker;
    };
    // The marker range covers the brackets, without the list sign, spaces or tabs before them: in
    // "   * [-] x" three spaces, the star and a space put it at 5. Markup wants a list sign at the
    // start of a line. The rich form takes the brackets at the line start or after one tab, but
    // not after two. Empty brackets count as an open task with a marker of length 2, while "[]]"
    // reads as the state "]" with length 3.
    const Case cases[] = {
        {"- [ ] x", Markup, " ", {2, 3}},
        {"- [] x", Markup, " ", {2, 2}},
        {"- [X] x", Markup, "X", {2, 3}},
        {"   * [-] x", Markup, "-", {5, 3}},
        {"x - [x]", Markup, nullptr, {}},
        {"\t[x]\tgo", Rich, "x", {1, 3}},
        {"[ ]\tgo", Block, " ", {0, 3}},
        {"a\n- [x] b", Markup, "x", {4, 3}},
        {"- [y] x", Markup, nullptr, {}},
        {"\t[]\tgo", Rich, " ", {1, 2}},
        {"[]]\tgo", Rich, "]", {0, 3}},
        {"[y]\tgo", Rich, nullptr, {}},
        {"\t\t[x]", Rich, nullptr, {}},
        {"a\n[x]", Rich, "x", {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // An arbitrary preset, so that a text without a task can be seen to leave the marker
        // output untouched.
        plat::Range marker(77, 7);
        plat::Range state(77, 7);
        const QString found =
            ZQRenderUtil::parseTaskStateFromMarker(text, c.editorType, plat::Range(0, text.size()), &marker, &state);
        if (!c.state) {
            // The result must be null and not merely blank, because an open task returns a single
            // space.
            EXPECT_TRUE(found.isNull());
            EXPECT_EQ(marker, plat::Range(77, 7));
            continue;
        }
        EXPECT_EQ(found, QString::fromUtf8(c.state));
        EXPECT_EQ(marker, c.marker);
    }
}

TEST(ZQRenderUtilRich, OutlinesFromAndBackToMarkup)
{
    const auto settings = installedSettings();
    // A # in the middle of a line is plain text, so the whole line gets the body attributes.
    const auto inLine = ZQRenderUtil::parseMarkdownToOutline(QStringLiteral("Intro # text"));
    EXPECT_EQ(inLine.string(), QStringLiteral("Intro # text"));
    EXPECT_EQ(inLine.attributesAtIndex(0), settings->outlineBodyAttribute());

    // Only the # at the very start makes a title; the later line beginning with # stays body text
    // with its sign. Going back to markup must then give the same string again.
    const auto outline = ZQRenderUtil::parseMarkdownToOutline(QStringLiteral("# Title\nbody\n# not a title"));
    EXPECT_EQ(outline.string(), QStringLiteral("Title\nbody\n# not a title"));
    plat::Range run;
    EXPECT_EQ(outline.attributesAtIndex(0, &run), settings->outlineTitleAttribute());
    // The title run includes its newline: 5 characters of "Title" plus 1.
    EXPECT_EQ(run, plat::Range(0, 6));
    EXPECT_EQ(outline.attributesAtIndex(6), settings->outlineBodyAttribute());
    EXPECT_EQ(ZQRenderUtil::parseOutlineTitleToMarkdown(outline), QStringLiteral("# Title\nbody\n# not a title"));
    EXPECT_EQ(ZQRenderUtil::extractTitleFromOutlineTitle(outline), QStringLiteral("Title"));

    // A title run inside a line is put on a line of its own.
    plat::MutableAttributedString mixed(QStringLiteral("ab Title cd"), settings->outlineBodyAttribute());
    // The title attributes replace the body ones on "Title" at 3 to 8. With body text on both
    // sides, the conversion has to add a newline before the # and another after the title, and the
    // spaces beside it stay.
    mixed.setAttributes(settings->outlineTitleAttribute(), plat::Range(3, 5));
    EXPECT_EQ(ZQRenderUtil::parseOutlineTitleToMarkdown(mixed), QStringLiteral("ab \n# Title\n cd"));

    // A title longer than the limit is cut to 60 characters, and the three dots come on top of
    // that.
    const QString longLine(70, QLatin1Char('w'));
    EXPECT_EQ(ZQRenderUtil::extractTitleFromOutlineTitle(plat::AttributedString(longLine)),
              longLine.left(60) + QStringLiteral("..."));
    EXPECT_EQ(ZQRenderUtil::extractTitleFromOutlineTitle(plat::AttributedString(QStringLiteral(" two\nlines "))),
              QStringLiteral("two lines"));
    EXPECT_EQ(ZQRenderUtil::extractTitleFromOutlineTitle(plat::AttributedString()), QStringLiteral(""));
}

TEST(ZQRenderUtilRich, PageTitlesFromHeadingsOrFirstWords)
{
    struct Case {
        const char* name;
        plat::MutableAttributedString content;
        ZQEditorType editorType;
        QString title;
        QString afterRemoval;
    };
    // Without a heading the title is taken from the first words, and the text then stays whole
    // even when removal is asked for. The stop after "Hello world" at 11 ends the title, whereas
    // the one at 2 after "Hi" is too early, and the first 50 of the 54 characters are used. With a
    // heading, removal takes its run and, in the rich case, one of the two newlines around it.
    Case cases[] = {
        {"full stop late enough", plat::MutableAttributedString(QStringLiteral("Hello world. More text")),
         ZQEditorType::Rich, "Hello world", "Hello world. More text"},
        {"early full stop ignored",
         plat::MutableAttributedString(QStringLiteral("Hi. A long sentence without any full stop in it at all")),
         ZQEditorType::Rich, "Hi. A long sentence without any full stop in it at", ""},
        {"blank", plat::MutableAttributedString(QStringLiteral(" \n ")), ZQEditorType::Rich, "", " \n "},
        {"rich heading", pieces(ZQAttr::FilterHeading, {{"\n", {}}, {"Head", headingStyle()}, {"\nbody", {}}}),
         ZQEditorType::Rich, "Head", "\nbody"},
        {"markup heading", pieces(ZQAttr::FilterHeading, {{"## Head ##", headingStyle(2)}, {"\nbody", {}}}),
         ZQEditorType::Markup, "Head", "\nbody"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call without removal works on a copy, so c.content is still whole for the removing
        // call.
        plat::MutableAttributedString kept(c.content);
        EXPECT_EQ(ZQRenderUtil::extractTitle(kept, c.editorType, false), c.title);
        EXPECT_EQ(kept.string(), c.content.string());
        ZQRenderUtil::extractTitle(c.content, c.editorType, true);
        // An empty afterRemoval means the case does not check the remaining text.
        if (!c.afterRemoval.isEmpty()) {
            EXPECT_EQ(c.content.string(), c.afterRemoval);
        }
    }
}

TEST(ZQRenderUtilRich, HeadingsAndTagsAreFoundByTheirIndexFromTheEnd)
{
    const auto content = pieces(ZQAttr::FilterHeading, {{"A", headingStyle()}, {"\n", {}}, {"B", headingStyle()}, {"\n", {}},
                                                        {"C", headingStyle()}});
    const auto entry
        = ZQDocumentHeading::initWithIndex(0, 1, QStringLiteral("C"), plat::Range(0, 0), ZQEditorType::Rich);
    // The headings stand at 0, 2 and 4 and are counted from the end, so index 0 is "C" at 4 and
    // index 2 is "A" at 0. The entry keeps the text "C" throughout, which shows that the index
    // alone decides.
    EXPECT_EQ(ZQRenderUtil::findHeadingRange(*entry, content), plat::Range(4, 1));
    entry->setIndex(2);
    EXPECT_EQ(ZQRenderUtil::findHeadingRange(*entry, content), plat::Range(0, 1));
    entry->setIndex(3);
    // Three headings have the indexes 0 to 2; index 3 matches none and gives an empty range at 0.
    EXPECT_EQ(ZQRenderUtil::findHeadingRange(*entry, content), plat::Range(0, 0));

    const auto tags = pieces(ZQAttr::MacroTag, {{"<a>", QStringLiteral("u1")}, {" x ", {}}, {"<b>", QStringLiteral("u2")}});
    const auto tag = ZQDocumentTag::initWithIndex(1, QStringLiteral("a"), plat::Range(0, 0), ZQEditorType::Rich);
    // Of two tags, index 1 is the first. The range takes in the angle brackets, hence the length
    // of 3.
    EXPECT_EQ(ZQRenderUtil::findTagRange(*tag, tags), plat::Range(0, 3));
}

TEST(ZQRenderUtilRich, TrailingSpaceFollowsTheFirstChildOnTheSameLine)
{
    // The line range is what places two nodes on the same line, so each case sets it explicitly.
    const auto node = [](quint64 type, plat::Range line, const QString& content) {
        auto n = std::make_shared<ZQTextNode>();
        n->setNodeType(type);
        n->setLineRange(line);
        n->setContent(content);
        return n;
    };
    ZSTree quote = ZSTree::treeWithObject(node(ZQNodeType::Quote, plat::Range(0, 6), QStringLiteral(">")));
    EXPECT_FALSE(ZQRenderUtil::requireTrailingSpaceForRichTreeNode(quote)); // nothing follows the marker

    auto paragraph = node(ZQNodeType::Paragraph, plat::Range(0, 6), QStringLiteral(" text"));
    paragraph->setRenderContent(std::make_shared<plat::MutableAttributedString>(QStringLiteral(" text")));
    quote.appendChildObject(paragraph);
    // The child's rendered text already begins with a space, so no second one is asked for.
    EXPECT_FALSE(ZQRenderUtil::requireTrailingSpaceForRichTreeNode(quote));
    // Only the rendered text loses its space here. The node's content is still " text", so the
    // changed answer must come from the rendering.
    paragraph->setRenderContent(std::make_shared<plat::MutableAttributedString>(QStringLiteral("text")));
    EXPECT_TRUE(ZQRenderUtil::requireTrailingSpaceForRichTreeNode(quote));
    // A paragraph is judged by its rendered text, other nodes by their content.
    EXPECT_FALSE(ZQRenderUtil::richNodeHasSpacePrefix(*paragraph));
    // A tab counts as a space prefix too.
    EXPECT_TRUE(ZQRenderUtil::richNodeHasSpacePrefix(*node(ZQNodeType::Divider, {}, QStringLiteral("\t---"))));
    // The list item's content begins with a space as well, yet the answer is no: the node type
    // matters besides the content.
    EXPECT_FALSE(ZQRenderUtil::richNodeHasSpacePrefix(*node(ZQNodeType::ListItem, {}, QStringLiteral(" x"))));

    // The marker's line ends at 2, exactly where the child's line begins, so the child's text
    // plays no part.
    ZSTree later = ZSTree::treeWithObject(node(ZQNodeType::Quote, plat::Range(0, 2), QStringLiteral(">")));
    later.appendChildObject(node(ZQNodeType::Paragraph, plat::Range(2, 5), QStringLiteral(" x")));
    EXPECT_FALSE(ZQRenderUtil::requireTrailingSpaceForRichTreeNode(later)) << "nothing follows on the marker's line";
}
