#include "kit/parsers/ZQRichSlice.h"

#include "platform/text/AttributedString.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using plat::Range;

namespace {

const QString Bold = QStringLiteral("bold");
const QString Link = QStringLiteral("link");

plat::Attributes with(const QString& name, int value)
{
    plat::Attributes attributes;
    attributes.set(name, plat::Value(qint64(value)));
    return attributes;
}

// "[0,3) bold=1 | [3,5) - | ..." from a walk's visits.
std::string described(const std::vector<std::pair<Range, plat::Attributes>>& runs)
{
    std::string text;
    for (const auto& [range, attributes] : runs) {
        text += "[" + std::to_string(range.location) + "," + std::to_string(range.end()) + ")";
        for (const auto& [name, value] : attributes)
            text += " " + name.toStdString() + "=" + std::to_string(value.toInteger());
        text += " | ";
    }
    return text;
}

template <typename Text>
std::string runsOf(const Text& text, Range range, unsigned options)
{
    std::vector<std::pair<Range, plat::Attributes>> runs;
    text.enumerateAttributes(range, options,
                             [&](const plat::Attributes& attributes, Range run, bool*) { runs.emplace_back(run, attributes); });
    return described(runs);
}

template <typename Text>
std::string valuesOf(const Text& text, const QString& name, Range range, unsigned options)
{
    std::vector<std::pair<Range, plat::Attributes>> runs;
    text.enumerateAttribute(name, range, options, [&](const plat::Value& value, Range run, bool*) {
        plat::Attributes attributes;
        attributes.set(name, value);
        runs.emplace_back(run, attributes);
    });
    return described(runs);
}

} // namespace

// A slice reads as the copy joined from its pieces would: the same text, the
// same runs (equal dictionaries meeting at a border between pieces are one
// run), the same answers at every position, forward and backward, with the
// source's runs read already or not.
TEST(RichSlice, ReadsAsTheCopyJoinedFromItsPieces)
{
    plat::MutableAttributedString page;
    page.append(plat::AttributedString(QStringLiteral("> "), with(Link, 9)));
    page.append(plat::AttributedString(QStringLiteral("ab"), with(Bold, 1)));
    page.append(plat::AttributedString(QStringLiteral("cd\n"), {}));
    page.append(plat::AttributedString(QStringLiteral("> "), with(Link, 9)));
    page.append(plat::AttributedString(QStringLiteral("ef"), {}));
    page.append(plat::AttributedString(QStringLiteral("gh"), with(Bold, 1)));
    page.append(plat::AttributedString(QStringLiteral("ij"), with(Link, 2)));
    page.append(plat::AttributedString(QStringLiteral("kl\n"), with(Link, 2)));
    const plat::AttributedString tail(QStringLiteral("==\n"), {});
    const ZQRichRuns pageRuns(page);

    struct Case {
        const char* name;
        std::vector<Range> pieces; // of the page
        bool withTail;
    };
    const Case cases[] = {
        {"one piece", {Range(2, 5)}, false},
        {"inside one run", {Range(3, 1)}, false},
        {"two lines apart", {Range(2, 5), Range(9, 9)}, false},
        // The first line ends plain and the second begins plain: one run there.
        {"equal runs meet", {Range(4, 3), Range(9, 4)}, false},
        {"pieces side by side", {Range(0, 4), Range(4, 3)}, false},
        {"with a line of another text", {Range(9, 9)}, true},
    };
    for (const Case& c : cases) {
        for (const bool runsRead : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (runsRead ? ", runs read" : ", runs walked"));
            ZQRichSlice slice;
            plat::MutableAttributedString copy;
            for (const Range& piece : c.pieces) {
                if (runsRead)
                    slice.append(pageRuns, piece);
                else
                    slice.append(page, piece);
                copy.append(page, piece);
            }
            if (c.withTail) {
                slice.append(tail, Range(0, tail.length()));
                copy.append(tail);
            }
            ASSERT_EQ(slice.string(), copy.string());
            // Which dictionaries some run holds, asked before the runs are
            // gathered and after.
            const auto heldBy = [](const auto& text, const QString& name, qint64 value) {
                bool held = false;
                text.enumerateAttributes(Range(0, text.length()), 0, [&](const plat::Attributes& attributes, Range, bool*) {
                    held = held || attributes.value(name) == plat::Value(value);
                });
                return held;
            };
            const std::pair<QString, qint64> dictionaries[] = {{Bold, 1}, {Link, 2}, {Link, 9}};
            const auto expectHeld = [&] {
                for (const auto& [name, value] : dictionaries) {
                    EXPECT_EQ(slice.anyRunHolds([&](const plat::Attributes& attributes) {
                        return attributes.value(name) == plat::Value(value);
                    }),
                              heldBy(copy, name, value))
                        << name.toStdString() << "=" << value;
                }
            };
            expectHeld();
            const Range whole(0, copy.length());
            const Range inner = copy.length() > 2 ? Range(1, copy.length() - 2) : whole;
            for (const unsigned options : {0u, unsigned(plat::EnumerationReverse)}) {
                EXPECT_EQ(runsOf(slice, whole, options), runsOf(copy, whole, options));
                EXPECT_EQ(runsOf(slice, inner, options), runsOf(copy, inner, options));
                for (const QString& name : {Bold, Link}) {
                    EXPECT_EQ(valuesOf(slice, name, whole, options), valuesOf(copy, name, whole, options));
                    EXPECT_EQ(valuesOf(slice, name, inner, options), valuesOf(copy, name, inner, options));
                }
            }
            for (qsizetype i = 0; i < copy.length(); ++i) {
                EXPECT_EQ(slice.attributesAtIndex(i), copy.attributesAtIndex(i)) << i;
                Range fromSlice;
                Range fromCopy;
                EXPECT_EQ(slice.attributeAtIndexLongestEffectiveRange(Link, i, &fromSlice),
                          copy.attributeAtIndexLongestEffectiveRange(Link, i, &fromCopy, whole));
                EXPECT_EQ(fromSlice, fromCopy) << i;
            }
            expectHeld();
            // A copy of the slice, made after its runs were found, reads alike.
            const ZQRichSlice again = slice;
            EXPECT_EQ(runsOf(again, whole, 0), runsOf(copy, whole, 0));
            plat::MutableAttributedString rebuilt;
            slice.appendTo(rebuilt, inner);
            EXPECT_TRUE(rebuilt.isEqual(copy.attributedSubstring(inner)));
        }
    }
}

