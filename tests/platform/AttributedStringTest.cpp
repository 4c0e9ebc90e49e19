#include "platform/text/AttributedString.h"
#include "platform/text/ParagraphStyle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <thread>

using namespace plat;

namespace {

// Equal to any other with the same key, like the UUID-keyed styles.
class KeyedStyle final : public Object {
public:
    explicit KeyedStyle(QString key) : m_key(std::move(key)) {}
    QString className() const override { return QStringLiteral("KeyedStyle"); }
    bool isEqual(const Object& other) const override
    {
        const auto* s = dynamic_cast<const KeyedStyle*>(&other);
        return s && s->m_key == m_key;
    }
    std::shared_ptr<Object> copy() const override { return std::make_shared<KeyedStyle>(m_key); }

private:
    QString m_key;
};

// Equal only to itself, like a paired marker.
class Marker final : public Object {
public:
    QString className() const override { return QStringLiteral("Marker"); }
};

ObjectPtr keyed(const char* key)
{
    return std::make_shared<KeyedStyle>(QString::fromLatin1(key));
}

const QString Style = QStringLiteral("style");
const QString Tag = QStringLiteral("tag");

struct Run {
    Range range;
    Value value;
};

std::vector<Run> runsOf(const AttributedString& s, const QString& name, unsigned options = 0)
{
    std::vector<Run> runs;
    s.enumerateAttribute(name, Range(0, s.length()), options,
                         [&](const Value& v, Range r, bool*) { runs.push_back({r, v}); });
    return runs;
}

std::vector<Range> rangesOf(const AttributedString& s, const QString& name, unsigned options = 0)
{
    std::vector<Range> ranges;
    for (const Run& run : runsOf(s, name, options))
        ranges.push_back(run.range);
    return ranges;
}

} // namespace

TEST(AttributedString, NeighboursMergeByTheValuesOwnEquality)
{
    MutableAttributedString s(QStringLiteral("aabbccddee"));
    const ObjectPtr first = keyed("u1");
    s.addAttribute(Style, first, Range(0, 2));
    s.addAttribute(Style, keyed("u1"), Range(2, 2));
    s.addAttribute(Style, keyed("u2"), Range(4, 2));
    const auto marker = std::make_shared<Marker>();
    s.addAttribute(Tag, marker, Range(0, 1));
    s.addAttribute(Tag, marker, Range(1, 1));
    s.addAttribute(Tag, std::make_shared<Marker>(), Range(2, 1));

    EXPECT_EQ(rangesOf(s, Style), (std::vector<Range>{{0, 4}, {4, 2}, {6, 4}}));
    EXPECT_EQ(runsOf(s, Style).front().value.toObject(), first);
    EXPECT_TRUE(runsOf(s, Style).back().value.isNull());
    EXPECT_EQ(rangesOf(s, Tag), (std::vector<Range>{{0, 2}, {2, 1}, {3, 7}}));

    // Whole-dictionary runs are maximal as well.
    Range effective;
    s.attributesAtIndex(3, &effective);
    EXPECT_EQ(effective, Range(3, 1));
    s.removeAttribute(Tag, Range(0, 10));
    s.attributesAtIndex(3, &effective);
    EXPECT_EQ(effective, Range(0, 4));
}

TEST(AttributedString, ReplacedTextInheritsAttributes)
{
    struct Case {
        const char* text;
        Range range;
        const char* expectedStyle; // of the new text; nullptr for none
        const char* expectedText;
    } cases[] = {
        {"abc", {0, 0}, "A", "xabc"}, // at the start: the character after
        {"abc", {1, 0}, "A", "axbc"}, // in the middle: the character before
        {"abc", {3, 0}, "C", "abcx"}, // at the end: the last character
        {"abc", {1, 2}, "B", "ax"},   // a range: its first character
        {"", {0, 0}, nullptr, "x"},   // into empty text: nothing
    };
    for (const Case& c : cases) {
        MutableAttributedString s(QString::fromLatin1(c.text));
        for (qsizetype i = 0; i < s.length(); ++i)
            s.addAttribute(Style, QString(QChar(char16_t(u'A' + i))), Range(i, 1));
        s.replaceCharacters(c.range, QStringLiteral("x"));
        EXPECT_EQ(s.string(), QString::fromLatin1(c.expectedText));
        const Value style = s.attributeAtIndex(Style, c.range.location);
        if (c.expectedStyle)
            EXPECT_EQ(style, Value(c.expectedStyle)) << c.range.location;
        else
            EXPECT_TRUE(style.isNull());
    }

    // Attributed replacements bring their own attributes, also when they are the string itself.
    MutableAttributedString s(QStringLiteral("ab"), Attributes{{Style, "A"}});
    s.append(AttributedString(QStringLiteral("cd")));
    s.insert(s, 1);
    EXPECT_EQ(s.string(), QStringLiteral("aabcdbcd"));
    EXPECT_EQ(rangesOf(s, Style), (std::vector<Range>{{0, 3}, {3, 2}, {5, 1}, {6, 2}}));

    // Replacing the whole text, by another string or by itself, takes its runs
    // as they are; later edits still merge and split them.
    MutableAttributedString whole(QStringLiteral("xyz"), Attributes{{Style, "B"}});
    whole.setAttributedString(s);
    EXPECT_EQ(whole, s);
    whole.setAttributedString(whole);
    EXPECT_EQ(whole, s);
    whole.addAttribute(Style, "A", Range(3, 3));
    EXPECT_EQ(rangesOf(whole, Style), (std::vector<Range>{{0, 6}, {6, 2}}));
}

TEST(AttributedString, EffectiveAndLongestRanges)
{
    // Style S over 0..6, cut into three runs by a tag in the middle.
    MutableAttributedString s(QStringLiteral("0123456789"));
    s.addAttribute(Style, "S", Range(0, 7));
    s.addAttribute(Tag, 1, Range(3, 2));

    Range range;
    EXPECT_EQ(s.attributeAtIndex(Style, 4, &range), Value("S"));
    EXPECT_EQ(range, Range(3, 2));
    EXPECT_EQ(s.attributeAtIndexLongestEffectiveRange(Style, 4, &range, Range(0, 10)), Value("S"));
    EXPECT_EQ(range, Range(0, 7));
    s.attributeAtIndexLongestEffectiveRange(Style, 4, &range, Range(2, 4));
    EXPECT_EQ(range, Range(2, 4));
    EXPECT_TRUE(s.attributeAtIndexLongestEffectiveRange(Style, 8, &range, Range(0, 10)).isNull());
    EXPECT_EQ(range, Range(7, 3));
    const Attributes at5 = s.attributesAtIndexLongestEffectiveRange(5, &range, Range(5, 5));
    EXPECT_EQ(at5.value(Style), Value("S"));
    EXPECT_EQ(range, Range(5, 2));

    // Enumeration merges for one attribute unless told not to, in both directions.
    EXPECT_EQ(rangesOf(s, Style), (std::vector<Range>{{0, 7}, {7, 3}}));
    EXPECT_EQ(rangesOf(s, Style, EnumerationReverse), (std::vector<Range>{{7, 3}, {0, 7}}));
    EXPECT_EQ(rangesOf(s, Style, EnumerationLongestEffectiveRangeNotRequired),
              (std::vector<Range>{{0, 3}, {3, 2}, {5, 2}, {7, 3}}));
    std::vector<Range> clipped;
    s.enumerateAttributes(Range(4, 4), EnumerationReverse, [&](const Attributes&, Range r, bool* stop) {
        clipped.push_back(r);
        *stop = clipped.size() == 2;
    });
    EXPECT_EQ(clipped, (std::vector<Range>{{7, 1}, {5, 2}}));
}

TEST(AttributedString, ReverseEnumerationMayEditFromTheEnd)
{
    // Delete every tagged stretch while walking backwards, and replace the untagged ones.
    MutableAttributedString s(QStringLiteral("aaXXbbYYcc"));
    s.addAttribute(Tag, "t", Range(2, 2));
    s.addAttribute(Tag, "t", Range(6, 2));
    s.enumerateAttribute(Tag, Range(0, s.length()), EnumerationReverse, [&](const Value& v, Range r, bool*) {
        if (v.isNull())
            s.replaceCharacters(r, QStringLiteral("-"));
        else
            s.deleteCharacters(r);
    });
    EXPECT_EQ(s.string(), QStringLiteral("---"));

    // Forward edits that shorten the text end the walk at the new end.
    MutableAttributedString t(QStringLiteral("abcd"));
    t.addAttribute(Tag, 1, Range(0, 1));
    int visits = 0;
    t.enumerateAttribute(Tag, Range(0, 4), 0, [&](const Value&, Range, bool*) {
        ++visits;
        t.deleteCharacters(Range(1, t.length() - 1));
    });
    EXPECT_EQ(visits, 1);
}

