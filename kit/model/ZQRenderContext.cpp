#include "kit/model/ZQRenderContext.h"

#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQLateValue.h"
#include "kit/model/ZQStyles.h"
#include "platform/text/AttributedString.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

namespace {

const QString FootnoteOwner = QStringLiteral("ZQMacroFootnote");
const QString ImageOwner = QStringLiteral("ZQMacroImage");
const QString LinkOwner = QStringLiteral("ZQFilterLink");

// The style a reference's run holds, read in place: a page's every reference
// is read, and a counted copy and a dynamic cast each cost more than the
// rest. Footnotes and links are told by their type alone.
const ZQUuidStyle* uuidStyleOf(const plat::Value& value)
{
    const auto* object = std::get_if<plat::ObjectPtr>(&value.storage());
    if (!object || !*object)
        return nullptr;
    const plat::Object& held = **object;
    if (typeid(held) == typeid(ZQFootnoteStyle))
        return static_cast<const ZQFootnoteStyle*>(&held);
    if (typeid(held) == typeid(ZQLinkStyle))
        return static_cast<const ZQLinkStyle*>(&held);
    return dynamic_cast<const ZQUuidStyle*>(&held);
}

} // namespace

ZQRenderContext::ZQRenderContext()
    : m_filterAttachedStroageContainer{{FootnoteOwner, {}}, {ImageOwner, {}}, {LinkOwner, {}}},
      m_unTransientFilter{ImageOwner}
{
}

std::shared_ptr<ZQRenderContext> ZQRenderContext::initWithAttachedStorage(
    const std::vector<ZQAttachedStoragePtr>& storages)
{
    auto context = std::make_shared<ZQRenderContext>();
    context->restoreAttachedStorage(storages);
    return context;
}

plat::ObjectPtr ZQRenderContext::copy() const
{
    auto context = std::make_shared<ZQRenderContext>();
    context->m_contextObject = m_contextObject;
    context->m_runningMarkupType = m_runningMarkupType;
    for (auto owner = m_filterAttachedStroageContainer.cbegin(); owner != m_filterAttachedStroageContainer.cend();
         ++owner) {
        StorageTable& table = context->m_filterAttachedStroageContainer[owner.key()];
        for (auto entry = owner->begin(); entry != owner->end(); ++entry)
            table.insert(entry.key(), plat::objectCast<ZQAttachedStorage>(entry.value()->copy()));
    }
    return context;
}

std::shared_ptr<ZQRenderContext> ZQRenderContext::copyOnUse() const
{
    auto context = std::make_shared<ZQRenderContext>();
    context->m_contextObject = m_contextObject;
    context->m_runningMarkupType = m_runningMarkupType;
    context->m_filterAttachedStroageContainer = m_filterAttachedStroageContainer;
    context->m_borrowing = true;
    return context;
}

const ZQAttachedStoragePtr& ZQRenderContext::owned(ZQAttachedStoragePtr& entry) const
{
    if (m_borrowing && entry && !m_own.contains(entry.get())) {
        entry = plat::objectCast<ZQAttachedStorage>(entry->copy());
        m_own.insert(entry.get());
    }
    return entry;
}

void ZQRenderContext::ownTable(StorageTable& table) const
{
    if (!m_borrowing)
        return;
    for (ZQAttachedStoragePtr& entry : table)
        owned(entry);
}

void ZQRenderContext::ownAll() const
{
    if (!m_borrowing)
        return;
    for (StorageTable& table : m_filterAttachedStroageContainer)
        ownTable(table);
    stopBorrowing();
}

void ZQRenderContext::stopBorrowing() const
{
    m_borrowing = false;
    m_own.clear();
}

ZQAttachedStoragePtr ZQRenderContext::getAttachedStorage(const QString& uuid, const QString& owner) const
{
    const auto table = m_filterAttachedStroageContainer.constFind(owner);
    if (table == m_filterAttachedStroageContainer.constEnd())
        return nullptr;
    if (!m_borrowing)
        return table->value(uuid);
    auto& storages = m_filterAttachedStroageContainer.find(owner).value();
    const auto entry = storages.find(uuid);
    return entry == storages.end() ? nullptr : owned(*entry);
}

