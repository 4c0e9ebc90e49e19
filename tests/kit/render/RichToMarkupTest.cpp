#include "kit/filters/RichText.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQListStyle.h"
#include "kit/model/ZQStyles.h"
#include "kit/render/ZQRender.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQAttachedStorage.h"
#include "HTMLExport.h"

#include <gtest/gtest.h>

using namespace RichText;

namespace {

using enum ZQMarkupType;

std::string markup(ZQRender& render, plat::MutableAttributedString rich, ZQMarkupType type, bool blockEditor = false)
{
    return render.renderRichToMarkdown(&rich, blockEditor, type).string().toStdString();
}

// A footnote body stored under the page's context.
void addFootnote(ZQRenderContext& context, const QString& uuid, const QString& body)
{
    auto storage = context.createAttachedStroage(ZQAttr::MacroFootnote, uuid);
    storage->attachedText()->setAttributedString(plat::AttributedString(body, RichText::body()));
}

} // namespace

TEST(RichToMarkup, NothingGivenIsEmptyMarkupInTheMarkupEditorsAttributes)
{
    HTMLExport::Settings settings(Markdown);
    ZQRender render;
    const plat::MutableAttributedString result = render.renderRichToMarkdown(nullptr, false, Markdown);
    EXPECT_EQ(result.length(), 0);
    plat::MutableAttributedString probe = render.renderRichToMarkdown(nullptr, false, Markdown);
    probe.append(plat::AttributedString(QStringLiteral("x"),
                                        ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Markup)));
    EXPECT_EQ(probe.attributesAtIndex(0), ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Markup));
}

TEST(RichToMarkup, BlocksAndTheirContainersInBothDialects)
{
    HTMLExport::Settings settings(Markdown);
    const auto bullets = listOf({"{disc}"});
    const auto nested = listOf({"{disc}", "{decimal}."});
    const auto build = [&] {
        Builder rich;
        rich.add("Title", styles().headingRich(2, "h1", 0))
            .add("\nSome ")
            .add("bold", font(true, false))
            .add(" and ")
            .add("slanted", font(false, true))
            .add(" words\nand a second line\n\n")
            .add("> ", styles().quoteRich())
            .add("quoted\n")
            .add("> ", styles().quoteRich())
            .add("still quoted\n\n")
            .add("\t\u2022\t", styles().listRich(bullets))
            .add("one\n")
            .add("\t1.\t", styles().listRich(nested))
            .add("inner\n")
            .add("\t\u2022\t", styles().listRich(bullets))
            .add("two\n")
            .add("\t", styles().listIndentTabRich(bullets, false))
            .add("more of two\n\n")
            .add("\t[x]\t", styles().taskRich(bullets, "x"))
            .add("done\n")
            .add("\t[ ]\t", styles().taskRich(bullets, " "))
            .add("open\n\n")
            .add("```", styles().codeblockRich("S", "k"))
            .add("c", styles().codeblockRich("T", "k"))
            .add("\n")
            .add("int a = *p;\n", styles().codeblockRich("B", "k"))
            .add("```", styles().codeblockRich("E", "k"))
            .add("\n")
            .add("***", styles().dividerRich())
            .add("\nend");
        return rich.text();
    };
    // The dialects differ in the heading, emphasis and numbered-list markers only.
    const auto expected = [](const char* heading, const char* strong, const char* slanted, const char* number) {
        return QStringLiteral("%1 Title\n"
                              "Some %2bold%2 and %3slanted%3 words\n"
                              "and a second line\n"
                              "\n"
                              "> quoted\n"
                              "> still quoted\n"
                              "\n"
                              "* one\n"
                              "  %4 inner\n"
                              "* two\n"
                              "  more of two\n"
                              "\n"
                              "- [x] done\n"
                              "- [ ] open\n"
                              "\n"
                              "```c\n"
                              "int a = *p;\n"
                              "```\n"
                              "***\n"
                              "end")
            .arg(QLatin1String(heading), QLatin1String(strong), QLatin1String(slanted), QLatin1String(number))
            .toStdString();
    };
    ZQRender render;
    EXPECT_EQ(markup(render, build(), Markdown), expected("##", "**", "*", "1."));
    EXPECT_EQ(markup(render, build(), QuorvelMarkup), expected("h2.", "*", "~", "#"));
}

