// The library window and the stand-alone editor windows driven as a person
// would: pages written, the program quit or killed and started again, the
// editor mode switched, the trash, external files and the welcome pages.

#include "LibraryWindowFixture.h"

#include "app/library/ZQLibraryRecords.h"
#include "app/library/ZQPageListModel.h"
#include "app/shell/ZQAppDelegate.h"
#include "app/shell/ZQAppFlags.h"
#include "app/shell/ZQAppInstance.h"
#include "app/shell/ZQButtons.h"
#include "app/shell/ZQDocumentWindowController.h"
#include "app/shell/ZQEditorWindowController.h"
#include "app/shell/ZQHelpViews.h"
#include "app/shell/ZQDocumentWindowFactory.h"
#include "app/shell/ZQExportMenu.h"
#include "app/shell/ZQExportPopover.h"
#include "app/shell/ZQExportService.h"
#include "app/shell/ZQExportTemporaryFolders.h"
#include "app/shell/ZQSetting.h"
#include "app/editor/ZQAbstractEditor.h"
#include "app/editor/ZQBlockEditorContainer.h"
#include "app/editor/ZQEditor.h"
#include "app/editor/ZQEditorFaces.h"
#include "app/editor/ZQImagePanelView.h"
#include "app/editor/ZQLinkPanelView.h"
#include "app/editor/ZQTextField.h"
#include "app/editor/ZQStyleContextPopover.h"
#include "platform/ui/TextViewWidget.h"
#include "app/shell/ZQSplitViews.h"
#include "app/shell/ZQStatusViews.h"
#include "app/shell/ZQUsagePing.h"
#include "kit/model/ZQDocumentOutline.h"
#include "kit/model/ZSUtils.h"
#include "kit/render/ZQRender.h"
#include "kit/storage/ExsContext.h"
#include "kit/storage/ZSCoreData.h"
#include "kit/storage/ZSCoreDataUtil.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/panels/Workspace.h"

#include "support/EventLoop.h"

#include <QAction>
#include <QDir>
#include <QAbstractButton>
#include <QMenu>
#include <QMenuBar>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace libwin {

// Quit asks the delegate directly. Sigterm raises the signal and then runs events until the
// installed handler has led to the quit action.
enum class Ending { Quit, Sigterm };

class WritingSurvivesTheEnd : public LibraryWindowTest,
                              public ::testing::WithParamInterface<std::tuple<Ending, QString>> {};

