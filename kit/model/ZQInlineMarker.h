#pragma once
// Value records the inline parser and the rich-text parser pass around while they
// work on one paragraph: delimiter occurrences, recognised spans and span borders.

#include "platform/foundation/Object.h"
#include "platform/foundation/Range.h"

#include <QString>
#include <memory>
#include <span>
#include <vector>

class ZQAttachedStorage;
class ZQLinkRef;

// One delimiter occurrence: one end of a possible span.
class ZQInlineMarkerTag : public plat::Object {
public:
    static std::shared_ptr<ZQInlineMarkerTag> tagWithRange(plat::Range range, bool isOpenTag, char16_t delimiter,
                                                           bool forImageAlt = false);

    QString className() const override { return QStringLiteral("ZQInlineMarkerTag"); }
    // The close tag is not copied: a copy stands alone until it is paired again.
    plat::ObjectPtr copy() const override;

    bool openTag() const { return m_openTag; }
    void setOpenTag(bool v) { m_openTag = v; }
    bool isForImageAlt() const { return m_isForImageAlt; }
    void setIsForImageAlt(bool v) { m_isForImageAlt = v; }
    char16_t delimiter() const { return m_delimiter; }
    void setDelimiter(char16_t v) { m_delimiter = v; }
    std::shared_ptr<ZQInlineMarkerTag> closeTag() const { return m_closeTag; }
    void setCloseTag(std::shared_ptr<ZQInlineMarkerTag> v) { m_closeTag = std::move(v); }
    plat::Range markerRange() const { return m_markerRange; }
    void setMarkerRange(plat::Range v) { m_markerRange = v; }

private:
    bool m_openTag = false;
    bool m_isForImageAlt = false;
    char16_t m_delimiter = 0;
    std::shared_ptr<ZQInlineMarkerTag> m_closeTag;
    plat::Range m_markerRange;
};

// One recognised inline span (node types 20 to 33 of the text node).
class ZQInlineMarker : public plat::Object {
public:
    // The delimiter-pair marker (type 28) spanning from the start tag to the end tag.
    static std::shared_ptr<ZQInlineMarker> initBaseInlineMarkerWithStartTag(std::shared_ptr<ZQInlineMarkerTag> startTag,
                                                                             std::shared_ptr<ZQInlineMarkerTag> endTag);

    QString className() const override { return QStringLiteral("ZQInlineMarker"); }
    // Copies body range, type, delimiter and copies of both tags; nothing else.
    plat::ObjectPtr copy() const override;

    void addMarkerAbsoluteRange(plat::Range range);

