#include "kit/filters/ZQLineMarkers.h"

#include "platform/foundation/StringLines.h"

#include <algorithm>

namespace ZQLineMarkers {

using plat::Range;

qsizetype skipSpaces(QStringView text, qsizetype i, qsizetype end, qsizetype max)
{
    const qsizetype last = std::min(end, i + max);
    while (i < last && text.at(i) == QLatin1Char(' '))
        ++i;
    return i;
}

namespace {

template <typename Predicate>
qsizetype skipWhile(QStringView text, qsizetype i, qsizetype end, Predicate predicate)
{
    while (i < end && predicate(text.at(i).unicode()))
        ++i;
    return i;
}

qsizetype skipMarkdownSpaces(QStringView text, qsizetype i, qsizetype end)
{
    return skipWhile(text, i, end, isMarkdownSpace);
}

bool isTerminator(char16_t c, LineEnds ends)
{
    return ends == LineEnds::Page ? plat::isLineTerminator(QChar(c)) : isRegexLineTerminator(c);
}

// Where "$" holds: at the range's end, or before a line terminator that does
// not split a CR LF pair (ICU never ends a line between the two).
bool isLineEnd(QStringView text, Range range, qsizetype i, LineEnds ends)
{
    if (i >= range.end())
        return true;
    const char16_t c = text.at(i).unicode();
    return isTerminator(c, ends) && !(c == u'\n' && i > range.location && text.at(i - 1) == QLatin1Char('\r'));
}

// The greatest position in [from, to] where "$" holds, or -1.
qsizetype lastLineEnd(QStringView text, Range range, qsizetype from, qsizetype to, LineEnds ends)
{
    for (qsizetype z = to; z >= from; --z) {
        if (isLineEnd(text, range, z, ends))
            return z;
    }
    return -1;
}

} // namespace

bool isRegexLineTerminator(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isRegexBlank(char16_t c)
{
    if (c < 0x80)
        return c == u' ' || c == u'\t';
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isRegexSpace(char16_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0x2028 || c == 0x2029 || isRegexBlank(c);
}

bool isRegexLineEnd(QStringView text, Range range, qsizetype i)
{
    return isLineEnd(text, range, i, LineEnds::Regex);
}

bool onlyBlanksToLineEnd(QStringView text, qsizetype i, qsizetype end)
{
    for (; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        if (isTerminator(c, LineEnds::Page))
            return true;
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

Match markdownHeading(QStringView text, Range range, LineEnds ends)
{
    const qsizetype s = range.location;
    const qsizetype e = range.end();
    const qsizetype marker = skipSpaces(text, s, e, 3);
    const qsizetype hashes = skipWhile(text, marker, e, [](char16_t c) { return c == u'#'; });
    if (hashes == marker || hashes - marker > 6)
        return std::nullopt;
    // The run takes line terminators too: what follows always matches from
    // there, so it never gives any of it back. A no-break or other wide space
    // is the heading's text, at either end.
    const qsizetype p = skipMarkdownSpaces(text, hashes, e);
    // Hashes that end the text are an empty heading, as they are before a line break.
    if (p == hashes && hashes < e)
        return std::nullopt;
    // The lazy text ends at the first position where the tail matches: a run of
    // white space that reaches a line end, or one followed by a closing sequence
    // of hashes whose own white space reaches one (tried first, matched longest).
    qsizetype t = p;
    for (;;) {
        if (t >= e)
            return result({{s, e}, {s, p}, {marker, hashes}, {p, e}});
        if (!isMarkdownSpace(text.at(t).unicode())) {
            ++t;
            continue;
        }
        const qsizetype runEnd = skipMarkdownSpaces(text, t, e);
        if (runEnd < e && text.at(runEnd) == QLatin1Char('#')) {
            const qsizetype closeEnd = skipWhile(text, runEnd, e, [](char16_t c) { return c == u'#'; });
            const qsizetype z = lastLineEnd(text, range, closeEnd, skipMarkdownSpaces(text, closeEnd, e), ends);
            if (z >= 0)
                return result({{s, z}, {s, p}, {marker, hashes}, {p, t}});
        }
        // "." stops at a line terminator, so the first end in the run is its first terminator.
        for (qsizetype u = t; u <= runEnd; ++u) {
            if (isLineEnd(text, range, u, ends))
                return result({{s, u}, {s, p}, {marker, hashes}, {p, t}});
        }
        // No position inside the run can end the text either.
        t = runEnd;
    }
}

Match quorvelHeading(QStringView text, Range range, LineEnds ends)
{
    const qsizetype s = range.location;
    const qsizetype e = range.end();
    const qsizetype marker = skipSpaces(text, s, e, 3);
    if (marker + 3 > e || text.at(marker) != QLatin1Char('h') || text.at(marker + 1) < QLatin1Char('1')
        || text.at(marker + 1) > QLatin1Char('6') || text.at(marker + 2) != QLatin1Char('.'))
        return std::nullopt;
    const qsizetype p = skipWhile(text, marker + 3, e, isRegexBlank);
    if (p == marker + 3)
        return std::nullopt;
    // The lazy text runs to the first line terminator: "." cannot pass one, and
    // the character before it (text or a blank) is never the CR of a pair.
    const qsizetype t = skipWhile(text, p, e, [ends](char16_t c) { return !isTerminator(c, ends); });
    return result({{s, t}, {s, p}, {marker, marker + 3}, {marker + 1, marker + 2}, {p, t}});
}

Match headingUnderline(QStringView text, Range range, LineEnds ends)
{
    const qsizetype s = range.location;
    const qsizetype e = range.end();
    const qsizetype marker = skipSpaces(text, s, e, 3);
    if (marker >= e || (text.at(marker) != u'-' && text.at(marker) != u'='))
        return std::nullopt;
    // One character throughout: "-=" goes on as the paragraph's text.
    const char16_t mark = text.at(marker).unicode();
    const qsizetype markerEnd = skipWhile(text, marker, e, [mark](char16_t c) { return c == mark; });
    const qsizetype z = lastLineEnd(text, range, markerEnd, skipMarkdownSpaces(text, markerEnd, e), ends);
    if (z < 0)
        return std::nullopt;
    return result({{s, z}, {s, marker}, {marker, markerEnd}});
}

Match codeFence(QStringView text, Range range, LineEnds ends)
{
    const qsizetype s = range.location;
    const qsizetype e = range.end();
    const qsizetype marker = skipSpaces(text, s, e, 3);
    if (marker >= e)
        return std::nullopt;
    const char16_t fence = text.at(marker).unicode();
    if (fence != u'`' && fence != u'~')
        return std::nullopt;
    const qsizetype markerEnd = skipWhile(text, marker, e, [fence](char16_t c) { return c == fence; });
    if (markerEnd - marker < 3)
        return std::nullopt;
    if (fence == u'`') {
        // A backtick fence has no backtick after it on its line.
        for (qsizetype i = markerEnd; i < e && text.at(i) != QLatin1Char('\r') && text.at(i) != QLatin1Char('\n'); ++i) {
            if (text.at(i) == QLatin1Char('`'))
                return std::nullopt;
        }
    }
    const qsizetype p = skipSpaces(text, markerEnd, e, e);
    // The lazy info ends where a run of spaces (perhaps none) reaches a line end;
    // "." stops at the first line terminator, which always is one.
    qsizetype t = p;
    for (;;) {
        const qsizetype z = skipSpaces(text, t, e, e);
        if (isLineEnd(text, range, z, ends))
            return result({{s, z}, {s, marker}, {marker, markerEnd}, {p, t}});
        t = z == t ? t + 1 : z;
    }
}

Match divider(QStringView text, Range range, LineEnds ends)
{
    const qsizetype s = range.location;
    const qsizetype e = range.end();
    const qsizetype marker = skipSpaces(text, s, e, 3);
    if (marker >= e)
        return std::nullopt;
    const char16_t mark = text.at(marker).unicode();
    if (mark != u'-' && mark != u'*' && mark != u'_')
        return std::nullopt;
    // The marks, each followed by white space, taken as far as they go; the end
    // then backs off to the last line end after the third mark.
    qsizetype i = marker;
    qsizetype count = 0;
    qsizetype thirdEnd = -1;
    while (i < e && text.at(i).unicode() == mark) {
        if (++count == 3)
            thirdEnd = i + 1;
        i = skipMarkdownSpaces(text, i + 1, e);
    }
    if (count < 3)
        return std::nullopt;
    const qsizetype z = lastLineEnd(text, range, thirdEnd, i, ends);
    if (z < 0)
        return std::nullopt;
    return result({{s, z}, {marker, z}});
}

Match linkRefMarker(QStringView text, plat::Range range)
{
    const qsizetype s = range.location;
    const qsizetype e = range.end();
    const qsizetype open = skipSpaces(text, s, e, 3);
    if (open >= e || text.at(open) != QLatin1Char('['))
        return std::nullopt;
    qsizetype close = open + 1;
    while (close < e && text.at(close) != QLatin1Char('[') && text.at(close) != QLatin1Char(']'))
        ++close;
    if (close + 1 >= e || text.at(close) != QLatin1Char(']') || text.at(close + 1) != QLatin1Char(':'))
        return std::nullopt;
    return result({{s, close + 2}, {open + 1, close}});
}

} // namespace ZQLineMarkers
