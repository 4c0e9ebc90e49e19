/*
 * Checks how HTML character references turn into text at three levels: the lookup from a name to
 * its UTF-8 bytes, the conversion that searches a range of text for references, and the reader
 * that accepts a string only if it is exactly one reference. The conversion is also the yardstick
 * for the reader, which must give the same character wherever it gives one. The remaining tests
 * hold the conversion to its range and run it over about a million characters of unfinished
 * references.
 */
#include "kit/model/EntityTable.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/foundation/Regex.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string replacementOf(const char* name)
{
    const entity_record* r = find_entity(name, std::uint32_t(std::strlen(name)));
    return r ? std::string(r->utf8, r->length) : std::string("<none>");
}

TEST(Entities, NamedLookup)
{
    // The expected values are UTF-8 bytes: U+00A0 is C2 A0, and "NotEqualTilde" stands for two
    // code points, U+2242 and U+0338, in five bytes. "amp" and "AMP" are separate names, which is
    // why "Amp" finds nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"amp", "&"},
        {"lt", "<"},
        {"quot", "\""},
        {"Tab", "\t"},
        {"NewLine", "\n"},
        {"AMP", "&"},
        {"nbsp", "\xC2\xA0"},
        {"copy", "\xC2\xA9"},
        {"euro", "\xE2\x82\xAC"},
        {"CounterClockwiseContourIntegral", "\xE2\x88\xB3"},
        {"Afr", "\xF0\x9D\x94\x84"},
        {"fjlig", "fj"},
        {"NotEqualTilde", "\xE2\x89\x82\xCC\xB8"},
        // Case matters, and neither prefixes nor extensions of names match.
        {"Amp", "<none>"},
        {"am", "<none>"},
        {"ampp", "<none>"},
        {"CounterClockwiseContourIntegra", "<none>"},
        {"", "<none>"},
        {"a", "<none>"},
        {"CounterClockwiseContourIntegralX", "<none>"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(replacementOf(name), expected) << name;

    // The name needs no terminator, and out-of-bounds lengths never read it.
    EXPECT_EQ(std::string(find_entity("ampersand", 3)->utf8, 1), "&");
    // The null pointer proves that the length alone decides: the shortest names have two letters
    // and the longest, "CounterClockwiseContourIntegral", has 31, so 1 and 32 are both outside.
    EXPECT_EQ(find_entity(nullptr, 1), nullptr);
    EXPECT_EQ(find_entity(nullptr, 32), nullptr);

    // Exported from the library under its C name.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "find_entity"), reinterpret_cast<void*>(&find_entity));

    EXPECT_EQ(ZQRenderUtil::entityUnicode("copy", 4), QString(QChar(0xA9)));
    EXPECT_EQ(ZQRenderUtil::entityUnicode("Afr", 3), QString::fromUcs4(U"\U0001D504"));
    // Asks for null because a QString comparison treats null and empty as equal and could not tell
    // the two apart.
    EXPECT_TRUE(ZQRenderUtil::entityUnicode("unknownname", 11).isNull());
}

TEST(Entities, ConvertWholeString)
{
    // Stands for a well-formed number that gives no usable character. Up to eight digits are read,
    // so "&#99999999;" becomes this character, while nine digits are no reference and stay as
    // written. 1114111 is U+10FFFF and is replaced, whereas U+10FFFE is kept.
    const QString replacement(QChar(0xFFFD));
    struct Case {
        QString input;
        bool escape;
        QString expected;
    };
    // With escape set, a character that means something in HTML comes out as a named reference, so
    // "&#60;" gives "&lt;", while "&copy;" still becomes the plain character. One backslash before
    // the ampersand blocks the reference; two form a pair of their own and leave it active.
    const Case cases[] = {
        {"&amp;", true, "&amp;"},
        {"&amp;", false, "&"},
        {"&quot;", true, "&quot;"},
        {"&copy;", true, QString(QChar(0xA9))},
        {"&#169;", true, QString(QChar(0xA9))},
        {"&#xa9;", true, QString(QChar(0xA9))},
        {"&#XA9;", true, QString(QChar(0xA9))},
        {"&#60;", true, "&lt;"},
        {"&#60;", false, "<"},
        {"&#00000065;", false, "A"},
        {"&fjlig;", false, "fj"},
        {"&NotEqualTilde;", false, QString::fromUcs4(U"\u2242\u0338")},
        // Astral characters become two UTF-16 units.
        {"&#128512;", false, QString::fromUcs4(U"\U0001F600")},
        {"&Afr;&#x1F600;x", false, QString::fromUcs4(U"\U0001D504\U0001F600x")},
        {"&#x10FFFE;", false, QString::fromUcs4(U"\U0010FFFE")},
        // No NUL, lone surrogate or out-of-range code point enters the text.
        {"&#1114111;", false, replacement},
        {"&#x110000;", false, replacement},
        {"&#0;", false, replacement},
        {"&#x0;", false, replacement},
        {"&#xD800;", false, replacement},
        {"&#56319;", false, replacement},
        {"&#xDFFF;", false, replacement},
        {"&#xFFFFFFFF;", false, replacement},
        {"&#99999999;", false, replacement},
        // Adjacent references, each at its shifted position.
        {"&lt;&gt;", false, "<>"},
        {"&lt;&gt;", true, "&lt;&gt;"},
        {"a&lt;b&#x3E;c&euro;d", false, QString::fromUcs4(U"a<b>c\u20ACd")},
        {"&&amp;", false, "&&"},
        {"&x&amp;;", false, "&x&;"},
        // Malformed, unknown or escaped references stay as written.
        {"&unknownname;", false, "&unknownname;"},
        {"&amp", false, "&amp"},
        {"& amp;", false, "& amp;"},
        {"&#123456789;", false, "&#123456789;"},
        {"&#x123456789;", false, "&#x123456789;"},
        {"&#;", false, "&#;"},
        {"&#x;", false, "&#x;"},
        {"&#xG;", false, "&#xG;"},
        {"&;", false, "&;"},
        {"\\&amp;", false, "\\&amp;"},
        {"&amp\\;", false, "&amp\\;"},
        {"&a\\&amp;", false, "&a\\&amp;"},
        {"\\\\&amp;", false, "\\\\&"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZQRenderUtil::convertEntity(c.input, plat::wholeRange(c.input), c.escape), c.expected)
            << c.input.toStdString() << (c.escape ? " (escaped)" : "");
    }
}

// One whole reference read without the pattern search: the same character as
// the search finds, and nothing for text that is not exactly one reference
// with a character.
TEST(Entities, OneWholeReferenceReadsAsTheSearchReadsIt)
{
    const QString replacement = QString::fromUcs4(U"\uFFFD");
    const struct {
        QString input;
        QString expected; // null: not one whole reference with a character
    } cases[] = {
        {"&amp;", "&"},
        {"&#123;", "{"},
        {"&#x7B;", "{"},
        {"&#X7b;", "{"},
        {"&#00000065;", "A"},
        {"&#0;", replacement},
        {"&#99999999;", replacement},
        {"&#xFFFFFFFF;", replacement},
        {"&unknownname;", QString()},
        {"&amp", QString()},
        {"&#123456789;", QString()},
        {"&#x123456789;", QString()},
        {"&#;", QString()},
        {"&#x;", QString()},
        {"&#xG;", QString()},
        {"&#12a;", QString()},
        {"&;", QString()},
        {"&a-b;", QString()},
        {"&amp\\;", QString()},
        {"a&amp;", QString()},
        {"&amp;b", QString()},
        {"&lt;&gt;", QString()},
        {"", QString()},
    };
    for (const auto& c : cases) {
        // Nullness is compared separately because the equality check below would accept an empty
        // string in place of a null one.
        const QString character = ZQRenderUtil::referenceCharacter(c.input);
        EXPECT_EQ(character.isNull(), c.expected.isNull()) << c.input.toStdString();
        EXPECT_EQ(character, c.expected) << c.input.toStdString();
        // The search is consulted only where the reader found a character, since it does more on
        // the rest: it turns "&lt;&gt;" into "<>", which the reader refuses as two references.
        // Escaping is off because the reader returns the bare character.
        if (!character.isNull()) {
            EXPECT_EQ(character, ZQRenderUtil::convertEntity(c.input, plat::wholeRange(c.input), false))
                << c.input.toStdString();
        }
    }
}

TEST(Entities, ConvertsOnlyInsideTheRange)
{
    // Each reference takes four units and a space follows, so the second one starts at 5 and its
    // semicolon is at 8. A range of length 4 covers it; length 3 cuts the semicolon off.
    const QString text = "&lt; &lt; &lt;";
    EXPECT_EQ(ZQRenderUtil::convertEntity(text, plat::Range(5, 4), false), "&lt; < &lt;");
    // A reference that runs past the range's end is not one.
    EXPECT_EQ(ZQRenderUtil::convertEntity(text, plat::Range(5, 3), false), text);
    // An empty range is allowed and changes nothing. The next range ends at 15 in a text of 14
    // units, which throws instead of being clipped.
    EXPECT_EQ(ZQRenderUtil::convertEntity(text, plat::Range(0, 0), false), text);
    EXPECT_THROW(ZQRenderUtil::convertEntity(text, plat::Range(10, 5), false), plat::RangeError);
}

TEST(Entities, LongRunsOfAmpersands)
{
    const qsizetype size = 1 << 20;
    // None of these units ever completes a reference, so each ampersand is a false start. A search
    // that scanned the remaining text from every one of them would take quadratic time on this
    // length.
    for (const QString& unit : {QString("&"), QString("&#"), QString("&a"), QString("&#x")}) {
        const QString text = unit.repeated(size / unit.size());
        EXPECT_EQ(ZQRenderUtil::convertEntity(text, plat::wholeRange(text), true), text) << unit.toStdString();
    }
    // Each six-unit group shrinks to three, so every later reference is found at a position the
    // earlier replacements have moved. The unfinished "&#" must not swallow the reference after
    // it.
    const QString mixed = QString("&#&lt;").repeated(size / 6);
    EXPECT_EQ(ZQRenderUtil::convertEntity(mixed, plat::wholeRange(mixed), false), QString("&#<").repeated(size / 6));
}

} // namespace
