/*
 * Builds rich text run by run and checks the two things the parser makes of it: a tree of blocks
 * from a whole document, and markup from a single paragraph. The tree tests compare an outline in
 * which paragraphs show their merged lines. The paragraph tests set dialect and target on a render
 * context, then compare the markup, mostly in both dialects. Links and images are looked up
 * through the context by the uuid in a run's style, so their storages are created before parsing.
 */
#include "kit/parsers/ZQRichParser.h"
#include "kit/model/ZQEditorTypes.h"

#include "kit/model/TreeOutline.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQListStyle.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQAttachedStorage.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextList.h"
#include "RichText.h"

#include <gtest/gtest.h>

using namespace RichText;

namespace {

using enum ZQMarkupType;

// The outline with each paragraph's rich text (merged lines included).
std::string tree(const ZSTree& root)
{
    // This changes the tree: the render content of non-literal paragraphs replaces their content,
    // which the outline then shows. Other nodes keep theirs, so list items can still be examined
    // afterwards.
    root.enumerateTreeRootFirst([](const ZSTree& node, bool*) {
        const auto text = plat::objectCast<ZQTextNode>(node.object());
        // The cast gives null for an object that is no text node, so that is tested first.
        if (text && text->nodeType() == ZQNodeType::Paragraph && text->renderContent()
            && !(text->nodeStatus() & ZQTextNode::StatusLiteral))
            text->setContent(text->renderContent()->string());
    });
    return treeOutline(root).toStdString();
}

std::string outline(const plat::AttributedString& rich)
{
    // The null argument means that indent tabs left without an item are not reported here.
    ZQRichParser parser;
    return tree(parser.processDocTree(rich, nullptr, plat::wholeRange(rich.string())));
}

// Outline lines with the render content of paragraphs instead of their content.
QString markerRanges(const ZSTree& root)
{
    QString out;
    root.enumerateTreeRootFirst([&](const ZSTree& tree, bool*) {
        const auto node = plat::objectCast<ZQTextNode>(tree.object());
        // The root is ruled out before node is used, because its object need not be a text node.
        if (tree.isRoot() || node->nodeType() != ZQNodeType::ListItem)
            return;
        const auto info = std::dynamic_pointer_cast<ZQTextNodeListItem>(node->nodeInfo());
        // Each list item adds "location:number " in document order, such as "6:1 13:1 "; the last
        // blank is trimmed at the end.
        out += QStringLiteral("%1:%2 ").arg(node->markerRange().location).arg(info->markerOrderIndex());
    });
    return out.trimmed();
}

// The style names one list level and says nothing of single items, so the parser has to find those
// from the markers in the text.
plat::Attributes nativeList(const QString& format)
{
    auto style = plat::ParagraphStyle::create();
    style->setTextLists({plat::TextList::create(format)});
    return with(plat::ParagraphStyleAttribute, plat::Value(style));
}

} // namespace

TEST(ZQRichParserTree, HeadingsQuotesAndParagraphsFromBlockAttributes)
{
    // The two headings differ in level and in the last argument: (2, 0) comes out as "h2" and (1,
    // 1) as "setext1". The plain line "between" parts the quoted lines into two quotes.
    Builder rich;
    rich.add("Title\n", styles().headingRich(2, "h-1", 0))
        .add("Body one\nbody two\n")
        .add("> ", styles().quoteRich())
        .add("q1\n")
        .add("> ", styles().quoteRich())
        .add("q2\n")
        .add("between\n")
        .add("> ", styles().quoteRich())
        .add("q3\n")
        .add("---\n", styles().dividerRich())
        .add("Under\n", styles().headingRich(1, "h-2", 1));
    // The marks go to the quote node, so q1 and q2 join into one paragraph although a mark stands
    // between them in the text.
    EXPECT_EQ(outline(rich.text()), "h2 \n"
                                    "  para Title\\n\n"
                                    "para Body one\\nbody two\\n\n"
                                    "quote > \n"
                                    "  para q1\\nq2\\n\n"
                                    "para between\\n\n"
                                    "quote > \n"
                                    "  para q3\\n\n"
                                    "hr ---\\n\n"
                                    "setext1 \n"
                                    "  para Under\\n\n");
}

