// The popover kit: the panel's drawing (arrow on the named edge), placement
// beside the anchor, the show and close sequences, Escape, re-placement and
// the arrow's fallback when the preferred side does not fit the screen, and
// Quit reaching the window the panel is attached to.

#include "app/shell/INPopoverController.h"
#include "app/shell/INPopoverParentWindow.h"
#include "platform/foundation/NotificationCenter.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs the event loop until done answers true (a bound, not a measurement).
bool runUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met during the last pass still counts even
    // though the deadline has run out.
    return done();
}

// Delivers the events straight to the widget, without the window system and without a look at
// shortcuts. That is enough for typing and Escape; the Quit test needs another way.
void pressKey(QWidget* target, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Draws the frame without showing it. The image starts out transparent, so the alpha of a pixel
// tells whether the frame painted there; an unfilled QImage would hold arbitrary data.
QImage renderFrame(INPopoverWindowFrame& frame)
{
    QImage image(frame.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    frame.drawRect(painter);
    return image;
}

// Notes each callback by name in one list, so the tests can compare the exact sequence. allowClose
// is the answer given when the controller asks whether it may close.
struct RecordingPopoverDelegate : INPopoverControllerDelegate {
    QStringList calls;
    bool allowClose = true;
    bool popoverShouldClose(INPopoverController&) override
    {
        calls << "shouldClose";
        return allowClose;
    }
    void popoverWillShow(INPopoverController&) override { calls << "willShow"; }
    void popoverDidShow(INPopoverController&) override { calls << "didShow"; }
    void popoverWillClose(INPopoverController&) override { calls << "willClose"; }
    void popoverDidClose(INPopoverController&) override { calls << "didClose"; }
};

// A window at a known place with an anchor view inside a container.
struct PopoverStage {
    // The window owns container and anchor through their parents and deletes them, which is why
    // those two are plain pointers while the rest are members.
    INPopoverParentWindow window;
    QWidget* container = new QWidget(&window);
    QWidget* anchor = new QWidget(container);
    QWidget content;
    INPopoverController controller;
    RecordingPopoverDelegate delegate;

    PopoverStage()
    {
        // The anchor view starts 50,40 inside the window and is 300 x 200. A window manager may
        // place the window elsewhere, so the tests take global positions from mapToGlobal and not
        // from these numbers.
        window.setGeometry(100, 100, 400, 300);
        container->setGeometry(0, 0, 400, 300);
        anchor->setGeometry(50, 40, 300, 200);
        content.resize(200, 80);
        controller.setDelegate(&delegate);
        // Without animation the show and close callbacks arrive within the call itself, so most
        // tests can check right away. The animation tests turn it on again.
        controller.setAnimates(false);
        // With no arrow there is no margin, and the panel's height is simply that of the content,
        // 80.
        controller.setArrowSize(QSizeF(0, 0));
        controller.setContentViewController(&content);
        window.show();
    }
};

// Shows the popover holding editor, which takes the keyboard.
void showHoldingEditor(PopoverStage& stage, QLineEdit& editor)
{
    // Sized before it is handed over, because the panel takes its height from the content. The
    // callers declare the editor after the stage, so it is destroyed first and drops out of the
    // panel's children.
    editor.resize(200, 30);
    stage.controller.setContentViewController(&editor);
    stage.controller.setTakesKeyboardFocus(true);
    stage.controller.showRelativeToRect(QRectF(0, 0, 10, 10), QRectF(0, 0, 200, 10), stage.anchor,
                                        INPopoverController::ArrowUp);
    // Focus is set after showing, when the editor already sits inside the panel that is to receive
    // the keys.
    editor.setFocus();
}

} // namespace

TEST(PopoverFrame, ArrowIsDrawnOnTheEdgeItsDirectionNames)
{
    struct Case {
        // 0 is the right edge, 1 the bottom, 2 the left and 3 the top, as the tips below show: 96
        // of 100 across, 56 of 60 down, 3 across, 3 down.
        quint64 direction;
        QPoint tip; // inside the arrow's margin on that edge only
    };
    // Widget 100 x 60, arrow 20 wide and 10 deep: the box covers the middle,
    // the margins of 10 hold only the arrow.
    const Case cases[] = {{0, {96, 30}}, {1, {50, 56}}, {2, {3, 30}}, {3, {50, 3}}};
    // All four margins are probed for each direction, so 16 checks in all: the named edge must be
    // painted and the other three must be empty.
    const QPoint margins[] = {{96, 30}, {50, 56}, {3, 30}, {50, 3}};
    for (const Case& c : cases) {
        INPopoverWindowFrame frame;
        frame.resize(100, 60);
        frame.setColor(Qt::red);
        frame.setCornerRadius(4);
        frame.setArrowSize(QSizeF(20, 10));
        frame.setArrowDirection(c.direction);
        const QImage image = renderFrame(frame);
        EXPECT_GT(qAlpha(image.pixel(50, 30)), 200) << "box, direction " << c.direction;
        for (const QPoint& margin : margins) {
            const bool expected = margin == c.tip;
            // Half opacity is the dividing line, so a softened edge does not matter. The tips also
            // lie well inside: 6 into an arrow 10 deep and 20 wide at its base, a straight-sided
            // one is still 8 wide.
            EXPECT_EQ(qAlpha(image.pixel(margin)) > 128, expected)
                << "direction " << c.direction << " at " << margin.x() << "," << margin.y();
        }
    }
}

TEST(PopoverFrame, CornersAreRoundAndBorderIsStroked)
{
    INPopoverWindowFrame frame;
    frame.resize(80, 50);
    frame.setColor(Qt::white);
    frame.setCornerRadius(8);
    frame.setArrowSize(QSizeF(0, 0));
    frame.setBorderWidth(2);
    frame.setBorderColor(Qt::blue);
    frame.setArrowDirection(3);
    const QImage image = renderFrame(frame);
    // The pixel's centre is about 10.6 from the centre of the corner's arc at 8,8, beyond the
    // radius of 8. The limit of 40 leaves room for antialiasing.
    EXPECT_LT(qAlpha(image.pixel(0, 0)), 40); // outside the rounded corner
    EXPECT_EQ(QColor(image.pixel(40, 25)), QColor(Qt::white));
    const QColor edge(image.pixel(40, 0));
    EXPECT_GT(edge.blue(), 150);
    // White is as blue as blue itself, so the check on blue alone would pass without any border.
    // Low red is what proves the stroke.
    EXPECT_LT(edge.red(), 120);
}

TEST(PopoverController, ShowsBelowTheAnchorAsWideAsTheInsideRectangle)
{
    PopoverStage stage;
    // The two rectangles are both in the anchor view's coordinates but do different work: the
    // first decides on which line the panel sits, the second its left edge and width.
    const QRectF anchorRect(10, 20, 100, 30);
    const QRectF inside(40, 0, 180, 10);
    stage.controller.showRelativeToRect(anchorRect, inside, stage.anchor, INPopoverController::ArrowUp);

    ASSERT_TRUE(stage.controller.popoverIsVisible());
    EXPECT_EQ(stage.delegate.calls, QStringList({"willShow", "didShow"}));
    const QPoint anchorOrigin = stage.anchor->mapToGlobal(QPoint(0, 0));
    const QRectF frame = stage.controller.popoverWindow().frame();
    EXPECT_DOUBLE_EQ(frame.x(), anchorOrigin.x() + 40);
    // 50 is the bottom of the anchor rectangle, 20 + 30. The width below is the inside rectangle's
    // 180, not the content's own 200, while the height does come from the content.
    EXPECT_DOUBLE_EQ(frame.y(), anchorOrigin.y() + 50);
    EXPECT_DOUBLE_EQ(frame.width(), 180);
    EXPECT_DOUBLE_EQ(frame.height(), 80);
    EXPECT_EQ(stage.content.parentWidget(), stage.controller.popoverWindow().frameView());
    EXPECT_EQ(stage.controller.popoverWindow().attachedWindow(), &stage.window);

    // Above the anchor for an arrow pointing down.
    stage.controller.forceClosePopover(false);
    stage.controller.showRelativeToRect(anchorRect, inside, stage.anchor, INPopoverController::ArrowDown);
    // With the arrow pointing down the panel stands on the rectangle's top edge at 20, so its
    // bottom is the side to compare.
    EXPECT_DOUBLE_EQ(stage.controller.popoverWindow().frame().bottom(), anchorOrigin.y() + 20);

    // Showing while shown changes nothing.
    stage.delegate.calls.clear();
    stage.controller.showRelativeToRect(QRectF(0, 0, 5, 5), inside, stage.anchor, INPopoverController::ArrowUp);
    EXPECT_TRUE(stage.delegate.calls.isEmpty());
    // The call asked for ArrowUp, but the direction of the showing already in progress stays.
    EXPECT_EQ(stage.controller.arrowDirection(), quint64(INPopoverController::ArrowDown));
}

TEST(PopoverController, ContentIsInsetByTheArrowDepth)
{
    PopoverStage stage;
    stage.controller.setArrowSize(QSizeF(20, 12));
    // The content is taken out and set again so that the panel is sized with the new arrow; the
    // stage had set it while the arrow was still zero.
    stage.controller.setContentViewController(nullptr);
    stage.controller.setContentViewController(&stage.content);
    stage.controller.showRelativeToRect(QRectF(0, 0, 10, 10), QRectF(0, 0, 200, 10), stage.anchor,
                                        INPopoverController::ArrowUp);
    const QRectF frame = stage.controller.popoverWindow().frame();
    EXPECT_DOUBLE_EQ(frame.height(), 80 + 24);
    // The depth of 12 is kept free on every side. The panel grows in height to 80 + 2 * 12 = 104,
    // but its width is fixed at 200 by the inside rectangle, so there the content shrinks to 176.
    EXPECT_EQ(stage.content.geometry(), QRect(12, 12, 200 - 24, 80));
}

TEST(PopoverController, CloseAsksTheDelegateAndResets)
{
    PopoverStage stage;
    stage.controller.showRelativeToRect(QRectF(0, 0, 10, 10), QRectF(0, 0, 200, 10), stage.anchor,
                                        INPopoverController::ArrowUp);
    stage.delegate.calls.clear();
    stage.delegate.allowClose = false;
    stage.controller.closePopover();
    EXPECT_TRUE(stage.controller.popoverIsVisible());
    // A refusal stops the sequence at the question: no willClose is sent and the panel stays up.
    EXPECT_EQ(stage.delegate.calls, QStringList({"shouldClose"}));

    stage.delegate.calls.clear();
    stage.delegate.allowClose = true;
    stage.controller.closePopover();
    EXPECT_FALSE(stage.controller.popoverIsVisible());
    EXPECT_EQ(stage.delegate.calls, QStringList({"shouldClose", "willClose", "didClose"}));
    // Closing puts the direction back to ArrowRight and forgets the view and the screen rectangle,
    // but the inside rectangle keeps its last value.
    EXPECT_EQ(stage.controller.arrowDirection(), quint64(INPopoverController::ArrowRight));
    EXPECT_EQ(stage.controller.positionView(), nullptr);
    EXPECT_EQ(stage.controller.screenRect(), QRectF());
    EXPECT_EQ(stage.controller.insideRect(), QRectF(0, 0, 200, 10));
    EXPECT_EQ(stage.controller.popoverWindow().attachedWindow(), nullptr);

    // Closing while hidden is ignored.
    stage.delegate.calls.clear();
    stage.controller.closePopover();
    stage.controller.forceClosePopover(true);
    EXPECT_TRUE(stage.delegate.calls.isEmpty());
}

TEST(PopoverController, ResignKeyWhileTheApplicationIsInactiveKeepsItOpen)
{
    PopoverStage stage;
    stage.controller.showRelativeToRect(QRectF(0, 0, 10, 10), QRectF(0, 0, 200, 10), stage.anchor,
                                        INPopoverController::ArrowUp);
    const plat::Notification resign{WindowDidResignKeyNotification, nullptr, {}};
    // Whether the application counts as active depends on the platform the test runs on, so the
    // expected result is derived from it. If active, the first close already hides the panel and
    // the second is ignored; if not, the panel goes once the flag is set.
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    stage.controller.closePopover(&resign);
    EXPECT_EQ(stage.controller.popoverIsVisible(), !active);
    stage.controller.setClosesWhenApplicationBecomesInactive(true);
    stage.controller.closePopover(&resign);
    EXPECT_FALSE(stage.controller.popoverIsVisible());
}

TEST(PopoverController, EscapeClosesOnlyWhenAllowed)
{
    PopoverStage stage;
    stage.controller.setClosesWhenEscapeKeyPressed(false);
    stage.controller.showRelativeToRect(QRectF(0, 0, 10, 10), QRectF(0, 0, 200, 10), stage.anchor,
                                        INPopoverController::ArrowUp);
    pressKey(&stage.controller.popoverWindow(), Qt::Key_Escape);
    EXPECT_TRUE(stage.controller.popoverIsVisible());
    // Changed while the panel is up: the flag has to be looked at when the key arrives, not when
    // the panel is shown.
    stage.controller.setClosesWhenEscapeKeyPressed(true);
    pressKey(&stage.controller.popoverWindow(), Qt::Key_Escape);
    EXPECT_FALSE(stage.controller.popoverIsVisible());
}

TEST(PopoverController, FollowsTheAnchorAndClosesWhenItLeavesTheVisibleArea)
{
    PopoverStage stage;
    stage.controller.showRelativeToRect(QRectF(0, 0, 100, 20), QRectF(0, 0, 200, 10), stage.anchor,
                                        INPopoverController::ArrowUp);
    const QPoint origin = stage.anchor->mapToGlobal(QPoint(0, 0));
    // Takes the same pair of rectangles as the show call. The new bottom edge is 60 + 20 = 80, and
    // left edge and width follow the second rectangle, 10 and 150.
    stage.controller.positioningViewFrameChanged(QRectF(0, 60, 100, 20), QRectF(10, 0, 150, 10));
    ASSERT_TRUE(stage.controller.popoverIsVisible());
    const QRectF frame = stage.controller.popoverWindow().frame();
    EXPECT_DOUBLE_EQ(frame.top(), origin.y() + 80);
    EXPECT_DOUBLE_EQ(frame.left(), origin.x() + 10);
    EXPECT_DOUBLE_EQ(frame.width(), 150);

    // Below the container's bottom: closed without asking.
    stage.controller.positioningViewFrameChanged(QRectF(0, 190, 100, 20), QRectF(10, 0, 150, 10));
    // The rectangle now ends at 190 + 20 = 210, past the anchor view's height of 200. The delegate
    // is not asked here, so it cannot keep a panel open that has lost its place.
    EXPECT_FALSE(stage.controller.popoverIsVisible());
    EXPECT_FALSE(stage.delegate.calls.contains("shouldClose"));
}

TEST(PopoverController, ArrowFallsBackToTheSideThatFits)
{
    PopoverStage stage;
    // Read from the actual screen, so the window ends up near the bottom whatever the resolution.
    const QRect screen = stage.window.screen()->geometry();
    // The anchor's bottom edge near the screen's bottom: below does not fit.
    stage.window.move(screen.left() + 50, screen.bottom() - 300);
    // Lets the move take effect before positions are worked out from it. The rectangle's bottom is
    // 40 + 180 + 20 = 240 down a window 300 high, which leaves about 60 below it for a panel of
    // 150.
    QApplication::processEvents();
    stage.content.resize(200, 150);
    stage.controller.setContentViewController(&stage.content);
    stage.controller.showRelativeToRect(QRectF(0, 180, 100, 20), QRectF(0, 0, 200, 10), stage.anchor,
                                        INPopoverController::ArrowUp);
    // The panel was asked to go below; this call makes the controller choose again, and it must
    // settle on the space above.
    stage.controller.recalculateAndResetArrowDirection();
    EXPECT_EQ(stage.controller.arrowDirection(), quint64(INPopoverController::ArrowDown));
    EXPECT_LE(stage.controller.popoverWindow().frame().bottom(),
              stage.anchor->mapToGlobal(QPoint(0, 180)).y() + 0.5);
}

TEST(PopoverController, FadeShowsAndClosesThroughTheAnimationEnd)
{
    PopoverStage stage;
    stage.controller.setAnimates(true);
    stage.controller.setAnimationType(INPopoverController::AnimationFadeIn);
    stage.controller.showRelativeToRect(QRectF(0, 0, 10, 10), QRectF(0, 0, 200, 10), stage.anchor,
                                        INPopoverController::ArrowUp);
    // Only willShow may have been sent at this point. didShow belongs to the end of the fade, as
    // does didClose when closing.
    EXPECT_EQ(stage.delegate.calls, QStringList({"willShow"}));
    ASSERT_TRUE(runUntil([&] { return stage.delegate.calls.contains("didShow"); }));
    EXPECT_DOUBLE_EQ(stage.controller.popoverWindow().windowOpacity(), 1.0);
    EXPECT_FALSE(stage.controller.popoverWindow().isShowing);

    stage.controller.closePopover();
    // The flag is up as soon as the close begins, while the fade is still running.
    EXPECT_TRUE(stage.controller.popoverWindow().isClosing);
    ASSERT_TRUE(runUntil([&] { return stage.delegate.calls.contains("didClose"); }));
    EXPECT_FALSE(stage.controller.popoverIsVisible());
}

TEST(PopoverController, PopShowsASnapshotThenThePanel)
{
    PopoverStage stage;
    stage.controller.setAnimates(true);
    stage.controller.showRelativeToRect(QRectF(0, 0, 10, 10), QRectF(0, 0, 200, 10), stage.anchor,
                                        INPopoverController::ArrowUp);
    // No animation type is set, so this is the default one. During it a separate zoom window is
    // shown, yet the controller already counts as visible; the zoom window must be gone once
    // didShow arrives.
    ASSERT_NE(stage.controller.popoverWindow().zoomWindow(), nullptr);
    EXPECT_TRUE(stage.controller.popoverIsVisible());
    ASSERT_TRUE(runUntil([&] { return stage.delegate.calls.contains("didShow"); }));
    EXPECT_EQ(stage.controller.popoverWindow().zoomWindow(), nullptr);
    EXPECT_TRUE(stage.controller.popoverWindow().isVisible());
}

TEST(PopoverController, HostingAnEditorTakesTheKeyboard)
{
    PopoverStage stage;
    QLineEdit editor;
    showHoldingEditor(stage, editor);
    // Activation comes from the window system some time after the show call, so it has to be
    // waited for.
    ASSERT_TRUE(runUntil([&] { return stage.controller.popoverWindow().isActiveWindow(); }));
    pressKey(&editor, Qt::Key_F, "f");
    pressKey(&editor, Qt::Key_N, "n");
    EXPECT_EQ(editor.text(), "fn");
    // The parent still answers as the key window while its panel has the keyboard;
    // isReallyKeyWindow is the one that tells them apart.
    EXPECT_TRUE(stage.window.isKeyWindow());
    EXPECT_FALSE(stage.window.isReallyKeyWindow());
}

TEST(PopoverController, QuitWhileTheEditorHasTheKeyboardClosesThePanelThenQuitsItsWindow)
{
    PopoverStage stage;
    // The action and its shortcut belong to the parent window, while the key is pressed in the
    // panel, so the panel has to pass it on.
    auto* quit = new QAction(&stage.window);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    stage.window.addAction(quit);
    // Written into the delegate's own list, so that one comparison covers the order of closing and
    // quitting.
    QObject::connect(quit, &QAction::triggered, [&] { stage.delegate.calls << "quit"; });
    QLineEdit editor;
    showHoldingEditor(stage, editor);
    // The panel is the window with the keyboard, not a tool window beside it.
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == &stage.controller.popoverWindow(); }));
    stage.delegate.calls.clear();
    // keyClick offers the key to the shortcuts first, as a real key press would, which the plain
    // events of pressKey do not. No shouldClose is expected below, so the delegate cannot hold up
    // a quit by refusing.
    QTest::keyClick(&editor, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(stage.controller.popoverIsVisible());
    // Closed before the quit: what the editor holds is written back first.
    EXPECT_EQ(stage.delegate.calls, QStringList({"willClose", "didClose", "quit"}));
}
