#include "kit/render/ZQRender.h"

#include "kit/foundation/ZQShared.h"
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZQAttachedStorage.h"
#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQBlockPaints.h"
#include "kit/filters/ZQBaseFilter.h"
#include "kit/filters/ZQEscapeFilter.h"
#include "kit/model/ZQFilterDispatch.h"
#include "kit/model/ZQFilterRoles.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/parsers/ZQDocTreeParser.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQInlineMarker.h"
#include "kit/model/ZQInlineSweep.h"
#include "kit/model/ZQInlinePainter.h"
#include "kit/model/ZQLinkRef.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQTextNode.h"
#include "kit/parsers/ZQFilterPipe.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQRenderUtil.h"
#include "kit/render/ZQEditTracker.h"
#include "platform/foundation/StringLines.h"
#include "platform/foundation/Url.h"
#include "platform/text/AttributedString.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <typeinfo>

namespace {


// A paragraph of plain text, as most list items and headings hold, paints
// nothing: no styled copy of it is made.
bool paintsSpans(const ZQTextNode& node)
{
    const quint64 type = node.nodeType();
    return (type == ZQNodeType::Paragraph || type == ZQNodeType::SetextHeading)
        && !(node.nodeStatus() & (ZQTextNode::StatusLiteral | ZQTextNode::StatusStyled))
        && !ZQParagraphParser::isPlainProse(node.content());
}

// Styling makes fresh marks each time (quote, code block and tag UUIDs,
// paired markers, heading styles, an image's style and link). A fresh mark that stands wherever it occurs
// on an old mark of the same kind, one for one, is the old mark renamed: the
// old one is kept. Paired markers go by their pair, so both halves are kept
// or both renewed.
class MarkCorrespondence {
public:
    // Notes the values of one stretch.
    void observe(const QString& name, const plat::Value& oldValue, const plat::Value& newValue)
    {
        // The runs of one construct hold its mark run after run: a pair noted
        // once changes nothing noted again.
        Recent& recent = m_observed[slotOf(newValue)];
        const Identity fresh = identityOf(newValue);
        const Identity old = identityOf(oldValue);
        if (fresh.at && old.at && recent.name == identityOf(name) && recent.fresh == fresh && recent.old == old)
            return;
        recent = {identityOf(name), fresh, old, nullptr};
        if (!isMark(name, newValue))
            return;
        const Key group = groupOf(newValue);
        if (!sameKind(name, oldValue, newValue)) {
            m_conflicted.insert(group);
            return;
        }
        const Key oldGroup = groupOf(oldValue);
        // Each looked up once, an entry made where there was none: a key
        // without a kind stands for none.
        Key& mapped = m_groupToOld[group];
        Key& taken = m_oldToGroup[oldGroup];
        if ((mapped.kind && mapped != oldGroup) || (taken.kind && taken != group)) {
            m_conflicted.insert(group);
            if (taken.kind)
                m_conflicted.insert(taken);
            return;
        }
        mapped = oldGroup;
        taken = group;
        // Old marks are never null: a null value is none kept yet, and is set at once.
        plat::Value& kept = m_kept[keyOf(newValue)];
        if (kept.isNull())
            kept = oldValue;
        else if (keyOf(kept) != keyOf(oldValue))
            m_conflicted.insert(group);
    }
    // Room for the marks of that many runs at once: grown a doubling at a
    // time, the tables rehash every key they hold, which cost more than the
    // lookups of a page restyled.
    void reserve(qsizetype runs)
    {
        m_groupToOld.reserve(runs);
        m_oldToGroup.reserve(runs);
        m_kept.reserve(runs);
    }
    // The old value to write instead of a fresh one; null when the fresh one stands.
    // Asked once every value was observed.
    const plat::Value* substitute(const QString& name, const plat::Value& newValue)
    {
        Recent& recent = m_substituted[slotOf(newValue)];
        const Identity fresh = identityOf(newValue);
        if (fresh.at && recent.name == identityOf(name) && recent.fresh == fresh)
            return recent.substitute;
        const plat::Value* substitute = nullptr;
        if (isMark(name, newValue) && !m_conflicted.contains(groupOf(newValue))) {
            const auto kept = m_kept.constFind(keyOf(newValue));
            substitute = kept == m_kept.cend() ? nullptr : &*kept;
        }
        recent = {identityOf(name), fresh, Identity(), substitute};
        return substitute;
    }

private:
    // A value's very string data or object; null for other kinds. Equal
    // identities are equal values (the values are held while they are compared).
    struct Identity {
        const void* at = nullptr;
        qsizetype size = 0;

        friend bool operator==(const Identity& a, const Identity& b) { return a.at == b.at && a.size == b.size; }
    };
    static Identity identityOf(const QString& text) { return {text.constData(), text.size()}; }
    static Identity identityOf(const plat::Value& value)
    {
        if (const auto* text = std::get_if<QString>(&value.storage()))
            return identityOf(*text);
        if (const auto* object = std::get_if<plat::ObjectPtr>(&value.storage()))
            return {object->get(), -1};
        return {};
    }
    // A value last seen under a name (names are the same few constants, told by their data).
    struct Recent {
        Identity name;
        Identity fresh;
        Identity old;
        const plat::Value* substitute = nullptr;
    };
    static constexpr std::size_t recentSlots = 64;
    static std::size_t slotOf(const plat::Value& value)
    {
        return (quintptr(identityOf(value).at) >> 4) % recentSlots;
    }

    // What names a mark, or the group of marks kept or renewed together: a
    // kind and the mark's UUID or string, or the object itself. The text is
    // the mark's own, shared: a page restyled names every one of its marks,
    // and a name spelt out per mark cost more than the rest of the comparison.
    struct Key {
        char kind = 0;
        QString text;
        const void* object = nullptr;

