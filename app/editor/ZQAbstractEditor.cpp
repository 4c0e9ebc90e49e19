/*
 * Implements the shared behaviour of the text editors: wiring to settings and render engine,
 * action dispatch, zoom, caret drawing, scrolling, word counts and the tracking of an open block
 * editor. Keys and menu tags end either in a zoom, undo or Escape handled here, or in the render
 * engine; the window's own render is used when one is set, else the paste render. Scrolling and
 * resizing meet in one bounds check that moves the popover. The open block editor is a macro name
 * and a range that change together, and taking focus closes it. Whatever the constructor registers
 * with longer-lived objects, the destructor must withdraw.
 */
#include "app/editor/ZQAbstractEditor.h"

#include "app/editor/ZQBlockEditorContainer.h"
#include "app/editor/ZQEditorPopMenu.h"
#include "app/editor/ZQEditorSettings.h"
#include "app/editor/ZQEditorWindowLink.h"
#include "app/editor/ZQWordCounterOperation.h"
#include "app/shell/ZQPageLink.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/render/ZQMarkupHelper.h"
#include "kit/render/ZQOnFlyManager.h"
#include "kit/render/ZQRender.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/text/Color.h"
#include "platform/text/KeyEvent.h"
#include "platform/ui/LayoutManager.h"
#include "platform/ui/Painter.h"

#include <QAction>
#include <QKeyEvent>
#include <QScrollBar>
#include <QUrl>
#include <cmath>
#include <typeinfo>

namespace {

// The three spelling keys are read once, in the constructor, and written by toggleSpellingOption.
// A change made to the defaults elsewhere does not reach an editor that already exists.
const QString SpellingDefaultsKey = QStringLiteral("CheckSpellingWhileTyping");
const QString GrammarDefaultsKey = QStringLiteral("CheckGrammarWithSpelling");
const QString CorrectionDefaultsKey = QStringLiteral("CorrectSpellingAutomatically");
const QString ScaleFactorDefaultsKey = QStringLiteral("scaleFactor");

constexpr qreal CaretWidth = 2.5;
// Both limits are inclusive: setScaleFactor refuses only what lies beyond them, and refuses it
// outright rather than clamping.
constexpr qreal MaximumScaleFactor = 4.6;
constexpr qreal MinimumScaleFactor = 0.6;

// The characters the key's platform event would carry: the function-key
// characters for arrows and forward delete, DEL for backspace.
QString platformCharacters(const plat::KeyPress& press)
{
    // Only the listed keys are translated. Everything else keeps the characters of the press,
    // which may be none or several, so callers must check the length.
    switch (press.keyCode) {
    case plat::KeyCode::Up: return QString(QChar(0xF700));
    case plat::KeyCode::Down: return QString(QChar(0xF701));
    case plat::KeyCode::Left: return QString(QChar(0xF702));
    case plat::KeyCode::Right: return QString(QChar(0xF703));
    case plat::KeyCode::ForwardDelete: return QString(QChar(0xF728));
    case plat::KeyCode::Delete: return QString(QChar(0x7F));
    default: return press.characters;
    }
}

namespace ActionTag {
// Emphasis, Strong and Underline have no case of their own in menuShortcutForAction; they reach
// the render engine through its default branch, like every tag not listed here.
constexpr quint64 Emphasis = 1;
constexpr quint64 Strong = 2;
constexpr quint64 ZoomIn = 3;
constexpr quint64 ZoomOut = 4;
constexpr quint64 ActualSize = 5;
constexpr quint64 Underline = 10;
constexpr quint64 Undo = 60;
constexpr quint64 UndoAgain = 61;
constexpr quint64 CloseBlockEditor = 62;
constexpr quint64 Escape = 63;
} // namespace ActionTag

// Key codes of the ANSI layout.
namespace AnsiKey {
// Compared with the key code of a press, not with the character it types, so a shortcut stays on
// the same physical key when the layout changes.
constexpr quint16 Z = 6;
constexpr quint16 B = 11;
constexpr quint16 Equal = 24;
constexpr quint16 Minus = 27;
constexpr quint16 Zero = 29;
constexpr quint16 U = 32;
constexpr quint16 I = 34;
} // namespace AnsiKey

constexpr qreal ZoomStep = 0.2;

bool isArrowKey(quint16 keyCode)
{
    return keyCode == plat::KeyCode::Up || keyCode == plat::KeyCode::Down || keyCode == plat::KeyCode::Left
           || keyCode == plat::KeyCode::Right;
}

} // namespace

