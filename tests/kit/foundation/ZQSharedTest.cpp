/*
 * Pins down helpers for text and paths: blank tests, trimming, counting in ranges, line walks, tab
 * expansion, HTML and backslash escapes, and small edits. A Range is a start and a length in
 * UTF-16 units, which the expected numbers rely on. Many helpers change the string they are given,
 * so table-driven tests copy each row first. Where two routes to one answer exist, such as the
 * plain and the ranged tab expansion, the tests run both and compare them.
 */
#include "support/Utf16.h"
#include "kit/foundation/ZQShared.h"
#include "platform/foundation/StringLines.h"

#include <gtest/gtest.h>

using plat::CharacterSet;
using plat::Range;

namespace {

TEST(ZQShared, BlankSpaceAndNewlineTests)
{
    // Blank and space differ over line ends: " \t\n" is blank, yet it is not all space, because
    // the newline counts for the first test only.
    struct Case {
        const char16_t* text;
        bool notBlank, notSpace, newlineAtEnd;
    };
    const Case cases[] = {
        {u"", false, false, false},
        {u" \t\u00A0", false, false, false},
        {u" \t\n", false, true, true},
        {u"\v\f", false, true, true}, // VT and FF are in the newline set
        {u"a\nb", true, true, false},  // only the last character counts
        {u"ab\r", true, true, true},
        {u"\u2028", false, true, true},
        {u"\u200B", true, true, false}, // zero-width space is not whitespace
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.text).toStdString());
        EXPECT_EQ(ZQShared::isNotBlank(S(c.text)), c.notBlank);
        EXPECT_EQ(ZQShared::isNotSpace(S(c.text)), c.notSpace);
        EXPECT_EQ(ZQShared::hasNewline(S(c.text)), c.newlineAtEnd);
    }
}

TEST(ZQShared, TrimmingUsesThePlatformSets)
{
    EXPECT_EQ(ZQShared::trim(S(u"\u00A0 a b\t\n\u2029")), "a b");
    EXPECT_EQ(ZQShared::trim(S(u"\u200Bx")), S(u"\u200Bx"));
    EXPECT_EQ(ZQShared::trim(S(u" \n ")), "");
    // Unlike trim, which also takes line ends, the set-based calls take exactly the characters of
    // the set passed in.
    const CharacterSet& ws = CharacterSet::whitespace();
    EXPECT_EQ(ZQShared::stringByTrimmingLeadingCharactersInSet(" \ta \n", ws), "a \n");
    EXPECT_EQ(ZQShared::stringByTrimmingTrailingCharactersInSet(" a \t", ws), " a");
    EXPECT_EQ(ZQShared::stringByRemoveCharactersInSet("a b\tc", ws), "abc");
    EXPECT_EQ(ZQShared::stringByReplacingCharacters("a b\tc", ws, "__"), "a__b__c");
    QString text = "    x";
    // The last argument caps the cut: of four leading spaces three go and one stays.
    ZQShared::trimLeadingCharactersInSet(text, ws, 3);
    EXPECT_EQ(text, " x");
}

