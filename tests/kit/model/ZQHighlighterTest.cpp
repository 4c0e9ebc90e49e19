/*
 * Checks the attribute dictionaries the highlighter builds for markup and rich text, and how it
 * writes them into text that already has attributes. Builder tests compare a result with the
 * settings' typing attributes plus the expected entries. Merge tests paint one copy of a page step
 * by step with the plain applyAttributes, paint another by a batched, memoised or shared route,
 * and require both to be equal. The suite shares one settings object, theme and highlighter, so
 * tests that change a size or colour put it back.
 */
#include "kit/model/ZQHighlighter.h"

#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQLinkRef.h"
#include "platform/foundation/Url.h"

#include "support/ScopedDefaults.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

namespace {

using plat::Attributes;
using plat::Value;

// Holds the objects that the tests share, with small helpers for wrapping colours and links as
// attribute values. They are made once for the suite, not per test, so a change to the settings or
// theme stays visible to later tests until it is undone.
class ZQHighlighterTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The order matters: the theme choice is stored before settings and theme are made, so
        // anything they read from the defaults on creation already sees "dark". The highlighter
        // comes last because it takes both.
        defaults = new ScopedDefaults;
        (*defaults)->setObject(Value("dark"), "themeID");
        settings = ZSSettings::create();
        theme = ZSTextTheme::sharedTheme();
        factory = new ZQHighlighter(settings, theme);
    }
    static void TearDownTestSuite()
    {
        // Released in reverse order of creation, so the scoped defaults are still in place while
        // the highlighter goes away.
        delete factory;
        delete defaults;
    }

    // The builder's dictionary is the base plus exactly these entries.
    static void expectBasePlus(const Attributes& actual, Attributes base, const Attributes& added)
    {
        // The base is a by-value parameter, so adding to it leaves the caller's dictionary as it
        // was for the next check. Whole dictionaries are compared, so an unexpected extra entry
        // fails just as a missing one does.
        base.add(added);
        EXPECT_EQ(actual, base);
    }
    static Value colour(const plat::ColorPtr& c) { return Value(c); }
    static Value url(const QString& s) { return Value(plat::Url::fromString(s)); }

    static inline ScopedDefaults* defaults = nullptr;
    static inline ZSSettingsPtr settings;
    static inline ZSTextThemePtr theme;
    static inline ZQHighlighter* factory = nullptr;
};

// Compares each markup builder with the markup typing attributes or, for code bodies, the code
// block ones, plus the entries it should add. Where a builder puts a fresh object or uuid in its
// result, the test takes that object back out or checks only its form, since no expected value
// could be written down beforehand.
TEST_F(ZQHighlighterTest, MarkupBuildersAddTheirColoursAndMarks)
{
    const Attributes base = settings->defaultTypingAttribute(ZQEditorType::Markup);
    const Attributes code = settings->defaultCodeBlockTypingAttribute(ZQEditorType::Markup);
    const auto list = ZQListStyle::initWithMarkerFormat("{disc}", 1);
    const auto paired = ZQPairedAttribute::initWithMarker("```");
    // Without a real colour the comparisons below could match on two missing values and prove
    // nothing.
    ASSERT_TRUE(theme->mkListColor());

    expectBasePlus(factory->listMarkdown(list), base, {{plat::ForegroundColorAttribute, colour(theme->mkListColor())},
                                                      {ZQAttr::FilterList, Value(list)}});
    expectBasePlus(factory->dividerMarkdown(), base, {{plat::ForegroundColorAttribute, colour(theme->mkDividerColor())}});
    expectBasePlus(factory->linkRefLabelMarkdown(), base,
                   {{plat::ForegroundColorAttribute, colour(theme->mkLinkRefLabelColor())}});
    // The style object is read back from the result and reused on the expected side. A second call
    // would bring a different style, and the two dictionaries would not be equal.
    const Attributes heading = factory->headingMarkdown(2, 1);
    const auto headingStyle = heading.value(ZQAttr::FilterHeading).toObject<ZQHeadingStyle>();
    ASSERT_TRUE(headingStyle);
    expectBasePlus(heading, base,
                   {{plat::ForegroundColorAttribute, colour(theme->mkHeadingColor())},
                    {ZQAttr::FilterHeading, Value(headingStyle)}});
    EXPECT_EQ(headingStyle->level(), 2u);
    EXPECT_EQ(headingStyle->headingType(), 1u);
    // Each heading's style is its own: its UUID, drawn when asked for, is no other heading's.
    const auto otherStyle = factory->headingMarkdown(2, 1).value(ZQAttr::FilterHeading).toObject<ZQHeadingStyle>();
    EXPECT_FALSE(headingStyle->isEqual(*otherStyle));
    EXPECT_FALSE(headingStyle->uuid().isEmpty());
    EXPECT_NE(headingStyle->uuid(), otherStyle->uuid());
    // Asking twice must give the same uuid: it is drawn on demand but then kept, so that a heading
    // can be recognised by it later.
    EXPECT_EQ(headingStyle->uuid(), headingStyle->uuid());
    // The link is the uuid behind a fixed prefix, so "U" gives "#IMGU".
    expectBasePlus(factory->imageMarkdown("U"), base,
                   {{plat::ForegroundColorAttribute, colour(theme->mkImageColor())},
                    {plat::UnderlineAttribute, qint64(1)},
                    {plat::LinkAttribute, url("#IMGU")},
                    {ZQAttr::MacroImage, Value(ZQImageStyle::initWithUuid("U"))}});
    expectBasePlus(factory->indentCodeblockMarkdown(Value("v")), code, {{ZQAttr::IndentBlock, Value("v")}});
    // The first argument names the part of the block. "B" is built on the code block attributes,
    // while "S" is built on the ordinary markup ones and also takes the tag colour and the pair. A
    // null pair adds no entry.
    expectBasePlus(factory->codeblockMarkdown("B", nullptr, "k"), code,
                   {{ZQAttr::FilterCodeBlock, Value("B")}, {ZQAttr::Raw, Value("k")}});
    expectBasePlus(factory->codeblockMarkdown("S", paired, "k"), base,
                   {{ZQAttr::FilterCodeBlock, Value("S")}, {ZQAttr::Raw, Value("k")},
                    {ZQAttr::Paired, Value(paired)},
                    {plat::ForegroundColorAttribute, colour(theme->mkCodeBlockTagColor())}});
    // Kind 24 takes the cross marker colour and carries its pair.
    expectBasePlus(factory->baseMarkdown(24, paired), base,
                   {{plat::ForegroundColorAttribute, colour(theme->mkCrossMarkerColor())}, {ZQAttr::Paired, Value(paired)}});
    // An unknown kind such as 99 still gets the plain text colour from the marker builder, and a
    // null pair leaves no Paired entry. The body builder adds nothing at all for it.
    expectBasePlus(factory->baseMarkdown(99, nullptr), base, {{plat::ForegroundColorAttribute, colour(theme->mkTextColor())}});
    EXPECT_EQ(factory->baseBodyMarkdown(99), base);
    const Attributes strong = factory->baseBodyMarkdown(22);
    EXPECT_TRUE(strong.value(plat::FontAttribute).toObject<plat::Font>()->isBold());
    EXPECT_EQ(strong.value(plat::ForegroundColorAttribute), colour(theme->mkBoldColor()));
    // A uuid written with hyphens and without braces has 32 digits and 4 hyphens, so 36
    // characters. The value differs from call to call, which leaves the length as the thing to
    // check.
    EXPECT_EQ(factory->baseBodyMarkdown(27).value(ZQAttr::MacroTag).toString().size(), 36);
    EXPECT_EQ(factory->quoteMarkdown().value(ZQAttr::FilterQuote).toString().size(), 36);
}

