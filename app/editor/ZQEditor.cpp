/*
 * Turns key presses, clicks and text edits into the behaviour of a rich page editor or of a small
 * block editor inside one. A key press goes through shortcuts, Escape, menus and the render before
 * the base class gets it; key up then styles markup and opens the macro menu. Key down also sets a
 * flag that textStorageDidProcessEditing reads before it retitles the page. textDidChange
 * recolours code in the range the edit tracker gathered. The delegate and the tracker belong to
 * one storage, so textStorageReplaced has to run whenever the storage is swapped.
 */
#include "app/editor/ZQEditor.h"

#include "app/editor/ZQEditorPopMenu.h"
#include "app/editor/ZQEditorSettings.h"
#include "app/editor/ZQEditorUtil.h"
#include "kit/model/ZQFilterRoles.h"
#include "kit/model/ZQHelpTip.h"

#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/render/ZQEditTracker.h"
#include "kit/render/ZQRender.h"
#include "app/editor/ZQEditorTypeSetting.h"
#include "app/editor/ZQLayoutManager.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/text/Color.h"
#include "platform/text/Font.h"
#include "kit/foundation/Exs.h"
#include "platform/text/KeyEvent.h"

#include <QMouseEvent>

namespace {

constexpr qint64 MacroMenuTip = 3;

// Two missing colours do not count as equal, so hasStyledAttributes treats a text colour it cannot
// read as styling.
bool sameColor(const plat::ColorPtr& a, const plat::ColorPtr& b)
{
    return a && b && a->isEqual(*b);
}

} // namespace

ZQEditor::ZQEditor(QWidget* parent, ZQEditorType type) : ZQAbstractEditor(parent)
{
    m_singleLineMode = false;
    setEditorType(storedValue(type));
    // A block editor lays out and sets type like the page editor.
    auto manager = std::make_shared<ZQLayoutManager>(ZQEditorType::Rich);
    manager->setTypesetter(std::make_shared<ZQEditorTypeSetting>(ZQEditorType::Rich));
    setLayoutManager(std::move(manager));
    // Called by hand for the first storage, since codeBlocksSentForColouring uses the tracker made
    // there without a null test.
    textStorageReplaced();

    const auto& theme = textTheme();
    const auto& shared = settings();
    if (type == ZQEditorType::Block) {
        setTextContainerInset(QSizeF(5, 8));
        if (theme)
            setBackgroundColor(themeColor(theme->editorBlockEditorBackgroundColor(), Qt::white));
    } else {
        createPopController();
        popoverStyleUpdatedRequired();
        if (shared && shared->scaleFactor() > 0)
            setScaleFactor(shared->scaleFactor(), 1.0);
        if (theme) {
            setBackgroundColor(themeColor(theme->editorEditorBackgroundColor(), Qt::white));
            if (sameColor(theme->editorEditorBackgroundColor(), theme->editorContainerBackgroundColor()))
                setTextContainerInset(QSizeF(32, 10));
        }
    }
    if (theme)
        setInsertionPointColor(themeColor(theme->editorCaretColor(), Qt::black));
    if (shared)
        setTypingAttributes(shared->defaultTypingAttribute(ZQEditorType::Rich));
    addTextDidChangeObserver([this](plat::TextView&) { textDidChange(); });
}

ZQEditor::~ZQEditor()
{
    // Another editor may have become the storage's delegate since, so it is cleared only while it
    // still points here. Left set, the pointer would outlive this editor.
    if (m_delegatedStorage && m_delegatedStorage->delegate() == this)
        m_delegatedStorage->setDelegate(nullptr);
}

// The paste render is the fallback and is dereferenced untested, so it must exist whenever no
// markup render is set.
ZQRender& ZQEditor::render() const
{
    return markupRender() ? *markupRender() : *pasteRender();
}

bool ZQEditor::keyDown(QKeyEvent* event, const plat::KeyPress& press)
{
    if (performKeyEquivalent(press))
        return true;
    if (press.keyCode == plat::KeyCode::Escape) {
        handleEsc();
        return true;
    }
    if (m_singleLineMode && press.keyCode == plat::KeyCode::Return) {
        closeAsBlockEditor();
        return true;
    }
    keyDownModifierCheck(press);
    // Set before the handlers, because their edits reach textStorageDidProcessEditing, which looks
    // at this flag.
    setEditorContentIsChanging(true);
    if (keyDownPopupMenu(press.keyCode) || keyDownReadonlyTag() || keyDownTextBlock())
        return true;
    // Only the low 16 bits of the key code and the high 16 bits of the modifier flags are passed
    // on: flags 0x00020004 arrive as 0x00020000.
    if (render().processKeyDown(press.keyCode & 0xFFFF, press.modifierFlags & 0xFFFF0000u, press.characters, *this))
        return true;
    return ZQAbstractEditor::keyDown(event, press);
}

