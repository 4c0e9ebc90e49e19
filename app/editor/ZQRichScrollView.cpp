/*
 * Fits an editor's text into a centred column and keeps it clear of the bars around it. A viewport
 * resize arrives through the event filter and runs viewFrameChanged(), which works out the width,
 * calls tile() for the margins, sets the insets and posts a notification if the width changed.
 * Setting margins or insets can cause another resize, so both methods write only values that
 * differ.
 */
#include "app/editor/ZQRichScrollView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TextViewWidget.h"

#include <QEvent>
#include <algorithm>
#include <cmath>

double ZQCenteringClipView::constrainBoundsX(double proposedWidth, double documentWidth, double platformX)
{
    if (proposedWidth < documentWidth)
        return platformX;
    // The spare width is halved and rounded down: 901 over a column of 600 gives -150.5, then
    // -151, so 151 points lie left and 150 right.
    return std::floor((proposedWidth - documentWidth) * -0.5);
}

ZQRichScrollView::ZQRichScrollView(plat::TextViewWidget* editor, bool markup)
    : m_editor(editor), m_markup(markup), m_settings(ZSSettings::sharedSettings())
{
    // The viewport is resized after the editor has laid out its scroll bars.
    if (editor) {
        editor->viewport()->installEventFilter(this);
        // The room kept free around the text looks like the page, not the window.
        editor->setAutoFillBackground(true);
        tile();
    }
}

double ZQRichScrollView::columnWidth(double documentWidth, double lineWidth, double scrollWidth)
{
    // With a scroll width of 900 the room is 836, and a line width of 700 wins; at 700 a column of
    // 700 no longer fits with its margin and takes the room, 636.
    const double room = scrollWidth - Margin;
    if (documentWidth + Margin > scrollWidth)
        return room;
    // No line width yet (settings not measured): the whole room.
    return lineWidth > 0 ? std::min(lineWidth, room) : room;
}

void ZQRichScrollView::viewFrameChanged()
{
    // The QPointer is null once the editor is destroyed, so a late call ends here.
    if (!m_editor)
        return;
    const double lineWidth =
        !m_settings ? 0 : m_markup ? m_settings->editorMarkdownLineWidth() : m_settings->editorRichLineWidth();
    // An editor narrower than the margin would give a negative width, hence the floor at 0.
    const double width = std::max(0.0, columnWidth(m_documentWidth, lineWidth, m_editor->width()));
    tile();
    // The insets centre the column in what the scroll bar leaves of the editor.
    const double visible = m_editor->viewport()->width() / m_editor->scaleFactor();
    const QSizeF inset = m_editor->textContainerInset();
    const double left = -ZQCenteringClipView::constrainBoundsX(visible, width, 0);
    const double right = std::max(0.0, visible - width - left);
    if (left != inset.width() || right != m_editor->textContainerRightInset())
        m_editor->setTextContainerInset(QSizeF(left, inset.height()), right);
    if (width == m_documentWidth)
        return;
    // Stored before posting, so an observer that asks for the width or triggers another fit meets
    // the new value.
    m_documentWidth = width;
    plat::ValueMap info;
    info.emplace(QStringLiteral("width"), plat::Value(width));
    plat::NotificationCenter::defaultCenter().post(widthChangedNotification(), shared_from_this(), info);
}

void ZQRichScrollView::imagePanelToShow(bool show)
{
    m_imagePanelHeight = show ? 205 : 0;
    tile();
}

QRectF ZQRichScrollView::tileRect(const QRectF& frame, bool floatToolbar, bool toolbarWithBackground,
                                  quint64 imagePanelHeight)
{
    // 36 points stay free at the top; the toolbar and its margin at the bottom.
    const double bottomRoom = !floatToolbar ? 72 + 33 : toolbarWithBackground ? 36 + 66 : 36 + 42;
    // bottomRoom includes the 36 points at the top: a frame 800 high with a fixed toolbar and the
    // image panel leaves 800 - 105 - 205 = 490, from 36 to 526.
    return QRectF(frame.x(), frame.y() + 36, frame.width(),
                  frame.height() - bottomRoom - double(imagePanelHeight));
}

void ZQRichScrollView::tile()
{
    if (!m_editor)
        return;
    const QRectF frame(0, 0, m_editor->width(), m_editor->height());
    const QRectF content = tileRect(frame, m_settings && m_settings->floatToolbar(),
                                    m_settings && m_settings->toolbarWithBackground(), m_imagePanelHeight);
    const QMargins margins(0, int(content.top()), 0, int(frame.bottom() - content.bottom()));
    if (margins != m_editor->viewportMargins())
        m_editor->setViewportMargins(margins);
}

bool ZQRichScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_editor && watched == m_editor->viewport() && event->type() == QEvent::Resize)
        viewFrameChanged();
    // The event is only observed; the viewport still handles it itself.
    return QObject::eventFilter(watched, event);
}
