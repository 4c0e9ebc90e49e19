// The stretches of one attribute's values, read over the runs that may hold it.

#include "kit/filters/ZQAttributeStretches.h"

#include <gtest/gtest.h>

namespace {

const QString Mark = QStringLiteral("mark");
const QString Bold = QStringLiteral("bold");

// "ab" plain, "cd" marked x, "ef" marked x and bold (a run of its own),
// "gh" plain, "ij" marked x, "kl" marked y.
plat::AttributedString markedText()
{
    plat::MutableAttributedString text(QStringLiteral("abcdefghijkl"));
    text.setAttributes(plat::Attributes{{Mark, plat::Value(QStringLiteral("x"))}}, plat::Range(2, 2));
    text.setAttributes(plat::Attributes{{Mark, plat::Value(QStringLiteral("x"))}, {Bold, plat::Value(true)}},
                       plat::Range(4, 2));
    text.setAttributes(plat::Attributes{{Mark, plat::Value(QStringLiteral("x"))}}, plat::Range(8, 2));
    text.setAttributes(plat::Attributes{{Mark, plat::Value(QStringLiteral("y"))}}, plat::Range(10, 2));
    return text;
}

// The stretches as "location+length=value ...".
QString shown(const std::vector<ZQAttributeStretches::Stretch>& stretches)
{
    QStringList out;
    for (const ZQAttributeStretches::Stretch& stretch : stretches)
        out << QStringLiteral("%1+%2=%3")
                   .arg(stretch.range.location)
                   .arg(stretch.range.length)
                   .arg(stretch.value.toString());
    return out.join(QLatin1Char(' '));
}

} // namespace

TEST(ZQAttributeStretches, NeighboursOfOneValueAreOneStretchAndGapsOrOtherValuesPart)
{
    struct Case {
        const char* name;
        plat::Range range;
        const char* expected;
    };
    const Case cases[] = {
        {"the whole text", {0, 12}, "2+4=x 8+2=x 10+2=y"},
        {"cut to the range at both ends", {3, 8}, "3+3=x 8+2=x 10+1=y"},
        {"inside one stretch", {4, 1}, "4+1=x"},
        {"no marked run", {0, 2}, ""},
        {"an empty range", {5, 0}, ""},
    };
    const plat::AttributedString text = markedText();
    for (const Case& c : cases)
        EXPECT_EQ(shown(ZQAttributeStretches::of(text, Mark, c.range)), QString::fromUtf8(c.expected)) << c.name;
}
