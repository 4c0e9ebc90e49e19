#pragma once
// The reference links of a render context by label: whether a label also names
// another destination or title is one lookup instead of a walk through every
// link of the page for each link written (ZQLinkFilter::referenceLabel).

#include "platform/foundation/Object.h"

#include <QHash>
#include <QString>
#include <map>
#include <utility>
#include <vector>

class ZQAttachedLinkObject;
class ZQRenderContext;

class ZQReferenceLabels : public plat::Object {
public:
    // The reference links among the context's link storages as they are now.
    explicit ZQReferenceLabels(const ZQRenderContext& context);

    QString className() const override { return QStringLiteral("ZQReferenceLabels"); }

    // Full, collapsed and shortcut references (link types 2 to 4).
    static bool isReference(quint64 linkType) { return linkType == 2 || linkType == 3 || linkType == 4; }
    // The label a reference link is defined under: its own label, else its text.
    static QString labelOf(const ZQAttachedLinkObject& link);

    // Whether a reference link other than this one has the link's label but
    // another destination or title.
    bool namesOtherTarget(const ZQAttachedLinkObject& link) const;
    // The label the link is written with: its label, or empty when that is
    // blank or names another target too (the link is then written inline).
    QString labelToWrite(const ZQAttachedLinkObject& link) const;
    // Counts an indexed link again after its label changed.
    void update(const ZQAttachedLinkObject& link);
    // Whether any of the storages indexed holds a reference link.
    bool holdsReferences() const { return !m_entries.empty(); }

private:
    using Target = std::pair<QString, QString>; // destination (trimmed), title
    struct Entry {
        QString key;
        Target target;
        QString label; // as labelOf gives it
        // labelToWrite's answer, good while m_updates is answeredAt: the
        // uses of a reference sharing the entry are answered once.
        mutable QString toWrite;
        mutable qint64 answeredAt = -1;
    };
    static Entry entryOf(const ZQAttachedLinkObject& link);
    bool namesOtherTarget(const Entry& own) const;
    void add(const Entry& entry);
    void remove(const Entry& entry);

    // Label key to the links' targets under it, each with its number of links.
    // Ordered: the first of a label's targets is found at once (most labels
    // have one), where a hash would walk its buckets to it.
    QHash<QString, std::map<Target, int>> m_targets;
    // Each indexed link's entry in m_entries: the uses of one reference,
    // alike, share one.
    std::vector<Entry> m_entries;
    QHash<const ZQAttachedLinkObject*, std::size_t> m_indexed;
    qint64 m_updates = 0;
};