std::vector<ZQAttachedStoragePtr> ZQRenderContext::getAttachedStorageByOwner(const QString& owner) const
{
    const auto table = m_filterAttachedStroageContainer.find(owner);
    if (table == m_filterAttachedStroageContainer.end())
        return {};
    ownTable(*table);
    return std::vector<ZQAttachedStoragePtr>(table->begin(), table->end());
}

void ZQRenderContext::addAttachedStorage(const ZQAttachedStoragePtr& storage, const QString& owner)
{
    if (storage)
        addAttachedStorage(storage, owner, storage->uuid());
}

qsizetype ZQRenderContext::addAttachedStorage(const ZQAttachedStoragePtr& storage, const QString& owner,
                                              const QString& uuid)
{
    const auto table = m_filterAttachedStroageContainer.find(owner);
    if (table == m_filterAttachedStroageContainer.end())
        return 0;
    const qsizetype heldBefore = table->size();
    table->insert(uuid, storage);
    if (m_borrowing)
        m_own.insert(storage.get());
    m_storageIndex.reset();
    if (owner == ImageOwner)
        m_imageIndex.reset();
    return heldBefore;
}

qsizetype ZQRenderContext::attachedStorageCountFor(const QString& owner) const
{
    const auto table = m_filterAttachedStroageContainer.constFind(owner);
    return table == m_filterAttachedStroageContainer.constEnd() ? 0 : table->size();
}

void ZQRenderContext::reserveAttachedStorage(const QString& owner, qsizetype count)
{
    const auto table = m_filterAttachedStroageContainer.find(owner);
    if (table != m_filterAttachedStroageContainer.end() && count > 0)
        table->reserve(table->size() + count);
}

ZQAttachedStoragePtr ZQRenderContext::createAttachedStroage(const QString& owner, const QString& uuid)
{
    qsizetype heldBefore = 0;
    return createAttachedStroage(owner, uuid, heldBefore);
}

ZQAttachedStoragePtr ZQRenderContext::createAttachedStroage(const QString& owner, const QString& uuid,
                                                            qsizetype& heldBefore)
{
    if (owner == ImageOwner) {
        auto image = ZQAttachedImageObject::create();
        // In UTC: the local time checks the time zone file on every call,
        // once per image of a page. The date is written as an instant, or
        // in local time when formatted.
        image->setOriginalUpdatedDate(QDateTime::currentDateTimeUtc());
        image->setUrl(m_predefinedExternalImageUrlPrefix);
        ZQAttachedStoragePtr storage = ZQAttachedStorage::create(uuid, owner, nullptr, nullptr, std::move(image));
        heldBefore = addAttachedStorage(storage, owner, uuid);
        return storage;
    }
    if (owner == LinkOwner)
        return createAttachedStroage(owner, uuid, nullptr, ZQAttachedLinkObject::create(), heldBefore);
    return createAttachedStroage(owner, uuid, ZQAttachedTextObject::create(), nullptr, heldBefore);
}

ZQAttachedStoragePtr ZQRenderContext::createAttachedStroage(const QString& owner, const QString& uuid,
                                                            ZQAttachedTextObjectPtr text, ZQAttachedLinkObjectPtr link,
                                                            qsizetype& heldBefore)
{
    ZQAttachedStoragePtr storage = ZQAttachedStorage::create(uuid, owner, std::move(text), std::move(link), nullptr);
    heldBefore = addAttachedStorage(storage, owner, uuid);
    return storage;
}

void ZQRenderContext::adoptStoragesAddedTo(const ZQRenderContext& copy)
{
    // The copy's tables are read as they stand: handing its entries out
    // would copy every storage it still borrows from this context.
    for (auto owner = copy.m_filterAttachedStroageContainer.cbegin();
         owner != copy.m_filterAttachedStroageContainer.cend(); ++owner) {
        const auto table = m_filterAttachedStroageContainer.find(owner.key());
        if (table == m_filterAttachedStroageContainer.end() || table->size() == owner->size())
            continue;
        for (auto entry = owner->cbegin(); entry != owner->cend(); ++entry) {
            if (!table->contains(entry.key()))
                addAttachedStorage(entry.value(), owner.key(), entry.key());
        }
    }
}

