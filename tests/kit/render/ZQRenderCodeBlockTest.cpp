/*
 * Checks how ZQRender colours code blocks: which blocks are sent for colouring, which colours
 * arrive, and what is kept in the cache. A test builds a text storage marked like filtered
 * content, and highlight() starts the colouring and runs the event loop until the callback has
 * come. Results are then read from the storage's attributes and from the cache, which is static
 * and keyed by block. Theme, settings and cache are shared state, so the fixture sets them up
 * before each test and clears the cache and unhooks the settings afterwards.
 */
#include "kit/render/ZSTextThemeApply.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQSyntaxCSS.h"
#include "kit/model/ZQSyntaxHighlighter.h"
#include "kit/render/ZQEditTracker.h"
#include "kit/render/ZQRender.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextView.h"

#include "support/EventLoop.h"
#include "support/ScopedDefaults.h"

#include <gtest/gtest.h>

using plat::Range;
using testsupport::runEventsUntil;

namespace {

const QString RichSheet = QStringLiteral("atom-one-light");
const QString MarkupSheet = QStringLiteral("atom-one-dark");

// False when either side is missing, so an absent colour cannot pass as a match.
bool same(const plat::Value& value, const plat::ColorPtr& colour)
{
    const auto found = value.toObject<plat::Color>();
    return found && colour && found->isEqual(*colour);
}

// The outcome of one highlighCodeBlock call.
struct Outcome {
    // The flag atOnce records that the callback ran before the call returned. Ranges without a
    // value mean that nothing was sent.
    bool done = false;
    bool atOnce = false;
    std::optional<ZQErrorValue> error;
    std::optional<QStringList> ranges;
};

class RenderCodeBlockTest : public ::testing::Test {
protected:
    // The settings are hooked before the renderer is made and the theme loaded. The theme is not
    // handed to highlighCodeBlock, yet the sheet names set on it decide the colouring, so tests
    // switch sheets through this object.
    void SetUp() override
    {
        ZSSettings::hookPlatformSettings(ZSSettings::create());
        render = std::make_unique<ZQRender>();
        theme = ZSTextTheme::loadTheme(QStringLiteral("light-twins"), true);
        // A fatal failure here leaves SetUp before the null theme is used, and the test body is
        // not run.
        ASSERT_TRUE(theme);
        theme->setEditorCodeBlockCSS(RichSheet);
        theme->setMdCodeBlockCSS(MarkupSheet);
        // An entry left by another test could make a block look already coloured, and it would not
        // be sent.
        ZQRender::codeHighligherCaching().clear();
    }

    // The renderer is destroyed while the settings it was made under are still hooked.
    void TearDown() override
    {
        ZQRender::codeHighligherCaching().clear();
        render.reset();
        ZSSettings::hookPlatformSettings(nullptr);
    }

    // The letter tells the piece of the block: S for the opening fence, T for the info line, B for
    // the body, E for the closing fence. The closing piece carries no key.
    static plat::Attributes part(const QString& code, const QString& key)
    {
        plat::Attributes attributes{{ZQAttr::FilterCodeBlock, code}};
        if (code != u"E")
            attributes.set(ZQAttr::Raw, key);
        return attributes;
    }

    // A fenced block marked as the code-block filter marks it; the body's range.
    static Range appendFenced(plat::TextStorage& text, const QString& key, const QString& info, const QString& code)
    {
        // In an empty text with info "c" the body starts at 3 + 2 = 5. Its location is taken
        // before the code is appended. Empty code adds no body run and gives a range of length 0.
        text.append(plat::AttributedString(QStringLiteral("```"), part("S", key)));
        text.append(plat::AttributedString(info + QStringLiteral("\n"), part("T", key)));
        const Range body(text.length(), code.size());
        if (!code.isEmpty())
            text.append(plat::AttributedString(code, part("B", key)));
        text.append(plat::AttributedString(QStringLiteral("\n```\n"), part("E", key)));
        return body;
    }

