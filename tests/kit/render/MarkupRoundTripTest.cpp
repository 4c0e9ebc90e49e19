// Markup read into rich text and written back: one pass reaches a fixed point,
// the page exports to the same HTML, and the two dialects convert into each other.

#include "kit/render/ZQRender.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQEditorTypes.h"
#include "platform/text/AttributedString.h"
#include "HTMLExport.h"

#include <QDir>
#include <QSet>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>

namespace {

using HTMLExport::Markdown;
using HTMLExport::QuorvelMarkup;

// Markup -> rich -> markup on a render object of its own (a fresh page context).
QString pass(const QString& markup, ZQMarkupType from, ZQMarkupType to)
{
    HTMLExport::Settings settings(from);
    ZQRender render;
    plat::MutableAttributedString rich = render.renderMarkupToRich(plat::AttributedString(markup), false, from);
    return render.renderRichToMarkdown(&rich, false, to).string();
}

QString html(const QString& markup, ZQMarkupType dialect)
{
    return HTMLExport::body(markup, dialect);
}

struct Page {
    QString name;
    QString text;
    ZQMarkupType dialect;
};

std::vector<Page> corpus()
{
    std::vector<Page> pages;
    const QDir folder(qEnvironmentVariable("QUORVEL_TEST_DATA") + QStringLiteral("/roundtrip"));
    for (const QString& name : folder.entryList({QStringLiteral("*.md"), QStringLiteral("*.qm")}, QDir::Files)) {
        const QString text = HTMLExport::readData(QStringLiteral("roundtrip/") + name);
        const ZQMarkupType dialect = name.endsWith(QLatin1String(".qm")) ? QuorvelMarkup : Markdown;
        pages.push_back({name, text, dialect});
        // The same page as a Windows editor saves it.
        pages.push_back({name + QStringLiteral(" (CRLF)"),
                         QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n")), dialect});
    }
    return pages;
}

// A page in one dialect and what one pass writes of it.
struct ShapeCase {
    ZQMarkupType dialect;
    const char* markup;
    const char* once; // nullptr: unchanged
    bool sane = true; // once exports as the page did
};

// One pass writes the page as expected (nullptr: as it was written) and a
// second pass changes nothing; a page that means the same exports the same HTML.
void expectSettles(const char* markup, ZQMarkupType dialect, const char* once, bool sameHtml)
{
    SCOPED_TRACE(std::string(markup) + (dialect == QuorvelMarkup ? " (Quorvel Markup)" : " (Markdown)"));
    const QString page = QString::fromUtf8(markup);
    const QString written = pass(page, dialect, dialect);
    EXPECT_EQ(written.toStdString(), once ? once : markup);
    EXPECT_EQ(pass(written, dialect, dialect).toStdString(), written.toStdString());
    if (sameHtml) {
        EXPECT_EQ(html(written, dialect).toStdString(), html(page, dialect).toStdString());
    }
}

// The exported page's text with the emphasis, strong and strike-through
// styles of each character: nested or split spans that style the same
// characters alike read the same. Other tags stay as they stand.
QString styledText(const QString& html)
{
    static const std::array<std::pair<QLatin1String, QChar>, 3> styles = {
        {{QLatin1String("em"), u'i'}, {QLatin1String("strong"), u'b'}, {QLatin1String("del"), u's'}}};
    std::array<int, 3> depth{};
    QString shown;
    QString state = QStringLiteral("{}");
    for (qsizetype k = 0; k < html.size();) {
        if (html.at(k) == u'<') {
            const qsizetype end = html.indexOf(u'>', k);
            const QString tag = html.mid(k, end < 0 ? -1 : end - k + 1);
            k = end < 0 ? html.size() : end + 1;
            const bool closing = tag.startsWith(QLatin1String("</"));
            const QStringView name = QStringView(tag).mid(closing ? 2 : 1).chopped(1);
            const auto style = std::find_if(styles.begin(), styles.end(), [&](const auto& s) { return name == s.first; });
            if (style != styles.end())
                depth[std::size_t(style - styles.begin())] += closing ? -1 : 1;
            else
                shown += tag;
            continue;
        }
        QString now = QStringLiteral("{");
        for (std::size_t s = 0; s < styles.size(); ++s) {
            if (depth[s] > 0)
                now += styles[s].second;
        }
        now += u'}';
        if (now != state)
            shown += now;
        state = now;
        shown += html.at(k++);
    }
    return shown;
}

// A page (Markdown unless given) one pass writes as expected (nullptr: as it
// was written), its text styled alike, and a second pass changes nothing.
struct StyledCase {
    const char* markup;
    const char* once;
    ZQMarkupType dialect = Markdown;
};

void expectSettlesStyledAlike(const StyledCase& c)
{
    SCOPED_TRACE(c.markup);
    const QString page = QString::fromUtf8(c.markup);
    const QString written = pass(page, c.dialect, c.dialect);
    EXPECT_EQ(written.toStdString(), c.once ? c.once : c.markup);
    EXPECT_EQ(styledText(html(written, c.dialect)).toStdString(), styledText(html(page, c.dialect)).toStdString());
    EXPECT_EQ(pass(written, c.dialect, c.dialect).toStdString(), written.toStdString());
}

} // namespace

TEST(MarkupRoundTrip, OnePassReachesAFixedPointAndKeepsTheExportedPage)
{
    const std::vector<Page> pages = corpus();
    ASSERT_GE(pages.size(), 30u) << "round-trip pages not found";
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name.toStdString());
        const QString once = pass(page.text, page.dialect, page.dialect);
        const QString twice = pass(once, page.dialect, page.dialect);
        EXPECT_EQ(twice.toStdString(), once.toStdString());
        EXPECT_EQ(html(once, page.dialect).toStdString(), html(page.text, page.dialect).toStdString());
    }
}

TEST(MarkupRoundTrip, DialectsConvertIntoEachOther)
{
    const QString markdown = QStringLiteral("## Title\n\nSome **strong** and *slanted* and ~~gone~~ text.\n\n"
                                            "1. first\n2. second\n\n* bullet");
    const QString quorvel = pass(markdown, Markdown, QuorvelMarkup);
    EXPECT_EQ(quorvel.toStdString(), "h2. Title\n\nSome *strong* and ~slanted~ and -gone- text.\n\n"
                                     "# first\n# second\n\n* bullet");
    EXPECT_EQ(pass(quorvel, QuorvelMarkup, Markdown).toStdString(), markdown.toStdString());
    // Both dialects describe the same page.
    EXPECT_EQ(html(quorvel, QuorvelMarkup).toStdString(), html(markdown, Markdown).toStdString());
}

TEST(MarkupRoundTrip, ListsAndQuotesComeBackAsWritten)
{
    struct Case {
        const char* markup;
        ZQMarkupType dialect;
    };
    const Case cases[] = {
        {"1. a\n\n2. b\n\n3. c", Markdown},             // loose: numbers go on across blank lines
        {"- x\n\n  1. n\n\n  2. m", Markdown},           // the second nested item stays nested
        {"* a\n  > quoted in a\n  > two\n\n* b", Markdown}, // a quote inside an item
        {"> a\r\n> b\r\n\r\nc", Markdown},              // CR LF quote lines
        {"7. seven\n\n8. eight", QuorvelMarkup},          // "#" would number from one
        {"# one\n\n# two", QuorvelMarkup},
        // Two numbered lists in a row stay two: the second keeps another delimiter.
        {"1. a\n\n1) b\n2) c\n\n1. d", Markdown},
        {"# a\n# b\n\n1) c", QuorvelMarkup},
        // Quorvel Markup underlines no heading: the lines stay text and a divider.
        {"a\n===\nb", QuorvelMarkup},
        {"a\n\n---\n\nb", QuorvelMarkup},
    };
    for (const Case& c : cases) {
        const QString markup = QString::fromUtf8(c.markup);
        EXPECT_EQ(pass(markup, c.dialect, c.dialect).toStdString(), c.markup);
    }
}

// Runs of blank lines at the page's level come back line for line, each
// run one block of the rich text's: between and after blocks of each kind,
// with CR LF line ends, and where the run's lines could be read as more.
TEST(MarkupRoundTrip, RunsOfBlankLinesComeBackLineForLine)
{
    const char* const pages[] = {
        "a\n\n\n\n\nb",
        "# a\n\n\n\nb",
        "- a\n\n\n\n\nb",
        "> a\n\n\n\nb",
        "a\n\n\n\n    code\n\n\n\nb",
        "a\r\n\r\n\r\n\r\nb",
        "a\n\n\n\n---\n\n\n\nb",
        "```\nx\n```\n\n\n\nb",
        "a  \nb\n\n\n\nc",
    };
    for (const char* page : pages)
        expectSettles(page, Markdown, nullptr, true);
}

