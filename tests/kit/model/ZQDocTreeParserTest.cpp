#include "TreeOutline.h"
#include "kit/parsers/ZQDocTreeCheck.h"
#include "kit/parsers/ZQDocTreeParser.h"
#include "support/CommonMarkExamples.h"

#include <gtest/gtest.h>

namespace {

struct Parsed {
    ZSTree tree;
    ZQLinkRefMap map;
    std::vector<std::shared_ptr<ZQLinkRef>> duplicates;
    std::vector<plat::Range> escapes;
};

Parsed parse(const QString& text, qint64 option = 0)
{
    static ZQDocTreeParser parser;
    Parsed parsed;
    parsed.tree = parser.processDocTree(text, plat::wholeRange(text), &parsed.map, &parsed.duplicates,
                                        &parsed.escapes, option);
    EXPECT_EQ(ZQDocTreeCheck::firstBrokenInvariant(parsed.tree, text, plat::wholeRange(text)).toStdString(), "")
        << text.toStdString();
    return parsed;
}

std::shared_ptr<ZQTextNode> nodeAt(const ZSTree& tree, std::initializer_list<qsizetype> path)
{
    ZSTree node = tree;
    for (qsizetype index : path)
        node = node.childAtIndex(index);
    return plat::objectCast<ZQTextNode>(node.object());
}

} // namespace