// Sets up the shared services first, then the popover, then the observers and handlers. The
// settings must be in place before the markup type is read and observed.
ZQAbstractEditor::ZQAbstractEditor(QWidget* parent)
    : plat::TextViewWidget(*this, parent), m_editorPopover(std::make_unique<INPopoverController>()),
      m_popMenuDataSource(std::make_unique<ZQEditorPopMenu>()),
      m_wordCountOperationQueue(std::make_shared<plat::OperationQueue>())
{
    setTextTheme(ZSTextTheme::sharedTheme());
    m_markupHelper = std::make_shared<ZQMarkupHelper>();
    m_highlighter = &ZQHighlighter::sharedHighlighter();
    setSettings(editorSharedSettings());
    m_onflyMgr = ZQOnFlyManager::sharedOnFlyManager();
    // Empty, so that the first real viewport bounds differ from it and count as a change.
    containerBounds = QRectF();

    INPopoverController& popover = *m_editorPopover;
    popover.setClosesWhenPopoverResignsKey(false);
    popover.setCornerRadius(5.0);
    popover.setBorderWidth(0);
    popover.setBorderColor(QColor());
    popover.setTopHighlightColor(QColor());
    popover.setShadowHighlightColor(QColor());
    popover.setDelegate(this);
    popover.setArrowSize(QSizeF(0, 0));
    // It hosts block editors, which must receive the keys typed into them.
    popover.setTakesKeyboardFocus(true);

    m_openBlockEditorRange = plat::Range::notFound();
    m_openBlockEditorMacro.reset();
    setPasteRender(std::make_shared<ZQRender>());
    m_editorContentIsChanging = false;
    setTextContainerInset(QSizeF(32, 30));

    const auto defaults = plat::UserDefaults::standardUserDefaults();
    m_continuousSpellChecking = defaults->boolForKey(SpellingDefaultsKey);
    m_grammarChecking = defaults->boolForKey(GrammarDefaultsKey);
    m_automaticSpellingCorrection = defaults->boolForKey(CorrectionDefaultsKey);

    if (const auto& shared = settings()) {
        m_markupType = shared->markupType();
        // Remembers which settings object holds the observer, without keeping it alive, so that
        // the destructor removes the token from the right one.
        m_markupTypeSettings = shared;
        m_markupTypeObserver = shared->addObserver(QStringLiteral("markupType"), [this](const QString&) {
            markupTypeChanged();
        });
    }
    // Both handlers capture this editor by bare pointer, which is why the destructor replaces them
    // with empty ones.
    setPageTitleHandler([this](plat::Range range) { handlePageTitle(range); });
    setEditorBlockHandler([this](const QString& macro, const QString& key, plat::Range range,
                                 const plat::ObjectPtr& storage) { openEditorBlockForMacro(macro, key, range, storage); });

    connect(this, &plat::TextViewWidget::selectionChanged, this, [this] { textViewDidChangeSelection(); });
    // Scroll position is part of the bounds, so both scroll bars report to the function that
    // resizeEvent also calls.
    auto boundsChanged = [this] { synchronizedViewContentBoundsDidChange(); };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, boundsChanged);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, boundsChanged);
}