TEST(ZQRichParserTree, FencedAndIndentedCode)
{
    // The styled parts share the key "k". The line feeds after "js" and after the closing fence
    // carry no code style, yet they still end the fence's lines.
    Builder rich;
    rich.add("```", styles().codeblockRich("S", "k"))
        .add("js", styles().codeblockRich("T", "k"))
        .add("\n")
        .add("let a;\n\n", styles().codeblockRich("B", "k"))
        .add("```", styles().codeblockRich("E", "k"))
        .add("\nafter\n    not code\n\n    code\n    more\n");
    // Four blanks do not start code right after a paragraph line, so "    not code" continues
    // "after". Behind the blank line the same indent does start a code block, and its two lines
    // form one node.
    EXPECT_EQ(outline(rich.text()), "fence ```js\\n\n"
                                    "  para let a;\\n\n"
                                    "  para \\n\n"
                                    "  para ```\\n\n"
                                    "para after\\n    not code\\n\n"
                                    "blank \\n\n"
                                    "code     code\\n    more\\n\n");
}

TEST(ZQRichParserTree, NativeListItemsTakeTheirOwnMarkersAndContinuationLines)
{
    Builder rich;
    // The marker positions checked at the end follow from the lengths. "Intro\n" takes 6
    // characters and the first item 7, so the second stands at 13. That one takes 7 + 12 with its
    // continuation line, which puts the third at 32; 9 and 10 more give 41 and 51.
    rich.add("Intro\n")
        .add("\t\u2022\tone\n\t\u2022\ttwo\nsecond line\n\t\u2022\tthree\n", nativeList("{disc}"))
        .add("\t1.\tfirst\n\t2.\tsecond\n", nativeList("{decimal}."));
    ZQRichParser parser;
    const ZSTree root = parser.processDocTree(rich.text(), nullptr, plat::wholeRange(rich.text().string()));
    // "second line" has the list's style but no marker, so it continues the item before it instead
    // of starting a new one.
    EXPECT_EQ(tree(root), "para Intro\\n\n"
                          "item \t\u2022\t\n"
                          "  para one\\n\n"
                          "item \t\u2022\t\n"
                          "  para two\\nsecond line\\n\n"
                          "item \t\u2022\t\n"
                          "  para three\\n\n"
                          "item \t1.\t\n"
                          "  para first\\n\n"
                          "item \t2.\t\n"
                          "  para second\\n\n");
    // Each item knows where its marker stands; ordered items their number.
    EXPECT_EQ(markerRanges(root).toStdString(), "6:1 13:1 32:1 41:1 51:2");
}

TEST(ZQRichParserTree, RichListsNestByLevelAndIndentTabsAttachLaterParagraphs)
{
    // The inner list repeats the outer level before its own, so nesting follows from the number of
    // levels.
    const auto outer = listOf({"{disc}"});
    const auto inner = listOf({"{disc}", "{circle}"});
    // A later line names its item by its indent tabs, one run for each level: "b2" has an outer
    // and an inner tab and joins "b", "after c" has the outer one and joins "c". "plain" has none
    // and leaves the list.
    Builder rich;
    rich.add("\t\u2022\t", styles().listRich(outer))
        .add("a\n")
        .add("\t\u25e6\t", styles().listRich(inner))
        .add("b\n")
        .add("\t", styles().listIndentTabRich(outer, false))
        .add("\t", styles().listIndentTabRich(inner, false))
        .add("b2\n")
        .add("\t\u2022\t", styles().listRich(outer))
        .add("c\n")
        .add("\t", styles().listIndentTabRich(outer, false))
        .add("after c\n")
        .add("\t[x]\t", styles().taskRich(outer, "x"))
        .add("done\n")
        .add("plain\n");
    ZQRichParser parser;
    ZQRichParser::IndentTabsList unused;
    const ZSTree root = parser.processDocTree(rich.text(), &unused, plat::wholeRange(rich.text().string()));
    // Tabs that found their item are gone from the paragraph text: "b2" follows "b\n" directly.
    EXPECT_EQ(tree(root), "item \t\u2022\t\n"
                          "  para a\\n\n"
                          "  item \t\u25e6\t\n"
                          "    para b\\nb2\\n\n"
                          "item \t\u2022\t\n"
                          "  para c\\nafter c\\n\n"
                          "task \t[x]\t\n"
                          "  para done\\n\n"
                          "para plain\\n\n");
    EXPECT_TRUE(unused.empty());
    // The nested item is a child of the first one, so the root's children are the items a and c,
    // then the task at index 2.
    const auto task = plat::objectCast<ZQTextNode>(root.childAtIndex(2).object());
    const auto info = std::dynamic_pointer_cast<ZQTextNodeListItem>(task->nodeInfo());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->taskStateMarker(), "x");
}