    // The line break is appended without the attribute, so the block ends with its code.
    static Range appendIndented(plat::TextStorage& text, const QString& key, const QString& code)
    {
        const Range body(text.length(), code.size());
        text.append(plat::AttributedString(code, plat::Attributes{{ZQAttr::IndentBlock, key}}));
        text.append(plat::AttributedString(QStringLiteral("\n")));
        return body;
    }

    // Calls the renderer and waits for the callback. The flag "returned" is set right after the
    // call, so a callback that comes from inside the call still finds it false and is noted as
    // atOnce.
    Outcome highlight(const std::shared_ptr<plat::TextStorage>& text, ZQEditorType editorType)
    {
        auto outcome = std::make_shared<Outcome>();
        bool returned = false;
        render->highlighCodeBlock(text, editorType,
                                  [outcome, &returned](const std::optional<ZQErrorValue>& error,
                                                       const std::optional<QStringList>& ranges) {
            outcome->done = true;
            outcome->atOnce = !returned;
            outcome->error = error;
            outcome->ranges = ranges;
        });
        returned = true;
        EXPECT_TRUE(runEventsUntil([&] { return outcome->done; }));
        return *outcome;
    }

    // Both sides are sorted as text, so the order in which the blocks are reported does not
    // matter.
    static QStringList rangeTexts(std::initializer_list<Range> ranges)
    {
        QStringList list;
        for (Range r : ranges)
            list << plat::toString(r);
        list.sort();
        return list;
    }

    // A missing list becomes an empty one here; where the difference matters, a test must ask
    // has_value() itself.
    static QStringList sorted(const std::optional<QStringList>& ranges)
    {
        QStringList list = ranges.value_or(QStringList());
        list.sort();
        return list;
    }

