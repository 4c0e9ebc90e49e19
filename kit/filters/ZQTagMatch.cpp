#include "kit/filters/ZQTagMatch.h"

#include "kit/filters/ZQInlinePatterns.h"
#include "platform/foundation/StringLines.h"

namespace ZQTagMatch {

qsizetype anchoredMatchLength(const plat::Regex& pattern, const QString& text, qsizetype from, qsizetype to)
{
    if (from > to)
        return -1;
    const auto match = pattern.firstMatch(text, plat::Range(from, to - from), plat::MatchingAnchored);
    return match ? match->range().length : -1;
}

qsizetype mailPatternLength(const QString& text, qsizetype i, qsizetype end)
{
    return anchoredMatchLength(*ZQInlinePatterns::shared().mailP, text, i, end);
}

qsizetype schemeAutolinkEnd(const QString& text, qsizetype i, qsizetype colon, qsizetype end)
{
    // Anything but ASCII controls, spaces, line ends and "<" up to ">" (a
    // no-break space is the address's own); the scheme's name is looked up
    // (a copy in lower case) only then, as most "<" of a page reach no ">".
    const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype k = colon; k < end; ++k) {
        const char16_t c = u[k];
        if (c == u'<' || c <= u' ' || c == 0x7F || plat::isLineTerminator(QChar(c)))
            return -1;
        if (c == u'>')
            return ZQInlinePatterns::shared().isScheme(text.mid(i, colon - i).toLower()) ? k + 1 : -1;
    }
    return -1;
}

} // namespace ZQTagMatch
