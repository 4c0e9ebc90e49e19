// Block structure on hostile pages: HTML blocks that run to their end marker and
// never leave a comment open in the page, tilde fences, the bound on what link
// references may add to an export, and nesting too deep for recursion.

#include "HTMLExport.h"
#include "kit/parsers/ZQDocTreeParser.h"

#include <gtest/gtest.h>

namespace {

QString repeated(const QString& part, qsizetype times)
{
    QString out;
    out.reserve(part.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        out += part;
    return out;
}

} // namespace

TEST(HostileBlocks, HTMLBlocksRunToTheirEndAndNeverStayOpen)
{
    struct Case {
        const char* markup;
        const char* html;
    };
    const Case cases[] = {
        // A comment, a processing instruction, a declaration and CDATA run over
        // blank lines to their end marker; the block ends on that line.
        {"<!-- a\n\nb -->\nc", "<!-- a\n\nb -->\n<p>c</p>"},
        {"<!-- a -->\n\nb", "<!-- a -->\n<p>b</p>"},
        {"<?php\n\nx ?>\nc", "<?php\n\nx ?>\n<p>c</p>"},
        {"<![CDATA[\n\nx\n]]>\nc", "<![CDATA[\n\nx\n]]>\n<p>c</p>"},
        {"<!DOCTYPE\n\nhtml>\nc", "<!DOCTYPE\n\nhtml>\n<p>c</p>"},
        // Run to the end of the page, each is closed there.
        {"<!-- a\n\nb", "<!-- a\n\nb\n-->"},
        {"<!-- a\n", "<!-- a\n-->"},
        {"<![CDATA[ x\n\ny\n", "<![CDATA[ x\n\ny\n]]>"},
        {"<?x\n", "<?x\n?>"},
        // Script, style, pre and textarea take no paragraphs: they run to their closing tag.
        {"<script>\nvar a;\n\nvar b;\n</script>\nc", "<script>\nvar a;\n\nvar b;\n</script>\n<p>c</p>"},
        {"<STYLE type=\"text/css\">\n\np { }\n</style>\nc", "<STYLE type=\"text/css\">\n\np { }\n</style>\n<p>c</p>"},
        {"<textarea>\n\n*a*\n</textarea>", "<textarea>\n\n*a*\n</textarea>\n"},
        {"<script>\nx\n\ny", "<script>\nx\n\ny\n</script>"},
        // Other blocks still end at a blank line.
        {"<div>\n*a*\n\n*b*", "<div>\n*a*\n<p><em>b</em></p>"},
        // The page's last line ends the block with a line end, as any other
        // line does: a page saved without its last line end exports the same.
        {"<div>", "<div>\n"},
        {"<td>\n---", "<td>\n---\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLExport::body(QString::fromUtf8(c.markup)).toStdString(), c.html) << c.markup;
}

TEST(HostileBlocks, OnlyBacktickFencesForbidBackticksInTheirInfoString)
{
    struct Case {
        const char* markup;
        const char* html;
    };
    const Case cases[] = {
        {"~~~ a`b\nx\n~~~\ny", "<pre><code class=\"language-a`b\">x\n</code></pre>\n<p>y</p>"},
        {"~~~~ ~x\n~~~\n~~~~\ny", "<pre><code class=\"language-~x\">~~~\n</code></pre>\n<p>y</p>"},
        {"``` a`b\nx", "<p>``` a`b\nx</p>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLExport::body(QString::fromUtf8(c.markup)).toStdString(), c.html) << c.markup;
}

TEST(HostileBlocks, ReferenceExpansionIsBoundedByThePageSize)
{
    // One 1000-character destination used 5000 times: about 5 MB expanded.
    const QString destination = QStringLiteral("/") + repeated(QStringLiteral("x"), 1000);
    const QString page = QStringLiteral("[a]: ") + destination + QStringLiteral("\n\n") + repeated(QStringLiteral("[a], "), 5000);
    const QString html = HTMLExport::body(page);
    // What references add stays within max(page, 100 KB), plus the tags and the page itself.
    EXPECT_LT(html.size(), 2 * page.size() + 100 * 1024 + 5000 * 32);
    const qsizetype links = html.count(QStringLiteral("<a href="));
    EXPECT_GT(links, 90);
    EXPECT_LT(links, 110);
    // The rest stay as they were written.
    EXPECT_TRUE(html.contains(QStringLiteral("</a>, [a], [a],")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("[a],</p>")));

    // An ordinary page keeps every link.
    const QString small = QStringLiteral("[a]: /u\n\n") + repeated(QStringLiteral("[a], "), 2000);
    EXPECT_EQ(HTMLExport::body(small).count(QStringLiteral("<a href=\"/u\">a</a>")), 2000);
}

TEST(HostileBlocks, NestingStopsAtTheBoundAndTheMarkersBelowAreText)
{
    const qsizetype bound = ZQDocTreeParser::MaxContainerDepth;
    struct Shape {
        const char* unit;
        qsizetype levels; // containers that units of the unit open
        qsizetype units;
        const char* text; // how a marker below the bound reads in the export
    };
    const Shape shapes[] = {
        {"> ", 1, 1, "&gt;"},
        {"* ", 1, 1, "*"},
        {"1. ", 1, 1, "1."},
        {"-\t", 1, 1, "-"},
        {"> - ", 2, 1, "&gt; -"},
    };
    const auto containers = [](const QString& html) {
        return html.count(QStringLiteral("<blockquote>")) + html.count(QStringLiteral("<li>"));
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.unit);
        const QString unit = QString::fromUtf8(shape.unit);
        // Down to the bound the page nests as written.
        const QString shallow = HTMLExport::body(repeated(unit, bound / shape.levels * shape.units) + QStringLiteral("a\n"));
        EXPECT_EQ(containers(shallow), bound);
        EXPECT_TRUE(shallow.contains(QStringLiteral(">a</")));

        // Fifty thousand levels asked for: the bound's levels open and close, the
        // markers below them are the deepest container's text.
        const qsizetype asked = 50000;
        const QString deep = HTMLExport::body(repeated(unit, asked / shape.levels * shape.units) + QStringLiteral("a\n"));
        EXPECT_EQ(containers(deep), bound);
        EXPECT_EQ(deep.count(QStringLiteral("<blockquote>")), deep.count(QStringLiteral("</blockquote>")));
        EXPECT_EQ(deep.count(QStringLiteral("<li>")), deep.count(QStringLiteral("</li>")));
        EXPECT_LE(deep.count(QStringLiteral("<p>")), 1);
        EXPECT_GE(deep.count(QString::fromUtf8(shape.text)), (asked - bound) / shape.levels);
        EXPECT_TRUE(deep.contains(QStringLiteral(" a</")));
    }
}

TEST(HostileBlocks, TooDeepPagesSettleThroughRichTextAndStyling)
{
    // The second line continues the deepest quote's paragraph, markers and all.
    const QString pages[] = {
        repeated(QStringLiteral("> "), 20000) + QStringLiteral("a\n") + repeated(QStringLiteral("> "), 20000) + QStringLiteral("b\n"),
        repeated(QStringLiteral("* "), 20000) + QStringLiteral("a\n"),
        repeated(QStringLiteral("> - "), 10000) + QStringLiteral("a\n"),
    };
    for (const QString& page : pages) {
        SCOPED_TRACE(page.left(8).toStdString());
        QString once;
        QString twice;
        QString styledText;
        {
            HTMLExport::Settings settings(HTMLExport::Markdown);
            ZQRender render;
            const auto pass = [&](const QString& markup) {
                plat::MutableAttributedString rich = render.renderMarkupToRich(plat::AttributedString(markup));
                return render.renderRichToMarkdown(&rich).string();
            };
            once = pass(page);
            twice = pass(once);
            plat::MutableAttributedString styled{plat::AttributedString(page)};
            render.highlightMarkdown(styled);
            styledText = styled.string();
        }
        // The markers below the bound are written as text (the first escaped
        // where it would open a container): the page means what it did.
        EXPECT_TRUE(twice == once);
        EXPECT_TRUE(HTMLExport::body(once) == HTMLExport::body(page));
        EXPECT_TRUE(styledText == page);
    }
}