// Cuts each path by which another object could call back into this one while its members are being
// destroyed: scroll bars, settings observer, handlers, popover delegate and pending word counts.
// Anything new registered in the constructor with a longer-lived object needs its counterpart
// here.
ZQAbstractEditor::~ZQAbstractEditor()
{
    // The scroll bars outlive this part of the object.
    verticalScrollBar()->disconnect(this);
    horizontalScrollBar()->disconnect(this);
    if (const auto observed = m_markupTypeSettings.lock())
        observed->removeObserver(m_markupTypeObserver);
    setPageTitleHandler({});
    setEditorBlockHandler({});
    // Cleared before the content view is taken out, so that nothing the popover does from here on
    // is reported to a half-destroyed editor.
    m_editorPopover->setDelegate(nullptr);
    // The block editors are the container's, not the popover's.
    m_editorPopover->setContentViewController(nullptr);
    cleanWordCounts();
}

void ZQAbstractEditor::setOpenBlockEditor(const std::optional<QString>& macro, plat::Range range)
{
    // Both set, or neither.
    m_openBlockEditorMacro = macro;
    // Without a macro the passed range is ignored, so a stale range can never be paired with a
    // closed editor.
    m_openBlockEditorRange = macro ? range : plat::Range::notFound();
}

// An editor with no window link answers false, so callers that need the link must test it
// separately, as handlePageTitle does.
bool ZQAbstractEditor::isEditorWindow() const
{
    return m_windowLink && m_windowLink->isEditorWindow();
}

void ZQAbstractEditor::gainFocus()
{
    QWidget* top = window();
    // Raising an active window again would bury the pop-up just shown over it.
    if (!top->isActiveWindow()) {
        top->show();
        top->raise();
        top->activateWindow();
    }
    setFocus(Qt::OtherFocusReason);
}

void ZQAbstractEditor::handlePageTitle(plat::Range range)
{
    // A stand-alone window shows an external file, which has no page title.
    if (isEditorWindow() || !m_windowLink)
        return;
    // Works on its own attributed copy of the storage. When the helper finds no title for the
    // range, the window keeps the one it has.
    const plat::AttributedString text(*textStorage());
    auto title = m_markupHelper->getOutlineTitle(text, editorTypeFromStored(editorType()), range);
    if (title)
        m_windowLink->updateCurrentPageTitle(*title);
}

void ZQAbstractEditor::popoverStyleUpdatedRequired()
{
    const auto& theme = textTheme();
    if (!theme)
        return;
    // Only the markup editor takes the markdown colour; the rich and block editors share the other
    // one. The container below follows the same split, so a block editor is styled as rich.
    const plat::ColorPtr color = editorTypeFromStored(editorType()) == ZQEditorType::Markup
                                     ? theme->mdBlockEditorBackgroundColor()
                                     : theme->editorBlockEditorBackgroundColor();
    m_editorPopover->setColor(color ? color->toQColor() : QColor());
    if (m_popController)
        m_popController->resetPopoverStyle();
    if (m_blockEditorContainer)
        m_blockEditorContainer->resetStyleForMarkdown(editorTypeFromStored(editorType()) == ZQEditorType::Markup
                                                          ? ZQEditorType::Markup
                                                          : ZQEditorType::Rich);
}

// Scales the view by the ratio of the two factors, but stores the new factor itself. With the view
// at 2.0, going from 1.0 to 1.2 sets the view to 2.4 and saves 1.2. An old factor of 0 cannot give
// a ratio, so the new factor is then applied directly. A refused or unchanged factor touches
// neither the view, the settings nor the defaults.
void ZQAbstractEditor::setScaleFactor(qreal newFactor, qreal oldFactor)
{
    if (newFactor > MaximumScaleFactor || newFactor < MinimumScaleFactor || newFactor == oldFactor)
        return;
    // Relative to the current zoom, as the old factor says.
    const qreal current = scaleFactor();
    setScaleFactor(oldFactor != 0 ? current * newFactor / oldFactor : newFactor);
    if (const auto& shared = settings())
        shared->setScaleFactor(newFactor);
    plat::UserDefaults::standardUserDefaults()->setFloat(float(newFactor), ScaleFactorDefaultsKey);
}

