#include "kit/model/ZQHighlighter.h"

#include "kit/foundation/Exs.h"
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQBlockPaints.h"
#include "kit/model/ZQInlineSweep.h"
#include "kit/model/ZQLinkRef.h"
#include "platform/foundation/StringLines.h"
#include "platform/foundation/Url.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

using plat::Attributes;
using plat::Value;

namespace {

Value url(const QString& string)
{
    return Value(plat::Url::fromString(string));
}

// A construct's URL: a page makes one per link, footnote reference and
// image. Inside a conversion it lies in its arena, as the construct's styles do.
Value constructUrl(QString string)
{
    if (ZSTreeArena::currentArena())
        return Value(plat::Url::fromString(ZSTreeArenaAllocator<plat::Url>(), std::move(string)));
    return url(string);
}

// The link of a construct's UUID ("#LINK" and the UUID): the URL holds the
// UUID's own string behind the literal head.
Value anchorUrl(QStringView head, const QString& uuid)
{
    if (ZSTreeArena::currentArena())
        return Value(plat::Url::anchor(ZSTreeArenaAllocator<plat::Url>(), head, uuid));
    return Value(plat::Url::anchor(std::allocator<plat::Url>(), head, uuid));
}

Value colour(const plat::ColorPtr& color)
{
    return Value(color);
}

plat::FontPtr fontOf(const Attributes& attributes)
{
    return attributes.value(plat::FontAttribute).toObject<plat::Font>();
}

bool sameName(const QString& a, const QString& b)
{
    return a.constData() == b.constData() || a == b;
}

// Whether both values hold the very same object: told without the counted
// copies of the cast a run's font is read through.
bool sameObject(const Value& a, const Value& b)
{
    const auto* x = std::get_if<plat::ObjectPtr>(&a.storage());
    const auto* y = std::get_if<plat::ObjectPtr>(&b.storage());
    return x && y && x->get() == y->get();
}

// Whether paint names every name of run, with run's very font, and a font
// only where run has one: merging paint over run then makes paint itself.
// Each marker of a page has a dictionary of its own, so no answer is kept:
// the entries of both lie in name order, and one walk over the two tells.
bool covers(const Attributes& paint, const Attributes& run)
{
    if ((run.nameMask() & ~paint.nameMask()) != 0)
        return false;
    Attributes::Iterator held = paint.begin();
    const Attributes::Iterator heldEnd = paint.end();
    for (const auto& [name, value] : run) {
        for (; held != heldEnd && !sameName(held->first, name); ++held) {
            if (sameName(held->first, plat::FontAttribute))
                return false;
        }
        if (held == heldEnd)
            return false;
        if (sameName(name, plat::FontAttribute) && !sameObject(value, held->second)
            && value.toObject<plat::Font>() != held->second.toObject<plat::Font>())
            return false;
        ++held;
    }
    return std::none_of(held, heldEnd, [](const Attributes::Entry& entry) {
        return sameName(entry.first, plat::FontAttribute);
    });
}

// A dictionary made from the typing attributes and a colour, handed out again
// while both are the same objects: styling asks for one per marker or span of
// a page. The typing dictionary is held, so that its table is not freed and
// its address taken by another.
class MadeFromTyping {
public:
    template <class Make>
    const Attributes& get(const Attributes& typing, const plat::ColorPtr& colour, Make make)
    {
        if (!m_made || m_typing.tableIdentity() != typing.tableIdentity() || m_colour != colour) {
            m_made = make();
            m_typing = typing;
            m_colour = colour;
        }
        return *m_made;
    }
    // The same for a dictionary asked for once per block of a page, whose
    // typing attributes and colour cost more to ask for than the dictionary
    // costs to hand out: while owner's settings are pinned (a conversion's),
    // they stay what they were, and the pin alone is checked. Without a pin
    // they are asked for each time. make takes them both.
    template <class Typing, class Colour, class Make>
    const Attributes& getPinned(const ZQHighlighter& owner, quint64 serial, Typing typing, Colour colour, Make make)
    {
        if (serial != 0 && m_made && m_serial == serial && m_owner == &owner)
            return *m_made;
        const Attributes typed = typing();
        const plat::ColorPtr tint = colour();
        get(typed, tint, [&] { return make(typed, tint); });
        m_serial = serial;
        m_owner = &owner;
        return *m_made;
    }

private:
    Attributes m_typing;
    plat::ColorPtr m_colour;
    std::optional<Attributes> m_made;
    quint64 m_serial = 0;
    const ZQHighlighter* m_owner = nullptr;
};

// Dictionaries a highlighter makes once per pin of its settings (a
// conversion's), in slots: a page of headings asks for its kind's dictionary
// per heading, and the settings and theme it is made of cost more to ask than
// it costs to hand out. Without a pin each is made anew.
template <std::size_t N>
class KeptForPin {
public:
    template <class Make>
    Attributes get(const ZQHighlighter& owner, quint64 serial, std::size_t slot, Make make)
    {
        if (serial == 0 || slot >= N)
            return make();
        Entry& entry = m_entries[slot];
        if (entry.serial != serial || entry.owner != &owner) {
            entry.attributes = make();
            entry.serial = serial;
            entry.owner = &owner;
        }
        return entry.attributes;
    }
    static constexpr std::size_t size() { return N; }

private:
    struct Entry {
        quint64 serial = 0;
        const ZQHighlighter* owner = nullptr;
        Attributes attributes;
    };
    std::array<Entry, N> m_entries;
};

// A shared dictionary with a paragraph style set: made again only when the
// dictionary or the style changes, so that each use sets its one own value.
class WithParagraphStyle {
public:
    const Attributes& get(const Attributes& shared, const plat::ParagraphStylePtr& style)
    {
        if (!m_style || m_style != style || m_shared.tableIdentity() != shared.tableIdentity()) {
            m_shared = shared;
            m_style = style;
            m_styled = shared;
            m_styled.set(plat::ParagraphStyleAttribute, Value(style));
        }
        return m_styled;
    }

private:
    Attributes m_shared;
    plat::ParagraphStylePtr m_style;
    Attributes m_styled;
};

// The last image's dictionary while styling passes run on this thread
// (ZQHighlighter::ImagePaintScope). The shared part it was made from is
// held with it, so that no other can come to stand at its address.
struct LastImagePaint {
    QString uuid;
    Attributes shared;
    Attributes attributes;
};
thread_local int imagePaintScopes = 0;
thread_local LastImagePaint lastImagePaint;

// The dictionaries of link and footnote marks while styling passes run on
// this thread: the theme and settings stay as they are through a pass, and a
// page of thousands of links would ask for the typing dictionary and the
// colour (each behind a lock) for every one.
struct PassPaints {
    const void* highlighter = nullptr;
    Attributes link;
    Attributes footnote;
};
thread_local PassPaints passPaints;

template <class Make>
Attributes keptForPass(const void* highlighter, Attributes PassPaints::*slot, Make&& make)
{
    if (imagePaintScopes == 0)
        return make();
    if (passPaints.highlighter != highlighter)
        passPaints = {highlighter, {}, {}};
    Attributes& kept = passPaints.*slot;
    if (kept.isEmpty())
        kept = make();
    return kept;
}

// The names a construct fills in per use, held in a dictionary it shares with
// stand-in values: each use then copies the table once and replaces values in
// place, instead of merging new names into a fresh table.
void holdPlaces(Attributes& shared, std::initializer_list<QString> names)
{
    Attributes::Entries places;
    for (const QString& name : names)
        places.emplace_back(name, Value(true));
    shared.setAll(std::move(places));
}

// The typing attributes in a colour, made once while both stay the same
// objects: styling asks for one per block of a page, and adds the block's
// own mark to it.
Attributes tinted(MadeFromTyping& made, const Attributes& typing, const plat::ColorPtr& tint)
{
    return made.get(typing, tint, [&] {
        Attributes a = typing;
        a.set(plat::ForegroundColorAttribute, colour(tint));
        return a;
    });
}

// The same with a place held for name: every marker of a kind (a list's
// item, a quote's line) puts its own value there, replacing the stand-in in
// its copy rather than growing the copy by a name.
Attributes tintedWithPlace(MadeFromTyping& made, const Attributes& typing, const plat::ColorPtr& tint,
                           const QString& name)
{
    return made.get(typing, tint, [&] {
        Attributes a = typing;
        a.set(plat::ForegroundColorAttribute, colour(tint));
        holdPlaces(a, {name});
        return a;
    });
}

// The same, marked name: value: what every mark of one kind looks like.
Attributes tintedMark(MadeFromTyping& made, const Attributes& typing, const plat::ColorPtr& tint, const QString& name,
                      const QString& value)
{
    return made.get(typing, tint, [&] {
        Attributes a = typing;
        a.set(name, value);
        a.set(plat::ForegroundColorAttribute, colour(tint));
        return a;
    });
}

} // namespace

