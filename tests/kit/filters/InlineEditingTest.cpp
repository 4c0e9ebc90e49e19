// The inline filters while the user edits, on the headless view model: typed
// spans, escapes, tags and links styled on the fly, the formatting commands
// toggling on and off, and each change one undo step that restores text,
// attributes and selection exactly.

#include "kit/filters/ZQBaseFilter.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/filters/ZQEscapeFilter.h"
#include "kit/filters/ZQImageFilter.h"
#include "kit/filters/ZQLinkFilter.h"
#include "kit/filters/ZQTagEntityFilter.h"
#include "kit/foundation/Exs.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/TextView.h"

#include <gtest/gtest.h>

namespace {

using enum ZQEditorType;
using enum ZQMarkupType;

// Runs the inline filters on a text view and checks the text, its attributes, the selection and
// the undo stack. The small functions at the top each ask one question about one character, so
// that case tables can hold them as function pointers. The InlineEditing fixture keeps the undo
// manager, view, rendering context and recorded panel requests that its tests share. A test loads
// text with setText, makes an edit, takes a Snapshot, calls filterRichOnFly for a typed key or
// filterRangeOnFly for a command, and may let expectUndoRedo step back and forth. A typed key must
// be in the text before filterRichOnFly sees it, and the location passed is the one just after it.
plat::Attributes typingFor(ZQEditorType editorType)
{
    return ZSSettings::sharedSettings()->defaultTypingAttribute(editorType);
}

bool italicAt(const plat::AttributedString& s, qsizetype i)
{
    // The pointer is tested before it is used, so a character without a font counts as not italic.
    const auto font = s.attributeAtIndex(plat::FontAttribute, i).toObject<plat::Font>();
    return font && Exs::isItalic(*font);
}

bool boldAt(const plat::AttributedString& s, qsizetype i)
{
    const auto font = s.attributeAtIndex(plat::FontAttribute, i).toObject<plat::Font>();
    return font && Exs::isBold(*font);
}

// Tells a switched-on attribute from one that is missing or holds integer zero, so an underline
// style of 0 reads as no underline. A value that is not an integer, such as a link style or a
// string, counts as set as soon as it is not null.
bool hasAt(const plat::AttributedString& s, const QString& name, qsizetype i)
{
    const plat::Value value = s.attributeAtIndex(name, i);
    return !value.isNull() && (!value.isInteger() || value.toInteger() != 0);
}

bool struckAt(const plat::AttributedString& s, qsizetype i)
{
    return hasAt(s, plat::StrikethroughAttribute, i);
}

bool underlinedAt(const plat::AttributedString& s, qsizetype i)
{
    return hasAt(s, plat::UnderlineAttribute, i);
}

bool codeAt(const plat::AttributedString& s, qsizetype i)
{
    return hasAt(s, ZQAttr::FilterCode, i);
}

// The state one undo step has to restore. The defaulted comparison takes in text and selection
// together, so an undo that brings back the characters but misplaces the caret still fails. Typing
// attributes are not part of it and need their own check.
struct Snapshot {
    plat::AttributedString text;
    plat::Range selection;
    bool operator==(const Snapshot&) const = default;
};

// One call of the view's editor block handler, kept with its arguments so that a test can see
// which panel was asked for, under which key and for which range.
struct PanelRequest {
    QString macro;
    QString key;
    plat::Range range;
    plat::ObjectPtr storage;
};

class InlineEditing : public testing::Test {
protected:
    void SetUp() override
    {
        // Grouping by event is off because the tests run many edits in one go, with no event
        // between them to close an undo group.
        undo->setGroupsByEvent(false);
        view.setUndoManager(undo);
        // The handler only records the request and opens nothing. It captures the fixture, which
        // is sound because the view holding it is a member and dies with the fixture.
        view.setEditorBlockHandler([this](const QString& macro, const QString& key, plat::Range range,
                                          const plat::ObjectPtr& storage) {
            panels.push_back({macro, key, range, storage});
        });
    }
    // Members are destroyed in reverse order, so the view goes before the fixture lets go of the
    // undo manager. Emptying the stack here means no recorded action is left over once the view is
    // gone.
    void TearDown() override { undo->removeAllActions(); }

