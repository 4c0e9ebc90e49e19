// Lists, tasks and quotes while editing: markers typed in rich text, the
// formatting commands in both editors (toggling, one undo step each), the
// task click and the clean-style marker removal.

#include "support/PlainText.h"
#include "EditorView.h"

#include "kit/filters/ZQListFilter.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/filters/ZQQuoteFilter.h"
#include "kit/filters/ZQTaskFilter.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQListStyle.h"

#include <gtest/gtest.h>

namespace {

using enum ZQEditorType;
using enum ZQMarkupType;

// As a text storage holds them: each paragraph in the style of its first character.
plat::AttributedString join(std::initializer_list<plat::AttributedString> pieces)
{
    plat::MutableAttributedString text;
    for (const auto& piece : pieces)
        text.append(piece);
    // The pieces are appended with their own attributes, so the paragraph styles are evened out
    // only here, once the whole text is in place.
    text.fixAttributes(plat::Range(0, text.length()));
    return text;
}

QString richMarker(const char* markup)
{
    // Only the characters are returned; tests that need the list levels read them from the storage
    // through formatsAt.
    return ZQListFilter::richMarkerFromMarkupMarker(QString::fromLatin1(markup), {}).string();
}

// The marker formats of the list style at index, outermost level first. Where the attribute is
// missing or holds something else the list is empty, so a comparison fails instead of reading
// through null.
QStringList formatsAt(const plat::AttributedString& text, const QString& attribute, qsizetype index)
{
    QStringList formats;
    if (const auto style = text.attributeAtIndex(attribute, index).toObject<ZQListStyle>()) {
        for (const auto& level : style->textLists())
            formats << level->richMarkerFormat();
    }
    return formats;
}

// The rich bullet of an item inner inside a list outer.
plat::AttributedString nestedMarker(const char* outer, const char* inner)
{
    // The levels go from outer to inner, and the item belongs to the last one. The characters are
    // those of the "*" bullet whatever inner says, so a test can tell the kind only by the style.
    // The marker is three characters long, which the carets below count on.
    const auto style = ZQListStyle::initWithTextLists({ZQTextList::initWithMarkerFormat(QString::fromLatin1(outer), 1),
                                                       ZQTextList::initWithMarkerFormat(QString::fromLatin1(inner), 0)});
    return plat::AttributedString(richMarker("*"), ZQHighlighter::sharedHighlighter().listRich(style));
}

// Types the last character of text (already in the view) with the caret after it.
template <typename F>
bool typeLast(F& filter, EditorView& editor)
{
    const QString& s = editor.string();
    // The filter gets the typed character and the position just after it. Both are worked out from
    // the text before the filter changes it.
    return filter.filterRichOnFly(s.right(1), s.size(), editor.view, editor.context);
}

} // namespace

TEST(QuoteEditing, TypedMarksBecomeQuoteMarksOnlyAtTheLineContentStart)
{
    ZQQuoteFilter quote;
    struct Case {
        const char* text;
        bool styled;
    };
    // A mark counts after a line break or after an earlier quote mark, but not after other text.
    // The texts are ASCII, so strlen gives the caret position at their end.
    for (const Case& c : {Case{"x\n>", true}, Case{"> >", true}, Case{"ab>", false}}) {
        EditorView editor(plain(QString::fromLatin1(c.text)), Rich, plat::Range(qsizetype(strlen(c.text)), 0));
        const EditorView::State before = editor.state();
        ASSERT_EQ(typeLast(quote, editor), c.styled) << c.text;
        // Holds for taken and refused marks alike: the typed mark is styled where it stands, and
        // no character is added or replaced.
        EXPECT_EQ(editor.string(), before.text.string());
        if (!c.styled)
            continue;
        EXPECT_FALSE(editor.view.textStorage()->attributeAtIndex(ZQAttr::FilterQuote, editor.string().size() - 1).isNull());
        // The caret stands right behind the styled mark. Without this, the text typed next would
        // take on the mark's attribute and count as part of it.
        EXPECT_TRUE(editor.view.typingAttributes().value(ZQAttr::FilterQuote).isNull());
        editor.expectOneUndoStep(before, QStringLiteral("Quote"));
    }
}