TEST(ZQRichParserTree, QuoteMarksAfterIndentTabsStayInTheItem)
{
    const auto outer = listOf({"{disc}"});
    Builder rich;
    // The indent tab comes before the quote mark, which puts the quote inside the item. The last
    // quote mark has no tab before it, so its quote belongs to the page.
    rich.add("\t\u2022\t", styles().listRich(outer))
        .add("a\n")
        .add("\t", styles().listIndentTabRich(outer, false))
        .add("> ", styles().quoteRich())
        .add("quoted\n")
        .add("\t", styles().listIndentTabRich(outer, false))
        .add("> ", styles().quoteRich())
        .add("two\n")
        .add("> ", styles().quoteRich())
        .add("outside\n");
    // "quoted" and "two" form one paragraph, although both a tab and a mark lie between them.
    EXPECT_EQ(outline(rich.text()), "item \t\u2022\t\n"
                                    "  para a\\n\n"
                                    "  quote > \n"
                                    "    para quoted\\ntwo\\n\n"
                                    "quote > \n"
                                    "  para outside\\n\n");
}

TEST(ZQRichParserTree, IndentTabsNoItemTakesAreReported)
{
    Builder rich;
    // The tab names a list, but no item of that list comes before it.
    rich.add("para\n").add("\t", styles().listIndentTabRich(listOf({"{disc}"}), false)).add("stray\n");
    ZQRichParser parser;
    ZQRichParser::IndentTabsList unused;
    const ZSTree root = parser.processDocTree(rich.text(), &unused, plat::wholeRange(rich.text().string()));
    // A tab that no item takes stays in the text as an ordinary character, and its line continues
    // the paragraph.
    EXPECT_EQ(tree(root), "para para\\n\tstray\\n\n");
    // Asserted rather than expected, since the next line reads the first entry.
    ASSERT_EQ(unused.size(), 1u);
    // "para\n" fills positions 0 to 4, so the tab is the one character at 5.
    EXPECT_EQ(unused[0]->tabs().at(0)->markerRange(), plat::Range(5, 1));
}

// A run of blank lines at the page's level is one node, whichever runs of
// the text its line feeds lie in; a line of other blocks ends it.
TEST(ZQRichParserTree, LineFeedsAtThePageLevelJoinOneBlankLine)
{
    // One line feed ends "a"; the three left in that run and the two slanted ones make five. After
    // "b" two are left. The first line feed behind the quote mark belongs to the quote, and the
    // other two to the page.
    Builder rich;
    rich.add("a\n\n\n\n")
        .add("\n\n", font(false, true))
        .add("b\n\n\n")
        .add("> ", styles().quoteRich())
        .add("\n\n\n");
    EXPECT_EQ(outline(rich.text()), "para a\\n\n"
                                    "blank \\n\\n\\n\\n\\n\n"
                                    "para b\\n\n"
                                    "blank \\n\\n\n"
                                    "quote > \n"
                                    "  blank \\n\n"
                                    "blank \\n\\n\n");
}

TEST(ZQRichParserTree, EmptyAndUnterminatedText)
{
    EXPECT_EQ(outline(plat::AttributedString()), "");
    // "\r\n" is a single line break and is kept as written. The last line becomes part of the
    // paragraph without a line feed to end it.
    EXPECT_EQ(outline(plat::AttributedString("a\r\nb")), "para a\\r\\nb\n");
    // A leading tab is indent enough for a code block.
    EXPECT_EQ(outline(plat::AttributedString("\tcode")), "code \tcode\n");
}