TEST(AttributedString, FixAttributesPerParagraph)
{
    const auto first = ParagraphStyle::create();
    const auto second = ParagraphStyle::create();
    second->setHeadIndent(20);
    const auto attachment = std::make_shared<Marker>();
    // Paragraphs: "ab\r\n" (CR LF ends once), "c\u2028d\n" (a line separator does not), "ef".
    MutableAttributedString s(QString::fromUtf16(u"ab\r\nc\u2028d\nef"));
    s.addAttribute(ParagraphStyleAttribute, first, Range(0, 1));
    s.addAttribute(ParagraphStyleAttribute, second, Range(1, 3));
    s.addAttribute(ParagraphStyleAttribute, second, Range(6, 1));
    s.replaceCharacters(Range(9, 0), QString(QChar(ObjectReplacementCharacter)));
    s.addAttribute(AttachmentAttribute, attachment, Range(8, 2));
    s.fixAttributes(Range(2, 1));
    EXPECT_EQ(rangesOf(s, ParagraphStyleAttribute), (std::vector<Range>{{0, 4}, {4, 2}, {6, 1}, {7, 4}}));
    EXPECT_EQ(s.attributeAtIndex(ParagraphStyleAttribute, 3).toObject(), first);

    s.fixAttributes(Range(s.length(), 0));
    EXPECT_EQ(rangesOf(s, AttachmentAttribute), (std::vector<Range>{{0, 9}, {9, 1}, {10, 1}}));
    EXPECT_EQ(s.attributeAtIndex(AttachmentAttribute, 9).toObject(), attachment);
    s.fixAttributes(Range(5, 0));
    EXPECT_EQ(rangesOf(s, ParagraphStyleAttribute), (std::vector<Range>{{0, 4}, {4, 7}}));
}

// One pass over many paragraphs: each is mended from its first character,
// and runs split only by other attributes are left as they are.
TEST(AttributedString, FixAttributesAcrossManyParagraphs)
{
    const auto first = ParagraphStyle::create();
    const auto second = ParagraphStyle::create();
    second->setHeadIndent(20);
    MutableAttributedString s(QStringLiteral("aaa\nbbb\nccc\nddd"));
    s.addAttribute(ParagraphStyleAttribute, first, Range(0, 2));
    s.addAttribute(ParagraphStyleAttribute, second, Range(2, 6));
    s.addAttribute(QStringLiteral("mark"), Value(qint64(1)), Range(5, 1));
    s.addAttribute(ParagraphStyleAttribute, first, Range(9, 3));
    s.addAttribute(ParagraphStyleAttribute, second, Range(12, 1));
    s.addAttribute(ParagraphStyleAttribute, first, Range(13, 1));
    s.addAttribute(ParagraphStyleAttribute, second, Range(14, 1));
    s.fixAttributes(Range(0, s.length()));
    EXPECT_EQ(rangesOf(s, ParagraphStyleAttribute), (std::vector<Range>{{0, 4}, {4, 4}, {8, 4}, {12, 3}}));
    EXPECT_EQ(s.attributeAtIndex(ParagraphStyleAttribute, 3).toObject(), first);
    EXPECT_EQ(s.attributeAtIndex(ParagraphStyleAttribute, 7).toObject(), second);
    EXPECT_TRUE(s.attributeAtIndex(ParagraphStyleAttribute, 10).isNull());
    EXPECT_EQ(s.attributeAtIndex(ParagraphStyleAttribute, 13).toObject(), second);
    EXPECT_EQ(rangesOf(s, QStringLiteral("mark")), (std::vector<Range>{{0, 5}, {5, 1}, {6, 9}}));
}

// Runs sharing a few dictionaries over many paragraphs, as a styled page's
// do: a dictionary holding the style of one paragraph's start may follow the
// start of another style (or of none) and must be mended there.
TEST(AttributedString, FixAttributesOverSharedDictionaries)
{
    const auto first = ParagraphStyle::create();
    const auto second = ParagraphStyle::create();
    second->setHeadIndent(20);
    const Attributes plain{{ParagraphStyleAttribute, first}};
    const Attributes marked{{ParagraphStyleAttribute, first}, {Tag, 1}};
    const Attributes other{{ParagraphStyleAttribute, second}};
    const Attributes none;
    // Paragraphs of three characters (the last a line feed), each run one character.
    const std::vector<std::vector<Attributes>> paragraphs = {
        {plain, marked, plain}, {other, marked, plain}, {none, marked, other},
        {marked, plain, other}, {plain, none, marked}, {other, other, marked},
    };
    QString text;
    std::vector<AttributeRun> runs;
    for (const auto& paragraph : paragraphs) {
        text += QStringLiteral("ab\n");
        for (const Attributes& attributes : paragraph)
            runs.push_back({1, attributes});
    }
    MutableAttributedString s(text);
    ASSERT_TRUE(s.setAttributeRuns(runs));
    s.fixAttributes(Range(0, s.length()));
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        const Value style = paragraphs[p].front().value(ParagraphStyleAttribute);
        for (qsizetype i = 0; i < 3; ++i) {
            const qsizetype at = qsizetype(p) * 3 + i;
            SCOPED_TRACE(at);
            EXPECT_EQ(s.attributeAtIndex(ParagraphStyleAttribute, at), style);
            // Only the style is mended.
            EXPECT_EQ(s.attributeAtIndex(Tag, at), paragraphs[p][std::size_t(i)].value(Tag));
        }
    }
}

