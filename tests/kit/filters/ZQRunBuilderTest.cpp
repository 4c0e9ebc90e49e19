// Parts of a text taken into a run builder in one pass over its runs.

#include "kit/filters/ZQRunBuilder.h"

#include <gtest/gtest.h>

namespace {

// "aaaa" plain, "bbbb" bold, "cccc" plain again: three runs.
plat::AttributedString threeRuns()
{
    plat::MutableAttributedString text(QStringLiteral("aaaabbbbcccc"));
    // Range takes a location and a length, so bold covers indexes 4 to 7. The characters on either
    // side carry no attributes, which puts the run boundaries at 4 and 8, the numbers the cases
    // below are built around.
    text.setAttributes(plat::Attributes{{QStringLiteral("bold"), plat::Value(true)}}, plat::Range(4, 4));
    return text;
}

// The built text as "characters|characters" with a bold run in brackets.
QString shown(const ZQRunBuilder& builder)
{
    QString out;
    // Only the length of a run is used here, so its start is summed up: lengths 4, 4 and 4 put the
    // third run at 8.
    qsizetype at = 0;
    for (const plat::AttributeRun& run : builder.runs()) {
        const QString characters = builder.text().mid(at, run.length);
        out += run.attributes.contains(QStringLiteral("bold")) ? QLatin1Char('[') + characters + QLatin1Char(']')
                                                               : characters;
        // The bar closes each run, so two plain neighbours left unmerged would read "aa|aa|" where
        // one merged run reads "aaaa|".
        out += QLatin1Char('|');
        at += run.length;
    }
    return out;
}

} // namespace

TEST(ZQRunBuilder, PartsAreCutFromTheRunsTheyCoverAndNeighboursMerge)
{
    struct Case {
        const char* name;
        std::vector<plat::Range> parts;
        const char* expected;
    };
    // A part is a location and a length. {2, 8} covers indexes 2 to 9 and so takes two plain, four
    // bold and two plain characters. {0, 1} with {2, 2} skips index 1, and the plain pieces around
    // the gap join into "aaa".
    const Case cases[] = {
        {"one part inside one run", {{1, 2}}, "aa|"},
        {"one part over three runs", {{2, 8}}, "aa|[bbbb]|cc|"},
        {"parts in one run, merged", {{0, 1}, {2, 2}}, "aaa|"},
        {"a part ending where a run ends", {{0, 4}, {6, 2}}, "aaaa|[bb]|"},
        {"a part starting where a run starts", {{1, 1}, {4, 1}, {8, 1}}, "a|[b]|c|"},
        {"parts leaving a run out merge across it", {{0, 4}, {8, 4}}, "aaaacccc|"},
        {"the whole text", {{0, 12}}, "aaaa|[bbbb]|cccc|"},
        {"no parts", {}, ""},
    };
    const plat::AttributedString text = threeRuns();
    for (const Case& c : cases) {
        ZQRunBuilder builder;
        // The parts in each case ascend and do not overlap, an order that one pass over the runs
        // can follow.
        builder.appendParts(text, c.parts);
        EXPECT_EQ(shown(builder), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(ZQRunBuilder, PiecesTakenBackKeepTheirRunsAndReadAsTheTextWould)
{
    struct Case {
        const char* name;
        qsizetype from;
        const char* kept;
        const char* taken;
    };
    // Cutting at 6 halves the bold run at 4 to 7, and both halves stay bold. Cutting at 0 or at
    // the length, 12, leaves one side empty.
    const Case cases[] = {
        {"inside a run", 6, "aaaa|[bb]|", "[bb]|cccc|"},
        {"where a run starts", 8, "aaaa|[bbbb]|", "cccc|"},
        {"where a run ends, one short", 3, "aaa|", "a|[bbbb]|cccc|"},
        {"everything", 0, "", "aaaa|[bbbb]|cccc|"},
        {"nothing", 12, "aaaa|[bbbb]|cccc|", ""},
    };
    const plat::AttributedString text = threeRuns();
    for (const Case& c : cases) {
        ZQRunBuilder builder;
        builder.append(text, plat::Range(0, text.length()));
        // takeFrom() alters the builder itself: it keeps what lies before the index and hands back
        // the rest, so the two together hold the whole text.
        const ZQRunBuilder taken = builder.takeFrom(c.from);
        EXPECT_EQ(shown(builder), QString::fromUtf8(c.kept)) << c.name;
        EXPECT_EQ(shown(taken), QString::fromUtf8(c.taken)) << c.name;
        // Put back, the pieces are the text again, merged where they were cut.
        builder.append(taken);
        EXPECT_EQ(shown(builder), QStringLiteral("aaaa|[bbbb]|cccc|")) << c.name;
    }

    // Each index reads the dictionary and run the attributed text gives it.
    ZQRunBuilder builder;
    builder.append(text, plat::Range(0, text.length()));
    for (qsizetype index = 0; index < text.length(); ++index) {
        plat::Range expected;
        plat::Range read;
        const plat::Attributes attributes = text.attributesAtIndex(index, &expected);
        EXPECT_EQ(builder.attributesAtIndex(index, &read), attributes) << index;
        EXPECT_EQ(read, expected) << index;
        EXPECT_EQ(builder.attributeAtIndex(QStringLiteral("bold"), index),
                  text.attributeAtIndex(QStringLiteral("bold"), index))
            << index;
    }
    // Runs read over a range are cut to it, as the attributed text cuts them.
    const auto cuts = [](const auto& source, plat::Range range) {
        std::vector<std::pair<plat::Range, bool>> runs;
        source.readRuns(range, [&](const plat::Attributes& attributes, plat::Range run) {
            runs.emplace_back(run, attributes.contains(QStringLiteral("bold")));
        });
        return runs;
    };
    // {3, 6} touches all three runs and is cut to one plain, four bold and one plain character.
    // {7, 0} is empty, and there the test only asks that both sources agree.
    for (const plat::Range range : {plat::Range(0, 12), plat::Range(3, 6), plat::Range(4, 4), plat::Range(5, 1),
                                    plat::Range(9, 3), plat::Range(7, 0)})
        EXPECT_EQ(cuts(builder, range), cuts(text, range)) << range.location << "+" << range.length;
}
