// Each leaf marker matcher against the expression it replaced.

#include "kit/filters/ZQLineMarkers.h"
#include "platform/foundation/Regex.h"

#include <gtest/gtest.h>

namespace {

TEST(ZQLineMarkers, LineTerminatorsAreIcus)
{
    const auto dot = plat::Regex::create(QStringLiteral("."));
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const char16_t c = char16_t(u);
        ASSERT_EQ(ZQLineMarkers::isRegexLineTerminator(c), !dot->firstMatch(QString(QChar{c}), plat::Range(0, 1))) << int(u);
    }
}

} // namespace
