// The editor's selection rules driven through the view: carets leave
// read-only runs, selections carry their direction, broken proposals fall
// back to the text's start, and the style popover follows the selection.

#include "EditorFixtures.h"

#include "app/editor/ZQEditorWindowLink.h"
#include "app/editor/ZQStyleContextPopover.h"
#include "app/shell/ZQSetting.h"
#include "app/shell/ZQTintButton.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZSSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/LayoutManager.h"

#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

namespace selectionrules {

using plat::Range;

// Drives an editor with mouse clicks, key events and direct calls, then reads back the selected
// range, the ranges the window link was told about and the state of the style popover. PopoverLink
// takes the window's place: it owns the popover that the editor asks for and keeps every recorded
// range in order. Stage ties one link to one editor and adds helpers for read-only text, click
// points and pressed buttons. The tests place a selection with setSelectedRange as preparation and
// send the one under test through changeSelection, a click or a key. User defaults, the
// notification centre and the shared theme outlive a stage, so tests that touch them tidy up after
// themselves.
struct PopoverLink final : ZQEditorWindowLink {
    bool isEditorWindow() const override { return false; }
    void recordSelection(Range range) override { recorded.push_back(range); }
    ZQStyleContextPopover* stylePopoverController() override { return &popover; }
    std::vector<Range> recorded;
    ZQStyleContextPopover popover;
};

// The editor holds a plain pointer to the link inside this object, so a Stage has to stay where it
// was built.
struct Stage : editortest::EditorStage {
    PopoverLink link;

    explicit Stage(ZQEditorType type = ZQEditorType::Rich) : EditorStage(type)
    {
        editor->setWindowLink(&link);
        editor->show();
    }
    // The link is a member here while the editor belongs to the base, so C++ destroys the link
    // first. Closing the popover and detaching the link now, while both still exist, keeps the
    // editor's own teardown from reaching a dead link.
    ~Stage()
    {
        link.popover.close();
        editor->setWindowLink(nullptr);
    }
    // Plain text with a read-only run over the first occurrence of run.
    void setPlainWithReadonly(const QString& text, const QString& run)
    {
        plat::MutableAttributedString content{plat::AttributedString(
            text, settings->defaultTypingAttribute(editorTypeFromStored(editor->editorType())))};
        // The run must occur in the text, as indexOf gives -1 otherwise. For "{macro}" in "abc
        // {macro} def" the range is (4, 7), covering positions 4 up to but not including 11.
        content.addAttribute(ZQAttr::Readonly, QStringLiteral("tag"), Range(text.indexOf(run), run.size()));
        editor->textStorage()->setAttributedString(content);
        editor->setSelectedRange(Range(0, 0));
    }
    // The viewport point of the caret position index, a little inside its line.
    QPoint pointAt(qsizetype index) const
    {
        // The caret's rectangle is relative to the text container, so the container's origin is
        // added to both axes. The vertical centre keeps the click inside the line even after
        // rounding to whole pixels. No scroll offset enters the sum, so the point is right for
        // text that has not been scrolled.
        const QRectF caret = manager->insertionRectForCharacterIndex(index);
        const QPointF origin = editor->textContainerOrigin();
        return QPointF(caret.x() + origin.x() + 1, caret.center().y() + origin.y()).toPoint();
    }
    // Looks for the tag in visible panels alone, and the first panel that has it wins. A closed
    // popover, a tag on a hidden panel, a button of another class and a button in any state but 1
    // all answer false, so false does not prove that the style is absent from the text.
    bool pressed(qint64 tag) const
    {
        QAbstractButton* button = nullptr;
        for (QWidget* panel : {link.popover.basicMenu(), link.popover.advanceMenu(), link.popover.headingMenu()})
            if (panel->isVisible() && !button)
                button = ZQStyleContextPopover::buttonWithTag(panel, tag);
        auto* tinted = dynamic_cast<ZQTintButton*>(button);
        return tinted && tinted->buttonState() == 1;
    }
    std::vector<qint64> pressedTags() const
    {
        std::vector<qint64> tags;
        // The result follows the order of this list, so expected vectors must be written in
        // ascending order. A button whose tag is not listed here goes unnoticed.
        for (qint64 tag : {1, 2, 11, 12, 21, 22, 23, 24, 25, 26, 32, 33, 34, 35, 40, 41, 42, 43, 50, 51, 100})
            if (pressed(tag))
                tags.push_back(tag);
        return tags;
    }
};

} // namespace selectionrules

using namespace selectionrules;
using plat::Range;