ZQHighlighter& ZQHighlighter::sharedHighlighter()
{
    // The application installs its settings first; without them the
    // factory still works, from settings read out of the user defaults.
    static ZQHighlighter shared(ZSSettings::sharedSettings() ? ZSSettings::sharedSettings() : ZSSettings::create(),
                                ZSTextTheme::sharedTheme());
    return shared;
}

ZQHighlighter::ZQHighlighter(ZSSettingsPtr settings, ZSTextThemePtr theme)
    : m_settings(std::move(settings)), m_textTheme(std::move(theme)), m_tabInterval(m_settings->tabInterval())
{
}

// --- Markup editor ---------------------------------------------------------------

Attributes ZQHighlighter::listMarkdown(const ZQListStylePtr& listStyle) const
{
    thread_local MadeFromTyping made;
    Attributes a = tintedWithPlace(made, typing(ZQEditorType::Markup), m_textTheme->mkListColor(), ZQAttr::FilterList);
    a.set(ZQAttr::FilterList, Value(listStyle));
    return a;
}

Attributes ZQHighlighter::quoteMarkdown() const
{
    thread_local MadeFromTyping made;
    Attributes a
        = tintedWithPlace(made, typing(ZQEditorType::Markup), m_textTheme->mkQuoteColor(), ZQAttr::FilterQuote);
    a.set(ZQAttr::FilterQuote, ZSUtils::uuid());
    return a;
}

Attributes ZQHighlighter::dividerMarkdown() const
{
    thread_local MadeFromTyping made;
    return tinted(made, typing(ZQEditorType::Markup), m_textTheme->mkDividerColor());
}

Attributes ZQHighlighter::headingMarkdown(quint64 level, quint64 headingType) const
{
    // Each heading has a style of its own: it replaces a stand-in in its copy
    // of the shared table. Styling makes one per heading of a page and asks
    // none for its UUID, which drawn at once cost as much as making the style.
    thread_local MadeFromTyping made;
    Attributes a = made.getPinned(
        *this, m_settings->pinSerial(), [&] { return typing(ZQEditorType::Markup); },
        [&] { return m_textTheme->mkHeadingColor(); },
        [](const Attributes& typingMarkup, const plat::ColorPtr& tint) {
            Attributes shared = typingMarkup;
            shared.set(plat::ForegroundColorAttribute, colour(tint));
            holdPlaces(shared, {ZQAttr::FilterHeading});
            return shared;
        });
    auto style = ZQHeadingStyle::initWithNewUuid(level);
    style->setHeadingType(headingType);
    a.set(ZQAttr::FilterHeading, Value(style));
    return a;
}

Attributes ZQHighlighter::autolinkMarkdown() const
{
    thread_local MadeFromTyping made;
    return tinted(made, typing(ZQEditorType::Markup), m_textTheme->mkAutolinkColor());
}

Attributes ZQHighlighter::linkMarkdown() const
{
    return keptForPass(this, &PassPaints::link, [this] {
        thread_local MadeFromTyping made;
        return tinted(made, typing(ZQEditorType::Markup), m_textTheme->mkLinkColor());
    });
}

Attributes ZQHighlighter::linkRefMarkdown() const
{
    thread_local MadeFromTyping made;
    return tinted(made, typing(ZQEditorType::Markup), m_textTheme->mkLinkRefBodyColor());
}

Attributes ZQHighlighter::linkRefLabelMarkdown() const
{
    thread_local MadeFromTyping made;
    return tinted(made, typing(ZQEditorType::Markup), m_textTheme->mkLinkRefLabelColor());
}

Attributes ZQHighlighter::taskMarkdown(const ZQListStylePtr& listStyle, const QString& taskState) const
{
    // One made dictionary per state: a list mixes them.
    thread_local MadeFromTyping made[3];
    const int kind = taskState.isEmpty() || taskState == QLatin1String(" ") ? 0 : taskState == QLatin1String("-") ? 1 : 2;
    const plat::ColorPtr state = kind == 0 ? m_textTheme->mkTaskColor()
        : kind == 1                        ? m_textTheme->mkTaskOngoingColor()
                                           : m_textTheme->mkTaskCompletedColor();
    // The link is the same for every task: it goes in with the colour.
    const Attributes typingMarkup = typing(ZQEditorType::Markup);
    const Attributes& shared = made[kind].get(typingMarkup, state, [&] {
        Attributes madeShared = typingMarkup;
        madeShared.reserve(2);
        madeShared.set(plat::ForegroundColorAttribute, colour(state));
        madeShared.set(plat::LinkAttribute, url(QStringLiteral("#TASK")));
        holdPlaces(madeShared, {ZQAttr::FilterTask});
        return madeShared;
    });
    // Each task's list style replaces the stand-in in its copy of the table;
    // the tasks of a list, sharing their style, share the copy too. The shared
    // table is held, so that its address stays its own.
    struct Last {
        Attributes shared;
        ZQListStylePtr style;
        Attributes paint;
    };
    thread_local Last last[3];
    Last& known = last[kind];
    if (known.style != listStyle || known.shared.tableIdentity() != shared.tableIdentity() || known.paint.isEmpty()) {
        Attributes a = shared;
        a.set(ZQAttr::FilterTask, Value(listStyle));
        known = {shared, listStyle, std::move(a)};
    }
    return known.paint;
}

Attributes ZQHighlighter::indentCodeblockMarkdown(const Value& value) const
{
    // Each block has a mark of its own: it replaces the stand-in in its copy
    // of the shared table.
    Attributes a = indentCodeblockMarkdownShared();
    a.set(ZQAttr::IndentBlock, value);
    return a;
}

Attributes ZQHighlighter::indentCodeblockMarkdownShared() const
{
    thread_local MadeFromTyping made;
    const Attributes code = codeTyping(ZQEditorType::Markup);
    return made.get(code, nullptr, [&] {
        Attributes shared = code;
        holdPlaces(shared, {ZQAttr::IndentBlock});
        return shared;
    });
}

Attributes ZQHighlighter::codeblockMarkdown(const QString& part, const ZQPairedAttributePtr& pairedAttribute,
                                            const QString& key) const
{
    const bool body = part == QLatin1String("B");
    const Attributes base = body ? codeTyping(ZQEditorType::Markup) : typing(ZQEditorType::Markup);
    const bool tagged = part == QLatin1String("T") || part == QLatin1String("S") || part == QLatin1String("E");
    const plat::ColorPtr tint = tagged ? m_textTheme->mkCodeBlockTagColor() : nullptr;
    // A fenced block asks for its parts once per line, and every body line's
    // dictionary is the same: the last one made of each part is handed out
    // again while its pair and key are the same, and the part's dictionary
    // without them is made once per typing attributes and colour.
    // The shared part holds places for the block's own values (with and
    // without a pair), so that each block's dictionary is one copy of it with
    // those values replaced, not a copy that grows by each name.
    struct MadePart {
        QString part;
        Attributes base;
        plat::ColorPtr tint;
        Attributes shared;
        Attributes sharedPaired;
        ZQPairedAttributePtr paired;
        QString key;
        Attributes last;
    };
    thread_local std::vector<MadePart> made;
    auto known = std::find_if(made.begin(), made.end(), [&](const MadePart& one) { return one.part == part; });
    if (known == made.end())
        known = made.insert(made.end(), MadePart{part, {}, {}, {}, {}, {}, {}, {}});
    if (known->shared.isEmpty() || known->base.tableIdentity() != base.tableIdentity() || known->tint != tint) {
        Attributes shared = base;
        shared.reserve(3);
        shared.set(ZQAttr::FilterCodeBlock, part);
        if (tint)
            shared.set(plat::ForegroundColorAttribute, colour(tint));
        holdPlaces(shared, {ZQAttr::Raw});
        Attributes sharedPaired = shared;
        holdPlaces(sharedPaired, {ZQAttr::Paired});
        *known = MadePart{part, base, tint, std::move(shared), std::move(sharedPaired), {}, {}, {}};
    } else if (!known->last.isEmpty() && known->paired == pairedAttribute && known->key == key) {
        return known->last;
    }
    Attributes a = pairedAttribute ? known->sharedPaired : known->shared;
    if (pairedAttribute)
        a.set(ZQAttr::Paired, Value(pairedAttribute));
    a.set(ZQAttr::Raw, key);
    known->paired = pairedAttribute;
    known->key = key;
    known->last = a;
    return a;
}

