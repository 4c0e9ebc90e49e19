// Hosting the block editors (the footnote editor, the link and image panels)
// in the editor's popover, and driving the typing pop-up menu.

#include "app/editor/ZQAbstractEditor.h"

#include "app/editor/ZQBlockEditorContainer.h"
#include "app/editor/ZQEditor.h"
#include "app/editor/ZQEditorPopMenu.h"
#include "app/editor/ZQEditorUtil.h"
#include "app/editor/ZQEditorWindowLink.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQAttachedStorage.h"
#include "kit/model/ZQHelpTip.h"
#include "kit/model/ZQRenderUtil.h"
#include "kit/model/ZSSettings.h"
#include "kit/render/ZQRender.h"
#include "platform/text/KeyEvent.h"
#include "platform/ui/LayoutManager.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <cmath>

namespace {

constexpr qint64 BlockEditorTip = 1;
// Margin in editor points, taken off both sides of the visible width in popLocation, so an 800
// wide viewport at scale 1 leaves 736 for the popover, starting at x 32.
constexpr qreal PopoverColumnMargin = 32;
// popLocation puts the popover above the line only if at least this much of the viewport stays
// free over it.
constexpr qreal MinimumRoomAbove = 30;
// The platform's rectangle edges the popover sits on.
constexpr quint64 PopoverBelowEdge = 3;
constexpr quint64 PopoverAboveEdge = 1;

} // namespace

// Closing has to come before the swap. closeEditorBlockForMacro looks the controller up in the
// current container, so once that is replaced the open editor's edits could no longer be
// collected.
void ZQAbstractEditor::setBlockEditorContainer(std::shared_ptr<ZQBlockEditorContainer> container)
{
    if (m_openBlockEditorMacro)
        closeEditorBlockForMacro(*m_openBlockEditorMacro, m_openBlockEditorRange);
    m_blockEditorContainer = std::move(container);
}

void ZQAbstractEditor::createPopController()
{
    m_popController = std::make_unique<ZQPopoverController>();
    m_popController->popMenu()->setMenuDelegate(this);
}

// Fills the controller for the macro with the attached storage, records the macro and its range as
// open, then places the popover. The range is kept because closing writes the result back to it.
// An unknown macro or a missing container leaves whatever is open untouched.
void ZQAbstractEditor::openEditorBlockForMacro(const QString& macro, const QString&, plat::Range onRange,
                                               const plat::ObjectPtr& storage)
{
    ZQBlockEditorViewController* controller =
        m_blockEditorContainer ? m_blockEditorContainer->viewControllerFor(macro) : nullptr;
    if (!controller)
        return;
    // May be null. Only a controller with a block editor is turned away for that below; the link
    // and image panels receive the null as it is.
    const auto attached = std::dynamic_pointer_cast<ZQAttachedStorage>(storage);
    const ZQAttachedTextObjectPtr text = attached ? attached->attachedText() : nullptr;
    // A footnote editor without the footnote's text would edit whatever it showed last.
    if (controller->blockeditor() && !text)
        return;
    // Replacing an open block editor without writing it back would lose its edits.
    if (m_openBlockEditorMacro)
        closeEditorBlockForMacro(*m_openBlockEditorMacro, m_openBlockEditorRange);
    // A popover still fading out would refuse to show the new content.
    m_editorPopover->forceClosePopover(false);

    m_editorPopover->setContentViewController(controller);
    // Recorded before relocatePopover runs, since that returns at once while no macro is open.
    setOpenBlockEditor(macro, onRange);
    if (ZQEditor* block = controller->blockeditor()) {
        block->setBlockEditorMacroRange(onRange);
        block->setBlockEditorMacroName(macro);
        block->setBlockEditorParent(this);
        // The body is edited in place, with its own undo history.
        block->setUndoManager(text->undoMgr());
        block->replaceTextStorage(text->textStorage());
        block->setBlockEditorAttachedStorage(attached);
        const qsizetype length = text->textStorage()->length();
        // The selection string is the one closeEditorBlockForMacro stored on the attached text, so
        // reopening a footnote brings its selection back.
        if (!text->selection().isEmpty()) {
            // A kept selection that no longer fits the body is cut to it.
            const plat::Range kept = plat::rangeFromString(text->selection());
            // Clamping the start first keeps the bounds of the next clamp in order. With a body of
            // 10 characters a kept range of 8 to 13 becomes 8 to 10; with a body of 5 it becomes
            // an empty range at 5.
            const qsizetype location = std::clamp<qsizetype>(kept.location, 0, length);
            const qsizetype end = std::clamp<qsizetype>(kept.end(), location, length);
            block->setSelectedRange(plat::Range(location, end - location));
        } else {
            // No selection was kept, so the caret starts at the top, and the default rich typing
            // attributes decide how the first typed text looks.
            block->setSelectedRange(plat::Range(0, 0));
            if (const auto& shared = settings())
                block->setTypingAttributes(shared->defaultTypingAttribute(ZQEditorType::Rich));
        }
        block->selectionDidChangeOutside();
    } else if (ZQLinkPanel* link = controller->linkPanel()) {
        link->setStorage(attached);
    } else if (ZQImagePanel* image = controller->imagePanel()) {
        image->setAttachedStorage(attached);
    }
    relocatePopover();
    ZQHelpTip::sharedTip()->fire(BlockEditorTip);
}