        friend bool operator==(const Key& a, const Key& b)
        {
            return a.kind == b.kind && a.object == b.object && a.text == b.text;
        }
        friend bool operator!=(const Key& a, const Key& b) { return !(a == b); }
        // Marks are mostly UUIDs, whose every character tells them apart:
        // the last few (and the length) serve, without hashing them all.
        friend size_t qHash(const Key& key, size_t seed = 0)
        {
            const qsizetype size = key.text.size();
            const QChar* text = key.text.constData();
            quint64 h = quint64(size) * 31 + quint64(key.kind);
            for (qsizetype i = std::max<qsizetype>(0, size - 12); i < size; ++i)
                h = h * 0x100000001B3ull ^ text[i].unicode();
            return qHashMulti(seed, h, key.object);
        }
    };

    // The object of value when it is exactly a T. The mark types are final,
    // so this answers as a dynamic cast would, without one: a failed cast
    // walks the class graph, and every font and colour of a page is asked.
    template <class T>
    static const T* objectAs(const plat::Value& value)
    {
        static_assert(std::is_final_v<T>);
        const auto* object = std::get_if<plat::ObjectPtr>(&value.storage());
        if (!object || !*object)
            return nullptr;
        const plat::Object& held = **object;
        return typeid(held) == typeid(T) ? static_cast<const T*>(&held) : nullptr;
    }
public:
    static bool isMark(const QString& name, const plat::Value& value)
    {
        // Quotes, code blocks (fenced and indented) and tags are keyed by fresh UUID strings.
        if (value.isString())
            return name == ZQAttr::FilterQuote || name == ZQAttr::Raw || name == ZQAttr::MacroTag
                || name == ZQAttr::IndentBlock;
        // Every font, colour and paragraph style of a page is asked: its type is read once.
        const auto* object = std::get_if<plat::ObjectPtr>(&value.storage());
        if (!object || !*object)
            return false;
        const plat::Object& held = **object;
        const std::type_info& type = typeid(held);
        if (type == typeid(ZQPairedAttribute) || type == typeid(ZQHeadingStyle) || type == typeid(ZQImageStyle))
            return true;
        return type == typeid(plat::Url) && imageLink(value);
    }

private:
    // An image's link names its UUID ("#IMG" and the UUID); false for any other value.
    static bool imageLink(const plat::Value& value)
    {
        const auto* url = objectAs<plat::Url>(value);
        return url && url->startsWith(u"#IMG");
    }
    static QString imageUuid(const plat::Value& value)
    {
        return objectAs<plat::Url>(value)->textFrom(4);
    }
    static bool sameKind(const QString& name, const plat::Value& a, const plat::Value& b)
    {
        if (a.isString() && b.isString())
            return isMark(name, a);
        if (objectAs<ZQImageStyle>(a))
            return bool(objectAs<ZQImageStyle>(b));
        if (imageLink(a))
            return imageLink(b);
        if (const auto* pa = objectAs<ZQPairedAttribute>(a)) {
            const auto* pb = objectAs<ZQPairedAttribute>(b);
            return pb && pa->marker() == pb->marker() && pa->isClose() == pb->isClose();
        }
        if (const auto* ha = objectAs<ZQHeadingStyle>(a)) {
            const auto* hb = objectAs<ZQHeadingStyle>(b);
            return hb && ha->level() == hb->level() && ha->headingType() == hb->headingType();
        }
        return false;
    }
    static Key keyOf(const plat::Value& value)
    {
        if (value.isString())
            return {'s', value.toString()};
        if (const auto* image = objectAs<ZQImageStyle>(value))
            return {'i', image->uuid()};
        if (imageLink(value))
            return {'l', imageUuid(value)};
        const auto* object = std::get_if<plat::ObjectPtr>(&value.storage());
        return {'o', QString(), object ? object->get() : nullptr};
    }
    static Key groupOf(const plat::Value& value)
    {
        if (const auto* paired = objectAs<ZQPairedAttribute>(value))
            return {'p', paired->uuid()};
        // An image's style and link go together, by the image's UUID.
        Key key = keyOf(value);
        if (key.kind == 'l')
            key.kind = 'i';
        return key;
    }