Attributes ZQHighlighter::imageMarkdown(const QString& uuid) const
{
    // Every image of a page looks the same: that part is made once while the
    // typing dictionary and the colour are the same objects, and each image
    // only fills in what names it (styling asks for one per image written).
    thread_local MadeFromTyping made;
    const Attributes typingMarkup = typing(ZQEditorType::Markup);
    const plat::ColorPtr imageColour = m_textTheme->mkImageColor();
    const Attributes& shared = made.get(typingMarkup, imageColour, [&] {
        Attributes shared = typingMarkup;
        shared.set(plat::ForegroundColorAttribute, colour(imageColour));
        shared.set(plat::UnderlineAttribute, qint64(1));
        holdPlaces(shared, {plat::LinkAttribute, ZQAttr::MacroImage});
        return shared;
    });
    // The images of one storage (a picture used again and again) are styled
    // alike: the last one's dictionary serves the next, shared rather than
    // made anew.
    const bool remembered = imagePaintScopes > 0;
    if (remembered && lastImagePaint.shared.tableIdentity() == shared.tableIdentity() && lastImagePaint.uuid == uuid)
        return lastImagePaint.attributes;
    Attributes a = shared;
    a.set(plat::LinkAttribute, anchorUrl(u"#IMG", uuid));
    a.set(ZQAttr::MacroImage, Value(ZQImageStyle::initWithUuid(uuid)));
    if (remembered)
        lastImagePaint = {uuid, shared, a};
    return a;
}

ZQHighlighter::ImagePaintScope::ImagePaintScope()
{
    ++imagePaintScopes;
}

ZQHighlighter::ImagePaintScope::~ImagePaintScope()
{
    if (--imagePaintScopes == 0) {
        lastImagePaint = {};
        passPaints = {};
    }
}

Attributes ZQHighlighter::footnoteMarkdown() const
{
    return keptForPass(this, &PassPaints::footnote, [this] {
        thread_local MadeFromTyping made;
        return tinted(made, typing(ZQEditorType::Markup), m_textTheme->mkFootnoteColor());
    });
}

Attributes ZQHighlighter::baseBodyMarkdown(int nodeType) const
{
    // A tag's body carries a fresh UUID each time: it fills in the place held
    // in a shared dictionary, as a heading's style does (a page of tags asks
    // for one per tag).
    if (nodeType == Tag) {
        thread_local MadeFromTyping made;
        Attributes a = made.getPinned(
            *this, m_settings->pinSerial(), [&] { return typing(ZQEditorType::Markup); },
            [&] { return bodyColour(Tag); },
            [](const Attributes& typingMarkup, const plat::ColorPtr& tint) {
                Attributes shared = typingMarkup;
                shared.set(plat::ForegroundColorAttribute, colour(tint));
                holdPlaces(shared, {ZQAttr::MacroTag});
                return shared;
            });
        a.set(ZQAttr::MacroTag, ZSUtils::uuid());
        return a;
    }
    const Attributes base = typing(ZQEditorType::Markup);
    // The others are made once per typing attributes and colour and shared,
    // as styling asks for one per span of a page.
    const plat::ColorPtr tint = bodyColour(nodeType);
    if (nodeType < Strong || nodeType >= Tag)
        return makeBodyMarkdown(nodeType, base, tint);
    thread_local MadeFromTyping made[Tag - Strong];
    return made[nodeType - Strong].get(base, tint, [&] { return makeBodyMarkdown(nodeType, base, tint); });
}

plat::ColorPtr ZQHighlighter::bodyColour(int nodeType) const
{
    switch (nodeType) {
    case Strong:
        return m_textTheme->mkBoldColor();
    case Emphasis:
        return m_textTheme->mkItalicColor();
    case StrikeThrough:
        return m_textTheme->mkCrossColor();
    case CodeSpan:
        return m_textTheme->mkCodeColor();
    case Underline:
        return m_textTheme->mkTextColor();
    case Tag:
        return m_textTheme->mkTagColor();
    default:
        return nullptr;
    }
}

Attributes ZQHighlighter::makeBodyMarkdown(int nodeType, const Attributes& base, const plat::ColorPtr& tint) const
{
    Attributes a = base;
    const plat::FontPtr font = fontOf(a);
    switch (nodeType) {
    case Strong:
        a.set(plat::FontAttribute, Exs::toHaveBold(*font));
        a.set(plat::ForegroundColorAttribute, colour(tint));
        break;
    case Emphasis:
        a.set(plat::FontAttribute, Exs::toHaveItalic(*font));
        a.set(ZQAttr::FilterItalic, QStringLiteral("Italic"));
        a.set(plat::ForegroundColorAttribute, colour(tint));
        break;
    case StrikeThrough:
        a.set(plat::StrikethroughAttribute, qint64(1));
        a.set(plat::ForegroundColorAttribute, colour(tint));
        break;
    case CodeSpan:
        a.set(ZQAttr::FilterCode, QStringLiteral("Code"));
        a.set(plat::ForegroundColorAttribute, colour(tint));
        break;
    case Underline:
        a.set(plat::UnderlineAttribute, qint64(1));
        a.set(plat::ForegroundColorAttribute, colour(tint));
        break;
    default:
        break;
    }
    return a;
}

Attributes ZQHighlighter::baseMarkdown(int nodeType, const ZQPairedAttributePtr& pairedAttr) const
{
    if (!pairedAttr)
        return markerMarkdown(nodeType, false);
    Attributes a = markerMarkdown(nodeType, true);
    a.set(ZQAttr::Paired, Value(pairedAttr));
    return a;
}

Attributes ZQHighlighter::pairedMarkerMarkdown(int nodeType) const
{
    return markerMarkdown(nodeType, true);
}

Attributes ZQHighlighter::markerMarkdown(int nodeType, bool paired) const
{
    const Attributes base = typing(ZQEditorType::Markup);
    plat::ColorPtr marker;
    switch (nodeType) {
    case Strong:
        marker = m_textTheme->mkBoldMarkerColor();
        break;
    case Emphasis:
        marker = m_textTheme->mkItalicMarkerColor();
        break;
    case StrikeThrough:
        marker = m_textTheme->mkCrossMarkerColor();
        break;
    case CodeSpan:
        marker = m_textTheme->mkCodeMarkerColor();
        break;
    case Tag:
        marker = m_textTheme->mkTagMarkerColor();
        break;
    default:
        marker = m_textTheme->mkTextColor();
        break;
    }
    // Made once per typing attributes and colour: styling asks for one per
    // marker of a page, and only the pair differs. A paired marker's holds a
    // stand-in for the pair, replaced in place where the pair is set.
    constexpr int kinds = Tag - Strong + 2;
    thread_local MadeFromTyping made[2][kinds];
    const int kind = nodeType >= Strong && nodeType <= Tag ? nodeType - Strong : kinds - 1;
    return made[paired ? 1 : 0][kind].get(base, marker, [&] {
        Attributes tinted = base;
        tinted.set(plat::ForegroundColorAttribute, colour(marker));
        if (paired)
            holdPlaces(tinted, {ZQAttr::Paired});
        return tinted;
    });
}

