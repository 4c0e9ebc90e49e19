/*
 * Takes the application from launch to quit: checks the library version, sets up the app id and
 * first records, opens editor windows and holds them until they close, and saves before ending.
 * Pages live in the shared document controller, apart from the windows that show them, so a page
 * can outlast its window and is still saved at quit. applicationShouldTerminate drives the quit
 * and may hold it back while changes are uploaded; iCloudLocalActionSyncDone or the waiting window
 * then completes it. m_launched marks that the start went through, and m_isTerminating that a quit
 * is under way and can no longer be refused.
 */
#include "app/shell/ZQAppDelegate.h"

#include "app/library/ZQCloudEngine.h"
#include "app/library/ZQLibraryRecords.h"
#include "app/shell/ZQDocumentController.h"
#include "app/shell/ZQDocumentWindowController.h"
#include "app/shell/ZQDocumentWindowFactory.h"
#include "app/shell/ZQModalWindows.h"
#include "app/shell/ZQSetting.h"
#include "kit/foundation/ZQError.h"
#include "kit/model/ZSUtils.h"
#include "kit/storage/ExsContext.h"
#include "kit/storage/ZSCoreData.h"
#include "kit/storage/ZSCoreDataUtil.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

ZQAppDelegate::Launch ZQAppDelegate::applicationWillFinishLaunching(bool showLibrary)
{
    const auto defaults = plat::UserDefaults::standardUserDefaults();
    // Checked before the settings and the object context are touched, so a library this version
    // cannot handle is left as it is.
    if (!isCompatibleLibraryVersion(defaults->integerForKey(libraryVersionKey()))) {
        // Nothing else starts: no store is opened, no other window shown.
        m_incompatibleWindow = std::make_shared<ZQIncompatibleLibraryWindowController>();
        m_incompatibleWindow->setQuitAction([this] { quit(); });
        m_incompatibleWindow->setWindowModality(Qt::ApplicationModal);
        m_incompatibleWindow->show();
        return Launch::Incompatible;
    }
    const ZSSettingsPtr settings = ZSSettings::sharedSettings();
    applicationObjectContext();

    const qint64 appVersion = defaults->integerForKey(appVersionKey());
    const QString appId = defaults->stringForKey(appIdKey());
    // A stored app id marks an installation that has run before; without one this is the first
    // launch. For a known id the stored versions are raised when older, and a newer one is left
    // alone.
    if (!appId.isEmpty()) {
        if (settings)
            settings->setAppID(appId);
        if (appVersion < Version) {
            // The library upgrade of older versions belongs to the library; the
            // versions are written once it has run.
            defaults->setInteger(Version, appVersionKey());
            defaults->setInteger(Version, libraryVersionKey());
        }
    } else {
        const QString newId = ZSUtils::uuid().remove(u'-');
        defaults->setObject(plat::Value(newId), appIdKey());
        defaults->setInteger(Version, appVersionKey());
        // The id must be set before firstLaunch, which reads it back from the settings to name the
        // library's folder: an id of "abc" gives "abcds".
        if (settings)
            settings->setAppID(newId);
        firstLaunch();
    }
    defaults->synchronize();
    // Set once the start has succeeded. An incompatible library leaves it false, which keeps
    // reopening from showing a library window and saveAllUnsaved from persisting the store.
    m_launched = true;
    if (showLibrary) {
        auto window = ZQDocumentWindowFactory::sharedFactory().create(false);
        window->show();
        window->raise();
        window->activateWindow();
    }
    return Launch::Running;
}

void ZQAppDelegate::firstLaunch()
{
    const auto context = managedObjectContext();
    const QString library = ZSSettings::sharedSettings()->appID() + QStringLiteral("ds");
    struct Row {
        QString folder;
        QString title;
        qint32 type;
        bool isSystem;
    };
    const Row rows[] = {
        {ZQSpaceFolder::libraryTitle(), ZQSpaceFolder::libraryTitle(), ZQSpaceType::LibraryTitle, false},
        {library, QStringLiteral("My Library"), ZQSpaceType::Library, false},
        {ZQSpaceFolder::libraryDivider(), ZQSpaceFolder::libraryDivider(), ZQSpaceType::LibraryDivider, false},
        {ZQSpaceFolder::tags(), QStringLiteral("Tags"), ZQSpaceType::Tags, true},
        {ZQSpaceFolder::filters(), QStringLiteral("Filters"), ZQSpaceType::FiltersRoot, true},
        {ZQSpaceFolder::trash(), QStringLiteral("Trash"), ZQSpaceType::Trash, true},
    };
    for (const Row& row : rows)
        ZSCoreDataUtil::createSpaceRecord(row.folder, nullptr, row.title, row.type, row.isSystem, context);
    // A failed save is shown to the user, but the launch goes on.
    std::optional<ZQErrorValue> error;
    if (!Exs::persistAndWait(context, &error) && error)
        ZQError::presentError(*error);
}

