/*
 * Recognises the markers that open list items, quotes, task boxes and raw HTML by scanning forward
 * from the start of a range. Each matcher skips up to three spaces, tests the marker's own
 * characters, then checks what follows, and gives positions in the whole text or nothing.
 * listMarkerBounds and quoteSign do the reading for their kinds; listMarker and quoteMarker only
 * turn those positions into group ranges, so both forms agree. Nothing is kept between calls.
 */
#include "kit/parsers/ZQContainerMarkers.h"

#include <algorithm>

namespace ZQContainerMarkers {

using plat::Range;

namespace {

using ZQLineMarkers::skipSpaces;

// ASCII digits only, where QChar::isDigit would also accept the digits of other scripts.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Where "$" holds without anchors matching lines: at the range's end, or
// before a line terminator (or a CR LF pair) that ends the range.
bool isInputEnd(const QString& text, Range range, qsizetype i)
{
    const qsizetype e = range.end();
    if (i >= e)
        return true;
    const char16_t c = text.at(i).unicode();
    // A line feed after a carriage return is the middle of one terminator, not a place before it.
    // In "x\r\n" the end holds at 1 and 3, but not at 2.
    if (i == e - 1)
        return ZQLineMarkers::isRegexLineTerminator(c)
            && !(c == u'\n' && i > range.location && text.at(i - 1) == QLatin1Char('\r'));
    return i == e - 2 && c == u'\r' && text.at(i + 1) == QLatin1Char('\n');
}

} // namespace

std::optional<ListMarkerBounds> listMarkerBounds(const QString& text, Range range, bool quorvelMarkup)
{
    const qsizetype s = range.location;
    const qsizetype e = range.end();
    // With four spaces of indentation the scan stops on the fourth, which is no marker character,
    // so the line is rejected below.
    const qsizetype marker = skipSpaces(text, s, e, 3);
    if (marker >= e)
        return std::nullopt;
    const QChar first = text.at(marker);
    qsizetype markerEnd = marker + 1;
    if (isDigit(first)) {
        while (markerEnd < e && isDigit(text.at(markerEnd)))
            ++markerEnd;
        // A number alone is no marker: "12." and "12)" pass, "12" and "12a" do not.
        if (markerEnd >= e || (text.at(markerEnd) != QLatin1Char('.') && text.at(markerEnd) != QLatin1Char(')')))
            return std::nullopt;
        ++markerEnd;
    } else if (first != QLatin1Char('-') && first != QLatin1Char('+') && first != QLatin1Char('*')
               && !(quorvelMarkup && first == QLatin1Char('#'))) {
        return std::nullopt;
    }
    // One to four spaces join the marker, the rest are group 3; without any
    // space the marker must end the line. A form feed or a vertical tab ends
    // it there too: the item then begins with it, as cmark reads the line.
    const qsizetype spaced = skipSpaces(text, markerEnd, e, 4);
    if (spaced == markerEnd && !ZQLineMarkers::isRegexLineEnd(text, range, markerEnd))
        return std::nullopt;
    // Passing e as the maximum sets no real limit, as fewer than e spaces can follow. For "-" and
    // six spaces before "a", the marker ends at 1, spaced is 5 and end is 7.
    const qsizetype end = spaced == markerEnd ? markerEnd : skipSpaces(text, spaced, e, e);
    return ListMarkerBounds{s, marker, spaced, end};
}

Match listMarker(const QString& text, Range range, bool quorvelMarkup)
{
    const auto bounds = listMarkerBounds(text, range, quorvelMarkup);
    if (!bounds)
        return std::nullopt;
    const auto [s, marker, spaced, end] = *bounds;
    // The pairs are start and end positions, the whole match first and then the groups in order.
    return ZQLineMarkers::result({{s, end}, {s, marker}, {marker, spaced}, {spaced, end}});
}

std::optional<QuoteSign> quoteSign(const QString& text, Range range)
{
    const qsizetype e = range.end();
    const qsizetype marker = skipSpaces(text, range.location, e, 3);
    if (marker >= e || text.at(marker) != QLatin1Char('>'))
        return std::nullopt;
    // One space after the sign belongs to the marker: "> a" ends at 2 and ">a" at 1.
    return QuoteSign{marker, skipSpaces(text, marker + 1, e, 1)};
}

Match quoteMarker(const QString& text, Range range)
{
    const auto quote = quoteSign(text, range);
    if (!quote)
        return std::nullopt;
    const qsizetype s = range.location;
    // The whole match takes in the optional space, but the last group is the sign alone.
    return ZQLineMarkers::result({{s, quote->end}, {s, quote->sign}, {quote->sign, quote->sign + 1}});
}

Match taskMarker(const QString& text, Range range)
{
    const qsizetype s = range.location;
    const qsizetype e = range.end();
    const qsizetype open = skipSpaces(text, s, e, 3);
    if (open >= e || text.at(open) != QLatin1Char('['))
        return std::nullopt;
    // The optional character between the brackets (any of " " to "x", "]"
    // among them) is tried first, then none.
    for (const qsizetype state : {open + 2, open + 1}) {
        // The state may be any character from space to "x", so "X" is accepted and "y" is not. In
        // "[]]" the first bracket is the state and the second one closes.
        if (state == open + 2
            && (state >= e || text.at(open + 1) < QLatin1Char(' ') || text.at(open + 1) > QLatin1Char('x')))
            continue;
        if (state >= e || text.at(state) != QLatin1Char(']'))
            continue;
        const qsizetype close = state + 1;
        const qsizetype spaced = skipSpaces(text, close, e, 4);
        if (spaced == close && !isInputEnd(text, range, close))
            continue;
        const qsizetype end = spaced == close ? close : skipSpaces(text, spaced, e, e);
        // For "[ ] a" the brackets group is 0 to 4 with its space, and the state is 1 to 2; for
        // "[] a" the state is an empty range at 1.
        return ZQLineMarkers::result({{s, end}, {open, spaced}, {open + 1, state}, {spaced, end}});
    }
    return std::nullopt;
}

Match htmlTag(const QString& text, Range range)
{
    const qsizetype s = range.location;
    const qsizetype e = range.end();
    qsizetype i = skipSpaces(text, s, e, 3);
    if (i >= e || text.at(i) != QLatin1Char('<'))
        return std::nullopt;
    // The slash is optional, so closing tags match too.
    if (++i < e && text.at(i) == QLatin1Char('/'))
        ++i;
    if (i >= e || !isAsciiLetter(text.at(i)))
        return std::nullopt;
    const qsizetype name = i;
    while (i < e && (isAsciiLetter(text.at(i)) || isDigit(text.at(i))))
        ++i;
    const qsizetype nameEnd = i;
    while (i < e && ZQLineMarkers::isRegexSpace(text.at(i).unicode()))
        ++i;
    // After white space nothing more is checked, so "<p class" matches. Directly after the name
    // only ">" or "/>" will do, and a name that ends the range fails.
    if (i == nameEnd) {
        if (i < e && text.at(i) == QLatin1Char('/'))
            ++i;
        if (i >= e || text.at(i) != QLatin1Char('>'))
            return std::nullopt;
        ++i;
    }
    return ZQLineMarkers::result({{s, i}, {name, nameEnd}});
}

Match htmlDeclaration(const QString& text, Range range)
{
    const qsizetype s = range.location;
    const qsizetype e = range.end();
    const qsizetype i = skipSpaces(text, s, e, 3);
    if (i + 1 >= e || text.at(i) != QLatin1Char('<'))
        return std::nullopt;
    if (text.at(i + 1) == QLatin1Char('?'))
        return ZQLineMarkers::result({{s, i + 2}});
    if (text.at(i + 1) != QLatin1Char('!'))
        return std::nullopt;
    // A comment, a CDATA section or a declaration: "<!" before anything
    // else ("<! x", "<![x") is text.
    const QStringView rest = QStringView(text).mid(i, e - i);
    for (const QStringView opening : {QStringView(u"<!--"), QStringView(u"<![CDATA[")}) {
        if (rest.startsWith(opening))
            return ZQLineMarkers::result({{s, i + opening.size()}});
    }
    // Zero stands for no character left in the range and fails both letter tests.
    const char16_t c = i + 2 < e ? text.at(i + 2).unicode() : 0;
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
        return ZQLineMarkers::result({{s, i + 3}});
    return std::nullopt;
}

} // namespace ZQContainerMarkers
