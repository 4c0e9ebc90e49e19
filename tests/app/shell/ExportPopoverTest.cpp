// The export popover: rows and heights with and without accounts, the save
// buttons under the pointer, which action each row and button runs, the
// external-file alert, the theme's appearance and the busy indicator.

#include "app/shell/ZQExportMenu.h"
#include "app/shell/ZQExportPopover.h"
#include "app/shell/ZQSetting.h"
#include "kit/model/ZSTextTheme.h"
#include "platform/panels/Panels.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace exportpopover {

// Drives the export popover with synthetic pointer input and reads the outcome from a page window
// that just notes which action was called. The fixture starts with an empty account list and both
// popover styles at 0, shows that window, and builds the popover on the first show(), so a test
// adds accounts or changes the target first and shows afterwards. Hovers and clicks go from a row
// number, through the item's rectangle, to a point in the menu. Alerts land in scripted panels,
// whose list keeps growing through a test, so later checks compare its size with the earlier one.
class RecordingTarget : public QWidget, public ZQExportTarget {
public:
    RecordingTarget()
    {
        // The button keeps a fixed place inside a 600 by 400 window. It is 24 high, which is where
        // the later check for "below the button" gets its QPoint(0, 24).
        setGeometry(100, 100, 600, 400);
        exportButton = new QPushButton(QStringLiteral("Export"), this);
        exportButton->setGeometry(500, 10, 60, 24);
    }
    void saveMarkdown() override { calls << "saveMarkdown"; }
    void sendSafari() override { calls << "sendSafari"; }
    void sendPreview() override { calls << "sendPreview"; }
    void sendEmail() override { calls << "sendEmail"; }
    void sendTextEditor() override { calls << "sendTextEditor"; }
    void saveHTML() override { calls << "saveHTML"; }
    void savePDF() override { calls << "savePDF"; }
    void saveRTF() override { calls << "saveRTF"; }
    bool isMarkdownEditorVisible() const override { return markdownVisible; }
    // QWidget's window() is not virtual, so this overrides the one of ZQExportTarget and answers
    // it with the widget's own top-level window.
    QWidget* window() const override { return QWidget::window(); }
    bool isExternalMarkdownFileWindow() const override { return external; }

    QPushButton* exportButton = nullptr;
    // Holds the calls in order, repeats included. Comparing it with a one-element list therefore
    // proves that the action ran once and that no other action ran with it.
    QStringList calls;
    bool markdownVisible = false;
    bool external = false;
};

class Account : public ZQIntegrationAuth {
public:
    Account(QString title, QString subTitle, qint64 type) : m_title(std::move(title)), m_subTitle(std::move(subTitle)), m_type(type) {}
    QString displayTitle() const override { return m_title; }
    QString displaySubTitle() const override { return m_subTitle; }
    // A plain filled square, enough to give the row a pixmap that is not null. The tests don't
    // look at its colour or size.
    plat::ImagePtr displayIcon() const override
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(QColor(30, 140, 90));
        return plat::Image::fromQImage(image);
    }
    bool isValidAuth() const override { return true; }
    qint64 authType() const override { return m_type; }

private:
    QString m_title;
    QString m_subTitle;
    qint64 m_type;
};

