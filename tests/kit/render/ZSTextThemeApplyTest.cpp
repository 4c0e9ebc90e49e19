/*
 * Styles text in the light theme, applies the dark one and checks that each construct's colours
 * follow. Rich text is built from ZQHighlighter attributes and recoloured either as bare content
 * or through an editor, where attached footnote bodies, the selection and the typing attributes
 * come into play. Markup pages are highlighted by ZQRender from plain strings and sampled
 * character by character in both themes. Since the styles take their colours from the shared
 * theme, light has to be the shared one before any text is made. Some tests also count storage
 * edits, because a pass that changes nothing must not edit.
 */
#include "kit/render/ZSTextThemeApply.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQStyles.h"
#include "kit/render/ZQRender.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/text/TextStorage.h"
#include "platform/text/TextView.h"

#include "support/InstalledSettings.h"

#include <gtest/gtest.h>

using plat::AttributedString;
using plat::Attributes;
using plat::ColorPtr;
using plat::Range;
using plat::Value;

namespace {

class ThemeApplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = installedSettings();
        ASSERT_TRUE(ZSTextTheme::loadTheme(QStringLiteral("light"), true));
        // Loaded without becoming the shared theme, so the style factory goes on writing light
        // colours while the tests compare against dark.
        dark = ZSTextTheme::loadTheme(QStringLiteral("dark"), false);
        ASSERT_TRUE(dark);
    }
    // The shared theme outlives a single test, so each one ends by replacing whatever it left
    // there.
    void TearDown() override { ZSTextTheme::loadTheme(QStringLiteral("light-twins"), true); }

    static ZQHighlighter& styles() { return ZQHighlighter::sharedHighlighter(); }
    static ColorPtr colourAt(const plat::AttributedString& text, qsizetype index)
    {
        return text.attributeAtIndex(plat::ForegroundColorAttribute, index).toObject<plat::Color>();
    }
    // Two missing colours do not count as equal; otherwise a colour absent from both the theme and
    // the text would pass.
    static bool same(const ColorPtr& a, const ColorPtr& b) { return a && b && a->isEqual(*b); }

    std::shared_ptr<ZSSettings> settings;
    ZSTextThemePtr dark;
};

// One construct as the style factory writes it in light colours, and the
// colours it must have once the dark theme is applied.
struct Construct {
    const char* name;
    QString text;
    Attributes attributes;
    ColorPtr colour;
    // Box colours are checked only if at least one of the two is given. An entry with a background
    // must give a border as well, because the border is then compared too and null never matches.
    // The task entries have a border alone.
    ColorPtr background = nullptr;
    ColorPtr border = nullptr;
};