// A whole text whose runs nearly all hold one style, as a page just styled:
// the one run that differs is still found and mended, whichever paragraph it
// lies in.
TEST(AttributedString, FixAttributesOfAWholeTextHoldingOneStyle)
{
    const auto style = ParagraphStyle::create();
    const auto other = ParagraphStyle::create();
    other->setHeadIndent(20);
    const auto attachment = std::make_shared<Marker>();
    const Attributes plain{{ParagraphStyleAttribute, style}};
    const struct {
        const char* name;
        qsizetype at; // the run that differs, one character
        Attributes attributes;
        std::vector<Range> styles; // ranges of the style after fixing
        std::vector<Range> attachments;
    } cases[] = {
        {"none differs", 4, plain, {{0, 12}}, {{0, 12}}},
        {"another style inside a later paragraph", 10, {{ParagraphStyleAttribute, other}}, {{0, 12}}, {{0, 12}}},
        {"no style at a later paragraph's end", 11, {}, {{0, 12}}, {{0, 12}}},
        {"an attachment on a letter", 5, {{ParagraphStyleAttribute, style}, {AttachmentAttribute, attachment}},
         {{0, 12}}, {{0, 12}}},
        {"an attachment on its character", 6, {{ParagraphStyleAttribute, style}, {AttachmentAttribute, attachment}},
         {{0, 12}}, {{0, 6}, {6, 1}, {7, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Paragraphs "abc\n", "de\uFFFCf\n", "gh\n".
        MutableAttributedString s(QStringLiteral("abc\nde") + QChar(ObjectReplacementCharacter)
                                  + QStringLiteral("f\ngh\n"));
        ASSERT_EQ(s.length(), 12);
        ASSERT_TRUE(s.setAttributeRuns(std::vector<AttributeRun>{
            {c.at, plain}, {1, c.attributes}, {s.length() - c.at - 1, plain}}));
        s.fixAttributes(Range(0, s.length()));
        EXPECT_EQ(rangesOf(s, ParagraphStyleAttribute), c.styles);
        EXPECT_EQ(s.attributeAtIndex(ParagraphStyleAttribute, c.at).toObject(), style);
        EXPECT_EQ(rangesOf(s, AttachmentAttribute), c.attachments);
    }
}

// Each separator ends a paragraph, alone in the text or beside LF; the line
// separator does not.
TEST(AttributedString, FixAttributesAtEachSeparator)
{
    const auto first = ParagraphStyle::create();
    const auto second = ParagraphStyle::create();
    second->setHeadIndent(20);
    const struct {
        const char* name;
        char16_t separator;
        std::vector<Range> alone;
        std::vector<Range> besideLineFeed;
    } cases[] = {
        {"LF", 0x000A, {{0, 3}, {3, 2}}, {{0, 3}, {3, 5}}},
        {"CR", 0x000D, {{0, 3}, {3, 2}}, {{0, 3}, {3, 5}}},
        {"NEL", 0x0085, {{0, 3}, {3, 2}}, {{0, 3}, {3, 5}}},
        {"paragraph separator", 0x2029, {{0, 3}, {3, 2}}, {{0, 3}, {3, 5}}},
        {"line separator", 0x2028, {{0, 5}}, {{0, 6}, {6, 2}}},
    };
    for (const auto& c : cases) {
        for (const bool lineFeed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lineFeed ? " beside LF" : " alone"));
            MutableAttributedString s(QStringLiteral("ab") + QChar(c.separator) + QStringLiteral("cd")
                                      + (lineFeed ? QStringLiteral("\nef") : QString()));
            s.addAttribute(ParagraphStyleAttribute, first, Range(0, 1));
            s.addAttribute(ParagraphStyleAttribute, second, Range(1, s.length() - 1));
            s.fixAttributes(Range(0, s.length()));
            EXPECT_EQ(rangesOf(s, ParagraphStyleAttribute), lineFeed ? c.besideLineFeed : c.alone);
            EXPECT_EQ(s.attributeAtIndex(ParagraphStyleAttribute, 1).toObject(), first);
            EXPECT_EQ(s.attributeAtIndex(ParagraphStyleAttribute, s.length() - 1).toObject(),
                      c.separator == 0x2028 && !lineFeed ? first : second);
        }
    }
}

TEST(AttributedString, CopiesShareValueObjects)
{
    const auto style = ParagraphStyle::create();
    MutableAttributedString s(QStringLiteral("hello"), Attributes{{ParagraphStyleAttribute, style}});
    const AttributedString copy = s;
    const AttributedString part = s.attributedSubstring(Range(1, 2));
    const Attributes taken = s.attributesAtIndex(0);
    for (const Value& v : {copy.attributeAtIndex(ParagraphStyleAttribute, 0),
                           part.attributeAtIndex(ParagraphStyleAttribute, 1), taken.value(ParagraphStyleAttribute)})
        EXPECT_EQ(v.toObject(), style);

    // Editing a shared style in place shows everywhere; editing one string's runs does not.
    style->setHeadIndent(12);
    EXPECT_EQ(copy.attributeAtIndex(ParagraphStyleAttribute, 0).toObject<ParagraphStyle>()->headIndent(), 12);
    s.addAttribute(Tag, 1, Range(0, 5));
    EXPECT_TRUE(copy.attributeAtIndex(Tag, 0).isNull());
    EXPECT_FALSE(taken.contains(Tag));
    EXPECT_NE(s, copy);
    s.removeAttribute(Tag, Range(0, 5));
    EXPECT_EQ(s, copy);
}

TEST(AttributedString, OutOfRangeThrows)
{
    MutableAttributedString s(QStringLiteral("abc"));
    Range r;
    EXPECT_THROW(s.attributesAtIndex(3), RangeError);
    EXPECT_THROW(s.attributeAtIndex(Tag, -1), RangeError);
    EXPECT_THROW(s.attributeAtIndexLongestEffectiveRange(Tag, 2, &r, Range(0, 2)), RangeError);
    EXPECT_THROW(s.attributedSubstring(Range(2, 2)), RangeError);
    EXPECT_THROW(s.replaceCharacters(Range(4, 0), QStringLiteral("x")), RangeError);
    EXPECT_THROW(s.addAttribute(Tag, 1, Range(1, 3)), RangeError);
    EXPECT_THROW(s.enumerateAttributes(Range(0, 4), 0, [](const Attributes&, Range, bool*) {}), RangeError);
    EXPECT_THROW(s.readRuns(Range(2, 2), [](const Attributes&, Range) {}), RangeError);
    EXPECT_EQ(s.string(), QStringLiteral("abc"));
    EXPECT_NO_THROW(s.attributedSubstring(Range(3, 0)));
}

TEST(AttributedString, RunsSetOverARangeJoinTheirNeighboursOrChangeNothing)
{
    MutableAttributedString s(QStringLiteral("aabbccddee"));
    s.addAttribute(Tag, 1, Range(0, 2));
    s.addAttribute(Tag, 2, Range(8, 2));
    const std::vector<AttributeRun> runs = {{1, Attributes{{Tag, 1}}}, {2, Attributes{}}, {1, Attributes{{Tag, 2}}}};
    ASSERT_TRUE(s.setAttributeRuns(Range(2, 4), runs));
    // The ends join the equal runs beside the range; outside it nothing moved.
    EXPECT_EQ(rangesOf(s, Tag), (std::vector<Range>{{0, 3}, {3, 2}, {5, 1}, {6, 2}, {8, 2}}));
    EXPECT_EQ(runsOf(s, Tag)[2].value, Value(2));

    // Lengths that do not fill the range exactly (or overflow) are refused whole.
    const MutableAttributedString before = s;
    const std::vector<AttributeRun> shortRuns = {{3, Attributes{{Tag, 3}}}};
    const std::vector<AttributeRun> forged = {{std::numeric_limits<qsizetype>::max(), Attributes{{Tag, 3}}},
                                              {2, Attributes{}}};
    EXPECT_FALSE(s.setAttributeRuns(Range(2, 4), shortRuns));
    EXPECT_FALSE(s.setAttributeRuns(Range(2, 4), forged));
    EXPECT_EQ(s, before);
    EXPECT_THROW(s.setAttributeRuns(Range(8, 4), shortRuns), RangeError);
}

// Runs set over the whole text (a decoded page) make the same text as setting
// each run's dictionary in turn, whether copied or taken: runs already
// maximal are taken as they are, others joined, empty ones left out; either
// way the tree takes later edits like any other.
TEST(AttributedString, RunsSetOverTheWholeTextEqualRunsSetOneByOne)
{
    const Attributes one{{Tag, 1}};
    const Attributes two{{Tag, 2}};
    const std::vector<std::vector<AttributeRun>> cases = {
        {{3, one}, {2, Attributes{}}, {5, two}},
        {{10, one}},
        {{3, one}, {2, Attributes{{Tag, 1}}}, {5, two}},  // equal neighbours, separate tables
        {{3, one}, {0, two}, {2, one}, {5, Attributes{}}}, // an empty run between equal ones
        {{0, two}, {4, one}, {4, one}, {2, two}, {0, one}}, // empty first and last, one table twice
        {{1, one}, {1, Attributes{{Tag, 1}}}, {1, one}, {7, Attributes{{Tag, 1}}}}, // one run in four
    };
    for (const bool taking : {false, true}) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(testing::Message() << (taking ? "taken " : "copied ") << i);
            MutableAttributedString expected(QStringLiteral("0123456789"));
            qsizetype at = 0;
            for (const AttributeRun& run : cases[i]) {
                expected.setAttributes(run.attributes, Range(at, run.length));
                at += run.length;
            }
            MutableAttributedString s(QStringLiteral("0123456789"));
            s.addAttribute(Tag, 7, Range(4, 3)); // runs of its own to be replaced
            std::vector<AttributeRun> runs = cases[i];
            ASSERT_TRUE(taking ? s.takeAttributeRuns(runs) : s.setAttributeRuns(runs));
            EXPECT_EQ(s, expected);
            EXPECT_EQ(s.runCount(), expected.runCount());
            EXPECT_EQ(rangesOf(s, Tag), rangesOf(expected, Tag));
            s.addAttribute(QStringLiteral("x"), 1, Range(2, 5));
            expected.addAttribute(QStringLiteral("x"), 1, Range(2, 5));
            s.replaceCharacters(Range(1, 1), QStringLiteral("zz"));
            expected.replaceCharacters(Range(1, 1), QStringLiteral("zz"));
            EXPECT_EQ(s, expected);
            EXPECT_EQ(rangesOf(s, Tag), rangesOf(expected, Tag));
        }
    }
    // Lengths that do not add up to the text's are refused, nothing changed.
    MutableAttributedString s(QStringLiteral("0123456789"));
    const MutableAttributedString before = s;
    std::vector<AttributeRun> shortRuns = {{3, one}, {6, two}};
    EXPECT_FALSE(s.takeAttributeRuns(shortRuns));
    EXPECT_EQ(s, before);
}

