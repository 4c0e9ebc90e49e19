/*
 * Checks how ZQMarkupHelper turns content into an outline and a canonical title, and how it
 * compares and rewrites fonts inside and outside code. The tests build attributed strings in
 * memory, pass them to the helper and compare the text, ranges and attributes that come back. Each
 * test calls installedSettings() before it makes the helper, and the expected fonts and outline
 * attributes are read from those settings, not written as literals. The last test has no fixed
 * result; it computes one with a plain block-by-block reference and demands the same runs.
 */
#include "kit/foundation/Exs.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQStyles.h"
#include "kit/render/ZQMarkupHelper.h"
#include "platform/foundation/Uuid.h"
#include "platform/text/Attributes.h"

#include "support/InstalledSettings.h"

#include <gtest/gtest.h>

namespace {

// Gives the leading title run, or (0, 0) when the outline is empty or its first character is
// unmarked. Just index 0 is tested, so a mark that starts further on counts as no title. The
// length is tested first because an empty string has no index 0.
plat::Range titleRun(const plat::AttributedString& outline)
{
    plat::Range run(0, 0);
    // With the whole string as limit, the run is followed to its real end even where other
    // attributes change inside it.
    if (outline.length() > 0 && !outline.attributeAtIndex(ZQAttr::OutlineTitle, 0).isNull())
        outline.attributeAtIndexLongestEffectiveRange(ZQAttr::OutlineTitle, 0, &run, plat::Range(0, outline.length()));
    return run;
}

// Each call makes a fresh uuid, so two headings built here do not share an identity.
plat::Attributes headingAttributes(quint64 level)
{
    return {{ZQAttr::FilterHeading, plat::Value(ZQHeadingStyle::initWithUuid(plat::newUuidString(), level))}};
}

} // namespace

// The window is 250 characters long and is judged by where the edit starts: 249 is the last
// location that yields an outline, 250 the first that yields none.
TEST(ZQMarkupHelper, OutlineTitleIsMadeOnlyForEditsInsideTheTitleWindow)
{
    installedSettings();
    ZQMarkupHelper helper;
    const plat::AttributedString plain(QString(300, QLatin1Char('x')));
    EXPECT_TRUE(helper.getOutlineTitle(plain, ZQEditorType::Rich, plat::Range(249, 0)));
    EXPECT_FALSE(helper.getOutlineTitle(plain, ZQEditorType::Rich, plat::Range(250, 3)));

    // The front matter takes 4 + 9 + 4 = 17 characters, and the window is counted from behind it:
    // 17 + 249 is still inside, 17 + 250 is not.
    const plat::AttributedString withFrontMatter(QStringLiteral("---\ntitle: T\n---\n") + QString(300, QLatin1Char('x')));
    EXPECT_TRUE(helper.getOutlineTitle(withFrontMatter, ZQEditorType::Markup, plat::Range(17 + 249, 0)));
    EXPECT_FALSE(helper.getOutlineTitle(withFrontMatter, ZQEditorType::Markup, plat::Range(17 + 250, 0)));

    // The 300 characters are cut to the 250 of the window, and without a title the text starts in
    // the body attribute.
    const auto outline = helper.getOutlineTitle(plain, ZQEditorType::Rich, plat::Range(0, 0));
    EXPECT_EQ(outline->string(), QString(250, QLatin1Char('x')));
    EXPECT_EQ(outline->attributesAtIndex(0), installedSettings()->outlineBodyAttribute());
    EXPECT_EQ(plain.string().size(), 300); // the argument is left alone
}

