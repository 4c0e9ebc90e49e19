// Markup coloured in place for the markup editor.

#include "kit/model/ZSSettings.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/render/ZQRender.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQStyles.h"
#include "platform/text/Color.h"
#include "platform/text/Font.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextStorage.h"

#include "support/InstalledSettings.h"
#include "support/QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <typeinfo>

namespace {

const QString Page = QStringLiteral("# Heading\n"
                                    "\n"
                                    "Some **strong** and *em* text with `code`, a [link](http://u) and \\* escape.\n"
                                    "\n"
                                    "> quoted *words*\n"
                                    "\n"
                                    "- item\n"
                                    "- [ ] task\n"
                                    "\n"
                                    "***\n"
                                    "\n"
                                    "```c\n"
                                    "int x;\n"
                                    "```\n"
                                    "\n"
                                    "<div>\n"
                                    "html\n"
                                    "</div>\n"
                                    "\n"
                                    "Note[^1] and [ref][r].\n"
                                    "\n"
                                    "[^1]: foot *body* `c`\n"
                                    "[r]: http://r \"T\"\n");

plat::Attributes base()
{
    return installedSettings()->defaultTypingAttribute(ZQEditorType::Markup);
}

qsizetype at(const QString& what)
{
    return Page.indexOf(what);
}

// The page styled as Markdown by a fresh render.
plat::MutableAttributedString styledMarkdown(const QString& page)
{
    installedSettings()->setMarkupType(ZQMarkupType::Markdown);
    ZQRender render;
    plat::MutableAttributedString text{plat::AttributedString(page)};
    render.highlightMarkdown(text);
    return text;
}

// Counts every character whose attributes differ from the base attributes.
qsizetype styledCount(const plat::AttributedString& text, plat::Range range)
{
    qsizetype count = 0;
    for (qsizetype i = range.location; i < range.end(); ++i)
        count += text.attributesAtIndex(i) != base() ? 1 : 0;
    return count;
}

// Records the edits a text storage sees.
class EditCounter : public plat::TextStorage {
public:
    using plat::TextStorage::TextStorage;
    int edits = 0;
    qsizetype touched = 0; // characters the edits covered

protected:
    void edited(unsigned mask, plat::Range range, qsizetype change) override
    {
        ++edits;
        touched += range.length;
        plat::TextStorage::edited(mask, range, change);
    }
};

} // namespace

TEST(ZQRenderMarkup, EveryConstructOfAPageIsColouredAndTheCharactersStay)
{
    installedSettings()->setMarkupType(ZQMarkupType::Markdown);
    ZQRender render;
    plat::MutableAttributedString text{plat::AttributedString(Page)};
    render.highlightMarkdown(text);
    EXPECT_EQ(text.string(), Page);
    EXPECT_EQ(render.renderContext()->renderTargetType(), ZQRenderContext::TargetMarkup);

    const ZQHighlighter& styles = ZQHighlighter::sharedHighlighter();
    // Plain words keep the base attributes.
    EXPECT_EQ(text.attributesAtIndex(at("Some")), base());
    EXPECT_EQ(text.attributesAtIndex(at(" text with")), base());
    // Inline markers and their bodies.
    EXPECT_GT(styledCount(text, plat::Range(at("**strong**"), 10)), 0);
    EXPECT_GT(styledCount(text, plat::Range(at("*em*"), 4)), 0);
    EXPECT_GT(styledCount(text, plat::Range(at("`code`"), 6)), 0);
    EXPECT_EQ(styledCount(text, plat::Range(at("[link](http://u)"), 16)), 16);
    EXPECT_EQ(text.attributesAtIndex(at("\\*")), styles.escapeMarkdown());
    // Inline constructs inside blocks and footnote bodies.
    EXPECT_GT(styledCount(text, plat::Range(at("*words*"), 7)), 0);
    EXPECT_GT(styledCount(text, plat::Range(at("*body*"), 6)), 0);
    EXPECT_GT(styledCount(text, plat::Range(at("`c`"), 3)), 0);
    // Blocks.
    EXPECT_TRUE(text.attributeAtIndex(ZQAttr::FilterQuote, at("> quoted")).isString());
    EXPECT_EQ(text.attributesAtIndex(at("***")), styles.dividerMarkdown());
    EXPECT_GT(styledCount(text, plat::Range(at("<div>"), 5)), 0);
    // Definitions.
    EXPECT_GT(styledCount(text, plat::Range(at("[r]:"), 4)), 0);
    EXPECT_GT(styledCount(text, plat::Range(at("[^1]:"), 5)), 0);
}

// Blank lines after indented code take the code's colour however many
// follow it; those between paragraphs keep the base style, a long run of
// them too.
TEST(ZQRenderMarkup, BlankLinesTakeTheColourOfTheCodeBeforeThem)
{
    const QString page = QStringLiteral("a\n\n\n\n\nb\n\n    code\n\n\n\n\nc\n\n\n\n");
    const plat::MutableAttributedString text = styledMarkdown(page);
    const qsizetype code = page.indexOf(u"code");
    const plat::Value block = text.attributeAtIndex(ZQAttr::IndentBlock, code);
    ASSERT_FALSE(block.isNull());
    for (qsizetype blank = code + 5; blank < page.indexOf(u'c', code + 4); ++blank)
        EXPECT_EQ(text.attributeAtIndex(ZQAttr::IndentBlock, blank), block) << blank;
    for (qsizetype blank : {2, 3, 4, 5, 8}) // between the paragraphs a and b, and before the code
        EXPECT_EQ(text.attributesAtIndex(blank), base()) << blank;
    for (qsizetype blank = page.size() - 3; blank < page.size(); ++blank)
        EXPECT_EQ(text.attributesAtIndex(blank), base()) << blank;
}