// A slice emptied and filled again (a walk over a page's paragraphs reuses
// one) reads as a fresh one: nothing of the text, pieces or runs it held
// before, whether its runs were read in place or gathered into a list.
TEST(RichSlice, EmptiedAndFilledAgainReadsAsAFreshOne)
{
    plat::MutableAttributedString page;
    page.append(plat::AttributedString(QStringLiteral("> "), with(Link, 9)));
    page.append(plat::AttributedString(QStringLiteral("ab"), with(Bold, 1)));
    page.append(plat::AttributedString(QStringLiteral("cd\n"), {}));
    page.append(plat::AttributedString(QStringLiteral("ef"), with(Link, 2)));
    const plat::AttributedString tail(QStringLiteral("==\n"), {});
    const ZQRichRuns pageRuns(page);
    const std::vector<Range> before[] = {{Range(0, 4)}, {Range(0, 2), Range(7, 2)}};
    for (const std::vector<Range>& first : before) {
        ZQRichSlice slice;
        for (const Range& piece : first)
            slice.append(pageRuns, piece);
        slice.append(tail, Range(0, tail.length()));
        ASSERT_FALSE(runsOf(slice, Range(0, slice.length()), 0).empty());
        slice.clear();
        EXPECT_EQ(slice.length(), 0);
        slice.append(pageRuns, Range(2, 5));
        const auto copy = page.attributedSubstring(Range(2, 5));
        EXPECT_EQ(slice.string(), copy.string());
        EXPECT_EQ(runsOf(slice, Range(0, 5), 0), runsOf(copy, Range(0, 5), 0));
        EXPECT_FALSE(slice.anyRunHolds([](const plat::Attributes& attributes) { return attributes.contains(Link); }));
        EXPECT_EQ(slice.attributesAtIndex(0), copy.attributesAtIndex(0));
    }
}

// The run a slice starts at is found from the one found last: asked in the
// page's order, backwards, or jumping far both ways, every answer is the
// first run ending after the position, on a page of runs of many lengths.
TEST(RichSlice, FirstRunEndingAfterAPositionWhateverTheOrderAsked)
{
    plat::MutableAttributedString page;
    for (int k = 0; k < 300; ++k)
        page.append(plat::AttributedString(QString(1 + k % 7, QLatin1Char('x')), with(Bold, k)));
    const ZQRichRuns pageRuns(page);
    const ZQRichRuns::Runs& runs = pageRuns.runs();
    ASSERT_EQ(runs.size(), 300u);
    const auto expected = [&](qsizetype position) {
        std::size_t k = 0;
        while (k < runs.size() && runs[k].range.end() <= position)
            ++k;
        return k;
    };
    std::vector<qsizetype> forward;
    for (qsizetype at = 0; at <= page.length(); ++at)
        forward.push_back(at);
    const std::vector<qsizetype> backward(forward.rbegin(), forward.rend());
    std::vector<qsizetype> jumping;
    for (qsizetype k = 0; k < page.length(); ++k)
        jumping.push_back(k % 2 ? page.length() - k : k * 7 % (page.length() + 1));
    const std::pair<const char*, const std::vector<qsizetype>*> orders[] = {
        {"forward", &forward}, {"backward", &backward}, {"jumping", &jumping}};
    for (const auto& [name, positions] : orders) {
        SCOPED_TRACE(name);
        for (const qsizetype at : *positions)
            ASSERT_EQ(pageRuns.firstEndingAfter(at), expected(at)) << at;
    }
}