// While a conversion pins the settings, the heading dictionaries it asks
// for again and again are those made without the pin, each level and type
// its own; a change of the settings between two conversions shows in the
// second one's, not the first one's kept.
TEST_F(ZQHighlighterTest, HeadingDictionariesOfAPinFollowTheSettings)
{
    // Kept for the end of the test, because the sizes are changed on the settings object that the
    // whole suite shares.
    const double richSize = settings->editorRichFontSize();
    const double markupSize = settings->editorMarkdownFontSize();
    // Levels and types side by side, and ones past the kept slots.
    const std::vector<std::pair<quint64, quint64>> headings = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {6, 1},
                                                               {8, 0}, {8, 1}, {9, 0}, {3, 2}};
    // A markup heading's dictionary but for its own style.
    const auto markupShared = [](quint64 level, quint64 type) {
        // Each call puts a style of its own into the dictionary, so two results for the same level
        // and type would differ there. With that entry removed, the rest can be compared directly.
        Attributes a = factory->headingMarkdown(level, type);
        a.remove(ZQAttr::FilterHeading);
        return a;
    };
    // The highlighter lives on from one round to the next. With 4 points added in the second, a
    // dictionary left over from the first round's pin would have the wrong font size and fail.
    for (const double grown : {0.0, 4.0}) {
        SCOPED_TRACE(grown);
        settings->setEditorRichFontSize(richSize + grown);
        settings->setEditorMarkdownFontSize(markupSize + grown);
        std::vector<Attributes> rich;
        std::vector<Attributes> markup;
        // The expected dictionaries are built after the size change but before the pin, so they
        // come from the settings as they now stand.
        for (const auto& [level, type] : headings) {
            rich.push_back(factory->headingRichShared(level, type));
            markup.push_back(markupShared(level, type));
        }
        // The pin lasts to the end of this round's block, so it is gone before the next round
        // changes the font sizes.
        const ZSSettings::PinnedTyping pin(*settings);
        // The second pass asks again for what the first has already built. It would catch a kept
        // entry that was stored under the wrong level or type, for instance level 1 type 1
        // answered with level 2 type 0.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < headings.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "level " << headings[i].first << " type " << headings[i].second);
                EXPECT_EQ(factory->headingRichShared(headings[i].first, headings[i].second), rich[i]);
                EXPECT_EQ(markupShared(headings[i].first, headings[i].second), markup[i]);
            }
        }
    }
    settings->setEditorRichFontSize(richSize);
    settings->setEditorMarkdownFontSize(markupSize);
}

// Runs the same task states through the markup and rich builders. An empty or blank state counts
// as open and "-" as ongoing; the others tried, even an unfamiliar "?", are coloured as completed.
TEST_F(ZQHighlighterTest, TaskStatesColourAlikeInBothEditors)
{
    const auto list = ZQListStyle::initWithMarkerFormat("{task}", 1);
    const std::pair<QString, std::pair<plat::ColorPtr, plat::ColorPtr>> cases[] = {
        {"", {theme->mkTaskColor(), theme->richTaskColor()}},
        {" ", {theme->mkTaskColor(), theme->richTaskColor()}},
        {"-", {theme->mkTaskOngoingColor(), theme->richTaskOngoingColor()}},
        {"x", {theme->mkTaskCompletedColor(), theme->richTaskCompletedColor()}},
        {"X", {theme->mkTaskCompletedColor(), theme->richTaskCompletedColor()}},
        {"?", {theme->mkTaskCompletedColor(), theme->richTaskCompletedColor()}},
    };
    for (const auto& [state, colours] : cases) {
        // Names the state in a failure message, since the checks are the same lines for each case.
        SCOPED_TRACE(state.toStdString());
        const Attributes markup = factory->taskMarkdown(list, state);
        EXPECT_EQ(markup.value(plat::ForegroundColorAttribute), colour(colours.first));
        EXPECT_EQ(markup.value(plat::LinkAttribute), url("#TASK"));
        const Attributes rich = factory->taskRich(list, state);
        EXPECT_EQ(rich.value(plat::ForegroundColorAttribute), colour(colours.second));
        // The rich editor marks the task with a text block whose border has the state's colour and
        // which has no background. Markup gets its state from the text colour alone here.
        const auto box = rich.value(ZQAttr::TextBlock).toObject<ZQTextBlockStyle>();
        EXPECT_EQ(box->name(), ZQAttr::FilterTask);
        EXPECT_FALSE(box->bkColor());
        EXPECT_TRUE(box->borderColor()->isEqual(*colours.second));
        EXPECT_EQ(rich.value(ZQAttr::Readonly), Value(ZQAttr::FilterTask));
        EXPECT_EQ(rich.value(ZQAttr::FilterTask), Value(list));
    }
}