// Runs four times, for two endings in two editor modes. The window is dropped after main.md has
// been read, so what the file holds at that point was written by the ending itself and not by the
// window going away.
TEST_P(WritingSurvivesTheEnd, APageTypedBeforeTheEndIsThereAfterTheNextStart)
{
    const auto [ending, mode] = GetParam();
    // Stored before startWindow, because the window picks its editor from this value as it comes
    // up.
    plat::UserDefaults::standardUserDefaults()->setObject(plat::Value(mode), ZQCommonWindowController::editorModeKey());
    auto window = startWindow();
    window->openSpace(library());
    QTest::mouseClick(window->addButton(), Qt::LeftButton);
    const QString uuid = window->openPageUuid();
    ASSERT_FALSE(uuid.isEmpty());
    QWidget* editor = window->visibleEditor().widget();
    QTest::keyClicks(editor, QStringLiteral("# Groceries"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("milk eggs"));
    // Expected in main.md in both modes: a page typed in the rich editor must reach the file as
    // markup, with its heading mark.
    const QString typed = QStringLiteral("# Groceries\nmilk eggs");
    // The rich editor styles the line as a heading and keeps no "# " in its text.
    const QString shown = mode == QLatin1String("markdown") ? typed : QStringLiteral("Groceries\nmilk eggs");
    ASSERT_EQ(window->visibleEditor().textView().string(), shown);

    if (ending == Ending::Quit) {
        EXPECT_TRUE(delegate->applicationShouldTerminate());
    } else {
        // The handler's result is dropped, so in this branch the quit can be seen only in
        // quitRequests, which the wait below watches.
        ASSERT_TRUE(ZQAppInstance::installTerminationHandler([this] { delegate->applicationShouldTerminate(false); }));
        // Without the handler installed just above, the signal's default action would end the test
        // process itself.
        std::raise(SIGTERM);
        ASSERT_TRUE(testsupport::runEventsUntil([this] { return quitRequests > 0; }, 30));
    }
    // Exactly one request is wanted for either ending, so a quit action that runs twice fails here
    // as well.
    EXPECT_EQ(quitRequests, 1);
    const QString package = ZSUtils::pageUrl(uuid, library()).toLocalFile();
    const QString markdown = QString::fromUtf8(shell::readAll(QDir(package).filePath(QStringLiteral("main.md"))));
    EXPECT_EQ(markdown, typed);

    dropWindow();
    window = startWindow();
    EXPECT_EQ(window->openSpaceFolder(), library());
    EXPECT_EQ(window->openPageUuid(), uuid);
    // Compared with shown and not with typed, since in rich mode the heading comes back from the
    // file as a style, without its mark.
    EXPECT_EQ(window->visibleEditor().textView().string(), shown);
    EXPECT_EQ(window->pageTitle(uuid), QStringLiteral("Groceries"));
    EXPECT_EQ(window->pageListView()->currentIndex().data().toString(), QStringLiteral("Groceries"));
}

INSTANTIATE_TEST_SUITE_P(Endings, WritingSurvivesTheEnd,
                         ::testing::Combine(::testing::Values(Ending::Quit, Ending::Sigterm),
                                            ::testing::Values(QStringLiteral("markdown"), QStringLiteral("rich"))));

// A new page of the library, shown in the rich editor, and its markup file.
struct RichPage {
    std::shared_ptr<ZQDocumentWindowController> window;
    QString uuid;
    // Kept as a path, so that the file can still be read after the window has gone on to another
    // page.
    QString mainMd;
    // Taken from the window and not owned here. The cast leaves it null if the editor's widget is
    // of another class.
    ZQAbstractEditor* rich = nullptr;
};

class RichPageTest : public LibraryWindowTest {
protected:
    // The mode is stored before the window starts, and the click on the add button makes the new
    // page the open one, which is where uuid comes from. Nothing is asserted here, so a caller
    // checks uuid and rich before using them.
    RichPage newRichPage()
    {
        plat::UserDefaults::standardUserDefaults()->setObject(plat::Value(QStringLiteral("rich")),
                                                              ZQCommonWindowController::editorModeKey());
        RichPage page;
        page.window = startWindow();
        page.window->openSpace(library());
        QTest::mouseClick(page.window->addButton(), Qt::LeftButton);
        page.uuid = page.window->openPageUuid();
        page.mainMd = QDir(ZSUtils::pageUrl(page.uuid, library()).toLocalFile()).filePath(QStringLiteral("main.md"));
        page.rich = qobject_cast<ZQAbstractEditor*>(page.window->editor().widget());
        return page;
    }
};

// What the user does after typing a link's address, its panel still open.
enum class AfterLinkPanel { Quit, SwitchEditorThenQuit, NewPage };

class LinkPanelEdits : public RichPageTest, public ::testing::WithParamInterface<AfterLinkPanel> {};

// The address is typed in two parts with an autosave in between. The first part shows that a save
// takes what the open panel holds, the second that typing after such a save still reaches main.md,
// whichever way the page is left.
TEST_P(LinkPanelEdits, AnAddressTypedAfterTheLastSaveReachesThePage)
{
    const RichPage page = newRichPage();
    ASSERT_FALSE(page.uuid.isEmpty());
    ASSERT_TRUE(page.rich);
    // These names refer into page, so page has to live until the end of the test.
    const auto& [window, uuid, mainMd, rich] = page;
    // Put in place before the first key is typed, so the autosave falls due when the test advances
    // the clock and not while it is still typing.
    plat::ManualClockScope clock;
    QTest::keyClicks(rich, QStringLiteral("Link test"));
    QTest::keyClick(rich, Qt::Key_Return);
    QTest::keyClicks(rich, QStringLiteral("a [link]"));
    // The typed brackets alone open the link's block editor. The name of the open macro shows that
    // it is the link's and not another one.
    ASSERT_EQ(rich->openBlockEditorMacro(), std::optional<QString>(QStringLiteral("ZQFilterLink")));
    auto* panel = dynamic_cast<ZQLinkPanelView*>(rich->blockEditorContainer()->linkEditor()->panel());
    ASSERT_TRUE(panel);

    // The page saves itself after the address's first character; the rest is
    // typed after that save, the panel staying open.
    QTest::keyClicks(panel->linkUrlField(), QStringLiteral("("));
    clock->advance(ZQCommonWindowController::AutosaveDelaySeconds);
    // The single character typed so far is written with a backslash inside angle brackets, so (
    // becomes <\(> in the file.
    ASSERT_TRUE(QString::fromUtf8(shell::readAll(mainMd)).contains(QStringLiteral("[link](<\\(>)")))
        << shell::readAll(mainMd).toStdString();
    QTest::keyClicks(panel->linkUrlField(), QStringLiteral("http://u.x"));
    QTest::keyClick(panel->linkUrlField(), Qt::Key_Return);
    // Return in the address field must leave the panel open. Were it closed here, the cases below
    // would no longer cover text that is still in an open panel.
    ASSERT_TRUE(rich->openBlockEditorMacro());

    const QString written = QStringLiteral("[link](<\\(http://u.x>)");
    switch (GetParam()) {
    case AfterLinkPanel::Quit:
        EXPECT_TRUE(delegate->applicationShouldTerminate());
        break;
    case AfterLinkPanel::SwitchEditorThenQuit:
        // The switch makes markup out of the rich text, so the whole address must already be in
        // the text by the time the markup editor is shown.
        QTest::mouseClick(window->markupButton(), Qt::LeftButton);
        ASSERT_TRUE(window->isMarkdownEditorVisible());
        EXPECT_TRUE(window->visibleEditor().textView().string().contains(written));
        // The panel edits the rich text, which the page no longer shows.
        EXPECT_FALSE(rich->openBlockEditorMacro());
        EXPECT_TRUE(delegate->applicationShouldTerminate());
        break;
    case AfterLinkPanel::NewPage:
        // No quit follows in this case: leaving the page for a new one has to write the old page
        // by itself.
        QTest::mouseClick(window->addButton(), Qt::LeftButton);
        ASSERT_NE(window->openPageUuid(), uuid);
        break;
    }
    const QString markdown = QString::fromUtf8(shell::readAll(mainMd));
    EXPECT_TRUE(markdown.contains(written)) << markdown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Next, LinkPanelEdits,
                         ::testing::Values(AfterLinkPanel::Quit, AfterLinkPanel::SwitchEditorThenQuit,
                                           AfterLinkPanel::NewPage));

// A new image's panel or a new footnote's editor, filled in after the page
// last saved itself, and what the user does next.
enum class BlockKind { Image, Footnote };
// Quit and NewPage leave the block editor open. CloseThenQuit closes it first, so there the edit
// reaches the text before the quit.
enum class AfterBlockEditor { Quit, CloseThenQuit, NewPage };

class BlockEditorEdits : public RichPageTest,
                         public ::testing::WithParamInterface<std::tuple<BlockKind, AfterBlockEditor>> {};

// Six runs, two kinds of block by three ways of leaving. The page is saved before the block editor
// is filled in, so main.md can hold the typed words at the end only if a later save took them
// over.
TEST_P(BlockEditorEdits, WhatTheBlockEditorHoldsReachesThePage)
{
    const auto [kind, after] = GetParam();
    const RichPage page = newRichPage();
    ASSERT_FALSE(page.uuid.isEmpty());
    ASSERT_TRUE(page.rich);
    const auto& [window, uuid, mainMd, rich] = page;
    plat::ManualClockScope clock;
    QTest::keyClicks(rich, QStringLiteral("Block page"));
    QTest::keyClick(rich, Qt::Key_Return);
    QTest::keyClicks(rich, kind == BlockKind::Image ? QStringLiteral("x {img") : QStringLiteral("x {foot"));
    QTest::keyClick(rich, Qt::Key_Return);
    // The brace, a few letters and Return are what open the block editor. This is checked before
    // the clock moves, so that the autosave is known to happen with it open.
    ASSERT_TRUE(rich->openBlockEditorMacro());
    // The page saves itself while the block editor is open, before anything is typed in it.
    clock->advance(ZQCommonWindowController::AutosaveDelaySeconds);
    // An unedited document shows that the autosave has run, so no earlier change is left that
    // could cause the later save in place of the block editor's text.
    ASSERT_FALSE(window->document()->isDocumentEdited());

    QString written;
    if (kind == BlockKind::Image) {
        auto* panel = dynamic_cast<ZQImagePanelView*>(rich->blockEditorContainer()->imageEditor()->panel());
        ASSERT_TRUE(panel);
        // The panel's fields reach the text only when it closes.
        QTest::keyClicks(panel->imageLabel(), QStringLiteral("fig"));
        QTest::keyClicks(panel->url(), QStringLiteral("http://img.x/a.png"));
        // The label becomes the image's text and the url its address, behind the x that was typed
        // before the macro.
        written = QStringLiteral("x ![fig](http://img.x/a.png)");
    } else {
        ZQEditor* body = rich->blockEditorContainer()->footnoteEditor()->blockeditor();
        ASSERT_TRUE(body);
        QTest::keyClicks(body, QStringLiteral("the body"));
        // Looks for the footnote's definition and not for its mark in the line. The 1 is the
        // number of the page's first footnote.
        written = QStringLiteral("[^1]:the body");
    }

    switch (after) {
    case AfterBlockEditor::Quit:
        EXPECT_TRUE(delegate->applicationShouldTerminate());
        break;
    case AfterBlockEditor::CloseThenQuit:
        // The macro is read out of an optional, which needs the assertion above that a block
        // editor is open. The range has to be read before the call closes the editor.
        rich->closeEditorBlockForMacro(*rich->openBlockEditorMacro(), rich->openBlockEditorRange());
        // The autosave left the document unedited, so closing the block editor has to mark it as
        // edited again.
        EXPECT_TRUE(window->document()->isDocumentEdited());
        EXPECT_TRUE(delegate->applicationShouldTerminate());
        break;
    case AfterBlockEditor::NewPage:
        QTest::mouseClick(window->addButton(), Qt::LeftButton);
        ASSERT_NE(window->openPageUuid(), uuid);
        break;
    }
    // Spaces are removed from both sides, so the check does not depend on how the block is spaced
    // when written: "the body" is looked for as "thebody".
    const QString markdown = QString::fromUtf8(shell::readAll(mainMd)).remove(u' ');
    EXPECT_TRUE(markdown.contains(QString(written).remove(u' '))) << markdown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Next, BlockEditorEdits,
                         ::testing::Combine(::testing::Values(BlockKind::Image, BlockKind::Footnote),
                                            ::testing::Values(AfterBlockEditor::Quit,
                                                              AfterBlockEditor::CloseThenQuit,
                                                              AfterBlockEditor::NewPage)));

// Tests both sides of the delay. One second before it ends the file is still empty, and with that
// last second it holds the text, without a quit or a change of page.
TEST_F(LibraryWindowTest, APageIsSavedSecondsAfterAnEditWithoutAQuit)
{
    plat::UserDefaults::standardUserDefaults()->setObject(plat::Value(QStringLiteral("markdown")),
                                                          ZQCommonWindowController::editorModeKey());
    auto window = startWindow();
    window->openSpace(library());
    QTest::mouseClick(window->addButton(), Qt::LeftButton);
    const QString package = ZSUtils::pageUrl(window->openPageUuid(), library()).toLocalFile();
    // Taken over before the keys are typed, so that the delay they start is measured on the manual
    // clock.
    plat::ManualClockScope clock;
    QTest::keyClicks(window->visibleEditor().widget(), QStringLiteral("kept"));
    clock->advance(ZQCommonWindowController::AutosaveDelaySeconds - 1);
    EXPECT_EQ(shell::readAll(QDir(package).filePath(QStringLiteral("main.md"))), QByteArray());
    clock->advance(1);
    EXPECT_EQ(shell::readAll(QDir(package).filePath(QStringLiteral("main.md"))), QByteArray("kept"));
    EXPECT_FALSE(window->document()->isDocumentEdited());
}

// Goes from rich to markup with the button and back with switchEditorMode. After both steps the
// shown editor, the stored mode and the document's storage type must agree, since the next start
// goes by the stored mode.
TEST_F(LibraryWindowTest, SwitchingEditorsStoresTheModeAndKeepsTheText)
{
    plat::UserDefaults::standardUserDefaults()->setObject(plat::Value(QStringLiteral("rich")),
                                                          ZQCommonWindowController::editorModeKey());
    auto window = startWindow();
    window->openSpace(library());
    QTest::mouseClick(window->addButton(), Qt::LeftButton);
    ASSERT_FALSE(window->isMarkdownEditorVisible());
    QTest::keyClicks(window->visibleEditor().widget(), QStringLiteral("plain words"));

    QTest::mouseClick(window->markupButton(), Qt::LeftButton);
    EXPECT_TRUE(window->isMarkdownEditorVisible());
    EXPECT_EQ(plat::UserDefaults::standardUserDefaults()->stringForKey(ZQCommonWindowController::editorModeKey()),
              QStringLiteral("markdown"));
    // Trimmed, because the change to markup may leave line ends around the text. The words
    // themselves must be unchanged.
    EXPECT_EQ(window->visibleEditor().textView().string().trimmed(), QStringLiteral("plain words"));
    // In these tests storage type 0 goes with Markdown text, 1 with Quorvel Markup and 2 with the
    // rich text.
    EXPECT_EQ(window->document()->storageType(), 0);

    window->switchEditorMode();
    EXPECT_FALSE(window->isMarkdownEditorVisible());
    EXPECT_EQ(plat::UserDefaults::standardUserDefaults()->stringForKey(ZQCommonWindowController::editorModeKey()),
              QStringLiteral("rich"));
    EXPECT_EQ(window->document()->storageType(), 2);
    // A library page never asks.
    EXPECT_TRUE(env.panels->alerts().empty());
}

// Opening the trash has to lock the hidden editor as well as the visible one, or a switch of
// editors would get round the lock. Opening a library must lift it again.
TEST_F(LibraryWindowTest, TheTrashIsReadOnlyAndSaysSo)
{
    auto window = startWindow();
    window->openSpace(ZQSpaceFolder::trash());
    EXPECT_TRUE(ZQAppFlags::inTrash);
    EXPECT_TRUE(ZQAppFlags::readOnly);
    EXPECT_FALSE(window->messageBarView()->isHidden());
    EXPECT_EQ(window->messageBarView()->message(), QStringLiteral("READ-ONLY TRASH BIN"));
    EXPECT_FALSE(window->editor().isEditable());
    EXPECT_FALSE(window->markupEditor().isEditable());
    // Read before the keys are sent, because the test does not fix what the trash shows. The
    // typing is judged by the text being the same afterwards.
    const QString before = window->visibleEditor().textView().string();
    QTest::keyClicks(window->visibleEditor().widget(), QStringLiteral("no"));
    EXPECT_EQ(window->visibleEditor().textView().string(), before);
    // Other messages do not replace the trash's.
    window->setMessageBar(QStringLiteral("Something else"));
    EXPECT_EQ(window->messageBarView()->message(), QStringLiteral("READ-ONLY TRASH BIN"));

    window->openSpace(library());
    EXPECT_FALSE(ZQAppFlags::readOnly);
    EXPECT_TRUE(window->messageBarView()->isHidden());
    EXPECT_TRUE(window->editor().isEditable());
}

// The tagged page is put straight into the store, without an editor, and the tags space then has
// to build its text and its rows from what is stored. In that space a row's id is a text range,
// which selects a heading instead of opening a page.
TEST_F(LibraryWindowTest, TheTagsSpaceShowsTheRebuiltTagsPageAndARowHighlightsItsTag)
{
    auto window = startWindow();
    // A library page whose outline operation stored two tags.
    const auto context = ZSCoreData::sharedCoredData()->pageObjectContext(library());
    const auto page = ZSCoreDataUtil::createPageRecord(QStringLiteral("tagged-page"), plat::AttributedString(QStringLiteral("Trip")),
                                                       library(), QString(), plat::Value());
    plat::ValueList tags;
    // Stored with zebra before bags, so the sorted order checked below cannot come from the order
    // of storing.
    for (const QString& text : {QStringLiteral("zebra"), QStringLiteral("bags")})
        tags.push_back(plat::Value(plat::ObjectPtr(ZQDocumentTag::initWithIndex(qint64(tags.size()), text,
                                                                                 plat::Range(0, text.size()), ZQEditorType::Markup))));
    // The record holds its tags as one archived list, so the list is packed before it is set.
    page->setValue(plat::Value(plat::KeyedArchiver::archivedData(plat::Value(tags))), QStringLiteral("tags"));
    // Stored before the tags space is opened, because that is when its page is put together.
    ASSERT_TRUE(Exs::persistAndWait(context));

    window->openSpace(ZQSpaceFolder::tags());
    EXPECT_TRUE(ZQAppFlags::inTags);
    EXPECT_FALSE(window->visibleEditor().isEditable());
    const QString text = window->visibleEditor().textView().string();
    EXPECT_TRUE(text.contains(QStringLiteral("Trip in "))) << text.toStdString();
    // One row per tag, sorted, each naming its heading's range in the page.
    QStringList headings;
    for (const QString& uuid : window->listedPageUuids()) {
        const plat::Range range = plat::rangeFromString(uuid);
        headings << text.mid(range.location, range.length);
    }
    // At least two and not exactly two, since other pages of the library may bring tags of their
    // own.
    ASSERT_GE(headings.size(), 2);
    // The tags page writes its headings in capitals, so the tag zebra is looked up as ZEBRA.
    const qsizetype zebra = headings.indexOf(QStringLiteral("ZEBRA"));
    ASSERT_GE(zebra, 0) << headings.join(',').toStdString();
    EXPECT_LT(headings.indexOf(QStringLiteral("BAGS")), zebra);

    ZQPageListView* pages = window->pageListView();
    const auto tagRows = pages->pageModel()->match(pages->pageModel()->index(0), ZQPageListModel::UuidRole,
                                                   window->listedPageUuids()[zebra], 1, Qt::MatchExactly);
    ASSERT_EQ(tagRows.size(), 1);
    pages->setCurrentIndex(tagRows.first());
    // The row's id, read back as a range, must be exactly what the text view has selected.
    EXPECT_EQ(window->visibleEditor().textView().selectedRange(), plat::rangeFromString(window->listedPageUuids()[zebra]));
    EXPECT_EQ(window->openSpaceFolder(), ZQSpaceFolder::tags()); // a tag row opens no page

    window->openSpace(library());
    EXPECT_FALSE(ZQAppFlags::inTags);
    EXPECT_TRUE(window->editor().isEditable());
}

// Asks for the rich editor three times with an alert: cancelled, accepted, and accepted with the
// box ticked. The answers are taken from a queue, so each one has to be queued before the switch
// that uses it.
TEST_F(LibraryWindowTest, AnExternalMarkdownFileAsksBeforeTheRichEditorAndCancelChangesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.md"));
    shell::writeAll(path, "# Notes\n\n*soft*\n");
    const auto window = delegate->openFile(path);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isMarkdownEditorVisible());
    EXPECT_EQ(window->visibleEditor().textView().string(), QStringLiteral("# Notes\n\n*soft*\n"));

    // An answer is the position of a button in the list checked below: 1 is Cancel, and the 0 used
    // later is Rich Mode.
    env.panels->queueAlertResponse(1);
    window->switchEditorMode();
    ASSERT_EQ(env.panels->alerts().size(), 1u);
    const plat::AlertRequest alert = env.panels->alerts().front();
    EXPECT_EQ(alert.buttons, QStringList({QStringLiteral("Rich Mode"), QStringLiteral("Cancel")}));
    EXPECT_EQ(alert.messageText, ZQCommonWindowController::richModeWarning());
    EXPECT_TRUE(window->isMarkdownEditorVisible());
    // Cancelling must leave the document in Markdown and unedited, or closing the window could
    // write a file that the user chose not to change.
    EXPECT_EQ(window->document()->storageType(), 0);
    EXPECT_FALSE(window->document()->isDocumentEdited());

    env.panels->queueAlertResponse(0);
    window->switchEditorMode();
    EXPECT_FALSE(window->isMarkdownEditorVisible());
    EXPECT_EQ(window->document()->storageType(), 2);
    // Accepting without ticking the box leaves the setting on, so that the next switch to rich
    // asks again.
    EXPECT_TRUE(m_settings->needConfirmRichModeForExternalMD());

    // Ticking "do not show again" stores it; the next switch asks nothing.
    window->switchEditorMode();
    env.panels->queueAlertResponse(0);
    // Queued beside the button's answer, because one alert uses both: the button chosen and the
    // state of its box.
    env.panels->queueSuppressionButtonOn(true);
    window->switchEditorMode();
    EXPECT_FALSE(window->isMarkdownEditorVisible());
    EXPECT_FALSE(m_settings->needConfirmRichModeForExternalMD());
    EXPECT_FALSE(plat::UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("needConfirmRichModeForExternalMD")));
    window->switchEditorMode();
    window->switchEditorMode();
    // Six switches gave three alerts. The two switches back to markup ask nothing, and neither
    // does the last switch to rich, which comes after the box was ticked.
    EXPECT_EQ(env.panels->alerts().size(), 3u);
    EXPECT_FALSE(window->isMarkdownEditorVisible());
    // Takes away the stored default that the ticked box left. SetUp turns the setting itself on
    // again for the next test.
    plat::UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("needConfirmRichModeForExternalMD"));
    // Only the library window keeps its mode.
    window->close();
}