// ---- paragraphs ----------------------------------------------------------

namespace {

// One paragraph, given as the steps that fill a new Builder, with the markup expected in each
// dialect.
struct ParagraphCase {
    const char* name;
    std::function<void(Builder&)> build;
    QString markdown;
    QString quorvel;
};

QString paragraphMarkup(const plat::AttributedString& rich, ZQMarkupType markupType,
                        std::shared_ptr<ZQRenderContext> context = nullptr)
{
    // Without a context the call gets a fresh one, so nothing is carried over between calls. Tests
    // with links or images pass their own, as the parser needs the storages in it.
    if (!context)
        context = std::make_shared<ZQRenderContext>();
    // Set before parsing, because parseParagraph is told the dialect through the context alone.
    context->setRunningMarkupType(markupType);
    context->setRenderTargetType(ZQRenderContext::TargetMarkup);
    ZQRichParser parser;
    return parser.parseParagraph(rich, *context);
}

// Each case's rich paragraph written in both dialects.
void expectParagraphMarkup(const std::vector<ParagraphCase>& cases)
{
    for (const ParagraphCase& c : cases) {
        // The same rich text is parsed twice, each time with a new context, so the first dialect's
        // run cannot influence the second.
        Builder rich;
        c.build(rich);
        EXPECT_EQ(paragraphMarkup(rich.text(), Markdown), c.markdown) << c.name;
        EXPECT_EQ(paragraphMarkup(rich.text(), QuorvelMarkup), c.quorvel) << c.name;
    }
}

} // namespace

TEST(ZQRichParserParagraph, StylesBecomeNestedNeverCrossingMarkup)
{
    const plat::Attributes bold = font(true, false);
    const plat::Attributes italic = font(false, true);
    const plat::Attributes boldItalic = font(true, true);
    const plat::Attributes code = with(ZQAttr::FilterCode, QStringLiteral("Code"));
    // Runs are compared by the style they show, not by where they were split: "bo" and "ld" differ
    // in an attribute but give one strong span. Blanks at the edge of a style move outside its
    // marks, and a style over blanks alone is dropped.
    const std::vector<ParagraphCase> cases = {
        {"plain", [](Builder& b) { b.add("just text"); }, "just text", "just text"},
        {"bold italic word", [&](Builder& b) { b.add("a ").add("word", boldItalic).add(" b"); },
         "a ***word*** b", "a *~word~* b"},
        {"adjacent bold runs merge",
         [&](Builder& b) { b.add("x ").add("bo", bold).add("ld", with(ZQAttr::Escaped, QStringLiteral("ESC"), bold)); },
         "x **bold**", "x *bold*"},
        {"bold inside italic",
         [&](Builder& b) { b.add("it ", italic).add("both", boldItalic).add(" it", italic); },
         "*it **both** it*", "~it *both* it~"},
        {"crossing code is cut",
         [&](Builder& b) {
             // Strong covers 0 to 9 and code covers 5 to e, so they overlap without one holding
             // the other. The code span is closed where strong ends and opened again after it,
             // which makes two spans out of one.
             b.add("01234", bold).add("56789", with(ZQAttr::FilterCode, QStringLiteral("Code"), bold)).add("abcde", code);
         },
         "**01234`56789`**`abcde`", "*01234`56789`*`abcde`"},
        // A code span told apart from the one it touches stays apart where
        // emphasis or strong can part them; else the two are one span.
        {"touching code under emphasis",
         [&](Builder& b) {
             // The Markdown result changes from "_" to "*" for the second emphasis: with one
             // character for both, the two marks meeting in the middle would read as a single run
             // of two.
             b.add("a", with(ZQAttr::FilterCode, QStringLiteral("Code"), italic))
                 .add("b", with(ZQAttr::FilterCode, ZQAttr::CodeApart, italic));
         },
         "_`a`_*`b`*", "~`ab`~"},
        {"touching code, nothing between",
         [&](Builder& b) { b.add("a", code).add("b", with(ZQAttr::FilterCode, ZQAttr::CodeApart)); }, "`ab`",
         "`ab`"},
        {"trailing blank outside", [&](Builder& b) { b.add("slanted ", italic).add("rest"); },
         "*slanted* rest", "~slanted~ rest"},
        {"blank-only style writes nothing", [&](Builder& b) { b.add("a").add("  ", bold).add("b"); }, "a  b",
         "a  b"},
        {"strike and underline",
         [&](Builder& b) {
             // The Markdown result has no mark for underline, so that text is written plain, while
             // the other dialect writes "_under_".
             b.add("gone", with(plat::StrikethroughAttribute, qint64(1)))
                 .add(" ")
                 .add("under", with(plat::UnderlineAttribute, qint64(1)));
         },
         "~~gone~~ under", "-gone- _under_"},
        {"escape and entity",
         [&](Builder& b) {
             // The entity is written by the name its attribute holds, not as the character in the
             // text.
             b.add("*", with(ZQAttr::Escaped, QStringLiteral("ESC"))).add(" and ").add("\u00a9",
                 with(ZQAttr::Entity, QStringLiteral("&copy;")));
         },
         "\\* and &copy;", "\\* and &copy;"},
        {"blanks beginning further lines go, styles around them stay",
         [&](Builder& b) {
             // The blanks removed stand before "y", the code and the entity. "x" and "y" stay in
             // one strong span across the removed ones. Code that holds backticks itself is put
             // between double ones with a blank on either side.
             b.add("x\n", bold).add("  ").add("y", bold).add("\n\t").add("`c`", code).add("\n ").add("\u00a9",
                 with(ZQAttr::Entity, QStringLiteral("&copy;")));
         },
         "**x\ny**\n`` `c` ``\n&copy;", "*x\ny*\n`` `c` ``\n&copy;"},
        {"astral and right-to-left text",
         [&](Builder& b) { b.add("\u05e9\u05dc\u05d5\u05dd ").add("\U0001F600x", bold); },
         "\u05e9\u05dc\u05d5\u05dd **\U0001F600x**", "\u05e9\u05dc\u05d5\u05dd *\U0001F600x*"},
    };
    expectParagraphMarkup(cases);
}