    // Plain text in the editor's default attributes, the caret at its end.
    void setText(const QString& text, ZQEditorType editorType = Rich, ZQMarkupType markupType = Markdown)
    {
        view.setEditorType(storedValue(editorType));
        context.setRunningMarkupType(markupType);
        auto& storage = *view.textStorage();
        // The text goes straight into the storage, past the view's typing path, which is why the
        // caret and the typing attributes are set by hand below.
        storage.replaceCharacters(plat::Range(0, storage.length()),
                                  plat::AttributedString(text, typingFor(editorType)));
        view.setSelectedRange(plat::Range(text.size(), 0));
        view.setTypingAttributes(typingFor(editorType));
        // This comes last so that loading the text is not itself an undo step. After setText, the
        // stack holds only what the test does.
        undo->removeAllActions();
    }

    // Types keys one by one at the caret, offering each to the filter as the
    // engine does after a key-up; whether any was styled.
    bool type(ZQOnFlyFilter& filter, const QString& keys)
    {
        bool styled = false;
        for (const QChar key : keys) {
            view.insertText(QString(key));
            // The filter call stands left of the || on purpose: with styled first, the filter
            // would no longer be called once a key had been styled. The caret is read afresh for
            // each key, because a filter that removed markers has moved it.
            styled = filter.filterRichOnFly(QString(key), view.selectedRange().location, view, context) || styled;
        }
        return styled;
    }

    Snapshot snapshot() const
    {
        // Copies the whole text with its attributes, so later edits to the storage do not change a
        // snapshot already taken.
        const auto& storage = *view.textStorage();
        return {storage.attributedSubstring(plat::Range(0, storage.length())), view.selectedRange()};
    }
    const plat::TextStorage& text() const { return *view.textStorage(); }

    // Undo brings back before, redo brings back after, each under name.
    void expectUndoRedo(const Snapshot& before, const QString& name)
    {
        // The state after the change is taken here, so call this right after the filter and before
        // any other edit. It ends with a redo, which leaves the view in the changed state for the
        // test to carry on from.
        const Snapshot after = snapshot();
        EXPECT_EQ(undo->undoActionName(), name);
        undo->undo();
        EXPECT_EQ(snapshot(), before) << "undo: " << text().string().toStdString();
        undo->redo();
        EXPECT_EQ(snapshot(), after) << "redo: " << text().string().toStdString();
    }

