#pragma once
// The per-page state a render call carries: the page's attached storages (content
// kept outside the text: footnote bodies, links, images) by owner and UUID, and
// the facts of the conversion in progress. Conversions that must leave the page's
// state alone work on a copy. Used by one thread at a time.

#include "kit/model/ZQLinkRef.h"
#include "kit/model/ZQEditorTypes.h"
#include "kit/model/ZQAttachedStorage.h"
#include "platform/foundation/Range.h"
#include "platform/foundation/Value.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
class AttributedString;
}
class ZQBlockPaints;

class ZQRenderContext : public plat::Object {
public:
    // Render targets of renderTargetType.
    static constexpr quint64 TargetHTML = 1;
    static constexpr quint64 TargetMarkup = 2;
    static constexpr quint64 TargetRich = 3;

    // UUID to storage.
    using StorageTable = ZSOrderedHash<ZQAttachedStoragePtr>;
    using StorageBlock = std::function<void(const ZQAttachedStoragePtr& storage, bool* changed)>;

    // Empty tables for the owners "ZQMacroFootnote", "ZQMacroImage" and "ZQFilterLink".
    ZQRenderContext();
    static std::shared_ptr<ZQRenderContext> initWithAttachedStorage(const std::vector<ZQAttachedStoragePtr>& storages);

    QString className() const override { return QStringLiteral("ZQRenderContext"); }
    // Copies of the storages under the same owners and keys, the caller values and
    // the markup type; target, link map and image prefix start unset.
    plat::ObjectPtr copy() const override;
    // As copy, but each storage is copied when this context first hands it out
    // (alone, or with its owner's table); till then it is the original's
    // storage as the original changes it. For a conversion that reads a few of
    // many storages and does not outlive the original's state it depends on.
    std::shared_ptr<ZQRenderContext> copyOnUse() const;

    QStringList getAttachedStorageProviderNames() const { return m_filterAttachedStroageContainer.keys(); }
    ZQAttachedStoragePtr getAttachedStorage(const QString& uuid, const QString& owner) const;
    // In no particular order; empty for an owner without a table.
    std::vector<ZQAttachedStoragePtr> getAttachedStorageByOwner(const QString& owner) const;
    // The same storages visited in place, without a counted copy of each: a
    // page of thousands of links is read whole once or twice per conversion.
    // visit must not add or remove storages.
    template <typename Visit>
    void visitAttachedStorageOf(const QString& owner, Visit&& visit) const
    {
        const auto table = m_filterAttachedStroageContainer.find(owner);
        if (table == m_filterAttachedStroageContainer.end())
            return;
        ownTable(*table);
        for (const ZQAttachedStoragePtr& storage : std::as_const(*table))
            visit(storage);
    }
    // Stored under its own UUID, replacing one with that UUID; an owner without a
    // table takes nothing.
    void addAttachedStorage(const ZQAttachedStoragePtr& storage, const QString& owner);
    qsizetype attachedStorageCountFor(const QString& owner) const;
    // Room in the owner's table for count more storages: a page that adds
    // thousands hashes each UUID once instead of again at every growth.
    void reserveAttachedStorage(const QString& owner, qsizetype count);
    // A new storage with the owner's payload, already added.
    ZQAttachedStoragePtr createAttachedStroage(const QString& owner, const QString& uuid);
    // The same, heldBefore set to the number of storages the owner held
    // before it: a footnote reference, numbered by that count, looks the
    // owner's table up once.
    ZQAttachedStoragePtr createAttachedStroage(const QString& owner, const QString& uuid, qsizetype& heldBefore);
    // The same with a footnote's body or a link's payload its maker filled
    // before the storage is shared: no lock taken to reach it afterwards.
    ZQAttachedStoragePtr createAttachedStroage(const QString& owner, const QString& uuid, ZQAttachedTextObjectPtr text,
                                               ZQAttachedLinkObjectPtr link, qsizetype& heldBefore);
    // Empties every table, then adds each storage under its own owner.
    void restoreAttachedStorage(const std::vector<ZQAttachedStoragePtr>& storages);
    // Takes out of the owner's table the storages the content refers to: what
    // a conversion made for text nothing written shows (a footnote's body the
    // page keeps as text).
    void removeAttachedStoragesReferredBy(const plat::AttributedString& content, const QString& owner);
    // Adds the storages of copy (a copyOnUse of this context) under UUIDs
    // this context does not hold: what a conversion on the copy made, such as
    // the links and images of footnote bodies, which the page must keep to
    // write them back.
    void adoptStoragesAddedTo(const ZQRenderContext& copy);
    // Once per storage of every owner; a storage whose flag the block set is stored again.
    void enumerateAttachedStorage(const StorageBlock& block);
    // Empties the tables except the image storages'.
    void removeAllAttachedStorage();
    void forceRemoveAllAttachedStorage();
    StorageTable getAllAttachedStorages() const;
    // The storages the text refers to within range (all of them when content is
    // null); a reference without a storage is logged and left out.
    StorageTable getAttachedStoragesForContent(const plat::AttributedString* content, plat::Range inRange,
                                               ZQEditorType fromEditor) const;
    // The owner's storages the whole text refers to, in the text's order: one
    // entry per stretch of runs referring to one, so a storage referred to in
    // places apart comes once for each. Without a table of its own per call,
    // for a caller that walks them in order anyway.
    std::vector<ZQAttachedStoragePtr> referredStoragesInOrder(const plat::AttributedString& content,
                                                              const QString& owner) const;
    // Records the footnote uses the text over inRange refers to as written
    // over: a tag shows its names as written, and a reference inside it was
    // already made a use. Their storages stay (a footnote is numbered by how
    // many its owner holds) till the conversion takes them.
    void dropFootnoteUsesIn(const plat::AttributedString& content, plat::Range inRange);
    // Takes the uses recorded since the last call out of the footnote table
    // and gives them, each once.
    std::vector<ZQAttachedStoragePtr> takeDroppedFootnoteUses();
    // The footnote storages of the text being written, in its order (as
    // referredStoragesInOrder gives them): the references, written in the
    // same order, take them in turn rather than each looking its UUID up in
    // a table of thousands. Not copied; empty: every reference looks up.
    void setFootnotesInOrder(std::vector<ZQAttachedStoragePtr> storages)
    {
        m_footnotesInOrder = std::move(storages);
        m_nextFootnote = 0;
    }
    // The footnote storage of uuid: the next in order when it is that one's,
    // else the one the table holds.
    ZQAttachedStoragePtr footnoteStorage(const QString& uuid);

