// Code blocks and headings through the block filters' joins: markup to rich
// text, rich-built trees back to markup in both dialects, markup-editor
// styling and the attribute fixers.

#include "BlockTrees.h"
#include "kit/filters/ZQCodeBlockFilter.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZQFilterDispatch.h"
#include "kit/filters/ZQHTMLBlockFilter.h"
#include "kit/filters/ZQHeadingFilter.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/filters/ZQSeparatorFilter.h"
#include "kit/foundation/Exs.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/parsers/ZQDocTreeParser.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/text/Font.h"

#include <gtest/gtest.h>

namespace {

using enum ZQMarkupType;

// Options for building the document tree; render adds the QuorvelMarkup flag when a page is in the
// "h2. " dialect.
constexpr qint64 RichTreeOption = 12;
constexpr qint64 RichParagraphOptions = 12;

using BlockTrees::firstOfType;
using BlockTrees::nodeOf;

// The markup-to-rich passes as the render engine runs them, without container
// indentation: leaf first the paragraphs and the pre-joins, then root first
// the joins, the node's own rich text when every filter declines.
class RichDriver {
public:
    RichDriver()
        : m_filters{std::make_shared<ZQCodeBlockFilter>(), std::make_shared<ZQHeadingFilter>(),
                    std::make_shared<ZQSeparatorFilter>(), std::make_shared<ZQHTMLBlockFilter>()}
    {
        m_context.setRenderTargetType(ZQRenderContext::TargetRich);
    }

    // Turns a page into rich text in two walks over one tree. The first stores rich text on the
    // nodes, and the second joins it in page order into the result. The nodes carry the data
    // between the walks, so the first must finish before the second starts.
    plat::MutableAttributedString render(const QString& markup, bool quorvel = false)
    {
        const ZSTree tree =
            BlockTrees::parse(markup, RichTreeOption | (quorvel ? ZQDocTreeParser::QuorvelMarkup : 0));
        const plat::Attributes base = ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Rich);
        // Leaf first, so the rich text of the children exists by the time their container's
        // pre-join runs.
        tree.enumerateTreeLeafFirst([&](const ZSTree& treeNode, bool*) {
            const auto node = nodeOf(treeNode);
            if (treeNode.isRoot())
                return;
            const quint64 type = node->nodeType();
            // These three kinds get their own text in the default typing attributes.
            if (type == ZQNodeType::Paragraph || type == ZQNodeType::SetextHeading || type == ZQNodeType::BlankLine) {
                node->setRenderContent(std::make_shared<plat::MutableAttributedString>(node->content(), base));
                // Inline markup is parsed in place on the node's rich text. Blank lines have none,
                // and a literal node must keep its characters, so "**" in one stays as written.
                if (type != ZQNodeType::BlankLine && !(node->nodeStatus() & ZQTextNode::StatusLiteral))
                    m_paragraphs.parseParagraph(*node->renderContent(), nullptr, RichParagraphOptions, m_context);
            }
            // This is a range over the numeric node types, so it depends on their order: a new
            // type numbered between Quote and Task would be offered to the filters as well.
            if (type >= ZQNodeType::Quote && type <= ZQNodeType::Task) {
                ZQFilterDispatch::first<ZQMarkupPreJoiner>(
                    m_filters, [&](ZQMarkupPreJoiner& f) { return f.preJoinMarkupToRich(treeNode, m_context); },
                    "preJoin");
            }
        });
        plat::MutableAttributedString rich;
        tree.enumerateTreeRootFirst([&](const ZSTree& treeNode, bool*) {
            if (treeNode.isRoot())
                return;
            const auto node = nodeOf(treeNode);
            const quint64 type = node->nodeType();
            // A filter that takes the node has already dealt with its text, so the return keeps
            // the node's own rich text from being added a second time.
            if (type >= ZQNodeType::Quote && type <= ZQNodeType::Task
                && ZQFilterDispatch::first<ZQCommonMarkBlockFilter>(
                    m_filters, [&](ZQCommonMarkBlockFilter& f) { return f.joinRichNode(treeNode, rich, m_context); },
                    "joinRich"))
                return;
            // A node without rich text that no filter took adds nothing.
            if (node->renderContent())
                rich.append(*node->renderContent());
        });
        return rich;
    }

private:
    std::vector<plat::ObjectPtr> m_filters;
    // The context is used by both walks and outlives a call to render. The tests build a new
    // driver for each page, so no state passes from one page to the next.
    ZQRenderContext m_context;
    ZQParagraphParser m_paragraphs;
};