    // The undo manager is declared before the view, so it is destroyed after it.
    std::shared_ptr<plat::UndoManager> undo = std::make_shared<plat::UndoManager>();
    plat::TextView view;
    ZQRenderContext context;
    std::vector<PanelRequest> panels;
};

// ---- Emphasis family: live typing ---------------------------------------------------

struct TypedSpan {
    ZQMarkupType markupType;
    QString before; // text already there, the caret at its end
    QString keys;
    QString result;
    // Asked twice in each case: it must hold at before.size(), the first character of the span,
    // and must not hold at 0, in the text already there.
    bool (*styled)(const plat::AttributedString&, qsizetype);
    QString action;
};

TEST_F(InlineEditing, TypedSpanIsStyledAndUndoable)
{
    const TypedSpan cases[] = {
        {Markdown, "a ", "*xy*", "a xy", italicAt, "Emphasis"},
        {Markdown, "a ", "~~x~~", "a x", struckAt, "Struck through"},
        {Markdown, "a ", "`x`", "a x", codeAt, "Code"},
        {QuorvelMarkup, "a ", "*x*", "a x", boldAt, "Strong"},
        {QuorvelMarkup, "a ", "~x~", "a x", italicAt, "Emphasis"},
        {QuorvelMarkup, "a ", "-x-", "a x", struckAt, "Struck through"},
        {QuorvelMarkup, "a ", "_x_", "a x", underlinedAt, "Underlined"},
    };
    ZQBaseFilter filter;
    for (const TypedSpan& c : cases) {
        SCOPED_TRACE(c.keys.toStdString());
        setText(c.before, Rich, c.markupType);
        // All keys but the last go in as one insertion that the filter never sees, so only the
        // closing marker can trigger the styling.
        view.insertText(c.keys.left(c.keys.size() - 1));
        // The snapshot lies between the last key and the filter. Undoing the styling must
        // therefore bring back the typed markers, not remove the typing: for "*xy*" that is "a
        // *xy*" with the caret at 6, while the styled text is "a xy" with the caret at 4.
        const Snapshot before = [&] {
            view.insertText(c.keys.right(1));
            return snapshot();
        }();
        ASSERT_TRUE(filter.filterRichOnFly(c.keys.right(1), view.selectedRange().location, view, context));
        EXPECT_EQ(text().string(), c.result);
        EXPECT_TRUE(c.styled(text(), c.before.size()));
        EXPECT_FALSE(c.styled(text(), 0));
        EXPECT_EQ(view.selectedRange(), plat::Range(c.result.size(), 0));
        // The caret leaves the span: what follows is typed plain.
        EXPECT_EQ(view.typingAttributes(), typingFor(Rich));
        expectUndoRedo(before, c.action);
    }
}

TEST_F(InlineEditing, TypedStrongGoesThroughEmphasis)
{
    // "**x*" makes "*" and an italic x; the last "*" turns that into strong.
    ZQBaseFilter filter;
    setText(QString());
    EXPECT_TRUE(type(filter, "**x**"));
    EXPECT_EQ(text().string(), "x");
    EXPECT_TRUE(boldAt(text(), 0));
    EXPECT_FALSE(italicAt(text(), 0));
    // The font alone would not show a leftover: the filter's own italic attribute from the
    // intermediate step has to go as well.
    EXPECT_TRUE(text().attributeAtIndex(ZQAttr::FilterItalic, 0).isNull());
    EXPECT_EQ(undo->undoActionName(), "Strong");
}

TEST_F(InlineEditing, TypedSpanThatIsNone)
{
    ZQBaseFilter filter;
    // In turn: a space after the opening star, a single star with no partner, a space before the
    // closing star, no marker at all, and two stars with nothing between them. The text must stay
    // exactly as typed.
    for (const QString keys : {"* x*", "a*b", "*x *", "x", "**"}) {
        setText(QString());
        EXPECT_FALSE(type(filter, keys)) << keys.toStdString();
        EXPECT_EQ(text().string(), keys);
    }
    // An escaped opening star is no marker.
    setText("*x");
    // The attribute covers the first star only. Without it, the typed star would complete "*x*"
    // and make an italic x.
    view.textStorage()->addAttribute(ZQAttr::Escaped, QStringLiteral("ESC"), plat::Range(0, 1));
    EXPECT_FALSE(type(filter, "*"));
}

TEST_F(InlineEditing, OpeningMarkerTypedBeforeText)
{
    ZQBaseFilter filter;
    setText("x*");
    // The star goes in front of "x*", giving "*x*" with the location at 1. The filter has to find
    // the partner to the right here, and once both stars are gone the caret belongs at 0, before
    // the span.
    view.setSelectedRange(plat::Range(0, 0));
    view.setTypingAttributes(typingFor(Rich));
    EXPECT_TRUE(type(filter, "*"));
    EXPECT_EQ(text().string(), "x");
    EXPECT_TRUE(italicAt(text(), 0));
    EXPECT_EQ(view.selectedRange(), plat::Range(0, 0));
}

TEST_F(InlineEditing, TypedTagSpanBecomesChips)
{
    ZQBaseFilter filter;
    setText(QString());
    // The closing plus ends the span and the comma splits it, so one typed span gives two tags,
    // each shown between angle brackets.
    EXPECT_TRUE(type(filter, "+a,b+"));
    EXPECT_EQ(text().string(), "<a><b>");
    EXPECT_EQ(undo->undoActionName(), "Tag");
}

// ---- Emphasis family: commands --------------------------------------------------------

TEST_F(InlineEditing, RichCommandsToggleOnSelection)
{
    struct Case {
        quint64 tag;
        bool (*styled)(const plat::AttributedString&, qsizetype);
        QString action;
    };
    // The number is the command's tag, the same one a menu or button would pass to
    // filterRangeOnFly. The action name is the same for switching the style on and off.
    const Case cases[] = {
        {1, italicAt, "Emphasis"},
        {2, boldAt, "Strong"},
        {10, underlinedAt, "Underlined"},
        {11, struckAt, "Struck through"},
        {12, codeAt, "Code"},
    };
    ZQBaseFilter filter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        setText("abcd");
        // Selecting "bc" in "abcd" leaves an unstyled neighbour on either side, so a style that
        // spills over by one character is noticed.
        const plat::Range selection(1, 2);
        view.setSelectedRange(selection);
        const Snapshot plain = snapshot();

        ASSERT_TRUE(filter.filterRangeOnFly(selection, c.tag, view, context));
        EXPECT_TRUE(c.styled(text(), 1) && c.styled(text(), 2));
        EXPECT_FALSE(c.styled(text(), 0) || c.styled(text(), 3));
        EXPECT_EQ(view.selectedRange(), selection);
        expectUndoRedo(plain, c.action);

        // The redo at the end of expectUndoRedo has put the style back, so the same command on the
        // same selection now meets styled text and must remove it.
        const Snapshot styled = snapshot();
        ASSERT_TRUE(filter.filterRangeOnFly(selection, c.tag, view, context));
        EXPECT_FALSE(c.styled(text(), 1) || c.styled(text(), 2));
        EXPECT_EQ(view.selectedRange(), selection);
        expectUndoRedo(styled, c.action);
    }
}

