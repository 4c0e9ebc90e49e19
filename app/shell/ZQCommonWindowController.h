#pragma once
// The base of every window that shows a page: the library window and the
// stand-alone editor windows. It builds the editor area (message bar, the rich
// and the markup editor of which one is shown, the indicator label and the
// toolbar buttons), binds a page document to the editors, converting its text
// when its storage type differs from the editor shown, and switches between
// the two editors.

#include "app/shell/ZQDocument.h"
#include "app/shell/ZQEditorFace.h"
#include "app/shell/ZQExportTarget.h"
#include "app/shell/ZQSetting.h"
#include "app/shell/ZQWordCountObserver.h"

#include "platform/foundation/ObserverList.h"

#include <QWidget>
#include <memory>

class QAction;
class QMenu;
class QStackedWidget;
class ZQExportPopover;
class ZQExportService;
class QVariantAnimation;
class ZQHelpMainView;
class ZQHoverButton;
class ZQIndicatorLabel;
class ZQMarkupHelper;
class ZQMessageBarView;
class ZQRender;
class ZQStyleContextPopover;
class ZQRichScrollView;
class ZSTextTheme;

// The editor area: message bar, editors, indicator and buttons.
class ZQMainPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class ZQCommonWindowController : public QWidget, public ZQExportTarget {
    Q_OBJECT
public:
    // The key under which the library window keeps its editor mode.
    static QString editorModeKey() { return QStringLiteral("com.zolfarin.quorvel.editorMode"); }
    // A page shown in a window is saved this long after its last unsaved edit
    // began, so a crash loses at most these seconds of typing.
    static constexpr double AutosaveDelaySeconds = 5.0;

    static QString openFailedMessage() { return QStringLiteral("Sorry, Quorvel is failed to open this file."); }
    static QString richModeWarning()
    {
        return QStringLiteral("Warning - Markdown marker or content format may be changed at switching between markdown and rich mode.");
    }
    static QString richModeInformative()
    {
        return QStringLiteral("If the conversion is unexpected, please use \"File\"->\"Browse All Versions\" to restore the old version and keep using your preferred editing mode.");
    }

    ZQCommonWindowController(bool isEditorWindow, const ZQEditorFactory& editorFactory, QWidget* parent = nullptr);
    ~ZQCommonWindowController() override;

    // The window is built: the first editor shown (rich unless the stored mode or
    // the window kind says markup) and the usage ping sent.
    virtual void windowDidLoad();

    bool isEditorWindow() const { return m_isEditorWindow; }
    bool isMarkdownEditorVisible() const override { return m_isMarkdownEditorVisible; }
    // The top-level window (the export popover's sheets attach to it).
    QWidget* window() const override { return QWidget::window(); }
    bool isExternalMarkdownFileWindow() const override { return m_isEditorWindow; }
    ZQEditorFace& editor() { return *m_editor; }
    ZQEditorFace& markupEditor() { return *m_markupEditor; }
    ZQEditorFace& visibleEditor() { return m_isMarkdownEditorVisible ? *m_markupEditor : *m_editor; }
    const std::shared_ptr<ZQRender>& markupRender() const { return m_markupRender; }
    ZQMainPanel* mainPanel() const { return m_mainPanel; }
    ZQMessageBarView* messageBarView() const { return m_messageBarView; }
    ZQIndicatorLabel* indicatorLabel() const { return m_indicatorLabel; }
    ZQHoverButton* markupButton() const { return m_markupBtn; }
    ZQHoverButton* addButton() const { return m_addBtn; }
    ZQHoverButton* removeButton() const { return m_removeBtn; }
    // The column keepers of the rich and the markup editor.
    ZQRichScrollView& scrollView() const { return *m_scrollView; }
    ZQRichScrollView& markupScrollView() const { return *m_markupScrollView; }

    const ZQDocumentPtr& document() const { return m_document; }
    // Binds a new document; nothing for none or the same one.
    virtual void setDocument(const ZQDocumentPtr& document);
    // (Re)binds and converts the document's text for the editor shown.
    void forceSetDocument(const ZQDocumentPtr& document);
    // Switches between the rich and the markup editor (an external Markdown
    // file asks first before it is shown as rich text).
    void switchEditorMode();
    // Closes the block editor open in either editor, writing it back into the
    // text: an image panel keeps its fields until then.
    void closeBlockEditors();
    // Saves the shown document in place; a failure is presented and answers false.
    bool saveDocumentInPlace(const ZQDocumentPtr& doc);

    // The page shown, exported through the window's export service: as markup
    // from the editor shown, titled as the page, writing the images it refers to.
    const std::shared_ptr<ZQExportService>& exportService() const { return m_exportService; }
    void saveMarkdown() override;
    void saveHTML() override;
    void savePDF() override;
    void prepareSlowExport() override;
    void saveRTF() override;
    void sendSafari() override;
    void sendPreview() override;
    void sendEmail() override;
    void sendTextEditor() override;
    // The toolbar button that opens the export popover below itself.
    ZQHoverButton* exportButton() const { return m_exportBtn; }
    ZQExportPopover& exportPopover() const { return *m_exportPopover; }