    QHash<Key, Key> m_groupToOld;
    QHash<Key, Key> m_oldToGroup;
    QSet<Key> m_conflicted;
    QHash<Key, plat::Value> m_kept; // fresh mark to the old value it stands on
    std::array<Recent, recentSlots> m_observed{};
    std::array<Recent, recentSlots> m_substituted{};
};

struct Run {
    plat::Range range;
    plat::Attributes attributes;
};

// The runs within range, their ranges counted from the range's start.
std::vector<Run> runsOf(const plat::AttributedString& text, plat::Range range)
{
    std::vector<Run> runs;
    text.enumerateAttributes(range, 0, [&](const plat::Attributes& attributes, plat::Range run, bool*) {
        runs.push_back({plat::Range(run.location - range.location, run.length), attributes});
    });
    return runs;
}

// Calls visit(range, old, new) for each stretch over which the old runs and
// the styled text's keep their attributes; the texts have the same length.
// The styled runs are read where they lie: a page styled afresh holds tens of
// thousands, and a copy of them all is a large block allocated and freed.
template <class Visit>
void walkBoth(const std::vector<Run>& before, const plat::AttributedString& styled, Visit visit)
{
    size_t i = 0;
    qsizetype position = 0;
    styled.enumerateAttributes(plat::Range(0, styled.length()), 0,
                               [&](const plat::Attributes& fresh, plat::Range run, bool* stop) {
                                   while (position < run.end()) {
                                       if (i >= before.size()) {
                                           *stop = true;
                                           return;
                                       }
                                       const qsizetype end = std::min(before[i].range.end(), run.end());
                                       visit(plat::Range(position, end - position), before[i].attributes, fresh);
                                       position = end;
                                       if (before[i].range.end() == end)
                                           ++i;
                                   }
                               });
}

// Whether the text holds within range a mark a fresh one could rename; a
// text not styled before (a page opened) holds none.
bool holdsMarks(const plat::AttributedString& text, plat::Range range)
{
    const auto marked = [](const plat::Attributes& attributes) {
        return std::any_of(attributes.begin(), attributes.end(),
                           [](const auto& entry) { return MarkCorrespondence::isMark(entry.first, entry.second); });
    };
    if (range.location == 0 && range.length == text.length())
        return text.anyRunAttributes(marked);
    const void* checked = nullptr;
    bool found = false;
    text.enumerateAttributes(range, 0, [&](const plat::Attributes& attributes, plat::Range, bool* stop) {
        if (attributes.tableIdentity() == checked)
            return;
        checked = attributes.tableIdentity();
        found = marked(attributes);
        *stop = found;
    });
    return found;
}

// Whether fresh, its renamed marks written back as the old ones, is old: what
// a restyle of an unchanged stretch mostly finds, told without making the copy.
bool renamesBackTo(MarkCorrespondence& marks, const plat::Attributes& fresh, const plat::Attributes& old)
{
    if (fresh.size() != old.size())
        return false;
    plat::Attributes::Iterator held = old.begin();
    for (const auto& [name, value] : fresh) {
        const plat::Value* kept = marks.substitute(name, value);
        if (held->first != name || (kept ? *kept : value) != held->second)
            return false;
        ++held;
    }
    return true;
}

// Whether every run of styled changes the whole of markup, which holds one
// dictionary and no mark (a page opened): then styled's runs are all written
// as they are.
bool changesEveryRun(const plat::AttributedString& markup, const plat::AttributedString& styled)
{
    if (markup.length() == 0 || styled.length() != markup.length())
        return false;
    plat::Range run;
    const plat::Attributes old = markup.attributesAtIndex(0, &run);
    return run.length == markup.length()
        && !styled.anyRunAttributes([&](const plat::Attributes& fresh) { return fresh == old; });
}

// Writes into markup, from at on, only the stretches whose styling changed,
// keeping the old marks that fresh ones merely rename; a restyled unchanged
// text is left alone. styled may be left empty.
void adoptChangedAttributes(plat::MutableAttributedString& markup, plat::MutableAttributedString& styled,
                            qsizetype at = 0)
{
    const bool oldMarks = holdsMarks(markup, plat::Range(at, styled.length()));
    // A page styled afresh: the styled run table is taken whole instead of
    // being compared and rebuilt run by run, in the one edit the runs would
    // have been written in.
    if (at == 0 && !oldMarks && changesEveryRun(markup, styled)) {
        markup.beginEditing();
        markup.takeAttributeRuns(std::move(styled));
        markup.endEditing();
        return;
    }
    const std::vector<Run> before = runsOf(markup, plat::Range(at, styled.length()));
    MarkCorrespondence marks;
    // Whether each stretch kept its dictionary, as the first walk found: the
    // second meets the same stretches, and a compare of two dictionaries
    // walks both.
    std::vector<bool> alike;
    if (oldMarks) {
        marks.reserve(qsizetype(before.size()));
        walkBoth(before, styled, [&](plat::Range, const plat::Attributes& old, const plat::Attributes& fresh) {
            alike.push_back(old == fresh);
            if (alike.back())
                return;
            // Both mostly hold the very same name strings in the same order:
            // the old entry in the same place is read before a search by name.
            plat::Attributes::Iterator beside = old.begin();
            const plat::Attributes::Iterator oldEnd = old.end();
            for (const auto& [name, value] : fresh) {
                const bool inPlace = beside != oldEnd && beside->first.constData() == name.constData()
                                  && beside->first.size() == name.size();
                const plat::Value& previous = inPlace ? beside->second : old.value(name);
                if (beside != oldEnd)
                    ++beside;
                if (previous != value)
                    marks.observe(name, previous, value);
            }
        });
    }
    // Changes close together are written as one stretch of runs (the
    // unchanged ones between them as they are): one splice for a page styled
    // afresh instead of one per run. Far apart ones stay separate edits, so a
    // journal records no long unchanged stretch.
    constexpr qsizetype joinedGap = 8; // unchanged stretches between changes written together
    std::vector<plat::AttributeRun> pending;
    qsizetype pendingStart = 0;
    qsizetype pendingEnd = 0;
    qsizetype unchangedSince = 0; // stretches after the last change in pending
    std::vector<plat::AttributeRun> unchanged;
    bool editing = false;
    const auto flush = [&] {
        if (pending.empty())
            return;
        if (!editing) {
            markup.beginEditing();
            editing = true;
        }
        markup.setAttributeRuns(plat::Range(at + pendingStart, pendingEnd - pendingStart), pending);
        pending.clear();
    };
    std::size_t stretch = 0;
    walkBoth(before, styled, [&](plat::Range range, const plat::Attributes& old, const plat::Attributes& fresh) {
        const bool same = oldMarks ? alike[stretch++] : old == fresh;
        if (same || (oldMarks && renamesBackTo(marks, fresh, old))) {
            if (!pending.empty()) {
                unchanged.push_back({range.length, old});
                if (++unchangedSince > joinedGap) {
                    flush();
                    unchanged.clear();
                }
            }
            return;
        }
        // The fresh dictionary is shared as it is unless a mark in it is renamed.
        plat::Attributes written = fresh;
        if (oldMarks) {
            for (const auto& [name, value] : fresh) {
                if (const plat::Value* kept = marks.substitute(name, value))
                    written.set(name, *kept);
            }
        }
        if (pending.empty())
            pendingStart = range.location;
        pending.insert(pending.end(), unchanged.begin(), unchanged.end());
        unchanged.clear();
        unchangedSince = 0;
        pending.push_back({range.length, std::move(written)});
        pendingEnd = range.end();
    });
    flush();
    if (editing)
        markup.endEditing();
}

// Whether fixing the attributes of the styled text could change anything:
// styling gives every run the typing attributes' very paragraph style unless
// a block sets one of its own, and places no attachment.
bool needsFixing(const plat::AttributedString& markup, const plat::Attributes& base)
{
    const plat::ObjectPtr style = base.value(plat::ParagraphStyleAttribute).toObject();
    // Asked of every run of the page: the dictionaries styling makes hold the
    // very name strings, found by address before a search by name, and their
    // names' bits mostly tell at once that they hold no attachment.
    static const quint64 attachmentBit = plat::Attributes::nameBit(plat::AttachmentAttribute);
    const QChar* const styleName = plat::ParagraphStyleAttribute.constData();
    return markup.anyRunAttributes([&](const plat::Attributes& attributes) {
        const plat::Value* own = nullptr;
        for (const auto& [name, value] : attributes) {
            if (name.constData() == styleName) {
                own = &value;
                break;
            }
        }
        if (!own)
            own = &attributes.value(plat::ParagraphStyleAttribute);
        const auto* object = std::get_if<plat::ObjectPtr>(&own->storage());
        return !object || *object != style
            || ((attributes.nameMask() & attachmentBit) && attributes.contains(plat::AttachmentAttribute));
    });
}

// A line of spaces whose styling is the plain text's, followed by a line that
// does not start indented (or by nothing): no block before it reaches past it,
// so the text after it styles as a text of its own. An open fence, a list
// item's or a code block's blank line carries their styling, and an indented
// line after a blank one may continue the block before.
class MarkupBoundaries {
public:
    MarkupBoundaries(const plat::AttributedString& markup, const plat::Attributes& base)
        : m_markup(markup), m_text(markup.string()), m_base(base) {}