// Part code at index, as an empty string where the text is in no code block.
QString partAt(const plat::AttributedString& text, qsizetype index)
{
    return text.attributeAtIndex(ZQAttr::FilterCodeBlock, index).toString();
}

// The heading style at index, or null where there is none.
std::shared_ptr<ZQHeadingStyle> headingAt(const plat::AttributedString& text, qsizetype index)
{
    return text.attributeAtIndex(ZQAttr::FilterHeading, index).toObject<ZQHeadingStyle>();
}

// A heading as the rich parser builds it from a rich line: the heading node
// (type from the style's heading type) with the line's text as a paragraph child.
ZSTree richHeadingTree(const plat::AttributedString& rich)
{
    // The first character must carry a heading style, since its level and type are read from here
    // without a check.
    const auto style = headingAt(rich, 0);
    auto heading = std::make_shared<ZQTextNode>();
    // Type 0 is a heading with a marker; the underlined form becomes a SetextHeading node, which
    // is what lets the writer choose the same form again.
    heading->setNodeType(style->headingType() == 0 ? ZQNodeType::Heading : ZQNodeType::SetextHeading);
    heading->setLineRange(plat::wholeRange(rich.string()));
    auto info = std::make_shared<ZQTextNodeHeading>();
    info->setHeadingLevel(qint64(style->level()));
    heading->setNodeInfo(info);
    auto text = std::make_shared<ZQTextNode>();
    // Rich text has no marker, so the child's content is the heading's entire line.
    text->setLineRange(heading->lineRange());
    text->setContentRange(heading->lineRange());
    text->setRenderContent(std::make_shared<plat::MutableAttributedString>(rich));
    ZSTree tree = ZSTree::treeWithObject(heading);
    tree.appendChildObject(text);
    return tree;
}

// The heading's marker, then its text (plain: no inline styles in these cases).
QString writeHeading(const ZSTree& tree, ZQMarkupType markupType)
{
    // Puts together the written heading from three places: the marker, which the filter leaves in
    // the heading node's content, the child's text, and an underline if the filter asks for one.
    ZQRenderContext context;
    context.setRenderTargetType(ZQRenderContext::TargetMarkup);
    context.setRunningMarkupType(markupType);
    QString out;
    EXPECT_TRUE(ZQHeadingFilter().joinMarkdownNode(tree, out, context));
    EXPECT_TRUE(out.isEmpty()); // the driver writes the content
    // and the underline the filter asks for, on a line of its own after the text.
    QString text = nodeOf(tree.lastChild())->renderContent()->string();
    // The level is 0 when no underline is wanted. Otherwise the text must end its line first:
    // "Title" at level 2 becomes "Title\n" and then "---\n".
    if (const qint64 level = ZQHeadingFilter::markdownUnderlineLevel(tree, markupType)) {
        if (!text.endsWith(u'\n'))
            text += u'\n';
        // Level 1 is underlined with "=" and level 2 with "-".
        text += QString(3, level == 1 ? u'=' : u'-') + u'\n';
    }
    return nodeOf(tree)->content() + text;
}

} // namespace