// Editor windows

std::shared_ptr<ZQEditorWindowController> ZQAppDelegate::openFile(const QString& path)
{
    // The absolute path makes the URL independent of how the file was named, so the lookup below
    // can find a document that is already open.
    const QFileInfo info(path);
    const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    auto& factory = ZQDocumentWindowFactory::sharedFactory();
    // A file can be opened before anything else has set up the document controller, so it is
    // created on demand.
    if (!factory.documentController())
        factory.setDocumentController(ZQDocumentController::create());
    const auto documents = factory.documentController();
    // An open document is reused, and a second window on the same file then shares its text
    // instead of holding a rival copy.
    ZQDocumentPtr doc = std::dynamic_pointer_cast<ZQDocument>(documents->documentForURL(url));
    if (!doc) {
        // A file that cannot be read gets no window: an empty page saved over it would lose it.
        // Read as what its name says: a page file read as Markdown would show
        // its archive as text and write that text over it.
        const QString name = info.fileName();
        // "a.mkqrv" is a page document and must be a folder, "a.qrvpage" is a standalone page, and
        // any other name, such as "a.txt", is read as Markdown. The comparison is case-sensitive,
        // so "a.MKQRV" counts as Markdown too.
        const QString type = name.endsWith(QLatin1String(".mkqrv"))     ? ZQDocument::pageDocumentType()
                             : name.endsWith(QLatin1String(".qrvpage")) ? ZQDocument::standalonePageType()
                                                                        : ZQDocument::markdownType();
        const bool package = type == ZQDocument::pageDocumentType();
        QString reason;
        if (!info.exists()) {
            reason = QStringLiteral("it does not exist");
        } else if (package ? !info.isDir() : !info.isFile()) {
            reason = package ? QStringLiteral("it is not a page folder") : QStringLiteral("it is not a file");
        } else {
            doc = ZQDocument::create();
            if (!doc->readFromURL(url, type, &reason))
                doc = nullptr;
        }
        if (!doc) {
            if (reason.isEmpty())
                reason = QStringLiteral("it cannot be read");
            ZQError::presentError(ZQError::errorFromMessage(
                QStringLiteral("\"%1\" could not be opened: %2.").arg(info.fileName(), reason)));
            return nullptr;
        }
        // Added after a successful read, so a failed one leaves no half-loaded document for later
        // lookups or for the save at quit.
        documents->addDocument(doc);
    }
    auto window = factory.createEditorWindow();
    window->setIdentifier(ZSUtils::uuid());
    window->setShouldClose([this](ZQEditorWindowController& closing) { return windowShouldClose(closing); });
    window->setQuitHandler([this] { applicationShouldTerminate(); });
    doc->makeWindowControllers();
    window->setDocument(doc);
    // This entry keeps the window controller alive after the caller lets go of it;
    // windowShouldClose removes it.
    m_editorWindows.insert(window->identifier(), window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Opens a page of the library by its id. Unlike openFile, a page that fails to load, or a missing
// document controller, is just logged, and the window is shown without a document.
std::shared_ptr<ZQEditorWindowController> ZQAppDelegate::openEditorWindow(const QString& pageUuid,
                                                                         const QString& spaceFolder)
{
    const QUrl url = ZSUtils::pageUrl(pageUuid, spaceFolder);
    auto& factory = ZQDocumentWindowFactory::sharedFactory();
    auto window = factory.createEditorWindow();
    window->setIdentifier(ZSUtils::uuid());
    window->setShouldClose([this](ZQEditorWindowController& closing) { return windowShouldClose(closing); });
    window->setQuitHandler([this] { applicationShouldTerminate(); });
    const auto documents = factory.documentController();
    const ZQDocumentPtr doc = documents ? documents->loadDocument(url) : nullptr;
    if (!doc)
        qWarning().noquote() << QStringLiteral("Open file %1 failed").arg(url.toString());
    else
        window->setDocument(doc);
    m_editorWindows.insert(window->identifier(), window);
    window->show();
    return window;
}

// Returning false keeps the window open, which happens when its edited page cannot be saved. A
// document with no file URL has nowhere to be saved to and does not hold up the close.
bool ZQAppDelegate::windowShouldClose(ZQEditorWindowController& window)
{
    // The page stays open in the document controller, so its changes are saved at quit.
    if (const ZQDocumentPtr doc = window.document(); doc && doc->isDocumentEdited() && !doc->fileURL().isEmpty()) {
        if (!window.saveDocumentInPlace(doc))
            return false;
    }
    // Removed later: the window is still handling its close.
    const QString identifier = window.identifier();
    // Dropping the entry may destroy the window, so it waits for a later turn of the event loop.
    // The identifier is copied because the reference to the window may no longer be valid by then.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this, identifier] { m_editorWindows.remove(identifier); },
                              Qt::QueuedConnection);
    return true;
}

void ZQAppDelegate::applicationShouldHandleReopen()
{
    if (!m_launched)
        return;
    auto window = ZQDocumentWindowFactory::sharedFactory().create(false);
    window->show();
    window->raise();
    window->activateWindow();
}

void ZQAppDelegate::openFiles(const QStringList& paths)
{
    if (paths.isEmpty()) {
        applicationShouldHandleReopen();
        return;
    }
    // Each path stands alone: one that cannot be opened reports its error and the rest still open.
    for (const QString& path : paths)
        openFile(path);
}

// Quit

bool ZQAppDelegate::saveAllUnsaved()
{
    // What an open block editor holds goes into its page before the pages are saved.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<ZQCommonWindowController*>(widget))
            window->closeBlockEditors();
    }
    bool saved = true;
    auto& factory = ZQDocumentWindowFactory::sharedFactory();
    // The call stands left of && so that the library's page is saved whatever saved already holds.
    if (const auto library = factory.mainWindowController())
        saved = library->saveOpenPage() && saved;
    if (const auto documents = factory.documentController()) {
        for (const plat::DocumentPtr& document : documents->documents()) {
            const auto page = std::dynamic_pointer_cast<ZQDocument>(document);
            if (!page || !page->isDocumentEdited() || page->fileURL().isEmpty())
                continue;
            std::optional<ZQErrorValue> failure;
            // The callback writes to a local of this loop turn and the result is read right after
            // the call, so it must run before saveToURL returns. A failure is shown and
            // remembered, and the remaining pages are still saved.
            page->saveToURL(page->fileURL(), page->fileType(), ZQDocument::SaveOperation::Save,
                            [&failure](const std::optional<ZQErrorValue>& error) { failure = error; });
            if (failure) {
                ZQError::presentError(*failure);
                saved = false;
            }
        }
    }
    if (m_launched)
        ZSCoreData::sharedCoredData()->persistAllUnsavedAndWait();
    plat::UserDefaults::standardUserDefaults()->synchronize();
    return saved;
}

