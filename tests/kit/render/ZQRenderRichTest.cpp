// Pages of markup turned into the rich editor's text.

#include "kit/model/ZSSettings.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQLinkRef.h"
#include "kit/model/ZQListStyle.h"
#include "kit/model/ZQStyles.h"
#include "kit/render/ZQRender.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/foundation/StringLines.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

#include "support/InstalledSettings.h"
#include "support/QStringPrinting.h"

#include <gtest/gtest.h>

namespace {

using enum ZQMarkupType;

plat::MutableAttributedString toRich(ZQRender& render, const QString& markup, ZQMarkupType dialect = Markdown)
{
    return render.renderMarkupToRich(plat::AttributedString(markup), false, dialect);
}

plat::Attributes richBase()
{
    return installedSettings()->defaultTypingAttribute(ZQEditorType::Rich);
}

bool has(const plat::AttributedString& text, const QString& name, qsizetype index)
{
    return !text.attributeAtIndex(name, index).isNull();
}

plat::FontPtr fontAt(const plat::AttributedString& text, qsizetype index)
{
    return text.attributeAtIndex(plat::FontAttribute, index).toObject<plat::Font>();
}

// A full repair of the converted text changes nothing in it.
void expectRepairKeeps(ZQRender& render, const plat::MutableAttributedString& rich)
{
    plat::MutableAttributedString again = rich;
    plat::Attributes typing;
    render.fixRichContentAttributes(again, plat::Range::notFound(), typing);
    EXPECT_TRUE(again.isEqual(rich));
}

} // namespace

TEST(ZQRenderRich, ParagraphsKeepTheBaseAttributesAndLoseTrailingBreaks)
{
    installedSettings();
    ZQRender render;
    const auto one = toRich(render, QStringLiteral("hello"));
    EXPECT_EQ(one.string(), QStringLiteral("hello"));
    plat::Range run;
    EXPECT_EQ(one.attributesAtIndex(0, &run), richBase());
    EXPECT_EQ(run, plat::Range(0, 5));

    EXPECT_EQ(toRich(render, QStringLiteral("a\n\nb\n\n\n")).string(), QStringLiteral("a\n\nb"));
    EXPECT_EQ(toRich(render, QStringLiteral("a\nb")).string(), QStringLiteral("a\nb"));
    EXPECT_EQ(toRich(render, QString()).length(), 0);
    EXPECT_EQ(toRich(render, QStringLiteral("\n\n")).length(), 0);
}

TEST(ZQRenderRich, InlineConstructsOfBothDialects)
{
    installedSettings();
    ZQRender render;
    const auto md = toRich(render, QStringLiteral("**b** *i* `c` [l](http://u) a &amp; \\*"));
    EXPECT_EQ(md.string(), QStringLiteral("b i c l a & *"));
    EXPECT_TRUE(fontAt(md, 0)->isBold());
    EXPECT_TRUE(fontAt(md, 2)->isItalic());
    EXPECT_TRUE(has(md, ZQAttr::FilterCode, 4));
    EXPECT_TRUE(has(md, ZQAttr::FilterLink, 6));
    EXPECT_TRUE(render.renderContext()->attachedStorageCountFor(ZQAttr::FilterLink) >= 1);

    const auto own = toRich(render, QStringLiteral("*s* ~e~ -d-\n\nnext"), QuorvelMarkup);
    EXPECT_EQ(own.string(), QStringLiteral("s e d\n\nnext"));
    EXPECT_TRUE(fontAt(own, 0)->isBold());
    EXPECT_TRUE(fontAt(own, 2)->isItalic());
    EXPECT_TRUE(own.attributeAtIndex(plat::StrikethroughAttribute, 4).toInteger());
    EXPECT_EQ(render.renderContext()->runningMarkupType(), QuorvelMarkup);
    EXPECT_EQ(render.renderContext()->renderTargetType(), ZQRenderContext::TargetRich);
}