// Shared settings and theme as the program has them; the accounts, popover
// styles and panels of a test are put back afterwards.
class ExportPopoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are shared by the whole process, so they are created once, by whichever
        // test comes first, and reused by the tests after it.
        if (!ZQSetting::shared())
            ZSSettings::hookPlatformSettings(ZQSetting::create());
        settings = ZQSetting::shared();
        ASSERT_TRUE(settings);
        // Copied before the clear below, because integrationAuths() hands out the live list and
        // clearing it changes the shared settings themselves.
        savedAccounts = settings->integrationAuths();
        settings->integrationAuths().clear();
        theme = ZSTextTheme::sharedTheme();
        // The editor's style comes first and the markup editor's second; TearDown relies on that
        // order when it puts them back.
        savedStyles = {theme->editorPopoverStyle(), theme->mdPopoverStyle()};
        theme->setEditorPopoverStyle(0);
        theme->setMdPopoverStyle(0);
        // Installed before anything is shown, so that an alert is recorded here instead of waiting
        // for a person to answer it.
        plat::Panels::setCurrent(panels);
        target.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    }
    void TearDown() override
    {
        settings->integrationAuths() = savedAccounts;
        theme->setEditorPopoverStyle(savedStyles.first);
        theme->setMdPopoverStyle(savedStyles.second);
        plat::Panels::setCurrent(nullptr);
    }

    // Puts two rows and a divider in front of the export rows, which moves those down by three:
    // Markdown goes from row 0 to row 3. The literal row numbers in the tests count on exactly
    // these two accounts in this order.
    void addAccounts()
    {
        settings->integrationAuths().push_back(std::make_shared<Account>("My Blog", "blog.example.org", 0));
        settings->integrationAuths().push_back(std::make_shared<Account>("Writer", "medium user", 1));
    }
    // Shows the popover (made anew on first use) under the export button.
    ZQExportPopover& show()
    {
        // The object is kept between calls, so a reference taken from the first show() stays valid
        // when a test closes the popover and shows it again.
        if (!popover)
            popover = std::make_unique<ZQExportPopover>();
        popover->showPopover(QRectF(target.exportButton->rect()), target.exportButton);
        return *popover;
    }
    // The result is in viewport coordinates, which is what clicks on menu->viewport() expect. A
    // popover must exist already, so show() has to come first.
    QPoint rowCentre(qint64 row) const
    {
        ZQExportMenu* menu = popover->menuTable();
        return menu->visualItemRect(menu->item(int(row))).center();
    }
    // The pointer moves over the row through the window system, as a person moves it.
    void hover(qint64 row) const
    {
        ZQExportMenu* menu = popover->menuTable();
        QWidget* panel = menu->window();
        // The event is sent to the native window, so the point is mapped from the viewport to the
        // panel. The panel has to be on screen by then, since a widget has no window handle before
        // its native window is made.
        QTest::mouseMove(panel->windowHandle(), menu->viewport()->mapTo(panel, rowCentre(row)));
    }
    QStringList rowTexts() const
    {
        QStringList texts;
        ZQExportMenu* menu = popover->menuTable();
        for (qint64 row = 0; row < menu->count(); ++row) {
            // The divider row has no cell. Its widget's object name takes the place of a text, so
            // the list still has one entry per row and shows where the divider sits.
            ZQExportMenuItem* cell = menu->cellAt(row);
            texts << (cell ? cell->textField()->text() : menu->itemWidget(menu->item(int(row)))->objectName());
        }
        return texts;
    }

    ZQSettingPtr settings;
    std::shared_ptr<ZSTextTheme> theme;
    std::vector<ZQIntegrationAuthPtr> savedAccounts;
    std::pair<qint64, qint64> savedStyles;
    std::shared_ptr<plat::ScriptedPanels> panels = std::make_shared<plat::ScriptedPanels>();
    RecordingTarget target;
    // Declared after target and so destroyed before it: the popover goes while the window and
    // button it was shown from still exist.
    std::unique_ptr<ZQExportPopover> popover;
};

TEST_F(ExportPopoverTest, RowsAndHeightFollowTheAccounts)
{
    ZQExportPopover& shown = show();
    ZQExportMenu* menu = shown.menuTable();
    EXPECT_EQ(rowTexts(), QStringList({"Markdown", "HTML", "PDF", "RTF", "Email the Page"}));
    // Five rows of 28 take 140 of these 168; the rest is space around the table.
    EXPECT_EQ(shown.popover()->contentSize(), QSizeF(ZQExportPopover::ViewWidth, 168));
    EXPECT_EQ(shown.zqWindowController(), &target);
    // Every row is an image and a text; the images are found.
    for (qint64 row = 0; row < 5; ++row)
        EXPECT_FALSE(menu->cellAt(row)->imageView()->pixmap().isNull()) << row;
    // Below the button.
    EXPECT_GE(shown.popover()->panelGeometry().top(), target.exportButton->mapToGlobal(QPoint(0, 24)).y());

    // Accounts added while it was closed are there the next time.
    shown.close();
    addAccounts();
    show();
    EXPECT_EQ(rowTexts(), QStringList({"My Blog", "Writer", "MenuDividerViewID", "Markdown", "HTML", "PDF", "RTF",
                                       "Email the Page"}));
    EXPECT_EQ(shown.popover()->contentSize(), QSizeF(ZQExportPopover::ViewWidth, 238));
    // Two accounts and five export rows at 28 each, plus 10 for the divider, give 206. That fits
    // in the 238 of the popover, and the next check makes sure the table does not reach past it.
    EXPECT_EQ(menu->tableHeight(), 7 * 28 + 10);
    EXPECT_LE(menu->geometry().bottom(), 238);
    EXPECT_EQ(menu->cellAt(1)->textField()->toolTip(), "medium user");
    EXPECT_EQ(menu->cellAt(1)->imageView()->toolTip(), "medium user");
    // The divider is kept out of use in three ways: the table refuses to select it, it has no cell
    // to address, and its item carries no flags, so it is neither enabled nor selectable.
    EXPECT_FALSE(menu->tableViewShouldSelectRow(2));
    EXPECT_EQ(menu->cellAt(2), nullptr);
    EXPECT_EQ(menu->item(2)->flags(), Qt::NoItemFlags);
    // Compared with the texts above, the Safari index is the HTML row and the Preview index is the
    // PDF row. The email row is last, after RTF, although the text editor action belongs to the
    // RTF row.
    EXPECT_EQ(std::make_tuple(menu->rowIndexOfMarkdown(), menu->rowIndexOfSafari(), menu->rowIndexOfPreview(),
                              menu->rowIndexOfRTF(), menu->rowIndexOfEmail()),
              std::make_tuple(3, 4, 5, 6, 7));
}

