// The help pane: the cheat sheet follows the markup dialect at once and the
// tip area collapses with the setting.

#include "app/shell/ZQHelpViews.h"
#include "app/shell/ZQStatusViews.h"
#include "platform/foundation/NotificationCenter.h"

#include <QApplication>
#include <QTest>
#include <map>
#include <gtest/gtest.h>

namespace helpviews {

// Drives one live pane through setting changes and checks it after each setter call with no event
// processing in between, so the pane has to react before the setter returns.
TEST(HelpViews, TheCheatSheetAndTipAreaFollowTheSettings)
{
    // The settings object is shared across tests, so it is created only when no earlier test has
    // done so.
    if (!ZQSetting::shared())
        ZSSettings::hookPlatformSettings(ZQSetting::create());
    const ZQSettingPtr settings = ZQSetting::shared();
    ASSERT_TRUE(settings);
    // Both values are saved here and put back at the end, because the shared settings outlive this
    // test.
    const ZQMarkupType markup = settings->markupType();
    const bool hideTips = settings->hideHelpTips();
    // Known values are set before the pane exists, so the first expectation checks what the
    // constructor picks rather than a reaction to a change.
    settings->setMarkupType(ZQMarkupType::Markdown);
    settings->setHideHelpTips(false);
    {
        ZQHelpMainView pane;
        EXPECT_EQ(pane.shownHelpPanel(), pane.markdownHelpPanel());
        settings->setMarkupType(ZQMarkupType::QuorvelMarkup);
        EXPECT_EQ(pane.shownHelpPanel(), pane.quorvelMarkupHelpPanel());
        settings->setMarkupType(ZQMarkupType::Markdown);
        EXPECT_EQ(pane.shownHelpPanel(), pane.markdownHelpPanel());

        EXPECT_EQ(pane.tipView()->maximumHeight(), ZQHelpMainView::TipHeight);
        settings->setHideHelpTips(true);
        EXPECT_EQ(pane.tipView()->maximumHeight(), 0);
        EXPECT_TRUE(pane.tipView()->isHidden());
        settings->setHideHelpTips(false);
        EXPECT_EQ(pane.tipView()->maximumHeight(), ZQHelpMainView::TipHeight);
    }
    // The pane is gone: its observers went with it.
    settings->setMarkupType(ZQMarkupType::QuorvelMarkup);
    // Like the markup call above, this really changes the value (false to true), so an observer
    // left behind would act on a destroyed pane.
    settings->setHideHelpTips(true);
    settings->setMarkupType(markup);
    settings->setHideHelpTips(hideTips);
}

// What a click on each label of a cheat sheet asks the editor to do.
std::map<QString, qint64> clickedActions(QWidget* sheet)
{
    std::map<QString, qint64> actions;
    qint64 last = -1;
    // The callback stores the clicked label's tag in last, which is read straight after each
    // click, so delivery has to be synchronous.
    const plat::ObserverToken token = plat::NotificationCenter::defaultCenter().addObserver(
        ZQAntiAliasField::clickedNotification(), nullptr,
        [&last](const plat::Notification& note) { last = note.userInfo.at(QStringLiteral("tag")).toInteger(); });
    for (ZQAntiAliasField* label : sheet->findChildren<ZQAntiAliasField*>()) {
        // Without this reset, a label that posts nothing would inherit the previous label's tag;
        // now it is recorded as -1.
        last = -1;
        QTest::mouseClick(label, Qt::LeftButton);
        actions[label->text()] = last;
    }
    // The callback holds a reference to the local last, so it must be removed before returning.
    plat::NotificationCenter::defaultCenter().removeObserver(token);
    return actions;
}

TEST(HelpViews, EachCheatSheetLabelRunsTheActionOfWhatItShows)
{
    if (!ZQSetting::shared())
        ZSSettings::hookPlatformSettings(ZQSetting::create());
    ZQHelpMainView pane;
    // Both labels of a row run the row's action; numbered lists are 50, bullets 51.
    const std::map<QString, qint64> markdown{
        {"# ", 21}, {"Heading 1", 21}, {"## ", 22}, {"Heading 2", 22}, {"**bold**", 2}, {"Bold", 2},
        {"*italic*", 1}, {"Italic", 1}, {"~~gone~~", 11}, {"Strikethrough", 11}, {"`code`", 12},
        {"Inline code", 12}, {"[text](url)", 40}, {"Link", 40}, {"- item", 51}, {"Bulleted list", 51},
        {"1. item", 50}, {"Numbered list", 50}, {"- [ ] task", 35}, {"Task", 35}, {"> quote", 32},
        {"Quote", 32}, {"***", 34}, {"Divider", 34}};
    // Comparing whole maps also fails on a missing or extra label text, not just a wrong tag.
    EXPECT_EQ(clickedActions(pane.markdownHelpPanel()), markdown);
    // Similar text can mean another action here: "*bold*" gives 2, while Markdown's "*italic*"
    // gives 1.
    const std::map<QString, qint64> quorvel{
        {"h1. ", 21}, {"Heading 1", 21}, {"h2. ", 22}, {"Heading 2", 22}, {"*bold*", 2}, {"Bold", 2},
        {"~slanted~", 1}, {"Italic", 1}, {"-gone-", 11}, {"Strikethrough", 11}, {"+tag+", 43}, {"Tag", 43},
        {"# item", 50}, {"Numbered list", 50}, {"* item", 51}, {"Bulleted list", 51}};
    EXPECT_EQ(clickedActions(pane.quorvelMarkupHelpPanel()), quorvel);
}

} // namespace helpviews