// The single way out for Escape, a dismissed popover, a replaced editor and a removed link. It
// does nothing when no macro is open, so a second call for the same closing is harmless.
void ZQAbstractEditor::closeEditorBlockForMacro(const QString& macro, plat::Range range)
{
    if (!m_openBlockEditorMacro)
        return;
    // Closed first, so that the popover's own close notice finds nothing to write back.
    setOpenBlockEditor(std::nullopt, plat::Range::notFound());
    if (m_editorPopover->popoverIsVisible())
        m_editorPopover->closePopover();
    ZQBlockEditorViewController* controller =
        m_blockEditorContainer ? m_blockEditorContainer->viewControllerFor(macro) : nullptr;
    if (!controller)
        return;
    const auto& storage = textStorage();
    // The text may have changed while the popover was open. A range ending exactly at the text's
    // length still fits; one reaching past it is not written to.
    const bool rangeFits = !range.isNotFound() && range.location >= 0 && range.end() <= storage->length();
    if (ZQEditor* block = controller->blockeditor()) {
        if (const auto& attached = block->blockEditorAttachedStorage())
            if (const auto& text = attached->attachedText())
                text->setSelection(plat::toString(block->selectedRange()));
        if (rangeFits) {
            // The footnote shows its body on hover.
            storage->beginEditing();
            storage->addAttribute(plat::ToolTipAttribute, plat::Value(QString(block->string())), range);
            storage->endEditing();
            // The caret goes behind the footnote, so typing continues after it rather than
            // replacing it.
            setSelectedRange(plat::Range(range.end(), 0));
            selectionDidChangeOutside();
        }
    } else if (controller->linkPanel()) {
        // Nothing is written into the page's text for a link here; the window link is only told
        // that the document changed.
        blockEditorDidEdit();
    } else if (ZQImagePanel* image = controller->imagePanel()) {
        // A panel closed as it opened leaves the page as it was.
        if (m_markupRender && rangeFits && image->edited()) {
            m_markupRender->updateImageContent(image->getAttachedStorage(), *this, range);
            // Written in by the panel rather than typed: the page hears of it here.
            blockEditorDidEdit();
        }
    }
    setFocus(Qt::OtherFocusReason);
}

// Applies to rich editors only. The panel is closed only if removeRichLink reports success;
// otherwise it stays open on the same range.
void ZQAbstractEditor::linkEditorBlockRemoveLink()
{
    if (editorTypeFromStored(editorType()) != ZQEditorType::Rich)
        return;
    const plat::Range range = m_openBlockEditorRange;
    if (range.isNotFound())
        return;
    if (ZQRenderUtil::removeRichLink(*this, range))
        closeEditorBlockForMacro(QStringLiteral("ZQFilterLink"), range);
}

void ZQAbstractEditor::blockEditorDidEdit()
{
    if (m_windowLink)
        m_windowLink->documentChanged();
}

// Focus is passed on only once the popover is visible, and only to content that is one of the
// block editor controllers; other content is left alone.
void ZQAbstractEditor::popoverDidShow(INPopoverController& popover)
{
    if (!popover.popoverIsVisible())
        return;
    if (auto* controller = qobject_cast<ZQBlockEditorViewController*>(popover.contentViewController()))
        controller->gainFocus();
}

