// The program quorvel: `quorvel [FILE.md ...]` opens each file in its own
// editor window; without files, the library window. A second start hands its
// files to the running program.

#include "app/library/ZQIndexService.h"
#include "app/shell/ZQAppDelegate.h"
#include "app/shell/ZQAppInstance.h"
#include "app/shell/ZQDocumentController.h"
#include "app/shell/ZQDocumentWindowController.h"
#include "app/shell/ZQDocumentWindowFactory.h"
#include "app/shell/ZQExportTemporaryFolders.h"
#include "app/shell/ZQModalWindows.h"
#include "app/shell/ZQPageIndexer.h"
#include "app/shell/ZQSetting.h"
#include "app/shell/ZQWidgetPanels.h"
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZSTextTheme.h"
#include "platform/panels/Workspace.h"
#include "platform/text/LargeArrayAllocator.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QSessionManager>
#include <QTimer>

int main(int argc, char* argv[])
{
    // The web engine describes its start-up context on every start; a normal
    // start logs nothing (QT_LOGGING_RULES still turns it back on).
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Settings before anything else asks for them; after the application
    // object, whose event loop their network watch and resource look-ups need.
    ZQSettingManager& manager = ZQSettingManager::initialiseSettings();
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quorvel")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quorvel, a writing application for Markdown."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Markdown files to open."), QStringLiteral("[FILE.md ...]"));
    parser.process(app);
    const QStringList files = parser.positionalArguments();

    if (ZQAppInstance::sendToRunning(files))
        return 0;

    plat::Panels::setCurrent(std::make_shared<ZQWidgetPanels>());
    plat::Workspace::setCurrent(std::make_shared<plat::DesktopWorkspace>());
    ZQExportTemporaryFolders::removeLeftovers();
    ZQDocumentController::installPanelErrorPresentation();
    ZQPageIndexer::setShared(ZQIndexService::sharedIndexService());
    ZSTextTheme::loadTheme(manager.settings()->themeID(), true);

    auto delegate = std::make_shared<ZQAppDelegate>();
    if (delegate->applicationWillFinishLaunching(files.isEmpty()) == ZQAppDelegate::Launch::Incompatible)
        return app.exec();

    int opened = 0;
    for (const QString& file : files)
        opened += delegate->openFile(file) ? 1 : 0;
    if (!files.isEmpty() && opened == 0)
        return 1;

    // Later starts are taken once the first window is on screen.
    ZQAppInstance instance;
    const auto listen = [&instance, delegate] {
        instance.listen([delegate](const QStringList& handed) { delegate->openFiles(handed); });
    };
    const auto library = ZQDocumentWindowFactory::sharedFactory().mainWindowController();
    if (library)
        library->setQuitHandler([delegate] { delegate->applicationShouldTerminate(); });
    if (library && files.isEmpty())
        library->setFirstPaintHandler(listen);
    else
        listen();

    // A killed program and an ended session save their pages too.
    ZQAppInstance::installTerminationHandler([delegate] { delegate->applicationShouldTerminate(false); });
    const QMetaObject::Connection sessionEnds =
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [delegate](QSessionManager&) {
            delegate->saveAllUnsaved();
        });
    const QMetaObject::Connection quits =
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [delegate] { delegate->saveAllUnsaved(); });

    // The memory a long page's conversions keep for the next goes back to the
    // system once they have left it unused for a while.
    QTimer releaseIdleMemory;
    QObject::connect(&releaseIdleMemory, &QTimer::timeout, [] {
        ZSTreeArena::releaseIdleRuns();
        plat::LargeArrays::releaseIdle();
    });
    releaseIdleMemory.start(std::chrono::seconds(30));

    const int result = app.exec();
    ZQDocumentWindowFactory::sharedFactory().setMainWindowController(nullptr);
    // The delegate's editor windows go before the application: what still
    // holds the delegate lets it go here, so that it ends with the locals.
    // Held on by the termination handler (a static) and the application's
    // connections, it ended after the application, and its editors took
    // their widgets apart with no application left (Qt warned once per
    // widget and may crash there).
    ZQAppInstance::installTerminationHandler({});
    QObject::disconnect(sessionEnds);
    QObject::disconnect(quits);
    return result;
}