    // Declared first and so destroyed last, after the renderer and the theme.
    ScopedDefaults defaults;
    std::unique_ptr<ZQRender> render;
    std::shared_ptr<ZSTextTheme> theme;
};

TEST_F(RenderCodeBlockTest, ColoursFencedBlocksWithTheSheetOfEachEditorType)
{
    // Quotes, tabs, a CRLF, a no-break space and characters special to HTML are included because
    // colours are placed by character position. The word "return" stands behind several of them,
    // so one lost or widened character would move its colour.
    const QString code = QStringLiteral("if (a < b && s == \"x\ty\") {\r\n\treturn '\u00a0'; // & <b>\r\n}");
    const QString keywords[] = {QStringLiteral("if"), QStringLiteral("return")};
    const auto& sheets = ZQSyntaxHighlighter::sharedSyntaxHighlighter().cssMap();
    ASSERT_TRUE(sheets.count(RichSheet) && sheets.count(MarkupSheet));

    plat::ColorPtr keywordColours[2];
    int round = 0;
    for (const auto& [editorType, sheet] :
         {std::pair {ZQEditorType::Rich, RichSheet}, std::pair {ZQEditorType::Markup, MarkupSheet}}) {
        SCOPED_TRACE(storedValue(editorType));
        const ZQSyntaxCSSPtr css = sheets.at(sheet);
        // The expected colour is looked up in the sheet, so the test does not depend on literal
        // values.
        const plat::ColorPtr keyword = css->findColorForCssChain({"c", "hljs-keyword"});
        ASSERT_TRUE(keyword);
        keywordColours[round++] = keyword;

        auto text = std::make_shared<plat::TextStorage>();
        text->append(plat::AttributedString(QStringLiteral("Intro\n")));
        // Each round has its own key, so the cache entry of the first editor type cannot answer
        // for the second.
        const QString key = QStringLiteral("block-%1").arg(storedValue(editorType));
        const Range body = appendFenced(*text, key, QStringLiteral("c"), code);
        const Outcome outcome = highlight(text, editorType);
        ASSERT_FALSE(outcome.error);
        EXPECT_FALSE(outcome.atOnce);
        EXPECT_EQ(sorted(outcome.ranges), rangeTexts({body}));

        for (const QString& word : keywords) {
            const qsizetype at = body.location + code.indexOf(word);
            for (qsizetype i = at; i < at + word.size(); ++i) {
                EXPECT_TRUE(same(text->attributeAtIndex(plat::ForegroundColorAttribute, i), keyword)) << i;
                EXPECT_TRUE(same(text->attributeAtIndex(ZQAttr::CodeBlockKeyword, i), keyword)) << i;
            }
        }
        // Plain code between the tokens is in the body colour, unmarked.
        const qsizetype plain = body.location + code.indexOf(QStringLiteral("(a < b &&"));
        // The 9 characters are those of "(a < b &&", none of them part of a token that is marked
        // as a keyword.
        for (qsizetype i = plain; i < plain + 9; ++i) {
            EXPECT_TRUE(same(text->attributeAtIndex(plat::ForegroundColorAttribute, i), css->bodyColor())) << i;
            EXPECT_TRUE(text->attributeAtIndex(ZQAttr::CodeBlockKeyword, i).isNull());
        }

        // The entry is filed under the block's key. Its ranges count from the start of the text,
        // not of the code: the body starts at 6 + 3 + 2 = 11, so the keyword "if" is at (11, 2).
        const auto item = ZQRender::codeHighligherCaching().at(key);
        EXPECT_EQ(item->codeRange(), body);
        EXPECT_EQ(item->codeText(), code);
        EXPECT_EQ(item->codeLang(), QStringLiteral("c"));
        EXPECT_EQ(item->cssName(), sheet);
        EXPECT_EQ(item->firstKeywordRange(), Range(body.location, 2));
        EXPECT_GT(item->lastUsedTime(), 0);
    }
    EXPECT_FALSE(keywordColours[0]->isEqual(*keywordColours[1])) << "the two sheets must tell the editors apart";
}

TEST_F(RenderCodeBlockTest, ThemeSwitchRecoloursOpenCodeBlocksWithTheNewSheet)
{
    const auto& sheets = ZQSyntaxHighlighter::sharedSyntaxHighlighter().cssMap();
    ASSERT_TRUE(sheets.count(RichSheet) && sheets.count(MarkupSheet));
    plat::TextView view;
    view.setEditorType(storedValue(ZQEditorType::Rich));
    const Range body = appendFenced(*view.textStorage(), "themed", "c", "return 0;");
    const Range keyword(body.location, 6);
    ASSERT_FALSE(highlight(view.textStorage(), ZQEditorType::Rich).error);
    const plat::ColorPtr before = sheets.at(RichSheet)->findColorForCssChain({"c", "hljs-keyword"});
    const plat::ColorPtr after = sheets.at(MarkupSheet)->findColorForCssChain({"c", "hljs-keyword"});
    // If the sheets gave the keyword the same colour, the switch below could not be seen.
    ASSERT_TRUE(before && after && !before->isEqual(*after));
    EXPECT_TRUE(same(view.textStorage()->attributeAtIndex(plat::ForegroundColorAttribute, keyword.location), before));

    // The new theme names another sheet; no one waits for the colouring.
    theme->setEditorCodeBlockCSS(MarkupSheet);
    // This call takes no callback, so the keyword's last letter is polled until it has the new
    // colour; after that every letter is checked.
    ZSTextThemeApply::applyCodeBlockTheme(*theme, view, *render);
    EXPECT_TRUE(runEventsUntil([&] {
        return same(view.textStorage()->attributeAtIndex(plat::ForegroundColorAttribute, keyword.end() - 1), after);
    }));
    for (qsizetype i = keyword.location; i < keyword.end(); ++i)
        EXPECT_TRUE(same(view.textStorage()->attributeAtIndex(plat::ForegroundColorAttribute, i), after)) << i;
}

// Runs one text through a series of edits. A block is sent again when its code, language, position
// or sheet differs from its cache entry; blank space around the language does not count.
TEST_F(RenderCodeBlockTest, SendsOnlyBlocksWhoseColouringNoLongerHolds)
{
    auto text = std::make_shared<plat::TextStorage>();
    text->append(plat::AttributedString(QStringLiteral("Top\n")));
    Range first = appendFenced(*text, "first", "c ", "int a = 1;");
    // The body starts at 4 + 3 + 3 = 10, so the info text without its line break is (7, 2). The
    // edits below put two characters in its place, which keeps the blocks behind it where they
    // are.
    const Range infoOfFirst(first.location - 3, 2);
    Range second = appendFenced(*text, "second", "", "x = 2");
    // A block without code is not expected in any step, nor in the cache at the end.
    appendFenced(*text, "empty", "c", "");
    Range indented = appendIndented(*text, "indented", "    y = 3");

    const auto shift = [](Range& r, qsizetype by) { r.location += by; };
    // The expected ranges come from a function because an edit may move the blocks; it has to be
    // asked after the edit has run.
    struct Step {
        const char* what;
        std::function<void()> edit;
        std::function<QStringList()> expected; // empty: nothing is sent
    };
    // The order matters: each step starts from the text and the cache the one before it left
    // behind. "Unchanged", for example, sends nothing because "first time" has just filled the
    // cache.
    const std::vector<Step> steps = {
        {"first time", [] {}, [&] { return rangeTexts({first, second, indented}); }},
        {"unchanged", [] {}, [] { return QStringList(); }},
        {"blank space moved around the language",
         [&] { text->replaceCharacters(infoOfFirst, QStringLiteral(" c")); }, [] { return QStringList(); }},
        {"typing inside a block",
         [&] { text->replaceCharacters(Range(second.location, 1), QStringLiteral("z")); },
         [&] { return rangeTexts({second}); }},
        {"another language", [&] { text->replaceCharacters(infoOfFirst, QStringLiteral("js")); },
         [&] { return rangeTexts({first}); }},
        {"text above the blocks",
         [&] {
             // The inserted line is 9 characters long, so the three ranges move by 9. The code is
             // the same, but the cached positions no longer hold and all three blocks are sent.
             text->replaceCharacters(Range(0, 0), QStringLiteral("New line\n"));
             for (Range* r : {&first, &second, &indented})
                 shift(*r, 9);
         },
         [&] { return rangeTexts({first, second, indented}); }},
        {"another sheet", [&] { theme->setEditorCodeBlockCSS(MarkupSheet); },
         [&] { return rangeTexts({first, second, indented}); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit();
        const QStringList expected = step.expected();
        const Outcome outcome = highlight(text, ZQEditorType::Rich);
        EXPECT_FALSE(outcome.error);
        if (expected.isEmpty()) {
            // With nothing to send there is nothing to wait for: the callback runs inside the call
            // and gets no ranges.
            EXPECT_TRUE(outcome.atOnce);
            EXPECT_FALSE(outcome.ranges.has_value());
        } else {
            EXPECT_FALSE(outcome.atOnce);
            EXPECT_EQ(sorted(outcome.ranges), expected);
        }
    }
    // Three entries for four blocks, as the empty one is not stored. Indented code has no info
    // line, hence no language.
    EXPECT_EQ(ZQRender::codeHighligherCaching().size(), 3u);
    EXPECT_EQ(ZQRender::codeHighligherCaching().at("indented")->codeLang(), QString());

    // A sheet that is not there: the caller hears of it, nothing is cached.
    theme->setEditorCodeBlockCSS(QStringLiteral("nosuchsheet"));
    // An unchanged time shows that the failed attempt did not renew the old entry.
    const double before = ZQRender::codeHighligherCaching().at("first")->lastUsedTime();
    const Outcome outcome = highlight(text, ZQEditorType::Rich);
    EXPECT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.atOnce);
    EXPECT_EQ(ZQRender::codeHighligherCaching().at("first")->lastUsedTime(), before);
}

// Colours taken in are laid out again but are nobody's edit: an edit tracker
// (repair and recolouring after typing) keeps only what was typed, or a page
// with many code blocks would be restyled and recoloured after every answer.
TEST_F(RenderCodeBlockTest, ColoursTakenInAreNoEditToTrackers)
{
    auto text = std::make_shared<plat::TextStorage>();
    const Range first = appendFenced(*text, "first", "c", "int a = 1;");
    text->append(plat::AttributedString(QStringLiteral("Between\n")));
    const Range second = appendFenced(*text, "second", "c", "return 2;");
    // Created once the text is complete, so that building the blocks does not count as an edit.
    ZQEditTracker tracker(text);
    std::vector<Range> laidOut;
    // Collects the ranges of display-only batches, which is how the colours are expected to reach
    // the storage.
    text->addObserver([&](plat::TextStorage& s, plat::TextStorage::Phase phase) {
        if (phase == plat::TextStorage::Phase::DidProcessEditing && s.batchIsDisplayOnly())
            laidOut.push_back(s.editedRange());
    });

    // The 5 skips the line break and closing fence, the 3 skips "Bet". The first body is (5, 10),
    // so the insertion is at 15 + 8 = 23.
    const qsizetype typed = first.end() + 5 + 3; // in "Between", past the closing fence
    text->replaceCharacters(Range(typed, 0), QStringLiteral("x"));
    const Range edit = tracker.editedRange();
    ASSERT_EQ(edit, Range(typed, 1));

    const Outcome outcome = highlight(text, ZQEditorType::Rich);
    EXPECT_FALSE(outcome.error);
    // The typed character stands between the blocks: the first keeps its place, the second has
    // moved by one.
    EXPECT_EQ(sorted(outcome.ranges), rangeTexts({first, Range(second.location + 1, second.length)}));
    EXPECT_EQ(tracker.editedRange(), edit);
    // The colours were applied, and the views heard of every block.
    ASSERT_FALSE(laidOut.empty());
    // Containment is asked for, not equality, so one batch over both blocks passes as well as one
    // batch for each, from top to bottom.
    EXPECT_TRUE(laidOut.front().containsRange(first));
    EXPECT_TRUE(laidOut.back().containsRange(Range(second.location + 1, second.length)));
}

TEST_F(RenderCodeBlockTest, BeyondFiftyEntriesTheThirtyStoredLastStay)
{
    // A block whose cached colouring holds, so that checking it sends nothing.
    auto text = std::make_shared<plat::TextStorage>();
    const Range body = appendFenced(*text, "kept", "c", "x");

    // At the limit, just over it and far over it.
    for (const int entries : {50, 51, 80}) {
        SCOPED_TRACE(entries);
        auto& cache = ZQRender::codeHighligherCaching();
        cache.clear();
        // Range, language, sheet and code match the block in the text, so it is not sent again.
        // The code "x" has no keyword, hence notFound. Its time of 1000 is later than that of
        // every filler.
        auto kept = std::make_shared<ZQHighlighterBlockCacheItem>("kept", body, "c", RichSheet);
        kept->setCodeText("x");
        kept->setFirstKeywordRange(Range::notFound());
        kept->setLastUsedTime(1000);
        cache["kept"] = kept;
        // Counting starts at 1 because "kept" is already one of the entries.
        for (int i = 1; i < entries; ++i) {
            const QString key = QStringLiteral("old-%1").arg(i);
            cache[key] = std::make_shared<ZQHighlighterBlockCacheItem>(key, Range(0, 1), "c", RichSheet);
            cache[key]->setLastUsedTime(i);
        }

        // Trimming happens during this call even though no block is sent.
        const Outcome outcome = highlight(text, ZQEditorType::Rich);
        EXPECT_TRUE(outcome.atOnce);
        if (entries <= 50) {
            EXPECT_EQ(cache.size(), std::size_t(entries));
            continue;
        }
        ASSERT_EQ(cache.size(), 30u);
        EXPECT_TRUE(cache.count("kept"));
        // Beside "kept" the 29 latest fillers remain. With 51 entries these are old-22 to old-50,
        // and old-1 to old-21 are gone.
        for (int i = entries - 29; i < entries; ++i)
            EXPECT_TRUE(cache.count(QStringLiteral("old-%1").arg(i))) << i;
    }
}

} // namespace