TEST_F(ThemeApplyTest, RichTextTakesTheThemeColoursOfEveryConstruct)
{
    const auto list = ZQListStyle::initWithMarkerFormat(QStringLiteral("{disc}"), 1);
    const auto task = ZQListStyle::initWithMarkerFormat(QStringLiteral("{task}"), 1);
    const ZSTextTheme& t = *dark;
    // The four task entries cover three colours: "x" and "X" both mean done. For boxed constructs
    // the foreground sits on the text, while background and border are held by the block style.
    const std::vector<Construct> constructs{
        {"plain", "plain", settings->defaultTypingAttribute(ZQEditorType::Rich), t.richTextColor()},
        {"bold", "bold", styles().baseRich(ZQHighlighter::Strong), t.richBoldColor()},
        {"italic", "italic", styles().baseRich(ZQHighlighter::Emphasis), t.richItalicColor()},
        {"strike", "strike", styles().baseRich(ZQHighlighter::StrikeThrough), t.richCrossColor()},
        {"code", "code", styles().baseRich(ZQHighlighter::CodeSpan), t.richCodeColor()},
        {"underline", "under", styles().baseRich(ZQHighlighter::Underline), t.richTextColor()},
        {"heading", "Title", styles().headingRich(1, "H", 0), t.richHeadingColor()},
        {"list", "\t\u2022\t", styles().listRich(list), t.richListColor()},
        {"open task", "\t[ ]\t", styles().taskRich(task, " "), t.richTaskColor(), nullptr, t.richTaskColor()},
        {"ongoing task", "\t[-]\t", styles().taskRich(task, "-"), t.richTaskOngoingColor(), nullptr,
         t.richTaskOngoingColor()},
        {"done task", "\t[x]\t", styles().taskRich(task, "x"), t.richTaskCompletedColor(), nullptr,
         t.richTaskCompletedColor()},
        {"done task X", "\t[X]\t", styles().taskRich(task, "X"), t.richTaskCompletedColor(), nullptr,
         t.richTaskCompletedColor()},
        {"link", "link", styles().linkRich("L"), t.richLinkColor(), t.richLinkBackgroundColor(),
         t.richLinkBorderColor()},
        {"tag", "tag", styles().baseRich(ZQHighlighter::Tag), t.richTagColor(), t.richTagBackgroundColor(),
         t.richTagBorderColor()},
        {"image", "{IMG}", styles().imageRich("I", "#IMGI", true), t.richImageColor(), t.richImageBackgroundColor(),
         t.richImageBorderColor()},
        {"footnote", "[1]", styles().footnodeRich("F", 1), t.richFootnoteColor()},
        {"fence", "```", styles().codeblockRich("S", "paired-k"), t.richCodeBlockTagColor()},
        {"entity", "&", styles().entityRich("&amp;"), t.richEntityColor()},
        {"autolink", "a@b.c", styles().autolinkRich(), t.richAutolinkColor()},
        {"html tag", "<b>", styles().htmlTagRich(), t.richHtmlTagColor()},
        {"link reference", "[a]: b", styles().linkRefRich(), t.richLinkRefBodyColor()},
        {"escape", "*", styles().escapeRich(), t.richEscapeColor()},
    };
    plat::MutableAttributedString text;
    std::vector<qsizetype> starts;
    for (const Construct& c : constructs) {
        // The start is noted before the construct is appended. "plain" and its newline take 6
        // characters, so "bold" starts at 6 and "italic" at 6 + 5 = 11. The newline in default
        // attributes keeps neighbouring constructs apart.
        starts.push_back(text.length());
        text.append(AttributedString(c.text, c.attributes));
        text.append(AttributedString(QStringLiteral("\n"), settings->defaultTypingAttribute(ZQEditorType::Rich)));
    }
    const qsizetype body = text.length();
    // The body shares the key "paired-k" with the fence entry above but is styled as "B" instead
    // of "S". The fence must take the theme's colour and the body must not.
    const Attributes bodyAttributes = styles().codeblockRich("B", "paired-k");
    text.append(AttributedString(QStringLiteral("let x = 1\n"), bodyAttributes));

    ZSTextThemeApply::applyThemeForRichContent(text, *dark);

    for (std::size_t i = 0; i < constructs.size(); ++i) {
        const Construct& c = constructs[i];
        // Stops if the dark theme lacks a colour, so that a gap in the theme is not reported as a
        // failure of the recolouring.
        ASSERT_TRUE(c.colour) << c.name;
        EXPECT_TRUE(same(colourAt(text, starts[i]), c.colour)) << c.name;
        if (!c.background && !c.border)
            continue;
        // The box colours are not text attributes of their own. They have to be read from the
        // block style at the construct's first character.
        const auto block = text.attributeAtIndex(ZQAttr::TextBlock, starts[i]).toObject<ZQTextBlockStyle>();
        ASSERT_TRUE(block) << c.name;
        if (c.background) {
            EXPECT_TRUE(same(block->bkColor(), c.background)) << c.name;
        }
        EXPECT_TRUE(same(block->borderColor(), c.border)) << c.name;
    }
    // The whole attribute set is compared, so any change to the body would show and not just a new
    // colour.
    EXPECT_EQ(text.attributesAtIndex(body), bodyAttributes) << "code bodies keep the highlighter's colours";
}