    // The start of the line after the last boundary before location; 0 when none.
    qsizetype startBefore(qsizetype location) const
    {
        qsizetype lineStart = plat::lineRangeForRange(m_text, plat::Range(location, 0)).location;
        while (lineStart > 0) {
            const plat::Range previous = plat::lineRangeForRange(m_text, plat::Range(lineStart - 1, 0));
            if (isBoundary(previous))
                return lineStart;
            lineStart = previous.location;
        }
        return 0;
    }
    // The end of the first boundary after the line of location; the text's end when none.
    qsizetype endAfter(qsizetype location) const
    {
        const qsizetype length = m_text.size();
        qsizetype at = std::min(location, length);
        at = plat::lineRangeForRange(m_text, plat::Range(at, 0)).end();
        while (at < length) {
            const plat::Range line = plat::lineRangeForRange(m_text, plat::Range(at, 0));
            if (isBoundary(line))
                return line.end();
            at = line.end();
        }
        return length;
    }
    bool isPlainBlank(plat::Range line) const
    {
        for (qsizetype i = line.location; i < line.end(); ++i) {
            const QChar c = m_text.at(i);
            if (!ZQShared::isSpaceOrTab(c) && c != u'\n' && c != u'\r')
                return false;
        }
        plat::Range run;
        return line.length > 0 && m_markup.attributesAtIndex(line.location, &run) == m_base && run.end() >= line.end();
    }

private:
    bool isBoundary(plat::Range line) const
    {
        return isPlainBlank(line) && (line.end() >= m_text.size() || !ZQShared::isSpaceOrTab(m_text.at(line.end())));
    }

    const plat::AttributedString& m_markup;
    const QString& m_text;
    const plat::Attributes& m_base;
};

// A copy of the context to style footnote bodies with. Styling reads no
// footnote's storage, and a page written back from rich text holds one per
// use of a footnote: their deep copies are left out, their table stays.
std::shared_ptr<ZQRenderContext> copyForStyling(const ZQRenderContext& context)
{
    auto copy = std::make_shared<ZQRenderContext>();
    copy->setContextObject(context.contextObject());
    copy->setRunningMarkupType(context.runningMarkupType());
    QHash<QString, ZQRenderContext::StorageTable> tables;
    const auto& container = context.filterAttachedStroageContainer();
    for (auto owner = container.begin(); owner != container.end(); ++owner) {
        ZQRenderContext::StorageTable& table = tables[owner.key()];
        if (owner.key() == ZQAttr::MacroFootnote)
            continue;
        for (auto entry = owner->begin(); entry != owner->end(); ++entry)
            table.insert(entry.key(), plat::objectCast<ZQAttachedStorage>(entry.value()->copy()));
    }
    copy->setFilterAttachedStroageContainer(std::move(tables));
    return copy;
}

// A styled footnote body: its attribute runs, from its start.
struct StyledRun {
    plat::Attributes attributes;
    plat::Range range;
};
using StyledRuns = std::vector<StyledRun>;

StyledRuns runsOf(const plat::AttributedString& styled)
{
    StyledRuns runs;
    styled.enumerateAttributes(plat::Range(0, styled.length()), 0,
                               [&](const plat::Attributes& attributes, plat::Range range, bool*) {
                                   runs.push_back({attributes, range});
                               });
    return runs;
}

// Whether two stylings of one text came out alike down to the very style
// objects they hold: then the styling made nothing of its own (no fresh marks,
// no object an edit of one body could change under another) and each body
// with that text can take it.
bool alikeDownToObjects(const StyledRuns& a, const StyledRuns& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k].range != b[k].range || a[k].attributes.size() != b[k].attributes.size())
            return false;
        if (a[k].attributes.tableIdentity() == b[k].attributes.tableIdentity())
            continue;
        for (auto x = a[k].attributes.begin(), y = b[k].attributes.begin(); x != a[k].attributes.end(); ++x, ++y) {
            if (x->first != y->first)
                return false;
            const bool same = x->second.isObject() || y->second.isObject() ? x->second.toObject() == y->second.toObject()
                                                                          : x->second == y->second;
            if (!same)
                return false;
        }
    }
    return true;
}

} // namespace