void ZQRenderContext::restoreAttachedStorage(const std::vector<ZQAttachedStoragePtr>& storages)
{
    forceRemoveAllAttachedStorage();
    for (const ZQAttachedStoragePtr& storage : storages) {
        if (storage)
            addAttachedStorage(storage, storage->owner());
    }
}

void ZQRenderContext::removeAttachedStoragesReferredBy(const plat::AttributedString& content, const QString& owner)
{
    const auto table = m_filterAttachedStroageContainer.find(owner);
    if (table == m_filterAttachedStroageContainer.end())
        return;
    std::vector<QString> referred;
    enumerateReferredStorages(content, plat::Range(0, content.length()), owner, 0,
                              [&referred](const QString& uuid, const ZQAttachedStoragePtr&) { referred.push_back(uuid); });
    if (referred.empty())
        return;
    for (const QString& uuid : referred)
        table->remove(uuid);
    m_storageIndex.reset();
    if (owner == ImageOwner)
        m_imageIndex.reset();
}

void ZQRenderContext::enumerateAttachedStorage(const StorageBlock& block)
{
    ownAll();
    m_storageIndex.reset();
    m_imageIndex.reset();
    for (auto owner = m_filterAttachedStroageContainer.begin(); owner != m_filterAttachedStroageContainer.end();
         ++owner) {
        // The block may store the storage again; walk a snapshot of the table.
        const StorageTable snapshot = *owner;
        for (const ZQAttachedStoragePtr& storage : snapshot) {
            bool changed = false;
            block(storage, &changed);
            if (changed)
                owner->insert(storage->uuid(), storage);
        }
    }
}

void ZQRenderContext::removeAllAttachedStorage()
{
    ownAll();
    m_storageIndex.reset();
    m_imageIndex.reset();
    for (auto owner = m_filterAttachedStroageContainer.begin(); owner != m_filterAttachedStroageContainer.end();
         ++owner) {
        if (!m_unTransientFilter.contains(owner.key()))
            owner->clear();
    }
}

void ZQRenderContext::forceRemoveAllAttachedStorage()
{
    stopBorrowing();
    m_storageIndex.reset();
    m_imageIndex.reset();
    for (StorageTable& table : m_filterAttachedStroageContainer)
        table.clear();
}

ZQRenderContext::StorageTable ZQRenderContext::getAllAttachedStorages() const
{
    ownAll();
    StorageTable all;
    for (const StorageTable& table : m_filterAttachedStroageContainer)
        all.insert(table);
    return all;
}

void ZQRenderContext::enumerateReferredStorages(const plat::AttributedString& content, plat::Range inRange,
                                                const QString& owner, unsigned options,
                                                const ReferredBlock& block) const
{
    const auto table = m_filterAttachedStroageContainer.constFind(owner);
    // With no storage of the owner, no reference finds one: a page of tags
    // and no footnotes asks each tag's text for none.
    if (table == m_filterAttachedStroageContainer.constEnd() || table->isEmpty())
        return;
    // The owner's table is found once for all its references: a page of
    // thousands of links asks it once, not once per link. A borrowed one is
    // taken for writing at its first reference, as getAttachedStorage takes it.
    const StorageTable& shared = *table;
    StorageTable* borrowed = nullptr;
    const auto storageOf = [&](const QString& uuid) -> ZQAttachedStoragePtr {
        if (!m_borrowing)
            return shared.value(uuid);
        if (!borrowed)
            borrowed = &m_filterAttachedStroageContainer.find(owner).value();
        const auto entry = borrowed->find(uuid);
        return entry == borrowed->end() ? nullptr : owned(*entry);
    };
    const ZQUuidStyle* last = nullptr; // a reference's runs side by side give it again
    // joins: the run lies beside the last one visited, whose stretch an
    // equal style continues.
    const auto visit = [&](const plat::Value& value, bool joins) {
        const ZQUuidStyle* style = uuidStyleOf(value);
        if (!style || style == last || (joins && last && last->isEqual(*style)))
            return;
        last = style;
        if (ZQAttachedStoragePtr storage = storageOf(style->uuid()))
            block(style->uuid(), std::move(storage));
        else
            qWarning().noquote() << QStringLiteral("Unexpected, storage is nil for key %1").arg(style->uuid());
    };
    if (options & plat::EnumerationReverse) {
        // The enumeration hands out each stretch of equal values once.
        content.enumerateAttribute(owner, inRange, options,
                                   [&](const plat::Value& value, plat::Range, bool*) { visit(value, false); });
        return;
    }
    // Forward, only the runs that may hold the owner's name are read, each
    // once: a page of thousands of references has as many runs between them,
    // which an enumeration of the attribute would compare and hand out too.
    // An owner's name sorts after the typing names its runs share.
    qsizetype lastEnd = -1;
    content.enumerateRunsMayHolding({owner}, inRange, [&](const plat::Attributes& attributes, plat::Range run, bool*) {
        visit(lateValue(attributes, owner), run.location == lastEnd);
        lastEnd = run.end();
    });
}