TEST(RichToMarkup, TypedTextIsEscapedOnlyWhereItWouldMeanSomething)
{
    // Text typed in the rich editor holds no mark of an escape: a line that
    // would underline, open an item or a heading is escaped where its words
    // stop being words alone, and words alone are written as they stand.
    HTMLExport::Settings settings(Markdown);
    struct Case {
        ZQMarkupType dialect;
        const char* rich;
        const char* markup;
    };
    const Case cases[] = {
        {Markdown, "Plain words\nover two lines", "Plain words\nover two lines"},
        {QuorvelMarkup, "Plain words\nover two lines", "Plain words\nover two lines"},
        {Markdown, "\u00dcber 2024 stra\u00dfe", "\u00dcber 2024 stra\u00dfe"},
        {Markdown, "a\n===\n\nb", "a\n\\===\n\nb"},
        {Markdown, "a\n---\n\nb", "a\n\\---\n\nb"},
        {QuorvelMarkup, "a\n---\n\nb", "a\n\\-\\-\\-\n\nb"},
        {Markdown, "2024\n1. one", "2024\n1\\. one"},
        {Markdown, "words\n- item", "words\n\\- item"},
        {QuorvelMarkup, "words\nh1. x", "words\nh1\\. x"},
        {Markdown, "words\n# not a heading", "words\n\\# not a heading"},
        {Markdown, "words\n####### seven", "words\n####### seven"},
        {Markdown, "words\n> not quoted", "words\n\\> not quoted"},
        {Markdown, "words\n~~~ not a fence", "words\n\\~\\~\\~ not a fence"},
        {Markdown, "words\n* * *", "words\n\\* * *"},
        {Markdown, "words\n- - x", "words\n\\- - x"},
        {Markdown, "words\n__ _ x", "words\n__ _ x"},
        {Markdown, "words\n12) twelve", "words\n12\\) twelve"},
        {Markdown, "words\n12)twelve", "words\n12)twelve"},
        // Brackets a destination follows would make a link, in either
        // dialect: inside other brackets or an image's "![" too (whose own
        // "]" the link's would close once its "[" alone were escaped). A
        // "[^" refers to a footnote by its label alone and makes no link.
        {Markdown, "see [the docs](http://x)", "see \\[the docs](http://x)"},
        {QuorvelMarkup, "see [the docs](http://x)", "see \\[the docs](http://x)"},
        {Markdown, "a [b [c](d) e", "a \\[b \\[c\\](d) e"},
        {QuorvelMarkup, "a [b [c](d) e", "a \\[b \\[c\\](d) e"},
        {Markdown, "![x [a](b)", "!\\[x \\[a\\](b)"},
        {QuorvelMarkup, "![x [a](b)", "!\\[x \\[a\\](b)"},
        {Markdown, "x [^1](t)", "x [^1](t)"},
    };
    ZQRender render;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rich);
        Builder rich;
        rich.add(QString::fromUtf8(c.rich));
        EXPECT_EQ(markup(render, rich.text(), c.dialect), c.markup);
    }
}

TEST(RichToMarkup, BracketsBeforeATailHoldingCodeAreEscapedWhereTheWrittenTailReadsAsADestination)
{
    // Text brackets followed by "(" and a tail holding a code span: the
    // brackets would make a link only where that tail, the span written with
    // its own backticks and blanks, reads as a destination. A blank kept
    // between the backticks and a backtick at the body's edge ends a bare
    // destination; inside angle brackets or a title it ends nothing.
    HTMLExport::Settings settings(Markdown);
    struct Case {
        const char* before;
        const char* code;
        const char* after;
        const char* markup;
    };
    const Case cases[] = {
        {"[x](a", "b", ")", "\\[x](a`b`)"},
        {"[x](a", "`b", ")", "[x](a`` `b``)"},
        {"[x](a", "b`", ")", "[x](a``b` ``)"},
        {"[x](<a", "`b", ">)", "\\[x](<a`` `b``>)"},
        {"[x](a \"", "`b", "\")", "\\[x](a \"`` `b``\")"},
    };
    ZQRender render;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Builder rich;
        rich.add(QString::fromUtf8(c.before))
            .add(QString::fromUtf8(c.code), styles().baseRich(ZQHighlighter::CodeSpan))
            .add(QString::fromUtf8(c.after));
        EXPECT_EQ(markup(render, rich.text(), Markdown), c.markup);
    }
}

