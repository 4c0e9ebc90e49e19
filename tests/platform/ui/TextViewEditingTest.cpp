// Typing, undo, keyboard movement, input methods and the clipboard of the
// on-screen text view, driven offscreen as a user would.
#include "platform/foundation/UndoManager.h"
#include "platform/ui/LayoutManager.h"
#include "platform/ui/Painter.h"
#include "platform/ui/TextViewWidget.h"
#include "ViewTestSupport.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// Logs the user-edit callbacks in the order they come.
class LoggingModel : public TextView {
public:
    // Subscribes to the storage so that edits which bypass shouldChangeText and didChangeText are
    // logged too. The phase filter leaves one "process" entry per finished round of editing.
    LoggingModel()
    {
        setUndoManager(std::make_shared<UndoManager>());
        textStorage()->addObserver([this](TextStorage& storage, TextStorage::Phase phase) {
            if (phase != TextStorage::Phase::DidProcessEditing)
                return;
            // The range is in the text as it stands after the edit and the last number is the
            // change in length: inserting "a" into an empty text gives {0, 1} and 1, deleting the
            // last letter of "abc" gives {2, 0} and -1.
            log << QStringLiteral("process %1 %2 %3")
                       .arg(storage.editedMask())
                       .arg(toString(storage.editedRange()))
                       .arg(storage.changeInLength());
            // A full snapshot per processed edit, so text that was stored briefly and then removed
            // would still show up.
            seen << storage.string();
        });
    }
    bool shouldChangeText(Range range, const QString& replacement) override
    {
        // Logged before the base class answers, so a refused request leaves an entry too. An empty
        // log therefore proves that nobody even asked.
        log << QStringLiteral("should %1 '%2'").arg(toString(range), replacement);
        return TextView::shouldChangeText(range, replacement);
    }
    void didChangeText() override
    {
        log << QStringLiteral("did");
        TextView::didChangeText();
    }
    QStringList log;
    QStringList seen; // the text as the storage's observers saw it
};

// A model and its widget, shown and ready for key events. The widget holds on to the model it is
// given, so the model is declared first: it is built before the widget and destroyed after it.
struct EditingView {
    LoggingModel model;
    TextViewWidget widget{model};

    explicit EditingView(const QString& text = QString(), int width = 400)
    {
        // The initial text goes straight into the storage instead of being typed, and the caret is
        // put back at the start so that tests begin from a known place.
        if (!text.isEmpty()) {
            model.textStorage()->replaceCharacters(Range(0, 0), AttributedString(text));
            model.setSelectedRange(Range(0, 0));
        }
        widget.resize(width, 300);
        widget.show();
        // Filling in the initial text already triggered the storage observer. Clearing both lists
        // lets a test compare them with its own edits alone.
        model.log.clear();
        model.seen.clear();
    }
    QString text() const { return model.string(); }
    Range selection() const { return model.selectedRange(); }
    // The selection is set on the model directly, so the widget has to be told afterwards that it
    // changed without its doing.
    void select(Range range) { model.setSelectedRange(range); widget.selectionDidChangeOutside(); }
};

// Each key is a turn of the event loop, as it is for a person typing.
void typeKeys(QWidget& widget, const QString& keys)
{
    // toLatin1 yields 0 for characters outside Latin-1, so this helper suits plain typed letters;
    // other text has to come through an input method event.
    for (QChar c : keys) {
        QTest::keyClick(&widget, c.toLatin1());
        QCoreApplication::processEvents();
    }
}

void pressKey(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(&widget, key, modifiers);
    QCoreApplication::processEvents();
}

// Looks up the platform's own binding instead of naming keys, so the tests hold wherever the
// shortcuts differ. It uses the first chord of the first binding. The assertion leaves just this
// helper, which must return void for it; the calling test carries on after the failure.
void pressStandardKey(QWidget& widget, QKeySequence::StandardKey key)
{
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    ASSERT_FALSE(bindings.isEmpty()) << "no binding for standard key " << int(key);
    const QKeyCombination combination = bindings.first()[0];
    pressKey(widget, combination.key(), combination.keyboardModifiers());
}