// One table drives both title methods. In the outline a title keeps its line break, while later
// line breaks become spaces. The canonical title drops punctuation and falls back to a fixed name
// when the content yields nothing usable.
TEST(ZQMarkupHelper, TitlesFromHeadingsFrontMatterAndFirstLines)
{
    installedSettings();
    ZQMarkupHelper helper;

    // The three leading line breaks must vanish, so the title starts at 0. In the tail, the break
    // before "line" becomes one space and its two indenting spaces stay, which makes the three
    // spaces expected below.
    plat::MutableAttributedString rich(plat::AttributedString(QStringLiteral("\n\n\n")));
    rich.append(plat::AttributedString(QStringLiteral("Title"), headingAttributes(1)));
    rich.append(plat::AttributedString(QStringLiteral("\nsecond\n  line")));

    // A title of {0, 0} says that no title run is expected, which is also what titleRun() returns
    // for an unmarked outline.
    struct Case {
        const char* name;
        plat::AttributedString content;
        ZQEditorType editorType;
        QString outline;
        plat::Range title;
        QString canonical;
    };
    // Title lengths are counted after the marker is removed: "# Hello, World!" leaves 13
    // characters. The front matter title reaches the outline but not the canonical title, which
    // takes the fallback there. The long plain line is cut after a whole word, at 34 characters.
    const Case cases[] = {
        {"rich heading after blank lines", rich, ZQEditorType::Rich, "Title\nsecond   line", {0, 5}, "Title"},
        {"markup heading",
         plat::AttributedString("# Hello, World!\nbody\ntext"),
         ZQEditorType::Markup,
         "Hello, World!\nbody text",
         {0, 13},
         "Hello World"},
        {"front matter title, heading left unmarked",
         plat::AttributedString("---\ntitle: Page T\n---\n# Head\nbody"),
         ZQEditorType::Markup,
         "Page T\nHead body",
         {0, 6},
         "Quorvel"},
        {"plain text",
         plat::AttributedString("The quick brown fox jumps over the lazy dog again"),
         ZQEditorType::Rich,
         "The quick brown fox jumps over the lazy dog again",
         {0, 0},
         "The quick brown fox jumps over the"},
        {"nothing but punctuation",
         plat::AttributedString("  !?,.\nrest"),
         ZQEditorType::Rich,
         "!?,. rest",
         {0, 0},
         "Quorvel"},
        {"empty", plat::AttributedString(), ZQEditorType::Markup, "", {0, 0}, "Quorvel"},
        {"characters beyond the basic plane",
         plat::AttributedString(QString::fromUtf8("\U0001F600 Smile!")),
         ZQEditorType::Rich,
         QString::fromUtf8("\U0001F600 Smile!"),
         {0, 0},
         QString::fromUtf8("\U0001F600 Smile")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Location 0 lies inside the title window, so an outline is due in every case, the empty
        // one included.
        const auto outline = helper.getOutlineTitle(c.content, c.editorType, plat::Range(0, 0));
        ASSERT_TRUE(outline);
        EXPECT_EQ(outline->string(), c.outline);
        EXPECT_EQ(titleRun(*outline), c.title);
        // Untitled cases are left out, and with them the empty outline, which has no index 0 to
        // read.
        if (c.title.length > 0) {
            EXPECT_EQ(outline->attributesAtIndex(0), installedSettings()->outlineTitleAttribute());
        }
        EXPECT_EQ(helper.getCanonicalTitle(c.content, c.editorType), c.canonical);
    }
}

TEST(ZQMarkupHelper, FontChecksAndFontsAppliedToRichContent)
{
    const auto settings = installedSettings();
    ZQMarkupHelper helper;
    const plat::FontPtr body = settings->defaultFont(ZQEditorType::Rich);
    const plat::FontPtr other = plat::Font::create(QStringLiteral("Other"), 9);
    const plat::FontPtr small = plat::Font::create(QStringLiteral("Other"), 5);
    // The attributes come in by value, so adding the font changes a copy and the caller's set
    // stays as it was.
    const auto with = [](const plat::FontPtr& font, plat::Attributes attributes = {}) {
        attributes.set(plat::FontAttribute, plat::Value(font));
        return attributes;
    };

    // The runs start at 0 (heading), 5 (footnote), 7 (indented code), 14 (body text), 19 (no font)
    // and 25 (fenced code), 30 characters in all. The indexes given to fontAt below rely on this
    // layout, so a changed text here shifts them.
    plat::MutableAttributedString content;
    content.append(plat::AttributedString(QStringLiteral("Head\n"), with(other, headingAttributes(2))));
    content.append(plat::AttributedString(QStringLiteral("fn"),
                                          with(small, {{ZQAttr::MacroFootnote, plat::Value(QStringLiteral("F"))}})));
    content.append(plat::AttributedString(QStringLiteral("indent\n"),
                                          with(other, {{ZQAttr::IndentBlock, plat::Value(QStringLiteral("I"))}})));
    content.append(plat::AttributedString(QStringLiteral("text "), with(body)));
    content.append(plat::AttributedString(QStringLiteral("plain\n")));
    content.append(plat::AttributedString(QStringLiteral("code\n"),
                                          with(body, {{ZQAttr::FilterCodeBlock, plat::Value(QStringLiteral("B"))}})));

    // The body run decides past headings, footnotes and code; fenced code
    // decides before indented code.
    EXPECT_TRUE(helper.isUsingFont(*body, content));
    EXPECT_FALSE(helper.isUsingFont(*other, content));
    EXPECT_TRUE(helper.isCodeBlockUsingFont(*body, content));
    EXPECT_FALSE(helper.isCodeBlockUsingFont(*other, content));
    // With no run to judge by, the answer is yes for whatever font is asked about.
    EXPECT_TRUE(helper.isUsingFont(*other, plat::AttributedString(QStringLiteral("no fonts"))));
    EXPECT_TRUE(helper.isCodeBlockUsingFont(*other, plat::AttributedString(QStringLiteral("no code"))));

    plat::MutableAttributedString applied(content);
    helper.applyFontToContent(applied, ZQEditorType::Rich);
    const auto fontAt = [&](qsizetype i) { return applied.attributeAtIndex(plat::FontAttribute, i).toObject<plat::Font>(); };
    // The heading was made with level 2, and sizes are stored from level 1 at index 0, hence [1].
    EXPECT_TRUE(fontAt(0)->isEqual(*Exs::toSize(*body, settings->headingFontSize(ZQEditorType::Rich)[1])));
    EXPECT_TRUE(fontAt(5)->isEqual(*settings->defaultSuperScribeFont(ZQEditorType::Rich)));
    EXPECT_TRUE(fontAt(7)->isEqual(*other));  // code keeps its font
    EXPECT_TRUE(fontAt(14)->isEqual(*body));
    EXPECT_FALSE(fontAt(19));                 // no font stays no font

    // The second pass touches just the two code runs, indented at 7 and fenced at the end; the
    // text at 14 keeps what the first pass gave it.
    helper.applyFontToCodeBlock(applied, ZQEditorType::Rich);
    EXPECT_TRUE(fontAt(7)->isEqual(*settings->defaultCodeBlockFont(ZQEditorType::Rich)));
    EXPECT_TRUE(fontAt(content.length() - 1)->isEqual(*settings->defaultCodeBlockFont(ZQEditorType::Rich)));
    EXPECT_TRUE(fontAt(14)->isEqual(*body));
}

// The code font pass rewrites only what differs, block by block in one edit
// each; what comes out must be what setting the font over every whole block
// makes, run for run.
TEST(ZQMarkupHelper, CodeFontPassEqualsSettingTheFontOverEveryBlock)
{
    const auto settings = installedSettings();
    ZQMarkupHelper helper;
    const plat::Value code(settings->defaultCodeBlockFont(ZQEditorType::Rich));
    const plat::Value body(settings->defaultFont(ZQEditorType::Rich));
    const plat::Value fence(plat::Font::create(QStringLiteral("Fence"), 14));
    const plat::Value fenced(QStringLiteral("B"));
    const plat::Value indented(QStringLiteral("I"));
    // Attribute names are passed as pointers to the shared name strings and are dereferenced when
    // the set is filled.
    const auto piece = [](const char* text, std::initializer_list<std::pair<const QString*, plat::Value>> entries) {
        plat::Attributes attributes;
        for (const auto& [name, value] : entries)
            attributes.set(*name, value);
        return plat::AttributedString(QString::fromLatin1(text), attributes);
    };
    const QString* font = &plat::FontAttribute;
    const QString* block = &ZQAttr::FilterCodeBlock;
    const QString* indent = &ZQAttr::IndentBlock;
    // An attribute the pass has no business with: it must survive, and it keeps "z" a run of its
    // own beside "x".
    const QString* colour = &plat::ForegroundColorAttribute;

    struct Case {
        const char* name;
        std::vector<plat::AttributedString> pieces;
    };
    // In the joining case "q" and "s" already have the code font and "r" does not. Once "r" is
    // rewritten, the three must form one run over 1 to 3, not three equal neighbours.
    const Case cases[] = {
        {"fences in another font around code in the code font, text after",
         {piece("```\n", {{font, fence}, {block, fenced}}), piece("int a;\n", {{font, code}, {block, fenced}}),
          piece("```\n", {{font, fence}, {block, fenced}}), piece("after\n", {{font, fence}})}},
        {"a run without a font and one dictionary met twice",
         {piece("x", {{font, body}, {indent, indented}}), piece("y", {{indent, indented}}),
          piece("x", {{font, body}, {indent, indented}}), piece("z", {{font, body}, {indent, indented}, {colour, plat::Value(1)}})}},
        {"indented code inside a fenced block, blocks side by side",
         {piece("a", {{font, fence}, {block, fenced}}), piece("b", {{font, body}, {block, fenced}, {indent, indented}}),
          piece("c", {{font, fence}, {block, plat::Value(QStringLiteral("other"))}}), piece("d", {{font, body}})}},
        {"rewritten runs joining the code-font runs beside them",
         {piece("p", {{font, body}}), piece("q", {{font, code}, {block, fenced}}), piece("r", {{font, fence}, {block, fenced}}),
          piece("s", {{font, code}, {block, fenced}})}},
        {"every block already in the code font", {piece("t", {{font, body}}), piece("u", {{font, code}, {block, fenced}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::MutableAttributedString content;
        for (const plat::AttributedString& p : c.pieces)
            content.append(p);
        plat::MutableAttributedString expected(content);
        for (const QString* name : {block, indent}) {
            std::vector<plat::Range> blocks;
            // The ranges are collected first and changed afterwards, because setting fonts during
            // the walk would alter the runs being walked. Null values are the stretches outside
            // blocks.
            expected.enumerateAttribute(*name, plat::Range(0, expected.length()), 0, [&](const plat::Value& v, plat::Range r, bool*) {
                if (!v.isNull())
                    blocks.push_back(r);
            });
            for (const plat::Range r : blocks)
                expected.addAttribute(plat::FontAttribute, code, r);
        }
        plat::MutableAttributedString applied(content);
        helper.applyFontToCodeBlock(applied, ZQEditorType::Rich);
        // Equal run for run: neighbours that became equal are joined as the reference joins them.
        EXPECT_EQ(plat::AttributedString(applied), plat::AttributedString(expected));
    }
}
