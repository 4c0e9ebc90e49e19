// Each leaf marker matcher against the expression it replaced, read with
// ICU's line ends and with the page's.

#include "kit/filters/ZQLineMarkers.h"
#include "support/RegexDifferential.h"

#include <gtest/gtest.h>

namespace {

using RegexDifferential::Case;
using RegexDifferential::expectSameAsPattern;

// The white space ICU tells apart: line terminators, other \s, blanks, none of them.
const QString lineMarkersSpaces = QString::fromUtf16(u" \t\n\r\v\u0085\u00A0\u2028");

QString lineMarkersAlphabet(const char* marks)
{
    return QString::fromLatin1(marks) + lineMarkersSpaces;
}

constexpr unsigned anchorsMatchLines = plat::RegexAnchorsMatchLines;

// The pattern with "." and "$" reading the page's line ends, where a form
// feed or a vertical tab stays inside the line.
QString withPageLineEnds(const QString& pattern)
{
    const QString terminators = QStringLiteral("\\r\\x{85}\\x{2028}\\x{2029}");
    QString out;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\\' && i + 1 < pattern.size()) {
            out += pattern.mid(i++, 2);
        } else if (inClass || (c != u'.' && c != u'$')) {
            inClass = c == u'[' || (inClass && c != u']');
            out += c;
        } else if (c == u'.') {
            out += QStringLiteral("[^\\n%1]").arg(terminators);
        } else {
            // Not between the CR and the LF of a pair.
            out += QStringLiteral("(?:\\z|(?=[%1])|(?<!\\r)(?=\\n))").arg(terminators);
        }
    }
    return out;
}

// Each matcher is its expression under both readings of a line's end.
void expectSameAsPatterns(Case c, ZQLineMarkers::Match (*matcher)(QStringView, plat::Range, ZQLineMarkers::LineEnds))
{
    using ZQLineMarkers::LineEnds;
    for (const LineEnds ends : {LineEnds::Regex, LineEnds::Page}) {
        if (ends == LineEnds::Page)
            c.pattern = withPageLineEnds(c.pattern);
        expectSameAsPattern(c, [matcher, ends](QStringView text, plat::Range range) { return matcher(text, range, ends); });
    }
}

TEST(ZQLineMarkers, CharacterClassesAreIcus)
{
    const auto space = plat::Regex::create(QStringLiteral("\\s"));
    const auto blank = plat::Regex::create(QStringLiteral("[\\p{Blank}]"));
    const auto dot = plat::Regex::create(QStringLiteral("."));
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const char16_t c = char16_t(u);
        const QString text(QChar{c});
        const plat::Range all(0, 1);
        ASSERT_EQ(ZQLineMarkers::isRegexSpace(c), bool(space->firstMatch(text, all))) << int(u);
        ASSERT_EQ(ZQLineMarkers::isRegexBlank(c), bool(blank->firstMatch(text, all))) << int(u);
        ASSERT_EQ(ZQLineMarkers::isRegexLineTerminator(c), !dot->firstMatch(text, all)) << int(u);
    }
}

TEST(ZQLineMarkers, MarkdownHeadingMatchesItsPattern)
{
    // Hashes ending the text are an empty heading too ("\\z": not before a last line break).
    // A no-break space is text: only ASCII white space and line ends part the marks.
    const QString space = QStringLiteral("[\\t-\\r \\x{85}\\x{2028}\\x{2029}]");
    Case c{QStringLiteral("^( {0,3}(#{1,6})(?:%1+|\\z))(.*?)%1*?(?:%1+#+%1*)?$").arg(space), anchorsMatchLines,
           lineMarkersAlphabet(" #a")};
    c.heads = {QString(), QStringLiteral("## x"), QStringLiteral("   ###### "), QStringLiteral("#######"),
               QStringLiteral("##")};
    c.randomLength = 20;
    expectSameAsPatterns(c, ZQLineMarkers::markdownHeading);
}

TEST(ZQLineMarkers, QuorvelHeadingMatchesItsPattern)
{
    Case c{QStringLiteral("^( {0,3}(h([1-6])\\.)[\\p{Blank}]+)(.*?)$"), anchorsMatchLines,
           lineMarkersAlphabet("h17.a") + QString::fromUtf16(u"\u3000\u200B")};
    c.heads = {QString(), QStringLiteral("h1."), QStringLiteral("   h6.")};
    c.exhaustiveLength = 4;
    expectSameAsPatterns(c, ZQLineMarkers::quorvelHeading);
}

TEST(ZQLineMarkers, HeadingUnderlineMatchesItsPattern)
{
    Case c{QStringLiteral("^( {0,3})(-+|=+)[\\t-\\r \\x{85}\\x{2028}\\x{2029}]*$"), anchorsMatchLines,
           lineMarkersAlphabet("-=a")};
    c.heads = {QString(), QStringLiteral("  =-")};
    expectSameAsPatterns(c, ZQLineMarkers::headingUnderline);
}

TEST(ZQLineMarkers, CodeFenceMatchesItsPattern)
{
    Case c{QStringLiteral("^( {0,3})((?:```+(?![^\\r\\n]*`))|(?:~~~+)) *(.*?) *$"), anchorsMatchLines,
           lineMarkersAlphabet("`~a")};
    c.heads = {QString(), QStringLiteral("```"), QStringLiteral("   ~~~~ "), QStringLiteral("``")};
    expectSameAsPatterns(c, ZQLineMarkers::codeFence);
}

TEST(ZQLineMarkers, DividerMatchesItsPattern)
{
    const QString space = QStringLiteral("[\\t-\\r \\x{85}\\x{2028}\\x{2029}]");
    Case c{QStringLiteral("^ {0,3}((?:-%1*){3,}|(?:\\*%1*){3,}|(?:_%1*){3,}%1*)$").arg(space), anchorsMatchLines,
           lineMarkersAlphabet("-*_")};
    c.heads = {QString(), QStringLiteral("- -"), QStringLiteral("   **"), QStringLiteral("__ _")};
    c.randomLength = 20;
    expectSameAsPatterns(c, ZQLineMarkers::divider);
}

} // namespace
