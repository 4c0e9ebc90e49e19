/*
 * Checks how a link destination with an optional title is read from text, and how a footnote
 * reference is written as HTML. The table test compares link, title and consumed range for each
 * text, or expects no result. The other two look at what the reference records besides its text,
 * and at where the number stands inside the footnote's HTML.
 */
#include "kit/filters/ZQLinkFilter.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/model/ZQLinkRef.h"

#include <gtest/gtest.h>

#include <limits>

TEST(ZQParagraphParserLink, DestinationAndTitle)
{
    // A broken title costs just itself when it starts on a new line: "/u\n'title' x" still gives
    // "/u" with 2 characters consumed, while "/u 'title' x" gives nothing. Leading blanks count as
    // consumed (2 + 9 = 11 for the bracketed row), and after a title so do trailing blanks and the
    // line feed: 6 + 2 + 1 = 9.
    const struct {
        const char* text;
        bool matched;
        const char* link;  // nullptr: no result
        const char* title; // nullptr: no title
        qsizetype consumed;
    } cases[] = {
        {"/a(b)c", false, "/a(b)c", nullptr, 6},
        {"/a(b(c))", false, nullptr, nullptr, 0},
        {"/a)b(", false, nullptr, nullptr, 0},
        {"/a(b", false, "/a(b", nullptr, 4},
        {"  <a b (c)>", false, "a b (c)", nullptr, 11},
        {"<a\nb>", false, nullptr, nullptr, 0},
        {"/u word", false, nullptr, nullptr, 0},
        {"/u\nword", false, "/u", nullptr, 2},
        {"/u  x", true, nullptr, nullptr, 0},
        {"/u  \n", true, "/u", nullptr, 2},
        {"/u (t)", false, "/u", "t", 6},
        {"/u \"t'", false, nullptr, nullptr, 0},
        {"/u \"t\"  \nnext", false, "/u", "t", 9},
        {"/u\n'title' x", false, "/u", nullptr, 2},
        {"/u 'title' x", false, nullptr, nullptr, 0},
        {"/u \"a\\\"b\"", false, "/u", "a\\\"b", 9},
        {"/u\\)x", false, "/u\\)x", nullptr, 5}, // an escaped ")" is no parenthesis
        {"   ", false, nullptr, nullptr, 0},
        {"", false, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // Starts at a range no row expects, so a call that leaves it untouched fails.
        plat::Range effect(-1, -1);
        const auto ref = ZQParagraphParser::parseLinkAndTitle(text, &effect, c.matched, 0);
        if (!c.link) {
            EXPECT_FALSE(ref) << c.text;
            continue;
        }
        ASSERT_TRUE(ref) << c.text;
        EXPECT_EQ(ref->link().toStdString(), c.link) << c.text;
        // Null rather than empty marks a missing title.
        EXPECT_EQ(ref->title().isNull(), c.title == nullptr) << c.text;
        if (c.title) {
            EXPECT_EQ(ref->title().toStdString(), c.title) << c.text;
        }
        EXPECT_EQ(effect, plat::Range(0, c.consumed)) << c.text;
    }
}

TEST(ZQParagraphParserLink, BracketAndQuoteAreRecorded)
{
    // The range pointer may be null when the caller has no use for it.
    const auto angle = ZQParagraphParser::parseLinkAndTitle(QStringLiteral("<x> (t)"), nullptr, false, 0);
    ASSERT_TRUE(angle);
    EXPECT_TRUE(angle->hasLinkBracket());
    EXPECT_EQ(angle->titleQuote(), u'(');
    const auto bare = ZQParagraphParser::parseLinkAndTitle(QStringLiteral("x 'y'"), nullptr, false, 0);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->hasLinkBracket());
    EXPECT_EQ(bare->titleQuote(), u'\'');
    // The index is 1 although this link is no footnote.
    EXPECT_EQ(bare->footnoteIndex(), 1);
}

TEST(ZQParagraphParserLink, FootnoteReferenceHTMLHoldsAnyNumber)
{
    struct Case {
        qint64 index;
        const char* html;
    };
    // The smallest qint64 is the longest number possible, 20 characters with its sign, and it is
    // written twice.
    const Case cases[] = {
        {1, "<sup><a href=\"#FN1\">[1]</a></sup>"},
        {60, "<sup><a href=\"#FN60\">[60]</a></sup>"},
        {std::numeric_limits<qint64>::min(),
         "<sup><a href=\"#FN-9223372036854775808\">[-9223372036854775808]</a></sup>"},
    };
    for (const Case& c : cases) {
        ZQLinkRef ref;
        ref.setIsFootnote(true);
        ref.setFootnoteIndex(c.index);
        const ZQLinkFilter::FootnoteHTML footnote(ref);
        EXPECT_EQ(footnote.html().toString().toStdString(), c.html);
        // The number in its brackets alone is tag text.
        const QString number = QStringLiteral("[%1]").arg(c.index);
        // For index 1 the number's range is (20, 3): "[1]" follows the 20 characters of the two
        // opening tags.
        EXPECT_EQ(footnote.html().mid(footnote.number().location, footnote.number().length).toString(), number);
    }
}