TEST(QuoteEditing, CommandPrefixesEveryLineInOneStep)
{
    ZQQuoteFilter quote;
    EditorView empty(plain(QString()), Rich);
    // An empty text still has one line to prefix, and the caret ends up behind the new
    // two-character mark.
    EXPECT_TRUE(quote.filterRangeOnFly(plat::Range(0, 0), 32, empty.view, empty.context));
    EXPECT_EQ(empty.string(), QStringLiteral("> "));
    EXPECT_EQ(empty.view.selectedRange(), plat::Range(2, 0));

    for (const ZQEditorType editorType : {Rich, Markup}) {
        // The range runs from "b" at 1 to "e" at 6, so it only partly covers the first and third
        // lines. Those lines are prefixed as a whole, and "gh" stays as it is.
        EditorView editor(plain(QStringLiteral("ab\ncd\nef\ngh"), editorType), editorType, plat::Range(1, 6));
        const EditorView::State before = editor.state();
        quote.filterRangeOnFly(plat::Range(1, 6), 32, editor.view, editor.context);
        EXPECT_EQ(editor.string(), QStringLiteral("> ab\n> cd\n> ef\ngh"));
        // The start moves past the first line's mark, 1 + 2 = 3. The marks of the second and third
        // lines fall inside the selection, so its length grows to 6 + 2 * 2 = 10.
        EXPECT_EQ(editor.view.selectedRange(), plat::Range(3, 10)); // still "b" to "e"
        // In "> ab\n> cd" the second line's mark is at 5 and its "c" at 7: the mark carries the
        // attribute and the quoted text does not.
        EXPECT_FALSE(editor.view.textStorage()->attributeAtIndex(ZQAttr::FilterQuote, 5).isNull());
        EXPECT_TRUE(editor.view.textStorage()->attributeAtIndex(ZQAttr::FilterQuote, 7).isNull());
        editor.expectOneUndoStep(before, QStringLiteral("Quote"));
    }
}

TEST(ListEditing, TypedMarkersMakeRichListItems)
{
    ZQListFilter list;
    struct Case {
        ZQMarkupType markupType;
        const char* text;
        const char* kept;   // the text before the marker that stays; nullptr: not taken
        const char* marker; // the markup marker whose rich marker replaces the typed one
        // The only level the new item's list style may have.
        const char* format;
    };
    // A marker is taken once its blank is typed and only blanks stand before it on the line. "-"
    // lacks the blank and "ab - " has text in front. Markdown takes an indented "*", while the
    // other dialect refuses an indented "#". A "#" becomes the rich marker of "1.", as it has no
    // number of its own.
    const Case cases[] = {
        {Markdown, "- ", "", "-", "{hyphen}"},
        {Markdown, "+ ", "", "+", "{check}"},
        {Markdown, "12. ", "", "12.", "{decimal}."},
        {Markdown, "x\n  * ", "x\n  ", "*", "{disc}"},
        {Markdown, "ab - ", nullptr, "", ""},
        {Markdown, "-", nullptr, "", ""},
        {QuorvelMarkup, "# ", "", "1.", "{decimal}."},
        {QuorvelMarkup, " # ", nullptr, "", ""},
        {QuorvelMarkup, "a. ", nullptr, "", ""}, // names no list kind
    };
    for (const Case& c : cases) {
        EditorView editor(plain(QString::fromLatin1(c.text)), Rich, plat::Range(qsizetype(strlen(c.text)), 0));
        // The dialect decides which markers are recognised, so it has to be set before the filter
        // runs.
        editor.context.setRunningMarkupType(c.markupType);
        const EditorView::State before = editor.state();
        ASSERT_EQ(typeLast(list, editor), c.kept != nullptr) << c.text;
        if (!c.kept)
            continue;
        // For "x\n  * " the kept part is "x\n  ", five characters, and the bullet's three follow
        // it, so the caret belongs at 8. The typed "* " is gone.
        const QString expected = QString::fromLatin1(c.kept) + richMarker(c.marker);
        EXPECT_EQ(editor.string(), expected) << c.text;
        // The last character is the marker's closing tab, so this also shows that the style
        // reaches the marker's end.
        EXPECT_EQ(formatsAt(*editor.view.textStorage(), ZQAttr::FilterList, expected.size() - 1),
                  QStringList{QString::fromLatin1(c.format)});
        EXPECT_EQ(editor.view.selectedRange(), plat::Range(expected.size(), 0));
        // The marker's list attribute must not pass to the item's text when typing goes on.
        EXPECT_TRUE(editor.view.typingAttributes().value(ZQAttr::FilterList).isNull());
        editor.expectOneUndoStep(before, QStringLiteral("List"));
    }
}