// Runs of literal punctuation are written escaped character by character,
// the markup of a style or code span between them where it stands.
TEST(ZQRichParserParagraph, LiteralPunctuationSideBySideKeepsTheMarkupBetween)
{
    const plat::Attributes italic = font(false, true);
    const plat::Attributes bold = font(true, false);
    const plat::Attributes code = with(ZQAttr::FilterCode, QStringLiteral("Code"));
    // In the second case the slanted star gets both kinds of mark: two escaped stars, then "*",
    // "\*" and "*" for the slanted one, then two more escaped stars. A backtick in a code span
    // gets longer fences instead of a backslash, as escapes do not work inside code. A "#" within
    // the line stays bare unless its attribute asks for the escape.
    const std::vector<ParagraphCase> cases = {
        {"plain run", [](Builder& b) { b.add("a *_*_ b"); }, "a \\*\\_\\*\\_ b", "a \\*\\_\\*\\_ b"},
        {"a styled star between", [&](Builder& b) { b.add("**").add("*", italic).add("**"); },
         "\\*\\**\\**\\*\\*", "\\*\\*~\\*~\\*\\*"},
        {"a strong run, then plain", [&](Builder& b) { b.add("x ").add("**", bold).add("__ y"); },
         "x **\\*\\***\\_\\_ y", "x *\\*\\**\\_\\_ y"},
        {"a code span between", [&](Builder& b) { b.add("[*").add("`", code).add("*]"); }, "[\\*`` ` ``\\*]",
         "[\\*`` ` ``\\*]"},
        {"an escaped character, then plain ones",
         [](Builder& b) { b.add("#", with(ZQAttr::Escaped, QStringLiteral("ESC"))).add("#*# a"); }, "\\##\\*# a",
         "\\##\\*# a"},
        {"backslashes around a slanted one", [&](Builder& b) { b.add("\\*\\_\\").add("\\", italic).add("\\*"); },
         "\\\\\\*\\\\\\_\\\\*\\\\*\\\\\\*", "\\\\\\*\\\\\\_\\\\~\\\\~\\\\\\*"},
    };
    expectParagraphMarkup(cases);
}

