#pragma once
// What the typing pop-up menu lists: the candidate items of each menu type
// for the current opening, narrowed by the text typed after "{". Each editor
// owns one.

#include "app/shell/ZQMenuItem.h"

#include <QString>
#include <map>
#include <set>
#include <vector>

class ZQEditorPopMenu {
public:
    // The footnote, image and tag items, in that order.
    ZQEditorPopMenu();

    // Starts an opening: no candidates, nothing listed, nothing filtered.
    void beginPrepareData();
    // The candidates of a type, replacing earlier ones.
    void setMenuItems(const std::vector<ZQMenuItemPtr>& items, quint64 type);
    void setMenuItem(const ZQMenuItemPtr& item, quint64 type);
    // Lists the candidates of type that match text (all of them for an empty
    // text) and answers how many; type 0 filters every type and answers the sum.
    qsizetype filter(const QString& text, quint64 type);
    // The listed items plus every candidate of a type not filtered since the reset.
    const std::vector<ZQMenuItemPtr>& preparedData();

    const std::vector<ZQMenuItemPtr>& macrosMenuItems() const { return m_macrosMenuItems; }
    void setMacrosMenuItems(std::vector<ZQMenuItemPtr> items) { m_macrosMenuItems = std::move(items); }

private:
    qsizetype filterType(const QString& text, quint64 type);

    std::vector<ZQMenuItemPtr> m_macrosMenuItems;
    std::map<quint64, std::vector<ZQMenuItemPtr>> m_items;
    std::vector<ZQMenuItemPtr> m_visualItems;
    std::set<quint64> m_filteredTypes;
};