// A long row of runs set over part of the text (a row of styled blocks)
// makes what setting each run in turn makes, whether its ends join the runs
// beside it or not and whether or not it holds equal neighbours itself.
TEST(AttributedString, LongRowsOfRunsSetOverARangeEqualRunsSetOneByOne)
{
    const Attributes one{{Tag, 1}};
    const Attributes two{{Tag, 2}};
    struct Case {
        const char* what;
        Range range;
        bool endsJoin;   // the first and last run equal the runs beside the range
        bool equalPair;  // two neighbours inside the row are equal
    };
    const Case cases[] = {
        {"inside, ends joining", Range(5, 80), true, false},
        {"inside, ends apart", Range(5, 80), false, false},
        {"from the start", Range(0, 80), true, false},
        {"to the end", Range(20, 80), true, false},
        {"equal neighbours inside", Range(5, 80), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MutableAttributedString expected(QString(100, QLatin1Char('a')));
        expected.setAttributes(one, Range(0, c.range.location));
        expected.setAttributes(two, Range(c.range.end(), 100 - c.range.end()));
        MutableAttributedString s = expected;
        std::vector<AttributeRun> runs;
        for (qsizetype at = 0; at < c.range.length; at += 2) {
            // Alternating dictionaries, the first and last chosen to meet their neighbours or not.
            Attributes attributes{{Tag, int(at / 2 % 2) + 3}};
            if (at == 0)
                attributes = c.endsJoin ? one : Attributes{{Tag, 9}};
            else if (at + 2 >= c.range.length)
                attributes = c.endsJoin ? two : Attributes{{Tag, 8}};
            else if (c.equalPair && at == 20)
                attributes = runs.back().attributes;
            runs.push_back({2, attributes});
        }
        qsizetype at = c.range.location;
        for (const AttributeRun& run : runs) {
            expected.setAttributes(run.attributes, Range(at, run.length));
            at += run.length;
        }
        ASSERT_TRUE(s.setAttributeRuns(c.range, runs));
        EXPECT_EQ(s, expected);
        EXPECT_EQ(rangesOf(s, Tag), rangesOf(expected, Tag));
        // The tree takes later edits like any other.
        s.replaceCharacters(Range(c.range.location + 3, 10), QStringLiteral("zz"));
        expected.replaceCharacters(Range(c.range.location + 3, 10), QStringLiteral("zz"));
        s.addAttribute(QStringLiteral("x"), 1, Range(1, 50));
        expected.addAttribute(QStringLiteral("x"), 1, Range(1, 50));
        EXPECT_EQ(s, expected);
        EXPECT_EQ(rangesOf(s, Tag), rangesOf(expected, Tag));
    }
}

// Text put in place with its runs makes what the same text built as an
// attributed string of those runs makes, wherever it goes; lengths that do not
// cover the new text exactly are refused whole.
TEST(AttributedString, TextReplacedWithRunsEqualsTextReplacedAsAttributedString)
{
    const Attributes one{{Tag, 1}};
    const Attributes two{{Tag, 2}};
    struct Case {
        Range range;
        QString text;
        std::vector<AttributeRun> runs;
    };
    const std::vector<Case> cases = {
        {Range(3, 2), QStringLiteral("xyz"), {{1, one}, {2, two}}},          // inside a run of its own
        {Range(0, 0), QStringLiteral("ab"), {{2, one}}},                    // joins the equal run after it
        {Range(10, 0), QStringLiteral("abc"), {{1, two}, {2, Attributes{}}}}, // at the end
        {Range(0, 10), QStringLiteral("abcd"), {{2, one}, {0, two}, {2, one}}}, // the whole text, an empty run
        {Range(2, 5), QString(), {}},                                          // a deletion
        {Range(4, 0), QString(), {}},                                          // nothing at all
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        MutableAttributedString expected(QStringLiteral("0123456789"));
        expected.setAttributes(one, Range(0, 3));
        expected.setAttributes(two, Range(7, 3));
        MutableAttributedString s = expected;
        MutableAttributedString replacement(c.text);
        ASSERT_TRUE(replacement.setAttributeRuns(c.runs));
        expected.replaceCharacters(c.range, replacement);
        ASSERT_TRUE(s.replaceCharacters(c.range, c.text, c.runs));
        EXPECT_EQ(s, expected);
        EXPECT_EQ(rangesOf(s, Tag), rangesOf(expected, Tag));
    }

    MutableAttributedString s(QStringLiteral("0123456789"));
    const MutableAttributedString before = s;
    const std::vector<AttributeRun> shortRuns = {{2, one}};
    const std::vector<AttributeRun> forged = {{std::numeric_limits<qsizetype>::max(), one}, {2, two}};
    EXPECT_FALSE(s.replaceCharacters(Range(1, 1), QStringLiteral("abc"), shortRuns));
    EXPECT_FALSE(s.replaceCharacters(Range(1, 1), QStringLiteral("abc"), forged));
    EXPECT_EQ(s, before);
    EXPECT_THROW(s.replaceCharacters(Range(8, 4), QStringLiteral("ab"), shortRuns), RangeError);
}

// The run tree against a per-character model, over many random edits.
TEST(AttributedString, MatchesAPerCharacterModelUnderRandomEdits)
{
    std::mt19937 random(7);
    auto pick = [&](qsizetype n) { return qsizetype(random() % (n + 1)); };
    auto randomAttributes = [&] {
        Attributes a;
        if (random() % 3)
            a.set(Tag, int(random() % 3));
        if (random() % 2)
            a.set(Style, keyed(random() % 2 ? "u1" : "u2"));
        return a;
    };

    // Runs without Style can then be stepped over.
    ASSERT_NE(AttributeRuns::nameBit(Style), AttributeRuns::nameBit(Tag));
    MutableAttributedString s;
    QString text;
    std::vector<Attributes> model;
    for (int step = 0; step < 3000; ++step) {
        const qsizetype location = pick(text.size());
        const Range range(location, pick(std::min<qsizetype>(text.size() - location, 6)));
        const int op = int(random() % 7);
        if (op == 0) {
            const QString insert = QString(int(random() % 8), QChar(char16_t(u'a' + step % 26)));
            Attributes inherited;
            if (!range.isEmpty() || range.location > 0)
                inherited = model[range.isEmpty() ? range.location - 1 : range.location];
            else if (!model.empty())
                inherited = model[0];
            s.replaceCharacters(range, insert);
            text.replace(range.location, range.length, insert);
            model.erase(model.begin() + range.location, model.begin() + range.end());
            model.insert(model.begin() + range.location, insert.size(), inherited);
        } else if (op == 1) {
            const Attributes a = randomAttributes();
            const qsizetype n = qsizetype(random() % 8);
            s.replaceCharacters(range, AttributedString(QString(n, QChar(char16_t(u'A' + step % 26))), a));
            text.replace(range.location, range.length, QString(n, QChar(char16_t(u'A' + step % 26))));
            model.erase(model.begin() + range.location, model.begin() + range.end());
            model.insert(model.begin() + range.location, n, a);
        } else if (op == 2) {
            const Attributes a = randomAttributes();
            s.setAttributes(a, range);
            std::fill(model.begin() + range.location, model.begin() + range.end(), a);
        } else if (op == 3) {
            const Value v = int(random() % 3);
            s.addAttribute(Tag, v, range);
            for (qsizetype i = range.location; i < range.end(); ++i)
                model[i].set(Tag, v);
        } else if (op == 4) {
            s.removeAttribute(Style, range);
            for (qsizetype i = range.location; i < range.end(); ++i)
                model[i].remove(Style);
        } else if (op == 5) {
            // A part of the text itself appended, as a paragraph is rebuilt
            // piece by piece: its last run may grow or new runs follow it.
            s.append(s, range);
            text.append(text.mid(range.location, range.length));
            const std::vector<Attributes> appended(model.begin() + range.location, model.begin() + range.end());
            model.insert(model.end(), appended.begin(), appended.end());
        } else {
            // A few ordered ranges, each with its value, where Tag is absent.
            std::vector<MutableAttributedString::MarkedRange> marks;
            for (qsizetype at = pick(std::min<qsizetype>(text.size(), 4)); at < text.size();
                 at += 1 + pick(std::min<qsizetype>(text.size(), 5))) {
                const qsizetype length = std::min<qsizetype>(pick(4), text.size() - at);
                marks.push_back({Range(at, length), Value(int(random() % 2) + 5)});
                at += length;
            }
            s.addAttributeWhereAbsent(Tag, marks);
            for (const auto& mark : marks) {
                for (qsizetype i = mark.range.location; i < mark.range.end(); ++i) {
                    if (!model[i].contains(Tag))
                        model[i].set(Tag, mark.value);
                }
            }
        }

        ASSERT_EQ(s.string(), text) << step;
        qsizetype covered = 0;
        Attributes previous;
        std::vector<Attributes> visited;
        s.enumerateAttributes(Range(0, s.length()), 0, [&](const Attributes& a, Range r, bool*) {
            visited.push_back(a);
            ASSERT_EQ(r.location, covered);
            ASSERT_TRUE(covered == 0 || a != previous) << "runs not maximal at step " << step;
            for (qsizetype i = r.location; i < r.end(); ++i)
                ASSERT_EQ(a, model[i]) << "step " << step << " index " << i;
            covered = r.end();
            previous = a;
        });
        ASSERT_EQ(covered, text.size());
        ASSERT_EQ(s.runCount(), qsizetype(visited.size())) << "step " << step;
        // Asked in the node array's order, the runs are the text's runs: no
        // dictionary of a freed run is asked, none of a run is missed.
        std::vector<Attributes> asked;
        EXPECT_FALSE(s.anyRunAttributes([&](const Attributes& a) {
            asked.push_back(a);
            return false;
        }));
        for (const Attributes& a : asked)
            ASSERT_TRUE(std::find(visited.begin(), visited.end(), a) != visited.end()) << "step " << step;
        for (const Attributes& a : visited)
            ASSERT_TRUE(std::find(asked.begin(), asked.end(), a) != asked.end()) << "step " << step;
        // One attribute's spans, absent stretches stepped over, in both directions.
        const qsizetype from = pick(text.size());
        const Range part(from, pick(text.size() - from));
        std::vector<::Run> expected;
        for (qsizetype i = part.location; i < part.end(); ++i) {
            const Value v = model[i].value(Style);
            if (!expected.empty() && expected.back().value == v)
                ++expected.back().range.length;
            else
                expected.push_back({Range(i, 1), v});
        }
        for (const unsigned options : {0u, unsigned(EnumerationReverse)}) {
            std::vector<::Run> spans;
            s.enumerateAttribute(Style, part, options, [&](const Value& v, Range r, bool*) { spans.push_back({r, v}); });
            if (options)
                std::reverse(spans.begin(), spans.end());
            ASSERT_EQ(spans.size(), expected.size()) << "step " << step;
            for (std::size_t k = 0; k < spans.size(); ++k) {
                ASSERT_EQ(spans[k].range, expected[k].range) << "step " << step;
                ASSERT_TRUE(spans[k].value == expected[k].value) << "step " << step;
            }
        }
        // The runs that may hold Style: in order, inside the part, whole runs
        // cut to it, and every character holding Style among them.
        qsizetype reached = part.location;
        qsizetype withStyle = 0;
        s.enumerateRunsMayHolding({Style}, part, [&](const Attributes& a, Range r, bool*) {
            ASSERT_GE(r.location, reached) << "step " << step;
            ASSERT_LE(r.end(), part.end()) << "step " << step;
            ASSERT_FALSE(r.isEmpty()) << "step " << step;
            for (qsizetype i = r.location; i < r.end(); ++i) {
                ASSERT_EQ(a, model[i]) << "step " << step << " index " << i;
                withStyle += a.contains(Style) ? 1 : 0;
            }
            reached = r.end();
        });
        ASSERT_EQ(withStyle, std::count_if(model.begin() + part.location, model.begin() + part.end(),
                                           [](const Attributes& a) { return a.contains(Style); }))
            << "step " << step;
        // Every run read over the part: in order, cut to it, covering it
        // without a gap, each lending the dictionary of its characters.
        qsizetype read = part.location;
        s.readRuns(part, [&](const Attributes& a, Range r) {
            ASSERT_EQ(r.location, read) << "step " << step;
            ASSERT_FALSE(r.isEmpty()) << "step " << step;
            ASSERT_TRUE(read == part.location || a != model[r.location - 1]) << "runs not maximal at step " << step;
            for (qsizetype i = r.location; i < r.end(); ++i)
                ASSERT_EQ(a, model[i]) << "step " << step << " index " << i;
            read = r.end();
        });
        ASSERT_EQ(read, part.end()) << "step " << step;
        // Asked of the whole text at once: never "no" while a character holds Style.
        if (std::any_of(model.begin(), model.end(), [](const Attributes& a) { return a.contains(Style); })) {
            ASSERT_TRUE(s.mayHoldAttribute(Style)) << "step " << step;
        }
        if (!text.isEmpty()) {
            const qsizetype i = pick(text.size() - 1);
            Range effective;
            ASSERT_EQ(s.attributesAtIndex(i, &effective), model[i]);
            ASSERT_TRUE(effective.contains(i));
        }
    }
}

// The names of a dictionary are remembered with its shared table: an edit in
// place must forget them, a copy's edit must leave the original's alone.
TEST(Attributes, NameMaskFollowsEveryEdit)
{
    const quint64 tag = Attributes::nameBit(Tag);
    const quint64 style = Attributes::nameBit(Style);
    ASSERT_NE(tag, style);
    Attributes a{{Tag, 1}};
    EXPECT_EQ(a.nameMask(), tag);
    a.set(Style, keyed("u1"));
    EXPECT_EQ(a.nameMask(), tag | style);
    Attributes b = a;
    b.remove(Tag);
    EXPECT_EQ(b.nameMask(), style);
    EXPECT_EQ(a.nameMask(), tag | style);
    a.remove(Style);
    EXPECT_EQ(a.nameMask(), tag);
    a.remove(Tag);
    EXPECT_EQ(a.nameMask(), 0u);
    EXPECT_EQ(Attributes::fromEntries({{Style, keyed("u2")}}).nameMask(), style);
}

// Entries come out in the order a map of names keeps, however they were set:
// names that share a prefix, differ only in length, or hold characters past
// the surrogates, each set in turn over the others.
TEST(Attributes, EntriesKeepTheOrderOfAMapWhateverTheOrderOfSetting)
{
    const std::vector<QString> names = {
        QStringLiteral("NSFont"), QStringLiteral("NSFo"), QStringLiteral("NSFontX"), QStringLiteral("NS"),
        QStringLiteral("ns"),     QString(),              QString(QChar(0xE000)),    QString(QChar(0xFFFF)),
        QString::fromUtf16(u"\U0001F600"), QString::fromUtf16(u"a\U0001F600"), QString(QChar(0xD7FF)),
    };
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        Attributes set;
        ValueMap expected;
        for (const std::size_t i : order) {
            set.set(names[i], Value(qint64(i)));
            expected[names[i]] = Value(qint64(i));
            ASSERT_EQ(set.map(), expected) << round;
            ASSERT_TRUE(std::equal(set.begin(), set.end(), expected.begin(), expected.end(),
                                   [](const auto& x, const auto& y) { return x.first == y.first; }))
                << round;
        }
        // Set again under an existing name: replaced in place, not added.
        set.set(names[order.front()], Value(true));
        expected[names[order.front()]] = Value(true);
        EXPECT_EQ(set.size(), names.size());
        EXPECT_EQ(set.map(), expected);
        EXPECT_EQ(set, Attributes(expected));
    }
}