TEST(TextViewEditing, TypingBackspaceAndUndoTellTheModelInOrder)
{
    EditingView view;
    typeKeys(view.widget, QStringLiteral("abc"));
    EXPECT_EQ(view.text(), QStringLiteral("abc"));
    EXPECT_EQ(view.selection(), Range(3, 0));
    // One keystroke is one complete should, process, did triple, finished before the next begins.
    // The "should" range is in the old text, the "process" range in the new one.
    const QStringList typed{
        "should {0, 0} 'a'", "process 2 {0, 1} 1", "did",
        "should {1, 0} 'b'", "process 2 {1, 1} 1", "did",
        "should {2, 0} 'c'", "process 2 {2, 1} 1", "did",
    };
    EXPECT_EQ(view.model.log, typed);

    view.model.log.clear();
    pressKey(view.widget, Qt::Key_Backspace);
    EXPECT_EQ(view.text(), QStringLiteral("ab"));
    // The request names the doomed character, {2, 1}, with an empty replacement; once it is gone
    // the edited range has shrunk to {2, 0}.
    EXPECT_EQ(view.model.log, (QStringList{"should {2, 1} ''", "process 2 {2, 0} -1", "did"}));

    view.model.log.clear();
    pressStandardKey(view.widget, QKeySequence::Undo);
    EXPECT_EQ(view.text(), QStringLiteral("abc"));
    // Undo passes through the same three calls as typing, so a model that watches or vetoes edits
    // sees undone ones as well.
    EXPECT_EQ(view.model.log, (QStringList{"should {2, 0} 'c'", "process 2 {2, 1} 1", "did"}));
    EXPECT_EQ(view.selection(), Range(2, 1)) << "the restored text is selected";

    // The three keystrokes are one step.
    pressStandardKey(view.widget, QKeySequence::Undo);
    EXPECT_EQ(view.text(), QString());
    // Two steps have been undone by now, the backspace and the typing. A single redo replays the
    // one undone last, which is the typing, so all three letters return together.
    pressStandardKey(view.widget, QKeySequence::Redo);
    EXPECT_EQ(view.text(), QStringLiteral("abc"));
}

