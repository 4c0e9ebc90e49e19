/*
 * Collects candidate items by type and builds the list that the typing menu shows. An opening runs
 * in a fixed order: beginPrepareData, then the candidates, then filter as the user types, then
 * preparedData for the result. The list is kept between calls, and m_filteredTypes records which
 * types were narrowed so that their rejected items stay out.
 */
#include "app/editor/ZQEditorPopMenu.h"

#include "kit/filters/ZQFootNoteHandler.h"
#include "kit/filters/ZQImageFilter.h"
#include "kit/filters/ZQTagHandler.h"

#include <algorithm>

// These items outlast every opening; they are listed only when somebody passes them to
// setMenuItems as candidates.
ZQEditorPopMenu::ZQEditorPopMenu()
{
    m_macrosMenuItems = {ZQMenuItem::initWithMacro(std::make_shared<ZQFootNoteHandler>(), 0),
                         ZQMenuItem::initWithMacro(std::make_shared<ZQImageHandler>(), 0),
                         ZQMenuItem::initWithMacro(std::make_shared<ZQTagHandler>(), 0)};
    m_visualItems.reserve(10);
}

void ZQEditorPopMenu::beginPrepareData()
{
    m_visualItems.clear();
    m_items.clear();
    m_filteredTypes.clear();
}

// Items already listed stay listed until the type is filtered again or a new opening begins.
void ZQEditorPopMenu::setMenuItems(const std::vector<ZQMenuItemPtr>& items, quint64 type)
{
    m_items[type] = items;
}

void ZQEditorPopMenu::setMenuItem(const ZQMenuItemPtr& item, quint64 type)
{
    m_items[type] = {item};
}

qsizetype ZQEditorPopMenu::filter(const QString& text, quint64 type)
{
    if (type != 0)
        return filterType(text, type);
    qsizetype total = 0;
    std::vector<quint64> types;
    for (const auto& entry : m_items)
        types.push_back(entry.first);
    for (const quint64 each : types)
        total += filterType(text, each);
    return total;
}

qsizetype ZQEditorPopMenu::filterType(const QString& text, quint64 type)
{
    // The type's earlier results go first, so typing "im" and then "ima" narrows the list instead
    // of adding to it. Removal goes by the item's own menuType(), so items must be stored under
    // that same type.
    std::erase_if(m_visualItems, [type](const ZQMenuItemPtr& item) { return item->menuType() == type; });
    // The type counts as filtered even when it has no candidates or nothing matches.
    m_filteredTypes.insert(type);
    const auto found = m_items.find(type);
    if (found == m_items.end())
        return 0;
    const std::vector<ZQMenuItemPtr>& candidates = found->second;
    if (text.isEmpty()) {
        m_visualItems.insert(m_visualItems.end(), candidates.begin(), candidates.end());
        return qsizetype(candidates.size());
    }
    const QString typed = text.toLower();
    qsizetype appended = 0;
    for (const ZQMenuItemPtr& item : candidates) {
        bool matches = false;
        // A macro decides for itself what it matches; other items match when one of their words
        // starts with the typed text. Only the typed side is lower-cased, so "Res" finds "resume"
        // but would not find "Resume".
        if (item->menuType() == ZQMenuItem::MacroType)
            matches = item->macro() && item->macro()->matchingTypeText(typed);
        else
            matches = std::any_of(item->typingMatcher().begin(), item->typingMatcher().end(),
                                  [&](const QString& matcher) { return matcher.startsWith(typed); });
        // Each candidate once, even when listed twice.
        if (matches && std::find(m_visualItems.begin(), m_visualItems.end(), item) == m_visualItems.end()) {
            m_visualItems.push_back(item);
            ++appended;
        }
    }
    return appended;
}

const std::vector<ZQMenuItemPtr>& ZQEditorPopMenu::preparedData()
{
    for (const auto& [type, candidates] : m_items) {
        // Without this test, items that the filter had just rejected would come back.
        if (m_filteredTypes.count(type))
            continue;
        for (const ZQMenuItemPtr& item : candidates)
            if (std::find(m_visualItems.begin(), m_visualItems.end(), item) == m_visualItems.end())
                m_visualItems.push_back(item);
    }
    return m_visualItems;
}