// A dictionary's table is shared by its copies and outgrown as names come:
// a copy taken at any size keeps its entries while the one it was taken from
// grows past every size a table comes in, is emptied again, or reserves room.
TEST(Attributes, CopiesKeepTheirEntriesWhileTheOriginalGrowsAndShrinks)
{
    std::vector<QString> names;
    for (int i = 0; i < 40; ++i)
        names.push_back(QStringLiteral("N%1").arg((i * 7) % 40, 2, 10, QChar(u'0')));
    Attributes growing;
    std::vector<std::pair<Attributes, ValueMap>> taken;
    ValueMap expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i % 3 == 0)
            growing.reserve(i % 2 + 1);
        growing.set(names[i], Value(names[i]));
        expected[names[i]] = Value(names[i]);
        taken.emplace_back(growing, expected);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        growing.remove(names[i]);
        growing.set(names[(i + 1) % names.size()], Value(qint64(i)));
    }
    for (const auto& [copy, map] : taken) {
        EXPECT_EQ(copy.map(), map);
        EXPECT_EQ(copy.size(), map.size());
        EXPECT_EQ(copy, Attributes(map));
    }
    EXPECT_EQ(growing.size(), 1u);
    Attributes emptied = taken[2].first;
    for (const auto& [name, value] : taken[2].second)
        emptied.remove(name);
    EXPECT_TRUE(emptied.isEmpty());
    EXPECT_EQ(emptied.tableIdentity(), nullptr);
    EXPECT_EQ(taken[2].first.size(), 3u);
}