TEST(ListEditing, MarkerTypedAfterARichMarkerChangesTheItemKindAtItsLevel)
{
    ZQListFilter list;
    // The old marker takes three characters and the typed "3. " another three, which puts the
    // caret at 6.
    EditorView editor(join({nestedMarker("{decimal}.", "{disc}"), plain(QStringLiteral("3. "))}), Rich,
                      plat::Range(6, 0));
    ASSERT_TRUE(typeLast(list, editor));
    // The new marker replaces both the old bullet and the typed characters; two markers in a row
    // would be wrong here.
    EXPECT_EQ(editor.string(), QStringLiteral("\t3.\t"));
    // Only the inner level turns from disc to decimal. The outer level is kept, so the item stays
    // at its depth.
    EXPECT_EQ(formatsAt(*editor.view.textStorage(), ZQAttr::FilterList, 0),
              (QStringList{"{decimal}.", "{decimal}."}));
}

TEST(ListEditing, CommandTogglesMarkersLineByLine)
{
    ZQListFilter list;
    const QString numbered = richMarker("1.");
    const QString bullet = richMarker("*");
    EditorView editor(plain(QStringLiteral("ab\ncd\nef")), Rich, plat::Range(1, 0));
    const EditorView::State plainState = editor.state();

    // The range handed over decides which lines change, not the view's selection, which is a bare
    // caret. Range 1 to 4 touches "ab" and "cd" but not "ef". Both lines get "1.", as the command
    // does not count up.
    list.filterRangeOnFly(plat::Range(1, 3), 50, editor.view, editor.context);
    EXPECT_EQ(editor.string(), QStringLiteral("%1ab\n%1cd\nef").arg(numbered));
    EXPECT_EQ(editor.view.selectedRange(), plat::Range(1 + numbered.size(), 0)); // the caret stays after "a"
    editor.expectOneUndoStep(plainState, QStringLiteral("List"));

    // The same kind again takes the markers away: the text is as before.
    list.filterRangeOnFly(plat::Range(0, editor.string().size()), 50, editor.view, editor.context);
    // Each line is toggled by itself: "ab" and "cd" lose their markers, while "ef", which had
    // none, gains one.
    EXPECT_EQ(editor.string(), QStringLiteral("ab\ncd\n%1ef").arg(numbered));
    // Brings back the text with markers on the first two lines, which the next command starts
    // from.
    editor.undo->undo();

    // Another kind goes before the old marker.
    list.filterRangeOnFly(plat::Range(0, 0), 51, editor.view, editor.context);
    // Only the first line is touched, as the range is empty and lies at its start. The old number
    // stays behind the new bullet.
    EXPECT_EQ(editor.string(), QStringLiteral("%2%1ab\n%1cd\nef").arg(numbered, bullet));

    // Position 2 is the empty line between the two line breaks. The marker has to land there and
    // not on "b".
    EditorView emptyLine(plain(QStringLiteral("a\n\nb")), Rich, plat::Range(2, 0));
    list.filterRangeOnFly(plat::Range(2, 0), 51, emptyLine.view, emptyLine.context);
    EXPECT_EQ(emptyLine.string(), QStringLiteral("a\n%1\nb").arg(bullet));
}

TEST(ListEditing, MarkupCommandWritesTheDialectsMarker)
{
    ZQListFilter list;
    struct Case {
        ZQMarkupType markupType;
        quint64 tag;
        const char* expected;
    };
    // The same tag gives "1. " or "# " depending on the dialect in the context. Each line gets the
    // same marker, with no counting.
    for (const Case& c :
         {Case{Markdown, 50, "1. a\n1. b"}, Case{QuorvelMarkup, 50, "# a\n# b"}, Case{Markdown, 51, "* a\n* b"}}) {
        EditorView editor(plain(QStringLiteral("a\nb"), Markup), Markup, plat::Range(0, 3));
        editor.context.setRunningMarkupType(c.markupType);
        list.filterRangeOnFly(plat::Range(0, 3), c.tag, editor.view, editor.context);
        EXPECT_EQ(editor.string(), QString::fromLatin1(c.expected));
    }
    // A coloured marker of the kind asked for goes away.
    const auto style = ZQListStyle::initWithMarkerFormat(QStringLiteral("{decimal}."), 1);
    // The marker carries its list style, as it does once the markup editor has coloured it; plain
    // characters alone would not test that path.
    const plat::AttributedString item = join(
        {plat::AttributedString(QStringLiteral("1. "), ZQHighlighter::sharedHighlighter().listMarkdown(style)),
         plain(QStringLiteral("a"), Markup)});
    EditorView editor(item, Markup, plat::Range(4, 0));
    const EditorView::State before = editor.state();
    list.filterRangeOnFly(plat::Range(4, 0), 50, editor.view, editor.context);
    EXPECT_EQ(editor.string(), QStringLiteral("a"));
    // The caret was at the end of "1. a", at 4. Taking away the three marker characters leaves it
    // behind "a", at 1.
    EXPECT_EQ(editor.view.selectedRange(), plat::Range(1, 0));
    editor.expectOneUndoStep(before, QStringLiteral("List"));
}