void ZQAbstractEditor::popoverDidClose(INPopoverController&)
{
    // Dismissed from outside: written back as Escape would.
    if (m_openBlockEditorMacro)
        closeEditorBlockForMacro(*m_openBlockEditorMacro, m_openBlockEditorRange);
}

bool ZQAbstractEditor::escapeClosesBlockEditorAndMenu()
{
    if (m_openBlockEditorMacro)
        closeEditorBlockForMacro(*m_openBlockEditorMacro, m_openBlockEditorRange);
    if (m_popController && m_popController->isShown()) {
        m_popController->closeMenu();
        return true;
    }
    return false;
}

// Moves the open popover along with the text. Several layout changes before the event loop runs
// again share one queued relocation, because the flag blocks further ones until the first has run.
void ZQAbstractEditor::layoutDidChange()
{
    if (!m_openBlockEditorMacro || m_relocationQueued)
        return;
    // Placing reads the layout, which may be in the middle of a pass now.
    m_relocationQueued = true;
    // Having this as the context object means Qt drops the queued call if the editor is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before placing, so a layout change caused by the placing itself can queue
            // another round.
            m_relocationQueued = false;
            relocatePopover();
        },
        Qt::QueuedConnection);
}

// Works out where the popover belongs and either shows it or moves it. It gives up quietly if
// nothing is open, the popover has no content or the range no longer fits the text.
void ZQAbstractEditor::relocatePopover()
{
    if (!m_openBlockEditorMacro)
        return;
    QWidget* popupView = m_editorPopover->contentViewController();
    if (!popupView)
        return;
    plat::Range range = m_openBlockEditorRange;
    const qsizetype length = textStorage()->length();
    if (range.isNotFound() || range.location < 0 || range.end() > length)
        return;
    // A macro at the very end has no glyph of its own: the one before it anchors.
    if (range.length == 0 && range.location == length) {
        // Empty text has no character before the macro to anchor to. Otherwise, in a text of 10
        // characters, a macro at 10 is anchored at 9.
        if (range.location == 0)
            return;
        range = plat::Range(range.location - 1, 0);
    }
    QRectF relative;
    QRectF inside;
    // The edge is used only when the popover is first shown; one already visible just gets its new
    // rectangles.
    const quint64 edge = popLocation(range, popupView, relative, inside);
    // The popover takes viewport coordinates.
    const qreal scale = scaleFactor();
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Scaling comes before scrolling because the scroll bars count in scaled units. At scale 2
    // with a vertical scroll of 50, a point at y 100 lands at 150.
    auto toViewport = [&](const QRectF& rect) {
        return QRectF(rect.topLeft() * scale - scroll, rect.size() * scale);
    };
    if (m_editorPopover->popoverIsVisible())
        m_editorPopover->positioningViewFrameChanged(toViewport(relative), toViewport(inside));
    else
        m_editorPopover->showRelativeToRect(toViewport(relative), toViewport(inside), viewport(), edge);
}