TEST_F(ThemeApplyTest, RichEditorRecoloursFootnoteBodiesAndKeepsTheSelection)
{
    ZQRender render;
    // The body belongs to the render context and not to the view's text, so the editor pass can
    // reach it only through the render handed to it.
    const auto footnote = render.renderContext()->createAttachedStroage(QStringLiteral("ZQMacroFootnote"), "F");
    plat::MutableAttributedString note(QStringLiteral("note "), settings->defaultTypingAttribute(ZQEditorType::Rich));
    note.append(AttributedString(QStringLiteral("bold"), styles().baseRich(ZQHighlighter::Strong)));
    footnote->attachedText()->setAttributedString(note);

    plat::TextView view;
    view.setEditorType(storedValue(ZQEditorType::Rich));
    view.textStorage()->append(
        AttributedString(QStringLiteral("page "), settings->defaultTypingAttribute(ZQEditorType::Rich)));
    view.textStorage()->append(AttributedString(QStringLiteral("bold"), styles().baseRich(ZQHighlighter::Strong)));
    // "page " takes 0 to 5 and "bold" 5 to 9, which puts the caret at 7 inside the bold word. The
    // typing attributes are then the bold ones, and they have to change colour too, or the next
    // typed character would come out in the light colour.
    view.setSelectedRange(Range(7, 0));

    ZSTextThemeApply::applyThemeForRichEditor(*dark, view, render);

    EXPECT_TRUE(same(colourAt(*view.textStorage(), 0), dark->richTextColor()));
    EXPECT_TRUE(same(colourAt(*view.textStorage(), 6), dark->richBoldColor()));
    EXPECT_EQ(view.selectedRange(), Range(7, 0));
    EXPECT_TRUE(same(view.typingAttributes().value(plat::ForegroundColorAttribute).toObject<plat::Color>(),
                     dark->richBoldColor()));
    // Index 0 is in "note " and index 6 in "bold", so both the plain and the bold part of the body
    // are checked.
    const AttributedString body = footnote->attachedText()->getAttributedString();
    EXPECT_TRUE(same(colourAt(body, 0), dark->richTextColor()));
    EXPECT_TRUE(same(colourAt(body, 6), dark->richBoldColor()));

    // Once in the theme, a body is not stored again: a block editor showing
    // it would lay it out anew.
    int bodyEdits = 0;
    // The observer is added after the first pass and counts only finished edits, one for each
    // DidProcessEditing. The edits that brought the body into the theme are therefore not
    // included.
    footnote->attachedText()->textStorage()->addObserver([&](plat::TextStorage&, plat::TextStorage::Phase phase) {
        bodyEdits += phase == plat::TextStorage::Phase::DidProcessEditing;
    });
    ZSTextThemeApply::applyThemeForRichEditor(*dark, view, render);
    EXPECT_EQ(bodyEdits, 0);
    EXPECT_EQ(footnote->attachedText()->getAttributedString(), body);
}

// A second pass in the same theme must not edit the text (an edit drops every
// layout of an open page), yet a chip whose box colours went stale must be
// redone: block styles compare equal by their uuid whatever their colours.
TEST_F(ThemeApplyTest, RichTextInTheThemeStaysUneditedWhileStaleColoursAreRedone)
{
    const ZSTextTheme& t = *dark;
    const Attributes plain = settings->defaultTypingAttribute(ZQEditorType::Rich);
    plat::TextStorage page;
    page.append(AttributedString(QStringLiteral("text "), plain));
    page.append(AttributedString(QStringLiteral("link"), styles().linkRich(QStringLiteral("L"))));
    page.append(AttributedString(QStringLiteral(" and "), plain));
    page.append(AttributedString(QStringLiteral("bold"), styles().baseRich(ZQHighlighter::Strong)));
    // "text " is 5 long, so the link covers 5 to 9. After " and " the bold word starts at 14, the
    // index checked at the end.
    const Range link(5, 4);
    int edits = 0;
    page.addObserver([&](plat::TextStorage&, plat::TextStorage::Phase phase) {
        edits += phase == plat::TextStorage::Phase::DidProcessEditing;
    });
    ZSTextThemeApply::applyThemeForRichContent(page, t);
    // The first pass has to edit, or the zero expected from the second would prove nothing.
    ASSERT_GT(edits, 0) << "the light colours were not replaced";
    const plat::MutableAttributedString themed(page);

    // Back to zero, so that only the second pass is counted.
    edits = 0;
    ZSTextThemeApply::applyThemeForRichContent(page, t);
    EXPECT_EQ(edits, 0);
    EXPECT_EQ(page, themed);

    const ColorPtr stale = plat::Color::rgba(0.5, 0.25, 0.125);
    // Each case spoils a single colour. A pass that looks at only one or two of the three to
    // decide whether a link is up to date would miss at least one case.
    struct Stale {
        const char* name;
        bool foreground, background, border;
    };
    for (const Stale& c : {Stale{"foreground", true, false, false}, Stale{"background", false, true, false},
                           Stale{"border", false, false, true}}) {
        SCOPED_TRACE(c.name);
        // The stale colours go onto a copy, and the copy then replaces the style over the whole
        // link. Changing the style already in the page would bypass the storage.
        const auto block = std::static_pointer_cast<ZQTextBlockStyle>(
            page.attributeAtIndex(ZQAttr::TextBlock, link.location).toObject<ZQTextBlockStyle>()->copy());
        if (c.background)
            block->setBkColor(stale);
        if (c.border)
            block->setBorderColor(stale);
        page.addAttribute(ZQAttr::TextBlock, Value(block), link);
        if (c.foreground)
            page.addAttribute(plat::ForegroundColorAttribute, Value(stale), link);

        // Every case starts from the page the previous one repaired, so this pass has just the one
        // stale colour to find. All three are checked afterwards, since redoing one must not spoil
        // the others.
        ZSTextThemeApply::applyThemeForRichContent(page, t);

        const auto redone = page.attributeAtIndex(ZQAttr::TextBlock, link.location).toObject<ZQTextBlockStyle>();
        ASSERT_TRUE(redone);
        EXPECT_TRUE(same(colourAt(page, link.location), t.richLinkColor()));
        EXPECT_TRUE(same(redone->bkColor(), t.richLinkBackgroundColor()));
        EXPECT_TRUE(same(redone->borderColor(), t.richLinkBorderColor()));
        // The plain and bold runs around the link must keep their theme colours while the link is
        // redone.
        EXPECT_TRUE(same(colourAt(page, 0), t.richTextColor()));
        EXPECT_TRUE(same(colourAt(page, 14), t.richBoldColor()));
    }
}

