/*
 * Edits a page as visible markup source, colours it again after typing and offers macros for a
 * name typed after "{". A key press passes through shortcuts, Escape, the pop-up menu and the
 * render engine before the base class gets it. The edit then returns through the storage delegate,
 * which only sets a flag, and through the text-did-change observer, which does the colouring.
 * Delegate and edit tracker belong to one storage, so textStorageReplaced() has to run whenever
 * the storage is exchanged.
 */
#include "app/editor/ZQMDEditor.h"

#include "app/editor/ZQEditorPopMenu.h"
#include "app/editor/ZQEditorSettings.h"
#include "app/editor/ZQEditorUtil.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQFilterRoles.h"

#include "app/editor/ZQEditorTypeSetting.h"
#include "app/editor/ZQLayoutManager.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSTextTheme.h"
#include "kit/render/ZQEditTracker.h"
#include "kit/render/ZQRender.h"
#include "platform/text/Color.h"
#include "platform/text/KeyEvent.h"

ZQMDEditor::ZQMDEditor(QWidget* parent) : ZQAbstractEditor(parent)
{
    setEditorType(storedValue(ZQEditorType::Markup));
    popoverStyleUpdatedRequired();
    createPopController();
    auto manager = std::make_shared<ZQLayoutManager>(ZQEditorType::Markup);
    manager->setTypesetter(std::make_shared<ZQEditorTypeSetting>(ZQEditorType::Markup));
    setLayoutManager(std::move(manager));
    // Attaches the delegate and the tracker to the first storage; the base constructor cannot
    // reach this override, since virtual calls there stop at the base class.
    textStorageReplaced();

    const auto& shared = settings();
    const auto& theme = textTheme();
    if (shared)
        setTypingAttributes(shared->defaultTypingAttribute(ZQEditorType::Markup));
    if (theme) {
        setBackgroundColor(themeColor(theme->mdEditorBackgroundColor(), Qt::white));
        setInsertionPointColor(themeColor(theme->mdCaretColor(), Qt::black));
    }
    if (shared && shared->scaleFactor() > 0)
        setScaleFactor(shared->scaleFactor(), 1.0);
    // A page coloured like its container gets an inset of 32 across and 10 down; with either
    // colour missing the inset stays as it was.
    if (theme && theme->mdEditorBackgroundColor() && theme->mdContainerBackgroundColor()
        && theme->mdEditorBackgroundColor()->isEqual(*theme->mdContainerBackgroundColor()))
        setTextContainerInset(QSizeF(32, 10));
    addTextDidChangeObserver([this](plat::TextView&) { textDidChange(); });
}

ZQMDEditor::~ZQMDEditor()
{
    // The storage is shared and may outlive the editor, so it must not keep a pointer to it; a
    // delegate set by someone else since then is left alone.
    if (m_delegatedStorage && m_delegatedStorage->delegate() == this)
        m_delegatedStorage->setDelegate(nullptr);
}

ZQRender& ZQMDEditor::render() const
{
    // The paste render stands in while there is no markup render, so one of the two must exist.
    return markupRender() ? *markupRender() : *pasteRender();
}

bool ZQMDEditor::keyDown(QKeyEvent* event, const plat::KeyPress& press)
{
    if (performKeyEquivalent(press))
        return true;
    // Set before the branches that consume the key and cleared only when the base class gets it,
    // so keyUp() opens no macro menu for a consumed "{".
    m_stopKeyUp = true;
    if (press.keyCode == plat::KeyCode::Escape) {
        handleEsc();
        return true;
    }
    keyDownModifierCheck(press);
    // Must precede the text change: textStorageDidProcessEditing() ignores edits made without this
    // mark and clears it when it accepts one.
    setEditorContentIsChanging(true);
    if (keyDownPopupMenu(press.keyCode) || keyDownReadonlyTag())
        return true;
    if (render().processKeyDown(press.keyCode & 0xFFFF, press.modifierFlags & 0xFFFF0000u, press.characters, *this))
        return true;
    m_stopKeyUp = false;
    return ZQAbstractEditor::keyDown(event, press);
}

void ZQMDEditor::keyUp(QKeyEvent* event, const plat::KeyPress& press)
{
    // No live styling and no key-up processors in the markup editor.
    ZQAbstractEditor::keyUp(event, press);
    ZQPopoverController* pop = popController();
    if (m_stopKeyUp || typingAttributes().contains(ZQAttr::Raw) || press.characters != u"{" || !pop
        || pop->isShown())
        return;
    popMenuDataSource().beginPrepareData();
    popMenuDataSource().setMenuItems(popMenuDataSource().macrosMenuItems(), ZQMenuItem::MacroType);
    ZQEditorUtil::displayContextMenu(*this, selectedRange(), std::nullopt);
}