Attributes ZQHighlighter::htmlTagMarkdown() const
{
    thread_local MadeFromTyping made;
    return tinted(made, typing(ZQEditorType::Markup), m_textTheme->mkHtmlTagColor());
}

Attributes ZQHighlighter::entityMarkdown() const
{
    thread_local MadeFromTyping made;
    return tinted(made, typing(ZQEditorType::Markup), m_textTheme->mkEntityColor());
}

Attributes ZQHighlighter::escapeMarkdown() const
{
    thread_local MadeFromTyping made;
    return tinted(made, typing(ZQEditorType::Markup), m_textTheme->mkEscapeColor());
}

plat::ColorPtr ZQHighlighter::headingMarkerColour() const
{
    return m_textTheme->mkHeadingMarkerColor();
}

void ZQHighlighter::highlightLinkRefMarkdown(plat::MutableAttributedString& text,
                                             const std::vector<std::shared_ptr<ZQLinkRef>>& linkRefs) const
{
    // A page may hold thousands of definitions, a line each: their stretches
    // are written together.
    const Attributes body = linkRefMarkdown();
    const Attributes label = linkRefLabelMarkdown();
    ZQBlockPaints paints(text);
    const QString& string = text.string();
    // A definition on a quote's lines spans the markers of the further ones
    // (">", the blanks between): they keep the quote's paint.
    const auto paintLines = [&](const Attributes& attributes, plat::Range range) {
        const qsizetype end = std::min(range.end(), string.size());
        qsizetype from = range.location;
        for (qsizetype k = from; k < end; ++k) {
            if (!plat::isLineTerminator(string.at(k)) || (k + 1 < end && plat::isLineTerminator(string.at(k + 1))))
                continue;
            qsizetype markers = k + 1;
            for (qsizetype m = k + 1; m < end && (string.at(m) == u'>' || string.at(m) == u' ' || string.at(m) == u'\t');
                 ++m) {
                if (string.at(m) == u'>')
                    markers = m + 1;
            }
            if (markers == k + 1)
                continue;
            paints.replace(attributes, plat::Range(from, k + 1 - from));
            from = markers;
            k = markers - 1;
        }
        paints.replace(attributes, plat::Range(from, range.end() - from));
    };
    for (const auto& ref : linkRefs) {
        const plat::Range content = ref->contentRange();
        const plat::Range labelRange(content.location, ref->labelRange().length);
        paintLines(label, labelRange);
        if (!ref->isFootnote())
            paintLines(body, plat::Range(labelRange.end(), content.end() - labelRange.end()));
    }
    paints.flush();
}

// --- Rich text ---------------------------------------------------------------------

plat::ParagraphStylePtr ZQHighlighter::listParagraphStyle(const Attributes& base, const ZQListStylePtr& listStyle,
                                                          bool forTab, bool forTask) const
{
    const qint64 depth = listStyle ? qint64(listStyle->depth()) : 0;
    // The lines of a list mostly ask for the style of a line just before: the
    // last few answers are kept with their base dictionary (held, so that its
    // table is not changed in place and its address stays its own) and found
    // without reading the base's paragraph style or walking the map below.
    struct Asked {
        Attributes base;
        double tabInterval = 0;
        qint64 depth = -1;
        bool forTab = false;
        bool forTask = false;
        plat::ParagraphStylePtr style;
    };
    thread_local std::array<Asked, 4> asked;
    thread_local std::size_t nextAsked = 0;
    for (const Asked& entry : asked) {
        if (entry.style && entry.base.tableIdentity() == base.tableIdentity() && entry.depth == depth
            && entry.tabInterval == m_tabInterval && entry.forTab == forTab && entry.forTask == forTask)
            return entry.style;
    }
    Asked& answer = asked[nextAsked];
    nextAsked = (nextAsked + 1) % asked.size();
    answer = {base, m_tabInterval, depth, forTab, forTask, nullptr};
    const auto current = base.value(plat::ParagraphStyleAttribute).toObject<plat::ParagraphStyle>();
    // Every list line of a page starts from one of a few base styles, and
    // attribute values are never changed in place: each result is made once
    // per thread and shared (the entry keeps its base alive, so the address
    // in the key stays its own).
    using Key = std::tuple<const plat::ParagraphStyle*, double, qint64, bool, bool>;
    thread_local std::map<Key, std::pair<plat::ParagraphStylePtr, plat::ParagraphStylePtr>> made;
    const Key key{current.get(), m_tabInterval, depth, forTab, forTask};
    if (const auto found = made.find(key); found != made.end()) {
        answer.style = found->second.second;
        return answer.style;
    }
    plat::ParagraphStylePtr style = current ? current->mutableCopy() : plat::ParagraphStyle::create();
    tabStopsForList(*style, depth, 0, forTab, forTask);
    if (made.size() >= 256)
        made.clear();
    made.emplace(key, std::make_pair(current, style));
    answer.style = style;
    return style;
}

Attributes ZQHighlighter::listRich(const ZQListStylePtr& listStyle) const
{
    // Asked for every item of a page: while the typing dictionary and the
    // list colour are the same objects, the part all markers share is made
    // once (held with its typing dictionary, so that the address compared
    // stays its own), and with it the paragraph style of the last depth
    // asked; each marker only adds its list style. The items of a list ask
    // at one depth: the last answer serves them while what it was made of
    // stays, and is held with it. Under one pin of the settings (a
    // conversion's) those stay the objects they were: an item at the depth
    // of the last asks neither the settings nor the theme.
    struct LastAsked {
        Attributes typing;
        plat::ColorPtr colour;
        qint64 depth = -1;
        double tabInterval = 0;
        Attributes styled;
        quint64 serial = 0;
        const ZQHighlighter* owner = nullptr;
    };
    thread_local LastAsked last;
    const qint64 depth = listStyle ? listStyle->depth() : 0;
    const quint64 serial = m_settings->pinSerial();
    if (serial == 0 || last.serial != serial || last.owner != this || last.depth != depth
        || last.tabInterval != m_tabInterval) {
        const Attributes typingRich = typing(ZQEditorType::Rich);
        const plat::ColorPtr listColour = m_textTheme->richListColor();
        if (last.depth != depth || last.tabInterval != m_tabInterval || last.colour != listColour
            || last.typing.tableIdentity() != typingRich.tableIdentity()) {
            thread_local MadeFromTyping made;
            const Attributes& common = made.get(typingRich, listColour, [&] {
                Attributes shared = typingRich;
                shared.set(plat::ForegroundColorAttribute, colour(listColour));
                shared.set(ZQAttr::Readonly, ZQAttr::FilterList);
                holdPlaces(shared, {ZQAttr::FilterList, plat::ParagraphStyleAttribute});
                return shared;
            });
            // The marker's tab stops start from the typing paragraph style.
            thread_local WithParagraphStyle styled;
            last = {typingRich, listColour, depth, m_tabInterval,
                    styled.get(common, listParagraphStyle(typingRich, listStyle, false, false))};
        }
        last.serial = serial;
        last.owner = this;
    }
    Attributes a = last.styled;
    a.set(ZQAttr::FilterList, Value(listStyle));
    return a;
}

Attributes ZQHighlighter::listIndentTabRich(const ZQListStylePtr& listStyle, bool forTask) const
{
    // Asked for every line inside an item: the part all tabs share is made
    // once while the typing dictionary is the same object.
    thread_local MadeFromTyping made;
    const Attributes typingRich = typing(ZQEditorType::Rich);
    const Attributes& common = made.get(typingRich, nullptr, [&] {
        Attributes shared = typingRich;
        shared.set(ZQAttr::Readonly, ZQAttr::FilterList);
        holdPlaces(shared, {ZQAttr::InListIndent, plat::ParagraphStyleAttribute});
        return shared;
    });
    // The tab stops start from the typing paragraph style.
    thread_local WithParagraphStyle styled;
    Attributes a = styled.get(common, listParagraphStyle(typingRich, listStyle, true, forTask));
    a.set(ZQAttr::InListIndent, Value(listStyle));
    return a;
}