// A character of a markup page and the theme colour its construct gives it.
struct MarkupSample {
    const char* text;   // first occurrence in the page
    qsizetype offset;   // the character within it
    // Kept as a pointer to the getter and not as a colour, so that one sample can be checked
    // against light first and dark later.
    ColorPtr (ZSTextTheme::*colour)() const;
};

void expectMarkupColours(const plat::AttributedString& text, const std::vector<MarkupSample>& samples,
                         const ZSTextTheme& theme)
{
    for (const MarkupSample& sample : samples) {
        // Only the first occurrence is looked at, so a sample's text must be long enough to hit
        // the right place: "[^1]." with its full stop finds the reference, because the definition
        // further down reads "[^1]:".
        const qsizetype at = text.string().indexOf(QString::fromUtf8(sample.text));
        // A sample missing from the page ends this function and skips the remaining samples, but
        // the calling test goes on.
        ASSERT_GE(at, 0) << sample.text;
        const ColorPtr expected = (theme.*sample.colour)();
        const ColorPtr found = text.attributeAtIndex(plat::ForegroundColorAttribute, at + sample.offset)
                                   .toObject<plat::Color>();
        // Both pointers are tested before isEqual follows them, so a missing colour is reported as
        // "none".
        EXPECT_TRUE(expected && found && found->isEqual(*expected))
            << sample.text << " at " << sample.offset << ": " << (found ? found->toQColor().name().toStdString() : "none")
            << " instead of " << (expected ? expected->toQColor().name().toStdString() : "none");
    }
}