TEST(SelectionRules, AClickInsideAReadonlyRunPutsTheCaretAtItsEnd)
{
    Stage stage;
    stage.setPlainWithReadonly("abc {macro} def", "{macro}");
    // Here start is 4 and end is 11, so the first click at position 7 falls in the middle of the
    // run.
    const qsizetype start = stage.indexOf("{macro}");
    const qsizetype end = start + 7;

    QTest::mouseClick(stage.editor->viewport(), Qt::LeftButton, {}, stage.pointAt(start + 3));
    EXPECT_EQ(stage.editor->selectedRange(), Range(end, 0));
    // A caret directly before the run's first character is not inside it and stays at 4.
    QTest::mouseClick(stage.editor->viewport(), Qt::LeftButton, {}, stage.pointAt(start));
    EXPECT_EQ(stage.editor->selectedRange(), Range(start, 0));

    // Every caret the view proposes is screened the same way.
    struct Case {
        qsizetype proposed;
        qsizetype applied;
    };
    // With start 4, end 11 and a text of 15 characters the pairs are 5 to 11, 10 to 11, 11 to 11,
    // 3 to 3 and 15 to 15. Both inner edges move to the end, even the one next to the start, while
    // the carets outside the run stay put.
    for (const Case c : {Case{start + 1, end}, Case{end - 1, end}, Case{end, end}, Case{start - 1, start - 1},
                         Case{stage.text().size(), stage.text().size()}}) {
        stage.editor->changeSelection(Range(c.proposed, 0));
        EXPECT_EQ(stage.editor->selectedRange(), Range(c.applied, 0)) << c.proposed;
    }
}

TEST(SelectionRules, ShiftArrowsRecordWhichEndMovesAndWhetherTheSelectionGrows)
{
    struct Case {
        Qt::Key keys[3];
        quint64 directions[3];
    };
    // From the caret at 10, Right, Right, Left gives 10-11, 10-12, 10-11: the end moves, growing
    // as 2 and shrinking as 1. Left, Left, Right gives 9-10, 8-10, 9-10: the start moves, growing
    // as 3 and shrinking as 4.
    for (const Case& c : {Case{{Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}, {2, 2, 1}},
                          Case{{Qt::Key_Left, Qt::Key_Left, Qt::Key_Right}, {3, 3, 4}}}) {
        // A new stage for each case keeps the direction and anchor of the first run out of the
        // second.
        Stage stage;
        stage.showRich("abcdefghijklmnopqrstuvwxyz");
        stage.editor->setSelectedRange(Range(10, 0));
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(stage.editor.get(), c.keys[i], Qt::ShiftModifier);
            EXPECT_EQ(stage.editor->selectionDirection, c.directions[i]) << "step " << i;
        }
        // The fixed end stayed at the caret the selection began from.
        EXPECT_EQ(stage.editor->lastAnchorPoint, Range(10, 0));
        const Range selection = stage.editor->selectedRange();
        // The first case ends as 10-11 and the second as 9-10, so position 10 is the start of one
        // selection and the end of the other.
        EXPECT_TRUE(selection.location == 10 || selection.end() == 10);
        EXPECT_EQ(selection.length, 1);
    }
}

TEST(SelectionRules, AFailingRuleLeavesTheSelectionAtTheStartWithoutACrash)
{
    Stage stage;
    stage.showRich("some text here");
    stage.editor->setSelectedRange(Range(4, 0));
    // A range the rules cannot read (beyond the text) and a negative length.
    for (const Range proposed : {Range(40, 3), Range(5, -2)}) {
        // Starting again from 4 makes a result of 0 the work of this proposal and not a leftover
        // from the previous pass.
        stage.editor->setSelectedRange(Range(4, 0));
        stage.editor->changeSelection(proposed);
        EXPECT_EQ(stage.editor->selectedRange(), Range(0, 0)) << plat::toString(proposed).toStdString();
    }
    // The same fallback seen at the rule itself, which takes the old ranges first and the proposed
    // ones second and must still return one usable range.
    const std::vector<Range> answer = stage.editor->textViewWillChangeSelection({Range(0, 0)}, {Range(40, 3)});
    EXPECT_EQ(answer, std::vector<Range>{Range(0, 0)});
}

TEST(SelectionRules, TheDocumentRecordsEverySelection)
{
    Stage stage;
    stage.showRich("some text here");
    // Drops whatever was recorded while the text was being set up.
    stage.link.recorded.clear();
    stage.editor->changeSelection(Range(2, 3));
    stage.editor->changeSelection(Range(7, 0));
    // A bare caret is recorded just like a range, once per change and in order.
    EXPECT_EQ(stage.link.recorded, (std::vector<Range>{Range(2, 3), Range(7, 0)}));
}