// Checks the rich builders, which attach style objects and read-only marks as well as colours.
// Entries made with a known uuid are compared whole, while generated uuids are checked for
// agreement between the entries that must share them.
TEST_F(ZQHighlighterTest, RichBuildersCarryStyleObjectsAndMarks)
{
    const Attributes base = settings->defaultTypingAttribute(ZQEditorType::Rich);
    const Attributes code = settings->defaultCodeBlockTypingAttribute(ZQEditorType::Rich);

    // The expected text block is given only the uuid, with an empty name and no colours, and still
    // equals the built one. Equality therefore says nothing about the name or colours, and these
    // are checked one by one below.
    expectBasePlus(factory->linkRich("L"), base,
                   {{ZQAttr::FilterLink, Value(ZQLinkStyle::initWithUuid("L"))},
                    {ZQAttr::TextBlock, Value(ZQTextBlockStyle::initWithUuid("L", "", nullptr, nullptr))},
                    {plat::ForegroundColorAttribute, colour(theme->richLinkColor())},
                    {plat::LinkAttribute, url("#LINKL")}});
    const auto linkBox = factory->linkRich("L").value(ZQAttr::TextBlock).toObject<ZQTextBlockStyle>();
    EXPECT_EQ(linkBox->name(), ZQAttr::FilterLink);
    EXPECT_TRUE(linkBox->bkColor()->isEqual(*theme->richLinkBackgroundColor()));
    EXPECT_TRUE(linkBox->borderColor()->isEqual(*theme->richLinkBorderColor()));

    // With the last argument false the result has no text block, which the whole-dictionary
    // comparison proves. With true, as in the next check, it has one named after the image
    // attribute.
    expectBasePlus(factory->imageRich("I", "http://x/y.png", false), base,
                   {{ZQAttr::MacroImage, Value(ZQImageStyle::initWithUuid("I"))},
                    {plat::LinkAttribute, url("http://x/y.png")},
                    {ZQAttr::Readonly, Value(ZQAttr::MacroImage)}});
    EXPECT_EQ(factory->imageRich("I", "u", true).value(ZQAttr::TextBlock).toObject<ZQTextBlockStyle>()->name(),
              ZQAttr::MacroImage);

    // The superscript is the float 1.2 widened to double, about 1.2000000477. A plain double 1.2
    // is a different number, so writing it here would make the exact comparison fail.
    Attributes footnoteAdds{{ZQAttr::MacroFootnote, Value(ZQFootnoteStyle::initWithUuid("F", 2))},
                            {plat::LinkAttribute, url("#FNF")},
                            {plat::ForegroundColorAttribute, colour(theme->richFootnoteColor())},
                            {plat::SuperscriptAttribute, double(1.2f)},
                            {plat::FontAttribute, Value(settings->defaultSuperScribeFont(ZQEditorType::Rich))},
                            {ZQAttr::Readonly, Value("F")}};
    expectBasePlus(factory->footnodeRich("F", 2), base, footnoteAdds);
    EXPECT_EQ(factory->footnodeRich("F", 2).value(ZQAttr::MacroFootnote).toObject<ZQFootnoteStyle>()->fnIndex(), 2);

    // Start and end fences are read-only, the info string is not; the body has the code font.
    expectBasePlus(factory->codeblockRich("B", "k"), code, {{ZQAttr::FilterCodeBlock, Value("B")}, {ZQAttr::Raw, Value("k")}});
    // The three parts take the ordinary typing font, unlike the body "B" above. "S" and "E" must
    // carry the read-only entry and "T" must not, so the comparison on the right is true for "S"
    // and "E" and false for "T".
    for (const char* part : {"S", "T", "E"}) {
        const Attributes fence = factory->codeblockRich(part, "k");
        EXPECT_EQ(fence.value(plat::ForegroundColorAttribute), colour(theme->richCodeBlockTagColor()));
        EXPECT_EQ(fence.contains(ZQAttr::Readonly), QString(part) != "T") << part;
        EXPECT_EQ(fence.value(plat::FontAttribute), base.value(plat::FontAttribute));
    }

    const Attributes indent = factory->indentCodeblockRich();
    // One generated value is stored under both names, so the test can only ask that the two agree.
    EXPECT_EQ(indent.value(ZQAttr::IndentBlock), indent.value(ZQAttr::Raw));
    EXPECT_EQ(indent.value(plat::FontAttribute), code.value(plat::FontAttribute));
    // This rich builder starts from the markup typing attributes, not the rich ones, so the base
    // expected here differs from that of its neighbours.
    expectBasePlus(factory->entityRich("&amp;"), settings->defaultTypingAttribute(ZQEditorType::Markup),
                   {{plat::ForegroundColorAttribute, colour(theme->richEntityColor())}, {ZQAttr::Entity, Value("&amp;")}});
    expectBasePlus(factory->escapeRich(), base,
                   {{ZQAttr::Escaped, Value("ESC")}, {plat::ForegroundColorAttribute, colour(theme->richEscapeColor())}});
    expectBasePlus(factory->dividerRich(), base, {{ZQAttr::FilterDivider, Value("Divider")}});
    EXPECT_EQ(factory->quoteRich().value(ZQAttr::Readonly), Value(ZQAttr::FilterQuote));
    EXPECT_EQ(factory->baseRich(99), base);

    // One uuid ties the tag together: the macro entry, the raw entry and the text block must all
    // carry the same one, or the parts could not be matched to each other.
    const Attributes tag = factory->baseRich(27);
    const QString tagUuid = tag.value(ZQAttr::MacroTag).toString();
    EXPECT_EQ(tag.value(ZQAttr::Raw).toString(), tagUuid);
    EXPECT_EQ(tag.value(ZQAttr::TextBlock).toObject<ZQTextBlockStyle>()->uuid(), tagUuid);
    EXPECT_EQ(tag.value(plat::ForegroundColorAttribute), colour(theme->richTagColor()));

    const Attributes heading = factory->headingRich(3, "H", 0);
    // The result has four entries, and the three that come from settings and theme are checked
    // below. The count catches one being added or lost without notice.
    EXPECT_EQ(heading.size(), 4u);
    // Levels count from 1 and the size list from 0, so level 3 reads entry 2.
    EXPECT_EQ(heading.value(plat::FontAttribute).toObject<plat::Font>()->pointSize(),
              settings->headingFontSize(ZQEditorType::Rich)[2]);
    EXPECT_EQ(heading.value(plat::ForegroundColorAttribute), colour(theme->richHeadingColor()));
    EXPECT_EQ(heading.value(plat::ParagraphStyleAttribute), Value(settings->defaultParagraphStyle(ZQEditorType::Rich)));
}

// Pins down the tab stops of list, task and indent-tab paragraphs. The positions are exact because
// marker, text and further tabs line up by them, and tabStopsVerify judges a paragraph by its
// stops.
TEST_F(ZQHighlighterTest, ListTabStops)
{
    // Reads the stop positions out of the paragraph style in their stored order, which the index
    // checks below rely on.
    auto locations = [](const Attributes& a) {
        std::vector<double> out;
        for (const auto& tab : a.value(plat::ParagraphStyleAttribute).toObject<plat::ParagraphStyle>()->tabStops())
            out.push_back(tab->location());
        return out;
    };
    auto twoLevels = ZQListStyle::initWithMarkerFormat("{decimal}.", 1);
    twoLevels->increaseLevel();
    const std::vector<double> list = locations(factory->listRich(twoLevels));
    ASSERT_EQ(list.size(), 14u);
    // For two levels the first stop is 47 and the second 80, which is also the head indent, so
    // wrapped lines start there too. From 116 on, the values fit steps of 36: index 13 is 11 steps
    // after index 2, and 116 + 11 * 36 = 512.
    EXPECT_EQ(list[0], 47);
    EXPECT_EQ(list[1], 80);
    EXPECT_EQ(list[2], 116);
    EXPECT_EQ(list[13], 512);
    EXPECT_EQ(factory->listRich(twoLevels).value(plat::ParagraphStyleAttribute).toObject<plat::ParagraphStyle>()->headIndent(), 80);

    auto oneLevel = ZQListStyle::initWithMarkerFormat("{task}", 1);
    const std::vector<double> task = locations(factory->taskRich(oneLevel, " "));
    ASSERT_EQ(task.size(), 14u);
    // The positions checked for this one-level task are each 45 less than those of the two-level
    // list: 47 - 2, 80 - 35, 116 - 71 and 512 - 467 all give 45.
    EXPECT_EQ(task[0], 2);
    EXPECT_EQ(task[1], 35);
    EXPECT_EQ(task[2], 71);
    EXPECT_EQ(task[13], 467);

    const Attributes tab = factory->listIndentTabRich(twoLevels, false);
    const std::vector<double> tabStops = locations(tab);
    // One stop fewer than the list has, starting at 80: an indent tab has no marker, so the stop
    // at 47 is left out.
    ASSERT_EQ(tabStops.size(), 13u);
    EXPECT_EQ(tabStops[0], 80);
    // The list style is stored under a name of its own, so that the paragraph counts as indented
    // within a list without looking like a list marker.
    EXPECT_EQ(tab.value(ZQAttr::InListIndent), Value(twoLevels));
    EXPECT_FALSE(tab.contains(ZQAttr::FilterList));

    const auto style = tab.value(plat::ParagraphStyleAttribute).toObject<plat::ParagraphStyle>();
    // The same 13 stops pass with the fourth argument true and fail with it false, so the caller
    // must say whether an indent tab or a marker paragraph is meant. A fresh paragraph style fails
    // as well.
    EXPECT_TRUE(factory->tabStopsVerify(*style, 2, 0, true, false));
    EXPECT_FALSE(factory->tabStopsVerify(*style, 2, 0, false, false));
    EXPECT_FALSE(factory->tabStopsVerify(*plat::ParagraphStyle::create(), 1, 0, false, false));
}

