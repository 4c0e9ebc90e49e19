/*
 * Builds a one-page window around the common window's main panel and gives it its own File and
 * View menus. Menu actions lead to saving in place, switching the editor or quitting, and closing
 * is decided by a callback. Both the quit and close callbacks are optional and are looked up when
 * the event happens, so they can be set after construction.
 */
#include "app/shell/ZQEditorWindowController.h"

#include "app/shell/ZQButtons.h"

#include "kit/foundation/ZQError.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QFileInfo>
#include <QVBoxLayout>

ZQEditorWindowController::ZQEditorWindowController(const ZQEditorFactory& editorFactory)
    : ZQCommonWindowController(true, editorFactory)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mainPanel());
    addButton()->hide();
    removeButton()->hide();
    resize(760, 640);
    // The window's own menu: on this desktop each window carries its menus.
    auto* menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Save"), QKeySequence::Save, this, [this] { saveDocument(); });
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit"), QKeySequence::Quit, this, [this] {
        if (m_quitHandler)
            m_quitHandler();
        else
            QCoreApplication::quit();
    });
    // Its role lets the panels floating above the window find it.
    quit->setMenuRole(QAction::QuitRole);
    QMenu* view = menuBar->addMenu(QStringLiteral("&View"));
    view->addAction(QStringLiteral("Switch Rich / Markdown Editor"), QKeySequence(Qt::CTRL | Qt::Key_E), this,
                    [this] { switchEditorMode(); });
    addHelpPaneMenuItem(view);
}

bool ZQEditorWindowController::saveDocument()
{
    const ZQDocumentPtr doc = document();
    // A page without a file URL has no place to be written, so the result is false before any save
    // is tried.
    if (!doc || doc->fileURL().isEmpty())
        return false;
    return saveDocumentInPlace(doc);
}

void ZQEditorWindowController::setDocument(const ZQDocumentPtr& document)
{
    ZQCommonWindowController::setDocument(document);
    // A null document still reaches the base class but leaves the previous title standing.
    if (document)
        setWindowTitle(QFileInfo(document->fileURL().toLocalFile()).fileName() + QStringLiteral(" \u2014 Quorvel"));
}

bool ZQEditorWindowController::validateMenuItem(QAction* item)
{
    if (item->data().toULongLong() != HelpPaneMenuTag)
        return ZQCommonWindowController::validateMenuItem(item);
    // The label names what a click would do, so a hidden pane gives "Show". Without settings the
    // pane counts as visible.
    const bool hidden = m_settings && m_settings->hideEditorWinHelp();
    item->setText(hidden ? QStringLiteral("Show Help Pane") : QStringLiteral("Hide Help Pane"));
    item->setEnabled(true);
    return true;
}

void ZQEditorWindowController::closeEvent(QCloseEvent* event)
{
    // Ignoring the event is what keeps a Qt window open; with no callback set the window closes.
    if (m_shouldClose && !m_shouldClose(*this)) {
        event->ignore();
        return;
    }
    event->accept();
}