// A "![" that never becomes an image leaves the links after it links, as the
// exported page has them; inside an image's text they stay as written.
TEST(ZQRenderRich, LinksAfterAnOpenerNoImageTakesAreLinks)
{
    installedSettings();
    struct Case {
        const char* markup;
        const char* rich;
        const char* linked; // the text of the link, or nullptr: none
    };
    const Case cases[] = {
        {"![ a [b](c)", "![ a b", "b"},
        {"![ a [b](c) d] e", "![ a b d] e", "b"},
        {"![a ![b](c) d [e](f)", "![a {IMG} d e", "e"},
        {"![ [![x](y)](z)", "![ {IMG}", "{IMG}"},
        {"![[foo]]\n[]\n\n[foo]: /u", "![foo]\n[]", "foo"},
        {"![ [a](b) ![ [c](d) ](e)", "![ a {IMG}", "a"},
        {"![[[]][[]]()", "![[[]][[]]", "[[]]"},
        {"![ *a* [*b*](c)", "![ a b", "b"},
        // An image takes the links of its own text, in an opener left open too.
        {"![ a [b](c) d](e)", "{IMG}", nullptr},
        {"![![[foo]]()\n\n[foo]: /u", "![{IMG}\n\n[foo]:/u", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        ZQRender render;
        const auto rich = toRich(render, QString::fromUtf8(c.markup));
        EXPECT_EQ(rich.string(), QString::fromUtf8(c.rich));
        QString linked;
        rich.enumerateAttribute(ZQAttr::FilterLink, plat::Range(0, rich.length()), 0,
                                [&](const plat::Value& v, plat::Range r, bool*) {
                                    if (!v.isNull())
                                        linked += rich.string().mid(r.location, r.length);
                                });
        EXPECT_EQ(linked, c.linked ? QString::fromUtf8(c.linked) : QString());
    }
}

TEST(ZQRenderRich, NulBecomesTheReplacementCharacter)
{
    installedSettings();
    ZQRender render;
    const QString nul(QChar(0));
    EXPECT_EQ(toRich(render, QStringLiteral("a%1b `%1` **%1**\n\n    %1").arg(nul)).string(),
              QStringLiteral("a\uFFFDb \uFFFD \uFFFD\n\n    \uFFFD"));
}

TEST(ZQRenderRich, BlockConstructsAreJoinedByTheirFilters)
{
    installedSettings();
    ZQRender render;
    const auto text = toRich(render, QStringLiteral("> quoted\n\n***\n\n<div>\nx\n</div>\n\nend"));
    const QString& s = text.string();
    const qsizetype quoted = s.indexOf(QStringLiteral("quoted"));
    ASSERT_GE(quoted, 0);
    // The quote's own rich content stands before its paragraph.
    EXPECT_TRUE(has(text, ZQAttr::FilterQuote, 0));
    EXPECT_FALSE(has(text, ZQAttr::FilterQuote, quoted));
    EXPECT_TRUE(has(text, ZQAttr::FilterDivider, s.indexOf(QStringLiteral("***"))));
    EXPECT_TRUE(has(text, ZQAttr::HtmlTag, s.indexOf(QStringLiteral("<div>"))));
    EXPECT_TRUE(s.endsWith(QStringLiteral("\nend")));
    EXPECT_EQ(text.attributesAtIndex(s.size() - 1), richBase());
}

// Every heading carries a style of its own, over all of its text and no
// further, in a font that follows the settings of the moment.
TEST(ZQRenderRich, EachHeadingHasItsOwnStyle)
{
    const auto settings = installedSettings();
    ZQRender render;
    const QString markup = QStringLiteral("# one *i*\n\n# two *i*\n\nthree\n=====\n\nplain");
    const auto headingAt = [](const plat::AttributedString& text, const QString& word) {
        return text.attributeAtIndex(ZQAttr::FilterHeading, text.string().indexOf(word)).toObject<ZQHeadingStyle>();
    };
    const auto text = toRich(render, markup);
    struct Case {
        QString text;
        QString emphasis;
        quint64 type;
    };
    const Case cases[] = {{"one", "i\n\ntwo", 0}, {"two", "i\n\nthree", 0}, {"three", QString(), 1}};
    QStringList uuids;
    for (const Case& heading : cases) {
        SCOPED_TRACE(heading.text.toStdString());
        const auto style = headingAt(text, heading.text);
        ASSERT_TRUE(style);
        EXPECT_EQ(style->headingType(), heading.type);
        EXPECT_EQ(style->level(), 1u);
        EXPECT_FALSE(style->uuid().isEmpty());
        uuids << style->uuid();
        if (!heading.emphasis.isEmpty()) {
            const qsizetype italic = text.string().indexOf(heading.emphasis);
            EXPECT_TRUE(fontAt(text, italic)->isItalic());
            EXPECT_EQ(headingAt(text, heading.emphasis), style);
            EXPECT_EQ(fontAt(text, italic)->pointSize(), fontAt(text, text.string().indexOf(heading.text))->pointSize());
        }
    }
    uuids.removeDuplicates();
    EXPECT_EQ(uuids.size(), 3);
    EXPECT_FALSE(has(text, ZQAttr::FilterHeading, text.string().indexOf(QStringLiteral("plain"))));

    const double size = settings->editorRichFontSize();
    const double before = fontAt(text, 0)->pointSize();
    settings->setEditorRichFontSize(size + 4);
    const auto larger = toRich(render, markup);
    settings->setEditorRichFontSize(size);
    EXPECT_EQ(fontAt(larger, 0)->pointSize(), before + 4);
    EXPECT_NE(headingAt(larger, QStringLiteral("one"))->uuid(), uuids.front());
    EXPECT_EQ(fontAt(toRich(render, markup), 0)->pointSize(), before);
}

// A heading's text carries its style and level, the line break that ends its
// line does not, and the page is as the repair leaves it, wherever the
// heading stands and whatever its line holds.
TEST(ZQRenderRich, HeadingTextIsStyledUpToItsLineBreak)
{
    installedSettings();
    ZQRender render;
    struct Case {
        QString markup;
        QString text; // the heading's text as the page shows it
        quint64 level;
    };
    const Case cases[] = {
        {QStringLiteral("# a *b* `c`\n"), QStringLiteral("a b c"), 1},
        {QStringLiteral("### a ###\nafter\n"), QStringLiteral("a"), 3},
        {QStringLiteral("## a\r\nafter\r\n"), QStringLiteral("a"), 2},
        {QStringLiteral("# a&#10;b\n"), QStringLiteral("a\nb"), 1},
        {QStringLiteral("> # a\n> b\n"), QStringLiteral("a"), 1},
        {QStringLiteral("- # a\n- b\n"), QStringLiteral("a"), 1},
        {QStringLiteral("# a\n# b\n"), QStringLiteral("b"), 1},
        {QStringLiteral("#\n# a"), QStringLiteral("a"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup.toStdString());
        const auto rich = toRich(render, c.markup);
        const qsizetype at = rich.string().indexOf(c.text);
        ASSERT_GE(at, 0) << rich.string().toStdString();
        const auto style = rich.attributeAtIndex(ZQAttr::FilterHeading, at).toObject<ZQHeadingStyle>();
        ASSERT_TRUE(style);
        EXPECT_EQ(style->level(), c.level);
        for (qsizetype i = at; i < at + c.text.size(); ++i)
            EXPECT_EQ(rich.attributeAtIndex(ZQAttr::FilterHeading, i).toObject<ZQHeadingStyle>(), style) << i;
        const qsizetype end = at + c.text.size();
        if (end < rich.length()) {
            EXPECT_TRUE(plat::isLineTerminator(rich.string().at(end)));
            EXPECT_FALSE(has(rich, ZQAttr::FilterHeading, end));
        }
        expectRepairKeeps(render, rich);
    }
}

TEST(ZQRenderRich, NestedParagraphsAreIndentedByQuotesAndListItems)
{
    installedSettings();
    ZQRender render;
    // The indentation tabs before a paragraph's line.
    const auto tabsBefore = [](const plat::AttributedString& text, const QString& word) {
        const QString& s = text.string();
        const qsizetype at = s.indexOf(word);
        qsizetype tabs = 0;
        for (qsizetype i = s.lastIndexOf(u'\n', at) + 1; i < at; ++i)
            tabs += has(text, ZQAttr::InListIndent, i) && s.at(i) == u'\t' ? 1 : 0;
        return tabs;
    };

    // A paragraph line in a list item in a quote: the quote's content, then one list tab.
    const auto quoted = toRich(render, QStringLiteral("> - item\n>   more\n"));
    const QString& s = quoted.string();
    const qsizetype more = s.indexOf(QStringLiteral("more"));
    ASSERT_GT(more, 0);
    const qsizetype line = s.lastIndexOf(u'\n', more) + 1;
    EXPECT_TRUE(has(quoted, ZQAttr::FilterQuote, line));
    EXPECT_EQ(s.at(more - 1), u'\t');
    EXPECT_EQ(tabsBefore(quoted, QStringLiteral("more")), 1);
    // Its first line follows its own markers, with no indentation of its own.
    EXPECT_EQ(tabsBefore(quoted, QStringLiteral("item")), 0);

    // A list item directly inside another gets no tab from it.
    EXPECT_EQ(tabsBefore(toRich(render, QStringLiteral("- a\n  - b\n    c\n")), QStringLiteral("c")), 1);
}

TEST(ZQRenderRich, EveryLineOfCodeInAQuoteKeepsItsMarker)
{
    installedSettings();
    ZQRender render;
    // Each line's marker is the quote's and each line's code is code, a tab
    // after the marker written as the columns it fills.
    struct Case {
        const char* markup;
        const char* text;
    };
    const Case cases[] = {
        {">     a\n>     a", ">     a\n>     a"},
        {">\t\ta\n>\t\ta", ">       a\n>       a"},
        {"> >     a\n> >     a", "> >     a\n> >     a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        const auto rich = toRich(render, QString::fromUtf8(c.markup));
        const QString& s = rich.string();
        ASSERT_EQ(s.toStdString(), c.text);
        for (qsizetype line = 0; line >= 0; line = s.indexOf(u'\n', line) < 0 ? -1 : s.indexOf(u'\n', line) + 1) {
            const qsizetype end = s.indexOf(u'\n', line) < 0 ? s.size() : s.indexOf(u'\n', line);
            // The markers, then the code to the line's end.
            qsizetype code = line;
            while (code < end && has(rich, ZQAttr::FilterQuote, code))
                ++code;
            EXPECT_GE(code - line, 2) << line;
            EXPECT_EQ(s.mid(code, end - code).trimmed().toStdString(), "a") << line;
            for (qsizetype k = line; k < end; ++k)
                EXPECT_EQ(has(rich, ZQAttr::IndentBlock, k), k >= code) << k;
        }
    }
}

TEST(ZQRenderRich, BlankLinesOfCodeInItemsLoseTheItemsIndentation)
{
    installedSettings();
    ZQRender render;
    // A blank code line shows the blanks past the code's column, as the code's lines do.
    struct Case {
        const char* markup;
        int line;
        const char* text;
    };
    const Case cases[] = {
        {"-     a\n      \n      b", 1, "\t    "},
        {"-     a\n        \n      b", 1, "\t      "},
        {"> -     a\n>       \n>       b", 1, "> \t    "},
        {"- x\n\n      a\n      \n      b", 3, "\t    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        const QStringList lines = toRich(render, QString::fromUtf8(c.markup)).string().split(u'\n');
        ASSERT_GT(lines.size(), c.line);
        EXPECT_EQ(lines.at(c.line).toStdString(), c.text);
    }
}

TEST(ZQRenderRich, BlanksOnAMarkersLineDoNotDependOnCodeBefore)
{
    installedSettings();
    ZQRender render;
    // The blanks after a marker on a line of its own come out the same
    // whether or not indented code deeper in an earlier item (whose blank
    // lines lose that code's column) comes before them.
    struct Case {
        const char* before;
        const char* block;
    };
    const Case cases[] = {
        {"- a\n  - b\n\n        code\n\n        more\n", "-     \n  x"},
        {"- a\n  - b\n\n        code\n\n        more\n", "1.      \n   x"},
        {"- a\n  - b\n    - c\n\n          code\n\n          more\n", "-       \n  x"},
        {"> - a\n>   - b\n>\n>         code\n>\n>         more\n", "> -     \n>   x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + c.block);
        const QString block = QString::fromUtf8(c.block);
        const QStringList alone = toRich(render, block).string().split(u'\n');
        const QStringList after = toRich(render, QString::fromUtf8(c.before) + block).string().split(u'\n');
        ASSERT_GE(after.size(), alone.size());
        EXPECT_EQ(after.at(after.size() - alone.size()).toStdString(), alone.first().toStdString());
    }
}

TEST(ZQRenderRich, DefinitionsNoLinkUsesAreAppendedAsPlainLines)
{
    installedSettings();
    ZQRender render;
    struct Case {
        const char* markup;
        const char* text;
    };
    const Case cases[] = {
        {"a\n\n[x]: http://u", "a\n\n[x]:http://u"},
        {"[t][x]\n\n[x]: /u", "t"},
        {"[t][x]\n\n[x]: /a\n[x]: /b", "t\n\n[x]:/b"},
        {"a\n\n[x]: </u v> \"T\"\n[y]: /w 'S'\n[z]: /z (P)", "a\n\n[x]:</u v> \"T\"\n[y]:/w 'S'\n[z]:/z (P)"},
        // In the order of their labels by UTF-16 unit, whatever the order of
        // the map they were found in: labels alike in their first units, one
        // the start of another, past ASCII (a label as it is matched, case
        // folded); repeats in page order.
        {"a\n\n[abcdefgh10]: /1\n[abcdefgh2]: /2\n[abc]: /3\n[abcdefgh1]: /4\n[\u00e9]: /5\n[Z]: /6\n[abc]: /7",
         "a\n\n[abc]:/3\n[abc]:/7\n[abcdefgh1]:/4\n[abcdefgh10]:/1\n[abcdefgh2]:/2\n[z]:/6\n[\u00e9]:/5"},
        {"a\n\n[r10]: /a\n[r9]: /b\n[r100]: /c\n[r1]: /d", "a\n\n[r1]:/d\n[r10]:/a\n[r100]:/c\n[r9]:/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        const auto text = toRich(render, QString::fromUtf8(c.markup));
        EXPECT_EQ(text.string(), QString::fromUtf8(c.text));
        const qsizetype first = text.string().indexOf(u'[');
        if (first >= 0) {
            EXPECT_EQ(text.attributesAtIndex(first), ZQHighlighter::sharedHighlighter().linkRefRich());
            EXPECT_EQ(text.attributesAtIndex(first - 1), richBase());
        }
    }
}

TEST(ZQRenderRich, FootnoteBodiesAreRenderedOnACopyOfTheContext)
{
    installedSettings();
    // The links and images a body makes become the page's, so that the body
    // written back finds them; nothing else of the body's context does.
    const auto storagesAfter = [](const QString& page, const QString& owner) {
        ZQRender fresh;
        toRich(fresh, page);
        return fresh.renderContext()->attachedStorageCountFor(owner);
    };
    EXPECT_EQ(storagesAfter(QStringLiteral("[a](/a) x[^n]\n\n[^n]: [b](/b) and [a](/a)"), ZQAttr::FilterLink),
              storagesAfter(QStringLiteral("[a](/a) x[^n]\n\n[^n]: b"), ZQAttr::FilterLink) + 2);
    EXPECT_EQ(storagesAfter(QStringLiteral("x[^n]\n\n[^n]: ![i](p.png)"), ZQAttr::MacroImage), 1);

    ZQRender render;
    const auto text = toRich(render, QStringLiteral("Text[^n].\n\n[^n]: a *body*"));
    EXPECT_TRUE(text.string().startsWith(QStringLiteral("Text[")));
    const auto refs = render.renderContext()->linkRefMap();
    ASSERT_TRUE(refs);
    std::shared_ptr<ZQLinkRef> footnote;
    for (const auto& ref : *refs) {
        if (ref->isFootnote())
            footnote = ref;
    }
    ASSERT_TRUE(footnote);
    ASSERT_TRUE(footnote->renderContent());
    const qsizetype body = footnote->renderContent()->string().indexOf(QStringLiteral("a body"));
    ASSERT_GE(body, 0);
    EXPECT_TRUE(fontAt(*footnote->renderContent(), body + 2)->isItalic());
    EXPECT_TRUE(has(text, ZQAttr::MacroFootnote, 4));

    // A block-editor conversion leaves the page's context as it was.
    const auto before = render.renderContext()->linkRefMap();
    render.renderContext()->setRenderTargetType(ZQRenderContext::TargetHTML);
    render.renderMarkupToRich(plat::AttributedString(QStringLiteral("[x]: /y\n\nz")), true, Markdown);
    EXPECT_EQ(render.renderContext()->linkRefMap(), before);
    EXPECT_EQ(render.renderContext()->renderTargetType(), ZQRenderContext::TargetHTML);
}

// A body of plain words is written without a conversion of its own: it must
// come out as its text converted on its own would, and so must the bodies
// next to plain ones that do call for one.
TEST(ZQRenderRich, FootnoteBodiesComeOutAsTheirTextConvertedAlone)
{
    installedSettings();
    // Code and a heading of the other dialect hold a key made anew each
    // time: only their text is compared.
    const struct {
        QString body;
        bool keyed;
    } bodies[] = {
        {QStringLiteral("b"), false},
        // After the blank that follows the label: three blanks, then four.
        {QStringLiteral("  two blanks before"), false},
        {QStringLiteral("   three blanks before"), true},
        {QStringLiteral("Plain words, a comma (and parentheses)."), false},
        {QStringLiteral("h1. Heading in the other dialect"), true},
        {QStringLiteral("a body with *emphasis*"), false},
        {QStringLiteral("trailing blanks  "), false},
        {QStringLiteral("1. an item"), false},
        {QStringLiteral("\u00e9t\u00e9 non-ASCII first"), false},
        {QStringLiteral("tab\tinside"), false},
        {QStringLiteral("http://example.com/x"), false},
        {QStringLiteral("www.example.com"), false},
    };
    for (const ZQMarkupType dialect : {Markdown, QuorvelMarkup}) {
        for (const auto& [body, keyed] : bodies) {
            SCOPED_TRACE(body.toStdString());
            ZQRender render;
            toRich(render, QStringLiteral("x[^n]\n\n[^n]: ") + body, dialect);
            std::shared_ptr<ZQLinkRef> footnote;
            for (const auto& ref : *render.renderContext()->linkRefMap()) {
                if (ref->isFootnote())
                    footnote = ref;
            }
            ASSERT_TRUE(footnote && footnote->renderContent());
            ZQRender alone;
            const auto expected = toRich(alone, footnote->link(), dialect);
            EXPECT_EQ(footnote->renderContent()->string(), expected.string());
            if (!keyed && dialect == Markdown) {
                EXPECT_TRUE(footnote->renderContent()->isEqual(expected));
            }
        }
    }
}

// A block editor's conversion renders the bodies on the block's own context:
// the block's definitions still serve its text after them.
TEST(ZQRenderRich, ABlockKeepsItsDefinitionsAfterItsFootnoteBodies)
{
    installedSettings();
    for (const QString& body : {QStringLiteral("plain"), QStringLiteral("b *c*")}) {
        SCOPED_TRACE(body.toStdString());
        const plat::AttributedString markup(QStringLiteral("[x] y[^n]\n\n[x]: /u\n[^n]: ") + body);
        ZQRender pageRender;
        const auto page = pageRender.renderMarkupToRich(markup, false, Markdown);
        ZQRender blockRender;
        const auto block = blockRender.renderMarkupToRich(markup, true, Markdown);
        EXPECT_EQ(block.string(), page.string());
        EXPECT_TRUE(has(block, ZQAttr::FilterLink, 0));
        EXPECT_TRUE(has(block, ZQAttr::MacroFootnote, 3));
    }
}

// Every use of a footnote is a reference of its own, numbered in text order
// across blocks, whatever the footnote bodies hold, and shown as the settings
// ask; the repair finds the numbers right.
TEST(ZQRenderRich, FootnoteReferencesAreNumberedInTextOrder)
{
    const auto settings = installedSettings();
    const bool shownBefore = settings->renderFootnoteWithFNPrefix();
    ZQRender render;
    const QString pages[] = {
        QStringLiteral("a[^x] b[^y] c[^x]\n\n[^x]: one\n[^y]: two\n"),
        QStringLiteral("> q[^x]\n\n- i[^y]\n\n# t[^x]\n\n[^x]: one [^y]\n[^y]: *two*[^x]\n"),
    };
    for (const bool prefix : {false, true}) {
        settings->setRenderFootnoteWithFNPrefix(prefix);
        for (const QString& page : pages) {
            SCOPED_TRACE(page.toStdString() + (prefix ? " with prefix" : ""));
            const auto rich = toRich(render, page);
            std::vector<qint64> numbers;
            rich.enumerateAttribute(ZQAttr::MacroFootnote, plat::Range(0, rich.length()), 0,
                                    [&](const plat::Value& value, plat::Range found, bool*) {
                                        const auto style = value.toObject<ZQFootnoteStyle>();
                                        if (!style)
                                            return;
                                        numbers.push_back(style->fnIndex());
                                        const QString shown = (prefix ? QStringLiteral("[FN%1]")
                                                                      : QStringLiteral("[%1]"))
                                                                  .arg(style->fnIndex());
                                        EXPECT_EQ(rich.string().mid(found.location, found.length), shown);
                                    });
            EXPECT_EQ(numbers, (std::vector<qint64>{1, 2, 3}));
            expectRepairKeeps(render, rich);
        }
    }
    settings->setRenderFootnoteWithFNPrefix(shownBefore);
}

// The conversion hands over text the repair finds nothing more to do in: a
// second repair leaves it as it is (a task marker restyled anew would carry a
// text block of a new UUID), and every item sits at its depth. Indented code
// in an item keeps the list's tab before it, not the code's styling.
TEST(ZQRenderRich, ListItemsComeOutAsTheRepairLeavesThem)
{
    installedSettings();
    ZQRender render;
    const QString lists[] = {
        QStringLiteral("- a\n- b\n  - c\n    1. d\n"),
        QStringLiteral("0. first\n1. second\n\n- loose\n\n- [x] done\n- [ ] open\n"),
        QStringLiteral("> - quoted\n>   more\n> - [ ] task\n"),
        QStringLiteral("- [ ] t\n  - [x] u\n    - v\n"),
    };
    const QString withCode[] = {
        QStringLiteral("1.  A paragraph\n    with two lines.\n\n        indented code\n\n    > A block quote.\n"),
        QStringLiteral("- a\n  - b\n\n        code\n\n  c\n"),
        QStringLiteral("- [ ] t\n\n      code\n"),
    };
    const auto itemsAtTheirDepth = [](const plat::AttributedString& rich) {
        for (const QString& name : {ZQAttr::FilterList, ZQAttr::FilterTask}) {
            rich.enumerateAttribute(name, plat::Range(0, rich.length()), 0,
                                    [&](const plat::Value& value, plat::Range, bool*) {
                                        const auto style = value.toObject<ZQListStyle>();
                                        if (style) {
                                            EXPECT_EQ(style->level(), style->depth());
                                        }
                                    });
        }
    };
    for (const QString& page : lists) {
        SCOPED_TRACE(page.toStdString());
        const auto rich = toRich(render, page);
        expectRepairKeeps(render, rich);
        itemsAtTheirDepth(rich);
    }
    for (const QString& page : withCode) {
        SCOPED_TRACE(page.toStdString());
        const auto rich = toRich(render, page);
        itemsAtTheirDepth(rich);
        const QString& s = rich.string();
        EXPECT_TRUE(has(rich, ZQAttr::IndentBlock, s.indexOf(QStringLiteral("code"))));
        // Every line after an item's first, blank ones around the code
        // included, starts with the list's tab.
        for (qsizetype line = 0; line < s.size(); line = s.indexOf(u'\n', line) + 1) {
            if (has(rich, ZQAttr::FilterList, line) || has(rich, ZQAttr::FilterTask, line))
                continue;
            SCOPED_TRACE(line);
            ASSERT_EQ(s.at(line), u'\t');
            EXPECT_TRUE(has(rich, ZQAttr::InListIndent, line));
            EXPECT_FALSE(has(rich, ZQAttr::IndentBlock, line));
            if (s.indexOf(u'\n', line) < 0)
                break;
        }
    }
}

// Tasks and list items nested in turn, each inside the one above, go one
// level deeper each, as items alone do: an item's list style counts the items
// around it already, and the tabs of the tasks between add theirs once.
TEST(ZQRenderRich, TasksAndItemsNestedInTurnGoOneLevelDeeperEach)
{
    installedSettings();
    ZQRender render;
    const QString pages[] = {
        QStringLiteral("- [ ] 1\n  - 2\n    - [ ] 3\n      - 4\n        - [ ] 5\n          - 6\n            - [ ] 7\n"),
        QStringLiteral("- 1\n  - [ ] 2\n    - 3\n      - [ ] 4\n        - 5\n          - [ ] 6\n"),
        QStringLiteral("- [ ] 1\n  - [ ] 2\n    - 3\n      - 4\n        - [ ] 5\n          - [ ] 6\n            - 7\n"),
        QStringLiteral("> - [ ] 1\n>   - 2\n>     - [ ] 3\n>       - 4\n"),
    };
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        const auto rich = toRich(render, page);
        expectRepairKeeps(render, rich);
        const QString& s = rich.string();
        qint64 expected = 1;
        for (qsizetype line = 0; line < s.size(); ++expected) {
            // The item's style is its marker's, after the quote and the tabs.
            qsizetype marker = line;
            while (s.at(marker) == u'\t' || s.at(marker) == u'>' || s.at(marker) == u' ')
                ++marker;
            plat::Value value = rich.attributeAtIndex(ZQAttr::FilterTask, marker);
            if (value.isNull())
                value = rich.attributeAtIndex(ZQAttr::FilterList, marker);
            const auto style = value.toObject<ZQListStyle>();
            ASSERT_TRUE(style) << "line " << expected;
            EXPECT_EQ(style->depth(), expected) << "line " << expected;
            const qsizetype end = s.indexOf(u'\n', line);
            line = end < 0 ? s.size() : end + 1;
        }
    }
}

// A line inside an item starts with the innermost item's tab, in a copy of
// that item's list style: the lines of one item share it, and neither another
// item of the list (numbered apart) nor an item nested in it does.
TEST(ZQRenderRich, ALineInsideItemsCarriesATabOfEachItemsOwnStyle)
{
    installedSettings();
    ZQRender render;
    const auto rich = toRich(render, QStringLiteral("1. a\n\n   a2\n   - b\n\n     b2\n\n   a3\n2. c\n\n   c2\n"));
    const QString& s = rich.string();
    const auto styleAt = [&](const QString& name, qsizetype at) {
        return rich.attributeAtIndex(name, at).toObject<ZQListStyle>();
    };
    // The item whose marker is on the line holding text, and the tabs at the
    // start of the line holding other.
    const auto itemOf = [&](const QString& text) { return styleAt(ZQAttr::FilterList, s.indexOf(text) - 1); };
    const auto tabsBefore = [&](const QString& text) {
        std::vector<ZQListStylePtr> tabs;
        for (qsizetype at = s.lastIndexOf(u'\n', s.indexOf(text)) + 1; s.at(at) == u'\t'; ++at)
            tabs.push_back(styleAt(ZQAttr::InListIndent, at));
        return tabs;
    };
    const auto sameItem = [](const ZQListStylePtr& tab, const ZQListStylePtr& item) {
        ASSERT_TRUE(tab);
        ASSERT_TRUE(item);
        EXPECT_EQ(tab->depth(), item->depth());
        EXPECT_EQ(tab->textLists().back()->listIndex(), item->textLists().back()->listIndex());
    };
    const auto a = itemOf(QStringLiteral("a\n"));
    const auto b = itemOf(QStringLiteral("b\n"));
    const auto c = itemOf(QStringLiteral("c\n"));
    ASSERT_TRUE(a && c);
    ASSERT_NE(a->textLists().back()->listIndex(), c->textLists().back()->listIndex());
    for (const QString& line : {QStringLiteral("a2"), QStringLiteral("a3")}) {
        SCOPED_TRACE(line.toStdString());
        const auto tabs = tabsBefore(line);
        ASSERT_EQ(tabs.size(), 1u);
        sameItem(tabs[0], a);
    }
    // An item's tab stands for the items of other lists around it.
    const auto inner = tabsBefore(QStringLiteral("b2"));
    ASSERT_EQ(inner.size(), 1u);
    sameItem(inner[0], b);
    const auto last = tabsBefore(QStringLiteral("c2"));
    ASSERT_EQ(last.size(), 1u);
    sameItem(last[0], c);
    expectRepairKeeps(render, rich);
}

// Some blocks skip the block-tree repair after the conversion: each page comes
// out as a full repair leaves it, whether its blocks skipped the repair
// (bulleted items and tasks at the root or in quotes, ordered items counted
// on from their list's start, headings, paragraphs, closed fences, dividers)
// or not (a line of text that begins with four blanks, a tab or blanks
// alone, indented fences, nested items, ordered items counted otherwise or
// right after another list), and where blocks of both kinds share a page,
// before and after each other.
TEST(ZQRenderRich, PagesComeOutAsAFullRepairLeavesThem)
{
    installedSettings();
    ZQRender render;
    const QString pages[] = {
        QStringLiteral("# h\n\n- a\n- b\n\n  c\n"),
        QStringLiteral("- [ ] t\n- [x] u\n\ntext\n"),
        QStringLiteral("&#9;foo\n\n- a\n"),
        QStringLiteral("- a\n&#32;   b\n"),
        QStringLiteral("a\\\n&#32;   b\n- c\n"),
        QStringLiteral("    code\n\n- a\n"),
        QStringLiteral("> - a\n\n- b\n"),
        QStringLiteral("2. a\n1. b\n"),
        QStringLiteral("- a\n  - b\n"),
        QStringLiteral("```\nx\n```\n\n- a\n\n- b\n\ntext\n"),
        QStringLiteral("- a\n\n2. b\n3. c\n\n- d\n- [ ] e\n"),
        QStringLiteral("- a\n- b\n\n> q\n\n# h\n\n- c\n\n    code\n\n- d\n"),
        QStringLiteral("- a\n\n&#32;  b\n\n- c\n"),
        // The same line starts after CR LF and CR line breaks.
        QStringLiteral("a\\\r\n&#32;   b\r\n- c\r\n"),
        QStringLiteral("- a\r&#32;   b\r- c\r"),
        QStringLiteral("<div>\r\n\r\n    x\r\n</div>\r\n\r\n- a\r\n"),
        QStringLiteral("- a\n---\n- b\n\n* * *\n\n- c\n"),
        QStringLiteral("text\n- a\n\n<div>\nx\n</div>\n\n- b\n"),
        QStringLiteral("- a\n\n      code\n- b\n\n      code\n"),
        QStringLiteral("- [ ] a\n  - b\n\n        code\n- [ ] c\n\n      x\n\n\n      y\n"),
        // Code whose lines an item's indentation tabs or a quote's markers part.
        QStringLiteral("- a\n\n      code\n\n      more\n- b\n"),
        QStringLiteral("> - a\n>\n>       code\n>\n>       more\n> - b\n"),
        QStringLiteral(">     code\n>     more\n"),
        // Items in quotes, on the quote's line or a line of their own.
        QStringLiteral("> A quote with\n> - a list item inside\n> > nested quote\n\n> - a\n> - [ ] b\n"),
        QStringLiteral(">>- one\n>>\n  >  > two\n"),
        QStringLiteral("   > > 1.  one\n>>\n>>     two\n"),
        QStringLiteral("> 1. > Blockquote\ncontinued here.\n"),
        QStringLiteral("> 1.     > 1. a\n"),
        // Ordered lists counted on, from another start, or after another list.
        QStringLiteral("0. a\n1. b\n\n3. c\n4. d\n"),
        QStringLiteral("1. a\n1. b\n5. c\n"),
        QStringLiteral("1. foo\n2. bar\n3) baz\n4) qux\n"),
        QStringLiteral("1) > <div>\n2. > - \n  3. [x]: /u\n"),
        QStringLiteral("> a\n>> [x]: /u\n3.     </div>\n"),
        // Fences, closed or not, indented or not, and blocks after them.
        QStringLiteral("```cpp\nint main() {}\n```\n\n* * *\n\n<div>\nhtml\n</div>\n\n    code\n"),
        QStringLiteral("  ```\naaa\n  aaa\naaa\n  ```\n"),
        QStringLiteral("```\naaa\n  ```\n"),
        QStringLiteral("> ```\n> aaa\n\nbbb\n"),
        QStringLiteral("```\nopen\n\n[x]: /u\n"),
        QStringLiteral("<div>\n\n    return 0;\n</div>\n"),
        QStringLiteral(">\t***\n"),
        // HTML blocks that break a paragraph or follow one another, closed
        // on their line (indented code may follow) or not (it goes on them),
        // and paragraph text after one (it takes indented lines in).
        QStringLiteral(")\n<!l>\n    c\n"),
        QStringLiteral("a\nb\n  <!-- x -->\n    c\n"),
        QStringLiteral(")\n<?x?>\n    c\n\n)\n<![CDATA[x]]>\n    c\n\n)\n<script>x</script>\n    c\n"),
        QStringLiteral("<!a>\n<!b>\n    c\n\n)\n<!a>\n<!b>\n    c\n\n<!a>\nb\n<!c>\n    c\n"),
        QStringLiteral(")\n<div>\n    c\n\n)\n<!--\nx\n    c\n\n)\n<!a>\nb\n    c\n\n)\n<a>\n    c\n"),
        QStringLiteral(")\n    <!-- x -->\n    c\n\n)\n\t<!l>\n    c\n"),
        // A comment or script parted by blank lines, closed before code.
        QStringLiteral("<!-- x\n\ny -->\n    c\n\n)\n<script>\n\nx\n</script>\n    c\n"),
        // Blocks repaired after others that need none, parted by a blank
        // line, a quote's empty line, a line break a reference stands for.
        QStringLiteral("text\n\n- a\n\n> q\n>\n> r\n\n2. a\n1. b\n\ntail\n"),
        QStringLiteral("> q\n>\n> - a\n>   - b\n\n- c\n"),
        QStringLiteral("a&#10;\n\n- b\n  - c\n"),
        QStringLiteral("# h\n\n    code\n\n- a\n\n  - b\n\n[x]: /u\n[x]: /v\n"),
        // Lines of text that begin with blanks: fewer than four spaces before
        // text, four of them, spaces before a tab or another blank, blanks alone.
        QStringLiteral(" a\n> a\n>> a\n"),
        QStringLiteral("a\n b\n  c\n   d\n"),
        QStringLiteral("&#32;&#32;&#32;a\n\n&#32;&#32;&#32;&#32;b\n"),
        QStringLiteral("&#32; &#32; a\n- b\n"),
        QStringLiteral("&#32;&#32;&#9;a\n"),
        QStringLiteral("&#32;&#160;a\n\n&#32;&#32;\n"),
        QStringLiteral("- a\n\n&#32; b\n\n> &#32;&#32;c\n"),
        // Underlined headings of one line or several, with emphasis and
        // line breaks of each kind, at the root and in containers.
        QStringLiteral("a *b*\nc\n===\n\n> d\n> ---\n\n- e\n  ===\n"),
        QStringLiteral("a\r\n=\r\n\r\n*b*\r\n-\r\ntail\r\n"),
        QStringLiteral("a\r=\rb\r-\r"),
        // Definitions appended after a divider, and after a list.
        QStringLiteral("text\n\n* * *\n\n[x]: /u\n[x]: /v\n"),
        QStringLiteral("text\n\n- a\n- [ ] b\n\n[x]: /u\n[x]: /v\n"),
    };
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        const auto rich = toRich(render, page);
        expectRepairKeeps(render, rich);
    }
}