TEST(ZQShared, LeadingAndTrailingRunsStayInsideTheRange)
{
    const CharacterSet& ws = CharacterSet::whitespace();
    // The count runs backwards from the end of the range, not of the string, and halts at the
    // range's start. Range(3, 3) covers "x  " and gives 2; Range(4, 2) gives 2 although four more
    // spaces stand before it.
    EXPECT_EQ(ZQShared::lengthByTrailingCharactersInSet("   x  ", ws, Range(3, 3)), 2);
    EXPECT_EQ(ZQShared::lengthByTrailingCharactersInSet("      ", ws, Range(4, 2)), 2);
    EXPECT_EQ(ZQShared::lengthByLeadingCharactersInSet("      ", ws, Range(1, 3)), 3);
    // A range that runs past the string counts as 0 here instead of throwing, unlike
    // rangeOfTrimCharactersInSet below.
    EXPECT_EQ(ZQShared::lengthByLeadingCharactersInSet("  ", ws, Range(1, 5)), 0); // beyond the string
    EXPECT_EQ(ZQShared::lengthByLeadingCharactersInSet("  ", ws, Range(1, 0)), 0);
    EXPECT_EQ(ZQShared::lengthByLeadingCharacter("##x#", u'#', Range(0, 4)), 2);
    EXPECT_EQ(ZQShared::lengthByLeadingCharactersInSet(" \tx ", ws), 2);
    EXPECT_EQ(ZQShared::lengthByTrailingCharactersInSet(" x \t", ws), 2);

    // One blank goes in front and two behind, so seven units from 0 become four from 1, the "ab
    // c".
    EXPECT_EQ(ZQShared::rangeOfTrimCharactersInSet(" ab c  ", ws, Range(0, 7)), Range(1, 4));
    // When the whole range is blank, the result is empty and sits at the range's start, so callers
    // still get a valid position.
    EXPECT_EQ(ZQShared::rangeOfTrimCharactersInSet("x    y", ws, Range(2, 3)), Range(2, 0));
    EXPECT_THROW(ZQShared::rangeOfTrimCharactersInSet("ab", ws, Range(1, 3)), plat::RangeError);
}

TEST(ZQShared, CharacterQueries)
{
    // An empty range holds no offending character, so the answer is true; isAllDigits("") below
    // follows the same rule.
    EXPECT_TRUE(ZQShared::containOnlyCharactersInSet("a1 2", CharacterSet::decimalDigits(), Range(1, 0)));
    EXPECT_TRUE(ZQShared::containOnlyCharactersInSet("a12", CharacterSet::decimalDigits(), Range(1, 2)));
    EXPECT_FALSE(ZQShared::containOnlyCharactersInSet("a12", CharacterSet::decimalDigits(), Range(0, 2)));
    // Range(2, 3) covers "b**", so the star at index 1 is not counted.
    EXPECT_EQ(ZQShared::countOfCharaceter("a*b**", u'*', Range(2, 3)), 2);
    EXPECT_FALSE(ZQShared::containCharacter("a*b", u'*', Range(2, 1)));
    EXPECT_THROW(ZQShared::countOfCharaceter("ab", u'a', Range(0, 3)), plat::RangeError);
    // The question is about the last unit inside the range: with length 2 that is U+2028, with
    // length 3 it is the "b".
    EXPECT_TRUE(ZQShared::isEndByLineSeparator(S(u"a\u2028b"), Range(0, 2)));
    EXPECT_FALSE(ZQShared::isEndByLineSeparator(S(u"a\u2028b"), Range(0, 3)));
    // U+0663 is an Arabic-Indic digit, so digits are not limited to ASCII.
    EXPECT_TRUE(ZQShared::hasDigit(S(u"x\u0663")));
    EXPECT_TRUE(ZQShared::isAllDigits(""));
    EXPECT_FALSE(ZQShared::isAllDigits("12a"));
    EXPECT_TRUE(ZQShared::isImage("JPEG"));
    EXPECT_FALSE(ZQShared::isImage("txt"));
    EXPECT_TRUE(ZQShared::stringIsEqualString(QString(), QString()));
    // Null and empty strings are told apart here, whereas QString's own == treats them as equal.
    EXPECT_FALSE(ZQShared::stringIsEqualString(QString(), QStringLiteral("")));
    EXPECT_TRUE(ZQShared::stringIsEqualString("a", "a"));
    // The result is what stands between the parentheses; text without them comes back whole.
    EXPECT_EQ(ZQShared::getObjectId("<ZQNode: (0x7fa1b2)>"), "0x7fa1b2");
    EXPECT_EQ(ZQShared::getObjectId("no address"), "no address");
}

TEST(ZQShared, EscapeForRtfWritesWideUnitsAsUnicodeEscapes)
{
    // Latin-1 units as \'hh byte escapes; wider units (surrogates included)
    // as \uN? with N signed 16-bit, never truncated to a byte.
    EXPECT_EQ(ZQShared::escapeForRTF(S(u"A\u00e9")), "\\'41\\ \\'e9\\ ");
    EXPECT_EQ(ZQShared::escapeForRTF(S(u"\u4e2d\u0141")), "\\u20013?\\u321?");
    // The character is the surrogate pair D83D DE00. As signed 16-bit numbers these are 55357 -
    // 65536 = -10179 and 56832 - 65536 = -8704, and each half gets its own escape.
    EXPECT_EQ(ZQShared::escapeForRTF(S(u"\U0001F600")), "\\u-10179?\\u-8704?");
}