TEST(RichToMarkup, TypedMarkersBesideCodeAreEscapedHoweverManyTheParagraphHolds)
{
    // A typed "*" is escaped and one inside a code span is not, in a
    // paragraph asking about a few such characters and in one asking about
    // many: the writer answers the two differently.
    HTMLExport::Settings settings(Markdown);
    ZQRender render;
    for (const int repeats : {1, 3, 40}) {
        SCOPED_TRACE(repeats);
        Builder rich;
        std::string expected;
        for (int k = 0; k < repeats; ++k) {
            rich.add(QStringLiteral("a *b ")).add(QStringLiteral("*"), styles().baseRich(ZQHighlighter::CodeSpan));
            rich.add(QStringLiteral(" "));
            expected += "a \\*b `*` ";
        }
        EXPECT_EQ(markup(render, rich.text(), Markdown), expected);
    }
}

TEST(RichToMarkup, EscapedPunctuationIsWrittenWithABackslashBeforeEachCharacter)
{
    // An escaped run is written whole at its start: short runs and one
    // longer than the room kept for the paragraph's markup, beside text and
    // beside each other's neighbours.
    HTMLExport::Settings settings(Markdown);
    struct Case {
        QString before;
        QString escaped;
        QString after;
        QString markup;
    };
    const QString tildes(100, u'~');
    QString escapedTildes;
    for (int k = 0; k < 100; ++k)
        escapedTildes += QStringLiteral("\\~");
    const Case cases[] = {
        {"a", "*", " b", "a\\* b"},
        {"a", "*_!", " b", "a\\*\\_\\! b"},
        {"", "#", "x", "\\#x"},
        {"a", tildes, " b", "a" + escapedTildes + " b"},
        {"", tildes, "", escapedTildes},
    };
    ZQRender render;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped.toStdString());
        Builder rich;
        if (!c.before.isEmpty())
            rich.add(c.before);
        rich.add(c.escaped, styles().escapeRich());
        if (!c.after.isEmpty())
            rich.add(c.after);
        EXPECT_EQ(markup(render, rich.text(), Markdown), c.markup.toStdString());
    }
}

TEST(RichToMarkup, FootnoteBodiesBecomeOneDefinitionEachInThePagesDialect)
{
    HTMLExport::Settings settings(QuorvelMarkup);
    ZQRender render;
    ZQRenderContext& context = *render.renderContext();
    addFootnote(context, "F1", QStringLiteral("first body"));
    addFootnote(context, "F2", QStringLiteral("second\n\nparagraph"));
    // Both carry the same stale number: each keeps its own definition.
    const auto page = [&] {
        Builder rich;
        rich.add("See")
            .add("1", styles().footnodeRich("F1", 1))
            .add(" and ")
            .add("1", styles().footnodeRich("F2", 1))
            .add(" again")
            .add("1", styles().footnodeRich("F1", 1))
            .add(".");
        return rich.text();
    };
    EXPECT_EQ(markup(render, page(), Markdown), "See[^1] and [^2] again[^1].\n"
                                                "\n"
                                                "[^1]:first body\n"
                                                "[^2]:second\n"
                                                "paragraph");
    // Block-editor content writes no endings and leaves the page's context alone.
    const ZQMarkupType running = context.runningMarkupType();
    EXPECT_EQ(markup(render, page(), running == QuorvelMarkup ? Markdown : QuorvelMarkup, true),
              "See[^1] and [^2] again[^1].");
    EXPECT_EQ(context.runningMarkupType(), running);
}

// Many uses of one footnote carry bodies alike, written as one note: a body
// of the same text but other styles is a note of its own.
TEST(RichToMarkup, FootnoteBodiesOfOneTextButOtherStylesKeepTheirOwnDefinitions)
{
    HTMLExport::Settings settings(Markdown);
    ZQRender render;
    ZQRenderContext& context = *render.renderContext();
    addFootnote(context, "F1", QStringLiteral("plain body"));
    auto bold = context.createAttachedStroage(ZQAttr::MacroFootnote, "F2");
    bold->attachedText()->setAttributedString(
        Builder().add("plain ").add("body", font(true, false)).text());
    addFootnote(context, "F3", QStringLiteral("plain body"));
    Builder rich;
    rich.add("a")
        .add("1", styles().footnodeRich("F1", 1))
        .add(" b")
        .add("2", styles().footnodeRich("F2", 2))
        .add(" c")
        .add("3", styles().footnodeRich("F3", 3))
        .add(".");
    EXPECT_EQ(markup(render, rich.text(), Markdown), "a[^1] b[^2] c[^1].\n"
                                                     "\n"
                                                     "[^1]:plain body\n"
                                                     "[^2]:plain **body**");
}