// A long run of blank lines of a line feed alone styles as a run of lines
// of a blank and a line feed does, after every kind of block and before the
// next: the styling reads a run of line feeds differently from other blank
// lines (it passes over most of them).
TEST(ZQRenderMarkup, ARunOfLineFeedsStylesAsARunOfBlankLines)
{
    // A block's mark and a literal run's key are new on every styling: only
    // whether a character holds one is compared.
    const auto comparable = [](plat::Attributes attributes) {
        for (const QString& name : {ZQAttr::IndentBlock, ZQAttr::FilterQuote, ZQAttr::Raw}) {
            if (attributes.contains(name))
                attributes = attributes.with(name, plat::Value(QStringLiteral("mark")));
        }
        return attributes;
    };
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"a\n", "b\n"},
        {"    code\n", "    more code\n"},
        {"a\n\n    code\n", "b\n"},
        {"- a\n", "- b\n"},
        {"- a\n\n    code\n", "- b\n"},
        {"> a\n", "> b\n"},
        {"<div>\n", "b\n"},
        {"<!--\n", "b -->\n"},
        {"```\nx\n", "y\n"},
        {"- a\n  - b\n", "  c\n"},
        {"a\n\n", "===\n"},
    };
    constexpr int Lines = 9;
    for (const auto& shape : cases) {
        const QString before = QString::fromUtf8(shape.before);
        const QString after = QString::fromUtf8(shape.after);
        SCOPED_TRACE((before + u'|' + after).toStdString());
        const plat::MutableAttributedString feeds = styledMarkdown(before + QString(Lines, u'\n') + after);
        const plat::MutableAttributedString blanks = styledMarkdown(before + QStringLiteral(" \n").repeated(Lines) + after);
        for (int line = 0; line < Lines; ++line) {
            EXPECT_EQ(comparable(feeds.attributesAtIndex(before.size() + line)),
                      comparable(blanks.attributesAtIndex(before.size() + 2 * line + 1)))
                << "line " << line;
        }
        for (qsizetype k = 0; k < after.size(); ++k) {
            EXPECT_EQ(comparable(feeds.attributesAtIndex(before.size() + Lines + k)),
                      comparable(blanks.attributesAtIndex(before.size() + 2 * Lines + k)))
                << "after " << k;
        }
    }
}

// A line holding only a no-break space is text, as the export and the rich
// text read it: it styles as a line of a letter would, and ends no block.
TEST(ZQRenderMarkup, ALineOfANoBreakSpaceStylesAsText)
{
    const char16_t* const pages[] = {
        u"    code\n\u00a0\n    more\n", // the code ends; the lines after it are a paragraph
        u"> a\n\u00a0\n    b\n",          // lazy lines of the quote's paragraph, no code
        u"\u00a0\n===\n",                  // a heading's text
    };
    for (const char16_t* const written : pages) {
        const QString page = QString::fromUtf16(written);
        SCOPED_TRACE(page.toStdString());
        const plat::MutableAttributedString text = styledMarkdown(page);
        const plat::MutableAttributedString letter = styledMarkdown(QString(page).replace(QChar(0xa0), u'x'));
        for (qsizetype i = 0; i < page.size(); ++i) {
            EXPECT_EQ(text.attributesAtIndex(i) == base(), letter.attributesAtIndex(i) == base()) << i;
            EXPECT_EQ(text.attributeAtIndex(ZQAttr::IndentBlock, i).isNull(),
                      letter.attributeAtIndex(ZQAttr::IndentBlock, i).isNull())
                << i;
        }
    }
}

// Two blank lines or more at the page's level end a run of items: the
// items after them are numbered from their own first, however many part them.
TEST(ZQRenderMarkup, ItemsPartedByBlankLinesNumberTheirOwnRun)
{
    for (const QString& blanks : {QStringLiteral("\n\n"), QStringLiteral("\n\n\n\n\n\n")}) {
        const QString page = QStringLiteral("1. a\n") + blanks + QStringLiteral("3. b\n4. c\n\nd\n");
        const plat::MutableAttributedString text = styledMarkdown(page);
        const auto style = text.attributeAtIndex(ZQAttr::FilterList, page.indexOf(u"3.")).toObject<ZQListStyle>();
        ASSERT_TRUE(style) << page.size();
        EXPECT_EQ(style->innermost()->startingItemNumber(), 3u) << page.size();
        EXPECT_EQ(style->innermost()->listIndex(), 3u) << page.size();
    }
}

// An escape in a paragraph takes the escape colour on both its characters
// wherever the paragraph stands, whether or not other spans are painted
// beside it; in a heading the heading's colour covers it. Styling the page
// again changes nothing.
TEST(ZQRenderMarkup, EscapesAreColouredInEveryKindOfParagraph)
{
    installedSettings()->setMarkupType(ZQMarkupType::Markdown);
    const plat::Value escapeColour
        = ZQHighlighter::sharedHighlighter().escapeMarkdown().value(plat::ForegroundColorAttribute);
    const struct {
        QString page;
        int coloured; // how many of the page's escapes take the escape colour
    } cases[] = {
        {QStringLiteral("only \\* here\n"), 1},
        {QStringLiteral("a *b* \\* c **d**\n"), 1},
        {QStringLiteral("> quoted \\* here\n> and \\# on\n"), 2},
        {QStringLiteral("- item \\* here\n"), 1},
        {QStringLiteral("> - nested \\# item\n"), 1},
        {QStringLiteral("first\n\nsecond \\* *x*\n\n# third \\*\n\nfourth \\_\n"), 2},
        {QStringLiteral("Setext \\* here\n===\n"), 0},
        {QStringLiteral("# Heading \\* here\n"), 0},
    };
    for (const auto& [page, coloured] : cases) {
        SCOPED_TRACE(page.toStdString());
        ZQRender render;
        plat::MutableAttributedString text{plat::AttributedString(page)};
        render.highlightMarkdown(text);
        int count = 0;
        for (qsizetype k = page.indexOf(u'\\'); k >= 0; k = page.indexOf(u'\\', k + 2)) {
            count += text.attributeAtIndex(plat::ForegroundColorAttribute, k) == escapeColour
                && text.attributeAtIndex(plat::ForegroundColorAttribute, k + 1) == escapeColour;
        }
        EXPECT_EQ(count, coloured);
        const plat::AttributedString styled = text;
        render.highlightMarkdown(text);
        EXPECT_TRUE(text == styled);
    }
}