TEST(ZQShared, PathComparisons)
{
    // A file URL and a plain path can name the same directory. Trailing backslashes are ignored,
    // but a trailing slash still makes a difference, and a blank or null path matches nothing
    // here.
    EXPECT_TRUE(ZQShared::isSameDirectory("/a/b", "file:///a/b"));
    EXPECT_FALSE(ZQShared::isSameDirectory("/a/b/", "/a/b"));
    EXPECT_TRUE(ZQShared::isSameDirectory("/a/b\\\\", "/a/b"));
    EXPECT_FALSE(ZQShared::isSameDirectory("/a", " "));
    EXPECT_FALSE(ZQShared::isSameDirectory("/a", QString()));

    // Same folder or an ancestor of it, never the other way round, and never
    // by a bare name prefix.
    EXPECT_TRUE(ZQShared::isParentPath("/a", "/a/b"));
    EXPECT_TRUE(ZQShared::isParentPath("/a/b", "/a/b"));
    EXPECT_TRUE(ZQShared::isParentPath("/a//b", "/a/b"));
    EXPECT_TRUE(ZQShared::isParentPath("s1ds", "s1ds/s42"));
    EXPECT_FALSE(ZQShared::isParentPath("/a/b/c", "/a"));
    EXPECT_FALSE(ZQShared::isParentPath("/home/u/.local/share/Trash", "/home/u"));
    EXPECT_FALSE(ZQShared::isParentPath("/a/b", "/a/bc"));
    EXPECT_FALSE(ZQShared::isParentPath("/a/x", "/a/b"));
    EXPECT_FALSE(ZQShared::isParentPath("", "/a"));

    // The separator after the parent is dropped with it. For the parent "/", or for one that does
    // not contain the path, the path comes back unchanged.
    EXPECT_EQ(ZQShared::subpath("/a/b/c", "/a"), "b/c");
    EXPECT_EQ(ZQShared::subpath("/a/b/c", "/a/b/c"), "");
    EXPECT_EQ(ZQShared::subpath("/a/b/c", "/"), "/a/b/c");
    EXPECT_EQ(ZQShared::subpath("/x/b", "/a"), "/x/b");
}

// Gathers the ranges a walk reports, in the order reported. The line that sets stop has already
// been stored, so stopAfter = 2 yields two lines; the default -1 never equals a size and lets the
// walk run out.
std::vector<Range> linesOf(const QString& text, Range range, bool reversed, int stopAfter = -1)
{
    std::vector<Range> lines;
    const ZQShared::LineBlock block = [&](Range line, bool* stop) {
        lines.push_back(line);
        if (int(lines.size()) == stopAfter)
            *stop = true;
    };
    if (reversed)
        ZQShared::enumerateLinesReversedRangeUsingBlock(text, block, range);
    else
        ZQShared::enumerateLinesRangeUsingBlock(text, block, range);
    return lines;
}

// Offsets explain the walk that starts inside a line: from 2 it reports {0, 4} and steps by 4 to
// 6, which lies in {4, 3}; it reports that and steps by 3 to 9, the end of the range. So {7, 1}
// and {8, 1} are never reported.
TEST(ZQShared, LineWalks)
{
    const QString text = "ab\r\ncd\u2028\nx"; // lines: "ab\r\n", "cd\u2028", "\n", "x"
    const std::vector<Range> all = {{0, 4}, {4, 3}, {7, 1}, {8, 1}};
    EXPECT_EQ(linesOf(text, Range(0, text.size()), false), all);
    // Walking backwards changes only the order; each range still starts at its line's first unit
    // and includes the line end.
    EXPECT_EQ(linesOf(text, Range(0, text.size()), true), std::vector<Range>(all.rbegin(), all.rend()));
    EXPECT_EQ(linesOf(text, Range(4, 3), false), std::vector<Range>({{4, 3}}));
    EXPECT_EQ(linesOf(text, Range(0, 9), false, 2).size(), 2u);
    // A walk that starts inside a line steps by the whole line's length, so it
    // lands inside the next line and passes the end early.
    EXPECT_EQ(linesOf(text, Range(2, 7), false), std::vector<Range>({{0, 4}, {4, 3}}));
    EXPECT_TRUE(linesOf(text, Range(0, 0), false).empty());
    // The text has 9 units, so a range of 20 reaches beyond it; the block is then not called at
    // all.
    EXPECT_TRUE(linesOf(text, Range(0, 20), true).empty());
}

