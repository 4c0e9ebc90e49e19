// The typing pop-up menu of the page editors ("{" and Escape, narrowing by the
// typed name, arrows and Return) and the block editors hosted in the editor's
// popover: opening a footnote with its kept selection, writing it back on
// every way of closing, and where the popover is placed.

#include "app/editor/ZQBlockEditorContainer.h"
#include "app/editor/ZQEditor.h"
#include "app/editor/ZQEditorPopMenu.h"
#include "app/editor/ZQEditorUtil.h"
#include "app/editor/ZQEditorWindowLink.h"
#include "app/editor/ZQImagePanelView.h"
#include "app/editor/ZQLinkPanelView.h"
#include "app/editor/ZQMDEditor.h"
#include "kit/filters/ZQFootNoteHandler.h"
#include "kit/filters/ZQImageFilter.h"
#include "kit/filters/ZQTagHandler.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQAttachedStorage.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/render/ZQRender.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/Font.h"
#include "platform/ui/LayoutManager.h"

#include "support/InstalledSettings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace blockhosting {

using plat::Range;

// Letters map by their distance from A after upper-casing: 'i' becomes 'I', 8 past 'A', so
// Qt::Key_I. Any other character is passed on as its own code unit, which for ASCII signs such as
// '{' is also the Qt key code. The letter arithmetic holds for A to Z only.
int hostQtKey(QChar c)
{
    if (c.isLetter())
        return Qt::Key_A + (c.toUpper().unicode() - u'A');
    return c.unicode();
}

// sendEvent delivers at once, so both the press and the release have been handled when this
// returns and a test can check the result on its next line. Both events carry the same code, text
// and empty modifiers; a test that needs them to differ has to build its own events.
void hostKey(QWidget* target, int code, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// One press and release per character, so the editor and its menu pass through each intermediate
// text: "{fo" is seen as "{", "{f" and then "{fo".
void hostType(QWidget* target, const QString& text)
{
    for (const QChar c : text)
        hostKey(target, hostQtKey(c), QString(c));
}

// An editor the popovers can reach: the pop-up rows and the block editors.
template <class Editor>
struct Host : Editor {
    using Editor::Editor;
    using ZQAbstractEditor::popLocation;
    using ZQAbstractEditor::relocatePopover;
};

// An empty list stands for no controller, a hidden menu, or a shown menu without rows. Tests that
// must tell these apart ask isShown() themselves.
QStringList popupTitles(const ZQAbstractEditor& editor)
{
    QStringList titles;
    if (!editor.popController() || !editor.popController()->isShown())
        return titles;
    for (const auto& item : editor.popController()->popMenu()->items())
        titles << item->title();
    return titles;
}

// Members are destroyed in reverse order of declaration, so the container, which was given a raw
// pointer to the editor, goes before the editor does. Keep the container declared last.
template <class Editor>
struct HostStage {
    std::shared_ptr<ZSSettings> settings = installedSettings();
    std::shared_ptr<ZQRender> render = std::make_shared<ZQRender>();
    std::unique_ptr<Host<Editor>> editor;
    std::shared_ptr<ZQBlockEditorContainer> container;

    template <class... Args>
    explicit HostStage(Args&&... args)
    {
        // These settings are fixed before the editor is built, so they already hold for anything
        // it reads while being constructed. Line width and line height are not set here; a test
        // that changes them has to put them back.
        settings->setScaleFactor(1.0);
        settings->setFloatToolbar(false);
        settings->setMarkupType(ZQMarkupType::Markdown);
        // The leading nullptr is always passed, and the stage's own arguments follow it in the
        // editor's constructor.
        editor = std::make_unique<Host<Editor>>(nullptr, std::forward<Args>(args)...);
        editor->setMarkupRender(render);
        editor->setUndoManager(std::make_shared<plat::UndoManager>());
        editor->resize(600, 400);
        // Without animation, opening and closing take effect at once; the tests check visibility
        // straight after the call, without running the event loop.
        editor->editorPopover().setAnimates(false);
        container = std::make_shared<ZQBlockEditorContainer>(editor.get());
        editor->setBlockEditorContainer(container);
        // Decided at compile time by the editor type, so a ZQMDEditor stage starts with the
        // Markdown editor marked as the visible one and other stages keep the default.
        if constexpr (std::is_same_v<Editor, ZQMDEditor>)
            editor->setIsMarkdownEditorVisible(true);
    }
    ~HostStage()
    {
        // The menu is closed while the editor still exists. The controller may be null, as a test
        // need not have opened a menu.
        if (editor->popController())
            editor->popController()->closeMenu();
        // The editor gives up its share of the container first, so that the stage's own pointer is
        // the last one held here and the container is gone before the editor.
        editor->setBlockEditorContainer(nullptr);
    }

    const QString& text() const { return editor->textStorage()->string(); }
    // The order matters: the caret can only go to the end of the new text once that text is in
    // place, and the typing attributes come last so that they hold for the next key whatever the
    // caret move did to them.
    void setPlain(const QString& text, const plat::Attributes& attributes)
    {
        editor->textStorage()->setAttributedString(plat::AttributedString(text, attributes));
        editor->setSelectedRange(Range(text.size(), 0));
        editor->setTypingAttributes(attributes);
    }
    // Uses the rich editor's default typing. The markup test passes attributes of its own through
    // the other overload.
    void setPlain(const QString& text) { setPlain(text, settings->defaultTypingAttribute(ZQEditorType::Rich)); }
    // Reaches the container's one footnote editor, which is loaded anew for each footnote. A
    // reference taken from here therefore stays good when another footnote is opened.
    ZQEditor& footnoteEditor() const { return *container->footnoteEditor()->blockeditor(); }
};

using RichHost = HostStage<ZQEditor>;

// A footnote's storage with its body and, when given, a kept selection.
std::shared_ptr<ZQAttachedStorage> footnoteStorage(const QString& body, const QString& selection = QString())
{
    auto storage = ZQAttachedStorage::create();
    storage->setOwner(QStringLiteral("ZQMacroFootnote"));
    storage->setAttachedText(ZQAttachedTextObject::create());
    storage->attachedText()->setAttributedString(
        plat::AttributedString(body, installedSettings()->defaultTypingAttribute(ZQEditorType::Rich)));
    // The selection is kept as text in the form "{location, length}", so "{3, 2}" covers
    // characters 3 and 4. The default null string gives a footnote that has no kept selection yet.
    storage->attachedText()->setSelection(selection);
    return storage;
}

} // namespace blockhosting