ZQRenderContext::StorageTable ZQRenderContext::getAttachedStoragesForContent(const plat::AttributedString* content,
                                                                             plat::Range inRange,
                                                                             ZQEditorType /*fromEditor*/) const
{
    if (!content)
        return getAllAttachedStorages();
    StorageTable found;
    // Sized once: a page of thousands of references would grow the table
    // step by step. The range holds no more references than characters.
    qsizetype most = 0;
    for (const StorageTable& table : std::as_const(m_filterAttachedStroageContainer))
        most += table.size();
    found.reserve(std::min(most, inRange.length));
    // By key: a borrowed storage taken swaps the table under an iterator.
    const QStringList owners = m_filterAttachedStroageContainer.keys();
    for (const QString& owner : owners)
        enumerateReferredStorages(*content, inRange, owner, plat::EnumerationReverse,
                                  [&found](const QString& uuid, ZQAttachedStoragePtr storage) {
                                      found.insert(uuid, std::move(storage));
                                  });
    return found;
}

void ZQRenderContext::dropFootnoteUsesIn(const plat::AttributedString& content, plat::Range inRange)
{
    enumerateReferredStorages(content, inRange, FootnoteOwner, 0, [this](const QString&, ZQAttachedStoragePtr storage) {
        m_droppedFootnoteUses.push_back(std::move(storage));
    });
}

std::vector<ZQAttachedStoragePtr> ZQRenderContext::takeDroppedFootnoteUses()
{
    std::vector<ZQAttachedStoragePtr> dropped = std::move(m_droppedFootnoteUses);
    m_droppedFootnoteUses.clear();
    if (dropped.empty())
        return dropped;
    std::sort(dropped.begin(), dropped.end());
    dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
    const auto table = m_filterAttachedStroageContainer.find(FootnoteOwner);
    if (table != m_filterAttachedStroageContainer.end()) {
        for (const ZQAttachedStoragePtr& storage : dropped)
            table->remove(storage->uuid());
    }
    m_storageIndex.reset();
    return dropped;
}

ZQAttachedStoragePtr ZQRenderContext::footnoteStorage(const QString& uuid)
{
    // A reference the writer passes over (one in a code line's text) leaves
    // the next ones a place or two further on.
    constexpr std::size_t lookAhead = 4;
    for (std::size_t k = m_nextFootnote; k < m_footnotesInOrder.size() && k <= m_nextFootnote + lookAhead; ++k) {
        if (m_footnotesInOrder[k] && m_footnotesInOrder[k]->uuid() == uuid) {
            m_nextFootnote = k + 1;
            return m_footnotesInOrder[k];
        }
    }
    return getAttachedStorage(uuid, ZQAttr::MacroFootnote);
}

std::vector<ZQAttachedStoragePtr> ZQRenderContext::referredStoragesInOrder(const plat::AttributedString& content,
                                                                           const QString& owner) const
{
    std::vector<ZQAttachedStoragePtr> referred;
    enumerateReferredStorages(content, plat::Range(0, content.length()), owner, 0,
                              [&referred](const QString&, ZQAttachedStoragePtr storage) {
                                  referred.push_back(std::move(storage));
                              });
    return referred;
}