TEST(BlockFilterJoin, FencedCodeBecomesRichPartsUnderOneKey)
{
    struct Case {
        const char* markup;
        std::vector<std::pair<qsizetype, const char*>> parts; // position, part code ("" for none)
    };
    // In the first case the fence is at 0 to 2, the info string at 3 to 7, the body at 9 to 14
    // with its line break, and the closing fence at 15. The line break at 8 belongs to no part. In
    // the second the indentation and the blank after the fence stay unstyled. In the third "```c"
    // cannot close the block, because a closing fence takes no info string.
    const Case cases[] = {
        {"```swift\nlet x\n```\n", {{0, "S"}, {2, "S"}, {3, "T"}, {7, "T"}, {8, ""}, {9, "B"}, {14, "B"}, {15, "E"}, {18, ""}}},
        {"  ~~~ \ncode\n~~~", {{0, ""}, {2, "S"}, {5, ""}, {7, "B"}, {12, "E"}, {14, "E"}}},
        // Unclosed: every line after the fence is body.
        {"```\na\n```c\n", {{0, "S"}, {4, "B"}, {6, "B"}, {9, "B"}}},
    };
    for (const Case& c : cases) {
        const QString markup = QString::fromLatin1(c.markup);
        const plat::MutableAttributedString rich = RichDriver().render(markup);
        // The text is kept character for character, so positions counted in the markup hold in the
        // rich text too. The test stops here if they do not.
        ASSERT_EQ(rich.string(), markup) << c.markup;
        QString key;
        for (const auto& [position, part] : c.parts) {
            EXPECT_EQ(partAt(rich, position), QString::fromLatin1(part)) << c.markup << " at " << position;
            const QString raw = rich.attributeAtIndex(ZQAttr::Raw, position).toString();
            // Text outside the parts must carry no block key either.
            if (*part == '\0') {
                EXPECT_TRUE(raw.isEmpty()) << c.markup << " at " << position;
                continue;
            }
            EXPECT_TRUE(raw.startsWith(QLatin1String("paired-"))) << c.markup << " at " << position;
            // The first styled position supplies the key that the later ones are compared with,
            // since its value is not known beforehand.
            if (key.isEmpty())
                key = raw;
            EXPECT_EQ(raw, key) << c.markup << " at " << position;
            // Fences are read-only; body and info string are not.
            const bool fence = QLatin1String(part) == QLatin1String("S") || QLatin1String(part) == QLatin1String("E");
            EXPECT_EQ(rich.attributeAtIndex(ZQAttr::Readonly, position).isNull(), !fence) << c.markup << " at " << position;
        }
    }
}

TEST(BlockFilterJoin, TwoBlocksGetTwoKeysAndIndentedCodeStaysBodyText)
{
    const QString markup = QStringLiteral("```\na\n```\n\n```\nb\n```\n\n    c\n");
    const plat::MutableAttributedString rich = RichDriver().render(markup);
    ASSERT_EQ(rich.string(), markup);
    // Position 4 is "a" in the first block and 15 is "b" in the second. With equal keys the two
    // blocks could not be told apart.
    EXPECT_NE(rich.attributeAtIndex(ZQAttr::Raw, 4).toString(), rich.attributeAtIndex(ZQAttr::Raw, 15).toString());
    const qsizetype code = markup.indexOf(QLatin1Char('c'));
    // The full attribute set equals the defaults, so indented code gets no style of its own in
    // rich text.
    EXPECT_EQ(rich.attributesAtIndex(code), ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Rich));
}

TEST(BlockFilterJoin, HeadingsBecomeRichTextWithTheirLevelAndType)
{
    struct Case {
        const char* markup;
        bool quorvel;
        const char* rich;
        quint64 level;
        quint64 headingType;
    };
    // Marker, closing "#" and underline all disappear from the text. The heading type remembers
    // the form: 0 for a marker, 1 for an underline.
    const Case cases[] = {
        {"## Title\n", false, "Title\n", 2, 0},
        {"# A #\nbody\n", false, "A\nbody\n", 1, 0},
        {"Title\n===\n", false, "Title\n", 1, 1},
        {"Title\n---\n", false, "Title\n", 2, 1},
        {"h3. Title\n", true, "Title\n", 3, 0},
    };
    for (const Case& c : cases) {
        const plat::MutableAttributedString rich = RichDriver().render(QString::fromLatin1(c.markup), c.quorvel);
        ASSERT_EQ(rich.string(), QString::fromLatin1(c.rich)) << c.markup;
        const auto style = headingAt(rich, 0);
        ASSERT_TRUE(style) << c.markup;
        EXPECT_EQ(style->level(), c.level) << c.markup;
        EXPECT_EQ(style->headingType(), c.headingType) << c.markup;
        EXPECT_FALSE(style->uuid().isEmpty()) << c.markup;
    }
    // The text after a heading is not part of it; two headings are two headings.
    const plat::MutableAttributedString two = RichDriver().render(QStringLiteral("# A\n\n# B\nc\n"));
    ASSERT_EQ(two.string(), QStringLiteral("A\n\nB\nc\n"));
    // Position 2 is the blank line after "A" and 5 is "c" under the second heading.
    EXPECT_FALSE(headingAt(two, 2));
    EXPECT_FALSE(headingAt(two, 5));
    // Both headings have level 1 and the same form, yet their styles must differ, or neighbouring
    // headings could be taken for one.
    EXPECT_FALSE(headingAt(two, 0)->isEqual(*headingAt(two, 3)));
}

