// Parts of a text taken into a run builder in one pass over its runs.

#include "kit/filters/ZQRunBuilder.h"

#include <gtest/gtest.h>

namespace {

// "aaaa" plain, "bbbb" bold, "cccc" plain again: three runs.
plat::AttributedString threeRuns()
{
    plat::MutableAttributedString text(QStringLiteral("aaaabbbbcccc"));
    text.setAttributes(plat::Attributes{{QStringLiteral("bold"), plat::Value(true)}}, plat::Range(4, 4));
    return text;
}

// The built text as "characters|characters" with a bold run in brackets.
QString shown(const ZQRunBuilder& builder)
{
    QString out;
    qsizetype at = 0;
    for (const plat::AttributeRun& run : builder.runs()) {
        const QString characters = builder.text().mid(at, run.length);
        out += run.attributes.contains(QStringLiteral("bold")) ? QLatin1Char('[') + characters + QLatin1Char(']')
                                                               : characters;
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
        builder.appendParts(text, c.parts);
        EXPECT_EQ(shown(builder), QString::fromUtf8(c.expected)) << c.name;
    }
}