TEST_F(InlineEditing, RichCommandLeavesRawTextAlone)
{
    ZQBaseFilter filter;
    setText("ab`c`d");
    // Raw covers the code span with both its backticks, indexes 2 to 4. The command runs over the
    // whole text, so strong has to be applied in pieces around that range: "a" and "d" turn bold,
    // the "c" at 3 does not.
    view.textStorage()->addAttribute(ZQAttr::Raw, QStringLiteral("code"), plat::Range(2, 3));
    ASSERT_TRUE(filter.filterRangeOnFly(plat::Range(0, 6), 2, view, context));
    EXPECT_TRUE(boldAt(text(), 0) && boldAt(text(), 5));
    EXPECT_FALSE(boldAt(text(), 3));
}

TEST_F(InlineEditing, RichCommandOnCaretTogglesTypingAttributes)
{
    ZQBaseFilter filter;
    setText("ab");
    const Snapshot before = snapshot();
    // With nothing selected, the command changes only how the next characters will be typed. The
    // result is false because no text was changed, not because nothing happened; the typing
    // attributes show the effect.
    EXPECT_FALSE(filter.filterRangeOnFly(plat::Range(2, 0), 2, view, context));
    EXPECT_TRUE(Exs::isBold(*view.typingAttributes().value(plat::FontAttribute).toObject<plat::Font>()));
    EXPECT_FALSE(filter.filterRangeOnFly(plat::Range(2, 0), 2, view, context));
    EXPECT_FALSE(Exs::isBold(*view.typingAttributes().value(plat::FontAttribute).toObject<plat::Font>()));
    // Text and caret are as before and there is nothing to undo: toggling the typing attributes
    // must not leave a step on the stack.
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(InlineEditing, MarkupCommandsWrapAndUnwrap)
{
    struct Case {
        ZQMarkupType markupType;
        quint64 tag;
        QString text;
        plat::Range selection;
        QString result;
        plat::Range selected;
    };
    // The same tag writes different markers depending on the markup type: tag 2 gives "**" in
    // Markdown and "*" in QuorvelMarkup. After wrapping, the selection takes in the markers, so
    // {2, 1} becomes {2, 5} for "**x**". Running the command again then finds the markers inside
    // the selection and unwraps.
    const Case cases[] = {
        {Markdown, 2, "a x b", {2, 1}, "a **x** b", {2, 5}},
        {Markdown, 2, "a **x** b", {2, 5}, "a x b", {2, 1}},  // the selection holds the markers
        {Markdown, 2, "a **x** b", {4, 1}, "a x b", {2, 1}},  // the markers stand around it
        {Markdown, 1, "ab", {2, 0}, "ab**", {2, 2}},           // nothing selected: both markers, selected
        {Markdown, 11, "x", {0, 1}, "~~x~~", {0, 5}},
        {Markdown, 12, "x", {0, 1}, "`x`", {0, 3}},
        {QuorvelMarkup, 2, "x", {0, 1}, "*x*", {0, 3}},
        {QuorvelMarkup, 1, "~x~", {0, 3}, "x", {0, 1}},
        {QuorvelMarkup, 10, "x", {0, 1}, "_x_", {0, 3}},
        {QuorvelMarkup, 43, "x", {0, 1}, "+x+", {0, 3}},
    };
    ZQBaseFilter filter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.toStdString());
        setText(c.text, Markup, c.markupType);
        view.setSelectedRange(c.selection);
        const Snapshot before = snapshot();
        ASSERT_TRUE(filter.filterRangeOnFly(c.selection, c.tag, view, context));
        EXPECT_EQ(text().string(), c.result);
        EXPECT_EQ(view.selectedRange(), c.selected);
        // The current action name is passed as the expected one, so this table checks the restored
        // text and selection and leaves the name open.
        expectUndoRedo(before, undo->undoActionName());
    }
    // Markdown writes no underline: nothing to do.
    setText("x", Markup, Markdown);
    EXPECT_FALSE(filter.filterRangeOnFly(plat::Range(0, 1), 10, view, context));
    EXPECT_EQ(text().string(), "x");
}