using namespace blockhosting;

TEST(ZQEditorPopMenu, FiltersEachTypeByWhatWasTyped)
{
    struct Case {
        QString typed;
        QStringList listed;
    };
    // The rows show that case is ignored ("IM") and that a match starts at the beginning of a
    // name: "t" lists Tag but not Footnote, although that has a t inside. "img" and "fn" are not
    // beginnings of the titles, so an item answers to other names besides its title.
    const Case cases[] = {
        {"", {"Footnote", "Image", "Tag"}},
        {"i", {"Image"}},
        {"IM", {"Image"}},
        {"img", {"Image"}},
        {"imx", {}},
        {"f", {"Footnote"}},
        {"fn", {"Footnote"}},
        {"t", {"Tag"}},
        {"r", {"Resuming typing style"}},
        {"resuming", {"Resuming typing style"}},
    };
    for (const Case& c : cases) {
        ZQEditorPopMenu menu;
        menu.beginPrepareData();
        menu.setMenuItems(menu.macrosMenuItems(), ZQMenuItem::MacroType);
        menu.setMenuItem(ZQMenuItem::initWithResumingTyping(), ZQMenuItem::ResumingTypingType);
        // Passing 0 filters the macros and the resume row together, and the count covers both. The
        // next test passes MacroType instead and leaves the resume row out of the filtering.
        const qsizetype count = menu.filter(c.typed, 0);
        QStringList titles;
        for (const auto& item : menu.preparedData())
            titles << item->title();
        // For an empty name the table's list holds the macros alone; the resume row is added here,
        // after them, because an unfiltered menu lists everything.
        const QStringList expected = c.typed.isEmpty() ? QStringList{"Footnote", "Image", "Tag", "Resuming typing style"}
                                                       : c.listed;
        EXPECT_EQ(titles, expected) << c.typed.toStdString();
        EXPECT_EQ(count, expected.size()) << c.typed.toStdString();
    }
}

TEST(ZQEditorPopMenu, UnfilteredTypesAreListedWholeAndEachItemOnce)
{
    ZQEditorPopMenu menu;
    menu.beginPrepareData();
    menu.setMenuItems(menu.macrosMenuItems(), ZQMenuItem::MacroType);
    menu.setMenuItem(ZQMenuItem::initWithResumingTyping(), ZQMenuItem::ResumingTypingType);
    // The count is that of the filtered type alone: Image is the one macro starting with "i". The
    // resume row is not counted, yet it still appears in the prepared data below.
    EXPECT_EQ(menu.filter("i", ZQMenuItem::MacroType), 1);
    // The resume row was never filtered: it is listed as it is, once however often asked.
    menu.preparedData();
    // Two rows, Image and the resume row, although preparedData() has already been called once.
    // Calling it again must not append the unfiltered row a second time.
    ASSERT_EQ(menu.preparedData().size(), 2u);
    EXPECT_EQ(menu.preparedData()[1]->title(), "Resuming typing style");
    // Beginning again drops both the items and the earlier filter result, so the menu has to be
    // filled afresh.
    menu.beginPrepareData();
    EXPECT_TRUE(menu.preparedData().empty());
}