TEST(TaskEditing, TypedBracketPairBecomesARichTask)
{
    ZQTaskFilter task;
    struct Case {
        const char* text;
        const char* expected; // nullptr: not taken
    };
    // The pair must start its line and hold at most one state character. "[]" is taken as an open
    // task and gets its blank, while "[ab]" and a pair after text are left alone.
    for (const Case& c : {Case{"[ ]", "\t[ ]\t"}, Case{"x\n[x]", "x\n\t[x]\t"}, Case{"[]", "\t[ ]\t"},
                          Case{"a [ ]", nullptr}, Case{"[ab]", nullptr}}) {
        EditorView editor(plain(QString::fromLatin1(c.text)), Rich, plat::Range(qsizetype(strlen(c.text)), 0));
        const EditorView::State before = editor.state();
        ASSERT_EQ(typeLast(task, editor), c.expected != nullptr) << c.text;
        if (!c.expected)
            continue;
        EXPECT_EQ(editor.string(), QString::fromLatin1(c.expected));
        // Counted from the end, this is the closing bracket whatever text comes before the marker:
        // index 3 in "\t[ ]\t", 5 in "x\n\t[x]\t".
        EXPECT_EQ(formatsAt(*editor.view.textStorage(), ZQAttr::FilterTask, editor.string().size() - 2),
                  QStringList{"{task}"});
        EXPECT_TRUE(editor.view.typingAttributes().value(ZQAttr::FilterTask).isNull());
        editor.expectOneUndoStep(before, QStringLiteral("Task"));
    }

    // After a nested bullet's marker the item becomes a task at its level.
    EditorView editor(join({nestedMarker("{disc}", "{hyphen}"), plain(QStringLiteral("[-]"))}), Rich,
                      plat::Range(6, 0));
    ASSERT_TRUE(typeLast(task, editor));
    EXPECT_EQ(editor.string(), QStringLiteral("\t[-]\t"));
    // Index 2 is the state character. The inner hyphen level has become a task and the outer disc
    // level is still there.
    EXPECT_EQ(formatsAt(*editor.view.textStorage(), ZQAttr::FilterTask, 2), (QStringList{"{disc}", "{task}"}));
}

TEST(TaskEditing, ASpaceTypedRightAfterARichTaskMarkerIsDropped)
{
    // As converting "- [ ] a task" gives the marker and then the text.
    ZQTaskFilter task;
    EditorView editor(plain(QStringLiteral("[ ]")), Rich, plat::Range(3, 0));
    ASSERT_TRUE(typeLast(task, editor));
    // The first conversion left the caret at 5, behind the marker, so the blank goes in as the
    // sixth character.
    editor.view.insertText(QStringLiteral(" "));
    // Only the drop is under test: the marker's own step goes.
    editor.undo->removeAllActions();
    // Taken with the blank in the text, so undoing the drop has to bring the blank back.
    const EditorView::State before = editor.state();
    // The filter reports the blank as handled although no new task is made.
    ASSERT_TRUE(typeLast(task, editor));
    EXPECT_EQ(editor.string(), QStringLiteral("\t[ ]\t"));
    EXPECT_EQ(editor.view.selectedRange(), plat::Range(5, 0));
    // The text typed next is the task's text, not part of its marker.
    EXPECT_TRUE(editor.view.typingAttributes().value(ZQAttr::FilterTask).isNull());
    editor.expectOneUndoStep(before, QStringLiteral("Task"));

    // Anywhere else a space stays.
    for (const char* text : {"a ", "\t[ ]\tx "}) {
        EditorView other(plain(QString::fromLatin1(text)), Rich, plat::Range(qsizetype(strlen(text)), 0));
        EXPECT_FALSE(typeLast(task, other)) << text;
        EXPECT_EQ(other.string(), QString::fromLatin1(text));
    }
}

