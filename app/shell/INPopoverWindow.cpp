/*
 * Runs the panel of a popover: lays out its content inside the frame view, handles Escape and the
 * attached window's Quit, and animates showing and closing. A pop animates a snapshot in a
 * separate zoom window while the panel itself is not shown here; a fade animates the panel's own
 * opacity. Both go through runAnimation, which keeps one animation at a time and tells the alpha
 * animation delegate when it finishes. The panel's frame and controller must be set before a pop,
 * which takes its end frame and arrow side from them.
 */
#include "app/shell/INPopoverWindow.h"

#include "app/shell/INPopoverController.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace {

// The platform's default animation length.
constexpr int AnimationMilliseconds = 250;

} // namespace

INPopoverWindow::INPopoverWindow()
{
    m_frameView = new INPopoverWindowFrame(this);
    m_frameView->setGeometry(rect());
    connect(this, &plat::PopoverWindow::cancelOperation, this, [this] {
        if (m_popoverController && m_popoverController->closesWhenEscapeKeyPressed())
            m_popoverController->closePopover();
    });
}

// A running animation targets the zoom window, which goes with the members before Qt deletes the
// panel's children, so it is stopped first. Detaching the content view keeps that deletion of
// children from taking it too.
INPopoverWindow::~INPopoverWindow()
{
    if (m_animation)
        m_animation->stop();
    // The content view belongs to whoever gave it.
    if (m_popoverContentView)
        m_popoverContentView->setParent(nullptr);
}

// The arrow's depth comes off all four sides whichever way the arrow points, so turning the arrow
// does not move the content. With a depth of 12, a 300 by 200 frame leaves 276 by 176 at (12, 12).
QRectF INPopoverWindow::contentRectForFrameRect(const QRectF& frameRect) const
{
    const qreal depth = m_frameView->arrowSize().height();
    return frameRect.adjusted(depth, depth, -depth, -depth);
}

QRectF INPopoverWindow::frameRectForContentRect(const QRectF& contentRect) const
{
    const qreal depth = m_frameView->arrowSize().height();
    return contentRect.adjusted(-depth, -depth, depth, depth);
}

void INPopoverWindow::setFrame(const QRectF& frame)
{
    setGeometry(frame.toRect());
}

void INPopoverWindow::setPopoverContentView(QWidget* view)
{
    if (view == m_popoverContentView)
        return;
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    if (m_popoverContentView) {
        m_popoverContentView->hide();
        m_popoverContentView->setParent(nullptr);
    }
    m_popoverContentView = view;
    if (!view)
        return;
    view->setParent(m_frameView);
    view->setGeometry(contentRectForFrameRect(bounds).toRect());
    // Changing a widget's parent hides it, so it has to be shown again even if it was visible
    // before.
    view->show();
}

void INPopoverWindow::keyPressEvent(QKeyEvent* event)
{
    // A window of its own, the panel takes none of the shortcuts of the window
    // it is attached to: Quit, which no view inside took, reaches it here.
    QAction* quit = attachedQuitAction();
    if (quit && quit->shortcuts().contains(QKeySequence(event->keyCombination()))) {
        event->accept();
        // Closed first, the panel's editor writes its text back as it does on
        // any close; then the window quits as its own menu would.
        const QPointer<QAction> action = quit;
        if (m_popoverController)
            m_popoverController->forceClosePopover(false);
        // Closing the popover may destroy the action; the guarded pointer is then null and nothing
        // is triggered.
        if (action)
            action->trigger();
        return;
    }
    plat::PopoverWindow::keyPressEvent(event);
}

QAction* INPopoverWindow::attachedQuitAction() const
{
    QWidget* window = attachedWindow();
    if (!window)
        return nullptr;
    // The search covers all descendants of the attached window, and the first enabled match wins.
    // A Quit action that is not parented below that window is not found.
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->menuRole() == QAction::QuitRole && action->isEnabled())
            return action;
    }
    return nullptr;
}

void INPopoverWindow::resizeEvent(QResizeEvent* event)
{
    plat::PopoverWindow::resizeEvent(event);
    layoutContent();
}

void INPopoverWindow::layoutContent()
{
    m_frameView->setGeometry(rect());
    if (!m_popoverContentView)
        return;
    // The content follows the panel's width only, as it was told to.
    const QRectF content = contentRectForFrameRect(QRectF(rect()));
    // Top and height stay as they are. The left edge is set before the width because setLeft keeps
    // the right edge and so changes the width; the other order would lose the width just set.
    QRect geometry = m_popoverContentView->geometry();
    geometry.setLeft(int(content.left()));
    geometry.setWidth(int(content.width()));
    m_popoverContentView->setGeometry(geometry);
}

bool INPopoverWindow::isPopoverVisible() const
{
    return isVisible() || (m_zoomWindow && m_zoomWindow->isVisible());
}