TEST(TextViewEditing, TypingCoalescesUntilBrokenOrMoved)
{
    // "between" runs after "ab" is typed and before "cd". afterEachUndo holds the text expected
    // after successive undos, so its length is the number of undo steps: {"ab", ""} means that
    // "cd" and "ab" were separate steps.
    struct Case {
        const char* name;
        std::function<void(EditingView&)> between;
        QStringList afterEachUndo;
    };
    // The Return case has three entries because the line break is a step of its own: "ab\ncd" goes
    // back to "ab\n", then "ab", then nothing.
    const std::vector<Case> cases{
        {"nothing between", [](EditingView&) {}, {""}},
        {"breakUndoCoalescing", [](EditingView& v) { v.widget.breakUndoCoalescing(); }, {"ab", ""}},
        {"caret moved away and back",
         [](EditingView& v) {
             // Left then Right brings the caret back to offset 2, where typing would have
             // continued anyway. Having moved at all is what must close the step, not the final
             // position.
             pressKey(v.widget, Qt::Key_Left);
             pressKey(v.widget, Qt::Key_Right);
         },
         {"ab", ""}},
        {"Return between", [](EditingView& v) { pressKey(v.widget, Qt::Key_Return); }, {"ab\n", "ab", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditingView view;
        typeKeys(view.widget, QStringLiteral("ab"));
        c.between(view);
        typeKeys(view.widget, QStringLiteral("cd"));
        for (const QString& expected : c.afterEachUndo) {
            view.widget.undoEdit();
            QCoreApplication::processEvents();
            EXPECT_EQ(view.text(), expected);
        }
        // Without this check a case could pass with further steps still on the stack.
        EXPECT_FALSE(view.model.undoManager()->canUndo());
    }
}

TEST(TextViewEditing, UndoAfterTheTextShrankUnderneathIsSkippedNotCrashing)
{
    EditingView view;
    typeKeys(view.widget, QStringLiteral("abcdef"));
    // Another part of the program empties the text without undo.
    view.model.textStorage()->replaceCharacters(Range(0, 6), AttributedString(QString()));
    // The recorded step covers six characters that no longer exist. Undoing it has to leave the
    // empty text alone instead of reaching past its end.
    view.widget.undoEdit();
    EXPECT_EQ(view.text(), QString());
    // Typing after that starts a fresh step instead of growing the stale one.
    typeKeys(view.widget, QStringLiteral("xy"));
    // One undo must remove both letters, which holds if "xy" formed its own step with offsets that
    // match the present text.
    view.widget.undoEdit();
    EXPECT_EQ(view.text(), QString());
}

TEST(TextViewEditing, KeyboardMovesAndExtendsByCharacterWordLineParagraphAndDocument)
{
    //                               0         1          2
    //                               0123456789 0123456789012 345678
    const QString text = QStringLiteral("alpha beta\ngamma delta\nepsilon");
    struct Case {
        const char* name;
        Range from;
        std::function<void(QWidget&)> keys;
        Range expected;
    };
    // Both builders return a closure that runs later, in the loop below, so the key and modifiers
    // are captured by value; a reference would dangle by then.
    auto standard = [](QKeySequence::StandardKey key) {
        return [key](QWidget& w) { pressStandardKey(w, key); };
    };
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m](QWidget& w) { pressKey(w, k, m); };
    };
    // The line breaks sit at 10 and 22 and the text ends at 30. Forward word moves stop at word
    // ends: from 5 the caret passes the space and stops at 10, and from 10 it crosses the break to
    // 16, after "gamma". Backward moves stop at word starts, so 8 goes to 6. Ctrl+Down from 10,
    // already a paragraph end, goes on to the next one at 22.
    const std::vector<Case> cases{
        {"next char", Range(0, 0), standard(QKeySequence::MoveToNextChar), Range(1, 0)},
        {"next char collapses a selection to its end", Range(2, 3), standard(QKeySequence::MoveToNextChar), Range(5, 0)},
        {"select previous char", Range(3, 0), standard(QKeySequence::SelectPreviousChar), Range(2, 1)},
        {"next word goes to the word's end", Range(0, 0), standard(QKeySequence::MoveToNextWord), Range(5, 0)},
        {"next word from a word's end", Range(5, 0), standard(QKeySequence::MoveToNextWord), Range(10, 0)},
        {"next word crosses the paragraph", Range(10, 0), standard(QKeySequence::MoveToNextWord), Range(16, 0)},
        {"previous word", Range(8, 0), standard(QKeySequence::MoveToPreviousWord), Range(6, 0)},
        {"previous word crosses the paragraph", Range(11, 0), standard(QKeySequence::MoveToPreviousWord), Range(6, 0)},
        {"select next word", Range(0, 0), standard(QKeySequence::SelectNextWord), Range(0, 5)},
        {"end of line", Range(2, 0), standard(QKeySequence::MoveToEndOfLine), Range(10, 0)},
        {"start of line", Range(15, 0), standard(QKeySequence::MoveToStartOfLine), Range(11, 0)},
        {"select to end of line", Range(6, 0), standard(QKeySequence::SelectEndOfLine), Range(6, 4)},
        {"paragraph end", Range(2, 0), key(Qt::Key_Down, Qt::ControlModifier), Range(10, 0)},
        {"next paragraph end", Range(10, 0), key(Qt::Key_Down, Qt::ControlModifier), Range(22, 0)},
        {"paragraph start", Range(15, 0), key(Qt::Key_Up, Qt::ControlModifier), Range(11, 0)},
        {"previous paragraph start", Range(11, 0), key(Qt::Key_Up, Qt::ControlModifier), Range(0, 0)},
        {"select to paragraph end", Range(3, 0), key(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier), Range(3, 7)},
        {"end of document", Range(3, 0), standard(QKeySequence::MoveToEndOfDocument), Range(30, 0)},
        {"select to start of document", Range(13, 0), standard(QKeySequence::SelectStartOfDocument), Range(0, 13)},
        {"select all", Range(4, 0), standard(QKeySequence::SelectAll), Range(0, 30)},
        {"delete word backward", Range(10, 0), standard(QKeySequence::DeleteStartOfWord), Range(6, 0)},
        {"delete forward", Range(0, 0), standard(QKeySequence::Delete), Range(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view per case keeps the deleting cases from altering the text under later ones.
        // The expected offsets also need a width at which no paragraph wraps.
        EditingView view(text, 600);
        view.select(c.from);
        c.keys(view.widget);
        EXPECT_EQ(view.selection(), c.expected) << qPrintable(toString(view.selection()));
    }
    // The table compares selections alone, and a caret at 6 would also result from moving without
    // deleting. This checks that "beta" is really gone and the space before it kept.
    EditingView view(text, 600);
    view.select(Range(10, 0));
    pressStandardKey(view.widget, QKeySequence::DeleteStartOfWord);
    EXPECT_EQ(view.text(), QStringLiteral("alpha \ngamma delta\nepsilon"));
}

TEST(TextViewEditing, UpAndDownKeepTheColumnAndShiftExtendsFromTheAnchor)
{
    // The lines start at 0, 7, 14 and 17. From column 4 the caret goes to 11, then to 16 because
    // "ab" ends there, then to 21, which is 17 + 4 and not 17 + 2.
    EditingView view(QStringLiteral("abcdef\nabcdef\nab\nabcdef"), 600);
    view.select(Range(4, 0));
    pressStandardKey(view.widget, QKeySequence::MoveToNextLine);
    EXPECT_EQ(view.selection(), Range(11, 0));
    pressStandardKey(view.widget, QKeySequence::MoveToNextLine);
    EXPECT_EQ(view.selection(), Range(16, 0)) << "a short line takes its end";
    pressStandardKey(view.widget, QKeySequence::MoveToNextLine);
    EXPECT_EQ(view.selection(), Range(21, 0)) << "the column is kept across the short line";
    pressStandardKey(view.widget, QKeySequence::SelectPreviousLine);
    pressStandardKey(view.widget, QKeySequence::SelectPreviousLine);
    // The anchor stays at 21 while the moving end goes up to 16 and then to 11, giving location 11
    // and length 10.
    EXPECT_EQ(view.selection(), Range(11, 10));
}

TEST(TextViewEditing, EndOfASoftWrappedLineStaysOnThatLine)
{
    EditingView view(QStringLiteral("word word word word word word word word word word word word"), 120);
    view.select(Range(0, 0));
    pressStandardKey(view.widget, QKeySequence::MoveToEndOfLine);
    const Range firstLine = view.widget.layoutManager()->lineGlyphRangeForIndex(0);
    // On an unwrapped paragraph the end of the line would also be the end of the text, and the
    // checks below would prove nothing.
    ASSERT_LT(firstLine.end(), view.text().size()) << "the paragraph must wrap";
    EXPECT_EQ(view.selection(), Range(firstLine.end(), 0));
    // At a soft wrap one offset is both the end of the first line and the start of the second. The
    // affinity is what tells them apart; the location alone cannot.
    EXPECT_EQ(view.model.selectionAffinity(), SelectionAffinity::Upstream);
    // The caret shows at the end of the first line, not the start of the second.
    const QRectF caret = view.widget.insertionPointRect();
    const QRectF firstRect = view.widget.layoutManager()->lineFragmentRectForGlyphAtIndex(0);
    // The caret is in view coordinates and the line fragment in text container coordinates, so the
    // container's origin is subtracted before comparing.
    EXPECT_NEAR(caret.center().y() - view.widget.textContainerOrigin().y(), firstRect.center().y(), 0.5);
}

TEST(TextViewEditing, PreeditIsShownButNeverStoredAndItsCommitIsTyped)
{
    EditingView view;
    view.widget.setFocus();
    QInputMethodEvent preedit(QStringLiteral("n"), {});
    QApplication::sendEvent(&view.widget, &preedit);
    // This replaces the earlier "n" and does not add to it. The Cursor attribute puts the cursor
    // after the second character; its non-zero length makes the cursor visible.
    QInputMethodEvent preedit2(QStringLiteral("ni"), {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1)});
    QApplication::sendEvent(&view.widget, &preedit2);
    EXPECT_EQ(view.text(), QString());

    RecordingPainter painter;
    view.widget.paintTo(painter, QRectF(0, 0, 400, 300));
    const auto shown = painter.callsOf(RecordingPainter::Kind::Preedit);
    // One preedit call with two glyph positions shows that "ni" took the place of "n". No ordinary
    // glyph run may appear, since the stored text is still empty.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].glyphX.size(), 2);
    EXPECT_TRUE(painter.callsOf(RecordingPainter::Kind::GlyphRun).isEmpty());
    // The caret sits after the preedit's cursor.
    EXPECT_GT(view.widget.insertionPointRect().x(), view.widget.textContainerOrigin().x() + 1);

    // A default input method event has an empty preedit string, so this one event both ends the
    // composition and delivers the final text.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(&view.widget, &commit);
    EXPECT_EQ(view.text(), QStringLiteral("你"));
    EXPECT_EQ(view.selection(), Range(1, 0));
    // Exactly one snapshot: had "n" or "ni" been stored even for a moment, the list would be
    // longer.
    EXPECT_EQ(view.model.seen, QStringList{QStringLiteral("你")}) << "no preedit ever reached the storage's observers";
    EXPECT_EQ(view.widget.layoutManager()->preeditText(), QString());
    EXPECT_EQ(view.widget.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("你"));
    EXPECT_EQ(view.widget.inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
    // With no selection the anchor equals the cursor, both just after the committed character.
    EXPECT_EQ(view.widget.inputMethodQuery(Qt::ImAnchorPosition).toInt(), 1);
    EXPECT_TRUE(view.widget.inputMethodQuery(Qt::ImCursorRectangle).toRectF().height() > 0);
}

TEST(TextViewEditing, DeadKeyAccentComposesThroughTheInputMethod)
{
    EditingView view;
    typeKeys(view.widget, QStringLiteral("caf"));
    // The dead key itself carries no text; Qt's compose support then commits
    // the composed letter.
    QKeyEvent dead(QEvent::KeyPress, Qt::Key_Dead_Acute, Qt::NoModifier);
    QApplication::sendEvent(&view.widget, &dead);
    EXPECT_EQ(view.text(), QStringLiteral("caf"));
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("é"));
    QApplication::sendEvent(&view.widget, &composed);
    EXPECT_EQ(view.text(), QStringLiteral("café"));
    EXPECT_EQ(view.selection(), Range(4, 0));
    // "caf" came from key events and "é" from an input method commit, yet one undo must clear all
    // four characters.
    view.widget.undoEdit();
    EXPECT_EQ(view.text(), QString()) << "the composed letter joins the typing run";
}

TEST(TextViewEditing, ClipboardCodecIsStrict)
{
    EditingView view(QStringLiteral("pic\uFFFC here"));
    // The text is nine characters long: three letters, the object replacement character at 3 and
    // five more. The whole of it is selected, and the written text drops the replacement
    // character.
    view.select(Range(0, 9));
    QMimeData written;
    ASSERT_TRUE(view.widget.writeSelectionToMimeData(written));
    EXPECT_EQ(written.text(), QStringLiteral("pic here"));

    view.select(Range(0, 3));
    QMimeData empty;
    // Collapses the selection to a caret at 2. The refused pastes below leave it there, so it is
    // also where "XY" finally goes in, between "pi" and "c".
    view.select(Range(2, 0));
    EXPECT_FALSE(view.widget.writeSelectionToMimeData(empty)) << "nothing selected, nothing written";

    QMimeData broken;
    // The bytes 0xFF and 0xFE cannot occur in UTF-8. The data must be refused as a whole, not cut
    // down to its readable start or patched with substitutes.
    broken.setData(QStringLiteral("text/plain"), QByteArray("ok \xff\xfe bad"));
    EXPECT_FALSE(view.widget.readSelectionFromMimeData(broken));
    QMimeData image;
    image.setData(QStringLiteral("image/png"), QByteArray("\x89PNG"));
    EXPECT_FALSE(view.widget.readSelectionFromMimeData(image));
    EXPECT_EQ(view.text(), QStringLiteral("pic\uFFFC here")) << "refused data changes nothing";

    QMimeData good;
    good.setText(QStringLiteral("XY"));
    EXPECT_TRUE(view.widget.readSelectionFromMimeData(good));
    EXPECT_EQ(view.text(), QStringLiteral("piXYc\uFFFC here"));
}

TEST(TextViewEditing, ReadOnlyViewRefusesEveryEdit)
{
    EditingView view(QStringLiteral("fixed"));
    view.widget.setEditable(false);
    // The caret goes to the end so that Backspace would have a character to delete if the view let
    // it.
    view.select(Range(5, 0));
    typeKeys(view.widget, QStringLiteral("x"));
    pressKey(view.widget, Qt::Key_Backspace);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("y"));
    QApplication::sendEvent(&view.widget, &commit);
    EXPECT_EQ(view.text(), QStringLiteral("fixed"));
    // The text being unchanged is not enough: the view must refuse before it asks the model, or a
    // "should" entry would be here.
    EXPECT_TRUE(view.model.log.isEmpty());
    pressStandardKey(view.widget, QKeySequence::SelectAll);
    EXPECT_EQ(view.selection(), Range(0, 5)) << "selection still works";
}

} // namespace