    // A formatting, zoom, undo or close action by number, run on the visible editor.
    void menuForRender(quint64 tag);
    // The popover of formatting buttons shown at an editor's selection.
    ZQStyleContextPopover* stylePopoverController() const { return m_stylePopoverController.get(); }

    // Queues a count of the visible editor's text; its result reaches the indicator.
    void doWordCount();
    // Cancels the editors' counts; none still running reaches the indicator.
    void cleanWordCounts();
    const ZQWordCountObserverPtr& wordCountObserver() const { return m_wordCountObserver; }
    void setEditorsEditable(bool editable);

    // The help pane at the right of the editor area; its hidden state is kept
    // per window kind (editor windows apart from the library window).
    static constexpr quint64 HelpPaneMenuTag = 5002;
    static constexpr int HelpPanelWidth = 200;
    ZQHelpMainView* rightPanel() const { return m_rightPanel; }
    // The pane's width now (0 while hidden) and the least width of the editor area.
    int rightWidthConstraint() const { return m_rightWidthConstraint; }
    int mainPanelMinWidthConstraint() const { return m_mainPanelMinWidthConstraint; }
    bool isHelpPanelHide() const;
    // Shows or hides the pane with animation; store: the choice outlives the window.
    void setHelpPanelVisible(bool show, bool updateUserDefault);
    // Without animation; showing acts only when the stored choice is "shown".
    void ensureHelpPanel(bool show);
    void toggleHelpPanel();
    // Adds the help pane item (tag 5002) to menu; its title follows validateMenuItem.
    QAction* addHelpPaneMenuItem(QMenu* menu);
    // Titles and enables a menu item by its tag (the item's data).
    virtual bool validateMenuItem(QAction* item);

    // The window takes the shared theme's editor colours; a dark editor
    // background darkens the whole window.
    void applyThemeColors();

protected:
    void closeEvent(QCloseEvent* event) override;
    void setEditorContent(const ZQDocumentPtr& document, plat::Range selection, const QString& theme,
                          double themeVersion);
    // Colours the code blocks of storage; a colouring that coloured any block
    // marks the document as changed, so it is saved in its new form.
    void highlightCodeBlocks(const std::shared_ptr<plat::TextStorage>& storage, ZQEditorType type,
                             const ZQDocumentPtr& document);
    void showEditor(bool markdown);
    void markupTypeChanged();
    virtual void documentEdited();

    ZQSettingPtr m_settings;
    std::shared_ptr<ZSTextTheme> m_textTheme;
    std::shared_ptr<ZQMarkupHelper> m_markupHelper;
    std::shared_ptr<ZQRender> m_markupRender;
    std::shared_ptr<ZQExportService> m_exportService;

private:
    plat::AttributedString getMarkdown();
    QString getTitle();
    void buildEditorArea(const ZQEditorFactory& editorFactory);
    void appStartMessage();
    // A help label or style-popover button was clicked: its tag runs on this
    // window's visible editor when this window is the one in front.
    void helpPanelLabelClick(qint64 tag);
    void buildHelpPanel(QWidget* parent);
    void setHidden(bool hide, QWidget* view);
    void resumeActionButtons();

    bool m_isEditorWindow;
    bool m_isMarkdownEditorVisible = false;
    ZQDocumentPtr m_document;
    ZQMainPanel* m_mainPanel = nullptr;
    ZQMessageBarView* m_messageBarView = nullptr;
    QStackedWidget* m_editorStack = nullptr;
    ZQIndicatorLabel* m_indicatorLabel = nullptr;
    ZQHoverButton* m_addBtn = nullptr;
    ZQHoverButton* m_removeBtn = nullptr;
    ZQHoverButton* m_markupBtn = nullptr;
    ZQHelpMainView* m_rightPanel = nullptr;
    QVariantAnimation* m_helpPanelAnimation = nullptr;
    int m_rightWidthConstraint = 0;
    int m_mainPanelMinWidthConstraint = 600;
    // Outlives the editors, which point at it.
    std::unique_ptr<ZQStyleContextPopover> m_stylePopoverController;
    std::unique_ptr<ZQExportPopover> m_exportPopover;
    ZQHoverButton* m_exportBtn = nullptr;
    plat::ObserverToken m_helpLabelObserver{};
    std::shared_ptr<ZQEditorFace> m_editor;
    std::shared_ptr<ZQEditorFace> m_markupEditor;
    ZQWordCountObserverPtr m_wordCountObserver;
    std::shared_ptr<ZQRichScrollView> m_scrollView;
    std::shared_ptr<ZQRichScrollView> m_markupScrollView;
    plat::ObserverToken m_lineWidthObserver{};
    plat::ObserverToken m_markdownLineWidthObserver{};
    plat::ObserverToken m_markupTypeObserver{};
};