// Makes a document in Quorvel Markup, changes the dialect, and then gives the document to a new
// window. The conversion happens as the window takes the document, and must update the text, the
// storage type and the stored selection together.
TEST_F(LibraryWindowTest, AMarkupPageInTheOtherDialectIsShownInTheEditorsDialect)
{
    const ZQMarkupType before = m_settings->markupType();
    struct Case {
        const char* page; // Quorvel Markup
        ZQMarkupType shown;
        const char* expected;
        // Tells whether the stored range is still there after the window has taken the document.
        bool selectionKept;
    };
    // The first text goes from 18 to 16 characters and loses its range. In the second, the heading
    // gets one shorter, the bold marks two longer and the last line end goes, so it stays at 25
    // and keeps the range.
    const Case cases[] = {
        // A text whose length changes loses its stored selection.
        {"h2. Title\n\nPlain.\n", ZQMarkupType::Markdown, "## Title\n\nPlain.", false},
        // One of the same length keeps it.
        {"h2. Title\n\nPlain *bold*.\n", ZQMarkupType::Markdown, "## Title\n\nPlain **bold**.", true},
        // The same dialect is shown as it is.
        {"h2. Title\n\nPlain.\n", ZQMarkupType::QuorvelMarkup, "h2. Title\n\nPlain.\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Has to come before the document is made, because the dialect in force at that moment
        // decides its storage type, checked as 1 below.
        m_settings->setMarkupType(ZQMarkupType::QuorvelMarkup);
        const ZQDocumentPtr doc = ZQDocument::create();
        auto storage = std::make_shared<plat::TextStorage>();
        storage->setAttributedString(plat::AttributedString(QString::fromUtf8(c.page)));
        // The range 4, 5 covers the word Title in "h2. Title". It is kept by its numbers, so after
        // a conversion of equal length it is still 4, 5 although the heading mark is one character
        // shorter.
        doc->createNewDocument(ZQEditorType::Markup, storage, plat::Range(4, 5));
        ASSERT_EQ(doc->storageType(), 1);
        m_settings->setMarkupType(c.shown);
        const auto window = ZQDocumentWindowFactory::sharedFactory().createEditorWindow();
        ASSERT_TRUE(window->isMarkdownEditorVisible());
        window->setDocument(doc);
        EXPECT_EQ(window->markupEditor().textView().string(), QString::fromUtf8(c.expected));
        EXPECT_EQ(doc->storageType(), c.shown == ZQMarkupType::QuorvelMarkup ? 1 : 0);
        // A lost selection is stored as not found, while the text view falls back to an empty
        // range at the start.
        EXPECT_EQ(doc->selectionRange().isNotFound(), !c.selectionKept);
        EXPECT_EQ(window->markupEditor().textView().selectedRange(),
                  c.selectionKept ? plat::Range(4, 5) : plat::Range(0, 0));
    }
    // The settings object is shared with the other tests, so the dialect they expect is put back.
    m_settings->setMarkupType(before);
}

TEST_F(LibraryWindowTest, AnExternalFileIsWrittenBackAsUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("latin.md"));
    // The byte E9 followed by a space is not valid UTF-8, so the file has to be read in another
    // encoding. The same letter must come back as the two bytes C3 A9.
    shell::writeAll(path, QByteArray("caf\xe9 au lait"));
    const auto window = delegate->openFile(path);
    ASSERT_TRUE(window);
    QWidget* editor = window->visibleEditor().widget();
    // An empty range at the text's length puts the caret at the end, so the typed mark follows the
    // last word.
    window->visibleEditor().textView().setSelectedRange(plat::Range(window->visibleEditor().textView().string().size(), 0));
    QTest::keyClicks(editor, QStringLiteral("!"));
    EXPECT_TRUE(window->saveDocument());
    const QByteArray bytes = shell::readAll(path);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // The decoder works when its result is turned into a QString, so the error state means
    // something only after that line.
    EXPECT_FALSE(utf8.hasError());
    EXPECT_EQ(text, QStringLiteral("caf\u00e9 au lait!"));
    window->close();
}

