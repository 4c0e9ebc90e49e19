#pragma once
// Hand-written matchers for the container and definition markers the block
// parser reads on every line, in place of regular expressions that cost more
// than the rest of the parse. Each returns what an anchored search of the
// range with its expression (the tests hold it) returned: the same match or
// none, the same group ranges, the range being the whole input.

#include "kit/filters/ZQLineMarkers.h"

namespace ZQContainerMarkers {

using ZQLineMarkers::Match;

// ^( {0,3})((?:[-+*](?: {1,4}|$))|(?:[0-9]+[.)](?: {1,4}|$)))( *)
// and, for Quorvel Markup (whose headings are "h1." and so on), the same with [-+*#].
Match listMarker(const QString& text, plat::Range range, bool quorvelMarkup);
// The same match as its bounds, for the parser, which reads one on every item's
// line: the groups are [start, marker), [marker, spaced) and [spaced, end).
struct ListMarkerBounds {
    qsizetype start;
    qsizetype marker;
    qsizetype spaced;
    qsizetype end;
};
std::optional<ListMarkerBounds> listMarkerBounds(const QString& text, plat::Range range, bool quorvelMarkup);
// ^( {0,3})(?:(>) ?)
Match quoteMarker(const QString& text, plat::Range range);
// The same match as two positions, for the parser, which reads one per
// level of every quoted line: the sign's and the marker's end.
struct QuoteSign {
    qsizetype sign;
    qsizetype end;
};
std::optional<QuoteSign> quoteSign(const QString& text, plat::Range range);
// ^ {0,3}((?:\[([ -x]?)\])(?: {1,4}|$))( *)   ("$" without anchors matching lines)
Match taskMarker(const QString& text, plat::Range range);
// A definition's label (ZQLineMarkers, where the writer reads it too).
using ZQLineMarkers::linkRefMarker;
// ^ {0,3}</?([a-zA-Z][a-zA-Z0-9]*)(?:\s+|(?:/?>))
Match htmlTag(const QString& text, plat::Range range);
// ^ {0,3}(?:<!(?:--|\[CDATA\[|[a-zA-Z])|<\?)
Match htmlDeclaration(const QString& text, plat::Range range);

} // namespace ZQContainerMarkers