void ZQRender::highlightMarkdown(plat::MutableAttributedString& markup)
{
    // A plain text, which tells no one of its edits, holding no mark to keep
    // ends as styled afresh: it is styled in place. Every dictionary and
    // style it then holds is new and lives and goes with its runs, as those
    // of a page converted to rich text do: they take the memory of an arena,
    // not a malloc and free each (a marker's dictionary is one of its own).
    if (typeid(markup) == typeid(plat::MutableAttributedString)
        && !holdsMarks(markup, plat::Range(0, markup.length()))) {
        const ZSTreeArena::PageScope arena;
        highlightMarkdown(markup, false);
        return;
    }
    plat::MutableAttributedString styled(markup);
    highlightMarkdown(styled, false);
    adoptChangedAttributes(markup, styled);
}

void ZQRender::highlightMarkdown(plat::MutableAttributedString& markup, bool forBlockEditor)
{
    if (!forBlockEditor) {
        // An editor given this page can follow it from here without styling it again.
        StyledPage page;
        highlightMarkdown(markup, m_renderContext, nullptr, nullptr, &page.definitions);
        page.text = markup.string();
        page.refs = m_renderContext->linkRefMap();
        m_styledPage = std::move(page);
        return;
    }
    const auto copy = plat::objectCast<ZQRenderContext>(m_renderContext->copy());
    highlightMarkdown(markup, copy, copy);
}

bool ZQRender::highlightMarkdown(plat::MutableAttributedString& markup, const std::shared_ptr<ZQRenderContext>& context,
                                 std::shared_ptr<ZQRenderContext> copyForBodies,
                                 const std::shared_ptr<ZQLinkRefMap>& pageRefs, std::vector<plat::Range>* definitions)
{
    // Every marker and span asks for the typing attributes: nothing styling
    // does changes the theme or the fonts they are made of.
    const ZSSettings::PinnedTyping pinned(*m_settings);
    const ZSSettings::PinnedTyping pinnedForFilters(*m_highlighter->settings());
    context->setRunningMarkupType(m_settings->markupType());
    context->setRenderTargetType(ZQRenderContext::TargetMarkup);

    const plat::Range whole(0, markup.length());
    // Code colours come from the syntax highlighter, not from parsing: they
    // survive the restyling.
    ZQRenderUtil::CodeHighlighting codeColours = ZQRenderUtil::cachingCodeBlockHighlighting(markup, whole);

    auto refs = std::make_shared<ZQLinkRefMap>();
    refs->reserve(10);
    std::vector<plat::Range> escapes;
    escapes.reserve(10);
    // The tree goes before the styling returns, and styling changes no character.
    // A line of a no-break space is text, as the export and the rich text read it.
    const qint64 option = ZQDocTreeParser::RecordMarkerRanges | ZQDocTreeParser::ShareText
        | ZQDocTreeParser::DropSettledBlankLines | ZQDocTreeParser::OneBlankLineReadBetweenItems
        | ZQDocTreeParser::OnlySpacesMakeBlankLines
        | (context->runningMarkupType() == ZQMarkupType::QuorvelMarkup ? ZQDocTreeParser::QuorvelMarkup : 0);
    const QString text = markup.string();
    std::vector<std::shared_ptr<ZQLinkRef>> duplicates;
    const ZSTree tree = m_textblockParser->processDocTree(text, whole, refs.get(), &duplicates, &escapes, option);
    if (pageRefs && (!refs->isEmpty() || !duplicates.empty()))
        return false;
    if (definitions) {
        definitions->clear();
        for (const auto& group : {std::vector<std::shared_ptr<ZQLinkRef>>(refs->begin(), refs->end()), duplicates}) {
            for (const auto& ref : group) {
                if (ref)
                    definitions->push_back(ref->contentRange());
            }
        }
        std::sort(definitions->begin(), definitions->end(),
                  [](plat::Range a, plat::Range b) { return a.location < b.location; });
    }
    context->setLinkRefMap(pageRefs ? pageRefs : refs);

    const plat::Attributes base = m_settings->defaultTypingAttribute(ZQEditorType::Markup);
    if (markup.length() > 0)
        markup.setAttributes(base, whole);

    // The escapes of a paragraph whose spans are painted go in first among
    // its paints, written with them; the others are written before any block.
    // The paragraphs come in the text's order, as do the escapes.
    std::vector<std::pair<const ZQTextNode*, std::span<const plat::Range>>> paragraphEscapes;
    std::vector<plat::Range> otherEscapes;
    if (!escapes.empty()) {
        // The parser mostly finds them in order already; a sort of a sorted
        // run is still n log n, a check of it one pass.
        const auto byLocation = [](plat::Range a, plat::Range b) { return a.location < b.location; };
        if (!std::is_sorted(escapes.begin(), escapes.end(), byLocation))
            std::sort(escapes.begin(), escapes.end(), byLocation);
        std::size_t next = 0;
        tree.enumerateTreeRootFirst([&](const ZSTree& treeNode, bool* stop) {
            if (next == escapes.size()) {
                *stop = true;
                return;
            }
            const auto node = treeNode.isRoot() ? nullptr : ZQBlockNodes::textNodeOf(treeNode);
            if (!node || !paintsSpans(*node))
                return;
            const plat::Range content = node->contentRange();
            while (next < escapes.size() && escapes[next].location < content.location)
                otherEscapes.push_back(escapes[next++]);
            const std::size_t first = next;
            while (next < escapes.size() && escapes[next].end() <= content.end())
                ++next;
            if (next > first)
                paragraphEscapes.emplace_back(node.get(), std::span<const plat::Range>(escapes).subspan(first, next - first));
        });
        otherEscapes.insert(otherEscapes.end(), escapes.begin() + qsizetype(next), escapes.end());
    }
    if (!otherEscapes.empty()) {
        if (m_escapeFilter) {
            auto marker = std::make_shared<ZQInlineMarker>();
            marker->setNodeType(ZQNodeType::BackslashEscape);
            marker->setMarkerAbsoluteRanges(std::move(otherEscapes));
            m_escapeFilter->highlightMarkdown(markup, marker, *context);
        }
    }

    // The blocks' paints are gathered and written together; the paints of
    // paragraphs are written at once, over what the blocks before them left.
    ZQBlockPaints blockPaints(markup);
    const ZQHighlighter::ImagePaintScope imagePaints;
    ZQBlockPaints* const outer = context->blockPaints();
    context->setBlockPaints(&blockPaints);
    std::size_t nextParagraph = 0;
    // A block's styling reads the blocks after it, never those before: the
    // blocks styled go as the walk goes on, and the dictionaries and styles
    // the page keeps take the memory of their nodes rather than fresh pages
    // (a long page's tree is as large as those it keeps).
    tree.enumerateTreeRootFirstLettingGo([&](const ZSTree& treeNode, bool*) {
        if (treeNode.isRoot())
            return;
        std::span<const plat::Range> own;
        if (nextParagraph < paragraphEscapes.size()
            && paragraphEscapes[nextParagraph].first == ZQBlockNodes::textNodeOf(treeNode).get())
            own = paragraphEscapes[nextParagraph++].second;
        highlightNode(markup, treeNode, base, *context, own);
    });
    blockPaints.flush();
    context->setBlockPaints(outer);

    if (!refs->isEmpty()) {
        std::vector<std::shared_ptr<ZQLinkRef>> all;
        std::vector<std::shared_ptr<ZQLinkRef>> footnotes;
        for (const std::shared_ptr<ZQLinkRef>& ref : *refs) {
            if (ref)
                all.push_back(ref);
        }
        // In page order, the definitions' paints are gathered without looking
        // each one's place up.
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return a->contentRange().location < b->contentRange().location;
        });
        std::copy_if(all.begin(), all.end(), std::back_inserter(footnotes),
                     [](const auto& ref) { return ref->isFootnote(); });
        m_highlighter->highlightLinkRefMarkdown(markup, all);
        highlightFootnoteBodies(markup, footnotes, std::move(copyForBodies));
    }

    ZQRenderUtil::restoreCodeBlockHighlighting(markup, codeColours, whole);

    if (needsFixing(markup, base)) {
        markup.beginEditing();
        markup.fixAttributes(plat::Range(0, markup.length()));
        markup.endEditing();
    }
    applyObliquenessForItalic(markup);
    return true;
}