TEST(BlockFilterJoin, InlineStylesInsideAHeadingKeepTheirFace)
{
    const plat::MutableAttributedString rich = RichDriver().render(QStringLiteral("## a **b**\n"));
    // The inline markers are gone, so "b" is at 2.
    ASSERT_EQ(rich.string(), QStringLiteral("a b\n"));
    const auto plainFont = rich.attributeAtIndex(plat::FontAttribute, 0).toObject<plat::Font>();
    const auto boldFont = rich.attributeAtIndex(plat::FontAttribute, 2).toObject<plat::Font>();
    ASSERT_TRUE(plainFont && boldFont);
    EXPECT_TRUE(Exs::isBold(*boldFont));
    // Bold changes the face alone. If the inline style brought its own size, the word would stand
    // out from its heading.
    EXPECT_EQ(boldFont->pointSize(), plainFont->pointSize()); // both at the heading's size
    EXPECT_TRUE(headingAt(rich, 2));
}

TEST(BlockFilterJoin, HeadingsAreWrittenBackInEitherDialect)
{
    struct Case {
        quint64 type;
        qint64 level;
        const char* text;
        ZQMarkupType markupType;
        const char* markup;
    };
    // An underline exists in Markdown and for levels 1 and 2 only. A SetextHeading of level 3 is
    // therefore written as "### Title", and in the other dialect level 1 becomes "h1. Title". The
    // text without a line break gets one before its underline.
    const Case cases[] = {
        {ZQNodeType::Heading, 2, "Title\n", Markdown, "## Title\n"},
        {ZQNodeType::Heading, 2, "Title\n", QuorvelMarkup, "h2. Title\n"},
        {ZQNodeType::SetextHeading, 1, "Title\n", Markdown, "Title\n===\n"},
        {ZQNodeType::SetextHeading, 2, "Title", Markdown, "Title\n---\n"}, // last line of the page
        {ZQNodeType::SetextHeading, 1, "Title\n", QuorvelMarkup, "h1. Title\n"},
        {ZQNodeType::SetextHeading, 3, "Title\n", Markdown, "### Title\n"},
        {ZQNodeType::Heading, 6, "T\n", Markdown, "###### T\n"},
    };
    for (const Case& c : cases) {
        auto heading = std::make_shared<ZQTextNode>();
        heading->setNodeType(c.type);
        auto info = std::make_shared<ZQTextNodeHeading>();
        info->setHeadingLevel(c.level);
        heading->setNodeInfo(info);
        const QString text = QString::fromLatin1(c.text);
        auto paragraph = std::make_shared<ZQTextNode>();
        paragraph->setLineRange(plat::wholeRange(text));
        paragraph->setRenderContent(std::make_shared<plat::MutableAttributedString>(text));
        ZSTree tree = ZSTree::treeWithObject(heading);
        tree.appendChildObject(paragraph);
        // The tree shares the heading node, so the status the filter sets while writing can be
        // read through heading below.
        EXPECT_EQ(writeHeading(tree, c.markupType), QString::fromLatin1(c.markup))
            << c.markup << " type " << storedValue(c.markupType);
        EXPECT_TRUE(heading->nodeStatus() & ZQTextNode::StatusConverted);
    }

    // A node marked not to be written again keeps its content; other nodes are declined.
    auto done = std::make_shared<ZQTextNode>();
    done->setNodeType(ZQNodeType::Heading);
    // With this status the filter still accepts the node but writes no marker, so the content set
    // here survives.
    done->setNodeStatus(ZQTextNode::StatusStyled);
    done->setContent(QStringLiteral("kept"));
    ZQRenderContext context;
    QString out;
    EXPECT_TRUE(ZQHeadingFilter().joinMarkdownNode(ZSTree::treeWithObject(done), out, context));
    EXPECT_EQ(done->content(), QStringLiteral("kept"));
    // The node type is left at its default, which is not a heading, so both joins decline and
    // leave the node to others.
    auto paragraph = std::make_shared<ZQTextNode>();
    EXPECT_FALSE(ZQHeadingFilter().joinMarkdownNode(ZSTree::treeWithObject(paragraph), out, context));
    EXPECT_FALSE(ZQHeadingFilter().joinRichNode(ZSTree::treeWithObject(paragraph), *std::make_shared<plat::MutableAttributedString>(), context));
}