// Room reserved holds no entry: such a dictionary (a typing dictionary whose
// font and style were null) equals the empty one and one without room, from
// either side and against a copy with one value replaced.
TEST(Attributes, RoomWithoutEntriesIsEmptyInEveryComparison)
{
    Attributes roomOnly;
    roomOnly.reserve(3);
    roomOnly.set(FontAttribute, Value());
    const Attributes shared{{QStringLiteral("A"), Value(1)}, {QStringLiteral("B"), Value(2)}};
    const Attributes replaced = shared.with(QStringLiteral("B"), Value(3));
    EXPECT_TRUE(roomOnly.isEmpty());
    EXPECT_EQ(Attributes(), roomOnly);
    EXPECT_EQ(roomOnly, Attributes());
    EXPECT_EQ(roomOnly, roomOnly);
    EXPECT_NE(roomOnly, replaced);
    EXPECT_NE(replaced, roomOnly);
    EXPECT_NE(Attributes(), replaced);
}

// Setting several names at once is setting each in turn: new names among
// held ones, a held name replaced, a null value removing, a name given twice
// (the last counts); the dictionary it was copied from keeps its entries.
TEST(Attributes, SettingSeveralNamesAtOnceIsSettingEachInTurn)
{
    const QString a = QStringLiteral("A"), m = QStringLiteral("M"), z = QStringLiteral("Z");
    const struct {
        Attributes start;
        std::vector<Attributes::Entry> entries;
    } cases[] = {
        {Attributes(), {{z, Value(1)}, {a, Value(2)}}},
        {Attributes{{m, Value(1)}}, {{a, Value(2)}, {z, Value(3)}}},
        {Attributes{{a, Value(1)}, {z, Value(2)}}, {{m, Value(3)}, {a, Value(4)}}},
        {Attributes{{a, Value(1)}, {m, Value(2)}}, {{m, Value()}, {z, Value(5)}}},
        {Attributes{{a, Value(1)}}, {{a, Value()}}},
        {Attributes{{m, Value(1)}}, {{z, Value(2)}, {z, Value(3)}, {a, Value(4)}, {a, Value()}}},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Attributes original = cases[k].start;
        original.nameMask(); // known masks are carried on
        const ValueMap before = original.map();
        Attributes expected = original;
        for (const auto& [name, value] : cases[k].entries)
            expected.set(name, value);
        Attributes all = original;
        all.setAll(cases[k].entries);
        EXPECT_EQ(all.map(), expected.map()) << k;
        EXPECT_EQ(all.nameMask(), expected.nameMask()) << k;
        EXPECT_EQ(all.isEmpty(), expected.isEmpty()) << k;
        EXPECT_EQ(original.map(), before) << k;
    }
}

// Settings given in name order make what setting each in turn makes: new
// names before, among and after held ones, held names replaced, into an
// empty dictionary; the mask stays known, and the dictionary copied from keeps
// its entries.
TEST(Attributes, SettingInNameOrderIsSettingEachInTurn)
{
    const QString a = QStringLiteral("A"), m = QStringLiteral("M"), z = QStringLiteral("Z");
    const Value one(1), two(2), three(3);
    const struct {
        Attributes start;
        std::vector<Attributes::Setting> settings;
    } cases[] = {
        {Attributes(), {{&a, &one}, {&z, &two}}},
        {Attributes{{m, Value(9)}}, {{&a, &one}, {&z, &two}}},
        {Attributes{{a, Value(9)}, {z, Value(8)}}, {{&a, &one}, {&m, &two}}},
        {Attributes{{a, Value(9)}, {m, Value(8)}, {z, Value(7)}}, {{&m, &one}, {&z, &three}}},
        {Attributes{{a, Value(9)}, {m, Value(8)}}, {{&z, &one}}},
        {Attributes{{a, Value(9)}}, {}},
        // Held values set again, or one of several changed; over a copy with
        // one value replaced (its own entry, or its base's).
        {Attributes{{a, Value(1)}, {m, Value(2)}}, {{&a, &one}, {&m, &two}}},
        {Attributes{{a, Value(1)}, {m, Value(2)}, {z, Value(5)}}, {{&a, &one}, {&z, &three}}},
        {Attributes{{a, Value(9)}, {m, Value(8)}, {z, Value(7)}}.with(m, Value(6)), {{&m, &one}, {&z, &two}}},
        {Attributes{{a, Value(9)}, {m, Value(8)}, {z, Value(7)}}.with(m, Value(6)), {{&a, &one}}},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Attributes original = cases[k].start;
        original.nameMask();
        const ValueMap before = original.map();
        Attributes expected = original;
        for (const auto& [name, value] : cases[k].settings)
            expected.set(*name, *value);
        Attributes set = original;
        set.setInOrder(cases[k].settings);
        EXPECT_EQ(set.map(), expected.map()) << k;
        EXPECT_EQ(set, expected) << k;
        EXPECT_EQ(set.nameMask(), expected.nameMask()) << k;
        EXPECT_EQ(original.map(), before) << k;
        // Held alone, the dictionary changes the same way.
        Attributes alone = Attributes(original.map());
        alone.setInOrder(cases[k].settings);
        EXPECT_EQ(alone.map(), expected.map()) << k;
    }
}

// A setting of the very value held changes nothing, not even the table; one
// of an equal value of another kind (1.0 for 1) takes its place. A setting
// may read its value from the dictionary it sets, held alone or not: each
// takes the value that was there before any changed.
TEST(Attributes, SettingInNameOrderKeepsWhatItDoesNotChange)
{
    const QString a = QStringLiteral("A"), m = QStringLiteral("M"), z = QStringLiteral("Z");
    const Value one(1), oneAsDouble(1.0), style(keyed("u1"));
    const Attributes held{{a, one}, {m, style}};
    Attributes same = held;
    same.setInOrder(std::vector<Attributes::Setting>{{&a, &one}, {&m, &style}});
    EXPECT_EQ(same.tableIdentity(), held.tableIdentity());
    Attributes kinds = held;
    kinds.setInOrder(std::vector<Attributes::Setting>{{&a, &oneAsDouble}});
    EXPECT_TRUE(kinds.value(a).isDouble());
    EXPECT_TRUE(held.value(a).isInteger());
    // Equal doubles of another sign (-0.0 for 0.0) are not the same value.
    const Value zero(0.0), negativeZero(-0.0);
    Attributes signs{{a, zero}, {m, style}};
    signs.setInOrder(std::vector<Attributes::Setting>{{&a, &negativeZero}});
    EXPECT_TRUE(std::signbit(signs.value(a).toDouble()));

    for (const bool alone : {false, true}) {
        for (const bool grows : {false, true}) {
            Attributes own{{a, Value(1)}, {m, Value(2)}};
            const Attributes other = alone ? Attributes() : own;
            const Value& fromA = own.value(a);
            const Value& fromM = own.value(m);
            const QString& second = grows ? z : m;
            own.setInOrder(std::vector<Attributes::Setting>{{&a, &fromM}, {&second, &fromA}});
            ValueMap expected{{a, Value(2)}, {m, Value(2)}};
            expected[second] = Value(1);
            EXPECT_EQ(own.map(), expected) << alone << grows;
        }
    }
}