// Quotes nested level under level, one in a list item and one after a
// paragraph: every ">" carries the mark of its own quote, the same on each of
// that quote's lines and another at each level, and the text carries none.
TEST(ZQRenderMarkup, EveryLevelOfNestedQuotesMarksItsOwnMarkers)
{
    installedSettings()->setMarkupType(ZQMarkupType::Markdown);
    const QString page = QStringLiteral("> a\n"
                                        "> > b\n"
                                        "> > > c\n"
                                        "> > d\n"
                                        "> - e\n"
                                        ">   > f\n"
                                        "> g\n"
                                        ">\n"
                                        "> > h\n");
    ZQRender render;
    plat::MutableAttributedString text{plat::AttributedString(page)};
    render.highlightMarkdown(text);
    const auto quoteAt = [&](qsizetype line, qsizetype column) {
        qsizetype start = 0;
        for (qsizetype i = 0; i < line; ++i)
            start = page.indexOf(QLatin1Char('\n'), start) + 1;
        return text.attributeAtIndex(ZQAttr::FilterQuote, start + column);
    };
    struct Marker {
        qsizetype line;
        qsizetype column;
        int quote; // markers of one quote share its mark
    };
    const Marker markers[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0},
                              {7, 0, 0}, {8, 0, 0}, {1, 2, 1}, {2, 2, 1}, {3, 2, 1}, {2, 4, 2}, {5, 4, 3},
                              {8, 2, 4}};
    std::vector<QString> marks(5);
    for (const Marker& marker : markers) {
        const plat::Value mark = quoteAt(marker.line, marker.column);
        ASSERT_TRUE(mark.isString()) << marker.line << ":" << marker.column;
        if (marks[std::size_t(marker.quote)].isNull())
            marks[std::size_t(marker.quote)] = mark.toString();
        EXPECT_EQ(mark.toString(), marks[std::size_t(marker.quote)]) << marker.line << ":" << marker.column;
    }
    for (std::size_t i = 0; i < marks.size(); ++i) {
        for (std::size_t j = i + 1; j < marks.size(); ++j)
            EXPECT_NE(marks[i], marks[j]) << i << " and " << j;
    }
    for (const char* word : {"a", "b", "c", "d", "e", "f", "g", "h"})
        EXPECT_TRUE(text.attributeAtIndex(ZQAttr::FilterQuote, page.indexOf(QLatin1String(word))).isNull()) << word;
}

TEST(ZQRenderMarkup, RestylingAStyledPageChangesNothing)
{
    for (const ZQMarkupType dialect : {ZQMarkupType::Markdown, ZQMarkupType::QuorvelMarkup}) {
        SCOPED_TRACE(storedValue(dialect));
        installedSettings()->setMarkupType(dialect);
        ZQRender render;
        EditCounter storage{plat::AttributedString(Page)};
        render.highlightMarkdown(storage);
        const plat::AttributedString first(storage);
        const int edits = storage.edits;
        const qsizetype touched = storage.touched;
        EXPECT_GT(edits, 0);

        render.highlightMarkdown(storage);
        EXPECT_EQ(storage.edits, edits);
        EXPECT_EQ(plat::AttributedString(storage), first);

        // An edit restyles the edited paragraph: the new emphasis is coloured,
        // and the marks elsewhere stay the same marks.
        const qsizetype word = at("Some");
        storage.replaceCharacters(plat::Range(word, 4), QStringLiteral("_New_"));
        const qsizetype beforeRestyle = storage.touched;
        render.highlightMarkdown(storage);
        EXPECT_GT(styledCount(storage, plat::Range(word, 5)), 0);
        // Styling writes neighbouring stretches as one edit: what the edits
        // cover, not how many there are, tells how much was restyled.
        EXPECT_LT(storage.touched - beforeRestyle, touched / 2);
        for (const char* mark : {"> quoted", "```c", "# Heading"}) {
            SCOPED_TRACE(mark);
            const qsizetype old = at(mark);
            const qsizetype now = old < word ? old : old + 1;
            EXPECT_EQ(storage.attributesAtIndex(now), first.attributesAtIndex(old));
        }
    }
    installedSettings()->setMarkupType(ZQMarkupType::Markdown);
}