void ZQRender::fixMarkupAttributes(const std::shared_ptr<plat::TextStorage>& storage)
{
    plat::TextStorage& markup = *storage;
    const bool followed = m_markupEditTracker && m_markupEditTracker->follows(markup);
    const plat::Range edited = followed ? m_markupEditTracker->editedRange() : plat::Range::notFound();
    if (followed && edited.isNotFound())
        return; // styled, and unchanged since
    if (!followed)
        m_markupEditTracker = std::make_shared<ZQEditTracker>(storage);
    if (!followed || !restyleMarkupAround(markup, edited)) {
        // A page met for the first time (one just opened) takes the styled
        // runs whole: their dictionaries and styles live and go with the
        // page, as those of a page converted to rich text do, and take the
        // memory of an arena, not a malloc and free each. Restyled as the page
        // is edited, the few dictionaries kept of a styling would each hold a
        // segment of the arena: those stay on the heap.
        std::optional<ZSTreeArena::PageScope> arena;
        if (!followed)
            arena.emplace();
        plat::MutableAttributedString styled(markup);
        highlightMarkdown(styled, m_renderContext, nullptr, nullptr, &m_markupDefinitions);
        m_markupRefs = m_renderContext->linkRefMap();
        adoptChangedAttributes(markup, styled);
    }
    // The styling's own attribute edits are no edits to style again.
    m_markupEditTracker->setEditedRange(plat::Range::notFound());
    m_markupStyledLength = markup.length();
}

void ZQRender::followPage(const std::shared_ptr<plat::TextStorage>& storage, ZQEditorType editorType,
                          ZQRender* styledBy)
{
    if (editorType != ZQEditorType::Markup) {
        m_editTracker = std::make_shared<ZQEditTracker>(storage);
        return;
    }
    for (ZQRender* styler : {styledBy, this}) {
        if (!styler || !styler->m_styledPage || styler->m_styledPage->text != storage->string())
            continue;
        m_markupEditTracker = std::make_shared<ZQEditTracker>(storage);
        m_markupRefs = std::move(styler->m_styledPage->refs);
        m_markupDefinitions = std::move(styler->m_styledPage->definitions);
        m_markupStyledLength = storage->length();
        // The page's text is kept only until a storage holding it is followed.
        styler->m_styledPage.reset();
        m_styledPage.reset();
        return;
    }
}