// A page numbers its notes by where their definitions stand, the unused ones
// it keeps as text too. Saving converts with a copy of the page's records:
// a used note's definition still goes back where the page had it.
TEST(RichToMarkup, AUsedNotesDefinitionStaysAboveTheKeptOnesWithCopiedRecords)
{
    HTMLExport::Settings settings(Markdown);
    ZQRender render;
    const QString page = QStringLiteral("x[^a] text\n\n[^a]: body\n[^k]: kept\n");
    plat::MutableAttributedString rich = render.renderMarkupToRich(plat::AttributedString(page), false, Markdown);
    const auto pageContext = render.renderContext();
    render.setRenderContext(std::static_pointer_cast<ZQRenderContext>(pageContext->copy()));
    EXPECT_EQ(markup(render, rich, Markdown), "x[^1] text\n\n[^1]: body\n[^k]: kept");
    render.setRenderContext(pageContext);
}

// Blocks that touch are each their own: two links side by side keep both
// pairs of brackets, and two tag chips become the names of one tag.
TEST(RichToMarkup, BlocksSideBySideLoseTheirOwnBracketsAlone)
{
    HTMLExport::Settings settings(Markdown);
    ZQRender render;
    ZQRenderContext& context = *render.renderContext();
    for (const auto& [uuid, url] : {std::pair{"L1", "https://a.example/"}, std::pair{"L2", "https://b.example/"}}) {
        auto link = context.createAttachedStroage(ZQAttr::FilterLink, uuid)->attachedLink();
        link->setLinkType(1);
        link->setLinkUrl(url);
    }
    Builder links;
    links.add("[A]", styles().linkRich("L1")).add("[B]", styles().linkRich("L2")).add("\n");
    EXPECT_EQ(markup(render, links.text(), Markdown), "[A](https://a.example/)[B](https://b.example/)\n");

    Builder chips;
    chips.add("see ").add("[a]", styles().baseRich(27)).add("[b]", styles().baseRich(27)).add(" then\n");
    Builder oneChip;
    oneChip.add("see ").add("[a,b]", styles().baseRich(27)).add(" then\n");
    EXPECT_EQ(markup(render, chips.text(), Markdown), markup(render, oneChip.text(), Markdown));
}