// ---- Escape and tag filters ---------------------------------------------------------------

TEST_F(InlineEditing, TypedEscapeBecomesEscapedCharacter)
{
    ZQEscapeFilter filter;
    // Punctuation typed after a backslash.
    setText("a");
    view.insertText("\\");
    const Snapshot before = [&] {
        view.insertText("*");
        return snapshot();
    }();
    // The text is now "a\*" and 3 is the location after the star. The backslash at 1 is removed,
    // the star moves into its place, and the Escaped attribute at 1 keeps the fact that it was
    // escaped.
    ASSERT_TRUE(filter.filterRichOnFly("*", 3, view, context));
    EXPECT_EQ(text().string(), "a*");
    EXPECT_FALSE(text().attributeAtIndex(ZQAttr::Escaped, 1).isNull());
    EXPECT_EQ(view.selectedRange(), plat::Range(2, 0));
    expectUndoRedo(before, "Escaped");

    // A backslash typed before punctuation: the caret stays before it.
    setText("a*");
    view.setSelectedRange(plat::Range(1, 0));
    view.insertText("\\");
    // Here the key is the backslash itself, at index 1 with the location at 2, and the punctuation
    // stands to its right. Removing the backslash moves the caret from 2 back to 1.
    ASSERT_TRUE(filter.filterRichOnFly("\\", 2, view, context));
    EXPECT_EQ(text().string(), "a*");
    EXPECT_FALSE(text().attributeAtIndex(ZQAttr::Escaped, 1).isNull());
    EXPECT_EQ(view.selectedRange(), plat::Range(1, 0));

    // No punctuation, or raw text: nothing.
    setText(QString());
    // A letter cannot be escaped, so the backslash stays in the text.
    EXPECT_FALSE(type(filter, "\\a"));
    setText("\\");
    // Only the backslash is marked raw. That is enough to stop the escape, even though a star
    // follows it.
    view.textStorage()->addAttribute(ZQAttr::Raw, QStringLiteral("code"), plat::Range(0, 1));
    EXPECT_FALSE(type(filter, "*"));
    EXPECT_EQ(text().string(), "\\*");
}

