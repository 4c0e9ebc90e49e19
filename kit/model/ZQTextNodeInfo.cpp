/*
 * Builds list and task items and their indentation tabs, and renders them as text. addTab fills a
 * line's tab list with objects made through ZSTreeArena, the task functions set an item up from
 * its state marker, and isSameList compares two items' markers to tell whether they belong
 * together.
 */
#include "kit/model/ZQTextNodeInfo.h"

#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZQListStyle.h"

#include <QStringList>

namespace {

QString describe(const plat::Object* object)
{
    return object ? object->description() : QStringLiteral("(null)");
}

template <typename List>
QString describeList(const List& list)
{
    QStringList items;
    for (const auto& item : list)
        items << describe(item.get());
    return u'(' + items.join(QStringLiteral(", ")) + u')';
}

QString orNull(const QString& s)
{
    // A null string becomes "(null)"; one that is empty but not null prints as nothing.
    return s.isNull() ? QStringLiteral("(null)") : s;
}

} // namespace

QString ZQTextNodeListIndentTabs::description() const
{
    return QStringLiteral("Tabs %1; LineRange %2").arg(describeList(m_tabs), plat::toString(m_lineRange));
}

qint64 ZQTextNodeListIndentTabs::addTab(plat::Range markerRange, std::shared_ptr<ZQListStyle> listStyle)
{
    auto tab = ZSTreeArena::make<ZQTextNodeTab>();
    tab->setMarkerRange(markerRange);
    // The depth is read before the next call moves listStyle away, which leaves it null.
    tab->setLevel(listStyle ? listStyle->depth() : 1);
    tab->setListStyle(std::move(listStyle));
    m_tabs.push_back(tab);
    return tab->level();
}

std::shared_ptr<ZQTextNodeListItem> ZQTextNodeListItem::initForTaskWithStateMarker(const QString& stateMarker)
{
    // Made with its node, in the parse's arena when there is one.
    auto item = ZSTreeArena::make<ZQTextNodeListItem>();
    item->resetForTaskWithStateMarker(stateMarker);
    return item;
}

// The assignment clears all fields, m_taskStateMarker included, so stateMarker must not refer to
// this item's own marker.
void ZQTextNodeListItem::resetForTaskWithStateMarker(const QString& stateMarker)
{
    *this = ZQTextNodeListItem();
    m_taskStateMarker = stateMarker;
    m_isCompletedTask = stateMarker.toLower() == u"x";
}

QString ZQTextNodeListItem::description() const
{
    return QStringLiteral("Marker %1; ListStyle %2; Tabs %3")
        .arg(orNull(richMarkerFormat()), describe(listStyle().get()), describeList(listIndentTabs()));
}

bool ZQTextNodeListItem::isSameList(const ZQTextNodeListItem* other) const
{
    if (!other || m_marker.isEmpty() || other->m_marker.isEmpty())
        return false;
    // The items of a list mostly hold one shared marker string: the same
    // characters need no comparison.
    if (m_marker.constData() == other->m_marker.constData() && m_marker.size() == other->m_marker.size())
        return true;
    // Empty markers were turned away above, so back() has a character to read. "3." and "3)" end
    // differently and are separate lists; an ordered and an unordered item are compared by the
    // whole marker.
    if (m_isOrdered && other->m_isOrdered)
        return m_marker.back() == other->m_marker.back();
    return m_marker == other->m_marker;
}