// Merges dictionaries into text whose runs have different fonts. In "ab cd ef" the first word is
// plain, the second (3 to 4) italic and the third (6 to 7) bold, so each merge shows what it does
// to all three.
TEST_F(ZQHighlighterTest, MergingAdjustsFontsAndKeepsHeadingColour)
{
    const auto menlo = plat::Font::create("Menlo", 14);
    const auto red = plat::Color::rgba(1, 0, 0);
    plat::MutableAttributedString text(QStringLiteral("ab cd ef"), Attributes{{plat::FontAttribute, Value(menlo)},
                                                                             {plat::ForegroundColorAttribute, Value(red)}});
    text.addAttribute(plat::FontAttribute, Value(menlo->withItalic(true)), plat::Range(3, 2));
    text.addAttribute(plat::FontAttribute, Value(menlo->withBold(true)), plat::Range(6, 2));

    // A bold dictionary: italic text becomes bold italic, bold text stays bold, the size stays.
    factory->applyAttributes(factory->baseRich(22), text, plat::Range(0, 8));
    // Captures the text by reference and reads it afresh on each call, so the same helper serves
    // after each of the merges below.
    auto fontAt = [&](qsizetype i) { return text.attributeAtIndex(plat::FontAttribute, i).toObject<plat::Font>(); };
    EXPECT_TRUE(fontAt(0)->isBold());
    EXPECT_TRUE(fontAt(3)->isBold() && fontAt(3)->isItalic());
    EXPECT_EQ(fontAt(0)->pointSize(), 14);
    EXPECT_EQ(text.attributeAtIndex(plat::ForegroundColorAttribute, 0), colour(theme->richBoldColor()));

    // A plain dictionary never takes bold away.
    factory->applyAttributes(factory->baseRich(26), text, plat::Range(6, 2));
    EXPECT_TRUE(fontAt(6)->isBold());
    EXPECT_EQ(text.attributeAtIndex(plat::UnderlineAttribute, 6), Value(qint64(1)));

    // Inside a heading the colour stays but fonts are resized.
    text.addAttribute(ZQAttr::FilterHeading, Value(ZQHeadingStyle::initWithUuid("H", 1)), plat::Range(0, 8));
    // The bold merge above has recoloured the text, so red is set again. It differs from the
    // heading colour about to be merged, which lets the check tell a kept colour from a replaced
    // one.
    text.addAttribute(plat::ForegroundColorAttribute, Value(red), plat::Range(0, 8));
    factory->applyAttributes(factory->headingRich(1, "H2", 0), text, plat::Range(0, 8));
    EXPECT_EQ(text.attributeAtIndex(plat::ForegroundColorAttribute, 0), Value(red));
    EXPECT_EQ(fontAt(0)->pointSize(), settings->headingFontSize(ZQEditorType::Rich)[0]);
    // Position 3 was italic from the start and has been through the bold merge too; taking the
    // heading's size must not cost it its slant.
    EXPECT_TRUE(fontAt(3)->isItalic());
}

// A paint naming every name of a run, with its very font, makes the run the
// paint's own dictionary; any other paint is merged into a copy of the run,
// ending as writing it over the run does.
TEST_F(ZQHighlighterTest, MergingARunSharesAPaintOnlyWhereItCoversTheRun)
{
    // One font object is used for run and paint, so in the cases meant to match the font is the
    // very same, not merely one like it.
    const auto menlo = plat::Font::create("Menlo", 14);
    const auto red = plat::Color::rgba(1, 0, 0);
    const auto blue = plat::Color::rgba(0, 0, 1);
    const Value paired(ZQPairedAttribute::initWithMarker("*"));
    // The attributes a stretch already has, the dictionary painted over it, and whether the merge
    // may hand back the paint's own table. In the last three cases the fonts differ or are missing
    // on one side, so the result has to be worked out from both.
    struct Case {
        const char* name;
        Attributes run;
        Attributes paint;
        bool shared;
    };
    const std::vector<Case> cases = {
        {"every name and the same font", {{plat::FontAttribute, Value(menlo)}, {plat::ForegroundColorAttribute, Value(red)}},
         {{plat::FontAttribute, Value(menlo)}, {plat::ForegroundColorAttribute, Value(blue)}, {ZQAttr::Paired, paired}},
         true},
        {"no font on either side", {{plat::ForegroundColorAttribute, Value(red)}},
         {{plat::ForegroundColorAttribute, Value(blue)}, {ZQAttr::Paired, paired}}, true},
        {"a name the paint lacks",
         {{plat::FontAttribute, Value(menlo)}, {plat::ForegroundColorAttribute, Value(red)}, {ZQAttr::Raw, Value("R")}},
         {{plat::FontAttribute, Value(menlo)}, {plat::ForegroundColorAttribute, Value(blue)}, {ZQAttr::Paired, paired}},
         false},
        {"another font", {{plat::FontAttribute, Value(menlo->withItalic(true))}, {plat::ForegroundColorAttribute, Value(red)}},
         {{plat::FontAttribute, Value(menlo)}, {plat::ForegroundColorAttribute, Value(blue)}}, false},
        {"a font the run lacks", {{plat::ForegroundColorAttribute, Value(red)}},
         {{plat::FontAttribute, Value(menlo)}, {plat::ForegroundColorAttribute, Value(blue)}}, false},
        {"a font the paint lacks", {{plat::FontAttribute, Value(menlo)}, {plat::ForegroundColorAttribute, Value(red)}},
         {{plat::ForegroundColorAttribute, Value(blue)}, {ZQAttr::Paired, paired}}, false},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        plat::MutableAttributedString written(QStringLiteral("ab"), one.run);
        // The expected result comes from painting a real two-character string with the run's
        // attributes, so mergedRun is held to what applyAttributes does.
        factory->applyAttributes(one.paint, written, plat::Range(0, 2));
        const Attributes merged = factory->mergedRun(one.run, one.paint, false);
        EXPECT_EQ(merged, written.attributesAtIndex(0, nullptr));
        // Compares which table is used, not what it contains. Equal contents were checked just
        // above, so this line alone notices needless copying, or a shared table where a copy was
        // needed.
        EXPECT_EQ(merged.tableIdentity() == one.paint.tableIdentity(), one.shared);
    }
}