// A name is found whether it is asked for by the very string held or by a
// copy of its characters in other data; a name of the same length, a
// prefix, an empty or null name held or not, is told apart; in a table of
// its own and in one with a value replaced.
TEST(Attributes, NamesAreFoundByTheirCharactersWhateverDataHoldsThem)
{
    const QString font = QStringLiteral("NSFont"), link = QStringLiteral("NSLink"), empty = QStringLiteral("");
    const Attributes own{{font, Value(1)}, {link, Value(2)}, {empty, Value(3)}};
    const Attributes overlay = own.with(link, Value(4));
    const struct {
        QString name;
        Value ownValue;
        Value overlayValue;
    } cases[] = {
        {font, Value(1), Value(1)},
        {QString::fromLatin1("NSFont"), Value(1), Value(1)},
        {QString::fromLatin1("NSLink"), Value(2), Value(4)},
        {QString::fromLatin1("NSFonT"), Value(), Value()},
        {QString::fromLatin1("NSFon"), Value(), Value()},
        {QString::fromLatin1("NSFontX"), Value(), Value()},
        {QString(), Value(3), Value(3)},
        {QString::fromLatin1(""), Value(3), Value(3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(own.contains(c.name), !c.ownValue.isNull()) << c.name.toStdString();
        EXPECT_EQ(own.value(c.name), c.ownValue) << c.name.toStdString();
        EXPECT_EQ(overlay.value(c.name), c.overlayValue) << c.name.toStdString();
        EXPECT_EQ(own.with(c.name, Value(9)).value(c.name), Value(9)) << c.name.toStdString();
    }
    const Attributes fontOnly{{font, Value(1)}};
    EXPECT_FALSE(fontOnly.contains(QString()));
}

// Copies of one dictionary, each with a value replaced at one of its names,
// equal each other, the dictionary and one made afresh exactly when their
// entries do, whichever places the values stand at.
TEST(Attributes, CopiesWithValuesReplacedAtTwoPlacesCompareByTheirEntries)
{
    const QString a = QStringLiteral("A"), m = QStringLiteral("M"), z = QStringLiteral("Z");
    const Attributes base{{a, Value(1)}, {m, keyed("u1")}, {z, Value(3)}};
    const struct {
        QString name;
        Value value;
    } changes[] = {
        {a, Value(1)}, {a, Value(7)}, {m, keyed("u1")}, {m, keyed("u2")}, {z, Value(3)}, {z, Value(8)},
    };
    for (const auto& x : changes) {
        for (const auto& y : changes) {
            const Attributes first = base.with(x.name, x.value);
            const Attributes second = base.with(y.name, y.value);
            ValueMap firstMap = base.map();
            firstMap[x.name] = x.value;
            ValueMap secondMap = base.map();
            secondMap[y.name] = y.value;
            const bool equal = firstMap == secondMap;
            EXPECT_EQ(first == second, equal) << x.name.toStdString() << " " << y.name.toStdString();
            EXPECT_EQ(second == first, equal) << x.name.toStdString() << " " << y.name.toStdString();
            EXPECT_EQ(first == Attributes(secondMap), equal) << x.name.toStdString() << " " << y.name.toStdString();
            EXPECT_EQ(first == base, firstMap == base.map()) << x.name.toStdString();
            EXPECT_EQ(base == first, firstMap == base.map()) << x.name.toStdString();
        }
    }
}

// A copy with one value replaced reads as a dictionary of those entries made
// afresh: where the value stands first, between or last, over a dictionary
// copied that way before (at the same name or another), equal to one made
// afresh and to another such copy exactly when the entries are; and every
// later edit of it makes what it makes of the fresh one, leaving the
// dictionary it was copied from as it was.
TEST(Attributes, ACopyWithOneValueReplacedIsThatDictionaryThroughEveryEdit)
{
    const QString a = QStringLiteral("A"), m = QStringLiteral("M"), z = QStringLiteral("Z");
    const QString n = QStringLiteral("N");
    const Attributes three{{a, Value(1)}, {m, keyed("u1")}, {z, Value(3)}};
    const struct {
        Attributes from;
        QString name;
        Value value;
    } cases[] = {
        {three, a, Value(7)},
        {three, m, keyed("u2")},
        {three, z, Value(QStringLiteral("z"))},
        {three.with(m, keyed("u2")), m, keyed("u3")},
        {three.with(m, keyed("u2")), z, Value(8)},
        {three.with(a, Value(5)), a, Value(1)},
        {Attributes{{a, Value(1)}, {z, Value(2)}}, z, Value(2)},
        {Attributes{{m, Value(1)}}, m, Value(2)},
    };
    using Edit = std::function<void(Attributes&)>;
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"none", [](Attributes&) {}},
        {"set the same name", [&](Attributes& d) { d.set(m, Value(11)); }},
        {"set another name", [&](Attributes& d) { d.set(a, Value(12)); }},
        {"set a new name", [&](Attributes& d) { d.set(n, Value(13)); }},
        {"remove", [&](Attributes& d) { d.remove(m); }},
        {"set null", [&](Attributes& d) { d.set(z, Value()); }},
        {"add", [&](Attributes& d) { d.add(Attributes{{n, Value(14)}, {a, Value(15)}}); }},
        {"set all", [&](Attributes& d) { d.setAll({{z, Value(16)}, {n, Value(17)}}); }},
        {"set in order",
         [&](Attributes& d) {
             const Value v(18);
             d.setInOrder(std::vector<Attributes::Setting>{{&a, &v}, {&n, &v}});
         }},
        {"reserve, then set", [&](Attributes& d) {
             d.reserve(2);
             d.set(n, Value(19));
         }},
        {"with again", [&](Attributes& d) { d = d.with(m, keyed("u4")); }},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Attributes& from = cases[k].from;
        const ValueMap before = from.map();
        ValueMap expected = before;
        expected[cases[k].name] = cases[k].value;
        for (const auto& [what, edit] : edits) {
            Attributes copy = from.with(cases[k].name, cases[k].value);
            Attributes fresh(expected);
            EXPECT_EQ(copy, fresh) << k << what;
            EXPECT_EQ(fresh, copy) << k << what;
            EXPECT_EQ(copy, from.with(cases[k].name, cases[k].value)) << k << what;
            EXPECT_EQ(copy == from, expected == before) << k << what;
            edit(copy);
            edit(fresh);
            EXPECT_EQ(copy.map(), fresh.map()) << k << what;
            EXPECT_EQ(copy, fresh) << k << what;
            EXPECT_EQ(copy.size(), fresh.size()) << k << what;
            EXPECT_EQ(copy.nameMask(), fresh.nameMask()) << k << what;
            ASSERT_EQ(copy.end() - copy.begin(), std::ptrdiff_t(fresh.size())) << k << what;
            for (const auto& [name, value] : fresh) {
                EXPECT_TRUE(copy.contains(name)) << k << what;
                EXPECT_EQ(copy.value(name), value) << k << what;
            }
            EXPECT_TRUE(std::equal(copy.begin(), copy.end(), fresh.begin(), fresh.end(),
                                   [](const auto& x, const auto& y) { return x.first == y.first; }))
                << k << what;
            EXPECT_EQ(from.map(), before) << k << what;
        }
        // Copies with other values are other dictionaries, remembered apart.
        const Attributes other = from.with(cases[k].name, Value(QStringLiteral("other")));
        const Attributes copy = from.with(cases[k].name, cases[k].value);
        EXPECT_NE(other, copy) << k;
        EXPECT_NE(other.tableIdentity(), copy.tableIdentity()) << k;
    }
}

// A dictionary given room and no entry is empty like one never given any:
// equal both ways, also to a copy with one value replaced of nothing.
TEST(Attributes, ADictionaryWithRoomAndNoEntryEqualsAnEmptyOne)
{
    Attributes roomy;
    roomy.reserve(2);
    const Attributes none;
    EXPECT_TRUE(roomy.isEmpty());
    EXPECT_EQ(roomy, none);
    EXPECT_EQ(none, roomy);
    EXPECT_EQ(roomy, roomy.with(QStringLiteral("A"), Value()));
}

// Memory that counts the blocks it has handed out and not had back.
struct CountedMemory {
    static inline std::atomic<int> live{0};
    static inline std::atomic<int> taken{0};
    static void* allocate(std::size_t size, std::size_t alignment)
    {
        EXPECT_LE(alignment, alignof(std::max_align_t));
        ++live;
        ++taken;
        return std::malloc(size);
    }
    static void deallocate(void* at) noexcept
    {
        --live;
        std::free(at);
    }
    static constexpr Attributes::Memory memory{&allocate, &deallocate};
};

// Every way of making a table (from entries, by a copy set or removed from,
// by setting several names, past the inline sizes, with one value replaced) takes the memory of the
// scope alive when it is made and gives it back there, whenever and on
// whatever thread the dictionary goes; outside the scope tables take the
// heap again, also when a dictionary made inside is copied and changed.
TEST(Attributes, TablesTakeTheMemoryOfTheScopeTheyAreMadeIn)
{
    const QString a = QStringLiteral("A"), b = QStringLiteral("B");
    const Attributes before{{a, Value(1)}};
    const Attributes pair{{a, Value(1)}, {b, Value(2)}};
    std::vector<Attributes> made;
    {
        const Attributes::MemoryScope scope(&CountedMemory::memory);
        made.push_back(Attributes{{a, Value(1)}, {b, Value(2)}});
        made.push_back(Attributes::fromEntries({{b, Value(3)}, {a, Value(4)}}));
        Attributes copy = before;
        copy.set(b, Value(5));
        made.push_back(copy);
        Attributes removed = made.front();
        removed.remove(a);
        made.push_back(removed);
        Attributes several = before;
        several.setAll({{b, Value(6)}});
        made.push_back(several);
        Attributes wide;
        for (int i = 0; i < 20; ++i)
            wide.set(QStringLiteral("N%1").arg(i, 2, 10, QChar(u'0')), Value(i));
        made.push_back(wide);
        made.push_back(pair.with(b, Value(9)));
        {
            const Attributes::MemoryScope heap(nullptr);
            const int taken = CountedMemory::taken;
            Attributes onHeap = before;
            onHeap.set(b, Value(7));
            EXPECT_EQ(CountedMemory::taken, taken);
        }
        EXPECT_EQ(CountedMemory::live, int(made.size()));
    }
    {
        // A copy changed in one value may hold the original's table for the
        // rest: the heap's block is its own all the same.
        const int taken = CountedMemory::taken;
        Attributes changed = made.front();
        changed.set(a, Value(8));
        EXPECT_EQ(CountedMemory::taken, taken);
        EXPECT_EQ(changed.map(), (ValueMap{{a, Value(8)}, {b, Value(2)}}));
    }
    EXPECT_EQ(made[1].value(a), Value(4));
    EXPECT_EQ(made[2].map(), (ValueMap{{a, Value(1)}, {b, Value(5)}}));
    EXPECT_EQ(made[3].map(), (ValueMap{{b, Value(2)}}));
    EXPECT_EQ(made[5].size(), 20u);
    std::thread([gone = std::move(made)]() mutable { gone.clear(); }).join();
    EXPECT_EQ(CountedMemory::live, 0);
}