void ZQMDEditor::handleEsc()
{
    if (escapeClosesBlockEditorAndMenu())
        return;
    const plat::Range selection = selectedRange();
    const std::optional<QString> name = ZQEditorUtil::findTypingMacroName(string(), selection);
    ZQEditorPopMenu& menu = popMenuDataSource();
    menu.beginPrepareData();
    // A matching name moves the menu back to the name's start: with the caret at 12 after "{toc"
    // the anchor is 9, just behind the brace. Without a match it stays at the caret.
    qsizetype anchor = selection.location;
    if (name) {
        menu.setMenuItems(menu.macrosMenuItems(), ZQMenuItem::MacroType);
        if (menu.filter(*name, ZQMenuItem::MacroType) > 0)
            anchor -= name->size();
    }
    ZQEditorUtil::displayContextMenu(*this, plat::Range(anchor, selection.length), name);
}

void ZQMDEditor::selectContextMenuItem(const ZQMenuItemPtr& item)
{
    if (ZQPopoverController* pop = popController())
        pop->closeMenu();
    if (!item || item->menuType() != ZQMenuItem::MacroType || !item->macro())
        return;
    // Without a "{" before the caret there is nothing to replace.
    const std::optional<QString> name = ZQEditorUtil::findTypingMacroName(string(), selectedRange());
    if (!name)
        return;
    // The name comes without its "{", hence one more character: for "{toc" with the caret at 12,
    // four characters from 8 on are replaced.
    const qsizetype length = name->size() + 1;
    render().renderMarkupMacroOnFly(item->macro()->attributeName(), *this,
                                    plat::Range(selectedRange().location - length, length));
}

void ZQMDEditor::textStorageDidProcessEditing(plat::TextStorage&, unsigned editedMask, plat::Range editedRange,
                                              qsizetype)
{
    if (!(editedMask & plat::EditedCharacters) || !isMarkdownEditorVisible() || !editorContentIsChanging())
        return;
    setEditorContentIsChanging(false);
    if (!isEditorWindow())
        updatePageTitle(editedRange);
    // The storage is still processing this edit; colour once it is done.
    m_recolourPending = true;
}

void ZQMDEditor::textDidChange()
{
    if (!isMarkdownEditorVisible())
        return;
    // Markup is coloured again only after an edit the delegate accepted, while the code blocks
    // below are looked at on each text change.
    if (m_recolourPending) {
        m_recolourPending = false;
        render().fixMarkupAttributes(textStorage());
    }
    // Only the blocks the edits touched can have lost their colours.
    const plat::Range edited = m_codeEdits ? m_codeEdits->editedRange() : plat::Range(0, textStorage()->length());
    if (!edited.isNotFound())
        render().highlighCodeBlock(textStorage(), ZQEditorType::Markup, {}, edited);
    // Without this reset the same range would be sent again on the next change.
    if (m_codeEdits)
        m_codeEdits->setEditedRange(plat::Range::notFound());
}

void ZQMDEditor::mousePressEvent(QMouseEvent* event)
{
    ZQAbstractEditor::mousePressEvent(event);
    if (ZQPopoverController* pop = popController(); pop && pop->isShown())
        pop->closeMenu();
    if (openBlockEditorMacro() && editorPopover().popoverIsVisible())
        closeEditorBlockForMacro(*openBlockEditorMacro(), openBlockEditorRange());
}

// The storage tells its delegate, this editor, when an edit was processed.
void ZQMDEditor::textStorageReplaced()
{
    if (m_delegatedStorage && m_delegatedStorage->delegate() == this)
        m_delegatedStorage->setDelegate(nullptr);
    // Remembered so that the destructor and the next replacement can detach from exactly this
    // storage.
    m_delegatedStorage = textStorage();
    m_delegatedStorage->setDelegate(this);
    // A fresh tracker, because a range recorded in the old text means nothing in the new one.
    m_codeEdits = std::make_unique<ZQEditTracker>(m_delegatedStorage);
}

void ZQMDEditor::codeBlocksSentForColouring()
{
    // The blocks are already on their way, so the next textDidChange() need not send them again. A
    // tracker must exist, which textStorageReplaced() sees to.
    m_codeEdits->setEditedRange(plat::Range::notFound());
}