// The walk's own line scan must answer what the string's line model does at
// every position, inside lines, on each half of a CR LF and at the very end.
TEST(ZQShared, LineAtAgreesWithTheLineModelEverywhere)
{
    // The texts mix CR, LF, CR LF, U+0085, U+2028 and U+2029, which end a line, with characters
    // that do not: vertical tab, form feed, and U+0084 and U+0086, the direct neighbours of
    // U+0085.
    const char16_t* texts[] = {
        u"", u"a", u"\n", u"\r\n", u"\r\r\n\n", u"ab\r\ncd\u2028\nx", u"\u0085a\u2029b\rc\n",
        u"tail\r", u"\u000b\u000c not ends\n\u00e9\u0084\u0086z",
    };
    for (const char16_t* t : texts) {
        const QString text = S(t);
        // The position equal to the size is included, so the empty text is checked once and the
        // place after a final line end is covered too.
        for (qsizetype p = 0; p <= text.size(); ++p)
            EXPECT_EQ(ZQShared::lineAt(text, p), plat::lineRangeForRange(text, Range(p, 0)))
                << text.toStdString() << " at " << p;
    }
}

TEST(ZQShared, ShrinkSpacesAndLinkLabels)
{
    // Each run of blanks, line ends included, becomes one space, and runs at either end vanish.
    EXPECT_EQ(ZQShared::shrinkSpaces("  a \n\t b  "), "a b");
    EXPECT_EQ(ZQShared::shrinkSpaces("   "), "");
    EXPECT_EQ(ZQShared::asLinkLabel("  Foo   Bar "), "foo bar");
    // A label of nothing but spaces becomes a single space, not an empty string; the empty label
    // in the table below does the same.
    EXPECT_EQ(ZQShared::asLinkLabel("   "), " ");
    // Lowercasing can lengthen the text: U+0130 becomes "i" plus the combining dot U+0307.
    EXPECT_EQ(ZQShared::asLinkLabel(S(u"\u0130STANBUL")), S(u"i\u0307stanbul")); // root locale

    // Plain ASCII labels take a shorter road than the others: both must agree.
    const std::pair<QString, QString> labels[] = {
        {"Foo Bar", "foo bar"},
        {"a  b", "a b"},
        {"a\tb", "a b"},
        {"a \nb", "a b"},
        {"x-Y_z 1", "x-y_z 1"},
        // Only spaces, tabs, line ends, vertical tabs and form feeds fold: a
        // no-break or wide space is the label's text.
        {"a\v\fb", "a b"},
        {S(u"a\u00A0b"), S(u"a\u00A0b")},
        {S(u"a\u3000 b"), S(u"a\u3000 b")},
        {S(u"\u00A0"), S(u"\u00A0")},
        {S(u"\u00C4RGER"), S(u"\u00E4rger")},
        {S(u"Caf\u00C9 MENU"), S(u"caf\u00E9 menu")},
        {"ref", "ref"},
        {"^Note", "^note"},
        {" A", "a"},
        {"A ", "a"},
        {"", " "},
        {S(u"A\u007Fb"), S(u"a\u007Fb")},
    };
    for (const auto& [label, expected] : labels)
        EXPECT_EQ(ZQShared::asLinkLabel(label), expected) << label.toStdString();
}