TEST_F(InlineEditing, TypedTagIsStyled)
{
    // The expected attributes come from the shared highlighter, the source of the styles, so the
    // cases do not depend on particular colours or fonts.
    const ZQHighlighter& styles = ZQHighlighter::sharedHighlighter();
    struct Case {
        QString before;
        qsizetype caret;
        QString key;
        plat::Range styled; // notFound: nothing
        plat::Attributes attributes;
    };
    // The ranges count in the text after the key is inserted. "x <b" plus ">" gives "<b>" at {2,
    // 3}; a "<" typed at 2 before the address gives an autolink of 11 characters and two brackets,
    // {2, 13}. A tag name cannot start with a digit, and a ">" without any "<" closes nothing.
    const Case cases[] = {
        {"x <b", 4, ">", {2, 3}, styles.htmlTagRich()},
        {"x </b", 5, ">", {2, 4}, styles.htmlTagRich()},
        {"x http://a.b/>", 2, "<", {2, 13}, styles.autolinkRich()},
        {"x <1a", 5, ">", plat::Range::notFound(), {}},
        {"x >", 3, ">", plat::Range::notFound(), {}},
    };
    ZQTagEntityFilter filter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.toStdString());
        setText(c.before);
        view.setSelectedRange(plat::Range(c.caret, 0));
        view.insertText(c.key);
        const bool styled = filter.filterRichOnFly(c.key, c.caret + 1, view, context);
        EXPECT_EQ(styled, !c.styled.isNotFound());
        // A range that was not found has no usable location, so the attribute checks below must be
        // skipped.
        if (!styled)
            continue;
        // The run tells how far the same attributes reach. Comparing it with the expected range
        // shows that the style covers the brackets and stops there.
        plat::Range run;
        EXPECT_EQ(text().attributesAtIndex(c.styled.location, &run), c.attributes);
        EXPECT_EQ(run, c.styled);
        EXPECT_EQ(view.selectedRange(), plat::Range(c.caret + 1, 0));
    }
}

// ---- Links ----------------------------------------------------------------------------------

TEST_F(InlineEditing, TypedBracketsMakeALink)
{
    struct Case {
        bool brackets;
        QString before;
        qsizetype caret;
        QString key;
        QString result;
        plat::Range link; // in the result
    };
    // With brackets hidden, "x [abc]" loses both and the link is "abc" at {2, 3}; with brackets
    // shown they belong to the link, {2, 5}. In "[a [bc]" the link starts at the last "[", and the
    // earlier one stays as plain text, which puts "bc" at 3.
    const Case cases[] = {
        {false, "x [abc", 6, "]", "x abc", {2, 3}},
        {true, "x [abc", 6, "]", "x [abc]", {2, 5}},
        {false, "[a [bc", 6, "]", "[a bc", {3, 2}}, // only after the last "["
        {false, "abc] y", 0, "[", "abc y", {0, 3}}, // opened before a closed text
    };
    ZQLinkFilter filter;
    const auto settings = ZSSettings::sharedSettings();
    // The settings are shared by the whole test binary, so the old value is kept and put back
    // after the loop.
    const bool shown = settings->renderLinkWithBracketInRich();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.toStdString());
        settings->setRenderLinkWithBracketInRich(c.brackets);
        setText(c.before);
        // Requests pile up in the fixture, and each case expects exactly one of its own.
        panels.clear();
        view.setSelectedRange(plat::Range(c.caret, 0));
        view.insertText(c.key);
        const Snapshot before = snapshot();
        ASSERT_TRUE(filter.filterRichOnFly(c.key, c.caret + 1, view, context));
        EXPECT_EQ(text().string(), c.result);
        plat::Range run;
        // The longest effective range joins neighbouring runs that share the link but differ in
        // other attributes, so the link is measured as a whole.
        const auto style =
            text().attributeAtIndexLongestEffectiveRange(ZQAttr::FilterLink, c.link.location, &run,
                                                         plat::Range(0, text().length())).toObject<ZQLinkStyle>();
        ASSERT_TRUE(style);
        EXPECT_EQ(run, c.link);
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0].macro, "ZQFilterLink");
        EXPECT_EQ(panels[0].key, style->uuid());
        // The panel edits the link as it stands, not the longer text typed.
        EXPECT_EQ(panels[0].range, c.link);
        // What is typed after the closing bracket is text, not more of the link.
        EXPECT_TRUE(view.typingAttributes().value(ZQAttr::FilterLink).isNull());
        // The panel must receive the very storage that the context keeps under this key, so that
        // edits made there reach the link when it is written.
        EXPECT_EQ(panels[0].storage, context.getAttachedStorage(style->uuid(), "ZQFilterLink"));
        expectUndoRedo(before, "Link");
    }
    settings->setRenderLinkWithBracketInRich(shown);

    setText("x [a`]`");
    // The raw range is "`]`", indexes 4 to 6. Below, location 6 claims that the bracket at 5 was
    // just typed; the "[" at 2 would match it if it were not code.
    view.textStorage()->addAttribute(ZQAttr::Raw, QStringLiteral("code"), plat::Range(4, 3));
    EXPECT_FALSE(type(filter, "b"));
    EXPECT_FALSE(filter.filterRichOnFly("]", 6, view, context)) << "a bracket inside code closes nothing";
}

