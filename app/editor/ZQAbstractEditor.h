#pragma once
// The text view every editor derives from: the rich page editor and the block
// editor (both rich), and the markup editor. One object is both the widget and
// the text-view model the engine edits. It binds a new editor to the shared
// services, keeps the state the window, the engine and the subclasses share,
// persists the spelling options, follows a change of the markup dialect,
// draws its own caret, zooms, follows page links and hands page titles to the
// window.

#include "app/editor/ZQBlockEditorHost.h"
#include "app/shell/INPopoverController.h"
#include "app/shell/ZQPopoverController.h"
#include "app/shell/ZQWordCountObserver.h"
#include "kit/model/ZSAbstractTextView.h"
#include "kit/render/ZQRender.h"
#include "platform/foundation/ObserverList.h"
#include "platform/ui/TextViewWidget.h"

#include <QHash>
#include <QRectF>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMimeData;
class ZQAttachedStorage;
class ZQBlockEditorContainer;
class ZQEditorPopMenu;
class ZQEditorWindowLink;
class ZQHighlighter;
class ZQMarkupHelper;
class ZQOnFlyManager;
class ZQRender;
class ZQStyleContextPopover;

namespace plat {
class OperationQueue;
}

class ZQAbstractEditor : public plat::TextViewWidget,
                         public ZSAbstractTextView,
                         public INPopoverControllerDelegate,
                         public ZQPopupMenuDelegate,
                         public ZQBlockEditorHost {
    Q_OBJECT
public:
    explicit ZQAbstractEditor(QWidget* parent = nullptr);
    ~ZQAbstractEditor() override;

    // Copy-and-paste modes.
    enum : quint64 { PasteNormal = 0, PastePlainText = 1, CopyNormal = 5, CopyHTML = 6 };

    // --- State shared with the window, the engine and the subclasses ---
    quint64 copyPasteMode = PasteNormal;
    plat::Range lastAnchorPoint;
    quint64 selectionDirection = 0;
    QRectF containerBounds;
    bool remainStylePopoverPosition = false;

    // The current text change comes from the user.
    bool editorContentIsChanging() const { return m_editorContentIsChanging; }
    void setEditorContentIsChanging(bool changing) { m_editorContentIsChanging = changing; }
    bool isMarkdownEditorVisible() const { return m_isMarkdownEditorVisible; }
    void setIsMarkdownEditorVisible(bool visible) { m_isMarkdownEditorVisible = visible; }
    const std::shared_ptr<ZQMarkupHelper>& markupHelper() const { return m_markupHelper; }
    // Owner name of the macro whose block editor is open; none when closed.
    const std::optional<QString>& openBlockEditorMacro() const { return m_openBlockEditorMacro; }
    plat::Range openBlockEditorRange() const { return m_openBlockEditorRange; }
    void setOpenBlockEditor(const std::optional<QString>& macro, plat::Range range);
    // The window's render engine (its render context holds the page's storages).
    const std::shared_ptr<ZQRender>& markupRender() const { return m_markupRender; }
    void setMarkupRender(std::shared_ptr<ZQRender> render) { m_markupRender = std::move(render); }
    // The shown text is a whole page as the engine made it (converted to rich
    // text, or styled as markup, then themed): the render repairs only what is
    // edited from now on. styledBy: the render that styled the markup, when
    // not this editor's.
    void followShownPage(ZQRender* styledBy = nullptr);
    // Sends every code block of the shown text for colouring; later edits
    // recolour only the blocks they reach.
    void colourShownPage(ZQRender::CodeBlockCompletion completion = {});
    ZQHighlighter& highlighter() const { return *m_highlighter; }
    const std::shared_ptr<ZQOnFlyManager>& onflyMgr() const { return m_onflyMgr; }
    INPopoverController& editorPopover() const { return *m_editorPopover; }
    plat::OperationQueue& wordCountOperationQueue() const { return *m_wordCountOperationQueue; }
    ZQEditorWindowLink* windowLink() const { return m_windowLink; }
    // The window's receiver of this editor's word counts.
    const ZQWordCountObserverPtr& wordCountObserver() const { return m_wordCountObserver; }
    void setWordCountObserver(ZQWordCountObserverPtr observer) { m_wordCountObserver = std::move(observer); }

    // Queues a count of the current text, unless the editor-mode hint (which
    // shows the counts) is hidden.
    void countWords();
    // Cancels every queued or running count; their results are not shown.
    void cleanWordCounts();
    void setWindowLink(ZQEditorWindowLink* link) { m_windowLink = link; }

    // --- Operations for the window, the engine and the subclasses ---
    bool isEditorWindow() const;
    void gainFocus();
    void popoverStyleUpdatedRequired();
    // Zooms relative to the current zoom; factors above 4.6 or below 0.6 are refused.
    void setScaleFactor(qreal newFactor, qreal oldFactor);
    using plat::TextViewWidget::setScaleFactor;
    bool isKeyUpInRawText(plat::Range range) const;
    // Records which key is being handled; subclasses call it first on every key-down.
    void keyDownModifierCheck(const plat::KeyPress& event);
    virtual void handleEsc() {}
    // The single entry for editor action numbers (menu tags, help-pane labels,
    // style-popover buttons): zoom, undo and Escape here, the rest formats
    // through the render engine.
    void menuShortcutForAction(quint64 action);
    // The Ctrl key combinations the editor takes itself; true when consumed.
    // A false answer leaves the key to the menus.
    bool performKeyEquivalent(const plat::KeyPress& press);
    void scrollCharacterRangeToVisible(plat::Range range);

    // Spelling options: persisted when the sender is a plain menu action, then toggled.
    bool isContinuousSpellCheckingEnabled() const { return m_continuousSpellChecking; }
    bool isGrammarCheckingEnabled() const { return m_grammarChecking; }
    bool isAutomaticSpellingCorrectionEnabled() const { return m_automaticSpellingCorrection; }
    void toggleContinuousSpellChecking(const QObject* sender);
    void toggleGrammarChecking(const QObject* sender);
    void toggleAutomaticSpellingCorrection(const QObject* sender);

    // The caret for a proposed rectangle: 2.5 wide, its height by editor type.
    QRectF caretRectForProposedRect(const QRectF& proposed) const;

    // --- The view's hooks ---
    QRectF insertionPointRect() override;
    void drawInsertionPointInRect(const QRectF& rect, const QColor& color, bool turnedOn, plat::Painter& painter) override;
    bool clickedOnLink(const QVariant& link, qsizetype characterIndex) override;
    void keyUp(QKeyEvent* event, const plat::KeyPress& press) override;
    // A key no editor step took: the text view's own handling follows, then
    // the typing pop-up is narrowed by what was typed.
    bool keyDown(QKeyEvent* event, const plat::KeyPress& press) override;

    // Shows another storage (the bound page's text); the caret goes to its start.
    void replaceTextStorage(std::shared_ptr<plat::TextStorage> storage);

    // --- Block editors and the typing pop-up (ZQAbstractEditorBlocks.cpp) ---
    // Which view edits which macro; the window hands it over.
    const std::shared_ptr<ZQBlockEditorContainer>& blockEditorContainer() const { return m_blockEditorContainer; }
    void setBlockEditorContainer(std::shared_ptr<ZQBlockEditorContainer> container);
    // Shows the block editor of macro in the popover, next to onRange, editing
    // storage. A block editor that is open is written back first.
    void openEditorBlockForMacro(const QString& macro, const QString& forKey, plat::Range onRange,
                                 const plat::ObjectPtr& storage);
    // Closes the open block editor and writes its state back.
    void closeEditorBlockForMacro(const QString& macro, plat::Range range);
    // Removes the link the open link panel edits, then closes the panel.
    void linkEditorBlockRemoveLink() override;
    void blockEditorDidEdit() override;
    void popoverDidShow(INPopoverController& popover) override;
    void popoverDidClose(INPopoverController& popover) override;
    // True when the open typing pop-up took the key (arrows, Return).
    bool keyDownPopupMenu(quint16 keyCode);
    // After a key went into the text: narrows the open pop-up by the name now
    // typed after "{", or closes it.
    void keyDownPopupMenuAfter();
    // The typing pop-up; none in a block editor.
    ZQPopoverController* popController() const { return m_popController.get(); }
    ZQEditorPopMenu& popMenuDataSource() const { return *m_popMenuDataSource; }
    // The pop-up's chosen item; the editors insert or restyle.
    void selectContextMenuItem(const ZQMenuItemPtr& item) override { (void)item; }
    // The first line's rectangle of range, in viewport coordinates.
    QRectF firstRectForCharacterRange(plat::Range range);

    // --- Selection rules (ZQAbstractEditorSelection.cpp) ---
    // An empty range also becomes the anchor of the next selection.
    void setSelectedRange(plat::Range range,
                          plat::SelectionAffinity affinity = plat::SelectionAffinity::Downstream) override;
    plat::Range willChangeSelection(plat::Range from, plat::Range to, plat::SelectionAffinity& affinity) override;
    // Screens proposed ranges: a caret never stands inside a read-only run, a
    // selection that grows or shrinks takes or lets go of whole blocks. Any
    // failure answers the single range (0, 0).
    std::vector<plat::Range> textViewWillChangeSelection(const std::vector<plat::Range>& oldRanges,
                                                         const std::vector<plat::Range>& newRanges);
    // Records the selection in the page and shows, keeps or closes the style popover.
    void textViewDidChangeSelection();
    // The style flags of the selection's typing attributes.
    qint64 selectionStyleKeycodes() const;

    // --- Copy and paste (ZQAbstractEditorPasteboard.cpp) ---
    // A sender tag of 1 copies as HTML source / pastes plain text.
    void copy(qint64 senderTag);
    void paste(qint64 senderTag);
    // The standard copy and paste keys: tag 0.
    void copySelection() override;
    void pasteFromClipboard() override;
    // Clipboard (MIME) types, built once and shared by all editors.
    static const QStringList& readablePasteboardTypes();
    static const QStringList& writablePasteboardTypes();
    // The type to read of those on offer; empty when none will do.
    QString preferredPasteboardType(const QStringList& types, const QStringList& restrictedTo) const;
    // Pastes data's type over the selection; true when something was inserted.
    bool readSelectionFromPasteboard(const QMimeData& pasteboard, const QString& type);
    bool writeSelectionToPasteboard(QMimeData& pasteboard, const QString& type);
    bool writeSelectionToMimeData(QMimeData& data) override;
    bool readSelectionFromMimeData(const QMimeData& data) override;
    bool canReadMimeData(const QMimeData& data) const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The page editors have a typing pop-up; its rows report to this editor.
    void createPopController();
    // Where the block editor's popover goes for range: the preferred edge,
    // the anchor rectangle and the column it stays inside, in the editor's
    // (document) coordinates. Empty rectangles when there is no layout.
    quint64 popLocation(plat::Range range, QWidget* popupView, QRectF& relativeRect, QRectF& insideRect);
    // Escape's first steps in both page editors: an open block editor closes
    // (written back); a shown pop-up menu closes and the key is used up (true).
    bool escapeClosesBlockEditorAndMenu();
    // Places the open block editor's popover again, showing it when hidden.
    void relocatePopover();
    // The host's text was laid out again: the popover follows its macro.
    void layoutDidChange() override;
    // The editor now shows another storage.
    virtual void textStorageReplaced() {}
    // Every code block of the shown text was sent for colouring.
    virtual void codeBlocksSentForColouring() {}
    // The hand-off of a new page title after an edit in range.
    void handlePageTitle(plat::Range range);
    // The scroll view's visible area moved.
    virtual void synchronizedViewContentBoundsDidChange();

private:
    // The clipboard archive of the selection, as editorType's type.
    QByteArray archiveDataFor(ZQEditorType editorType);
    bool unarchiveData(const QByteArray& data, plat::AttributedString& attrStr,
                       ZSOrderedHash<std::shared_ptr<ZQAttachedStorage>>& attachedStorages) const;
    // Closes the style popover on an empty selection, else refreshes its buttons.
    void fixStylePopover();
    ZQStyleContextPopover* stylePopoverController() const;
    plat::Attributes selectionTypingAttributes() const;
    void markupTypeChanged();
    // Scrolls the least that shows rect (view coordinates before zoom).
    void scrollRectToVisible(const QRectF& rect);
    void toggleSpellingOption(const QObject* sender, const QString& defaultsKey, bool& option);

    std::unique_ptr<INPopoverController> m_editorPopover;
    std::shared_ptr<ZQBlockEditorContainer> m_blockEditorContainer;
    std::unique_ptr<ZQPopoverController> m_popController;
    std::unique_ptr<ZQEditorPopMenu> m_popMenuDataSource;
    // The key being pressed went on to the text view's own handling.
    bool m_keyPassedToText = false;
    std::shared_ptr<plat::OperationQueue> m_wordCountOperationQueue;
    ZQWordCountObserverPtr m_wordCountObserver;
    std::shared_ptr<ZQOnFlyManager> m_onflyMgr;
    bool m_editorContentIsChanging = false;
    bool m_isMarkdownEditorVisible = false;
    std::shared_ptr<ZQMarkupHelper> m_markupHelper;
    std::optional<QString> m_openBlockEditorMacro;
    bool m_relocationQueued = false;
    plat::Range m_openBlockEditorRange = plat::Range::notFound();
    std::shared_ptr<ZQRender> m_markupRender;
    ZQHighlighter* m_highlighter = nullptr; // the process-wide one
    ZQEditorWindowLink* m_windowLink = nullptr;
    bool m_continuousSpellChecking = false;
    bool m_grammarChecking = false;
    bool m_automaticSpellingCorrection = false;
    ZQMarkupType m_markupType = ZQMarkupType::Markdown;
    plat::ObserverToken m_markupTypeObserver{};
    // The settings the observer was added to: the view's own may be replaced later.
    std::weak_ptr<ZSSettings> m_markupTypeSettings;
};