namespace {

// The shape of an editor: one object that is both the widget and its model,
// the model part destroyed first.
class OneObjectEditor : public TextViewWidget, public TextView {
public:
    // Bases are built in the order they are listed, so the reference is bound before the TextView
    // part exists; the widget's constructor can keep it but not use the model yet. Destruction
    // runs in reverse, so the widget's destructor runs with the model already gone. Swapping the
    // bases would lose the case this class is for.
    OneObjectEditor() : TextViewWidget(static_cast<TextView&>(*this)) {}
};

TEST(TextViewEditing, AnEditorObjectGoesAwayCleanlyAndTakesItsUndoSteps)
{
    // Held outside the block so that the manager outlives the editor and can be examined
    // afterwards.
    auto undo = std::make_shared<UndoManager>();
    {
        OneObjectEditor editor;
        editor.setUndoManager(undo);
        editor.resize(300, 200);
        typeKeys(editor, QStringLiteral("gone"));
        EXPECT_EQ(editor.string(), QStringLiteral("gone"));
        // Confirms that typing did register a step; otherwise the check after the block would pass
        // for nothing.
        EXPECT_TRUE(undo->canUndo());
    }
    EXPECT_FALSE(undo->canUndo()) << "no step may point at the destroyed editor";
    // A step left behind would act on the destroyed editor here; with none left the call has
    // nothing to do.
    undo->undo();
}

TEST(TextViewEditing, ASelectionHookAnsweringOutsideTheTextIsClamped)
{
    class Wild : public TextViewWidget {
    public:
        using TextViewWidget::TextViewWidget;
        // Right moves the caret from 0 to 1 and the hook turns that into {1, 1000}. The text has
        // five characters, so the length is cut to 4 and the start is kept.
        Range willChangeSelection(Range, Range to, SelectionAffinity&) override { return Range(to.location, 1000); }
    };
    TextView model;
    model.textStorage()->replaceCharacters(Range(0, 0), QStringLiteral("short"));
    Wild widget(model);
    widget.resize(300, 200);
    pressKey(widget, Qt::Key_Right);
    EXPECT_EQ(model.selectedRange(), Range(1, 4));
}

} // namespace