// Decided by the typing attributes at the caret alone; the range plays no part.
bool ZQAbstractEditor::isKeyUpInRawText(plat::Range) const
{
    return typingAttributes().contains(ZQAttr::Raw);
}

void ZQAbstractEditor::keyDownModifierCheck(const plat::KeyPress& event)
{
    // Cleared before anything else, so that a press that yields no single character does not leave
    // the previous key's flags standing. The Shift state is recorded for those presses too.
    up = down = left = right = del = backspace = false;
    shiftMask = (event.modifierFlags & plat::ModifierFlag::Shift) != 0;
    const QString characters = platformCharacters(event);
    if (characters.size() != 1)
        return;
    const char16_t c = characters.at(0).unicode();
    // Arrow keys carry the numeric-pad flag on the platform.
    if (isArrowKey(event.keyCode)) {
        up = c == 0xF700;
        down = c == 0xF701;
        left = c == 0xF702;
        right = c == 0xF703;
    }
    // These two go by the character alone, without a key code check: 0x7F means backspace and
    // 0xF728 forward delete.
    backspace = c == 0x7F;
    del = c == 0xF728;
}

void ZQAbstractEditor::keyUp(QKeyEvent* event, const plat::KeyPress& press)
{
    // Runs for every editor type, before the type decides whether the view's own key-up handling
    // follows; the rich editor goes without it.
    fixStylePopover();
    if (editorTypeFromStored(editorType()) != ZQEditorType::Rich)
        plat::TextViewWidget::keyUp(event, press);
}

// Zoom, closing, Escape and undo return from inside the switch. Only tags that break out of it go
// on to be formatted by the render engine on the current selection.
void ZQAbstractEditor::menuShortcutForAction(quint64 action)
{
    const ZQEditorType type = editorTypeFromStored(editorType());
    switch (action) {
    case ActionTag::ZoomIn:
    case ActionTag::ZoomOut:
    case ActionTag::ActualSize: {
        // A block editor keeps the size of its page.
        if (type == ZQEditorType::Block)
            return;
        const auto& shared = settings();
        // Steps start from the shared factor, not from the view's own zoom; a missing or
        // non-positive one counts as 1.0. At 1.0, zooming in asks for 1.2. At 0.6, zooming out
        // asks for 0.4, which setScaleFactor refuses.
        const qreal current = shared && shared->scaleFactor() > 0 ? shared->scaleFactor() : 1.0;
        const qreal next = action == ActionTag::ZoomIn    ? current + ZoomStep
                           : action == ActionTag::ZoomOut ? current - ZoomStep
                                                          : 1.0;
        setScaleFactor(next, current);
        return;
    }
    case ActionTag::CloseBlockEditor:
        // The tag does nothing when no macro is recorded or its popover is hidden.
        if (m_openBlockEditorMacro && m_editorPopover->popoverIsVisible())
            closeEditorBlockForMacro(*m_openBlockEditorMacro, m_openBlockEditorRange);
        return;
    case ActionTag::Escape:
        handleEsc();
        return;
    case ActionTag::Undo:
    case ActionTag::UndoAgain:
        // Both tags undo; neither redoes.
        if (const auto& undo = undoManager())
            undo->undo();
        return;
    default:
        break;
    }
    const auto& render = m_markupRender ? m_markupRender : pasteRender();
    // Stays raised through both the formatting and the fixStylePopover call after it. The guard
    // lowers it when the function is left, even by an exception; otherwise later selection changes
    // would still see it set.
    remainStylePopoverPosition = true;
    struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
    } clear{remainStylePopoverPosition};
    render->renderShortcutAction(action, *this, selectedRange());
    fixStylePopover();
}