TEST(TaskEditing, CommandTogglesTaskMarkersInBothEditors)
{
    ZQTaskFilter task;
    EditorView rich(plain(QStringLiteral("ab\ncd\nef")), Rich, plat::Range(0, 8));
    const EditorView::State before = rich.state();
    task.filterRangeOnFly(plat::Range(0, 8), 35, rich.view, rich.context);
    EXPECT_EQ(rich.string(), QStringLiteral("\t[ ]\tab\n\t[ ]\tcd\n\t[ ]\tef"));
    // The start moves behind the first marker, 0 + 5. The end moves by three markers, 8 + 15 = 23,
    // which leaves a length of 18.
    EXPECT_EQ(rich.view.selectedRange(), plat::Range(5, 18));
    rich.expectOneUndoStep(before, QStringLiteral("Task"));
    // Every line has a marker now, so the same command takes them all away.
    task.filterRangeOnFly(plat::Range(0, rich.string().size()), 35, rich.view, rich.context);
    EXPECT_EQ(rich.string(), before.text.string());

    EditorView markup(plain(QStringLiteral("ab"), Markup), Markup, plat::Range(2, 0));
    task.filterRangeOnFly(plat::Range(2, 0), 35, markup.view, markup.context);
    // In markup a task needs the list marker as well, so six characters go in and the caret moves
    // from 2 to 8. The second run has to remove all six, not just the brackets.
    EXPECT_EQ(markup.string(), QStringLiteral("- [ ] ab"));
    EXPECT_EQ(markup.view.selectedRange(), plat::Range(8, 0));
    task.filterRangeOnFly(plat::Range(8, 0), 35, markup.view, markup.context);
    EXPECT_EQ(markup.string(), QStringLiteral("ab"));
}

TEST(TaskEditing, ClickIsOneUndoStep)
{
    ZQTaskFilter task;
    const auto style = ZQListStyle::initWithMarkerFormat(QStringLiteral("{task}"), 0);
    // The marker has five characters and "milk\nx" six, so the caret at 11 is the end of the text.
    EditorView rich(join({task.taskRichMarkerForState(QStringLiteral("-"), style), plain(QStringLiteral("milk\nx"))}),
                    Rich, plat::Range(11, 0));
    const EditorView::State before = rich.state();
    task.taskStateChange(rich.view, plat::Range(0, 5));
    EXPECT_EQ(rich.string(), QStringLiteral("\t[X]\tmilk\nx"));
    // Index 6 is the "i" of "milk": finishing the task also crosses out its text.
    EXPECT_FALSE(rich.view.textStorage()->attributeAtIndex(plat::StrikethroughAttribute, 6).isNull());
    // The new marker is as long as the old one, so a caret elsewhere in the text must not move.
    EXPECT_EQ(rich.view.selectedRange(), plat::Range(11, 0));
    rich.expectOneUndoStep(before, QStringLiteral("Task"));

    // The click takes no context, so the "~~" below comes from the dialect in the shared settings.
    EditorView markup(plain(QStringLiteral("- [-] milk"), Markup), Markup, plat::Range(10, 0));
    const EditorView::State markupBefore = markup.state();
    task.taskStateChange(markup.view, plat::Range(0, 5));
    EXPECT_EQ(markup.string(), QStringLiteral("- [X] ~~milk~~"));
    // Changing the state and wrapping the text are two edits, yet one undo must take back both.
    markup.expectOneUndoStep(markupBefore, QStringLiteral("Task"));
}

TEST(ListTaskQuoteEditing, CleanStyleRemovesTheRichMarkers)
{
    ZQListFilter list;
    ZQTaskFilter task;
    ZQQuoteFilter quote;
    const ZQHighlighter& styles = ZQHighlighter::sharedHighlighter();
    plat::MutableAttributedString text(join(
        {ZQListFilter::richMarkerFromMarkupMarker(QStringLiteral("*"), {}), plain(QStringLiteral("a\n")),
         ZQListFilter::richMarkerFromMarkupMarker(QStringLiteral("2."), {}), plain(QStringLiteral("b\n")),
         task.taskRichMarkerForState(QStringLiteral("X"), ZQListStyle::initWithMarkerFormat(QStringLiteral("{task}"), 0)),
         plain(QStringLiteral("c\n")), plat::AttributedString(QStringLiteral("> "), styles.quoteRich()),
         plain(QStringLiteral("d"))}));
    // The filters work on the same text in turn, each changing it in place. Together they must
    // remove the four markers and leave the line breaks and letters.
    list.handleMarkerFromRich(text);
    task.handleMarkerFromRich(text);
    quote.handleMarkerFromRich(text);
    EXPECT_EQ(text.string(), QStringLiteral("a\nb\nc\nd"));
}