// Chooses the popover's side and fills both rectangles in editor points, which the caller
// converts. It tries below the line, then above, then falls back to a thin strip near the visible
// top.
quint64 ZQAbstractEditor::popLocation(plat::Range range, QWidget* popupView, QRectF& relativeRect,
                                      QRectF& insideRect)
{
    const auto& manager = layoutManager();
    const plat::Range glyphs = manager->glyphRangeForCharacterRange(range);
    // The rectangles read next are only right for glyphs that have been laid out.
    manager->ensureLayoutForGlyphRange(glyphs);
    const QPointF origin = textContainerOrigin();
    const QRectF line = manager->lineFragmentUsedRectForGlyphAtIndex(glyphs.location).translated(origin);
    const QRectF bounds = manager->boundingRectForGlyphRange(glyphs).translated(origin);
    const QSizeF popup = popupView ? QSizeF(popupView->size()) : QSizeF();

    const auto& shared = settings();
    qreal toolbar = 33;
    if (shared && shared->floatToolbar())
        toolbar = shared->toolbarWithBackground() ? 66 : 42;
    const qreal scale = scaleFactor();
    const qreal scrollY = verticalScrollBar()->value();
    // Editor points to the scroll view's (the visible area's, top down).
    auto toScrollView = [&](qreal y) { return y * scale - scrollY; };
    // Lowest viewport position the popover's bottom may reach. A viewport 600 high with the 33
    // default gives 565.
    const qreal limit = std::trunc(viewport()->height() - toolbar - 2);

    insideRect = QRectF(PopoverColumnMargin, 0, viewport()->width() / scale - 2 * PopoverColumnMargin, 0);
    // At scale 1 without scrolling, a line at 100 of height 20 and a popover of 300 give 420,
    // which fits under a limit of 565. With the line at 400 the sum is 720, so the side above is
    // tried.
    const qreal below = toScrollView(std::trunc(line.y() + line.height() + popup.height()));
    if (below <= limit) {
        relativeRect = QRectF(bounds.x(), bounds.y(), 0, line.height());
        return PopoverBelowEdge;
    }
    // For the line at 400 and a popover of 300, 100 remains above, enough for the minimum of 30. A
    // popover of 450 would give minus 50 and fall through to the last case.
    const qreal above = toScrollView(bounds.y());
    if (above - popup.height() >= MinimumRoomAbove) {
        relativeRect = QRectF(bounds.x(), bounds.y(), 0, line.height());
        return PopoverAboveEdge;
    }
    // Neither side has room. The strip is kept from starting above the visible area, so a line
    // scrolled out at the top still anchors the popover on screen.
    const qreal visibleTop = scrollY / scale;
    relativeRect = QRectF(bounds.x(), std::max(bounds.y(), visibleTop), 0, 1.0);
    return PopoverBelowEdge;
}

// Gives the viewport rectangle of a character range. A range over several lines yields only its
// first rectangle, and an empty range, or one without rectangles, yields the insertion point's.
// Ranges past the end are cut: 8 with length 5 in 10 characters becomes 8 with length 2.
QRectF ZQAbstractEditor::firstRectForCharacterRange(plat::Range range)
{
    const auto& manager = layoutManager();
    const qsizetype length = textStorage()->length();
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, length);
    QRectF rect;
    if (range.length == 0) {
        rect = manager->insertionRectForCharacterIndex(location);
    } else {
        const QList<QRectF> rects =
            manager->rectArrayForCharacterRange(plat::Range(location, std::min(range.length, length - location)));
        rect = rects.isEmpty() ? manager->insertionRectForCharacterIndex(location) : rects.first();
    }
    const qreal scale = scaleFactor();
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    rect.translate(textContainerOrigin());
    return QRectF(rect.topLeft() * scale - scroll, rect.size() * scale);
}

// Leaves a mark for keyPressEvent that the key got as far as the text's own key handling.
bool ZQAbstractEditor::keyDown(QKeyEvent* event, const plat::KeyPress& press)
{
    m_keyPassedToText = true;
    return plat::TextViewWidget::keyDown(event, press);
}

// The menu is brought up to date after the base class has handled the key, so that the macro name
// is read from the text as the key left it.
void ZQAbstractEditor::keyPressEvent(QKeyEvent* event)
{
    m_keyPassedToText = false;
    plat::TextViewWidget::keyPressEvent(event);
    if (m_keyPassedToText)
        keyDownPopupMenuAfter();
}

bool ZQAbstractEditor::keyDownPopupMenu(quint16 keyCode)
{
    if (!m_popController || !m_popController->isShown())
        return false;
    if (up || down) {
        m_popController->scrollMenuItemDown(down);
        return true;
    }
    // Return counts as handled even when no item is selected, as long as the menu is shown.
    if (keyCode == plat::KeyCode::Return) {
        if (const ZQMenuItemPtr item = m_popController->getSelectedItem())
            selectContextMenuItem(item);
        return true;
    }
    return false;
}

// Narrows the shown menu to the macro name being typed before the caret. An empty name still
// counts as one; the menu closes only when findTypingMacroName finds none.
void ZQAbstractEditor::keyDownPopupMenuAfter()
{
    if (!m_popController || !m_popController->isShown())
        return;
    const std::optional<QString> name = ZQEditorUtil::findTypingMacroName(string(), selectedRange());
    if (!name) {
        m_popController->closeMenu();
        return;
    }
    // Filtering comes before displaying, so the menu is built from the narrowed list. The data
    // source must exist whenever the menu can be shown.
    m_popMenuDataSource->filter(*name, 0);
    ZQEditorUtil::displayContextMenu(*this, selectedRange(), name);
}