void ZQEditor::keyUp(QKeyEvent* event, const plat::KeyPress& press)
{
    ZQAbstractEditor::keyUp(event, press);
    // Raw text (code, tags) is never styled.
    if (!isKeyUpInRawText(selectedRange())) {
        const auto& shared = settings();
        bool markup = false;
        for (const QChar c : press.characters)
            markup = markup || (shared && shared->markupCharSet().contains(c));
        if (markup)
            setEditorContentIsChanging(render().renderOnFly(press.characters, *this));
        ZQPopoverController* pop = popController();
        if (editorTypeFromStored(editorType()) == ZQEditorType::Rich && press.characters == u"{" && pop
            && !pop->isShown()) {
            popMenuDataSource().beginPrepareData();
            popMenuDataSource().setMenuItems(popMenuDataSource().macrosMenuItems(), ZQMenuItem::MacroType);
            ZQEditorUtil::displayContextMenu(*this, selectedRange(), std::nullopt);
            ZQHelpTip::sharedTip()->fire(MacroMenuTip);
        }
    }
    render().processKeyUp(press.keyCode & 0xFFFF, press.modifierFlags & 0xFFFF0000u, *this);
}

void ZQEditor::handleEsc()
{
    if (escapeClosesBlockEditorAndMenu())
        return;
    const bool block = editorTypeFromStored(editorType()) == ZQEditorType::Block;
    ZQEditorPopMenu& menu = popMenuDataSource();
    menu.beginPrepareData();
    const plat::Range selection = selectedRange();
    // The name leaves out the brace. For "a{co" with the caret at 4 it is "co", and if the menu
    // has a match the anchor moves to 4 - 2 = 2, just after the brace.
    const std::optional<QString> name = ZQEditorUtil::findTypingMacroName(string(), selection);
    qsizetype anchor = selection.location;
    if (name && !block) {
        menu.setMenuItems(menu.macrosMenuItems(), ZQMenuItem::MacroType);
        if (menu.filter(*name, ZQMenuItem::MacroType) > 0)
            anchor -= name->size();
    }
    retrieveRunningActions(anchor);
    if (block)
        closeAsBlockEditor();
    else
        ZQEditorUtil::displayContextMenu(*this, plat::Range(anchor, selection.length), name);
}

// Does nothing in a page editor or without a parent. The parent does the closing and is told the
// name and range of the macro this editor was opened for.
void ZQEditor::closeAsBlockEditor()
{
    if (m_blockEditorParent && editorTypeFromStored(editorType()) == ZQEditorType::Block)
        m_blockEditorParent->closeEditorBlockForMacro(m_blockEditorMacroName, m_blockEditorMacroRange);
}

bool ZQEditor::retrieveRunningActions(qsizetype location)
{
    const auto& storage = textStorage();
    const qsizetype length = storage->length();
    bool styled = false;
    if (length > 0) {
        // The caret may stand one past the last character: in a text of length 5, location 5 reads
        // index 4. An empty text has no index, so only the typing attributes are looked at.
        const qsizetype at = std::clamp<qsizetype>(location, 0, length - 1);
        styled = hasStyledAttributes(storage->attributesAtIndex(at, nullptr));
    }
    if (!styled)
        styled = hasStyledAttributes(typingAttributes());
    if (styled)
        popMenuDataSource().setMenuItem(ZQMenuItem::initWithResumingTyping(), ZQMenuItem::ResumingTypingType);
    return styled;
}

void ZQEditor::selectContextMenuItem(const ZQMenuItemPtr& item)
{
    if (ZQPopoverController* pop = popController())
        pop->closeMenu();
    if (!item)
        return;
    const std::optional<QString> name = ZQEditorUtil::findTypingMacroName(string(), selectedRange());
    switch (item->menuType()) {
    case ZQMenuItem::MacroType: {
        // Without a "{" before the caret there is nothing to replace.
        if (!name || !item->macro())
            return;
        // Adds 1 for the brace. For "a{co" with the caret at 4, the length is 3 and the range from
        // 1 covers "{co".
        const qsizetype length = name->size() + 1;
        render().renderMacroOnFly(item->macro()->attributeName(), *this,
                                  plat::Range(selectedRange().location - length, length));
        return;
    }
    case ZQMenuItem::ResumingTypingType:
        if (const auto& shared = settings())
            setTypingAttributes(shared->defaultTypingAttribute(ZQEditorType::Rich));
        return;
    default:
        return;
    }
}

