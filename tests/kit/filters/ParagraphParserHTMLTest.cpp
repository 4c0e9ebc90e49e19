// Paragraphs of both dialects rendered to HTML by the paragraph parser and its
// inline filters.

#include "InlineRendering.h"

#include <gtest/gtest.h>

using namespace InlineRendering;

namespace {

struct Case {
    const char* markup;
    const char* html;
};

std::shared_ptr<ZQLinkRefMap> pageReferences()
{
    auto refs = std::make_shared<ZQLinkRefMap>();
    define(*refs, "a", "/a-url");
    define(*refs, "b", "/b-url", "B title");
    define(*refs, "t", "/t-url");
    define(*refs, "x", "/x.png");
    define(*refs, "^1", "note");
    return refs;
}

void expectTable(const std::vector<Case>& cases, ZQMarkupType markupType)
{
    const auto refs = pageReferences();
    for (const Case& c : cases) {
        EXPECT_EQ(html(QString::fromUtf8(c.markup), markupType, refs), QString::fromUtf8(c.html))
            << "markup: " << c.markup;
    }
}

} // namespace

TEST(ParagraphParserHTML, EmphasisAndCodeSpans)
{
    expectTable({
                    {"*a* _b_ **c** __d__", "<em>a</em> <em>b</em> <strong>c</strong> <strong>d</strong>"},
                    {"***foo***", "<strong><em>foo</em></strong>"},
                    {"****a****", "<strong><strong>a</strong></strong>"},
                    {"**foo*", "*<em>foo</em>"},
                    {"*foo**", "<em>foo</em>*"},
                    {"*foo _bar* baz_", "<em>foo _bar</em> baz_"},       // crossed: the passed-over "_" is dropped
                    {"*a **b** c*", "<em>a <strong>b</strong> c</em>"}, // nested
                    {"foo_bar_", "foo_bar_"},
                    {"~x~ ~~y~~", "~x~ <del>y</del>"},
                    {"+a,b+", "<mark>a,b</mark>"},
                    {"snake_case_name 1+2+3", "snake_case_name 1+2+3"},
                    {"!*x*", "!<em>x</em>"},
                    {"\\*not emphasis\\*", "*not emphasis*"},
                    {"`` a ` b ``", "<code>a ` b</code>"},
                    {"``foo", "``foo"},
                    {"` a  b `", "<code>a  b</code>"},                  // one blank off each end, the rest kept
                    {"`  `", "<code>  </code>"},                        // all blanks: nothing taken off
                    {"`a\nb`", "<code>a b</code>"},                     // a line end reads as a blank
                    {"`<a> & *b*`", "<code>&lt;a&gt; &amp; *b*</code>"},
                    {"`a\\*b`", "<code>a\\*b</code>"},
                    {"*a `*` b*", "<em>a <code>*</code> b</em>"},
                },
                Markdown);
}

// A closer that finds no opener it may pair with (the rule of three) bounds
// the search of later closers. For "_" any later closer, of any length and
// whether or not it can open, stops there; for "*" only one of its own kind.
TEST(ParagraphParserHTML, AFailedCloserBoundsTheSearchOfLaterOnes)
{
    expectTable({
                    {"_*a*__*___**", "_<em>a</em><strong>*</strong>_**"},
                    {"x _*__*_ x", "x _<em>__</em>_ x"},
                    {"_a*__*b_", "_a*__*b_"},
                    {"a*__*b_ c__", "a*__*b_ c__"},
                    {"__a*_*b__", "__a*_*b__"},
                    // A run that paired searches on from where it stands.
                    {"x _*___*___ x", "x <em>*</em><strong>*</strong>_ x"},
                    {"x *_**_* x", "x <em><em>**</em></em> x"},
                    {"x *a**a* y", "x <em>a**a</em> y"},
                },
                Markdown);
}

TEST(ParagraphParserHTML, QuorvelMarkupSpansKeepTheirElements)
{
    expectTable({
                    {"*s* ~e~ -d- _u_ +a,b+ `c`",
                     "<strong>s</strong> <em>e</em> <del>d</del> <u>u</u> <mark>a,b</mark> <code>c</code>"},
                    {"**s**", "<strong>s</strong>"},
                    {"*a ~b~ c*", "<strong>a <em>b</em> c</strong>"},
                    {"a - b, well-known-ish, 2024-01-02", "a - b, well-known-ish, 2024-01-02"},
                },
                QuorvelMarkup);
}