// Written together, paints end as written one after the other: the last one
// over a position wins, fonts gain every bold and italic, a heading keeps its
// colour.
TEST_F(ZQHighlighterTest, PaintsWrittenTogetherEndAsWrittenInTurn)
{
    using Paints = ZQHighlighter::Paints;
    // Builds a marker paint with its kind's colour and a new pair. The pair's text is "**" for any
    // kind, which is enough here, as both routes are given the same paint.
    const auto marker = [&](int type, qsizetype at, qsizetype length) {
        return ZQHighlighter::Paint{factory->baseMarkdown(type, ZQPairedAttribute::initWithMarker("**")),
                                    plat::Range(at, length)};
    };
    const auto body = [&](int type, qsizetype at, qsizetype length) {
        return ZQHighlighter::Paint{factory->baseBodyMarkdown(type), plat::Range(at, length)};
    };
    const Attributes base = settings->defaultTypingAttribute(ZQEditorType::Markup);
    const plat::FontPtr font = base.value(plat::FontAttribute).toObject<plat::Font>();
    // The cases derive bold and italic fonts from this one, so the test stops here if the typing
    // attributes have none.
    ASSERT_TRUE(font);
    // The typing attributes in another font: the same name strings as theirs.
    const auto inFont = [&](plat::FontPtr other, qsizetype at, qsizetype length) {
        // Works on a copy, so that the base used for the page and the other cases keeps its font.
        Attributes a = base;
        a.set(plat::FontAttribute, Value(std::move(other)));
        return ZQHighlighter::Paint{a, plat::Range(at, length)};
    };
    const auto onlyFont = [&](plat::FontPtr other, qsizetype at, qsizetype length) {
        return ZQHighlighter::Paint{Attributes{{plat::FontAttribute, Value(std::move(other))}}, plat::Range(at, length)};
    };
    using H = ZQHighlighter;
    // Ranges are positions in the 25-character page built below and need not fall on its
    // asterisks, since only the merging is tested. The order in each list is the order of writing.
    // An empty range, such as the last paint of the first case, must change nothing.
    const std::vector<std::pair<const char*, Paints>> cases = {
        // Innermost first, as the paragraph scan pairs them: each body covers
        // the markers of the span inside it.
        {"nested strong",
         {body(H::Strong, 6, 2), marker(H::Strong, 4, 2), marker(H::Strong, 8, 2), body(H::Strong, 2, 10),
          marker(H::Strong, 0, 2), marker(H::Strong, 12, 2), body(H::Strong, 14, 0)}},
        {"strong and emphasis crossing a heading",
         {body(H::Emphasis, 1, 12), body(H::Strong, 5, 14), marker(H::Emphasis, 0, 1), marker(H::Strong, 19, 2),
          body(H::StrikeThrough, 3, 4), marker(H::Emphasis, 4, 1), body(H::Emphasis, 18, 6)}},
        // Markers opened in the heading leave its colour: their kind without
        // it, while the strong body opened before the heading still colours.
        {"markers opening in a heading under an older body",
         {body(H::Strong, 10, 12), marker(H::Emphasis, 16, 1), body(H::Emphasis, 17, 3), marker(H::Emphasis, 20, 1),
          marker(H::Strong, 8, 2), body(H::StrikeThrough, 14, 8)}},
        // More than a few open at once, then fewer, then more again.
        {"nested deeper than a few, closing and opening again",
         {body(H::Strong, 0, 24), body(H::Emphasis, 1, 22), body(H::StrikeThrough, 2, 20), body(H::Strong, 3, 4),
          body(H::Emphasis, 4, 1), marker(H::Strong, 5, 2), body(H::Emphasis, 8, 10), marker(H::Emphasis, 9, 1),
          body(H::Strong, 10, 6), marker(H::Strong, 12, 2), body(H::StrikeThrough, 16, 6), marker(H::Emphasis, 17, 1)}},
        // Bodies opening together, the inner made first, and closing markers
        // opening where a body ends.
        {"bodies opening together, inner first",
         {body(H::Emphasis, 2, 3), body(H::Strong, 2, 8), body(H::StrikeThrough, 2, 12), marker(H::Emphasis, 5, 1),
          marker(H::Strong, 10, 2), body(H::Emphasis, 14, 2), marker(H::Strong, 16, 2)}},
        // Each opening with the last but ending later, more of them than are
        // passed in place; then ends crossing, then nested again.
        {"many opening together, each ending later",
         {body(H::Emphasis, 0, 2), body(H::Strong, 0, 3), body(H::StrikeThrough, 0, 4), body(H::Emphasis, 0, 5),
          body(H::Strong, 0, 6), body(H::StrikeThrough, 0, 9), marker(H::Emphasis, 7, 1), body(H::Strong, 10, 4),
          body(H::Emphasis, 12, 6), body(H::Strong, 19, 6), body(H::Emphasis, 20, 3), marker(H::Strong, 21, 1)}},
        {"a resizing paint among them",
         {body(H::Strong, 2, 10), H::Paint{factory->headingMarkdown(2, 1), plat::Range(0, 6)},
          body(H::Emphasis, 4, 12), marker(H::Strong, 0, 2)}},
        // Written as one stretch with the plain text between them left as it was.
        {"short spans apart",
         {body(H::Emphasis, 1, 1), marker(H::Emphasis, 0, 1), marker(H::Emphasis, 2, 1), body(H::CodeSpan, 7, 2),
          marker(H::CodeSpan, 6, 1), marker(H::CodeSpan, 9, 1), body(H::Strong, 20, 2)}},
        {"one dictionary over ranges apart, as escapes",
         {H::Paint{factory->escapeMarkdown(), plat::Range(0, 2)}, H::Paint{factory->escapeMarkdown(), plat::Range(4, 2)},
          H::Paint{factory->escapeMarkdown(), plat::Range(16, 2)}}},
        // A paint of a font alone keeps the run's other names.
        {"fonts alone", {onlyFont(font->withBold(true), 2, 3), onlyFont(font->withItalic(true), 10, 2)}},
        // Each adds its own font's bold or italic, though all read alike.
        {"dictionaries of one kind in different fonts",
         {inFont(font->withBold(true), 0, 6), inFont(font->withItalic(true), 3, 8), inFont(font, 9, 4),
          inFont(font->withItalic(true), 14, 3)}},
    };
    plat::MutableAttributedString page(QStringLiteral("**a **b** c** _d_ ~~e~~ f"), base);
    // Gives the page runs of its own to merge with: italic from 3 to 8, bold from 10 to 12, and a
    // heading from 15 to its end at 24. Paints that cross these borders must be split there, as
    // each part merges differently.
    page.addAttribute(plat::FontAttribute, Value(font->withItalic(true)), plat::Range(3, 6));
    page.addAttribute(plat::FontAttribute, Value(font->withBold(true)), plat::Range(10, 3));
    page.addAttribute(ZQAttr::FilterHeading, Value(ZQHeadingStyle::initWithUuid("H", 1)), plat::Range(15, 10));
    for (const auto& [name, paints] : cases) {
        SCOPED_TRACE(name);
        // Both routes start from their own copy of the same page, so no case sees the paint of an
        // earlier one.
        plat::MutableAttributedString inTurn(page);
        for (const ZQHighlighter::Paint& paint : paints)
            factory->applyAttributes(paint.attributes, inTurn, paint.range);
        plat::MutableAttributedString together(page);
        // Takes the whole list at once and must treat list order as writing order, so where two
        // paints overlap the later one wins, wherever they begin.
        factory->applyAttributesInOrder(paints, together);
        EXPECT_EQ(together, inTurn);
    }
}