// Bold, italic, strikethrough, underline, links and a text colour other than the theme's count as
// styling. The value of an underline or strikethrough is not read, so its presence is enough;
// without a theme, any text colour counts.
bool ZQEditor::hasStyledAttributes(const plat::Attributes& attributes) const
{
    const auto& theme = textTheme();
    for (const auto& [name, value] : attributes) {
        if (name == plat::FontAttribute) {
            const plat::FontPtr font = value.toObject<plat::Font>();
            if (font && (Exs::isBold(*font) || Exs::isItalic(*font)))
                return true;
        } else if (name == plat::StrikethroughAttribute || name == plat::UnderlineAttribute
                   || name == plat::LinkAttribute) {
            return true;
        } else if (name == plat::ForegroundColorAttribute) {
            const plat::ColorPtr color = value.toObject<plat::Color>();
            if (!theme || !sameColor(color, theme->richTextColor()))
                return true;
        }
    }
    return false;
}

void ZQEditor::textStorageDidProcessEditing(plat::TextStorage&, unsigned editedMask, plat::Range editedRange,
                                            qsizetype)
{
    if (!(editedMask & plat::EditedCharacters) || isMarkdownEditorVisible())
        return;
    // Only a change the user made retitles the page, once.
    if (editorTypeFromStored(editorType()) == ZQEditorType::Rich && editorContentIsChanging() && !isEditorWindow()) {
        // Cleared before the title is updated, so an edit made during updatePageTitle would not
        // start a second update.
        setEditorContentIsChanging(false);
        updatePageTitle(editedRange);
    }
}

void ZQEditor::textDidChange()
{
    // The parent is told before the return for the markup editor, so the page hears of the change
    // either way.
    if (m_blockEditorParent && editorTypeFromStored(editorType()) == ZQEditorType::Block)
        m_blockEditorParent->blockEditorDidEdit();
    if (isMarkdownEditorVisible())
        return;
    render().fixRichAttributes(*this);
    // Only the blocks the edits touched can have lost their colours.
    const plat::Range edited = m_codeEdits ? m_codeEdits->editedRange() : plat::Range(0, textStorage()->length());
    if (!edited.isNotFound())
        render().highlighCodeBlock(textStorage(), ZQEditorType::Rich, {}, edited);
    // Reset last, so anything the highlighting itself recorded is dropped too and the next change
    // starts from nothing.
    if (m_codeEdits)
        m_codeEdits->setEditedRange(plat::Range::notFound());
}

void ZQEditor::mousePressEvent(QMouseEvent* event)
{
    // The base class goes first so that selectedRange() below is the one the click made.
    ZQAbstractEditor::mousePressEvent(event);
    if (ZQPopoverController* pop = popController(); pop && pop->isShown())
        pop->closeMenu();
    if (openBlockEditorMacro() && editorPopover().popoverIsVisible())
        closeEditorBlockForMacro(*openBlockEditorMacro(), openBlockEditorRange());
    // A click inside a read-only run takes the whole run; a caret before it stays.
    const plat::Range selection = selectedRange();
    const auto& storage = textStorage();
    if (selection.length != 0 || selection.location >= storage->length())
        return;
    plat::Range run;
    if (storage->attributeAtIndexLongestEffectiveRange(ZQAttr::Readonly, selection.location, &run,
                                                       plat::Range(0, storage->length()))
            .isNull())
        return;
    if (selection.location > run.location) {
        setSelectedRange(run);
        selectionDidChangeOutside();
    }
}

// The storage tells its delegate, this editor, when an edit was processed.
void ZQEditor::textStorageReplaced()
{
    // m_delegatedStorage still holds the old storage here, so it can be let go before the new one
    // is taken. The new tracker carries over no edits from the old storage.
    if (m_delegatedStorage && m_delegatedStorage->delegate() == this)
        m_delegatedStorage->setDelegate(nullptr);
    m_delegatedStorage = textStorage();
    m_delegatedStorage->setDelegate(this);
    m_codeEdits = std::make_unique<ZQEditTracker>(m_delegatedStorage);
}

void ZQEditor::codeBlocksSentForColouring()
{
    // With no range left, textDidChange skips highlighting until the tracker records another edit.
    m_codeEdits->setEditedRange(plat::Range::notFound());
}