// The window tells its editors which of them is shown: only then does the
// markup editor colour what is typed into it, in either kind of window and
// after a switch from the rich editor.
TEST_F(LibraryWindowTest, TextTypedIntoTheMarkupEditorIsColouredAsTheFinishedMarkupIs)
{
    enum class Opened { ExternalFile, LibraryInMarkup, LibrarySwitchedFromRich };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.md"));
    shell::writeAll(path, QByteArray("# Notes\n\nSome *emphasis*.\n"));
    // Mixes plain, emphasised and strong words, so an editor that gives the whole line one style
    // fails the comparison.
    const QString line = QStringLiteral("New *live* and **bold** text");
    const auto defaults = plat::UserDefaults::standardUserDefaults();
    // Read before the loop, because the library cases below store other modes under the same key.
    const QString mode = defaults->stringForKey(ZQCommonWindowController::editorModeKey());
    for (const Opened opened : {Opened::ExternalFile, Opened::LibraryInMarkup, Opened::LibrarySwitchedFromRich}) {
        SCOPED_TRACE(int(opened));
        std::shared_ptr<ZQCommonWindowController> window;
        if (opened == Opened::ExternalFile) {
            window = delegate->openFile(path);
        } else {
            const bool markup = opened == Opened::LibraryInMarkup;
            defaults->setObject(plat::Value(markup ? QStringLiteral("markdown") : QStringLiteral("rich")),
                                ZQCommonWindowController::editorModeKey());
            auto library = startWindow();
            library->openSpace(this->library());
            QTest::mouseClick(library->addButton(), Qt::LeftButton);
            // A window started in rich mode needs this click to reach the markup editor, which is
            // the switch that the third case is about.
            if (!markup)
                QTest::mouseClick(library->markupButton(), Qt::LeftButton);
            window = library;
        }
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->isMarkdownEditorVisible());
        ZSAbstractTextView& view = window->visibleEditor().textView();
        // Text before this point is the file's own, or that of the new page. The comparison starts
        // here, with what the test types.
        const qsizetype start = view.string().size();
        view.setSelectedRange(plat::Range(start, 0));
        QTest::keyClick(window->visibleEditor().widget(), Qt::Key_Return);
        QTest::keyClicks(window->visibleEditor().widget(), line);
        const QString text = view.string();
        ASSERT_EQ(text.mid(start), u'\n' + line);

        // The reference is the same text styled in one pass. It takes the whole text and not just
        // the typed line, so that an index means the same character in both.
        plat::MutableAttributedString styled{plat::AttributedString(text)};
        ZQRender().fixMarkupAttributes(styled);
        const plat::TextStorage& shown = *view.textStorage();
        // Goes character by character, because the attributes change within the line and a wrong
        // style may cover just a few letters.
        for (qsizetype i = start; i < text.size(); ++i) {
            for (const QString& name : {plat::ForegroundColorAttribute, plat::FontAttribute}) {
                ASSERT_TRUE(shown.attributeAtIndex(name, i) == styled.attributeAtIndex(name, i))
                    << name.toStdString() << " differs at " << i << ": " << text.mid(i).toStdString();
            }
        }
        // An external file's window is closed by itself. The library window must also leave the
        // factory, with its documents, before another one is started.
        if (opened == Opened::ExternalFile)
            window->close();
        else
            dropWindow();
    }
    // The switch stored its mode; later windows start in the one they had.
    defaults->setObject(plat::Value(mode), ZQCommonWindowController::editorModeKey());
}