// The tree of each construct, as the outline shows it (kind, then content).
TEST(ZQDocTreeParser, BlockStructures)
{
    const struct {
        const char* name;
        const char* markup;
        qint64 option;
        const char* outline;
    } cases[] = {
        {"quote with lazy line and nested quote", "> a\nb\n> > c\n", 0,
         "quote > \n  para a\\nb\\n\n  quote > \n    para c\\n\n"},
        {"loose list with nested item", "- a\n\n- b\n  - c\n", 0,
         "item - \n  para a\\n\n  blank \\n\nitem - \n  para b\\n\n  item - \n    para c\\n\n"},
        {"task states", "- [x] done\n* [X] big\n- [] empty\n- [-] dash\n- [y] not a task\n", 0,
         "task - \n  para done\\n\ntask * \n  para big\\n\ntask - \n  para empty\\n\ntask - \n  para dash\\n\n"
         "item - \n  para [y] not a task\\n\n"},
        {"task items take no lazy lines, list items do", "- [ ] task\nlazy\n- a\nlazy\n", 0,
         "task - \n  para task\\n\npara lazy\\n\nitem - \n  para a\\nlazy\\n\n"},
        {"fences: longer closer, other closers, closer with info, unclosed",
         "```\nx\n`````\n````\ny\n```\n~~~~\n````\n```js\n``` js\nz", 0,
         "fence ```\\n\n  para x\\n\n  para-end `````\\n\nfence ````\\n\n  para y\\n\n  para ```\\n\n  para ~~~~\\n\n"
         "  para-end ````\\n\nfence ```js\\n\n  para ``` js\\n\n  para z\n"},
        {"indented code and a paragraph after it", "    a\n\n    b\npara\n", 0,
         "code     a\\n\nblank \\n\ncode     b\\n\npara para\\n\n"},
        {"five spaces after a marker: item, then code", "-     code\n", 0, "item -     \n  code     code\\n\n"},
        {"HTML blocks end at a blank line; span and indented div start none",
         "<div>\n*a*\n\n<span>\nx\n\n    <div>\n\n<!-- c -->\n", 0,
         "html <div>\\n*a*\\n\nblank \\n\npara <span>\\nx\\n\nblank \\n\ncode     <div>\\n\nblank \\n\n"
         "html <!-- c -->\\n\n"},
        {"HTML block names in any case, the end of a text area in another; a longer name starts none",
         "<DiV>\nx\n\n<TEXTAREA>\n\ny\n</textarea>\n<blockquotes>\nz\n", 0,
         "html <DiV>\\nx\\n\nblank \\n\nhtml <TEXTAREA>\\n\\ny\\n</textarea>\\n\npara <blockquotes>\\nz\\n\n"},
        {"HTML block starts at the top level from inside a list item", "- item\n  <div>\n  x\n", 0,
         "item - \n  para item\\n\nhtml   <div>\\n  x\\n\n"},
        {"headings of Markdown", "a\n===\nb\n---\n## a ##\n####### x\n# #\n", 0,
         "setext1 a\\n\nsetext2 b\\n\nh2 \n  para a\\n\npara ####### x\\n\nh1 \n  para \\n\n"},
        {"two-line paragraph before an underline", "a\nb\n---\n", 0, "para a\\nb\\n\nhr ---\\n\n"},
        {"headings of Quorvel Markup", "h2. Title\n## not\nh7. x\nH2. x\nh2.x\n", ZQDocTreeParser::QuorvelMarkup,
         "h2 \n  para Title\\n\npara ## not\\nh7. x\\nH2. x\\nh2.x\\n\n"},
        {"divider is no list; lists split by delimiter", "* * *\n- a\n1. b\n2) c\n", 0,
         "hr * * *\\n\nitem - \n  para a\\n\nitem 1. \n  para b\\n\nitem 2) \n  para c\\n\n"},
        {"escaped markers start no block", "\\# no\n\\> no\n\\- no\n\\```\n", 0,
         "para \\# no\\n\\> no\\n\\- no\\n\\```\\n\n"},
        {"blank lines leave the last item only", "- a\n\n- b\n\n\npara\n", 0,
         "item - \n  para a\\n\n  blank \\n\nitem - \n  para b\\n\nblank \\n\nblank \\n\npara para\\n\n"},
        {"an underlined heading in a quote", "> a\n> ---\n", 0, "quote > \n  setext2 a\\n\n"},
        {"CR and CRLF line ends", "# h\r- a\r\n> q\r", 0,
         "h1 \n  para h\\n\nitem - \n  para a\\r\\n\nquote > \n  para q\\r\n"},
        {"line ends of every kind, tabs on lines after the first",
         "a\xe2\x80\xa8# h\xc2\x85- x\n\tc\xe2\x80\xa9\tcode\n", 0,
         "para a\xe2\x80\xa8\nh1 \n  para h\\n\nitem - \n  para x\\n\tc\xe2\x80\xa9\tcode\\n\n"},
        {"a tab after CRLF lines indents code", "p\r\n\r\n\tcode\n", 0,
         "para p\\r\\n\nblank \\r\\n\ncode \tcode\\n\n"},
        {"empty items: a bare marker, one with six blanks after it, a number; their text on the next line",
         "-\n  a\n-      \n  b\n1.\n\n   c\n", 0,
         "item -\n  blank \\n\n  para   a\\n\nitem -      \n  blank      \\n\n  para   b\\n\n"
         "item 1.\n  blank \\n\n  blank \\n\n  para    c\\n\n"},
        {"in a quote a blank line goes into the deepest open item; a definition in an item leaves it",
         "> - a\n>   - b\n>\n>     c\n- [d]: /u\n- e\n", 0,
         "quote > \n  item - \n    para a\\n\n    item - \n      para b\\n\n      blank \\n\n      para     c\\n\n"
         "item - \n  blank \\n\nitem - \n  para e\\n\n"},
        // Quorvel Markup's "#" items.
        {"# items, a blank line between them keeps one list", "# a\n\n# b\n", ZQDocTreeParser::QuorvelMarkup,
         "item # \n  para a\\n\n  blank \\n\nitem # \n  para b\\n\n"},
        {"# without a blank after it, two signs, an escaped sign: text", "#a\n## b\n\\# c\n",
         ZQDocTreeParser::QuorvelMarkup, "para #a\\n## b\\n\\# c\\n\n"},
        {"# item empty at the line end", "#\n# x\n", ZQDocTreeParser::QuorvelMarkup,
         "item #\n  blank \\n\nitem # \n  para x\\n\n"},
        {"# item under a bullet, a bullet under it", "- a\n  # b\n    * c\n", ZQDocTreeParser::QuorvelMarkup,
         "item - \n  para a\\n\n  item # \n    para b\\n\n    item * \n      para c\\n\n"},
        {"# item in a quote, with a lazy line", "> # a\nb\n", ZQDocTreeParser::QuorvelMarkup,
         "quote > \n  item # \n    para a\\nb\\n\n"},
        {"# and five blanks: item, then code", "#     x\n", ZQDocTreeParser::QuorvelMarkup,
         "item #     \n  code     x\\n\n"},
        {"# item with task brackets", "# [x] done\n", ZQDocTreeParser::QuorvelMarkup, "task # \n  para done\\n\n"},
        // For the export and the styling: blank lines between blocks go once
        // two blocks (or two more blank lines) follow them, unless they follow
        // code or sit between two items.
        {"settled blank lines go, those after code and between items stay",
         "\n\n# h\n\n\npara\n\n> q\n\n    a\n\n    b\n\n- i\n\n\n- j\n\n\nx\n\n- [ ] t\n\ny\n---\n\n\nz\n\n\n",
         ZQDocTreeParser::DropSettledBlankLines,
         "h1 \n  para h\\n\npara para\\n\nquote > \n  para q\\n\ncode     a\\n\nblank \\n\ncode     b\\n\nblank \\n\n"
         "item - \n  para i\\n\nblank \\n\nblank \\n\nitem - \n  para j\\n\nblank \\n\npara x\\n\n"
         "task - \n  para t\\n\nblank \\n\nsetext2 y\\n\npara z\\n\nblank \\n\nblank \\n\n"},
        {"for the styling, one of those between items stays", "- i\n\n\n\n\n- j\n\n\n\nx\n",
         ZQDocTreeParser::DropSettledBlankLines | ZQDocTreeParser::OneBlankLineReadBetweenItems,
         "item - \n  para i\\n\nblank \\n\nblank \\n\nitem - \n  para j\\n\nblank \\n\nblank \\n\nblank \\n\npara x\\n\n"},
        {"long runs of blank lines keep their last two, or all of them after code",
         "\n\n\na\n\n\n\nb\n\n\n\n    c\n\n\n\nd\n\n\n", ZQDocTreeParser::DropSettledBlankLines,
         "para a\\n\npara b\\n\ncode     c\\n\nblank \\n\nblank \\n\nblank \\n\npara d\\n\nblank \\n\nblank \\n\n"},
        {"a bullet alone after an item, a task, a paragraph and in a fence inside an item",
         "- a\n-\n- [ ] t\n*\n+\nb\n-\n- ```\n-\n", 0,
         "item - \n  para a\\n\nitem -\n  blank \\n\ntask - \n  para t\\n\nitem *\n  blank \\n\nitem +\n  blank \\n\n"
         "setext2 b\\n\nitem - \n  fence ```\\n\nitem -\n  blank \\n\n"},
        {"signs alone after an item in Quorvel Markup", "- a\n+\n-\n", ZQDocTreeParser::QuorvelMarkup,
         "item - \n  para a\\n\nitem +\n  blank \\n\nitem -\n  blank \\n\n"},
        {"empty lines after a quote and an item, inside a fence and an open comment",
         "> q\n\n\n- i\n\n\n```\n\n\n```\n<!--\n\n\n-->\n\n", 0,
         "quote > \n  para q\\n\nblank \\n\nblank \\n\nitem - \n  para i\\n\nblank \\n\nblank \\n\nfence ```\\n\n"
         "  blank \\n\n  blank \\n\n  para-end ```\\n\nhtml <!--\\n\\n\\n-->\\n\nblank \\n\n"},
        {"in a quote, a run of blank lines at an item's end keeps its last two and the item's first line, all after code",
         "> -\n>\n>\n>\n>\n> - a\n>\n>\n>\n> b\n> -     c\n>\n>\n>\n>       d\n", ZQDocTreeParser::DropSettledBlankLines,
         "quote > \n  item -\n    blank \\n\n    blank \\n\n    blank \\n\n  item - \n    para a\\n\n  blank \\n\n"
         "  blank \\n\n  para b\\n\n  item -     \n    code     c\\n\n    blank \\n\n    blank \\n\n    blank \\n\n"
         "    code       d\\n\n"},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(QString::fromUtf8(c.markup), c.option);
        EXPECT_EQ(treeOutline(parsed.tree), QString::fromUtf8(c.outline)) << c.name;
    }
}