TEST(ZQPopMenuView, SortsByUidAndWrapsTheHighlight)
{
    ZQPopoverController pop;
    ZQEditorPopMenu menu;
    // The items are handed over out of order on purpose. The two macros get the numbers 10 and 2,
    // which end up in their uids as "110" and "12" and make string order differ from numeric
    // order.
    std::vector<ZQMenuItemPtr> items = {ZQMenuItem::initWithExitBlockEditor(), ZQMenuItem::initWithResumingTyping()};
    items.push_back(ZQMenuItem::initWithMacro(std::make_shared<ZQTagHandler>(), 10));
    items.push_back(ZQMenuItem::initWithMacro(std::make_shared<ZQFootNoteHandler>(), 2));
    pop.setMenuItems(items);
    QStringList uids;
    for (const auto& item : pop.popMenu()->items())
        uids << item->uid();
    // Plain string order: "110" before "12".
    EXPECT_EQ(uids, QStringList({"110", "12", "2", "3"}));

    // Setting the items alone highlights nothing. A menu opened by typing in an editor differs:
    // there the first row is highlighted from the start.
    EXPECT_EQ(pop.getSelectedItem(), nullptr);
    pop.scrollMenuItemDown(false); // from no row, up goes to the last
    EXPECT_EQ(pop.getSelectedItem()->uid(), "3");
    // true moves down and false moves up. Down from the last row "3" wraps to the first, "110",
    // and up from there wraps back.
    pop.scrollMenuItemDown(true);
    EXPECT_EQ(pop.getSelectedItem()->uid(), "110");
    pop.scrollMenuItemDown(false);
    EXPECT_EQ(pop.getSelectedItem()->uid(), "3");
}