// Opening an external file sets the Markdown dialect; a library page shown in
// the markup editor in the other dialect is rewritten, and its type follows, so
// it is not converted a second time when it is opened again.
TEST_F(LibraryWindowTest, APageRewrittenForANewDialectIsStoredAsThatDialect)
{
    const auto defaults = plat::UserDefaults::standardUserDefaults();
    const QString mode = defaults->stringForKey(ZQCommonWindowController::editorModeKey());
    const ZQMarkupType dialect = m_settings->markupType();
    defaults->setObject(plat::Value(QStringLiteral("markdown")), ZQCommonWindowController::editorModeKey());
    // Set before the page is made, so that the new page starts out as Quorvel Markup, which the
    // storage type 1 below confirms.
    m_settings->setMarkupType(ZQMarkupType::QuorvelMarkup);
    auto library = startWindow();
    library->openSpace(this->library());
    const QStringList before = library->listedPageUuids();
    // A second page is needed later, to leave the new page and come back to it.
    ASSERT_FALSE(before.isEmpty());
    QTest::mouseClick(library->addButton(), Qt::LeftButton);
    const QString page = library->openPageUuid();
    QTest::keyClicks(library->visibleEditor().widget(), QStringLiteral("h1. Title ~em~"));
    ASSERT_EQ(library->document()->storageType(), 1);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.md"));
    shell::writeAll(path, QByteArray("# Notes\n"));
    const auto external = delegate->openFile(path);
    ASSERT_TRUE(external);
    EXPECT_EQ(m_settings->markupType(), ZQMarkupType::Markdown);
    // The library window was open all the time, so its page must follow the new dialect at once:
    // "h1." becomes "#" and ~em~ becomes *em*.
    EXPECT_EQ(library->visibleEditor().textView().string(), QStringLiteral("# Title *em*"));
    EXPECT_EQ(library->document()->storageType(), 0);
    external->close();

    // Going to another page and back makes the window load the page again, which is when a wrong
    // storage type would show as changed text.
    library->openPage(before.first(), this->library());
    library->openPage(page, this->library());
    EXPECT_EQ(library->visibleEditor().textView().string(), QStringLiteral("# Title *em*"));
    // Dropped before the dialect is put back, so that no open page is left for that change to
    // rewrite.
    dropWindow();
    m_settings->setMarkupType(dialect);
    defaults->setObject(plat::Value(mode), ZQCommonWindowController::editorModeKey());
}

// Covers a path with no file, a folder named like a file, and a file whose content does not fit
// its ending. In these cases there must be one error that names the file, no new window and
// nothing changed on disk.
TEST_F(LibraryWindowTest, AFileThatCannotBeReadGivesAnErrorAndNoWindow)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("folder.md"));
    // A page file that is no archive must not open as Markdown text that a save would write over it.
    shell::writeAll(dir.filePath(QStringLiteral("broken.qrvpage")), "not an archive");
    const QString cases[] = {dir.filePath(QStringLiteral("missing.md")), dir.filePath(QStringLiteral("folder.md")),
                             dir.filePath(QStringLiteral("broken.qrvpage"))};
    for (const QString& path : cases) {
        // Counted again for each path, since the errors add up over the loop.
        const auto windows = delegate->editorWindows().size();
        const auto errors = env.panels->presentedErrors().size();
        EXPECT_FALSE(delegate->openFile(path)) << path.toStdString();
        EXPECT_EQ(delegate->editorWindows().size(), windows);
        ASSERT_EQ(env.panels->presentedErrors().size(), errors + 1);
        EXPECT_TRUE(env.panels->presentedErrors().last().contains(QFileInfo(path).fileName()));
    }
    // A failed open must not leave an empty file behind at the path that was asked for.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.md"))));
    EXPECT_EQ(shell::readAll(dir.filePath(QStringLiteral("broken.qrvpage"))), QByteArray("not an archive"));
}

TEST_F(LibraryWindowTest, AFailedWelcomeLoadStillRestoresAndAnImportIsSavedAtOnce)
{
    const auto stored = plat::UserDefaults::standardUserDefaults();
    // A stored version of 0 makes the start try to load the welcome pages, and the empty resource
    // folder set below makes that load fail.
    stored->setInteger(0, ZQDocumentWindowController::welcomeVersionKey());
    stored->setObject(plat::Value(library()), ZQDocumentWindowController::selectedSpaceKey());
    QTemporaryDir noResources;
    qputenv("QUORVEL_RESOURCES", noResources.path().toUtf8());
    auto window = startWindow();
    // The folder matters only while the window starts. It is unset at once, so that the import
    // below and later tests find the usual resources.
    qunsetenv("QUORVEL_RESOURCES");
    // The version counts as loaded although the load failed, and the selected space stored above
    // must still be restored.
    EXPECT_EQ(stored->integerForKey(ZQDocumentWindowController::welcomeVersionKey()), 1);
    EXPECT_EQ(window->openSpaceFolder(), library());
    EXPECT_FALSE(ZQAppFlags::readOnly);

    const QStringList before = window->listedPageUuids();
    window->importMarkdown(QStringLiteral("# Plain import\n\nno code here\n"), QString(), library());
    // The new page is found by difference: the ids listed after the import, less those listed
    // before it.
    QStringList added = window->listedPageUuids();
    for (const QString& uuid : before)
        added.removeAll(uuid);
    ASSERT_EQ(added.size(), 1);
    const QString package = ZSUtils::pageUrl(added.first(), library()).toLocalFile();
    // Nothing between the import and this read could cause a save, neither a quit nor a change of
    // page, so the import has to write the page itself.
    EXPECT_TRUE(shell::readAll(QDir(package).filePath(QStringLiteral("main.md"))).startsWith("# Plain import"));
}