// Streamed, the page's settled blocks go to the handler as the parse reaches
// them and the tree returned holds the rest: in all, the blocks of the tree
// parsed whole, each finished the same way, with the same definitions and
// footnote numbers.
TEST(ZQDocTreeParser, StreamedBlocksMakeTheWholeTree)
{
    QString blocks, examples;
    for (int i = 0; i < 50; ++i) {
        blocks += QStringLiteral("# h\n\npara [^f%1]\n\n    code\n\n\n    code\n\n- a\n\n\n- b\n  [l%1]: /in-item\n\n"
                                 "> [^q%1]: quoted note\n> more\n\nx\n---\n\n- [ ] t\n  lazy\n\n\n[^f%1]: note\n"
                                 "[l%1]: /u\n\n<div>\n\n1. one\n\n   two\n")
                      .arg(i);
    }
    for (const CommonMarkSpec::Example& example : CommonMarkSpec::readExamples())
        examples += example.markdown + QStringLiteral("\n");
    ASSERT_FALSE(examples.isEmpty());
    const struct {
        const char* name;
        QString page;
        qint64 option;
    } cases[] = {
        {"every kind of block, definitions and footnotes among them", blocks, 0},
        {"the same in Quorvel Markup", blocks, ZQDocTreeParser::QuorvelMarkup},
        {"the CommonMark examples one after the other", examples, 0},
        {"an HTML block never closed after settled blocks", blocks + QStringLiteral("<!--\n\n") + blocks, 0},
    };
    const auto footnotes = [](const ZQLinkRefMap& map) {
        QString out;
        for (const std::shared_ptr<ZQLinkRef>& ref : map)
            out += ref->label() + QLatin1Char('=') + ref->link() + QLatin1Char('#')
                + QString::number(ref->footnoteIndex()) + QLatin1Char(' ');
        return out;
    };
    const qint64 exportOptions = ZQDocTreeParser::ShareText | ZQDocTreeParser::DropSettledBlankLines
        | ZQDocTreeParser::SkipMergedRanges;
    for (const auto& c : cases) {
        ZQDocTreeParser parser;
        ZQLinkRefMap wholeMap;
        const ZSTree whole = parser.processDocTree(c.page, plat::wholeRange(c.page), &wholeMap, nullptr, nullptr,
                                                   exportOptions | c.option);
        ZQLinkRefMap streamedMap;
        QString streamed;
        int handed = 0;
        parser.setSettledBlocksHandler([&](const ZSTree& root, qsizetype count) {
            ++handed;
            for (qsizetype i = 0; i < count; ++i)
                streamed += treeOutline(root.childAtIndex(i), true);
        });
        const ZSTree rest = parser.processDocTree(c.page, plat::wholeRange(c.page), &streamedMap, nullptr, nullptr,
                                                  exportOptions | c.option | ZQDocTreeParser::StreamSettledBlocks);
        EXPECT_GT(handed, 1) << c.name;
        EXPECT_EQ(ZQDocTreeCheck::firstBrokenInvariant(rest, c.page, plat::wholeRange(c.page)).toStdString(), "")
            << c.name;
        streamed += treeOutline(rest);
        EXPECT_EQ(streamed, treeOutline(whole)) << c.name;
        EXPECT_EQ(footnotes(streamedMap), footnotes(wholeMap)) << c.name;
    }
}