TEST(ParagraphParserHTML, EntitiesEscapesAndPlainText)
{
    expectTable({
                    {"&auml; &amp; &lt;", "ä &amp; &lt;"},
                    {"&#128512; &#x1F600;", "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80"},
                    {"&#0; &#xD800; &#1114112;", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
                    {"&nosuchname; & x", "&amp;nosuchname; &amp; x"},
                    // Eight digits at most; a name or number of none is no reference.
                    {"&#00000065; &#000000065; &#x00000041; &#x000000041;",
                     "A &amp;#000000065; A &amp;#x000000041;"},
                    {"&#; &#x; &#xG; &; &a-b; &X1;", "&amp;#; &amp;#x; &amp;#xG; &amp;; &amp;a-b; &amp;X1;"},
                    {"a < b > \"c\"", "a &lt; b &gt; &quot;c&quot;"},
                    {"\\<b\\> \\& \\\"", "&lt;b&gt; &amp; &quot;"},
                    {"\\a and a\\", "\\a and a\\"},
                    {"\\\\*a*", "\\<em>a</em>"},
                    {"<", "&lt;"},
                    {"<!", "&lt;!"},
                },
                Markdown);
}

TEST(ParagraphParserHTML, AutolinksAndRawHTML)
{
    expectTable({
                    {"<http://a.b/{x}>", "<a href=\"http://a.b/%7Bx%7D\">http://a.b/{x}</a>"},
                    {"<http://a.b/?x&y>", "<a href=\"http://a.b/?x&amp;y\">http://a.b/?x&amp;y</a>"},
                    {"<me@x.org>", "<a href=\"mailto:me@x.org\">me@x.org</a>"},
                    {"<foo:bar> <http://a b>", "&lt;foo:bar&gt; &lt;http://a b&gt;"},
                    {"<a href=\"x\" title='y'>", "<a href=\"x\" title='y'>"},
                    {"<br/> <br /> </a >", "<br/> <br /> </a >"},
                    {"<a href=x yy>", "<a href=x yy>"},
                    {"<a b> <a href=x y> <a =x>", "<a b> <a href=x y> &lt;a =x&gt;"},
                    {"<!----> <!-- c -->", "<!----> <!-- c -->"},
                    {"<!--> <!--a--->", "&lt;!--&gt; &lt;!--a---&gt;"},
                    {"<![CDATA[x]]> <?php x ?> <!DOCTYPE html>", "<![CDATA[x]]> <?php x ?> <!DOCTYPE html>"},
                    {"<![x]", "&lt;<img src=\"/x.png\" alt=\"x\" />"},
                    {"<b>*x*</b>", "<b><em>x</em></b>"},
                    {"<a title=\"\\*\">", "<a title=\"\\*\">"},
                },
                Markdown);
}

// What is raw HTML follows the tag grammar exactly; anything else is text, so
// that no stray "<" can open an element or hide the rest of the page.
TEST(ParagraphParserHTML, RawHTMLFollowsTheTagGrammar)
{
    expectTable({
                    // A backslash starts no tag name, nor an escape inside a tag.
                    {"<\\_>", "&lt;_&gt;"},
                    {"a <\\_ onclick=x> b", "a &lt;_ onclick=x&gt; b"},
                    {"</\\_> <\\/a>", "&lt;/_&gt; &lt;/a&gt;"},
                    {"<a href=\"\\*\" x=\\_>", "<a href=\"\\*\" x=\\_>"},
                    // Names: a letter, then letters, digits and "-".
                    {"<a-b c-d=1> </a-b > <1a>", "<a-b c-d=1> </a-b > &lt;1a&gt;"},
                    {"<a _x :y=z x.y-z>", "<a _x :y=z x.y-z>"},
                    // Attributes need white space before them; values may not hold '"', "'", "=", "<", ">" or "`".
                    {"<a x='1'y>", "&lt;a x='1'y&gt;"},
                    {"<a x=y`z> <a x=\"<b>\">", "&lt;a x=y`z&gt; <a x=\"<b>\">"},
                    {"<a\nx =\n'y'>", "<a\nx =\n'y'>"},
                    {"<a x='y>", "&lt;a x='y&gt;"},
                    // Declarations: capitals, white space, then up to ">".
                    {"<!ELEMENT br EMPTY> <!A> <!doctype html>", "<!ELEMENT br EMPTY> &lt;!A&gt; &lt;!doctype html&gt;"},
                    // What is never closed is text.
                    {"a <!-- b", "a &lt;!-- b"},
                    {"a <![CDATA[ b", "a &lt;![CDATA[ b"},
                    {"a <? b", "a &lt;? b"},
                },
                Markdown);
}

TEST(ParagraphParserHTML, LinksAndImages)
{
    expectTable({
                    {"[t](a(b)c)", "<a href=\"a(b)c\">t</a>"},
                    {"[t](a((b)))", "<a href=\"/t-url\">t</a>(a((b)))"},
                    {"[a](b c)", "<a href=\"/a-url\">a</a>(b c)"},
                    {"[l](<x y> \"T\")", "<a href=\"x%20y\" title=\"T\">l</a>"},
                    {"[l](u 'it''s')", "[l](u 'it''s')"},
                    {"[l]()", "<a href=\"\">l</a>"},
                    {"[a] [b]", "<a href=\"/b-url\" title=\"B title\">a</a>"},
                    {"[a][] [A]", "<a href=\"/a-url\">a</a> <a href=\"/a-url\">A</a>"},
                    // Labels match whatever their capitals and blanks.
                    {"[x][ a ] [x][B]", "<a href=\"/a-url\">x</a> <a href=\"/b-url\" title=\"B title\">x</a>"},
                    {"[none]", "[none]"},
                    {"x[^1]", "x<sup><a href=\"#FN1\">[1]</a></sup>"},
                    {"![a[^1] b](x.png)", "<img src=\"x.png\" alt=\"a[1] b\" />"},
                    // A footnote reference is a link: the brackets around it stay text.
                    {"[*a* [^1] b](u) c", "[<em>a</em> <sup><a href=\"#FN1\">[1]</a></sup> b](u) c"},
                    {"[x [y](u) z](v)", "[x <a href=\"u\">y</a> z](v)"},
                    {"[*a* `b`](u)", "<a href=\"u\"><em>a</em> <code>b</code></a>"},
                    {"![a [b](u)](v)", "<img src=\"v\" alt=\"a b\" />"},
                    {"![a *b* `c<d`](x.png \"t\")", "<img src=\"x.png\" alt=\"a b c&lt;d\" title=\"t\" />"},
                    {"![![in](i.png) out](o.png)", "<img src=\"o.png\" alt=\"in out\" />"},
                    // Several spans and code spans marked in one batch: none of their tags in the text.
                    {"![*a* **b** `c` `d` *e*](x.png)", "<img src=\"x.png\" alt=\"a b c d e\" />"},
                    {"![a [b](u) c", "![a <a href=\"u\">b</a> c"},
                    {"[&amp;\\*](/p?a=1&amp;b=\\*)", "<a href=\"/p?a=1&amp;b=*\">&amp;*</a>"},
                    {"[l](/a%20b) ![i](/a%20b.png)", "<a href=\"/a%20b\">l</a> <img src=\"/a%20b.png\" alt=\"i\" />"},
                },
                Markdown);
}

// The streamed export writes a paragraph again at the end when it looked up a
// label that a later definition could answer: a blank label never is one.
TEST(ParagraphParserHTML, OnlyLabelsADefinitionCouldAnswerCountAsUnresolved)
{
    auto defined = std::make_shared<ZQLinkRefMap>();
    define(*defined, "a", "/a-url");
    const struct {
        const char* text;
        bool counts;
    } cases[] = {
        {"[ ]", false},
        {"[\t] [\n]", false},
        {"[ ][ ] ![ ]", false},
        {"[a] [ ]", false},
        {"[none]", true},
        {"[ ] [none]", true},
        {"[x][ ]", true}, // "[x]" is looked up on its own
    };
    for (const auto& [text, counts] : cases) {
        for (const auto& refs : {std::make_shared<ZQLinkRefMap>(), defined}) {
            // "[a]" is found only where it is defined.
            if (refs->isEmpty() && QByteArray(text).contains("[a]"))
                continue;
            ZQParagraphParser parser;
            auto ctx = context(ZQRenderContext::TargetHTML, Markdown, std::make_shared<ZQLinkRefMap>(*refs));
            plat::MutableAttributedString paragraph(QString::fromUtf8(text));
            parser.parseParagraph(paragraph, nullptr, 70, *ctx);
            EXPECT_EQ(ctx->unresolvedLookups() > 0, counts) << text << " with " << refs->size() << " definitions";
        }
    }
}

// Text of a page can never leave the attribute it is written into.
// An opener that never meets its "]" is text; what it held is rendered as it
// would be without it, and only an image that is made takes what it holds as
// its alternative text.
TEST(ParagraphParserHTML, WhatAnUnmadeImageHoldsStaysRendered)
{
    expectTable({
                    {"![x ![a](i.png)", "![x <img src=\"i.png\" alt=\"a\" />"},
                    {"[x ![a](i.png)", "[x <img src=\"i.png\" alt=\"a\" />"},
                    {"![x [a](u)", "![x <a href=\"u\">a</a>"},
                    {"![x [*a*](u)", "![x <a href=\"u\"><em>a</em></a>"},
                    {"![x ![*a* `b`](i.png)", "![x <img src=\"i.png\" alt=\"a b\" />"},
                    {"![x ![a](i.png) *b*", "![x <img src=\"i.png\" alt=\"a\" /> <em>b</em>"},
                    {"![x *a ![b](i.png)* c", "![x <em>a <img src=\"i.png\" alt=\"b\" /></em> c"},
                    {"![![a \"q\" \\*](i.png) b", "![<img src=\"i.png\" alt=\"a &quot;q&quot; *\" /> b"},
                    // Made, the outer image takes the inner one's text, code as written.
                    {"![x ![a](i.png)](o.png)", "<img src=\"o.png\" alt=\"x a\" />"},
                    {"![o ![a \\\\* &amp; `\\*`](i.png \"t\") z](o.png)",
                     "<img src=\"o.png\" alt=\"o a \\* &amp; \\* z\" />"},
                },
                Markdown);
}

TEST(ParagraphParserHTML, AttributeValuesAreEscaped)
{
    expectTable({
                    {"[l](u \"x&quot; onclick=&quot;y\")", "<a href=\"u\" title=\"x&quot; onclick=&quot;y\">l</a>"},
                    {"[l](u 'x\" onclick=\"y')", "<a href=\"u\" title=\"x&quot; onclick=&quot;y\">l</a>"},
                    {"[l](<u\"onclick=\"y>)", "<a href=\"u%22onclick=%22y\">l</a>"},
                    {"![x\" onerror=\"y](u)", "<img src=\"u\" alt=\"x&quot; onerror=&quot;y\" />"},
                    {"![<b title=\"x\">](u)", "<img src=\"u\" alt=\"&lt;b title=&quot;x&quot;&gt;\" />"},
                    {"![a](u 'x\" onerror=\"y')", "<img src=\"u\" alt=\"a\" title=\"x&quot; onerror=&quot;y\" />"},
                    {"![a](<u\" onerror=\"y>)", "<img src=\"u%22%20onerror=%22y\" alt=\"a\" />"},
                },
                Markdown);
}

// A long paragraph is scanned with its rest held aside and its constructs
// written as the scan reaches them: each piece comes out as it does alone.
TEST(ParagraphParserHTML, ALongParagraphIsWrittenAsItsPieces)
{
    const auto refs = pageReferences();
    for (const char* piece : {"`a` ", "x `a`  `` b ` `` ", "![*a* `b` ", "[l][a] ", "x[^1] ", "[`c`](u) ",
                              "[*e* `f`](u) ", "*e* `f` & <g> \\* ", "`a` [l](u) `b` "}) {
        const QString one = QString::fromUtf8(piece);
        const qsizetype times = 3000 / one.size() + 1;
        EXPECT_EQ(html(one.repeated(times), Markdown, refs), html(one, Markdown, refs).repeated(times))
            << "piece: " << piece;
    }
}

// The export writes a paragraph as plain HTML beside it and falls back to
// the attributed paragraph where a construct needs it; html() checks that
// both give the same. Spans paired after later constructs were written,
// several at once around links, code and notes, entities (one standing for
// a backslash), escapes behind and before them, and a fall-back part way
// through, short and long.
TEST(ParagraphParserHTML, PlainHTMLAgreesWithTheAttributedParagraph)
{
    const auto refs = pageReferences();
    for (const char* mix : {"with [a link][a], `code`, **strong** and a footnote[^1].",
                            "**a [l](u) b** x[^1] *c*", "*a* [l](u) > b \\ c *d*", "a > [l](u) & *b* \\* c",
                            "`a` *b* &amp; [l](u) *c*", "*a `b` c* [l](u) **d**", "x[^1] *a* <b> c *d*",
                            "[l](u) *a* ![i](x.png) *b*", "**a\nb** [l](u)  \nc *d*", "*a [l](u) b* `c` _d_",
                            "<a> *b* [l][b] \\> c", "[*a*](u) *b* [c](u)", "*[a](u)*[b](u)*[c](u)*",
                            "**a** `b` *c* [d][a] _e_ x[^1] ~~f~~ g", "*a*\n*b* `c`  \n*d* [e](u)\n**f**",
                            "***a** b* <i>*c*</i> *d `e` f*", "&amp; *a* &copy; [l](u) &#92;* *b* &lt;",
                            "a &quot;*b*&quot; `c` &#x41;&bsol;[d][a] &#35;",
                            "\\\\\\*a* `b\\` \\\\[l](u) x\\\\\\\\[^1] \\`c` d\\\\"}) {
        const QString one = QString::fromUtf8(mix);
        html(one, Markdown, refs);
        html(one, QuorvelMarkup, refs);
        html((one + QLatin1Char(' ')).repeated(3000 / one.size() + 1), Markdown, refs);
    }
}

TEST(ParagraphParserHTML, CheckTagClassifiesATypedTag)
{
    ZQParagraphParser parser;
    const struct {
        const char* text;
        int kind;
    } cases[] = {{"<b>", 1}, {"</b>", 1}, {"<a href=\"x\">", 1}, {"<br/>", 1}, {"<http://x.org>", 2},
                 {"<me@x.org>", 2}, {"<x y>", 1}, {"<x =y>", 0}, {"<\\_>", 0}, {"<foo:bar>", 0}, {"plain", 0}};
    for (const auto& c : cases) {
        const plat::AttributedString text(QStringLiteral("typed ") + QString::fromUtf8(c.text));
        EXPECT_EQ(parser.checkTag(text, plat::Range(6, text.length() - 6)), c.kind) << c.text;
    }
}

TEST(ParagraphParserHTML, ImageScanCollectsTheImagesOnly)
{
    ZQParagraphParser parser;
    auto ctx = context(ZQRenderContext::TargetMarkup, Markdown);
    plat::MutableAttributedString paragraph(QStringLiteral("*a* [l](u) ![one](1.png) and ![two](2.png)"));
    ZQParagraphParser::Markers images;
    parser.parseParagraph(paragraph, &images, 32, *ctx);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->linkRef()->link(), "1.png");
    EXPECT_EQ(images[1]->linkRef()->link(), "2.png");
    EXPECT_EQ(images[1]->linkRef()->label(), "two");
}