TEST(ZQRichParserParagraph, LinksStayWholeAndReferenceLinksAreLabelledWithTheirWholeText)
{
    auto context = std::make_shared<ZQRenderContext>();
    // Replaces the storage's link by a new one and returns that same object, so the test can read
    // what the parser stores in it.
    const auto addLink = [&](const QString& uuid, quint64 type, const QString& url) {
        auto storage = context->createAttachedStroage(ZQAttr::FilterLink, uuid);
        auto link = std::make_shared<ZQAttachedLinkObject>();
        link->setLinkType(type);
        link->setLinkUrl(url);
        storage->setAttachedLink(link);
        return link;
    };
    // Type 1 comes out with its target inline and type 2 as a reference. The blank in this target
    // is why it is written in angle brackets.
    addLink("L1", 1, "https://example.com/a b");
    // No label is set here; the parser has to choose one and store it in this object.
    const auto reference = addLink("L2", 2, "/ref");

    Builder rich;
    // Two runs with the same uuid are one link, although each has a style object of its own and
    // the fonts differ.
    rich.add("see ", font(true, false))
        .add("the", with(ZQAttr::FilterLink, plat::Value(ZQLinkStyle::initWithUuid("L1")), font(true, false)))
        .add(" site", with(ZQAttr::FilterLink, plat::Value(ZQLinkStyle::initWithUuid("L1"))))
        .add(" and ")
        .add("ref", with(ZQAttr::FilterLink, plat::Value(ZQLinkStyle::initWithUuid("L2")), font(false, true)))
        .add(" text", with(ZQAttr::FilterLink, plat::Value(ZQLinkStyle::initWithUuid("L2"))));
    // The bold words are cut where the link starts, never the link. The
    // reference's text, written with markup, is no label: its label follows.
    EXPECT_EQ(paragraphMarkup(rich.text(), Markdown, context),
              "**see** [**the** site](<https://example.com/a b>) and [*ref* text][ref text]");
    // The label is the link's text without the emphasis marks, taken from both of its runs.
    EXPECT_EQ(reference->linkLabel(), "ref text");
}

TEST(ZQRichParserParagraph, ImageCharacterGivesOneMarkerWithTheStyleUuid)
{
    auto context = std::make_shared<ZQRenderContext>();
    auto storage = context->createAttachedStroage(ZQAttr::MacroImage, "I1");
    // The image object comes with the storage, unlike the link above, which the test makes itself.
    auto image = storage->attachedObject();
    ASSERT_TRUE(image);
    image->setImageLabel("alt");
    image->setImageFileName("pic.png");
    Builder rich;
    plat::Attributes attributes = styles().imageRich("I1", "pic.png", false);
    // The character now carries an attachment as well as the image style, and must still give a
    // single marker.
    attributes.set(plat::AttachmentAttribute, plat::Value(std::make_shared<ZQRichAttribute>()));
    rich.add("a ").add(QString(QChar(plat::ObjectReplacementCharacter)), attributes).add(" b");
    EXPECT_EQ(paragraphMarkup(rich.text(), Markdown, context), "a ![alt](pic.png) b");

    // Images with nothing to write leave no trace: the text on both sides of
    // each is written as neighbours, styles and all.
    context->createAttachedStroage(ZQAttr::MacroImage, "I2");
    const QString empty(QChar(plat::ObjectReplacementCharacter));
    // Storage "I2" has neither label nor file name, and the style names no file either.
    const plat::Attributes silent = styles().imageRich("I2", QString(), false);
    Builder around;
    // "x" and "y" are separate bold runs with a silent image between them, so "**xy**" shows that
    // they were joined. The star in front is literal text and gets its backslash, which makes "\*"
    // followed by "**xy**".
    around.add("*").add(empty, silent).add("x", font(true, false)).add(empty, silent).add("y", font(true, false)).add(empty, silent);
    EXPECT_EQ(paragraphMarkup(around.text(), Markdown, context), "\\***xy**");
}