TEST(ZQDocTreeParser, TidyPrintShowsRangesAndIndents)
{
    const Parsed parsed = parse(QStringLiteral("> a\n- b\n\tc\n"));
    EXPECT_EQ(parsed.tree.printTidyTree(), QStringLiteral(" T,{0, 0},{0, 0},0\n"
                                                          "  ->  2,{0, 2},{0, 1},0\n"
                                                          "    ->  T,{2, 2},{0, 0},0\n"
                                                          "  ->  3,{4, 2},{4, 2},2\n"
                                                          "    ->  T,{6, 2},{0, 0},0\n"));
    // The tab-indented line continues the item's paragraph (merged, not a node).
    EXPECT_EQ(nodeAt(parsed.tree, {1, 0})->content(), QStringLiteral("b\n\tc\n"));
}

TEST(ZQDocTreeParser, DefinitionsLeaveTheTextForTheLinkMap)
{
    const Parsed parsed = parse(QStringLiteral("[A]: /one\n[a]: /two \"t\"\n[^x]: first\n[^y]: second\n"
                                               "more\n\nText [a].\n\n[^z]: third\n[^x]: again\n"),
                                ZQDocTreeParser::RecordMarkerRanges);
    ASSERT_EQ(parsed.map.size(), 4);
    EXPECT_EQ(parsed.map.value("a")->link(), QStringLiteral("/one"));
    ASSERT_EQ(parsed.duplicates.size(), 2u);
    EXPECT_EQ(parsed.duplicates[0]->title(), QStringLiteral("t"));
    EXPECT_EQ(parsed.duplicates[1]->link(), QStringLiteral(" again"));
    // Footnotes numbered in text order, each body up to the next definition line.
    EXPECT_EQ(parsed.map.value("^x")->footnoteIndex(), 1);
    EXPECT_EQ(parsed.map.value("^y")->footnoteIndex(), 2);
    EXPECT_EQ(parsed.map.value("^z")->footnoteIndex(), 3);
    EXPECT_EQ(parsed.map.value("^x")->link(), QStringLiteral(" first"));
    EXPECT_EQ(parsed.map.value("^y")->link(), QStringLiteral(" second\nmore"));
    EXPECT_TRUE(parsed.map.value("^y")->isFootnote());
    // With ranges recorded: the second definition's text and its label within the
    // paragraph's remaining content.
    EXPECT_EQ(parsed.duplicates[0]->contentRange(), plat::Range(10, 14));
    EXPECT_EQ(parsed.duplicates[0]->labelRange(), plat::Range(0, 4));
    // Paragraphs made only of definitions are gone.
    EXPECT_EQ(treeOutline(parsed.tree), QStringLiteral("blank \\n\npara Text [a].\\n\nblank \\n\n"));
}