// Markers handed over with their pair beside their kind's shared dictionary
// end as markers whose own dictionary holds the pair: alone, side by side,
// under a body, in a heading, and paired over a dictionary with no stand-in.
TEST_F(ZQHighlighterTest, MarkersWithTheirPairBesideEndAsWithThePairInTheirDictionary)
{
    // One paint of a case, described so that it can be built in two ways: with the pair inside the
    // dictionary, or with the pair handed over beside it.
    struct Marker {
        int type = 0; // 0: a body, not a marker
        qsizetype at = 0;
        qsizetype length = 0;
    };
    using H = ZQHighlighter;
    const std::vector<std::pair<const char*, std::vector<Marker>>> cases = {
        {"one marker alone", {{H::Emphasis, 0, 1}}},
        {"a span's markers side by side with its body", {{0, 1, 3}, {H::Emphasis, 0, 1}, {H::Emphasis, 4, 1}}},
        {"markers under a strong body",
         {{0, 6, 2}, {H::Strong, 4, 2}, {H::Strong, 8, 2}, {0, 2, 10}, {H::Strong, 0, 2}, {H::Strong, 12, 2}}},
        {"markers of two kinds crossing a heading",
         {{0, 17, 3}, {H::Emphasis, 16, 1}, {H::Strong, 20, 2}, {0, 12, 10}, {H::Emphasis, 11, 1}}},
    };
    Attributes base = settings->defaultTypingAttribute(ZQEditorType::Markup);
    plat::MutableAttributedString page(QStringLiteral("**a **b** c** _d_ ~~e~~ f"), base);
    page.addAttribute(ZQAttr::FilterHeading, Value(ZQHeadingStyle::initWithUuid("H", 1)), plat::Range(15, 10));
    // Makes as many asterisks as the marker is long, so a length of 2 gives "**".
    const auto pairFor = [](const Marker& marker) {
        return ZQPairedAttribute::initWithMarker(QString(marker.length, QLatin1Char('*')));
    };
    for (const auto& [name, markers] : cases) {
        SCOPED_TRACE(name);
        plat::MutableAttributedString inDictionary(page);
        H::Paints beside;
        for (const Marker& marker : markers) {
            const plat::Range range(marker.at, marker.length);
            // A body has no pair and is painted the same way on both sides. It is there so that
            // markers are also tested under and next to other paints.
            if (marker.type == 0) {
                factory->applyAttributes(factory->baseBodyMarkdown(H::Strong), inDictionary, range);
                beside.push_back({factory->baseBodyMarkdown(H::Strong), range});
                continue;
            }
            // The same pair object goes into both versions, so a difference at the end can only
            // come from how it was handed over.
            const ZQPairedAttributePtr pair = pairFor(marker);
            factory->applyAttributes(factory->baseMarkdown(marker.type, pair), inDictionary, range);
            // This dictionary is built from the kind alone, so markers of one kind can share it.
            // Their own pair travels as the third member of the paint and has to end up in the
            // text in its place.
            beside.push_back({factory->pairedMarkerMarkdown(marker.type), range, pair});
        }
        plat::MutableAttributedString swept(page);
        factory->applyAttributesInOrder(beside, swept);
        EXPECT_EQ(swept, inDictionary);
        // A pair beside a dictionary that holds no stand-in for it, or beside
        // none, is added to a copy.
        H::Paints withoutStandIn = beside;
        for (H::Paint& paint : withoutStandIn) {
            if (paint.paired)
                paint.attributes.remove(ZQAttr::Paired);
        }
        plat::MutableAttributedString sweptWithout(page);
        factory->applyAttributesInOrder(withoutStandIn, sweptWithout);
        EXPECT_EQ(sweptWithout, inDictionary);
        // Here the dictionary is empty and the pair is all there is to write. Bodies are skipped
        // on both sides, and the expected page is made by merging a dictionary that holds only the
        // pair.
        H::Paints besideNone;
        plat::MutableAttributedString pairsOnly(page);
        for (const H::Paint& paint : beside) {
            if (paint.paired) {
                factory->applyAttributes(Attributes{{ZQAttr::Paired, Value(paint.paired)}}, pairsOnly, paint.range);
                besideNone.push_back({Attributes(), paint.range, paint.paired});
            }
        }
        plat::MutableAttributedString sweptNone(page);
        factory->applyAttributesInOrder(besideNone, sweptNone);
        EXPECT_EQ(sweptNone, pairsOnly);
    }
}

// A list marker's dictionary follows the theme's list colour when it changes
// between two markers, and each marker carries its own list style.
TEST_F(ZQHighlighterTest, ListMarkersFollowTheListColourAndStyle)
{
    // The two styles are alike in format and depth, so a dictionary kept from the first marker and
    // handed out for the second would show only in the style object it carries.
    const auto first = ZQListStyle::initWithMarkerFormat("{disc}", 1);
    const auto second = ZQListStyle::initWithMarkerFormat("{disc}", 1);
    const Attributes before = factory->listRich(first);
    EXPECT_EQ(before.value(ZQAttr::FilterList).toObject<ZQListStyle>(), first);
    EXPECT_EQ(factory->listRich(second).value(ZQAttr::FilterList).toObject<ZQListStyle>(), second);

    const plat::ColorPtr listColour = theme->richListColor();
    theme->setRichListColor(plat::Color::rgba(0.1, 0.2, 0.3));
    // Built between the change and the restore, this dictionary must still hold the changed colour
    // when it is checked after the theme is back to normal: it carries the colour itself, not a
    // reference to the theme's setting.
    const Attributes after = factory->listRich(first);
    theme->setRichListColor(listColour);
    EXPECT_EQ(after.value(plat::ForegroundColorAttribute), colour(plat::Color::rgba(0.1, 0.2, 0.3)));
    // With the old colour back, the result must equal the first one again, so nothing built under
    // the changed colour may be handed out now.
    EXPECT_EQ(factory->listRich(first), before);
}

// Under a conversion's pin the list markers of each depth, asked in turn,
// are those made without the pin; a change of the list colour between two
// conversions shows in the second one's markers.
TEST_F(ZQHighlighterTest, ListMarkersOfAPinFollowTheTheme)
{
    auto nested = ZQListStyle::initWithMarkerFormat("{disc}", 1);
    nested->increaseLevel();
    // The first and last styles have the same depth but different formats, and the middle one is a
    // level deeper. Asking for them in turn makes the highlighter switch depth back and forth
    // within one pin.
    const std::vector<ZQListStylePtr> styles = {ZQListStyle::initWithMarkerFormat("{disc}", 1), nested,
                                                ZQListStyle::initWithMarkerFormat("{decimal}.", 1)};
    // Drops the one entry that belongs to a single marker. What is left depends on depth and theme
    // and can be compared between calls.
    const auto shared = [](const ZQListStylePtr& style) {
        Attributes a = factory->listRich(style);
        a.remove(ZQAttr::FilterList);
        return a;
    };
    const plat::ColorPtr listColour = theme->richListColor();
    // The first round uses the theme's own colour and the second a different one, with the same
    // highlighter throughout, so markers kept from the first pin would show the old colour in the
    // second.
    for (const plat::ColorPtr& tint : {listColour, plat::Color::rgba(0.1, 0.2, 0.3)}) {
        theme->setRichListColor(tint);
        std::vector<Attributes> unpinned;
        for (const auto& style : styles)
            unpinned.push_back(shared(style));
        // Made after the colour change and the unpinned results, and gone at the end of the round,
        // so no colour changes while it is held.
        const ZSSettings::PinnedTyping pin(*settings);
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < styles.size(); ++i) {
                EXPECT_EQ(shared(styles[i]), unpinned[i]) << i;
                // Even when the rest of the dictionary is reused, each result must carry the style
                // that was passed in, not that of an earlier marker of the same depth.
                EXPECT_EQ(factory->listRich(styles[i]).value(ZQAttr::FilterList).toObject<ZQListStyle>(), styles[i]);
            }
        }
        // The comparison with the unpinned results would also pass if both held the same outdated
        // colour, so the colour is checked against the tint itself.
        EXPECT_EQ(shared(styles[0]).value(plat::ForegroundColorAttribute), colour(tint));
    }
    // Restores the shared theme for the tests that follow.
    theme->setRichListColor(listColour);
}