bool ZQAbstractEditor::performKeyEquivalent(const plat::KeyPress& press)
{
    fixStylePopover();
    // Drops the low 16 bits and compares the rest exactly. An additional modifier therefore makes
    // the combination unknown, and the key goes to the menus.
    const quint64 modifiers = press.modifierFlags & 0xFFFF0000u;
    if (modifiers == (plat::ModifierFlag::Shift | plat::ModifierFlag::Command)) {
        // Redo is the menus'; the change it makes counts as the user's.
        if (press.keyCode == AnsiKey::Z)
            m_editorContentIsChanging = true;
        return false;
    }
    if (modifiers != plat::ModifierFlag::Command)
        return false;
    // Keys reach this only through the editor's own key path, so it holds the focus.
    switch (press.keyCode) {
    // Undo itself is left to the menus. The flag is raised beforehand so that the text change they
    // cause is taken as the user's.
    case AnsiKey::Z:
        m_editorContentIsChanging = true;
        return false;
    case AnsiKey::Equal: menuShortcutForAction(ActionTag::ZoomIn); return true;
    case AnsiKey::Minus: menuShortcutForAction(ActionTag::ZoomOut); return true;
    case AnsiKey::Zero: menuShortcutForAction(ActionTag::ActualSize); return true;
    default: break;
    }
    // Formatting keys need selected text. With a bare caret the answer is false and the menus may
    // still use the key.
    const plat::Range selection = selectedRange();
    if (selection.length == 0)
        return false;
    quint64 action = 0;
    switch (press.keyCode) {
    case AnsiKey::B: action = ActionTag::Strong; break;
    case AnsiKey::I: action = ActionTag::Emphasis; break;
    case AnsiKey::U: action = ActionTag::Underline; break;
    default: return false;
    }
    const auto& render = m_markupRender ? m_markupRender : pasteRender();
    render->renderShortcutAction(action, *this, selection);
    return true;
}

void ZQAbstractEditor::scrollCharacterRangeToVisible(plat::Range range)
{
    // A location equal to the text length is accepted, since a caret may stand after the last
    // character.
    const auto& manager = layoutManager();
    if (!manager || range.location < 0 || range.location > textStorage()->length())
        return;
    // Only the line holding the first glyph is revealed, however long the range is. Layout is
    // requested there before its rectangle is read, and the container origin turns that rectangle
    // into view coordinates.
    const plat::Range glyphs = manager->glyphRangeForCharacterRange(range);
    manager->ensureLayoutForGlyphRange(plat::Range(glyphs.location, 0));
    const QRectF used = manager->lineFragmentUsedRectForGlyphAtIndex(glyphs.location);
    scrollRectToVisible(used.translated(textContainerOrigin()));
}

void ZQAbstractEditor::scrollRectToVisible(const QRectF& rect)
{
    const qreal scale = scaleFactor();
    // Scroll bar values are in zoomed units, so the rectangle is scaled before the comparison.
    const QRectF target(rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale);
    // Leaves the bar alone when the span already fits. With value 100 and page 400, a span from
    // 520 to 540 moves the bar to 140, which puts its end at the lower edge. A span from 520 to
    // 1000 is longer than the page, so the smaller value, 520, wins and its start is shown.
    auto reveal = [](QScrollBar* bar, qreal from, qreal to, int page) {
        const int value = bar->value();
        if (from < value)
            bar->setValue(int(std::floor(from)));
        else if (to > value + page)
            bar->setValue(int(std::ceil(std::min(from, to - page))));
    };
    reveal(verticalScrollBar(), target.top(), target.bottom(), viewport()->height());
    reveal(horizontalScrollBar(), target.left(), target.right(), viewport()->width());
}

void ZQAbstractEditor::toggleSpellingOption(const QObject* sender, const QString& defaultsKey, bool& option)
{
    // Only a plain menu action persists the state it is about to produce.
    if (sender && typeid(*sender) == typeid(QAction)) {
        const auto* action = static_cast<const QAction*>(sender);
        plat::UserDefaults::standardUserDefaults()->setBool(!action->isChecked(), defaultsKey);
    }
    // Flips the editor's own option whoever the sender is; a null sender simply skips the saving.
    option = !option;
    update();
}