    const QHash<QString, StorageTable>& filterAttachedStroageContainer() const
    {
        ownAll();
        return m_filterAttachedStroageContainer;
    }
    void setFilterAttachedStroageContainer(QHash<QString, StorageTable> container)
    {
        m_filterAttachedStroageContainer = std::move(container);
        stopBorrowing();
        m_storageIndex.reset();
        m_imageIndex.reset();
    }
    // The definitions of the text last parsed for this context.
    const std::shared_ptr<ZQLinkRefMap>& linkRefMap() const { return m_linkRefMap; }
    void setLinkRefMap(std::shared_ptr<ZQLinkRefMap> map) { m_linkRefMap = std::move(map); }
    // 1 HTML, 2 markup, 3 rich text; 0 until set.
    quint64 renderTargetType() const { return m_renderTargetType; }
    void setRenderTargetType(quint64 type) { m_renderTargetType = type; }
    // The dialect filters write and read while a conversion runs.
    ZQMarkupType runningMarkupType() const { return m_runningMarkupType; }
    void setRunningMarkupType(ZQMarkupType type) { m_runningMarkupType = type; }
    const plat::ValueMap& contextObject() const { return m_contextObject; }
    plat::ValueMap& contextObject() { return m_contextObject; }
    void setContextObject(plat::ValueMap values) { m_contextObject = std::move(values); }
    // Bounds what expanding link references may add to the output: once the
    // characters they added exceed limit, every further reference stays text.
    // Negative: no bound (the default).
    void setReferenceExpansionLimit(qint64 limit)
    {
        m_referenceExpansionLimit = limit;
        m_referenceExpansionSpent = 0;
        m_referenceExpansionRefused = false;
    }
    // Records a reference that would add characters; false once over the bound.
    bool spendReferenceExpansion(qint64 characters)
    {
        if (m_referenceExpansionLimit < 0)
            return true;
        if (m_referenceExpansionSpent <= m_referenceExpansionLimit)
            m_referenceExpansionSpent += characters;
        const bool allowed = m_referenceExpansionSpent <= m_referenceExpansionLimit;
        m_referenceExpansionRefused |= !allowed;
        return allowed;
    }
    qint64 referenceExpansionSpent() const { return m_referenceExpansionSpent; }
    // Gives back what a text converted again spent the first time.
    void refundReferenceExpansion(qint64 characters) { m_referenceExpansionSpent -= characters; }
    // Whether any reference stayed text for the bound since the limit was set.
    bool referenceExpansionRefused() const { return m_referenceExpansionRefused; }
    // How often the inline scan looked a label up and found no definition: for
    // a conversion that writes text before all of the page's definitions are read.
    qint64 unresolvedLookups() const { return m_unresolvedLookups; }
    void countUnresolvedLookup() { ++m_unresolvedLookups; }
    // A lookup over the link storages a conversion builds for itself (the link
    // filter's index of reference labels); not copied, and dropped whenever
    // the storages change. Null: none, the filter looks through the storages.
    const plat::ObjectPtr& storageIndex() const { return m_storageIndex; }
    void setStorageIndex(plat::ObjectPtr index) { m_storageIndex = std::move(index); }
    // The image filter's lookup of its storages by what they show, which it
    // keeps up with the storages it adds itself; dropped whenever another
    // image storage comes or the storages change otherwise.
    const plat::ObjectPtr& imageIndex() const { return m_imageIndex; }
    void setImageIndex(plat::ObjectPtr index) { m_imageIndex = std::move(index); }
    // The block paints the styling in progress gathers, which block filters
    // add to instead of writing each at once; null outside styling. Not copied.
    ZQBlockPaints* blockPaints() const { return m_blockPaints; }
    void setBlockPaints(ZQBlockPaints* paints) { m_blockPaints = paints; }
    // The rich text a conversion to markup reads, whose block tree's
    // paragraphs keep only their ranges in it; null outside one. Not copied.
    const plat::AttributedString* richSource() const { return m_richSource; }
    void setRichSource(const plat::AttributedString* source) { m_richSource = source; }
    // Where the text ending the markup written begins, the part export
    // endings may write into: after a block the page leaves open, whose lines
    // are its text even where they look like definitions; 0 outside one. Not copied.
    qsizetype markupEndingFrom() const { return m_markupEndingFrom; }
    void setMarkupEndingFrom(qsizetype from) { m_markupEndingFrom = from; }
    // Null unless an owner sets it.
    const QString& predefinedExternalImageUrlPrefix() const { return m_predefinedExternalImageUrlPrefix; }
    void setPredefinedExternalImageUrlPrefix(const QString& prefix) { m_predefinedExternalImageUrlPrefix = prefix; }

private:
    // The same with its UUID already read. The number of storages the
    // owner held before (0 without a table).
    qsizetype addAttachedStorage(const ZQAttachedStoragePtr& storage, const QString& owner, const QString& uuid);
    // A storage a copyOnUse context still shares with its original is copied
    // into the table in its place.
    const ZQAttachedStoragePtr& owned(ZQAttachedStoragePtr& entry) const;
    // Visits each storage of the owner the text over inRange refers to (a
    // reference logged when it has none), walking as the options say.
    using ReferredBlock = std::function<void(const QString& uuid, ZQAttachedStoragePtr storage)>;
    void enumerateReferredStorages(const plat::AttributedString& content, plat::Range inRange, const QString& owner,
                                   unsigned options, const ReferredBlock& block) const;
    void ownTable(StorageTable& table) const;
    void ownAll() const;
    void stopBorrowing() const;