TEST(MarkupRoundTrip, QuoteLinesInsideItemsKeepTheirMarkers)
{
    // A blank line ends the quotes it is in but not the item holding them; an
    // empty line of an inner quote keeps its markers while the outer quote
    // goes on, and only a quote's empty last lines lose them.
    const ShapeCase cases[] = {
        {Markdown, "* a\n  > b\n\n  > c\n* d", nullptr},
        {Markdown, "- [ ] a\n  > b\n\n  > c", nullptr},
        {Markdown, "* a\n  > ```\n  > c\n\n  d", nullptr},
        {Markdown, "* a\n  >>\n  >>\n  >\n* c", "* a\n  > >\n  > >\n  >\n* c"},
        {Markdown, "* a\n  > b\n  >\n  >>\n  >>\n  >\n  >\n* c", "* a\n  > b\n  >\n  > >\n  > >\n  >\n  >\n* c"},
        {Markdown, "> a\n>>\n>>\n>\n> b", "> a\n> >\n> >\n>\n> b"},
        {Markdown, ">>\n>>\n>\nx", "> >\n\n\nx"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, ANoBreakSpaceAfterAListStaysText)
{
    // A paragraph after a list loses the blanks that would indent it into the
    // last item, but a no-break space is its text: the ">" or "-" after it
    // would open a quote or an item.
    const ShapeCase cases[] = {
        {Markdown, "-\n\n \u00a0> fo___\no", "-\n\n\u00a0> fo\\_\\_\\_\no"},
        {Markdown, "-\n\n \u00a0- a", "-\n\n\u00a0- a"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, NumberedListsRightAfterAnotherStayApart)
{
    // Rich text numbers a run of items on from its first: a numbered list
    // begun right under another by another delimiter comes back after a
    // blank line, still a list of its own with its own numbers.
    const ShapeCase cases[] = {
        {Markdown, "1. a\n3) d", "1. a\n\n3) d"},
        {Markdown, "1) a\n3. d", "1. a\n\n3) d"},
        {Markdown, "1. a\n1) d\n2) e\n1. f", "1. a\n\n1) d\n2) e\n\n1. f"},
        {Markdown, "1. a\n   - b\n3) d", "1. a\n   - b\n\n3) d"},
        // An empty item's line end is no blank line between them.
        {Markdown, "1.\n2) a", "1.\n\n2) a"},
        {Markdown, "1. -\n2) a", "1. -\n\n2) a"},
        {Markdown, "1.\n   2)\n2) a", "1.\n   2.\n\n2) a"},
        // After bullets a numbered list is one of its own already; its delimiter is ".".
        {Markdown, "+ c\n3) d", "+ c\n3. d"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, EmptyItemsKeepTheirLineEndsWhateverFollows)
{
    // An empty item's line end is written right after its marker, in each
    // line ending, before the blocks that go on in the item or after it.
    const ShapeCase cases[] = {
        {Markdown, "-\n-\n-\n\n\na", nullptr},
        {Markdown, "-\r\n-\r\n\r\nx", nullptr},
        {Markdown, "-\r-\r\rx", nullptr},
        {Markdown, "-", nullptr},
        {Markdown, "-\n  a\n-\n\n  b", nullptr},
        {Markdown, "-\n\n  a\n\n\n  b", "-\n\n  a\n\n\nb"},
        {Markdown, "-\n\n      code\n-\n    code", nullptr},
        {Markdown, "-\n```\nx\n", nullptr},
        {Markdown, "> -\n> -\n>\n> a", nullptr},
        {Markdown, "1.\n2.\n\n3)", nullptr},
        {Markdown, "- [ ]\n-\n- [x]", nullptr},
        {Markdown, "-\n-\t\n-  \n", "-\n-\n-"},
        {QuorvelMarkup, "-\n-\n\na", nullptr},
        // A CR alone before a code span's line break, once the blanks between
        // go, would read as one CR LF break with it: it is written LF.
        {Markdown, "-\r `\n`", "-\n`\n`"},
        {QuorvelMarkup, "-\r\r `\n`", "-\n\n`\n`"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, ALongPageComesBackAsItsSectionsDo)
{
    // A long page's blocks are let go of as they are written; those a later
    // block reads back to, past blank lines, stay until it is written:
    // indented code that blank lines continue (one block of rich code),
    // numbered lists right after another, quotes side by side. Each section
    // of a long page reads into rich text and comes back as the section alone does.
    const QString section = QStringLiteral(
        "    code\n\n\n    more code\n\n1. a\n\n\n3) b\n\n> q\n\n\n> r\n\n- item\n\n\n    code\n\nend\n\n");
    const auto codeBlocks = [](const plat::AttributedString& rich) {
        QSet<QString> keys;
        rich.enumerateAttribute(ZQAttr::IndentBlock, plat::Range(0, rich.length()), 0,
                                [&](const plat::Value& key, plat::Range, bool*) {
                                    if (!key.isNull())
                                        keys.insert(key.toString());
                                });
        return keys.size();
    };
    HTMLExport::Settings settings(Markdown);
    const auto read = [](const QString& markup) {
        return ZQRender().renderMarkupToRich(plat::AttributedString(markup), false, ZQMarkupType::Markdown);
    };
    const plat::MutableAttributedString alone = read(section);
    ASSERT_GT(codeBlocks(alone), 0);
    constexpr int Sections = 200;
    const plat::MutableAttributedString page = read(section.repeated(Sections));
    EXPECT_EQ(codeBlocks(page), Sections * codeBlocks(alone));

    const QString written = pass(section, Markdown, Markdown);
    const QString separated = written + QStringLiteral("\n\n");
    EXPECT_EQ(pass(section.repeated(Sections), Markdown, Markdown), separated.repeated(Sections - 1) + written);
}

TEST(MarkupRoundTrip, BlocksWrittenAfterBlankLinesReadBackAsOnAShortPage)
{
    // Writing markup, a block reads back past blank lines to the block
    // before them: an item to the list above (its bullet, its numbers'
    // delimiter), a paragraph or code to the list it follows. On a long page
    // the blocks written before are let go of; each section still comes back
    // as it does alone.
    const char* const sections[] = {
        "- a\n\n\n- b\n\n",
        "* a\n\n\n\n+ b\n\n",
        "1. x\n\n\n\n7) y\n\n",
        "1) x\n\n\n2. y\n\n",
        "- i\n\n\n\nafter\n\n",
        "- i\n\n\n      code\n\n",
        "- i\n\n\n   ```\n   x\n   ```\n\n",
        "text\n\n- - -\n\n",
    };
    constexpr int Sections = 50;
    for (const char* markup : sections) {
        SCOPED_TRACE(markup);
        const QString section = QString::fromUtf8(markup);
        const QString written = pass(section, Markdown, Markdown);
        const QString separated = written + QStringLiteral("\n\n");
        EXPECT_EQ(pass(section.repeated(Sections), Markdown, Markdown).toStdString(),
                  (separated.repeated(Sections - 1) + written).toStdString());
        EXPECT_EQ(html(written, Markdown).toStdString(), html(section, Markdown).toStdString());
    }
}

TEST(MarkupRoundTrip, TextTheRichEditorShowsComesBackAsItWas)
{
    struct Case {
        const char* markup;
        const char* once; // nullptr: unchanged
    };
    const Case cases[] = {
        // A code span's delimiters fit its body, blanks and backticks included.
        {"a `` ` `` b ` c`", nullptr},
        // A blank label defines nothing: the line stays text.
        {"[]: /uri", nullptr},
        // An item holding only a definition keeps its line.
        {"- a\n- [1]: /x\n- c", "- a\n-\n- c\n\n[1]:/x"},
        // Indented code inside a quote stays code.
        {">     code", nullptr},
        // Lines of blanks at the end are no content.
        {"a\n\n\t ", "a"},
        // Nor are a quote's empty last lines: they read back as blank lines after it.
        {"> a\n>\n>\nb", "> a\n\n\nb"},
        {"> a\n>\n> b\n>\n>", "> a\n>\n> b"},
        // Characters shown as themselves are written escaped where they would pair.
        {"2\\*3\\*4", nullptr},
        {"+ a\n=", "+ a\n  \\="},
        // A footnote's label passes over the labels the text shows as plain text.
        {"[^1] a[^2]\n\n[^2]: one", nullptr},
        // So it does where blanks stand around a label shown: it reads the same.
        {"[ ^1] [\f^2\t] a[^x]\n\n[^x]: one", "[ ^1] [\f^2\t] a[^3]\n\n[^3]: one"},
        // A body's links and images keep their targets.
        {"a[^1]\n\n[^1]: x [a](u \"t\") y ![i](p.png) z", nullptr},
        {"a[^1] b[^2]\n\n[ref]:/r\n\n[^1]: [a](u)\n[^2]: see [ref] and <http://q.org>", nullptr},
        // A link's own text may end in a bracket.
        {"[->-](u)", nullptr},
    };
    for (const Case& c : cases)
        expectSettles(c.markup, Markdown, c.once, false);
}

TEST(MarkupRoundTrip, InlineMarkersMeetingCodeSpansSettleInOnePass)
{
    const ShapeCase cases[] = {
        // Blanks at a code span's edge are its text: the markers around it stay outside.
        {Markdown, "*`` a``a*", "*` a`a*"},
        {Markdown, "~~a``a ``~~", "~~a`a `~~"},
        {QuorvelMarkup, "*a``a ``*", "*a`a `*"},
        {QuorvelMarkup, "-` a`a-", nullptr},
        // A list marker keeps its blank before a code span that begins with one.
        {Markdown, "* `` a``", "* ` a`"},
        {Markdown, "2. a\n1. `` a``", "2. a\n3. ` a`"},
        {QuorvelMarkup, "- `` a``", "- ` a`"},
        // A code span of blanks alone is a paragraph, at the end of the page too.
        {Markdown, "` `\na", nullptr},
        {Markdown, "a\n\n` `", nullptr},
        // Strike-through and underline do not open between letters: the
        // neighbours they split keep their own markers.
        {QuorvelMarkup, "*a*-*a*-", nullptr},
        {QuorvelMarkup, "~~a~_a_~", "~a~_~a~_"},
        // Text that would begin a block on a further line is escaped.
        {Markdown, "****a\n-** a**", "**a\n\\- a**", false},
        {QuorvelMarkup, "--a\n*- a-", "-a\n\\* a-"},
        {QuorvelMarkup, "*a\n*>**", "*a\n\\>*"},
        // Code spans side by side show as one run of code: a style over part
        // of it is written around its own piece, not inside the span.
        {Markdown, "`a`*`a`a*", nullptr},
        {Markdown, "``a``*``a``a*", "`a`*`a`a*"},
        {Markdown, "`a`*`a`*", nullptr},
        {Markdown, "*`a`*`a`", nullptr},
        {Markdown, "`abcd` *`b`*`c`", nullptr},
        {Markdown, "`\n`*`\n`*", nullptr},
        {QuorvelMarkup, "`a`*`a`a*", nullptr},
        // A bullet right before the closing backticks is no marker: its line end stays.
        {Markdown, "- foo\n`\n-` bar", "- foo\n  `\n  -` bar"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.dialect == Markdown && c.sane);
}

TEST(MarkupRoundTrip, CodeSpansPartedOnlyByNestedEmphasisStayTwo)
{
    // Emphasis nested in one of its kind parts two code spans and leaves
    // both italic: in rich text they touch, and are written as two spans
    // again, the emphasis closed after the first and opened again with the
    // other delimiter (one span for both would join their text).
    const StyledCase cases[] = {
        {"*x *`a`*`b`*", "_x `a`_*`b`*"},
        {"**x **`a`**`b`**", "__x `a`__**`b`**"},
        {"***x ***`a`***`b`***", "___x `a`___***`b`***"},
        {"*x **`a`**`b`*", "_x **`a`**_*`b`*"},
        {"~~*x *`a`*`b`*~~", "~~_x `a`_*`b`*~~"},
        {"*x *`a`*`b`*`c`*", "_x `a`_*`b`*`c`\\*"},
        {"*x *`a`*`b`* y *`c`*`d`*", "_x `a`_*`b`* y *`c`*`d`\\*"},
        // Line ends inside them stay in their own spans, blank lines never meet.
        {"*x *`\n`*`\n`*", "_x `\n`_*`\n`*"},
        {"*``\n*`\n`*`\n`*", "_\\`\\`\n`\n`_*`\n`*"},
        {"*x *`\r\n`*` \r\n`*", "_x `\r\n`_*` \r\n`*"},
        {"*a *`\n`*`*\n`*", "_a `\n`_*`*\n`*"},
        // Spans that other styles part already are written as they were.
        {"*`a`*`b`", nullptr},
        {"**`a`**`b`**`c`**", nullptr},
    };
    for (const StyledCase& c : cases)
        expectSettlesStyledAlike(c);
}

TEST(MarkupRoundTrip, LinksImagesAndTagsSettleInOnePass)
{
    struct Case {
        const char* markup;
        const char* once;              // nullptr: unchanged
        const char* quorvel = nullptr; // once in Quorvel Markup where it differs
        bool sameHtml = true;          // false: the HTML writes one address in two spellings
    };
    const Case cases[] = {
        // Emphasis around a link stays around it.
        {"*[a](u)*", nullptr},
        // A link or image with nothing to show stays as written, and so does
        // the text around it.
        {"[]()>a", nullptr},
        {"-[]() ", nullptr, "\\-[]() "},
        {"a\n- []()", nullptr},
        {"\n![]()", nullptr},
        {"*![]()*", nullptr},
        {"[][a]\n\n[a]: x", "[][a]\n\n[a]:x"},
        // An image without a file keeps its alternative text.
        {"![alt]()", nullptr},
        // Its text is written as the page wrote it: a "[]" after a "]" there
        // needs no escape, which would leave the image's "]" unpaired.
        {"![[foo] []](m.jpg)", nullptr},
        {"![[x] []](m.jpg)\n\n[x]: /u", "![[x] []](m.jpg)\n\n[x]:/u"},
        // A title with no destination before it stays a title.
        {"[a](<>\"b\")", "[a](<> \"b\")"},
        {"![a](<> \"b\")", nullptr},
        // A footnote is referred to by its own label only.
        {"[^1]:\n* [][][^1]", "* [][][^1]\n\n[^1]:"},
        // An image's tail is read as any link's, after a label like a
        // footnote's too; a footnote's body an image takes for its address is
        // written with no line break, which no destination holds.
        {"![^1]\n\n[^1]:x", "![^1](x)\n\n[^1]:x"},
        {"![^1](y)\n\n[^1]:x", nullptr},
        // Collapsed, the label is the same: the image takes the "[]".
        {"![^1][]\n\n[^1]:x", "![^1](x)\n\n[^1]:x"},
        {"![^1] []\n\n[^1]:x", "![^1](x)\n\n[^1]:x"},
        {"![^1]\n\n[^1]:x\ny", "![^1](x%0Ay)\n\n[^1]:x\ny"},
        // Nor a vertical tab or form feed (they end a bare destination and
        // are line ends between angle brackets), nor, between brackets, the
        // other line ends.
        {"![^1]\n\n[^1]:t\v*", "![^1](t%0B*)\n\n[^1]:t\v*"},
        {"![^1]\n\n[^1]:t\f u", "![^1](<t%0C u>)\n\n[^1]:t\f u"},
        {"![^1]\n\n[^1]:t\u0085(u", "![^1](<t%C2%85\\(u>)\n\n[^1]:t\u0085    (u"},
        // A link after a "![" that no image closes is a link, in rich text
        // too; Markdown escapes the text's "!", so that no image can take it.
        {"![ a [b](c)", "\\![ a [b](c)", "![ a [b](c)"},
        {"![[[]\n[]][[]]()", "\\!\\[\\[\\[]\n\\[]][\\[\\]]()", "!\\[\\[\\[]\n\\[]][\\[\\]]()"},
        {"[![[[f]()~~^~~]]]()", "[\\![[[f]()~~^~~]]]()", "[![[[f]()~^~]]]()"},
        // Link text in brackets of its own, links side by side.
        {"[[a]](u)", nullptr},
        {"[a](u)[b](v)", nullptr},
        // The same image side by side is one run of rich text and still two images.
        {"![a](u)![a](u)![a](u)", nullptr},
        {"![a]![a]\n\n[a]: u", "![a](u)![a](u)\n\n[a]:u"},
        // A destination reads back as written; an entity of the link text too.
        {"[a](+>())", "[a](<+\\>()>)", nullptr, false},
        {"[&amp;ap;](u)", nullptr},
        // A tag never spans a line break.
        {"- +a\na\na+", "- \\+a\n  a\n  a\\+"},
        // An image's text ending in a tail left open: the image's own tail,
        // written after it without the line break that kept the tail from
        // reading, would close it and make a link.
        {"![[](](\nb)x)", "![[]\\(](b)x)"},
        {"![[](](\n`)*])", "![[]\\(](`)\\*])"},
        // A code span's "](" opens none: escaped, the span would show the backslash.
        {"![`](`](b)x)", nullptr},
        // Nor does a backtick of a tail open a span: the tail is read first and
        // closes, and needs no escape.
        {"![[[[](`)]`*]]()", nullptr},
        {"![[a](`b)c`](u)", nullptr},
        // A backtick the image's text leaves unpaired would pair with one of
        // its own address or title and make a code span of its brackets.
        {"![`][ref]\n\n[ref]:`a`", "![\\`](`a`)\n\n[ref]:`a`"},
        {"![`][r]\n\n[r]: u \"`\"", "![\\`](u \"`\")\n\n[r]:u \"`\""},
    };
    for (const ZQMarkupType dialect : {Markdown, QuorvelMarkup}) {
        for (const Case& c : cases)
            expectSettles(c.markup, dialect, dialect == QuorvelMarkup && c.quorvel ? c.quorvel : c.once, c.sameHtml);
    }
}

// What is written after a link's or image's text reads back as the page did.
TEST(MarkupRoundTrip, TextBracketsBeforeATailWrittenWithReferencesStayText)
{
    // Letters and a blank of a tail the page read as no destination are
    // written as references to free the runs of styles around them: the
    // tail then holds no blank, and the brackets before it would make a link.
    const char* page = "f**G;_____\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd___+_+__f**G[l'oink](foo *boo_)_no*h";
    const QString markup = QString::fromUtf8(page);
    const QString once = pass(markup, Markdown, Markdown);
    EXPECT_TRUE(once.contains(QLatin1String("&#32;"))) << once.toStdString();
    EXPECT_FALSE(html(once, Markdown).contains(QLatin1String("<a "))) << once.toStdString();
    EXPECT_EQ(styledText(html(once, Markdown)).toStdString(), styledText(html(markup, Markdown)).toStdString());
    EXPECT_EQ(pass(once, Markdown, Markdown).toStdString(), once.toStdString());
}

TEST(MarkupRoundTrip, TextAroundLinkTailsReadsBackAsWritten)
{
    const ShapeCase cases[] = {
        // An open tag a link's text begins, in an attribute's value at the
        // text's end, would take the tail written after it into the value and
        // close at a ">" after the link: its "<" is escaped.
        {Markdown, "[<a f=](<>)>](<>)", "[\\<a f=]()>](<>)"},
        {QuorvelMarkup, "[<a f=](<>)>](<>)", "[\\<a f=]()>](<>)"},
        // A parenthesis left open where a bare destination's blanks begin
        // makes the tail none: the brackets inside it pair as text's, and
        // the link they would make is escaped (a tag's markers in the tail).
        // The page's emphasis nests over the ")", one span written: its HTML
        // differs by that nesting alone.
        {Markdown, "_[]([m](r\n_)___+x+)", "*\\[](\\[m](r\n)*\\_+x+)", false},
        {QuorvelMarkup, "_[]([m](r\n_)___+x+)", "_\\[](\\[m](r\n)_\\_+x+)", false},
        // Text like an autolink's start before a link or image written short:
        // the ">" of the destination written after its text would close the
        // autolink (Quorvel Markup reads autolinks too).
        {Markdown, "<http:![Foo]\n\n[foo]:>`", "\\<http:![Foo](>`)\n\n[foo]:>`"},
        {Markdown, "<http:[a]\n\n[a]: >", "\\<http:[a]\n\n[a]:>"},
        {QuorvelMarkup, "<http:![Foo]\n\n[foo]:>`", "\\<http:![Foo](>`)\n\n[foo]:>`"},
        {QuorvelMarkup, "<http:[a]\n\n[a]: >", "\\<http:[a]\n\n[a]:>"},
        // A blank before the link ends the autolink first.
        {Markdown, "<http: [a]\n\n[a]: >", "<http: [a]\n\n[a]:>"},
        {QuorvelMarkup, "<http: [a]\n\n[a]: >", "<http: [a]\n\n[a]:>"},
        // So would the closer of a declaration, processing instruction or
        // comment the text leaves open, across line ends too: the link would
        // be lost inside it. One the text closes before the link is kept.
        {Markdown, "a<!Y [a](())[a]()", "a\\<!Y [a](<()>)[a]()"},
        {QuorvelMarkup, "a<!C\r*[a](())*", "a\\<!C\r*[a](<()>)*"},
        {Markdown, "a<?x [a]((b)?) d", "a\\<?x [a](<(b)?>) d"},
        {Markdown, "e<!-- [a]((b)--) f", "e\\<!-- [a](<(b)-->) f"},
        {Markdown, "m<!X [a]((b)) <? k <!-- l", "m\\<!X [a](<(b)>) <? k <!-- l"},
        {Markdown, "a<?x ?> [a]((b)?)", "a<?x ?> [a](<(b)?>)"},
        // So would an open tag's, where the link's markup goes on an
        // attribute's value; elsewhere the markup ends the tag.
        {Markdown, "<a f=[k](<\\>*>)", "\\<a f=[k](\\>*)"},
        {QuorvelMarkup, "<a f=[k](<\\>*>)", "\\<a f=[k](\\>*)"},
        {Markdown, "<a [k](<\\>>)", "<a [k](\\>)"},
        // Text like a tag whose name or value a code span begins in is no tag
        // as written, its backticks there: its "<" stays bare, and one after
        // "](" does not make a link of the brackets before it.
        {Markdown, "a <`l>`", nullptr},
        {Markdown, "[](<<`l>)`", nullptr},
        {QuorvelMarkup, "[](<<`l>)`", nullptr},
        {Markdown, "a <b `c>`", nullptr},
        {Markdown, "<a ![k](<\\>>)", "<a ![k](\\>)"},
        // An escaped parenthesis the rich text keeps neither opens nor closes
        // a tail: an image left open stays open, and the link in it is one,
        // the "!" escaped before it.
        {Markdown, "![[a](\n)]((\\))", "\\![[a]()]((\\))"},
        {Markdown, "![foo [bar](/url*\n)](/url(bar\\))", "\\![foo [bar](/url*)](/url(bar\\))"},
        // Inside the tail it is read with its backslash: the tail still reads
        // as a destination, and holds the "]" the image would close with.
        {Markdown, "![[o](\\)]())", "\\![[o](<\\)]()>)"},
        {Markdown, "![[o](a\\)]())", "\\![[o](<a\\)]()>)"},
        // A tail whose bare destination and the blanks after it are followed
        // by neither a title nor its ")" reads as none, whatever markers come
        // later in it: the brackets in it pair as the page's reading paired them.
        {Markdown, "[[[]](](o `x`]())[)]()", "[[[]](](o `x`]())[)]( )"},
        // A ")" closes the destination a "](" of a tag's names opens too.
        {QuorvelMarkup, "+a+[+a+*]()", "+a,[a]()+[\\*]()", false},
        // Nor does a bracket in that tail: the image's "]" still closes it,
        // and a link of no text after the image's text needs no escaped "!".
        {Markdown, "![[]([a]([)][]()", "\\![[]([a]( [)][]()"},
        {Markdown, "![x [a](b[)] [](c)", "\\![x [a](b[)] [](c)"},
        // Nor does the tail of brackets around a link, an empty destination's
        // too (a link holds no link, so they make none): their "]" is text
        // and the next one closes the image's text.
        {Markdown, "![[[]]([[[a](u)](])][]()", "\\![[[]]([[[a]( u)](])][]()"},
        {Markdown, "![[[]]([[[a]()](])][]()", "\\![[[]]([[[a]( )](])][]()"},
        // So do brackets around a reference the page defines, its label
        // after the text or the text alone (a tail that reads no destination
        // leaves the brackets a label).
        {Markdown, "![[[[[]][foo]](])][]()\n\n[foo]:a", "\\!\\[\\[\\[[\\[\\]][foo]](])][]()\n\n[foo]:a"},
        {Markdown, "![[[[foo](](])][]()\n\n[foo]:a", "\\![[[[foo][](](])][]()\n\n[foo]:a"},
        {Markdown, "![[[[foo]](])][]()\n\n[foo]:a", "\\![[[[foo]](])][]()\n\n[foo]:a"},
        // Once one "[" of the text is escaped, every one outside links is:
        // read back with the first one escaped, the others would pair
        // otherwise and ask for escapes of their own on the next writing.
        {Markdown, "[]([]((`e`())(())()[))]()", "\\[](\\[]((`e`())(())()[))]( )"},
        // The links an image left open holds are links, in rich text too.
        {Markdown, "![[[)]()]][()]()", "\\![[[)]()]][()]()"},
        {Markdown, "![[\"]( ]())", "\\![[\"](<]()>)"},
        // A link or image in a tail the page read no link of is written
        // anew, without the blanks that kept the tail from reading: the "["
        // before is escaped.
        {Markdown, "[a](![()]( ))", "\\[a](![()]())"},
        // Quorvel Markup escapes such brackets as Markdown does, around an
        // image opener left open too.
        {QuorvelMarkup, "[a](![()]( ))", "\\[a](![()]())"},
        {QuorvelMarkup, "![[[[]]()]][~][baz]\n\n[baz]:\\", "!\\[\\[[\\[\\]]()]][\\~][baz]\n\n[baz]:\\\\"},
        {Markdown, "[a](![i]( u ))", "\\[a](![i](u))"},
        // Raw HTML is written as it stands: a tail of it that reads as a
        // destination, where emphasis the rich text merged kept the page
        // from reading a link, gets the "[" escaped (the nested emphasis is
        // one span in rich text).
        {Markdown, "*)\n*[f](<u>*)*", "*)\n\\[f](<u>)*", false},
        {QuorvelMarkup, "*)\n*[f](<u>*)*", "*)\n\\[f](<u>)*", false},
        {Markdown, "*)\n*[<u>]*(<u>)*", "*)\n\\[<u>](<u>)*", false},
        // A "<" in an image's text that begins a tag the text leaves open
        // would take the image's tail into an attribute's value: escaped.
        {Markdown, "![<r a=\"][ref]][ref]\n\n[ref]:\">", "![\\<r a=\"](\">)][ref]\n\n[ref]:\">"},
        {QuorvelMarkup, "![<r a=\"][ref]][ref]\n\n[ref]:\">", "![\\<r a=\"](\">)][ref]\n\n[ref]:\">"},
        {Markdown, "![a < b](x)", nullptr},
        // One after a "](" may stand in a destination, which reads otherwise
        // escaped; so may one the image's destination in angle brackets
        // holds, and an address's "<" stays.
        {Markdown, "![[](<<D[\\>>)]]()", nullptr},
        {QuorvelMarkup, "[r](<![<=>)]()", nullptr},
        // A "!" before a link of no text that the rich text keeps as raw
        // HTML would make it an image once the emphasis between is merged.
        {Markdown, "*l\n*!*[](<f>)*", "*l\n\\![](<f>)*", false},
        // An image among the text is more of a link's text.
        {Markdown, "*[\n*![](a)](<l>*)*", "*\\[\n![](a)](<l>)*", false},
        // A tail is read as written with the escapes the writing adds in it:
        // "<\<" opens a destination in angle brackets where "<<" opens none.
        {Markdown, "[](<<_l>)_", "\\[](<\\<*l>)*"},
        // A quote opening a title the text's tail would close after a link
        // is escaped; so then is a quote before it whose title the escaped
        // one no longer closes.
        {Markdown, "[k](/ \"](/ \")[*]()\")", "[k](/ \\\"](/ \\\")[\\*]()\")"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, ContinuationLinesStayParagraphText)
{
    struct Case {
        const char* markup;
        const char* once; // nullptr: unchanged
        std::vector<ZQMarkupType> dialects;
    };
    const std::vector<ZQMarkupType> both = {Markdown, QuorvelMarkup};
    const Case cases[] = {
        // A lazy line keeps its text, not its blanks, and stays text in the quote.
        {">a\n\t1.", "> a\n> 1\\.", both},
        {">a\n\t-", "> a\n> \\-", both},
        {">a\n\t>", "> a\n> \\>", both},
        {">>a\n\ta", "> > a\n> > a", both},
        {">a\n\t#", "> a\n> \\#", {QuorvelMarkup}},
        // Neither an underline nor a heading of the text above it.
        {">a\n=-", "> a\n> =-", {Markdown}},
        {"a\n\\~~~", "a\n\\~\\~\\~", both},
        {"a\nh1\\. b", nullptr, {QuorvelMarkup}},
        {"a\n   b", "a\nb", both},
        // What is left after a definition starts a line of its own.
        {"[a]:a\n\t>a", "\\>a\n\n[a]:a", both},
        {"[a]:a\n#", "#\n\n\n[a]:a", {Markdown}}, // an empty heading, its line break kept
        // A form feed after a marker is a blank there too: the marker is escaped.
        {"[a]:a\n    -\fa", "\\-\fa\n\n[a]:a", {Markdown}},
        // An item emptied by its definition stays an item, not an underline.
        {"a\n- [a]:a", "a\n\n-\n\n[a]:a", {Markdown}},
        {"> a\n> - [a]:a", "> a\n>\n> -\n\n[a]:a", {Markdown}},
        {"a\n- [a]:a", "a\n-\n\n[a]:a", {QuorvelMarkup}},
        // Raw HTML read as an item's text from four columns keeps four behind
        // the narrower marker: from fewer it would open a block and end the list.
        {"-  a\n    <!---->\na\na", "- a\n    <!---->\n  a\n  a", {Markdown}},
        {"1.  a\n     <div>\n    b", "1. a\n    <div>\n   b", {Markdown}},
        // Blanks inside a raw tag that goes on from the line before keep its
        // next character off the line's start, where a ">" would open a quote.
        {">- <a\n\t>a", "> - <a\n>       >a", both},
        {"> - x <a\n>       >a", nullptr, both},
        // So does a heading's text.
        {"*\n    <td\n  -", "*\n    <td\n  ---\n", {Markdown}},
        {"-\n    <!-- x\n  -", "-\n    <!-- x\n  ---\n", {Markdown}},
        {"- a\n\n    <td\n  -", "- a\n\n    <td\n  ---\n", {Markdown}},
        // The lines of an image's markup in an item keep their blanks behind
        // the item's indentation: written lazily, the next reading took
        // those blanks for that indentation.
        {"- ![\n    ](a)", nullptr, {Markdown}},
        {"- a ![b\n c](d) e\n  f", "- a ![b\n   c](d) e\n  f", {Markdown}},
        {"- ![\r    ](a)", nullptr, {Markdown}},
    };
    for (const Case& c : cases) {
        for (const ZQMarkupType dialect : c.dialects)
            expectSettles(c.markup, dialect, c.once, true);
    }
}

TEST(MarkupRoundTrip, TextInsideLinksAndTagsSettlesInOnePass)
{
    struct Case {
        const char* markup;
        const char* once; // nullptr: unchanged
    };
    const Case cases[] = {
        // An image keeps its alternative text as written, code spans included.
        {"![`~a~`]()", nullptr},
        {"![``*a*``[]]()", nullptr},
        {"*![``a`a``]()*`", "*![``a`a``]()*\\`"},
        {"![![a](b)](c)", nullptr},
        // A backtick the text leaves unpaired is escaped where a backtick
        // follows the image: that one would close a span it opened.
        {"![*`]()``", "![*\\`]()\\`\\`"},
        {"![`a]() ``b``", "![\\`a]() `b`"},
        {"![`a]()", nullptr},
        // Brackets the link text shows are written so that they end nothing;
        // inside a code span they stay code.
        {"[\\[ a]()", nullptr},
        {"[a\\](b)](u)", nullptr},
        {"[`[ a`]()", nullptr},
        {"[`a](b)`](u)", nullptr},
        {"[[a]](u)", nullptr},
        // The last blanks of a link's text stay in it.
        {"# [a ]()", nullptr},
        {"*[a ](u)*", nullptr},
    };
    for (const ZQMarkupType dialect : {Markdown, QuorvelMarkup}) {
        for (const Case& c : cases)
            expectSettles(c.markup, dialect, c.once, false);
    }
}

TEST(MarkupRoundTrip, BlanksAndTabsAfterMarkersSettleInOnePass)
{
    struct Case {
        const char* markup;
        const char* once; // nullptr: unchanged
        const char* onceInQuorvel;
    };
    const Case cases[] = {
        // A tab after a quote's marker counts by columns, less the marker's own blank.
        {"> \tb", ">   b", ">   b"},
        {">>\ta", "> > a", "> > a"},
        {"> + \ta", "> +     a", "> +     a"},
        // A nested quote's own blanks are not written: its container's marker keeps its blank.
        {">\t>", "> >", "> >"},
        // A column before a fence inside a quote, of spaces or of a tab a
        // marker left, is the fence's indentation: its code lines are read
        // against it, so it stays beside the marker's blank.
        {">>\t```a", "> >  ```a", "> >  ```a"},
        {">>\t```a\n>>\t b", "> >  ```a\n> >   b", "> >  ```a\n> >   b"},
        {">  ```a\n>  b", nullptr, nullptr},
        // A tab after a quote's marker that begins code: every line of the
        // code keeps its columns and its marker.
        {">\t\ta\n>\t\ta", ">       a\n>       a", ">       a\n>       a"},
        {" >\t\ta\n>\t\ta", ">      a\n>       a", ">      a\n>       a"},
        {">\t>\t\ta\n>\t>\t\ta", "> >       a\n> >       a", "> >       a\n> >       a"},
        // A code span's first blank is written after its backticks, not in place of the marker's.
        {"- `` a``", "- ` a`", "- ` a`"},
        // Five or more columns after a list marker begin indented code; "#" is narrower than "1.".
        {"1.\t\ta", "1.      a", "#      a"},
        {"*   \ta", "*       a", "*       a"},
        {"-     a", nullptr, nullptr},
        {"1.     a\na", nullptr, "#     a\na"},
        // An item whose first line is blank takes its content column from the marker.
        {"*\n   a", nullptr, nullptr},
        {"12.  \n    a", "12.\n    a", "12.\n    a"},
        {"*\n  *", nullptr, nullptr},
        {"+\n\t a", "+\n     a", "+\n     a"},
        {"- [ ] \n   a", "- [ ]\n   a", "- [ ]\n   a"},
        // Brackets five or more blanks after a list marker are a task's: the
        // blanks before them are its marker's, not its text's.
        {"-     [] a", "- [ ] a", "- [ ] a"},
        {"-     [x] a\n  b", "- [x] a\n  b", "- [x] a\n  b"},
        {"1.      [ ] a", "- [ ] a", "- [ ] a"},
        // A paragraph after a list stays out of it when the marker is written narrower.
        {"-   a\n\n  b", "- a\n\nb", "- a\n\nb"},
        {"1.\n  a", "1.\na", "#\na"},
        // Inside an item, the item's indentation is no part of a block's lines.
        {"* ```\n\n  a", "* ```\n  \n  a", "* ```\n  \n  a"},
        {"- a\n\n\t\tcode", "- a\n\n        code", "- a\n\n        code"},
        {"-     a\n\n      b\n      c", nullptr, nullptr},
        // A form feed or vertical tab after a marker is the text's: the marker
        // keeps its blank, else its content column narrows and lines after it
        // move one column deeper on every pass.
        {"-\fa\n\n b", "- \fa\n\n  b", "- \fa\n\n  b"},
        {"-\va\n\n    b", "- \va\n\n     b", "- \va\n\n     b"},
        {"-\f\n  a", nullptr, nullptr},
        // So is one before a line break that stays on the line, a code span's.
        {"*\f`\n\f`", "* \f`\n  \f`", "* \f`\n  \f`"},
        // After a task's brackets too, with nothing else on the line: the
        // brackets end the marker only before a blank or at the page's end.
        {"- [] \v\v", "- [ ] \v\v", "- [ ] \v\v"},
        {"- [ ] \f\nb", nullptr, nullptr},
        {"- [x]\v", "- [x] \v", "- [x] \v"},
        // So is a no-break space: the reader takes no other blank than a space or a tab.
        {"- \u00a0a\na", "- \u00a0a\n  a", "- \u00a0a\n  a"},
        {">\u00a0a", "> \u00a0a", "> \u00a0a"},
        // A task's lines inside an item stand at the task's content column.
        {"*\n  - []\n    a\na", "*\n  - [ ]\n    a\na", "*\n  - [ ]\n    a\na"},
        {"*\n  - []\n\ta", "*\n  - [ ]\n    a", "*\n  - [ ]\n    a"},
        // After a task's brackets inside an item, a list marker is looked for
        // where the text goes on, not the item's indentation further: the
        // text is no marker, and a marker there nests as it does outside an item.
        {"*\n  - [] ab-", "*\n  - [ ] ab-", "*\n  - [ ] ab\\-"},
        {"- a\n  - [] a - b", "- a\n  - [ ] a - b", "- a\n  - [ ] a - b"},
        {"*\n  - [] * b", "*\n  - [ ] * b", "*\n  - [ ] * b"},
        // A line inside a task four or more columns past its text goes on with it: no code begins.
        {"- [ ] a\n      x", "- [ ] a\n  x", "- [ ] a\n  x"},
    };
    for (const Case& c : cases) {
        for (const ZQMarkupType dialect : {Markdown, QuorvelMarkup})
            expectSettles(c.markup, dialect, dialect == Markdown ? c.once : c.onceInQuorvel, true);
    }
}

TEST(MarkupRoundTrip, ATagWrittenWithLongerRunsIsOneTag)
{
    // The rich text shows one tag; the export marks it as one, as it does
    // the tag written back with one "+".
    const ShapeCase cases[] = {
        {Markdown, "x ++abc++ y", "x +abc+ y"},
        {Markdown, "+++a,b+++", "+a,b+"},
        {QuorvelMarkup, "x ++abc++ y", "x +abc+ y"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, TagTextAndBracketLinksSettleInOnePass)
{
    struct Case {
        const char* markup;
        const char* once; // nullptr: unchanged
    };
    const Case cases[] = {
        // A tag keeps its names as written: code spans, markers and escapes inside it stay.
        {"+`*a*`+", nullptr},
        {"+`[a]()`+", nullptr},
        {"+*a*+", nullptr},
        {"+``a`a``+`", "+``a`a``+\\`"},
        // A "+" in a code span of the names is the span's text and ends no tag.
        {"+`+`+", nullptr},
        {"x +a `++` b+ y", nullptr},
        {"[+[a]()+]()", nullptr},
        // An escaped comma is part of a name; a plain one separates the names of one tag.
        {"+\\,+", nullptr},
        {"+a,b+", nullptr},
        // A blank name keeps the tag one name of its text, commas included.
        {"+, ,+", nullptr},
        {"+,+", nullptr},
        {"+a,,b+", nullptr},
        // A backtick unpaired in the names is escaped when a backtick follows:
        // the escaped plain ones after the tag would end a span it opened.
        {"+`b+``b", "+\\`b+\\`\\`b"},
        {"+``b+`b", "+\\`\\`b+\\`b"},
        {"+`b+", nullptr},
        // A code span's opening run after the tag is such a backtick too.
        {"+`+ ``a``", "+\\`+ `a`"},
        {"```+`+`` ``", "\\`\\`\\`+\\`+` `"},
        // A run after an escaped backtick pairs only with a whole run of its length.
        {"+a\\```b\\```c+`", "+a\\`\\`\\`b\\`\\`\\`c+\\`"},
        {"+``a\\``a``+`", "+``a\\``a\\`\\`+\\`"},
        {"+planning,q1+ and +a+ +b+", nullptr},
        // Tags inside a tag are gone with its text, their "+" with them: left
        // in its names, they would pair otherwise when written back.
        {"+++++++++++a++++++++++!++", "+a!+\\+"},
        {"+a +b c+ d+", "+a b c d+"},
        {"+a ++b+ c+", "\\+a +b c+"},
        // A "+" that pairs with none stays in the names.
        {"+a + b+", nullptr},
        {"+a\\+b+", nullptr},
        // One that could open or close is escaped: the tag is written with one "+".
        {"++#+.++", "+#\\+.+"},
        // Any run of "+" is a tag in rich text (the HTML marks odd runs only).
        {"++a++", "+a+"},
        // A link's text of brackets alone keeps them.
        {"[[]]()", "[\\[\\]]()"},
        // Brackets in a tag's names pair with the link's text around them on
        // reading: the text's are escaped only where they would not pair. A
        // tag over the link's whole text is no text in brackets.
        {"[+[+]]()", nullptr},
        {"[++[++]]()", "[+[+]]()"},
        {"[+x+](/u)", nullptr},
        {"[+x+ a +y+](/u)", nullptr},
        // A tag's "[" stays as written, and so does the "]" it pairs with:
        // that "]" escaped, the "[" would pair with the link's own. The "("
        // after them is escaped: it could begin a tail.
        {"[+[+++](]()", "[+[+\\+\\+]\\(]()"},
        {"[+[+](](\n))", "[+[+]\\(]())"},
        // A "]" in the names pairs with the text's "[" before it, which stays
        // as written: escaped, it would leave that "]" the link's own.
        {"[[+](+; ]()[a]()", nullptr},
        {"[a [+](+ b](u)", nullptr},
        // Outside a link, the text's "[" before such a "]" is escaped: the
        // "(" after it would make a link of both once written.
        {"[x +++](<>++)++", "\\[x +](<>)+\\+"},
        {"[a] [x +++](<>++)++", "\\[a] \\[x +](<>)+\\+"},
        // Escaped once, where another reason escapes it already.
        {"[](`e` +])+", "\\[](`e` +])+"},
        // A "[" in the names that none of theirs closes: every text "]" after
        // the tag is escaped, or one would close it into an image.
        {"+![+[[]()]()", "+![+\\[[]()\\]()"},
        {"+a[b+ [c](u) d]", "+a[b+ [c](u) d\\]"},
        // Unless a later tag's names hold a "]" of their own, which no escape
        // reaches: the text "]" before that tag closes the "[" as it stands.
        {"a +[+]+](+)", nullptr},
        // A bracket in a code span of the names pairs with none.
        {"[[+`[`]+](a)", nullptr},
        // A tag parts the link's text in rich text: the brackets shown for the
        // link are those around its whole text, none where a tag begins it.
        {"[[a]+x+](/u)", nullptr},
        {"[+x+[a]](/u)", nullptr},
        {"[[+x+]](/u)", nullptr},
        {"[[x]+t+[y]](/u)", nullptr},
        {"+a+[[+t+]](/u)", nullptr},
        // So does a container's indentation or quote marker on a line the
        // link's text goes on to.
        {"* [[\n  ]]()", nullptr},
        {"> [[\n> a]](/u)", nullptr},
        {"> * [[a\n>   b]]()", nullptr},
        // A tag's names going on over a NEL there: the chip's pieces are one.
        {"- +_\u0085_+", "- +_\u0085  _+"},
        {"[*[]*]()", "*[\\[\\]]()*"}, // emphasis over a link's whole text goes around it
        {"[\\[a\\]](u)", nullptr},
    };
    for (const ZQMarkupType dialect : {Markdown, QuorvelMarkup}) {
        for (const Case& c : cases)
            expectSettles(c.markup, dialect, c.once, false);
    }
}

// A link of a defined label in a tag's names is kept there as the text
// written: its definition stays on the page, or the exported tag would hold
// text in brackets where it held a link.
TEST(MarkupRoundTrip, ALinkInATagsNamesKeepsItsDefinition)
{
    struct Case {
        const char* markup;
        const char* once;
    };
    const Case cases[] = {
        {"a (b)+*~[a]+\n\n[a]: b", "a (b)+*~[a]+\n\n[a]:b"},
        {"+[a]+\n\n[a]: b", "+[a]+\n\n[a]:b"},
        {"+x [a][] y+\n\n[a]: b", "+x [a][] y+\n\n[a]:b"},
        // A label some link outside a tag uses is written with that link's definition.
        {"[a] +[a]+\n\n[a]: b", "[a] +[a]+\n\n[a]:b"},
    };
    for (const ZQMarkupType dialect : {Markdown, QuorvelMarkup}) {
        for (const Case& c : cases)
            expectSettles(c.markup, dialect, c.once, true);
    }
}

TEST(MarkupRoundTrip, AQuorvelMarkupStyleBesideALetterReadsBack)
{
    // Rich text joins a style inside a link's text with the same style
    // after it: written as one span, its run stands between a letter and the
    // link's "[" (or between ")" and a letter), where no run opens (or
    // closes). The letter is written as a reference, the run kept.
    const StyledCase cases[] = {
        {"a[*r*]()*r*", "&#97;*[r]()r*", QuorvelMarkup},
        {"*r*[*r*]()b", "*r[r]()*&#98;", QuorvelMarkup},
        {"a[~r~]()~r~", "&#97;~[r]()r~", QuorvelMarkup},
        {"\xef\xbf\xbd[*r*]()*r*", "&#65533;*[r]()r*", QuorvelMarkup},
        // The reference's ";" then stands before the next run: where that
        // run closes before a letter, the letter is written as one too.
        {"~~**@**~~~~~~~~~~~~\a~~~~~~~~~~~~~~1", "~*@*&#7;~&#49;", QuorvelMarkup},
        // A letter already written as a reference, or a run free to open,
        // stays as it was.
        {"&#97;*[r]()r*", nullptr, QuorvelMarkup},
        {"a*b*c", nullptr, QuorvelMarkup},
        {"a *.b* c", nullptr, QuorvelMarkup},
    };
    for (const StyledCase& c : cases)
        expectSettlesStyledAlike(c);
}

TEST(MarkupRoundTrip, AStyleOverATagStylesItAndStaysWhole)
{
    // The exported page styles a tag's text with the spans around it: so do
    // its chips, and the span is written around the tag, blanks kept.
    const StyledCase cases[] = {
        {"*+a+ ~~a~~*", nullptr},
        {"~~__a__ +a+~~", "~~**a** +a+~~"},
        // A strike-through over a tag and a letter beside its "+" stays
        // whole: two pieces' "~~" would touch as one run of four.
        {"~~+a+~~a~~~~", "~~+a+&#97;~~"},
        {"~~&#97;+a+~~", nullptr},
        // So does any style of Quorvel Markup, one character each.
        {"*+x+*n**", "*+x+&#110;*", QuorvelMarkup},
        {"b*b**+x+**n**+**z***x)*b*", "b*b\\*\\*+x+&#110;\\+z*x)*b*", QuorvelMarkup},
        {"*x +a+ b*", nullptr},
        {"*+a,b+*", nullptr},
        // Chips styled otherwise are two tags, each inside its own styles.
        {"*+a+*+b+", nullptr},
        {"+a+*+b+*", nullptr},
        {"**+a+*+b+***", nullptr},
        // A "+" beside a letter would not end the tag: the style is cut there.
        {"***+a+*b**", "\\*\\*_+a+_*b*"},
        // A "*" in a tag's names would pair with a single "*" around the tag
        // (the strong run beside it does not, its length and the name's adding
        // up to three) and break the tag: the span takes "_".
        {"**+*+*", "\\*_+*+_"},
        {"_a*+*+_", "_a\\*+*+_"},
        // With "*" and "_" both in the names, one of them pairs with the
        // span's run whichever character it takes (the strong run beside it
        // kept the "*" apart, by the rule of three): the names' runs are
        // escaped.
        {"foo **+_*+*", "foo \\**+\\_\\*+*"},
        {"**+*_+* bar", "\\**+\\*\\_+* bar"},
        {"**+*+* and **+_*+*", "\\**+\\*+* and \\**+\\_\\*+*"},
        // No span around the tag: the names stay as they stand.
        {"foo __+_*+_", "foo \\_\\_+_*+\\_"},
        // A backtick alone in the names opens no code span there: the runs
        // after it still pair. Those in a span the names hold do not.
        {"**+`*+*", "\\*_+`*+_"},
        {"**+`*`+*", "\\**+`*`+*"},
        // Where the first choice fails for the names' runs, the one made with
        // them escaped starts from the spans as read: the next reading sees
        // the escapes and starts there, and makes the same choice.
        {"*************************+**+************\"***a****************a***********a*********+*********+*******",
         "***+\\*\\*+\"a***a***a*\\+*****\\+***"},
        {"*****a*****a*****************a_*a_*******************************a*************************************"
         "**********%*****.***&****************************a************************ *a*a***************a**********"
         "**********a*+*+*a*a*********",
         "***a***a***a_a_a*%*****.***&__a *a*a*aa\\*+\\*+*__***aa***"},
        // A "~~" in a tag's names would pair with the run of a strike-through
        // around or beside the tag: the names' runs of "~" are escaped. The
        // letter before the tag's "+" stays a reference, the escape written
        // inside the "+".
        {"a~~~~a~+~~+~~~", "a\\~~~a~+\\~\\~+~~"},
        {"x ~~a +b\\~\\~c+ d~~", nullptr},
        {"+~~~~a\na~~+~~+~~", "\\+~~a\n&#97;+\\~\\~+~~"},
        // The reference before the tag begins the strike-through's text: its
        // "&" after the "~~" leaves the run opening nothing after a letter,
        // and that letter is written as a reference too.
        {"a~~~~~a~~+a+~~~", "&#97;~~&#97;+a+~~"},
        // A single "~" strikes nothing, and a tag away from the strike-through
        // pairs with none of its runs: those names stay as they stand.
        {"x ~~a +b~c+ d~~", nullptr},
        {"a ~~b~~ +c~~d+", nullptr},
        // A tag's "+" beside a link is no letter: a span cut there goes
        // around the link, whose text written inside the brackets would be
        // another label.
        {"*+a+[ref]*\n\n[ref]:a", "_+a+_*[ref]*\n\n[ref]:a"},
        {"*[ref]+a+*\n\n[ref]:a", "_[ref]_*+a+*\n\n[ref]:a"},
        {"*+a+[x](y)*", "_+a+_*[x](y)*"},
        // Where a span closes at a "*" between the "+", there is no tag: an
        // emphasis nested in its own kind, or two spans of one kind side by
        // side, style the same characters as one span, and the "+" and the
        // runs inside it are written escaped so that they stay text.
        {"foo ***+_*+*", "foo \\**\\+\\_\\+*"},
        {"foo ***+_*+*", "foo \\**\\+\\_\\+*", QuorvelMarkup},
        {"foo *__+*_+_*", "foo *\\_\\_\\+\\+*\\*"},
        {"foo *__+*_+_*", "foo *\\_\\_\\+*_\\+_\\*", QuorvelMarkup},
        // Runs in a tag's names escaped so that they stay the names' text:
        // the spans' choice made again with letters written as references
        // keeps them escaped, as the next reading sees them.
        {"a*8*********a******a*******r*********a*a***a*a****Z +**_+***",
         "a*8*__a&#97;*raa*__&#97;*&#97;**Z +\\*\\*\\_+***"},
    };
    for (const StyledCase& c : cases)
        expectSettlesStyledAlike(c);
    // The same in Quorvel Markup, whose emphasis is "~" and strike-through "-".
    const ShapeCase quorvel[] = {
        {QuorvelMarkup, "~+a+ -a-~", nullptr},
        {QuorvelMarkup, "~x +a+ b~", nullptr},
        {QuorvelMarkup, "*+a+*+b+", nullptr},
        {QuorvelMarkup, "_+a+ b_", nullptr},
        // Quorvel Markup reads no escape in a tag's names: a style's own
        // character there would pair with the style's run around the tag
        // and break it. That style's text is written plain; the other
        // styles of the paragraph, and styles beside such tags, stay.
        {QuorvelMarkup, "**+a*b+*", "\\*+a*b+"},
        {QuorvelMarkup, "**x +a*b+ y**", "x +a*b+ y"},
        {QuorvelMarkup, "_u_ **+a*b+* and *c* ~e~", "_u_ \\*+a*b+ and *c* ~e~"},
        {QuorvelMarkup, "*x* +a*b+ *y*", nullptr},
        {QuorvelMarkup, "*x +a**b+ y*", nullptr},
        {QuorvelMarkup, "-x +a-b+ y-", nullptr},
        // Tags that style alone kept apart touch once it is written plain,
        // and join as touching tags do.
        {QuorvelMarkup, "**+*+**+*+++", "+**+\\+\\+"},
        {QuorvelMarkup, "**+*+**+*+", "+**+"},
        // The pieces another style cut once its underline is written plain
        // are one span again: their runs would stand side by side.
        {QuorvelMarkup, "*a __+_+ G_+a+ f* ", "*a \\_+_+ &#71;+a+ f* "},
        // Pieces an underline still written cut stay apart: the next writing
        // cuts them there again.
        {QuorvelMarkup, "*+A+_a_(*__+_+__", "*+A+*_*a*_*(*+_+"},
    };
    for (const ShapeCase& c : quorvel)
        expectSettles(c.markup, c.dialect, c.once, false);
}

TEST(MarkupRoundTrip, TouchingEmphasisMarkersSettleInOnePass)
{
    const ShapeCase cases[] = {
        // An emphasis closing where a strong span opens is written with "_".
        {Markdown, "_&_**a**", nullptr},
        {Markdown, "*a****a*a***", "_a**a**_**a**\\*", false},
        // A span opening or closing with another writes a run of three "*": a
        // run inside that opens and closes would pair with it. It takes "_".
        {Markdown, "***a**a****a***", "_**a**a**a**_", false},
        {Markdown, "__*a*____a____*a*__", "__*a*a*a*__", false},
        {Markdown, "___a__!____!___", "_**a**!**!**_", false},
        // Where "_" cannot open (after a letter) the span closes before that
        // run and opens again with it.
        {Markdown, "a***a**a****a***", nullptr},
        {Markdown, "a***a**a***a**", "a***a**a*__a__"},
        {Markdown, "*a**b**c*", nullptr},
        // A span inside closing between letters closes its own span: a shared
        // closing run after it needs no cut.
        {Markdown, "*a**b**c**d***e", nullptr},
        {Markdown, "b**b*b*b*a***", nullptr},
        {Markdown, "***a** b*", nullptr},
        // A strong span cut where an emphasis ends goes on around a letter
        // written as a reference, not inside it.
        {Markdown, "_a**a**___&#80;__", "_a**a**_**&#80;**"},
        {Markdown, "_a**a**___&#0;__", "_a**a**_**&#0;**"},
        // Spans over one range, written side by side in either order, take
        // one character together: they settle alike whichever comes first.
        {Markdown, "_\\_*_**_*_ _!_**_a__ _", "_\\_\\*_***\\** *!***_a_\\_ _"},
        // A strike-through or underline edge between letters goes outside the
        // style it splits, that style's markers between it and the letters.
        {QuorvelMarkup, "**a*-a-\\a*", "*a*-*a*-*\\a*"},
        {QuorvelMarkup, "*[-a-*a**", "*[*-*a*-*a*"},
        {QuorvelMarkup, "**a*-a-[*", "*a*-*a*-*[*"},
        {QuorvelMarkup, "-_a_-a--", "_-a-_-a-"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.dialect == Markdown && c.sane);
}

TEST(MarkupRoundTrip, AStyleOverABlankBetweenSpansItCrossesKeepsTheBlank)
{
    // A span crossing the spans on either side of a blank is written whole
    // and the spans it crosses are cut: cut at the blank, its pieces would
    // leave the blank out.
    const StyledCase cases[] = {
        {"*a*___a_ _a___*a*", "_a_***a* *a***_a_"},
        {"**a**___a__ __a___**a**", "__a__***a** **a***__a__"},
    };
    for (const StyledCase& c : cases)
        expectSettlesStyledAlike(c);
}

TEST(MarkupRoundTrip, LongParagraphsOfManyMarkersSettleAsTheirPiecesDo)
{
    // Many markers in one paragraph are ordered otherwise than a few: runs
    // that share a range (a style and an escape) and markers that meet at
    // one position must come out as they do in a short paragraph.
    const char* pieces[] = {"*a* **b** [c](d) \\* `e` ~~f~~ ***g*** h\\_", "**\\*a\\***[b](c)*d*"};
    for (const char* piece : pieces) {
        expectSettles(piece, Markdown, nullptr, true);
        std::string page = piece;
        for (int k = 0; k < 12; ++k)
            page += std::string(" ") + piece;
        expectSettles(page.c_str(), Markdown, nullptr, true);
    }
}

TEST(MarkupRoundTrip, LinksKeepTheirTargetsTextAndDefinitions)
{
    struct Case {
        const char* markup;
        const char* once; // nullptr: unchanged
        bool sameHtml = true;
    };
    const Case cases[] = {
        // An image inside a link's text stays an image, inline or by reference.
        {"[![moon](moon.jpg)](/uri)", nullptr},
        {"[![moon](moon.jpg)][ref]\n\n[ref]:/uri", nullptr},
        {"a [b ![c](d.png) e](/u) f", nullptr},
        // Emphasis inside a link's text stays.
        {"[a *b* **c**](/u)", nullptr},
        // Blanks that begin or end an address in angle brackets are the
        // address's: kept percent-encoded, as the page exports them.
        {"[a](< b>)", "[a](%20b)"},
        {"[a](<b c\t>)", "[a](<b c%09>)"},
        {"[a]\n\n[a]: < b>", "[a]\n\n[a]:%20b"},
        // A backslash before such blanks escaped nothing: it stays escaped,
        // lest it escape their code's "%".
        {"[a](<b\\ >)", "[a](b\\\\%20)"},
        {"[a](<b\\\\\\ >)", "[a](b\\\\\\\\%20)"},
        {"[a]\n\n[a]: <b\\ >", "[a]\n\n[a]:b\\\\%20"},
        // An image's address keeps them alike.
        {"![a](< b>)", "![a](%20b)"},
        {"![a](<b\\ >)", "![a](b\\\\%20)"},
        {"![a][r]\n\n[r]: < b c >", "![a](<%20b c%20>)\n\n[r]:< b c >"},
        // A blank and a backtick inside them keep the brackets: bare, the
        // blank would end the address and the line be text.
        {"[foo]:<a `>\n[foo]", "[foo]\n\n[foo]:<a `>"},
        // A link's text ending in a line break: the blanks after its tail
        // are no indentation of the next line.
        {"x [a\n](/u) y", nullptr},
        {"*[a\n](u) b*", nullptr},
        {"[a\n]( u ) \t b", "[a\n](u) \t b"},
        // Nor are those before the next line's end: the line is no blank one.
        {"[a\n]() \n a", "[a\n]() \na"},
        // Its line break stays at the page's end too.
        {"[a\n]()", nullptr},
        {"[a\n](u)  \n", "[a\n](u)"},
        {"- [a\n](u)", nullptr},
        {"> [a\n][r]\n\n[r]: /u", "> [a\n][r]\n\n[r]:/u"},
        // Code over part of a link's text stays code.
        {"[a `b` c](/u)", nullptr},
        {"[`b` c](/u)", nullptr},
        // So does code over all of it, with its backticks inside the brackets,
        // beside other code, emphasis and a link whose text is code too.
        {"[`b`](/u)", nullptr},
        {"[`b`][r]\n\n[r]: /u", "[`b`][r]\n\n[r]:/u"},
        {"**[`b`](/u)**", nullptr},
        {"x[`b`](/u)y", nullptr},
        {"`a`[`b`](/u)`c`", nullptr},
        {"[`a`](/u)[`b`](/v)", nullptr},
        {"[a `b`](/u)[`c` d](/v)", nullptr},
        // A link written short before another after blanks or a line end: the
        // reading would take the second's text as the first's label.
        {"[foo][]\n[foo]\n\n[foo]: /u", "[foo][]\n[foo]\n\n[foo]:/u"},
        {"[foo][] \t[foo]\n\n[foo]: /u", "[foo][] \t[foo]\n\n[foo]:/u"},
        {"> [foo][]\n> [foo]\n\n[foo]: /u", "> [foo][]\n> [foo]\n\n[foo]:/u"},
        {"[foo][]  \n*[foo]*\n\n[foo]: /u", "[foo]  \n*[foo]*\n\n[foo]:/u"},
        // Brackets right after a link written with "[]" are a link's text
        // again: a "[]" after them and a blank stays text.
        {"[foo][][foo][] []\n\n[foo]: /u", "[foo][][foo] \\[]\n\n[foo]:/u"},
        // Emphasis over a link that another link follows stays outside it:
        // the brackets stand between it and the letters. Inside, the short
        // link would need "[]", which takes the emphasis as its label.
        {"*[ref]*[ref]\n\n[ref]: /uri", "*[ref]*[ref]\n\n[ref]:/uri"},
        {"[ref]*[ref]*\n\n[ref]: /uri", "[ref]*[ref]*\n\n[ref]:/uri"},
        {"*[a](/u)*[b](/v)", nullptr},
        // After a link written with its label, "[]" and a label on the next
        // line are a link with no text: the pair is not escaped as text.
        {"[foo]\n[foo]\n[]\n[foo]\n\n[foo]: /u", "[foo][foo]\n[]\n[foo]\n\n[foo]:/u"},
        {"[foo]\n[foo]\n[]\n[foo]\n[foo]\n[foo]\n\n[foo]: /u", "[foo][foo]\n[]\n[foo]\n[foo][foo]\n\n[foo]:/u"},
        // The first definition of a label is the one the link takes: it stays first.
        {"[foo]\n\n[foo]: /url1\n[foo]: /url2", "[foo]\n\n[foo]:/url1\n[foo]:/url2"},
        // Also when blank lines and footnote definitions stand between the kept one and the end.
        {"[foo]\n\n[foo]:a\n[^n]\n\n[foo]:b\n[^n]:c", "[foo]\n\n[^1]\n\n[foo]:a\n[foo]:b\n\n[^1]:c"},
        // And when a kept footnote's body runs on to a line of its own before the repeat.
        {"[ref]\n\n[ref]:a\n[ref]:g\n[^]:a\na", "[ref]\n\n[ref]:a\n[^]:a\na\n[ref]:g"},
        {"[ref]\n\n[^1]:n\nb\n[ref]:a\n[ref]:g", "[ref]\n\n[ref]:a\n[^1]:n\nb\n[ref]:g"},
        // A body line like a definition with a bracket in its label is body text.
        {"[ref]\n\n[ref]:o\n[ref]:p\n[^]:\\\n[[]:\nd", "[ref]\n\n[ref]:o\n[^]:\\\n    [[]:\nd\n[ref]:p"},
        // And when a kept definition's title runs on to lines of its own.
        {"[a]\n\n[a]: /u\n\n[a]: /v \"\nt \"", "[a]\n\n[a]:/u\n[a]:/v \"\nt \""},
        {"[a]\n\n[a]: /u\n\n[a]: <v> (\nt\n)\n[b]: /w 'x\ny'", "[a]\n\n[a]:/u\n[a]:<v> (\nt\n)\n[b]:/w 'x\ny'"},
        // Its own lines are the title's, one that looks like a definition too.
        {"[bar]\n\n[bar]:a\n[bar]:a \"\n[a]:\"", "[bar]\n\n[bar]:a\n[bar]:a \"\n[a]:\""},
        {"[a]\n\n[a]:u\n[^1]:f\n[a]:v '\n[a]:w\n'", "[a]\n\n[^1]:f\n[a]:u\n[a]:v '\n[a]:w\n'"},
        // A title that never closes makes no definition: its line is text, a
        // heading's too, and the definition the link uses stays below it.
        {"[foo]:a\n\n[foo]:a \"\n=", "\n[foo]:a \"\n===\n\n[foo]:a"},
        {"[foo]\n\n[foo]:a\n[foo]:b \"\nc", "[foo]\n\n[foo]:b \"\nc\n\n[foo]:a"},
        // A title's further line of "=" or "-" alone, written on after the
        // definition's line, would underline it: its mark is escaped.
        {"[x]\n\n[x]:a\n'\n=\n'", "[x]\n\n[x]:a \"\n\\=\n\""},
        {"[a]:a\n'\n=\n'", "\n\n[a]:a '\n\\=\n'"},
        {"[a]:a\n'\n--\n'", "\n\n[a]:a '\n\\--\n'"},
        // Such a line in a code span after a definition's line: the line
        // break before it is written as the blank the span shows.
        {"[foo]: /url\n==foo.bar.`\n===\n[fbaz>`\n=\n[foo]\n;", "==foo.bar.` ===\n[fbaz>`\n\\=\n[foo]\n;\n\n[foo]:/url"},
        {"[a]: /u\nb `c\r\n  --\nd`", "b `c --\nd`\n\n[a]:/u"},
        // A footnote whose body follows another's body is in the group too.
        {"[f]\n\n[f]:a\n[^]:a\na\n[f]:x\n[^]:a\na", "[f]\n\n[f]:a\n[^]:a\na\n[^]:a\na\n[f]:x"},
        {"[f]\n\n[f]:a\n[^1]:b\nc\n[^2]:d\ne\n[f]:x", "[f]\n\n[f]:a\n[^1]:b\nc\n[^2]:d\ne\n[f]:x"},
        // A footnote's body that is one paragraph in a quote writes its later
        // lines lazily: with their markers they would open a quote of the
        // page's own. Lines that could open a block inside keep theirs.
        {"[^2]\n\n[a]:a\n[^2]:>a\na", "[^1]\n\n[a]:a\n\n[^1]:> a\na"},
        {"[^1]\n\n[^1]: > > a\nb\nc", "[^1]\n\n[^1]:> > a\nb\nc"},
        {"[^1]\n\n[^1]: > a\nb\n> # c", "[^1]\n\n> # c\n\n[^1]:> a\nb"},
        // A "<" heading the first line is text in its quote, where no HTML block begins.
        {"[^2]\n\n[a]:a\n[^2]:><\na", "[^1]\n\n[a]:a\n\n[^1]:> <\na"},
        {"[^1]\n\n[^1]:> <div>\na", nullptr},
        // Body lines after a link's definition are a paragraph's text: the repeat below is too.
        {"[f]\n\n[f]:a\n\nx\n[g]:b\nc\n[f]:x", "[f]\n\n\nx\n[g]:b\nc\n[f]:x\n\n[f]:a"},
        // A label alone on its line takes the line below as its destination:
        // where no destination and title read there, the two lines are a
        // paragraph's text, and nothing goes between them.
        {"[foo]:a\n[a]:\n[foo]: a", "[a]:\n[foo]: a\n\n[foo]:a"},
        {"x\n\n[a]:\n[b]: a\n\n[b]:c", nullptr},
        // So are lines that only look like definitions (no destination reads
        // on them) beginning a paragraph: the link's goes after them.
        {"[foo]: /v\n[bar]:<\n[foo]:<\n\n[foo]: /u", "[bar]:<\n[foo]:<\n\n[foo]:/v\n[foo]:/u"},
        // A line like a footnote inside a paragraph is its text: nothing goes before it.
        {"[ref]\n\nx\n[^1]: y\nz\n[ref]:u\n\n[ref]:v", nullptr},
        // A page whose last line ends in a form feed or vertical tab (text to
        // the markup, no line end): the definitions still go after a blank line.
        {"[foo]\n\n[foo]: /u\nr\f\n", "[foo]\n\nr\f\n\n[foo]:/u"},
        {"[foo]\n\nr\v\n\n[foo]: /u", "[foo]\n\nr\v\n\n[foo]:/u"},
        {"[^1]\n\nr\f\n\n[^1]: x", "[^1]\n\nr\f\n\n[^1]: x"},
        // Repeated and unused definitions are kept in one order that the next pass keeps.
        // (The used footnote takes a number the kept repeat does not hold,
        // and goes above the repeat, which is numbered on the page written.)
        {"[^1]\n\n[^1]: A\n[^1]: B\n[^a]: C", "[^2]\n\n[^2]: A\n[^1]: B\n[^a]: C"},
        {"[^1]\n\n[^1]: A\n[^1]: B", "[^2]\n\n[^2]: A\n[^1]: B"},
        // The export numbers footnotes by where their definitions stand,
        // unused ones too: a used one goes back among the kept ones where it stood.
        {"[^1]\n\n[^1]:\n[^]:", nullptr},
        {"[^1]\n\n[^1]: one\n[^2]: two", nullptr},
        {"[^1]\n\n[^2]: two\n[^1]: one", "[^1]\n\n[^2]: two\n\n[^1]: one"},
        {"a[^x] b[^y]\n\n[^x]: X\n[^u]: U\n[^y]: Y\n[^v]: V", "a[^1] b[^2]\n\n[^1]: X\n[^u]: U\n[^2]: Y\n[^v]: V"},
        {"[^1] [^2]\n\n[^1]: A\n[^b]: B\n[^b]: B2\n[^2]: C\n[^c]: D", nullptr},
        {"[^1]\n\n[^1]: one\nmore\n[^2]: two\nlines\n\n[l]: /l", "[^1]\n\n[^1]: one\nmore\n[^2]: two\nlines\n[l]:/l"},
        {"[x]\n\n[foo]: /1\n[foo]: /3\n[x]: /x\n[bar]: /b", "[x]\n\n[bar]:/b\n[foo]:/1\n[foo]:/3\n\n[x]:/x"},
        // A label that writing the text back would spell otherwise keeps its own spelling.
        {"[bar\\\\]\n\n[bar\\\\]: /uri", "[bar\\\\][bar\\\\]\n\n[bar\\\\]:/uri"},
        {"[a*b]\n\n[a*b]: /u", "[a\\*b][a*b]\n\n[a*b]:/u"},
        // Text in brackets that a label defined with escapes would match once
        // its own escapes are written, those it kept from the page included
        // (its escaped "]" is no bracket there): its "[" is escaped.
        {"[a\\*b]: u\n\n[a*b]", "\n\\[a\\*b]\n\n[a\\*b]:u"},
        {"[a\\*b\\]]: u\n\n[a*b\\]]", "\n\\[a\\*b\\]]\n\n[a\\*b\\]]:u"},
        {"[a\\*b]: u\n\n[a*b]: v\n\n[a*b]", "\n\n[a\\*b][a*b]\n\n[a\\*b]:u\n\n[a*b]:v"},
        // A label holding emphasis: the text shows it, the label keeps it.
        {"[*foo* bar][]\n\n[*foo* bar]: /url \"title\"", "[*foo* bar][*foo* bar]\n\n[*foo* bar]:/url \"title\""},
        {"[[*foo* bar]]\n\n[*foo* bar]: /url", "[[*foo* bar][*foo* bar]]\n\n[*foo* bar]:/url"},
        // A no-break space ending a destination is the destination's: the
        // definition stays one, and so do the definitions after it.
        {"[foo]\n\n[foo]: /u\u00a0", "[foo]\n\n[foo]:/u%C2%A0"},
        {"[foo]: /u\u00a0\n[foo]: /v\n\n[foo]: /w", "\n\n[foo]:/u\u00a0\n[foo]:/v\n[foo]:/w"},
        // A line of a no-break space or vertical tab is a paragraph's text: a
        // definition's line under it is more of that text, and the one the
        // link takes goes nowhere near it.
        {"[foo]: /u\n\u00a0\n[foo]: /v\n\n[foo]: /w", "\u00a0\n[foo]: /v\n\n[foo]:/u\n[foo]:/w"},
        {"[foo]: /u\n\v\n[foo]: /v", "\v\n[foo]: /v\n\n[foo]:/u"},
        // A label of a no-break space alone is a label: its definition stays one.
        {"[\u00a0]: /u\n\n[\u00a0]", "\n[\u00a0]\n\n[\u00a0]:/u"},
        // Labels that match as labels name one definition, written once.
        {"[Foo] and [foo]\n\n[foo]: /url", "[Foo] and [foo]\n\n[Foo]:/url"},
        // An image by reference is written inline: a ")" in its title is escaped,
        // else it would end the image there and its title follow as text.
        {"![a][r]\n\n[r]: u \"a)\"", "![a](u \"a\\)\")\n\n[r]:u \"a)\""},
        {"![a][r]\n\n[r]: u \"a\\)\"", "![a](u \"a\\)\")\n\n[r]:u \"a\\)\""},
        // An unpaired "(" is escaped too, in the title and in the destination:
        // the link's ")" is found by nesting.
        {"![a][r]\n\n[r]: u \"t(a\"", "![a](u \"t\\(a\")\n\n[r]:u \"t(a\""},
        {"![a][r]\n\n[r]: <u(v>", "![a](<u\\(v>)\n\n[r]:<u(v>"},
        {"![a][r]\n\n[r]: <u)v(w>", "![a](<u\\)v\\(w>)\n\n[r]:<u)v(w>"},
        {"![a][r]\n\n[r]: <u(v) w>", "![a](<u(v) w>)\n\n[r]:<u(v) w>"},
        // A destination's last backslash is written escaped: else it escapes the ")" after it.
        {"![a][r]\n\n[r]: \\", "![a](\\\\)\n\n[r]:\\"},
        // A line break in its title is written as a reference: raw, it would
        // end a heading there, and a paragraph would read a carriage return
        // back as a line feed. A backslash before it, which would escape the
        // reference's "&", is written escaped.
        {"# ![a][r]\n\n[r]: b \"c\rd\"", "# ![a](b \"c&#13;d\")\n\n[r]:b \"c\rd\""},
        {"![a][r]\n\n[r]: b \"c\rd\"", "![a](b \"c&#13;d\")\n\n[r]:b \"c\rd\""},
        {"# ![*][r]\n[R]:g \"\n\"", "# ![*](g \"&#10;\")\n\n[r]:g \"\n\""},
        {"# ![a][r]\n\n[r]: b 'c\"\r\nd'", "# ![a](b 'c\"&#13;&#10;d')\n\n[r]:b 'c\"\r\nd'"},
        {"# ![a][r]\n\n[r]: b \"c\\\nd\"", "# ![a](b \"c\\\\&#10;d\")\n\n[r]:b \"c\\\nd\""},
        {"# ![a][r]\n\n[r]: b \"c\\\\\nd\"", "# ![a](b \"c\\\\&#10;d\")\n\n[r]:b \"c\\\\\nd\""},
        {"![a][r]\n\n[r]: b \"c\nd\"", "![a](b \"c&#10;d\")\n\n[r]:b \"c\nd\""},
        {"- a ![b][r]\n\n[r]: c \"d\ne\"", "- a ![b](c \"d&#10;e\")\n\n[r]:c \"d\ne\""},
        // A definition's title keeps its line ends: a line of it that would
        // open an item, a quote, a fence or a heading, once its blanks go, has
        // that mark escaped, lest the definition end there.
        {"[foo]: <bar>(b\n      - boo\naz)\n\n[foo]", "\n[foo]\n\n[foo]:bar \"b\n\\- boo\naz\""},
        {"[a]\n\n[a]: /u 'x\n    12) y\n    > z\n    ~~~\n    ## w\n    + v'",
         "[a]\n\n[a]:/u \"x\n12\\) y\n\\> z\n\\~~~\n\\## w\n\\+ v\""},
        // The blanks that begin a line a link's title goes on to are no part
        // of it: the page's HTML drops them, and so does the written reference.
        // Those after a reference the page wrote stay.
        {"[l](/u \"a\n   b\")", "[l](/u \"a&#10;b\")"},
        {"> [l](/u 'a\n> \t b')", "> [l](/u \"a&#10;b\")"},
        {"[l](/u \"a&#10; b\")", nullptr},
        {"![a][r]\n\n[r]: u\\\\\\", "![a](u\\\\\\\\)\n\n[r]:u\\\\\\"},
        {"[a]\n\n[a]: \\", "[a]\n\n[a]:\\\\"},
        // So does a label's, once the blanks after it are collapsed away: a
        // blank keeps it off the "]" of an unused definition or footnote.
        {"[bar\\ar_\n\\\t]: /uri", "\n\n[bar\\ar_ \\ ]:/uri"},
        {"[^b\\\t]: /u", "\n\n[^b\\ ]: /u"},
        {"[b\\\\\t]: /u", "\n\n[b\\\\]:/u"},
        // A link after text's "](" writes a blank after its "(": "[b](u)"
        // there would end a balanced destination of a link the text opens.
        {"[a]([a]( ))", nullptr},
        {"[a]( [b]( ))", nullptr},
        {"[a](()[a]( ))", nullptr},
        {"[a](()[a]( a))", nullptr},
        {"[a](x [b](u) [c](v))", nullptr},
        {"[a]([b](  ))", "[a]([b]( ))"},
        {"x ( [b]( ) )", "x ( [b]() )"},
        // A ")" of the text that closes the destination first leaves none to
        // keep apart; an escaped one closes nothing.
        {"\\[a](b)[c](u)", nullptr},
        {"[t](b\\)[c]( u))", nullptr},
        // A link written after text's quote that would begin a title of the
        // text's link: the page's title ended inside the link's tail, which
        // is written anew (an empty title left out, another in other quotes).
        // The quote is escaped, or the text would read as a link around it.
        {"[k](l '[k](l '')')", "[k](l \\'[k](l)')", false},
        {"[k](l '[k](l 'x')')", "[k](l \\'[k](l \"x\")')"},
        // (The image in the tail escapes the text's "[" too.)
        {"[k](l \"![k](l \"\")\")", "\\[k](l \\\"![k](l)\")", false},
        {"[k](<l m> '[k](l '')')", "[k](<l m> \\'[k](l)')", false},
        {"[k](l\n'a\nb[k](l '')')", "[k](l\n\\'a\nb[k]( l)')", false},
        // Blanks may stand before the destination too.
        {"[a]( a '[a](a '')')", "[a]( a \\'[a](a)')", false},
        {"[a](\n <a b> '[a](a '')')", "[a](\n<a b> \\'[a](a)')", false},
        // A title of both quotes and a ")" is written in double quotes, those
        // inside escaped: one escaped already keeps its one backslash.
        {"[a](a '\\'\\)\"')", "[a](a \"\\'\\)\\\"\")"},
        {"[a](a \"\\'\\)\\\"\")", nullptr},
        // A "<" opening a destination in angle brackets may hold blanks, and a
        // blank after the link's "(" keeps nothing apart: the "]" before it
        // is escaped. (An escaped "(" would let a ")" close a destination
        // opened before it; an escaped "<" would begin a bare destination
        // that a ")" closes.) The "[" it closed would then pair with a later
        // "]": every "[" of the text outside links is escaped.
        {"[k](<[k](<>)>)", "\\[k\\](<[k]()>)"},
        {"[k]( <a [k](<>) b>)", "\\[k\\]( <a [k]() b>)"},
        {"[a](<)[a]()>)", "\\[a\\](<)[a]()>)"},
        {"[a](](<)[a]()>()", "\\[a](\\](<)[a]( )>()"},
        // A definition's label over two lines is written without the blanks
        // its reading drops at the second line's start.
        {">[foo\n *bar*]\n\n[foo *bar*]:a", "> [foo\n> *bar*][foo\n> *bar*]\n\n[foo\n*bar*]:a"},
        {"![[[]]](<[[o]()](>]()", "!\\[\\[\\[]]\\](<\\[[o]()](>]()"},
        {"[[]](<]([)]()(>)", "\\[\\[]\\](<]([)]( )(>)"},
        // With no ")" after its ">" it opens no link.
        {"[a](<)[a]()>", nullptr},
        // Nor with a line break before its ">": the "(" escaped would end a
        // bare destination of a link the text opens before it.
        {"[o [bar](/ua](<b)c\n[a](xb)c>\n[a](<b>c)", "[o [bar](/ua](<b)c\n[a]( xb)c>\n[a](<b>c)"},
        {"x](<b\n[a](u)>)", "x](<b\n[a]( u)>)"},
        // A marker in the text's "](" tail kept it from reading as a link:
        // nested emphasis of one kind is written as one, and the "[" escaped.
        {"**foo [bar](* l7)**", "*foo \\[bar]( l7)*\\*", false},
        {"**foo [bar](* <l 7> 'x')**", "*foo \\[bar]( <l 7> 'x')*\\*", false},
        {"**foo [bar](* l7 \"x)**", "*foo [bar]( l7 \"x)*\\*", false},
        // Not inside a bare destination another "](" opens: escaped, the
        // "(" would balance that one's parentheses and close a link.
        {"[a](([](<)>)", nullptr},
        {"[a](([](<x>)", nullptr},
        // A "](" before a link with no blank between them could run its
        // destination on to the link's own "(...)": a blank after that "("
        // keeps them apart. A blank or line end in the link's text ends such a
        // destination already, and the link is written as it was.
        {"[b](u[xy](/v)", "[b](u[xy]( /v)"},
        {"[b](u[x y](/v)", nullptr},
        {"[b](u[\nx)](/v)", nullptr},
        // A tail that reads as no destination keeps its brackets as text, and
        // the image's "[" closes none: written as it was, the "*" escaped in
        // it or not.
        {"![foo [bar](/ur[foo baz*\t\nxl)](/url2)", "\\![foo [bar](/ur[foo baz\\*\t\nxl)](/url2)"},
        {"![foo [bar](/ur[foo baz\\*\t\nxl)](/url2)", "\\![foo [bar](/ur[foo baz\\*\t\nxl)](/url2)"},
        // A link an image left open holds keeps the entities of its tail.
        {"![b[a](u&amp;)", "\\![b[a](u&amp;)"},
        {"x ![b [a](<u&amp;> \"&amp;\") [c&amp;]", "x \\![b [a](u&amp; \"&amp;\") [c&amp;]"},
        // A bracket the page escaped closes none: the "[" before it stays
        // open, and the brackets after it are written as they read.
        {"[\\][a][] [^1](t)", nullptr},
        // A title closed before the link, or never, holds none of it.
        {"[k](l 'x'y [k](l 'z')", "[k](l 'x'y [k](l \"z\")"},
        {"[k](l 'x [k](l 'z')", "[k](l 'x [k](l \"z\")"},
    };
    for (const Case& c : cases)
        expectSettles(c.markup, Markdown, c.once, c.sameHtml);
    // The text's "](" found behind runs of letters of every length around
    // the four or eight characters the walk back passes at once, other
    // characters that sort near "(" (or far above it) among them. A link
    // before the text's first "](" needs no blank; one right after it does.
    for (const char* between : {"", "x", "xy", "xyz", "wxyz", "vwxyz", "uvwxyzuvw", "x!y\"z#", "a'b&c%d$e", "tuvwxyz",
                                "stuvwxyz", "rstuvwxyz", "jklmnopqrstuvwx", "ijklmnopqrstuvwx", "hijklmnopqrstuvwx",
                                "abcdefg,", "abcdefgh,-.", "abcdefg'hijklmn", "\xEF\xBC\x88\xE4\xB8\xAD\xEF\xBC\x89xyz"}) {
        for (const char* before : {"", "[c](v) ", "[c](v)"}) {
            const std::string page = before + std::string("[a](") + between + "[b]( ))";
            expectSettles(page.c_str(), Markdown, nullptr, true);
        }
    }
}

TEST(MarkupRoundTrip, AReferenceWrittenWithMarkupInItsTextKeepsItsLabel)
{
    // A style over a reference's whole text that the writing puts inside
    // its brackets (outside, its closing run would stand before the
    // underline's and read otherwise) would make the text another label:
    // the label is written after it (the emphasis is the link's now).
    // Outside, the short form stays.
    const ShapeCase cases[] = {
        {QuorvelMarkup, "~~[ref]~~_z_\n\n[ref]:u", "[~ref~][ref]_z_\n\n[ref]:u", false},
        {QuorvelMarkup, "~[ref]~\n\n[ref]:u", nullptr},
        {Markdown, "*[ref]*\n\n[ref]:u", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, AStyleEndingInALinksBlankKeepsItsText)
{
    // A style over link text that ends with a blank (the image after it,
    // in the text of an image left open, is not styled) is written with the
    // blank after its closing run, still the link's text: before it, the
    // run would close nothing and its characters would be text.
    const ShapeCase cases[] = {
        {Markdown, "![[*n ![](x)*]()", "\\![[*n* ![](x)]()", false},
        {QuorvelMarkup, "![[~n ![](x)~]()", "![[~n~ ![](x)]()", false},
        {QuorvelMarkup, "![[~[[![i]()\n]]~]()", "![[~[[~![i]()\n~]]~]()", false},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, ReferencesToLineBreaksStayReferences)
{
    struct Case {
        const char* markup;
        const char* quorvel; // once in Quorvel Markup; nullptr: unchanged
    };
    // Written as the character, the line breaks would end the paragraph.
    const Case cases[] = {
        {"foo&#10;&#10;bar", nullptr},
        {"a&#xA;- b", "a&#xA;\\- b"}, // an escape more, the same text
        {"x&#13;&#10;\n\ny", nullptr},
        // First in an item: the marker keeps its blank before it.
        {"- &#10;a", nullptr},
        {"1. &#10;a", "# &#10;a"},
        // In a paragraph of several lines inside a container, the line after
        // the reference takes no indentation or marker of the container.
        {"- a\n  b&#10;c", nullptr},
        {"- a&#10;b\n  c", nullptr},
        {"- a\n  - b\n    c&#10;d", nullptr},
        {"1. a\n   b&#13;&#10;c", "# a\n  b&#13;&#10;c"},
        {"> a\n> b&#10;c", nullptr},
        {"> - a\n>   b&#10;c", nullptr},
        {"> a\n> &#10;b", nullptr},
        {"> a&#10;\n> b", nullptr},
        // Alone on its line, the reference is no blank line.
        {"> &#10;\n> a", nullptr},
        {"&#10;\na", nullptr},
        {"- &#10;\n  a", nullptr},
        // In a heading it is the heading's text, whatever line break it is.
        {"# a&#10;b", nullptr},
        {"# a&#11;&o\nc", "# a&#11;&o\n  c"},
        {"## a&#12;b", nullptr},
        {"# a&#13;&#10;b", nullptr},
        {"# a&#x2028;b", nullptr},
        // Ending the page, it is no trailing line break.
        {"> a\n> &#10;", nullptr},
        {"> &#10;", nullptr},
        {"a&#10;", nullptr},
    };
    for (const Case& c : cases) {
        expectSettles(c.markup, Markdown, nullptr, true);
        expectSettles(c.markup, QuorvelMarkup, c.quorvel, true);
    }
}

TEST(MarkupRoundTrip, CodeAfterAListStaysOutOfTheList)
{
    // The list's markers are written narrower than they were read: code after
    // the list written with its indentation would join the last item.
    const ShapeCase cases[] = {
        {Markdown, "1. a\n\n  2. b\n\n    3. c\n", "1. a\n\n2. b\n\n```\n3. c\n```"},
        {Markdown, " -    one\n\n     two\n", "- one\n\n```\n two\n```"},
        {Markdown, "   - foo\n\n\tbbbbb\n", "- foo\n\n```\nbbbbb\n```"},
        // The fence's line ends as the code's lines do: a page of CR line ends gets no LF.
        {Markdown, "3.\r\r\r    a\r\rx", "3.\r\r\r```\ra\r```\r\rx"},
        {Markdown, "1.   a\r\n\r\n    b\r\n\r\nx", "1. a\r\n\r\n```\r\nb\r\n```\r\n\r\nx"},
        // Lines after the code, blank lines inside it and backticks in it.
        {Markdown, "1.   a\n\n    x\n\n      y\nz", "1. a\n\n```\nx\n\n  y\n```\nz"},
        {Markdown, "1.   a\n\n    ```\n    b\n", "1. a\n\n````\n```\nb\n````"},
        // In a quote the fence stands behind the quote's markers.
        {Markdown, "> 1.   a\n>\n>     code\n", "> 1. a\n>\n> ```\n> code\n> ```"},
        // A blank line inside the fence keeps the containers' indentation
        // whole, as one of a fenced block does.
        {Markdown, "> 1.   a\n>\n>     x\n>\n>     y\n", "> 1. a\n>\n> ```\n> x\n> \n> y\n> ```"},
        // (The export ends a fenced block inside an item with a line end.)
        {Markdown, "*\n   *\t*\n      a\n\n      a", "*\n  * *\n  ```\n  a\n  \n  a\n  ```", false},
        // An indented fence goes to the margin; its lines lose what its indentation took.
        {Markdown, "*  a\n  ```\nx\n```\n", "* a\n```\nx\n```"},
        {Markdown, "*  a\n  ```\n   x\n  y\n z\n  ```\n\nafter\n", "* a\n```\n x\ny\nz\n```\n\nafter"},
        {Markdown, "*   a\n\n  ```\n  x\n  ```\n", "* a\n\n```\nx\n```"},
        // A tab stops at the column its place in the line gives it, which the
        // move would change: the line's tabs are written as the spaces they were.
        {Markdown, "*   a\n   ```\n   \tx\n   ```", "* a\n```\n x\n```"},
        {Markdown, "*  a\n  ```\n\tx\n  ```", "* a\n```\n  x\n```"},
        {Markdown, "*   a\n   ```\n   a\tb\n\t\n   ```", "* a\n```\na    b\n \n```"},
        {Markdown, "1.  a\n\n   ```\n   \tx\n", "1. a\n\n```\n x\n"},
        // A code line four blanks deep, three once the fence is at the margin,
        // would close it: the fence grows longer than the line's run.
        {Markdown, "1.\n ```\n    ```\n`", "1.\n````\n   ```\n`"},
        {Markdown, "*  a\n  ```\n     ```\nx\n  ```\n", "* a\n````\n   ```\nx\n````"},
        // Blank lines after the fenced code are written empty, as anywhere else.
        {Markdown, "   *\n    a\n \na", "*\n```\na\n```\n\na"},
        // A vertical tab or form feed is code, not a blank line.
        {Markdown, "10.  foo\n\n    \v", "10. foo\n\n```\n\v\n```"},
        {Markdown, "10.  foo\n\n    \f\n    \n", "10. foo\n\n```\n\f\n```"},
        {Markdown, "  10.  foo\n\n      \v   \r b", "10. foo\n\n```\r  \v   \r```\r b"},
        // Code inside an item, and code after a paragraph, keep their indentation.
        {Markdown, "- a\n\n      code", nullptr},
        {Markdown, "-     a\n      \n      b", "-     a\n\n      b"},
        {Markdown, "> * a\n>   ```\n>   x\n>   ```", nullptr},
        {Markdown, "a\n\n    code", nullptr},
        // A blank line inside the code keeps the blanks past the code's
        // indentation, its text; those after the code's last line are none.
        {Markdown, "- a\n\n      code\n        \n      more", nullptr},
        {Markdown, "1. a\n\n       code\n          \n       more", nullptr},
        {Markdown, ">     code\n>       \n>     more", nullptr},
        {Markdown, "- > a\n  >\n  >     code\n  >       \n  >     more", nullptr},
        {Markdown, "- a\n\n      code\n        \n- b", "- a\n\n      code\n\n- b"},
        // Blanks that mix a tab with spaces count by columns, a tab to the
        // next multiple of four: the part of a tab past the containers' and
        // the code's indentation is the code's text, written as spaces.
        {Markdown, "- a\n\n      code\n  \t    \n      more", "- a\n\n      code\n        \n      more"},
        {Markdown, "1. a\n\n       code\n   \t     \n       more", "1. a\n\n       code\n         \n       more"},
        {Markdown, "- a\n  - b\n\n        code\n  \t\t  \n        more",
         "- a\n  - b\n\n        code\n          \n        more"},
        {Markdown, "-     code\n\t\t\n      more", "-     code\n        \n      more"},
        {Markdown, "- a\n\n\t  code\n  \t    \n\t  more", "- a\n\n      code\n        \n      more"},
        {Markdown, ">     code\n>\t     \n>     more", ">     code\n>        \n>     more"},
        {Markdown, "- > a\n  >\n  >     code\n  >\t      \n  >     more",
         "- > a\n  >\n  >     code\n  >       \n  >     more"},
        {Markdown, "> - a\n>\n>       code\n>\t\t    \n>       more",
         "> - a\n>\n>       code\n>           \n>       more"},
        {Markdown, "- a\n\n      code\n  \t    \n- b", "- a\n\n      code\n\n- b"},
        // A quote's blank line stays in the task open inside it, as in an
        // item: written without its blanks it ends neither the code nor the task.
        {Markdown, "> - [ ]\n>       z\n>     \n>       more", "> - [ ]\n>       z\n>\n>       more"},
        {Markdown, "> - [ ]\n>       z\n>\n>       more", nullptr},
        {Markdown, "> - a\n>   - [ ]\n>         z\n>\n>         more", nullptr},
        // Inside an item, the blank lines of indented code written as a fence
        // are written behind the item's indentation, as the fence's own are.
        {Markdown, "*\n   *\t*\n      a\n\n      a", "*\n  * *\n  ```\n  a\n  \n  a\n  ```", false},
        // A blank code line two blanks deeper than the code keeps those two.
        {Markdown, "*\n   *\t*\n      a\n        \n      a\n\n\nb", "*\n  * *\n  ```\n  a\n    \n  a\n  ```\n\n\nb"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, UnderlinesStayUnderlinesAndItemsStayItems)
{
    // The underline is the heading's own, also when a blank such as a form
    // feed stands before the text: escaped, it would make a paragraph.
    const ShapeCase cases[] = {
        {Markdown, "a\n-", "a\n---\n"},
        {Markdown, "\fa\n-", "\fa\n---\n"},
        {Markdown, "\fa\n=\n\nb", "\fa\n===\n\nb"},
        // And when the text is a code span of blanks alone.
        {Markdown, "` `\n-", "` `\n---\n"},
        {Markdown, "``` ```\n=", "` `\n===\n"},
        // An empty item under a paragraph is kept apart by a blank line, lest it
        // underline the paragraph; after a line ended by CR alone too.
        {Markdown, "a\na\r-", "a\na\r\r-"},
        // So is a blank line after an empty item's line ended by CR alone: a
        // LF would join that CR, and the list would lose its blank line.
        {Markdown, "- foo\n-  \r \n- bar", "- foo\n-\r\r- bar"},
        // Inside an item a blank line before a divider of "-" under the item's
        // text would make the list loose: the divider takes "*" instead.
        {Markdown, "- B\nar\n  ---\n  baz", "- B\n  ar\n  ***\n  baz"},
        {Markdown, "- [ ] B\n  ar\n  ---", "- [ ] B\n  ar\n  ***"},
        // Inside an item, where a blank line would make the item loose, the
        // nested list's "-" become "*" (an item left empty by a definition
        // moved to the page's end).
        {Markdown, "- a\n  - [^]:", "- a\n  *\n\n[^]:"},
        {Markdown, "- a\n  - [1]: /x\n  - b", "- a\n  *\n  * b\n\n[1]:/x"},
        {Markdown, "- [ ] a\n  - [^]:", "- [ ] a\n  *\n\n[^]:"},
        // A divider after a list goes to the margin: indented as it was read it
        // would reach the narrower marker's content column, join the last item
        // and underline its text.
        {Markdown, " - a\n  ---", "- a\n---"},
        {Markdown, " - a\n  ***", "- a\n***"},
        {Markdown, " -\n  ---\n a", "-\n---\n a"},
        {Markdown, "> - a\n>  ---", "> - a\n> ---"},
        {Markdown, "- a\n\n  ---", nullptr},
        // An item's text of its marker's character alone would read with the
        // marker as a divider: the first is escaped.
        {Markdown, "- [a]:a\n--\n[a]:a", "- \\--\n  [a]:a\n\n[a]:a"},
        {Markdown, "- \\--", nullptr},
        // Dashes strike text through in Quorvel Markup: those after the
        // escaped one are escaped with it, as the next pass writes them.
        {QuorvelMarkup, "- [r]:l\n--", "- \\-\\-\n\n[r]:l"},
        {QuorvelMarkup, "- \\--", "- \\-\\-"},
        {Markdown, "* \\* *\n* b", nullptr},
        {Markdown, "* * [a]:a\n**\n__", "* * \\*\\*\n    __\n\n[a]:a"},
        {Markdown, "- * [a]:a\n**\n[a]:a", "- * \\*\\*\n    [a]:a\n\n[a]:a"},
        {Markdown, "> - \\- -", nullptr},
        // A form feed is a blank there, not the line's end: text after it
        // keeps the line off a divider, and the marks stay unescaped.
        {Markdown, "* **\fa", nullptr},
        // Nor does one end a divider: marks after it are the divider's, not
        // text to escape.
        {Markdown, "* * *\f*", nullptr},
        {Markdown, "*\t**\f*", nullptr},
        {Markdown, "---\v-", nullptr},
        {Markdown, "> - - -\f-", nullptr},
        // An underline is one character throughout: a line mixing "-" and "="
        // is the paragraph's text, also where a code span goes on over it.
        {Markdown, "a\n-===", nullptr},
        {Markdown, "a\n=-=", nullptr},
        {Markdown, "- `one\n-===\n tyw`", "- `one\n  -===\n   tyw`"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, ItemsOnATasksLineNestInsideIt)
{
    // An item begun on a task's line takes its content column from the
    // task's, as it is written: lines below it stay where they were read.
    const ShapeCase cases[] = {
        {Markdown, "- [ ] -\n    b", nullptr},
        {Markdown, "- [ ] - x\n  y", "- [ ] - x\n    y"},
        {Markdown, "- [ ] - x\n\n        b", nullptr},
        {Markdown, "- [ ] -\n    <div>", nullptr},
        // Items below it in the task are its list's or a list of their own,
        // not its children; those indented to its content column are.
        {Markdown, "- [ ] * a\n  * y", nullptr},
        {Markdown, "- [ ] * a\n    * y", nullptr},
        {Markdown, "- [ ] * *\n  - ~~~", nullptr},
        {Markdown, "- a\n  - [ ] * b\n    - c", nullptr},
        {Markdown, "- a\n  - [ ] * b\n      - c", nullptr},
        // Items begun on one line below a task each nest inside the one
        // before, as they do below a list item.
        {Markdown, "- [ ]\n  * * a", nullptr},
        {Markdown, "- [ ] x\n  * * * a", nullptr},
        {Markdown, "- [ ]\n  1. 1. 1.", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, ListsBesideTasksKeepTheirNestingAndNumbers)
{
    // An item written after an enclosing task's tab holds that tab's levels
    // too: the items after it are its siblings, a loose list stays one list
    // with its numbers, and items inside a task inside a task stay there.
    const ShapeCase cases[] = {
        {Markdown, "*\n  - [ ] a\n\n  1. b\n\n  2. c", nullptr},
        {Markdown, "- [x] a\n\n  1. c\n\n  2. d", nullptr},
        {Markdown, "- [x] a\n  1. c\n\n  2. d", nullptr},
        {Markdown, "1. a\n   - [ ] b\n\n   3. c\n\n   4. d\n\n2. e", nullptr},
        {Markdown, "> - a\n>   - [ ] b\n>\n>   1. c\n>\n>   2. d", nullptr},
        {Markdown, "- [ ] a\n  - [ ] b\n    * c\n    * d", nullptr},
        {Markdown, "- [ ] a\n\n  - [ ] b\n\n    * c\n\n    * d\n\n  - [ ] e", nullptr},
        {Markdown, "- [ ] a\n  - b\n    - [ ] c\n\n      1. n\n\n      2. m\n\n  - d", nullptr},
        // Two task lists a definition parted stay two once it goes to the
        // page's end: two blank lines end the first.
        {Markdown, "- [ ] a\n\n[x]: /u\n- [ ] b", "- [ ] a\n\n\n- [ ] b\n\n[x]:/u"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, AVerticalTabOrFormFeedInAHeadingIsItsText)
{
    // Neither ends a markup line: inside a heading it keeps the style of the
    // text around it, and an underlined heading's text ending in one still
    // needs its line end before the underline.
    const ShapeCase cases[] = {
        {Markdown, "# `c\v`", nullptr},
        {Markdown, "# a `c\f` b", nullptr},
        {Markdown, "# *a\vb*", nullptr},
        {Markdown, "a\v\n---", "a\v\n---\n"},
        {Markdown, "a\f\n===\nb", nullptr},
        {QuorvelMarkup, "h1. `c\v`", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, HeadingTextEndingInHashesKeepsThem)
{
    // Written as it shows, a heading's last run of "#" would close it and go.
    const ShapeCase cases[] = {
        {Markdown, "### foo ###  ###  ###", "### foo ###  \\###"},
        {Markdown, "## ## ## ## ##", "## ## ## \\##"},
        {Markdown, "# foo ## #", "# foo \\##"},
        {Markdown, "# foo \\#", nullptr},
        {Markdown, "# C# and F#", nullptr},
        {Markdown, "# foo #bar", nullptr},
        // After a form feed too, which is white space there.
        {Markdown, "#\fa\f#\f#", "# a\f\\#"},
        // A form feed or vertical tab before the run is a blank too.
        {Markdown, "# foo #\v#\v#", "# foo #\v\\#"},
        {Markdown, "# foo ##\f#\f#", "# foo ##\f\\#"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, ANoBreakSpaceAtAHeadingsEdgeStaysItsText)
{
    // Only spaces and tabs lay out a heading's text: a no-break space at
    // either end is text, and keeps a "*" after it from opening an item.
    const ShapeCase cases[] = {
        {Markdown, "\u00a0a\u00a0\n===", "\u00a0a\u00a0\n===\n"},
        {Markdown, "\u00a0 *\n-", "\u00a0 *\n---\n"},
        {Markdown, "\u00a0\u00a0a\u00a0\n==", "\u00a0\u00a0a\u00a0\n===\n"},
        {Markdown, "  \u00a0a\n---", "\u00a0a\n---\n"},
        {Markdown, "> \u00a0a\n> ===", "> \u00a0a\n> ===\n"},
        {Markdown, "- \u00a0a\n  ---", "- \u00a0a\n  ---\n"},
        {Markdown, "# \u00a0a", nullptr},
        {Markdown, "#  a\u00a0", "# a\u00a0"},
        {Markdown, "## \u00a0a\u00a0 ##", "## \u00a0a\u00a0"},
        {Markdown, "\u00a0a", nullptr},
        {Markdown, "- \u00a0a", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, ALineOfOtherWhiteSpaceThanSpacesAndTabsIsText)
{
    // Only spaces and tabs make a blank line: a line of a no-break space,
    // a vertical tab or a form feed is a paragraph's text, also the page's
    // last line (after indented code the rich text's repair once looked
    // past the text's end there).
    const ShapeCase cases[] = {
        {Markdown, "\u00a0", nullptr},
        {Markdown, "> \u00a0", nullptr},
        {Markdown, "\u00a0\n\na", nullptr},
        {Markdown, "a\n\u00a0\nb", nullptr},
        {Markdown, "\u00a0\n===", "\u00a0\n===\n"},
        {Markdown, "a\n\n \u00a0\n\nb", nullptr},
        {Markdown, "- a\n\n  \u2003\n\n  b", nullptr},
        {Markdown, "    a\n \u00a0", nullptr},
        {Markdown, "    a\n \v", nullptr},
        // A line of code of one: the code's text, on the page's last line too.
        {Markdown, "    a\n    \v", nullptr},
        {Markdown, "    a\n    \f", nullptr},
        {Markdown, "```\na\n\v", nullptr},
        {Markdown, "> ```\n> a\n> \v", nullptr},
        {Markdown, "- a\n\n      b\n      \v", nullptr},
        {Markdown, "\v", nullptr},
        {Markdown, "a\n\f\n", "a\n\f"},
        {QuorvelMarkup, "a\n\u00a0\nb", nullptr},
        // A line after a definition begins a paragraph.
        {Markdown, "[a]: /u\n\u00a0", "\u00a0\n\n[a]:/u"},
        {Markdown, "[a]: /u\n\u00a0b", "\u00a0b\n\n[a]:/u"},
        // The same line read lazily into a quote's or an item's paragraph.
        {Markdown, "> o\n\u00a0", "> o\n> \u00a0"},
        {Markdown, "> o\n\f\n\nb", "> o\n>\f\n\nb"},
        {Markdown, "- a\n\u00a0", "- a\n  \u00a0"},
        {Markdown, "-  a\n\v", "- a\n  \v"},
        {Markdown, "- \f\n\f\n\f\n  - ", "-\f\n  \f\n  \f\n  *"},
        // The same line in a footnote's body, whose blank lines alone are
        // dropped (they would end the definition); its other lines go on
        // unindented in the definition's paragraph.
        {Markdown, "[^1]\n\n[^1]: a\n\u00a0", nullptr},
        {Markdown, "[^1]\n\n[^1]: \u00a0", nullptr},
        {Markdown, "[^1]\n\n[^1]: a\n    \u00a0\n    b", "[^1]\n\n[^1]: a\n\u00a0\nb"},
        {Markdown, "[^1]\n\n[^1]: a\n    \v\n    b", "[^1]\n\n[^1]: a\n    \v\nb"},
        {Markdown, "[^1]\n\n[^1]: \f\n    b", "[^1]\n\n[^1]: \f\nb"},
        {QuorvelMarkup, "[^1]\n\n[^1]: a\n\u00a0", nullptr},
        {Markdown, "a[^1][x]\n\n[x]: /u\n[^1]: b\n\u00a0\n[x]: /v", "a[^1][x]\n\n[x]:/u\n[x]:/v\n\n[^1]: b\n\u00a0"},
        {Markdown, "[^1] [^2]\n\n[^1]: \u00a0\n[^2]: b\n\u00a0", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, LiteralDelimitersBesideMarkersAndCodeSpanLineBreaksSettleInOnePass)
{
    const ShapeCase cases[] = {
        // A literal "*" or "_" beside a marker of its own character would join
        // the marker's run: it is escaped.
        {Markdown, "_*\na_", "*\\*\na*"},
        {Markdown, "**a*** b", "**a**\\* b"},
        {QuorvelMarkup, "*a**b", "\\*a\\*\\*b"},
        // Backslashes that a style's markers part pair from the left, each
        // pair keeping its own style; an odd run's last one before a letter is text.
        {Markdown, "\\\\*\\\\*\\\\", nullptr},
        {Markdown, "\\\\*\\\\\\\\*", nullptr},
        {Markdown, "__\\\\__\\a", "**\\\\**\\a"},
        {Markdown, "\\\\\\a", nullptr},
        // A style over a link that a letter touches stays inside the link's text.
        {Markdown, "[*a*]()a", nullptr},
        {Markdown, "a[*a*](u)", nullptr},
        {Markdown, "a *[a](u)* a", nullptr},
        // A quote's marker written without its blank before a blank the
        // text begins with takes one when that blank is written as a
        // character reference, as runs choosing their delimiters may write it.
        {Markdown, ">  *p*a*******b***#*******(c*d~***e**3***u",
         "> &#32;*&#112;*&#97;__*&#98;*#*(&#99;*&#100;~*&#101;&#51;*__&#117;", false},
        // A shortcut of one character beginning an item would read as a task
        // marker: it is written collapsed there.
        {Markdown, "- [a][]\n\n[a]: /u", "- [a][]\n\n[a]:/u"},
        {Markdown, "- [a]: /u\n\t[a]\t", "- [a][]\t\n\n[a]:/u"},
        {Markdown, "1. [x][] b\n\n[x]: /u", "1. [x][] b\n\n[x]:/u"},
        {Markdown, "- [ab] x [a]\n\n[ab]: /u\n[a]: /v", "- [ab] x [a]\n\n[a]:/v\n[ab]:/u"},
        {Markdown, "- \\[a] b", nullptr},
        // Text there (after a definition the item's paragraph began with)
        // keeps its "[" escaped: brackets around one character or none.
        {Markdown, "- [f]: /u\n[a] b", "- \\[a] b\n\n[f]:/u"},
        {Markdown, "- [f]: /u\n[]", "- \\[]\n\n[f]:/u"},
        {Markdown, "- [f]: /u\n[]] b", "- \\[]] b\n\n[f]:/u"},
        {Markdown, "- [f]: /u\n[a]b", "- [a]b\n\n[f]:/u"},
        // A tab between them may expand to a blank where the item is written.
        {Markdown, " - [\t]", "- \\[\t]"},
        // A vertical tab or form feed after the brackets makes no marker: the
        // text stays as it stands.
        {Markdown, "- [X]\vc", nullptr},
        {Markdown, "- [x]\fc", nullptr},
        // A reference link written short keeps the brackets after it as text.
        {Markdown, "[foo][][]\n\n[foo]:a", "[foo][][]\n\n[foo]:a"},
        {Markdown, "[foo][](b)\n\n[foo]:a", nullptr},
        {Markdown, "[foo] [x]\n\n[foo]:a", nullptr},
        // And a "[]" after blanks or a line break is escaped: the link would take it as its label.
        {Markdown, "[foo][]\n[]\n\n[foo]:a", "[foo]\n\\[]\n\n[foo]:a"},
        {Markdown, "> [foo][]\n> []\n\n[foo]:a", "> [foo]\n> \\[]\n\n[foo]:a"},
        {Markdown, "[foo][] []\n\n[foo]:a", "[foo] \\[]\n\n[foo]:a"},
        {Markdown, "`] []`", nullptr},
        // A link of no text written with its label is no text "[]": after a
        // text's "]" its "[" stays as written, blanks before the label or none.
        {Markdown, "]\n[][bar]\n[bar]\n\n[bar]:a", nullptr},
        {Markdown, "[[] [] [bar]\n\n[bar]:a", nullptr},
        {Markdown, "[x] [] [bar]\n\n[bar]:a", nullptr},
        // Before a label the page does not define it is text, escaped.
        {Markdown, "[foo][] [] [x]\n\n[foo]:a", "[foo] \\[] [x]\n\n[foo]:a"},
        // Brackets after blanks that read as a link of no text keep a link
        // before them written with "[]": written short, the reading would
        // take their "[]" as its label and lose the link of no text.
        {Markdown, "[foo][] [](x)\n\n[foo]:a", nullptr},
        {Markdown, "[foo][]\n[](x)\n\n[foo]:a", nullptr},
        {Markdown, "[foo][] [](x\n\n[foo]:a", nullptr},
        {Markdown, "[foo][] [][bar]\n\n[foo]:a\n[bar]:b", "[foo][] [][bar]\n\n[bar]:b\n\n[foo]:a"},
        {Markdown, "[foo][] [] [bar]\n\n[foo]:a\n[bar]:b", "[foo][] [] [bar]\n\n[bar]:b\n\n[foo]:a"},
        // A link's first blanks are its text: moved out, a list marker took them.
        {Markdown, "- [  a]()", nullptr},
        {Markdown, "a [ b](u)", nullptr},
        // One blank too: the marker keeps its own blank before the link.
        {Markdown, "- [ a](u)", nullptr},
        {Markdown, "> [ a](u)", nullptr},
        {Markdown, "- [ ref]\na\n\n[ref]:a", "- [ ref]\n  a\n\n[ ref]:a"},
        // A paragraph after a list in a quote keeps the blank after the quote marker.
        {Markdown, ">>1.\n>>  a", "> > 1.\n> > a"},
        // A code span's line breaks stay inside it, one alone too.
        {Markdown, "*`\n`a*", nullptr},
        {Markdown, "*```\na```*", "*`\na`*"},
        {Markdown, " `\na`", nullptr},
        {Markdown, "- `\n`a", "- `\n  `a"},
        // At the page's end too, where line breaks after the text are dropped.
        {Markdown, "x `\n`", nullptr},
        {Markdown, ">``\n``\n", "> `\n`"},
        // In a quote, before the text or the blank line that follows.
        {Markdown, "> a\n`b\n`\nc", "> a\n> `b\n> `\n> c"},
        {Markdown, "> `b\n> `\n\nd", "> `b\n`\n\nd"},
        // A blank that begins a quote's line inside a code span is the span's:
        // the quote marker keeps its own blank before it.
        {Markdown, ">`\n `", "> `\n>  `"},
        {Markdown, ">`\n`\n`\n `", "> `\n`\n> `\n>  `"},
        // A tab among them is written as the blanks it stood for: after the
        // marker it would stop at another column.
        {Markdown, ">a\n`\n\t`", "> a\n> `\n>     `"},
        {Markdown, ">a\n`\n \tb`", "> a\n> `\n>     b`"},
        {Markdown, "> - a\n`\n\tb`", "> - a\n>   `\n>       b`"},
        // So is one after an item's indentation that ends between tab stops.
        {Markdown, " 1.  `\r\t`", "1. `\r       `"},
        {QuorvelMarkup, " 1.  `\n\tb`", "# `\n      b`"},
        // A line of "=" inside a code span stays the paragraph's text: in the
        // container it would underline the lines above into a heading.
        {Markdown, "- `\n=\n`", "- `\n=\n  `"},
        {Markdown, "> `\n=\n`", "> `\n=\n> `"},
        {Markdown, "- a `\n=\n`\n- b", "- a `\n=\n  `\n- b"},
        // So does a line of one or two "-".
        {Markdown, ">`\n--\n` !", "> `\n--\n> ` !"},
        {Markdown, "- `\n--\n`", "- `\n--\n  `"},
        {QuorvelMarkup, ">`\n--\n` !", "> `\n--\n> ` !"},
        // Without its blanks, which would reach the item's indentation.
        {QuorvelMarkup, "- `\n    --\n`", "- `\n--\n  `"},
        {Markdown, "10. `\n   --\n`", "10. `\n--\n    `"},
        {Markdown, "> a `b\n--`\nc", "> a `b\n> --`\n> c"}, // the backtick after it: no line of marks
        // Outside containers its line break is written as the span's blank;
        // blanks alone before the span's run go with it, as the reading drops them.
        {Markdown, "x\n ``\n=\nb``", "x\n` =\nb`"},
        {Markdown, "[a]: /u\n`\n=\n`", "` =\n`\n\n[a]:/u"},
        // The blanks after a code span's line break follow its backticks: they are text.
        {Markdown, "x `\n` y", nullptr},
        {Markdown, "- x `\n`   y", "- x `\n  `   y"},
        // Marks after them that would underline or divide get one escape, not
        // two (a second would show a backslash).
        {Markdown, "`a\n`  ----", "`a\n`  \\----"},
        {Markdown, "`a\n`  ===", "`a\n`  \\==="},
        // Tabs too: past the item's indentation they take the line into no item.
        {Markdown, "- `\n`\t`\n`", "- `\n  `\t`\n  `"},
        {Markdown, "- a\n  - `x\n`\t\tb", "- a\n  - `x\n    `\t\tb"},
        // A line after the one the closing backticks (or a link's "]") stand
        // on alone goes on the paragraph: no blank line lets it open indented code.
        {Markdown, "`a\n`\n\t*b*", "`a\n`\n*b*"},
        {Markdown, "`\n`\n\t` `", "`\n`\n` `"},
        {Markdown, "[a\n](u)\n\t*b*", "[a\n](u)\n*b*"},
        {Markdown, "`a\n`\n\n\tb", nullptr},
        // Inside an item the line the closing run stands on is no blank line:
        // the blank line after it stays, or the code after it would go on the paragraph.
        {Markdown, "- ``\n``\n\n\t\t*a*", "- `\n`\n\n        *a*"},
        {Markdown, "1. `a\n   `\n\n   b", "1. `a\n`\n\n   b"},
        // A task takes no lazy line: the run closing its text's last line break stays indented.
        {Markdown, "- [ ] a`\n  `", nullptr},
        {Markdown, "> - [ ] a\n>   - [ ] `\n>     `", nullptr},
        // A span's closing backticks starting a line before an escaped backtick
        // stay a span: a backtick, escaped or not, makes the line no fence.
        {Markdown, "```a``a`\n```a`", "```a``a`\n```a\\`"},
        // A span opening a further line with three backticks or more, no
        // backtick after them, would open a fence: the line is written four
        // columns in.
        {Markdown, "_a\n    ````````b\n` ``!````````_", "*a\n    ```b\n` ``!```*"},
        {Markdown, "_a\r\n    ````````b\r\n` ``!````````_", "*a\r\n    ```b\r\n` ``!```*"},
        // So is a line of a span's code that begins with such a run: "``` `_`"
        // opened no fence (its info string held backticks), but its rest was
        // written on the line after it.
        {QuorvelMarkup, "_`a` `a`_a`\n``` `_`\n`_", "_`a` `a`a`\n    ``` \n`_", false},
        // Not in a raw block the blank lines above left open: its text stays as it stands.
        {Markdown, "<!--\n\nr\n```\n-\n```", "<!--\n\nr\n``` -\n```", false},
        // Nor after a line that opens an HTML block, which ends the paragraph:
        // the block's text holds no span, and no underline is joined there.
        {Markdown, "s\n<div\n```\nx\n```", nullptr},
        {Markdown, "s\n<div\n```\n-\n```", nullptr},
        // A line ended by CR alone before a span beginning the next line with
        // its line break: the two breaks stay two, and that line keeps its
        // quote's marker.
        {Markdown, ">b\r `\n`", "> b\r> `\n> `"},
        {Markdown, "> b\r> `\n> `", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.dialect == Markdown && c.sane);
}

TEST(MarkupRoundTrip, CodeEndingAQuoteHtmlAfterAListAndDividersSettleInOnePass)
{
    const ShapeCase cases[] = {
        // Code left open to the page's end keeps its last lines, blank as
        // they are, inside a quote or an item too: the quote's marker alone
        // on the page's last line makes one.
        {Markdown, ">```\n>", "> ```\n> "},
        {Markdown, "> ```\n> a\n>", "> ```\n> a\n> "},
        {Markdown, "> ```\n> a\n>\n>", "> ```\n> a\n> \n> "},
        {Markdown, "- ```\n  a\n\n", "- ```\n  a\n  \n"},
        // A vertical tab or form feed alone on a line is text, no line end:
        // outside the item it ends the item's code.
        {Markdown, "1. ```\n   foo\n  \v\na", "1. ```\n   foo\n\v\na"},
        {Markdown, "- ```\n  foo\n\f\n\na", nullptr},
        // A line of raw HTML after a list keeps its blanks: they may place it in the last item.
        {Markdown, "- a\n  <!", nullptr},
        {Markdown, "- a\n  <!x", nullptr},
        {Markdown, "- a\n\n  <div>\n  b", nullptr},
        // (Read as the item's text, it stays text.)
        {Markdown, " -\n    <!x", "-\n   \\<!x"},
        // "<!" before no letter, "--" or "[CDATA[" opens no HTML: it needs no escape.
        {Markdown, " -\n    <!", "-\n   <!"},
        {Markdown, "<!_a\n---", "<!\\_a\n---\n"},
        // What follows it is read as anywhere else: an entity stays one.
        {Markdown, "a <!&amp; b", nullptr},
        // Right below a fence the item leaves open, those blanks would reach
        // the narrower marker's content column and join the fence: it is closed.
        {Markdown, "-   ~~~\n  <div>", "- ~~~\n  ~~~\n  <div>"},
        {Markdown, "1.    ~~~\n      x\n   <!-- c -->", "1. ~~~\n   x\n   ~~~\n   <!-- c -->"},
        // In a quote raw HTML is paragraph text: the blanks go.
        {Markdown, "> -   ~~~\n>   <div>", "> - ~~~\n> <div>"},
        {Markdown, "> -   a\n>\n>   <div>", "> - a\n>\n> <div>"},
        {Markdown, "1. a\n    <div>", nullptr},
        // A block's text is written as it stands: brackets after a "]" that
        // would take them as a label in a paragraph get no backslash there.
        {Markdown, "<div>\n]\n[]", nullptr},
        {Markdown, "<div>\n[foo] \n[]\n\n[foo]: /url", "<div>\n[foo] \n[]\n\n[foo]:/url"},
        // In a quote raw HTML is paragraph text, which keeps them apart.
        {Markdown, "> <div>\n> ]\n> []", "> <div>\n> ]\n> \\[]"},
        // Its lines stay apart though backticks around a line of "-" or "="
        // look like a code span there: no inline markup reads them.
        {Markdown, "<tr\n`\n-\n`", nullptr},
        {Markdown, "<div\n`\n=\n`", nullptr},
        // A divider of "-" right under a paragraph is kept apart from it, lest it underline it.
        {Markdown, "[a]:u\nb\n  ---", "b\n\n  ---\n\n[a]:u"},
        {Markdown, "> [a]:u\n> b\n> ---", "> b\n>\n> ---\n\n[a]:u"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, LinesBegunByMarkupOrRawHtmlSettleInOnePass)
{
    const ShapeCase cases[] = {
        // A code span of blanks begins the line with its backtick: what
        // follows it opens no block and needs no escape.
        {Markdown, "*\n ` `  >", "*\n` `  >"},
        {Markdown, "*\n\n\n  ` ` *", "*\n\n\n` ` *"},
        // A line of "=" or "-" inside raw HTML that a quote's lazy line kept
        // inline is written lazily again: behind the marker it would underline
        // the paragraph into a heading.
        {Markdown, "><?\n=\n?>", "> <?\n=\n> ?>"},
        {Markdown, "> a<b\n--\nc <i\n-\nd>", "> a<b\n> \\--\n> c <i\n-\nd>"},
        // A tab that begins a quote's line after its marker is written as the
        // blanks the reading keeps of it.
        {Markdown, ">`\n`\n\t`", "> `\n`\n>   \\`"},
        {Markdown, "> >`\n`\n\tb", "> > `\n`\n> > b"},
        // So is one inside a code span behind an item's indentation, which
        // the reading turns into spaces at a tab stop too.
        {Markdown, " 10. `\n\t`", "10. `\n        `"},
        {QuorvelMarkup, " 10. `\n\t`", "10. `\n        `"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, TextLikeAnHtmlBlockStartStaysText)
{
    // A line left after a definition went is paragraph text (indented, it
    // could open no block), though written at a line's start it would open an
    // HTML block (which would take the definitions written after it): its "<"
    // is escaped. Raw HTML stays raw.
    const ShapeCase cases[] = {
        {Markdown, "[a]:a\n    <pre", "\\<pre\n\n[a]:a"},
        {Markdown, "[a]:a\n \t<textarea", "\\<textarea\n\n[a]:a"},
        {Markdown, "[a]:a\n    <div", "\\<div\n\n[a]:a"},
        {Markdown, "- [a]:a\n      <td", "- \\<td\n\n[a]:a"},
        {Markdown, "[a]:a\n<pre`x`", "<pre`x`\n\n[a]:a"},
        {Markdown, "a\n\\<div>", nullptr},
        {Markdown, "[a]:a\n<DIV>\n", "<DIV>\n\n[a]:a"},
        // A tag's name ending the page's last line opens a block as at any
        // line's end, under a paragraph or a list too: it stays a block when
        // the page's last line break goes, and exports as before (the block
        // ends with a line break either way).
        {Markdown, "[a]:a\n<pre", nullptr},
        {Markdown, "[a]:a\n<textarea", nullptr},
        {Markdown, "[a]:a\n<div", "<div\n\n[a]:a"},
        {Markdown, "- [a]:a\n  <td", "-\n  <td\n\n[a]:a"},
        {Markdown, "<style\n", "<style"},
        {Markdown, "- foo\n</div\n", "- foo\n</div"},
        {Markdown, "* <tr>\n\n  <td>\n  ---\n", "* <tr>\n\n  <td>\n  ---"},
        {Markdown, "10) foo\n    - bar\n</div", "10. foo\n    - bar\n</div"},
        // Raw HTML that would open a block, indented four columns under a
        // paragraph, is its text: four blanks keep it there.
        {Markdown, "*a\n    <td>*", nullptr},
        {Markdown, "a\n      <div>\nb", "a\n    <div>\nb"},
        {Markdown, "- a\n      <!-- x -->", nullptr},
        {Markdown, "a\n<div>\nb", nullptr}, // read at the line's start, it opens one
        // A raw tag left at a paragraph's start by a definition opens no
        // block either; written at the line's start it would, and take a
        // reference, a style or a link after it in as raw text. Its "<" is
        // escaped then, and the tag exports as text. With nothing in the
        // block to lose, it is written as a block.
        {Markdown, "[f]:E\n    <td>[^2]\n\n[^2]:", "\\<td>[^1]\n\n[f]:E\n\n[^1]:", false},
        {Markdown, "[a]:a\n    <td>*b* [c](d)", "\\<td>*b* [c](d)\n\n[a]:a", false},
        // A block-level tag's block goes on to the paragraph's end: so does
        // what it would take.
        {Markdown, "[^2]:\n[r]:i\n    <td>\n[^2]", "\\<td>\n[^1]\n\n[r]:i\n\n[^1]:", false},
        {Markdown, "[a]:a\n    <td>\n*b*", "\\<td>\n*b*\n\n[a]:a", false},
        {QuorvelMarkup, "[a]:a\n    <td>*b*", "\\<td>*b*\n\n[a]:a", false},
        // Escaped, it is a paragraph's text: a "[]" after a "]" there is
        // escaped as in any paragraph.
        {Markdown, "[f]:i\n    <td>\n ]\n[]", "\\<td>\n]\n\\[]\n\n[f]:i", false},
        {QuorvelMarkup, "[o]:i\n    </td>\n  ] \n[]\n", "\\</td>\n] \n\\[]\n\n[o]:i", false},
        {Markdown, "[a]:a\n    <td>b", "<td>b\n\n[a]:a", false},
        {Markdown, "> [a]:a\n>     <td>*b*", "> <td>*b*\n\n[a]:a"},
        // Written as a paragraph then, its code span's line of "-" no longer
        // stands under the definition: joined to the line above, it
        // underlines nothing.
        {Markdown, "[b]:i\n    <div>`\n--\n`", "\\<div>` --\n`\n\n[b]:i", false},
        // So do those of text like it right after the text's "(": its "<"
        // escaped would begin a destination, and the text read as a link.
        {Markdown, "[a](\n    <!a)", nullptr},
        {Markdown, "> [a]( \n>       <!-- x)", "> [a]( \n>     <!-- x)"},
        // An inline tag's line after a list is paragraph text: it loses its blanks.
        {Markdown, " -\n  <a>\na", "-\n<a>\na"},
        // A block opened under text that begins with "[" ends that paragraph:
        // a "]:" in the block is its raw text, and no definition's, so it
        // takes no escape. Under a tag that opens no block the paragraph goes
        // on, and would read as a definition: its escape stays.
        {Markdown, "[o\n<div>\nfoo]: /u", nullptr},
        {Markdown, "[o\n<!-- a ]: /u -->", nullptr},
        {Markdown, "[*a* b\n</div>\n]: /u \"t\"", nullptr},
        {Markdown, "[o\n<x>\nfoo]\\: /u", nullptr},
        // A tag after a blank line inside a block that only its closing tag
        // ends is more of that block's raw text: it takes no escape.
        {Markdown, "<style\n\n<td </style>\ne\n ]\n[]", "<style\n\n<td </style>\ne\n]\n[]"},
        {QuorvelMarkup, "<style\n\n<td </style>\ne\n ]\n[]", "<style\n\n<td </style>\ne\n]\n[]"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, DefinitionsStayOutOfABlockLeftOpen)
{
    // An HTML block or a fence that nothing closes runs to the page's end:
    // definitions written after it would be its text, and links would lose
    // their targets. They go right above it. Its own text is written as it
    // is, though it looks like a definition.
    const ShapeCase cases[] = {
        {Markdown, "[a]:a\n<!a", nullptr},
        {Markdown, "[a]:a\n<!--\nx", nullptr},
        {Markdown, "[a]: a\n\n[a]\n\n<!a", "\n[a]\n\n[a]:a\n<!a"},
        {Markdown, "[a]\n\n[a]: u\n```\nx", "[a]\n\n[a]:u\n```\nx"},
        // A fence's last blank lines are its code, and stay.
        {Markdown, "[a]\n\n[a]: u\n```\n\n", "[a]\n\n[a]:u\n```\n\n"},
        {Markdown, "[a]\n\n[a]: u\n```\nx\n\n\n", "[a]\n\n[a]:u\n```\nx\n\n\n"},
        {Markdown, "[^1]\n\n[^1]:a\n<!a", nullptr},
        {Markdown, "```\n[a]:x\n```\n[a]:b\n<!a\n[a]:a", "```\n[a]:x\n```\n\n[a]:b\n<!a\n[a]:a"},
        {Markdown, "<!a\n\n[a]:a", nullptr},
        {Markdown, "<!--\n\n[a]: b\n\n> x", nullptr},
        // Footnotes and links' definitions, groups parted by a blank line
        // elsewhere, go above it as one group: the blank line would grow.
        {Markdown, "[ref][^1]\n\n[ref]:a\n[^1]:\n~~~", "[ref][][^1]\n\n[^1]:\n[ref]:a\n~~~"},
        {Markdown, "[ref][^1]\n\n[ref]:a\n[^1]:x\ny\n~~~", "[ref][][^1]\n\n[^1]:x\ny\n[ref]:a\n~~~"},
        {Markdown, "[ref][^1]\n\n[ref]:a\n[^1]:x\n\n[f]:/u\n~~~", "[ref][][^1]\n\n\n[^1]:x\n[ref]:a\n[f]:/u\n~~~"},
        // A block closed on its line takes nothing after it.
        {Markdown, "<!-- [x]:y -->\n[x]:a", "<!-- [x]:y -->\n\n[x]:a"},
        // Nor does a line inside a block a blank line ends open one.
        {Markdown, "<table\n<pre\n\n[bar]\n\n[o]:a\n[bar]:a", "<table\n<pre\n\n[bar]\n\n[o]:a\n\n[bar]:a"},
        {Markdown, "x\n<div\n<!--\n\n[bar]\n\n[bar]:a", nullptr},
        // Also after a block the same text opened and closed above.
        {Markdown, "[ref]\n\n[ref]:x\n<pre\n</pre>\n</td\n<pre\n\n```\n",
         "[ref]\n\n<pre\n</pre>\n</td\n<pre\n\n[ref]:x\n```\n"},
        // So are the unused definitions the page keeps: after a fence left
        // open they would be its code. A blank line parts them from text above.
        {Markdown, "[f]: /u\n\n~~~\n]", "\n[f]:/u\n~~~\n]"},
        {Markdown, "[foo]: /u\n```\na]", "[foo]:/u\n```\na]"},
        {Markdown, "[f]: /u\n\n- x\n```\na", "\n- x\n\n[f]:/u\n```\na"},
        {Markdown, "[f]: /u\n\n> x\n```\na", "\n> x\n\n[f]:/u\n```\na"},
        {Markdown, "[f]: /u\nx\n```\na", "x\n\n[f]:/u\n```\na"},
        // A carriage return ending the text's line is no blank line with the
        // line feed after it.
        {Markdown, "[o]:_\n~\r~~~", "~\r\n\n[o]:_\n~~~"},
        // The line a code span's closing run stands on is text too, blank as the rich text shows it.
        {Markdown, "[a]:`\n`\n`\n```", "`\n`\n\n[a]:`\n```"},
        // A vertical tab alone on a line is a paragraph's text, no blank line
        // (a definition that ends in one leaves it on a line of its own).
        {Markdown, "[^]:\v\n```", "\v\n\n[^]:\n```"},
        {Markdown, "[1]:T\n[1]\n\n[^]:\v\n```", "[1]\n\n\v\n\n[1]:T\n[^]:\n```"},
        {Markdown, "[1]: a\n\nx[1]\n\n\v\n```", "\nx[1]\n\n\v\n\n[1]:a\n```"},
        {Markdown, "[^1]: a\n\nx[^1]\n\n\f\n```", "\nx[^1]\n\n\f\n\n[^1]: a\n```"},
        // A carriage return alone ending the line above takes no part of the
        // blank line under it.
        {Markdown, "[foo]\n\n[foo]:a\n1)\r~~~", "[foo]\n\n1.\r\n\n[foo]:a\n~~~"},
        {Markdown, "[a]:a\n>\r<!a", ">\r\n\n[a]:a\n<!a"},
        // The links' definitions join them there, before them (the first of
        // a label's definitions is the one read), with no blank line between.
        {Markdown, "[b]\n\n[b]: /u1\n[foo]: /u2\n~~~", "[b]\n\n[b]:/u1\n[foo]:/u2\n~~~"},
        {Markdown, "[b]\n\n[b]: /u1\n[foo]: /u2\np\n~~~", "[b]\n\np\n\n[b]:/u1\n[foo]:/u2\n~~~"},
        {Markdown, "[foo]:x\n[foo]\n\n[foo]:a\n```", "[foo]\n\n[foo]:x\n[foo]:a\n```"},
        {Markdown, "[foo]:x\n[foo]\n\n[foo]:a\n[bar]:b\n```", "[foo]\n\n[foo]:x\n[bar]:b\n[foo]:a\n```"},
        // The block's own last lines stay its text, though they look like a
        // definition of the link's label: the link's is not put above them.
        {Markdown, "[ref]\n\n[ref]:x\n```\n\n[ref]:.", nullptr},
        {Markdown, "[ref]\n\n[ref]:\"\n[ref]:\"\n```\n\n[ref]:.", nullptr},
        // A "<pre>" line inside a block that a blank line ends is that block's
        // text and leaves nothing open: the definitions stay at the end.
        {Markdown, "<div>\n<pre>\n\n[a]\n\n[a]: /u", "<div>\n<pre>\n\n[a]\n\n[a]:/u"},
        {Markdown, "a\n<table>\n<pre>\n\n[a]\n\n[a]: /u", "a\n<table>\n<pre>\n\n[a]\n\n[a]:/u"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, IndentedCodeAfterAClosedHtmlBlockStaysCode)
{
    // An HTML block that closes on its own line ends there: indented code
    // right after it is code, not the block's text or a paragraph's, whose
    // characters would be escaped on every pass. A block open to its blank
    // line takes the line.
    const ShapeCase cases[] = {
        {Markdown, "<!a>\n\t*a", nullptr},
        {Markdown, "<!a>\n    `", nullptr},
        {Markdown, "<!-- x -->\n    a", nullptr},
        {Markdown, "<div>\n    *a", nullptr},
        {Markdown, "<!a>\nb\n    c", "<!a>\nb\nc"},
        // A block of several lines ends on the line that closes it.
        {Markdown, "<script\n</script>\n    `", nullptr},
        {Markdown, "<!--\na\n-->\n    *x", nullptr},
        {Markdown, "<!--\n\na\n-->\n    *x", nullptr}, // blank lines inside too
        {Markdown, "<!--\n\na\n\n    *x", nullptr},     // a comment left open takes it
        // Lines indented as code after a blank line inside the block are its text.
        {Markdown, "<!a\n\n    a\n>\n    \\[", nullptr},
        {Markdown, "<script>\n\n    a\n</script>\n    *x", nullptr},
        {Markdown, "<pre>\nx\n</pre>\nfoo\n    y", "<pre>\nx\n</pre>\nfoo\ny"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, CodeLinesLikeFencesAfterAFormFeedStayCode)
{
    // A form feed is no blank before a fence: the line is code and the fence
    // stays open, though a pattern's "^" matches right after it.
    const ShapeCase cases[] = {
        {Markdown, "```\n\f```\n`", nullptr},
        {Markdown, "```\n\f```\na\n```", nullptr},
        {Markdown, "~~~\n \f~~~\nx", nullptr},
        {Markdown, "> ```\n> \f```\n> `", nullptr},
        {Markdown, "- ```\n  \f```\n  `", nullptr},
        // Nor does a vertical tab or form feed after a fence's run end its
        // line: only blanks may follow a closing fence, and the line is code.
        {Markdown, "```\n```\v\x01", nullptr},
        {Markdown, "```\n```\va\nb", nullptr},
        {Markdown, "~~~\nx\n~~~\f\ny", nullptr},
        {Markdown, "```\nx\n```  \ny", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, EmptyHeadingsKeepTheirLines)
{
    // The rich text shows an empty heading as its line break alone, which
    // carries the heading: at the page's end, in a quote or an item too.
    const ShapeCase cases[] = {
        {Markdown, "#\n", nullptr},
        {Markdown, "# ", "#\n"},
        // Hashes ending the page without a line break are an empty heading too.
        {Markdown, "#", "#\n"},
        {Markdown, "a\n######", "a\n######\n"},
        {Markdown, "> #", "> #\n"},
        {Markdown, "- #", "- #\n"},
        {Markdown, "#######", nullptr},
        {QuorvelMarkup, "#", nullptr},
        {Markdown, "## ##", "##\n"},
        {Markdown, "#\n#\n", nullptr},
        // A line ended by CR alone keeps a line break of its own before it.
        {Markdown, "\r#", "\n#\n"},
        {Markdown, "a\r#", "a\n#\n"},
        {Markdown, "\r\r#", "\n\n#\n"},
        // So do the lines of indented code written fenced after a list, and
        // the blank line after them.
        {Markdown, "8.\n\n\n    b\r \n#", "8.\n\n\n```\rb\r```\n\n#\n"},
        {QuorvelMarkup, "8.\n\n\n    b\r \nh1. ", "8.\n\n\n```\rb\r```\n\nh1. \n"},
        {Markdown, "a\n\n#\n\nb", nullptr},
        {Markdown, "a\n\n###\n", nullptr},
        {Markdown, "> #\n", nullptr},
        {Markdown, "> #\n> a", nullptr},
        {Markdown, "- #\n- a", nullptr},
        {Markdown, "1. #\n\n2. a", nullptr},
        {Markdown, "> - #\n>   a", nullptr},
        {Markdown, "-\n  #\n", nullptr},
        {QuorvelMarkup, "h1. \n", nullptr},
        {QuorvelMarkup, "h1. ", "h1. \n"},
        {QuorvelMarkup, "a\n\nh2. \n\nb", nullptr},
        {QuorvelMarkup, "> h1. \n> a", nullptr},
        {QuorvelMarkup, "- h1. \n- a", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, BackslashEntitiesEscapeNothing)
{
    // "&#92;" is a backslash of the text: the character after it keeps its
    // meaning, in the rich text and in HTML, and so does a second entity.
    struct Case {
        const char* markup;
        const char* html;
        const char* once; // nullptr: unchanged
    };
    const Case cases[] = {
        {"&#92;&#92;a", "<p>\\\\a</p>", nullptr},
        {"&#92;&#92;&#2;", "<p>\\\\\x02</p>", nullptr},
        {"&#92;&#42;a", "<p>\\*a</p>", nullptr},
        {"x&#92;`", "<p>x\\`</p>", "x&#92;\\`"},
        {"&#92;*a*", "<p>\\<em>a</em></p>", nullptr},
        {"&#92;`a`", "<p>\\<code>a</code></p>", nullptr},
        {"&#92;\\*a*", "<p>\\*a*</p>", "&#92;\\*a\\*"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(html(QString::fromUtf8(c.markup), Markdown).toStdString(), c.html) << c.markup;
        expectSettles(c.markup, Markdown, c.once, true);
    }
}

TEST(MarkupRoundTrip, HashesEndingThePageExportAsAnEmptyHeading)
{
    // Rich text that shows "#" as text writes it escaped.
    EXPECT_EQ(html(QStringLiteral("#"), Markdown).toStdString(), "<h1></h1>");
    EXPECT_EQ(html(QStringLiteral("a\n\n###"), Markdown).toStdString(), "<p>a</p><h3></h3>");
    HTMLExport::Settings settings(Markdown);
    ZQRender render;
    plat::MutableAttributedString rich{plat::AttributedString(QStringLiteral("a\n#"))};
    EXPECT_EQ(render.renderRichToMarkdown(&rich, false, Markdown).string().toStdString(), "a\n\\#");
}

TEST(MarkupRoundTrip, TabIndentedLinesAfterAnEmptyItemStayOutOfIt)
{
    // The blanks of a blank line after a list are no text: a tab left there
    // would read in rich text as the list's indentation and take the code
    // after it into the item. Blank lines inside code keep theirs. (The
    // fenced code written exports with a line break more.)
    const ShapeCase cases[] = {
        {Markdown, "-\n\t\n\t\n\tb", "-\n\n\n```\nb\n```", false},
        {Markdown, "1.\n\t\n\t\n\t >", "1.\n\n\n```\n >\n```", false},
        // After a quote inside the item the blank line stays in the item: the
        // tab reaches its column, and "1." is an item nested in it.
        {Markdown, "- >  \n\t\n\t1.", "- >\n\n  1."},
        {Markdown, "- \n\n\n\tb", "-\n\n\n```\nb\n```", false},
        // Right after an empty item whose text would start past the tab: the
        // tab the code begins with is the code's own, no list indentation.
        {Markdown, "  1.\n\ta\na", "1.\n```\na\n```\na", false},
        {Markdown, "   -\n\ta", "-\n```\na\n```", false},
        // A vertical tab ending the code is its text: the fence closes on a line of its own.
        {Markdown, "   -\n    a\v\nb", "-\n```\na\v\n```\nb"},
        {Markdown, "-\n\n\tb\n", "-\n\n    b"},
        {Markdown, "> -\n>\t\n>\t\n>\tb", "> -\n>\n>   b"}, // one blank line keeps b in the item
        {Markdown, "    a\n\t  \n    b", nullptr},
        {Markdown, "```\n\t\n```", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, DefinitionsBetweenQuotesKeepThemApart)
{
    // A definition's line goes to the page's end; two quotes it stood between
    // stay two, an empty line between them.
    const ShapeCase cases[] = {
        {Markdown, "> [a]: /u\n", ">\n\n[a]:/u"},
        {Markdown, "> \n[a]: /u\n> ", ">\n\n>\n\n[a]:/u"},
        {Markdown, "> # h\n[a]: /u\n> b", "> # h\n\n> b\n\n[a]:/u"},
        {Markdown, "> b\n> - \n[a]: /u\n> ", "> b\n> ---\n\n>\n\n[a]:/u"},
        {Markdown, "> \n[a]: /u\n[b]: /v\n> x", ">\n\n> x\n\n[a]:/u\n[b]:/v"},
        {Markdown, "> # h\n[^1]: n\n> b", "> # h\n\n> b\n\n[^1]: n"},
        {Markdown, "> ```\n> x\n> ```\n[a]: /u\n> b", "> ```\n> x\n> ```\n\n> b\n\n[a]:/u"},
        {Markdown, "> a\n[a]: /u\n> b", "> a\n> [a]: /u\n> b"}, // a lazy line: no definition
        {Markdown, "> a\n\n[a]: /u\n> b", "> a\n\n> b\n\n[a]:/u"},
        // A blank line after an item stays in it: two end the list and the quote.
        {Markdown, "> -\n[a]: /u\n> b", "> -\n\n\n> b\n\n[a]:/u"},
        {Markdown, "> - [ ] a\n[a]: /u\n> b", "> - [ ] a\n\n\n> b\n\n[a]:/u"},
        {Markdown, "> > -\n[a]: /u\n> b", "> > -\n\n\n> b\n\n[a]:/u"},
        // Blank lines of the page between them count among the two.
        {Markdown, "> -\n[r]: /u\n\n>", "> -\n\n\n>\n\n[r]:/u"},
        {Markdown, "> > -\n[a]: /u\n\n> b", "> > -\n\n\n> b\n\n[a]:/u"},
        {Markdown, "> - [ ] a\n[a]: /u\n\n> b", "> - [ ] a\n\n\n> b\n\n[a]:/u"},
        {Markdown, "> -\n\n[a]: /u\n\n>", "> -\n\n\n>\n\n[a]:/u"},
        {Markdown, ">-\n\n[a]:a\n>", "> -\n\n\n>\n\n[a]:a"},
        {Markdown, "> a\n>\n[a]: /u\n> b", "> a\n\n> b\n\n[a]:/u"},
        // Lines ended by CR alone right before those lines keep their own breaks.
        {Markdown, "> -\r[r]: /u\r\r>", "> -\n\n\n>\n\n[r]:/u"},
        // Open code ends with its quote.
        {Markdown, "> ```\n[a]: /u\n> b", "> ```\n\n> b\n\n[a]:/u"},
        {Markdown, "> ```\n> x\n[a]: /u\n> b", "> ```\n> x\n\n> b\n\n[a]:/u"},
        {Markdown, "> - ```\n[a]: /u\n> b", "> - ```\n\n\n> b\n\n[a]:/u"},
        {Markdown, "> ```\n\n> b", nullptr},
        {Markdown, "> > ```\n\n> b", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, ADefinitionInsideAnItemLeavesNoSecondBlankLine)
{
    // A definition's line inside an item stays as a blank line on the item's
    // first line only; beside another blank line it would make two in a
    // row, which end the list, and the item's text after them would leave
    // it. Below, the line goes, and one of two blank lines around it.
    const ShapeCase cases[] = {
        {Markdown, "-\n  [a]:a\n\n  a", "-\n  a\n\n[a]:a"},
        {Markdown, "- x\n\n  [a]:a\n\n  a", "- x\n\n  a\n\n[a]:a"},
        {Markdown, "> -\n>   [a]:a\n>\n>   a", "> -\n>   a\n\n[a]:a"},
        {Markdown, "- a\n- b\n\n  [r]: /u\n- d", "- a\n- b\n\n- d\n\n[r]:/u"},
        {Markdown, "- b\n\n  [r]: /u\n\n- d", "- b\n\n- d\n\n[r]:/u"},
        {Markdown, "- b\n\n  [r]: /u\n\n\n- d", "- b\n\n\n- d\n\n[r]:/u"},
        {Markdown, "- # h\n  [r]: /u\n  c", "- # h\n  c\n\n[r]:/u"},
        {Markdown, "- [ ]\n  [a]:a\n\n  a", "- [ ]\n\n  a\n\n[a]:a"},
        // The list's next item after it stays in the list.
        {Markdown, "- b\n\n    [r]: /u\n- d\n\n[r]", "- b\n\n- d\n\n[r]\n\n[r]:/u"},
        // Blank lines after the item's last text still end the list.
        {Markdown, "- a\n\n\n  b", "- a\n\n\nb"},
        {Markdown, "- a\n\n\n- b", nullptr},
        // Two lists a definition parted, one blank line between them, are
        // written two blank lines apart: with one they would read as one list.
        {Markdown, "- a\n\n[r]: /u\n- b", "- a\n\n\n- b\n\n[r]:/u"},
        {Markdown, "- a\n- b\n\n [ref]: /url\n- d", "- a\n- b\n\n\n- d\n\n[ref]:/url"},
        {Markdown, "-\n\n[r]: /u\n- b", "-\n\n\n- b\n\n[r]:/u"},
        {Markdown, "- a\n  - b\n\n[r]: /u\n- c", "- a\n  - b\n\n\n- c\n\n[r]:/u"},
        // A fence left open inside an item would take them as its code, and
        // the list after them would join the item's: the fence is closed
        // after its own blank line.
        {Markdown, "- ```\n\n[r]: /u\n\n- c", "- ```\n  \n  ```\n\n\n- c\n\n[r]:/u"},
        {Markdown, "- a\n  - ```\n\n[r]: /u\n\n- c", "- a\n  - ```\n    \n    ```\n\n\n- c\n\n[r]:/u"},
        // Text after it leaves the item, and it stays open.
        {Markdown, "- ```\nx\n\n[r]: /u\n\n- c", "- ```\nx\n\n\n- c\n\n[r]:/u"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, CodeEndingThePageExportsAsItsRoundTripDoes)
{
    // The page's last line has no line end, and the definitions written after
    // the code give it one: the page's HTML is the same all the same.
    const ShapeCase cases[] = {
        {Markdown, "a[^1]\n\n[^1]: b\n\n    code", "a[^1]\n\n\n    code\n\n[^1]: b"},
        {Markdown, "[^1]: b\n\na[^1]\n\n    code", "\na[^1]\n\n    code\n\n[^1]: b"},
        {Markdown, "[r]: /u\n\n- [r]\n\n      code", "\n- [r]\n\n      code\n\n[r]:/u"},
        {Markdown, "[r]: /u\n\n> [r]\n>\n>     code", "\n> [r]\n>\n>     code\n\n[r]:/u"},
        // A fence left open takes the page's last blank lines as its code.
        {Markdown, "!\n~~~~(b)\n ", nullptr},
        {Markdown, "~~~\na\n\n", nullptr},
        {Markdown, "~~~\n\t\n  ", nullptr},
        {Markdown, "```\r\na\r\n \r\n", nullptr},
        // So does one inside an item or a quote: its blank lines are written
        // behind the containers' indentation, as its other lines are.
        {Markdown, "- ```\n  a\n\n\n", "- ```\n  a\n  \n  \n"},
        {Markdown, "- ```\n  a\n    ", nullptr},
        {Markdown, "- ```\n  a\n ", "- ```\n  a\n  "},
        {Markdown, "- ```\n\ta\n\t", "- ```\n    a\n    "},
        {Markdown, "- ```\r\n  a\r\n\r\n", "- ```\r\n  a\r\n  \r\n"},
        {Markdown, "- a\n  - ```\n    b\n\n", "- a\n  - ```\n    b\n    \n"},
        {Markdown, "> ```\n> a\n>\n>\n", "> ```\n> a\n> \n> \n"},
        {Markdown, "> > ```\n> > a\n> >", "> > ```\n> > a\n> > "},
        {Markdown, "- > ```\n  > a\n  >\n\n", "- > ```\n  > a\n  > "},
        {Markdown, "> - ```\n>   a\n>\n>", "> - ```\n>   a\n>   \n>   "},
        {Markdown, "> - ```\n>   a\n>\n>   b", "> - ```\n>   a\n>   \n>   b"},
        // Text after the item ends it, not the code's blank lines.
        {Markdown, "- ```\n  a\n\n\nb", "- ```\n  a\n  \n  \nb"},
        {Markdown, "- ```\n  a\n\n\n[r]: /u\n[r]", "- ```\n  a\n  \n  \n[r]\n\n[r]:/u"},
        // The definitions written after such code are one blank line below it.
        {Markdown, "[r]: /u\n- ```\n", "- ```\n  ```\n\n[r]:/u"},
        {Markdown, "[r]: /u\n- ```\n  a\n\n", "- ```\n  a\n  \n  ```\n\n[r]:/u"},
        {Markdown, "[r]: /u\n> ```\n> a\n>", "> ```\n> a\n> \n\n[r]:/u"},
        // So are those the links and footnotes write: a fence the last item
        // leaves open is closed above them, lest their blank line be its code.
        {Markdown, "[r]\n\n[r]: /u\n- ```\n  a", "[r]\n\n- ```\n  a\n  ```\n\n[r]:/u"},
        {Markdown, "[r]\n\n[r]: /u\n- ```\n  a\n  ", "[r]\n\n- ```\n  a\n  \n  ```\n\n[r]:/u"},
        {Markdown, "[r]\n\n[r]: /u\n- ```\n  a\n\n", "[r]\n\n- ```\n  a\n  \n  ```\n\n[r]:/u"},
        {Markdown, "[^1]\n\n[^1]: b\n- ```\n  a", "[^1]\n\n- ```\n  a\n  ```\n\n[^1]: b"},
        // A task's fence too (each save added a blank code line).
        {Markdown, "- []\n  ```\n[^]:", "- [ ]\n  ```\n  ```\n\n[^]:"},
        {Markdown, "[r]\n\n[r]: /u\n- [x] a\n  ```\n  b", "[r]\n\n- [x] a\n  ```\n  b\n  ```\n\n[r]:/u"},
        // So is one that a block left open at the margin ends, the
        // definitions going above that block; a quote's blank line ends the
        // quote and its code, and a blank code line needs no blank line more.
        {Markdown, "[r]\n\n[r]: /u\n- ```\n```", "[r]\n\n- ```\n  ```\n\n[r]:/u\n```"},
        {Markdown, "[r]\n\n[r]: /u\n- ~~~\n  a\n~~~", "[r]\n\n- ~~~\n  a\n  ~~~\n\n[r]:/u\n~~~"},
        {Markdown, "[r]\n\n[r]: /u\n- - ```\n```\nb", "[r]\n\n- - ```\n    ```\n\n[r]:/u\n```\nb"},
        {Markdown, "[r]\n\n[r]: /u\n- ```\n<!--", "[r]\n\n- ```\n  ```\n\n[r]:/u\n<!--"},
        {Markdown, "[r][^1]\n\n[r]: /u\n[^1]: b\n- ```\n```", "[r][][^1]\n\n- ```\n  ```\n\n[^1]: b\n[r]:/u\n```"},
        {Markdown, "[^1]\n\n[^1]: b\n- ```\n  a\n```", "[^1]\n\n- ```\n  a\n  ```\n\n[^1]: b\n```"},
        {Markdown, "[r]\n\n[r]: /u\n> ```\n```", "[r]\n\n> ```\n\n[r]:/u\n```"},
        {Markdown, "[r]\n\n[r]: /u\n> - ```\n~~~", "[r]\n\n> - ```\n\n[r]:/u\n~~~"},
        {Markdown, "[r]\n\n[r]: /u\n- ```\n  a\n\n```", "[r]\n\n- ```\n  a\n  \n[r]:/u\n```"},
        // A carriage return ending such code's last line is no line end of
        // the definitions or notes after it: they stay a blank line below,
        // that line ending in a line feed, as the next pass writes it.
        {Markdown, "[r]: /u\n- ```\n  a\r", "- ```\n  a\n  ```\n\n[r]:/u", false},
        {Markdown, "[r]: /u\n- ```\r", "- ```\n  ```\n\n[r]:/u", false},
        {Markdown, "[r]: /u\n> ```\n> a\r", "> ```\n> a\n\n[r]:/u", false},
        {Markdown, "[r]: /u\n> ```\n> a\r\n", "> ```\n> a\n\n[r]:/u", false},
        {Markdown, "[^1]\n\n[^1]: b\n> ```\n> a\r\n", "[^1]\n\n> ```\n> a\n\n[^1]: b", false},
        {Markdown, "[^1]\n\n[^1]: b\n- ```\n  a\r", "[^1]\n\n- ```\n  a\n  ```\n\n[^1]: b", false},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, BulletListsADefinitionPartedInAContainerStayTwo)
{
    // Inside a quote or an item blank lines end no list: the second of two
    // lists of one bullet that a definition parted takes another bullet,
    // one the list right after it does not have either.
    const ShapeCase cases[] = {
        {Markdown, "> - a\n>\n> [r]: /u\n> - b", "> - a\n>\n>\n> * b\n\n[r]:/u"},
        {Markdown, "> * a\n>\n> [r]: /u\n>\n> * b", "> * a\n>\n>\n>\n> - b\n\n[r]:/u"},
        {Markdown, "> > - a\n> >\n> > [r]: /u\n> > - b", "> > - a\n> >\n> >\n> > * b\n\n[r]:/u"},
        {Markdown, "- x\n  - a\n\n  [r]: /u\n  - b", "- x\n  - a\n\n  * b\n\n[r]:/u"},
        {Markdown, "> - a\n>\n> [r]: /u\n> - b\n>\n> - c", "> - a\n>\n>\n> * b\n>\n> * c\n\n[r]:/u"},
        {Markdown, "> - a\n>\n> [r]: /u\n> - b\n> * c", "> - a\n>\n>\n> + b\n> * c\n\n[r]:/u"},
        {Markdown, "> - a\n>\n> [r]: /u\n> - b\n>\n> [s]: /v\n> - c",
         "> - a\n>\n>\n> * b\n>\n>\n> - c\n\n[r]:/u\n[s]:/v"},
        {QuorvelMarkup, "> - a\n>\n> [r]: /u\n> - b", "> - a\n>\n>\n> * b\n\n[r]:/u"},
        // A loose list keeps its one bullet.
        {Markdown, "> - a\n>\n>\n> - b", nullptr},
        {Markdown, "> - a\n>   > q\n>\n> - b", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, AFootnoteBodyBelowItsDefinitionsLineKeepsItsBlocks)
{
    // The body goes on the definition's paragraph from the next line: that
    // line's indentation is no code, and the body is written up on the
    // definition's line without it.
    const ShapeCase cases[] = {
        {Markdown, "a[^1]\n\n[^1]:\n    b", "a[^1]\n\n[^1]:b"},
        {Markdown, "a[^1]\n\n[^1]:\n        b", "a[^1]\n\n[^1]:b"},
        {Markdown, "a[^1]\n\n[^1]:\n\tb", "a[^1]\n\n[^1]:b"},
        {Markdown, "a[^1]\n\n[^1]:\n    b\n    c", "a[^1]\n\n[^1]:b\nc"},
        {Markdown, "a[^1]\n\n[^1]:\n    # b", "a[^1]\n\n[^1]:# b"},
        {Markdown, "> a[^1]\n>\n> [^1]:\n>     b", "> a[^1]\n\n[^1]:b"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, AnUnusedFootnoteKeptOnThePageEndsWithItsText)
{
    // A last line of blanks and a vertical tab gives the body nothing but a
    // line end (the tab stands on a line of its own): written, that line end
    // would be a line the next reading drops.
    const ShapeCase cases[] = {
        {Markdown, "[^a]: t\n \v", "\v\n\n[^a]: t"},
        {Markdown, "[^a]:\n \v", "\v\n\n[^a]:"},
        {Markdown, "[^a]: t\n u\n \v", "\v\n\n[^a]: t\nu"},
        {Markdown, "[^a]: t\n\t\f", "\f\n\n[^a]: t"},
        // Blanks on the body's last line of text are the page's, as written.
        {Markdown, "[^a]: t  ", "\n\n[^a]: t  "},
        // An image of its text keeps its own alternative text, and so does a
        // picture alike elsewhere on the page, whose text differs by blanks.
        {Markdown, "![a](p.png)[^1]\n\n[^1]:\n[^2]:![\na](p.png)\n", "![a](p.png)[^1]\n\n[^1]:\n[^2]:![\na](p.png)"},
        {QuorvelMarkup, "![a](p.png)[^1]\n\n[^1]:\n[^2]:![\na](p.png)\n", "![a](p.png)[^1]\n\n[^1]:\n[^2]:![\na](p.png)"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, AFootnoteReferenceInATagKeepsItsDefinition)
{
    // A tag shows its names as written, references and all: the definition
    // they refer to stays on the page. A note also used outside tags gets a
    // label of its own, and the tags' references keep a copy of its text.
    const ShapeCase cases[] = {
        {QuorvelMarkup, "+[^1]+\n\n[^1]: a", "+[^1]+\n\n[^1]: a"},
        {QuorvelMarkup, "+a [^1] b+ x\n\n[^1]: a [x]\n\n[x]: /u", "+a [^1] b+ x\n\n[^1]: a [x]\n[x]:/u"},
        {QuorvelMarkup, "+[^1] [^2]+\n\n[^1]: a\n[^2]: b", nullptr},
        {QuorvelMarkup, "[^2] +[^1]+\n\n[^1]: a\n[^2]: b", "[^2] +[^1]+\n\n[^1]: a\n\n[^2]: b"},
        {QuorvelMarkup, "+[^1]+\n\n[f]:\"\n[^1]:\n[^1]:", "+[^1]+\n\n[^1]:\n[^1]:\n[f]:\""},
        {QuorvelMarkup, "+[^1]+ [^1]\n\n[^1]: a", "+[^1]+ [^2]\n\n[^2]: a\n[^1]: a", false},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, TextLikeAReferenceInAQuoteKeepsItsNumberFromTheNotes)
{
    // Text that reads as a numbered label keeps its number from the page's
    // notes, or it would refer to one of them: so does a label going on to a
    // further line of a quote, behind the quote's marker.
    const ShapeCase cases[] = {
        {QuorvelMarkup, "[^2]\n>[^1\n]\n\n[^2]:", "[^2]\n> [^1\n> ]\n\n[^2]:"},
        {Markdown, "[^2]\n>[^1\n]\n\n[^2]:", "[^2]\n> [^1\n> ]\n\n[^2]:"},
        {QuorvelMarkup, ">[\n^1][^raid]\n\n[^]:\n[^raid]:", "> [\n> ^1][^2]\n\n[^]:\n\n[^2]:"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, AFootnoteBodysListsAndQuotesStayInTheBody)
{
    // The body's lines after the first are written four blanks in, where no
    // item, quote, heading or fence ends the definition's paragraph, and are
    // read without them: its blocks stay the body's, side by side or one in
    // another. A line of words goes on in the paragraph as it stands.
    const ShapeCase cases[] = {
        {Markdown, "x[^1]\n\n[^1]: 1. a\n    - b", "x[^1]\n\n[^1]:1. a\n    - b"},
        {Markdown, "x[^1]\n\n[^1]: - a\n    - b", "x[^1]\n\n[^1]:- a\n    - b"},
        {Markdown, "x[^1]\n\n[^1]:- a\n      - b", nullptr},
        {Markdown, "x[^1]\n\n[^1]:1. a\n       - b\n    2. c", nullptr},
        {Markdown, "x[^1]\n\n[^1]: > q\n    > - r\n    >   - s",
         "x[^1]\n\n[^1]:> q\n    > - r\n    >   - s"},
        {Markdown, "x[^1]\n\n[^1]:0)\n    -", "x[^1]\n\n[^1]:0.\n    -"},
        {Markdown, "x[^1]\n\n[^1]: a\n    ```\n    code\n    ```\n    b",
         "x[^1]\n\n[^1]: a\n    ```\ncode\n    ```\nb"},
        {Markdown, "x[^1]\n\n[^1]: a\n    # b\n    ***\n    <div>", nullptr},
        {QuorvelMarkup, "x[^1]\n\n[^1]: # a\n    # b\n    * c", "x[^1]\n\n[^1]:# a\n    # b\n    * c"},
        {QuorvelMarkup, "x[^1]\n\n[^1]: a\n    h2. b", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);

    // The export reads the lines' blanks as the rich text does: an item two
    // blanks further in than the body's first goes into it, in a list item
    // too, whose indentation is none of the body's.
    const auto body = [](const char* markup) {
        const QString page = HTMLExport::normalised(html(QString::fromUtf8(markup), Markdown));
        return page.mid(page.indexOf(QLatin1String("footnote-body"))).toStdString();
    };
    EXPECT_EQ(body("x[^1]\n\n[^1]:- a\n      - b"),
              "footnote-body\"><ul><li>a<ul><li>b</li></ul></li></ul></div></div></div>");
    EXPECT_EQ(body("x[^1]\n\n[^1]:- a\n    - b"), "footnote-body\"><ul><li>a</li><li>b</li></ul></div></div></div>");
    EXPECT_EQ(body("- x[^1]\n\n  [^1]:- a\n        - b"),
              "footnote-body\"><ul><li>a<ul><li>b</li></ul></li></ul></div></div></div>");
    EXPECT_EQ(body("- x[^1]\n\n  [^1]:- a\n      - b"), "footnote-body\"><ul><li>a</li><li>b</li></ul></div></div></div>");
}

TEST(MarkupRoundTrip, AnUnusedFootnotesLinksAddNoDefinitions)
{
    // A footnote no reference uses is kept as text, its body's definitions
    // and references with it: the links its body made add no definition at
    // the page's end (one more on every pass, the page growing each time).
    const ShapeCase cases[] = {
        {Markdown, "[^a]:[ref]:u\n[ref]\n\ny", "\ny\n\n[^a]:[ref]:u\n    [ref]"},
        {Markdown, "[r]:\"\n[^]:[ref]:,\n[ref]", "\n\n[^]:[ref]:,\n    [ref]\n[r]:\""},
        // A use on the page keeps its definition where the page has it.
        {Markdown, "[^a]:[r]\n\ny [r]\n\n[r]:u", "\ny [r]\n\n[^a]:[r]\n\n[r]:u"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, AUsedFootnotesReferenceLinksAreWrittenInline)
{
    // A body reads its own definitions alone: its links' definitions written
    // at the page's end, the next reading would show the links as text.
    const ShapeCase cases[] = {
        {Markdown, "x[^a]\n\n[^a]:[ref]:u\n[ref]", "x[^1]\n\n[^1]:[ref](u)"},
        {Markdown, "x[^a]\n\n[^a]:[r]:u \"t\"\n[s][r]", "x[^1]\n\n[^1]:[s](u \"t\")"},
        // The page's link of the same label keeps its own definition.
        {Markdown, "x[^a] [ref]\n\n[^a]:[ref]:v\n[ref]\n\n[ref]:u", "x[^1] [ref]\n\n[^1]:[ref](v)\n\n[ref]:u"},
        // Beside a footnote the page keeps as text.
        {Markdown, "x[^a]\n\n[^a]:[ref]:u\n[ref]\n\n[^b]:[ref]\n", "x[^1]\n\n[^1]:[ref](u)\n[^b]:[ref]"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, TextLikeADefinitionStaysText)
{
    const ShapeCase cases[] = {
        // Written, the paragraph would begin as a definition: its ":" is escaped.
        {Markdown, "[b]: [a](1. )", "[b]\\: [a](1.)"},
        {Markdown, "- [b]: [a](1. )", "- [b]\\: [a](1.)"},
        {Markdown, "[a]:a[a]\t[a]\n\n[a]: b", "[a]\\:a[a][a]\n\n[a]:b"},
        {Markdown, "[a]: b\n[c]:a[a]\t[a]", "[c]\\:a[a][a]\n\n[a]:b"},
        // Not at a paragraph's start it is text already; definitions stay as they are.
        {Markdown, "x\n[b]: [a](1. )", "x\n[b]: [a](1.)"},
        {Markdown, "[a]\n\n[a]: u", "[a]\n\n[a]:u"},
        // A paragraph's last lines that look like definitions are its text: the
        // definitions go after it, the one the link takes first.
        {Markdown, "[a]\n\n[a]: u\n[a]: v\n\nx\n[a]:w", "[a]\n\n\nx\n[a]:w\n\n[a]:u\n[a]:v"},
        {Markdown, "[a]\n\n[a]: u\n\nx\n[a]: v", "[a]\n\n\nx\n[a]: v\n\n[a]:u"},
        // A footnote's body kept on the page starts on its definition's line:
        // a "--" line after it would underline the definition into a heading.
        {Markdown, "[a]:a\n[^1]:\n  --\nb", "\n\n[^1]:--\nb\n[a]:a"},
        // Nor may its second line: written four blanks in, a line of "=" or
        // "-" stays the body's, where it underlines the body's first line.
        {Markdown, "[a]:a\n[^]:a\n=", "\n\n[^]:a\n    =\n[a]:a"},
        {Markdown, "[a]:a\n[^1]: a\n--", "\n\n[^1]: a\n    --\n[a]:a"},
        {Markdown, "[^1]\n\n[a]:a\n[^1]:a\n=", "[^1]\n\n[a]:a\n\n[^1]:a\n    ==="},
        // So indented, its underline of "-" is written as any heading's.
        {Markdown, "[^2]\n\n[1]:.\n[^2]:a\n--", "[^1]\n\n[1]:.\n\n[^1]:a\n    ---"},
        {Markdown, "[^1]\n\n[^1]:\na\n  --  \nb", "[^1]\n\n[^1]:a\n    ---\nb"},
        // A note used thrice (each use its own note, their bodies alike) is
        // written once.
        {Markdown, "x[^1] y[^1] z[^1]\n\n[^1]:\na\n  --  \nb", "x[^1] y[^1] z[^1]\n\n[^1]:a\n    ---\nb"},
        // After another definition's line the body stays on the definition's
        // line, where a first line like a quote stays text.
        {Markdown, "[^1]:x\n[^a]:>-\n===", "\n\n[^1]:x\n[^a]:>-\n    ==="},
        // A title of a blank line made by carriage returns alone is no title:
        // its lines are text, and a note's definition goes back among the
        // unused ones kept as text where it stood, not among those lines.
        {Markdown, "[^]:\n[^2]:\n[^3]:\n[f]:m \"\r\r\"\n[^2]:",
         "[f]:m \"\r\r\"\n[^1]:\n\n[^]:\n[^1]:\n[^3]:"},
        // Lines like definitions ending a code block are its code: a note's
        // definition goes among the unused ones after it, not into the code.
        {Markdown, "x[^a]\n\n[^a]: a\n[^k]: k\n```\n\n[^z]:\n```",
         "x[^1]\n\n```\n\n[^z]:\n```\n\n[^1]: a\n[^k]: k"},
        {Markdown, "x[^a]\n\n[^a]: a\n[^k]: k\n~~~\n\n[^b]:\n~~~",
         "x[^1]\n\n~~~\n\n[^b]:\n~~~\n\n[^1]: a\n[^k]: k"},
        {Markdown, "[^]:\n[^1]:\n```\n\n[f]:\"\n[^]:\n```\n[^1]\n\n[^1]:",
         "```\n\n[f]:\"\n[^]:\n```\n[^2]\n\n[^]:\n[^2]:\n[^1]:"},
        // Two notes of one body (empty here) are written as one.
        {Markdown, "[^9][^1]\n\n[^1]:\n[^]:\n[^1]:\n[^9]:\n```\n\n[^]:\n```",
         "[^2][^2]\n\n```\n\n[^]:\n```\n\n[^]:\n[^2]:\n[^1]:", false},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, FootnoteBodiesFromContainersStayDefinitions)
{
    // A definition inside a quote or an item is written at the page's end,
    // where its body's lines must not begin blocks that end it.
    const ShapeCase cases[] = {
        // Below the definition's line, a line of "=" would underline it, and
        // one that begins a block would end it: four blanks keep either in
        // the body, which reads it as its own.
        {Markdown, "* [^a]:=\n--", "*\n\n[^a]:=\n    --"},
        {Markdown, "[^1]\n\n* [^1]:=\n--", "[^1]\n\n*\n\n[^1]:=\n    ---"},
        {Markdown, "2) [^2]:# \n===", "2.\n\n[^2]:# \n    ==="},
        {Markdown, "2) [^2]:# \n---=", "2.\n\n[^2]:# \n    ---="},
        {Markdown, "- [^a]:> q\n--", "-\n\n[^a]:> q\n    --"},
        {Markdown, "- [^a]:1. q\n--", "-\n\n[^a]:1. q\n    --"},
        {Markdown, "- [^a]:```\n--", "-\n\n[^a]:```\n    --"},
        // A tag that went on in the body there would open an HTML block at
        // the page's level: four blanks keep it paragraph text.
        {Markdown, "> [^a]:x\n> <div>", ">\n\n[^a]:x\n    <div>"},
        {Markdown, "[^1]\n\n> [^1]:x\n> <div>", "[^1]\n\n>\n\n[^1]:x\n    <div>"},
        {Markdown, "- [^2]:y\n\t</div>x", "-\n\n[^2]:y\n    </div>x"},
        {Markdown, "> [^a]:x\n> y\n> <!-- z", ">\n\n[^a]:x\ny\n    <!-- z"},
        // A definition of the body's, unindented, would be read as the page's.
        {Markdown, "[^x]\n\n[^x]: d\n    [a]: /u", "[^1]\n\n[^1]: d\n    [a]: /u"},
        {Markdown, "[^x]\n\n[^x]:d\n    []:", "[^1]\n\n[^1]:d\n    []:"},
        {Markdown, "[^x]\n\n[^x]: d\n    e [a]: /u", "[^1]\n\n[^1]: d\ne [a]: /u"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, TabsBeforeDividersAndTagsKeepTheirColumns)
{
    // A tab that a container's indentation or marker split stops at another
    // column once the container is written: the columns it stood for are.
    const ShapeCase cases[] = {
        {Markdown, "* a\n\t***\nb", "* a\n    ***\nb"},
        {Markdown, "- a\n\n\t- - -", "- a\n\n    - - -"},
        {Markdown, "> a\n>\t***\nb", "> a\n>   ***\nb"},
        {Markdown, "- a\n  \t***", "- a\n    ***"},
        // Blanks before raw HTML on a quote's lazy line stay its text.
        {Markdown, "> a\n\t<p>", "> a\n>     <p>"},
        {Markdown, "> a\n \t<p>", "> a\n>     <p>"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, AnItemWhoseCodeLineWouldOpenAnHtmlBlockIsWrittenFurtherIn)
{
    // A code span's further line keeps the blanks past the item's content
    // column; under the standard marker, what reads as raw HTML three columns
    // in or fewer would open a block of the page. The item is written as far
    // further in as the line needs, its other items where they were.
    const ShapeCase cases[] = {
        {Markdown, "-  `\n    <!--`", " - `\n    <!--`"},
        {Markdown, "-   `\n    <!--`", "  - `\n    <!--`"},
        {Markdown, "-  `\n    <div>`\n- b", " - `\n    <div>`\n- b"},
        {Markdown, "1.  `\n     <div>`", "1. `\n    <div>`"},
        {Markdown, "-  `\n     <!--`", "- `\n    <!--`"},
        // Text is escaped there instead: its item keeps the standard marker.
        {Markdown, "- e\n    <!--", "- e\n  \\<!--"},
        // Nor is the item moved where the span's closing backticks, written
        // on the line, keep "<" from a tag's name: the line opens no block.
        {Markdown, "- `\n  <`div\n  - x", nullptr},
        {Markdown, "-\n- `\n  <`tr\n  - []", "-\n- `\n  <`tr\n  - [ ]"},
        // A task's line stands short of its content column, where no marker
        // moves it: it keeps four columns.
        {Markdown, "1. [ ] `\n    <td `", "- [ ] `\n    <td `"},
        {Markdown, "   - [ ] `\n      <td `", "- [ ] `\n    <td `"},
        {QuorvelMarkup, "1. [] `\n    <td `", "- [ ] `\n    <td `"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, ASpansLinesInAnItemOfATaskStayInTheItem)
{
    // An item inside a task indents its further lines with a second tab of
    // no style. After a code span's or a link text's line break it is still
    // indentation, not text after the span: the line stays in the item, and
    // the span whole. Only the blanks past it are text.
    const ShapeCase cases[] = {
        {Markdown, "- [] 1. `\nd\n`d", "- [ ] 1. `\n     d\n     `d"},
        {Markdown, "- [ ] 1. `\n         d\n         `d", nullptr},
        {Markdown, "- [ ] 1. `\n`\td", "- [ ] 1. `\n     `\td"},
        {Markdown, "- [ ] 1. [a\nb](u)", "- [ ] 1. [a\n     b](u)"},
        {Markdown, "- [ ] x\n  1. `a\n  b`", "- [ ] x\n  1. `a\n     b`"},
        {QuorvelMarkup, "- [ ] # `\nd\n`d", "- [ ] # `\n    d\n    `d"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, BlanksAReferenceStandsForStayText)
{
    // A tab or blank written as a reference, or a link's or code span's
    // text, is text in the rich text too: it begins no indented code and is
    // no list indentation, so it is written back as it was, alone on a line too.
    const ShapeCase cases[] = {
        {Markdown, "&#9;", nullptr},
        {Markdown, "\n&#9;", nullptr},
        {Markdown, "&#9;a", nullptr},
        {Markdown, "&#32;&#32;&#32;&#32;a", nullptr},
        {Markdown, "> &#9;", nullptr},
        {Markdown, "- a\n  &#9;", nullptr},
        {Markdown, "- a\n\n  &#9;", nullptr},
        {Markdown, "- a\n\n  &#9;b", nullptr},
        {Markdown, "> - a\n>\n>   &#9;", nullptr},
        // So are the blanks that begin a link's text, by reference too.
        {Markdown, "[\ta][BaR]\n\n[bar]:a", "[\ta][BaR]\n\n[BaR]:a"},
        {Markdown, "[    a](u)", nullptr},
        {Markdown, "- [\ta](u)", nullptr},
        {Markdown, "> [\t\ta](u)", nullptr},
        // And the blanks of code spans that begin a line.
        {Markdown, "\n  ``  ``", "\n  `  `"},
        {Markdown, "\n ` ` ` `", nullptr},
        {Markdown, "- a\n\n  `    `", nullptr},
        // A link's text that begins a further line with blanks alone keeps
        // them: its line would be empty in the rich text, a paragraph's end.
        {Markdown, "a\n[ \na](u)", nullptr},
        {Markdown, "a\n[   \nb](u)", nullptr},
        {Markdown, "- a\n  [  \n  b](u)", nullptr},
        {Markdown, "> a\n> [\t\n> b](u)", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, EmphasisBesideLiteralDelimitersKeepsItsTextAndSettles)
{
    const StyledCase cases[] = {
        // A strong span opening between a letter and literal "_": the
        // emphasis around it closes and opens again there.
        {"*_b_**___***", "_b_***\\_\\_\\_***"},
        // Or closing between one and a letter.
        {"***\\_\\_\\_***_b_", "___\\_\\_\\____*b*"},
        // Cut at both ends, "_" where it can open and close.
        {"x*ab*___\\_\\_\\____*c*y", nullptr},
        // Beside an entity, a code span or raw HTML.
        {"_b_***&amp;***", nullptr},
        {"_b_***`x`***", nullptr},
        {"*__`x`__*_b_", "___`x`___*b*"},
        {"_b_***<i>***", nullptr},
        {"***<i>***_b_", "___<i>___*b*"},
        // A strike-through's run likewise.
        {"*_b_~~_~~*", "_b_*~~\\_~~*"},
        {"*~~\\_~~_b_*", "_~~\\_~~_*b*"},
        // Inside a strike-through alone no span can be cut: the letter is
        // written as a character reference, punctuation beside the run.
        {"~~b~~*~~\\_~~*", "~~&#98;*\\_*~~"},
        {"*~~\\_~~*~~b~~", "~~*\\_*&#98;~~"},
        // A longer run closing a strike-through leaves one tilde: text, that
        // strikes nothing with the run after it (nor does a run of one).
        {"~~b~~~a~~", "~~b~~\\~a\\~\\~"},
        {"~~b~~~____~~", "~~b~~\\~\\_\\_\\_\\_\\~\\~"},
        {"~~\U0001F600~~*~~\\_~~*", "~~&#128512;*\\_*~~"},
        // An emphasis around escaped "~" opening between punctuation inside a
        // strong span: its run opens and closes whether the escapes stand
        // beside it or are still to be written, and is chosen alike.
        {"***~*******:*******~~***", "__*~*:*\\~\\~*__"},
        {"**_.!.___.!*_**_", "__*.!.*\\_*.!\\**__\\_"},
        // An emphasis over an escaped "_" running into a strong span: where
        // no rule finds runs that pair as written, every choice is tried.
        {"_a\\__***~*.**", "_a\\_**~**_**.**"},
        {"._a\\__***..~*.**", "._a\\_**..~**_**.**"},
        // A code span after an emphasis run, an escape before one: each is
        // punctuation beside the run, which then opens and closes.
        {"***_*\\*_`x`_**", "__*\\_*\\**`x`*__"},
        // A strong span cut where an emphasis opens between escapes: the
        // escapes the rich text kept are written after the markers there,
        // parting no run, and the next writing cuts it alike.
        {"a***a* *_`_**_", "a***a* \\******\\`***\\_"},
        // A "<!" that opens nothing leaves the run or code span after it one.
        {"*_<_!*", "*<!*"},
        {"_<*!`a`*_", "*<!`a`*"},
        // Text kept off a tag or autolink by an emphasis nested in another of
        // its kind, which closed inside it: one span now, its "<" is escaped.
        {"**<a*\na=\"a*\">", "*\\<a\na=\"a*\">"},
        {"**<http*:a*>", "*\\<http:a*>"},
        {"**<a*@b.c*>", "*\\<a@b.c*>"},
        {"**</a*  >*", "*\\</a  >*"},
        // So does a declaration's or a processing instruction's.
        {"___<!E_ @_>", "\\_*\\<!E @*>"},
        {"___<?E_ @?_>", "\\_*\\<?E @?*>"},
        // After "(" too. After a text "]" that "]" is escaped as well: the
        // "(" would open a bare destination of the escaped "<".
        {"*(<*a>*)*", "*(\\<a>)*"},
        {"[**](<*a>>)**", "\\[\\**\\](\\<a>>)*"},
        // Raw HTML so begun on a further line would open a block there: the
        // line is written four columns in.
        {"*<\n*<!---->**", "*<\n    <!---->*"},
        // So does a paragraph's first line: a style over its raw HTML is
        // written before it, and no HTML block begins there for the
        // indented line after it to follow as code.
        {"_<!---->\n_<!---->__", "*<!---->\n    <!---->*"},
        {"*<!---->\n    <!---->*", "*<!---->\n    <!---->*"},
        // Quorvel Markup reads raw HTML alike.
        {"*<\n*<!---->**", "*<\n    <!---->*", QuorvelMarkup},
        {"*x <*a>* y*", "*x \\<a> y*", QuorvelMarkup},
        {"[*](<o\n*r>)x*o*", "\\[*\\](\\<o\nr>)xo*", QuorvelMarkup},
        // A vertical tab is white space inside a tag as well.
        {"**<a*\va=\"a*\">", "*\\<a\va=\"a*\">"},
        {"**</a*\v>*", "*\\</a\v>*"},
        // Text that is no tag may read as one with the marks written in it:
        // the "_" an emphasis takes starting an attribute's name, a control
        // character written as a reference inside an autolink.
        {"<a *->8***8**", "\\<a _->8_**8**"},
        {"***a*o*******a*a*******l<http:\x01***z>",
         "__*&#97;*&#111;*&#97;*&#97;*&#108;\\<http:&#1;*__&#122;>"},
    };
    for (const StyledCase& c : cases)
        expectSettlesStyledAlike(c);
    // A "<" before another, or before a blank, begins nothing however the
    // text is written: many of them before a ">" (a span's border among
    // them) stay as they are, in a paragraph of any length or indent.
    for (const char* indent : {"", "  "}) {
        const std::string openings(300, '<');
        const std::string page = std::string("0.\n") + indent + "a*a " + openings + " a*a b>c";
        expectSettles(page.c_str(), QuorvelMarkup, ("0.\na*a " + openings + " a*a b>c").c_str(), true);
    }
}

TEST(MarkupRoundTrip, EmphasisRunsBetweenLettersPairAsWritten)
{
    // A run of one span's marker between letters both opens and closes: it
    // must not close an earlier run holding the markers of two spans (three
    // "*", its length and its own no multiple of three); nor may a run of
    // several spans' markers between letters pair otherwise.
    const StyledCase cases[] = {
        // The earlier run closes one span and opens the strong one: the
        // strong span takes "_", and the span after it "*" again.
        {"a*a***a*******a****a*", "a*a*__a*a*__*a*"},
        // The earlier run opens two spans: the letter before the run inside
        // is written as a character reference, and the emphasis goes uncut.
        {"***a****a**a**a*a", "***a**&#97;**a**a*a"},
        // A run where spans close and others open, between letters, that
        // pairs otherwise: one span there takes "_", though the others
        // sharing the run could not.
        {"*aa******a***a**a", "_aa**a**_**a**a"},
        {"**a******a***a*a", "__a*a*__*a*a"},
        // After a literal "*", escaped, the run where a strong span closes
        // and an emphasis opens would only open: the strong span takes "_",
        // and the emphasis closing where it opens "*" again.
        {"*_aaa*__*__*a*a_", "*\\_aaa*__\\*__*a*a\\_"},
        // Where no choice pairs as written, the letters beside the runs are
        // written as character references and the choice is made again.
        {"*a***a***a******a*****a", "_&#97;_**&#97;**_&#97;**&#97;**_&#97;"},
        {"*a*a*a***a*****a***a", "*&#97;*&#97;_&#97;_**&#97;*&#97;***&#97;"},
        // Where the references leave a run that pairs otherwise still, the
        // spans cut at their inner borders pair as written.
        {"*f*~~r**y*Z******r**y*x~~", "*f*~~r**y**___Zr___*y*x~~"},
        // A link's text pairs its runs apart from the runs around it: beside
        // a link, or inside one, the runs are read as they pair.
        {"a***a*a*****a*****a**[a]()", "a***a*&#97;*a*a**[a]()"},
        {"a***a*a*****a*****a**![i](p.png)", "a***a*&#97;*a*a**![i](p.png)"},
        {"[a***a*a*****a*****a**](u)", "[a***a*&#97;*a*a**](u)"},
        {"*a*[***a****a**a**a*a](u)*b*", "_a_[***a**&#97;**a**a*a](u)*b*"},
        // Groups of spans with text between them pair apart: each is chosen
        // alone, however many spans the paragraph holds.
        {"*x**********j*******(*I***x**K** *x**********j*******(*I***x*x***K*",
         "_x**j**_**(*I***x**K** _x**j**_**(*I***x*x*\\**K*"},
        // Where spans close and others open, the outermost of each are the
        // markers that touch: only they take "_". A span inside keeps "*"; with
        // "_" its run, opening and closing, would keep the outer "_" span's
        // closing run from its opening. So a dozen spans each touching the
        // next pair as written without references or cuts.
        {".*..**.**_a_.*.", "._..**.**_*a.*."},
        {"***X**o****b]*]***]*", "_**X**o**b]**_**]**_]_"},
        {"_.____*.*._*___.", "_.**..**_**\\***\\_."},
        {"**!*!.***_*_.*.", "__!*!.*__*\\**.\\*."},
        {" ___*_____*_____*__*___*______*___*___*___*___*___*_",
         " __*\\**\\**\\**__*\\**__\\**\\**__*\\**__\\*__*\\**__\\*__*\\**"},
    };
    for (const StyledCase& c : cases)
        expectSettlesStyledAlike(c);
}

TEST(MarkupRoundTrip, EscapesBesideEmphasisLeaveItsChoiceChecked)
{
    // Escapes are no spans to mend: among many of them, the runs of a few
    // spans are chosen and checked as in a paragraph without them.
    std::string escapes;
    for (int k = 0; k < 70; ++k)
        escapes += "a\\_ ";
    const std::string markup = escapes + "***a****a**a**a*a";
    const std::string once = escapes + "***a**&#97;**a**a*a";
    expectSettlesStyledAlike({markup.c_str(), once.c_str()});
}

TEST(MarkupRoundTrip, SpansNoDelimitersExpressAreWrittenAsTheirText)
{
    // Literal "*" beside a tag and an escaped "+" defeat every choice of
    // delimiters for the emphasis around them: the paragraph's spans are
    // written as their text, which settles (the styles are lost, not the
    // text).
    expectSettles("b*b**+x+**n**+**z***x)*b*", Markdown, "bb\\*\\*+x+&#110;\\+zx)b", false);
    // A paragraph of spans too many to mend keeps its first choice where
    // that reads back, and is written as its text where it does not.
    std::string spans, words;
    for (int k = 0; k < 70; ++k) {
        spans += "*x* ";
        words += "x ";
    }
    expectSettles((spans + "a**a**").c_str(), Markdown, (spans + "a**a**").c_str(), true);
    expectSettles((spans + "***a****a**a**a*a").c_str(), Markdown, (words + "aaaaa").c_str(), false);
    // Code spans only the emphasis kept apart join: side by side they would
    // read as one holding the backticks between them.
    expectSettles((spans + "*`a`*`b` ***a****a**a**a*a").c_str(), Markdown, (words + "`ab` aaaaa").c_str(), false);
    expectSettles((spans + "*`a`*`b`*`c`*`d` ***a****a**a**a*a").c_str(), Markdown, (words + "`abcd` aaaaa").c_str(),
                  false);
    // Strike-through spans stay apart: "~~" side by side would be one run of
    // four. (The emphasis over the link's text, cut by them, leaves the line
    // break it begins with out.)
    expectSettles("*[\n=~~~~a~~+~+~~~]()*", Markdown, "[\n_=~~a~~_*~~+~+~~\\~*]()", false);
    // And tags, as touching tags do on reading: "+,++a+" would be one tag
    // whose names hold "++", written escaped the next time.
    expectSettles("****(*+a+**********a***********(*******+a+*a****a*++,++*+a+~a*****a*+*+*****", Markdown,
                  "(+a+&#97;(+a+&#97;&#97;+,a+~aa\\*+*+", false);
    // A strike-through whose "~~" the spans' runs kept from a letter and an
    // escaped "*" would open nothing there: it is written as its text too.
    expectSettles("*********Q******* *********Za********~~*Q~~**** ****a***a**Z***n", Markdown, "Q Za\\*Q\\* aaZn",
                  false);
    // Where the spans are cut at each other's borders to choose again, a
    // strike-through inside one keeps its piece whole: "a _S_;" struck
    // inside the strong span stays struck, its "~~" inside the span's runs.
    const char* struck = "a _____a~~a _S_;~~__ _a_~________________+___aa __``a+_aa ` a  a `_____________ __ _ "
                         "`a`_________!____+___`_ _ba";
    expectSettles(struck, Markdown,
                  "a \\_\\_\\_**a~~a *S*;~~** *a*~**+___aa __\\`\\`a+****_aa ` a  a `_**** __ _ `a`**___!___*\\+*"
                  "\\_*\\`* \\_ba",
                  false);
}

TEST(MarkupRoundTrip, BracketsAroundMergedEmphasisStayText)
{
    // Emphasis inside emphasis is one span in the rich text: written without
    // the inner markers, brackets the page did not read as a link (a marker
    // in the tail) would read as one. Their "[" is escaped. A link to nothing
    // the rich text keeps as text stays as it was written.
    const StyledCase cases[] = {
        {"*[*a](* b)*", "*\\[a]( b)*"},
        {"*[*a](*\na)*", "*\\[a](\na)*"},
        {"*![*a](* b)*", "*!\\[a]( b)*"},
        // A style's marker written inside the tail is one more character of
        // its destination: the tail reads as one all the same.
        {"[*a *](*\na*)", "\\[*a ](\na*)"},
        {"[a](b c)", nullptr},
        {"![*[*a](* b)*](c)", nullptr},
        // An image of no text (kept as its markup) inside them is no link
        // that would keep them from making one.
        {"*[ *![]()](<>*)*", "*\\[ ![]()](<>)*"},
        {"*[\n*![]()](* b)*", "*\\[\n![]()]( b)*"},
        {"![[a]()]][ref]\n\n[ref]:a", "\\![[a]()]][ref]\n\n[ref]:a"},
        {"![[a]()]](\n)", "\\![[a]()]](\n)"},
        {"]([a](a *)*]()", nullptr},
        // Another "[" open below would take the "]" once the "[" is escaped:
        // the "]" is escaped too, and so is every "[" of the text outside
        // links. Without a style there the page read them as a link already
        // (an image left open holds a link: its "!" is escaped), and brackets
        // around a link make none.
        {"[x *[*a](* b)*", "\\[x *\\[a\\]( b)*"},
        {"*y [x [*a](* b) z*", "*y \\[x \\[a\\]( b) z*"},
        {"[x *[*a](* b)* y](z)", "[x *\\[a\\]( b)* y](z)"},
        {"an ![ima[image](pic.png \"Picture\").", "an \\![ima[image](pic.png \"Picture\")."},
        {"*an ![ima [image](pic.png).*", "*an \\![ima [image](pic.png).*"},
        // Brackets around a label the page defines would read as a reference
        // to it; in an image left open they are the page's reference.
        {"[BaR]:a\n*[*bar*](*", "*\\[bar](*\n\n[bar]:a"},
        {"*[*bar*]*\n\n[bar]: /u", "*\\[bar]*\n\n[bar]:/u"},
        {"*[*bar*]*\n\n[bar]: /u", "*\\[bar]*\n\n[bar]:/u", QuorvelMarkup},
        {"-a [-bar-] c-\n\n[bar]: /u", "-a \\[bar] c-\n\n[bar]:/u", QuorvelMarkup},
        {"*a [b [*bar*] c*\n\n[bar]: /u", "*a \\[b \\[bar] c*\n\n[bar]:/u"},
        {"an ![ima [bar]\n\n[bar]:/u", "an \\![ima [bar]\n\n[bar]:/u"},
        // So would brackets right before a link whose text is a label the
        // page defines, blanks or a line end between: the link's brackets
        // would be their label. Both brackets of the pair are escaped (one
        // alone would leave the other to pair elsewhere: an image's "![" after
        // a link); brackets before a link, a footnote's "[^" and a marker
        // between make none.
        {"*a *[a]*[ref]*\n\n[ref]: /u", "*a \\[a\\][ref]*\n\n[ref]:/u"},
        {"*a *[a]*\n[ref]*\n\n[ref]:a", "*a \\[a\\]\n[ref]*\n\n[ref]:a"},
        {"~a ~[a]~ [ref]~\n\n[ref]: /u", "~a \\[a\\] [ref]~\n\n[ref]:/u", QuorvelMarkup},
        {"*a *[[a]]* [ref]*\n\n[ref]:a", "*a \\[\\[a]\\] [ref]*\n\n[ref]:a"},
        {"*a *[x]*[ref](/v)*\n\n[ref]: /u", "*a \\[x\\][ref](/v)*\n\n[ref]:/u"},
        {"[![moon][&ouml;\nb](moon.jpg)][ref]\n\n[ref]: /uri",
         "\\[!\\[moon\\][&ouml;\nb](moon.jpg)][ref]\n\n[ref]:/uri"},
        {"*a *[x]*[y](/v)*\n\n[ref]: /u", "*a [x][y](/v)*\n\n[ref]:/u"},
        // Or as the link's text is written, escapes and code spans included.
        {"*x *[y]*[a\\*b]*\n\n[a\\*b]: /u", "*x \\[y\\][a\\*b][a\\*b]*\n\n[a\\*b]:/u"},
        {"*x *[y]*[`r`](/v)*\n\n[`r`]: /u", "*x \\[y\\][`r`](/v)*\n\n[`r`]:/u"},
        // An escape kept of a character written alike either way names none.
        {"[][\n2.][foo]\n\n[foo]:2", "[][\n2\\.][foo]\n\n[foo]:2"},
        {"*a *[x [l](u)]*[ref]*\n\n[ref]: /r", "*a [x [l](u)][ref]*\n\n[ref]:/r"},
        {"*a *[^x]*[ref]*\n\n[ref]: /r", "*a [^x][ref]*\n\n[ref]:/r"},
        {"[a]*[ref]*\n\n[ref]:a", nullptr},
        {"[![moon](moond break, a footnote[^1.jpg)][ref]\n\n[ref]: /uri",
         "[![moon](moond break, a footnote[^1.jpg)][ref]\n\n[ref]:/uri"},
        {"[foo *bar [baz[][ref]*][ref]\n\n[ref]: /uri", "\\[foo *bar \\[baz[][ref]*\\][ref]\n\n[ref]:/uri"},
        // So would those whose label, with the markers written inside them,
        // is one the page defines.
        {"[foo*]:a\n*a\n*[foo**]", "*a\n\\[foo*]\n\n[foo*]:a"},
        {"[foo**]:a\n**a\n**[foo****]", "**a\n\\[foo**]\n\n[foo**]:a"},
        {"[foo_]:a\n_a\n_[foo__]", "*a\n[foo*]\n\n[foo_]:a"},
        {"[[a](b)](c)", nullptr},
        // A "]" inside what reads as a destination closes no bracket: the
        // image's "[" keeps no pair with the "](" after that link...
        {"![[[a](()])](a)", "\\![[[a](<()]>)](a)"},
        // Unless those brackets hold another "](", which makes them none.
        {"![[[foo](uri1)]([ri2)](uri3)", "\\![[[foo](uri1)]([ri2)]( uri3)"},
        {"![[[foo](uri1](uri2);](ui3)\n)\n)\n)\n)", "\\![[[foo](<uri1](uri2);](ui3)>)\n)\n)\n)"},
        {"!\\[foo !?q=\\*\\*>\n[bar](](/url)](/url2)\n)\n)", "!\\[foo !?q=\\*\\*>\n[bar](<](/url)](/url2)>)\n)"},
        // ...but after a "(" that reads as no destination (no ")" comes, or
        // none after what reads as one) it closes the text of the link in it.
        {"![[[](]()\n]](a)", "\\!\\[[\\[\\](]()\n]](a)"},
        {"![[a [foo](ar](/u)\n]](a)", "\\!\\[[a \\[foo\\](ar](/u)\n]](a)"},
        {"![[`\n``[foo](ar](/uri)\nuri1)](uri2](uri3)", "\\!\\[[\\`\n\\`\\`\\[foo\\](ar](/uri)\nuri1)](uri2](uri3)"},
        // Such a "](" leaves the bracket around it free to make the link; a
        // control character is more of a bare destination, not its end.
        {"![[[foo](oo](oo](uri1)](uri2)]3)", "\\!\\[[\\[foo\\](oo](<oo](uri1)](uri2)]3>)"},
        {"![[[foo](foo](foo](auri1)](u\x15i2)](uri3)\n)\n)\n)\n)\n)", "\\!\\[[\\[foo\\](foo](<foo](auri1)](u\x15i2)](uri3)>)\n)\n)\n)\n)"},
        {"![foo ![bar](/ur\x12](/url2)2)", "\\![foo ![bar](</ur\x12](/url2)2>)"},
        // Style markers in a tail are more of its destination: a tail that
        // reads as none with them keeps the brackets after its blank as text,
        // and they pair as the page's reading paired them.
        {"![[[[]([*a* ]])](a)", "\\!\\[[[\\[\\]([*a* ]])](a)"},
        {"![foo [foo [foo [bar](/![*foo* bar]\n]\n[*foo* bar]: /url \"title\"\nurl)](/url2)", "\\!\\[foo [foo [foo \\[bar\\](/![*foo* bar]\n]\n[*foo* bar]: /url \"title\"\nurl)](/url2)"},
        // A blank tail reads as a link to nothing, which the rich text keeps
        // as text; but with a style's marker written inside the brackets or
        // in the tail the page read no link there: the "[" is escaped.
        {"[_]*(*)_", "\\[*]()*"},
        {"_[]_*(*)", "*\\[](*)"},
        // Around plain text a blank tail would have made a link: the page
        // read none, a style's markers stood between "]" and "(".
        {"_]([a]*()*_", "*](\\[a]()*"},
        // An escape the rich text kept is more of the tail as written.
        {"[_]*(\\`*_)a", "\\[*](\\`*)a"},
        // In an image left open, a style with one marker inside the brackets
        // and one outside tells that the page read no link there.
        {"![[*]***()*!*", "!\\[\\[*\\]()!*"},
        {"![[*a]*()*b*", nullptr},
        // A style's marker inside the tail from its first character on, or
        // between "]" and "(" (where it makes no tail: the "]" after it is
        // the one that pairs).
        {"*_[]_(*<)", "*\\[](*<)"},
        {"[[]*_(]_(*))", "\\[\\[]*(](*))"},
        // A tail holding a link or raw HTML may read as a destination once
        // written: a style with one marker inside the brackets tells that
        // the page read none.
        {"[*_]_([)]()*", "\\[*]([)]( )*"},
        {"[*]_([]()_*)", "\\[*]([]()*)"},
        {"[[*_]_([)]()*", "\\[\\[*\\]([)]()*"},
        // A code span's backticks are more of a destination: around text
        // alone the page would have read a link, and read none.
        {"``_[]*(*`)`_", "\\`\\`*\\[](`)`*"},
        {"_[`a`]*(`)`*_", "*\\[`a`](`)`*"},
        {"*[`a`]_(_*`)`", "*\\[`a`](*`)`"},
        // A tail that reads as no destination and title with its code spans
        // written in their backticks makes no link: its brackets stay as
        // written, and so do those of a link of no text kept as text in it.
        {"[](a\n`a`)", nullptr},
        {"[]([](a\n`a`))", nullptr},
        // With another "[" open below, a style the rich text merged over
        // them tells the same: both brackets are escaped.
        {"_[[]*(*_`)`", "*\\[\\[\\](*`)`"},
        // An escaped "]" is no bracket: the "]" after it pairs with the
        // image's text's "[", and the link in it is one.
        {"![[\\][]]()", "\\!\\[[\\]\\[\\]]()"},
        // Nor is one in a code span: the "]" after the span pairs.
        {"*[_`]`]_(*)", "*\\[`]`](*)"},
        // A "!" right before a link would make it an image: escaped where
        // no style's marker stands between them.
        {"_!*[a](u)*_", "*\\![a](u)*"},
        {"]*(!_[a]()_*", "]*(\\![a]( )*"},
        {"!*[a](u)*", nullptr},
        // A link or image the rich text holds beyond a "![", one of no text
        // too, tells that a marker stood between "!" and "[" or that no image
        // took it: the "!" is escaped (else the next reading could take it
        // into an image's text).
        {"*!_[_[](*)*", "*\\![[](*)*"},
        {"*!_[_[a](*)*", "*\\![[a](*)*"},
        {"*!_[_![](a)*", "*\\![![](a)*"},
        {"*!_[x_ [a](b) y*", "*\\![x [a](b) y*"},
        {"![x [](b) *y*", "\\![x [](b) *y*"},
        // Brackets around a link of no text, which the rich text keeps as it
        // was written, make no link of their own however deep they nest.
        {"[[]()](a)", nullptr},
        {"[[[]()](a)](a)", nullptr},
        {"[x [[][b]](a)](a)\n\n[b]:c", nullptr},
    };
    for (const StyledCase& c : cases)
        expectSettlesStyledAlike(c);
}

TEST(MarkupRoundTrip, LinkTextBeginningWithACaretStaysALink)
{
    // "[^" reads as a footnote's label: a link's text that begins with "^"
    // keeps it escaped, also where emphasis over all of the text is written
    // around the brackets. A marker written between them needs no escape.
    const StyledCase cases[] = {
        {"*foo [*^ar*](/url)*", "*foo [\\^ar](/url)*"},
        {"**foo [**^ar**](/url)**", "**foo [\\^ar](/url)**"},
        {"[*^ar*](/url)", "*[\\^ar](/url)*"},
        {"[*^ar*][r]\n\n[r]: /u", "*[\\^ar][r]*\n\n[r]:/u"},
        {"[\\^ar](/url)", nullptr},
        {"[*^a*r](/url)", nullptr},
        {"[`^a`](/url)", nullptr},
    };
    for (const StyledCase& c : cases)
        expectSettlesStyledAlike(c);
    // Quorvel Markup reads "[^" alike.
    expectSettles("_foo [_^ar_](/url)_", QuorvelMarkup, "_foo [\\^ar](/url)_", false);
}

TEST(MarkupRoundTrip, RawHtmlInsideItemsStaysTheItemsText)
{
    // Raw HTML that opens a block at a line's start was read as an item's
    // text from four columns or more; written behind a narrower marker it
    // keeps four, or it would open a block of the page's after the list.
    const ShapeCase cases[] = {
        {Markdown, "1.  a\n\n    <div>\n3)", "1. a\n\n    <div>\n\n3)"},
        {Markdown, "-  a\n\n    <!-- x -->", "- a\n\n    <!-- x -->"},
        {Markdown, " * <tr>\n\n    <td>\n      -", "* <tr>\n\n    <td>\n  ---\n"},
        // Four columns in is the content column of a bullet nested in a
        // bullet: when the line came after the nested item, that item's
        // marker is written a column further in.
        {Markdown, "-\t-\n    <!---->\na", "-  -\n    <!---->\n  a"},
        {Markdown, "-  -\n    <td>\na", "-  -\n    <td>\n  a"},
        {Markdown, "-  -\n\n    <td>", nullptr},
        {Markdown, "-  - # h\n    <td>", nullptr},
        {Markdown, "-\n   - -\n    <!---->", nullptr},
        {Markdown, "-\n   +\n    <td>\na", "-\n   +\n    <td>\n  a"},
        {Markdown, "-\n  - -\n    <!---->", nullptr},
        {Markdown, "> -  -\n>     <td>\n> a", "> - -\n>    <td>\n>   a"},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, DividersWithFormFeedsOrVerticalTabsStayDividers)
{
    // The reading takes a form feed or vertical tab among a divider's marks
    // (or after an item's marker) for a blank.
    const ShapeCase cases[] = {
        {Markdown, "***\f*", nullptr},
        {Markdown, "-\fa\n---\f-", "- \fa\n---\f-"},
        {Markdown, "-\v--\n\ta", nullptr},
    };
    for (const ShapeCase& c : cases)
        expectSettles(c.markup, c.dialect, c.once, c.sane);
}

TEST(MarkupRoundTrip, LineBreaksAtTheEdgesOfLinkTextStayInsideTheBrackets)
{
    // Rich text keeps the line break as the link's first or last character;
    // written before the "[" at a line's start it would stand alone on a line
    // and end the paragraph (or the item's first line).
    struct Case {
        const char* markup;
        const char* once; // nullptr: unchanged
        const char* quorvel = nullptr; // once in Quorvel Markup where it differs
    };
    const Case cases[] = {
        {"[\nfoo](/u)", nullptr},
        {"a\n[\nfoo](/u)", nullptr},
        {"x\n\n[\nfoo](/u)", nullptr},
        {"[foo\n](/u)", nullptr},
        {"[\nfoo\n](/u)", nullptr},
        {"[\r\nfoo](/u)", nullptr},
        {"[\n](/u)", nullptr},
        // Blanks before the "[" leave the line no blank line either.
        {"   [\nfoo](/u)", nullptr},
        {"- a\n\n   [\n  foo](/u)", nullptr},
        {"[\nfoo]\n\n[foo]: /url", "[\nfoo]\n\n[\nfoo]:/url"},
        {"![\nfoo](/u)", nullptr},
        {"a\n![\nfoo](/u)", nullptr},
        {"- [\n  foo](/u)", nullptr},
        {"- [\n  foo](/u)\n- [\n  bar](/v)", nullptr},
        {"1. [\n   foo]\n\n[foo]: /url", "1. [\n   foo]\n\n[\nfoo]:/url", "# [\n  foo]\n\n[\nfoo]:/url"},
        {"- ![\n  foo](/u)", nullptr},
        {"> [\nfoo](/u)", "> [\n> foo](/u)"},
        {"> - [\n>   foo](/u)", nullptr},
        // A blank that is all the link's text on its last line in a quote
        // stays the text: taken as the marker's own blank, the line would read
        // as empty and the link's tail would leave the quote's markers.
        {"> [foo\n ](/u)", "> [foo\n>  ](/u)"},
        {"> [foo\n>  ](/u)", nullptr},
        {"> [foo\n>  ][bar]\n\n[bar]: /url", "> [foo\n>  ][bar]\n\n[bar]:/url"},
    };
    for (const Case& c : cases) {
        expectSettles(c.markup, Markdown, c.once, true);
        expectSettles(c.markup, QuorvelMarkup, c.quorvel ? c.quorvel : c.once, true);
    }
}

TEST(MarkupRoundTrip, BlanksALinksTextBeginsWithOnAFurtherLineStayInsideTheBrackets)
{
    // A further line's own blanks mean nothing and are dropped; those after
    // a link's "[" at the line's start are its text, and stay.
    struct Case {
        const char* markup;
        const char* once; // nullptr: unchanged
    };
    const Case cases[] = {
        {"x\n[ a](b)", nullptr},
        {"x\n[ `](b)", "x\n[ \\`](b)"},
        {"x\n [ a](b)", "x\n[ a](b)"},
        {"x\n  [ a](b) [ c](d)\n  e", "x\n[ a](b) [ c](d)\ne"},
        // Without its blank the emphasis covered all the link's text and
        // was written around the link.
        {"*x*\n [ *a*](b)", "*x*\n[ *a*](b)"},
        {"x\n [ ](b)", "x\n[ ](b)"},
        {"x\n [a](b)", "x\n[a](b)"},
    };
    for (const Case& c : cases) {
        expectSettles(c.markup, Markdown, c.once, true);
        expectSettles(c.markup, QuorvelMarkup, c.once, true);
    }
}