TEST_F(ExportPopoverTest, OnlyHtmlPdfAndRtfRowsShowTheSaveButtonUnderThePointer)
{
    addAccounts();
    ZQExportPopover& shown = show();
    ZQExportMenu* menu = shown.menuTable();
    // Taken after show() with the accounts in place, because the indices depend on how many
    // account rows come first.
    const std::set<qint64> withButton = {menu->rowIndexOfSafari(), menu->rowIndexOfPreview(), menu->rowIndexOfRTF()};
    // The pointer goes down the menu over the cells, as a person moves it.
    for (qint64 row = 0; row < menu->count(); ++row) {
        if (menu->isDividerRow(row))
            continue;
        hover(row);
        // Each move checks the cells of the whole menu and not just the one under the pointer, so
        // a button left behind on the row before would be caught.
        for (qint64 other = 0; other < menu->count(); ++other) {
            if (ZQExportMenuItem* cell = menu->cellAt(other)) {
                EXPECT_EQ(cell->saveBtn()->isVisible(), other == row && withButton.count(row)) << row << " " << other;
            }
        }
    }
    // Leaving the menu hides the button of the row left.
    hover(menu->rowIndexOfRTF());
    ASSERT_TRUE(menu->cellAt(menu->rowIndexOfRTF())->saveBtn()->isVisible());
    // Calls the leave handler directly with the viewport. The assertion before it matters: without
    // a visible button there, the check after it would pass for nothing.
    shown.exitContextMenuItem(menu->viewport());
    EXPECT_FALSE(menu->cellAt(menu->rowIndexOfRTF())->saveBtn()->isVisible());
}

TEST_F(ExportPopoverTest, ARowClickClosesThePopoverAndRunsItsAction)
{
    addAccounts();
    const std::vector<std::pair<qint64, QString>> cases = {
        {3, "saveMarkdown"}, {4, "sendSafari"}, {5, "sendPreview"}, {6, "sendTextEditor"}, {7, "sendEmail"},
    };
    for (const auto& [row, action] : cases) {
        // Shown anew in each round, because the click of the round before closed it.
        ZQExportPopover& shown = show();
        ASSERT_TRUE(shown.isShown());
        // Cleared after showing, so the list holds what the click alone caused.
        target.calls.clear();
        // On the text of the cell, not beside it.
        ZQExportMenu* menu = shown.menuTable();
        QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, rowCentre(row) - QPoint(20, 0));
        EXPECT_FALSE(shown.isShown()) << action.toStdString();
        EXPECT_EQ(target.calls, QStringList{action});
    }
}

TEST_F(ExportPopoverTest, SaveButtonsWriteFilesAndLeaveThePopoverOpen)
{
    ZQExportPopover& shown = show();
    ZQExportMenu* menu = shown.menuTable();
    const std::vector<std::pair<qint64, QString>> cases = {
        {menu->rowIndexOfSafari(), "saveHTML"}, {menu->rowIndexOfPreview(), "savePDF"}, {menu->rowIndexOfRTF(), "saveRTF"}};
    for (const auto& [row, action] : cases) {
        target.calls.clear();
        // The button is visible just while the pointer is over its row, so the hover has to come
        // before the click.
        hover(row);
        QToolButton* save = menu->cellAt(row)->saveBtn();
        ASSERT_TRUE(save->isVisible());
        QTest::mouseClick(save, Qt::LeftButton);
        // An exact match also shows that the click did not fall through to the row, which would
        // have added sendSafari, sendPreview or sendTextEditor.
        EXPECT_EQ(target.calls, QStringList{action});
        EXPECT_TRUE(shown.isShown());
    }
    // The other rows have nothing to save.
    target.calls.clear();
    // These two rows show no button to click, so the handler is called directly with their
    // indices.
    shown.menuItemSaveBtnSelected(quint64(menu->rowIndexOfMarkdown()));
    shown.menuItemSaveBtnSelected(quint64(menu->rowIndexOfEmail()));
    EXPECT_TRUE(target.calls.isEmpty());
}

