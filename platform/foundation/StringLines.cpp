/*
 * Finds the lines or paragraphs around a range by scanning outward from its two ends. The public
 * functions differ only in the terminator test they hand to one shared template, and the Range
 * variants drop contentsEnd from its result. Both scans treat CR LF as one terminator, even when
 * the range touches only half of it.
 */
#include "platform/foundation/StringLines.h"

namespace plat {

namespace {

bool isCrLfAt(const QString& text, qsizetype crIndex)
{
    return crIndex >= 0 && crIndex + 1 < text.size() && text[crIndex] == u'\r' && text[crIndex + 1] == u'\n';
}

template <typename Terminator>
LineBounds bounds(const QString& text, Range range, Terminator terminates, const char* where)
{
    checkRange(range, text.size(), where);
    const qsizetype n = text.size();
    // Every terminator lies outside (CR, U+0085): most characters are told apart by one test.
    const auto isTerminator = [&](QChar c) {
        const char16_t u = c.unicode();
        return (u <= 0x000D || u >= 0x0085) && terminates(c);
    };

    // A position on the LF of a CR LF belongs to the line the CR ends.
    qsizetype start = range.location;
    // In "ab\r\ncd" position 3 is the LF. Stepping back to the CR first lets the scan reach 0
    // instead of stopping at once.
    if (isCrLfAt(text, start - 1))
        --start;
    while (start > 0 && !isTerminator(text[start - 1]))
        --start;

    // The last character decides, so a range that ends just after a terminator does not take in
    // the next line.
    qsizetype last = range.length > 0 ? range.end() - 1 : range.location;
    LineBounds result;
    result.start = start;
    if (isCrLfAt(text, last - 1)) {
        result.contentsEnd = last - 1;
        result.end = last + 1;
        return result;
    }
    while (last < n && !isTerminator(text[last]))
        ++last;
    result.contentsEnd = last;
    result.end = last == n ? n : (isCrLfAt(text, last) ? last + 2 : last + 1);
    return result;
}

} // namespace

LineBounds lineBounds(const QString& text, Range range)
{
    return bounds(text, range, [](QChar c) { return isLineTerminator(c); }, "lineRangeForRange");
}

Range lineRangeForRange(const QString& text, Range range)
{
    return lineBounds(text, range).range();
}

LineBounds paragraphBounds(const QString& text, Range range)
{
    return bounds(text, range, [](QChar c) { return isParagraphTerminator(c); }, "paragraphRangeForRange");
}

Range paragraphRangeForRange(const QString& text, Range range)
{
    return paragraphBounds(text, range).range();
}

} // namespace plat