TEST(ZQDocTreeParser, DefinitionEdgeCases)
{
    const auto definitions = [](const QString& text) { return parse(text).map.size(); };
    EXPECT_EQ(definitions("[" + QString(998, 'x') + "]: /u\n"), 1);
    EXPECT_EQ(definitions("[" + QString(999, 'x') + "]: /u\n"), 0);
    EXPECT_EQ(definitions("[a]: /u trailing words\n"), 0);
    EXPECT_EQ(definitions("\\[a]: /u\n"), 0);
    EXPECT_EQ(definitions("# [a]: /u\n"), 0);    // heading text stays heading text
    EXPECT_EQ(definitions("    [a]: /u\n"), 0);  // code
    EXPECT_EQ(definitions("> [a]: /u\n"), 1);
    EXPECT_EQ(definitions("[^n]:\n"), 1);        // a footnote with an empty body
    // Only spaces, tabs and one line end part a definition's pieces: a form
    // feed or vertical tab after the colon, the destination or the title
    // leaves the line text, or the title's line when the title has one of
    // its own. A title's text may hold one.
    struct Parted {
        const char* text;
        const char* title; // nullptr: no definition
    };
    const Parted parted[] = {
        {"[a]:*\f", nullptr},
        {"[a]: /u\v\n", nullptr},
        {"[a]:\f/u\n", nullptr},
        {"[a]:\n\f/u\n", nullptr},
        {"[a]: /u \f\"t\"\n", nullptr},
        {"[a]: /u \"t\"\f\n", nullptr},
        {"[a]: /u\n\"t\"\f\n", ""},
        {"[a]: /u\n\f\"t\"\n", ""},
        {"[a]:\t/u\t\"t\"\t\n", "t"},
        {"[a]: /u \"t\fu\"\n", "t\fu"},
    };
    for (const Parted& c : parted) {
        const Parsed parsed = parse(QString::fromUtf8(c.text));
        const auto definition = parsed.map.value("a");
        EXPECT_EQ(definition != nullptr, c.title != nullptr) << c.text;
        if (definition && c.title) {
            EXPECT_EQ(definition->link().toStdString(), "/u") << c.text;
            EXPECT_EQ(definition->title().toStdString(), c.title) << c.text;
        }
    }
    // Without a map nothing is taken out.
    ZQDocTreeParser parser;
    const QString text = QStringLiteral("[a]: /u\n");
    EXPECT_EQ(parser.processDocTree(text, plat::wholeRange(text), nullptr, nullptr, nullptr, 0).numberOfChildren(), 1);
}