TEST(BlockFilterJoin, HeadingsRoundTripThroughRichText)
{
    struct Case {
        const char* markup;
        ZQMarkupType markupType;
    };
    // The underlined cases show that the form survives as well as the level: "Title\n===\n" must
    // not come back as "# Title".
    const Case cases[] = {{"## Title\n", Markdown},
                          {"Title\n===\n", Markdown},
                          {"Title\n---\n", Markdown},
                          {"h4. Title\n", QuorvelMarkup}};
    for (const Case& c : cases) {
        const QString markup = QString::fromLatin1(c.markup);
        const plat::MutableAttributedString rich = RichDriver().render(markup, c.markupType == QuorvelMarkup);
        ASSERT_TRUE(headingAt(rich, 0)) << c.markup;
        // The rich text is rebuilt into a tree first, so everything the writer knows about the
        // heading comes from the style on its first character.
        EXPECT_EQ(writeHeading(richHeadingTree(rich), c.markupType), markup);
    }
    // Across dialects the level is kept.
    const plat::MutableAttributedString rich = RichDriver().render(QStringLiteral("## Title\n"));
    EXPECT_EQ(writeHeading(richHeadingTree(rich), QuorvelMarkup), QStringLiteral("h2. Title\n"));
}

TEST(BlockFilterJoin, CodeBlockStylesTheMarkupEditor)
{
    // Positions on this page: the fence at 0, the info string at 3, the body at 6 and the closing
    // fence at 8.
    const QString page = QStringLiteral("```js\nx\n```\n");
    const ZSTree tree = BlockTrees::parse(page);
    const ZSTree block = firstOfType(tree, ZQNodeType::FencedCode);
    ASSERT_TRUE(block);
    plat::MutableAttributedString markup(page);
    ZQRenderContext context;
    ZQCodeBlockFilter filter;
    ASSERT_TRUE(filter.highlightMarkdown(markup, block, context));
    EXPECT_EQ(partAt(markup, 0), QStringLiteral("S"));
    EXPECT_EQ(partAt(markup, 3), QStringLiteral("T"));
    EXPECT_EQ(partAt(markup, 6), QStringLiteral("B"));
    EXPECT_EQ(partAt(markup, 8), QStringLiteral("E"));
    const auto open = markup.attributeAtIndex(ZQAttr::Paired, 0).toObject<ZQPairedAttribute>();
    const auto close = markup.attributeAtIndex(ZQAttr::Paired, 8).toObject<ZQPairedAttribute>();
    ASSERT_TRUE(open && close);
    // The fences must recognise each other as a pair. The info string has no pair attribute,
    // though it shares the block key with the other parts.
    EXPECT_TRUE(open->isPairWith(*close));
    EXPECT_TRUE(markup.attributeAtIndex(ZQAttr::Paired, 3).isNull());
    // All four parts carry the uuid of the opening fence's pair as their key.
    for (qsizetype position : {0, 3, 6, 8})
        EXPECT_EQ(markup.attributeAtIndex(ZQAttr::Raw, position).toString(), open->uuid()) << position;
    // The lines were styled with their block: the styling pass skips them.
    const auto body = nodeOf(block.childAtIndex(0));
    const auto closing = nodeOf(block.childAtIndex(1));
    // The mask keeps two status bits, 16 and 32. The body has both set, the closing line just 32.
    EXPECT_EQ(body->nodeStatus() & 48, 48);
    EXPECT_EQ(closing->nodeStatus() & 48, 32);

    // An indented run, its blank lines included, shares one value.
    const QString indented = QStringLiteral("    a\n\n    b\n\nc\n");
    const ZSTree second = BlockTrees::parse(indented);
    plat::MutableAttributedString text(indented);
    ASSERT_TRUE(filter.highlightMarkdown(text, firstOfType(second, ZQNodeType::IndentedCode), context));
    const plat::Value first = text.attributeAtIndex(ZQAttr::IndentBlock, 4);
    EXPECT_FALSE(first.isNull());
    // The blank line between the two code lines must hold the same value, or the run would fall
    // into two blocks.
    EXPECT_EQ(text.attributeAtIndex(ZQAttr::IndentBlock, 6), first);
    EXPECT_EQ(text.attributeAtIndex(ZQAttr::IndentBlock, 11), first);
    EXPECT_TRUE(text.attributeAtIndex(ZQAttr::IndentBlock, 14).isNull());
    // A node that is not a code block is declined.
    EXPECT_FALSE(filter.highlightMarkdown(text, firstOfType(second, ZQNodeType::Paragraph), context));
}