// The records styling collects of one footnote's uses: each holds the label
// its own use is written with, and none marks the page's definition used.
TEST(ParagraphParserHTML, EachFootnoteUseKeepsItsOwnLabel)
{
    ZQParagraphParser parser;
    auto refs = std::make_shared<ZQLinkRefMap>();
    define(*refs, "^n", "note");
    auto ctx = context(ZQRenderContext::TargetMarkup, Markdown, refs);
    plat::MutableAttributedString paragraph(QStringLiteral("x[^n] y[^n] z[^N] w[^n] v[^n]"));
    ZQParagraphParser::Markers records;
    parser.parseParagraph(paragraph, &records, ZQParagraphParser::HighlightOption, *ctx);
    QStringList labels;
    for (const auto& record : records) {
        if (record->nodeType() == ZQNodeType::Link && record->linkRef())
            labels << record->linkRef()->label();
    }
    EXPECT_EQ(labels, QStringList({"^n", "^n", "^N", "^n", "^n"}));
    EXPECT_EQ(refs->value(QStringLiteral("^n"))->label(), "^n");
    EXPECT_FALSE(refs->value(QStringLiteral("^n"))->isUsed());
}

// The same for the uses of one reference, of every kind, the same use over
// and over or the label changing between them: each record holds its own
// use's label and kind, whatever the records before it read.
TEST(ParagraphParserHTML, EachReferenceUseKeepsItsOwnLabelAndKind)
{
    struct Case {
        const char* paragraph;
        QStringList labels;
        QList<quint64> kinds; // 2 full, 3 collapsed, 4 shortcut
    };
    const Case cases[] = {
        {"[r]x[r]x[R]x[r]", {"r", "r", "R", "r"}, {4, 4, 4, 4}},
        {"[a][r]x[a][r]x[b][r]x[a][r]", {"a", "a", "b", "a"}, {2, 2, 2, 2}},
        {"[r]x[r][]x[r][]x[r]", {"r", "r", "r", "r"}, {4, 3, 3, 4}},
        {"[r][r]x[r]x[r][R]x[r][R]", {"r", "r", "r", "r"}, {2, 4, 2, 2}},
    };
    for (const Case& c : cases) {
        ZQParagraphParser parser;
        auto refs = std::make_shared<ZQLinkRefMap>();
        define(*refs, "r", "/u");
        auto ctx = context(ZQRenderContext::TargetMarkup, Markdown, refs);
        plat::MutableAttributedString paragraph(QString::fromUtf8(c.paragraph));
        ZQParagraphParser::Markers records;
        parser.parseParagraph(paragraph, &records, ZQParagraphParser::HighlightOption, *ctx);
        QStringList labels;
        QList<quint64> kinds;
        for (const auto& record : records) {
            if (record->nodeType() == ZQNodeType::Link && record->linkRef()) {
                labels << record->linkRef()->label();
                kinds << record->linkRef()->linkType();
                EXPECT_EQ(record->linkRef()->link(), "/u") << c.paragraph;
            }
        }
        EXPECT_EQ(labels, c.labels) << c.paragraph;
        EXPECT_EQ(kinds, c.kinds) << c.paragraph;
        EXPECT_EQ(refs->value(QStringLiteral("r"))->label(), "r") << c.paragraph;
    }
}