Attributes ZQHighlighter::taskRich(const ZQListStylePtr& listStyle, const QString& taskState) const
{
    const bool open = taskState.isEmpty() || taskState == QLatin1String(" ");
    const bool ongoing = !open && taskState == QLatin1String("-");
    const plat::ColorPtr state = open ? m_textTheme->richTaskColor()
        : ongoing                     ? m_textTheme->richTaskOngoingColor()
                                      : m_textTheme->richTaskCompletedColor();
    // Asked for every task of a page: the part the tasks of one state share
    // is made once while the typing dictionary and the state's colour stay
    // the same objects, and each task only adds its own.
    thread_local std::array<MadeFromTyping, 3> made;
    const Attributes typingRich = typing(ZQEditorType::Rich);
    Attributes a = made[open ? 0 : ongoing ? 1 : 2].get(typingRich, state, [&] {
        Attributes shared = typingRich;
        shared.set(plat::ForegroundColorAttribute, colour(state));
        shared.set(plat::LinkAttribute, url(QStringLiteral("#TASK")));
        shared.set(ZQAttr::Readonly, ZQAttr::FilterTask);
        holdPlaces(shared, {ZQAttr::TextBlock, ZQAttr::FilterTask, plat::ParagraphStyleAttribute});
        return shared;
    });
    // The marker's tab stops start from the typing paragraph style.
    const plat::ParagraphStylePtr paragraphStyle = listParagraphStyle(typingRich, listStyle, false, true);
    a.set(ZQAttr::TextBlock, Value(ZQTextBlockStyle::initWithNewUuid(ZQAttr::FilterTask, nullptr, state)));
    a.set(ZQAttr::FilterTask, Value(listStyle));
    a.set(plat::ParagraphStyleAttribute, Value(paragraphStyle));
    return a;
}

Attributes ZQHighlighter::quoteRich() const
{
    // Asked for every quote marker of a page: the part all markers share is
    // made once while the typing dictionary is the same object, and each
    // marker only puts in its own style.
    thread_local MadeFromTyping made;
    const Attributes typingRich = typing(ZQEditorType::Rich);
    Attributes a = made.get(typingRich, nullptr, [&] {
        Attributes shared = typingRich;
        shared.set(ZQAttr::Readonly, ZQAttr::FilterQuote);
        holdPlaces(shared, {ZQAttr::FilterQuote});
        return shared;
    });
    a.set(ZQAttr::FilterQuote, Value(ZQQuoteStyle::create()));
    return a;
}

Attributes ZQHighlighter::headingRich(quint64 level, const QString& headingUuid, quint64 headingType) const
{
    auto style = ZQHeadingStyle::initWithUuid(headingUuid, level);
    style->setHeadingType(headingType);
    Attributes a = headingRichShared(level, headingType);
    a.set(ZQAttr::FilterHeading, Value(style));
    return a;
}

Attributes ZQHighlighter::headingRichShared(quint64 level, quint64 headingType) const
{
    // A slot per level the font sizes know and per heading type.
    thread_local KeptForPin<16> kept;
    const std::size_t slot = level >= 1 && level <= 8 && headingType <= 1 ? std::size_t((level - 1) * 2 + headingType)
                                                                        : kept.size();
    return kept.get(*this, m_settings->pinSerial(), slot, [&] { return madeHeadingRichShared(level, headingType); });
}

Attributes ZQHighlighter::madeHeadingRichShared(quint64 level, quint64 headingType) const
{
    const std::array<double, 8> sizes = m_settings->headingFontSize(ZQEditorType::Rich);
    const std::size_t entry = std::clamp<quint64>(level, 1, sizes.size()) - 1;
    const plat::ColorPtr headingColour = m_textTheme->richHeadingColor();
    const plat::FontPtr font = m_settings->defaultFont(ZQEditorType::Rich);
    // A page asks once per heading: made once while the colour and the font
    // are the same objects (the entry keeps them alive, so the addresses in
    // the key stay their own).
    using Key = std::tuple<const plat::Color*, const plat::Font*, double, quint64, quint64>;
    thread_local std::map<Key, std::tuple<plat::ColorPtr, plat::FontPtr, Attributes>> made;
    const Key key{headingColour.get(), font.get(), sizes[entry], level, headingType};
    if (const auto found = made.find(key); found != made.end())
        return std::get<Attributes>(found->second);
    auto standIn = ZQHeadingStyle::initWithUuid(QString(), level);
    standIn->setHeadingType(headingType);
    Attributes shared{
        {plat::ForegroundColorAttribute, colour(headingColour)},
        {ZQAttr::FilterHeading, Value(standIn)},
        {plat::FontAttribute, Value(Exs::toSize(*font, sizes[entry]))},
        // Attribute values are never changed in place: every heading shares the style.
        {plat::ParagraphStyleAttribute, Value(m_settings->sharedParagraphStyle(ZQEditorType::Rich))},
    };
    if (made.size() >= 64)
        made.clear();
    made.emplace(key, std::make_tuple(headingColour, font, shared));
    return shared;
}

Attributes ZQHighlighter::dividerRich() const
{
    // Every divider looks the same: one dictionary, shared.
    thread_local MadeFromTyping made;
    const Attributes typingRich = typing(ZQEditorType::Rich);
    return made.get(typingRich, nullptr, [&] {
        Attributes a = typingRich;
        a.set(ZQAttr::FilterDivider, QStringLiteral("Divider"));
        return a;
    });
}

Attributes ZQHighlighter::autolinkRich() const
{
    Attributes a = typing(ZQEditorType::Rich);
    a.set(ZQAttr::Autolink, QStringLiteral("Autolink"));
    a.set(plat::ForegroundColorAttribute, colour(m_textTheme->richAutolinkColor()));
    return a;
}

Attributes ZQHighlighter::linkRich(const QString& uuid) const
{
    // Every link of a page looks the same: that part is made once while the
    // typing dictionary and the colour are the same objects, and each link
    // only fills in what names it.
    thread_local MadeFromTyping made;
    const Attributes typingRich = typing(ZQEditorType::Rich);
    const ZSTextTheme::BoxColours colours = m_textTheme->richLinkColours();
    Attributes a = made.get(typingRich, colours.text, [&] {
        Attributes shared = typingRich;
        shared.set(plat::ForegroundColorAttribute, colour(colours.text));
        holdPlaces(shared, {ZQAttr::FilterLink, ZQAttr::TextBlock, plat::LinkAttribute});
        return shared;
    });
    // The three in name order, put in with one copy of the shared table.
    const Value link = anchorUrl(u"#LINK", uuid);
    const Value style(ZQLinkStyle::initWithUuid(uuid));
    const Value box(ZQTextBlockStyle::initWithUuid(uuid, ZQAttr::FilterLink, colours.background, colours.border));
    const Attributes::Setting settings[] = {
        {&plat::LinkAttribute, &link}, {&ZQAttr::FilterLink, &style}, {&ZQAttr::TextBlock, &box}};
    a.setInOrder(settings);
    return a;
}

Attributes ZQHighlighter::linkRefRich() const
{
    Attributes a = typing(ZQEditorType::Rich);
    a.set(plat::ForegroundColorAttribute, colour(m_textTheme->richLinkRefBodyColor()));
    a.set(ZQAttr::LinkRef, QStringLiteral("LinkRef"));
    return a;
}

Attributes ZQHighlighter::imageRich(const QString& uuid, const QString& imageUrl, bool forTag) const
{
    return imageRichLinked(uuid, constructUrl(imageUrl), forTag);
}

Attributes ZQHighlighter::imageRich(const QString& uuid, bool forTag) const
{
    return imageRichLinked(uuid, anchorUrl(u"#IMG", uuid), forTag);
}