void ZQAbstractEditor::toggleContinuousSpellChecking(const QObject* sender)
{
    toggleSpellingOption(sender, SpellingDefaultsKey, m_continuousSpellChecking);
}

void ZQAbstractEditor::toggleGrammarChecking(const QObject* sender)
{
    toggleSpellingOption(sender, GrammarDefaultsKey, m_grammarChecking);
}

void ZQAbstractEditor::toggleAutomaticSpellingCorrection(const QObject* sender)
{
    toggleSpellingOption(sender, CorrectionDefaultsKey, m_automaticSpellingCorrection);
}

// Re-expresses the shown markup in the new dialect by converting it to rich text with the old type
// and back with the new one.
void ZQAbstractEditor::markupTypeChanged()
{
    const auto& shared = settings();
    if (!shared)
        return;
    const ZQMarkupType oldType = m_markupType;
    const ZQMarkupType newType = shared->markupType();
    // Recorded before the early return below, so that an editor that converts nothing now still
    // knows the right source dialect at the next change.
    m_markupType = newType;
    // The rich editor's text does not depend on the dialect.
    if (!m_isMarkdownEditorVisible || editorTypeFromStored(editorType()) != ZQEditorType::Markup
        || oldType == newType)
        return;
    // The whole text is about to be replaced, and the recorded undo steps describe the text in the
    // old dialect.
    if (const auto& undo = undoManager())
        undo->removeAllActions();
    ZQRender& render = m_markupRender ? *m_markupRender : *pasteRender();
    plat::MutableAttributedString rich =
        render.renderMarkupToRich(plat::AttributedString(*textStorage()), false, oldType);
    // The page's markup comes styled: it is not styled again.
    textStorage()->setAttributedString(render.renderRichToMarkdown(&rich, false, newType));
}

// Picks the caret height by position. Before the end of the text it is the proposed height less 1.
// In an empty text it is the configured height less 1, as there is no line to measure. At the end
// it is the larger of configured and line height, less 1: with 20 configured and a line of 26, the
// caret is 25 high.
QRectF ZQAbstractEditor::caretRectForProposedRect(const QRectF& proposed) const
{
    QRectF rect(proposed.topLeft(), QSizeF(CaretWidth, proposed.height() - 1));
    const qsizetype length = textStorage()->length();
    const qsizetype caret = selectedRange().location;
    if (length > 0 && caret < length)
        return rect;
    const auto& shared = settings();
    qreal h = 0;
    if (shared)
        h = editorTypeFromStored(editorType()) == ZQEditorType::Rich ? shared->caretRichHeight()
                                                                      : shared->caretMarkdownHeight();
    if (length == 0) {
        rect.setHeight(h - 1);
        return rect;
    }
    qreal lineHeight = 0;
    if (const auto& manager = layoutManager()) {
        // An empty range at the caret is enough here, because only the height of the resulting
        // rectangle is used.
        const plat::Range glyphs = manager->glyphRangeForCharacterRange(plat::Range(caret, 0));
        lineHeight = manager->boundingRectForGlyphRange(glyphs).height();
    }
    rect.setHeight(std::max(h, lineHeight) - 1);
    return rect;
}

QRectF ZQAbstractEditor::insertionPointRect()
{
    return caretRectForProposedRect(plat::TextViewWidget::insertionPointRect());
}

void ZQAbstractEditor::drawInsertionPointInRect(const QRectF& rect, const QColor& color, bool turnedOn,
                                                 plat::Painter& painter)
{
    // The rectangle is already the editor's own caret (insertionPointRect);
    // the wide caret covers the view's thin one.
    if (turnedOn)
        painter.drawCaret(rect, color);
}

bool ZQAbstractEditor::clickedOnLink(const QVariant& link, qsizetype)
{
    // Filled only from a link stored as a URL. A click that leads to no page, or comes while no
    // window is linked, is consumed without effect.
    QString target;
    if (link.typeId() == QMetaType::QUrl)
        target = link.toUrl().toString();
    if (const auto page = ZQPageLink::pageForAddress(target); page && m_windowLink)
        m_windowLink->openPage(page->pageUuid, page->spaceFolder);
    // The view never opens a link itself.
    return true;
}