bool ZQRender::restyleMarkupAround(plat::TextStorage& markup, plat::Range edited)
{
    if (!m_markupRefs)
        return false;
    const plat::Attributes base = m_settings->defaultTypingAttribute(ZQEditorType::Markup);
    const MarkupBoundaries boundaries(markup, base);
    const qsizetype start = boundaries.startBefore(edited.location);
    const plat::Range scope(start, boundaries.endAfter(edited.end()) - start);
    // The edits replaced [edited.location, oldEnd) of the text as it was
    // styled; a definition in the stretch may be one no more (a paragraph
    // now runs into it), which other blocks read.
    const qsizetype delta = markup.length() - m_markupStyledLength;
    const qsizetype oldEnd = edited.end() - delta;
    const qsizetype oldScopeEnd = scope.end() - delta;
    for (const plat::Range definition : m_markupDefinitions) {
        if (definition.location <= oldScopeEnd && scope.location <= definition.end())
            return false;
    }
    plat::MutableAttributedString part(markup.attributedSubstring(scope));
    if (!highlightMarkdown(part, m_renderContext, nullptr, m_markupRefs, nullptr))
        return false;
    // A fence opened in the stretch runs on past its last blank line.
    if (scope.end() < markup.length()) {
        const plat::Range last = plat::lineRangeForRange(part.string(), plat::Range(part.length() - 1, 0));
        if (!MarkupBoundaries(part, base).isPlainBlank(last))
            return false;
    }
    adoptChangedAttributes(markup, part, scope.location);
    for (plat::Range& definition : m_markupDefinitions) {
        if (definition.location >= oldEnd)
            definition.location += delta;
    }
    return true;
}

void ZQRender::highlightNode(plat::MutableAttributedString& markup, const ZSTree& treeNode,
                             const plat::Attributes& base, ZQRenderContext& context,
                             std::span<const plat::Range> escapes)
{
    const auto node = ZQBlockNodes::textNodeOf(treeNode);
    if (!node || (node->nodeStatus() & ZQTextNode::StatusStyled))
        return;
    const quint64 type = node->nodeType();
    if (paintsSpans(*node)) {
        auto content = std::make_shared<plat::MutableAttributedString>(node->content(), base);
        node->setRenderContent(content);
        // A page's paragraphs each collect a few markers and spans: the
        // thread keeps the lists' room for the next paragraph instead of
        // growing new ones each time. A styling inside this one (a footnote's
        // body) finds them taken and grows its own.
        thread_local ZQParagraphParser::Markers spareMarkers;
        thread_local ZQParagraphParser::PairedSpans spareSpans;
        thread_local std::vector<plat::Range> spareSpanRanges;
        ZQParagraphParser::Markers markers = std::move(spareMarkers);
        markers.clear();
        markers.reserve(10);
        ZQParagraphParser::PairedSpans spans = std::move(spareSpans);
        spans.clear();
        m_paragraphParser->parseParagraph(*content, &markers, m_spanPainter ? &spans : nullptr,
                                          ZQParagraphParser::HighlightOption, context);
        if (!markers.empty() || !spans.empty() || !escapes.empty()) {
            const plat::Range contentRange = node->contentRange();
            const ZQTextNode::ContentRanges& merged = node->mergedContentRanges();
            ZQRenderUtil::PieceMap pieces(merged.empty() ? std::span<const plat::Range>(&contentRange, 1)
                                                         : std::span<const plat::Range>(merged),
                                          contentRange.location);
            ZQRenderUtil::convertMarkerAbsoluteRanges(markers, pieces);
            // The paragraph's markers are written as paints in one sweep: nested
            // spans would each rewrite the whole body of the one around them, and
            // a write per marker edits the run table once per marker. The sweep
            // joins the blocks' gathered paints, written with them. A filter
            // that paints nothing writes its marker after all the paints before it.
            ZQBlockPaints* const gathered
                = context.blockPaints() && &context.blockPaints()->markup() == &markup ? context.blockPaints() : nullptr;
            ZQHighlighter::Paints paints;
            // A span paints its body and its two markers, once or twice each.
            paints.reserve(4 * markers.size() + 6 * spans.size() + 1);
            // Painted from where the page's escapes lie: a paragraph's are a
            // page-long list on a page of them, not copied into a record.
            if (m_escapeFilter)
                ZQEscapeFilter::paintEscapes(escapes, paints);
            const auto writePaints = [&](bool beforeWrite) {
                if (!paints.empty() && gathered && !ZQInlineSweep::resizes(paints)) {
                    gathered->sweep(std::move(paints));
                } else if (!paints.empty()) {
                    if (gathered)
                        gathered->flush();
                    m_highlighter->applyAttributesInOrder(paints, markup);
                }
                paints.clear();
                if (beforeWrite && gathered)
                    gathered->flush();
            };
            // Each span keeps its place among the markers, and so its paints
            // among theirs.
            auto span = spans.begin();
            std::vector<plat::Range> spanRanges = std::move(spareSpanRanges);
            ZQBaseFilter::SpanStyles spanStyles;
            const auto paintSpansBefore = [&](std::size_t record) {
                for (; span != spans.end() && span->recordsBefore <= record; ++span) {
                    spanRanges.clear();
                    pieces.split(plat::Range(span->open.location, span->close.end() - span->open.location),
                                 spanRanges);
                    auto paint = [&](ZQBaseFilter& base) {
                        base.paintSpan(markup, plat::Range(pieces.map(span->open.location), span->open.length),
                                       plat::Range(pieces.map(span->close.location), span->close.length),
                                       span->delimiter, spanRanges, context, spanStyles, paints);
                        return true;
                    };
                    ZQFilterDispatch::guardedCall(*m_spanPainter, paint, "highlightMarkdown");
                }
            };
            for (std::size_t record = 0; record < markers.size(); ++record) {
                paintSpansBefore(record);
                const auto& marker = markers[record];
                for (const auto& [filter, painter] : m_inlineStylers) {
                    if (painter) {
                        auto answer = ZQInlinePainter::Answer::NotMine;
                        auto paint = [&](ZQInlinePainter& role) {
                            answer = role.paintMarkdown(markup, marker, context, paints);
                            return true;
                        };
                        ZQFilterDispatch::guardedCall(*painter, paint, "highlightMarkdown");
                        if (answer == ZQInlinePainter::Answer::Painted)
                            break;
                        continue;
                    }
                    writePaints(true);
                    auto write = [&](ZQCommonMarkInlineFilter& role) {
                        return role.highlightMarkdown(markup, marker, context);
                    };
                    if (ZQFilterDispatch::guardedCall(*filter, write, "highlightMarkdown"))
                        break;
                }
            }
            paintSpansBefore(markers.size());
            writePaints(false);
            spanRanges.clear();
            spareSpanRanges = std::move(spanRanges);
        }
        markers.clear();
        spareMarkers = std::move(markers);
        spans.clear();
        spareSpans = std::move(spans);
    }
    if (type >= ZQNodeType::Quote && type <= ZQNodeType::Task) {
        // The block filters' roles, found once, in their list's order: a page
        // of headings or items asks them about every block.
        const auto style = [&](ZQCommonMarkBlockFilter& filter) {
            return filter.highlightMarkdown(markup, treeNode, context);
        };
        for (ZQCommonMarkBlockFilter* const filter : m_blockFilterRoles) {
            if (ZQFilterDispatch::guardedCall(*filter, style, "highlightMarkdown"))
                break;
        }
    }
}