// A container keeps the line a definition left, lazy lines of the definition
// included: moved out after the list it would start on the item's marker. At
// the end of the page, with no line break left, a definition that ran past the
// container's first line still leaves a line there: the quote's markers of
// those lines are the container's.
TEST(ZQDocTreeParser, DefinitionInAContainerLeavesItsLineThere)
{
    struct Case {
        const char* text;
        const char* outline;
    };
    const Case cases[] = {
        {"- [a]: /u\n\nafter\n", "item - \n  blank \\n\nblank \\n\npara after\\n\n"},
        {"1. [^n]: note\nmore\n\nafter\n", "item 1. \n  blank \\n\nblank \\n\npara after\\n\n"},
        {"12) [a]: /u\n\"t\"\n- b\n", "item 12) \n  blank \\n\nitem - \n  para b\\n\n"},
        {"> [a]: /u\n\"t\"\n\nafter\n", "quote > \n  blank \\n\nblank \\n\npara after\\n\n"},
        {"> [a]: /u", "quote > \n"},
        {"> [a]:\n> /u", "quote > \n  blank \n"},
        {"[f/o]\n\n> [foo]: \n> [/", "para [f/o]\\n\nblank \\n\nquote > \n  blank \n"},
        {"> x\n>\n> [a]: /u", "quote > \n  para x\\n\n  blank \\n\n  blank \n"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const Parsed parsed = parse(text, ZQDocTreeParser::RecordMarkerRanges); // checks the tree's ranges
        EXPECT_EQ(parsed.map.size(), 1) << c.text;
        EXPECT_EQ(treeOutline(parsed.tree).toStdString(), c.outline) << c.text;
    }
}

// Every line of the page belongs to some node, the last one too.
TEST(ZQDocTreeParser, LastLineWithOnlyAQuoteMarkerStaysInTheQuote)
{
    for (const char* text : {"> quoted\n> ", "> quoted\n>"}) {
        const Parsed parsed = parse(QString::fromUtf8(text), ZQDocTreeParser::RecordMarkerRanges);
        EXPECT_EQ(treeOutline(parsed.tree).toStdString(), "quote > \n  para quoted\\n\n  blank \n") << text;
        const auto blank = nodeAt(parsed.tree, {0, 1});
        ASSERT_TRUE(blank);
        EXPECT_EQ(blank->lineRange(), plat::Range(9, qsizetype(strlen(text)) - 9)) << text;
    }
}

// Every line terminator ends its line wherever it stands, before or after
// long runs of other characters, and a tab anywhere on a line is expanded:
// the page is scanned for both in runs.
TEST(ZQDocTreeParser, LineEndsAndTabsAnywhereOnTheLine)
{
    const QString terminators[] = {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"),
                                   QString(QChar(0x85)), QString(QChar(0x2028)), QString(QChar(0x2029))};
    for (const QString& end : terminators) {
        for (qsizetype length = 1; length <= 34; ++length) {
            // Characters on both sides of the range the scan passes over in
            // runs: a form feed, a vertical tab and U+0084 end no line.
            QString first;
            for (qsizetype i = 0; i < length; ++i)
                first += QChar(i % 9 == 3 ? 0x0C : i % 9 == 5 ? 0x0B : i % 9 == 7 ? 0x84 : u'x');
            first[0] = u'x';
            const QString text = first + end + QStringLiteral("- y\n");
            const Parsed parsed = parse(text);
            ASSERT_EQ(parsed.tree.numberOfChildren(), 2) << length;
            EXPECT_EQ(nodeAt(parsed.tree, {0})->lineRange(), plat::Range(0, length + end.size())) << length;
            EXPECT_EQ(nodeKind(*nodeAt(parsed.tree, {1})), "item") << length;
        }
    }
    // A tab after any number of blanks in an item's line reads as the blanks it
    // stands for once the item's indentation is left out.
    for (qsizetype spaces = 0; spaces <= 20; ++spaces) {
        const qsizetype column = (spaces / 4 + 1) * 4;
        const QString withTab = QStringLiteral("- a\n\n") + QString(spaces, u' ') + QStringLiteral("\tb\n");
        const QString expanded = QStringLiteral("- a\n\n") + QString(column, u' ') + QStringLiteral("b\n");
        EXPECT_EQ(treeOutline(parse(withTab, ZQDocTreeParser::SkipListIndent).tree),
                  treeOutline(parse(expanded, ZQDocTreeParser::SkipListIndent).tree))
            << spaces;
    }
}

TEST(ZQDocTreeParser, EscapesAreReportedAndKept)
{
    const Parsed parsed = parse(QStringLiteral("\\# a \\\\ b\n"));
    EXPECT_EQ(parsed.escapes, (std::vector<plat::Range>{plat::Range(0, 2), plat::Range(5, 2)}));
    EXPECT_EQ(nodeAt(parsed.tree, {0})->content(), QStringLiteral("\\# a \\\\ b\n"));
}

// Parsing part of a page: only the escapes inside the range are masked and
// reported, at their places in the page, one that the range's end cuts included.
TEST(ZQDocTreeParser, EscapesOfAPartAreThoseWithinIt)
{
    const QString text = QStringLiteral("\\* a\n\\# b\n> \\- c\nd \\*\n");
    ZQDocTreeParser parser;
    ZQLinkRefMap map;
    std::vector<plat::Range> escapes;
    // The part is the second and third lines: the escapes of the lines around it are not its own.
    const ZSTree tree = parser.processDocTree(text, plat::Range(5, 12), &map, nullptr, &escapes, 0);
    EXPECT_EQ(escapes, (std::vector<plat::Range>{plat::Range(5, 2), plat::Range(12, 2)}));
    // The escaped sign starts no heading, the escaped dash no list in the quote.
    EXPECT_EQ(nodeKind(*nodeAt(tree, {0})), "para");
    EXPECT_EQ(nodeKind(*nodeAt(tree, {1})), "quote");
    EXPECT_EQ(nodeKind(*nodeAt(tree, {1, 0})), "para");
}

TEST(ZQDocTreeParser, OptionBits)
{
    // 2: a lazy line loses its leading blanks.
    EXPECT_EQ(nodeAt(parse(QStringLiteral("> a\n   b\n"), 2).tree, {0, 0})->content(), QStringLiteral("a\nb\n"));
    EXPECT_EQ(nodeAt(parse(QStringLiteral("> a\n   b\n"), 0).tree, {0, 0})->content(), QStringLiteral("a\n   b\n"));
    // 8: the item's indentation is left out of a continuation line's content range.
    EXPECT_EQ(nodeAt(parse(QStringLiteral("- a\n\n  b\n"), 8).tree, {0, 2})->contentRange(), plat::Range(7, 2));
    EXPECT_EQ(nodeAt(parse(QStringLiteral("- a\n\n  b\n"), 0).tree, {0, 2})->contentRange(), plat::Range(5, 4));
    // 16: every line's quote marker is recorded.
    EXPECT_EQ(nodeAt(parse(QStringLiteral("> a\n> b\n>c\n"), 16).tree, {0})->mergedMarkerRanges(),
              (std::vector<plat::Range>{plat::Range(0, 1), plat::Range(4, 1), plat::Range(8, 1)}));
    EXPECT_TRUE(nodeAt(parse(QStringLiteral("> a\n> b\n"), 0).tree, {0})->mergedMarkerRanges().empty());
    // Merged lines record their content ranges unless asked not to; the paragraph is the same.
    for (const qint64 option : {qint64(0), ZQDocTreeParser::SkipMergedRanges}) {
        const auto paragraph = nodeAt(parse(QStringLiteral("a\n b\nc\n"), option).tree, {0});
        EXPECT_EQ(paragraph->content(), QStringLiteral("a\n b\nc\n"));
        EXPECT_EQ(paragraph->lineRange(), plat::Range(0, 7));
        EXPECT_TRUE(paragraph->isMergedParagraph());
        EXPECT_EQ(paragraph->mergedContentRanges(),
                  option ? ZQTextNode::ContentRanges{}
                         : (ZQTextNode::ContentRanges{plat::Range(0, 2), plat::Range(2, 3), plat::Range(5, 2)}));
    }
}

TEST(ZQDocTreeParser, NodeDetails)
{
    const Parsed parsed = parse(QStringLiteral("1. [X] done\n   ~~~ info  \n   x\n3) y\n"));
    const auto task = nodeAt(parsed.tree, {0});
    const auto info = std::dynamic_pointer_cast<ZQTextNodeListItem>(task->nodeInfo());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isCompletedTask());
    // Read as the list item "1." first, the task keeps nothing of that marker.
    EXPECT_EQ(info->taskStateMarker(), QStringLiteral("X"));
    EXPECT_FALSE(info->isOrdered());
    EXPECT_TRUE(info->marker().isEmpty());
    EXPECT_EQ(info->markerOrderIndex(), 0);
    EXPECT_EQ(task->markerRange(), plat::Range(0, 7));
    EXPECT_EQ(task->indentLength(), 3);
    const auto fence = nodeAt(parsed.tree, {0, 1});
    const auto fenced = std::dynamic_pointer_cast<ZQTextNodeFencedBlock>(fence->nodeInfo());
    ASSERT_TRUE(fenced);
    EXPECT_EQ(fenced->fencedMarker(), QStringLiteral("~~~"));
    EXPECT_EQ(fenced->fencedBlockInfoTag(), QStringLiteral("info"));
    EXPECT_EQ(fenced->fencedTagRange(), plat::Range(19, 4));
    const auto ordered = std::dynamic_pointer_cast<ZQTextNodeListItem>(nodeAt(parsed.tree, {1})->nodeInfo());
    // An empty heading's text stays on its own line.
    EXPECT_EQ(nodeAt(parse(QStringLiteral("#\nx\n")).tree, {0, 0})->contentRange(), plat::Range(1, 0));
    EXPECT_EQ(nodeAt(parse(QStringLiteral("## ##\n")).tree, {0, 0})->contentRange(), plat::Range(3, 0));
    EXPECT_TRUE(ordered->isOrdered());
    EXPECT_EQ(ordered->marker(), QStringLiteral("3)"));
    EXPECT_EQ(ordered->markerOrderIndex(), 3);
}