Attributes ZQHighlighter::imageRichLinked(const QString& uuid, const Value& link, bool forTag) const
{
    // As for links: the part every image shares is made once, shown as a
    // picture or, without one, as a tag in the image colour.
    thread_local MadeFromTyping made[2];
    const Attributes typingRich = typing(ZQEditorType::Rich);
    const ZSTextTheme::BoxColours colours = forTag ? m_textTheme->richImageColours() : ZSTextTheme::BoxColours();
    Attributes a = made[forTag ? 1 : 0].get(typingRich, colours.text, [&] {
        Attributes shared = typingRich;
        shared.set(ZQAttr::Readonly, ZQAttr::MacroImage);
        if (forTag) {
            shared.set(plat::ForegroundColorAttribute, colour(colours.text));
            holdPlaces(shared, {ZQAttr::MacroImage, plat::LinkAttribute, ZQAttr::TextBlock});
        } else {
            holdPlaces(shared, {ZQAttr::MacroImage, plat::LinkAttribute});
        }
        return shared;
    });
    // In name order, put in with one copy of the shared table.
    const Value style(ZQImageStyle::initWithUuid(uuid));
    if (!forTag) {
        const Attributes::Setting settings[] = {{&plat::LinkAttribute, &link}, {&ZQAttr::MacroImage, &style}};
        a.setInOrder(settings);
        return a;
    }
    const Value box(ZQTextBlockStyle::initWithUuid(uuid, ZQAttr::MacroImage, colours.background, colours.border));
    const Attributes::Setting settings[] = {
        {&plat::LinkAttribute, &link}, {&ZQAttr::MacroImage, &style}, {&ZQAttr::TextBlock, &box}};
    a.setInOrder(settings);
    return a;
}

Attributes ZQHighlighter::footnodeRich(const QString& uuid, qint64 index) const
{
    // Every reference of a page looks the same: that part is made once while
    // the typing dictionary and the colour are the same objects, and each
    // reference only fills in what names it.
    thread_local MadeFromTyping made;
    const Attributes typingRich = typing(ZQEditorType::Rich);
    const plat::ColorPtr footnoteColour = m_textTheme->richFootnoteColor();
    Attributes a = made.get(typingRich, footnoteColour, [&] {
        Attributes shared = typingRich;
        shared.set(plat::ForegroundColorAttribute, colour(footnoteColour));
        shared.set(plat::SuperscriptAttribute, double(1.2f));
        shared.set(plat::FontAttribute, Value(m_settings->defaultSuperScribeFont(ZQEditorType::Rich)));
        holdPlaces(shared, {ZQAttr::MacroFootnote, plat::LinkAttribute, ZQAttr::Readonly});
        return shared;
    });
    // The three in name order, put in with one copy of the shared table
    // (set one by one, the first made an overlay and the second a copy).
    const Value link = anchorUrl(u"#FN", uuid);
    const Value style(ZQFootnoteStyle::initWithUuid(uuid, index));
    const Value readonly(uuid);
    const Attributes::Setting settings[] = {
        {&plat::LinkAttribute, &link}, {&ZQAttr::MacroFootnote, &style}, {&ZQAttr::Readonly, &readonly}};
    a.setInOrder(settings);
    return a;
}

Attributes ZQHighlighter::indentCodeblockRich() const
{
    // Made once while the code typing dictionary is the same object; each
    // block fills in its key.
    thread_local MadeFromTyping made;
    const Attributes code = codeTyping(ZQEditorType::Rich);
    Attributes a = made.get(code, nullptr, [&] {
        Attributes shared = code;
        holdPlaces(shared, {ZQAttr::IndentBlock, ZQAttr::Raw});
        return shared;
    });
    const QString uuid = ZSUtils::uuid();
    a.set(ZQAttr::IndentBlock, uuid);
    a.set(ZQAttr::Raw, uuid);
    return a;
}

Attributes ZQHighlighter::codeblockRich(const QString& part, const QString& key) const
{
    const bool body = part == QLatin1String("B");
    const bool fence = part == QLatin1String("S") || part == QLatin1String("E");
    const Attributes base = body ? codeTyping(ZQEditorType::Rich) : typing(ZQEditorType::Rich);
    const plat::ColorPtr tagColour = body ? nullptr : m_textTheme->richCodeBlockTagColor();
    const auto make = [&] {
        Attributes a = base;
        a.set(ZQAttr::FilterCodeBlock, part);
        if (!body)
            a.set(plat::ForegroundColorAttribute, colour(tagColour));
        return a;
    };
    // Every block of a page asks for its parts: the part all blocks share is
    // made once per part while the typing dictionary and the colour are the
    // same objects, and each block only fills in its key.
    const int slot = fence ? (part == QLatin1String("S") ? 0 : 1) : body ? 2 : part == QLatin1String("T") ? 3 : -1;
    if (slot < 0) {
        Attributes a = make();
        a.set(ZQAttr::Raw, key);
        return a;
    }
    thread_local std::array<MadeFromTyping, 4> made;
    Attributes a = made[std::size_t(slot)].get(base, tagColour, [&] {
        Attributes shared = make();
        if (fence)
            holdPlaces(shared, {ZQAttr::Raw, ZQAttr::Readonly});
        else
            holdPlaces(shared, {ZQAttr::Raw});
        return shared;
    });
    a.set(ZQAttr::Raw, key);
    if (fence)
        a.set(ZQAttr::Readonly, key);
    return a;
}

Attributes ZQHighlighter::htmlTagRich() const
{
    // Every tag looks the same: one dictionary while the typing dictionary
    // and the colour are the same objects.
    thread_local MadeFromTyping made;
    return tintedMark(made, typing(ZQEditorType::Rich), m_textTheme->richHtmlTagColor(), ZQAttr::HtmlTag,
                      QStringLiteral("HTMLTag"));
}

Attributes ZQHighlighter::entityRich(const QString& entity) const
{
    Attributes a = typing(ZQEditorType::Markup);
    a.set(plat::ForegroundColorAttribute, colour(m_textTheme->richEntityColor()));
    a.set(ZQAttr::Entity, entity);
    return a;
}

Attributes ZQHighlighter::escapeRich() const
{
    // Asked for every escape of a page: one dictionary while the typing
    // dictionary and the colour are the same objects.
    thread_local MadeFromTyping made;
    return tintedMark(made, typing(ZQEditorType::Rich), m_textTheme->richEscapeColor(), ZQAttr::Escaped,
                      QStringLiteral("ESC"));
}

void ZQHighlighter::addTagRich(Attributes& a) const
{
    // In name order, put in with one copy of the table: a page of tags asks
    // once per chip.
    const QString uuid = ZSUtils::uuid();
    const Value name(uuid);
    const Value box(ZQTextBlockStyle::initWithUuid(uuid, ZQAttr::MacroTag, m_textTheme->richTagBackgroundColor(),
                                                   m_textTheme->richTagBorderColor()));
    const Value tint = colour(m_textTheme->richTagColor());
    const Attributes::Setting settings[] = {{&plat::ForegroundColorAttribute, &tint},
                                            {&ZQAttr::MacroTag, &name},
                                            {&ZQAttr::Raw, &name},
                                            {&ZQAttr::TextBlock, &box}};
    a.setInOrder(settings);
}

Attributes ZQHighlighter::baseRich(int nodeType) const
{
    Attributes a = typing(ZQEditorType::Rich);
    if (nodeType == Tag) {
        // Every chip looks the same: that part is made once while the typing
        // dictionary and the colour are the same objects, with the places of
        // the names each chip fills in, which then replace values alone.
        thread_local MadeFromTyping made;
        const plat::ColorPtr tint = m_textTheme->richTagColor();
        a = made.get(a, tint, [&] {
            Attributes shared = a;
            shared.set(plat::ForegroundColorAttribute, colour(tint));
            holdPlaces(shared, {ZQAttr::MacroTag, ZQAttr::Raw, ZQAttr::TextBlock});
            return shared;
        });
        addTagRich(a);
        return a;
    }
    if (nodeType < Strong || nodeType > Underline)
        return a;
    // Every span of a kind looks the same: its dictionary is made once while
    // the typing dictionary and the kind's colour are the same objects, as a
    // page asks for one per span.
    thread_local std::array<MadeFromTyping, Underline - Strong + 1> made;
    const plat::ColorPtr tint = nodeType == Strong ? m_textTheme->richBoldColor()
        : nodeType == Emphasis                     ? m_textTheme->richItalicColor()
        : nodeType == StrikeThrough                ? m_textTheme->richCrossColor()
        : nodeType == CodeSpan                     ? m_textTheme->richCodeColor()
                                                   : m_textTheme->richTextColor();
    return made[std::size_t(nodeType - Strong)].get(a, tint, [&] {
        Attributes span = a;
        const plat::FontPtr font = fontOf(a);
        switch (nodeType) {
        case Strong:
            span.set(plat::FontAttribute, Exs::toHaveBold(*font));
            break;
        case Emphasis:
            span.set(plat::FontAttribute, Exs::toHaveItalic(*font));
            span.set(ZQAttr::FilterItalic, QStringLiteral("Italic"));
            break;
        case StrikeThrough:
            span.set(plat::StrikethroughAttribute, qint64(1));
            break;
        case CodeSpan:
            span.set(ZQAttr::FilterCode, QStringLiteral("Code"));
            break;
        default:
            span.set(plat::UnderlineAttribute, qint64(1));
            break;
        }
        span.set(plat::ForegroundColorAttribute, colour(tint));
        return span;
    });
}