// The same for inline links, one tail over and over or the tail or text
// changing between them: each record holds its own link's text, destination,
// title and brackets.
TEST(ParagraphParserHTML, EachInlineLinkKeepsItsOwnTextAndTail)
{
    struct Case {
        const char* paragraph;
        QStringList labels;
        QStringList links;
        QStringList titles; // "-" for none
        QList<bool> angle;
    };
    const Case cases[] = {
        {"[a](u)x[a](u)x[b](u)x[a](u)", {"a", "a", "b", "a"}, {"u", "u", "u", "u"}, {"-", "-", "-", "-"},
         {false, false, false, false}},
        {"[a](u)x[a](u \"t\")x[a](u)x[a](<u>)", {"a", "a", "a", "a"}, {"u", "u", "u", "u"}, {"-", "t", "-", "-"},
         {false, false, false, true}},
        {"[a](u)x[a](v)x[a](u)x[a]()", {"a", "a", "a", "a"}, {"u", "v", "u", ""}, {"-", "-", "-", "-"},
         {false, false, false, false}},
    };
    for (const Case& c : cases) {
        ZQParagraphParser parser;
        auto ctx = context(ZQRenderContext::TargetMarkup, Markdown, std::make_shared<ZQLinkRefMap>());
        plat::MutableAttributedString paragraph(QString::fromUtf8(c.paragraph));
        ZQParagraphParser::Markers records;
        parser.parseParagraph(paragraph, &records, ZQParagraphParser::HighlightOption, *ctx);
        QStringList labels, links, titles;
        QList<bool> angle;
        for (const auto& record : records) {
            if (record->nodeType() != ZQNodeType::Link || !record->linkRef())
                continue;
            const ZQLinkRef& ref = *record->linkRef();
            labels << ref.label();
            links << ref.link();
            titles << (ref.title().isNull() ? QStringLiteral("-") : ref.title());
            angle << ref.hasLinkBracket();
        }
        EXPECT_EQ(labels, c.labels) << c.paragraph;
        EXPECT_EQ(links, c.links) << c.paragraph;
        EXPECT_EQ(titles, c.titles) << c.paragraph;
        EXPECT_EQ(angle, c.angle) << c.paragraph;
    }
}

// Whether a paragraph is plain prose is read eight characters at a time and
// then one by one: a character that can open, close, escape or need
// escaping makes it not plain wherever it stands; a tab keeps it plain.
TEST(ParagraphParserHTML, PlainProseIsToldInEveryPlace)
{
    const QString prose = QStringLiteral("Plain words, \u00e9t\u00e9 \u4e2d (and) more; 'quoted' ok?");
    bool hasTabs = true;
    EXPECT_TRUE(ZQParagraphParser::isPlainProse(prose, hasTabs));
    EXPECT_FALSE(hasTabs);
    for (const char16_t c : {u'*', u'+', u'_', u'~', u'-', u'`', u'[', u']', u'!', u'<', u'>', u'&', u'"', u'\\', u'\t'}) {
        for (qsizetype at = 0; at < prose.size(); ++at) {
            QString text = prose;
            text[at] = QChar(c);
            hasTabs = false;
            EXPECT_EQ(ZQParagraphParser::isPlainProse(text, hasTabs), c == u'\t') << text.toStdString();
            EXPECT_EQ(hasTabs, c == u'\t') << text.toStdString();
        }
    }
}
