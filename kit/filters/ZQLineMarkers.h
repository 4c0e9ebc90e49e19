#pragma once
// Hand-written matchers for the block markers the leaf filters read at the
// start of a line. The parser tries them on every line, where the regular
// expressions they replace cost more than the rest of the parse. Each returns
// what an anchored search of the range with its expression (the tests hold it)
// returned: the same match or none, the same group ranges, with ICU's meaning
// of \s, "." and "$" (anchors match lines) and the range as the whole input,
// except that by default only the page's own line terminators end a line.

#include "platform/foundation/Range.h"
#include "platform/foundation/Regex.h"

#include <QString>
#include <QStringView>
#include <cstddef>
#include <optional>
#include <utility>

namespace ZQLineMarkers {

// ICU's \s (White_Space), \p{Blank}, and the line terminators "." stops at.
bool isRegexSpace(char16_t c);
bool isRegexBlank(char16_t c);
bool isRegexLineTerminator(char16_t c);
// \s without the horizontal spaces outside ASCII: what the heading and
// divider markers read as white space. A no-break or wide space beside one is text, as in
// CommonMark, where only spaces and tabs (and line ends) part a marker.
// Inline: the parser asks it of the characters of many lines.
inline bool isMarkdownSpace(char16_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0x2028 || c == 0x2029;
}
// Where "$" holds with anchors matching lines: at the range's end, or before a
// line terminator that does not split a CR LF pair.
bool isRegexLineEnd(QStringView text, plat::Range range, qsizetype i);

// Whether only spaces and tabs stand from i to the line's end (a terminator
// where the parser splits the page, or end): all a closing fence may have
// after it.
bool onlyBlanksToLineEnd(QStringView text, qsizetype i, qsizetype end);

// The end of the run of spaces (U+0020) from i, at most max of them, before end.
qsizetype skipSpaces(QStringView text, qsizetype i, qsizetype end, qsizetype max);

using Match = std::optional<plat::TextCheckingResult>;

// What ends a line for "." and "$". ICU also ends one at a form feed or a
// vertical tab, which the page keeps inside its line (as CommonMark does): a
// marker's line read that way would lose what follows them.
enum class LineEnds {
    Page,  // LF, CR, U+0085, U+2028, U+2029: where the parser splits the page
    Regex, // ICU's: those and VT, FF
};

// A match's groups from pairs of bounds [from, to): group 0 is the whole match.
// Inline and built inside the optional: every matched marker line makes one.
template <size_t N>
Match result(const std::pair<qsizetype, qsizetype> (&bounds)[N])
{
    Match match(std::in_place);
    for (const auto& [from, to] : bounds)
        match->append(plat::Range(from, to - from));
    return match;
}

// ^( {0,3}(#{1,6})(?:S+|\z))(.*?)S*?(?:S+#+S*)?$ with S = [\t-\r \x{85}\x{2028}\x{2029}]
Match markdownHeading(QStringView text, plat::Range range, LineEnds ends = LineEnds::Page);
// ^( {0,3}(h([1-6])\.)[\p{Blank}]+)(.*?)$
Match quorvelHeading(QStringView text, plat::Range range, LineEnds ends = LineEnds::Page);
// ^( {0,3})(-+|=+)S*$ (S as above)
Match headingUnderline(QStringView text, plat::Range range, LineEnds ends = LineEnds::Page);
// ^( {0,3})((?:```+(?![^\r\n]*`))|(?:~~~+)) *(.*?) *$
Match codeFence(QStringView text, plat::Range range, LineEnds ends = LineEnds::Page);
// ^ {0,3}((?:-S*){3,}|(?:\*S*){3,}|(?:_S*){3,}S*)$ (S as above)
Match divider(QStringView text, plat::Range range, LineEnds ends = LineEnds::Page);
// ^ {0,3}\[([^\[\]]*)\]:   (a definition's label, read on the text with its
// escapes masked: an escaped bracket is no bracket)
Match linkRefMarker(QStringView text, plat::Range range);

} // namespace ZQLineMarkers
