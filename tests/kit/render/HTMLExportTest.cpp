// Whole pages to HTML: golden pages of both dialects (read and checked by hand),
// the page wrapper, and the footnote section.

#include "HTMLExport.h"

#include "kit/filters/ZQFootNoteHandler.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQAttachedStorage.h"
#include "kit/model/ZQAttachmentFile.h"
#include "platform/graphics/Image.h"
#include "support/FootnotePayloads.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Python's HTML parser, checking that every element opened is closed in order.
QString structureProblems(const QString& page)
{
    static const char* script = R"(
import sys
from html.parser import HTMLParser
VOID = {'br', 'hr', 'img', 'input', 'meta', 'link'}
class P(HTMLParser):
    def __init__(self):
        super().__init__(); self.stack = []; self.problems = []
    def handle_starttag(self, tag, attrs):
        if tag not in VOID: self.stack.append(tag)
    def handle_endtag(self, tag):
        if tag in VOID: return
        if not self.stack or self.stack[-1] != tag:
            self.problems.append('unexpected </%s> in %s' % (tag, self.stack))
        else: self.stack.pop()
p = P(); p.feed(sys.stdin.read()); p.close()
if p.stack: p.problems.append('unclosed %s' % p.stack)
print('\n'.join(p.problems))
)";
    QProcess python;
    python.start(QStandardPaths::findExecutable(QStringLiteral("python3")), {QStringLiteral("-c"), QString::fromLatin1(script)});
    python.write(page.toUtf8());
    python.closeWriteChannel();
    python.waitForFinished(30000);
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed() + QString::fromUtf8(python.readAllStandardError());
}

} // namespace

TEST(HTMLExport, GoldenPagesOfBothDialects)
{
    struct Page {
        const char* source;
        ZQMarkupType markupType;
    };
    for (const Page& page : {Page{"markdown-page.md", HTMLExport::Markdown}, Page{"quorvel-page.qm", HTMLExport::QuorvelMarkup}}) {
        const QString source = HTMLExport::readData(QStringLiteral("html-export/") + page.source);
        ASSERT_FALSE(source.isEmpty()) << page.source;
        QString golden = QString::fromLatin1(page.source);
        golden = QStringLiteral("html-export/") + golden.left(golden.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".html");
        QString body = HTMLExport::body(source, page.markupType);
        EXPECT_EQ(body.toStdString(), HTMLExport::readData(golden).toStdString()) << page.source;
        ZQRender::wrapHTMLbody(body, QStringLiteral("Sample"), 2);
        EXPECT_TRUE(body.contains(QStringLiteral("<style type=\"text/css\">body {"))) << page.source;
        EXPECT_EQ(structureProblems(body).toStdString(), "") << page.source;
    }
}

TEST(HTMLExport, PageWrappers)
{
    QString plain = QStringLiteral("<p>a</p>");
    ZQRender::wrapHTMLbody(plain, QStringLiteral("A </title><script>x</script> & B"), 1);
    EXPECT_EQ(plain.toStdString(),
              "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>\n"
              "<title>A &lt;/title&gt;&lt;script&gt;x&lt;/script&gt; &amp; B</title>\n</head><body><p>a</p></body></html>");

    QString styled = QStringLiteral("<p>a</p>");
    ZQRender::wrapHTMLbody(styled, QStringLiteral("T"), 0);
    EXPECT_TRUE(styled.contains(QStringLiteral("<style type=\"text/css\">body {"))) << styled.left(300).toStdString();
    EXPECT_TRUE(styled.contains(QStringLiteral("ul.task-list")));
    EXPECT_TRUE(styled.endsWith(QStringLiteral("</style>\n</head>\n<body><p>a</p></body></html>")));
    EXPECT_EQ(structureProblems(styled).toStdString(), "");
}