// Returns true when the application is now quitting, false when the quit was refused or is held
// back. A failed save refuses just a first request with mayRefuse set; once terminating, or with
// mayRefuse false, the quit goes ahead regardless.
bool ZQAppDelegate::applicationShouldTerminate(bool mayRefuse)
{
    // Saved again on a repeated request: text typed since the first one counts too.
    const bool saved = saveAllUnsaved();
    if (!saved && mayRefuse && !m_isTerminating)
        return false;
    if (!m_isTerminating && mayRefuse) {
        const ZSSettingsPtr settings = ZSSettings::sharedSettings();
        const auto engine = ZQCloudEngine::sharedCloudKit();
        // Waiting makes sense just with a network and changes still to upload. The flag is set
        // first, so the next request skips this branch and quits. The waiting window is created
        // after the loop, which would otherwise close it along with the others.
        if (settings && settings->networkStatus() != 0 && engine->hasPendingActions()) {
            // The pages are saved; only the upload of the last changes is waited for.
            m_isTerminating = true;
            engine->pushActionsNow();
            for (QWidget* window : QApplication::topLevelWidgets())
                window->close();
            m_terminateWindow = std::make_shared<ZQTermiateWindowController>();
            m_terminateWindow->setQuitAction([this] { completeHeldBackQuit(); });
            m_terminateWindow->setWindowModality(Qt::ApplicationModal);
            m_terminateWindow->show();
            return false;
        }
    }
    m_isTerminating = true;
    quit();
    return true;
}

// Called on the application's thread the check runs at once; from another thread it is queued
// there, so the flags and windows are used on that one thread. It does nothing while uploads are
// pending or no quit is being held back.
void ZQAppDelegate::iCloudLocalActionSyncDone()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
            if (ZQCloudEngine::sharedCloudKit()->hasPendingActions() || !m_isTerminating || !m_terminateWindow)
                return;
            completeHeldBackQuit();
        },
        Qt::AutoConnection);
}

// Reached from the waiting window's quit action or from the end of the upload. With
// m_isTerminating set, the call below saves once more, passes both conditions and ends the
// application.
void ZQAppDelegate::completeHeldBackQuit()
{
    if (m_terminateWindow)
        m_terminateWindow->hide();
    // Answered at once: the quit is terminating already.
    applicationShouldTerminate();
}

// Ends the application without saving; applicationShouldTerminate has done that before it comes
// here. The window for an incompatible library calls this directly, as no page or store has been
// opened by then. A quit action, when set, replaces Qt's own quit.
void ZQAppDelegate::quit()
{
    if (m_quitAction)
        m_quitAction();
    else
        QCoreApplication::quit();
}