// "#" items count from one within their list; a nested list counts on its own.
TEST(ZQDocTreeParser, NumberSignItemsAreNumberedWithinTheirList)
{
    const Parsed parsed = parse(QStringLiteral("# a\n# b\n  # x\n  # y\n\n# c\n\npara\n\n# d\n1. e\n# f\n"),
                                ZQDocTreeParser::QuorvelMarkup);
    const auto info = [&](std::initializer_list<qsizetype> path) {
        return std::dynamic_pointer_cast<ZQTextNodeListItem>(nodeAt(parsed.tree, path)->nodeInfo());
    };
    const struct {
        std::initializer_list<qsizetype> path;
        qint64 index;
    } items[] = {
        {{0}, 1}, {{1}, 2}, {{1, 1}, 1}, {{1, 2}, 2}, {{2}, 3},
        {{6}, 1}, // a paragraph ended the list
        {{8}, 1}, // after a list of another kind
    };
    for (const auto& item : items) {
        ASSERT_TRUE(info(item.path));
        EXPECT_EQ(info(item.path)->marker(), QStringLiteral("#"));
        EXPECT_TRUE(info(item.path)->isOrdered());
        EXPECT_EQ(info(item.path)->markerOrderIndex(), item.index) << treeOutline(parsed.tree).toStdString();
    }
    EXPECT_TRUE(info({0})->isSameList(info({1}).get()));
    EXPECT_FALSE(info({6})->isSameList(info({7}).get()));
}