TEST(HTMLExport, BodiesOfSmallPages)
{
    struct Case {
        const char* markup;
        const char* html;
    };
    const Case cases[] = {
        {"a", "<p>a</p>"},
        {"a\n\nb", "<p>a</p>\n<p>b</p>"},
        {"x  \ny", "<p>x<br />\ny</p>"},
        {"x\\\ny", "<p>x<br />\ny</p>"},
        // A backslash an escape or a reference stands for is text before a
        // line end, in plain prose or among spans, in an item too.
        {"x\\\\\ny", "<p>x\\\ny</p>"},
        {"x\\\\\\\ny", "<p>x\\<br />\ny</p>"},
        {"*x*\\\\\ny", "<p><em>x</em>\\\ny</p>"},
        {"x&#92;\ny", "<p>x\\\ny</p>"},
        {"- a\\\\\n  b", "<ul>\n<li>a\\\nb</li>\n</ul>"},
        // A backslash that ends a paragraph of several lines breaks nothing:
        // it is text, alone or left by a pair, after a definition too.
        {"x\ny\\", "<p>x\ny\\</p>"},
        {"x\ny\\\\", "<p>x\ny\\</p>"},
        {"x\n*y*\\\\\\\\", "<p>x\n<em>y</em>\\\\</p>"},
        {"[r]: /u\n\\\\", "<p>\\</p>"},
        // Lines of plain prose merged into one paragraph, bare in items and tasks.
        {"- x  \n  y", "<ul>\n<li>x<br />\ny</li>\n</ul>"},
        {"- [x] done  \n  more\\\n  last",
         "\n<ul class=\"task-list\">\n<li><input type=\"checkbox\" disabled=\"disabled\" checked><del>done<br />\nmore<br "
         "/>\nlast</del></li>\n</ul>"},
        // A task's text goes on however deep a line inside it is indented: no code begins there.
        {"- [ ] a\n      x", "\n<ul class=\"task-list\">\n<li><input type=\"checkbox\" disabled=\"disabled\">a\nx</li>\n</ul>"},
        // A quote's blank line inside a task goes on the task's code, as an item's does.
        {"> - [ ]\n>       z\n>\n>       more",
         "<blockquote>\n<ul class=\"task-list\">\n<li><input type=\"checkbox\" disabled=\"disabled\"><pre><code>z\n\nmore\n</code></pre>\n</li>\n</ul></blockquote>"},
        // Two task lists a definition parts stay two, as two lists of items do.
        {"- [ ] a\n\n[x]: /u\n- [ ] b",
         "\n<ul class=\"task-list\">\n<li><input type=\"checkbox\" disabled=\"disabled\">a</li>\n</ul>\n<ul "
         "class=\"task-list\">\n<li><input type=\"checkbox\" disabled=\"disabled\">\nb</li>\n</ul>"},
        // A link in an image's text rules out the link around the image:
        // links do not contain links at any depth.
        {"[a ![b [c](d) e](f) g](h)", "<p>[a <img src=\"f\" alt=\"b c e\" /> g](h)</p>"},
        {"[![[[f]()]]]()", "<p>[![[<a href=\"\">f</a>]]]()</p>"},
        {"a  \n*b*\nc", "<p>a<br />\n<em>b</em>\nc</p>"},
        // The tilde a longer closing run leaves is text, kept.
        {"~~b~~~a~~", "<p><del>b</del>~a~~</p>"},
        // Code lines lose their block's indentation only.
        {"    code\n\n    \tmore\n", "<pre><code>code\n\n    more\n</code></pre>\n"},
        {"1. a\n\n       code\n         deeper\n", "<ol>\n<li><p>a</p><pre><code>code\n  deeper\n</code></pre>\n</li>\n</ol>"},
        // Blank lines in it lose the item's indentation too, also where the
        // code begins on the marker's line.
        {"-     a\n      \n      b", "<ul>\n<li><pre><code>a\n\nb\n</code></pre>\n</li>\n</ul>"},
        {"-     a\n        \n      b", "<ul>\n<li><pre><code>a\n  \nb\n</code></pre>\n</li>\n</ul>"},
        {"> -     a\n>       \n>       b", "<blockquote><ul>\n<li><pre><code>a\n\nb\n</code></pre>\n</li>\n</ul></blockquote>"},
        // They lose it by columns, a tab to the next multiple of four: the
        // part of a tab past the indentation is the code's.
        {"    a\n  \t    \n    b", "<pre><code>a\n    \nb\n</code></pre>\n"},
        {"- x\n\n      a\n  \t    \n      b", "<ul>\n<li><p>x</p><pre><code>a\n  \nb\n</code></pre>\n</li>\n</ul>"},
        {"- x\n\n      a\n \t\t\n      b", "<ul>\n<li><p>x</p><pre><code>a\n  \nb\n</code></pre>\n</li>\n</ul>"},
        // Fenced code inside an item loses the item's indentation once, and
        // then the fence's own blanks: deeper lines keep the rest.
        {"- ```\n  a\n     b\n  ```", "<ul>\n<li><pre><code>a\n   b\n</code></pre>\n</li>\n</ul>"},
        {"1.  ```\n    a\n             b\n    ```", "<ol>\n<li><pre><code>a\n         b\n</code></pre>\n</li>\n</ol>"},
        {"- a\n\n   ```\n    b\n\n      \n   ```", "<ul>\n<li><p>a</p><pre><code> b\n\n   \n</code></pre>\n</li>\n</ul>"},
        {"> - ```\n>     a\n>   ```", "<blockquote><ul>\n<li><pre><code>  a\n</code></pre>\n</li>\n</ul></blockquote>"},
        // A fence with no line between its ends holds no code; one blank line is a line.
        {"```\n```", "<pre><code></code></pre>\n"},
        {"```js\n```\n", "<pre><code class=\"language-js\"></code></pre>\n"},
        {"- ```\n  ```", "<ul>\n<li><pre><code></code></pre>\n</li>\n</ul>"},
        {"~~~\n\n~~~", "<pre><code>\n</code></pre>\n"},
        {"- a\n- b", "<ul>\n<li>a</li><li>\nb</li>\n</ul>"},
        {"0. a\n1. b", "<ol start=\"0\">\n<li>a</li><li>\nb</li>\n</ol>"},
        // Text that begins with a line end (a character reference's) is parted
        // from its item's or heading's opening tag by that line end alone.
        {"- a\n- &#10;b", "<ul>\n<li>a</li><li>\nb</li>\n</ul>"},
        {"- [ ] a\n- [ ] &#10;b",
         "\n<ul class=\"task-list\">\n<li><input type=\"checkbox\" disabled=\"disabled\">a</li><li><input "
         "type=\"checkbox\" disabled=\"disabled\">\nb</li>\n</ul>"},
        {"a\n\n# &#10;b", "<p>a</p><h1>\nb</h1>"},
        {"a\n\n&#10;b\n===", "<p>a</p><h1>\nb</h1>"},
        {"5) a", "<ol start=\"5\">\n<li>a</li>\n</ol>"},
        {"1. a\n\n   b", "<ol>\n<li><p>a</p>\n<p>b</p></li>\n</ol>"},
        {"> a\n> > b", "<blockquote><p>a</p><blockquote>\n<p>b</p></blockquote></blockquote>"},
        // An empty heading's tags close on each other, mid-page too.
        {"a\n#\nb", "<p>a</p><h1></h1>\n<p>b</p>"},
        {"a\n\n## \t\n\nb", "<p>a</p><h2></h2>\n<p>b</p>"},
        // A paragraph and its lines lose their blanks only: a no-break or wide space
        // opening or ending one is its text, in an item or quote and after a list alike.
        {"\u00a0a", "<p>\u00a0a</p>"},
        {"\u3000a\u3000", "<p>\u3000a\u3000</p>"},
        {"> \u00a0a", "<blockquote><p>\u00a0a</p></blockquote>"},
        {"- \u00a0a", "<ul>\n<li>\u00a0a</li>\n</ul>"},
        {"-\n\n\u00a0a", "<ul>\n<li></li>\n</ul><p>\u00a0a</p>"},
        {"a\n\u00a0b\n \u3000c", "<p>a\n\u00a0b\n\u3000c</p>"},
        {"> a\n\u00a0b", "<blockquote><p>a\n\u00a0b</p></blockquote>"},
        // So does a heading's text, underlined or not; nor does one part a
        // heading's or a divider's marks from the rest of the line.
        {"# \u00a0a", "<h1>\u00a0a</h1>"},
        {"# a\u00a0", "<h1>a\u00a0</h1>"},
        {"## \u3000a \u00a0#", "<h2>\u3000a \u00a0#</h2>"},
        {"#\u00a0a", "<p>#\u00a0a</p>"},
        {"\u00a0a\u00a0\n===", "<h1>\u00a0a\u00a0</h1>"},
        {"a\n---\u00a0", "<p>a\n---\u00a0</p>"},
        {"***\u00a0", "<p>***\u00a0</p>"},
        // An underline is a run of one character: mixed, the line is the paragraph's.
        {"a\n===\nb\n--", "<h1>a</h1><h2>\nb</h2>"},
        {"a\n-=\nb\n==-", "<p>a\n-=\nb\n==-</p>"},
        {"```\n<\n```\n", "<pre><code>&lt;\n</code></pre>\n"},
        {"```c\"onclick=\"x<y>\nz\n```\n", "<pre><code class=\"language-c&quot;onclick=&quot;x&lt;y&gt;\">z\n</code></pre>\n"},
        {"```a&amp;b&c\nz\n```\n", "<pre><code class=\"language-a&amp;b&amp;c\">z\n</code></pre>\n"},
        // The first word only, its escapes and entities resolved; a plain word as it stands.
        {"```  r\\_b&ouml; more\nz\n```\n", "<pre><code class=\"language-r_b\u00f6\">z\n</code></pre>\n"},
        {"``` \tcpp\t x\nz\n```\n", "<pre><code class=\"language-cpp\">z\n</code></pre>\n"},
        // Only ASCII white space parts the word: a no-break or wide space is in it.
        {"```\u00a0c\u3000d e\nz\n```\n", "<pre><code class=\"language-\u00a0c\u3000d\">z\n</code></pre>\n"},
        {"  ```\n    two\n  ```\n", "<pre><code>  two\n</code></pre>\n"},
        {"<table>\n<tr><td>x</td></tr>\n</table>\n", "<table>\n<tr><td>x</td></tr>\n</table>\n"},
        // "<!" opens raw HTML before "--", "[CDATA[" or a letter only; "<?" always.
        {"<! x\ny", "<p>&lt;! x\ny</p>"},
        {"a\n<![x\n<!-x\n<!1", "<p>a\n&lt;![x\n&lt;!-x\n&lt;!1</p>"},
        {"<!\\_a\nb", "<p>&lt;!_a\nb</p>"},
        // After a "<!" that opens none, the next character is read as anywhere else.
        {"<!*a*", "<p>&lt;!<em>a</em></p>"},
        {"a<!`x`&amp;", "<p>a&lt;!<code>x</code>&amp;</p>"},
        {"<!&amp;", "<p>&lt;!&amp;</p>"},
        {"<![a](b)", "<p>&lt;<img src=\"b\" alt=\"a\" /></p>"},
        {"<!*a* <!`b` <!<i> <!_c_", "<p>&lt;!<em>a</em> &lt;!<code>b</code> &lt;!<i> &lt;!<em>c</em></p>"},
        {"<!X y\nz>\n\n<?\n?>", "<!X y\nz>\n<?\n?>\n"},
        // Tabs in plain prose stop at every fourth column of its text, in paragraphs and bare items alike.
        {"a\tb\n\n- cd\te", "<p>a   b</p><ul>\n<li>\ncd  e</li>\n</ul>"},
        // A destination's escapes and references stand for characters of the
        // address, which percent-encoding writes: "\\>" and "&gt;" as "%3E", as a
        // bare ">" is; "&" is written as HTML. A title is HTML text.
        {"[a](<b\\>c>)", "<p><a href=\"b%3Ec\">a</a></p>"},
        {"[a](<b\\<c>)", "<p><a href=\"b%3Cc\">a</a></p>"},
        {"[a](b\\\"c&lt;&quot;)", "<p><a href=\"b%22c%3C%22\">a</a></p>"},
        {"[a](b&c&amp;d)", "<p><a href=\"b&amp;c&amp;d\">a</a></p>"},
        // An escaped "&" begins no reference; an escaped backslash escapes nothing.
        {"[a](\\&lt;\\\\>)", "<p><a href=\"&amp;lt;%5C%3E\">a</a></p>"},
        {"![a](<b\\>c> \"t\\\"&lt;\")", "<p><img src=\"b%3Ec\" alt=\"a\" title=\"t&quot;&lt;\" /></p>"},
        {"[a]\n\n[a]: <b\\>&c>", "<p><a href=\"b%3E&amp;c\">a</a></p>"},
        // An autolink's address ends at no white space but spaces, tabs and line ends.
        {"<http://a\u00a0b>", "<p><a href=\"http://a%C2%A0b\">http://a\u00a0b</a></p>"},
        {"<http://a b>", "<p>&lt;http://a b&gt;</p>"},
        // A no-break or wide space is more of a bare destination, and does
        // not part one from its title.
        {"[a]\n\n[a]: /u\u00a0", "<p><a href=\"/u%C2%A0\">a</a></p>"},
        {"[a](/u\u3000\"t\")", "<p><a href=\"/u%E3%80%80%22t%22\">a</a></p>"},
        {"[a](/u \u00a0)", "<p>[a](/u \u00a0)</p>"},
        {"[a]: /u \u00a0\n\n[a]", "<p>[a]: /u \u00a0</p>\n<p>[a]</p>"},
        // A no-break space after a definition is a paragraph's text.
        {"[a]: /u\n\u00a0", "<p>\u00a0</p>"},
        {"[a]: /u\n\u00a0b", "<p>\u00a0b</p>"},
        {"[a]: /u\n  \n", ""},
        // A label is blank of spaces, tabs, line ends, vertical tabs and form
        // feeds only, which alone fold into one space: a no-break or wide
        // space is its text, a label of it alone defines one, and it tells
        // labels apart.
        {"[\u00a0]: /u\n\n[\u00a0]", "<p><a href=\"/u\">\u00a0</a></p>"},
        {"![\u3000]\n\n[\u3000]: /u", "<p><img src=\"/u\" alt=\"\u3000\" /></p>"},
        {"[a b]: /u\n\n[a\u00a0b]", "<p>[a\u00a0b]</p>"},
        {"[\u00a0]: /u\n\n[\u3000]", "<p>[\u3000]</p>"},
        {"[a\v\f b]: /u\n\n[A b]", "<p><a href=\"/u\">A b</a></p>"},
        {"[\v]: /u\n\n[\v]", "<p>[\v]: /u</p>\n<p>[\v]</p>"},
        // Every reserved character escaped, the text between them kept whole.
        {"```\nab<c&&d\"e>f\n<\n```\n", "<pre><code>ab&lt;c&amp;&amp;d&quot;e&gt;f\n&lt;\n</code></pre>\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLExport::body(QString::fromUtf8(c.markup)).toStdString(), c.html) << c.markup;
}

// A blank line holds no quote marker: it ends every quote it stands in,
// also one that holds the item or code the line goes on (as the quote's
// next line then begins another quote, or leaves it).
TEST(HTMLExport, ABlankLineEndsTheQuotesAroundItsBlock)
{
    struct Case {
        const char* markup;
        const char* html;
    };
    const Case cases[] = {
        {"> - a\n\n> b", "<blockquote><ul>\n<li>a</li>\n</ul></blockquote><blockquote>\n<p>b</p></blockquote>"},
        {"> - a\n\n> - b",
         "<blockquote><ul>\n<li>a</li>\n</ul></blockquote><blockquote><ul>\n<li>\nb</li>\n</ul></blockquote>"},
        {"> > - a\n\n> > b",
         "<blockquote><blockquote><ul>\n<li>a</li>\n</ul></blockquote></blockquote><blockquote><blockquote>\n<p>b</p>"
         "</blockquote></blockquote>"},
        {"> - a\n\n  b", "<blockquote><ul>\n<li>a</li>\n</ul></blockquote>\n<p>b</p>"},
        // Inside an item the line stays the item's, past the quote.
        {"- > - a\n\n  > b",
         "<ul>\n<li><blockquote><ul>\n<li>a</li>\n</ul></blockquote><blockquote>\n<p>b</p></blockquote></li>\n</ul>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLExport::body(QString::fromUtf8(c.markup)).toStdString(), c.html) << c.markup;
}

// A line end or a blank a character reference stands for is text of its
// line: a line end ends no line of the paragraph, neither makes a hard break
// nor goes with the blanks trimmed around a line, and the blanks around a
// line end stay, wherever among eight characters it falls.
TEST(HTMLExport, LineEndsAndBlanksAReferenceStandsForAreTextOfTheirLine)
{
    struct Case {
        const char* markup;
        const char* html;
    };
    const Case cases[] = {
        {"a  &#10;b\nc", "<p>a  \nb\nc</p>"},
        {"a &#10; b\nc", "<p>a \n b\nc</p>"},
        {"a&#13;&#10;  b\n*c*", "<p>a\r\n  b\n<em>c</em></p>"},
        {"a &#x2028; b\nc", "<p>a \u2028 b\nc</p>"},
        {"a &#10;\nb", "<p>a \n\nb</p>"},
        {"x\n*a* &#10; b\nc", "<p>x\n<em>a</em> \n b\nc</p>"},
        {"a&#32;\nb", "<p>a \nb</p>"},
        {"a &#9;\nb", "<p>a \t\nb</p>"},
        {"a\n&#32;b", "<p>a\n b</p>"},
        {"a&#32;&#32;\nb", "<p>a  \nb</p>"},
        {"- x\n- &#32;a", "<ul>\n<li>x</li><li>\n a</li>\n</ul>"},
        {"# &#32;a", "<h1> a</h1>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLExport::body(QString::fromUtf8(c.markup)).toStdString(), c.html) << c.markup;
    const QString filler = QStringLiteral("abcdefghijklmnopq");
    for (qsizetype length = 1; length <= filler.size(); ++length) {
        const QString markup = filler.left(length) + QStringLiteral("&#10;x\ny");
        EXPECT_EQ(HTMLExport::body(markup), QStringLiteral("<p>") + filler.left(length) + QStringLiteral("\nx\ny</p>"))
            << markup.toStdString();
    }
}

// The lines of a paragraph are found eight characters at a time: a line end
// in every place of those eight, beside characters that take a second look
// (past U+0084) and after ones that do not, ends its line there.
TEST(HTMLExport, MergedLinesEndWhereverTheirTerminatorFalls)
{
    const QString filler = QStringLiteral("abcdefghijklmnopqrs\u00e9tuvwxyz\u4e2dabcdefghijk");
    for (const QString& ending : {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r")}) {
        for (qsizetype length = 1; length <= filler.size(); ++length) {
            const QString first = filler.left(length);
            const QString markup = first + ending + QStringLiteral("second *line*") + ending + filler;
            const QString want = QStringLiteral("<p>") + first + QStringLiteral("\nsecond <em>line</em>\n") + filler
                + QStringLiteral("</p>");
            EXPECT_EQ(HTMLExport::body(markup), want) << markup.toStdString();
            const QString plain = first + ending + filler;
            EXPECT_EQ(HTMLExport::body(plain), QStringLiteral("<p>") + first + QStringLiteral("\n") + filler
                          + QStringLiteral("</p>"))
                << plain.toStdString();
        }
    }
}

// Blank lines by the blocks that read them, in runs of one and more: code lines
// run on over them, they end lists and task lists, an underline after them
// heads only its own paragraph, and definitions, HTML blocks and footnotes
// around them leave the rest as it is. Lines of other white space are none.
TEST(HTMLExport, BlankLinesBetweenBlocks)
{
    struct Case {
        const char* markup;
        const char* html;
    };
    const Case cases[] = {
        {"    a\n\n\n    b\n\nc\n\n    d\n\n\ne",
         "<pre><code>a\n\n\nb\n</code></pre>\n<p>c</p><pre><code>d\n</code></pre>\n\n<p>e</p>"},
        {"- a\n\n- b\n\n\nc\n\n- d\n\nx\n\n\n* e\n\n* f\n\n\n\ng",
         "<ul>\n<li><p>a</p></li><li>\n<p>b</p></li>\n</ul>\n<p>c</p><ul>\n<li>\nd</li>\n</ul>\n<p>x</p><ul>\n<li>\n<p>e</p></li><li>\n<p>f</p></li>\n</ul>\n<p>g</p>"},
        {"- [ ] a\n\n- [x] b\n\n\np\n\n\n- [ ] c\n- [ ] d\n\n\n\nq",
         "\n<ul class=\"task-list\">\n<li><input type=\"checkbox\" disabled=\"disabled\">a</li><li><input type=\"checkbox\" disabled=\"disabled\" checked>\n<del>b</del></li>\n</ul>\n<p>p</p>\n<ul class=\"task-list\">\n<li><input type=\"checkbox\" disabled=\"disabled\">\nc</li><li><input type=\"checkbox\" disabled=\"disabled\">\nd</li>\n</ul>\n<p>q</p>"},
        {"a\n\nb\n---\n\nc\n\n\nd\n===\n\ne",
         "<p>a</p><h2>\nb</h2>\n<p>c</p><h1>\nd</h1>\n<p>e</p>"},
        {"\n\n\n# h\n\n\n\np\n\n> q\n\n\n> r\n\n---\n\n<div>\nx\n</div>\n\n\n```\ncode\n\n```\n\nend",
         "<h1>h</h1>\n<p>p</p><blockquote>\n<p>q</p></blockquote><blockquote>\n<p>r</p></blockquote><hr />\n<div>\nx\n</div>\n<pre><code>code\n\n</code></pre>\n\n<p>end</p>"},
        {"[a]: /u\n\n[a]\n\n[b]: /v\n\n\n[b]\n\nz[^n]\n\n[^n]: note\n\n\nw",
         "<p><a href=\"/u\">a</a></p>\n<p><a href=\"/v\">b</a></p>\n<p>z<sup><a href=\"#FN1\">[1]</a></sup></p>\n<p>w</p><hr/>\n<div class=\"footnotes\"><div class=\"footnote\"><div class=\"footnote-index\"><a id=\"FN1\" href=\"#\"></a>1.</div> <div class=\"footnote-body\"><p>note</p></div></div>\n</div>"},
        {"1. a\n\n2. b\n\n\nt\n\n    code\n\n\n- c\n\n1) d\n\n\n\nu",
         "<ol>\n<li><p>a</p></li><li>\n<p>b</p></li>\n</ol>\n<p>t</p><pre><code>code\n</code></pre>\n<ul>\n<li>\nc</li>\n</ul><ol>\n<li>\nd</li>\n</ol>\n<p>u</p>"},
        // Empty items: one blank line between two keeps them one list, two
        // or more (however many) end it; a long run reads as two.
        {"-\n\n-\n\n- a\n\n\n\n\nb", "<ul>\n<li></li><li></li><li><p>a</p></li>\n</ul>\n<p>b</p>"},
        {"-\n-\n\n\n\n\n1.\n\n\n\n\n\n2. a\n\n\n\nc",
         "<ul>\n<li></li><li></li>\n</ul><ol>\n<li></li>\n</ol><ol start=\"2\">\n<li>a</li>\n</ol>\n<p>c</p>"},
        {"<!--\n\nx\n\n-->\n\n\np\n\n<div>\n\nq\n\n    r\n\n\n    s",
         "<!--\n\nx\n\n-->\n<p>p</p><div>\n\n<p>q</p><pre><code>r\n\n\ns\n</code></pre>\n"},
        // Only spaces and tabs make a line blank: a vertical tab, a form feed
        // or a no-break space alone is a line of text, which ends code (in an
        // item too) and goes on a paragraph, in a quote lazily.
        {"-     a\n\v\n      b", "<ul>\n<li><pre><code>a\n</code></pre>\n</li>\n</ul><p>\v\nb</p>"},
        {"    a\n\f\n    b", "<pre><code>a\n</code></pre>\n<p>\f\nb</p>"},
        {"    a\n    \v", "<pre><code>a\n\v\n</code></pre>\n"},
        {"a\n\u00a0\nb", "<p>a\n\u00a0\nb</p>"},
        {"> a\n\v\n> b", "<blockquote><p>a\n\v\nb</p></blockquote>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLExport::body(QString::fromUtf8(c.markup)).toStdString(), c.html) << c.markup;
}

TEST(HTMLExport, NulBecomesTheReplacementCharacter)
{
    const QString nul(QChar(0));
    const QString html = HTMLExport::body(QStringLiteral("a%1b `c%1` *%1*\n\n```\n%1\n```\n\n<div>%1</div>\n").arg(nul));
    EXPECT_FALSE(html.contains(QChar(0)));
    EXPECT_EQ(html.count(QChar(0xFFFD)), 5) << html.toStdString();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<p>a\uFFFDb <code>c\uFFFD</code> <em>\uFFFD</em></p>"))) << html.toStdString();
}

TEST(HTMLExport, FootnoteSectionListsReferencedBodiesOnce)
{
    ZQFootNoteHandler handler;
    // Footnote 3 is not referenced; the later body for 1 is a stale copy.
    QString html = QStringLiteral("<p>x<a href=\"#FN2\">[2]</a><a href=\"#FN1\">[1]</a></p>");
    const std::vector<ZQAttachedStoragePtr> storages = {footnotePayload(2, "two"), footnotePayload(1, "one"),
                                                        footnotePayload(3, "three"), footnotePayload(1, "stale")};
    handler.exportEnding(ZQRenderContext::TargetHTML, html, storages, QString(), nullptr);
    EXPECT_EQ(html.toStdString(),
              "<p>x<a href=\"#FN2\">[2]</a><a href=\"#FN1\">[1]</a></p><hr/>\n<div class=\"footnotes\">"
              "<div class=\"footnote\"><div class=\"footnote-index\"><a id=\"FN1\" href=\"#\"></a>1.</div> "
              "<div class=\"footnote-body\">one</div></div>"
              "<div class=\"footnote\"><div class=\"footnote-index\"><a id=\"FN2\" href=\"#\"></a>2.</div> "
              "<div class=\"footnote-body\">two</div></div>\n</div>");

    QString markup = QStringLiteral("text[^2][^1]");
    handler.exportEnding(ZQRenderContext::TargetMarkup, markup, {footnotePayload(2, "b"), footnotePayload(1, "a")},
                         QString(), nullptr);
    EXPECT_EQ(markup.toStdString(), "text[^2][^1]\n\n[^1]:a\n[^2]:b");

    QString none = QStringLiteral("<p>no references</p>");
    handler.exportEnding(ZQRenderContext::TargetHTML, none, storages, QString(), nullptr);
    EXPECT_EQ(none.toStdString(), "<p>no references</p>");
}

// A page is written as its parse goes, before the definitions further down are
// read: it must come out as if they stood at its top. Each page is written
// with its definitions after the blocks that use them and before them.
TEST(HTMLExport, DefinitionsBelowTheirUsesWriteThePageAsAbove)
{
    struct Case {
        const char* name;
        QString top; // stays first in both
        QString uses;
        QString definitions;
        const char* shown; // in the page, so that the uses were resolved
    };
    QString uses, definitions;
    for (int i = 0; i < 60; ++i) {
        uses += QStringLiteral("Para [l%1] [^f%1]\n\n# Head [l%1]\n\n- item [l%1]\n- [x] done [^f%1]\n\n"
                               "> quote [l%1][]\n\nSetext [l%1]\n---\n\n    code\n\n    [l%1]\n")
                    .arg(i);
        definitions += QStringLiteral("[l%1]: /u%1 \"t%1\"\n[^f%1]: note %1\n\n").arg(i);
    }
    QString shrinking, undefined, bound;
    for (int i = 0; i < 100; ++i) {
        shrinking += QStringLiteral("[foo][bar] and [baz]\n\n[baz]\n\n");
        undefined += QStringLiteral("[x], [one] and [sic]\n\n");
    }
    for (int i = 0; i < 600; ++i)
        bound += QStringLiteral("[b] [a] y\n\n");
    const Case cases[] = {
        {"links and footnotes in every kind of block", QString(), uses, definitions, "<a href=\"#FN60\">"},
        // Written first with the label at hand, then with the one defined later:
        // longer and shorter by turns.
        {"pieces written again longer and shorter",
         QStringLiteral("[foo]: /") + QString(200, QLatin1Char('f')) + QStringLiteral("\n\n"), shrinking,
         QStringLiteral("[bar]: /b\n[baz]: /") + QString(50, QLatin1Char('z')) + QStringLiteral("\n"),
         "<a href=\"/b\">foo</a>"},
        {"labels never defined stay text", QString(), undefined, QStringLiteral("[one]: /one\n"), "[x], <a href"},
        // Past the page's bound on expansion references stay text, counted in
        // the page's order whatever was written first.
        {"the bound on expansion", QString(), bound,
         QStringLiteral("[a]: /") + QString(300, QLatin1Char('u')) + QStringLiteral("\n\n[b]: /")
             + QString(300, QLatin1Char('w')) + QStringLiteral("\n"),
         "<p>[b] [a] y</p>"},
    };
    for (const Case& c : cases) {
        const QString above = HTMLExport::body(c.top + c.definitions + QStringLiteral("\n") + c.uses);
        const QString below = HTMLExport::body(c.top + c.uses + QStringLiteral("\n") + c.definitions);
        EXPECT_TRUE(above.contains(QLatin1String(c.shown))) << c.name;
        EXPECT_EQ(below.toStdString(), above.toStdString()) << c.name;
    }
}

// A definition inside an item indented past the item's text, or by a tab,
// defines its label as any other: its blanks are no part of the paragraph.
TEST(HTMLExport, DefinitionsIndentedInsideItemsDefineTheirLabels)
{
    for (const char* page : {"- a\n\n\t[r]: /u\n\n[r]", "- a\n\n \t [r]: /u\n\n[r]",
                             "- a\n- b\n\n    [r]: /u\n- d\n\n[r]", "1. a\n\n     [r]: /u\n\n[r]"}) {
        const QString html = HTMLExport::body(QString::fromUtf8(page));
        EXPECT_TRUE(html.contains(QLatin1String("<a href=\"/u\">r</a>"))) << page << "\n" << html.toStdString();
        EXPECT_FALSE(html.contains(QLatin1String("[r]:"))) << page << "\n" << html.toStdString();
    }
}

// A paragraph of definitions between two items is taken out of the page, and
// the items on both sides of it make one list, however long the page.
TEST(HTMLExport, ItemsAroundDefinitionsMakeOneList)
{
    for (const char* definition : {"[^n%1]: note\n", "[l%1]: /u%1\n", "[l%1]:\n/u\n"}) {
        QString page;
        for (int i = 0; i < 80; ++i)
            page += QStringLiteral("-\n") + QString::fromUtf8(definition).arg(i) + QStringLiteral("\n");
        const QString html = HTMLExport::body(page + QStringLiteral("\npara\n"));
        EXPECT_EQ(html.count(QLatin1String("<ul>")), 1) << definition;
        EXPECT_EQ(html.count(QLatin1String("<li>")), 80) << definition;
    }
}

// A definition inside an item begins at the item's content column (up to
// three spaces further): the lines the export reads keep the list's
// indentation before it, and the text after it stays the item's.
TEST(HTMLExport, DefinitionsInsideItemsBeginPastTheirIndentation)
{
    struct Case {
        const char* markup;
        const char* html;
    };
    const Case cases[] = {
        {"1. \n    [r]: /u\n\n[r]", "<ol><li></li></ol><p><a href=\"/u\">r</a></p>"},
        {"- -\n    [r]: /u\n    b", "<ul><li><ul><li>b</li></ul></li></ul>"},
        {"- a\n\n  [r]: /u\n  b\n\n[r]", "<ul><li><p>a</p><p>b</p></li></ul><p><a href=\"/u\">r</a></p>"},
        {"- # h\n  [r]: /u\n  c", "<ul><li><h1>h</h1>c</li></ul>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLExport::normalised(HTMLExport::body(QString::fromUtf8(c.markup))).toStdString(), c.html) << c.markup;
}

// A footnote body of one line is a page of its own: plain words stay one
// paragraph, while a line that opens a block in either dialect is that block.
TEST(HTMLExport, OneLineFootnoteBodiesOfBothDialects)
{
    struct Case {
        const char* body;
        const char* markdown;
        const char* quorvel;
    };
    const Case cases[] = {
        {" b", "<p>b</p>", "<p>b</p>"},
        {"   three words, here.", "<p>three words, here.</p>", "<p>three words, here.</p>"},
        {" See p. 12, or (not); why?", "<p>See p. 12, or (not); why?</p>", "<p>See p. 12, or (not); why?</p>"},
        {" It's fine", "<p>It's fine</p>", "<p>It's fine</p>"},
        {" a. first", "<p>a. first</p>", "<p>a. first</p>"},
        {"     four blanks", "<pre><code> four blanks\n</code></pre>\n", "<pre><code> four blanks\n</code></pre>\n"},
        {" h1. Title", "<p>h1. Title</p>", "<h1>Title</h1>"},
        {" # item", "<h1>item</h1>", "<ol>\n<li>item</li>\n</ol>"},
        {" 1) one", "<ol>\n<li>one</li>\n</ol>", "<ol>\n<li>one</li>\n</ol>"},
    };
    const QString head = QStringLiteral("<div class=\"footnote-body\">");
    const QString tail = QStringLiteral("</div></div>\n</div>");
    for (const Case& c : cases) {
        for (const auto& [dialect, expected] : {std::pair(HTMLExport::Markdown, c.markdown),
                                                std::pair(HTMLExport::QuorvelMarkup, c.quorvel)}) {
            const QString html = HTMLExport::body(QStringLiteral("x[^n]\n\n[^n]:%1\n").arg(QString::fromUtf8(c.body)), dialect);
            const qsizetype start = html.indexOf(head);
            ASSERT_GE(start, 0) << html.toStdString();
            ASSERT_TRUE(html.endsWith(tail)) << html.toStdString();
            const QString body = html.mid(start + head.size(), html.size() - tail.size() - start - head.size());
            EXPECT_EQ(body.toStdString(), expected) << c.body << " in dialect " << int(dialect);
        }
    }
}

TEST(HTMLExport, LeavesThePagesContextAlone)
{
    HTMLExport::Settings settings(HTMLExport::Markdown);
    ZQRender render;
    const auto context = render.renderContext();
    const auto refs = std::make_shared<ZQLinkRefMap>();
    context->setLinkRefMap(refs);
    context->setRenderTargetType(ZQRenderContext::TargetRich);
    std::vector<plat::ObjectPtr> files;
    const QString html =
        render.renderMarkupToHTML(plat::AttributedString(QStringLiteral("[a]\n\n[a]: /x\n")), QString(), &files);
    EXPECT_EQ(html.toStdString(), "<p><a href=\"/x\">a</a></p>");
    EXPECT_EQ(context->linkRefMap(), refs);
    EXPECT_TRUE(refs->isEmpty());
    EXPECT_EQ(context->renderTargetType(), ZQRenderContext::TargetRich);
    EXPECT_TRUE(files.empty());
}

TEST(HTMLExport, ImagesOfThePageAreWrittenToTheFolderAndListedWhenAsked)
{
    HTMLExport::Settings settings(HTMLExport::Markdown);
    QTemporaryDir folder;
    QImage pixels(2, 2, QImage::Format_ARGB32);
    pixels.fill(Qt::blue);
    ZQRender render;
    const auto image = render.renderContext()->createAttachedStroage(QStringLiteral("ZQMacroImage"), "I")->attachedObject();
    image->setImageFileName(QStringLiteral("img/pic.png"));
    image->setOriginalImage(plat::Image::fromQImage(pixels));
    const plat::AttributedString page(QStringLiteral("![pic](img/pic.png)\n"));

    std::vector<plat::ObjectPtr> files;
    EXPECT_EQ(render.renderMarkupToHTML(page, folder.path(), &files).toStdString(),
              "<p><img src=\"img/pic.png\" alt=\"pic\" /></p>");
    ASSERT_EQ(files.size(), 1u);
    const auto file = std::dynamic_pointer_cast<ZQAttachmentFile>(files.front());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileUrl(), folder.filePath(QStringLiteral("img/pic.png")));
    EXPECT_TRUE(QFileInfo::exists(file->fileUrl()));

    // Without a list the files are still written; nothing is collected.
    QTemporaryDir other;
    render.renderMarkupToHTML(page, other.path(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(other.filePath(QStringLiteral("img/pic.png"))));
}

// A container's markers alone on a line, below a fence left open, make an
// empty line of its code, the page's last line too.
TEST(HTMLExport, MarkersAloneOnALineAreAnEmptyCodeLine)
{
    struct Case {
        const char* markup;
        const char* html;
    };
    const Case cases[] = {
        {"> ```\n> a\n>", "<blockquote><pre><code>a\n\n</code></pre>\n</blockquote>"},
        {"> ```\n> a\n>\n>", "<blockquote><pre><code>a\n\n\n</code></pre>\n</blockquote>"},
        {"> > ```\n> > a\n> >", "<blockquote><blockquote><pre><code>a\n\n</code></pre>\n</blockquote></blockquote>"},
        {"- ```\n  a\n  ", "<ul>\n<li><pre><code>a\n\n</code></pre>\n</li>\n</ul>"},
        {"- ```\n  a\n ", "<ul>\n<li><pre><code>a\n\n</code></pre>\n</li>\n</ul>"},
        // Blanks past the item's indentation are the line's text.
        {"- ```\n  a\n   ", "<ul>\n<li><pre><code>a\n \n</code></pre>\n</li>\n</ul>"},
        // After the page's last line end no line begins.
        {"- ```\n  a\n", "<ul>\n<li><pre><code>a\n</code></pre>\n</li>\n</ul>"},
        {"```\na\n", "<pre><code>a\n</code></pre>\n"},
        // A quote's blank line inside an item goes on the fence the item
        // leaves open, as the item's own blank line does: the code goes on after it.
        {"> - ```\n>   a\n>\n>   b", "<blockquote><ul>\n<li><pre><code>a\n\nb\n</code></pre>\n</li>\n</ul></blockquote>"},
        {"> - ```\n>   a\n>      \n>   b",
         "<blockquote><ul>\n<li><pre><code>a\n   \nb\n</code></pre>\n</li>\n</ul></blockquote>"},
        {"> - ```\n>   a\n>\n>", "<blockquote><ul>\n<li><pre><code>a\n\n\n</code></pre>\n</li>\n</ul></blockquote>"},
        {"> - ```\n>   a\n>\n> - b",
         "<blockquote><ul>\n<li><pre><code>a\n\n</code></pre>\n</li><li>b</li>\n</ul></blockquote>"},
        // A closed fence takes none.
        {"> - ```\n>   a\n>   ```\n>", "<blockquote><ul>\n<li><pre><code>a\n</code></pre>\n</li>\n</ul></blockquote>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLExport::body(QString::fromUtf8(c.markup)).toStdString(), c.html) << c.markup;
}

// A line short of the item or quote holding a fence left open ends them and
// the fence: raw HTML it opens is a block of the page's, as after any other
// block there; a line the fence's container reaches is still its code.
TEST(HTMLExport, RawHTMLRightBelowAFenceLeftOpenInAContainer)
{
    struct Case {
        const char* markup;
        const char* html;
    };
    const Case cases[] = {
        {"-   ~~~\n  <div>\nx", "<ul>\n<li><pre><code></code></pre>\n</li>\n</ul>  <div>\nx\n"},
        {"-   ~~~\n  <div>\n\nx", "<ul>\n<li><pre><code></code></pre>\n</li>\n</ul>  <div>\n<p>x</p>"},
        {"> ~~~\n<div>\nx", "<blockquote><pre><code></code></pre>\n</blockquote><div>\nx\n"},
        {"- ~~~\n  <div>\nx", "<ul>\n<li><pre><code>&lt;div&gt;\n</code></pre>\n</li>\n</ul><p>x</p>"},
        {"~~~\n<div>\nx", "<pre><code>&lt;div&gt;\nx\n</code></pre>\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLExport::body(QString::fromUtf8(c.markup)).toStdString(), c.html) << c.markup;
}
