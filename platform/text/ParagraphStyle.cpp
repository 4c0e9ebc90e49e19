/*
 * Creates tab stops and paragraph styles and gives them value equality, hashes and printable
 * descriptions. Both ways of setting tab stops leave them ordered by location, which addTabStop's
 * search and the element by element comparison in isEqual rely on. The hashes take in nothing that
 * equality ignores, so equal objects hash alike. A style's comparison and description call those
 * of its tabs and text lists.
 */
#include "platform/text/ParagraphStyle.h"

#include <QHashFunctions>
#include <algorithm>
#include <typeinfo>

namespace plat {

namespace {

// As objectsEqual, on the pointers as they are: converting each to an object
// pointer cost two atomic counts per tab, and paragraph styles are compared
// for every run of a page whose storage is set.
template <typename T>
bool sameObjects(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b)
{
    // The four-iterator form compares lengths too, so a list that is merely the start of the other
    // is unequal. Order counts, and a null entry matches only another null.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x == y || (x && y && x->isEqual(*y)); });
}

const char* alignmentName(TextAlignment alignment)
{
    switch (alignment) {
    case TextAlignment::Left: return "left";
    case TextAlignment::Center: return "center";
    case TextAlignment::Right: return "right";
    case TextAlignment::Justified: return "justified";
    case TextAlignment::Natural: return "natural";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

} // namespace

std::shared_ptr<TextTab> TextTab::create(TextAlignment alignment, double location)
{
    // The constructor is private, which rules out make_shared here.
    return std::shared_ptr<TextTab>(new TextTab(alignment, location));
}

bool TextTab::isEqual(const Object& other) const
{
    // A final class: the exact type decides, cheaper than dynamic_cast.
    const auto* tab = typeid(other) == typeid(TextTab) ? static_cast<const TextTab*>(&other) : nullptr;
    return tab && tab->m_alignment == m_alignment && tab->m_location == m_location;
}

std::size_t TextTab::hash() const
{
    return qHashMulti(0, int(m_alignment), m_location);
}

std::shared_ptr<Object> TextTab::copy() const
{
    return create(m_alignment, m_location);
}

QString TextTab::description() const
{
    // A left tab at 36 reads "36 left".
    return QStringLiteral("%1 %2").arg(m_location).arg(QLatin1String(alignmentName(m_alignment)));
}

std::shared_ptr<ParagraphStyle> ParagraphStyle::create()
{
    return std::shared_ptr<ParagraphStyle>(new ParagraphStyle());
}

std::shared_ptr<ParagraphStyle> ParagraphStyle::mutableCopy() const
{
    return std::shared_ptr<ParagraphStyle>(new ParagraphStyle(*this));
}

void ParagraphStyle::setTabStops(std::vector<TextTabPtr> tabStops)
{
    m_tabStops = std::move(tabStops);
    // Stable, so stops at one location keep the order they were given in. The comparison reads
    // locations, so no entry may be null.
    std::stable_sort(m_tabStops.begin(), m_tabStops.end(),
                     [](const TextTabPtr& a, const TextTabPtr& b) { return a->location() < b->location(); });
}

void ParagraphStyle::addTabStop(TextTabPtr tab)
{
    // Finds the first stop beyond the new location, which needs the list to be sorted already.
    // With stops at 36 and 72, another at 36 goes in at index 1, after its equal.
    const auto at = std::upper_bound(m_tabStops.begin(), m_tabStops.end(), tab->location(),
                                     [](double location, const TextTabPtr& t) { return location < t->location(); });
    m_tabStops.insert(at, std::move(tab));
}

bool ParagraphStyle::isEqual(const Object& other) const
{
    // A final class: the exact type decides, cheaper than dynamic_cast.
    const auto* p = typeid(other) == typeid(ParagraphStyle) ? static_cast<const ParagraphStyle*>(&other) : nullptr;
    if (!p)
        return false;
    if (p == this)
        return true;
    // The plain numbers come first and the two lists, which may need a call per element, last.
    // Doubles are compared exactly, without a tolerance.
    return p->m_defaultTabInterval == m_defaultTabInterval && p->m_headIndent == m_headIndent
           && p->m_firstLineHeadIndent == m_firstLineHeadIndent && p->m_tailIndent == m_tailIndent
           && p->m_lineSpacing == m_lineSpacing && p->m_lineHeightMultiple == m_lineHeightMultiple
           && p->m_paragraphSpacing == m_paragraphSpacing && p->m_paragraphSpacingBefore == m_paragraphSpacingBefore
           && p->m_alignment == m_alignment && sameObjects(p->m_tabStops, m_tabStops)
           && sameObjects(p->m_textLists, m_textLists);
}

std::size_t ParagraphStyle::hash() const
{
    // The counts stand in for the tabs and lists themselves, which keeps this cheap. Styles that
    // differ in alignment alone collide here and are told apart by isEqual.
    return qHashMulti(0, m_headIndent, m_firstLineHeadIndent, m_lineHeightMultiple, m_tabStops.size(),
                      m_textLists.size());
}

QString ParagraphStyle::description() const
{
    QStringList tabs;
    for (const auto& tab : m_tabStops)
        tabs << tab->description();
    QStringList lists;
    for (const auto& list : m_textLists)
        lists << list->description();
    // The two-string call fills %1 and %2 together, and each later call fills the lowest marker
    // left, so the calls must follow the numbering. The lists go in last, so a percent marker in
    // their text is not taken for one of these.
    return QStringLiteral("ParagraphStyle(alignment %1, tabs (%2), default tab interval %3, head indent %4, "
                          "first line head indent %5, tail indent %6, line spacing %7, line height multiple %8, "
                          "paragraph spacing %9 before %10, lists (%11))")
        .arg(QLatin1String(alignmentName(m_alignment)), tabs.join(QStringLiteral(", ")))
        .arg(m_defaultTabInterval)
        .arg(m_headIndent)
        .arg(m_firstLineHeadIndent)
        .arg(m_tailIndent)
        .arg(m_lineSpacing)
        .arg(m_lineHeightMultiple)
        .arg(m_paragraphSpacing)
        .arg(m_paragraphSpacingBefore)
        .arg(lists.join(QStringLiteral(", ")));
}

} // namespace plat