TEST(BlockFilterJoin, HeadingStylesTheMarkupEditor)
{
    struct Case {
        const char* page;
        quint64 headingType;
        qsizetype text;   // a position in the heading's text
        qsizetype marker; // a position in the marker or underline
    };
    // In "## Title" position 4 is in the title and 0 in the marker. In "Title\n---\n" position 2
    // is in the title and 7 in the underline.
    const Case cases[] = {{"## Title\n", 0, 4, 0}, {"Title\n---\n", 1, 2, 7}};
    for (const Case& c : cases) {
        const QString page = QString::fromLatin1(c.page);
        const ZSTree tree = BlockTrees::parse(page);
        const ZSTree heading = firstOfType(tree, c.headingType == 0 ? ZQNodeType::Heading : ZQNodeType::SetextHeading);
        ASSERT_TRUE(heading) << c.page;
        plat::MutableAttributedString markup(page);
        ZQRenderContext context;
        ASSERT_TRUE(ZQHeadingFilter().highlightMarkdown(markup, heading, context)) << c.page;
        const auto style = headingAt(markup, c.text);
        ASSERT_TRUE(style) << c.page;
        EXPECT_EQ(style->headingType(), c.headingType) << c.page;
        // Text and marker share the heading but not the colour, so the marker stands apart from
        // the title.
        EXPECT_NE(markup.attributeAtIndex(plat::ForegroundColorAttribute, c.text),
                  markup.attributeAtIndex(plat::ForegroundColorAttribute, c.marker))
            << c.page;
    }
}

TEST(BlockFilterJoin, CodeBlockFixerStylesTextTypedAfterTheFenceAsInfoString)
{
    const QString key = QStringLiteral("paired-k");
    const plat::Attributes start = ZQHighlighter::sharedHighlighter().codeblockRich(QStringLiteral("S"), key);
    // "py" was typed with the fence's attributes.
    plat::MutableAttributedString rich(QStringLiteral("```py\n\n```"), start);
    ZQCodeBlockFilter filter;
    plat::Attributes typing;
    // Without a place of editing this fixer does nothing, unlike the divider fixer.
    EXPECT_FALSE(filter.fixRichAttribute(rich, plat::Range::notFound(), typing));
    // The caret at 5 is right after "py". The fixer turns 3 and 4 into the info string under the
    // fence's own key, while the fence at 0 to 2 stays as it is.
    EXPECT_TRUE(filter.fixRichAttribute(rich, plat::Range(5, 0), typing));
    EXPECT_EQ(partAt(rich, 3), QStringLiteral("T"));
    EXPECT_EQ(rich.attributeAtIndex(ZQAttr::Raw, 3).toString(), key);
    EXPECT_EQ(partAt(rich, 2), QStringLiteral("S"));

    // No info string, no fence part, or no key: nothing to do.
    plat::MutableAttributedString bare(QStringLiteral("```\n"), start);
    EXPECT_FALSE(filter.fixRichAttribute(bare, plat::Range(1, 0), typing));
    plat::MutableAttributedString body(QStringLiteral("```py\n"),
                                       ZQHighlighter::sharedHighlighter().codeblockRich(QStringLiteral("B"), key));
    EXPECT_FALSE(filter.fixRichAttribute(body, plat::Range(1, 0), typing));
    plat::Attributes keyless = start;
    // The info string takes its key from the fence, so without one there is nothing to tie it to
    // the block.
    keyless.remove(ZQAttr::Raw);
    plat::MutableAttributedString unkeyed(QStringLiteral("```py\n"), keyless);
    EXPECT_FALSE(filter.fixRichAttribute(unkeyed, plat::Range(1, 0), typing));
}