TEST(StylePopover, ASelectionShowsThePopoverWithItsStylesPressed)
{
    Stage stage;
    stage.showRich("***both*** plain\n\n## Head two\n");
    const qsizetype both = stage.indexOf("both");
    // The caret goes to the later selection's start first, so that the change reads as growing
    // forward from there.
    stage.editor->setSelectedRange(Range(both + 1, 0));
    stage.editor->changeSelection(Range(both + 1, 2));
    ASSERT_TRUE(stage.link.popover.isShown());
    EXPECT_EQ(stage.link.popover.selectedMenuID(), ZQStyleContextPopover::BasicMenu);
    // Text inside three asterisks carries two styles at once, which press tags 1 and 2 together.
    EXPECT_EQ(stage.pressedTags(), (std::vector<qint64>{1, 2}));
    // Growing from the start: the popover sits below the selection's end.
    EXPECT_EQ(stage.link.popover.arrowDirection(), quint64(plat::Popover::MaxYEdge));

    const qsizetype head = stage.indexOf("Head");
    stage.editor->changeSelection(Range(head, 4));
    EXPECT_TRUE(stage.link.popover.isShown());
    // The basic panel is showing, and pressedTags ignores hidden panels, so the heading's own
    // button, tag 22, appears in the list only after the switch below.
    EXPECT_EQ(stage.pressedTags(), std::vector<qint64>{});
    stage.link.popover.switchMenuTo(ZQStyleContextPopover::HeadingMenu);
    EXPECT_EQ(stage.pressedTags(), std::vector<qint64>{22});
    // The heading panel stays while the selection moves on.
    stage.editor->changeSelection(Range(head + 1, 2));
    EXPECT_EQ(stage.link.popover.selectedMenuID(), ZQStyleContextPopover::HeadingMenu);

    // A caret leaves the popover open until the next key.
    stage.editor->changeSelection(Range(head, 0));
    EXPECT_TRUE(stage.link.popover.isShown());
    // Shift on its own alters neither text nor selection, so the closing comes from the key being
    // handled while there is just a caret.
    QTest::keyClick(stage.editor.get(), Qt::Key_Shift);
    EXPECT_FALSE(stage.link.popover.isShown());
}

TEST(StylePopover, RawOrReadonlyTextShowsNoPopoverAndClosesAnOpenOne)
{
    Stage stage;
    stage.showRich("plain words\n\n```\ncode here\n```\n");
    stage.editor->changeSelection(Range(0, 5));
    // The popover has to be open at this point, or the check after the move into the code block
    // would pass without anything having closed.
    ASSERT_TRUE(stage.link.popover.isShown());
    stage.editor->changeSelection(Range(stage.indexOf("code here") + 1, 3));
    EXPECT_FALSE(stage.link.popover.isShown());

    Stage readonly;
    readonly.setPlainWithReadonly("abc {macro} def", "{macro}");
    // The selection covers the run exactly, from 4 to 11, with no editable character in it.
    readonly.editor->changeSelection(Range(readonly.indexOf("{macro}"), 7));
    EXPECT_FALSE(readonly.link.popover.isShown());
}