// A run of "+" (and in Quorvel Markup one of "_" or "-") opens only after a
// blank or punctuation and closes only before one: a letter touching a tag
// chip, an underline or a strike-through is written as a character
// reference, and the page reads back as the same style beside the same letter.
TEST(RichToMarkup, LettersTouchingTagsUnderlinesAndStrikeThroughsReadBackBesideThem)
{
    struct Case {
        ZQMarkupType dialect;
        const char* before;
        const char* styled;
        quint64 type;
        const char* after;
        const char* markup;
        const char* html;
    };
    const Case cases[] = {
        {QuorvelMarkup, "see ", "[a]", ZQNodeType::TagMacro, "b", "see +a+&#98;", "<p>see <mark>a</mark>b</p>"},
        {Markdown, "see ", "[a]", ZQNodeType::TagMacro, "b", "see +a+&#98;", "<p>see <mark>a</mark>b</p>"},
        {QuorvelMarkup, "x", "[a]", ZQNodeType::TagMacro, " b", "&#120;+a+ b", "<p>x<mark>a</mark> b</p>"},
        {Markdown, "see ", "[a]", ZQNodeType::TagMacro, "\u00f1", "see +a+&#241;", "<p>see <mark>a</mark>\u00f1</p>"},
        {QuorvelMarkup, "x", "a", ZQNodeType::Underline, "b", "&#120;_a_&#98;", "<p>x<u>a</u>b</p>"},
        {QuorvelMarkup, "x", "a", ZQNodeType::StrikeThrough, "b", "&#120;-a-&#98;", "<p>x<del>a</del>b</p>"},
        // Punctuation or a blank beside the run, or a run that closes between
        // letters, needs none.
        {QuorvelMarkup, "see ", "[a]", ZQNodeType::TagMacro, ", b", "see +a+, b", "<p>see <mark>a</mark>, b</p>"},
        {QuorvelMarkup, "x", "a", ZQNodeType::Strong, "b", "x*a*b", "<p>x<strong>a</strong>b</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + c.styled + c.after);
        std::string written;
        std::string again;
        {
            HTMLExport::Settings settings(c.dialect);
            ZQRender render;
            Builder rich;
            rich.add(QString::fromUtf8(c.before))
                .add(QString::fromUtf8(c.styled), styles().baseRich(int(c.type)))
                .add(QString::fromUtf8(c.after));
            written = markup(render, rich.text(), c.dialect);
            plat::MutableAttributedString read = render.renderMarkupToRich(
                plat::AttributedString(QString::fromStdString(written)), false, c.dialect);
            again = markup(render, read, c.dialect);
        }
        EXPECT_EQ(written, c.markup);
        EXPECT_EQ(again, written);
        EXPECT_EQ(HTMLExport::body(QString::fromStdString(written), c.dialect).trimmed().toStdString(),
                  c.html);
    }
}

TEST(RichToMarkup, HiddenBracketsGoExceptATasksAndReferenceLinksKeepTheirDestination)
{
    HTMLExport::Settings settings(Markdown);
    ZQRender render;
    ZQRenderContext& context = *render.renderContext();
    const auto addLink = [&](const QString& uuid, quint64 type, const QString& url) {
        auto link = context.createAttachedStroage(ZQAttr::FilterLink, uuid)->attachedLink();
        link->setLinkType(type);
        link->setLinkUrl(url);
    };
    addLink("L1", 1, "https://a.example/");
    addLink("L2", 3, "https://b.example/");
    addLink("L3", 3, "https://c.example/");
    Builder rich;
    rich.add("\t[ ]\t", styles().taskRich(listOf({"{disc}"}), " "))
        .add("go to ")
        .add("[A]", styles().linkRich("L1"))
        .add(", ")
        .add("[", styles().linkRich("L2"))
        .add("same", with(plat::FontAttribute, plat::Value(plat::Font::create("Menlo", 14, true)), styles().linkRich("L2")))
        .add(" text]", styles().linkRich("L2"))
        .add(" and ")
        .add("[same text]", styles().linkRich("L3"))
        .add("\n");
    // Two reference links of one text but different destinations: one label
    // cannot name both, so they are written inline.
    EXPECT_EQ(markup(render, rich.text(), Markdown),
              "- [ ] go to [A](https://a.example/), [**same** text](https://b.example/) and [same "
              "text](https://c.example/)\n");
}

TEST(RichToMarkup, TheTextAloneIsTheTextOfTheStyledMarkup)
{
    // Pages whose endings the writer adds or moves: footnotes, reference
    // definitions, and definitions kept above a fence left open.
    const QString pages[] = {
        QStringLiteral("# Title\n\nSome *bold* text[^1] and a [link][r].\n\n[^1]: the note\n[r]: http://r.test\n"),
        QStringLiteral("x[^a] y[^a] [b]\n\n[^a]: one note\n\n[b]: /u \"t\"\n[unused]: /v\n"),
        QStringLiteral("[a]\n\n[a]: /u\n\n```\ncode never closed\n"),
        QStringLiteral("> - item *one*\n>   more\n\n    code\n"),
    };
    for (const ZQMarkupType type : {Markdown, QuorvelMarkup}) {
        HTMLExport::Settings settings(type);
        for (const QString& page : pages) {
            ZQRender render;
            plat::MutableAttributedString rich = render.renderMarkupToRich(plat::AttributedString(page));
            plat::MutableAttributedString copy = rich;
            const QString styled = render.renderRichToMarkdown(&rich).string();
            EXPECT_EQ(render.renderRichToMarkupText(&copy).toStdString(), styled.toStdString()) << page.toStdString();
        }
    }
    ZQRender render;
    EXPECT_TRUE(render.renderRichToMarkupText(nullptr).isEmpty());
}