namespace {

TEST(TextViewEditing, PageKeysMoveByAViewportAndScroll)
{
    // The number is padded to three digits, which makes each row eight characters with its line
    // break. Dividing an offset by 8 therefore gives its row.
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("row %1\n").arg(i, 3, 10, QLatin1Char('0'));
    EditingView view(text);
    view.select(Range(0, 0));
    const qreal lineHeight = view.widget.layoutManager()->lineFragmentRectForGlyphAtIndex(0).height();
    const int perPage = int(view.widget.viewport()->height() / lineHeight);
    pressStandardKey(view.widget, QKeySequence::MoveToNextPage);
    const qsizetype line = view.selection().location / 8;
    // Two rows of tolerance, since the viewport's height need not be a whole number of lines.
    EXPECT_NEAR(double(line), double(perPage), 2.0);
    EXPECT_GT(view.widget.verticalScrollBar()->value(), 0);
    pressStandardKey(view.widget, QKeySequence::SelectPreviousPage);
    // Paging back up with selection reaches offset 0 and leaves the anchor at the start of the row
    // paged to. Comparing with line * 8 also proves that the caret had stayed in column 0.
    EXPECT_EQ(view.selection(), Range(0, line * 8));
}

} // namespace

TEST(TextViewEditing, AReleaseReportsWhatItsKeyTypedWhateverModifiersAreLetGoFirst)
{
    struct ReleaseLog : TextViewWidget {
        using TextViewWidget::TextViewWidget;
        // Records the characters of the key press handed over with the release, not the text of
        // the release event itself.
        void keyUp(QKeyEvent*, const KeyPress& key) override { released << key.characters; }
        QStringList released;
    };
    LoggingModel model;
    ReleaseLog widget(model);
    widget.show();
    // Builds the events by hand because the native scan code matters here: it names the physical
    // key and stays the same when a change of modifiers alters the key and its text.
    const auto send = [&](QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text,
                          quint32 scanCode) {
        QKeyEvent event(type, key, modifiers, scanCode, 0, 0, text);
        QApplication::sendEvent(&widget, &event);
    };
    // "*" typed with Shift, Shift let go before the key: the release reads "8"
    // on its own, but it still ends the "*" that went in.
    send(QEvent::KeyPress, Qt::Key_Asterisk, Qt::ShiftModifier, "*", 17);
    // Key and text both differ from the press, so the shared scan code 17 is all that links the
    // two.
    send(QEvent::KeyRelease, Qt::Key_8, Qt::NoModifier, "8", 17);
    // Without scan codes (synthesised events) the key itself pairs them.
    send(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", 0);
    send(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a", 0);
    // A release whose press went elsewhere reports its own text.
    send(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, "b", 0);
    // The release of "b" is reported below but inserts nothing, because text goes in on the press.
    EXPECT_EQ(model.string(), "*a");
    EXPECT_EQ(widget.released, QStringList({"*", "a", "b"}));
}