void ZQRender::highlightFootnoteBodies(plat::MutableAttributedString& markup,
                                       const std::vector<std::shared_ptr<ZQLinkRef>>& footnotes,
                                       std::shared_ptr<ZQRenderContext> copyForBodies)
{
    // A footnote used all over a page gives each use a body of its own, all
    // alike. A text is styled once more when it comes again; if both came out
    // alike its styling serves every later body with that text.
    struct Seen {
        StyledRuns runs;
        bool confirmed = false; // styled twice alike
        bool own = false; // styled twice apart: each body is styled for itself
    };
    // Keyed by views of the page's text (held here, shared): a page of uses
    // is not copied body by body to be looked up.
    const QString text = markup.string();
    QHash<QStringView, Seen> seenByText;
    // A body is styled as it is read: without the blanks that indent its
    // lines in the definition's paragraph. Its runs go back on the page's
    // text past them, where the definition's style stays.
    const auto style = [&](plat::Range body) {
        plat::MutableAttributedString styled(markup.attributedSubstring(body));
        std::vector<ZQDocTreeParser::BodyCut> cuts;
        ZQDocTreeParser::footnoteBody(QStringView(text).mid(body.location, body.length), &cuts);
        // Each cut stands where those before it are gone already.
        for (const ZQDocTreeParser::BodyCut& cut : cuts)
            styled.deleteCharacters(plat::Range(cut.at, cut.removed));
        if (!copyForBodies)
            copyForBodies = copyForStyling(*m_renderContext);
        highlightMarkdown(styled, copyForBodies, copyForBodies);
        StyledRuns runs = runsOf(styled);
        if (cuts.empty())
            return runs;
        StyledRuns placed;
        placed.reserve(runs.size() + cuts.size());
        qsizetype shift = 0;
        auto cut = cuts.cbegin();
        for (const StyledRun& run : runs) {
            qsizetype from = run.range.location;
            while (from < run.range.end()) {
                while (cut != cuts.cend() && cut->at <= from) {
                    shift += cut->removed;
                    ++cut;
                }
                const qsizetype to = cut != cuts.cend() ? std::min(run.range.end(), cut->at) : run.range.end();
                placed.push_back({run.attributes, plat::Range(from + shift, to - from)});
                from = to;
            }
        }
        return placed;
    };
    // The bodies' runs are written together; each body reads only its own text.
    ZQBlockPaints paints(markup);
    for (const std::shared_ptr<ZQLinkRef>& ref : footnotes) {
        const plat::Range content = ref->contentRange();
        const qsizetype labelEnd = ref->labelRange().location + ref->labelRange().length;
        const plat::Range body(content.location + labelEnd, content.length - labelEnd);
        if (body.length <= 0 || body.end() > markup.length())
            continue;
        const QStringView bodyText = QStringView(text).mid(body.location, body.length);
        const auto seen = seenByText.find(bodyText);
        StyledRuns fresh;
        const StyledRuns* runs = &fresh;
        if (seen == seenByText.end()) {
            fresh = style(body);
            seenByText.insert(bodyText, {fresh});
        } else if (seen->confirmed) {
            runs = &seen->runs;
        } else {
            fresh = style(body);
            if (!seen->own) {
                seen->confirmed = alikeDownToObjects(seen->runs, fresh);
                seen->own = !seen->confirmed;
                if (seen->own)
                    seen->runs.clear();
            }
        }
        for (const StyledRun& run : *runs) {
            const plat::Range range(body.location + run.range.location, run.range.length);
            // A body styled as plain text mostly finds its runs there already:
            // looking costs less than rewriting the run table.
            plat::Range held;
            const plat::Attributes there = markup.attributesAtIndex(range.location, &held);
            if (held.location <= range.location && range.end() <= held.end()
                && there.tableIdentity() == run.attributes.tableIdentity())
                continue;
            paints.replace(run.attributes, range);
        }
    }
    paints.flush();
}