TEST(StylePopover, TheSettingToDisableItKeepsItClosedAndTheDocumentStillRecords)
{
    // The application's settings as a user who turned the popover off has them.
    plat::UserDefaults& defaults = *plat::UserDefaults::standardUserDefaults();
    // The flag is read when the setting object is created, so it is raised just for that call and
    // lowered straight after. The assertion below shows that the object keeps the value it read,
    // while settings created later see false.
    defaults.setBool(true, QStringLiteral("disableFormatStylePopover"));
    const std::shared_ptr<ZQSetting> disabled = ZQSetting::create();
    defaults.setBool(false, QStringLiteral("disableFormatStylePopover"));
    ASSERT_TRUE(disabled->disableFormatStylePopover());

    Stage stage;
    stage.showRich("***both*** plain");
    stage.editor->setSettings(disabled);
    stage.link.recorded.clear();
    stage.editor->changeSelection(Range(3, 4));
    EXPECT_FALSE(stage.link.popover.isShown());
    // Extends the selection by keyboard, to show that this route respects the setting as well.
    QTest::keyClick(stage.editor.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_FALSE(stage.link.popover.isShown());
    // One entry from changeSelection and one from the key: recording does not depend on the
    // popover being allowed.
    EXPECT_EQ(stage.link.recorded.size(), 2u);
    EXPECT_EQ(stage.link.recorded.front(), Range(3, 4));

    // The same selection with the application's settings as they come shows it.
    stage.editor->setSettings(ZQSetting::create());
    stage.editor->changeSelection(Range(3, 3));
    EXPECT_TRUE(stage.link.popover.isShown());
}

TEST(StylePopover, FormattingKeepsThePopoverInPlaceAndUpdatesItsButtons)
{
    Stage stage;
    stage.showRich("hello world");
    stage.editor->setMarkupRender(std::make_shared<ZQRender>());
    stage.editor->changeSelection(Range(0, 5));
    ASSERT_TRUE(stage.link.popover.isShown());
    EXPECT_EQ(stage.pressedTags(), std::vector<qint64>{});
    // Taken before the formatting, which may change the width of the words the popover points at.
    const QRectF anchor = stage.link.popover.relativeToRect();

    stage.editor->menuShortcutForAction(2);
    EXPECT_TRUE(stage.link.popover.isShown());
    EXPECT_EQ(stage.link.popover.relativeToRect(), anchor);
    EXPECT_EQ(stage.pressedTags(), std::vector<qint64>{2});
    // The flag is down again once the action has returned, so the hold on the position does not
    // carry over into later selections.
    EXPECT_FALSE(stage.editor->remainStylePopoverPosition);
}

TEST(StylePopover, AButtonPostsItsTagAndPanelsResizeThePopover)
{
    std::vector<qint64> tags;
    auto& centre = plat::NotificationCenter::defaultCenter();
    const plat::ObserverToken token = centre.addObserver(
        ZQStyleContextPopover::clickedNotification(), nullptr,
        [&tags](const plat::Notification& note) { tags.push_back(note.userInfo.at(QStringLiteral("tag")).toInteger()); });
    Stage stage;
    stage.showRich("hello world");
    stage.editor->changeSelection(Range(0, 5));
    ZQStyleContextPopover& popover = stage.link.popover;
    ASSERT_TRUE(popover.isShown());
    QTest::mouseClick(ZQStyleContextPopover::buttonWithTag(popover.basicMenu(), 12), Qt::LeftButton);
    // The panel's identifier doubles as the tag of the button that opens it. This click changes
    // the panel and posts nothing, which is why the tags collected at the end are 12 and 32 alone.
    QTest::mouseClick(ZQStyleContextPopover::buttonWithTag(popover.basicMenu(), ZQStyleContextPopover::AdvanceMenu),
                      Qt::LeftButton);
    EXPECT_EQ(popover.selectedMenuID(), ZQStyleContextPopover::AdvanceMenu);
    EXPECT_EQ(popover.popover()->contentSize(), QSizeF(popover.advanceMenu()->size()));
    // If both panels had the same size, the comparison above would hold even without a resize.
    EXPECT_NE(popover.advanceMenu()->size(), popover.basicMenu()->size());
    QTest::mouseClick(ZQStyleContextPopover::buttonWithTag(popover.advanceMenu(), 32), Qt::LeftButton);
    // The observer writes into the local vector by reference, so it has to be gone before that
    // vector is.
    centre.removeObserver(token);
    // The clicks format nothing themselves.
    EXPECT_EQ(tags, (std::vector<qint64>{12, 32}));
    EXPECT_EQ(stage.text(), "hello world");
}

TEST(StylePopover, AThemeChangeRebuildsThePopoverWithTheNewStyle)
{
    const auto theme = ZSTextTheme::sharedTheme();
    // The theme is shared by the whole process, so its style is kept here and put back on the last
    // line.
    const qint64 before = theme->editorPopoverStyle();
    Stage stage;
    stage.showRich("hello world");
    theme->setEditorPopoverStyle(0);
    stage.editor->changeSelection(Range(0, 5));
    ASSERT_TRUE(stage.link.popover.isShown());
    EXPECT_EQ(stage.link.popover.popover()->appearance(), plat::Popover::Appearance::Light);
    theme->setEditorPopoverStyle(1);
    // Changing the theme does not by itself swap a popover that is already built. This call
    // discards it, and the next selection builds another one, which then reads the new style.
    stage.link.popover.popoverStyleUpdatedRequired();
    EXPECT_EQ(stage.link.popover.popover(), nullptr);
    stage.editor->changeSelection(Range(0, 4));
    ASSERT_TRUE(stage.link.popover.isShown());
    EXPECT_EQ(stage.link.popover.popover()->appearance(), plat::Popover::Appearance::Dark);
    theme->setEditorPopoverStyle(before);
}