void ZQHighlighter::removeIndentCodeblockRich(plat::MutableAttributedString& text, plat::Range range) const
{
    for (const QString& name : {ZQAttr::IndentBlock, ZQAttr::Raw, ZQAttr::CodeBlockKeyword})
        text.removeAttribute(name, range);
    text.addAttribute(plat::ForegroundColorAttribute, colour(m_textTheme->richTextColor()), range);
    text.addAttribute(plat::FontAttribute, Value(m_settings->defaultFont(ZQEditorType::Rich)), range);
}

void ZQHighlighter::removeCodeblockRich(plat::MutableAttributedString& text, plat::Range range) const
{
    for (const QString& name : {ZQAttr::FilterCodeBlock, ZQAttr::Raw, ZQAttr::Readonly, ZQAttr::CodeBlockKeyword})
        text.removeAttribute(name, range);
    text.addAttribute(plat::ForegroundColorAttribute, colour(m_textTheme->richTextColor()), range);
    text.addAttribute(plat::FontAttribute, Value(m_settings->defaultFont(ZQEditorType::Rich)), range);
}

// --- Merging and toggling -------------------------------------------------------------

const Attributes* ZQHighlighter::PaintMemo::find(const Attributes& paint, const Attributes& run, bool inHeading) const
{
    for (std::size_t i = 0; i < m_size; ++i) {
        const Entry& entry = m_entries[i];
        if (entry.paint.tableIdentity() == paint.tableIdentity() && entry.run.tableIdentity() == run.tableIdentity()
            && entry.inHeading == inHeading)
            return &entry.made;
    }
    return nullptr;
}

const Attributes& ZQHighlighter::PaintMemo::remember(const Attributes& paint, const Attributes& run, bool inHeading,
                                                     const Attributes& made)
{
    // Once full, the oldest entry makes room.
    Entry& entry = m_entries[m_next];
    entry = {paint, run, inHeading, made};
    m_next = (m_next + 1) % m_entries.size();
    m_size = std::min(m_size + 1, m_entries.size());
    return entry.made;
}

void ZQHighlighter::mergeInto(Attributes& run, const Attributes& attributes, const plat::FontPtr& font, bool resize,
                              bool inHeading) const
{
    // Both dictionaries lie in name order: the run takes the paint's entries
    // in one copy of its table, not a search of the run per name.
    QVarLengthArray<Attributes::Setting, 16> settings;
    Value adjustedFont;
    for (const auto& [name, value] : attributes) {
        if (sameName(name, plat::FontAttribute)) {
            const plat::FontPtr runFont = fontOf(run);
            if (!font || !runFont)
                continue;
            plat::FontPtr result = runFont;
            if (resize && result->pointSize() != font->pointSize())
                result = Exs::toSize(*result, font->pointSize());
            if (Exs::isBold(*font) && !Exs::isBold(*result))
                result = Exs::toHaveBold(*result);
            if (Exs::isItalic(*font) && !Exs::isItalic(*result))
                result = Exs::toHaveItalic(*result);
            if (result != runFont) {
                adjustedFont = Value(result);
                settings.append({&name, &adjustedFont});
            }
        } else if (!inHeading || !sameName(name, plat::ForegroundColorAttribute)) {
            settings.append({&name, &value});
        }
    }
    run.setInOrder(std::span<const Attributes::Setting>(settings.data(), std::size_t(settings.size())));
}

bool ZQHighlighter::mergeMakesPaint(const Attributes& run, const Attributes& attributes, bool inHeading)
{
    // A paint naming every name of the run, with the run's very font, makes
    // the run its own dictionary: shared, not rebuilt.
    return !inHeading && covers(attributes, run);
}

Attributes ZQHighlighter::mergedRun(const Attributes& run, const Attributes& attributes, bool inHeading) const
{
    if (mergeMakesPaint(run, attributes, inHeading))
        return attributes;
    const plat::FontPtr font = fontOf(attributes);
    const bool resize = font
        && (attributes.contains(ZQAttr::FilterHeading) || attributes.contains(ZQAttr::FilterCodeBlock)
            || attributes.contains(ZQAttr::IndentBlock));
    Attributes piece = run;
    mergeInto(piece, attributes, font, resize, inHeading);
    return piece;
}

void ZQHighlighter::applyAttributes(const Attributes& attributes, plat::MutableAttributedString& content,
                                    plat::Range range, PaintMemo* memo) const
{
    if (!memo) {
        applyAttributes(attributes, content, range, plat::Range(range.location, 0), nullptr);
        return;
    }
    // Runs that were equal before painting share what painting made of them.
    std::vector<plat::AttributeRun> runs;
    content.enumerateAttributes(range, 0, [&](const Attributes& run, plat::Range stretch, bool*) {
        runs.push_back({stretch.length, run});
    });
    if (runs.empty())
        return;
    const bool inHeading = !runs.front().attributes.value(ZQAttr::FilterHeading).isNull();
    const plat::FontPtr font = fontOf(attributes);
    const bool resize = font
        && (attributes.contains(ZQAttr::FilterHeading) || attributes.contains(ZQAttr::FilterCodeBlock)
            || attributes.contains(ZQAttr::IndentBlock));
    for (plat::AttributeRun& run : runs) {
        if (const Attributes* made = memo->find(attributes, run.attributes, inHeading)) {
            run.attributes = *made;
            continue;
        }
        const Attributes before = run.attributes;
        mergeInto(run.attributes, attributes, font, resize, inHeading);
        memo->remember(attributes, before, inHeading, run.attributes);
    }
    content.setAttributeRuns(range, runs);
}

void ZQHighlighter::applyAttributes(const Attributes& attributes, plat::MutableAttributedString& content,
                                    plat::Range range, plat::Range marker, const plat::ColorPtr& markerColour) const
{
    // Every name goes into the runs of the range, and the marker's colour into
    // its own, in one pass and one write: a write per name or per part would
    // split and merge the run table each time.
    if (marker.length <= 0 && range.length <= 0)
        return;
    const qsizetype start = marker.length > 0 ? std::min(range.location, marker.location) : range.location;
    const qsizetype end = marker.length > 0 ? std::max(range.end(), marker.end()) : range.end();
    const plat::Range whole(start, end - start);
    const std::array<qsizetype, 4> cuts = {range.location, range.end(), marker.location, marker.end()};
    std::vector<plat::AttributeRun> runs;
    bool inHeading = false;
    bool first = true;
    const plat::FontPtr font = fontOf(attributes);
    const bool resize = font
        && (attributes.contains(ZQAttr::FilterHeading) || attributes.contains(ZQAttr::FilterCodeBlock)
            || attributes.contains(ZQAttr::IndentBlock));
    const Value tint = markerColour ? colour(markerColour) : Value();
    content.enumerateAttributes(whole, 0, [&](const Attributes& run, plat::Range stretch, bool*) {
        for (qsizetype at = stretch.location; at < stretch.end();) {
            qsizetype pieceEnd = stretch.end();
            for (const qsizetype cut : cuts) {
                if (cut > at && cut < pieceEnd)
                    pieceEnd = cut;
            }
            Attributes piece = run;
            if (range.contains(at)) {
                // A heading keeps its colour; whether it is one is read where the range starts.
                if (first)
                    inHeading = !run.value(ZQAttr::FilterHeading).isNull();
                first = false;
                mergeInto(piece, attributes, font, resize, inHeading);
            }
            if (marker.contains(at) && markerColour)
                piece.set(plat::ForegroundColorAttribute, tint);
            runs.push_back({pieceEnd - at, std::move(piece)});
            at = pieceEnd;
        }
    });
    if (!runs.empty())
        content.setAttributeRuns(whole, runs);
}

