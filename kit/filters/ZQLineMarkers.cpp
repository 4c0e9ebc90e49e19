#include "kit/filters/ZQLineMarkers.h"

namespace ZQLineMarkers {

using plat::Range;

bool isRegexLineTerminator(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isRegexLineEnd(const QString& text, Range range, qsizetype i)
{
    if (i >= range.end())
        return true;
    const char16_t c = text.at(i).unicode();
    // ICU never ends a line between the CR and the LF of a pair.
    return isRegexLineTerminator(c) && !(c == u'\n' && i > range.location && text.at(i - 1) == QLatin1Char('\r'));
}

} // namespace ZQLineMarkers