TEST(BlockFilterJoin, HeadingFixerKeepsTheStyleOffLineEnds)
{
    const plat::Attributes style = ZQHighlighter::sharedHighlighter().headingRich(2, QStringLiteral("u"), 0);
    // "Title" is at 0 to 4, CR at 5, LF at 6 and "next" from 7. The heading style first covers
    // everything, then "next" is set back to the defaults, which leaves it spilled on the line end
    // alone.
    plat::MutableAttributedString rich(QStringLiteral("Title\r\nnext"), style);
    rich.setAttributes(ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Rich), plat::Range(7, 4));
    ZQHeadingFilter filter;
    plat::Attributes typing;
    // The given place is at the line start, yet the repair happens at the line's end: the fixer
    // works on the whole line.
    EXPECT_TRUE(filter.fixRichAttribute(rich, plat::Range(0, 0), typing));
    EXPECT_TRUE(headingAt(rich, 4));
    EXPECT_FALSE(headingAt(rich, 5));
    EXPECT_FALSE(headingAt(rich, 6));
    // The line end gets the full default attributes, not just the removal of the heading
    // attribute.
    EXPECT_EQ(rich.attributesAtIndex(5), ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Rich));
    // Once repaired there is nothing more to report.
    EXPECT_FALSE(filter.fixRichAttribute(rich, plat::Range(0, 0), typing));
}

TEST(BlockFilterJoin, HeadingFixerLeavesAnEmptyHeadingItsLineBreak)
{
    // An empty heading's line break, alone on its line after the container
    // marks, is all that carries the heading; after text it is a line end.
    const ZQHighlighter& highlighter = ZQHighlighter::sharedHighlighter();
    const plat::Attributes style = highlighter.headingRich(1, QStringLiteral("u"), 0);
    const plat::Attributes plain = ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Rich);
    struct Case {
        const char* text;
        qsizetype quoteMarks; // characters of quote marks at the start
        qsizetype styledFrom; // the heading style runs from here to the end
        bool kept;            // the line break keeps it
    };
    // What counts is whether text stands before the break on its own line. In "a\n\n" the second
    // break is alone on its line and keeps the heading. In "> \n" just a quote mark precedes it,
    // so it keeps it too, while the "a" in "> a\n" makes the break at 3 an ordinary line end.
    const Case cases[] = {
        {"\n", 0, 0, true},
        {"\r\n", 0, 0, true},
        {"a\n\n", 0, 2, true},
        {"> \n", 2, 2, true},
        {"a\n", 0, 1, false},    // a line end the style spilled onto
        {"a\r\n", 0, 1, false}, // the LF goes with its CR
        {"> a\n", 2, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        plat::MutableAttributedString rich(text, plain);
        // With no quote marks the range is empty and nothing is styled.
        rich.setAttributes(highlighter.quoteRich(), plat::Range(0, c.quoteMarks));
        rich.setAttributes(style, plat::Range(c.styledFrom, text.size() - c.styledFrom));
        ZQHeadingFilter filter;
        plat::Attributes typing;
        // Keeping the heading means changing nothing, so the return value is the opposite of kept.
        EXPECT_EQ(filter.fixRichAttribute(rich, plat::Range(0, 0), typing), !c.kept);
        // The last character is the LF in the CR LF cases, which shows that both characters are
        // treated as one line end.
        EXPECT_EQ(headingAt(rich, text.size() - 1) != nullptr, c.kept);
    }
}