// Each kind of span carries its mark in its kind's colour, and follows the
// theme when that colour changes between two spans.
TEST_F(ZQHighlighterTest, SpanStylesCarryTheirMarkAndFollowTheTheme)
{
    using H = ZQHighlighter;
    // Ties a kind of span to the attribute that marks it and to the theme's getter and setter for
    // its colour. The accessors are member pointers, so one loop can change and restore each
    // kind's colour.
    struct SpanCase {
        int kind;
        // Null where there is no separate mark to look for: strong text shows in its font, which
        // is checked after the loop.
        QString mark;
        plat::ColorPtr (ZSTextTheme::*colourOf)() const;
        void (ZSTextTheme::*setColour)(plat::ColorPtr);
    };
    const SpanCase cases[] = {
        {H::Strong, QString(), &ZSTextTheme::richBoldColor, &ZSTextTheme::setRichBoldColor},
        {H::Emphasis, ZQAttr::FilterItalic, &ZSTextTheme::richItalicColor, &ZSTextTheme::setRichItalicColor},
        {H::StrikeThrough, plat::StrikethroughAttribute, &ZSTextTheme::richCrossColor, &ZSTextTheme::setRichCrossColor},
        {H::CodeSpan, ZQAttr::FilterCode, &ZSTextTheme::richCodeColor, &ZSTextTheme::setRichCodeColor},
        {H::Underline, plat::UnderlineAttribute, &ZSTextTheme::richTextColor, &ZSTextTheme::setRichTextColor},
    };
    const plat::ColorPtr other = plat::Color::rgba(0.1, 0.2, 0.3);
    for (const SpanCase& c : cases) {
        const Attributes before = factory->baseRich(c.kind);
        // The inner parentheses are needed: a call binds tighter than the member pointer operator,
        // while the star before theme binds tighter still and gives the object to call on.
        EXPECT_EQ(before.value(plat::ForegroundColorAttribute), colour((*theme.*c.colourOf)())) << c.kind;
        if (!c.mark.isNull()) {
            EXPECT_FALSE(before.value(c.mark).isNull()) << c.kind;
        }
        // Read before the setter runs and put back right after the second build, so the next kind
        // starts from an unchanged theme. Underline uses the plain text colour, which other
        // builders use too.
        const plat::ColorPtr kept = (*theme.*c.colourOf)();
        (*theme.*c.setColour)(other);
        const Attributes after = factory->baseRich(c.kind);
        (*theme.*c.setColour)(kept);
        EXPECT_EQ(after.value(plat::ForegroundColorAttribute), colour(other)) << c.kind;
        // Going back to the old colour must also bring back the old dictionary, so a kept one has
        // to be judged by the colour in force now, not merely by whether a change has happened.
        EXPECT_EQ(factory->baseRich(c.kind), before) << c.kind;
    }
    const auto fontOf = [&](int kind) { return factory->baseRich(kind).value(plat::FontAttribute).toObject<plat::Font>(); };
    EXPECT_TRUE(fontOf(H::Strong)->isBold());
    EXPECT_TRUE(fontOf(H::Emphasis)->isItalic());
}

// Painted with a memo, stretches end as painted without one, through more
// run dictionaries than the memo keeps and inside and outside a heading; runs
// that were equal before share one dictionary after.
TEST_F(ZQHighlighterTest, PaintingWithAMemoEndsTheSameAndSharesEqualRuns)
{
    using H = ZQHighlighter;
    const Attributes base = settings->defaultTypingAttribute(ZQEditorType::Rich);
    // Forty characters, later recoloured one at a time in twelve shades of red, so the runs come
    // round again every twelve positions.
    plat::MutableAttributedString page(QString(40, u'x'), base);
    // Twelve run dictionaries over and over, and a heading over the last ten.
    for (qsizetype i = 0; i < page.length(); ++i)
        page.addAttribute(plat::ForegroundColorAttribute, Value(plat::Color::rgba(double(i % 12) / 12, 0, 0)),
                          plat::Range(i, 1));
    page.addAttribute(ZQAttr::FilterHeading, Value(ZQHeadingStyle::initWithUuid("H", 1)), plat::Range(30, 10));
    const Attributes strong = factory->baseRich(H::Strong);
    const Attributes emphasis = factory->baseRich(H::Emphasis);
    // First come forty paints of one character each, strong where the position divides by 3 and
    // emphasis elsewhere. Thus positions 0, 3 and 6 are strong, and 1, 2, 4 and 5 emphasis.
    H::Paints paints;
    for (qsizetype i = 0; i < page.length(); ++i)
        paints.push_back({i % 3 ? emphasis : strong, plat::Range(i, 1)});
    // Covers 28 to 31 and so crosses the start of the heading at 30. The paint after it covers the
    // whole page, and both meet runs that were already painted.
    paints.push_back({strong, plat::Range(28, 4)});
    paints.push_back({emphasis, plat::Range(0, 40)});

    plat::MutableAttributedString oneByOne(page);
    plat::MutableAttributedString remembered(page);
    // One memo serves both dictionaries in turn, so what it remembers for strong must not be given
    // out for emphasis on the same run.
    H::PaintMemo memo;
    for (const H::Paint& paint : paints) {
        factory->applyAttributes(paint.attributes, oneByOne, paint.range);
        factory->applyAttributes(paint.attributes, remembered, paint.range, &memo);
    }
    EXPECT_EQ(remembered, oneByOne);

    // One run dictionary painted from inside a heading, then outside one: the
    // colour stays the first time only.
    plat::MutableAttributedString split(QStringLiteral("hhx x"), base);
    Attributes heading = base;
    heading.set(ZQAttr::FilterHeading, Value(ZQHeadingStyle::initWithUuid("H", 1)));
    Attributes red = base;
    red.set(plat::ForegroundColorAttribute, Value(plat::Color::rgba(1, 0, 0)));
    // setAttributes replaces the whole dictionary, so positions 2 and 4 hold exactly the same red
    // run. Position 3 keeps the base and separates them.
    split.setAttributes(heading, plat::Range(0, 2));
    split.setAttributes(red, plat::Range(2, 1));
    split.setAttributes(red, plat::Range(4, 1));
    plat::MutableAttributedString splitOneByOne(split);
    H::PaintMemo splitMemo;
    // The first range starts at position 1 in the heading and reaches the red run at 2, which
    // keeps its red. The second starts at 4, outside the heading, and the equal run there takes
    // the emphasis colour. A memo that looked only at the run would repeat the first answer.
    for (const plat::Range range : {plat::Range(1, 2), plat::Range(4, 1)}) {
        factory->applyAttributes(emphasis, split, range, &splitMemo);
        factory->applyAttributes(emphasis, splitOneByOne, range);
    }
    EXPECT_EQ(split, splitOneByOne);

    plat::MutableAttributedString twice(QStringLiteral("a b a"), base);
    H::PaintMemo shared;
    factory->applyAttributes(emphasis, twice, plat::Range(0, 1), &shared);
    factory->applyAttributes(emphasis, twice, plat::Range(4, 1), &shared);
    // Equal contents would not be enough here. The two painted letters must use one table, which
    // is the saving the memo is for.
    EXPECT_EQ(twice.attributesAtIndex(0).tableIdentity(), twice.attributesAtIndex(4).tableIdentity());
    // Position 2 was not painted, so it must keep another table. This shows that the sharing above
    // comes from the painting and not from the whole string having one table.
    EXPECT_NE(twice.attributesAtIndex(0).tableIdentity(), twice.attributesAtIndex(2).tableIdentity());
}