    bool isForImageAlt() const { return m_isForImageAlt; }
    void setIsForImageAlt(bool v) { m_isForImageAlt = v; }
    char16_t delimiter() const { return m_delimiter; }
    void setDelimiter(char16_t v) { m_delimiter = v; }
    quint64 nodeType() const { return m_nodeType; }
    void setNodeType(quint64 v) { m_nodeType = v; }
    std::shared_ptr<ZQInlineMarkerTag> startTag() const { return m_startTag; }
    void setStartTag(std::shared_ptr<ZQInlineMarkerTag> v) { m_startTag = std::move(v); }
    std::shared_ptr<ZQInlineMarkerTag> endTag() const { return m_endTag; }
    void setEndTag(std::shared_ptr<ZQInlineMarkerTag> v) { m_endTag = std::move(v); }
    std::shared_ptr<ZQLinkRef> linkRef() const { return held(&Values::linkRef); }
    void setLinkRef(std::shared_ptr<ZQLinkRef> v) { setHeld(&Values::linkRef, std::move(v)); }
    QString entityUnicode() const { return held(&Values::entityUnicode); }
    void setEntityUnicode(const QString& v) { setHeld(&Values::entityUnicode, v); }
    QString entityString() const { return held(&Values::entityString); }
    void setEntityString(const QString& v) { setHeld(&Values::entityString, v); }
    // Empty until the first range is added.
    std::span<const plat::Range> markerAbsoluteRanges() const;
    void setMarkerAbsoluteRanges(std::vector<plat::Range> v);
    QString attachedUuid() const { return held(&Values::attachedUuid); }
    void setAttachedUuid(const QString& v) { setHeld(&Values::attachedUuid, v); }
    QString attachedFilename() const { return held(&Values::attachedFilename); }
    void setAttachedFilename(const QString& v) { setHeld(&Values::attachedFilename, v); }
    // The storage attachedUuid names, when the reader of the rich text looked
    // it up already: its writer needs no second lookup. Null when unknown.
    const std::shared_ptr<ZQAttachedStorage>& attachedStorage() const
    {
        return m_values.held ? m_values.held->attachedStorage : s_noStorage;
    }
    void setAttachedStorage(std::shared_ptr<ZQAttachedStorage> v) { setHeld(&Values::attachedStorage, std::move(v)); }
    // Whether text written before a link may hold a "](" that opens a
    // destination running on into the link's own. True unless the writer of
    // the paragraph knows there is none: the link's writer then looks no
    // further back.
    bool mayFollowDestinationText() const { return m_mayFollowDestinationText; }
    void setMayFollowDestinationText(bool v) { m_mayFollowDestinationText = v; }
    // Whether a reference link written short has markup written inside its
    // text, which then spells no label of its own: the label is written after it.
    bool writesLabelApart() const { return m_writesLabelApart; }
    void setWritesLabelApart(bool v) { m_writesLabelApart = v; }
    plat::Range markerRange() const { return m_markerRange; }
    void setMarkerRange(plat::Range v) { m_markerRange = v; }
    plat::Range bodyRange() const { return m_bodyRange; }
    void setBodyRange(plat::Range v) { m_bodyRange = v; }
    // A tag's body as the page wrote it: its names, markup and escapes
    // included; an image's alternative text as it is to be written, where
    // that differs from the text it holds.
    QString writtenBody() const { return held(&Values::writtenBody); }
    void setWrittenBody(const QString& v) { setHeld(&Values::writtenBody, v); }

private:
    // What only links, images, footnotes, entities and tags hold. A page
    // makes a marker for every styled run and escape, most of them with none
    // of these: they are kept apart, made with the first one set.
    struct Values {
        std::shared_ptr<ZQLinkRef> linkRef;
        QString entityUnicode;
        QString entityString;
        QString attachedUuid;
        QString attachedFilename;
        std::shared_ptr<ZQAttachedStorage> attachedStorage;
        QString writtenBody;
    };
    // A marker copied whole holds values of its own: setting one marker's
    // leaves the other's.
    struct OwnValues {
        OwnValues() = default;
        OwnValues(const OwnValues& other);
        OwnValues& operator=(const OwnValues& other);
        std::shared_ptr<Values> held;
    };
    Values& values();
    template <typename T>
    T held(T Values::*field) const
    {
        return m_values.held ? m_values.held.get()->*field : T();
    }
    // An unset value makes no part: a marker without one keeps none.
    template <typename T>
    void setHeld(T Values::*field, T v)
    {
        if (isSet(v) || m_values.held)
            values().*field = std::move(v);
    }
    static bool isSet(const QString& v) { return !v.isNull(); }
    template <typename T>
    static bool isSet(const std::shared_ptr<T>& v)
    {
        return bool(v);
    }

    static inline const std::shared_ptr<ZQAttachedStorage> s_noStorage;

    // What the writer's passes over a paragraph's markers read of each (its
    // kind and body) comes first, beside the object's header: a page-long
    // paragraph's markers are read many times over, from memory rather than
    // the caches, and each pass then touches one line of each, not two.
    quint64 m_nodeType = 0;
    plat::Range m_bodyRange;
    char16_t m_delimiter = 0;
    bool m_isForImageAlt = false;
    bool m_mayFollowDestinationText = true;
    bool m_writesLabelApart = false;
    // A marker mostly lies in one piece of its paragraph: its one range is
    // held here, without a list; a marker over several pieces lists them all.
    bool m_hasOnlyAbsoluteRange = false;
    plat::Range m_markerRange;
    std::shared_ptr<ZQInlineMarkerTag> m_startTag;
    std::shared_ptr<ZQInlineMarkerTag> m_endTag;
    OwnValues m_values;
    plat::Range m_onlyAbsoluteRange;
    std::vector<plat::Range> m_markerAbsoluteRanges;
};

