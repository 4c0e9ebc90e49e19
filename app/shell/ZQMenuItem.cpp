/*
 * Builds the rows of a typing menu, each with its type and a uid that begins with that type's
 * number. Macro rows take their title from the handler, while the two fixed rows carry their own
 * title and matching texts.
 */
#include "app/shell/ZQMenuItem.h"

#include "kit/model/ZQFilterRoles.h"

std::shared_ptr<ZQMenuItem> ZQMenuItem::initWithMacro(std::shared_ptr<ZQMacroHandler> macro, qint64 index)
{
    auto item = std::make_shared<ZQMenuItem>();
    // Index 4 gives "14", which as text sorts before "2" and "3".
    item->m_uid = QStringLiteral("%1%2").arg(qint64(MacroType)).arg(index);
    // The title has to be read before the move below empties macro.
    item->m_title = macro ? macro->macroTitle() : QString();
    item->m_macro = std::move(macro);
    item->m_menuType = MacroType;
    return item;
}

std::shared_ptr<ZQMenuItem> ZQMenuItem::initWithResumingTyping()
{
    auto item = std::make_shared<ZQMenuItem>();
    item->m_uid = QStringLiteral("2");
    item->m_title = QStringLiteral("Resuming typing style");
    // The short forms let "rt" match, though the title does not begin with it.
    item->m_typingMatcher = {QStringLiteral("r"), QStringLiteral("rt"), QStringLiteral("rtf"),
                             QStringLiteral("resuming typing style")};
    item->m_menuType = ResumingTypingType;
    return item;
}

std::shared_ptr<ZQMenuItem> ZQMenuItem::initWithExitBlockEditor()
{
    auto item = std::make_shared<ZQMenuItem>();
    item->m_uid = QStringLiteral("3");
    item->m_title = QStringLiteral("Close popup");
    item->m_typingMatcher = {QStringLiteral("c"), QStringLiteral("cp"), QStringLiteral("close popup")};
    item->m_menuType = ExitBlockEditorType;
    return item;
}