// A restyle keeps an old mark only where one fresh mark stands on it alone:
// blocks joined or split by an edit take fresh marks, alike over each block.
TEST(ZQRenderMarkup, MarksOfJoinedOrSplitBlocksFollowTheBlocks)
{
    // The key of the mark of each place: a quote's UUID, a paired marker's UUID.
    const auto markAt = [](const plat::AttributedString& text, qsizetype index) -> QString {
        if (const auto paired = text.attributeAtIndex(ZQAttr::Paired, index).toObject<ZQPairedAttribute>())
            return paired->uuid();
        return text.attributeAtIndex(ZQAttr::FilterQuote, index).toString();
    };
    struct Case {
        const char* name;
        QString page;
        plat::Range replaced;
        QString by;
        std::vector<qsizetype> places; // in the edited text
        const char* pattern;           // places with one letter share a mark
        bool firstKept;                // whether the first place keeps its old mark
        bool lastKept;                 // the same for the last place
    };
    const Case cases[] = {
        {"quotes joined", QStringLiteral("> a\n\n> b\n\n> c\n"), plat::Range(4, 1), QString(), {0, 4, 9}, "AAB", false, true},
        {"quote split", QStringLiteral("> a\n> b\n> c\n"), plat::Range(4, 0), QStringLiteral("\n"), {0, 5, 9}, "ABB", false, false},
        {"emphases joined", QStringLiteral("*a* *b* *c*\n"), plat::Range(2, 3), QString(), {0, 3, 5, 7}, "AACC", false, true},
        {"emphasis split", QStringLiteral("*a b* *c*\n"), plat::Range(2, 1), QStringLiteral("* *"), {0, 2, 4, 6, 8, 10},
         "AABBCC", false, true},
        {"edit between quotes", QStringLiteral("> a\n\nx\n\n> b\n"), plat::Range(5, 1), QStringLiteral("yz"), {0, 9},
         "AB", true, true},
    };
    installedSettings()->setMarkupType(ZQMarkupType::Markdown);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZQRender render;
        EditCounter storage{plat::AttributedString(c.page)};
        render.highlightMarkdown(storage);
        const plat::AttributedString before(storage);
        storage.replaceCharacters(c.replaced, c.by);
        render.highlightMarkdown(storage);
        std::vector<QString> marks;
        for (const qsizetype place : c.places) {
            marks.push_back(markAt(storage, place));
            EXPECT_FALSE(marks.back().isEmpty()) << "no mark at " << place;
        }
        for (std::size_t i = 0; i < marks.size(); ++i) {
            for (std::size_t j = i + 1; j < marks.size(); ++j)
                EXPECT_EQ(marks[i] == marks[j], c.pattern[i] == c.pattern[j]) << i << " and " << j;
        }
        // A mark that stands on one old mark alone is kept; one on two old
        // marks, or one of two on an old mark, is fresh.
        const qsizetype oldLast = c.places.back() - c.by.size() + c.replaced.length;
        EXPECT_EQ(marks.front() == markAt(before, c.places.front()), c.firstKept);
        EXPECT_EQ(marks.back() == markAt(before, oldLast), c.lastKept);
    }
}

// The runs of a text, each with its names and values, objects by their class
// only: two stylings of one page differ in their fresh marks' keys alone.
std::vector<QString> runShapes(const plat::AttributedString& text)
{
    std::vector<QString> shapes;
    text.enumerateAttributes(plat::Range(0, text.length()), 0, [&](const plat::Attributes& run, plat::Range r, bool*) {
        QString shape = QStringLiteral("%1+%2").arg(r.location).arg(r.length);
        for (const auto& [name, value] : run) {
            const plat::ObjectPtr object = value.toObject();
            const bool fresh = value.isString() && value.toString().size() == 36; // a UUID
            shape += u' ' + name + u'=' + (object ? object->className() : fresh ? QStringLiteral("uuid") : value.toString());
        }
        shapes.push_back(shape);
    });
    return shapes;
}

// A plain string takes the styled runs whole; any other text (whose edits may
// be followed) takes only the stretches that changed. Both come out alike.
TEST(ZQRenderMarkup, PlainStringsAndFollowedTextsStyleAlike)
{
    class Followed : public plat::MutableAttributedString {
    public:
        using plat::MutableAttributedString::MutableAttributedString;
    };
    installedSettings()->setMarkupType(ZQMarkupType::Markdown);
    ZQRender render;
    const QString pages[] = {Page, QStringLiteral("*a [b](c) `d`* **e** <f> &amp; \\* ![g](h)"), QString()};
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        plat::MutableAttributedString plain{plat::AttributedString(page)};
        Followed followed{plat::AttributedString(page)};
        render.highlightMarkdown(plain);
        render.highlightMarkdown(followed);
        EXPECT_EQ(runShapes(plain), runShapes(followed));
        // Styled again: the plain string now holds marks and keeps them.
        const plat::AttributedString first = plain;
        render.highlightMarkdown(plain);
        EXPECT_EQ(plain, first);
    }
}