TEST_F(InlineEditing, LinkCommandMakesAndRemovesRichLink)
{
    ZQLinkFilter filter;
    const auto settings = ZSSettings::sharedSettings();
    const bool shown = settings->renderLinkWithBracketInRich();
    settings->setRenderLinkWithBracketInRich(false);
    setText("x [ab] y");
    view.setSelectedRange(plat::Range(2, 4));
    const Snapshot plain = snapshot();
    // The selection is "[ab]" with its brackets. As brackets are switched off, the command drops
    // them and links only the two letters, now at 2 and 3.
    ASSERT_TRUE(filter.filterRangeOnFly(plat::Range(2, 4), 40, view, context));
    EXPECT_EQ(text().string(), "x ab y");
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].range, plat::Range(2, 4));
    EXPECT_TRUE(hasAt(text(), ZQAttr::FilterLink, 2) && hasAt(text(), ZQAttr::FilterLink, 3));
    expectUndoRedo(plain, "Link");

    // On a link the command unlinks.
    ASSERT_TRUE(filter.filterRangeOnFly(plat::Range(3, 0), 40, view, context));
    EXPECT_EQ(text().string(), "x ab y");
    EXPECT_FALSE(hasAt(text(), ZQAttr::FilterLink, 2));
    EXPECT_EQ(text().attributesAtIndex(2), typingFor(Rich));
    EXPECT_EQ(undo->undoActionName(), "Unlink");
    settings->setRenderLinkWithBracketInRich(shown);
}

TEST_F(InlineEditing, LinkCommandInMarkup)
{
    ZQLinkFilter filter;
    // The caret lands where typing should go on. With "ab" selected the label is known, so it
    // stands at 7 between the parentheses; with nothing selected it stands at 3 between the
    // brackets. The qsizetype casts give both tuples the same type, which the braced list needs.
    for (const auto& [selection, result, caret] : {std::tuple{plat::Range(2, 2), "x [ab]() y", qsizetype(7)},
                                                   std::tuple{plat::Range(2, 0), "x []()ab y", qsizetype(3)}}) {
        setText("x ab y", Markup);
        view.setSelectedRange(selection);
        const Snapshot before = snapshot();
        ASSERT_TRUE(filter.filterRangeOnFly(selection, 40, view, context));
        EXPECT_EQ(text().string(), result);
        EXPECT_EQ(view.selectedRange(), plat::Range(caret, 0));
        expectUndoRedo(before, "Link");
    }
    // In the markup editor the link is written out as text, so no panel is asked for.
    EXPECT_TRUE(panels.empty());
}

TEST_F(InlineEditing, CleaningDropsLinkBrackets)
{
    ZQLinkFilter filter;
    const plat::Attributes link = ZQHighlighter::sharedHighlighter().linkRich("u1");
    plat::MutableAttributedString content(QStringLiteral("a "), typingFor(Rich));
    content.append(plat::AttributedString(QStringLiteral("[b]"), link));
    content.append(plat::AttributedString(QStringLiteral(" ]"), typingFor(Rich)));
    // The second link has a closing bracket only, and that one is removed too. The "]" in the
    // plain run before it carries no link and must stay, so "a [b] ]c]" becomes "a b ]c".
    content.append(plat::AttributedString(QStringLiteral("c]"), ZQHighlighter::sharedHighlighter().linkRich("u2")));
    filter.handleMarkerFromRich(content);
    EXPECT_EQ(content.string(), "a b ]c");
}