TEST(ZQShared, TabExpansion)
{
    // Tab stops lie every four columns: the tab at column 1 becomes 3 spaces, the one at column 0
    // becomes 4. Each range gives a tab's start and its width in spaces.
    QString text = "a\tb\n\tc";
    EXPECT_EQ(ZQShared::tabExpansionRanges(text, true), std::vector<Range>({{4, 4}, {1, 3}}));
    EXPECT_EQ(text, "a   b\n    c");

    text = "abc\t\t\r\nx\ty";
    // Later lines come first, but tabs within one line run left to right. The 8 is the tab's index
    // in the text before expansion. On the first line the tab at column 3 fills 1 space, which
    // puts the next at column 4 with a full 4.
    EXPECT_EQ(ZQShared::tabExpansionRanges(text, true), std::vector<Range>({{8, 3}, {3, 1}, {4, 4}}));
    EXPECT_EQ(text, "abc     \r\nx   y");

    // U+2028 also ends a line, so the column starts again at 0 and the tab is 4 wide, not 2.
    text = "a\u2028\tb";
    ZQShared::tabExpansion(text);
    EXPECT_EQ(text, S(u"a\u2028    b"));

    text = "no tabs";
    EXPECT_TRUE(ZQShared::tabExpansionRanges(text, true).empty());
    EXPECT_EQ(text, "no tabs");

    // The plain expansion takes its own pass: it must give the text the
    // ranged one gives, whatever column the first tab stands at.
    const QString texts[] = {
        "\t\u2022\titem\n", "abcde\tf\tg", "x\n\n\t\ty\r\n\tz", "ab\rc\td", "abc\t", "\t", S(u"\u2029ab\tc\u0085\t"),
    };
    for (const QString& original : texts) {
        QString plain = original;
        QString ranged = original;
        ZQShared::tabExpansion(plain);
        ZQShared::tabExpansionRanges(ranged, false);
        EXPECT_EQ(plain, ranged) << original.toStdString();
    }
}

