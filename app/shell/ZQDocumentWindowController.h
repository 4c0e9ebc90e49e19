#pragma once
// The one library window: at its left the pane of spaces and pages, at its
// right the editor area (or the empty-page view). It adapts the window to the
// kind of space shown (trash, tags, filters, library), keeps the pane's widths
// across runs, imports the welcome pages at the first start, writes a changed
// page title into the page's record, and imports Markdown into a space.
//
// The panes are the library's own views over the library controller: the
// space list, the search field and the page list. Selecting a space shows its
// page list; selecting a page binds it to the editor.

#include "app/shell/ZQCommonWindowController.h"
#include "app/shell/ZQLibraryWindowLink.h"
#include "app/shell/ZQOutlinePopover.h"
#include "app/shell/ZQPageListView.h"
#include "app/shell/ZQSearchField.h"
#include "app/shell/ZQSpaceListView.h"

#include <QHash>
#include <functional>

class QLabel;
class QMenuBar;
class ZQDocTreeSplitView;
class ZQDocumentController;
class ZQMainSplitView;
class ZQTagsService;
class ZQWindowLibraryDelegate;

class ZQEmpyPageView : public QWidget {
    Q_OBJECT
public:
    explicit ZQEmpyPageView(QWidget* parent = nullptr);
    void setMessage(const QString& message, const QString& hint);
    QString message() const;

private:
    QLabel* m_message;
    QLabel* m_hint;
};

class ZQDocumentWindowController : public ZQCommonWindowController,
                                   public ZQLibraryWindowLink,
                                   public ZQOutlineHighlightTarget,
                                   public ZQSpaceListHost,
                                   public ZQPageListHost,
                                   public ZQSearchFieldHost {
    Q_OBJECT
public:
    static QString trashMessage() { return QStringLiteral("READ-ONLY TRASH BIN"); }
    static QString welcomeVersionKey() { return QStringLiteral("com.zolfarin.quorvel.AppWelcomeVersion"); }
    // Where the shown space is kept between runs (each space keeps its selected pages).
    static QString selectedSpaceKey() { return QStringLiteral("com.zolfarin.quorvel.selectedSpace"); }

    ZQDocumentWindowController(const ZQEditorFactory& editorFactory, std::shared_ptr<ZQDocumentController> documents);
    ~ZQDocumentWindowController() override;

    void windowDidLoad() override;

    // The shown space: the flags, the message bar, the editors' editability and the buttons follow it.
    void switchToSpace(const QString& spaceFolder);
    void ensureEditorView();
    void emptyPageWithMessage(const QString& message, const QString& hint);
    void setMessageBar(const QString& text);
    void cleanEditor();
    void updateCurrentPageTitle(const plat::AttributedString& title);
    void openPage(const QString& pageUuid, const QString& spaceFolder);
    void setDocTreeVisble(bool show, bool updateUserDefault);
    bool isDocTreeVisible() const;

    // Welcome and demo pages, also from the menu.
    bool loadWelcomePage(const QString& spaceFolder, const std::function<void()>& completion);
    bool loadDemoPage(const QString& spaceFolder, const std::function<void()>& completion);
    void menuResetIntroductionSpace();
    void menuReloadDemoPage();

    // What the Quit menu item does (the application delegate's quit).
    void setQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }
    QMenuBar* menuBar() const { return m_menuBar; }

    // Called once, after the window's first paint has been flushed.
    void setFirstPaintHandler(std::function<void()> handler) { m_firstPaintHandler = std::move(handler); }

    // Saves the open page when it has unsaved changes; false when that failed.
    bool saveOpenPage();

    ZQSpaceListView* spaceListView() const { return m_spaceListView; }
    ZQPageListView* pageListView() const { return m_pageListView; }
    ZQSearchField* searchField() const { return m_searchField; }
    ZQSaveFilterBtn* saveFilterBtn() const { return m_saveFilterBtn; }
    const std::shared_ptr<ZQSpaceListDocument>& spaceListDocument() const { return m_spaceListDocument; }
    ZQOutlinePopover* outlinePopover() const { return m_outlinePopover.get(); }
    ZQMainSplitView* mainSplitView() const { return m_mainSplitView; }
    ZQEmpyPageView* emptyPageView() const { return m_emptyPageView; }
    // The uuids of the listed pages (title rows left out) in list order, and a listed page's title.
    QStringList listedPageUuids() const;
    QString pageTitle(const QString& pageUuid) const;

    // ZQLibraryWindowLink
    bool isKeyWindow() const override;
    void makeKeyAndOrderFront() override;
    QString openSpaceFolder() const override;
    QString rootSpaceFolder() const override { return m_openSpaceFolder; }
    QString openPageUuid() const override { return m_openPageUuid; }
    QString firstWritableSpaceFolder() const override;
    void openSpace(const QString& spaceFolder) override;
    bool isMarkdownEditorVisible() const override { return ZQCommonWindowController::isMarkdownEditorVisible(); }
    void showCreatedPage(const QString& pageUuid, const QString& spaceFolder) override;
    void putbackPage(const QString& pageUuid) override;
    std::optional<ZQErrorValue> createSpace(const QString& title) override;
    void linkFolder(const QUrl& folder) override;
    ImportResult importMarkdown(const QString& markdown, const QString& scanImagePath, const QString& toSpace) override;
    void updateImageRichContent(const std::shared_ptr<plat::TextStorage>& richContent,
                                const QHash<QString, ZQAttachedImageObjectPtr>& updatedImages) override;

    // A heading or tag chosen in a page's outline popover: its page opened if
    // needed and its text selected in the visible editor.
    void showHighlightHeading(const ZQDocumentHeadingPtr& heading) override;
    void showHighlightTag(const ZQDocumentTagPtr& tag) override;

    // ZQSpaceListHost
    void spaceSelected(const plat::ManagedObjectPtr& space) override;
    // ZQPageListHost
    void pageChosen(const plat::ManagedObjectPtr& page) override;
    void openPageInSpace(const QString& pageUuid, const QString& spaceFolder) override { openPage(pageUuid, spaceFolder); }
    void exportPage(const QString& action, const plat::ManagedObjectPtr& page) override;
    void showPageOutline(const QString& pageUuid, const QRect& buttonRect) override;
    // ZQSearchFieldHost
    void selectFilterSpace() override;
    void searchFinished(qsizetype pagesListed) override;
    void filterSaved(const QString& filterFolder) override;