// A dictionary assigned to itself, or from another holder of its table, by
// copy or by move, keeps its entries; a table goes once, with its last holder.
TEST(Attributes, AssignmentsAmongHoldersOfOneTableLetItGoWithTheLast)
{
    const QString a = QStringLiteral("A");
    const Attributes::MemoryScope scope(&CountedMemory::memory);
    const int live = CountedMemory::live;
    Attributes first{{a, Value(1)}};
    Attributes& itself = first;
    first = itself;
    first = std::move(itself);
    EXPECT_EQ(first.value(a), Value(1));
    Attributes second = first;
    second = first;
    first = std::move(second);
    EXPECT_EQ(first.value(a), Value(1));
    EXPECT_EQ(CountedMemory::live, live + 1);
    Attributes other{{a, Value(2)}};
    other = first;
    EXPECT_EQ(CountedMemory::live, live + 1);
    first = Attributes();
    EXPECT_EQ(other.value(a), Value(1));
    EXPECT_EQ(CountedMemory::live, live + 1);
    other = Attributes();
    EXPECT_EQ(CountedMemory::live, live);
}

// Restyling whole runs of a long text (what a repair does) keeps each
// attribute findable from anywhere, and a run restyled like its neighbour
// joins it.
TEST(AttributedString, WholeRunRestylesKeepRunsFindableAndMaximal)
{
    MutableAttributedString s;
    for (int i = 0; i < 400; ++i)
        s.append(AttributedString(QStringLiteral("ab"), Attributes{{Tag, Value(i % 2)}}));
    ASSERT_EQ(s.attributeAtIndex(Tag, 0), Value(0));
    const struct {
        qsizetype run;
        Attributes attributes;
    } cases[] = {
        {0, Attributes{{Tag, Value(0)}, {Style, Value(keyed("u1"))}}},
        {213, Attributes{{Tag, Value(1)}, {Style, Value(keyed("u2"))}}},
        {399, Attributes{{Tag, Value(1)}, {Style, Value(keyed("u1"))}}},
    };
    for (const auto& c : cases)
        s.setAttributes(c.attributes, Range(2 * c.run, 2));
    EXPECT_EQ(rangesOf(s, Style), (std::vector<Range>{Range(0, 2), Range(2, 424), Range(426, 2), Range(428, 370),
                                                     Range(798, 2)}));
    std::vector<Range> found;
    for (const unsigned options : {0u, unsigned(EnumerationReverse)}) {
        found.clear();
        s.enumerateAttribute(Style, Range(1, s.length() - 1), options, [&](const Value& v, Range r, bool*) {
            if (!v.isNull())
                found.push_back(r);
        });
        if (options)
            std::reverse(found.begin(), found.end());
        EXPECT_EQ(found, (std::vector<Range>{Range(1, 1), Range(426, 2), Range(798, 2)})) << options;
    }

    // Styled like their neighbours, runs join them.
    s.setAttributes(Attributes{{Tag, Value(1)}}, Range(426, 2));
    s.setAttributes(Attributes{{Tag, Value(1)}}, Range(424, 2));
    s.setAttributes(Attributes{{Tag, Value(1)}}, Range(428, 2));
    Range effective;
    s.attributesAtIndex(426, &effective);
    EXPECT_EQ(effective, Range(422, 10));
    EXPECT_EQ(runsOf(s, Style).size(), 3u);
    s.removeAttribute(Style, Range(0, s.length()));
    EXPECT_EQ(rangesOf(s, Style), std::vector<Range>{Range(0, s.length())});
}

// Many stretches set at once make what setting each in turn makes, whatever
// runs lay under and between them; the runs stay maximal.
TEST(AttributedString, StretchesSetAtOnceEqualStretchesSetOneByOne)
{
    std::mt19937 random(11);
    const std::vector<Attributes> dictionaries = {Attributes{}, Attributes{{Tag, 1}}, Attributes{{Tag, 2}},
                                                  Attributes{{Tag, 1}, {Style, keyed("u1")}}};
    const auto pick = [&](const std::vector<Attributes>& from) { return from[random() % from.size()]; };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        MutableAttributedString s(QString(int(1 + random() % 80), QLatin1Char('x')));
        for (int k = 0; k < 12; ++k) {
            const qsizetype at = qsizetype(random() % s.length());
            s.setAttributes(pick(dictionaries), Range(at, std::min<qsizetype>(s.length() - at, random() % 6)));
        }
        std::vector<AttributeStretch> stretches;
        for (qsizetype at = qsizetype(random() % 4); at < s.length(); at += qsizetype(random() % 25)) {
            const qsizetype length = std::min<qsizetype>(s.length() - at, random() % 5); // empty ones too
            stretches.push_back({Range(at, length), pick(dictionaries)});
            at += length;
        }
        MutableAttributedString expected = s;
        for (const AttributeStretch& stretch : stretches)
            expected.setAttributes(stretch.attributes, stretch.range);
        s.setAttributes(stretches);
        ASSERT_EQ(s, expected);
        Attributes previous;
        s.enumerateAttributes(Range(0, s.length()), 0, [&](const Attributes& a, Range r, bool*) {
            ASSERT_TRUE(r.location == 0 || a != previous) << "runs not maximal at " << r.location;
            previous = a;
        });
    }
    MutableAttributedString s(QStringLiteral("abcdef"));
    const std::vector<AttributeStretch> overlapping = {{Range(0, 3), Attributes{{Tag, 1}}},
                                                       {Range(2, 2), Attributes{{Tag, 2}}}};
    EXPECT_THROW(s.setAttributes(overlapping), RangeError);
    const std::vector<AttributeStretch> outside = {{Range(4, 3), Attributes{{Tag, 1}}}};
    EXPECT_THROW(s.setAttributes(outside), RangeError);
    EXPECT_EQ(s, MutableAttributedString(QStringLiteral("abcdef")));
}

// Stretches a few runs apart are one edit over the text they span; many runs
// apart, edits of their own, so that no edit spans a long unchanged text.
TEST(AttributedString, StretchesSetAtOnceAreEditedTogetherOnlyWhenClose)
{
    class Recording : public MutableAttributedString {
    public:
        using MutableAttributedString::MutableAttributedString;
        std::vector<Range> edits;

    protected:
        void edited(unsigned, Range range, qsizetype) override { edits.push_back(range); }
    };
    Recording s(QString(200, QLatin1Char('x')));
    // One run per character from 40 to 140.
    for (qsizetype at = 40; at < 140; ++at)
        s.setAttributes(Attributes{{Tag, int(at % 2)}}, Range(at, 1));
    s.edits.clear();
    const std::vector<AttributeStretch> stretches = {{Range(0, 2), Attributes{{Tag, 5}}},
                                                     {Range(10, 2), Attributes{{Tag, 5}}},
                                                     {Range(45, 2), Attributes{{Tag, 6}}},
                                                     {Range(180, 2), Attributes{{Tag, 7}}}};
    s.setAttributes(stretches);
    EXPECT_EQ(s.edits, (std::vector<Range>{{0, 47}, {180, 2}}));
    EXPECT_EQ(s.attributesAtIndex(46).value(Tag), Value(6));
    EXPECT_EQ(s.attributesAtIndex(47).value(Tag), Value(1));
    EXPECT_EQ(s.attributesAtIndex(181).value(Tag), Value(7));
}