Attributes ZQHighlighter::Paint::written() const&
{
    return Paint(*this).written();
}

Attributes ZQHighlighter::Paint::written() &&
{
    Attributes a = std::move(attributes);
    if (paired)
        a.set(ZQAttr::Paired, Value(std::move(paired)));
    return a;
}

void ZQHighlighter::applyAttributesInOrder(const Paints& paints,
                                           plat::MutableAttributedString& content) const
{
    // Resizing fonts depends on what the paints before left: those go in turn.
    if (ZQInlineSweep::resizes(paints) || paints.size() < 2) {
        // Runs alike share what a paint made of them: a style over a
        // paragraph of chips merges the text between them once.
        PaintMemo memo;
        for (const Paint& paint : paints)
            applyAttributes(paint.written(), content, paint.range, &memo);
        return;
    }
    ZQInlineSweep sweep(paints);
    std::vector<plat::AttributeRun> runs;
    for (std::size_t first = 0; first < sweep.size();) {
        // The stretch: paints that overlap or touch, end to end, and those a few
        // characters apart with the runs between them written back as they
        // are: one write for a paragraph of short spans, not one per span.
        constexpr qsizetype joinedGap = 64;
        std::size_t last = first;
        qsizetype end = sweep.rangeAt(first).end();
        while (last + 1 < sweep.size() && sweep.rangeAt(last + 1).location <= end + joinedGap) {
            ++last;
            end = std::max(end, sweep.rangeAt(last).end());
        }
        const plat::Range stretch(sweep.rangeAt(first).location, end - sweep.rangeAt(first).location);
        runs.clear();
        sweep.begin(first, last);
        content.enumerateAttributes(stretch, 0, [&](const Attributes& attributes, plat::Range run, bool*) {
            sweep.feed(attributes, run, runs);
        });
        content.setAttributeRuns(stretch, runs);
        sweep.end();
        first = last + 1;
    }
}

Attributes ZQHighlighter::toggleTypingAttribute(int nodeType, const Attributes& typingAttributes) const
{
    Attributes a = typingAttributes;
    plat::FontPtr font = fontOf(a);
    if (!font)
        font = m_settings->defaultFont(ZQEditorType::Rich);
    bool wasOn = false;
    switch (nodeType) {
    case Strong:
        wasOn = Exs::isBold(*font);
        if (wasOn) {
            a.set(plat::FontAttribute, Exs::toNotHaveBold(*font));
        } else {
            a.set(plat::FontAttribute, Exs::toHaveBold(*font));
            a.set(plat::ForegroundColorAttribute, colour(m_textTheme->richBoldColor()));
        }
        break;
    case Emphasis:
        wasOn = Exs::isItalic(*font) || a.contains(ZQAttr::FilterItalic);
        if (wasOn) {
            a.set(plat::FontAttribute, Exs::toNotHaveItalic(*font));
            a.remove(ZQAttr::FilterItalic);
            a.remove(plat::ObliquenessAttribute);
        } else {
            a.set(plat::FontAttribute, Exs::toHaveItalic(*font));
            a.set(plat::ForegroundColorAttribute, colour(m_textTheme->richItalicColor()));
            a.set(ZQAttr::FilterItalic, QStringLiteral("Italic"));
        }
        break;
    case StrikeThrough:
        wasOn = a.contains(plat::StrikethroughAttribute);
        if (wasOn) {
            a.remove(plat::StrikethroughAttribute);
        } else {
            a.set(plat::ForegroundColorAttribute, colour(m_textTheme->richCrossColor()));
            a.set(plat::StrikethroughAttribute, qint64(1));
        }
        break;
    case CodeSpan:
        wasOn = a.contains(ZQAttr::FilterCode);
        if (wasOn) {
            a.remove(ZQAttr::FilterCode);
        } else {
            a.set(plat::ForegroundColorAttribute, colour(m_textTheme->richCodeColor()));
            a.set(ZQAttr::FilterCode, QStringLiteral("Code"));
        }
        break;
    case Underline:
        wasOn = a.contains(plat::UnderlineAttribute);
        if (wasOn) {
            a.remove(plat::UnderlineAttribute);
        } else {
            a.set(plat::ForegroundColorAttribute, colour(m_textTheme->richTextColor()));
            a.set(plat::UnderlineAttribute, qint64(1));
        }
        break;
    case Tag:
        wasOn = a.contains(ZQAttr::MacroTag);
        if (wasOn) {
            a.remove(ZQAttr::MacroTag);
            a.remove(ZQAttr::TextBlock);
            a.remove(ZQAttr::Raw);
        } else {
            addTagRich(a);
        }
        break;
    default:
        return a;
    }
    if (wasOn)
        cascadeDownFontColor(a);
    return a;
}

void ZQHighlighter::cascadeDownFontColor(Attributes& a) const
{
    const plat::FontPtr font = fontOf(a);
    plat::ColorPtr color;
    if (a.contains(ZQAttr::FilterLink))
        color = m_textTheme->richLinkColor();
    else if (a.contains(ZQAttr::MacroTag))
        color = m_textTheme->richTagColor();
    else if (a.contains(ZQAttr::MacroFootnote))
        color = m_textTheme->richFootnoteColor();
    else if (font && Exs::isBold(*font))
        color = m_textTheme->richBoldColor();
    else if ((font && Exs::isItalic(*font)) || a.contains(ZQAttr::FilterItalic))
        color = m_textTheme->richItalicColor();
    else if (a.contains(plat::StrikethroughAttribute))
        color = m_textTheme->richCrossColor();
    else if (a.contains(ZQAttr::FilterCode))
        color = m_textTheme->richCodeColor();
    else
        color = m_textTheme->richTextColor();
    a.set(plat::ForegroundColorAttribute, colour(color));
}

void ZQHighlighter::tabStopsForList(plat::ParagraphStyle& paragraphStyle, qint64 listLevel, double offset,
                                    bool forTab, bool forTask) const
{
    const double base = forTask ? 2.0 : 11.0;
    const double t = m_tabInterval;
    const double text = t * double(listLevel - 1) + base + 33.0 + offset;
    // Every list line of a page asks for one of a few sets of stops: tab stops
    // are immutable values, so each set is made once per thread and shared.
    using Key = std::tuple<double, qint64, double, bool, bool>;
    thread_local std::map<Key, std::vector<plat::TextTabPtr>> made;
    const Key key{t, listLevel, offset, forTab, forTask};
    auto found = made.find(key);
    if (found == made.end()) {
        if (made.size() >= 256)
            made.clear();
        const double marker = t * double(listLevel - 1) + base + offset;
        std::vector<plat::TextTabPtr> stops;
        if (!forTab)
            stops.push_back(plat::TextTab::create(plat::TextAlignment::Left, marker));
        stops.push_back(plat::TextTab::create(plat::TextAlignment::Left, text));
        for (qint64 i = listLevel; i <= listLevel + 11; ++i)
            stops.push_back(plat::TextTab::create(plat::TextAlignment::Left, t * double(i) + base + 33.0 + offset));
        found = made.emplace(key, std::move(stops)).first;
    }
    paragraphStyle.setTabStops(found->second);
    paragraphStyle.setHeadIndent(text);
}

bool ZQHighlighter::tabStopsVerify(const plat::ParagraphStyle& paragraphStyle, qint64 listLevel, double offset,
                                   bool forTab, bool forTask) const
{
    if (paragraphStyle.tabStops().empty())
        return false;
    const double base = forTask ? 2.0 : 11.0;
    const double expected = m_tabInterval * double(listLevel - 1) + base + (forTab ? 33.0 : 0.0) + offset;
    return std::fabs(paragraphStyle.tabStops().front()->location() - expected) < 1.1920928955078125e-7;
}
