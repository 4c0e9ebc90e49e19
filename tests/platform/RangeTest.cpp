/*
 * Pins down the arithmetic of ranges, given as a location and a length, and how values of
 * different kinds compare and turn into integers.
 */
#include "platform/foundation/Range.h"
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using plat::Range;

TEST(Range, AlgebraAndText)
{
    // {2, 5} covers 2 to 6 and {4, 10} covers 4 to 13, so they share 4 to 6, which is {4, 3}.
    EXPECT_EQ(plat::intersection(Range(2, 5), Range(4, 10)), Range(4, 3));
    EXPECT_EQ(plat::intersection(Range(0, 2), Range(3, 1)), Range(0, 0));
    // The union also takes in the gap between the two: from 2 up to the end at 8.
    EXPECT_EQ(plat::unionRange(Range(2, 1), Range(6, 2)), Range(2, 6));
    EXPECT_EQ(plat::toString(Range(3, 4)), QStringLiteral("{3, 4}"));
    EXPECT_EQ(plat::rangeFromString(QStringLiteral("{12, 7}")), Range(12, 7));
    EXPECT_EQ(plat::rangeFromString(QStringLiteral("none")), Range(0, 0));
    EXPECT_TRUE(Range(2, 3).contains(4));
    EXPECT_FALSE(Range(2, 3).contains(5));
    // 3 + 2 passes the length 4, while an empty range right at the end is allowed.
    EXPECT_THROW(plat::checkRange(Range(3, 2), 4, "test"), plat::RangeError);
    EXPECT_NO_THROW(plat::checkRange(Range(4, 0), 4, "test"));
}

TEST(Value, EqualityAcrossKinds)
{
    EXPECT_EQ(plat::Value(1), plat::Value(1.0));
    EXPECT_NE(plat::Value(QStringLiteral("1")), plat::Value(1));
    EXPECT_EQ(plat::Value(plat::ValueList{1, "a"}), plat::Value(plat::ValueList{1, "a"}));
    EXPECT_TRUE(plat::Value().isNull());
    EXPECT_EQ(plat::Value("x").toInteger(), 0);
}

TEST(Value, DoublesReadAsTheNearestInteger)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut toward zero, not rounded.
    EXPECT_EQ(plat::Value(2.9).toInteger(), 2);
    EXPECT_EQ(plat::Value(-2.9).toInteger(), -2);
    EXPECT_EQ(plat::Value(7.5e199).toInteger(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(plat::Value(-inf).toInteger(), std::numeric_limits<qint64>::min());
    // As a double this literal becomes 2^63, one more than qint64 can hold, so it must be clamped
    // before any cast.
    EXPECT_EQ(plat::Value(9223372036854775807.0).toInteger(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(plat::Value(std::nan("")).toInteger(), 0);
    EXPECT_TRUE(plat::Value(0.5).toBool());
}