// Runs the outline's entries through the window: one from the markup text, one from the rich text,
// one for an unknown page and one whose range lies outside the text. The last two must leave the
// open page and the selection alone.
TEST_F(LibraryWindowTest, AHeadingOrTagChosenInTheOutlineOpensItsPageAndSelectsIt)
{
    auto window = startWindow();
    window->openSpace(library());
    const QStringList before = window->listedPageUuids();
    window->importMarkdown(QStringLiteral("# Trip\n\nPack the bags\n\n## Train times\n\nearly\n"), QString(), library());
    QStringList added = window->listedPageUuids();
    for (const QString& uuid : before)
        added.removeAll(uuid);
    ASSERT_EQ(added.size(), 1);
    const QString trip = added.first();
    ASSERT_FALSE(before.isEmpty());
    // Another page is opened first, so that choosing the heading has to open its page as well as
    // select the words.
    window->openPage(before.first(), library());
    ASSERT_NE(window->openPageUuid(), trip);

    // Entries of the markup text while the rich editor shows the page: found by their text.
    const auto heading = ZQDocumentHeading::initWithIndex(1, 2, QStringLiteral("Train times"), plat::Range(25, 14),
                                                          ZQEditorType::Markup);
    // The entry itself has only a text and a range. The page id tells the window which page to
    // open for it.
    heading->setPageUuid(trip);
    window->showHighlightHeading(heading);
    EXPECT_EQ(window->openPageUuid(), trip);
    const QString shown = window->visibleEditor().textView().string();
    const plat::Range selected = window->visibleEditor().textView().selectedRange();
    // Compared by the selected words and not by numbers, because the rich text has no heading
    // marks and its positions differ from those in the markup.
    EXPECT_EQ(shown.mid(selected.location, selected.length), QStringLiteral("Train times")) << shown.toStdString();

    // An entry of the shown text's own kind takes its range as it is.
    const QString bags = QStringLiteral("bags");
    const auto tag = ZQDocumentTag::initWithIndex(0, bags, plat::Range(shown.indexOf(bags), bags.size()), ZQEditorType::Rich);
    tag->setPageUuid(trip);
    window->showHighlightTag(tag);
    EXPECT_EQ(window->visibleEditor().textView().selectedRange(), plat::Range(shown.indexOf(bags), bags.size()));

    // A page that is not listed opens nothing; a range past the text selects nothing.
    const auto stray = ZQDocumentTag::initWithIndex(0, bags, plat::Range(0, 4), ZQEditorType::Rich);
    stray->setPageUuid(QStringLiteral("no-such-page"));
    window->showHighlightTag(stray);
    EXPECT_EQ(window->openPageUuid(), trip);
    // The range begins exactly at the end of the text, the first position with no character to
    // select.
    const auto past = ZQDocumentTag::initWithIndex(0, bags, plat::Range(shown.size(), 4), ZQEditorType::Rich);
    past->setPageUuid(trip);
    window->showHighlightTag(past);
    // Still the selection made for the tag before, so an entry that cannot be shown does not clear
    // what the user had selected.
    EXPECT_EQ(window->visibleEditor().textView().selectedRange(), plat::Range(shown.indexOf(bags), bags.size()));
}

// Hides and shows the left pane from two widths, one on either side of 400. A pane narrower than
// that comes back at 400, a wider one at the width it had.
TEST_F(LibraryWindowTest, TheHiddenPaneComesBackAtLeast400WideAndTheMenuQuits)
{
    auto window = startWindow();
    window->resize(1200, 760);
    // Lets the layout take the new window size first, so that the widths set next are shared out
    // of 1200.
    QCoreApplication::processEvents();
    window->mainSplitView()->setSizes({230, 970});
    window->setDocTreeVisble(false, true);
    EXPECT_FALSE(window->isDocTreeVisible());
    // The stored value says that the pane is hidden, so it is true after hiding and false after
    // showing.
    EXPECT_TRUE(plat::UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("com.zolfarin.quorvel.toggle.doctree")));
    window->setDocTreeVisble(true, true);
    QCoreApplication::processEvents();
    // The pane was 230 wide when hidden, which is less than 400, so 400 is used instead.
    EXPECT_EQ(window->mainSplitView()->sizes().first(), 400);
    EXPECT_FALSE(plat::UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("com.zolfarin.quorvel.toggle.doctree")));

    window->mainSplitView()->setSizes({513, 687});
    window->setDocTreeVisble(false, true);
    window->setDocTreeVisble(true, true);
    QCoreApplication::processEvents();
    // 513 is above the least width and comes back unchanged.
    EXPECT_EQ(window->mainSplitView()->sizes().first(), 513);

    int quits = 0;
    window->setQuitHandler([&quits] { ++quits; });
    // Looks at the items directly in the bar's menus and triggers any that is called Quit. The
    // count below shows that there is exactly one and that it reaches the handler.
    for (QAction* menu : window->menuBar()->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (item->text() == QLatin1String("Quit"))
                item->trigger();
        }
    }
    EXPECT_EQ(quits, 1);
}

TEST(ShellViews, IndicatorTextGroupsCountsAndNamesTheEditor)
{
    // The counts are handed over as finished strings, so the grouping of digits is up to the
    // caller, and this function only joins the parts.
    EXPECT_EQ(ZQIndicatorLabel::indicatorText(QStringLiteral("12,345"), QStringLiteral("67,890"), QStringLiteral("Rich")),
              QStringLiteral("W 12,345\u30FBC 67,890\u30FBRich"));
    ZQIndicatorLabel label;
    label.setEditorType(QStringLiteral("Rich"));
    label.setWordCount(3, 12);
    // The label's text is brought up to date in the event loop, so events are run before the text
    // is read or the next change is made.
    QCoreApplication::processEvents();
    label.hideWordCount();
    QCoreApplication::processEvents();
    EXPECT_EQ(label.text(), QStringLiteral("Rich"));
    label.setEditorType(QStringLiteral("Markdown"));
    QCoreApplication::processEvents();
    // Hiding the counts does not forget them: setting the editor type again shows the same 3 words
    // and 12 characters.
    EXPECT_EQ(label.text(), QStringLiteral("W 3\u30FBC 12\u30FBMarkdown"));
}

// Two labels are clicked, one with a tag and one without. The untagged one still announces itself,
// with tag 0, so a receiver has to cope with that value.
TEST(ShellViews, AHelpLabelAnnouncesItsTagWhenClicked)
{
    std::vector<qint64> tags;
    const plat::ObserverToken token = plat::NotificationCenter::defaultCenter().addObserver(
        ZQAntiAliasField::clickedNotification(), nullptr,
        [&tags](const plat::Notification& note) { tags.push_back(note.userInfo.at(QStringLiteral("tag")).toInteger()); });
    ZQAntiAliasField plain;
    ZQAntiAliasField item;
    item.setTag(12);
    QTest::mouseClick(&plain, Qt::LeftButton);
    QTest::mouseClick(&item, Qt::LeftButton);
    // The notification centre is shared by the process and the callback holds a reference to tags,
    // so it must be removed before that vector goes out of scope.
    plat::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(tags, (std::vector<qint64>{0, 12}));
    // Giving a label a tag is also what gives it the hand cursor. The plain label has no cursor of
    // its own.
    EXPECT_EQ(item.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(plain.testAttribute(Qt::WA_SetCursor));
}

TEST(ShellViews, DividersAtTheEdgesAreNotDrawnAndEnsureViewKeepsAViewOfTheSameClass)
{
    // A divider up to 4 from either edge is not drawn: 4 is that close to the left and 596 to the
    // right of 600, while 5 is already far enough in.
    EXPECT_EQ(ZQMainSplitView::dividerColor(4, 600), QColor(Qt::transparent));
    EXPECT_EQ(ZQMainSplitView::dividerColor(596, 600), QColor(Qt::transparent));
    EXPECT_EQ(ZQMainSplitView::dividerColor(5, 600), QColor(210, 210, 210));

    // The widgets made with new below have this window as parent or ancestor, so it deletes them
    // at the end of the test.
    QWidget window;
    auto* split = new ZQMainSplitView(&window);
    auto* left = new QWidget(split);
    auto* panel = new ZQMainPanel(split);
    split->addWidget(left);
    split->addWidget(panel);
    auto* otherPanel = new ZQMainPanel(&window);
    // A view of the same class is already at position 1, so it stays and otherPanel is not put in.
    split->ensureView(otherPanel, 1);
    EXPECT_EQ(split->widget(1), panel);
    auto* empty = new ZQEmpyPageView(&window);
    // The class differs this time, so the view is exchanged. The old panel is not deleted but goes
    // to the split view's parent, and pointers to it stay valid.
    split->ensureView(empty, 1);
    EXPECT_EQ(split->widget(1), empty);
    EXPECT_EQ(panel->parentWidget(), &window);
}

TEST(ShellViews, HoverButtonShowsTheToggledImagesOnlyWhileToggled)
{
    QPixmap red(8, 8), blue(8, 8);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    // Icons are compared by cacheKey, which belongs to the icon and not to its pixels. So toggled
    // and laterNormal can be told apart although both are made from the blue pixmap.
    const QIcon normal(red), toggled(blue), laterNormal(blue);
    ZQHoverButton button;
    button.setNormalImage(normal);
    button.setToggleImage(toggled);
    EXPECT_EQ(button.shownImage().cacheKey(), normal.cacheKey());
    button.setToggled(true);
    EXPECT_EQ(button.shownImage().cacheKey(), toggled.cacheKey());
    // A new normal image waits until the button is untoggled.
    button.setNormalImage(laterNormal);
    EXPECT_EQ(button.shownImage().cacheKey(), toggled.cacheKey());
    button.setToggled(false);
    EXPECT_EQ(button.shownImage().cacheKey(), laterNormal.cacheKey());
}

TEST(UsagePing, NothingIsSentWithoutAHost)
{
    EXPECT_FALSE(ZQUsagePing::pingUrl(QString(), QStringLiteral("ABC"), 0));
    // A host made up of spaces counts as no host, just like an empty one.
    EXPECT_FALSE(ZQUsagePing::pingUrl(QStringLiteral("  "), QStringLiteral("ABC"), 0));
    const auto url = ZQUsagePing::pingUrl(QStringLiteral("ping.example.org"), QStringLiteral("0123ABCD"), 0);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(), QStringLiteral("http://ping.example.org/quorvel/ping/0123ABCD/2015111301/0"));
    // A host can come from the environment variable or from the stored default. Both are cleared,
    // so send has nowhere to go and no request leaves the test.
    qunsetenv("QUORVEL_PING_HOST");
    plat::UserDefaults::standardUserDefaults()->removeObjectForKey(ZQUsagePing::hostKey());
    EXPECT_FALSE(ZQUsagePing::send());
}