TEST(ZQRenderMarkup, RestylingTheRoundTripPagesChangesNothing)
{
    // The data pages, and the shapes that once made fresh marks on every pass.
    std::vector<std::pair<QString, QString>> pages = {
        {QStringLiteral("shapes"), QStringLiteral("a\n\n    indented code\n\n![]() and ![]() and ![a](b.png)\n\n"
                                                  "- x\n\n        code in an item\n")},
    };
    const QDir folder(qEnvironmentVariable("QUORVEL_TEST_DATA") + QStringLiteral("/roundtrip"));
    for (const QString& name : folder.entryList({QStringLiteral("*.md"), QStringLiteral("*.qm")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        pages.emplace_back(name, QString::fromUtf8(file.readAll()));
    }
    ASSERT_GT(pages.size(), 10u);
    for (const ZQMarkupType dialect : {ZQMarkupType::Markdown, ZQMarkupType::QuorvelMarkup}) {
        installedSettings()->setMarkupType(dialect);
        for (const auto& [name, page] : pages) {
            SCOPED_TRACE(name.toStdString() + (dialect == ZQMarkupType::QuorvelMarkup ? " (Quorvel Markup)" : " (Markdown)"));
            ZQRender render;
            EditCounter storage{plat::AttributedString(page)};
            render.highlightMarkdown(storage);
            const plat::AttributedString first(storage);
            const int edits = storage.edits;
            render.highlightMarkdown(storage);
            EXPECT_EQ(storage.edits, edits);
            // Run by run, so that a failure names the first stretch that changed.
            qsizetype changed = -1;
            first.enumerateAttributes(plat::Range(0, first.length()), 0,
                                      [&](const plat::Attributes& attributes, plat::Range run, bool* stop) {
                                          plat::Range now;
                                          if (storage.attributesAtIndex(run.location, &now) != attributes
                                              || now.end() < run.end()) {
                                              changed = run.location;
                                              *stop = true;
                                          }
                                      });
            EXPECT_EQ(changed, -1) << "restyled from " << changed << ": "
                                   << page.mid(std::max<qsizetype>(changed, 0), 40).toStdString();
        }
    }
    installedSettings()->setMarkupType(ZQMarkupType::Markdown);
}

TEST(ZQRenderMarkup, CodeColoursSurviveAndEmptyTextsStayEmpty)
{
    installedSettings()->setMarkupType(ZQMarkupType::Markdown);
    ZQRender render;
    plat::MutableAttributedString text{plat::AttributedString(Page)};
    render.highlightMarkdown(text);
    // The syntax highlighter coloured "int".
    const plat::Range keyword(at("int"), 3);
    const plat::Value red(plat::Color::rgba(1, 0, 0));
    text.addAttribute(ZQAttr::CodeBlockKeyword, red, keyword);
    text.addAttribute(plat::ForegroundColorAttribute, red, keyword);
    render.highlightMarkdown(text);
    EXPECT_EQ(text.attributeAtIndex(ZQAttr::CodeBlockKeyword, keyword.location), red);
    EXPECT_EQ(text.attributeAtIndex(plat::ForegroundColorAttribute, keyword.location + 2), red);

    plat::MutableAttributedString empty;
    render.highlightMarkdown(empty);
    EXPECT_EQ(empty.length(), 0);
}

namespace {

// The styling of two texts, the fresh marks each styling makes (UUIDs, style
// objects) compared by kind only: the same runs, names and other values.
::testing::AssertionResult styledAlike(const plat::AttributedString& a, const plat::AttributedString& b)
{
    qsizetype position = 0;
    while (position < std::max(a.length(), b.length())) {
        plat::Range ra;
        plat::Range rb;
        const plat::Attributes x = a.attributesAtIndex(position, &ra);
        const plat::Attributes y = b.attributesAtIndex(position, &rb);
        if (ra != rb || x.size() != y.size())
            return ::testing::AssertionFailure() << "runs differ at " << position;
        for (const auto& [name, value] : x) {
            const plat::Value other = y.value(name);
            const bool alike = value.isString() ? other.isString()
                : value.isObject() && other.isObject() && !value.toObject<plat::Color>()
                        && !value.toObject<plat::Font>()
                    ? typeid(*value.toObject()) == typeid(*other.toObject())
                    : value == other;
            if (!alike)
                return ::testing::AssertionFailure() << qPrintable(name) << " differs at " << position;
        }
        position = ra.end();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// A plain text is styled in place when it holds no mark to keep: it ends
// styled as a text storage, whose styling is written back as changes only,
// whatever plain styling it held before.
TEST(ZQRenderMarkup, APlainTextStylesAsATextStorage)
{
    installedSettings()->setMarkupType(ZQMarkupType::Markdown);
    const plat::Value red(plat::Color::rgba(1, 0, 0));
    const std::vector<std::pair<const char*, std::function<void(plat::MutableAttributedString&)>>> cases = {
        {"fresh", [](plat::MutableAttributedString&) {}},
        {"stray colours", [&](plat::MutableAttributedString& text) {
             text.addAttribute(plat::ForegroundColorAttribute, red, plat::Range(at("Some"), 30));
         }},
        {"a code colour from before",
         [&](plat::MutableAttributedString& text) {
             text.addAttribute(ZQAttr::CodeBlockKeyword, red, plat::Range(at("int"), 3));
             text.addAttribute(plat::ForegroundColorAttribute, red, plat::Range(at("int"), 3));
         }},
        {"styled once, then edited",
         [](plat::MutableAttributedString& text) {
             ZQRender().highlightMarkdown(text);
             text.replaceCharacters(plat::Range(at("Some"), 4), QStringLiteral("_New_"));
         }},
    };
    for (const auto& [name, prepare] : cases) {
        SCOPED_TRACE(name);
        plat::MutableAttributedString plain{plat::AttributedString(Page)};
        prepare(plain);
        plat::TextStorage storage{plat::AttributedString(plain)};
        ZQRender render;
        render.highlightMarkdown(plain);
        render.highlightMarkdown(storage);
        EXPECT_TRUE(styledAlike(plain, storage));
    }
}

// A footnote used all over a page is written back with a body per use, all
// alike. Each body is styled as it would be alone on a page, whichever bodies
// come before it; a body whose styling makes marks of its own (a quote's) gets
// marks no other body shares.
TEST(ZQRenderMarkup, RepeatedFootnoteBodiesStyleAsEachAlone)
{
    installedSettings()->setMarkupType(ZQMarkupType::Markdown);
    const QStringList bodies = {QStringLiteral("foot *body* `c`"), QStringLiteral("**strong** [x](http://u) \\*"),
                                QStringLiteral("plain"), QStringLiteral("> quoted")};
    ZQRender render;
    const auto runsOf = [](const plat::AttributedString& text, plat::Range range) {
        std::vector<std::pair<plat::Range, plat::Attributes>> runs;
        text.enumerateAttributes(range, 0, [&](const plat::Attributes& attributes, plat::Range run, bool*) {
            runs.push_back({plat::Range(run.location - range.location, run.length), attributes});
        });
        return runs;
    };
    QString page = QStringLiteral("Uses");
    for (int k = 1; k <= 3 * bodies.size(); ++k)
        page += QStringLiteral(" x[^%1]").arg(k);
    page += QStringLiteral("\n\n");
    for (int k = 1; k <= 3 * bodies.size(); ++k)
        page += QStringLiteral("[^%1]: %2\n\n").arg(k).arg(bodies[(k - 1) % bodies.size()]);
    plat::MutableAttributedString text{plat::AttributedString(page)};
    render.highlightMarkdown(text);

    std::vector<QString> quoteMarks;
    for (int k = 1; k <= 3 * bodies.size(); ++k) {
        const QString& body = bodies[(k - 1) % bodies.size()];
        SCOPED_TRACE(body.toStdString() + " as body " + std::to_string(k));
        const QString alone = QStringLiteral("Use x[^1]\n\n[^1]: %1\n").arg(body);
        plat::MutableAttributedString single{plat::AttributedString(alone)};
        render.highlightMarkdown(single);
        const qsizetype start = page.indexOf(QStringLiteral("[^%1]: ").arg(k)) + QStringLiteral("[^%1]: ").arg(k).size();
        const qsizetype aloneStart = alone.lastIndexOf(body);
        if (body.startsWith(QLatin1Char('>'))) {
            quoteMarks.push_back(text.attributeAtIndex(ZQAttr::FilterQuote, start).toString());
            continue;
        }
        const auto runs = runsOf(text, plat::Range(start, body.size()));
        const auto expected = runsOf(single, plat::Range(aloneStart, body.size()));
        ASSERT_EQ(runs.size(), expected.size());
        // Marks are fresh at each styling: of a style object only its kind is compared.
        for (size_t r = 0; r < runs.size(); ++r) {
            SCOPED_TRACE(runs[r].first.location);
            EXPECT_EQ(runs[r].first, expected[r].first);
            ASSERT_EQ(runs[r].second.size(), expected[r].second.size());
            for (auto x = runs[r].second.begin(), y = expected[r].second.begin(); x != runs[r].second.end(); ++x, ++y) {
                EXPECT_EQ(x->first, y->first);
                if (x->second.isObject() && y->second.isObject())
                    EXPECT_EQ(typeid(*x->second.toObject()), typeid(*y->second.toObject())) << x->first.toStdString();
                else
                    EXPECT_EQ(x->second, y->second) << x->first.toStdString();
            }
        }
    }
    ASSERT_EQ(quoteMarks.size(), 3u);
    for (const QString& mark : quoteMarks) {
        EXPECT_FALSE(mark.isEmpty());
        EXPECT_EQ(std::count(quoteMarks.begin(), quoteMarks.end(), mark), 1);
    }
}

// A body's lines after the first are indented by four blanks to stay in the
// definition's paragraph, and read without them: they are styled as the body
// reads them, and the blanks stay out of the blocks they begin.
TEST(ZQRenderMarkup, AFootnoteBodysIndentedLinesStyleAsTheBodyReadsThem)
{
    const QString page = QStringLiteral("x[^1]\n\n[^1]:a\n    - b **c**\n      - d\n    > q\n");
    const QString body = QStringLiteral("a\n- b **c**\n  - d\n> q\n");
    const plat::MutableAttributedString text = styledMarkdown(page);
    const plat::MutableAttributedString alone = styledMarkdown(body);
    // The attribute names at each position, with the kinds of their objects
    // (a quote's mark is fresh at each styling).
    const auto kinds = [](const plat::AttributedString& styled, qsizetype at) {
        std::vector<std::pair<QString, std::string>> found;
        const plat::Attributes attributes = styled.attributesAtIndex(at, nullptr);
        for (auto entry = attributes.begin(); entry != attributes.end(); ++entry) {
            const plat::Value& value = entry->second;
            found.emplace_back(entry->first, value.isObject()           ? typeid(*value.toObject()).name()
                                   : entry->first == ZQAttr::FilterQuote ? "mark"
                                                                         : value.toString().toStdString());
        }
        return found;
    };
    const qsizetype start = page.indexOf(QLatin1String("]:a")) + 2;
    qsizetype at = start;
    for (qsizetype k = 0; k < body.size(); ++k, ++at) {
        if (k > 0 && body.at(k - 1) == u'\n') {
            for (qsizetype blank = 0; blank < 4; ++blank, ++at) {
                EXPECT_TRUE(text.attributeAtIndex(ZQAttr::FilterQuote, at).isNull()) << at;
                EXPECT_TRUE(text.attributeAtIndex(ZQAttr::FilterList, at).isNull()) << at;
            }
        }
        SCOPED_TRACE(k);
        EXPECT_EQ(kinds(text, at), kinds(alone, k));
    }
    EXPECT_EQ(at, page.size());
}

TEST(ZQRenderMarkup, ADefinitionInsideAnItemIsStyledWhereItStands)
{
    // Read past the item's indentation, or after another definition on a
    // quote's line before, a definition is styled from its first character
    // to its last, as one at the page's level is.
    const QString definition = QStringLiteral("[a]: https://example.com");
    const plat::MutableAttributedString alone = styledMarkdown(definition + u'\n');
    for (const QString& before : {QStringLiteral("-\n  "), QStringLiteral("> -\n>   "), QStringLiteral("- x\n\n  "),
                                  QStringLiteral("> [b]: v\n> "), QStringLiteral("> - [b]: v\n>   ")}) {
        const QString page = before + definition + u'\n';
        const plat::MutableAttributedString text = styledMarkdown(page);
        SCOPED_TRACE(page.toStdString());
        for (qsizetype k = 0; k < definition.size(); ++k)
            EXPECT_EQ(text.attributesAtIndex(before.size() + k), alone.attributesAtIndex(k)) << k;
        EXPECT_NE(text.attributesAtIndex(before.size() - 1), alone.attributesAtIndex(0));
    }
}

TEST(ZQRenderMarkup, ADefinitionOnAQuotesLinesLeavesTheirMarkersToTheQuote)
{
    // The title, destination or end of a label on the quote's next line:
    // each line's ">" is styled as the first line's.
    for (const QString& page : {QStringLiteral("> [a]: u\n> \"title\"\n"), QStringLiteral("> [a]:\n>  u\n"),
                                QStringLiteral("> > [a\n> > b]: u\n"), QStringLiteral("> - [a]: u\n>   'title'\n")}) {
        const plat::MutableAttributedString text = styledMarkdown(page);
        SCOPED_TRACE(page.toStdString());
        const qsizetype second = page.indexOf(u'\n') + 1;
        EXPECT_EQ(text.attributesAtIndex(second), text.attributesAtIndex(0));
        EXPECT_NE(text.attributesAtIndex(page.size() - 2), text.attributesAtIndex(0));
    }
}

TEST(ZQRenderMarkup, TextAfterADefinitionInItsParagraphIsStyledWhereItStands)
{
    // The definition's lines leave the paragraph: the text after them is
    // styled on its own characters, in a quote or an item as at the page's level.
    for (const QString& page :
         {QStringLiteral("[a]: u\nhello *x*\n"), QStringLiteral("> [a]: u\n> hello *x*\n"),
          QStringLiteral("- y\n\n  [a]: u\n  hello *x*\n"), QStringLiteral("> - [a]: u\n>   hello *x*\n")}) {
        const plat::MutableAttributedString text = styledMarkdown(page);
        SCOPED_TRACE(page.toStdString());
        const qsizetype x = page.lastIndexOf(u'x');
        for (qsizetype k = page.indexOf(QLatin1String("hello")); k < page.size(); ++k)
            EXPECT_EQ(!text.attributeAtIndex(ZQAttr::FilterItalic, k).isNull(), k == x) << k;
    }
}

// An image in a footnote body is the image of the same link on the page: the
// body's styling finds the storage the page's styling made for it.
TEST(ZQRenderMarkup, AnImageInAFootnoteBodyIsThePagesImage)
{
    const QString page = QStringLiteral("![a](i.png) x[^1]\n\n[^1]: see ![a](i.png)\n");
    const plat::MutableAttributedString text = styledMarkdown(page);
    const plat::Value onPage = text.attributeAtIndex(ZQAttr::MacroImage, 0);
    const plat::Value inBody = text.attributeAtIndex(ZQAttr::MacroImage, page.lastIndexOf(QLatin1Char('!')));
    ASSERT_TRUE(onPage.isObject());
    EXPECT_EQ(inBody, onPage);
}

// Once the markup editor's text was styled, later stylings look only at the
// blocks around the edits. Whatever the edit, the colours must be those that
// styling the whole edited text gives.

namespace markupafteredits {

using plat::Range;

const QString Page = QStringLiteral(
    "# Title of the page\n\n"
    "First paragraph with a footnote[^a], a [link][ref] and *text*,\nits second line.\n\n"
    "1. one\n2. two\n\n"
    "- loose item\n\n  continued item\n\n- [ ] task one\n- [x] task two\n\n"
    "```swift\nlet x = 1\n\nlet y = 2\n```\n\n"
    "    indented code\n\n    more of it\n\n"
    "> quote line\n> second line\n\n"
    "<div>\nhtml block\n</div>\n\n"
    "Middle paragraph with **strong** and `code`.\n\n"
    "Setext heading\n--------------\n\n"
    "Last paragraph.\n\n"
    "[ref]: https://example.com \"Title\"\n"
    "[^a]: Body a.\n");

struct Edit {
    const char* name;
    std::function<void(plat::TextStorage&)> apply;
};

void insertAt(plat::TextStorage& text, const char* after, const QString& what)
{
    const qsizetype found = text.string().indexOf(QString::fromUtf8(after));
    ASSERT_GE(found, 0) << after;
    text.replaceCharacters(Range(found + qsizetype(strlen(after)), 0), what);
}

void remove(plat::TextStorage& text, const char* what)
{
    const qsizetype found = text.string().indexOf(QString::fromUtf8(what));
    ASSERT_GE(found, 0) << what;
    text.replaceCharacters(Range(found, qsizetype(strlen(what))), QString());
}

// Where the colours, fonts or links of two texts of equal characters first differ.
std::string firstDifference(const plat::AttributedString& typed, const plat::AttributedString& whole)
{
    for (qsizetype i = 0; i < whole.length(); ++i) {
        for (const QString& name : {plat::ForegroundColorAttribute, plat::FontAttribute, plat::LinkAttribute}) {
            if (!(typed.attributeAtIndex(name, i) == whole.attributeAtIndex(name, i)))
                return QStringLiteral("%1 at %2 \"%3\"")
                    .arg(name)
                    .arg(i)
                    .arg(whole.string().mid(std::max<qsizetype>(0, i - 10), 20).replace(u'\n', QStringLiteral("\\n")))
                    .toStdString();
        }
    }
    return {};
}

class MarkupAfterEdits : public ::testing::Test {
protected:
    MarkupAfterEdits() : settings(installedSettings()) { settings->setMarkupType(ZQMarkupType::Markdown); }

    // Styles the page (in the storage, or before it is set into the storage
    // that the render then follows, as a page opens), edits it, styles it
    // again, and compares with styling the edited text whole.
    void expectAsWhole(const std::vector<Edit>& edits, bool followedFromOpening = false)
    {
        ZQRender render;
        auto storage = std::make_shared<plat::TextStorage>();
        if (followedFromOpening) {
            plat::MutableAttributedString styled{plat::AttributedString(Page)};
            render.highlightMarkdown(styled);
            storage->setAttributedString(styled);
            render.followPage(storage, ZQEditorType::Markup);
        } else {
            storage->replaceCharacters(Range(0, 0), Page);
            render.fixMarkupAttributes(storage);
        }
        for (const Edit& edit : edits) {
            edit.apply(*storage);
            render.fixMarkupAttributes(storage);
        }
        plat::MutableAttributedString whole{plat::AttributedString(storage->string())};
        ZQRender().fixMarkupAttributes(whole);
        ASSERT_EQ(storage->string(), whole.string());
        EXPECT_EQ(firstDifference(*storage, whole), "") << edits.back().name;
    }

    std::shared_ptr<ZSSettings> settings;
};

TEST_F(MarkupAfterEdits, EditsOfEveryConstructStyleAsTheWholeText)
{
    const std::vector<Edit> edits{
        {"emphasis closed", [](auto& t) { insertAt(t, "Middle paragraph", " *now*"); }},
        {"emphasis opened", [](auto& t) { insertAt(t, "Middle paragraph with ", "*"); }},
        {"heading made", [](auto& t) { insertAt(t, "Setext heading\n--------------\n\n", "## "); }},
        {"list item typed", [](auto& t) { insertAt(t, "2. two", "\n3. three"); }},
        {"continuation indented", [](auto& t) { insertAt(t, "- loose item\n\n", "  "); }},
        {"continuation unindented", [](auto& t) { remove(t, "  continued"); }},
        {"code made by indenting", [](auto& t) { insertAt(t, "Last paragraph.\n\n", "    "); }},
        {"fence opened", [](auto& t) { insertAt(t, "Middle paragraph with **strong** and `code`.\n\n", "```\n"); }},
        {"fence opened before a blank line", [](auto& t) { insertAt(t, "# Title of the page\n\n", "~~~\n"); }},
        {"closing fence removed", [](auto& t) { remove(t, "let y = 2\n```"); }},
        {"blank line in a fence", [](auto& t) { insertAt(t, "let x = 1\n", "\n\nplain?\n"); }},
        {"quote joined", [](auto& t) { remove(t, "\n\n<div>"); }},
        {"html block broken", [](auto& t) { insertAt(t, "html block\n", "\n"); }},
        {"reference used", [](auto& t) { insertAt(t, "Last paragraph", " [again][ref]"); }},
        {"reference undefined", [](auto& t) { insertAt(t, "Last paragraph", " [none][nowhere]"); }},
        {"definition typed", [](auto& t) { insertAt(t, "Last paragraph.\n\n", "[nowhere]: /x\n\n"); }},
        {"definition removed whole", [](auto& t) { remove(t, "[ref]: https://example.com \"Title\"\n"); }},
        {"definition label edited", [](auto& t) { insertAt(t, "[^a", "b"); }},
        {"page emptied", [](auto& t) { t.replaceCharacters(Range(0, t.length()), QString()); }},
    };
    for (const bool followedFromOpening : {false, true}) {
        for (const Edit& edit : edits)
            expectAsWhole({edit}, followedFromOpening);
    }
}

// A page styled as it opens needs no styling again: once the render follows
// the storage it was set into, the first restyle reaches only the paragraph
// typed in. The styling taken away before from the heading and from the
// paragraph's strong text shows which the restyle reached. Only the text the render styled last is
// followed so: its definitions are the page's.
TEST_F(MarkupAfterEdits, FirstRestyleAfterOpeningReachesOnlyThePartTypedIn)
{
    struct Case {
        const char* name;
        bool follow;
        bool otherTextStyledSince;
        bool headingRestyled;
    };
    const Case cases[] = {
        {"followed", true, false, false},
        {"never followed", false, false, true},
        {"another text styled since", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZQRender render;
        plat::MutableAttributedString styled{plat::AttributedString(Page)};
        render.highlightMarkdown(styled);
        const qsizetype strong = Page.indexOf(QStringLiteral("strong"));
        // How the text looks: marks that name objects differ from one styling to the next.
        const auto look = [](const plat::AttributedString& text, qsizetype at) {
            return std::make_pair(text.attributeAtIndex(plat::FontAttribute, at),
                                  text.attributeAtIndex(plat::ForegroundColorAttribute, at));
        };
        const auto heading = look(styled, 2);
        const auto strongText = look(styled, strong);
        const plat::Attributes base = settings->defaultTypingAttribute(ZQEditorType::Markup);
        styled.setAttributes(base, Range(0, Page.indexOf(u'\n')));
        styled.setAttributes(base, Range(strong, 6));
        ASSERT_FALSE(look(styled, 2) == heading);
        ASSERT_FALSE(look(styled, strong) == strongText);
        if (c.otherTextStyledSince) {
            plat::MutableAttributedString other{plat::AttributedString(QStringLiteral("*other*"))};
            render.highlightMarkdown(other);
        }
        auto storage = std::make_shared<plat::TextStorage>();
        storage->setAttributedString(styled);
        if (c.follow)
            render.followPage(storage, ZQEditorType::Markup);

        insertAt(*storage, "Middle paragraph", "s");
        render.fixMarkupAttributes(storage);
        EXPECT_EQ(look(*storage, 2) == heading, c.headingRestyled);
        EXPECT_TRUE(look(*storage, storage->string().indexOf("strong")) == strongText);
    }
}

TEST_F(MarkupAfterEdits, EditsFarApartStyledTogetherAndEveryCharacterTyped)
{
    // Two edits, styled once: an undo is not styled when it happens.
    expectAsWhole({{"two places",
                    [](auto& t) {
                        insertAt(t, "Title", " *a*");
                        insertAt(t, "Last paragraph", " **b**");
                    }}});

    // Every character of the page deleted in turn, and typed again.
    for (qsizetype i = 0; i < Page.size(); ++i) {
        expectAsWhole({{"deleted", [i](auto& t) { t.replaceCharacters(Range(i, 1), QString()); }}});
        expectAsWhole({{"typed", [i](auto& t) { t.replaceCharacters(Range(i, 0), QString(Page.at(i))); }}});
        if (HasFailure())
            FAIL() << "at " << i;
    }
}

} // namespace markupafteredits

// The images of one picture styled in one pass share their dictionary; once
// the page goes, nothing of it stays held, however many pages the thread
// styles after (what it holds lies in the memory of the page's conversion).
TEST(ZQRenderMarkup, ImagesOfOnePictureShareTheirLookAndGoWithTheirPage)
{
    installedSettings()->setMarkupType(ZQMarkupType::Markdown);
    const QString page = QStringLiteral("![moon](moon.jpg) and ![moon](moon.jpg)\n");
    std::weak_ptr<plat::Object> style;
    {
        ZQRender render;
        plat::MutableAttributedString text{plat::AttributedString(page)};
        render.highlightMarkdown(text);
        const qsizetype second = page.lastIndexOf(QStringLiteral("!["));
        const plat::Attributes first = text.attributesAtIndex(0);
        ASSERT_TRUE(first.contains(ZQAttr::MacroImage));
        EXPECT_EQ(first.tableIdentity(), text.attributesAtIndex(second).tableIdentity());
        style = first.value(ZQAttr::MacroImage).toObject<plat::Object>();
        ASSERT_FALSE(style.expired());
    }
    EXPECT_TRUE(style.expired());
}