TEST_F(ThemeApplyTest, MarkupEditorRecoloursEveryConstructInTheNewTheme)
{
    using T = ZSTextTheme;
    struct Page {
        ZQMarkupType markupType;
        QString text;
        std::vector<MarkupSample> samples;
    };
    // The same sign can mean different things in the two pages: "# Heading" is a heading in the
    // first, "# first" a list item in the second. Paired signs are sampled apart from their
    // content where the colours differ, as in "**bold**" with the marker at 0 and the word at 2.
    // "```c" is sampled at 0 and 3 because the letter after the fence takes the fence's colour.
    const std::vector<Page> pages{
        {ZQMarkupType::Markdown,
         QStringLiteral("# Heading\n\nSetext\n===\n\n"
                        "Plain **bold** *slanted* ~~gone~~ `code` [link](http://u) <https://a.example> &copy; \\* "
                        "![img](p.png) <span>x</span> note[^1].\n\n"
                        "> quoted\n\n- item\n\n- [ ] open\n- [-] ongoing\n- [x] done\n- [X] done too\n\n***\n\n"
                        "```c\nint x;\n```\n\n    indented\n\n<div>\nblock\n</div>\n\n"
                        "[^1]: foot *body*\n[r]: http://r \"T\"\n"),
         {{"# Heading", 0, &T::mkHeadingMarkerColor},
          {"# Heading", 2, &T::mkHeadingColor},
          {"Setext", 0, &T::mkHeadingColor},
          {"===", 0, &T::mkHeadingMarkerColor},
          {"Plain", 0, &T::mkTextColor},
          {"**bold**", 0, &T::mkBoldMarkerColor},
          {"**bold**", 2, &T::mkBoldColor},
          {"*slanted*", 0, &T::mkItalicMarkerColor},
          {"*slanted*", 1, &T::mkItalicColor},
          {"~~gone~~", 0, &T::mkCrossMarkerColor},
          {"~~gone~~", 2, &T::mkCrossColor},
          {"`code`", 0, &T::mkCodeMarkerColor},
          {"`code`", 1, &T::mkCodeColor},
          {"[link]", 0, &T::mkLinkColor},
          {"<https://a.example>", 1, &T::mkAutolinkColor},
          {"&copy;", 0, &T::mkEntityColor},
          {"\\*", 0, &T::mkEscapeColor},
          {"![img]", 0, &T::mkImageColor},
          {"<span>", 0, &T::mkHtmlTagColor},
          {"[^1].", 0, &T::mkFootnoteColor},
          {"> quoted", 0, &T::mkQuoteColor},
          {"- item", 0, &T::mkListColor},
          {"[ ] open", 0, &T::mkTaskColor},
          {"[-] ongoing", 0, &T::mkTaskOngoingColor},
          {"[x] done", 0, &T::mkTaskCompletedColor},
          {"[X] done", 0, &T::mkTaskCompletedColor},
          {"***", 0, &T::mkDividerColor},
          {"```c", 0, &T::mkCodeBlockTagColor},
          {"```c", 3, &T::mkCodeBlockTagColor},
          {"block", 0, &T::mkHtmlTagColor},
          {"</div>", 0, &T::mkHtmlTagColor},
          {"*body*", 1, &T::mkItalicColor},
          {"[r]:", 1, &T::mkLinkRefLabelColor},
          {"http://r", 0, &T::mkLinkRefBodyColor}}},
        {ZQMarkupType::QuorvelMarkup,
         QStringLiteral("h2. Title\n\nPlain *bold* ~slanted~ -gone- +tag+.\n\n# first\n# second\n"),
         {{"h2.", 0, &T::mkHeadingMarkerColor},
          {"Title", 0, &T::mkHeadingColor},
          {"*bold*", 0, &T::mkBoldMarkerColor},
          {"*bold*", 1, &T::mkBoldColor},
          {"~slanted~", 1, &T::mkItalicColor},
          {"-gone-", 1, &T::mkCrossColor},
          {"+tag+", 1, &T::mkTagColor},
          {"# first", 0, &T::mkListColor}}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(storedValue(page.markupType));
        settings->setMarkupType(page.markupType);
        // The round before left dark as the shared theme, so light has to be loaded again before
        // the page is highlighted.
        ZSTextTheme::loadTheme(QStringLiteral("light"), true);
        ZQRender render;
        plat::TextView view;
        view.setEditorType(storedValue(ZQEditorType::Markup));
        view.textStorage()->append(AttributedString(page.text));
        render.highlightMarkdown(*view.textStorage());
        // Checks the light colours first. If the highlighter had missed a construct, a failure in
        // the dark check could not be put down to the theme change.
        expectMarkupColours(*view.textStorage(), page.samples, *ZSTextTheme::sharedTheme());

        // Here dark does become the shared theme, unlike the copy the fixture loads.
        const auto shared = ZSTextTheme::loadTheme(QStringLiteral("dark"), true);
        ZSTextThemeApply::applyThemeForMarkupEditor(*shared, view, render);
        // Applying a theme may change attributes only, and the sample positions rely on the
        // characters staying put.
        EXPECT_EQ(view.textStorage()->string(), page.text);
        expectMarkupColours(*view.textStorage(), page.samples, *shared);
    }
    // The second page leaves the other markup type in the settings, so Markdown is put back.
    settings->setMarkupType(ZQMarkupType::Markdown);
}

} // namespace