TEST(BlockFilterJoin, DividersAndHTMLBlocksKeepTheirTextInRichText)
{
    struct Case {
        const char* markup;
        qsizetype styled;
        const QString& name;
    };
    // The styled positions are the first hyphen at 3, the last asterisk at 5, and for the HTML
    // block the line break after "x" at 7, inside the block. The blank line above each divider
    // keeps "a" from turning into an underlined heading.
    const Case cases[] = {
        {"a\n\n---\nb\n", 3, ZQAttr::FilterDivider},
        {"a\n\n* * *\n", 5, ZQAttr::FilterDivider},
        {"<div>\nx\n</div>\n\nb\n", 7, ZQAttr::HtmlTag},
    };
    for (const Case& c : cases) {
        const QString markup = QString::fromLatin1(c.markup);
        const plat::MutableAttributedString rich = RichDriver().render(markup);
        // Dividers and HTML blocks keep their markup as visible text, unlike headings, whose
        // markers vanish.
        EXPECT_EQ(rich.string(), markup);
        EXPECT_FALSE(rich.attributeAtIndex(c.name, c.styled).isNull()) << c.markup;
        // Position 0 is the plain "a" in the divider cases and must be unstyled. The HTML block
        // begins there, so that case is exempt.
        EXPECT_TRUE(rich.attributeAtIndex(c.name, 0).isNull() || c.name == ZQAttr::HtmlTag) << c.markup;
    }
}

TEST(BlockFilterJoin, DividerFixerHoldsTheStyleToDividerLines)
{
    const plat::Attributes divider = ZQHighlighter::sharedHighlighter().dividerRich();
    ZQSeparatorFilter filter;

    // Text typed on the line after a divider took its style.
    plat::MutableAttributedString spilled(QStringLiteral("---\nabc"), divider);
    plat::Attributes typing = divider;
    // The caret is at the end of "abc". The fixer clears the style from that line and from the
    // typing attributes too, or the next character typed would bring it back.
    EXPECT_TRUE(filter.fixRichAttribute(spilled, plat::Range(7, 0), typing));
    EXPECT_FALSE(spilled.attributeAtIndex(ZQAttr::FilterDivider, 1).isNull());
    EXPECT_TRUE(spilled.attributeAtIndex(ZQAttr::FilterDivider, 5).isNull());
    EXPECT_FALSE(typing.contains(ZQAttr::FilterDivider));

    // A divider only partly styled is styled whole, once.
    plat::MutableAttributedString partly(QStringLiteral("x\n---"));
    // Two of the three hyphens are styled, 2 and 3; the one at 4 is missing.
    partly.setAttributes(divider, plat::Range(2, 2));
    plat::Attributes none;
    // With no place of editing given the fixer still repairs the text. It fills in 4 and leaves
    // the "x" at 0 alone.
    EXPECT_TRUE(filter.fixRichAttribute(partly, plat::Range::notFound(), none));
    EXPECT_FALSE(partly.attributeAtIndex(ZQAttr::FilterDivider, 4).isNull());
    EXPECT_TRUE(partly.attributeAtIndex(ZQAttr::FilterDivider, 0).isNull());
    EXPECT_FALSE(filter.fixRichAttribute(partly, plat::Range::notFound(), none));

    // Neighbouring dividers in order report nothing.
    plat::MutableAttributedString two(QStringLiteral("---\n***\n"), divider);
    // Both lines are dividers and styled whole. The style on their line breaks is no reason for a
    // repair either, so the fixer reports no change.
    EXPECT_FALSE(filter.fixRichAttribute(two, plat::Range(0, 0), none));

    // Lines alike are each held to their own place, and a line unlike the
    // one before is read for itself.
    plat::MutableAttributedString alike(QStringLiteral("---\n---\n--x\n---"), divider);
    EXPECT_TRUE(filter.fixRichAttribute(alike, plat::Range::notFound(), none));
    for (const qsizetype at : {1, 5, 13})
        EXPECT_FALSE(alike.attributeAtIndex(ZQAttr::FilterDivider, at).isNull()) << at;
    EXPECT_TRUE(alike.attributeAtIndex(ZQAttr::FilterDivider, 9).isNull());
}
