// Each container marker matcher against the expression it replaced.

#include "kit/parsers/ZQContainerMarkers.h"
#include "support/RegexDifferential.h"

#include <gtest/gtest.h>

namespace {

using RegexDifferential::Case;
using RegexDifferential::expectSameAsPattern;

// The patterns count only the plain space as indent, so the other characters here must be refused
// there, while the line ends among them decide where "$" holds.
const QString containerSpaces = QString::fromUtf16(u" \t\n\r\v\u00A0\u2028");

QString containerAlphabet(const char* marks)
{
    return QString::fromLatin1(marks) + containerSpaces;
}

constexpr unsigned anchorsMatchLines = plat::RegexAnchorsMatchLines;

TEST(ZQContainerMarkers, ListMarkerMatchesItsPattern)
{
    for (const bool quorvel : {false, true}) {
        // Only the quorvel pattern takes "#". The second group keeps at most four spaces and the
        // third takes the rest: a dash and six spaces split into four and two.
        Case c{quorvel ? QStringLiteral("^( {0,3})((?:[-+*#](?: {1,4}|$))|(?:[0-9]+[.)](?: {1,4}|$)))( *)")
                       : QStringLiteral("^( {0,3})((?:[-+*](?: {1,4}|$))|(?:[0-9]+[.)](?: {1,4}|$)))( *)"),
               anchorsMatchLines, containerAlphabet("-+*#1.)a")};
        // The second head holds an indent, a marker and three of the four spaces it may take; the
        // third is a number still without its dot or bracket.
        c.heads = {QString(), QStringLiteral("  -   "), QStringLiteral("12")};
        c.exhaustiveLength = 4;
        c.randomLength = 12;
        expectSameAsPattern(c, [quorvel](const QString& text, plat::Range range) {
            return ZQContainerMarkers::listMarker(text, range, quorvel);
        });
    }
}

TEST(ZQContainerMarkers, QuoteMarkerMatchesItsPattern)
{
    Case c{QStringLiteral("^( {0,3})(?:(>) ?)"), anchorsMatchLines, containerAlphabet(">a")};
    expectSameAsPattern(c, ZQContainerMarkers::quoteMarker);
}

// The class in the pattern is a range from space to "x", and \x1F and "y" in the alphabet lie just
// outside its two ends.
TEST(ZQContainerMarkers, TaskMarkerMatchesItsPattern)
{
    // Without anchors matching lines "$" holds only at the end or before a final line end.
    Case c{QStringLiteral("^ {0,3}((?:\\[([ -x]?)\\])(?: {1,4}|$))( *)"), 0, containerAlphabet("[]xy\x1F")};
    c.heads = {QString(), QStringLiteral(" ["), QStringLiteral("[]")};
    expectSameAsPattern(c, ZQContainerMarkers::taskMarker);
}

TEST(ZQContainerMarkers, LinkRefMarkerMatchesItsPattern)
{
    Case c{QStringLiteral("^ {0,3}\\[([^\\[\\]]*)\\]:"), plat::RegexDotMatchesLineSeparators,
           containerAlphabet("[]:a")};
    c.heads = {QString(), QStringLiteral("   [")};
    expectSameAsPattern(c, ZQContainerMarkers::linkRefMarker);
}

TEST(ZQContainerMarkers, HtmlMarkersMatchTheirPatterns)
{
    // A name starts with a letter and must be followed by white space or a close: "<a1>" matches,
    // "<1a>" and a bare "<div" do not.
    Case tag{QStringLiteral("^ {0,3}</?([a-zA-Z][a-zA-Z0-9]*)(?:\\s+|(?:/?>))"), 0, containerAlphabet("</>aZ1")};
    tag.heads = {QString(), QStringLiteral("<div"), QStringLiteral("  </p")};
    expectSameAsPattern(tag, ZQContainerMarkers::htmlTag);
    // "<!" opens a comment, a CDATA section or a declaration only.
    Case declaration{QStringLiteral("^ {0,3}(?:<!(?:--|\\[CDATA\\[|[a-zA-Z])|<\\?)"), 0,
                     containerAlphabet("<!?-[a")};
    // The alphabet has no capital letters, so the CDATA branch can only be reached through this
    // head.
    declaration.heads = {QString(), QStringLiteral("<![CDATA"), QStringLiteral(" <!-")};
    expectSameAsPattern(declaration, ZQContainerMarkers::htmlDeclaration);
}

} // namespace
