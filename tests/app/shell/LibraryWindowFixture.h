/*
 * Starts the library window for a test and takes it down again, so that a test can drop the window
 * half-way and start another as a restart of the program would. One delegate and one settings
 * object last for the whole process, while startWindow puts a new document controller into the
 * shared window factory and lets the factory make the window from it. TearDown drops the window
 * and clears the ZQAppFlags values, which are statics that the next test would otherwise inherit.
 */
#pragma once
// The library window as a start of the program makes it, for the window's tests.

#include "ShellFixtures.h"

#include "app/editor/ZQEditorFaces.h"
#include "app/shell/ZQAppDelegate.h"
#include "app/shell/ZQAppFlags.h"
#include "app/shell/ZQAppInstance.h"
#include "app/shell/ZQDocumentWindowController.h"
#include "app/shell/ZQDocumentWindowFactory.h"
#include "app/shell/ZQSetting.h"

#include <gtest/gtest.h>

namespace libwin {

inline std::shared_ptr<ZQAppDelegate> launchedDelegate()
{
    // The initialiser runs on the first call only, so the launch happens once per process and
    // later tests get the same delegate.
    static std::shared_ptr<ZQAppDelegate> delegate = [] {
        auto made = std::make_shared<ZQAppDelegate>();
        made->applicationWillFinishLaunching(false);
        return made;
    }();
    return delegate;
}

class LibraryWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const ZQSettingPtr settings = ZQSetting::create();
        ZSSettings::hookPlatformSettings(settings);
        m_settings = settings;
        m_settings->setNeedConfirmRichModeForExternalMD(true);
        delegate = launchedDelegate();
        // The delegate is shared between tests, so SetUp points its quit action at the counter of
        // the fixture now running.
        delegate->setQuitAction([this] { ++quitRequests; });
        auto& factory = ZQDocumentWindowFactory::sharedFactory();
        factory.setEditorFactory(styledEditorFactory());
    }

    void TearDown() override
    {
        ZQAppInstance::installTerminationHandler(nullptr);
        dropWindow();
        ZQAppFlags::inTrash = ZQAppFlags::inTags = ZQAppFlags::inFilters = ZQAppFlags::readOnly = false;
    }

    // A window as a new start makes it: a new document controller and the restored selection.
    std::shared_ptr<ZQDocumentWindowController> startWindow()
    {
        auto& factory = ZQDocumentWindowFactory::sharedFactory();
        factory.setDocumentController(ZQDocumentController::create());
        factory.create(false);
        auto window = factory.mainWindowController();
        window->show();
        return window;
    }

    void dropWindow()
    {
        auto& factory = ZQDocumentWindowFactory::sharedFactory();
        if (const auto window = factory.mainWindowController())
            window->hide();
        factory.setMainWindowController(nullptr);
        if (const auto documents = factory.documentController()) {
            for (const plat::DocumentPtr& document : documents->documents())
                documents->removeDocument(*document);
        }
        factory.setDocumentController(nullptr);
    }

    QString library() const { return m_settings->appID() + QStringLiteral("ds"); }

    // Declared first, so it is built before the members below and destroyed after them.
    shell::ShellEnvironment env;
    ZQSettingPtr m_settings;
    std::shared_ptr<ZQAppDelegate> delegate;
    int quitRequests = 0;
};

} // namespace libwin