TEST(Settings, TheApplicationSettingsAddWindowColoursAndBackgrounds)
{
    const ZQSettingPtr settings = ZQSetting::create();
    EXPECT_FALSE(ZQSetting::backgroundImageNamed(QStringLiteral("bk00.jpg")));
    EXPECT_FALSE(ZQSetting::backgroundImageNamed(QStringLiteral("no-such-image.jpg")));
    // Colour parts run from 0 to 1, so 32 of 255 is written as a division to match exactly what
    // the setting holds.
    EXPECT_DOUBLE_EQ(settings->helpViewBackgroundColor()->red(), 32 / 255.0);
    EXPECT_DOUBLE_EQ(settings->helpViewBackgroundColor()->alpha(), 0.92);
    EXPECT_EQ(settings->contextMenuFont()->familyName(), QStringLiteral("Menlo"));
    // Two calls give two font objects, so callers cannot tell by pointer whether the font is the
    // same.
    EXPECT_NE(settings->contextMenuFont(), settings->contextMenuFont());
    EXPECT_EQ(settings->zenMode(), 0);
    EXPECT_TRUE(settings->needConfirmRichModeForExternalMD());
}

TEST(AppDelegate, OnlyANewerLibraryIsIncompatible)
{
    // Version 0 and the limit itself are accepted, and one above the limit is the first to be
    // refused.
    EXPECT_TRUE(ZQAppDelegate::isCompatibleLibraryVersion(0));
    EXPECT_TRUE(ZQAppDelegate::isCompatibleLibraryVersion(2015111301));
    EXPECT_FALSE(ZQAppDelegate::isCompatibleLibraryVersion(2015111302));
}



// Searches the actions below the bar at any depth and passes over those that just open a submenu.
// An action without data reads as 0, so 0 cannot be used to look for a tag. Gives null if nothing
// matches.
QAction* menuActionWithTag(QMenuBar& bar, quint64 tag)
{
    for (QAction* action : bar.findChildren<QAction*>())
        if (!action->menu() && action->data().toULongLong() == tag)
            return action;
    return nullptr;
}


TEST_F(LibraryWindowTest, MenuItemsAndHelpTagsRunOnTheVisibleEditorAndASelectionShowsTheStylePopover)
{
    plat::UserDefaults::standardUserDefaults()->setObject(plat::Value(QStringLiteral("rich")),
                                                          ZQCommonWindowController::editorModeKey());
    // The scale is in the shared settings, so it is set to a known value before the steps are
    // measured.
    m_settings->setScaleFactor(1.0);
    auto window = startWindow();
    window->openSpace(library());
    QTest::mouseClick(window->addButton(), Qt::LeftButton);
    ZQEditorFace& editor = window->visibleEditor();
    QTest::keyClicks(editor.widget(), QStringLiteral("hello world"));
    auto* view = qobject_cast<plat::TextViewWidget*>(editor.widget());
    ASSERT_NE(view, nullptr);

    // A selection is recorded in the page and shows the popover beside it.
    const qsizetype world = editor.textView().string().indexOf("world");
    view->changeSelection(plat::Range(world, 5));
    // The same range has to reach the document, since that is the selection the page is opened
    // with again.
    EXPECT_EQ(window->document()->selectionRange(), plat::Range(world, 5));
    ZQStyleContextPopover* popover = window->stylePopoverController();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isShown());
    EXPECT_EQ(popover->positioningView(), editor.widget());
    popover->close();

    // Menu items carry their action numbers and key equivalents.
    auto* bar = window->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    for (const auto& [tag, keys] : {std::pair<quint64, QKeySequence>{2, QKeySequence(Qt::CTRL | Qt::Key_B)},
                                    {1, QKeySequence(Qt::CTRL | Qt::Key_I)},
                                    {10, QKeySequence(Qt::CTRL | Qt::Key_U)},
                                    {3, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                                    {4, QKeySequence(Qt::CTRL | Qt::Key_Minus)},
                                    {5, QKeySequence(Qt::CTRL | Qt::Key_0)}}) {
        QAction* item = menuActionWithTag(*bar, tag);
        ASSERT_NE(item, nullptr) << tag;
        EXPECT_EQ(item->shortcut(), keys) << tag;
    }
    menuActionWithTag(*bar, 3)->trigger();
    // One step of action 3 takes the scale from 1.0 to 1.2.
    EXPECT_NEAR(m_settings->scaleFactor(), 1.2, 1e-9);

    // A help label's or style button's tag reaches the window in front only.
    auto postTag = [](qint64 tag) {
        // Posts what a click on a button would, but without a sender, so the tag is all that tells
        // a window what to do.
        plat::NotificationCenter::defaultCenter().post(ZQStyleContextPopover::clickedNotification(), nullptr,
                                                       {{QStringLiteral("tag"), plat::Value(tag)}});
    };
    window->activateWindow();
    if (QTest::qWaitForWindowActive(window.get())) {
        postTag(5);
        // Action 5 sets the scale back to 1.0, from the 1.2 that the menu item left.
        EXPECT_NEAR(m_settings->scaleFactor(), 1.0, 1e-9);
    }
    window->hide();
    postTag(3);
    EXPECT_NEAR(m_settings->scaleFactor(), 1.0, 1e-9);
    m_settings->setScaleFactor(1.0);
}

// The help pane item (tag 5002) of a window's View menu.
QAction* helpPaneItem(QWidget& window)
{
    // Looks in any menu bar below the window and skips entries that have no menu, which would be
    // null here. Gives null if no item has the tag.
    for (QMenuBar* bar : window.findChildren<QMenuBar*>())
        for (QAction* menu : bar->actions())
            if (menu->menu())
                for (QAction* item : menu->menu()->actions())
                    if (item->data().toULongLong() == ZQCommonWindowController::HelpPaneMenuTag)
                        return item;
    return nullptr;
}

QString validatedTitle(ZQCommonWindowController& window, QAction* item)
{
    // The title follows the pane's state when the item is validated, so reading the text without
    // this call could give the title from before the last change.
    window.validateMenuItem(item);
    return item->text();
}

