// Characters that some readers take for a line's end (VT, FF, NEL, LS, PS)
// on a marker's line: every conversion keeps the text after them.

#include "HTMLExport.h"
#include "kit/render/ZQRender.h"
#include "support/CommonMarkExamples.h"

#include <gtest/gtest.h>

namespace {

using HTMLExport::Markdown;
using HTMLExport::QuorvelMarkup;

// Markup -> rich -> markup on a render object of its own.
QString pass(const QString& markup, ZQMarkupType dialect)
{
    HTMLExport::Settings settings(dialect);
    ZQRender render;
    plat::MutableAttributedString rich = render.renderMarkupToRich(plat::AttributedString(markup), false, dialect);
    return render.renderRichToMarkdown(&rich, false, dialect).string();
}

// The exported page's text without its tags.
QString htmlText(const QString& html)
{
    static const auto tag = plat::Regex::create(QStringLiteral("<[^>]*>"), 0);
    return tag->stringByReplacingMatches(html, plat::wholeRange(html), QString());
}

struct Construct {
    const char* name;
    const char* before; // the page up to the character
    const char* after;  // from it on
    ZQMarkupType dialect = Markdown;
    bool exported = true; // "two" is exported text (an info string is not)
    bool cmarkReads = true; // a construct of CommonMark's
};

// "two" follows the character on the marker's line; "one" stands before it
// in the same construct, where the page has it.
const Construct constructs[] = {
    {"heading", "# one", "two\n"},
    {"heading with a closing sequence", "# one", "two #\n"},
    {"heading underline", "one\n--", "two\n"},
    {"heading double underline", "one\n==", "two\n"},
    {"fence info", "```one", "two\ncode\n```\n", Markdown, false},
    {"tilde fence info", "~~~one", "two\ncode\n~~~\n", Markdown, false},
    {"closing fence", "```\none\n```", "two\n"},
    {"divider", "one\n\n***", "two\n"},
    {"divider of dashes", "one\n\n- - -", "two\n"},
    {"footnote definition", "x[^1]\n\n[^1]: one", "two\n", Markdown, true, false},
    {"footnote definition with an underline", "x[^1]\n\n[^1]: one\n--", "two\n", Markdown, true, false},
    {"item", "-", "two\n"},
    {"item with a space", "- ", "two\n"},
    {"item under a paragraph", "one\n-", "two\n"},
    {"item with a space under a paragraph", "one\n- ", "two\n"},
    {"item's text", "- one", "two\n"},
    {"numbered item's text", "1. one", "two\n"},
    {"item under a paragraph's text", "one", "- two\n"},
    {"numbered item", "one\n\n1.", "two\n"},
    {"quote", "> one", "two\n"},
    {"quote marker", ">", "two\n"},
    {"heading in an item", "- # one", "two\n"},
    {"heading in a quote", "> # one", "two\n"},
    {"marked heading", "h1. one", "two\n", QuorvelMarkup},
    {"marked divider", "one\n\n***", "two\n", QuorvelMarkup},
};

const char16_t characters[] = {u'\v', u'\f', 0x85, 0x2028, 0x2029};

QString page(const Construct& c, char16_t character)
{
    return QString::fromUtf8(c.before) + QChar(character) + QString::fromUtf8(c.after);
}

std::string named(const Construct& c, char16_t character)
{
    return std::string(c.name) + " with U+" + QString::number(character, 16).toStdString();
}

TEST(LineBreakCharacters, NoConversionLosesTheTextAfterThem)
{
    for (const Construct& c : constructs) {
        for (const char16_t character : characters) {
            SCOPED_TRACE(named(c, character));
            const QString markup = page(c, character);
            const QString html = HTMLExport::body(markup, c.dialect);
            if (c.exported) {
                EXPECT_TRUE(htmlText(html).contains(QLatin1String("two"))) << html.toStdString();
            }

            const QString written = pass(markup, c.dialect);
            EXPECT_TRUE(written.contains(QLatin1String("two"))) << written.toStdString();
            EXPECT_EQ(pass(written, c.dialect).toStdString(), written.toStdString());
            EXPECT_EQ(HTMLExport::normalised(HTMLExport::body(written, c.dialect)).toStdString(),
                      HTMLExport::normalised(html).toStdString());

            // The markup editor colours "two" as the construct it is in (NEL,
            // LS and PS end the page's lines: "two" begins the next).
            HTMLExport::Settings settings(c.dialect);
            ZQRender render;
            plat::MutableAttributedString styled{plat::AttributedString(markup)};
            render.highlightMarkdown(styled);
            const qsizetype one = markup.indexOf(QLatin1String("one"));
            const qsizetype two = markup.indexOf(QLatin1String("two"));
            if (one >= 0 && two - one == 4 && character < 0x80) {
                EXPECT_EQ(styled.attributesAtIndex(two), styled.attributesAtIndex(one));
            }
            // Styled again, it stays as it is.
            const plat::AttributedString once = styled;
            render.highlightMarkdown(styled);
            EXPECT_TRUE(styled == once);
        }
    }
}

// A closing fence's line ends at NEL, LS or PS as any other line does: the
// text after one is the page's, and indented code written as a fenced block
// (after a list) closes where it was written to.
TEST(LineBreakCharacters, AClosingFenceEndsAtThem)
{
    for (const char16_t character : {char16_t(0x85), char16_t(0x2028), char16_t(0x2029)}) {
        const QString c(QChar{character});
        SCOPED_TRACE(QString::number(character, 16).toStdString());
        const QString fenced = QStringLiteral("```\na") + c + QStringLiteral("```") + c + QStringLiteral("b\n");
        const QString html = HTMLExport::body(fenced, Markdown);
        EXPECT_TRUE(html.contains(QStringLiteral("<p>b</p>"))) << html.toStdString();

        const QString afterList = QStringLiteral("*\n\n\n    =") + c + QStringLiteral("```\n");
        const QString written = pass(afterList, Markdown);
        EXPECT_EQ(pass(written, Markdown).toStdString(), written.toStdString());
        EXPECT_EQ(HTMLExport::normalised(HTMLExport::body(written, Markdown)).toStdString(),
                  HTMLExport::normalised(HTMLExport::body(afterList, Markdown)).toStdString());
    }
}

// Form feeds and vertical tabs are white space inside the line to CommonMark:
// the export reads those pages as cmark does. (NEL, LS and PS end the page's
// lines, where cmark reads on.)
TEST(LineBreakCharacters, FormFeedsAndVerticalTabsExportAsCmarkReadsThem)
{
    ASSERT_FALSE(CommonMarkSpec::cmarkPath().isEmpty()) << "cmark is not on PATH";
    for (const Construct& c : constructs) {
        if (c.dialect != Markdown || !c.cmarkReads)
            continue;
        for (const char16_t character : {u'\v', u'\f'}) {
            SCOPED_TRACE(named(c, character));
            const QString markup = page(c, character);
            const QString reference = QString::fromUtf8(CommonMarkSpec::runCmark(markup, {QStringLiteral("--unsafe")}));
            EXPECT_EQ(HTMLExport::normalised(HTMLExport::body(markup)).toStdString(),
                      HTMLExport::normalised(reference).toStdString());
        }
    }
}

} // namespace