TEST(ZQEditorUtil, FindsTheNameTypedAfterTheBrace)
{
    struct Case {
        QString text;
        qsizetype caret;
        std::optional<QString> name;
    };
    // An empty name and no name are different answers. "a {" gives an empty string, which is a
    // name just begun, while nullopt means the caret is not in a name. Only text up to the caret
    // counts, so "a {ima" with the caret at 4 gives "i"; a space after the name ends it, as in "a
    // {im a".
    const Case cases[] = {
        {"a {ima", 6, QString("ima")}, {"a {", 3, QString("")},  {"a {ima", 4, QString("i")}, {"a {ima", 3, QString("")},
        {"a {im a", 7, std::nullopt},  {"no brace", 8, std::nullopt}, {"{x} y", 5, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZQEditorUtil::findTypingMacroName(c.text, Range(c.caret, 0)), c.name) << c.text.toStdString();
}

TEST(ZQEditorPopup, BraceListsTheMacrosTypingNarrowsThemAndANonMatchCloses)
{
    RichHost stage;
    stage.setPlain("Note ");
    ZQEditor* editor = stage.editor.get();
    hostType(editor, "{");
    EXPECT_EQ(popupTitles(*editor), QStringList({"Footnote", "Image", "Tag"}));
    hostType(editor, "i");
    EXPECT_EQ(popupTitles(*editor), QStringList({"Image"}));
    hostType(editor, "m");
    EXPECT_EQ(popupTitles(*editor), QStringList({"Image"}));
    // No macro starts with "imx", so the menu closes, but the typed characters stay in the page as
    // ordinary text.
    hostType(editor, "x");
    EXPECT_TRUE(popupTitles(*editor).isEmpty());
    EXPECT_EQ(stage.text(), "Note {imx");

    // Deleting back past the brace closes it too.
    stage.setPlain("Note ");
    hostType(editor, "{t");
    EXPECT_EQ(popupTitles(*editor), QStringList({"Tag"}));
    // With "t" deleted the name is empty again and the full list returns. The second Backspace
    // removes the brace itself, and with it the reason for the menu.
    hostKey(editor, Qt::Key_Backspace);
    EXPECT_EQ(popupTitles(*editor), QStringList({"Footnote", "Image", "Tag"}));
    hostKey(editor, Qt::Key_Backspace);
    EXPECT_TRUE(popupTitles(*editor).isEmpty());
}

TEST(ZQEditorPopup, ArrowsMoveTheHighlightAndReturnInsertsTheMacroOverBraceAndName)
{
    RichHost stage;
    stage.setPlain("Say ");
    ZQEditor* editor = stage.editor.get();
    hostType(editor, "{");
    // Taken only after the brace was typed, because the editor may have no controller before a
    // menu is first opened.
    ZQPopoverController& pop = *editor->popController();
    EXPECT_EQ(pop.getSelectedItem()->title(), "Footnote");
    hostKey(editor, Qt::Key_Down);
    EXPECT_EQ(pop.getSelectedItem()->title(), "Image");
    // From Image the first press reaches Tag and the second runs past the end back to Footnote.
    hostKey(editor, Qt::Key_Down);
    hostKey(editor, Qt::Key_Down);
    EXPECT_EQ(pop.getSelectedItem()->title(), "Footnote"); // wrapped
    hostKey(editor, Qt::Key_Up);
    EXPECT_EQ(pop.getSelectedItem()->title(), "Tag");
    // While the menu is open the arrows belong to it: the text is unchanged and the caret stays at
    // 5, right after the brace.
    EXPECT_EQ(stage.text(), "Say {");
    EXPECT_EQ(editor->selectedRange(), Range(5, 0));

    // "ta" narrows the list to Tag, so Return acts on that row whatever was highlighted before.
    hostType(editor, "ta");
    hostKey(editor, Qt::Key_Return, "\r");
    EXPECT_FALSE(pop.isShown());
    // The tag chip stands where "{ta" was; no line was added.
    EXPECT_EQ(stage.text(), "Say <>");
}

TEST(ZQEditorPopup, ReturnOnFootnoteOpensItsBlockEditor)
{
    RichHost stage;
    stage.setPlain("Claim");
    ZQEditor* editor = stage.editor.get();
    hostType(editor, "{fo");
    ASSERT_EQ(popupTitles(*editor), QStringList({"Footnote"}));
    hostKey(editor, Qt::Key_Return, "\r");
    // The brace and the name are replaced by the macro, and Return is used up by the menu, so it
    // adds no line break.
    EXPECT_FALSE(stage.text().contains(u'{'));
    EXPECT_FALSE(stage.text().contains(u'\n'));
    // Asserted, not merely expected, because the next line dereferences the result.
    ASSERT_TRUE(editor->openBlockEditorMacro());
    EXPECT_EQ(*editor->openBlockEditorMacro(), "ZQMacroFootnote");
    // "Claim" has five characters, so the macro sits at 5, exactly where the brace was typed.
    EXPECT_EQ(editor->openBlockEditorRange().location, 5);
    EXPECT_TRUE(editor->editorPopover().popoverIsVisible());
    EXPECT_EQ(editor->editorPopover().contentViewController(), stage.container->footnoteEditor());
}

TEST(ZQEditorPopup, EscapeInBoldTextOffersResumingTypingStyleWhichResetsTheTyping)
{
    RichHost stage;
    plat::Attributes bold = stage.settings->defaultTypingAttribute(ZQEditorType::Rich);
    const auto font = bold.value(plat::FontAttribute).toObject<plat::Font>();
    ASSERT_TRUE(font);
    bold.set(plat::FontAttribute, plat::Value(font->withBold(true)));
    stage.setPlain("strong words", bold);
    // The caret is put inside the bold run, at 3 of 12 characters, so that Escape is pressed in
    // text whose style differs from the default.
    stage.editor->setSelectedRange(Range(3, 0));
    ZQEditor* editor = stage.editor.get();

    hostKey(editor, Qt::Key_Escape);
    EXPECT_EQ(popupTitles(*editor), QStringList({"Resuming typing style"}));
    hostKey(editor, Qt::Key_Return, "\r");
    EXPECT_FALSE(editor->popController()->isShown());
    // Choosing the row changes only what will be typed next; the bold words already in the page
    // keep their text.
    EXPECT_EQ(editor->typingAttributes(), stage.settings->defaultTypingAttribute(ZQEditorType::Rich));
    EXPECT_EQ(stage.text(), "strong words");

    // Escape again closes an open menu and offers nothing else.
    hostKey(editor, Qt::Key_Escape);
    ASSERT_TRUE(editor->popController()->isShown());
    hostKey(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->popController()->isShown());

    // Plain text, a name typed after "{": the macro rows only, anchored at the brace's end.
    stage.setPlain("plain {fo");
    hostKey(editor, Qt::Key_Escape);
    EXPECT_EQ(popupTitles(*editor), QStringList({"Footnote"}));
}

TEST(ZQEditorPopup, MarkupEditorOpensOnBraceWithoutAResumeRow)
{
    HostStage<ZQMDEditor> stage;
    stage.setPlain("Text ", stage.settings->defaultTypingAttribute(ZQEditorType::Markup));
    ZQMDEditor* editor = stage.editor.get();
    // The name is narrowed as in the rich editor. Escape with the menu open only closes it and
    // does not bring up a resume row in its place.
    hostType(editor, "{i");
    EXPECT_EQ(popupTitles(*editor), QStringList({"Image"}));
    hostKey(editor, Qt::Key_Escape);
    EXPECT_TRUE(popupTitles(*editor).isEmpty());
}

TEST(ZQBlockEditorHosting, AFootnoteOpensWithItsKeptSelectionOrAtTheStart)
{
    RichHost stage;
    stage.setPlain("Body text with a note");
    // The range is handed over by the test itself; the character at 4 is a plain space, so opening
    // goes by the macro name, range and storage passed in.
    const Range macro(4, 1);

    stage.editor->openEditorBlockForMacro("ZQMacroFootnote", "", macro, footnoteStorage("abcdefgh", "{3, 2}"));
    // This reference is used for all three openings below, since the container loads each footnote
    // into the same editor.
    ZQEditor& block = stage.footnoteEditor();
    EXPECT_EQ(block.string(), "abcdefgh");
    EXPECT_EQ(block.selectedRange(), Range(3, 2));
    EXPECT_EQ(block.blockEditorMacroRange(), macro);
    EXPECT_EQ(block.blockEditorParent(), stage.editor.get());
    stage.editor->closeEditorBlockForMacro("ZQMacroFootnote", macro);

    // Never edited: the caret at 0 with the rich editor's default typing.
    stage.editor->openEditorBlockForMacro("ZQMacroFootnote", "", macro, footnoteStorage("fresh"));
    EXPECT_EQ(block.selectedRange(), Range(0, 0));
    EXPECT_EQ(block.typingAttributes(), stage.settings->defaultTypingAttribute(ZQEditorType::Rich));
    stage.editor->closeEditorBlockForMacro("ZQMacroFootnote", macro);

    // A kept selection past the body's end is cut to the body.
    stage.editor->openEditorBlockForMacro("ZQMacroFootnote", "", macro, footnoteStorage("ab", "{1, 40}"));
    // "{1, 40}" starts inside "ab" but runs past its end, so the length is cut to 2 - 1 = 1.
    EXPECT_EQ(block.selectedRange(), Range(1, 1));
}

TEST(ZQBlockEditorHosting, UnknownMacrosAndStoragesWithoutABodyOpenNothing)
{
    RichHost stage;
    stage.setPlain("Body text");
    // The container has no editor for ZQMacroTag, so nothing opens even though the storage has a
    // body.
    stage.editor->openEditorBlockForMacro("ZQMacroTag", "", Range(0, 1), footnoteStorage("x"));
    EXPECT_FALSE(stage.editor->openBlockEditorMacro());
    // Here the macro is a known one, but the storage has no attached text and so nothing to edit;
    // the editor must not be left believing that a block is open.
    auto empty = ZQAttachedStorage::create();
    stage.editor->openEditorBlockForMacro("ZQMacroFootnote", "", Range(0, 1), empty);
    EXPECT_FALSE(stage.editor->openBlockEditorMacro());
    EXPECT_FALSE(stage.editor->editorPopover().popoverIsVisible());
}

TEST(ZQBlockEditorHosting, EveryWayOfClosingWritesTheFootnoteBack)
{
    enum class Close { Direct, Escape, DismissedOutside, CloseAction, OtherMacroOpened };
    // Each way of closing gets a fresh stage and storage, so one case cannot pass on what another
    // wrote back.
    for (const Close how : {Close::Direct, Close::Escape, Close::DismissedOutside, Close::CloseAction,
                            Close::OtherMacroOpened}) {
        RichHost stage;
        stage.setPlain("One two three");
        const Range macro(3, 1);
        const auto storage = footnoteStorage("body");
        stage.editor->openEditorBlockForMacro("ZQMacroFootnote", "", macro, storage);
        ASSERT_TRUE(stage.editor->editorPopover().popoverIsVisible());
        ZQEditor& block = stage.footnoteEditor();
        // Typing at the end of "body" gives "body edited" and leaves the caret at 11. The
        // selection is then moved to the first two characters, so the "{0, 2}" expected below
        // proves that the selection at closing time is kept.
        block.setSelectedRange(Range(4, 0));
        block.insertText(" edited");
        block.setSelectedRange(Range(0, 2));

        switch (how) {
        case Close::Direct: stage.editor->closeEditorBlockForMacro("ZQMacroFootnote", macro); break;
        // The key goes to the footnote's editor, which has the focus of the work here, and it must
        // close the block in the page editor that hosts it.
        case Close::Escape: hostKey(&block, Qt::Key_Escape); break;
        case Close::DismissedOutside: stage.editor->editorPopover().closePopover(); break;
        case Close::CloseAction: stage.editor->menuShortcutForAction(62); break;
        case Close::OtherMacroOpened:
            // The first footnote is not closed beforehand. Its edits must be written back before
            // the shared editor is loaded with "second", or they would be lost.
            stage.editor->openEditorBlockForMacro("ZQMacroFootnote", "", Range(8, 1), footnoteStorage("second"));
            break;
        }
        const int which = int(how);
        EXPECT_EQ(storage->attachedText()->selection(), "{0, 2}") << which;
        EXPECT_EQ(storage->attachedText()->getAttributedString().string(), "body edited") << which;
        // The body is also put on the page as the tooltip of the macro's character at 3, so both
        // copies have to change together.
        EXPECT_EQ(stage.editor->textStorage()->attributeAtIndex(plat::ToolTipAttribute, 3).toString(),
                  "body edited")
            << which;
        // In this case a block is still open, now the one at 8, so the checks for a closed popover
        // do not apply.
        if (how == Close::OtherMacroOpened) {
            EXPECT_EQ(stage.editor->openBlockEditorRange(), Range(8, 1));
            EXPECT_EQ(block.string(), "second");
            continue;
        }
        EXPECT_FALSE(stage.editor->openBlockEditorMacro()) << which;
        EXPECT_TRUE(stage.editor->openBlockEditorRange().isNotFound()) << which;
        EXPECT_FALSE(stage.editor->editorPopover().popoverIsVisible()) << which;
        // Closing puts the caret right after the macro: 3 + 1 = 4, with nothing selected.
        EXPECT_EQ(stage.editor->selectedRange(), Range(macro.end(), 0)) << which;
    }
}

TEST(ZQBlockEditorHosting, PlacementBelowAboveOrPinnedToTheVisibleTop)
{
    RichHost stage;
    QString text;
    for (int line = 0; line < 80; ++line)
        text += QStringLiteral("line %1\n").arg(line);
    stage.setPlain(text);
    auto& editor = *stage.editor;
    // Shown, so that every resize reaches the visible area at once.
    editor.show();
    editor.resize(600, 400);
    QWidget* popup = stage.container->footnoteEditor();
    const qreal popupHeight = popup->height();
    ASSERT_GT(popupHeight, 30);
    auto& manager = *editor.layoutManager();
    const QPointF origin = editor.textContainerOrigin();
    // The layout manager answers in text container coordinates. Adding the container's origin
    // gives the view coordinates that popLocation() works in.
    auto lineOf = [&](qsizetype at) {
        return manager.lineFragmentUsedRectForGlyphAtIndex(at).translated(origin);
    };
    auto glyphAt = [&](qsizetype at) { return manager.boundingRectForGlyphRange(Range(at, 1)).translated(origin); };
    // The popover fits below when the line's bottom plus the popover's height, truncated, does not
    // pass this limit. For a viewport 400 high the limit is 365.
    const qreal limit = std::trunc(editor.viewport()->height() - 33 - 2);

    QRectF relative;
    QRectF inside;
    // The first line: room below.
    EXPECT_EQ(editor.popLocation(Range(0, 1), popup, relative, inside), 3u);
    EXPECT_EQ(relative, QRectF(glyphAt(0).x(), glyphAt(0).y(), 0, lineOf(0).height()));
    EXPECT_EQ(inside, QRectF(32, 0, editor.viewport()->width() - 64, 0));

    // The last line still visible: no room below, room above.
    qsizetype low = 0;
    // Steps from one line start to the next. The text has to end with a line break: then the last
    // step lands on text.size() and the loop stops, whereas a failed search would give -1 + 1 = 0
    // and start over.
    for (qsizetype at = 0; at < text.size(); at = text.indexOf(u'\n', at) + 1) {
        const QRectF line = lineOf(at);
        if (line.bottom() < editor.viewport()->height())
            low = at;
    }
    // These two check the setup before the result: the chosen line really has no room below, and
    // at least 30 is left above once the popover's height is taken off.
    ASSERT_GT(std::trunc(lineOf(low).bottom() + popupHeight), limit);
    ASSERT_GE(glyphAt(low).y() - popupHeight, 30);
    EXPECT_EQ(editor.popLocation(Range(low, 1), popup, relative, inside), 1u);
    EXPECT_EQ(relative, QRectF(glyphAt(low).x(), glyphAt(low).y(), 0, lineOf(low).height()));

    // A short visible area, a line too low for below and too high for above:
    // pinned at the line's top, one point high.
    editor.resize(600, int(popupHeight) + 80);
    const qreal shortLimit = std::trunc(editor.viewport()->height() - 33 - 2);
    qsizetype squeezed = -1;
    for (qsizetype at = 0; at < text.size() && squeezed < 0; at = text.indexOf(u'\n', at) + 1)
        if (std::trunc(lineOf(at).bottom() + popupHeight) > shortLimit && glyphAt(at).y() - popupHeight < 30)
            squeezed = at;
    ASSERT_GE(squeezed, 0);
    EXPECT_EQ(editor.popLocation(Range(squeezed, 1), popup, relative, inside), 3u);
    EXPECT_EQ(relative, QRectF(glyphAt(squeezed).x(), glyphAt(squeezed).y(), 0, 1.0));

    // Smaller than the popup, the macro's top scrolled just out of view: pinned to the visible top.
    editor.resize(600, int(popupHeight) / 2);
    // Ten past the glyph's top. The value is read back on the next line because a scroll bar
    // clamps it to its range, and the assertion then confirms that the top is really out of view.
    editor.verticalScrollBar()->setValue(int(glyphAt(0).y()) + 10);
    const qreal top = editor.verticalScrollBar()->value();
    ASSERT_GT(top, glyphAt(0).y());
    EXPECT_EQ(editor.popLocation(Range(0, 1), popup, relative, inside), 3u);
    EXPECT_EQ(relative, QRectF(glyphAt(0).x(), top, 0, 1.0));
}

TEST(ZQBlockEditorHosting, AMacroAtTheEndIsPlacedOneCharacterEarlierAndEmptyTextPlacesNothing)
{
    RichHost stage;
    stage.setPlain("Ends with a note");
    const qsizetype end = stage.text().size();
    stage.editor->openEditorBlockForMacro("ZQMacroFootnote", "", Range(end - 1, 0), footnoteStorage("x"));
    ASSERT_TRUE(stage.editor->editorPopover().popoverIsVisible());
    const QRectF before = stage.editor->editorPopover().viewRect();
    stage.editor->closeEditorBlockForMacro("ZQMacroFootnote", Range(end - 1, 0));

    // The range starts at 16, the length of the text, where there is no character to measure. The
    // popover must land on the same rectangle as for 15, the last character.
    stage.editor->openEditorBlockForMacro("ZQMacroFootnote", "", Range(end, 0), footnoteStorage("x"));
    ASSERT_TRUE(stage.editor->editorPopover().popoverIsVisible());
    EXPECT_EQ(stage.editor->editorPopover().viewRect(), before);
    stage.editor->closeEditorBlockForMacro("ZQMacroFootnote", Range(end, 0));

    RichHost empty;
    empty.setPlain("");
    empty.editor->openEditorBlockForMacro("ZQMacroFootnote", "", Range(0, 0), footnoteStorage("x"));
    // With no text there is nothing to place the popover against, yet the block still counts as
    // open; only the popover stays hidden.
    EXPECT_TRUE(empty.editor->openBlockEditorMacro());
    EXPECT_FALSE(empty.editor->editorPopover().popoverIsVisible());
}

TEST(ZQBlockEditorContainer, AnswersByMacroNameAndSizesTheFootnoteEditorOnce)
{
    RichHost stage;
    const ZQBlockEditorContainer& container = *stage.container;
    EXPECT_EQ(container.viewControllerFor("ZQMacroFootnote"), container.footnoteEditor());
    EXPECT_EQ(container.viewControllerFor("ZQFilterLink"), container.linkEditor());
    EXPECT_EQ(container.viewControllerFor("ZQMacroImage"), container.imageEditor());
    // Names are matched whole and with their case, and an unknown or empty name gives null.
    for (const char* other : {"ZQMacroTag", "", "zqmacrofootnote"})
        EXPECT_EQ(container.viewControllerFor(other), nullptr) << other;
    EXPECT_EQ(container.footnoteEditor()->title(), "Footnote");
    EXPECT_EQ(container.linkEditor()->title(), "Link");
    EXPECT_TRUE(container.imageEditor()->title().isEmpty());
    EXPECT_EQ(container.linkEditor()->blockeditor(), nullptr);

    // Sized from the line metrics when built; later changes leave it alone.
    const auto& settings = stage.settings;
    // The old metrics are kept and restored at the end of this part, so the changes do not reach
    // code that uses the same settings afterwards.
    const double width = settings->editorRichLineWidth();
    const double height = settings->editorRichLineHeight();
    settings->setEditorRichLineWidth(700);
    settings->setEditorRichLineHeight(20.6);
    // A second container built for the same editor but not installed in it; the stage's own
    // container was sized earlier and would not show the new metrics.
    ZQBlockEditorContainer sized(stage.editor.get());
    EXPECT_EQ(sized.footnoteEditor()->size(), QSize(626, 95));
    EXPECT_EQ(editorTypeFromStored(sized.footnoteEditor()->blockeditor()->editorType()), ZQEditorType::Block);
    settings->setEditorRichLineWidth(800);
    settings->setEditorRichLineHeight(30);
    EXPECT_EQ(sized.footnoteEditor()->size(), QSize(626, 95));
    settings->setEditorRichLineWidth(width);
    settings->setEditorRichLineHeight(height);

    // The footnote's background follows the editor the window shows.
    ZQBlockEditorScrollView& scroll = *container.footnoteEditor()->blockeditorScrollView();
    const auto& theme = ZSTextTheme::sharedTheme();
    // The same scroll view is asked both times, so its colour must follow the flag as it is now
    // and not as it was when the container was built.
    stage.editor->setIsMarkdownEditorVisible(true);
    EXPECT_EQ(scroll.backgroundColor(), theme->mdBlockEditorBackgroundColor()->toQColor());
    stage.editor->setIsMarkdownEditorVisible(false);
    EXPECT_EQ(scroll.backgroundColor(), theme->editorBlockEditorBackgroundColor()->toQColor());
}

TEST(ZQEditorPopup, ABraceReleasedAfterShiftStillOpensTheMenu)
{
    // X11 gives the release the unshifted text when Shift went up first.
    RichHost stage;
    stage.setPlain("x ");
    // hostKey() would send the same key and text for both events. Here the press says "{" and the
    // release "[", so the menu must open for the brace typed even though the release no longer
    // names it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_BraceLeft, Qt::ShiftModifier, 34, 123, 1, "{");
    QApplication::sendEvent(stage.editor.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_BracketLeft, Qt::NoModifier, 34, 91, 0, "[");
    QApplication::sendEvent(stage.editor.get(), &release);
    EXPECT_EQ(stage.text(), "x {");
    EXPECT_EQ(popupTitles(*stage.editor), QStringList({"Footnote", "Image", "Tag"}));
}

TEST(ZQBlockEditorHosting, TheLinkAndImagePanelsOpenOnTheMacrosStorageAndTheirEditsChangeThePage)
{
    // Counts the change notices the page sends. It is declared before the stage and so outlives
    // it, and the editor's pointer to it is cleared at the end of the test.
    struct CountingLink : ZQEditorWindowLink {
        bool isEditorWindow() const override { return false; }
        void documentChanged() override { ++changes; }
        int changes = 0;
    } window;
    RichHost stage;
    stage.editor->setWindowLink(&window);
    stage.setPlain("See the harbour page");
    // "harbour" starts at 8 and is 7 characters long.
    const Range macro(8, 7);

    auto link = ZQAttachedLinkObject::create();
    link->setLinkUrl("https://example.org/harbour");
    link->setLinkType(1);
    auto linkStorage = ZQAttachedStorage::create();
    linkStorage->setOwner("ZQFilterLink");
    linkStorage->setAttachedLink(link);
    stage.editor->openEditorBlockForMacro("ZQFilterLink", "", macro, linkStorage);
    auto* linkPanel = dynamic_cast<ZQLinkPanelView*>(stage.container->linkEditor()->panel());
    ASSERT_TRUE(linkPanel);
    EXPECT_EQ(linkPanel->storage(), linkStorage);
    // The cast compares the pointers as the same base type, the one the panel knows its owner by.
    EXPECT_EQ(linkPanel->ownerView(), static_cast<ZQBlockEditorHost*>(stage.editor.get()));
    EXPECT_EQ(linkPanel->linkUrlField()->text(), "https://example.org/harbour");
    stage.editor->closeEditorBlockForMacro("ZQFilterLink", macro);
    // Closing the link panel reports a change even though no field was touched, unlike the image
    // panel below.
    EXPECT_EQ(window.changes, 1);
    EXPECT_FALSE(stage.editor->openBlockEditorMacro());

    auto image = ZQAttachedImageObject::create();
    image->setOriginalSize(QSizeF(800, 600));
    auto imageStorage = ZQAttachedStorage::create();
    imageStorage->setOwner("ZQMacroImage");
    imageStorage->setAttachedObject(image);
    stage.editor->openEditorBlockForMacro("ZQMacroImage", "", macro, imageStorage);
    auto* imagePanel = dynamic_cast<ZQImagePanelView*>(stage.container->imageEditor()->panel());
    ASSERT_TRUE(imagePanel);
    EXPECT_EQ(imagePanel->getAttachedStorage(), imageStorage);
    // Closed as it opened, the image panel changes nothing; an edit of one
    // of its fields changes the page.
    stage.editor->closeEditorBlockForMacro("ZQMacroImage", macro);
    EXPECT_EQ(window.changes, 1);
    // The panel found earlier is reused for this opening, so imagePanel still points at the one
    // being edited. The new title reaches the image object on closing, and the count goes from 1
    // to 2.
    stage.editor->openEditorBlockForMacro("ZQMacroImage", "", macro, imageStorage);
    imagePanel->title()->setText("Harbour");
    stage.editor->closeEditorBlockForMacro("ZQMacroImage", macro);
    EXPECT_EQ(window.changes, 2);
    EXPECT_EQ(image->imageTitle(), "Harbour");
    stage.editor->setWindowLink(nullptr);
}

TEST(ZQBlockEditorHosting, TheOpenPopoverFollowsItsMacroWhenTheTextIsLaidOutAgain)
{
    RichHost stage;
    stage.setPlain("first\nsecond with a note");
    auto& editor = *stage.editor;
    editor.show();
    // "first" and its line break take 0 to 5, so 7 lies in the second line, which moves when the
    // first one grows.
    const Range macro(7, 1);
    editor.openEditorBlockForMacro("ZQMacroFootnote", "", macro, footnoteStorage("body"));
    // Places the popover once by hand, so that the position noted below is the settled one and any
    // later difference comes from the new layout.
    editor.relocatePopover();
    ASSERT_TRUE(editor.editorPopover().popoverIsVisible());
    const QWidget& popup = editor.editorPopover().popoverWindow();
    const int before = popup.geometry().y();

    // A much larger first line pushes the macro's line down once it is laid out.
    editor.textStorage()->addAttributes(
        plat::Attributes{{plat::FontAttribute, plat::Value(plat::Font::create("DejaVu Sans", 60))}}, Range(0, 5));
    // Layout is forced for the enlarged line, and then the pending events run, giving a move that
    // was put off until after layout the chance to happen before the check.
    editor.layoutManager()->ensureLayoutForGlyphRange(Range(0, 5));
    QCoreApplication::processEvents();
    // The margin of 30 rules out a shift of a few pixels; the 60 point first line must have pushed
    // the popover down clearly.
    EXPECT_GT(popup.geometry().y(), before + 30);
    editor.closeEditorBlockForMacro("ZQMacroFootnote", macro);
}
