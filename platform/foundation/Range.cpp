/*
 * Combines, converts and checks ranges as half-open spans from location to end(), with no state
 * kept between calls. The arithmetic functions take their arguments as they come; checkRange is
 * the one that throws, for callers about to index a string.
 */
#include "platform/foundation/Range.h"

#include <algorithm>

namespace plat {

Range intersection(Range a, Range b)
{
    const qsizetype start = std::max(a.location, b.location);
    const qsizetype stop = std::min(a.end(), b.end());
    // Ranges that merely touch count as no overlap: {0, 3} and {3, 2} give start 3 and stop 3,
    // hence (0, 0).
    if (stop <= start)
        return Range(0, 0);
    return Range(start, stop - start);
}

Range unionRange(Range a, Range b)
{
    const qsizetype start = std::min(a.location, b.location);
    const qsizetype stop = std::max(a.end(), b.end());
    return Range(start, stop - start);
}

Range touchedRangeAfterEdit(Range touched, Range range, qsizetype changeInLength)
{
    const Range replacement(range.location, range.length + changeInLength);
    if (touched.isNotFound())
        return replacement;
    // Moves one old boundary over the edit; a boundary strictly inside the replaced text no longer
    // exists and becomes inside. With touched {2, 3}, range {4, 4} and a change of -2, the start
    // stays 2 and the end 5 becomes 6, giving {2, 4}.
    auto carry = [&](qsizetype position, qsizetype inside) {
        if (position <= range.location)
            return position;
        if (position >= range.end())
            return position + changeInLength;
        return inside;
    };
    const qsizetype start = std::min(carry(touched.location, range.location), replacement.location);
    const qsizetype end = std::max(carry(touched.end(), replacement.end()), replacement.end());
    return Range(start, end - start);
}

QString toString(Range r)
{
    return QStringLiteral("{%1, %2}").arg(r.location).arg(r.length);
}

Range rangeFromString(const QString& text)
{
    qsizetype numbers[2] = {0, 0};
    int found = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && found < 2) {
        if (text[i].unicode() >= '0' && text[i].unicode() <= '9') {
            qsizetype value = 0;
            while (i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
                value = value * 10 + (text[i].unicode() - '0');
                ++i;
            }
            numbers[found++] = value;
        } else {
            ++i;
        }
    }
    // A number that was not found stays 0, so "7" reads as {7, 0}.
    return Range(numbers[0], numbers[1]);
}

void checkRange(Range r, qsizetype length, const char* where)
{
    // The order matters: once location is known to lie in 0..length, the subtraction cannot
    // overflow, whereas location + length could.
    if (r.location < 0 || r.length < 0 || r.location > length || r.length > length - r.location)
        throw RangeError(std::string(where) + ": range {" + std::to_string(r.location) + ", "
                         + std::to_string(r.length) + "} out of bounds " + std::to_string(length));
}

} // namespace plat