void INPopoverWindow::presentAnimated()
{
    // During a pop the panel itself is still hidden, so the zoom window has to count as visible
    // too, or a second call would start another pop.
    if (isPopoverVisible())
        return;
    // A type that matches none of the three constants starts nothing: the panel stays unshown and
    // the delegate hears nothing from here.
    const qint64 type = m_popoverController ? m_popoverController->animationType() : 0;
    if (type == INPopoverController::AnimationFade || type == INPopoverController::AnimationFadeIn)
        presentWithFadeAnimation();
    else if (type == INPopoverController::AnimationPop)
        presentWithPopAnimation();
}

void INPopoverWindow::presentWithPopAnimation()
{
    const QRectF endFrame = frame();
    const quint64 direction = m_frameView->arrowDirection();
    QRectF startFrame = endFrame;
    QRectF overshootFrame = endFrame;
    // The snapshot grows from a 20 by 20 box and passes its final height by a tenth halfway
    // through: a panel 200 high is asked for at 220 after 125 ms, then settles. Without a
    // controller all three frames are equal and it just fades in.
    if (m_popoverController) {
        startFrame = m_popoverController->popoverFrameWithSize(QSizeF(20, 20), direction);
        overshootFrame = m_popoverController->popoverFrameWithSize(
            QSizeF(endFrame.width(), endFrame.height() * 1.1), direction);
    }
    m_zoomWindow = zoomWindowWithRect(startFrame);
    m_zoomWindow->setWindowOpacity(0.0);
    m_zoomWindow->show();
    m_zoomWindow->raise();

    auto* group = new QParallelAnimationGroup(this);
    auto* frames = new QPropertyAnimation(m_zoomWindow.get(), "geometry", group);
    frames->setDuration(AnimationMilliseconds);
    frames->setKeyValueAt(0.0, startFrame.toRect());
    frames->setKeyValueAt(0.5, overshootFrame.toRect());
    frames->setKeyValueAt(1.0, endFrame.toRect());
    auto* alpha = new QPropertyAnimation(m_zoomWindow.get(), "windowOpacity", group);
    alpha->setDuration(AnimationMilliseconds);
    alpha->setStartValue(0.0);
    alpha->setEndValue(1.0);
    runAnimation(group, true);
}

void INPopoverWindow::presentWithFadeAnimation()
{
    setWindowOpacity(0.0);
    makeKeyAndOrderFront();
    auto* alpha = new QPropertyAnimation(this, "windowOpacity", this);
    alpha->setDuration(AnimationMilliseconds);
    alpha->setStartValue(0.0);
    alpha->setEndValue(1.0);
    runAnimation(alpha, false);
}

// No start values are set, so each fade begins at the opacity of that moment, even partway through
// a presentation. The panel is not hidden at the end; its opacity stays 0 until something resets
// it.
void INPopoverWindow::dismissAnimated()
{
    auto* group = new QParallelAnimationGroup(this);
    if (m_zoomWindow) {
        auto* zoomAlpha = new QPropertyAnimation(m_zoomWindow.get(), "windowOpacity", group);
        zoomAlpha->setDuration(AnimationMilliseconds);
        zoomAlpha->setEndValue(0.0);
    }
    auto* alpha = new QPropertyAnimation(this, "windowOpacity", group);
    alpha->setDuration(AnimationMilliseconds);
    alpha->setEndValue(0.0);
    runAnimation(group, false);
}

void INPopoverWindow::runAnimation(QAbstractAnimation* animation, bool panelEnds)
{
    if (m_animation)
        m_animation->stop();
    m_animation = animation;
    // An animation stopped before its end does not emit finished, so one replaced by the next call
    // reports nothing. A pop ends through animationDidStop, which also removes the zoom window;
    // fades go straight to the delegate.
    connect(animation, &QAbstractAnimation::finished, this, [this, panelEnds] {
        if (panelEnds) {
            animationDidStop(true);
        } else if (m_alphaAnimationDelegate) {
            m_alphaAnimationDelegate->animationDidStop(true);
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The zoom window is dropped before the delegate is told, so isPopoverVisible then answers for the
// panel alone.
void INPopoverWindow::animationDidStop(bool finished)
{
    setWindowOpacity(1.0);
    if (m_zoomWindow) {
        m_zoomWindow->hide();
        m_zoomWindow.reset();
    }
    if (m_alphaAnimationDelegate)
        m_alphaAnimationDelegate->animationDidStop(finished);
}

std::unique_ptr<QWidget> INPopoverWindow::zoomWindowWithRect(const QRectF& rect)
{
    // A snapshot of the panel as it will look, scaled freely on both axes.
    layoutContent();
    // The panel is usually still hidden here and may not have had its resize handled, hence the
    // layout just before the picture is taken.
    const QPixmap snapshot = grab();
    auto window = std::make_unique<QLabel>();
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setScaledContents(true);
    window->setPixmap(snapshot);
    window->setGeometry(rect.toRect());
    return window;
}
