/*
 * Holds the editor's menu items as two fixed tables and turns them into Qt actions. A table row's
 * tag is the only thing that reaches the window: choosing an item calls perform with that number,
 * and what the number does is decided there. Adding an item therefore means adding a row with a
 * tag that the receiver of perform knows.
 */
#include "app/editor/ZQEditorMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

// Further modifiers are combined with Ctrl: ctrl(Qt::Key_B) is Ctrl+B, and passing
// Qt::ShiftModifier as well would make it Ctrl+Shift+B.
QKeySequence ctrl(int key, Qt::KeyboardModifiers more = {})
{
    return QKeySequence(QKeyCombination(Qt::ControlModifier | more, Qt::Key(key)));
}

void addItems(QMenu& menu, const QList<ZQEditorMenuItem>& items, QObject* context,
              const std::function<void(quint64)>& perform)
{
    for (const ZQEditorMenuItem& item : items) {
        // Since 0 marks a separator, no real action can have that number; the row's title and
        // shortcuts are ignored.
        if (item.tag == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(item.title);
        action->setData(item.tag);
        action->setShortcuts(item.shortcuts);
        const quint64 tag = item.tag;
        // The lambda runs long after this loop, so it holds its own copies of perform and the tag.
        // Choosing Bold, for instance, calls perform(2). Qt drops the connection when context is
        // destroyed, so perform may use whatever lives as long as context.
        QObject::connect(action, &QAction::triggered, context, [perform, tag] { perform(tag); });
    }
}

} // namespace

const QList<ZQEditorMenuItem>& ZQEditorMenu::formatItems()
{
    static const QList<ZQEditorMenuItem> items{
        {QStringLiteral("Bold"), 2, {ctrl(Qt::Key_B)}},
        {QStringLiteral("Italic"), 1, {ctrl(Qt::Key_I)}},
        {QStringLiteral("Underline"), 10, {ctrl(Qt::Key_U)}},
        {QStringLiteral("Strikethrough"), 11, {}},
        {QStringLiteral("Code"), 12, {}},
        {QString(), 0, {}},
        {QStringLiteral("Heading 1"), 21, {}},
        {QStringLiteral("Heading 2"), 22, {}},
        {QStringLiteral("Heading 3"), 23, {}},
        {QStringLiteral("Heading 4"), 24, {}},
        {QStringLiteral("Heading 5"), 25, {}},
        {QStringLiteral("Heading 6"), 26, {}},
        {QString(), 0, {}},
        {QStringLiteral("Quote"), 32, {}},
        {QStringLiteral("Code Block"), 33, {}},
        {QStringLiteral("Divider"), 34, {}},
        {QStringLiteral("Task"), 35, {}},
        {QStringLiteral("Numbered List"), 50, {}},
        {QStringLiteral("Bullet List"), 51, {}},
        {QString(), 0, {}},
        {QStringLiteral("Link"), 40, {}},
        {QStringLiteral("Image"), 41, {}},
        {QStringLiteral("Footnote"), 42, {}},
        {QStringLiteral("Tag"), 43, {}},
        {QString(), 0, {}},
        {QStringLiteral("Clean Style"), 100, {}},
        {QString(), 0, {}},
        {QStringLiteral("Close Block Editor"), 62, {}},
    };
    return items;
}

// The table is built on the first call, which must come after the application object exists,
// because Qt looks up the standard zoom key in the platform's theme.
const QList<ZQEditorMenuItem>& ZQEditorMenu::zoomItems()
{
    // Ctrl+= as the key equivalent, Ctrl++ as the desktop's own zoom key.
    static const QList<ZQEditorMenuItem> items{
        {QStringLiteral("Zoom In"), 3, {ctrl(Qt::Key_Equal), QKeySequence(QKeySequence::ZoomIn)}},
        {QStringLiteral("Zoom Out"), 4, {ctrl(Qt::Key_Minus)}},
        {QStringLiteral("Actual Size"), 5, {ctrl(Qt::Key_0)}},
    };
    return items;
}

QMenu* ZQEditorMenu::addMenus(QMenuBar& menuBar, QMenu* viewMenu, QObject* context,
                              const std::function<void(quint64)>& perform)
{
    QMenu* format = menuBar.addMenu(QStringLiteral("F&ormat"));
    addItems(*format, formatItems(), context, perform);
    // A given View menu keeps its own items and gets the zoom items after a separator; without
    // one, a new View menu is made in the menu bar.
    QMenu* zoom = viewMenu;
    if (zoom)
        zoom->addSeparator();
    else
        zoom = menuBar.addMenu(QStringLiteral("&View"));
    addItems(*zoom, zoomItems(), context, perform);
    // Only the Format menu is returned; a View menu made here is reachable through the menu bar.
    return format;
}
