// The editor's text column: no wider than the line width, centred, narrowed
// with the window and announced once per change; and the characters-per-line
// field that sets the line width.

#include "EditorFixtures.h"

#include "app/editor/ZQRichScrollView.h"
#include "app/editor/ZQTextFieldCell.h"
#include "app/shell/ZQMaxLineFldDelegate.h"
#include "platform/foundation/NotificationCenter.h"

#include <QApplication>
#include <cmath>
#include <gtest/gtest.h>

namespace scrollview {

TEST(RichScrollView, ColumnWidthFollowsTheWindowUpToTheLineWidth)
{
    struct Case {
        double document, line, scroll, expected;
    };
    const Case cases[] = {
        {0, 600, 1000, 600},   // room to spare: the line width
        {600, 600, 500, 436},  // the window narrower than the column: all but the margin
        {436, 600, 1000, 600}, // wide again: the line width again
        {0, 0, 800, 736},      // no line width measured: all the room
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZQRichScrollView::columnWidth(c.document, c.line, c.scroll), c.expected)
            << c.document << " " << c.line << " " << c.scroll;
}

TEST(RichScrollView, TheColumnIsCentredAndEachChangeIsAnnouncedOnce)
{
    editortest::EditorStage stage(ZQEditorType::Rich, QSize(1000, 400));
    const double oldWidth = stage.settings->editorRichLineWidth();
    stage.settings->setEditorRichLineWidth(600);
    const auto view = std::make_shared<ZQRichScrollView>(stage.editor.get(), false);
    std::vector<double> announced;
    const auto token = plat::NotificationCenter::defaultCenter().addObserver(
        ZQRichScrollView::widthChangedNotification(), view.get(),
        [&announced](const plat::Notification& note) { announced.push_back(note.userInfo.at(QStringLiteral("width")).toDouble()); });
    stage.editor->show();
    QApplication::processEvents();
    auto margins = [&] {
        return std::pair(stage.editor->textContainerInset().width(), stage.editor->textContainerRightInset());
    };

    EXPECT_EQ(view->documentWidth(), 600);
    auto [left, right] = margins();
    EXPECT_DOUBLE_EQ(stage.editor->viewport()->width() - left - right, 600);
    EXPECT_LE(std::abs(left - right), 1) << "centred";
    // An odd leftover point goes to the left, so the column starts on a whole point.
    for (int width : {1000, 1001}) {
        stage.editor->resize(width, 400);
        QApplication::processEvents();
        const auto [oddLeft, oddRight] = margins();
        EXPECT_EQ(oddLeft, std::floor(oddLeft)) << width;
        EXPECT_DOUBLE_EQ(stage.editor->viewport()->width() - oddLeft - oddRight, 600) << width;
        EXPECT_TRUE(oddLeft - oddRight == 0 || oddLeft - oddRight == 1) << width;
    }

    stage.editor->resize(500, 400);
    QApplication::processEvents();
    EXPECT_EQ(view->documentWidth(), 436);
    stage.editor->resize(500, 300); // the height alone changes no column
    QApplication::processEvents();
    stage.editor->resize(1000, 300);
    QApplication::processEvents();
    EXPECT_EQ(view->documentWidth(), 600);
    EXPECT_EQ(announced, (std::vector<double>{600, 436, 600}));

    plat::NotificationCenter::defaultCenter().removeObserver(token);
    stage.settings->setEditorRichLineWidth(oldWidth);
}

TEST(RichScrollView, ANarrowColumnStandsCentredWithTheOddPointAtTheLeft)
{
    struct Case {
        double visible, column, x;
    };
    const Case cases[] = {
        {1000, 600, -200}, // even leftover: equal margins
        {1001, 600, -201}, // odd: left 201, right 200
        {999, 600, -200},  // odd: left 200, right 199
        {600, 600, 0},     // exactly as wide
        {500, 600, 7},     // wider column: the platform's place
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZQCenteringClipView::constrainBoundsX(c.visible, c.column, 7 * (c.visible < c.column)), c.x)
            << c.visible << " " << c.column;
}

TEST(RichScrollView, TheTextKeepsClearOfTheBarsAndTheImagePanel)
{
    struct Case {
        bool floatToolbar, withBackground;
        quint64 imagePanel;
        double height;
    };
    const Case cases[] = {
        {false, false, 0, 600 - 105}, {false, true, 0, 600 - 105},   {true, true, 0, 600 - 102},
        {true, false, 0, 600 - 78},   {false, false, 205, 600 - 310}, {true, false, 205, 600 - 283},
    };
    for (const Case& c : cases) {
        const QRectF content = ZQRichScrollView::tileRect(QRectF(10, 20, 800, 600), c.floatToolbar, c.withBackground, c.imagePanel);
        EXPECT_EQ(content, QRectF(10, 56, 800, c.height)) << c.floatToolbar << c.withBackground << c.imagePanel;
    }

    // On the editor: 36 points above the text, the toolbar's room below it.
    editortest::EditorStage stage(ZQEditorType::Rich, QSize(800, 600));
    const bool floating = stage.settings->floatToolbar();
    stage.settings->setFloatToolbar(false);
    const auto view = std::make_shared<ZQRichScrollView>(stage.editor.get(), false);
    EXPECT_EQ(stage.editor->viewportMargins(), QMargins(0, 36, 0, 69));
    view->imagePanelToShow(true);
    EXPECT_EQ(stage.editor->viewportMargins(), QMargins(0, 36, 0, 69 + 205));
    view->imagePanelToShow(false);
    EXPECT_EQ(stage.editor->viewportMargins(), QMargins(0, 36, 0, 69));
    stage.settings->setFloatToolbar(floating);
}

TEST(TextFieldCell, OneLineOfTextIsIndentedAndCentredInRowsOfAnyHeight)
{
    struct Case {
        QRectF bounds, platform;
        qreal textHeight;
        QRectF expected;
    };
    const Case cases[] = {
        {{0, 0, 200, 28}, {2, 1, 196, 26}, 16, {12, 6, 196, 26}},
        {{0, 56, 200, 29}, {2, 57, 196, 27}, 16, {12, 62.5, 196, 27}}, // the third row, an odd height
        {{0, 0, 200, 12}, {2, 0, 196, 12}, 16, {12, -2, 196, 12}},     // taller text than the row
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZQTextFieldCell::titleRectForBounds(c.bounds, c.platform, c.textHeight), c.expected) << c.bounds.height();
}

TEST(MaxLineField, OnlyAWholeNumberFrom41To999SetsTheLineLength)
{
    const auto settings = installedSettings();
    const quint64 before = settings->lineMaxCharacters();
    settings->setLineMaxCharacters(80);
    ZQMaxLineFldDelegate field;
    // Typing "120" digit by digit: only the complete number counts.
    EXPECT_FALSE(field.controlTextDidChange(QStringLiteral("1")));
    EXPECT_FALSE(field.controlTextDidChange(QStringLiteral("12")));
    EXPECT_EQ(settings->lineMaxCharacters(), 80u);
    const double narrow = settings->editorRichLineWidth();
    EXPECT_TRUE(field.controlTextDidChange(QStringLiteral("120")));
    EXPECT_EQ(settings->lineMaxCharacters(), 120u);
    EXPECT_EQ(plat::UserDefaults::standardUserDefaults()->integerForKey(QStringLiteral("lineMaxCharacters")), 120);
    EXPECT_GT(settings->editorRichLineWidth(), narrow);
    for (const char* refused : {"40", "1000", "", "abc", "-50"})
        EXPECT_FALSE(field.controlTextDidChange(QString::fromLatin1(refused))) << refused;
    EXPECT_EQ(settings->lineMaxCharacters(), 120u);
    settings->setLineMaxCharacters(before);
    settings->resetLineWidth();
}

} // namespace scrollview