// Where an opening or closing point of a span stands, and whose it is (the
// index of its marker): the value a paragraph's writer sorts, without a
// border object per point.
struct ZQInlineBorderPlace {
    qint64 pos1 = 0;
    qint64 pos2 = 0;
    qint64 keyIndex = 0;
    bool openTag = false;

    // -1 when this place sorts before the other in ascending order, 1 after, 0 same place.
    int compare(const ZQInlineBorderPlace& other) const;
};

// An opening or closing point of a span, sorted when rich text is written as markup.
class ZQInlineMarkerBorder : public plat::Object {
public:
    static std::shared_ptr<ZQInlineMarkerBorder> initBorderWithMarker(std::shared_ptr<ZQInlineMarker> marker,
                                                                      qint64 pos1, qint64 pos2, bool isOpenTag,
                                                                      qint64 keyIndex);

    QString className() const override { return QStringLiteral("ZQInlineMarkerBorder"); }
    plat::ObjectPtr copy() const override;

    // -1 when this border sorts before the other in ascending order, 1 after, 0 same place.
    int compare(const ZQInlineMarkerBorder& other) const { return m_place.compare(other.m_place); }

    bool openTag() const { return m_place.openTag; }
    void setOpenTag(bool v) { m_place.openTag = v; }
    // Asked by every writer a border is offered to: no copy of the pointer.
    const std::shared_ptr<ZQInlineMarker>& marker() const { return m_lent ? *m_lent : m_marker; }
    void setMarker(std::shared_ptr<ZQInlineMarker> v)
    {
        m_marker = std::move(v);
        m_lent = nullptr;
    }
    // The marker stays the caller's, who keeps it while the border is read:
    // a writer moving one border over a paragraph's points takes no share of
    // each marker it shows.
    void lendMarker(const std::shared_ptr<ZQInlineMarker>& v)
    {
        m_marker.reset();
        m_lent = &v;
    }
    qint64 pos1() const { return m_place.pos1; }
    void setPos1(qint64 v) { m_place.pos1 = v; }
    qint64 pos2() const { return m_place.pos2; }
    void setPos2(qint64 v) { m_place.pos2 = v; }
    qint64 keyIndex() const { return m_place.keyIndex; }
    void setKeyIndex(qint64 v) { m_place.keyIndex = v; }
    const ZQInlineBorderPlace& place() const { return m_place; }
    void setPlace(const ZQInlineBorderPlace& v) { m_place = v; }

private:
    std::shared_ptr<ZQInlineMarker> m_marker;
    const std::shared_ptr<ZQInlineMarker>* m_lent = nullptr;
    ZQInlineBorderPlace m_place;
};

// Markup is inserted from the last border to the first, so this order is the
// reverse of the order of the markers in the written text.
inline int ZQInlineBorderPlace::compare(const ZQInlineBorderPlace& other) const
{
    if (pos1 != other.pos1)
        return pos1 > other.pos1 ? -1 : 1;
    const bool sameMarker = keyIndex == other.keyIndex;
    if (!openTag && other.openTag)
        return sameMarker ? -1 : 1;
    if (openTag && !other.openTag)
        return sameMarker ? 1 : -1;
    if (pos2 != other.pos2)
        return pos2 < other.pos2 ? -1 : 1;
    if (keyIndex == other.keyIndex)
        return 0;
    if (openTag)
        return keyIndex > other.keyIndex ? -1 : 1;
    return keyIndex < other.keyIndex ? -1 : 1;
}
