#include "kit/filters/ZQReferenceLabels.h"

#include "kit/foundation/ZQShared.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQRenderContext.h"

ZQReferenceLabels::ZQReferenceLabels(const ZQRenderContext& context)
{
    // The uses of one reference hold links alike, one after another: a link
    // like the one before it takes its entry and counts under its target
    // without making the label's key again.
    const ZQAttachedLinkObject* previous = nullptr;
    int* previousCount = nullptr;
    const auto alike = [](const ZQAttachedLinkObject& a, const ZQAttachedLinkObject& b) {
        return a.linkRefLabel() == b.linkRefLabel() && a.linkLabel() == b.linkLabel() && a.linkUrl() == b.linkUrl()
            && a.linkTitle() == b.linkTitle();
    };
    context.visitAttachedStorageOf(ZQAttr::FilterLink, [&](const ZQAttachedStoragePtr& storage) {
        const auto& link = storage ? storage->attachedLink() : nullptr;
        if (!link || !isReference(link->linkType()))
            return;
        // Room for every link once the first reference shows: a page of
        // inline links keeps an empty index, not one sized for them all.
        if (m_indexed.isEmpty())
            m_indexed.reserve(context.attachedStorageCountFor(ZQAttr::FilterLink));
        else if (m_indexed.contains(link.get()))
            return;
        if (!previous || !alike(*link, *previous)) {
            m_entries.push_back(entryOf(*link));
            previousCount = &m_targets[m_entries.back().key][m_entries.back().target];
        }
        m_indexed.insert(link.get(), m_entries.size() - 1);
        ++*previousCount;
        previous = link.get();
    });
}

QString ZQReferenceLabels::labelOf(const ZQAttachedLinkObject& link)
{
    return ZQShared::labelHasText(link.linkRefLabel()) ? link.linkRefLabel() : link.linkLabel();
}

ZQReferenceLabels::Entry ZQReferenceLabels::entryOf(const ZQAttachedLinkObject& link)
{
    const QString label = labelOf(link);
    return {ZQShared::asLinkLabel(label), {ZQShared::trim(link.linkUrl()), link.linkTitle()}, label, {}, -1};
}

void ZQReferenceLabels::add(const Entry& entry)
{
    ++m_targets[entry.key][entry.target];
}

void ZQReferenceLabels::remove(const Entry& entry)
{
    const auto targets = m_targets.find(entry.key);
    if (targets == m_targets.end())
        return;
    const auto count = targets->find(entry.target);
    if (count != targets->end() && --count->second <= 0)
        targets->erase(count);
    if (targets->empty())
        m_targets.erase(targets);
}

bool ZQReferenceLabels::namesOtherTarget(const ZQAttachedLinkObject& link) const
{
    // An indexed link's entry is kept up to date: its label and target are
    // not made again for each use written.
    const auto indexed = m_indexed.constFind(&link);
    return indexed != m_indexed.constEnd() ? namesOtherTarget(m_entries[*indexed]) : namesOtherTarget(entryOf(link));
}

bool ZQReferenceLabels::namesOtherTarget(const Entry& own) const
{
    const auto targets = m_targets.constFind(own.key);
    if (targets == m_targets.constEnd())
        return false;
    // The link itself only ever counts under its own target.
    return targets->size() > 1 || targets->begin()->first != own.target;
}

QString ZQReferenceLabels::labelToWrite(const ZQAttachedLinkObject& link) const
{
    const auto answer = [this](const Entry& entry) {
        return ZQShared::labelHasText(entry.label) && !namesOtherTarget(entry) ? entry.label : QString();
    };
    const auto indexed = m_indexed.constFind(&link);
    if (indexed == m_indexed.constEnd())
        return answer(entryOf(link));
    const Entry& entry = m_entries[*indexed];
    if (entry.answeredAt != m_updates) {
        entry.toWrite = answer(entry);
        entry.answeredAt = m_updates;
    }
    return entry.toWrite;
}

void ZQReferenceLabels::update(const ZQAttachedLinkObject& link)
{
    const auto indexed = m_indexed.find(&link);
    if (indexed == m_indexed.end())
        return;
    // The entry may be shared with other links: the link gets one of its own.
    ++m_updates;
    remove(m_entries[*indexed]);
    m_entries.push_back(entryOf(link));
    *indexed = m_entries.size() - 1;
    add(m_entries.back());
}
