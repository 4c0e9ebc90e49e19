/*
 * Checks which code points belong to the standard character sets, to sets built from text or a
 * pattern, and to sets derived from others. The standard sets are compared with a table of members
 * and near misses, the built ones with single probes. The last test goes through all of ASCII and
 * a little beyond, asking a set and its inverse about the same code point.
 */
#include "platform/foundation/CharacterSet.h"

#include <gtest/gtest.h>

using plat::CharacterSet;

namespace {

struct Membership {
    const char* set;
    // Points to the static accessor, which the test loop calls for each probe, while the set's
    // name serves only the failure message.
    const CharacterSet& (*get)();
    std::vector<char32_t> in;
    std::vector<char32_t> out;
};

} // namespace

TEST(CharacterSet, StandardSetsFollowThePlatformDefinitions)
{
    // The near misses mark the borders between sets. Line breaks are not whitespace, and symbols
    // such as $ and + are not punctuation. Superscript two (00B2) and one fifth (2155) are
    // alphanumeric but not decimal digits, and the combining accent 0301 counts as a letter.
    const std::vector<Membership> table = {
        {"whitespace", &CharacterSet::whitespace, {' ', '\t', 0xA0, 0x2003, 0x3000}, {'\n', '\r', 0x0B, 0x0C, 0x85, 0x2028, 'a', 0x200B}},
        {"newline", &CharacterSet::newline, {'\n', 0x0B, 0x0C, '\r', 0x85, 0x2028, 0x2029}, {' ', '\t', 0x09, 0x0E, 0x2027}},
        {"whitespaceAndNewline", &CharacterSet::whitespaceAndNewline, {' ', '\t', '\n', 0x0B, 0x85, 0x2029, 0x3000}, {'x', 0x1C, 0x200B}},
        {"punctuation", &CharacterSet::punctuation, {'.', ',', '!', '-', '(', '_', '#', 0x2014, 0x3001}, {'$', '+', '<', '^', '`', 'a', ' '}},
        {"decimalDigits", &CharacterSet::decimalDigits, {'0', '9', 0x0663, 0xFF15, 0x1D7CE}, {'a', 0x00B2, 0x2155}},
        {"letters", &CharacterSet::letters, {'a', 'Z', 0xE9, 0x0301, 0x4E2D, 0x1D400}, {'1', '_', ' ', 0x1F600}},
        {"alphanumerics", &CharacterSet::alphanumerics, {'a', '7', 0x00B2, 0x2155, 0x0301}, {'_', ' ', '.', 0x1F600}},
    };
    for (const auto& row : table) {
        for (char32_t c : row.in)
            EXPECT_TRUE(row.get().contains(c)) << row.set << " should contain U+" << std::hex << unsigned(c);
        for (char32_t c : row.out)
            EXPECT_FALSE(row.get().contains(c)) << row.set << " should not contain U+" << std::hex << unsigned(c);
    }
}

TEST(CharacterSet, BuiltSetsAndAlgebra)
{
    const CharacterSet fromText = CharacterSet::fromString(QString::fromUtf8("ab\xF0\x9F\x98\x80"));
    EXPECT_TRUE(fromText.contains(U'a'));
    EXPECT_TRUE(fromText.contains(char32_t(0x1F600))); // the pair is one member, not two halves
    // QString stores U+1F600 as the surrogates D83D and DE00, so a set built from single UTF-16
    // units would wrongly contain this one.
    EXPECT_FALSE(fromText.contains(char32_t(0xD83D)));
    EXPECT_FALSE(fromText.contains(U'c'));

    const CharacterSet lower = CharacterSet::fromPattern(QStringLiteral("[a-z]"));
    EXPECT_TRUE(lower.contains(QChar('q')));
    EXPECT_FALSE(lower.contains(QChar('Q')));
    // An unterminated pattern does not throw, and the resulting set lacks even the letter it
    // names.
    EXPECT_FALSE(CharacterSet::fromPattern(QStringLiteral("[a-")).contains(U'a'));

    const CharacterSet notLower = lower.inverted();
    EXPECT_TRUE(notLower.contains(U'Q'));
    EXPECT_FALSE(notLower.contains(U'q'));
    EXPECT_TRUE(lower.contains(U'q')); // the original is unchanged

    const CharacterSet both = lower.united(CharacterSet::decimalDigits());
    EXPECT_TRUE(both.contains(U'q'));
    EXPECT_TRUE(both.contains(U'5'));
    EXPECT_FALSE(both.contains(U'!'));
    // A default-constructed set does not contain the letter either.
    EXPECT_FALSE(CharacterSet().contains(U'a'));
}

// ASCII is answered from a table of its own: the edges of its words answer as
// the set says, and an inverted set answers the opposite for every code point.
TEST(CharacterSet, AsciiAnswersAtEveryEdge)
{
    // The members sit at the limits: 0 and 127 are the ends of ASCII, while ? and @ are 63 and 64,
    // on either side of a 64-bit word boundary.
    const CharacterSet edges = CharacterSet::fromString(QString(QChar(0)) + QStringLiteral("?@\x7F"));
    const CharacterSet inverted = edges.inverted();
    // Running to 0x8F also covers the step out of ASCII: 0x80 must be absent from the set and
    // present in its inverse.
    for (char32_t c = 0; c < 0x90; ++c) {
        const bool expected = c == 0 || c == '?' || c == '@' || c == 0x7F;
        EXPECT_EQ(edges.contains(c), expected) << "U+" << std::hex << unsigned(c);
        EXPECT_EQ(inverted.contains(c), !expected) << "U+" << std::hex << unsigned(c);
    }
}