// The library window and the editor windows store their choice under different keys, and both keys
// say hidden when true. The test changes one while watching the other, and checks that spaces
// which hide the pane by themselves leave the stored choice alone.
TEST_F(LibraryWindowTest, TheHelpPaneItemShowsAndHidesThePaneAndKeepsTheChoicePerWindowKind)
{
    const QString libraryKey = QStringLiteral("com.zolfarin.quorvel.toggle.help");
    shell::ScopedBoolDefault libraryHidden(libraryKey, true);
    shell::ScopedBoolDefault editorHidden(QStringLiteral("hideEditorWinHelp"), true);
    // The editor windows' choice is also held in the shared settings object, so it is set here to
    // match the stored value and put back at the end.
    const bool editorSetting = m_settings->hideEditorWinHelp();
    m_settings->setHideEditorWinHelp(true);
    const auto stored = plat::UserDefaults::standardUserDefaults();

    auto window = startWindow();
    window->openSpace(library());
    QAction* item = helpPaneItem(*window);
    ASSERT_TRUE(item);
    EXPECT_TRUE(window->rightPanel()->isHidden());
    EXPECT_EQ(validatedTitle(*window, item), QStringLiteral("Show Help Pane"));

    item->trigger();
    EXPECT_EQ(window->rightWidthConstraint(), ZQCommonWindowController::HelpPanelWidth);
    // The least width of the main panel is 600 without the pane and goes up to 800 with it, so
    // that the editors keep enough room.
    EXPECT_EQ(window->mainPanelMinWidthConstraint(), 800);
    EXPECT_FALSE(window->rightPanel()->isHidden());
    // The constraint has its final value at once, but the panel may take a while to reach that
    // width, so this check waits for it.
    QTRY_COMPARE(window->rightPanel()->width(), ZQCommonWindowController::HelpPanelWidth);
    EXPECT_FALSE(stored->boolForKey(libraryKey));
    EXPECT_EQ(validatedTitle(*window, item), QStringLiteral("Hide Help Pane"));
    // The pane sits at the right of the editors, inside the editor area.
    EXPECT_GE(window->rightPanel()->geometry().left(), window->visibleEditor().widget()->mapTo(window->mainPanel(), QPoint(0, 0)).x() +
                                                          window->visibleEditor().widget()->width());

    // The trash and the tags hide it without changing the choice; a library shows it again.
    window->openSpace(ZQSpaceFolder::trash());
    EXPECT_TRUE(window->rightPanel()->isHidden());
    EXPECT_EQ(window->rightWidthConstraint(), 0);
    EXPECT_FALSE(stored->boolForKey(libraryKey));
    window->openSpace(library());
    // The pane comes back because the stored choice still said shown. This change of space has to
    // give the full width straight away, without a wait.
    EXPECT_FALSE(window->rightPanel()->isHidden());
    EXPECT_EQ(window->rightPanel()->width(), ZQCommonWindowController::HelpPanelWidth);

    // An editor window keeps its own choice: hidden still, and its item says so.
    auto editorWindow = ZQDocumentWindowFactory::sharedFactory().createEditorWindow();
    ASSERT_TRUE(editorWindow);
    QAction* editorItem = helpPaneItem(*editorWindow);
    ASSERT_TRUE(editorItem);
    EXPECT_TRUE(editorWindow->rightPanel()->isHidden());
    EXPECT_EQ(validatedTitle(*editorWindow, editorItem), QStringLiteral("Show Help Pane"));
    editorItem->trigger();
    // The setting in memory and the stored default must change together, as a new window may go by
    // either of them.
    EXPECT_FALSE(m_settings->hideEditorWinHelp());
    EXPECT_FALSE(stored->boolForKey(QStringLiteral("hideEditorWinHelp")));
    EXPECT_EQ(validatedTitle(*editorWindow, editorItem), QStringLiteral("Hide Help Pane"));
    // The same item hides the pane again, since triggering it turns the present state round.
    editorItem->trigger();
    EXPECT_TRUE(stored->boolForKey(QStringLiteral("hideEditorWinHelp")));
    QTRY_VERIFY(editorWindow->rightPanel()->isHidden());
    EXPECT_FALSE(stored->boolForKey(libraryKey)) << "the library's choice is its own";
    editorWindow->close();

    item->trigger();
    EXPECT_TRUE(stored->boolForKey(libraryKey));
    EXPECT_EQ(window->mainPanelMinWidthConstraint(), 600);
    QTRY_VERIFY(window->rightPanel()->isHidden());
    EXPECT_EQ(validatedTitle(*window, item), QStringLiteral("Show Help Pane"));
    m_settings->setHideEditorWinHelp(editorSetting);
}

// Exports the same page from the markup editor, from the rich editor and through the toolbar's
// popover. The document has no file, so the title and the suggested file name have to come from
// its first heading.
TEST_F(LibraryWindowTest, ExportActionsTakeThePageFromTheEditorShownWithItsTitle)
{
    // Answers for the save panel come from a queue and opened addresses are only recorded, so no
    // dialog waits for a user and no browser starts.
    auto panels = std::make_shared<plat::ScriptedPanels>();
    plat::Panels::setCurrent(panels);
    auto workspace = std::make_shared<plat::RecordingWorkspace>();
    plat::Workspace::setCurrent(workspace);
    QTemporaryDir dir;
    const ZQDocumentPtr doc = ZQDocument::create();
    auto storage = std::make_shared<plat::TextStorage>();
    storage->setAttributedString(plat::AttributedString(QStringLiteral("# Harbour notes\n\nTide at *six*.\n")));
    doc->createNewDocument(ZQEditorType::Markup, storage, plat::Range(0, 0));
    const auto window = ZQDocumentWindowFactory::sharedFactory().createEditorWindow();
    ASSERT_TRUE(window->isMarkdownEditorVisible());
    window->setDocument(doc);
    EXPECT_EQ(window->exportService()->markupRender(), window->markupRender());

    const QString shown = window->markupEditor().textView().string();
    const QString file = dir.filePath(QStringLiteral("out.md"));
    // Queued before saveMarkdown runs, because the answer is taken as soon as the panel is asked
    // for.
    panels->queueSavePanelResult(plat::SavePanelResult{QUrl::fromLocalFile(file), false});
    window->saveMarkdown();
    ASSERT_EQ(panels->savePanels().size(), 1u);
    EXPECT_EQ(panels->savePanels()[0].nameFieldStringValue, QStringLiteral("Harbour notes.md"));
    // The file must equal the editor's text exactly, without trimming, so the export adds and
    // removes nothing.
    EXPECT_EQ(QString::fromUtf8(shell::readAll(file)), shown);

    // From the rich editor, the page is converted back to markup first.
    window->switchEditorMode();
    ASSERT_FALSE(window->isMarkdownEditorVisible());
    window->sendSafari();
    ASSERT_EQ(workspace->openedURLs().size(), 1u);
    const QByteArray page = shell::readAll(workspace->openedURLs()[0].toLocalFile());
    EXPECT_TRUE(page.contains("<title>Harbour notes</title>")) << page.constData();
    EXPECT_TRUE(page.contains("<em>six</em>")) << page.constData();

    // The toolbar's export button opens the popover; its HTML row hands the
    // page to the browser like the action.
    window->show();
    // The click below needs real geometry, so the test waits until the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(window->exportButton(), Qt::LeftButton);
    ZQExportPopover& popover = window->exportPopover();
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(popover.zqWindowController(), static_cast<ZQExportTarget*>(window.get()));
    ZQExportMenu* menu = popover.menuTable();
    const int htmlRow = int(menu->rowIndexOfSafari());
    // The row's rectangle is in the viewport's coordinates, so the click is sent to the viewport
    // and not to the list itself.
    QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualItemRect(menu->item(htmlRow)).center());
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(workspace->openedURLs().size(), 2u);

    // The exported pages were read from these folders above, so the folders are removed only now.
    ZQExportTemporaryFolders::removeHandedOffNow();
    // Workspace and panels are set for the whole process, so they are taken out again before
    // another test runs.
    plat::Workspace::setCurrent(nullptr);
    plat::Panels::setCurrent(nullptr);
    window->close();
}

} // namespace libwin