TEST(ZQShared, HtmlEscaping)
{
    struct Case {
        void (*op)(QString&);
        const char* in;
        const char* out;
    };
    // The variants differ in what they leave alone. The key-character forms ignore quotes, and the
    // entity-aware form keeps "&amp;" but escapes the ampersand of an unfinished "&am". Unescaping
    // is a single pass: "&amp;amp;" becomes "&amp;" and is not decoded again.
    const Case cases[] = {
        {ZQShared::escapeHTMLEntity, "<a href=\"x\">'&'</a>", "&lt;a href=&quot;x&quot;&gt;'&amp;'&lt;/a&gt;"},
        {ZQShared::escapeHTMLKeyChar, "\"a\" & <b>", "\"a\" &amp; &lt;b&gt;"},
        {ZQShared::escapeHTMLEntityIgnoreEntityAmp, "a & b &amp; <c>", "a &amp; b &amp; &lt;c&gt;"},
        {ZQShared::escapeHTMLEntityIgnoreEntityAmp, "&quot;&lt;&gt;&am", "&quot;&lt;&gt;&amp;am"},
        {ZQShared::unescapeHTMLKeyChar, "&lt;&amp;amp;", "<&amp;"},
        {ZQShared::unescapeHTMLKeyChar, "&lamp; &gt &quot;", "&lamp; &gt &quot;"},
        // Text with nothing to escape, and a clean stretch before the first escape.
        {ZQShared::escapeHTMLEntity, "plain text", "plain text"},
        {ZQShared::escapeHTMLEntity, "plain then <", "plain then &lt;"},
        {ZQShared::escapeHTMLKeyChar, "say \"hi\"", "say \"hi\""},
        {ZQShared::escapeHTMLEntityIgnoreEntityAmp, "x &amp;", "x &amp;"},
    };
    for (const Case& c : cases) {
        QString text = c.in;
        c.op(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(ZQShared, CodeHTMLExpandsEscapesAndTakesTheIndentation)
{
    struct Case {
        QString text;
        qsizetype skip;
        QString html;
    };
    // The skip counts columns after expansion: two tabs are 8 spaces, so a skip of 5 leaves 3.
    // Only the start of the text is cut, so in "\n  x" the leading newline stops it at once and
    // the second line keeps its blanks.
    const Case cases[] = {
        {"a\tb\tc", 0, "a   b   c"},
        {"ab\tc\n\td", 0, "ab  c\n    d"},
        {S(u"ab\u2028\tc"), 0, S(u"ab\u2028    c")},
        {"<a & \"b\">", 4, "&lt;a &amp; &quot;b&quot;&gt;"},
        // The indentation takes blanks of the expanded text: part of a TAB,
        // never more than the line's leading blanks.
        {"\tx", 2, "  x"},
        {"  \tx", 4, "x"},
        {"\t\tx", 5, "   x"},
        {"      x", 4, "  x"},
        {" x  ", 4, "x  "},
        {S(u"\u3000 x"), 1, " x"},
        {"\n  x", 4, "\n  x"},
    };
    for (const Case& c : cases) {
        // Existing content shows that the call appends. It also shows that tab columns are counted
        // from the start of the text, not from the five characters already in the output.
        QString html = "<pre>";
        ZQShared::appendCodeHTML(html, c.text, c.skip);
        EXPECT_EQ(html, "<pre>" + c.html) << c.text.toStdString() << " skip " << c.skip;
    }

    // The same as expanding, escaping and cutting the indentation in turn,
    // wherever the TABs and line ends fall.
    const char16_t pieces[] = {u'\t', u' ', u'a', u'\n', u'\r', u'<', u'&', u'"', 0x2029, 0x3000};
    // A fixed seed makes every run produce the same texts, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and the upper 16 bits are used because the low bits of such
    // a generator repeat quickly. Lengths are 0 to 11 and skips 0 to 6.
    unsigned seed = 7;
    for (int k = 0; k < 2000; ++k) {
        QString text;
        const int length = int((seed = seed * 1103515245u + 12345u) >> 16) % 12;
        for (int i = 0; i < length; ++i)
            text += QChar(pieces[((seed = seed * 1103515245u + 12345u) >> 16) % std::size(pieces)]);
        const qsizetype skip = qsizetype((seed = seed * 1103515245u + 12345u) >> 16) % 7;
        QString expected = text;
        ZQShared::tabExpansion(expected);
        ZQShared::escapeHTMLEntity(expected);
        // The cut comes last, and is limited to the leading blanks so that it never eats text.
        // Escaping beforehand does not disturb it, since blanks are not changed by escaping.
        expected.remove(0, std::min(skip, ZQShared::lengthByLeadingCharactersInSet(expected, CharacterSet::whitespace())));
        QString html;
        ZQShared::appendCodeHTML(html, text, skip);
        EXPECT_EQ(html, expected) << text.toStdString() << " skip " << skip;
    }
}

TEST(ZQShared, BackslashEscapes)
{
    // Pairs are consumed from the left, so a backslash that has itself been escaped cannot escape
    // what follows. Three backslashes and "a" become two and "a": the first pair yields one, and
    // the third stays because a letter cannot be escaped. A freed character is also written as
    // HTML, so an escaped "<" becomes "&lt;".
    const std::pair<const char*, const char*> cases[] = {
        {"\\*", "*"},
        {"\\<", "&lt;"},
        {"\\\\*", "\\*"},
        {"\\\\\\*", "\\*"},
        {"\\\\\\a", "\\\\a"},
        {"\\\\\\\\", "\\\\"},
        {"\\\\\\", "\\\\"},
        {"\\\\\\\"x", "\\&quot;x"},
        {"\\b", "\\b"},
        {"a\\", "a\\"},
        {"\\&\\> \\\\<", "&amp;&gt; \\<"},
    };
    for (const auto& [in, out] : cases) {
        QString text = in;
        ZQShared::deleteEscapseSlash(text);
        EXPECT_EQ(text, out) << in;
    }

    QString text = "x\\*y\\\\\\a\\";
    std::vector<Range> masked;
    ZQShared::escapeSlashToSafeString(text, &masked);
    // Each escape is overwritten by two "v" units, so the text keeps its length and later offsets
    // stay valid. The escapes at 1 and 4 are masked, while the backslashes before "a" and at the
    // end stay.
    EXPECT_EQ(text, "xvvyvv\\a\\");
    EXPECT_EQ(masked, std::vector<Range>({{1, 2}, {4, 2}}));

    // Escapes side by side, a few characters apart and far apart (found by
    // a search), a backslash before a letter just before an escape, and one
    // that ends the text. The page the text was copied from keeps its escapes.
    const struct {
        const char* in;
        const char* out;
        std::vector<Range> ranges;
    } masks[] = {
        {"\\*\\*\\*", "vvvvvv", {{0, 2}, {2, 2}, {4, 2}}},
        {"\\*\\*abc\\_", "vvvvabcvv", {{0, 2}, {2, 2}, {7, 2}}},
        {"\\*\\*abcdefghij\\!", "vvvvabcdefghijvv", {{0, 2}, {2, 2}, {14, 2}}},
        {"\\a\\*", "\\avv", {{2, 2}}},
        {"a\\", "a\\", {}},
        {"\\*\\", "vv\\", {{0, 2}}},
    };
    for (const auto& [in, out, ranges] : masks) {
        // The copy below shares its buffer with this string until it is written to; the last check
        // in the loop fails if the masking writes into the shared buffer.
        const QString page = in;
        QString line = page;
        std::vector<Range> found;
        ZQShared::escapeSlashToSafeString(line, &found);
        EXPECT_EQ(line, out) << in;
        EXPECT_EQ(found, ranges) << in;
        EXPECT_EQ(page, in);
    }
}

TEST(ZQShared, SmallMutations)
{
    // Only the final unit is treated as the line end, so the insertion lands between CR and LF.
    QString text = "ab\r\n";
    ZQShared::appendStringBeforeLineEnd(text, "X");
    EXPECT_EQ(text, "ab\rX\n");
    text = "ab";
    ZQShared::appendStringBeforeLineEnd(text, "X");
    EXPECT_EQ(text, "abX");

    // The line end moves past a string of any length, in a buffer shared or not.
    const struct {
        QString text, string, expected;
    } beforeLineEnd[] = {
        {"p\n", "</code></pre>", "p</code></pre>\n"},
        {QString("p") + QChar(0x2028), "</p>", QString("p</p>") + QChar(0x2028)},
        {"\n", "ab", "ab\n"},
        {"p\n", "", "p\n"},
    };
    for (const auto& row : beforeLineEnd) {
        // Reserving gives this string its own buffer with spare room, so the insertion needs no
        // reallocation. The second string shares its buffer with a copy, which must not change.
        QString own = row.text;
        own.reserve(64);
        ZQShared::appendStringBeforeLineEnd(own, row.string);
        EXPECT_EQ(own, row.expected);
        QString shared = row.text;
        const QString before = shared;
        ZQShared::appendStringBeforeLineEnd(shared, row.string);
        EXPECT_EQ(shared, row.expected);
        EXPECT_EQ(before, row.text);
    }

    text = "[a bc]";
    // The range covers "a bc". Whitespace keeps its place and the other units are overwritten, so
    // the length does not change; after the space the replacement starts at "x" again, giving "x
    // xy".
    ZQShared::replaceAllBy(text, "xy", CharacterSet::whitespace(), Range(1, 4));
    EXPECT_EQ(text, "[x xy]");
    // An empty replacement has nothing to write and leaves the text as it was.
    ZQShared::replaceAllBy(text, "", CharacterSet::whitespace(), Range(1, 4));
    EXPECT_EQ(text, "[x xy]");
    EXPECT_THROW(ZQShared::replaceAllBy(text, "v", CharacterSet::whitespace(), Range(5, 5)), plat::RangeError);

    text = "ac";
    ZQShared::insertCharacter(text, u'b', 1);
    EXPECT_EQ(text, "abc");
    // The text now has 3 units, so 4 lies past its end and the call throws.
    EXPECT_THROW(ZQShared::insertCharacter(text, u'b', 4), plat::RangeError);
    EXPECT_EQ(ZQShared::stringWithCharacter(u'-', 3), "---");
}

} // namespace