    // Mutable: a shared storage is swapped for its copy even by a reader.
    mutable QHash<QString, StorageTable> m_filterAttachedStroageContainer;
    // While borrowing, the storages not in m_own are the original's.
    mutable bool m_borrowing = false;
    mutable QSet<const ZQAttachedStorage*> m_own;
    QSet<QString> m_unTransientFilter;
    std::shared_ptr<ZQLinkRefMap> m_linkRefMap;
    quint64 m_renderTargetType = 0;
    ZQMarkupType m_runningMarkupType = ZQMarkupType::Markdown;
    plat::ValueMap m_contextObject;
    QString m_predefinedExternalImageUrlPrefix;
    qint64 m_referenceExpansionLimit = -1;
    qint64 m_referenceExpansionSpent = 0;
    bool m_referenceExpansionRefused = false;
    qint64 m_unresolvedLookups = 0;
    plat::ObjectPtr m_storageIndex;
    plat::ObjectPtr m_imageIndex;
    ZQBlockPaints* m_blockPaints = nullptr; // the styling's, which outlives its setting here
    const plat::AttributedString* m_richSource = nullptr; // the conversion's, which outlives its setting here
    qsizetype m_markupEndingFrom = 0;
    std::vector<ZQAttachedStoragePtr> m_footnotesInOrder;
    std::size_t m_nextFootnote = 0;
    std::vector<ZQAttachedStoragePtr> m_droppedFootnoteUses;
};