protected:
    void documentEdited() override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildPanes();
    void buildMenus();
    void restoreState();
    // The page list of the space shown (its pages and those of the spaces below it).
    void switchSpace(const plat::ManagedObjectPtr& space);
    // After a switch: the page asked for, else the stored selection, else the first page.
    void loadPageSelection();
    // A page written straight into its space's store gets its row in the shown list.
    void listCreatedPage(const QString& pageUuid, const QString& spaceFolder);
    // The page open in the editor is left: saved, and its stored outline renewed.
    void leaveOpenPage();
    // The tags space's page (its rows list the tags) in the visible editor.
    void showTagsPage(const plat::AttributedString& page);
    void highlightOutlineEntry(const ZQDocumentOutlineEntry& entry, const QString& text);
    void highlightRange(plat::Range range);
    qint32 spaceType(const QString& spaceFolder) const;
    // A new page of markdown in the space, rendered for the editor shown and
    // saved; its uuid, empty when it could not be made.
    QString createPageFromMarkdown(const QString& markdown, const QString& spaceFolder,
                                   const std::vector<ZQAttachedStoragePtr>& images, ZQDocumentPtr* created);
    bool loadPage(const QString& name, const QHash<QString, QString>& images, const QString& spaceFolder,
                  const std::function<void()>& completion);

    std::shared_ptr<ZQDocumentController> m_documents;
    std::shared_ptr<ZQWindowLibraryDelegate> m_libraryDelegate;
    std::shared_ptr<ZQSpaceListDocument> m_spaceListDocument;
    // Exports pages chosen in the lists, over a render engine of its own.
    std::shared_ptr<ZQExportService> m_listExportService;
    std::unique_ptr<ZQTagsService> m_tagsService;
    std::unique_ptr<ZQOutlinePopover> m_outlinePopover;
    ZQMainSplitView* m_mainSplitView = nullptr;
    ZQDocTreeSplitView* m_leftPanel = nullptr;
    ZQSpaceListView* m_spaceListView = nullptr;
    QWidget* m_pageColumn = nullptr;
    ZQSearchField* m_searchField = nullptr;
    ZQPageListView* m_pageListView = nullptr;
    ZQSaveFilterBtn* m_saveFilterBtn = nullptr;
    ZQEmpyPageView* m_emptyPageView = nullptr;
    // The root of the shown page list, the space of the open page and the page.
    QString m_openSpaceFolder;
    QString m_openPageFolder;
    QString m_openPageUuid;
    // A page to select once its space is shown.
    QString m_pendingOpenPage;
    QString m_lastCreatedPage;
    // A search that selects the filters space runs itself.
    bool m_searchSelecting = false;
    std::function<void()> m_firstPaintHandler;
    std::function<void()> m_quitHandler;
    QMenuBar* m_menuBar = nullptr;
};