void ZQAbstractEditor::focusInEvent(QFocusEvent* event)
{
    // Taking the keyboard back closes an open block editor, which writes it back.
    if (m_openBlockEditorMacro)
        closeEditorBlockForMacro(*m_openBlockEditorMacro, m_openBlockEditorRange);
    // Comes after the closing, so the block editor's changes are already in the text when the view
    // takes the focus.
    plat::TextViewWidget::focusInEvent(event);
}

void ZQAbstractEditor::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, so that the viewport already has its new size when the bounds are
    // compared.
    plat::TextViewWidget::resizeEvent(event);
    synchronizedViewContentBoundsDidChange();
}

void ZQAbstractEditor::synchronizedViewContentBoundsDidChange()
{
    // The scroll view's bounds: its scroll position and its size.
    const QRectF bounds(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()),
                        QSizeF(viewport()->size()));
    // Scroll bars and resizing can report the same bounds twice; the popover is moved only for a
    // real change. During relocatePopover, containerBounds still holds the previous bounds.
    if (bounds != containerBounds)
        relocatePopover();
    containerBounds = bounds;
}

void ZQAbstractEditor::countWords()
{
    if (const auto& options = settings(); options && options->hideEditorModeHint())
        return;
    // The number travels with the operation and comes back in countFinished, so the observer can
    // tell which request a result answers. Without an observer the count runs with request 0 and
    // reports to nobody.
    const qint64 request = m_wordCountObserver ? m_wordCountObserver->countRequested() : 0;
    const auto operation = ZQWordCounterOperation::create(string(), request);
    if (m_wordCountObserver) {
        // The completion block runs once, on the counting thread, while the operation lives.
        ZQWordCounterOperation* counted = operation.get();
        // Captures the operation as a bare pointer, since a shared one would make the operation
        // own itself through its block and never be freed. The observer is held by shared pointer
        // and so survives the editor if the count finishes late.
        operation->setCompletionBlock([observer = m_wordCountObserver, counted] {
            observer->countFinished(counted->request(), counted->isCancelled(), counted->wordCount(),
                                    counted->charCount());
        });
    }
    m_wordCountOperationQueue->addOperation(operation);
}

void ZQAbstractEditor::cleanWordCounts()
{
    // Cancelling does not recall a count that is already finishing, so the observer is told to
    // drop what is pending as well.
    m_wordCountOperationQueue->cancelAllOperations();
    if (m_wordCountObserver)
        m_wordCountObserver->discardPending();
}

void ZQAbstractEditor::followShownPage(ZQRender* styledBy)
{
    ZQRender& render = m_markupRender ? *m_markupRender : *pasteRender();
    render.followPage(textStorage(), editorTypeFromStored(editorType()), styledBy);
}

void ZQAbstractEditor::colourShownPage(ZQRender::CodeBlockCompletion completion)
{
    ZQRender& render = m_markupRender ? *m_markupRender : *pasteRender();
    // The completion goes to the render engine, while the hook below is called as soon as the
    // request returns. Subclasses must read the hook as "sent", not as "coloured".
    render.highlighCodeBlock(textStorage(), editorTypeFromStored(editorType()), std::move(completion));
    codeBlocksSentForColouring();
}

void ZQAbstractEditor::replaceTextStorage(std::shared_ptr<plat::TextStorage> storage)
{
    setTextStorage(std::move(storage));
    // An empty page has no text to take typing attributes from: without the
    // editor's own, typed text would carry no font and formatting would miss it.
    if (textStorage()->length() == 0 && settings())
        setTypingAttributes(settings()->defaultTypingAttribute(editorTypeFromStored(editorType())));
    // Both notifications come last, so that subclasses reacting in textStorageReplaced find the
    // new storage and its typing attributes in place.
    modelStorageChanged();
    textStorageReplaced();
}