// ---- Images ----------------------------------------------------------------------------------

TEST_F(InlineEditing, ImageMacroNames)
{
    ZQImageHandler handler;
    // The beginnings of "image" match, and so does "img". An empty string, a longer word and a
    // different case do not.
    for (const QString typed : {"i", "im", "ima", "image", "img"})
        EXPECT_TRUE(handler.matchingTypeText(typed)) << typed.toStdString();
    for (const QString typed : {"", "images", "imgs", "x", "Image"})
        EXPECT_FALSE(handler.matchingTypeText(typed)) << typed.toStdString();
    setText(QString());
    // The image handler styles nothing while typing: even complete image markup stays as it is,
    // key after key.
    EXPECT_FALSE(type(handler, "![a](b.png)"));
}

TEST_F(InlineEditing, ImageCommandInsertsPlaceholderOrMarkup)
{
    ZQImageHandler handler;
    for (const ZQEditorType editorType : {Rich, Markup}) {
        SCOPED_TRACE(storedValue(editorType));
        setText("a cat b", editorType);
        panels.clear();
        view.setSelectedRange(plat::Range(2, 3));
        const Snapshot before = snapshot();
        ASSERT_TRUE(handler.filterRangeOnFly(plat::Range(2, 3), 41, view, context));
        // The selected "cat" is replaced and lives on as the image's label. Rich text shows only
        // the placeholder, while markup has the label between the brackets, so the range passed to
        // the panel is 5 long in one case and 8 in the other.
        const QString inserted = editorType == Rich ? "{IMG}" : "![cat]()";
        EXPECT_EQ(text().string(), "a " + inserted + " b");
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0].macro, "ZQMacroImage");
        EXPECT_EQ(panels[0].range, plat::Range(2, inserted.size()));
        const auto storage = context.getAttachedStorage(panels[0].key, "ZQMacroImage");
        ASSERT_TRUE(storage);
        EXPECT_EQ(storage->attachedObject()->imageLabel(), "cat");
        // The inserted text carries the style in both editor types. Its uuid ties together the
        // text, the panel request and the attached storage.
        const auto style = text().attributeAtIndex(ZQAttr::MacroImage, 2).toObject<ZQImageStyle>();
        ASSERT_TRUE(style);
        EXPECT_EQ(style->uuid(), panels[0].key);
        expectUndoRedo(before, "Image");
    }
}

TEST_F(InlineEditing, ImageMenuOpensThePanelAndCleaningKeepsImages)
{
    ZQImageHandler handler;
    setText("ab");
    // Opening the panel from the menu leaves the text and the range alone. Each call makes a new
    // storage with its own key, hence two entries in the context.
    EXPECT_EQ(handler.handleRichOnFly(view, plat::Range(1, 0), context), plat::Range(1, 0));
    handler.handleMarkupOnFly(view, 1, plat::Range(1, 0), context);
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_NE(panels[0].key, panels[1].key);
    EXPECT_EQ(context.attachedStorageCountFor("ZQMacroImage"), 2);
    EXPECT_EQ(text().string(), "ab");

    plat::MutableAttributedString content(QStringLiteral("a"), typingFor(Rich));
    content.append(plat::AttributedString(QStringLiteral("{IMG}"),
                                          ZQHighlighter::sharedHighlighter().imageRich("u", "#IMGu", true)));
    // Cleaning has to keep the placeholder, which is all that stands for the image in the text. It
    // marks it as preformatted, here at 3, inside "{IMG}", and leaves the "a" before it unmarked.
    handler.handleMarkerFromRich(content);
    plat::Range run;
    EXPECT_EQ(content.attributeAtIndex(ZQAttr::PRreformatte, 3, &run).toString(), "pre");
    EXPECT_TRUE(content.attributeAtIndex(ZQAttr::PRreformatte, 0).isNull());
}

} // namespace