// A heading and its marker written together end as the heading merged and
// then the marker coloured.
TEST_F(ZQHighlighterTest, HeadingAndMarkerWrittenTogetherEndAsInTurn)
{
    const Attributes base = settings->defaultTypingAttribute(ZQEditorType::Markup);
    const plat::FontPtr font = base.value(plat::FontAttribute).toObject<plat::Font>();
    ASSERT_TRUE(font);
    // Positions in the page: "##" is 0 to 1, "*b*" 5 to 7, the first line break 8, "c" 9, its line
    // break 10 and "==" 11 to 12. The italic over 5 to 7 gives the heading a font to merge with
    // rather than replace.
    plat::MutableAttributedString page(QStringLiteral("## a *b*\nc\n==\nd"), base);
    page.addAttribute(plat::FontAttribute, Value(font->withItalic(true)), plat::Range(5, 3));
    // Each case has the heading's range and then the marker's. In the second, the heading covers
    // only position 9 and the marker starts at 11, so the line break at 10 must stay untouched. In
    // the third, the marker's 4 to 7 runs past the heading's end at 5.
    const std::vector<std::tuple<const char*, plat::Range, plat::Range>> cases = {
        {"marker at the start", plat::Range(0, 9), plat::Range(0, 2)},
        {"underline after a gap", plat::Range(9, 1), plat::Range(11, 3)},
        {"marker across the range's end", plat::Range(0, 6), plat::Range(4, 4)},
        {"no marker", plat::Range(3, 5), plat::Range(3, 0)},
    };
    for (const auto& [name, range, marker] : cases) {
        SCOPED_TRACE(name);
        // Built once and used for both copies, because a second call would carry a different
        // heading style and the pages could not be equal.
        const Attributes heading = factory->headingMarkdown(1, 0);
        plat::MutableAttributedString inTurn(page);
        factory->applyAttributes(heading, inTurn, range);
        // An empty marker means that there is none, so the step is left out here. The combined
        // call below still receives the colour and must write it nowhere.
        if (marker.length > 0)
            inTurn.addAttribute(plat::ForegroundColorAttribute, Value(factory->headingMarkerColour()), marker);
        plat::MutableAttributedString together(page);
        // The marker's colour has to win where the ranges overlap, just as it does above by being
        // written second.
        factory->applyAttributes(heading, together, range, marker, factory->headingMarkerColour());
        EXPECT_EQ(together, inTurn);
    }
}

// Toggles kinds on and off in a typing dictionary. Turning one on adds its marks and colour;
// turning it off has to remove all of them and choose the colour that the remaining attributes
// call for.
TEST_F(ZQHighlighterTest, TogglingInlineStylesInTypingAttributes)
{
    const Attributes base = settings->defaultTypingAttribute(ZQEditorType::Rich);
    auto fontOf = [](const Attributes& a) { return a.value(plat::FontAttribute).toObject<plat::Font>(); };

    Attributes bold = factory->toggleTypingAttribute(22, base);
    EXPECT_TRUE(fontOf(bold)->isBold());
    EXPECT_EQ(bold.value(plat::ForegroundColorAttribute), colour(theme->richBoldColor()));
    // Adds a link while bold is on. When bold goes, the text is still a link, so the colour must
    // fall back to the link's and not to plain text.
    bold.set(ZQAttr::FilterLink, Value(ZQLinkStyle::initWithUuid("L")));
    const Attributes unbold = factory->toggleTypingAttribute(22, bold);
    EXPECT_FALSE(fontOf(unbold)->isBold());
    EXPECT_EQ(unbold.value(plat::ForegroundColorAttribute), colour(theme->richLinkColor()));

    // Italic is set by hand through its mark and a slant value, without an italic font. Toggling
    // kind 23 must see this as already on, remove both entries and return to the text colour.
    Attributes marked = base;
    marked.set(ZQAttr::FilterItalic, QStringLiteral("Italic"));
    marked.set(plat::ObliquenessAttribute, 0.2);
    const Attributes plain = factory->toggleTypingAttribute(23, marked);
    EXPECT_FALSE(plain.contains(ZQAttr::FilterItalic));
    EXPECT_FALSE(plain.contains(plat::ObliquenessAttribute));
    EXPECT_EQ(plain.value(plat::ForegroundColorAttribute), colour(theme->richTextColor()));

    const Attributes struck = factory->toggleTypingAttribute(24, base);
    EXPECT_EQ(struck.value(plat::StrikethroughAttribute), Value(qint64(1)));
    EXPECT_FALSE(factory->toggleTypingAttribute(24, struck).contains(plat::StrikethroughAttribute));

    // Turning a tag on adds several entries that belong together, so turning it off has to take
    // the macro, text block and raw entries away as a group. One left behind would keep part of
    // the tag alive.
    const Attributes tagged = factory->toggleTypingAttribute(27, base);
    EXPECT_TRUE(tagged.contains(ZQAttr::TextBlock));
    const Attributes untagged = factory->toggleTypingAttribute(27, tagged);
    for (const QString& name : {ZQAttr::MacroTag, ZQAttr::TextBlock, ZQAttr::Raw})
        EXPECT_FALSE(untagged.contains(name));
    // An unknown kind leaves the typing attributes unchanged.
    EXPECT_EQ(factory->toggleTypingAttribute(99, base), base);
}

// Runs two operations that edit a text in place: colouring link and footnote definitions in
// markup, and turning a rich code block back into ordinary text.
TEST_F(ZQHighlighterTest, OperationsOnText)
{
    // The link definition covers 0 to 8 and the footnote 10 to 19. The text starts without
    // attributes, so anything found on it afterwards was put there by the highlighter.
    plat::MutableAttributedString text(QStringLiteral("[a]: /url\n[^n]: note"));
    auto ref = ZQLinkRef::initWithLink("/url", QString());
    ref->setContentRange(plat::Range(0, 9));
    ref->setLabelRange(plat::Range(1, 3));
    auto footnote = ZQLinkRef::initWithLink("note", QString());
    footnote->setIsFootnote(true);
    footnote->setContentRange(plat::Range(10, 10));
    footnote->setLabelRange(plat::Range(11, 5));
    factory->highlightLinkRefMarkdown(text, {ref, footnote});
    // The label range covers 1 to 3, yet the opening bracket at 0 has the label's look as well.
    // Position 5, the start of "/url", has the look of the rest of the definition.
    EXPECT_EQ(text.attributesAtIndex(0), factory->linkRefLabelMarkdown());
    EXPECT_EQ(text.attributesAtIndex(5), factory->linkRefMarkdown());
    EXPECT_EQ(text.attributesAtIndex(14), factory->linkRefLabelMarkdown());
    // Position 17 lies inside "note". Only the label of a footnote is coloured, so its text stays
    // free of attributes, unlike the address of a link definition.
    EXPECT_TRUE(text.attributesAtIndex(17).isEmpty());

    // Part "S" is used because it carries the read-only entry as well as the block and raw ones.
    // With the keyword mark added on the first two characters, position 0 has all four names that
    // must go.
    plat::MutableAttributedString block(QStringLiteral("code"), factory->codeblockRich("S", "k"));
    block.addAttribute(ZQAttr::CodeBlockKeyword, Value(theme->richTextColor()), plat::Range(0, 2));
    factory->removeCodeblockRich(block, plat::Range(0, 4));
    for (const QString& name : {ZQAttr::FilterCodeBlock, ZQAttr::Raw, ZQAttr::Readonly, ZQAttr::CodeBlockKeyword})
        EXPECT_TRUE(block.attributeAtIndex(name, 0).isNull());
    // The block had the tag colour, so finding the plain text colour here shows that removal sets
    // a new colour and does more than strip marks.
    EXPECT_EQ(block.attributeAtIndex(plat::ForegroundColorAttribute, 0), colour(theme->richTextColor()));
}

} // namespace