TEST_F(ExportPopoverTest, AnAccountOfAnExternalFileWindowIsRefusedAndTheDividerRunsNothing)
{
    addAccounts();
    target.external = true;
    ZQExportPopover& shown = show();
    // Row 1 is the second account. The popover closes even though the request is refused, and the
    // single alert explains why.
    QTest::mouseClick(shown.menuTable()->viewport(), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_FALSE(shown.isShown());
    ASSERT_EQ(panels->alerts().size(), 1u);
    const plat::AlertRequest alert = panels->alerts().front();
    EXPECT_EQ(alert.messageText, "External markdown file cannot be published.");
    EXPECT_EQ(alert.informativeText,
              "Please import this markdown file to library first by menu \"File\"->\"Import this page to library\".");
    EXPECT_EQ(alert.buttons, QStringList{"OK"});
    EXPECT_EQ(alert.style, plat::AlertRequest::Style::Informational);
    EXPECT_EQ(alert.iconName, "quorvel.png");
    EXPECT_TRUE(target.calls.isEmpty());

    // The divider is no account: a click on it asks nothing.
    show();
    QTest::mouseClick(shown.menuTable()->viewport(), Qt::LeftButton, {}, rowCentre(2));
    EXPECT_EQ(panels->alerts().size(), 1u);
    // In a library window an account row shows no alert.
    target.external = false;
    show();
    // Selected through the handler and not by a click. The count of 1 is still the alert from the
    // external window, so an unchanged count means that none was added.
    shown.menuItemSelected(0);
    EXPECT_EQ(panels->alerts().size(), 1u);
    EXPECT_TRUE(target.calls.isEmpty());
}

TEST_F(ExportPopoverTest, TheAppearanceFollowsTheThemeAndTheShowingEditor)
{
    addAccounts();
    ZQExportPopover& shown = show();
    // Asks for the menu again at each call. A style update drops the popover, so a menu or cell
    // kept from before it could be gone.
    const auto textColour = [&](qint64 row) {
        return shown.menuTable()->cellAt(row)->textField()->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(shown.popover()->appearance(), plat::Popover::Appearance::Light);
    EXPECT_EQ(textColour(0), QColor(Qt::black));
    // Row 0 is an account and row 4 an export row, so both kinds of row are checked for the
    // colour.
    EXPECT_EQ(textColour(4), QColor(Qt::black));

    theme->setEditorPopoverStyle(1);
    shown.popoverStyleUpdatedRequired();
    // The update discards the popover instead of repainting it; the next showing builds one in the
    // new style.
    EXPECT_EQ(shown.popover(), nullptr);
    show();
    EXPECT_EQ(shown.popover()->appearance(), plat::Popover::Appearance::Dark);
    EXPECT_EQ(textColour(0), QColor(Qt::white));
    EXPECT_EQ(textColour(4), QColor(Qt::white));
    const auto* divider = qobject_cast<ZQMenuDivider*>(shown.menuTable()->itemWidget(shown.menuTable()->item(2)));
    ASSERT_TRUE(divider);
    EXPECT_EQ(divider->style(), 1);

    // The markup editor's style applies when it shows: the text and the
    // popover agree, with no theme change in between.
    shown.close();
    // The markup editor's style is still 0 while the other editor's is 1. Light with black text
    // can therefore come only from the choice made on this showing.
    target.markdownVisible = true;
    show();
    EXPECT_EQ(shown.popover()->appearance(), plat::Popover::Appearance::Light);
    EXPECT_EQ(textColour(4), QColor(Qt::black));
}

TEST_F(ExportPopoverTest, ShowsASlowExportWhileItRuns)
{
    ZQExportPopover& shown = show();
    EXPECT_FALSE(shown.progressView()->isVisible());
    // The popover is open here, so the indicator has to follow the change without being shown
    // again.
    target.setExportBusy(true);
    EXPECT_TRUE(shown.progressView()->isVisible());
    target.setExportBusy(false);
    EXPECT_FALSE(shown.progressView()->isVisible());

    // Opened while an export runs: shown at once.
    shown.close();
    target.setExportBusy(true);
    show();
    EXPECT_TRUE(shown.progressView()->isVisible());
    target.setExportBusy(false);
    EXPECT_FALSE(shown.progressView()->isVisible());
}

TEST_F(ExportPopoverTest, AWindowThatGoesTakesThePopoverWithIt)
{
    auto other = std::make_unique<RecordingTarget>();
    other->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
    // Made by hand because show() would attach it to the fixture's own window, which outlives this
    // test's body.
    popover = std::make_unique<ZQExportPopover>();
    popover->showPopover(QRectF(other->exportButton->rect()), other->exportButton);
    ASSERT_TRUE(popover->isShown());
    other.reset();
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(popover->zqWindowController(), nullptr);
    // With no window left, both handlers must return without reaching for the destroyed target.
    // Without accounts, row 0 is Markdown and row 1 is HTML, rows that would otherwise act on it.
    popover->menuItemSelected(0);
    popover->menuItemSaveBtnSelected(1);

    // Outside any page window it does not show.
    QWidget stray;
    popover->showPopover(QRectF(0, 0, 10, 10), &stray);
    EXPECT_FALSE(popover->isShown());
}

} // namespace exportpopover
