// One paragraph's rich styles as inline markup: styles become markers, the
// markers are merged and uncrossed, and their borders are written by the
// inline filters from the end of the paragraph towards its start.

#include "kit/parsers/ZQRichParser.h"
#include "kit/parsers/ZQRichSlice.h"

#include "kit/parsers/ZQDocTreeParser.h"
#include "kit/model/ZQFilterDispatch.h"
#include "kit/model/ZQFilterRoles.h"
#include "kit/filters/ZQBacktickRuns.h"
#include "kit/filters/ZQBaseFilter.h"
#include "kit/filters/ZQCharacterRun.h"
#include "kit/filters/ZQImageFilter.h"
#include "kit/filters/ZQLinkFilter.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/filters/ZQInlinePatterns.h"
#include "kit/filters/ZQTagMatch.h"
#include "kit/model/ZSTextAttachment.h"
#include "kit/foundation/ZQShared.h"
#include "kit/foundation/ZQStringSlice.h"
#include "kit/foundation/ZQStringAppend.h"
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQInlineMarker.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQRenderUtil.h"
#include "kit/model/ZQAttachedStorage.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/StringLines.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

#include <QDebug>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory_resource>
#include <numeric>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using plat::Range;

namespace {

// Markers in text order: by start, the longer (the outer) first.
constexpr auto startThenLonger = [](const auto& a, const auto& b) {
    const Range x = a->bodyRange();
    const Range y = b->bodyRange();
    return x.location != y.location ? x.location < y.location : x.length > y.length;
};

// Positions gathered in the markers' order mostly come sorted already: a
// check costs less than a sort.
void sortPositions(std::vector<qsizetype>& positions)
{
    if (!std::is_sorted(positions.begin(), positions.end()))
        std::sort(positions.begin(), positions.end());
}

// In the arena of the conversion's scope, if one is open: a paragraph's markers
// live only while it is written, and a page makes one or more per run.
std::shared_ptr<ZQInlineMarker> makeMarker(quint64 type, Range range)
{
    auto marker = ZSTreeArena::make<ZQInlineMarker>();
    marker->setNodeType(type);
    marker->setBodyRange(range);
    return marker;
}

// The bit of a node type in a set of them (a type past the set's width
// stands for every type).
quint64 typeBit(quint64 type)
{
    return type < 64 ? quint64(1) << type : ~quint64(0);
}

// A paragraph's markers to search for some kinds (types: the bits of the
// kinds it holds, noted in a walk already made): none without any of them,
// so that a search for a kind the paragraph lacks walks nothing.
template <typename Markers>
auto markersOfKinds(Markers& markers, quint64 types, std::initializer_list<quint64> kinds)
{
    quint64 bits = 0;
    for (const quint64 kind : kinds)
        bits |= typeBit(kind);
    using Span = decltype(std::span(markers));
    return (types & bits) ? Span(markers) : Span();
}

// Styles and code spans may be cut anywhere; links, images, tags, footnotes,
// entities and escapes are written as a whole.
bool isCuttable(quint64 type)
{
    return (type >= ZQNodeType::Strong && type <= ZQNodeType::Underline);
}

// Code spans that touch (one told apart by its value, "*`a`*`b`") stay two
// only where emphasis or strong opens or closes between them: one over both
// is cut there, so that its markup, written with the other delimiter on one
// side, parts them. Elsewhere markup could not write two
// spans side by side ("`a``b`" is one): they join, and so they do in Quorvel
// Markup, whose styles have one delimiter each. The code markers stand in
// text order; the styles' pieces go last, for the nesting sort to place.
void partTouchingCode(std::vector<std::shared_ptr<ZQInlineMarker>>& markers, ZQMarkupType markupType)
{
    struct Touch {
        qsizetype at;
        std::size_t before; // the code marker ending there
        std::size_t after;  // the one starting there
        bool parted = false;
    };
    std::vector<Touch> touching;
    std::size_t lastCode = markers.size();
    for (std::size_t k = 0; k < markers.size(); ++k) {
        if (markers[k]->nodeType() != ZQNodeType::CodeSpan)
            continue;
        const qsizetype start = markers[k]->bodyRange().location;
        if (lastCode < markers.size() && markers[lastCode]->bodyRange().end() == start)
            touching.push_back({start, lastCode, k});
        lastCode = k;
    }
    if (touching.empty())
        return;
    const auto piece = [](const ZQInlineMarker& marker, Range range) {
        auto rest = std::static_pointer_cast<ZQInlineMarker>(marker.copy());
        rest->setBodyRange(range);
        return rest;
    };
    // A style does not overlap its own kind: two cover a point at most.
    const auto byPoint = [](const Touch& touch, qsizetype at) { return touch.at < at; };
    const std::size_t count = markupType == ZQMarkupType::QuorvelMarkup ? 0 : markers.size();
    for (std::size_t k = 0; k < count; ++k) {
        const quint64 type = markers[k]->nodeType();
        if (type != ZQNodeType::Emphasis && type != ZQNodeType::Strong)
            continue;
        const Range body = markers[k]->bodyRange();
        qsizetype from = body.location;
        auto touch = std::lower_bound(touching.begin(), touching.end(), body.location, byPoint);
        for (; touch != touching.end() && touch->at <= body.end(); ++touch) {
            touch->parted = true;
            if (touch->at == body.location || touch->at == body.end())
                continue;
            if (from == body.location)
                markers[k]->setBodyRange(Range(from, touch->at - from));
            else
                markers.push_back(piece(*markers[k], Range(from, touch->at - from)));
            from = touch->at;
        }
        if (from != body.location)
            markers.push_back(piece(*markers[k], Range(from, body.end() - from)));
    }
    // Unparted, the later span joins the earlier one (or what that joined).
    std::size_t survivor = markers.size();
    for (std::size_t t = 0; t < touching.size(); ++t) {
        const Touch& touch = touching[t];
        if (touch.parted) {
            survivor = markers.size();
            continue;
        }
        if (survivor == markers.size() || touching[t - 1].after != touch.before)
            survivor = touch.before;
        const Range first = markers[survivor]->bodyRange();
        markers[survivor]->setBodyRange(Range(first.location, markers[touch.after]->bodyRange().end() - first.location));
        markers[touch.after].reset();
    }
    std::erase_if(markers, [](const auto& marker) { return !marker; });
}

// Markers of one type whose bodies touch join into one, in text order,
// unless parted(position) holds where they touch.
template <typename Parted>
void joinTouching(std::vector<std::shared_ptr<ZQInlineMarker>>& markers, quint64 type, Parted&& parted)
{
    std::vector<ZQInlineMarker*> found;
    for (const auto& marker : markers) {
        if (marker->nodeType() == type)
            found.push_back(marker.get());
    }
    if (found.size() < 2)
        return;
    std::stable_sort(found.begin(), found.end(), [](const ZQInlineMarker* a, const ZQInlineMarker* b) {
        return a->bodyRange().location < b->bodyRange().location;
    });
    std::vector<const ZQInlineMarker*> joined;
    ZQInlineMarker* survivor = found.front();
    for (std::size_t k = 1; k < found.size(); ++k) {
        const Range body = survivor->bodyRange();
        const Range next = found[k]->bodyRange();
        if (next.location == body.end() && next.length > 0 && body.length > 0 && !parted(next.location)) {
            survivor->setBodyRange(Range(body.location, next.end() - body.location));
            joined.push_back(found[k]);
        } else {
            survivor = found[k];
        }
    }
    if (joined.empty())
        return;
    std::sort(joined.begin(), joined.end());
    std::erase_if(markers, [&](const auto& marker) {
        return std::binary_search(joined.begin(), joined.end(), static_cast<const ZQInlineMarker*>(marker.get()));
    });
}

// Strike-through spans that touch join into one: their "~~" would stand
// side by side as one run of four, which neither closes the first nor opens
// the second. (The emphasis between them that parted them is written as its
// text.)
void joinTouchingStrikes(std::vector<std::shared_ptr<ZQInlineMarker>>& markers)
{
    joinTouching(markers, ZQNodeType::StrikeThrough, [](qsizetype) { return false; });
}

// Tags that touch join into one, as on reading, where the styles that kept
// them apart are written as their text: their markup would
// stand side by side and read as one tag whose names hold the "+" between
// them, written escaped the next time. Markup of another marker at the
// border still parts them.
void joinTouchingTags(std::vector<std::shared_ptr<ZQInlineMarker>>& markers)
{
    if (std::count_if(markers.begin(), markers.end(),
                      [](const auto& marker) { return marker->nodeType() == ZQNodeType::TagMacro; })
        < 2)
        return;
    std::vector<qsizetype> borders;
    for (const auto& marker : markers) {
        if (marker->nodeType() != ZQNodeType::TagMacro) {
            borders.push_back(marker->bodyRange().location);
            borders.push_back(marker->bodyRange().end());
        }
    }
    std::sort(borders.begin(), borders.end());
    joinTouching(markers, ZQNodeType::TagMacro,
                 [&](qsizetype at) { return std::binary_search(borders.begin(), borders.end(), at); });
}

// Quorvel Markup's strike-through and underline markers ("-", "_") neither
// open nor close between two letters.
bool notWithinWords(quint64 type, ZQMarkupType markupType)
{
    return markupType == ZQMarkupType::QuorvelMarkup
        && (type == ZQNodeType::StrikeThrough || type == ZQNodeType::Underline);
}

// Whether the "&" at position begins a character reference the inline
// parser would decode.
bool readsAsEntity(const QString& text, qsizetype position)
{
    const auto match = ZQInlinePatterns::shared().entityP->firstMatch(
        text, Range(position, text.size() - position), plat::MatchingAnchored);
    if (!match)
        return false;
    const QString reference = text.mid(position, match->range().length);
    return ZQRenderUtil::convertEntity(reference, plat::wholeRange(reference), false) != reference;
}

// Where the next ">" and "?>" stand, found once for the positions asked
// (rising): -2 not looked for yet, -1 none.
struct CloserMemo {
    qsizetype angle = -2;
    qsizetype question = -2;
};

// Where the opening or closing tag, the declaration, the processing
// instruction or the autolink the "<" at position begins as the text stands
// ends, or -1. Plain text there was kept apart by a marker the rich text no
// longer writes inside it (an emphasis nested in one of its own kind closed
// there), and would be read as raw HTML. Looked at over a short stretch: no
// text was kept apart over a longer one.
qsizetype tagOrAutolinkEndAt(const QString& text, qsizetype position, CloserMemo& memo)
{
    const qsizetype end = std::min(text.size(), position + 1024);
    const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
    if (position + 1 < end && u[position + 1] == u'/')
        return ZQTagMatch::closeTagEnd(u, position + 1, end);
    // "<!" and a letter up to ">"; "<?" up to "?>".
    const auto after = [&](qsizetype from, QStringView closing, qsizetype& found) {
        if (found != -1 && found < from)
            found = text.indexOf(closing, from);
        return found < 0 || found + closing.size() > end ? -1 : found + closing.size();
    };
    if (position + 2 < end && u[position + 1] == u'!' && ZQTagMatch::isAsciiLetter(u[position + 2]))
        return after(position + 3, u">", memo.angle);
    if (position + 1 < end && u[position + 1] == u'?')
        return after(position + 2, u"?>", memo.question);
    const auto next = [&](char16_t c, qsizetype from) {
        const qsizetype found = QStringView(u + from, end - from).indexOf(QChar(c));
        return found < 0 ? found : from + found;
    };
    ZQTagMatch::Kind kind = ZQTagMatch::Kind::RawHtml;
    return ZQTagMatch::tagOrAutolinkEnd(text, position + 1, end, next, kind);
}

// Where the autolink a "<" at position would begin, with a known scheme's
// name and ":" after it, can run to: the first character an autolink cannot
// hold, or the window's end. -1 when no scheme follows the "<".
qsizetype autolinkReach(const QString& text, qsizetype position)
{
    const qsizetype end = std::min(text.size(), position + 1024);
    const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype colon = position + 1;
    if (colon >= end || !ZQTagMatch::isAsciiLetter(u[colon]))
        return -1;
    while (colon < end && colon - position <= 33
           && (ZQTagMatch::isAsciiAlphanumeric(u[colon]) || u[colon] == u'+' || u[colon] == u'.' || u[colon] == u'-'))
        ++colon;
    if (colon >= end || u[colon] != u':' || colon - position < 3
        || !ZQInlinePatterns::shared().isScheme(text.mid(position + 1, colon - position - 1).toLower()))
        return -1;
    qsizetype k = colon + 1;
    while (k < end && !(u[k] == u'<' || u[k] == u'>' || u[k] <= u' ' || u[k] == 0x7F || plat::isLineTerminator(QChar(u[k]))))
        ++k;
    return k;
}

bool isReferenceLink(quint64 linkType)
{
    return linkType == 2 || linkType == 3 || linkType == 4;
}

// Text inside code, raw HTML, escapes, the constructs written whole and the
// definition lines kept as text is written as it stands.
bool isPlainAttributes(const plat::Attributes& attributes)
{
    static const QString kept[] = {ZQAttr::FilterCode, ZQAttr::FilterCodeBlock, ZQAttr::IndentBlock,
                                   ZQAttr::Raw,        ZQAttr::Escaped,         ZQAttr::MacroTag,
                                   ZQAttr::MacroImage, ZQAttr::MacroFootnote,   ZQAttr::Entity,
                                   ZQAttr::HtmlTag,    ZQAttr::Autolink,        ZQAttr::LinkRef};
    static_assert(std::size(kept) <= 16);
    // Most characters hold none of the names: their mask answers without a
    // lookup per name. Names may share a bit, so a name whose bit is held is
    // looked up; the others are not. Each bit lists the names on it: a run
    // of a style per link (a dictionary each, so asked for every run) looks
    // only at the one or two names its bits share.
    struct Bits {
        std::array<quint16, 64> namesOn{};
        quint64 mask = 0;
    };
    static const Bits bits = [] {
        Bits made;
        for (std::size_t k = 0; k < std::size(kept); ++k) {
            const quint64 bit = plat::Attributes::nameBit(kept[k]);
            made.mask |= bit;
            made.namesOn[std::size_t(std::countr_zero(bit))] |= quint16(1u << k);
        }
        return made;
    }();
    quint64 held = attributes.nameMask() & bits.mask;
    if (!held)
        return true;
    unsigned names = 0;
    for (; held; held &= held - 1)
        names |= bits.namesOn[std::size_t(std::countr_zero(held))];
    for (; names; names &= names - 1) {
        if (!attributes.value(kept[std::countr_zero(names)]).isNull())
            return false;
    }
    return true;
}

// The names that make a marker (a font only when bold or italic), the font
// first, with their bits: all of them, and those of the names after the font.
struct StyleNames {
    enum Kind : std::size_t {
        Font, Italic, Strikethrough, Underline, Attachment, Image, Link, Tag, Code, Footnote, Entity, Escaped, Count
    };
    std::array<const QString*, Count> names{
        &plat::FontAttribute, &ZQAttr::FilterItalic, &plat::StrikethroughAttribute, &plat::UnderlineAttribute,
        &plat::AttachmentAttribute, &ZQAttr::MacroImage, &ZQAttr::FilterLink, &ZQAttr::MacroTag,
        &ZQAttr::FilterCode, &ZQAttr::MacroFootnote, &ZQAttr::Entity, &ZQAttr::Escaped};
    std::array<quint64, Count> bits{};
    quint64 all = 0;
    quint64 others = 0;

    StyleNames()
    {
        for (std::size_t k = 0; k < names.size(); ++k) {
            bits[k] = plat::Attributes::nameBit(*names[k]);
            all |= bits[k];
            if (k > 0)
                others |= bits[k];
        }
    }

    // The kind name is, Count for a name that makes no marker.
    Kind kindOf(const QString& name) const
    {
        const quint64 bit = plat::Attributes::nameBit(name);
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (bits[k] == bit && *names[k] == name)
                return Kind(k);
        }
        return Count;
    }
};

const StyleNames& styleNames()
{
    static const StyleNames names;
    return names;
}

// Whether a run of the dictionary is written with a marker. Most runs hold a
// font and no other of the names: the font alone is looked at.
bool makesMarker(const plat::Attributes& attributes)
{
    const StyleNames& style = styleNames();
    const quint64 held = attributes.nameMask();
    if (held & style.bits[0]) {
        // Borrowed where it stands: nearly every run holds a font.
        const auto* slot = std::get_if<plat::ObjectPtr>(&attributes.value(plat::FontAttribute).storage());
        const plat::Object* const object = slot ? slot->get() : nullptr;
        const auto* font =
            object && typeid(*object) == typeid(plat::Font) ? static_cast<const plat::Font*>(object) : nullptr;
        if (font && (font->isBold() || font->isItalic()))
            return true;
    }
    if (!(held & style.others))
        return false;
    for (std::size_t k = 1; k < style.bits.size(); ++k) {
        if ((held & style.bits[k]) && !attributes.value(*style.names[k]).isNull())
            return true;
    }
    return false;
}

// Whether the text is words alone: letters and digits, a single blank
// between two of them, a line break after one. No character of it can open,
// close or escape anything, begin a block or underline a line.
bool isWordsAlone(QStringView text)
{
    enum Kind : quint8 { Other, Word, Blank, Break };
    static constexpr auto ascii = [] {
        std::array<Kind, 128> table{};
        for (char c = 'a'; c <= 'z'; ++c)
            table[std::size_t(c)] = Word;
        for (char c = 'A'; c <= 'Z'; ++c)
            table[std::size_t(c)] = Word;
        for (char c = '0'; c <= '9'; ++c)
            table[std::size_t(c)] = Word;
        table[std::size_t(' ')] = Blank;
        table[std::size_t('\n')] = Break;
        return table;
    }();
    const auto kind = [](char16_t c) {
        if (c < 128)
            return ascii[c];
        return !QChar::isSurrogate(c) && QChar::isLetterOrNumber(c) ? Word : Other;
    };
    const char16_t* chars = text.utf16();
    const qsizetype n = text.size();
    Kind last = Other; // what came before the first character: nothing a blank or break may follow
    for (qsizetype k = 0; k < n; ++k) {
        const Kind now = kind(chars[k]);
        if (now == Other || (now != Word && last != Word))
            return false;
        last = now;
    }
    // A blank ends no text; a break may end it.
    return last == Word || last == Break;
}

bool isPlainText(const ZQRichSlice& paragraph, qsizetype i)
{
    return isPlainAttributes(paragraph.attributesAtIndex(i));
}

// Sets bit in the flags of each character of the paragraph that is plain
// text: one pass over its runs rather than a lookup of the run per question.
void markPlainCharacters(const ZQRichSlice& paragraph, std::vector<quint8>& flags, quint8 bit)
{
    // Runs alternate between a few dictionaries (a paragraph of escaped
    // characters between styled ones): the last two answers are kept by the
    // dictionaries' tables, which do not change while the paragraph is read.
    std::array<std::pair<const void*, bool>, 2> answered{};
    const auto plain = [&](const plat::Attributes& attributes) {
        const void* table = attributes.tableIdentity();
        for (const auto& [known, answer] : answered) {
            if (table && known == table)
                return answer;
        }
        const bool answer = isPlainAttributes(attributes);
        answered[1] = answered[0];
        answered[0] = {table, answer};
        return answer;
    };
    paragraph.readRuns([&](const plat::Attributes& attributes, Range run) {
        if (!plain(attributes))
            return;
        for (qsizetype k = run.location; k < run.end(); ++k)
            flags[std::size_t(k)] |= bit;
    });
}

// The character a style's marker is written with (none for other markers).
QChar styleMarkerCharacter(const ZQInlineMarker& marker, bool quorvel)
{
    switch (marker.nodeType()) {
    case ZQNodeType::Strong:
        return quorvel ? u'*' : (marker.delimiter() == u'_' ? u'_' : u'*');
    case ZQNodeType::Emphasis:
        return quorvel ? u'~' : (marker.delimiter() == u'_' ? u'_' : u'*');
    case ZQNodeType::StrikeThrough:
        return quorvel ? u'-' : u'~';
    case ZQNodeType::Underline:
        return quorvel ? u'_' : QChar();
    case ZQNodeType::TagMacro:
        return u'+';
    default:
        return QChar();
    }
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

[[gnu::noinline]] bool isBlankBeyondAscii(QChar c)
{
    static const plat::CharacterSet& blanks = plat::CharacterSet::whitespaceAndNewline();
    return blanks.contains(c);
}

// Blank as the flanking rules read it (space separators and line ends). It
// is asked beside every marker of a paragraph: ASCII, where the set holds
// only the space and the controls from tab to carriage return, is answered
// here without the set.
[[gnu::always_inline]] inline bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == u' ' || (u >= u'\t' && u <= u'\r');
    return isBlankBeyondAscii(c);
}

// Whether the character at i is neither blank nor ASCII punctuation (false
// outside the text).
inline bool isLetterAt(const QString& text, qsizetype i)
{
    return i >= 0 && i < text.size() && !isBlank(text.at(i)) && !ZQShared::isAsciiPunctuation(text.at(i));
}

// Where the first "](" stands, -1 if none: found from its "]" by the
// character search, which crosses a paragraph without one in wide steps.
qsizetype firstBracketParen(const QString& text)
{
    const QStringView view(text);
    for (qsizetype at = view.indexOf(u']'); at >= 0; at = view.indexOf(u']', at + 1)) {
        if (at + 1 < view.size() && view.at(at + 1) == u'(')
            return at;
    }
    return -1;
}

// Which links may follow a destination the text opens with "](" and leaves
// open up to the link's start, that a link's own "(...)" could close: only
// those look back over what was written before them for a blank to keep it
// apart. A ")" of the text closes such a destination where the "(" after it
// do not balance it; an escaped or entity-written parenthesis counts for
// none, and a "](" whose "]" is escaped opens none. A link's own tail is
// not in the text: the "(" it opens, its ")" closes.
void markLinksAfterOpenDestinations(std::span<const std::shared_ptr<ZQInlineMarker>> markers, const QString& text)
{
    const qsizetype first = firstBracketParen(text);
    std::vector<Range> notParentheses;
    std::vector<ZQInlineMarker*> links;
    for (const auto& marker : markers) {
        const quint64 type = marker->nodeType();
        if (type == ZQNodeType::Link)
            links.push_back(marker.get());
        else if (type == ZQNodeType::BackslashEscape || type == ZQNodeType::Entity)
            notParentheses.push_back(marker->bodyRange());
    }
    const auto byStart = [](const auto& a, const auto& b) { return a.location < b.location; };
    std::sort(notParentheses.begin(), notParentheses.end(), byStart);
    std::sort(links.begin(), links.end(),
              [](const ZQInlineMarker* a, const ZQInlineMarker* b) { return a->bodyRange().location < b->bodyRange().location; });
    // The depths of parentheses inside the destinations still open, rising
    // from the oldest: a ")" that takes the depth below one closes it.
    std::vector<qsizetype> open;
    qsizetype depth = 0;
    qsizetype at = first < 0 ? text.size() : first + 1;
    std::size_t next = 0;
    qsizetype coveredUntil = 0;
    const auto literal = [&](qsizetype k) {
        for (; next < notParentheses.size() && notParentheses[next].location <= k; ++next)
            coveredUntil = std::max(coveredUntil, notParentheses[next].end());
        return k >= coveredUntil;
    };
    for (ZQInlineMarker* link : links) {
        const qsizetype start = std::min(link->bodyRange().location, text.size());
        for (; at < start; ++at) {
            const QChar c = text.at(at);
            if ((c != u'(' && c != u')') || !literal(at))
                continue;
            if (c == u'(') {
                ++depth;
                if (at > 0 && text.at(at - 1) == u']' && literal(at - 1))
                    open.push_back(depth);
            } else {
                --depth;
                while (!open.empty() && open.back() > depth)
                    open.pop_back();
            }
        }
        link->setMayFollowDestinationText(!open.empty());
    }
}

// A reference written short ("[text]", "[text][]") is labelled by its text as
// written: markup written inside the brackets (a style's markers, an escape,
// a code span's backticks) spells another label, one no definition names.
// Such a link is marked, and its writer writes the label after the text. A
// marker over the link's very text that comes before the link in the
// markers' order is written outside the brackets.
void markReferencesWithMarkupInText(std::span<const std::shared_ptr<ZQInlineMarker>> markers, bool quorvel)
{
    // Most links are inline: the other markers are gathered only for a
    // paragraph with such a reference.
    std::vector<std::size_t> references;
    for (std::size_t k = 0; k < markers.size(); ++k) {
        const ZQInlineMarker& marker = *markers[k];
        if (marker.nodeType() != ZQNodeType::Link)
            continue;
        const auto& storage = marker.attachedStorage();
        const auto link = storage ? storage->attachedLink() : nullptr;
        if (link && isReferenceLink(link->linkType()) && !ZQShared::labelHasText(link->linkRefLabel()))
            references.push_back(k);
    }
    if (references.empty())
        return;
    std::vector<std::pair<Range, std::size_t>> others;
    for (std::size_t k = 0; k < markers.size(); ++k) {
        // (Markdown writes no markup for an underline.)
        const quint64 type = markers[k]->nodeType();
        if (type != ZQNodeType::Link && (quorvel || type != ZQNodeType::Underline))
            others.emplace_back(markers[k]->bodyRange(), k);
    }
    const auto byStart = [](const auto& a, const auto& b) { return a.first.location < b.first.location; };
    std::sort(others.begin(), others.end(), byStart);
    for (const std::size_t k : references) {
        const Range body = markers[k]->bodyRange();
        // The markers beginning inside the link's text, up to the first
        // that lies inside it (one beginning at its start may hold it).
        for (auto other = std::lower_bound(others.begin(), others.end(), std::pair(Range(body.location, 0), 0), byStart);
             other != others.end() && other->first.location < body.end(); ++other) {
            if (other->first.end() <= body.end() && !(other->first == body && other->second < k)) {
                markers[k]->setWritesLabelApart(true);
                break;
            }
        }
    }
}

// Where the line after the one holding from begins (a CR LF pair is one
// break), the text's end when none follows.
qsizetype nextLineStart(const QString& text, qsizetype from)
{
    const char16_t* chars = QStringView(text).utf16();
    const qsizetype n = text.size();
    qsizetype k = from;
    // Both breaks sort below every printing character: one comparison passes most.
    while (k < n && (chars[k] > u'\r' || (chars[k] != u'\n' && chars[k] != u'\r')))
        ++k;
    if (k == n)
        return k;
    if (chars[k] == u'\r' && k + 1 < n && chars[k + 1] == u'\n')
        ++k;
    return k + 1;
}

// Where the blanks (with at most one line break) that end at position begin.
qsizetype startOfBlanksBefore(const QString& text, qsizetype at)
{
    bool broken = false;
    while (at > 0) {
        const QChar c = text.at(at - 1);
        if (c == u' ' || c == u'\t') {
            --at;
        } else if (isLineBreak(c) && !broken) {
            broken = true;
            at -= c == u'\n' && at > 1 && text.at(at - 2) == u'\r' ? 2 : 1;
        } else {
            break;
        }
    }
    return at;
}

// Whether c may follow the "<" of a tag, a declaration, a processing
// instruction or an autolink (a scheme, or an address's name).
bool beginsTag(char16_t c)
{
    return ZQTagMatch::isAsciiAlphanumeric(c)
        || (c < 128 && QLatin1StringView("/!?.#$%&'*+=^_`{|}~-").contains(QLatin1Char(char(c))));
}

// Whether c may follow the "<" of a tag, a declaration, a processing
// instruction, a comment or an autolink with a scheme: no address's name.
bool beginsNamedTag(char16_t c)
{
    return ZQTagMatch::isAsciiLetter(c) || c == u'/' || c == u'!' || c == u'?';
}

// The text of an image with each "<" escaped that begins no tag, autolink,
// comment or other raw HTML ending inside it: one left open there would run
// on into the image's tail written after it ("<r a=\"" before "](\">)" is a
// tag holding the tail in a value), and take it. Escaped, such a "<" reads
// as the text it is. (One that nothing a tag's name or the like begins
// with follows, the text's last among them, is left: an address's "<" is
// rarely left open, and a text "<" so escaped may make the destination in
// angle brackets the image stands in read otherwise. So may one after a
// "](" in the text itself.) Characters already escaped, and those of code
// spans, stay as they are.
QString withOpenTagsEscaped(const QString& label)
{
    if (!label.contains(u'<'))
        return label;
    QString escaped;
    qsizetype copied = -1;
    CloserMemo closers;
    const qsizetype firstTail = label.indexOf(QLatin1StringView("]("));
    ZQBacktickRuns::forEachOutsideSpans(label, [&](qsizetype k) {
        if (label.at(k) == u'<' && k + 1 < label.size() && beginsNamedTag(label.at(k + 1).unicode())
            && (firstTail < 0 || k < firstTail) && tagOrAutolinkEndAt(label, k, closers) < 0) {
            escaped += QStringView(label).mid(std::max<qsizetype>(copied, 0), k - std::max<qsizetype>(copied, 0));
            escaped += u'\\';
            copied = k;
        }
        return k;
    });
    if (copied < 0)
        return label;
    escaped += QStringView(label).mid(copied);
    return escaped;
}

// Whether position would begin the destination of a link the text opens:
// the text's "](" stands before it, blanks (with at most one line break)
// between.
bool opensTextDestination(const QString& text, qsizetype at)
{
    at = startOfBlanksBefore(text, at);
    return at >= 2 && text.at(at - 1) == u'(' && text.at(at - 2) == u']';
}

// Whether the quote at position would begin the title of a link the text
// opens: blanks (with at most one line break) stand before it, and before
// them a destination the text's "](" opens, written bare or in angle brackets,
// blanks (with at most one line break) allowed before the destination too.
bool opensTextTitle(const QString& text, qsizetype quote)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype at = startOfBlanksBefore(text, quote);
    if (at == quote || at == 0)
        return false;
    const qsizetype end = at;
    // A destination in angle brackets may hold blanks, and no other "<" or
    // ">" (nor a line break): the walk back to its "<" stops at them. The
    // walks of two quotes never overlap, nor do those over the bare runs
    // below, each of which ends at its own quote's blanks.
    if (text.at(end - 1) == u'>') {
        qsizetype k = end - 1;
        while (k > 0 && text.at(k - 1) != u'<' && text.at(k - 1) != u'>' && !isLineBreak(text.at(k - 1)))
            --k;
        if (k > 0 && text.at(k - 1) == u'<' && opensTextDestination(text, k - 1))
            return true;
    }
    while (at > 0 && !blank(text.at(at - 1)) && !isLineBreak(text.at(at - 1)))
        --at;
    return QStringView(text).mid(at, end - at - 1).contains(u"](") || opensTextDestination(text, at);
}

// The bodies of some of a paragraph's markers, asked at rising positions
// whether one covers the position or begins in a stretch from it: swept once
// over the paragraph.
class MarkerBodies {
public:
    template <typename Kept>
    MarkerBodies(std::span<const std::shared_ptr<ZQInlineMarker>> markers, const Kept& kept)
    {
        for (const auto& marker : markers) {
            if (kept(marker->nodeType()))
                m_bodies.push_back(marker->bodyRange());
        }
        std::sort(m_bodies.begin(), m_bodies.end(),
                  [](const Range& a, const Range& b) { return a.location < b.location; });
    }
    bool cover(qsizetype at)
    {
        for (; m_next < m_bodies.size() && m_bodies[m_next].location <= at; ++m_next)
            m_end = std::max(m_end, m_bodies[m_next].end());
        return at < m_end;
    }
    bool touch(qsizetype from, qsizetype to)
    {
        return cover(from) || (m_next < m_bodies.size() && m_bodies[m_next].location < to);
    }

private:
    std::vector<Range> m_bodies;
    std::size_t m_next = 0;
    qsizetype m_end = 0;
};

// The bodies of a paragraph's links and images.
class LinkBodies : public MarkerBodies {
public:
    explicit LinkBodies(std::span<const std::shared_ptr<ZQInlineMarker>> markers)
        : MarkerBodies(markers, [](quint64 type) { return type == ZQNodeType::Link || type == ZQNodeType::Image; })
    {
    }
};

// The text without the ranges given in order: built from the pieces kept, as
// deleting each range would move the rest of the text every time.
plat::MutableAttributedString withoutRanges(const ZQRichSlice& text, const std::vector<Range>& ranges)
{
    plat::MutableAttributedString kept;
    qsizetype from = 0;
    for (const Range& range : ranges) {
        if (range.location > from)
            text.appendTo(kept, Range(from, range.location - from));
        from = range.end();
    }
    if (from < text.length())
        text.appendTo(kept, Range(from, text.length() - from));
    return kept;
}

// Whether the rest of the line from position, written as it stands where a
// line begins, opens an HTML block.
bool lineOpensHtmlBlock(const QString& text, qsizetype at)
{
    if (at >= text.size() || text.at(at) != u'<')
        return false;
    qsizetype end = at;
    while (end < text.size() && !isLineBreak(text.at(end)))
        ++end;
    return ZQDocTreeParser::checkHTMLBlock(text.mid(at, end - at) + QLatin1Char('\n'));
}

// Whether raw HTML at position opens a block where a line begins with it.
bool opensHtmlBlock(const ZQRichSlice& paragraph, qsizetype at)
{
    return at < paragraph.length() && !isPlainText(paragraph, at) && lineOpensHtmlBlock(paragraph.string(), at);
}

// Of the blanks from start to end, how many to keep so that they indent the
// line four columns: four spaces; blanks with a tab are kept whole (a tab
// after a container's indentation could reach fewer columns).
qsizetype keptIndentation(const QString& text, qsizetype start, qsizetype end)
{
    for (qsizetype k = start; k < end; ++k) {
        if (text.at(k) == u'\t')
            return end - start;
    }
    return std::min<qsizetype>(4, end - start);
}

// The paragraph without the blanks that begin its further lines: the markup
// drops them, and written after the container markers of the line they would
// join those markers' own blank or indent the line into another block. After
// a code span's line break the line starts with the span's closing backticks,
// and the blanks behind them are text; after a link's text that ends in a
// line break, its tail ("](u)") goes before them, and a link's "[" before
// the blanks its text begins with. A line of raw HTML that would open a
// block ("<div>", "<!--") was read from four columns or more, where it opens
// none: four blanks stay (the reading drops them again), or at its line's
// start it would break the paragraph. So do those of text like it right
// after the text's "](": its "<" escaped would begin a bare destination, and
// the text would read as a link.
std::optional<plat::MutableAttributedString> withoutContinuationBlanks(const ZQRichSlice& paragraph)
{
    const QString& text = paragraph.string();
    std::vector<Range> blanks;
    const auto blank = [&](qsizetype k) {
        return (text.at(k) == u' ' || text.at(k) == u'\t') && isPlainText(paragraph, k);
    };
    for (qsizetype i = nextLineStart(text, 0); i < text.size(); i = nextLineStart(text, i)) {
        if (!blank(i) || !isPlainText(paragraph, i - 1))
            continue;
        // A link that ends or begins at the line break writes its tail or
        // its "[" there: the blanks after that are its text's, or the next.
        const plat::Value link = paragraph.attributeAtIndex(ZQAttr::FilterLink, i);
        if (paragraph.attributeAtIndex(ZQAttr::FilterLink, i - 1) != link)
            continue;
        qsizetype end = i;
        while (end < text.size() && blank(end) && paragraph.attributeAtIndex(ZQAttr::FilterLink, end) == link)
            ++end;
        // Blanks that are all of their line stay (a link's "[" may stand
        // before them, a line of its text): the line would be left empty, and
        // an empty line ends the paragraph when the page is read again. Two
        // or more of them break the line, as they did.
        if (end == text.size() || isLineBreak(text.at(end)))
            continue;
        const bool keptOffBlock = opensHtmlBlock(paragraph, end)
            || (opensTextDestination(text, end) && lineOpensHtmlBlock(text, end));
        const qsizetype kept = keptOffBlock ? keptIndentation(text, i, end) : 0;
        if (end - i > kept)
            blanks.push_back(Range(i + kept, end - i - kept));
    }
    if (blanks.empty())
        return std::nullopt;
    return withoutRanges(paragraph, blanks);
}

// The characters to escape so that the line beginning at start, written at
// the start of a markup line, does not open a block there (a list item,
// quote, heading, fence or divider); not found when it opens none. Only
// characters the markup shows as themselves (asItself) can make a marker.
template <typename AsItself>
Range blockOpening(const QString& text, qsizetype start, bool quorvel, const AsItself& asItself)
{
    qsizetype q = start;
    qsizetype column = 0;
    while (q < text.size() && (text.at(q) == u' ' || text.at(q) == u'\t')) {
        // A blank written with markup (a code span of blanks) begins the
        // line with that markup: nothing after it opens a block.
        if (!asItself(q))
            return Range::notFound();
        column = text.at(q) == u'\t' ? (column / 4 + 1) * 4 : column + 1;
        ++q;
    }
    if (column >= 4 || q >= text.size())
        return Range::notFound();
    // Most lines begin with a character that opens no block: the line's
    // characters need no look then.
    const QChar first = text.at(q);
    const bool mayOpen = first == u'>' || first == u'-' || first == u'+' || first == u'*' || first == u'#'
        || first == u'_' || first == u'~' || first == u'<' || (first.unicode() >= u'0' && first.unicode() <= u'9')
        || (quorvel && first == u'h');
    if (!mayOpen)
        return Range::notFound();
    // Whether the characters from q to k all lie on the line and are written
    // as themselves, found only as far as asked: most markers are a few
    // characters, and the line may be a paragraph long.
    qsizetype shownBefore = q; // the characters before it are known shown
    bool shownStops = false;   // the character at shownBefore is not
    const auto shown = [&](qsizetype k) {
        while (!shownStops && shownBefore <= k) {
            if (shownBefore >= text.size() || isLineBreak(text.at(shownBefore)) || !asItself(shownBefore))
                shownStops = true;
            else
                ++shownBefore;
        }
        return k < shownBefore;
    };
    if (!shown(q))
        return Range::notFound();
    // Whether a marker ending before k ends there: the line ends, or a blank
    // follows (a form feed or vertical tab after a marker is a blank to the
    // reading too). The characters from q up to k are shown.
    const auto endsMarker = [&](qsizetype k) {
        return k >= text.size() || isLineBreak(text.at(k))
            || (shown(k)
                && (text.at(k) == u' ' || text.at(k) == u'\t' || text.at(k) == u'\f' || text.at(k) == u'\v'));
    };
    const auto run = [&](QChar c) {
        qsizetype k = q;
        while (k < text.size() && text.at(k) == c && shown(k))
            ++k;
        return k - q;
    };
    const QChar c = text.at(q);
    if (c == u'>')
        return Range(q, 1);
    // Text shown as an HTML tag's beginning would open an HTML block (a
    // name may end the line).
    if (c == u'<') {
        qsizetype lineEnd = q;
        while (lineEnd < text.size() && !isLineBreak(text.at(lineEnd)))
            ++lineEnd;
        shown(lineEnd);
        const qsizetype shownEnd = shownBefore;
        const bool endsLine = shownEnd == lineEnd;
        const QString shownText = text.mid(q, shownEnd - q) + (endsLine ? QStringLiteral("\n") : QString());
        return ZQDocTreeParser::checkHTMLBlock(shownText) ? Range(q, 1) : Range::notFound();
    }
    if ((c == u'-' || c == u'+' || c == u'*' || (quorvel && c == u'#')) && endsMarker(q + 1))
        return Range(q, 1);
    if (c == u'-' || c == u'*' || c == u'_') {
        // A divider: three or more of one of them, blanks between, the whole
        // line shown. The characters are read first: a line of other text
        // (a paragraph-long one, say) is told without asking what is shown.
        qsizetype marks = 0;
        qsizetype lineEnd = q;
        for (; lineEnd < text.size() && !isLineBreak(text.at(lineEnd)); ++lineEnd) {
            const QChar k = text.at(lineEnd);
            if (k != c && k != u' ' && k != u'\t')
                return Range::notFound();
            marks += k == c;
        }
        // The characters shown from q on end at the first one not shown.
        return marks >= 3 && shown(lineEnd - 1) ? Range(q, 1) : Range::notFound();
    }
    if (c == u'#' && !quorvel) {
        const qsizetype signs = run(c);
        return signs <= 6 && endsMarker(q + signs) ? Range(q, 1) : Range::notFound();
    }
    if (c == u'~') {
        const qsizetype tildes = run(c);
        return tildes >= 3 ? Range(q, tildes) : Range::notFound();
    }
    if (c.isDigit() && c.unicode() < 128) {
        qsizetype k = q;
        while (shown(k) && text.at(k).unicode() >= u'0' && text.at(k).unicode() <= u'9')
            ++k;
        return shown(k) && (text.at(k) == u'.' || text.at(k) == u')') && endsMarker(k + 1) ? Range(k, 1)
                                                                                            : Range::notFound();
    }
    if (quorvel && c == u'h' && shown(q + 3) && text.at(q + 1) >= u'1' && text.at(q + 1) <= u'6'
        && text.at(q + 2) == u'.' && (text.at(q + 3) == u' ' || text.at(q + 3) == u'\t'))
        return Range(q + 2, 1);
    return Range::notFound();
}

// The markers whose body starts (or ends) at each position: one list grouped
// by position, each position's group found through a table of where the
// groups begin. A group holds first the markers kept by a test, then the
// others, each part in the markers' order: one table answers for both.
class MarkersByPosition {
public:
    enum Edge { Starts, Ends };
    // What the tables read of one marker, read from it once for both.
    struct Place {
        qsizetype start;
        qsizetype end;
        bool kept;
    };
    // places holds each marker's, in the markers' order: a page-long
    // paragraph's markers are read once for the tables of both edges, and
    // the passes that fill them read the places and the pointers.
    MarkersByPosition(const std::vector<std::shared_ptr<ZQInlineMarker>>& markers, std::span<const Place> places,
                      Edge edge)
    {
        // The edge read as a field: no choice made again for every place.
        const qsizetype Place::*const field = edge == Starts ? &Place::start : &Place::end;
        const auto positionOf = [field](const Place& place) { return place.*field; };
        qsizetype last = -1;
        for (const Place& place : places)
            last = std::max(last, positionOf(place));
        // Counted one place further on than the groups' starts: after the
        // prefix sums, m_begins[p + 1] is where group p begins, and filling
        // the group moves it to where the group ends, which is where group
        // p + 1 begins. The table is its own cursor, one slot longer until
        // filled.
        m_begins.assign(std::size_t(last + 3), 0);
        for (const Place& place : places) {
            if (positionOf(place) >= 0)
                ++m_begins[std::size_t(positionOf(place)) + 2];
        }
        for (std::size_t k = 1; k < m_begins.size(); ++k)
            m_begins[k] += m_begins[k - 1];
        m_markers.resize(m_begins.back());
        for (const bool kept : {true, false}) {
            for (std::size_t k = 0; k < places.size(); ++k) {
                const Place& place = places[k];
                if (place.kept == kept && positionOf(place) >= 0)
                    m_markers[m_begins[std::size_t(positionOf(place)) + 1]++] = markers[k].get();
            }
            if (kept)
                m_keptEnds.assign(m_begins.begin() + 1, m_begins.end());
        }
        m_begins.pop_back();
    }
    std::span<ZQInlineMarker* const> at(qsizetype position) const
    {
        if (!holds(position))
            return {};
        return group(position, m_begins[std::size_t(position) + 1]);
    }
    std::span<ZQInlineMarker* const> keptAt(qsizetype position) const
    {
        if (!holds(position))
            return {};
        return group(position, m_keptEnds[std::size_t(position)]);
    }
    // The positions that hold a kept marker, in increasing order.
    template <class Visit>
    void forEachKeptPosition(const Visit& visit) const
    {
        for (std::size_t p = 0; p + 1 < m_begins.size(); ++p) {
            if (m_keptEnds[p] > m_begins[p])
                visit(qsizetype(p));
        }
    }

private:
    bool holds(qsizetype position) const { return position >= 0 && std::size_t(position) + 1 < m_begins.size(); }
    std::span<ZQInlineMarker* const> group(qsizetype position, std::uint32_t end) const
    {
        const std::uint32_t first = m_begins[std::size_t(position)];
        return std::span(m_markers).subspan(first, end - first);
    }

    std::vector<std::uint32_t> m_begins;
    std::vector<std::uint32_t> m_keptEnds;
    std::vector<ZQInlineMarker*> m_markers;
};

bool isEmphasisStyle(const ZQInlineMarker& marker)
{
    return marker.nodeType() == ZQNodeType::Emphasis || marker.nodeType() == ZQNodeType::Strong;
}

// The kinds of marker by the runs they are written with: emphasis and strong
// spans with "*" or "_", strike-through with "~~", anything else with marks
// of its own.
enum MarkerRun : quint8 { EmphasisRun = 1, StrikeRun = 2, OtherRun = 4 };

MarkerRun markerRun(const ZQInlineMarker& marker)
{
    if (isEmphasisStyle(marker))
        return EmphasisRun;
    return marker.nodeType() == ZQNodeType::StrikeThrough ? StrikeRun : OtherRun;
}

// "&#" code ";", written digit by digit: QString::arg costs more than the
// rest of a reference's marker.
QString numericReference(uint code)
{
    char16_t digits[16];
    char16_t* first = std::end(digits);
    *--first = u';';
    uint rest = code;
    do {
        *--first = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    *--first = u'#';
    *--first = u'&';
    return QString(reinterpret_cast<const QChar*>(first), std::end(digits) - first);
}

// The letter before (or after) a position written as a character reference:
// its ";" or "&" is punctuation beside a run there, and the reference reads
// back as the letter. None where the letter is not plain text.
std::shared_ptr<ZQInlineMarker> letterReference(const ZQRichSlice& paragraph, qsizetype at, bool before)
{
    const QString& text = paragraph.string();
    const qsizetype n = text.size();
    Range letterRange = before ? Range(at - 1, 1) : Range(at, 1);
    if (letterRange.location < 0 || letterRange.end() > n)
        return nullptr;
    if (before && text.at(at - 1).isLowSurrogate() && at >= 2 && text.at(at - 2).isHighSurrogate())
        letterRange = Range(at - 2, 2);
    else if (!before && text.at(at).isHighSurrogate() && at + 1 < n && text.at(at + 1).isLowSurrogate())
        letterRange = Range(at, 2);
    const uint code = letterRange.length == 2
        ? QChar::surrogateToUcs4(text.at(letterRange.location), text.at(letterRange.location + 1))
        : text.at(letterRange.location).unicode();
    if (code == 0 || QChar::isSurrogate(code) || !isPlainText(paragraph, letterRange.location))
        return nullptr;
    auto reference = makeMarker(ZQNodeType::Entity, letterRange);
    // The remedies ask for the same few letters again and again: those of
    // ASCII are written once and shared.
    static const std::array<QString, 128> ascii = [] {
        std::array<QString, 128> references;
        for (uint c = 0; c < references.size(); ++c)
            references[c] = numericReference(c);
        return references;
    }();
    reference->setEntityString(code < ascii.size() ? ascii[code] : numericReference(code));
    return reference;
}

// No run of "*", "_" or "~" opens between a letter and punctuation, nor
// closes between punctuation and a letter. A style that begins (or ends) at
// such a place with nothing else written there has no markup that reads
// back; an emphasis or strong span around it is cut there instead, so that
// its closing and opening markers stand between the letter and the run (the
// delimiters chosen next keep the two from joining). Runs split by markers
// this way read back as the same styles over the same text. Where no such
// span is there to cut, the letter is written as a character reference.
void cutStylesAroundStuckBorders(std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const ZQRichSlice& paragraph)
{
    if (std::all_of(markers.begin(), markers.end(), [](const auto& marker) { return markerRun(*marker) == OtherRun; }))
        return;
    const QString& text = paragraph.string();
    const qsizetype n = text.size();
    // Per position: the kinds of marker beginning and ending there, and the
    // kind of the outermost one, which is written beside the text outside.
    struct Borders {
        quint8 opens = 0, closes = 0, outerOpening = 0, outerClosing = 0;
    };
    std::vector<Borders> at(std::size_t(n) + 1);
    // The styles' bodies, gathered in the same walk: only their ends are
    // asked about below, and the markers are not walked again for them.
    QVarLengthArray<Range, 32> styles;
    for (const auto& marker : markers) {
        const Range body = marker->bodyRange();
        if (body.length <= 0 || body.location < 0 || body.end() > n)
            continue;
        const MarkerRun run = markerRun(*marker);
        if (run != OtherRun)
            styles.push_back(body);
        Borders& start = at[std::size_t(body.location)];
        Borders& end = at[std::size_t(body.end())];
        // In the markers' order the outermost of one start comes first, and
        // of one end the one that starts first.
        if (!start.opens)
            start.outerOpening = run;
        if (!end.closes)
            end.outerClosing = run;
        start.opens |= run;
        end.closes |= run;
    }
    const auto letter = [&](qsizetype i) { return isLetterAt(text, i); };
    const auto punctuation = [&](qsizetype i) { return i >= 0 && i < n && ZQShared::isAsciiPunctuation(text.at(i)); };
    // A marker of another kind written inside the outermost one is
    // punctuation beside its run. Where a run cannot open the letter is
    // before it, where it cannot close after it.
    enum Stuck { Free, Opening, Closing };
    const auto stuckAt = [&](qsizetype p) {
        const Borders& b = at[std::size_t(p)];
        if (b.outerOpening != 0 && b.outerOpening != OtherRun && !b.closes && letter(p - 1)
            && (punctuation(p) || (b.opens & ~b.outerOpening)))
            return Opening;
        if (b.outerClosing != 0 && b.outerClosing != OtherRun && !b.opens && letter(p)
            && (punctuation(p - 1) || (b.closes & ~b.outerClosing)))
            return Closing;
        return Free;
    };
    // Only a style's ends are asked about, not every position.
    std::vector<std::pair<qsizetype, Stuck>> stuck;
    for (const Range body : styles) {
        for (const qsizetype p : {body.location, body.end()}) {
            if (const Stuck kind = stuckAt(p); kind != Free)
                stuck.emplace_back(p, kind);
        }
    }
    if (stuck.empty())
        return;
    std::sort(stuck.begin(), stuck.end());
    stuck.erase(std::unique(stuck.begin(), stuck.end()), stuck.end());
    // The innermost marker around each such place, found in one walk: the
    // markers nest, so those open at a place form a stack. An emphasis or
    // strong span there is cut; any other would then cross the pieces.
    std::vector<std::shared_ptr<ZQInlineMarker>> open;
    std::vector<std::shared_ptr<ZQInlineMarker>> added;
    std::size_t next = 0;
    for (const auto& [p, kind] : stuck) {
        for (; next < markers.size() && markers[next]->bodyRange().location < p; ++next) {
            const auto& marker = markers[next];
            if (marker->bodyRange().length <= 0)
                continue;
            while (!open.empty() && open.back()->bodyRange().end() <= marker->bodyRange().location)
                open.pop_back();
            open.push_back(marker);
        }
        while (!open.empty() && open.back()->bodyRange().end() <= p)
            open.pop_back();
        if (!open.empty() && isEmphasisStyle(*open.back())) {
            const std::shared_ptr<ZQInlineMarker> around = open.back();
            const Range body = around->bodyRange();
            auto rest = std::static_pointer_cast<ZQInlineMarker>(around->copy());
            rest->setBodyRange(Range(p, body.end() - p));
            around->setBodyRange(Range(body.location, p - body.location));
            added.push_back(rest);
            open.back() = rest;
            continue;
        }
        if (!open.empty() && markerRun(*open.back()) == OtherRun)
            continue;
        // With no span to cut (inside a strike-through, say), the letter is
        // written as a character reference.
        if (auto reference = letterReference(paragraph, p, kind == Opening))
            added.push_back(reference);
    }
    if (added.empty())
        return;
    // In the markers' order: by start, the longer first, a new piece before
    // the markers over the same text, as the span it was cut from held them
    // (a code span or entity there takes no style markers inside).
    std::stable_sort(added.begin(), added.end(), startThenLonger);
    std::vector<std::shared_ptr<ZQInlineMarker>> merged;
    merged.reserve(markers.size() + added.size());
    std::merge(added.begin(), added.end(), markers.begin(), markers.end(), std::back_inserter(merged),
               startThenLonger);
    markers = std::move(merged);
}

// The character Quorvel Markup writes a style with, on each side; 0 for
// the markers written otherwise.
char16_t quorvelStyleDelimiter(quint64 type)
{
    switch (type) {
    case ZQNodeType::Strong:
        return u'*';
    case ZQNodeType::Emphasis:
        return u'~';
    case ZQNodeType::StrikeThrough:
        return u'-';
    case ZQNodeType::Underline:
        return u'_';
    default:
        return 0;
    }
}

// Pieces of one Quorvel Markup style that touch where a style now written as
// its text began or ended join into one: that style's borders cut it there.
// Rich text holds no two such spans side by side, so the pieces were one.
// Where a style still written begins or ends, the pieces stay: its borders
// may have cut them, and will again on the next writing. gone: the borders
// of the styles taken out, sorted.
void joinTouchingQuorvelStyles(std::vector<std::shared_ptr<ZQInlineMarker>>& markers,
                               const std::vector<qsizetype>& gone)
{
    for (const quint64 type :
         {ZQNodeType::Strong, ZQNodeType::Emphasis, ZQNodeType::StrikeThrough, ZQNodeType::Underline}) {
        std::vector<qsizetype> kept;
        for (const auto& marker : markers) {
            if (marker->nodeType() != type && quorvelStyleDelimiter(marker->nodeType()) != 0) {
                kept.push_back(marker->bodyRange().location);
                kept.push_back(marker->bodyRange().end());
            }
        }
        sortPositions(kept);
        joinTouching(markers, type, [&](qsizetype at) {
            return !std::binary_search(gone.begin(), gone.end(), at)
                || std::binary_search(kept.begin(), kept.end(), at);
        });
    }
}

// The four characters of Quorvel Markup's styles, numbered: -1 for others.
int quorvelStyleSlot(char16_t delimiter)
{
    switch (delimiter) {
    case u'*':
        return 0;
    case u'~':
        return 1;
    case u'-':
        return 2;
    case u'_':
        return 3;
    default:
        return -1;
    }
}

// The code spans within range of the text (a tag's names, which are read
// apart from the text around them): a run of backticks closed by the next
// run of its length there, each from its opening run to the end of its
// closing one, in order.
std::vector<Range> codeSpansIn(const QString& text, Range range)
{
    std::vector<Range> spans;
    const auto backtick = [](QChar c) { return c == u'`'; };
    ZQBacktickRuns runs;
    for (ZQCharacterRun run = ZQCharacterRun::next(text, range.location, range.end(), backtick);
         run.start < range.end(); run = ZQCharacterRun::next(text, run.end, range.end(), backtick)) {
        if (!runs.indexed())
            runs.index(QStringView(text).utf16(), range.location, range.end());
        if (const qsizetype close = runs.next(run.length(), run.end); close >= 0) {
            spans.push_back(Range(run.start, close + run.length() - run.start));
            run.end = close + run.length();
        }
    }
    return spans;
}

// Whether k lies inside one of the ranges, which stand in order, none over another.
bool insideAny(const std::vector<Range>& ranges, qsizetype k)
{
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), k,
                                        [](qsizetype at, const Range& range) { return at < range.location; });
    return after != ranges.begin() && k < std::prev(after)->end();
}

// Calls found(tag, run) for each run in a tag's names of a character that
// writes styles: "*" or "_" in Markdown, any style's in Quorvel Markup.
// With tildes, Markdown's runs of "~" too: two or more, as a single "~" is
// no run there. A code span in the names (a backtick run closed by the next
// run of its length there) holds no runs: those are left out. A run left
// unpaired in the names is written escaped, or is text: it opens no span.
template <class Found>
void forEachTagNameRun(const std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const QString& text,
                       const Found& found, bool quorvel = false, bool tildes = false)
{
    const auto emphasisMark = [quorvel, tildes](QChar c) {
        return c == u'*' || c == u'_' || ((quorvel || tildes) && c == u'~') || (quorvel && c == u'-');
    };
    for (const auto& marker : markers) {
        const Range body = marker->bodyRange();
        if (marker->nodeType() != ZQNodeType::TagMacro || body.length <= 0 || body.location < 0
            || body.end() > text.size())
            continue;
        const QStringView names = QStringView(text).mid(body.location, body.length);
        const std::vector<Range> code = names.contains(u'`') ? codeSpansIn(text, body) : std::vector<Range>();
        for (ZQCharacterRun run = ZQCharacterRun::next(names, 0, names.size(), emphasisMark);
             run.start < names.size(); run = ZQCharacterRun::next(names, run.end, names.size(), emphasisMark)) {
            if (insideAny(code, body.location + run.start))
                continue;
            if (!quorvel && run.length() == 1 && names.at(run.start) == u'~')
                continue;
            found(*marker, Range(body.location + run.start, run.length()));
        }
    }
}

// Whether the "*" and "_" runs the markers write read back as the styles the
// markers hold, pairing as the inline parser pairs them (the nearest opener,
// the rule of three on the runs' written lengths): every run pairs away and
// each character gets the emphasis and strong it has. Collects the openings
// written alone between letters that close an earlier run instead, with the
// position of that run, and where runs are left unpaired. A link's text
// pairs its runs apart, when its "]" is read: no run inside pairs with one
// outside. A tag's names are written as they stand, their "*" and "_" runs
// with them: those pair with each other, or with a run outside, which breaks
// the tag; the tag's closing "+" drops the ones left. Quorvel Markup pairs
// the same way, each style written with one character of its own. With
// strike, Markdown's strike-throughs are counted too, each written "~~",
// with the runs of two or more "~" in tags' names.
bool readsBackAsWritten(const std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const QString& text,
                        std::vector<std::pair<qsizetype, qsizetype>>& closingOpenings,
                        std::vector<qsizetype>* unpaired = nullptr, bool quorvel = false, bool strike = false)
{
    strike = strike && !quorvel;
    const qsizetype n = text.size();
    for (const auto& marker : markers) {
        const Range body = marker->bodyRange();
        if (body.location < 0 || body.end() > n)
            return true;
    }
    // The markers' borders by position, in one counting sort (this runs for
    // every choice tried): at each position the closings, the last in the
    // markers' order first, then the openings in the markers' order.
    // groupEnds[key] ends the borders of key = 2 * position + opens.
    const auto key = [](qsizetype at, bool opens) { return 2 * std::size_t(at) + (opens ? 1 : 0); };
    // This runs for every choice tried on a paragraph: its tables come from
    // a buffer on the stack, which a short paragraph's fit in, not the heap.
    std::array<std::byte, 16 * 1024> buffer;
    std::pmr::monotonic_buffer_resource pool(buffer.data(), buffer.size());
    std::pmr::vector<std::uint32_t> groupEnds(key(n, true) + 2, 0, &pool);
    for (const auto& marker : markers) {
        ++groupEnds[key(marker->bodyRange().end(), false) + 1];
        ++groupEnds[key(marker->bodyRange().location, true) + 1];
    }
    for (std::size_t k = 1; k < groupEnds.size(); ++k)
        groupEnds[k] += groupEnds[k - 1];
    std::pmr::vector<const ZQInlineMarker*> borders(2 * markers.size(), &pool);
    for (auto marker = markers.rbegin(); marker != markers.rend(); ++marker)
        borders[groupEnds[key((*marker)->bodyRange().end(), false)]++] = marker->get();
    for (const auto& marker : markers)
        borders[groupEnds[key(marker->bodyRange().location, true)]++] = marker.get();
    const auto bordersOf = [&](std::size_t group) {
        const std::uint32_t first = group == 0 ? 0 : groupEnds[group - 1];
        return std::span(borders).subspan(first, groupEnds[group] - first);
    };
    const plat::CharacterSet& blank = plat::CharacterSet::whitespaceAndNewline();
    const auto side = [&](qsizetype i, bool marked) {
        const bool present = marked || (i >= 0 && i < n);
        return ZQInlinePatterns::RunSide{present, !marked && present && blank.contains(text.at(i)),
                                         marked || (present && ZQShared::isAsciiPunctuation(text.at(i)))};
    };
    // The styles a marker's depth is counted in: Markdown's emphasis and
    // strong, by the run's length (and strike-through, when counted);
    // Quorvel Markup's four, by character. -1: none.
    const auto heldSlot = [&](const ZQInlineMarker& marker) {
        if (quorvel)
            return quorvelStyleSlot(quorvelStyleDelimiter(marker.nodeType()));
        if (strike && marker.nodeType() == ZQNodeType::StrikeThrough)
            return 2;
        return isEmphasisStyle(marker) ? marker.nodeType() == ZQNodeType::Strong ? 1 : 0 : -1;
    };
    const auto writtenWithRuns = [&](const ZQInlineMarker& marker) { return heldSlot(marker) >= 0; };

    struct Piece {
        char16_t delimiter; // 0: a marker written with other marks
        qsizetype length;
        bool opens;
        const ZQInlineMarker* link; // the link whose "[" or "]" this is
        const ZQInlineMarker* tag; // the tag whose "+" this is
    };
    struct Run {
        qsizetype at;
        char16_t delimiter;
        qsizetype length;
        quint64 type;
        bool lone;
        const ZQInlineMarker* link; // the link whose text holds it, if any
        qsizetype before; // the run before it there, -1: none
        const ZQInlineMarker* tag; // the tag whose names hold it, if any
        std::uint32_t place; // its position's row in depths (below)
    };
    // The runs in tags' names, by position.
    struct NameRun {
        qsizetype at;
        qsizetype length;
        const ZQInlineMarker* tag;
    };
    std::pmr::vector<NameRun> nameRuns(&pool);
    // A run escaped in the names is text. Where the escapes begin is
    // gathered once the first run asks: a paragraph of many tags asks once
    // per run.
    std::pmr::vector<qsizetype> escapeStarts(&pool);
    bool escapesGathered = false;
    const auto escaped = [&](qsizetype at) {
        if (!escapesGathered) {
            for (const auto& marker : markers) {
                if (marker->nodeType() == ZQNodeType::BackslashEscape)
                    escapeStarts.push_back(marker->bodyRange().location);
            }
            std::sort(escapeStarts.begin(), escapeStarts.end());
            escapesGathered = true;
        }
        return std::binary_search(escapeStarts.begin(), escapeStarts.end(), at);
    };
    forEachTagNameRun(
        markers, text,
        [&](const ZQInlineMarker& tag, Range run) {
            if (!escaped(run.location))
                nameRuns.push_back({run.location, run.length, &tag});
        },
        quorvel, strike);
    std::sort(nameRuns.begin(), nameRuns.end(), [](const NameRun& a, const NameRun& b) { return a.at < b.at; });
    std::size_t nextNameRun = 0;
    // The runs each tag's names begin with, and which end where: the tag's
    // closing "+", read before the closer at index end, drops what is left
    // of the runs from first on.
    struct TagNames {
        const ZQInlineMarker* tag;
        qsizetype first;
        qsizetype end;
    };
    std::pmr::vector<TagNames> tagNames(&pool);
    // Per place and style slot: the spans opening minus those closing
    // there, as read and as held. The places are the positions where a run
    // stands or a held span opens or closes, in order: between two of them
    // every depth stays as it was, so the depths are counted per place, not
    // per character (a page-long paragraph holds far fewer places than
    // characters). Markdown counts two slots (three with strike-throughs),
    // Quorvel Markup four.
    const std::size_t slotCount = quorvel ? 4 : strike ? 3 : 2;
    std::pmr::vector<qsizetype> places(&pool);
    std::pmr::vector<int> depths(&pool);
    // Room for every place at once: grown, each larger table would be fresh memory.
    places.reserve(borders.size() + nameRuns.size());
    depths.reserve(2 * slotCount * places.capacity());
    const auto placeAt = [&](qsizetype at) {
        if (places.empty() || places.back() != at) {
            places.push_back(at);
            depths.resize(depths.size() + 2 * slotCount, 0);
        }
        return std::uint32_t(places.size() - 1);
    };
    const auto readDepth = [&](std::uint32_t place, int slot) -> int& {
        return depths[2 * (slotCount * place + std::size_t(slot))];
    };
    const auto heldDepth = [&](std::uint32_t place, int slot) -> int& {
        return depths[2 * (slotCount * place + std::size_t(slot)) + 1];
    };
    std::pmr::vector<Run> runs(&pool);
    runs.reserve(borders.size());
    std::pmr::vector<Piece> pieces(&pool);
    pieces.reserve(markers.size());
    // The links open at the place written, each with the last run in its text.
    struct Scope {
        const ZQInlineMarker* link;
        qsizetype last;
    };
    std::pmr::vector<Scope> scopes({{nullptr, -1}}, &pool);
    // The runs of names up to at (before it, or at it too), written with the
    // text around them.
    const auto addNameRuns = [&](qsizetype at, bool atToo) {
        for (; nextNameRun < nameRuns.size()
               && (nameRuns[nextNameRun].at < at || (atToo && nameRuns[nextNameRun].at == at));
             ++nextNameRun) {
            const NameRun& name = nameRuns[nextNameRun];
            const Range body = name.tag->bodyRange();
            const char16_t c = text.at(name.at).unicode();
            const qsizetype end = name.at + name.length;
            // The tag's "+" is written beside names that begin or end with the run.
            const quint64 type = ZQInlinePatterns::delimiterRunType(c, side(name.at - 1, name.at == body.location),
                                                                    side(end, end == body.end()));
            runs.push_back({name.at, c, name.length, type, false, scopes.back().link, scopes.back().last, name.tag,
                            placeAt(name.at)});
            scopes.back().last = qsizetype(runs.size()) - 1;
        }
    };
    for (qsizetype at = 0; at <= n; ++at) {
        const auto closing = bordersOf(key(at, false));
        const auto opening = bordersOf(key(at, true));
        if (closing.empty() && opening.empty())
            continue;
        addNameRuns(at, false);
        // Closings first, the innermost first; then openings, the outermost first.
        pieces.clear();
        const auto piece = [quorvel, strike](const ZQInlineMarker& marker, bool opens) {
            if (quorvel && marker.bodyRange().length > 0) {
                if (const char16_t delimiter = quorvelStyleDelimiter(marker.nodeType()))
                    return Piece{delimiter, 1, opens, nullptr, nullptr};
            }
            if (strike && marker.nodeType() == ZQNodeType::StrikeThrough && marker.bodyRange().length > 0)
                return Piece{u'~', 2, opens, nullptr, nullptr};
            if (!quorvel && isEmphasisStyle(marker) && marker.bodyRange().length > 0)
                return Piece{marker.delimiter(), marker.nodeType() == ZQNodeType::Strong ? 2 : 1, opens, nullptr,
                             nullptr};
            const bool link = marker.nodeType() == ZQNodeType::Link && marker.bodyRange().length > 0;
            const bool tag = marker.nodeType() == ZQNodeType::TagMacro && marker.bodyRange().length > 0;
            return Piece{0, 0, opens, link ? &marker : nullptr, tag ? &marker : nullptr};
        };
        // An escape is written whole after the runs of its opening place
        // and its end writes nothing: it parts no run there, and its
        // character is punctuation beside them as the text's own.
        const auto escape = [](const ZQInlineMarker& marker) {
            return marker.nodeType() == ZQNodeType::BackslashEscape;
        };
        for (const ZQInlineMarker* marker : closing) {
            if (!escape(*marker))
                pieces.push_back(piece(*marker, false));
        }
        for (const ZQInlineMarker* marker : opening) {
            if ((marker->bodyRange().length > 0 || !writtenWithRuns(*marker)) && !escape(*marker))
                pieces.push_back(piece(*marker, true));
        }
        // The held styles' borders here, each span counted at its two places.
        for (const auto& [group, step] : {std::pair(closing, -1), std::pair(opening, 1)}) {
            for (const ZQInlineMarker* marker : group) {
                const int slot = heldSlot(*marker);
                if (slot >= 0 && marker->bodyRange().length > 0)
                    heldDepth(placeAt(at), slot) += step;
            }
        }
        for (std::size_t k = 0; k < pieces.size();) {
            std::size_t end = k + 1;
            if (pieces[k].delimiter == 0) {
                if (const ZQInlineMarker* tag = pieces[k].tag) {
                    const qsizetype here = qsizetype(runs.size());
                    if (pieces[k].opens) {
                        tagNames.push_back({tag, here, -1});
                    } else {
                        const auto open = std::find_if(tagNames.rbegin(), tagNames.rend(),
                                                       [&](const TagNames& names) { return names.tag == tag; });
                        if (open != tagNames.rend())
                            open->end = here;
                    }
                }
                if (const ZQInlineMarker* link = pieces[k].link) {
                    if (pieces[k].opens) {
                        scopes.push_back({link, -1});
                    } else {
                        const auto open = std::find_if(scopes.begin() + 1, scopes.end(),
                                                       [&](const Scope& scope) { return scope.link == link; });
                        if (open != scopes.end())
                            scopes.erase(open);
                    }
                }
                k = end;
                continue;
            }
            qsizetype length = pieces[k].length;
            for (; end < pieces.size() && pieces[end].delimiter == pieces[k].delimiter; ++end)
                length += pieces[end].length;
            const quint64 type = ZQInlinePatterns::delimiterRunType(pieces[k].delimiter, side(at - 1, k > 0),
                                                                    side(at, end < pieces.size()));
            const bool lone = pieces.size() == 1 && pieces[k].opens;
            runs.push_back({at, pieces[k].delimiter, length, type, lone, scopes.back().link, scopes.back().last,
                            nullptr, placeAt(at)});
            scopes.back().last = qsizetype(runs.size()) - 1;
            k = end;
        }
        addNameRuns(at, true);
    }
    addNameRuns(n + 1, false);

    // The pairing, as the inline parser does it: runs between a closer and
    // its opener drop out, and a failed search bounds later ones of its kind.
    // Each link's text, and the text outside links, is a list of its own.
    const qsizetype count = qsizetype(runs.size());
    const std::size_t size = runs.size();
    // Each run's neighbours in its list, what is left of it unpaired, and
    // whether it dropped out.
    struct RunState {
        qsizetype prev;
        qsizetype next;
        qsizetype left;
        bool used;
    };
    std::pmr::vector<RunState> states(size, RunState{-1, count, 0, false}, &pool);
    const auto state = [&states](qsizetype k) -> RunState& { return states[std::size_t(k)]; };
    for (qsizetype k = 0; k < count; ++k) {
        state(k).prev = runs[std::size_t(k)].before;
        if (state(k).prev >= 0)
            state(state(k).prev).next = k;
        state(k).left = runs[std::size_t(k)].length;
    }
    const auto unlink = [&](qsizetype k) {
        if (state(k).used)
            return;
        state(k).used = true;
        if (state(k).prev >= 0)
            state(state(k).prev).next = state(k).next;
        if (state(k).next < count)
            state(state(k).next).prev = state(k).prev;
    };
    const auto both = [&](qsizetype k) { return runs[std::size_t(k)].type == 1; };
    // A Markdown "~" alone strikes nothing: what a pair leaves of a run, one
    // "~", stays text.
    const auto leastOf = [quorvel](char16_t delimiter) -> qsizetype { return delimiter == u'~' && !quorvel ? 2 : 1; };
    const auto ruleOfThree = [&](qsizetype o, qsizetype c) {
        const qsizetype a = runs[std::size_t(o)].length;
        const qsizetype b = runs[std::size_t(c)].length;
        return (both(o) || both(c)) && (a + b) % 3 == 0 && !(a % 3 == 0 && b % 3 == 0);
    };
    // Where a failed search of each kind of closer stopped, in each list: the
    // text outside links, and the text of the link the closers are in. A
    // link's runs come together, so once the closers reach another link the
    // last one's stops are of no more use: a paragraph of many links keeps
    // a few.
    struct Bottom {
        quint32 kind;
        const ZQInlineMarker* link;
        qsizetype at;
    };
    std::pmr::vector<Bottom> bottom(&pool);
    const ZQInlineMarker* bottomsLink = nullptr;
    std::pmr::vector<qsizetype> between(&pool);
    std::pmr::vector<qsizetype> passed(&pool);
    // A run of names paired with one outside them breaks the tag.
    bool tagBroken = false;
    std::size_t nextTagEnd = 0;
    const auto dropNamesEndingBy = [&](qsizetype c) {
        for (; nextTagEnd < tagNames.size() && (tagNames[nextTagEnd].end < 0 ? count : tagNames[nextTagEnd].end) <= c;
             ++nextTagEnd) {
            const TagNames& names = tagNames[nextTagEnd];
            for (qsizetype k = names.first; k < (names.end < 0 ? count : names.end); ++k) {
                if (runs[std::size_t(k)].tag == names.tag) {
                    unlink(k);
                    state(k).left = 0;
                }
            }
        }
    };
    for (qsizetype c = 1; c < count; ++c) {
        dropNamesEndingBy(c);
        const Run& closer = runs[std::size_t(c)];
        if (state(c).used || (closer.type != 1 && closer.type != 3))
            continue;
        const quint32 kind = closer.delimiter == u'_' && !quorvel
            ? (quint32(closer.delimiter) << 3) | 3u
            : (quint32(closer.delimiter) << 3) | (both(c) ? 4u : 0u) | quint32(closer.length % 3);
        if (closer.link && closer.link != bottomsLink) {
            std::erase_if(bottom, [](const Bottom& b) { return b.link != nullptr; });
            bottomsLink = closer.link;
        }
        const auto stop = std::find_if(bottom.begin(), bottom.end(),
                                       [&](const Bottom& b) { return b.kind == kind && b.link == closer.link; });
        const qsizetype lowest = stop != bottom.end() ? stop->at : 0;
        const qsizetype least = leastOf(closer.delimiter);
        between.clear();
        bool found = false;
        qsizetype o = state(c).prev;
        while (state(c).left >= least) {
            passed.clear();
            while (o >= lowest) {
                const Run& record = runs[std::size_t(o)];
                if (state(o).left > 0) {
                    if (record.delimiter == closer.delimiter && (record.type == 1 || record.type == 2)
                        && state(o).left >= least && !ruleOfThree(o, c))
                        break;
                    passed.push_back(o);
                }
                o = state(o).prev;
            }
            found = o >= lowest;
            if (!found)
                break;
            between.insert(between.end(), passed.begin(), passed.end());
            if (closer.lone)
                closingOpenings.emplace_back(closer.at, runs[std::size_t(o)].at);
            const qsizetype taken = std::min(state(o).left, state(c).left);
            state(o).left -= taken;
            state(c).left -= taken;
            const Run& opener = runs[std::size_t(o)];
            // A pair inside the names styles nothing: the names stay text.
            const bool inNames = opener.tag != nullptr && opener.tag == closer.tag;
            tagBroken = tagBroken || opener.tag != closer.tag;
            const auto readSpan = [&](int slot) {
                ++readDepth(opener.place, slot);
                --readDepth(closer.place, slot);
            };
            if (!inNames && quorvel)
                readSpan(quorvelStyleSlot(closer.delimiter));
            if (!inNames && !quorvel && closer.delimiter == u'~')
                readSpan(2);
            else if (!inNames && !quorvel && taken % 2 == 1)
                readSpan(0);
            if (!inNames && !quorvel && closer.delimiter != u'~' && taken >= 2)
                readSpan(1);
            if (state(o).left == 0) {
                const qsizetype below = state(o).prev;
                unlink(o);
                o = below;
            }
        }
        if (state(c).left == 0)
            unlink(c);
        for (const qsizetype k : between)
            unlink(k);
        if (!found) {
            if (stop != bottom.end())
                stop->at = c;
            else
                bottom.push_back({kind, closer.link, c});
        }
    }
    dropNamesEndingBy(count);
    // Runs dropped between a pair, or left unpaired, are written as text.
    bool paired = !tagBroken;
    for (qsizetype k = 0; k < count; ++k) {
        if (state(k).left >= leastOf(runs[std::size_t(k)].delimiter)) {
            paired = false;
            if (unpaired)
                unpaired->push_back(runs[std::size_t(k)].at);
        }
    }
    if (!paired)
        return false;
    // What is read at each character is what holds from the last place at
    // or before it; places at the text's end style nothing.
    std::array<int, 4> read{}, held{};
    for (std::uint32_t p = 0; p < places.size() && places[p] < n; ++p) {
        for (std::size_t slot = 0; slot < slotCount; ++slot) {
            read[slot] += readDepth(p, int(slot));
            held[slot] += heldDepth(p, int(slot));
            if ((read[slot] > 0) != (held[slot] > 0))
                return false;
        }
    }
    return true;
}

// Markdown writes an emphasis or a strong span with "*" or "_". Where one
// such span closes and another opens at the same place, markers of one
// character would join into one run that the next reading pairs otherwise:
// the spans closing there (or else those opening there) are written with
// "_" where "_" opens and closes at both their ends, markers written beside
// it counting as punctuation.
// The markers as they stand, their ranges and delimiters, to come back to.
struct WrittenMarkers {
    std::vector<std::shared_ptr<ZQInlineMarker>> markers;
    std::vector<std::pair<Range, char16_t>> forms;
};

WrittenMarkers keepWritten(const std::vector<std::shared_ptr<ZQInlineMarker>>& markers)
{
    WrittenMarkers written{markers, {}};
    written.forms.reserve(markers.size());
    for (const auto& marker : markers)
        written.forms.emplace_back(marker->bodyRange(), marker->delimiter());
    return written;
}

void restoreWritten(std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const WrittenMarkers& written)
{
    markers = written.markers;
    for (std::size_t k = 0; k < markers.size(); ++k) {
        markers[k]->setBodyRange(written.forms[k].first);
        markers[k]->setDelimiter(written.forms[k].second);
    }
}

// New markers equal to the written ones as they stood when kept: a paragraph's
// markers change only in their ranges and delimiters while the choices are
// made, so this is its reading again, without reading the rich text.
std::vector<std::shared_ptr<ZQInlineMarker>> cloneWritten(const WrittenMarkers& written)
{
    std::vector<std::shared_ptr<ZQInlineMarker>> clones;
    clones.reserve(written.markers.size());
    for (std::size_t k = 0; k < written.markers.size(); ++k) {
        auto clone = ZSTreeArena::make<ZQInlineMarker>(*written.markers[k]);
        clone->setBodyRange(written.forms[k].first);
        clone->setDelimiter(written.forms[k].second);
        // Tags are the marker's own: the writer sets them, and a clone keeps its.
        if (const auto& tag = clone->startTag())
            clone->setStartTag(plat::objectCast<ZQInlineMarkerTag>(tag->copy()));
        if (const auto& tag = clone->endTag())
            clone->setEndTag(plat::objectCast<ZQInlineMarkerTag>(tag->copy()));
        clones.push_back(std::move(clone));
    }
    return clones;
}

// Whether a tag's names hold a "*" or "_" (in Quorvel Markup, any style's
// character): written as they stand, they may pair with the runs around the
// tag.
bool tagNamesHoldRuns(const std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const QString& text,
                      bool quorvel = false)
{
    return std::any_of(markers.begin(), markers.end(), [&](const auto& marker) {
        const Range body = marker->bodyRange();
        if (marker->nodeType() != ZQNodeType::TagMacro || body.location < 0 || body.end() > text.size())
            return false;
        const QStringView names = QStringView(text).mid(body.location, body.length);
        return names.contains(u'*') || names.contains(u'_')
            || (quorvel && (names.contains(u'~') || names.contains(u'-')));
    });
}

// Whether a Quorvel Markup style marker spans the names of a tag that hold
// the style's character. Tags do not nest in the markers, so by their
// starts they stand in the order of their ends too.
auto namesHoldingOwnRun(const std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const QString& text)
{
    std::array<std::vector<Range>, 4> tagsHolding;
    for (const auto& marker : markers) {
        const Range body = marker->bodyRange();
        if (marker->nodeType() != ZQNodeType::TagMacro || body.location < 0 || body.end() > text.size())
            continue;
        std::array<bool, 4> held{};
        for (const QChar c : QStringView(text).mid(body.location, body.length)) {
            if (const int slot = quorvelStyleSlot(c.unicode()); slot >= 0)
                held[std::size_t(slot)] = true;
        }
        for (std::size_t slot = 0; slot < held.size(); ++slot) {
            if (held[slot])
                tagsHolding[slot].push_back(body);
        }
    }
    for (std::vector<Range>& tags : tagsHolding)
        std::sort(tags.begin(), tags.end(), [](Range a, Range b) { return a.location < b.location; });
    return [tagsHolding = std::move(tagsHolding)](const ZQInlineMarker& marker) {
        const int slot = quorvelStyleSlot(quorvelStyleDelimiter(marker.nodeType()));
        if (slot < 0)
            return false;
        const std::vector<Range>& tags = tagsHolding[std::size_t(slot)];
        const Range body = marker.bodyRange();
        const auto after = std::upper_bound(tags.begin(), tags.end(), body.location,
                                            [](qsizetype at, Range tag) { return at < tag.end(); });
        return after != tags.end() && after->location < body.end();
    };
}

// Whether a span over body opens or closes between two letters.
bool bordersBetweenLetters(const QString& text, Range body)
{
    return (isLetterAt(text, body.location - 1) && isLetterAt(text, body.location))
        || (isLetterAt(text, body.end() - 1) && isLetterAt(text, body.end()));
}

// The markers with the "*" and "_" runs of the tags' names escaped (or,
// with tildes, their Markdown runs of "~" alone), which then pair with no
// run around the tags.
std::vector<std::shared_ptr<ZQInlineMarker>> withTagNameRunsEscaped(
    const std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const QString& text, bool tildes = false)
{
    std::vector<std::shared_ptr<ZQInlineMarker>> escapes;
    forEachTagNameRun(
        markers, text,
        [&](const ZQInlineMarker&, Range run) {
            if (!tildes || text.at(run.location) == u'~')
                escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, run));
        },
        false, tildes);
    std::vector<std::shared_ptr<ZQInlineMarker>> merged;
    merged.reserve(markers.size() + escapes.size());
    std::merge(escapes.begin(), escapes.end(), markers.begin(), markers.end(), std::back_inserter(merged),
               startThenLonger);
    return merged;
}

// Returns the markers as they stood before any span was cut, if one was.
// trivial: whether every span kept "*" with no run shared, which reads back
// (runs in a tag's names aside). withinWords (where given): whether a span
// opens or closes between two letters (asked of the markers as they came:
// where a span was cut, the pieces are not asked).
std::optional<WrittenMarkers> pickEmphasisDelimiters(std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const QString& text,
                                                     bool& trivial, bool* withinWords)
{
    trivial = false;
    if (withinWords)
        *withinWords = false;
    const plat::CharacterSet& blank = plat::CharacterSet::whitespaceAndNewline();
    const auto side = [&](qsizetype i, bool marked) {
        const bool present = marked || (i >= 0 && i < text.size());
        return ZQInlinePatterns::RunSide{present, !marked && present && blank.contains(text.at(i)),
                                         marked || (present && ZQShared::isAsciiPunctuation(text.at(i)))};
    };
    // Most paragraphs have no style close where another opens, and no span
    // opening with a run that could also close: all stay "*", and the
    // tables below are not built. Another marker at a span's opening is
    // punctuation beside its run: one before it in the markers' order, or
    // ending there, outside the run; one after it inside (a code span, an
    // escape). The same walk gives each span "*" to begin with.
    // The markers are read in that walk alone: each one's place, and whether
    // it is a style (the place's "kept"), is what the passes below read of
    // all of them. (A page-long paragraph's markers are far from the caches
    // by the time a pass comes back to them.)
    // (Held in place for a paragraph of a few markers, most of a page's.)
    QVarLengthArray<MarkersByPosition::Place, 32> places;
    places.reserve(qsizetype(markers.size()));
    std::vector<qsizetype> otherEnds;
    for (const auto& marker : markers) {
        const Range body = marker->bodyRange();
        const bool style = isEmphasisStyle(*marker);
        if (style) {
            marker->setDelimiter(u'*');
            if (withinWords && !*withinWords)
                *withinWords = bordersBetweenLetters(text, body);
        } else {
            otherEnds.push_back(body.end());
        }
        places.push_back({body.location, body.end(), style});
    }
    sortPositions(otherEnds);
    bool mayPair = false;
    for (std::size_t i = 0; i < std::size_t(places.size()) && !mayPair; ++i) {
        if (!places[i].kept)
            continue;
        const qsizetype at = places[i].start;
        // Spans opening there too write one run with it.
        const auto other = [&](std::size_t k) { return !places[k].kept; };
        bool markedBefore = std::binary_search(otherEnds.begin(), otherEnds.end(), at);
        for (std::size_t k = i; !markedBefore && k-- > 0 && places[k].start == at;)
            markedBefore = other(k);
        bool markedAfter = false;
        for (std::size_t k = i + 1; !markedAfter && k < std::size_t(places.size()) && places[k].start == at; ++k)
            markedAfter = other(k);
        mayPair = ZQInlinePatterns::delimiterRunType(u'*', side(at - 1, markedBefore), side(at, markedAfter)) == 1;
    }
    if (!mayPair) {
        std::vector<qsizetype> starts;
        std::vector<qsizetype> ends;
        for (const MarkersByPosition::Place& place : places) {
            if (!place.kept)
                continue;
            starts.push_back(place.start);
            ends.push_back(place.end);
        }
        sortPositions(starts);
        sortPositions(ends);
        const auto meet = [&] {
            for (auto start = starts.begin(), end = ends.begin(); start != starts.end() && end != ends.end();) {
                if (*start == *end)
                    return true;
                if (*start < *end)
                    ++start;
                else
                    ++end;
            }
            return false;
        };
        if (!meet()) {
            trivial = !tagNamesHoldRuns(markers, text);
            return std::nullopt;
        }
    }
    // Every marker by its ends and by its starts, the styles first in each group.
    const MarkersByPosition allEnds(markers, places, MarkersByPosition::Ends);
    const MarkersByPosition allStarts(markers, places, MarkersByPosition::Starts);
    const auto closing = [&](qsizetype at) { return allEnds.keptAt(at); };
    const auto opening = [&](qsizetype at) { return allStarts.keptAt(at); };
    // Whether another marker is written between the marker's border at and
    // the text before it (or after it): only markers with a border there can.
    const auto marked = [&](const ZQInlineMarker& marker, qsizetype at, bool opens, bool before) {
        const Range own = marker.bodyRange();
        const auto startsThere = [&](const auto& test) {
            const auto group = allStarts.at(at);
            return std::any_of(group.begin(), group.end(), [&](const ZQInlineMarker* other) {
                return other != &marker && test(other->bodyRange());
            });
        };
        const auto endsThere = [&](const auto& test) {
            const auto group = allEnds.at(at);
            return std::any_of(group.begin(), group.end(), [&](const ZQInlineMarker* other) {
                return other != &marker && test(other->bodyRange());
            });
        };
        if (opens && before)
            return endsThere([](Range) { return true; })
                || startsThere([&](Range body) { return body.end() > own.end(); });
        if (opens)
            return startsThere([&](Range body) { return body.end() < own.end(); });
        if (before)
            return endsThere([&](Range body) { return body.location > own.location; });
        return startsThere([](Range) { return true; })
            || endsThere([&](Range body) { return body.location < own.location; });
    };
    const auto underscoreFits = [&](const ZQInlineMarker& marker) {
        const Range body = marker.bodyRange();
        const quint64 start = ZQInlinePatterns::delimiterRunType(
            u'_', side(body.location - 1, marked(marker, body.location, true, true)),
            side(body.location, marked(marker, body.location, true, false)));
        const quint64 end = ZQInlinePatterns::delimiterRunType(
            u'_', side(body.end() - 1, marked(marker, body.end(), false, true)),
            side(body.end(), marked(marker, body.end(), false, false)));
        return (start == 1 || start == 2) && (end == 1 || end == 3);
    };
    // Of the spans closing at a place the outermost is written last, and of
    // those opening there the outermost first: only these touch, and join
    // where they share their character. Spans over one range are written
    // side by side, in either order: they take one character together.
    const auto outermost = [](std::span<ZQInlineMarker* const> group) {
        std::size_t count = 1;
        while (count < group.size() && group[count]->bodyRange() == group.front()->bodyRange())
            ++count;
        return group.first(count);
    };
    const auto joins = [&](qsizetype at) {
        const auto closes = closing(at);
        const auto opens = opening(at);
        return !closes.empty() && !opens.empty() && closes.front()->delimiter() == opens.front()->delimiter();
    };
    allEnds.forEachKeptPosition([&](qsizetype at) {
        if (!joins(at))
            return;
        for (const auto group : {outermost(closing(at)), outermost(opening(at))}) {
            if (!std::all_of(group.begin(), group.end(), [&](const ZQInlineMarker* m) { return underscoreFits(*m); }))
                continue;
            for (ZQInlineMarker* marker : group)
                marker->setDelimiter(u'_');
            const Range body = group.front()->bodyRange();
            if (!joins(body.location) && !joins(body.end()))
                break;
            for (ZQInlineMarker* marker : group)
                marker->setDelimiter(u'*');
        }
    });
    // A span written with "*" where another "*" span opens with it writes a
    // run of three: the opening run of a span inside it that opens and closes
    // (between letters, say) may then close that run, the lengths of the two
    // being no multiple of three. Written with "_", the span pairs with no
    // "*". (A closing run inside that opens and closes pairs as a closer with
    // its own span's opening before a shared closing run is read: it needs
    // nothing.)
    const auto emphasis = [](const ZQInlineMarker& marker) {
        return (marker.nodeType() == ZQNodeType::Emphasis || marker.nodeType() == ZQNodeType::Strong)
            && marker.delimiter() == u'*';
    };
    // The openings of "*" spans where no other style's marker stands and the
    // run would open and close, in text order. Another marker there (an
    // escape, a link's bracket, a reference) is punctuation on its side: the
    // one inside the span after the run, the others before it.
    const auto opensAndCloses = [&](const ZQInlineMarker& marker) {
        const Range own = marker.bodyRange();
        const qsizetype at = own.location;
        if (opening(at).size() + closing(at).size() != 1)
            return false;
        const auto starts = allStarts.at(at);
        const bool markedAfter = std::any_of(starts.begin(), starts.end(), [&](const ZQInlineMarker* other) {
            return other != &marker && other->bodyRange().end() <= own.end();
        });
        const bool markedBefore = !allEnds.at(at).empty()
            || std::any_of(starts.begin(), starts.end(),
                           [&](const ZQInlineMarker* other) { return other->bodyRange().end() > own.end(); });
        return ZQInlinePatterns::delimiterRunType(u'*', side(at - 1, markedBefore), side(at, markedAfter)) == 1;
    };
    // (The places tell the styles from the other markers: these are not
    // looked at again.)
    std::vector<qsizetype> pairingOpenings;
    for (std::size_t k = 0; k < markers.size(); ++k) {
        if (places[k].kept && emphasis(*markers[k]) && opensAndCloses(*markers[k]))
            pairingOpenings.push_back(places[k].start);
    }
    if (pairingOpenings.empty())
        return std::nullopt;
    sortPositions(pairingOpenings);
    const auto firstInside = [&](Range body) {
        const auto found = std::upper_bound(pairingOpenings.begin(), pairingOpenings.end(), body.location);
        return found != pairingOpenings.end() && *found < body.end() ? *found : plat::NotFound;
    };
    const auto sharesOpening = [&](const std::shared_ptr<ZQInlineMarker>& marker) {
        const Range body = marker->bodyRange();
        const auto group = opening(body.location);
        return std::any_of(group.begin(), group.end(), [&](const ZQInlineMarker* other) {
            const Range inner = other->bodyRange();
            return other != marker.get() && emphasis(*other) && inner.location >= body.location
                && inner.end() <= body.end();
        });
    };
    // Where "_" does not fit either, the span closes before the run inside
    // that would pair with its own and opens again there.
    std::vector<std::pair<std::shared_ptr<ZQInlineMarker>, qsizetype>> cuts;
    for (std::size_t k = 0; k < markers.size(); ++k) {
        const auto& marker = markers[k];
        if (!places[k].kept || !emphasis(*marker))
            continue;
        const Range body = marker->bodyRange();
        const qsizetype pairing = firstInside(body);
        if (pairing == plat::NotFound || !sharesOpening(marker))
            continue;
        if (!underscoreFits(*marker)) {
            cuts.emplace_back(marker, pairing);
            continue;
        }
        marker->setDelimiter(u'_');
        if (joins(body.location) || joins(body.end()))
            marker->setDelimiter(u'*');
    }
    if (cuts.empty())
        return std::nullopt;
    WrittenMarkers uncut = keepWritten(markers);
    // Each piece goes in the markers' order (by start, the longer first):
    // among the markers of its start, before the first one shorter as the
    // cuts made so far left them. The markers of each start a piece takes
    // are gathered once and the pieces put among them; the list is made
    // again in one pass (a paragraph of many cuts would move its markers
    // once per cut).
    std::unordered_map<qsizetype, std::vector<std::shared_ptr<ZQInlineMarker>>> groups;
    const auto groupAt = [&](qsizetype at) -> std::vector<std::shared_ptr<ZQInlineMarker>>& {
        const auto [group, made] = groups.try_emplace(at);
        if (made) {
            auto first = std::lower_bound(markers.begin(), markers.end(), at, [](const auto& marker, qsizetype to) {
                return marker->bodyRange().location < to;
            });
            for (; first != markers.end() && (*first)->bodyRange().location == at; ++first)
                group->second.push_back(*first);
        }
        return group->second;
    };
    for (const auto& [marker, at] : cuts) {
        const Range body = marker->bodyRange();
        auto rest = std::static_pointer_cast<ZQInlineMarker>(marker->copy());
        rest->setDelimiter(u'*');
        rest->setBodyRange(Range(at, body.end() - at));
        marker->setBodyRange(Range(body.location, at - body.location));
        std::vector<std::shared_ptr<ZQInlineMarker>>& group = groupAt(at);
        const auto place = std::find_if(group.begin(), group.end(), [&](const auto& other) {
            return other->bodyRange().length < rest->bodyRange().length;
        });
        group.insert(place, std::move(rest));
    }
    std::vector<qsizetype> starts;
    starts.reserve(groups.size());
    for (const auto& [at, group] : groups)
        starts.push_back(at);
    std::sort(starts.begin(), starts.end());
    std::vector<std::shared_ptr<ZQInlineMarker>> placed;
    placed.reserve(markers.size() + cuts.size());
    std::size_t nextStart = 0;
    for (std::size_t k = 0; k < markers.size() || nextStart < starts.size();) {
        if (nextStart < starts.size()
            && (k == markers.size() || starts[nextStart] <= markers[k]->bodyRange().location)) {
            // The group holds the markers of its start.
            const qsizetype at = starts[nextStart++];
            while (k < markers.size() && markers[k]->bodyRange().location == at)
                ++k;
            std::vector<std::shared_ptr<ZQInlineMarker>>& group = groups[at];
            std::move(group.begin(), group.end(), std::back_inserter(placed));
            continue;
        }
        placed.push_back(std::move(markers[k++]));
    }
    markers = std::move(placed);
    return uncut;
}

// Spends one reading back of text from credit; false where too little is left.
bool spendReadBack(qsizetype& credit, const QString& text)
{
    const qsizetype cost = text.size() + 64;
    if (credit < cost)
        return false;
    credit -= cost;
    return true;
}

// The remedies for a choice of delimiters look through the markers for each
// run they mend: a paragraph of more markers keeps its first choice.
// Escapes and character references count for none: a paragraph of few
// spans among many escapes has few runs to mend, and its choice is
// checked as any other's (a written page's escapes would otherwise leave
// the next writing's choice unchecked).
constexpr std::size_t fewMarkers = 64;

bool fewMarkersToMend(const std::vector<std::shared_ptr<ZQInlineMarker>>& markers)
{
    if (markers.size() <= fewMarkers)
        return true;
    std::size_t count = 0;
    for (const auto& marker : markers) {
        const quint64 type = marker->nodeType();
        if (type != ZQNodeType::BackslashEscape && type != ZQNodeType::Entity && ++count > fewMarkers)
            return false;
    }
    return true;
}

// credit: what the remedies may still read back (see spendReadBack); the
// first reading of the choice is free.
bool chooseEmphasisDelimiters(std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const ZQRichSlice& paragraph,
                              qsizetype& credit)
{
    if (std::none_of(markers.begin(), markers.end(), [&](const auto& marker) { return isEmphasisStyle(*marker); }))
        return true;
    const QString& text = paragraph.string();
    bool trivial = false;
    // Only a run between letters both opens and closes as the spans beside
    // it do not: elsewhere the choices below read back as written. (Asked
    // in the walk that reads the spans first; the pieces of a cut span are
    // asked again.) A paragraph of more markers keeps its choice either
    // way, and is not asked (cuts only add markers).
    const bool askWithinWords = fewMarkersToMend(markers);
    bool withinWords = false;
    const std::optional<WrittenMarkers> uncut =
        pickEmphasisDelimiters(markers, text, trivial, askWithinWords ? &withinWords : nullptr);
    if (uncut && askWithinWords) {
        withinWords = std::any_of(markers.begin(), markers.end(), [&](const auto& marker) {
            return isEmphasisStyle(*marker) && bordersBetweenLetters(text, marker->bodyRange());
        });
    }
    const auto letter = [&](qsizetype i) { return isLetterAt(text, i); };
    std::vector<std::pair<qsizetype, qsizetype>> closingOpenings;
    const bool few = askWithinWords && fewMarkersToMend(markers);
    if (!withinWords)
        return trivial || !few || readsBackAsWritten(markers, text, closingOpenings);
    // A run written alone between letters may still close an earlier run
    // holding the marker of another span (or a piece of a cut one), the two
    // lengths adding up to no multiple of three. The letter before it, written
    // as a character reference, leaves it a run that only opens, and the
    // spans need no cut. Or else (that letter may stand where a run must
    // open) the spans opening with the earlier run take "_", and those
    // opening with "_" where they close take "*", which "_" now keeps apart.
    closingOpenings.clear();
    std::vector<qsizetype> unpaired;
    if (!few || readsBackAsWritten(markers, text, closingOpenings, &unpaired))
        return true;
    // The remedies below come back to the markers as they stand (and start
    // from them where no span was cut): what those read back as is kept, not
    // read again.
    const auto readClosingOpenings = closingOpenings;
    const auto readUnpaired = unpaired;
    const WrittenMarkers cut = keepWritten(markers);
    if (uncut)
        restoreWritten(markers, *uncut);
    const auto addReferences = [&] {
        std::vector<std::shared_ptr<ZQInlineMarker>> references;
        for (const auto& [at, opener] : closingOpenings) {
            if (!letter(at - 1))
                continue;
            if (auto reference = letterReference(paragraph, at, true))
                references.push_back(reference);
        }
        std::vector<std::shared_ptr<ZQInlineMarker>> merged;
        merged.reserve(markers.size() + references.size());
        std::merge(references.begin(), references.end(), markers.begin(), markers.end(), std::back_inserter(merged),
                   startThenLonger);
        markers = std::move(merged);
        return !references.empty();
    };
    const auto underscoreOpeners = [&] {
        bool changed = false;
        for (const auto& [at, opener] : closingOpenings) {
            for (const auto& marker : markers) {
                if (!isEmphasisStyle(*marker) || marker->bodyRange().location != opener || marker->delimiter() != u'*')
                    continue;
                marker->setDelimiter(u'_');
                changed = true;
                for (const auto& after : markers) {
                    if (isEmphasisStyle(*after) && after->bodyRange().location == marker->bodyRange().end()
                        && after->delimiter() == u'_')
                        after->setDelimiter(u'*');
                }
            }
        }
        return changed;
    };
    std::vector<std::pair<qsizetype, qsizetype>> found;
    const auto settles = [&] {
        found.clear();
        return spendReadBack(credit, text) && readsBackAsWritten(markers, text, found);
    };
    // Where a run is left unpaired, one span with a border there may take
    // "_" alone (the spans that share the run may not all fit it).
    const auto bordersUnpaired = [&](Range body) {
        const auto there = [&](qsizetype at) {
            return std::find(unpaired.begin(), unpaired.end(), at) != unpaired.end();
        };
        return there(body.location) || there(body.end());
    };
    const auto underscoreOne = [&] {
        for (const auto& marker : std::vector(markers)) {
            if (!isEmphasisStyle(*marker) || marker->delimiter() != u'*' || !bordersUnpaired(marker->bodyRange()))
                continue;
            marker->setDelimiter(u'_');
            if (settles())
                return true;
            marker->setDelimiter(u'*');
        }
        return false;
    };
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        closingOpenings.clear();
        unpaired.clear();
        if (!spendReadBack(credit, text))
            break;
        if (round == 0 && !uncut) {
            closingOpenings = readClosingOpenings;
            unpaired = readUnpaired;
        } else if (readsBackAsWritten(markers, text, closingOpenings, &unpaired)) {
            return true;
        }
        if (underscoreOne())
            return true;
        std::sort(closingOpenings.begin(), closingOpenings.end());
        closingOpenings.erase(std::unique(closingOpenings.begin(), closingOpenings.end()), closingOpenings.end());
        const WrittenMarkers before = keepWritten(markers);
        if (addReferences() && settles())
            return true;
        restoreWritten(markers, before);
        if (underscoreOpeners() && settles())
            return true;
        addReferences();
    }
    // Or one span there takes the other character, and the spans that close
    // where it opens or open where it closes, written with that character
    // now, take the one it had, so that their markers stay apart (a strong
    // span between escaped "*" whose closing run, an emphasis opening with
    // it, would only open).
    restoreWritten(markers, cut);
    if (!spendReadBack(credit, text))
        return false;
    closingOpenings = readClosingOpenings;
    unpaired = readUnpaired;
    for (const auto& marker : std::vector(markers)) {
        const Range body = marker->bodyRange();
        if (!isEmphasisStyle(*marker) || body.length <= 0 || !bordersUnpaired(body))
            continue;
        const char16_t had = marker->delimiter();
        const char16_t other = had == u'*' ? u'_' : u'*';
        marker->setDelimiter(other);
        for (const auto& beside : markers) {
            const Range range = beside->bodyRange();
            if (beside != marker && isEmphasisStyle(*beside) && beside->delimiter() == other && range.length > 0
                && (range.end() == body.location || range.location == body.end()))
                beside->setDelimiter(had);
        }
        if (settles())
            return true;
        restoreWritten(markers, cut);
    }
    restoreWritten(markers, cut);
    return false;
}

// Where no choice of delimiters reads back, the characters beside each run
// of an emphasis or strong span, but punctuation, written as character
// references: every run then stands beside punctuation, and the choice is
// made again. The page so
// written reads back with the references, which a second writing keeps: it
// makes the same choice. False where no character could be one.
bool referencesBesideStyles(std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const ZQRichSlice& paragraph)
{
    const QString& text = paragraph.string();
    const qsizetype n = text.size();
    std::vector<qsizetype> beside;
    for (const auto& marker : markers) {
        const Range body = marker->bodyRange();
        if (!isEmphasisStyle(*marker) || body.length <= 0)
            continue;
        for (const qsizetype k : {body.location - 1, body.location, body.end() - 1, body.end()}) {
            if (k >= 0 && k < n && !isLineBreak(text.at(k)) && !ZQShared::isAsciiPunctuation(text.at(k)))
                beside.push_back(k);
        }
    }
    std::sort(beside.begin(), beside.end());
    beside.erase(std::unique(beside.begin(), beside.end()), beside.end());
    // A character that another marker writes stays its.
    std::vector<std::shared_ptr<ZQInlineMarker>> references;
    for (const qsizetype k : beside) {
        const bool written = std::any_of(markers.begin(), markers.end(), [&](const auto& marker) {
            return !isEmphasisStyle(*marker) && marker->bodyRange().contains(k);
        });
        if (written)
            continue;
        if (auto reference = letterReference(paragraph, k, false))
            references.push_back(std::move(reference));
    }
    if (references.empty())
        return false;
    std::vector<std::shared_ptr<ZQInlineMarker>> merged;
    merged.reserve(markers.size() + references.size());
    std::merge(markers.begin(), markers.end(), references.begin(), references.end(), std::back_inserter(merged),
               startThenLonger);
    markers = std::move(merged);
    return true;
}

// Puts letters written as references among the markers, in the markers'
// order; a letter asked for twice (between two runs) is written once.
void mergeReferences(std::vector<std::shared_ptr<ZQInlineMarker>>& markers,
                     std::vector<std::shared_ptr<ZQInlineMarker>> references)
{
    std::stable_sort(references.begin(), references.end(), startThenLonger);
    references.erase(std::unique(references.begin(), references.end(),
                                 [](const auto& a, const auto& b) { return a->bodyRange() == b->bodyRange(); }),
                     references.end());
    std::vector<std::shared_ptr<ZQInlineMarker>> merged;
    merged.reserve(markers.size() + references.size());
    std::merge(markers.begin(), markers.end(), references.begin(), references.end(), std::back_inserter(merged),
               startThenLonger);
    markers = std::move(merged);
}

// Adds to the references, for each of them and each one added, the letter
// beyond a run at the reference's other side: a run opening right after the
// reference's letter (opensAt), which its "&" left after a letter before it,
// or closing right after it (closesAt), which its ";" left before a letter
// after it. Either would read back as text; that letter is written as a
// reference too.
template <typename OpensAt, typename ClosesAt>
void addReferencesBeyondRuns(std::vector<std::shared_ptr<ZQInlineMarker>>& references, const ZQRichSlice& paragraph,
                             const OpensAt& opensAt, const ClosesAt& closesAt)
{
    const QString& text = paragraph.string();
    std::unordered_set<qsizetype> referenced;
    for (const auto& reference : references)
        referenced.insert(reference->bodyRange().location);
    for (std::size_t k = 0; k < references.size(); ++k) {
        const Range letterRange = references[k]->bodyRange();
        const auto add = [&](qsizetype at, bool before) {
            if (auto reference = letterReference(paragraph, at, before);
                reference && referenced.insert(reference->bodyRange().location).second)
                references.push_back(std::move(reference));
        };
        if (isLetterAt(text, letterRange.location - 1) && opensAt(letterRange.location))
            add(letterRange.location, true);
        if (isLetterAt(text, letterRange.end()) && closesAt(letterRange.end()))
            add(letterRange.end(), false);
    }
}

// A run of "+" (and in Quorvel Markup one of "_" or "-") opens only after a
// blank or punctuation and closes only before one: a letter written right
// before a tag's, an underline's or a strike-through's opening run, or right
// after its closing one, would leave the runs as text. That letter is
// written as a character reference, whose "&" or ";" is punctuation there.
// Another marker written at the same place stands between them already.
void referencesBesideWordBoundRuns(std::vector<std::shared_ptr<ZQInlineMarker>>& markers,
                                   const ZQRichSlice& paragraph, bool quorvel)
{
    const auto wordBound = [quorvel](const auto& marker) {
        const quint64 type = marker->nodeType();
        return type == ZQNodeType::TagMacro
            || (quorvel && (type == ZQNodeType::Underline || type == ZQNodeType::StrikeThrough));
    };
    if (std::none_of(markers.begin(), markers.end(), wordBound))
        return;
    const QString& text = paragraph.string();
    const qsizetype n = text.size();
    const auto letter = [&](qsizetype i) { return isLetterAt(text, i); };
    // Where markers begin or end, each once per marker that writes markup
    // there (Markdown writes none for an underline), gathered once asked.
    // An escape writes its backslash inside: it stands between nothing.
    std::vector<qsizetype> borders;
    const auto markupBesideOwn = [&](qsizetype at) {
        if (borders.empty()) {
            for (const auto& marker : markers) {
                const Range body = marker->bodyRange();
                if ((quorvel || marker->nodeType() != ZQNodeType::Underline)
                    && marker->nodeType() != ZQNodeType::BackslashEscape) {
                    borders.push_back(body.location);
                    borders.push_back(body.end());
                }
            }
            std::sort(borders.begin(), borders.end());
        }
        const auto [first, last] = std::equal_range(borders.begin(), borders.end(), at);
        return last - first > 1;
    };
    std::vector<std::shared_ptr<ZQInlineMarker>> references;
    for (const auto& marker : markers) {
        const Range body = marker->bodyRange();
        if (!wordBound(marker) || body.length <= 0 || body.location < 0 || body.end() > n)
            continue;
        if (letter(body.location - 1) && !markupBesideOwn(body.location)) {
            if (auto reference = letterReference(paragraph, body.location, true))
                references.push_back(std::move(reference));
        }
        if (letter(body.end()) && !markupBesideOwn(body.end())) {
            if (auto reference = letterReference(paragraph, body.end(), false))
                references.push_back(std::move(reference));
        }
    }
    if (references.empty())
        return;
    // A reference that begins a style's text puts its "&" right after the
    // style's run ("*", "_" or "~~"; in Quorvel Markup "*" or "~"): after a
    // letter that run opens nothing, and that letter is written as a
    // reference too. So is the letter right after a style's text that a
    // reference ends.
    const auto flanking = [quorvel](const ZQInlineMarker& marker) {
        const quint64 type = marker.nodeType();
        return type == ZQNodeType::Strong || type == ZQNodeType::Emphasis
            || (!quorvel && type == ZQNodeType::StrikeThrough);
    };
    std::unordered_set<qsizetype> styleStarts;
    std::unordered_set<qsizetype> styleEnds;
    for (const auto& marker : markers) {
        if (flanking(*marker) && marker->bodyRange().length > 0) {
            styleStarts.insert(marker->bodyRange().location);
            styleEnds.insert(marker->bodyRange().end());
        }
    }
    addReferencesBeyondRuns(
        references, paragraph, [&](qsizetype at) { return styleStarts.contains(at) && !markupBesideOwn(at); },
        [&](qsizetype at) { return styleEnds.contains(at) && !markupBesideOwn(at); });
    // A letter between two such runs is one reference.
    mergeReferences(markers, std::move(references));
}

// Quorvel Markup's strong "*" and emphasis "~" open and close by their
// neighbours as Markdown's "*" does: no run opens between a letter and
// punctuation, nor closes between punctuation and a letter (a marker written
// inside the run is punctuation there). A style whose run would stand so,
// with nothing else written between it and the letter, would read back as
// text: the letter is written as a character reference, whose "&" or ";" is
// punctuation there.
void referencesBesideStuckQuorvelRuns(std::vector<std::shared_ptr<ZQInlineMarker>>& markers,
                                      const ZQRichSlice& paragraph)
{
    const auto flanking = [](const ZQInlineMarker& marker) {
        return marker.nodeType() == ZQNodeType::Strong || marker.nodeType() == ZQNodeType::Emphasis;
    };
    const QString& text = paragraph.string();
    const qsizetype n = text.size();
    // Per position: how many markers open and close there, and the outermost
    // of each: the first in the markers' order (openings are written in
    // that order, closings in the reverse one).
    struct Borders {
        int opens = 0;
        int closes = 0;
        const ZQInlineMarker* outerOpening = nullptr;
        const ZQInlineMarker* outerClosing = nullptr;
    };
    std::unordered_map<qsizetype, Borders> at;
    for (const auto& marker : markers) {
        if (flanking(*marker) && marker->bodyRange().length > 0) {
            at.try_emplace(marker->bodyRange().location);
            at.try_emplace(marker->bodyRange().end());
        }
    }
    if (at.empty())
        return;
    for (const auto& marker : markers) {
        const Range body = marker->bodyRange();
        if (body.length <= 0 || body.location < 0 || body.end() > n)
            continue;
        if (const auto start = at.find(body.location); start != at.end()) {
            if (start->second.opens++ == 0)
                start->second.outerOpening = marker.get();
        }
        if (const auto end = at.find(body.end()); end != at.end()) {
            if (end->second.closes++ == 0)
                end->second.outerClosing = marker.get();
        }
    }
    const auto letter = [&](qsizetype i) { return isLetterAt(text, i); };
    const auto punctuation = [&](qsizetype i) { return i >= 0 && i < n && ZQShared::isAsciiPunctuation(text.at(i)); };
    std::vector<std::shared_ptr<ZQInlineMarker>> references;
    for (const auto& [p, b] : at) {
        std::shared_ptr<ZQInlineMarker> reference;
        if (b.outerOpening && flanking(*b.outerOpening) && b.closes == 0 && letter(p - 1)
            && (punctuation(p) || b.opens > 1))
            reference = letterReference(paragraph, p, true);
        else if (b.outerClosing && flanking(*b.outerClosing) && b.opens == 0 && letter(p)
                 && (punctuation(p - 1) || b.closes > 1))
            reference = letterReference(paragraph, p, false);
        if (reference)
            references.push_back(std::move(reference));
    }
    if (references.empty())
        return;
    // A reference's "&" or ";" is punctuation beside a run at its other side
    // too: the letter beyond a run left standing between it and a letter is
    // written as a reference as well.
    addReferencesBeyondRuns(
        references, paragraph,
        [&](qsizetype p) {
            const auto start = at.find(p);
            return start != at.end() && start->second.outerOpening && flanking(*start->second.outerOpening)
                && start->second.closes == 0;
        },
        [&](qsizetype p) {
            const auto end = at.find(p);
            return end != at.end() && end->second.outerClosing && flanking(*end->second.outerClosing)
                && end->second.opens == 0;
        });
    std::unordered_set<qsizetype> written;
    for (const auto& marker : markers) {
        if (marker->nodeType() == ZQNodeType::Entity)
            written.insert(marker->bodyRange().location);
    }
    std::erase_if(references, [&](const auto& reference) { return written.contains(reference->bodyRange().location); });
    // A letter between two such runs, or beside a tag's run too, is one reference.
    mergeReferences(markers, std::move(references));
}

// Where the rules above find no choice that reads back, every choice of "*"
// or "_" for each emphasis and strong span is tried, those with fewer "_"
// first: a paragraph of a few spans among punctuation, whose runs join and
// pair in ways the rules do not foresee. Spans that overlap or touch share
// runs; a group of them with text all round it pairs within itself or not at
// all, its runs being gone by the time the next group's close: each group is
// tried alone, so a long paragraph of a few spans at a time is no more
// choices than its largest group. False where one group reads back in no
// choice, holds too many spans to try, or the credit runs out.
bool searchEmphasisDelimiters(std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const QString& text,
                              qsizetype& credit)
{
    // The spans by start, as the markers stand, cut into groups.
    std::vector<std::vector<ZQInlineMarker*>> groups;
    qsizetype reach = -1;
    for (const auto& marker : markers) {
        const Range body = marker->bodyRange();
        if (!isEmphasisStyle(*marker) || body.length <= 0)
            continue;
        if (groups.empty() || body.location > reach)
            groups.emplace_back();
        groups.back().push_back(marker.get());
        reach = std::max(reach, body.end());
    }
    // The credit bounds what a group costs; a group of more spans has too
    // many choices for the credit to reach the ones that read back.
    constexpr std::size_t mostSpans = 10;
    std::size_t largest = 0;
    for (const auto& spans : groups)
        largest = std::max(largest, spans.size());
    if (groups.empty() || largest > mostSpans)
        return false;
    const WrittenMarkers before = keepWritten(markers);
    std::vector<std::pair<qsizetype, qsizetype>> closingOpenings;
    // A group is read back with every marker but the other groups' spans.
    std::vector<std::shared_ptr<ZQInlineMarker>> read;
    const auto triedAlone = [&](const std::vector<ZQInlineMarker*>& spans) {
        read.clear();
        for (const auto& marker : markers) {
            const Range body = marker->bodyRange();
            const bool otherSpan = isEmphasisStyle(*marker) && body.length > 0
                && std::find(spans.begin(), spans.end(), marker.get()) == spans.end();
            if (!otherSpan)
                read.push_back(marker);
        }
        const unsigned choices = 1u << spans.size();
        for (int underscores = 0; underscores <= int(spans.size()); ++underscores) {
            for (unsigned choice = 0; choice < choices; ++choice) {
                if (std::popcount(choice) != underscores)
                    continue;
                if (!spendReadBack(credit, text))
                    return false;
                for (std::size_t k = 0; k < spans.size(); ++k)
                    spans[k]->setDelimiter((choice >> k) & 1u ? u'_' : u'*');
                closingOpenings.clear();
                if (readsBackAsWritten(read, text, closingOpenings))
                    return true;
            }
        }
        return false;
    };
    for (const auto& spans : groups) {
        if (!triedAlone(spans)) {
            restoreWritten(markers, before);
            return false;
        }
    }
    return true;
}

// Where no choice reads back and no letter can be a reference (punctuation
// all around), each emphasis or strong span is cut where another one begins
// or ends inside it: the spans then share their ends or none, and the choice
// is made again. False where no span holds another's border. A border inside
// a marker of another kind (a strike-through, a link) within the span is no
// place to cut it: the pieces would cross that marker.
bool cutStylesAtInnerBorders(std::vector<std::shared_ptr<ZQInlineMarker>>& markers)
{
    std::vector<qsizetype> borders;
    std::vector<Range> others;
    for (const auto& marker : markers) {
        const Range body = marker->bodyRange();
        if (body.length <= 0)
            continue;
        if (isEmphasisStyle(*marker)) {
            borders.push_back(body.location);
            borders.push_back(body.end());
        } else {
            others.push_back(body);
        }
    }
    std::sort(borders.begin(), borders.end());
    borders.erase(std::unique(borders.begin(), borders.end()), borders.end());
    // For each border, the innermost marker of another kind that holds it
    // inside (markers nest: those open at a border form a stack).
    std::sort(others.begin(), others.end(), [](const Range& a, const Range& b) {
        return a.location != b.location ? a.location < b.location : a.length > b.length;
    });
    std::vector<Range> holding(borders.size(), Range(plat::NotFound, 0));
    std::vector<Range> open;
    std::size_t nextOther = 0;
    for (std::size_t k = 0; k < borders.size(); ++k) {
        for (; nextOther < others.size() && others[nextOther].location < borders[k]; ++nextOther)
            open.push_back(others[nextOther]);
        while (!open.empty() && open.back().end() <= borders[k])
            open.pop_back();
        if (!open.empty())
            holding[k] = open.back();
    }
    std::vector<std::shared_ptr<ZQInlineMarker>> cut;
    cut.reserve(markers.size());
    bool changed = false;
    for (const auto& marker : markers) {
        const Range body = marker->bodyRange();
        if (!isEmphasisStyle(*marker) || body.length <= 0) {
            cut.push_back(marker);
            continue;
        }
        qsizetype from = body.location;
        for (auto at = std::upper_bound(borders.begin(), borders.end(), body.location);
             at != borders.end() && *at < body.end(); ++at) {
            const Range inside = holding[std::size_t(at - borders.begin())];
            if (inside.location != plat::NotFound
                && (inside.location > body.location || inside.end() < body.end()))
                continue;
            auto piece = std::static_pointer_cast<ZQInlineMarker>(marker->copy());
            piece->setBodyRange(Range(from, *at - from));
            cut.push_back(piece);
            from = *at;
            changed = true;
        }
        marker->setBodyRange(Range(from, body.end() - from));
        cut.push_back(marker);
    }
    if (!changed)
        return false;
    std::stable_sort(cut.begin(), cut.end(), startThenLonger);
    markers = std::move(cut);
    return true;
}

// Each marker's opening and closing border by position, those of one
// position in the markers' order (each marker's opening before its closing).
// An escape is written whole at its opening and has no closing border: a
// position a run of escapes would only pass through is not visited.
// A paragraph of many markers (a run of escapes, of links) has them counted
// at each position and put in place in one pass, with no unsorted list
// before the sorted one; a few are sorted in place.
std::vector<ZQInlineBorderPlace> bordersByPosition(const std::vector<std::shared_ptr<ZQInlineMarker>>& markers)
{
    const auto byPosition = [](const ZQInlineBorderPlace& a, const ZQInlineBorderPlace& b) { return a.pos1 < b.pos1; };
    constexpr std::size_t fewBorders = 32;
    std::vector<ZQInlineBorderPlace> borders;
    if (markers.size() <= fewBorders / 2) {
        borders.reserve(2 * markers.size());
        for (std::size_t k = 0; k < markers.size(); ++k) {
            const Range body = markers[k]->bodyRange();
            borders.push_back({body.location, body.end(), qint64(k), true});
            if (markers[k]->nodeType() != ZQNodeType::BackslashEscape)
                borders.push_back({body.end(), body.location, qint64(k), false});
        }
        std::stable_sort(borders.begin(), borders.end(), byPosition);
        return borders;
    }
    // Each marker of a longer paragraph is read once, into a place of its
    // own: the passes that count and fill walk these, not the markers (a
    // page-long paragraph's markers are far from the caches by then).
    struct Place {
        qsizetype start;
        qsizetype end;
        bool closes; // an escape has no closing border
    };
    std::vector<Place> places;
    places.reserve(markers.size());
    std::size_t count = markers.size();
    qsizetype lowest = 0;
    qsizetype highest = 0;
    for (const auto& marker : markers) {
        const Range body = marker->bodyRange();
        const bool closes = marker->nodeType() != ZQNodeType::BackslashEscape;
        places.push_back({body.location, body.end(), closes});
        lowest = std::min({lowest, body.location, body.end()});
        highest = std::max({highest, body.location, body.end()});
        count += closes ? 1 : 0;
    }
    const auto open = [](const Place& place, std::size_t k) {
        return ZQInlineBorderPlace{place.start, place.end, qint64(k), true};
    };
    const auto close = [](const Place& place, std::size_t k) {
        return ZQInlineBorderPlace{place.end, place.start, qint64(k), false};
    };
    borders.reserve(count);
    if (count <= fewBorders || lowest < 0 || std::size_t(highest) > count * 64) {
        for (std::size_t k = 0; k < places.size(); ++k) {
            borders.push_back(open(places[k], k));
            if (places[k].closes)
                borders.push_back(close(places[k], k));
        }
        std::stable_sort(borders.begin(), borders.end(), byPosition);
        return borders;
    }
    std::vector<std::uint32_t> next(std::size_t(highest) + 2, 0);
    for (const Place& place : places) {
        ++next[std::size_t(place.start) + 1];
        if (place.closes)
            ++next[std::size_t(place.end) + 1];
    }
    for (std::size_t k = 1; k < next.size(); ++k)
        next[k] += next[k - 1];
    borders.resize(count);
    for (std::size_t k = 0; k < places.size(); ++k) {
        const ZQInlineBorderPlace opening = open(places[k], k);
        borders[next[std::size_t(opening.pos1)]++] = opening;
        if (!places[k].closes)
            continue;
        const ZQInlineBorderPlace closing = close(places[k], k);
        borders[next[std::size_t(closing.pos1)]++] = closing;
    }
    return borders;
}

// Escapes side by side become one: a run of literal punctuation (a line of
// "*") is written in one replacement, not as a marker, two borders and an
// insertion per character. Where another marker's border stands between
// two of them its markup goes there, and they stay apart; so do escapes of
// anything but ASCII punctuation, which their writer leaves as they are.
// The escapes kept stay in their order.
void joinAdjacentEscapes(std::vector<std::shared_ptr<ZQInlineMarker>>& escapes,
                         const std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const QString& text)
{
    if (escapes.size() < 2)
        return;
    const auto punctuation = [&text](Range body) {
        if (body.length <= 0 || body.location < 0 || body.end() > text.size())
            return false;
        for (qsizetype k = body.location; k < body.end(); ++k) {
            if (!ZQShared::isAsciiPunctuation(text.at(k)))
                return false;
        }
        return true;
    };
    std::vector<std::size_t> byStart(escapes.size());
    std::iota(byStart.begin(), byStart.end(), std::size_t(0));
    const auto earlier = [&](std::size_t a, std::size_t b) {
        return escapes[a]->bodyRange().location < escapes[b]->bodyRange().location;
    };
    if (!std::is_sorted(byStart.begin(), byStart.end(), earlier))
        std::stable_sort(byStart.begin(), byStart.end(), earlier);
    std::vector<qsizetype> borders;
    borders.reserve(2 * markers.size());
    for (const auto& marker : markers) {
        borders.push_back(marker->bodyRange().location);
        borders.push_back(marker->bodyRange().end());
    }
    sortPositions(borders);
    // Whether a border of another marker stands strictly between from and to.
    const auto parted = [&](qsizetype from, qsizetype to) {
        const auto next = std::upper_bound(borders.begin(), borders.end(), from);
        return next != borders.end() && *next < to;
    };
    bool joined = false;
    std::size_t into = byStart.front();
    bool intoFits = punctuation(escapes[into]->bodyRange());
    for (std::size_t k = 1; k < byStart.size(); ++k) {
        const std::size_t next = byStart[k];
        const Range body = escapes[into]->bodyRange();
        const Range nextBody = escapes[next]->bodyRange();
        const bool nextFits = punctuation(nextBody);
        if (intoFits && nextFits && nextBody.location == body.end() && !parted(body.location, nextBody.end())) {
            escapes[into]->setBodyRange(Range(body.location, nextBody.end() - body.location));
            escapes[next].reset();
            joined = true;
            continue;
        }
        into = next;
        intoFits = nextFits;
    }
    if (joined)
        std::erase_if(escapes, [](const auto& escape) { return !escape; });
}

// Each image a run of one image's dictionary holds, as visit(range): the
// same image side by side (a page's "![a](b)![a](b)", a picture pasted
// twice) makes a single run of its tags or of its attachment characters,
// each of them an image of its own.
template <typename Visit>
void forEachImageIn(const QString& text, Range run, const Visit& visit)
{
    static const QString tag = QStringLiteral("{IMG}");
    const QStringView shown = QStringView(text).mid(run.location, run.length);
    qsizetype unit = run.length;
    if (std::all_of(shown.begin(), shown.end(), [](QChar c) { return c == plat::ObjectReplacementCharacter; })) {
        unit = 1;
    } else if (shown.size() % tag.size() == 0) {
        bool tags = true;
        for (qsizetype k = 0; tags && k < shown.size(); k += tag.size())
            tags = shown.mid(k, tag.size()) == tag;
        unit = tags ? tag.size() : run.length;
    }
    for (qsizetype k = 0; k < std::max<qsizetype>(run.length, 1); k += std::max<qsizetype>(unit, 1))
        visit(Range(run.location + k, std::min(unit, run.length - k)));
}

// Whether text brackets from "at" on read as a link of no text ("[](",
// "[][" or "[]" before a label the page defines): a link written short right
// before them would take their "[]" as its label.
bool opensLinkOfNoText(const QString& text, qsizetype at, const ZQLinkRefMap* definitions)
{
    if (at + 2 >= text.size() || text.at(at) != u'[' || text.at(at + 1) != u']')
        return false;
    const QChar next = text.at(at + 2);
    return next == u'(' || next == u'[' || definedLabelFollows(text, at + 2, definitions);
}

// The brackets a tag's names hold free (not escaped): a "]" that no "[" of
// theirs opened, a "[" that no "]" of theirs closes.
struct FreeBrackets {
    bool closing = false;
    bool opening = false;
};

FreeBrackets freeBrackets(QStringView names)
{
    FreeBrackets brackets;
    qsizetype depth = 0;
    for (qsizetype k = 0; k < names.size(); ++k) {
        if (names.at(k) == u'\\')
            ++k;
        else if (names.at(k) == u'[')
            ++depth;
        else if (names.at(k) == u']' && depth == 0)
            brackets.closing = true;
        else if (names.at(k) == u']')
            --depth;
    }
    brackets.opening = depth > 0;
    return brackets;
}

// The first "[" the text shows as itself (outside the text of links, not
// escaped), or -1.
template <typename Plain, typename Escaped>
qsizetype firstTextBracket(const std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const QString& text,
                           Plain&& plain, Escaped&& escaped)
{
    qsizetype k = text.indexOf(u'[');
    if (k < 0)
        return -1;
    LinkBodies links(markers);
    for (; k >= 0; k = text.indexOf(u'[', k + 1)) {
        if (!links.cover(k) && !escaped(k) && plain(k))
            return k;
    }
    return -1;
}

// Once one "[" the text shows as itself is escaped, every such "[" outside
// the text of links is. The escapes were worked out with the other brackets
// written as they stand, pairing as the page's reading paired them; read
// back with that one kept escaped, the others may pair otherwise (a "]("
// further on now closing one), and the next writing would escape others in
// turn. With none left free, no text bracket opens anything, and the next
// writing finds each one kept. A link's text is written between its own
// brackets, which keep the pairs inside from those outside; escaping its
// "[" would leave the "]" paired with it to close the text early.
// So it is once a "]" is escaped whose "[" would be left to pair with a
// later "]" (closed is set).
template <typename Plain>
void escapeEveryBracketOnceOneIs(std::vector<std::shared_ptr<ZQInlineMarker>>& escapes,
                                 const std::vector<std::shared_ptr<ZQInlineMarker>>& markers, const QString& text,
                                 Plain&& plain, bool closed)
{
    const qsizetype n = text.size();
    std::vector<qsizetype> escaped;
    for (const auto& escape : escapes) {
        const Range body = escape->bodyRange();
        for (qsizetype k = std::max<qsizetype>(body.location, 0); k < std::min(body.end(), n); ++k) {
            if (text.at(k) == u'[')
                escaped.push_back(k);
        }
    }
    if (escaped.empty() && !closed)
        return;
    sortPositions(escaped);
    LinkBodies links(markers);
    for (qsizetype k = text.indexOf(u'['); k >= 0; k = text.indexOf(u'[', k + 1)) {
        if (!links.cover(k) && !std::binary_search(escaped.begin(), escaped.end(), k) && plain(k))
            escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(k, 1)));
    }
}

} // namespace

QString ZQRichParser::parseParagraph(const plat::AttributedString& paragraph, ZQRenderContext& context)
{
    return parseParagraph(ZQRichSlice(paragraph), context);
}

// Checked before anything is made of the paragraph: a page of short
// paragraphs (headings, list items) of plain words is mostly this case, and
// would make an empty list of markers, of escapes and of borders for each.
bool ZQRichParser::writtenAsItStands(const ZQRichSlice& rich, ZQMarkupType markupType) const
{
    QStringView text = rich.string();
    // A heading's text takes its underline after it; a heading's lines open
    // and underline nothing, so the underline is not escaped. (Quorvel Markup
    // reads a line of "-" as a run of its delimiter: the full path decides.)
    const bool underlined = text.endsWith(u"===\n") || text.endsWith(u"---\n");
    if (underlined) {
        if (markupType == ZQMarkupType::QuorvelMarkup || text.size() == 4)
            return false;
        text.chop(4);
        if (!text.endsWith(u'\n'))
            return false;
    }
    if (!isWordsAlone(text))
        return false;
    // Small enough for the test to travel without an allocation of its own.
    struct Walk {
        const ZQRichParser* parser;
        bool askHeading;
    } walk{this, underlined};
    return !rich.anyRunHolds([walk = &walk](const plat::Attributes& attributes) {
        if (std::exchange(walk->askHeading, false) && attributes.value(ZQAttr::FilterHeading).isNull())
            return true;
        const StyleRecord* record = walk->parser->knownStyles(attributes);
        return record ? record->count > 0 : makesMarker(attributes);
    });
}

QString ZQRichParser::parseParagraph(const ZQRichSlice& rich, ZQRenderContext& context, bool* asItStands)
{
    m_delimiterSearchCredit = std::min(m_delimiterSearchCredit + 16 * rich.length(), MostDelimiterSearchCredit);
    const bool plain = writtenAsItStands(rich, context.runningMarkupType());
    if (asItStands)
        *asItStands = plain;
    // (A slice's text over the page's characters is copied: the markup may
    // outlive the page.)
    if (plain)
        return ZQStringSlice::canShare(rich.string()) ? rich.string() : QString(rich.string().constData(), rich.length());
    // An image that writes nothing leaves no trace: what stood around it is
    // written as neighbours, as the next reading sees them.
    std::vector<Range> silent;
    // The storages of the images written, in the text's order: their writer
    // takes them from their markers rather than looking each up again.
    std::vector<std::pair<QString, ZQAttachedStoragePtr>> shownImages;
    if (rich.mayHold(ZQAttr::MacroImage))
        rich.enumerateAttribute(ZQAttr::MacroImage, Range(0, rich.length()), 0,
                            [&](const plat::Value& value, Range run, bool*) {
                                const auto style = value.toObject<ZQImageStyle>();
                                auto storage =
                                    style ? context.getAttachedStorage(style->uuid(), ZQAttr::MacroImage) : nullptr;
                                const auto image = storage ? storage->attachedObject() : nullptr;
                                if (image && ZQImageFilter::writesNothing(*image))
                                    silent.push_back(run);
                                else if (storage)
                                    shownImages.emplace_back(style->uuid(), std::move(storage));
                            });
    std::optional<plat::MutableAttributedString> cut;
    std::optional<ZQRichSlice> cutSlice;
    if (!silent.empty())
        cutSlice.emplace(cut.emplace(withoutRanges(rich, silent)));
    const ZQRichSlice& shown = cutSlice ? *cutSlice : rich;
    const std::optional<plat::MutableAttributedString> trimmed = withoutContinuationBlanks(shown);
    std::optional<ZQRichSlice> trimmedSlice;
    if (trimmed)
        trimmedSlice.emplace(*trimmed);
    const ZQRichSlice& untouched = trimmedSlice ? *trimmedSlice : shown;
    const auto readMarkers = [&](const ZQRichSlice& text) {
        return fixAttributeRanges(parseRichAttributeInParagraph(text, context), text.string(),
                                  context.runningMarkupType());
    };
    Markers markers = readMarkers(untouched);
    // Letters written as character references beside style runs.
    std::optional<plat::MutableAttributedString> referencedText;
    std::optional<ZQRichSlice> referencedSlice;
    if (context.runningMarkupType() != ZQMarkupType::QuorvelMarkup) {
        // The remedies start again from the paragraph as read: they take
        // copies of the reading, which cost less than reading it again. Only
        // a few markers holding an emphasis or strong span can fail the first
        // choice: other paragraphs keep nothing.
        std::optional<WrittenMarkers> reading;
        if (fewMarkersToMend(markers)
            && std::any_of(markers.begin(), markers.end(), [](const auto& marker) { return isEmphasisStyle(*marker); }))
            reading.emplace(keepWritten(markers));
        const auto readMarkersAgain = [&](const ZQRichSlice& text) {
            if (&text != &untouched || !reading)
                return readMarkers(text);
            return cloneWritten(*reading);
        };
        // Whether the markup chosen reads back.
        const auto chooseStyleMarkup = [&](Markers& chosen, const ZQRichSlice& text) {
            cutStylesAroundStuckBorders(chosen, text);
            if (chooseEmphasisDelimiters(chosen, text, m_delimiterSearchCredit))
                return true;
            // Where the remedies below fail too, every choice for the spans
            // as they were read.
            const auto searchAll = [&] {
                Markers read = readMarkersAgain(text);
                cutStylesAroundStuckBorders(read, text);
                if (!searchEmphasisDelimiters(read, text.string(), m_delimiterSearchCredit))
                    return false;
                chosen = std::move(read);
                return true;
            };
            // Made again, as the cuts and choices changed them. Where the
            // references do not settle it, the spans cut at their inner
            // borders may.
            Markers referenced = readMarkersAgain(text);
            if (referencesBesideStyles(referenced, text)) {
                cutStylesAroundStuckBorders(referenced, text);
                if (chooseEmphasisDelimiters(referenced, text, m_delimiterSearchCredit)) {
                    chosen = std::move(referenced);
                    return true;
                }
            }
            Markers pieces = readMarkersAgain(text);
            if (!cutStylesAtInnerBorders(pieces))
                return searchAll();
            cutStylesAroundStuckBorders(pieces, text);
            if (!chooseEmphasisDelimiters(pieces, text, m_delimiterSearchCredit))
                return searchAll();
            chosen = std::move(pieces);
            return true;
        };
        const auto referenceCount = [](const Markers& list) {
            return std::count_if(list.begin(), list.end(),
                                 [](const auto& marker) { return marker->nodeType() == ZQNodeType::Entity; });
        };
        // As read, the markers hold a reference only where the text holds
        // one (most pages hold none, and their markers are not walked).
        auto readReferences = untouched.mayHold(ZQAttr::Entity) ? referenceCount(markers) : 0;
        bool readsBack = chooseStyleMarkup(markers, untouched);
        // Runs in a tag's names may pair with those around the tag whatever
        // the spans take: escaped, they stay the names' text. The choice
        // starts again from the spans as read, not as the failed one cut
        // them: the next reading, which sees the escaped names, starts there too.
        bool namesEscaped = false;
        if (!readsBack && tagNamesHoldRuns(markers, untouched.string())) {
            const WrittenMarkers chosen = keepWritten(markers);
            Markers escaped = withTagNameRunsEscaped(readMarkersAgain(untouched), untouched.string());
            readsBack = chooseStyleMarkup(escaped, untouched);
            namesEscaped = readsBack;
            if (readsBack)
                markers = std::move(escaped);
            else
                restoreWritten(markers, chosen);
        }
        // A paragraph of many markers keeps its first choice unmended (the
        // remedies would cost too much there), but that choice is checked.
        if (readsBack && !fewMarkersToMend(markers)
            && std::any_of(markers.begin(), markers.end(), [](const auto& marker) { return isEmphasisStyle(*marker); })) {
            std::vector<std::pair<qsizetype, qsizetype>> closingOpenings;
            readsBack = readsBackAsWritten(markers, untouched.string(), closingOpenings);
        }
        // No delimiters found express the spans (runs of literal "*" beside
        // tags and escapes can defeat every choice): written anyway, they
        // would read back otherwise, and change again on the next writing.
        // The spans' text is written plain, from the paragraph as read (the
        // remedies tried leave references and cuts), which reads back as it
        // stands. Code spans, strike-through spans and tags that only their
        // markup kept apart touch now and join, as elsewhere.
        // A strike-through's "~~" that stood beside a span's run may now
        // stand between a letter and punctuation, where it opens or closes
        // nothing: where they would not read back, strike-throughs are
        // written plain as well.
        if (!readsBack) {
            markers = readMarkersAgain(untouched);
            std::erase_if(markers, [](const auto& marker) { return isEmphasisStyle(*marker); });
            partTouchingCode(markers, context.runningMarkupType());
            joinTouchingStrikes(markers);
            joinTouchingTags(markers);
            std::vector<std::pair<qsizetype, qsizetype>> closingOpenings;
            if (std::any_of(markers.begin(), markers.end(),
                            [](const auto& marker) { return marker->nodeType() == ZQNodeType::StrikeThrough; })
                && !readsBackAsWritten(markers, untouched.string(), closingOpenings, nullptr, false, true)) {
                std::erase_if(markers,
                              [](const auto& marker) { return marker->nodeType() == ZQNodeType::StrikeThrough; });
                partTouchingCode(markers, context.runningMarkupType());
                joinTouchingTags(markers);
            }
        }
        // A letter written as a reference reads back as one, and the next
        // writing chooses the runs with the reference in place, maybe
        // otherwise: the choice is made again as that writing makes it, so
        // that the page settles in one pass. A choice that would not read
        // back leaves the one made before.
        constexpr int rounds = 3;
        for (int round = 0; round < rounds && readsBack && referenceCount(markers) > readReferences; ++round) {
            const ZQRichSlice& chosenFrom = referencedSlice ? *referencedSlice : untouched;
            std::vector<std::shared_ptr<ZQInlineMarker>> added;
            for (const auto& marker : markers) {
                if (marker->nodeType() == ZQNodeType::Entity
                    && chosenFrom.attributeAtIndex(ZQAttr::Entity, marker->bodyRange().location).isNull())
                    added.push_back(marker);
            }
            if (!referencedText) {
                referencedText.emplace();
                untouched.appendTo(*referencedText, Range(0, untouched.length()));
            }
            for (const auto& reference : added)
                referencedText->addAttribute(ZQAttr::Entity, plat::Value(reference->entityString()),
                                             reference->bodyRange());
            referencedSlice.emplace(*referencedText);
            // (The names' runs escaped as before: the next reading sees them so.)
            Markers again = namesEscaped ? withTagNameRunsEscaped(readMarkers(*referencedSlice), referencedSlice->string())
                                         : readMarkers(*referencedSlice);
            readReferences = referenceCount(again);
            if (chooseStyleMarkup(again, *referencedSlice))
                markers = std::move(again);
            else
                break;
        }
        // A strike-through is written "~~": a run of "~" in the names of a
        // tag beside it may pair with its run and break the tag. Where it
        // would, the names' "~" runs are escaped, which keeps them the
        // names' text.
        const QString& text = untouched.string();
        const auto strikeThrough = [](const auto& marker) { return marker->nodeType() == ZQNodeType::StrikeThrough; };
        if (text.contains(QLatin1String("~~")) && std::any_of(markers.begin(), markers.end(), strikeThrough)) {
            bool namesHoldTildes = false;
            forEachTagNameRun(
                markers, text,
                [&](const ZQInlineMarker&, Range run) { namesHoldTildes |= text.at(run.location) == u'~'; }, false,
                true);
            std::vector<std::pair<qsizetype, qsizetype>> closingOpenings;
            if (namesHoldTildes && !readsBackAsWritten(markers, text, closingOpenings, nullptr, false, true))
                markers = withTagNameRunsEscaped(markers, text, true);
        }
    } else if (tagNamesHoldRuns(markers, untouched.string(), true)
               && std::any_of(markers.begin(), markers.end(),
                              [](const auto& marker) { return quorvelStyleDelimiter(marker->nodeType()) != 0; })) {
        // Quorvel Markup writes each style with its one character and a
        // tag's names as they stand (no escape is read there): a style's
        // character in the names may pair with a style's run and break the
        // tag. Where it would, the text of the styles over such names is
        // written plain, and failing that, the text of every style: plain
        // text reads back.
        const QString& text = untouched.string();
        std::vector<std::pair<qsizetype, qsizetype>> closingOpenings;
        if (!readsBackAsWritten(markers, text, closingOpenings, nullptr, true)) {
            std::vector<qsizetype> gone;
            std::erase_if(markers, [&, overNames = namesHoldingOwnRun(markers, text)](const auto& marker) {
                if (!overNames(*marker))
                    return false;
                gone.push_back(marker->bodyRange().location);
                gone.push_back(marker->bodyRange().end());
                return true;
            });
            sortPositions(gone);
            joinTouchingQuorvelStyles(markers, gone);
            joinTouchingTags(markers);
            closingOpenings.clear();
            if (!readsBackAsWritten(markers, text, closingOpenings, nullptr, true)) {
                std::erase_if(markers,
                              [](const auto& marker) { return quorvelStyleDelimiter(marker->nodeType()) != 0; });
                joinTouchingTags(markers);
            }
        }
    }
    const ZQRichSlice& paragraph = referencedSlice ? *referencedSlice : untouched;
    // Footnote references take their storages in the text's order (their
    // borders are written from the end). The same walk notes the kinds of
    // marker the paragraph holds, asked below without another walk (the
    // references written beside word-bound runs are of none asked).
    quint64 types = 0;
    for (const auto& marker : markers) {
        types |= typeBit(marker->nodeType());
        if (marker->nodeType() == ZQNodeType::FootnoteReference)
            marker->setAttachedStorage(context.footnoteStorage(marker->attachedUuid()));
    }
    const bool quorvel = context.runningMarkupType() == ZQMarkupType::QuorvelMarkup;
    if (types
        & (typeBit(ZQNodeType::TagMacro)
           | (quorvel ? typeBit(ZQNodeType::Underline) | typeBit(ZQNodeType::StrikeThrough) : 0)))
        referencesBesideWordBoundRuns(markers, paragraph, quorvel);
    if (quorvel && (types & (typeBit(ZQNodeType::Strong) | typeBit(ZQNodeType::Emphasis))))
        referencesBesideStuckQuorvelRuns(markers, paragraph);
    // Images are written whole, in the text's order: each marker meets its
    // storage in turn (one whose identifier differs is looked up as before).
    std::size_t nextImage = 0;
    for (const auto& marker : markers) {
        if (nextImage == shownImages.size())
            break;
        if (marker->nodeType() == ZQNodeType::Image && marker->attachedUuid() == shownImages[nextImage].first)
            marker->setAttachedStorage(std::move(shownImages[nextImage++].second));
    }
    Markers escapes =
        literalDelimiterEscapes(paragraph, markers, context.runningMarkupType(), context.linkRefMap().get(), context);
    joinAdjacentEscapes(escapes, markers, paragraph.string());
    markers.insert(markers.end(), std::make_move_iterator(escapes.begin()), std::make_move_iterator(escapes.end()));
    // Escapes last: of the markers opening at one position they are written
    // first, while their characters are still where the rich text had them.
    std::stable_partition(markers.begin(), markers.end(),
                          [](const auto& marker) { return marker->nodeType() != ZQNodeType::BackslashEscape; });

    // While a link's end is written, the text before its start is still the
    // paragraph's own: borders go from the end, and each writer writes at
    // its position or in its span's body. A link before the text's first
    // "](" has no destination of the text to keep apart from.
    // A paragraph without links looks for none.
    if (types & typeBit(ZQNodeType::Link)) {
        markLinksAfterOpenDestinations(markers, paragraph.string());
        markReferencesWithMarkupInText(markers, quorvel);
    }

    // The borders by position, those of one position in the markers' order:
    // one sorted list rather than a list per position. Each is a value (where
    // it stands, its marker's index); the writers are shown one border object,
    // moved from point to point, that borrows each marker in turn.
    std::vector<ZQInlineBorderPlace> borders = bordersByPosition(markers);
    const auto markerOf = [&markers](const ZQInlineBorderPlace& border) -> const ZQInlineMarker& {
        return *markers[std::size_t(border.keyIndex)];
    };


    // Borders are written from the paragraph's end towards its start, and the
    // writers of one position touch the text before it, the character after it
    // and the bodies of the constructs written whole that open there. What lies
    // further on is final: it is set aside, so that each insertion moves only
    // the text it can still change and not the rest of the paragraph. The
    // pieces set aside gather back to front in one buffer.
    // A copy of its own: the paragraph's text may be read where it stands in
    // the page. Made once with room for the markers, not grown insert by insert.
    QString result;
    result.reserve(paragraph.length() + paragraph.length() / 2 + 16);
    result.append(paragraph.string());
    std::vector<QChar> finished; // the written end, reversed
    qsizetype nextLinkOpens = -1; // where the nearest link written so far opens
    ZQInlineMarkerBorder current;
    for (auto end = borders.end(); end != borders.begin();) {
        const qsizetype position = std::prev(end)->pos1;
        auto begin = std::prev(end);
        while (begin != borders.begin() && std::prev(begin)->pos1 == position)
            --begin;
        const auto atPosition = std::span(begin, end);
        end = begin;
        const auto before = [](const ZQInlineBorderPlace& a, const ZQInlineBorderPlace& b) { return a.compare(b) < 0; };
        // A position holds a few borders, mostly in order already: moved into
        // place one by one, without the buffer a sort would take.
        if (atPosition.size() > 16) {
            std::stable_sort(atPosition.begin(), atPosition.end(), before);
        } else {
            for (auto moving = atPosition.begin() + 1; moving < atPosition.end(); ++moving) {
                auto to = moving;
                while (to != atPosition.begin() && before(*moving, *std::prev(to)))
                    --to;
                if (to != moving)
                    std::rotate(to, moving, std::next(moving));
            }
        }
        qsizetype reach = position + 1;
        bool linkEnds = false;
        bool linkOpens = false;
        for (const ZQInlineBorderPlace& border : atPosition) {
            const ZQInlineMarker& marker = markerOf(border);
            if (border.openTag && !isCuttable(marker.nodeType()))
                reach += marker.bodyRange().length;
            const bool link = marker.nodeType() == ZQNodeType::Link;
            linkEnds = linkEnds || (link && !border.openTag);
            linkOpens = linkOpens || (link && border.openTag);
        }
        // A link written short before another after blanks and line ends
        // sees the other's "[", which would read as its label, as written;
        // so does one before text brackets that read as a link of no text
        // ("[](x)", "[][bar]", "[] [bar]" of a defined label), whose "[]"
        // the reading would take as its label as well.
        if (linkEnds) {
            const plat::CharacterSet& blank = plat::CharacterSet::whitespaceAndNewline();
            const QString& text = paragraph.string();
            const qsizetype limit = nextLinkOpens > position ? nextLinkOpens : text.size();
            qsizetype after = position;
            while (after < limit && blank.contains(text.at(after)))
                ++after;
            if (after == nextLinkOpens || opensLinkOfNoText(text, after, context.linkRefMap().get())) {
                qsizetype at = position;
                for (;; ++at) {
                    if (at == result.size()) {
                        if (finished.empty())
                            break;
                        result.append(finished.back());
                        finished.pop_back();
                    }
                    if (!blank.contains(result.at(at)))
                        break;
                }
                reach = std::max(reach, at + 1);
            }
        }
        if (linkOpens)
            nextLinkOpens = position;
        if (reach < result.size()) {
            finished.insert(finished.end(), result.crbegin(), result.crbegin() + (result.size() - reach));
            ZQStringAppend::truncate(result, reach);
        }
        for (const ZQInlineBorderPlace& border : atPosition) {
            const auto& marker = markers[std::size_t(border.keyIndex)];
            current.setPlace(border);
            current.lendMarker(marker);
            auto write = [&](ZQRichToMarkdownWriter& writer) {
                return writer.renderRichToMarkdown(result, current, context);
            };
            for (ZQRichToMarkdownWriter* writer : writersOf(marker->nodeType())) {
                if (ZQFilterDispatch::guardedCall(*writer, write, "renderRichToMarkdown"))
                    break;
            }
        }
    }
    std::reverse(finished.begin(), finished.end());
    result.append(finished.data(), qsizetype(finished.size()));
    // The text is kept on its node until the page is written: the room it
    // did not take goes back to the heap.
    result.squeeze();
    return result;
}

// A character the rich text shows as itself must read back as itself: a run
// of a delimiter character that the inline parser would open or close a span
// with (the flanking rules of its delimiter runs, a marker written beside it
// counting as punctuation), any plain backtick, a backslash before
// punctuation, the first character of a further line that would read as a
// heading underline and the marker of a block that a line's text would open
// are written escaped. Text that is not plain (isPlainText) is left alone.
ZQRichParser::Markers ZQRichParser::literalDelimiterEscapes(const ZQRichSlice& paragraph,
                                                            const Markers& markers, ZQMarkupType markupType,
                                                            const ZQLinkRefMap* definitions,
                                                            const ZQRenderContext& context)
{
    const QString& text = paragraph.string();
    const qsizetype n = text.size();
    const bool quorvel = markupType == ZQMarkupType::QuorvelMarkup;
    // What is known of each position, one byte for all of it: the characters
    // the style markers written there begin or end with (the low five bits,
    // markerBit's), whether a marker begins or ends there, whether the
    // character is plain text, and whether it is escaped already.
    constexpr quint8 MarkerCharacters = 31;
    constexpr quint8 Border = 32;
    constexpr quint8 Plain = 64;
    constexpr quint8 Escaped = 128;
    std::vector<quint8>& flags = m_escapeFlags;
    flags.assign(std::size_t(n) + 1, 0);
    const auto border = [&](qsizetype at) { return (flags[std::size_t(at)] & Border) != 0; };
    // A plain run of one of the marker characters beside a border joins that
    // marker's run.
    const auto markerBit = [](QChar c) -> quint8 {
        switch (c.unicode()) {
        case u'*':
            return 1;
        case u'_':
            return 2;
        case u'~':
            return 4;
        case u'-':
            return 8;
        case u'+':
            return 16;
        default:
            return 0;
        }
    };
    // The kinds of marker the paragraph holds are noted in the same walk: the
    // searches below that look for one kind (links, tags, code spans) skip a
    // paragraph without any, rather than walking its markers again.
    quint64 types = 0;
    for (const auto& marker : markers) {
        types |= typeBit(marker->nodeType());
        const Range body = marker->bodyRange();
        if (body.location >= 0 && body.end() <= n) {
            const quint8 bits = Border | markerBit(styleMarkerCharacter(*marker, quorvel));
            flags[std::size_t(body.location)] |= bits;
            flags[std::size_t(body.end())] |= bits;
        }
    }
    const auto markersOf = [&](std::initializer_list<quint64> kinds) { return markersOfKinds(markers, types, kinds); };
    const auto joinsMarker = [&](qsizetype at, QChar c) { return (flags[std::size_t(at)] & markerBit(c)) != 0; };
    // Which characters are plain: the first few questions look up their run
    // (most paragraphs ask none or a handful, a long one may ask about one
    // stray marker); past those, every character is marked in one pass.
    constexpr int lookedUpQuestions = 32;
    int questions = 0;
    bool plainMarked = false;
    const auto plain = [&](qsizetype i) {
        if (!plainMarked) {
            if (++questions <= lookedUpQuestions)
                return i < n && isPlainText(paragraph, i);
            markPlainCharacters(paragraph, flags, Plain);
            plainMarked = true;
        }
        return (flags[std::size_t(i)] & Plain) != 0;
    };
    const auto escapedAlready = [&](qsizetype i) { return (flags[std::size_t(i)] & Escaped) != 0; };
    const auto delimiter = [&](QChar c) {
        return c == u'*' || c == u'_' || c == u'~' || c == u'`' || c == u'+' || (quorvel && c == u'-');
    };
    const plat::CharacterSet& blank = plat::CharacterSet::whitespaceAndNewline();

    // One walk over the text finds what the searches below ask about: where
    // the first character that may need an escape stands, where the further
    // lines begin (a CR LF pair is one break), and the marks of an underline.
    enum Class : quint8 { Other, Asked, LineBreak, Equals };
    static constexpr auto classes = [] {
        std::array<Class, 128> table{};
        for (const char c : {'&', '\\', '*', '_', '~', '`', '+', '-', '<'})
            table[std::size_t(c)] = Asked;
        table[std::size_t('\n')] = LineBreak;
        table[std::size_t('\r')] = LineBreak;
        table[std::size_t('=')] = Equals;
        return table;
    }();
    std::vector<qsizetype>& lineStarts = m_lineStarts;
    lineStarts.clear();
    if (n > 0)
        lineStarts.push_back(0);
    qsizetype firstBreak = n;
    qsizetype firstAsked = n;
    qsizetype lastBacktick = -1;
    bool dash = false;
    bool equals = false;
    const char16_t* chars = QStringView(text).utf16();
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t c = chars[k];
        if (c >= classes.size())
            continue;
        switch (classes[c]) {
        case Other:
            break;
        case Asked:
            firstAsked = std::min(firstAsked, k);
            dash = dash || c == u'-';
            if (c == u'`')
                lastBacktick = k;
            break;
        case LineBreak:
            firstBreak = std::min(firstBreak, k);
            if (!(c == u'\r' && k + 1 < n && chars[k + 1] == u'\n') && k + 1 < n)
                lineStarts.push_back(k + 1);
            break;
        case Equals:
            equals = true;
            break;
        }
    }

    Markers escapes;
    // A further line of the paragraph made of "=" or "-" alone would underline
    // the lines above it into a heading; Quorvel Markup underlines nothing, but
    // a line of "-" can still be a divider there.
    static const auto underline = plat::Regex::create(QStringLiteral("(?<=\\n|\\r) {0,3}(-+|=+)[ \\t]*$"),
                                                      plat::RegexAnchorsMatchLines);
    static const auto dashes = plat::Regex::create(QStringLiteral("(?<=\\n|\\r) {0,3}(-+)[ \\t]*$"),
                                                   plat::RegexAnchorsMatchLines);
    // (A heading's own underline is written after its text on purpose. Blanks
    // before the text, a form feed say, may stand outside the heading's run.)
    // Asked only where a line could underline or open a block.
    std::optional<bool> headingRead;
    const auto heading = [&] {
        if (!headingRead) {
            qsizetype firstShown = 0;
            while (firstShown < n && blank.contains(text.at(firstShown)))
                ++firstShown;
            // A first line of blanks alone (a code span of them) is the heading's text.
            if (firstBreak > 0 && firstShown > firstBreak)
                firstShown = 0;
            headingRead = firstShown < n && !paragraph.attributeAtIndex(ZQAttr::FilterHeading, firstShown).isNull();
        }
        return *headingRead;
    };
    // Without a further line holding one of the marks no line can underline:
    // most paragraphs skip the search.
    const bool mayUnderline = firstBreak < n && (dash || (!quorvel && equals));
    for (const auto& match : !mayUnderline || heading()
             ? std::vector<plat::TextCheckingResult>()
             : (quorvel ? dashes : underline)->matches(text, plat::wholeRange(text))) {
        const qsizetype first = match.rangeAtIndex(1).location;
        if (plain(first))
            escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(first, 1)));
    }
    for (const auto& escape : escapes)
        flags[std::size_t(escape->bodyRange().location)] |= Escaped;
    // A line whose text would open a block where it is written gets that
    // block's marker escaped, unless markup is written before its text. The
    // lines are found from their breaks (a CR LF pair is one).
    const auto shownAsItself = [&](qsizetype k) { return (flags[std::size_t(k)] & Border) == 0 && plain(k); };
    for (const qsizetype i : lineStarts) {
        if (escapedAlready(i))
            continue;
        const Range opening = blockOpening(text, i, quorvel, shownAsItself);
        // Blanks at the line's start let the underline search above find
        // the same marker: a second escape would write a backslash.
        if (opening.isNotFound() || escapedAlready(opening.location))
            continue;
        // A heading's lines open nothing.
        if (heading())
            break;
        escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, opening));
        for (qsizetype k = opening.location; k < opening.end(); ++k)
            flags[std::size_t(k)] |= Escaped;
    }
    // The tail written after a link's or image's text ("](" and its
    // destination, or its label) may hold the ">" that closes an autolink a
    // plain "<" before it begins: a "<" whose autolink would run unbroken to
    // such a tail is escaped. Where links begin and end is gathered when
    // first asked.
    std::vector<qsizetype> linkStarts;
    std::vector<qsizetype> linkEnds;
    bool linksRead = false;
    const auto readLinks = [&] {
        if (linksRead)
            return;
        for (const auto& marker : markers) {
            if (marker->nodeType() == ZQNodeType::Link || marker->nodeType() == ZQNodeType::Image) {
                linkStarts.push_back(marker->bodyRange().location);
                linkEnds.push_back(marker->bodyRange().end());
            }
        }
        std::sort(linkStarts.begin(), linkStarts.end());
        std::sort(linkEnds.begin(), linkEnds.end());
        linksRead = true;
    };
    // The first link's or image's start or end after at; past the text when none is.
    const auto firstAfter = [&](const std::vector<qsizetype>& places, qsizetype at) {
        readLinks();
        const auto after = std::upper_bound(places.begin(), places.end(), at);
        return after == places.end() ? n + 1 : *after;
    };
    const auto linkEndAfter = [&](qsizetype at) { return firstAfter(linkEnds, at); };
    const auto autolinkReachesLinkTail = [&](qsizetype at) {
        const qsizetype reach = autolinkReach(text, at);
        return reach >= 0 && linkEndAfter(at) <= reach;
    };
    // So may an open tag's: one a plain "<" begins, read well up to where a
    // link's or image's markup begins (or ends, the "<" in its text) and
    // inside an attribute's value there, takes that markup into the value
    // and may close at a ">" of its tail or after it ("<a f=" before a link
    // to "\>", or as a link's text with a ">" after the link). That "<" is
    // escaped. The tag is read as far as tagOrAutolinkEndAt reads one.
    const auto openTagReachesLink = [&](qsizetype at) {
        const qsizetype markup = std::min(firstAfter(linkStarts, at), linkEndAfter(at));
        if (markup > n || markup - at > 1024)
            return false;
        const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
        const auto next = [&](char16_t c, qsizetype from) {
            const qsizetype found = QStringView(u + from, markup - from).indexOf(QChar(c));
            return found < 0 ? found : from + found;
        };
        bool inValue = false;
        ZQTagMatch::openTagEnd(u, at + 1, markup, next, &inValue);
        return inValue;
    };
    // A declaration, processing instruction, comment or CDATA section runs
    // to its closer over any text, line ends included: one a plain "<" opens
    // and the text leaves unclosed up to a link's or image's end would be
    // closed by a ">" of the tail written there (a destination in angle
    // brackets, say), and the link would be lost inside it. That "<" is
    // escaped. Where each closer next stands is kept: the "<" are asked
    // about in the text's order, so each closer's search goes forward once.
    std::array<qsizetype, 4> closerFound{-1, -1, -1, -1};
    const auto htmlReachesLinkTail = [&](qsizetype at) {
        static const QLatin1StringView closers[] = {QLatin1StringView(">"), QLatin1StringView("-->"),
                                                    QLatin1StringView("?>"), QLatin1StringView("]]>")};
        const QStringView rest = QStringView(text).mid(at + 1);
        std::size_t kind;
        if (rest.startsWith(u'?'))
            kind = 2;
        else if (rest.startsWith(QLatin1StringView("!--")))
            kind = 1;
        else if (rest.startsWith(QLatin1StringView("![CDATA[")))
            kind = 3;
        else if (rest.size() >= 2 && rest.at(0) == u'!' && ZQTagMatch::isAsciiLetter(rest.at(1).unicode()))
            kind = 0;
        else
            return false;
        qsizetype& closer = closerFound[kind];
        if (closer != n && closer <= at) {
            const qsizetype found = text.indexOf(closers[kind], at + 1);
            closer = found < 0 ? n : found;
        }
        return linkEndAfter(at) <= closer;
    };
    // Whether a "]" was escaped below: the "[" it closed would take a later
    // "]", so no text "[" is left free.
    bool bracketClosed = false;
    CloserMemo closers;
    // Whether markers other than styles' stand in a stretch, asked from rising positions.
    std::optional<MarkerBodies> apart;
    const auto writtenApart = [&](qsizetype from, qsizetype to) {
        if (!apart)
            apart.emplace(markers, [](quint64 type) { return !isCuttable(type); });
        return apart->touch(from, to);
    };
    // What the writing adds among the text's characters, gathered when first
    // asked: the borders of code spans (written in backticks), the places
    // where style markers' runs or references are written (the characters
    // of a letter written as a reference), and those references by start.
    struct WrittenMarks {
        std::vector<qsizetype> codeEdges;
        std::vector<qsizetype> places; // code spans' borders among them
        std::vector<const ZQInlineMarker*> references;
    };
    std::optional<WrittenMarks> marks;
    const auto writtenMarks = [&]() -> const WrittenMarks& {
        if (!marks) {
            marks.emplace();
            for (const auto& marker : markers) {
                const Range body = marker->bodyRange();
                if (body.location < 0 || body.end() > n || body.length == 0)
                    continue;
                const quint64 type = marker->nodeType();
                if (type == ZQNodeType::Entity) {
                    marks->references.push_back(marker.get());
                    marks->places.push_back(body.location);
                } else if (type == ZQNodeType::CodeSpan || styleMarkerCharacter(*marker, quorvel) != QChar()) {
                    marks->places.push_back(body.location);
                    marks->places.push_back(body.end());
                    if (type == ZQNodeType::CodeSpan) {
                        marks->codeEdges.push_back(body.location);
                        marks->codeEdges.push_back(body.end());
                    }
                }
            }
            std::sort(marks->codeEdges.begin(), marks->codeEdges.end());
            std::sort(marks->places.begin(), marks->places.end());
            std::sort(marks->references.begin(), marks->references.end(),
                      [](const ZQInlineMarker* a, const ZQInlineMarker* b) {
                          return a->bodyRange().location < b->bodyRange().location;
                      });
        }
        return *marks;
    };
    // The text from at to end as written: each code span's border as a
    // backtick (any backtick breaks a tag's name or unquoted value, so one
    // stands for the fence) and, with the styles, the characters of the
    // style markers' runs at their borders and letters as their references.
    const auto writtenStretch = [&](qsizetype at, qsizetype end, bool withStyles) {
        const WrittenMarks& written = writtenMarks();
        QString stretch;
        auto code = std::lower_bound(written.codeEdges.begin(), written.codeEdges.end(), at);
        auto place = std::lower_bound(written.places.begin(), written.places.end(), at);
        auto reference = std::lower_bound(written.references.begin(), written.references.end(), at,
                                          [](const ZQInlineMarker* marker, qsizetype k) {
                                              return marker->bodyRange().location < k;
                                          });
        for (qsizetype k = at; k < end; ++k) {
            if (withStyles && place != written.places.end() && *place == k) {
                const quint8 bits = flags[std::size_t(k)];
                for (const char16_t c : {u'*', u'_', u'~', u'-', u'+'}) {
                    if (bits & markerBit(c))
                        stretch += QChar(c);
                }
                while (place != written.places.end() && *place == k)
                    ++place;
            }
            for (; code != written.codeEdges.end() && *code == k; ++code)
                stretch += u'`';
            if (withStyles && reference != written.references.end() && (*reference)->bodyRange().location == k) {
                stretch += (*reference)->entityString();
                k = (*reference)->bodyRange().end() - 1;
                ++reference;
                continue;
            }
            stretch += text.at(k);
        }
        return stretch;
    };
    // A code span inside what the text reads as a tag is written in its
    // backticks, which break a tag's name or unquoted value: the tag is read
    // as written then.
    const auto tagAsWritten = [&](qsizetype at, qsizetype end) {
        const std::vector<qsizetype>& edges = writtenMarks().codeEdges;
        const auto border = std::upper_bound(edges.begin(), edges.end(), at);
        if (border == edges.end() || *border >= end)
            return true;
        CloserMemo memo;
        return tagOrAutolinkEndAt(writtenStretch(at, end, false), 0, memo) >= 0;
    };
    // A "<" the text leaves no tag or autolink may begin one once the marks
    // written beside its characters stand among them: a style's run ("<a
    // _->" where an emphasis opens, "_" starting an attribute's name), a
    // letter written as a character reference (an autolink's "&#1;" where a
    // control character stopped it), a code span's backticks. Only a "<"
    // with such a place before the next ">" is asked, and the stretch is
    // written from the "<" to that ">" (further where a quote may hold it).
    // What a paragraph may write so is bounded: past that, such a "<" is
    // escaped unasked, which reads back as the text all the same. (The bound
    // is the paragraph's whatever its length: a pass that reads the escapes
    // back asks no more than the one that wrote them.)
    std::optional<std::vector<qsizetype>::const_iterator> nextPlace;
    qsizetype nextAngle = -2;
    qsizetype nextOpening = -2;
    qsizetype nextQuote = -2;
    qsizetype writingCredit = 64 * 1024;
    const auto readsAsTagOnceWritten = [&](qsizetype at) {
        if (at + 1 >= n || (!beginsTag(chars[at + 1]) && !border(at + 1)))
            return false;
        const std::vector<qsizetype>& places = writtenMarks().places;
        if (!nextPlace)
            nextPlace = places.cbegin();
        if (nextAngle != -1 && nextAngle < at)
            nextAngle = text.indexOf(u'>', at);
        if (nextAngle < 0 || nextAngle - at > 1024)
            return false;
        // Another "<" before that ">" stands in a tag only inside a quoted
        // value: with no quote before it, this "<" begins none.
        if (nextOpening != -1 && nextOpening <= at)
            nextOpening = text.indexOf(u'<', at + 1);
        if (nextQuote != -1 && nextQuote <= at) {
            nextQuote = at + 1;
            while (nextQuote < n && chars[nextQuote] != u'"' && chars[nextQuote] != u'\'')
                ++nextQuote;
            if (nextQuote == n)
                nextQuote = -1;
        }
        const bool quoted = nextQuote >= 0 && nextQuote < nextAngle;
        if (nextOpening >= 0 && nextOpening < nextAngle && !(quoted && nextQuote < nextOpening))
            return false;
        while (*nextPlace != places.cend() && **nextPlace <= at)
            ++*nextPlace;
        if (*nextPlace == places.cend() || **nextPlace > nextAngle)
            return false;
        // A quoted value, a processing instruction's or a comment's text may
        // hold a ">": the tag is read further then.
        const bool further = quoted || chars[at + 1] == u'?' || chars[at + 1] == u'!';
        const qsizetype end = further ? std::min(n, at + 1024) : nextAngle + 1;
        if (writingCredit < end - at)
            return true;
        writingCredit -= end - at;
        CloserMemo memo;
        return tagOrAutolinkEndAt(writtenStretch(at, end, true), 0, memo) >= 0;
    };
    for (qsizetype i = firstAsked; i < n;) {
        const QChar c = text.at(i);
        if (c.unicode() >= classes.size() || classes[c.unicode()] != Asked) {
            ++i;
            continue;
        }
        if (c == u'&') {
            // A link's text keeps none of its entities: an "&" that would
            // begin one again is escaped.
            if (plain(i) && readsAsEntity(text, i))
                escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(i, 1)));
            ++i;
            continue;
        }
        if (c == u'<') {
            // After "(" it may open a destination: escaped, it would begin a
            // bare one (the destinations' own escapes are chosen below). A
            // tag there written as it stands (no marker written apart inside
            // it) is text the page read: after a plain character other than
            // "]" (or none) the "(" opens no destination; after a text "]"
            // (the brackets made no link) that "]" is escaped too.
            const qsizetype tagEnd = tagOrAutolinkEndAt(text, i, closers);
            const bool tag = tagEnd >= 0 && tagAsWritten(i, tagEnd);
            const bool tagOnceWritten = tagEnd < 0 && plain(i) && !escapedAlready(i) && readsAsTagOnceWritten(i);
            if ((tag || tagOnceWritten || autolinkReachesLinkTail(i) || htmlReachesLinkTail(i) || openTagReachesLink(i))
                && plain(i) && !escapedAlready(i)) {
                const qsizetype before = startOfBlanksBefore(text, i);
                const qsizetype bracket = before - 2;
                if (before == 0 || text.at(before - 1) != u'(') {
                    escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(i, 1)));
                } else if ((tag || tagOnceWritten) && !writtenApart(i, tag ? tagEnd : nextAngle + 1)) {
                    if (bracket < 0 || (text.at(bracket) != u']' && plain(bracket))) {
                        escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(i, 1)));
                    } else if (text.at(bracket) == u']' && plain(bracket) && !escapedAlready(bracket)) {
                        escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(bracket, 1)));
                        escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(i, 1)));
                        bracketClosed = true;
                    }
                }
            }
            ++i;
            continue;
        }
        if (c == u'\\') {
            if (plain(i) && (border(i + 1) || (i + 1 < n && ZQShared::isAsciiPunctuation(text.at(i + 1)))))
                escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(i, 1)));
            ++i;
            continue;
        }
        if (!delimiter(c) || !plain(i) || escapedAlready(i)) {
            ++i;
            continue;
        }
        // The run, cut where a marker begins or ends.
        qsizetype end = i + 1;
        while (end < n && text.at(end) == c && !border(end) && plain(end))
            ++end;
        bool escaped = c == u'`' || joinsMarker(i, c) || joinsMarker(end, c);
        if (!escaped && !(c == u'~' && !quorvel && end - i == 1)) {
            const bool hasBefore = i > 0;
            const bool hasAfter = end < n;
            const QChar before = hasBefore ? text.at(i - 1) : QChar();
            const QChar after = hasAfter ? text.at(end) : QChar();
            // A marker written beside the run is punctuation there.
            const bool beforeBorder = border(i);
            const bool afterBorder = border(end);
            escaped = ZQInlinePatterns::delimiterRunType(
                          c, {hasBefore, hasBefore && !beforeBorder && blank.contains(before),
                              hasBefore && (beforeBorder || ZQShared::isAsciiPunctuation(before))},
                          {hasAfter, hasAfter && !afterBorder && blank.contains(after),
                           hasAfter && (afterBorder || ZQShared::isAsciiPunctuation(after))})
                != 0;
        }
        if (escaped)
            escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(i, end - i)));
        i = end;
    }
    // A link's text holds brackets only in pairs that open nothing: a lone
    // bracket would end the text early or begin it later, an empty pair or
    // one followed by "(" or "[" would be read as a link of its own. A tag's
    // names are written as they stand (an escape would join its name): their
    // brackets pair with the text's on reading all the same, and only the
    // text's are escaped.
    std::vector<Range> tagNames;
    for (const auto& marker : markersOf({ZQNodeType::TagMacro})) {
        if (marker->nodeType() == ZQNodeType::TagMacro && marker->bodyRange().end() <= n)
            tagNames.push_back(marker->bodyRange());
    }
    // Tags do not nest: by their starts they stand in the order of their
    // ends, each found by a search (an empty one first of its place).
    std::sort(tagNames.begin(), tagNames.end(), [](Range a, Range b) {
        return a.location < b.location || (a.location == b.location && a.length < b.length);
    });
    // "[^" reads as a footnote's label, never as a link's text: a "^" written
    // right after a link's "[" is escaped. A marker opening there inside the
    // brackets (the shorter, or of one length the later one) stands between
    // them, and a tag's names opening there are written as they stand. The
    // markers are looked at once, for all such links together.
    struct CaretLink {
        Range body;
        std::size_t index; // in markers
        bool escaped = true;
    };
    std::vector<CaretLink> caretLinks;
    // A "!" of the text right before a link's "[" would make it an image:
    // the page read a marker between them (emphasis the rich text merged
    // into one span) unless a style's marker is still written there, one
    // closing or one opening outside the link. Else the "!" is escaped.
    const auto styleMarker = [](const ZQInlineMarker& marker) {
        return isCuttable(marker.nodeType()) && marker.nodeType() != ZQNodeType::CodeSpan;
    };
    std::vector<bool> styleEnds;
    const auto styleWrittenBefore = [&](std::size_t link, qsizetype at) {
        if (styleEnds.empty()) {
            styleEnds.assign(std::size_t(n) + 1, false);
            for (const auto& marker : markers) {
                const Range body = marker->bodyRange();
                if (styleMarker(*marker) && body.location >= 0 && body.end() <= n)
                    styleEnds[std::size_t(body.end())] = true;
            }
        }
        if (styleEnds[std::size_t(at)])
            return true;
        for (std::size_t k = link; k-- > 0 && markers[k]->bodyRange().location == at;) {
            if (styleMarker(*markers[k]))
                return true;
        }
        return false;
    };
    // So does a link of no text that the rich text keeps as raw HTML
    // ("[](<f>)"), unless a style's marker stands between.
    for (qsizetype bang = text.indexOf(QLatin1StringView("![")); bang >= 0;
         bang = text.indexOf(QLatin1StringView("!["), bang + 1)) {
        if (plain(bang) && !escapedAlready(bang) && (flags[std::size_t(bang) + 1] & MarkerCharacters) == 0
            && !paragraph.attributeAtIndex(ZQAttr::HtmlTag, bang + 1).isNull()
            && opensLinkOfNoText(text, bang + 1, definitions))
            escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(bang, 1)));
    }
    for (const auto& marker : markersOf({ZQNodeType::Link})) {
        if (marker->nodeType() != ZQNodeType::Link)
            continue;
        const Range body = marker->bodyRange();
        const qsizetype bang = body.location - 1;
        if (bang >= 0 && bang < n && text.at(bang) == u'!' && plain(bang) && !escapedAlready(bang)
            && !styleWrittenBefore(std::size_t(&marker - markers.data()), body.location))
            escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(bang, 1)));
        if (body.location < n && text.at(body.location) == u'^' && plain(body.location)
            && !escapedAlready(body.location))
            caretLinks.push_back({body, std::size_t(&marker - markers.data())});
        std::vector<qsizetype> open;
        // The tag whose names hold position k, or nullptr.
        const auto tagAt = [&](qsizetype k) -> const Range* {
            const auto after = std::upper_bound(tagNames.cbegin(), tagNames.cend(), k,
                                                [](qsizetype at, const Range& names) { return at < names.location; });
            if (after == tagNames.cbegin())
                return nullptr;
            const Range& names = *std::prev(after);
            return k < names.end() ? &names : nullptr;
        };
        const auto escape = [&](qsizetype k) {
            if (!tagAt(k))
                escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(k, 1)));
        };
        // The code spans of the names of the tag asked last: a bracket in
        // one pairs with none. A tag's names are read apart from the text
        // around them, so their backtick runs pair among themselves.
        const Range* codeOf = nullptr;
        std::vector<Range> namesCode;
        const auto inNamesCode = [&](const Range* tag, qsizetype k) {
            if (tag != codeOf) {
                codeOf = tag;
                namesCode = codeSpansIn(text, *tag);
            }
            return insideAny(namesCode, k);
        };
        for (qsizetype k = body.location; k < body.end() && k < n; ++k) {
            if (text.at(k) != u'[' && text.at(k) != u']')
                continue;
            const Range* tag = tagNames.empty() ? nullptr : tagAt(k);
            if (tag ? (k > tag->location && text.at(k - 1) == u'\\') || inNamesCode(tag, k) : !plain(k))
                continue;
            if (text.at(k) == u'[') {
                open.push_back(k);
                continue;
            }
            // A "]" in a tag's names pairs on reading with the "[" open
            // before it, escaped or not (an escaped one would leave it the
            // link's own "[", ending the link there): both stay as written.
            if (tag && !open.empty()) {
                open.pop_back();
                continue;
            }
            // A tag's marker parts a bracket in its names from one beside it.
            const bool empty = !open.empty() && open.back() == k - 1 && (tagNames.empty() || tagAt(k - 1) == tag);
            const bool opens = empty || (k + 1 < body.end() && (text.at(k + 1) == u'(' || text.at(k + 1) == u'['));
            if (!open.empty() && !opens) {
                open.pop_back();
                continue;
            }
            if (!open.empty()) {
                // A tag's "[" stays as written: with the "]" alone escaped,
                // it would pair with a later one, the link's own maybe. The
                // "(" after the pair is escaped instead, the text's own.
                const bool tagOpens = !tagNames.empty() && tagAt(open.back());
                escape(open.back());
                open.pop_back();
                if (tagOpens) {
                    if (k + 1 < body.end() && text.at(k + 1) == u'(' && plain(k + 1) && !escapedAlready(k + 1))
                        escape(k + 1);
                    continue;
                }
            }
            escape(k);
        }
        for (const qsizetype k : open)
            escape(k);
    }
    if (!caretLinks.empty()) {
        std::sort(caretLinks.begin(), caretLinks.end(),
                  [](const CaretLink& a, const CaretLink& b) { return a.body.location < b.body.location; });
        const auto before = [](const CaretLink& link, qsizetype at) { return link.body.location < at; };
        for (std::size_t k = 0; k < markers.size(); ++k) {
            const Range inner = markers[k]->bodyRange();
            const bool tag = markers[k]->nodeType() == ZQNodeType::TagMacro;
            for (auto link = std::lower_bound(caretLinks.begin(), caretLinks.end(), inner.location, before);
                 link != caretLinks.end() && link->body.location == inner.location; ++link) {
                if (tag || inner.length < link->body.length || (inner.length == link->body.length && k > link->index))
                    link->escaped = false;
            }
        }
        for (const CaretLink& link : caretLinks) {
            if (link.escaped)
                escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(link.body.location, 1)));
        }
    }
    // Inside the text of an image left open ("![" whose "]" comes after, or
    // never) the page keeps links and images as text, links of no text as
    // well: one the rich text holds there shows that the page read no "!["
    // (emphasis the rich text merged stood between "!" and "["). Written as
    // it stands, the "!" would make one: it is escaped.
    if (const qsizetype firstBang = quorvel ? -1 : text.indexOf(u"!["); firstBang >= 0) {
        std::vector<qsizetype> linkOpens;
        for (const auto& marker : markers) {
            if ((marker->nodeType() == ZQNodeType::Link || marker->nodeType() == ZQNodeType::Image)
                && marker->bodyRange().location > firstBang)
                linkOpens.push_back(marker->bodyRange().location);
        }
        std::sort(linkOpens.begin(), linkOpens.end());
        // (A link of no text is "[]" and more: without one or a link there
        // is nothing to look for.)
        const bool none = linkOpens.empty() && text.indexOf(u"[]", firstBang) < 0;
        auto nextLink = linkOpens.begin();
        LinkBodies links(markers);
        // A link kept as text there read its tail: the brackets in it pair
        // with none. The ")" of the "(" at a position whose tail reads as a
        // destination (one too long for a destination is taken as one), else
        // -1; parentheses pair in one walk.
        constexpr qsizetype longestTail = 2048;
        std::vector<qsizetype> parenCloses;
        const auto readTailClose = [&](qsizetype at) {
            if (parenCloses.empty()) {
                parenCloses.assign(std::size_t(n), -1);
                std::vector<qsizetype> stack;
                for (qsizetype k = firstBang; k < n; ++k) {
                    if (text.at(k) == u'(' && plain(k)) {
                        stack.push_back(k);
                    } else if (text.at(k) == u')' && plain(k) && !stack.empty()) {
                        parenCloses[std::size_t(stack.back())] = k;
                        stack.pop_back();
                    }
                }
            }
            const qsizetype close = parenCloses[std::size_t(at)];
            if (close < 0 || close - at > longestTail)
                return close;
            // A tail of blanks alone is a link's empty destination.
            const QStringView tail = QStringView(text).mid(at + 1, close - at - 1);
            return std::all_of(tail.begin(), tail.end(), [](QChar c) { return c.isSpace(); })
                        || ZQParagraphParser::readLinkAndTitle(tail, true)
                ? close
                : -1;
        };
        // A reference kept as text there: the "]" that ends the label
        // after the text's "]" at close, or close itself for a label of the
        // text alone, when the page defines that label; else -1. A text
        // holding brackets is no label (nor looked up: nested brackets would
        // make every pair's text a lookup of its own).
        const auto referenceEnd = [&](qsizetype opener, qsizetype close, bool bracketsInside) -> qsizetype {
            if (!definitions || definitions->isEmpty())
                return -1;
            const auto defined = [&](qsizetype from, qsizetype to) {
                return to - from <= 999 && labelDefined(text.mid(from, to - from), *definitions);
            };
            const auto textDefined = [&] { return !bracketsInside && defined(opener + 1, close); };
            if (close + 1 >= n || text.at(close + 1) != u'[' || !plain(close + 1))
                return textDefined() ? close : -1;
            if (close + 2 < n && text.at(close + 2) == u']')
                return textDefined() ? close + 2 : -1;
            return definedLabelEnd(text, close + 1, definitions);
        };
        std::vector<qsizetype> open;
        // The "[" below this many of the open ones are inactive, as once a
        // link is read every "[" before it is (a link holds no link): their
        // "]" is text and reads no tail. An image's "![" stays active.
        std::size_t active = 0;
        const auto isImageOpen = [&](qsizetype at) { return text.at(at - 1) == u'!' && plain(at - 1); };
        const auto escapeBangs = [&] {
            for (const qsizetype at : open) {
                if (isImageOpen(at) && !escapedAlready(at - 1))
                    escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(at - 1, 1)));
            }
            open.clear();
        };
        // The last bracket met: a "]" whose opener it is holds none.
        qsizetype lastBracket = -1;
        for (qsizetype k = none ? n : firstBang + 1; k < n; ++k) {
            if (nextLink != linkOpens.end() && *nextLink <= k) {
                escapeBangs();
                while (nextLink != linkOpens.end() && *nextLink <= k)
                    ++nextLink;
            }
            const QChar c = text.at(k);
            if ((c != u'[' && c != u']') || links.cover(k))
                continue;
            if (!plain(k)) {
                // A link of no text the rich text keeps as raw HTML.
                if (c == u'[' && !open.empty() && opensLinkOfNoText(text, k, nullptr)
                    && !paragraph.attributeAtIndex(ZQAttr::HtmlTag, k).isNull())
                    escapeBangs();
                continue;
            }
            const qsizetype bracketBefore = std::exchange(lastBracket, k);
            if (c == u'[') {
                open.push_back(k);
            } else if (!open.empty()) {
                const qsizetype opener = open.back();
                open.pop_back();
                const bool inactive = open.size() < active && !isImageOpen(opener);
                active = std::min(active, open.size());
                if (inactive || open.empty())
                    continue;
                // A tail that reads no destination leaves the brackets a
                // label of their own.
                qsizetype close = -1;
                if (k + 1 < n && text.at(k + 1) == u'(' && plain(k + 1))
                    close = readTailClose(k + 1);
                if (close < 0)
                    close = referenceEnd(opener, k, bracketBefore != opener);
                if (close >= 0) {
                    k = close;
                    if (!isImageOpen(opener))
                        active = open.size();
                }
            }
        }
    }
    const auto isStyle = [](const auto& marker) {
        const quint64 type = marker->nodeType();
        return type == ZQNodeType::Strong || type == ZQNodeType::Emphasis || type == ZQNodeType::StrikeThrough
            || type == ZQNodeType::Underline;
    };
    // How many characters before each position a style covers, counted
    // once a pair of brackets asks.
    std::vector<qsizetype> styledBefore;
    const auto styled = [&](qsizetype from, qsizetype to) {
        if (styledBefore.empty()) {
            std::vector<int> starts(std::size_t(n) + 1, 0);
            for (const auto& marker : markers) {
                const Range body = marker->bodyRange();
                if (isStyle(marker) && body.location >= 0 && body.end() <= n) {
                    ++starts[std::size_t(body.location)];
                    --starts[std::size_t(body.end())];
                }
            }
            styledBefore.assign(std::size_t(n) + 1, 0);
            int depth = 0;
            for (qsizetype k = 0; k < n; ++k) {
                depth += starts[std::size_t(k)];
                styledBefore[std::size_t(k) + 1] = styledBefore[std::size_t(k)] + (depth > 0 ? 1 : 0);
            }
        }
        return styledBefore[std::size_t(to)] > styledBefore[std::size_t(from)];
    };
    // Brackets of the text outside links whose "]" a destination follows
    // would read as a link: the page's reading found none there (emphasis
    // markers in the tail, say, that the rich text keeps as one span and
    // the writing leaves out). The "[" is escaped. Brackets and parentheses
    // are paired in one pass; a tail too long for a destination is left.
    const qsizetype firstTail = firstBracketParen(text);
    if (firstTail >= 0 && text.lastIndexOf(u')') > firstTail) {
        constexpr qsizetype longestTail = 2048;
        LinkBodies links(markers);
        // Brackets around a link make none of their own.
        std::vector<qsizetype> linkStarts;
        std::vector<qsizetype> imageStarts;
        for (const auto& marker : markers) {
            if (marker->nodeType() == ZQNodeType::Link)
                linkStarts.push_back(marker->bodyRange().location);
            else if (marker->nodeType() == ZQNodeType::Image)
                imageStarts.push_back(marker->bodyRange().location);
        }
        std::sort(linkStarts.begin(), linkStarts.end());
        std::sort(imageStarts.begin(), imageStarts.end());
        std::vector<qsizetype> keptLinkStarts;
        struct Pair {
            qsizetype open;  // "["
            qsizetype close; // "]", a "(" after it
            qsizetype tailEnd = -1; // that "("'s ")"
            bool nested = false; // another "[" open below it
            bool holdsTail = false; // another "](" between them: it makes no link
        };
        std::vector<Pair> pairs;
        std::vector<qsizetype> openBrackets;
        std::vector<bool> holdsTail; // of openBrackets: a "](" between it and the last character
        std::vector<std::pair<qsizetype, qsizetype>> openParentheses; // position, pair whose tail it opens or -1
        const char16_t* chars = QStringView(text).utf16();
        const auto image = [&](qsizetype open) { return open > 0 && chars[open - 1] == u'!'; };
        // The "(" of the innermost tail still open (of brackets that may make
        // a link), and the last blank: a bracket after that "(" with no blank
        // between stands in what reads as a bare destination, and is no
        // bracket there.
        std::vector<qsizetype> openTails;
        qsizetype lastBlank = -1;
        // Where markers begin or end (a style's, or another's), and the
        // characters of the escapes the rich text kept or the writing adds
        // (those found so far: a backslash written in a tail changes how it
        // reads) and of code spans, found once asked.
        constexpr quint8 StyleCut = 1;
        constexpr quint8 OtherCut = 2;
        constexpr quint8 KeptEscape = 4;
        constexpr quint8 InCode = 8;
        // A character reference's borders and characters, noted apart: it
        // is written as its reference, whose text a tail's reading can tell.
        // (Asked as cutAt, its borders are another marker's.)
        constexpr quint8 ReferenceCut = 16;
        constexpr quint8 InReference = 32;
        std::vector<quint8> cuts;
        std::vector<const ZQInlineMarker*> references; // by start
        const auto ownCutAt = [&](qsizetype at) {
            if (cuts.empty()) {
                cuts.assign(std::size_t(n) + 1, 0);
                for (const auto& marker : markers) {
                    const Range body = marker->bodyRange();
                    if (body.location < 0 || body.end() > n)
                        continue;
                    if (marker->nodeType() == ZQNodeType::BackslashEscape) {
                        for (qsizetype k = body.location; k < body.end(); ++k)
                            cuts[std::size_t(k)] |= KeptEscape;
                        continue;
                    }
                    if (marker->nodeType() == ZQNodeType::CodeSpan) {
                        for (qsizetype k = body.location; k < body.end(); ++k)
                            cuts[std::size_t(k)] |= InCode;
                    }
                    if (marker->nodeType() == ZQNodeType::Entity && body.length > 0) {
                        for (qsizetype k = body.location; k < body.end(); ++k)
                            cuts[std::size_t(k)] |= InReference;
                        references.push_back(marker.get());
                    }
                    const quint8 cut = isStyle(marker)                        ? StyleCut
                        : marker->nodeType() == ZQNodeType::Entity && body.length > 0 ? ReferenceCut
                                                                                      : OtherCut;
                    cuts[std::size_t(body.location)] |= cut;
                    cuts[std::size_t(body.end())] |= cut;
                }
                for (const auto& escape : escapes) {
                    const Range body = escape->bodyRange();
                    for (qsizetype k = body.location; k < body.end() && k < n; ++k)
                        cuts[std::size_t(k)] |= KeptEscape;
                }
                std::sort(references.begin(), references.end(), [](const ZQInlineMarker* a, const ZQInlineMarker* b) {
                    return a->bodyRange().location < b->bodyRange().location;
                });
            }
            return cuts[std::size_t(at)];
        };
        const auto cutAt = [&](qsizetype at) {
            const quint8 cut = ownCutAt(at);
            return quint8((cut & ReferenceCut) ? cut | OtherCut : cut);
        };
        // A parenthesis written escaped is no parenthesis of a tail: it
        // neither opens nor closes one. Asked only where an escape is.
        const bool escapesKept = !escapes.empty() || std::any_of(markers.begin(), markers.end(), [](const auto& marker) {
            return marker->nodeType() == ZQNodeType::BackslashEscape;
        });
        const auto parenthesis = [&](qsizetype k, char16_t c) {
            return chars[k] == c && !(escapesKept && (cutAt(k) & KeptEscape));
        };
        // Whether a tail whose only markers are code spans (kept escapes and
        // styles' markers among them) reads as a destination and title once
        // written, its code spans in their backticks as the writer spells
        // them; empty where other markers cut it, which are written in ways
        // of their own. The page read no link over a code span only where the
        // written tail reads as none: escaping its brackets regardless would
        // make a bracket the escaped pair held free to be escaped on the next pass.
        // Raw HTML, written as it stands, is read with the text when asked.
        const auto rawHtml = [&](qsizetype k) { return !paragraph.attributeAtIndex(ZQAttr::HtmlTag, k).isNull(); };
        const auto codeTailReads = [&](qsizetype from, qsizetype to,
                                       bool withRawHtml = false) -> std::optional<bool> {
            const auto code = [&](qsizetype k) { return k >= from && k < to && (cutAt(k) & InCode); };
            const auto appendRun = [](QString& written, qsizetype length) {
                for (qsizetype r = 0; r < length; ++r)
                    written += u'`';
            };
            QString written;
            ZQBaseFilter::CodeSpanFence fence;
            for (qsizetype k = from; k <= to; ++k) {
                const quint8 cut = cutAt(k);
                if ((cut & OtherCut) && !code(k - 1) && !code(k))
                    return std::nullopt;
                if (k < to && !plain(k) && !(cut & (KeptEscape | InCode)) && !(withRawHtml && rawHtml(k)))
                    return std::nullopt;
                if (code(k - 1) && !code(k)) {
                    if (fence.blankBeforeClosing)
                        written += u' ';
                    appendRun(written, fence.length);
                }
                if (cut & StyleCut)
                    written += u'*';
                if (k == to)
                    break;
                if (code(k) && !code(k - 1)) {
                    qsizetype end = k + 1;
                    while (code(end))
                        ++end;
                    fence = ZQBaseFilter::codeSpanFence(QStringView(text).mid(k, end - k));
                    appendRun(written, fence.length);
                    if (fence.blankAfterOpening)
                        written += u' ';
                }
                if (cut & KeptEscape)
                    written += u'\\';
                written += text.at(k);
            }
            return ZQParagraphParser::readLinkAndTitle(written, true).has_value();
        };
        // Whether the innermost open tail reads as a destination at all, asked
        // once a bracket stands in it: one whose ")" never comes, or whose text
        // reads as no destination and title, holds its brackets as text ("[](]()"
        // and "[foo](a](/u)\nb)" make no link there, and their "]" closes the
        // bracket before). A tail that markers other than a style's cut is
        // taken as reading; a style's markers are read as delimiters standing
        // in it, as below, so that a link kept as text in an image left open
        // keeps its brackets as the page's reading paired them. An escape the
        // rich text kept is no cut: it stands for its character alone, like
        // one the writing adds, so a tail reads alike on every pass.
        std::vector<qsizetype> closes;
        qsizetype checkedTail = -1;
        bool checkedTailReads = true;
        // Whether a tail from from to to, whose markers keep it from being
        // read whole, reads as no destination all the same: past a bare
        // destination of text and the blanks after it, where only a title's
        // opening or the tail's ")" may stand, the written tail goes on with
        // something else (a marker's first mark is none of those).
        const auto endsBeforeTitle = [&](qsizetype from, qsizetype to) {
            qsizetype k = from;
            const auto written = [&](qsizetype at) { return !(cutAt(at) & (OtherCut | InCode)); };
            while (k < to && written(k) && blank.contains(text.at(k)))
                ++k;
            if (k == to || text.at(k) == u'<')
                return false;
            // A bare destination holds its parentheses in pairs: one left
            // open where the blanks begin makes it none.
            qsizetype depth = 0;
            while (k < to && written(k) && !blank.contains(text.at(k))) {
                depth += parenthesis(k, u'(') ? 1 : parenthesis(k, u')') ? -1 : 0;
                ++k;
            }
            if (k == to || !written(k))
                return false;
            if (depth > 0)
                return true;
            while (k < to && written(k) && blank.contains(text.at(k)))
                ++k;
            if (k == to)
                return false;
            if (cutAt(k) & (OtherCut | StyleCut | KeptEscape | InCode))
                return true;
            const QChar c = text.at(k);
            return c != u'"' && c != u'\'' && c != u'(' && c != u')';
        };
        const auto tailReads = [&](qsizetype open) {
            if (open == checkedTail)
                return checkedTailReads;
            if (closes.empty()) {
                closes.assign(std::size_t(n), -1);
                std::vector<qsizetype> stack;
                for (qsizetype k = 0; k < n; ++k) {
                    if (parenthesis(k, u'(')) {
                        stack.push_back(k);
                    } else if (parenthesis(k, u')') && !stack.empty()) {
                        closes[std::size_t(stack.back())] = k;
                        stack.pop_back();
                    }
                }
            }
            const qsizetype close = closes[std::size_t(open)];
            checkedTail = open;
            checkedTailReads = close >= 0;
            if (checkedTailReads && close - open <= longestTail) {
                quint8 cut = 0;
                for (qsizetype k = open + 1; k <= close && !(cut & OtherCut); ++k)
                    cut |= cutAt(k) & (StyleCut | OtherCut | KeptEscape);
                QStringView tail = QStringView(text).mid(open + 1, close - open - 1);
                QString withMarkers;
                // Kept escapes are read with their backslashes, as written:
                // an escaped ")" does not end the destination.
                if (cut != 0 && !(cut & OtherCut)) {
                    for (qsizetype k = open + 1; k <= close; ++k) {
                        if (cutAt(k) & StyleCut)
                            withMarkers += u'*';
                        if (k == close)
                            break;
                        if (cutAt(k) & KeptEscape)
                            withMarkers += u'\\';
                        withMarkers += text.at(k);
                    }
                    tail = withMarkers;
                }
                checkedTailReads = (cut & OtherCut)
                    ? !endsBeforeTitle(open + 1, close) && codeTailReads(open + 1, close).value_or(true)
                    : ZQParagraphParser::readLinkAndTitle(tail, true).has_value();
            }
            return checkedTailReads;
        };
        // Brackets and parentheses pair by their characters alone: the runs
        // are read only for the pairs found (most paragraphs never read
        // them). Only the parentheses from a tail's "(" on can pair with its
        // ")": those before it are not looked at.
        for (qsizetype k = 0; k < n; ++k) {
            const char16_t c = chars[k];
            if (c > u']' || (c != u'[' && c != u']' && c != u'(' && c != u')' && c > u' '))
                continue;
            if (c <= u' ') {
                // A control character is more of a bare destination.
                if (blank.contains(c))
                    lastBlank = k;
                continue;
            }
            if ((c == u'(' || c == u')') && !parenthesis(k, c))
                continue;
            if (c == u'(') {
                const bool tail = !pairs.empty() && pairs.back().close == k - 1;
                if (tail || !openParentheses.empty())
                    openParentheses.emplace_back(k, tail ? qsizetype(pairs.size()) - 1 : -1);
                if (tail && !pairs.back().holdsTail)
                    openTails.push_back(k);
                continue;
            }
            if (c == u')') {
                if (!openParentheses.empty()) {
                    if (const qsizetype pair = openParentheses.back().second; pair >= 0) {
                        pairs[std::size_t(pair)].tailEnd = k;
                        if (!pairs[std::size_t(pair)].holdsTail)
                            openTails.pop_back();
                    }
                    openParentheses.pop_back();
                }
                continue;
            }
            // A link of no text the rich text keeps as raw HTML is a link the
            // page read: brackets around it make none of their own either.
            // An image of no text is no link: brackets around it still make one.
            if (c == u'[' && !plain(k) && !image(k) && opensLinkOfNoText(text, k, definitions)
                && !paragraph.attributeAtIndex(ZQAttr::HtmlTag, k).isNull())
                keptLinkStarts.push_back(k);
            // (An escaped bracket the rich text kept, or one in a code span, is no bracket.)
            if ((c == u']' && openBrackets.empty())
                || (!openTails.empty() && openTails.back() > lastBlank && tailReads(openTails.back()))
                || links.cover(k) || (cutAt(k) & (KeptEscape | InCode)))
                continue;
            if (c == u'[') {
                openBrackets.push_back(k);
                holdsTail.push_back(false);
            } else {
                const qsizetype open = openBrackets.back();
                const bool held = holdsTail.back();
                // (A style's marker written between "]" and "(" makes no link;
                // nor does a "[^", which refers to a footnote by its label alone.)
                const bool tail = k + 1 < n && chars[k + 1] == u'(' && !(cutAt(k + 1) & StyleCut)
                    && (chars[open + 1] != u'^' || image(open));
                if (tail)
                    pairs.push_back({open, k, -1, openBrackets.size() > 1, held});
                openBrackets.pop_back();
                holdsTail.pop_back();
                // A tail that reads as no destination makes no link, and
                // leaves the bracket around it free to make one.
                if (!holdsTail.empty() && (held || (tail && tailReads(k + 1))))
                    holdsTail.back() = true;
            }
        }
        // Whether a style has one marker between the brackets of open and
        // close and the other outside, asked for rising closes: the farthest
        // end of the styles beginning between them, and the nearest start of
        // those ending there, each the first of a stack that keeps, of the
        // positions swept, those no later one outreaches.
        struct Reach {
            qsizetype at;
            qsizetype to;
        };
        std::vector<qsizetype> farthestEnd;
        std::vector<qsizetype> nearestStart;
        std::vector<Reach> endsAfter;
        std::vector<Reach> startsBefore;
        qsizetype swept = 0;
        const auto styleCrossesBrackets = [&](qsizetype open, qsizetype close) {
            if (farthestEnd.empty()) {
                farthestEnd.assign(std::size_t(n) + 1, -1);
                nearestStart.assign(std::size_t(n) + 1, n + 1);
                for (const auto& marker : markers) {
                    const Range body = marker->bodyRange();
                    if (isStyle(marker) && body.location >= 0 && body.end() <= n) {
                        qsizetype& end = farthestEnd[std::size_t(body.location)];
                        end = std::max(end, body.end());
                        qsizetype& start = nearestStart[std::size_t(body.end())];
                        start = std::min(start, body.location);
                    }
                }
            }
            for (; swept <= close; ++swept) {
                if (const qsizetype end = farthestEnd[std::size_t(swept)]; end >= 0) {
                    while (!endsAfter.empty() && endsAfter.back().to <= end)
                        endsAfter.pop_back();
                    endsAfter.push_back({swept, end});
                }
                if (const qsizetype start = nearestStart[std::size_t(swept)]; start <= n) {
                    while (!startsBefore.empty() && startsBefore.back().to >= start)
                        startsBefore.pop_back();
                    startsBefore.push_back({swept, start});
                }
            }
            const auto from = [open](const Reach& reach, qsizetype) { return reach.at <= open; };
            const auto end = std::lower_bound(endsAfter.begin(), endsAfter.end(), 0, from);
            const auto start = std::lower_bound(startsBefore.begin(), startsBefore.end(), 0, from);
            return (end != endsAfter.end() && end->to > close) || (start != startsBefore.end() && start->to <= open);
        };
        // Whether the brackets hold text, styles and code spans alone
        // (escapes kept among them), which a link's text holds as well; raw
        // HTML and images too when asked.
        std::vector<Range> imageBodies; // by start, found when first asked
        const auto onlyTextBetween = [&](qsizetype open, qsizetype close, bool withRawHtmlAndImages = false) {
            const auto code = [&](qsizetype k) { return k > open && k < close && (cutAt(k) & InCode); };
            if (withRawHtmlAndImages && !imageStarts.empty() && imageBodies.empty()) {
                for (const auto& marker : markers) {
                    if (marker->nodeType() == ZQNodeType::Image)
                        imageBodies.push_back(marker->bodyRange());
                }
                std::sort(imageBodies.begin(), imageBodies.end(),
                          [](Range a, Range b) { return a.location < b.location; });
            }
            // An image is written whole: its marks and text are no other marker's.
            auto image = std::upper_bound(imageBodies.begin(), imageBodies.end(), open,
                                          [](qsizetype at, Range body) { return at < body.location; });
            for (qsizetype k = open + 1; k <= close; ++k) {
                bool imageEnd = false;
                if (withRawHtmlAndImages && image != imageBodies.end() && image->location == k) {
                    if (image->end() > close)
                        return false;
                    k = image->end();
                    imageEnd = true;
                    while (image != imageBodies.end() && image->location < k)
                        ++image;
                }
                if (((cutAt(k) & OtherCut) && !imageEnd && !code(k - 1) && !code(k))
                    || (k < close && !plain(k) && !(cutAt(k) & (KeptEscape | InCode)) && !(withRawHtmlAndImages && rawHtml(k))))
                    return false;
            }
            return true;
        };
        if (!keptLinkStarts.empty()) {
            linkStarts.insert(linkStarts.end(), keptLinkStarts.begin(), keptLinkStarts.end());
            std::sort(linkStarts.begin(), linkStarts.end());
        }
        // A style's markers are delimiters, read below as they stand, and
        // a kept escape is its character after a backslash; other markers
        // are written in ways of their own.
        for (const Pair& pair : pairs) {
            const qsizetype j = pair.close;
            const auto link = std::upper_bound(linkStarts.begin(), linkStarts.end(), pair.open);
            if (pair.tailEnd < 0 || pair.tailEnd - j > longestTail || (link != linkStarts.end() && *link < j))
                continue;
            bool asWritten = plain(pair.open) && plain(j);
            bool styleInside = false;
            bool escapeInside = false;
            bool referenceInside = false;
            bool otherInside = false;
            bool codeInside = false;
            bool htmlInside = false;
            for (qsizetype k = j + 1; k <= pair.tailEnd && asWritten && !otherInside; ++k) {
                const quint8 cut = ownCutAt(k);
                const bool inside = k > j + 1 && k < pair.tailEnd;
                const bool escape = inside && (cut & KeptEscape);
                // A "(" or ")" written as a reference makes no tail.
                const bool reference = cut & InReference;
                if (reference && !inside) {
                    asWritten = false;
                    break;
                }
                const bool shown = plain(k) || escape || reference;
                otherInside = k > j + 1 && ((cut & OtherCut) || !shown);
                codeInside = otherInside && (cut & InCode);
                htmlInside = otherInside && !(cut & OtherCut) && k < pair.tailEnd && rawHtml(k);
                asWritten = shown || otherInside;
                styleInside = styleInside || (k > j + 1 && (cut & StyleCut));
                escapeInside = escapeInside || escape;
                referenceInside = referenceInside || reference;
            }
            QStringView tail = QStringView(text).mid(j + 2, pair.tailEnd - (j + 2));
            // The tail as written, each style's markers standing as one
            // delimiter: inside a destination or a title they are more of it.
            // A character reference stands as written: a blank so written is
            // more of a bare destination.
            QString withMarkers;
            if ((styleInside || escapeInside || referenceInside) && asWritten) {
                for (qsizetype k = j + 2; k < pair.tailEnd; ++k) {
                    if (cutAt(k) & StyleCut)
                        withMarkers += u'*';
                    if (cutAt(k) & KeptEscape)
                        withMarkers += u'\\';
                    const auto reference = (ownCutAt(k) & InReference)
                        ? std::lower_bound(references.begin(), references.end(), k,
                                           [](const ZQInlineMarker* marker, qsizetype at) {
                                               return marker->bodyRange().end() <= at;
                                           })
                        : references.end();
                    if (reference != references.end()) {
                        withMarkers += (*reference)->entityString();
                        k = (*reference)->bodyRange().end() - 1;
                        continue;
                    }
                    withMarkers += text.at(k);
                }
                if (cutAt(pair.tailEnd) & StyleCut)
                    withMarkers += u'*';
                tail = withMarkers;
            }
            // A blank tail reads as a link to nothing. Around text the rich
            // text cannot hold as a link's (a tag) that is the rich text's
            // own, which it keeps as text, written as it reads; around text
            // a link's holds the page's reading would have made it a link,
            // and found none there (markers the rich text merged stood
            // between "]" and "("); nor where a style's marker is written
            // inside the brackets.
            const bool blankTail = std::all_of(tail.begin(), tail.end(), [](QChar c) { return c.isSpace(); });
            bool styleInBrackets = false;
            for (qsizetype k = pair.open + 1; k <= j && blankTail && !styleInBrackets; ++k)
                styleInBrackets = (cutAt(k) & (StyleCut | OtherCut)) == StyleCut;
            const bool keptAsText = blankTail && !styleInBrackets && !onlyTextBetween(pair.open, j);
            if (!asWritten || keptAsText || escapedAlready(pair.open))
                continue;
            // A tail holding other markers or text written as it stands (a
            // link, raw HTML, a code span) may read as a destination once
            // written: the brackets are escaped (below) where the page read
            // no link there, as a style's markers show, one inside the
            // brackets and one outside. So did it before a code span's
            // backticks, around text alone with no other "[" open (a link the
            // rich text keeps as text holds a tag, or stands in an image
            // left open), or with one open where a style stands over them
            // (its markers, merged, parted "]" from "("): a backtick is more
            // of a destination. Around text alone (raw HTML among it), a tail
            // of raw HTML that reads as a destination as written shows it too.
            if (codeInside && codeTailReads(j + 2, pair.tailEnd) == false)
                continue;
            // An image in the tail is written anew, its own tail without the
            // blanks the page may have spelled it with: the page read no link
            // around it (rich text would hold one), but the tail written may
            // read as a destination ("[a](![b]( ))", the image "![b]()"),
            // unless what stands before the image already reads as none.
            const auto imageAfter = std::upper_bound(imageStarts.begin(), imageStarts.end(), j);
            const bool imageInTail = imageAfter != imageStarts.end() && *imageAfter < pair.tailEnd
                && !endsBeforeTitle(j + 2, pair.tailEnd);
            if (otherInside && !imageInTail
                && !(codeInside && (!pair.nested || styled(pair.open, pair.tailEnd + 1)) && j - pair.open <= longestTail
                     && onlyTextBetween(pair.open, j))
                && !(htmlInside && onlyTextBetween(pair.open, j, true) && codeTailReads(j + 2, pair.tailEnd, true) == true)
                && !styleCrossesBrackets(pair.open, j))
                continue;
            // With another "[" or an image's "![" open below, the reading
            // makes a link there all the same. Escaped, the "[" would let the
            // one below take the "]" and make a link or image around both:
            // the "]" is escaped too.
            if (!otherInside && !blankTail && !ZQParagraphParser::readLinkAndTitle(tail, true))
                continue;
            escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(pair.open, 1)));
            if (pair.nested)
                escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(j, 1)));
        }
    }
    // Brackets of styled text around a label the page defines would read as
    // a reference once written: the page's reading found none there (markers
    // inside, that the rich text keeps as one span of emphasis inside
    // emphasis and the writing leaves out). The "[" is escaped. Only the
    // innermost pairs can be a label; the text of an image left open keeps
    // its links as text, and a link's text is written apart. Unstyled, the
    // label the page did not define may read as one once the escapes are
    // written in it ("[a*b]" as "[a\*b]" under a definition of "a\*b"),
    // the escapes the rich text kept from the page's own among them (an
    // escaped "]" is no bracket there: "[a*b\]]" under "a\*b\]").
    const auto isKeptEscape = [n](const auto& marker) {
        return marker->nodeType() == ZQNodeType::BackslashEscape && marker->bodyRange().end() <= n;
    };
    if (definitions && !definitions->isEmpty() && text.contains(u']')
        && (!escapes.empty()
            || std::any_of(markers.begin(), markers.end(),
                           [&](const auto& marker) { return isStyle(marker) || isKeptEscape(marker); }))) {
        // The characters escaped so far, in order: a label's written form.
        std::vector<qsizetype> escaped;
        const auto addEscaped = [&](const auto& escape) {
            const Range body = escape->bodyRange();
            for (qsizetype k = body.location; k < body.end(); ++k)
                escaped.push_back(k);
        };
        for (const auto& escape : escapes)
            addEscaped(escape);
        for (const auto& marker : markers) {
            if (isKeptEscape(marker))
                addEscaped(marker);
        }
        std::sort(escaped.begin(), escaped.end());
        const auto firstEscapedFrom = [&](qsizetype k) { return std::lower_bound(escaped.begin(), escaped.end(), k); };
        const auto writtenLabel = [&](qsizetype from, qsizetype to) {
            QString label;
            for (auto at = firstEscapedFrom(from); at != escaped.end() && *at < to; ++at) {
                label += QStringView(text).mid(from, *at - from);
                label += u'\\';
                from = *at;
            }
            label += QStringView(text).mid(from, to - from);
            return label;
        };
        // The style markers written at each position, for a styled label as
        // it is written ("*a\n[foo*]" under a definition of "foo*"): at one
        // position the spans that end there close first, inner ones first,
        // then those that begin open, outer ones first. Gathered once a
        // styled pair asks.
        struct Mark {
            qsizetype at;
            bool opens;
            qsizetype nesting;
            QChar character;
            int count;
        };
        std::vector<Mark> marks;
        bool marksGathered = false;
        const auto labelWithMarks = [&](qsizetype from, qsizetype to) {
            if (!marksGathered) {
                for (const auto& marker : markers) {
                    const Range body = marker->bodyRange();
                    const QChar character = styleMarkerCharacter(*marker, quorvel);
                    if (!isStyle(marker) || character.isNull() || body.location < 0 || body.end() > n)
                        continue;
                    // Quorvel Markup writes each style with one character.
                    const int count = quorvel || marker->nodeType() == ZQNodeType::Emphasis ? 1 : 2;
                    marks.push_back({body.location, true, -body.end(), character, count});
                    marks.push_back({body.end(), false, -body.location, character, count});
                }
                std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
                    return std::tie(a.at, a.opens, a.nesting) < std::tie(b.at, b.opens, b.nesting);
                });
                marksGathered = true;
            }
            auto mark = std::lower_bound(marks.begin(), marks.end(), from,
                                         [](const Mark& m, qsizetype at) { return m.at < at; });
            auto escape = firstEscapedFrom(from);
            QString label;
            for (qsizetype k = from;; ++k) {
                for (; mark != marks.end() && mark->at == k; ++mark)
                    label += QString(mark->count, mark->character);
                if (k == to)
                    break;
                if (escape != escaped.end() && *escape == k) {
                    label += u'\\';
                    ++escape;
                }
                label += text.at(k);
            }
            return label;
        };
        LinkBodies links(markers);
        // A pair around a link's text holds its brackets and tail as written:
        // no label with the markers inside.
        struct Open {
            qsizetype at;
            bool image;
            bool holdsPair = false;
            bool holdsLink = false;
        };
        std::vector<Open> opens;
        std::size_t imageOpens = 0;
        for (qsizetype k = 0; k < n; ++k) {
            const QChar c = text.at(k);
            const bool inLink = links.cover(k);
            if (inLink && !opens.empty())
                opens.back().holdsLink = true;
            if ((c != u'[' && c != u']') || !plain(k) || escapedAlready(k) || inLink
                || std::binary_search(escaped.begin(), escaped.end(), k))
                continue;
            if (c == u'[') {
                const bool image = k > 0 && text.at(k - 1) == u'!';
                imageOpens += image ? 1 : 0;
                opens.push_back({k, image});
                continue;
            }
            if (opens.empty())
                continue;
            const Open open = opens.back();
            opens.pop_back();
            imageOpens -= open.image ? 1 : 0;
            if (!opens.empty())
                opens.back().holdsPair = true;
            constexpr qsizetype longestLabel = 999;
            if (open.holdsPair || imageOpens > 0 || k - open.at - 1 > longestLabel)
                continue;
            const auto defined = [&](const QString& label) { return labelDefined(label, *definitions); };
            bool labelDefined = false;
            if (styled(open.at, k + 1)) {
                labelDefined = defined(text.mid(open.at + 1, k - open.at - 1))
                    || (!open.holdsLink && defined(labelWithMarks(open.at + 1, k)));
            } else {
                const auto inside = firstEscapedFrom(open.at);
                if (inside == escaped.end() || *inside > k)
                    continue;
                labelDefined = defined(writtenLabel(open.at + 1, k));
            }
            if (labelDefined)
                escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(open.at, 1)));
        }
    }
    // Text brackets right before a link, blanks or line ends between, would
    // take its first brackets as their label where those name a definition
    // (a link written short, say): the page's reading found a marker between
    // them, emphasis the rich text merged into the span around both. Where a
    // "[" would pair with the "]" (the nearest one left open, after the last
    // link before it: a link leaves the brackets before it to make none),
    // both are escaped, and the brackets between pair as they did. One alone
    // would leave the other to pair elsewhere: an image's "![" stays open
    // after a link, and a "]" would close a "[" further back. A "[^" opens a
    // footnote's label, never a link's text.
    if (definitions && !definitions->isEmpty() && text.contains(u']')) {
        std::vector<qsizetype> linkEnds;
        for (const auto& marker : markers) {
            if (marker->nodeType() == ZQNodeType::Link && marker->bodyRange().end() <= n)
                linkEnds.push_back(marker->bodyRange().end());
        }
        std::sort(linkEnds.begin(), linkEnds.end());
        // What the blocks above escaped is marked once a pair asks.
        bool escapesMarked = false;
        const auto escapedBracket = [&](qsizetype k) {
            if (!escapesMarked) {
                for (const auto& escape : escapes) {
                    const Range body = escape->bodyRange();
                    for (qsizetype at = body.location; at < body.end(); ++at)
                        flags[std::size_t(at)] |= Escaped;
                }
                escapesMarked = true;
            }
            return escapedAlready(k);
        };
        const auto bracket = [&](qsizetype k, QChar c) { return text.at(k) == c && plain(k) && !escapedBracket(k); };
        // Whether the link's text, as written between its first brackets,
        // may name a definition: it does as it stands, or its writing may
        // spell it otherwise (escapes, entities, markers of the spans
        // inside, or the label the link keeps when its text reads otherwise).
        // Escapes the rich text kept are spelt with their backslashes: other
        // characters than those respelt, they change the label no further.
        static const QString respelt = QStringLiteral("\\*_`[]<>&!~+-#=|");
        const auto mayNameDefinition = [&](std::size_t index, Range body) {
            const QStringView shown = QStringView(text).mid(body.location, body.length);
            QString spelt;
            qsizetype from = body.location;
            for (std::size_t inside = index + 1;
                 inside < markers.size() && markers[inside]->bodyRange().location < body.end(); ++inside) {
                const Range escape = markers[inside]->bodyRange();
                if (markers[inside]->nodeType() != ZQNodeType::BackslashEscape || escape.location < from
                    || escape.end() > body.end())
                    return true;
                spelt += QStringView(text).mid(from, escape.location - from);
                for (qsizetype k = escape.location; k < escape.end(); ++k) {
                    spelt += u'\\';
                    spelt += text.at(k);
                }
                from = escape.end();
            }
            spelt += QStringView(text).mid(from, body.end() - from);
            return std::any_of(shown.begin(), shown.end(), [](QChar c) { return respelt.contains(c); })
                || labelDefined(spelt, *definitions);
        };
        for (std::size_t index = 0; index < markers.size(); ++index) {
            const Range body = markers[index]->bodyRange();
            if (markers[index]->nodeType() != ZQNodeType::Link || body.location <= 0 || body.end() > n)
                continue;
            // Only plain blanks between, and no marker begins or ends there.
            qsizetype close = body.location - 1;
            while (close > 0 && blank.contains(text.at(close)) && plain(close) && !border(close))
                --close;
            if (!bracket(close, u']') || styleWrittenBefore(index, body.location)
                || !mayNameDefinition(index, body))
                continue;
            const auto linkBefore = std::upper_bound(linkEnds.begin(), linkEnds.end(), close);
            const qsizetype stop = linkBefore == linkEnds.begin() ? 0 : *std::prev(linkBefore);
            int depth = 0;
            qsizetype open = close - 1;
            for (; open >= stop; --open) {
                if (bracket(open, u']'))
                    ++depth;
                else if (bracket(open, u'[') && depth-- == 0)
                    break;
            }
            if (open >= stop && text.at(open + 1) != u'^') {
                for (const qsizetype at : {open, close}) {
                    escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(at, 1)));
                    flags[std::size_t(at)] |= Escaped;
                }
            }
        }
    }
    // A tag's names are written as they stand, code spans included. A run of
    // "+" there that could open or close would end the tag written with one
    // "+" (the page's tag may have had a longer run): it is escaped.
    for (const auto& marker : markersOf({ZQNodeType::TagMacro})) {
        const Range body = marker->bodyRange();
        if (marker->nodeType() != ZQNodeType::TagMacro || body.end() > n)
            continue;
        // The tag's own markers beside a run are punctuation there.
        const auto side = [&](qsizetype at) {
            const bool inside = at >= body.location && at < body.end();
            return ZQInlinePatterns::RunSide{true, inside && blank.contains(text.at(at)),
                                             !inside || ZQShared::isAsciiPunctuation(text.at(at))};
        };
        const auto plus = [](QChar c) { return c == u'+'; };
        // A run inside a code span of the names is the span's text, which
        // ends no tag (and an escape would join it).
        std::optional<std::vector<Range>> code;
        for (ZQCharacterRun run = ZQCharacterRun::next(text, body.location, body.end(), plus); run.start < body.end();
             run = ZQCharacterRun::next(text, run.end, body.end(), plus)) {
            if (ZQInlinePatterns::delimiterRunType(u'+', side(run.start - 1), side(run.end)) == 0)
                continue;
            if (!code)
                code.emplace(codeSpansIn(text, body));
            if (!insideAny(*code, run.start))
                escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(run.start, run.length())));
        }
    }
    // A run of backticks left unpaired in the names would open a span with a
    // backtick written after the tag (a backslash before that one ends no
    // span), a code span's opening run too: it is escaped.
    // (An image's text is no backtick of the paragraph's: a code span after
    // one is looked for even where the paragraph shows none.)
    for (const auto& marker : markersOf({ZQNodeType::CodeSpan})) {
        if (marker->nodeType() == ZQNodeType::CodeSpan)
            lastBacktick = std::max(lastBacktick, marker->bodyRange().location);
    }
    ZQBacktickRuns runs;
    for (const auto& marker : markersOf({ZQNodeType::Image, ZQNodeType::TagMacro})) {
        const Range body = marker->bodyRange();
        if (body.end() > n)
            continue;
        // So does one in an image's alternative text, written from its
        // storage (a backtick of its own address or title would close it
        // too); and a tail its text leaves open, which the image's own tail
        // would close.
        if (marker->nodeType() == ZQNodeType::Image) {
            const auto storage = marker->attachedStorage() || marker->attachedUuid().isEmpty()
                ? marker->attachedStorage()
                : context.getAttachedStorage(marker->attachedUuid(), ZQAttr::MacroImage);
            const auto image = storage ? storage->attachedObject() : nullptr;
            if (!image)
                continue;
            QString written = withOpenTagsEscaped(ZQImageFilter::withOpenTailsEscaped(image->imageLabel()));
            // (The address is asked for only where the text holds a backtick.)
            const auto tailHoldsBacktick = [&] {
                return image->imageTitle().contains(u'`') || ZQRenderUtil::getImageMarkerPath(*image).contains(u'`');
            };
            if (written.contains(u'`') && (lastBacktick >= body.end() || tailHoldsBacktick()))
                written = ZQImageFilter::withUnpairedBackticksEscaped(written);
            if (written != image->imageLabel())
                marker->setWrittenBody(written);
            continue;
        }
        if (marker->nodeType() != ZQNodeType::TagMacro || lastBacktick < body.end())
            continue;
        runs.forEachUnpaired(QStringView(text), body.location, body.end(), [&](qsizetype start, qsizetype end) {
            escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(start, end - start)));
        });
    }
    // A quote that would begin the title of a link the text opens, with a
    // link or image after it and the quote that would close the title after
    // that: the page's reading ended the title inside that link's tail (or
    // left it open), but the tail is written anew (an empty title left out,
    // another in other quotes) and the title would then run over it and make
    // the text a link around it. The quote is escaped. (A title in
    // parentheses holds no "(": no link's tail can stand inside one.)
    // Most paragraphs with links have no "](" of their own text: their links
    // are not gathered.
    const auto linkOrImage = [n](const auto& marker) {
        const quint64 type = marker->nodeType();
        return (type == ZQNodeType::Link || type == ZQNodeType::Image) && marker->bodyRange().location < n;
    };
    const auto linksAndImages = markersOf({ZQNodeType::Link, ZQNodeType::Image});
    const qsizetype firstDestination = std::any_of(linksAndImages.begin(), linksAndImages.end(), linkOrImage)
        ? firstBracketParen(text)
        : -1;
    if (firstDestination >= 0) {
        readLinks();
        // The start of the last link or image the text holds (there is one).
        const qsizetype lastLink = *std::prev(std::lower_bound(linkStarts.begin(), linkStarts.end(), n));
        // So does a "<" opening a destination in angle brackets, which may
        // hold the blank a link's "(" is written with: its ">" after the link
        // would close it over the link. A line break before any ">" ends no
        // such destination. What a walk found (and where it stopped) is kept
        // for the next "<" before that. With no ")" after that ">" the
        // brackets make no link. The "]" before it is escaped, which leaves
        // the parentheses as the page balanced them: an escaped "(" would let
        // a ")" close a destination the text opened before it, and an escaped
        // "<" would begin a bare destination that one ")" closes, still a
        // link. (A "]" escaped already opens nothing; one that is not plain
        // text gives way to the "(".)
        std::vector<qsizetype> escapedBefore;
        bool escapedGathered = false;
        const auto escapedAt = [&](qsizetype at) {
            if (!escapedGathered) {
                for (const Markers* gathered : {&markers, static_cast<const Markers*>(&escapes)}) {
                    for (const auto& escape : *gathered) {
                        if (escape->nodeType() != ZQNodeType::BackslashEscape)
                            continue;
                        const Range body = escape->bodyRange();
                        for (qsizetype e = body.location; e < body.end(); ++e)
                            escapedBefore.push_back(e);
                    }
                }
                sortPositions(escapedBefore);
                escapedGathered = true;
            }
            return std::binary_search(escapedBefore.begin(), escapedBefore.end(), at);
        };
        qsizetype walked = -1;
        qsizetype found = n;
        const auto angleCloseAfter = [&](qsizetype open) {
            if (open < walked)
                return found;
            for (walked = open + 1; walked < n; ++walked) {
                const QChar c = text.at(walked);
                if (c == u'>' || isLineBreak(c))
                    break;
            }
            found = walked < n && text.at(walked) == u'>' ? walked : n;
            return found;
        };
        const qsizetype lastParenthesis = text.lastIndexOf(u')');
        for (qsizetype k = firstDestination + 2; k < lastLink; ++k) {
            if (text.at(k) != u'<' || !plain(k))
                continue;
            const qsizetype link = *std::upper_bound(linkStarts.begin(), linkStarts.end(), k);
            const qsizetype angleClose = angleCloseAfter(k);
            if (angleClose < n && angleClose >= link && angleClose < lastParenthesis && opensTextDestination(text, k)) {
                const qsizetype parenthesis = startOfBlanksBefore(text, k) - 1;
                const qsizetype bracket = parenthesis - 1;
                if (escapedAt(bracket))
                    continue;
                if (plain(bracket)) {
                    escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(bracket, 1)));
                    bracketClosed = true;
                } else if (plain(parenthesis)) {
                    escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(parenthesis, 1)));
                }
            }
        }
        // The next quote alike that stays unescaped is the one that would
        // close the title: the quotes are asked from the last, so that one
        // escaped here leaves a title opened before it running on to the
        // next ("[k](/ "](/ ")" before a link, whose second quote escaped
        // would close the first's title after the link).
        std::array<qsizetype, 2> nextQuote{text.indexOf(u'"', lastLink), text.indexOf(u'\'', lastLink)};
        for (qsizetype k = lastLink - 1; k >= firstDestination + 2; --k) {
            const QChar quote = text.at(k);
            if (quote != u'\'' && quote != u'"')
                continue;
            qsizetype& next = nextQuote[quote == u'"' ? 0 : 1];
            const qsizetype link = *std::upper_bound(linkStarts.begin(), linkStarts.end(), k);
            if (plain(k) && next >= link && opensTextTitle(text, k))
                escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(k, 1)));
            else
                next = k;
        }
    }
    // A tag's name is written as it stands: a "]" in it would close a text
    // "[" before the tag, and with a "(" after it make a link of both. The
    // first text "[" is escaped, and with it (below) every other.
    std::optional<qsizetype> firstOpen;
    for (const auto& marker : markersOf({ZQNodeType::TagMacro})) {
        const Range body = marker->bodyRange();
        if (marker->nodeType() != ZQNodeType::TagMacro || body.end() > n
            || !freeBrackets(QStringView(text).mid(body.location, body.length)).closing)
            continue;
        if (!firstOpen)
            firstOpen = firstTextBracket(markers, text, plain, escapedAlready);
        const qsizetype open = *firstOpen;
        if (open < 0 || open > body.location)
            continue;
        // (Once only: an escape found above stands for it.)
        if (std::none_of(escapes.begin(), escapes.end(),
                         [open](const auto& escape) { return escape->bodyRange().contains(open); }))
            escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(open, 1)));
        break;
    }
    // So is a "[" in them that none of their own closes: every text "]" after
    // the tag would close it, and with a "(" or a label after it make a link
    // (an image after a "!") of the names and the text. Each is escaped.
    // A later tag's names may hold a "]" of their own, which no escape
    // reaches: the first text "]" before that tag that makes no link stays
    // as written, and closes the "[" there, as it did on reading.
    for (const auto& marker : markersOf({ZQNodeType::TagMacro})) {
        const Range body = marker->bodyRange();
        if (marker->nodeType() != ZQNodeType::TagMacro || body.end() > n
            || !freeBrackets(QStringView(text).mid(body.location, body.length)).opening)
            continue;
        qsizetype laterClosing = n;
        for (const auto& later : markersOf({ZQNodeType::TagMacro})) {
            const Range names = later->bodyRange();
            if (later->nodeType() == ZQNodeType::TagMacro && names.location >= body.end() && names.end() <= n
                && names.location < laterClosing
                && freeBrackets(QStringView(text).mid(names.location, names.length)).closing)
                laterClosing = names.location;
        }
        const bool keepOne = laterClosing < n && (!definitions || definitions->isEmpty());
        bool kept = false;
        std::vector<qsizetype> escaped;
        for (const auto& escape : escapes)
            escaped.push_back(escape->bodyRange().location);
        sortPositions(escaped);
        LinkBodies links(markers);
        for (qsizetype k = text.indexOf(u']', body.end()); k >= 0; k = text.indexOf(u']', k + 1)) {
            if (links.cover(k) || !plain(k) || escapedAlready(k)
                || std::binary_search(escaped.begin(), escaped.end(), k))
                continue;
            if (keepOne && !kept && k < laterClosing
                && (k + 1 == n || (text.at(k + 1) != u'(' && text.at(k + 1) != u'['))) {
                kept = true;
                continue;
            }
            escapes.push_back(makeMarker(ZQNodeType::BackslashEscape, Range(k, 1)));
        }
        bracketClosed = true;
        break;
    }
    escapeEveryBracketOnceOneIs(escapes, markers, text, plain, bracketClosed);
    return escapes;
}

const ZQRichParser::StyleRecord* ZQRichParser::knownStyles(const plat::Attributes& attributes) const
{
    for (const StyleRecord& record : m_styleRecords) {
        if (record.kept && record.attributes.tableIdentity() == attributes.tableIdentity())
            return &record;
    }
    return nullptr;
}

void ZQRichParser::rememberStyles(const plat::Attributes& attributes,
                                  std::span<const std::shared_ptr<ZQInlineMarker>> styles) const
{
    if (styles.size() > StyleRecord::most)
        return;
    // The oldest record gives way: a few dictionaries make most of a page.
    StyleRecord& record = m_styleRecords[m_nextStyleRecord];
    m_nextStyleRecord = (m_nextStyleRecord + 1) % m_styleRecords.size();
    record.attributes = attributes;
    record.count = styles.size();
    for (std::size_t k = 0; k < styles.size(); ++k)
        record.types[k] = styles[k]->nodeType();
    record.kept = true;
}

ZQRichParser::Markers ZQRichParser::parseRichAttributeInParagraph(const ZQRichSlice& paragraph,
                                                                  ZQRenderContext& context) const
{
    const QString& text = paragraph.string();
    Markers markers;
    // Where the markers of the images of the run read last stand: its
    // attachment and its image style name the same images, one by one, and
    // the style's marker is the one kept.
    std::vector<std::size_t> runImages;
    const auto addImage = [&](const std::shared_ptr<ZQInlineMarker>& marker, bool fromStyle, std::size_t piece) {
        if (piece < runImages.size()) {
            if (fromStyle)
                markers[runImages[piece]] = marker;
            return;
        }
        runImages.push_back(markers.size());
        markers.push_back(marker);
    };

    const StyleNames& kinds = styleNames();
    // Two places per string, the one asked last first: two of a page's few
    // names falling on one place (as the strings happen to lie) would
    // otherwise push each other out on every run. The place is spread over
    // the whole table by a multiplicative hash, so that three of them
    // sharing one pair of places is rare in any build.
    const auto kindOf = [&](const QString& name) {
        const auto at = quint64(quintptr(name.constData()));
        constexpr int placeBits = std::bit_width(std::tuple_size_v<decltype(m_nameKinds)>) - 1;
        const std::size_t place = std::size_t((at * 0x9E3779B97F4A7C15ULL) >> (64 - placeBits)) & ~std::size_t(1);
        const auto holds = [&](const NameKind& slot) {
            return slot.name.constData() == name.constData() && slot.name.size() == name.size() && !slot.name.isNull();
        };
        NameKind& first = m_nameKinds[place];
        if (holds(first))
            return StyleNames::Kind(first.kind);
        NameKind& second = m_nameKinds[place ^ 1];
        if (!holds(second))
            second = {name, kinds.kindOf(name)};
        std::swap(first, second);
        return StyleNames::Kind(first.kind);
    };
    const auto readRun = [&](const plat::Attributes& attributes, Range run) {
        const std::size_t runStart = markers.size();
        runImages.clear();
        // A dictionary read lately (a page's body text, a style used all
        // over) gives the same styles again: they are made from its record.
        if (const StyleRecord* record = knownStyles(attributes)) {
            for (std::size_t k = 0; k < record->count; ++k)
                markers.push_back(makeMarker(record->types[k], run));
            return;
        }
        // Whether the run's styles depend on its dictionary alone: links,
        // images, footnotes and references look at their storage or value.
        bool alone = true;
        // Most of a run's names (colours, paragraph styles, block markers)
        // make no marker: the bits of a run without one pass it whole.
        const bool styled = (attributes.nameMask() & kinds.all) != 0;
        // An italic font under the italic mark makes one emphasis, the mark's:
        // the font's, over the same run, would only be joined into it by
        // fixAttributeRanges, which keeps the later of the two (the names
        // come in order, the font's first).
        const bool italicMarked = styled && (attributes.nameMask() & kinds.bits[StyleNames::Italic])
            && attributes.contains(ZQAttr::FilterItalic);
        for (const auto& [name, value] : attributes) {
            if (!styled)
                break;
            switch (kindOf(name)) {
            case StyleNames::Font: {
                const auto font = value.toObject<plat::Font>();
                if (font && font->isBold())
                    markers.push_back(makeMarker(ZQNodeType::Strong, run));
                if (font && font->isItalic() && !italicMarked)
                    markers.push_back(makeMarker(ZQNodeType::Emphasis, run));
                break;
            }
            case StyleNames::Italic: {
                markers.push_back(makeMarker(ZQNodeType::Emphasis, run));
                break;
            }
            case StyleNames::Strikethrough: {
                markers.push_back(makeMarker(ZQNodeType::StrikeThrough, run));
                break;
            }
            case StyleNames::Underline: {
                markers.push_back(makeMarker(ZQNodeType::Underline, run));
                break;
            }
            case StyleNames::Attachment: {
                alone = false;
                const auto attachment = value.toObject<ZSTextAttachment>();
                std::size_t piece = 0;
                forEachImageIn(text, run, [&](Range image) {
                    auto marker = makeMarker(ZQNodeType::Image, image);
                    if (attachment && attachment->fileWrapper())
                        marker->setAttachedFilename(attachment->fileWrapper()->preferredFilename());
                    addImage(marker, false, piece++);
                });
                break;
            }
            case StyleNames::Image: {
                alone = false;
                const auto style = value.toObject<ZQImageStyle>();
                std::size_t piece = 0;
                forEachImageIn(text, run, [&](Range image) {
                    auto marker = makeMarker(ZQNodeType::Image, image);
                    if (style)
                        marker->setAttachedUuid(style->uuid());
                    addImage(marker, true, piece++);
                });
                break;
            }
            case StyleNames::Link: {
                alone = false;
                auto marker = makeMarker(ZQNodeType::Link, run);
                const auto style = value.toObject<ZQLinkStyle>();
                if (!style) {
                    markers.push_back(marker);
                    continue;
                }
                marker->setAttachedUuid(style->uuid());
                const auto storage = context.getAttachedStorage(style->uuid(), ZQAttr::FilterLink);
                marker->setAttachedStorage(storage);
                const auto link = storage ? storage->attachedLink() : nullptr;
                if (link && isReferenceLink(link->linkType()) && !ZQShared::labelHasText(link->linkRefLabel())) {
                    // The label is the link's whole text: a link split into
                    // several runs by other styles is still one label.
                    Range whole;
                    paragraph.attributeAtIndexLongestEffectiveRange(ZQAttr::FilterLink, run.location, &whole);
                    ZQLinkFilter::relabel(*link, text.mid(whole.location, whole.length), context);
                }
                markers.push_back(marker);
                break;
            }
            case StyleNames::Tag: {
                markers.push_back(makeMarker(ZQNodeType::TagMacro, run));
                break;
            }
            case StyleNames::Code: {
                auto marker = makeMarker(ZQNodeType::CodeSpan, run);
                // A span that touches the one before it is told by its value.
                if (value.toString() == ZQAttr::CodeApart) {
                    alone = false;
                    marker->setAttachedUuid(ZQAttr::CodeApart);
                }
                markers.push_back(marker);
                break;
            }
            case StyleNames::Footnote: {
                alone = false;
                auto marker = makeMarker(ZQNodeType::FootnoteReference, run);
                if (const auto style = value.toObject<ZQFootnoteStyle>())
                    marker->setAttachedUuid(style->uuid());
                markers.push_back(marker);
                break;
            }
            case StyleNames::Entity: {
                alone = false;
                auto marker = makeMarker(ZQNodeType::Entity, run);
                marker->setEntityString(value.toString());
                markers.push_back(marker);
                break;
            }
            case StyleNames::Escaped: {
                markers.push_back(makeMarker(ZQNodeType::BackslashEscape, run));
                break;
            }
            case StyleNames::Count:
                break;
            }
        }
        if (alone)
            rememberStyles(attributes, std::span(markers).subspan(runStart));
    };
    // The runs first to last, each run's markers in its own order: the
    // markers come sorted by start and are made in the order the passes
    // after this one walk them.
    paragraph.readRuns(readRun);
    return markers;
}

void ZQRichParser::sortAttributes(Markers& markers)
{
    const auto byStart = [](const auto& a, const auto& b) { return a->bodyRange().location < b->bodyRange().location; };
    if (!std::is_sorted(markers.begin(), markers.end(), byStart))
        std::stable_sort(markers.begin(), markers.end(), byStart);
}

ZQRichParser::Markers ZQRichParser::fixAttributeRanges(Markers markers, const QString& paragraph,
                                                       ZQMarkupType markupType) const
{
    // Most of a page's paragraphs are plain text: nothing to fix, and none
    // of the tables below is built.
    if (markers.empty())
        return markers;

    // Where such a marker begins or ends between two letters, its markup has
    // no neighbour to open or close beside but the markup of another style:
    // the neighbours of another kind it splits stay apart at both its ends,
    // and it goes outside them, their markers between it and the letters.
    // (Its own pieces, split by other styles, join there.)
    // The same walk notes the kinds of marker the paragraph holds (the
    // searches below for one kind skip a paragraph without it), whether they
    // come by start, and where the links, tags and styles stand, the only
    // markers that join their neighbours below: a page-long paragraph's
    // markers are walked once for all of it.
    std::map<quint64, std::map<qsizetype, int>> ends; // +1 a start, -1 an end, per kind
    const auto joinable = [](quint64 type) {
        return type == ZQNodeType::Link || type == ZQNodeType::TagMacro
            || (type >= ZQNodeType::Strong && type <= ZQNodeType::Underline);
    };
    quint64 types = 0;
    bool byStart = true;
    qsizetype lastStart = std::numeric_limits<qsizetype>::min();
    QVarLengthArray<std::size_t, 32> joinables;
    for (std::size_t k = 0; k < markers.size(); ++k) {
        const ZQInlineMarker& marker = *markers[k];
        const quint64 type = marker.nodeType();
        const Range body = marker.bodyRange();
        types |= typeBit(type);
        byStart = byStart && body.location >= lastStart;
        lastStart = body.location;
        if (joinable(type))
            joinables.push_back(k);
        if (notWithinWords(type, markupType)) {
            ++ends[type][body.location];
            --ends[type][body.end()];
        }
    }
    // (Once sorted they stand elsewhere: the joins look at every one.)
    if (!byStart) {
        sortAttributes(markers);
        joinables.resize(qsizetype(markers.size()));
        std::iota(joinables.begin(), joinables.end(), std::size_t(0));
    }
    const auto markersOf = [&](std::initializer_list<quint64> kinds) { return markersOfKinds(markers, types, kinds); };
    const auto letter = [&](qsizetype i) { return isLetterAt(paragraph, i); };
    const auto withinWord = [&](qsizetype at) { return letter(at - 1) && letter(at); };
    std::map<qsizetype, std::vector<quint64>> splitters; // per position, the kinds that keep others apart there
    for (const auto& [kind, borders] : ends) {
        std::optional<qsizetype> start;
        for (const auto& [at, count] : borders) {
            if (count > 0) {
                start = at;
            } else if (count < 0 && start) {
                if (withinWord(*start) || withinWord(at)) {
                    splitters[*start].push_back(kind);
                    splitters[at].push_back(kind);
                }
                start.reset();
            }
        }
    }
    // A tag's "+" beside a letter neither opens nor closes: a style over
    // the tag and that letter is written in two pieces, its markers between.
    // Not a strike-through, nor any style of Quorvel Markup (one character
    // each, with no other to alternate with): its two pieces' runs would
    // touch as one longer run, which pairs otherwise; the letter is written
    // as a character reference instead.
    // Chips side by side are one tag (or two, a style between them): only
    // the letters outside them count.
    std::vector<Range> tagBodies;
    for (const auto& marker : markersOf({ZQNodeType::TagMacro})) {
        if (marker->nodeType() == ZQNodeType::TagMacro)
            tagBodies.push_back(marker->bodyRange());
    }
    for (std::size_t k = 0; k < tagBodies.size(); ++k) {
        const Range body = tagBodies[k];
        if (!(k > 0 && tagBodies[k - 1].end() == body.location) && letter(body.location - 1))
            splitters[body.location].push_back(ZQNodeType::TagMacro);
        if (!(k + 1 < tagBodies.size() && tagBodies[k + 1].location == body.end()) && letter(body.end()))
            splitters[body.end()].push_back(ZQNodeType::TagMacro);
    }
    const auto splits = [&](qsizetype at, quint64 type) {
        const auto found = splitters.find(at);
        return found != splitters.end() && std::find(found->second.begin(), found->second.end(), type) != found->second.end();
    };
    const bool quorvel = markupType == ZQMarkupType::QuorvelMarkup;
    const auto wholeBesideTags = [quorvel](quint64 type) {
        return type == ZQNodeType::StrikeThrough
            || (quorvel && (type == ZQNodeType::Strong || type == ZQNodeType::Emphasis || type == ZQNodeType::Underline));
    };
    const auto keptApart = [&](qsizetype at, quint64 type) {
        const auto found = splitters.find(at);
        // A link is written whole: only a split between letters keeps its runs apart.
        return found != splitters.end() && (type != ZQNodeType::Link || withinWord(at))
            && std::any_of(found->second.begin(), found->second.end(), [&](quint64 kind) {
                   return kind != type && !(kind == ZQNodeType::TagMacro && wholeBesideTags(type));
               });
    };
    const auto splitter = [&](const ZQInlineMarker& marker) {
        return splits(marker.bodyRange().location, marker.nodeType()) || splits(marker.bodyRange().end(), marker.nodeType());
    };

    // Equal neighbours become one marker; an emphasis inside another is the same one.
    // The latest of each kind, by kind (they run from a link to a tag).
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::array<std::size_t, ZQNodeType::TagMacro - ZQNodeType::Link + 1> latest;
    latest.fill(none);
    bool codeApart = false; // two code markers differ in value
    // Where one link's text ends and another's begins (or a link's meets
    // plain text): code spans touching there stay two, as one span over both
    // would be written around the links' markup. The pieces of one link,
    // side by side, meet inside it. Links do not overlap, so their markers
    // in start order are in end order too. Found at the first code spans
    // that touch (few paragraphs have any): the pieces of a link joined by
    // then stand as one marker, the others' still as pieces.
    std::optional<std::vector<qsizetype>> linkBorders;
    const auto atLinkBorder = [&](qsizetype at) {
        if (!linkBorders) {
            linkBorders.emplace();
            const ZQInlineMarker* previousLink = nullptr;
            for (const auto& marker : markers) {
                if (!marker || marker->nodeType() != ZQNodeType::Link)
                    continue;
                const Range body = marker->bodyRange();
                if (previousLink && previousLink->bodyRange().end() == body.location
                    && previousLink->attachedUuid() == marker->attachedUuid())
                    linkBorders->back() = body.end();
                else
                    linkBorders->insert(linkBorders->end(), {body.location, body.end()});
                previousLink = marker.get();
            }
        }
        return std::binary_search(linkBorders->begin(), linkBorders->end(), at);
    };
    // Chips styled otherwise stay two tags, each inside its own styles: one
    // tag over both would put the style's markers inside its names. The
    // styles of each character are found once, at the first chips that
    // touch (joining pieces never changes which characters a kind covers).
    std::optional<std::vector<quint8>> stylesAt;
    const auto stylesChangeAt = [&](qsizetype at) {
        if (!stylesAt) {
            stylesAt.emplace(std::size_t(paragraph.size()), quint8(0));
            for (const auto& marker : markers) {
                const quint64 kind = marker ? marker->nodeType() : 0;
                if (kind < ZQNodeType::Strong || kind > ZQNodeType::Underline || kind == ZQNodeType::CodeSpan)
                    continue;
                const Range body = marker->bodyRange();
                for (qsizetype i = body.location; i < std::min(body.end(), paragraph.size()); ++i)
                    (*stylesAt)[std::size_t(i)] |= quint8(1u << (kind - ZQNodeType::Strong));
            }
        }
        return at > 0 && at < paragraph.size() && (*stylesAt)[std::size_t(at - 1)] != (*stylesAt)[std::size_t(at)];
    };
    // A marker joined to the one before it of its kind is dropped where it
    // stands, the earlier one grown over it: the joined marker keeps the
    // place of its first piece, and markers that came by start still do (a
    // strong span over a page-long paragraph of chips, grown at its end
    // instead, stood last and had all of them sorted again).
    for (const std::size_t k : joinables) {
        ZQInlineMarker& marker = *markers[k];
        const quint64 type = marker.nodeType();
        // Chips side by side are one tag's names (their comma is in their text).
        if (!joinable(type))
            continue;
        std::size_t& last = latest[type - ZQNodeType::Link];
        if (last != none) {
            const Range earlier = markers[last]->bodyRange();
            const Range body = marker.bodyRange();
            // Two links side by side stay two: only one link's runs join; so
            // do two code spans that touch (one told apart, the other not).
            const bool sameLink = type == ZQNodeType::Link ? markers[last]->attachedUuid() == marker.attachedUuid()
                : type == ZQNodeType::CodeSpan
                    ? markers[last]->attachedUuid().isEmpty() == marker.attachedUuid().isEmpty()
                    : true;
            codeApart = codeApart || (type == ZQNodeType::CodeSpan && !sameLink);
            if (body.location == earlier.end() && sameLink && !keptApart(body.location, type)
                && !(type == ZQNodeType::CodeSpan && atLinkBorder(body.location))
                && !(type == ZQNodeType::TagMacro && stylesChangeAt(body.location))) {
                markers[last]->setBodyRange(Range(earlier.location, earlier.length + body.length));
                markers[k].reset();
                continue;
            }
            if (type == ZQNodeType::Emphasis && body.location >= earlier.location && body.location < earlier.end()
                && (body.length == 0 || body.end() <= earlier.end())) {
                markers[k].reset();
                continue;
            }
        }
        last = k;
    }
    // Compacted where they stand: a paragraph's markers take no second list.
    std::size_t keptCount = 0;
    for (std::size_t k = 0; k < markers.size(); ++k) {
        if (markers[k])
            markers[keptCount++] = std::move(markers[k]);
    }
    markers.resize(keptCount);
    if (codeApart)
        partTouchingCode(markers, markupType);
    Markers& kept = markers;
    // At one start the longer marker is the outer one, so nothing needs cutting.
    // Over the same text a style goes outside a construct written whole (a
    // link or image keeps no style of its own text), and a marker that must
    // not touch letters outside another style, with that one's markup between
    // it and the text.
    // Another link's bracket stands between a letter and the markers: the
    // letter that begins or ends one touches nothing ("*[a]*[b]"). Asked for
    // every style over a link's text: a flag per position answers at once
    // (made only for a paragraph with links).
    enum : quint8 { LinkStartsHere = 1, LinkEndsHere = 2 };
    std::vector<quint8> linkBorderAt;
    for (const auto& marker : markersOf({ZQNodeType::Link})) {
        if (marker->nodeType() != ZQNodeType::Link)
            continue;
        const Range body = marker->bodyRange();
        if (body.location < 0 || body.end() > paragraph.size())
            continue;
        if (linkBorderAt.empty())
            linkBorderAt.assign(std::size_t(paragraph.size()) + 1, 0);
        linkBorderAt[std::size_t(body.location)] |= LinkStartsHere;
        linkBorderAt[std::size_t(body.end())] |= LinkEndsHere;
    }
    const auto linkBorder = [&](qsizetype at, quint8 which) {
        return at >= 0 && std::size_t(at) < linkBorderAt.size() && (linkBorderAt[std::size_t(at)] & which);
    };
    // Nor does a tag's "+", written between its names and the link.
    const auto tagBorder = [&](qsizetype at, bool end) {
        const auto edge = [end](const Range& tag) { return end ? tag.end() : tag.location; };
        const auto tag = std::lower_bound(tagBodies.begin(), tagBodies.end(), at,
                                          [&](const Range& body, qsizetype from) { return edge(body) < from; });
        return tag != tagBodies.end() && edge(*tag) == at;
    };
    const auto wordTouches = [&](Range range) {
        return (letter(range.location - 1) && !linkBorder(range.location, LinkEndsHere) && !tagBorder(range.location, true))
            || (letter(range.end()) && !linkBorder(range.end(), LinkStartsHere) && !tagBorder(range.end(), false));
    };
    const auto nestingOrder = [&](const auto& a, const auto& b) {
        const Range x = a->bodyRange();
        const Range y = b->bodyRange();
        if (x.location != y.location)
            return x.location < y.location;
        if (x.length != y.length)
            return x.length > y.length;
        // A style over a link's text goes inside it where a letter touches
        // the link: its markers could not open or close between that letter
        // and the link's bracket.
        if ((a->nodeType() == ZQNodeType::Link) != (b->nodeType() == ZQNodeType::Link) && wordTouches(x))
            return a->nodeType() == ZQNodeType::Link;
        // Markers inside a code span would be its text: a link's too, were the
        // span written around it.
        if ((a->nodeType() == ZQNodeType::CodeSpan) != (b->nodeType() == ZQNodeType::CodeSpan))
            return b->nodeType() == ZQNodeType::CodeSpan;
        if (isCuttable(a->nodeType()) != isCuttable(b->nodeType()))
            return isCuttable(a->nodeType());
        if (splitter(*a) != splitter(*b))
            return splitter(*a);
        return notWithinWords(a->nodeType(), markupType) && !notWithinWords(b->nodeType(), markupType);
    };
    // Markers mostly come in this order already: a check costs less than a
    // sort. Where they come by start and length, only the markers of one range
    // (a run's styles and escape, say) may stand out of order: each such group
    // is put in order on its own, as the whole sort would order it. The
    // check goes with the groups, in one walk: where it fails, the groups
    // ordered so far kept the order of the markers the sort takes as equal,
    // and the whole sort orders them as it would have.
    bool byStartThenLonger = true;
    for (auto first = kept.begin(); first != kept.end();) {
        if (first != kept.begin() && startThenLonger(*first, *std::prev(first))) {
            byStartThenLonger = false;
            break;
        }
        auto last = std::next(first);
        while (last != kept.end() && (*last)->bodyRange() == (*first)->bodyRange())
            ++last;
        // A run holds a few styles: moved into place one by one, without
        // the buffer a sort would take.
        if (std::distance(first, last) > 16) {
            std::stable_sort(first, last, nestingOrder);
        } else {
            for (auto moving = std::next(first); moving < last; ++moving) {
                auto to = moving;
                while (to != first && nestingOrder(*moving, *std::prev(to)))
                    --to;
                std::rotate(to, moving, std::next(moving));
            }
        }
        first = last;
    }
    if (!byStartThenLonger && !std::is_sorted(kept.begin(), kept.end(), nestingOrder))
        std::stable_sort(kept.begin(), kept.end(), nestingOrder);

    // No crossing: a marker that runs past the end of the one it starts in is
    // cut there and continued by a copy. A link, image or other whole construct
    // is never cut (a copy would write it twice): the style it crosses is cut
    // at its start instead.
    const auto continuation = [](const ZQInlineMarker& marker, Range range) {
        auto rest = std::static_pointer_cast<ZQInlineMarker>(marker.copy());
        rest->setAttachedUuid(marker.attachedUuid());
        rest->setAttachedFilename(marker.attachedFilename());
        rest->setAttachedStorage(marker.attachedStorage());
        rest->setEntityString(marker.entityString());
        rest->setBodyRange(range);
        return rest;
    };
    // The markers in a list while they are cut (below): a paragraph of many
    // crossing spans takes a piece for each, each put in among the markers
    // after. Its nodes come from a pool that goes with the list, not one
    // malloc and free each.
    std::pmr::monotonic_buffer_resource nodes;
    std::pmr::list<std::shared_ptr<ZQInlineMarker>> work(&nodes);
    using Place = std::pmr::list<std::shared_ptr<ZQInlineMarker>>::iterator;
    // Over the same text as another marker the piece takes its place in the
    // nesting order: a style's piece goes outside a reference there, else the
    // reference, written whole, would hold the style's markers.
    const auto insertSorted = [&work, &nestingOrder](Place from, const std::shared_ptr<ZQInlineMarker>& marker) {
        const Range range = marker->bodyRange();
        const auto staysBefore = [&](const std::shared_ptr<ZQInlineMarker>& other) {
            const Range body = other->bodyRange();
            if (body.location != range.location)
                return body.location < range.location;
            if (body.length != range.length)
                return body.length > range.length;
            return !nestingOrder(marker, other);
        };
        Place at = from;
        while (at != work.end() && staysBefore(*at))
            ++at;
        work.insert(at, marker);
    };
    // The blanks that the trimming below moves out of a marker: all but a
    // code span's or link's own text (which covers the same characters cut
    // or whole). A style over part of one link's text leaves the link's
    // blanks at its ends out all the same: they stay the link's text, beside
    // the style's markup ("[*n* ![](x)](u)"), where written inside they
    // would keep its closing run from closing. (A style over the whole text
    // is written around the link.)
    // Made only where a code span or link holds text: most paragraphs have none.
    constexpr char CodeText = 1;
    constexpr char LinkText = 2;
    std::vector<char> ownText;
    std::vector<Range> linkBodies;
    for (const auto& marker : markersOf({ZQNodeType::CodeSpan, ZQNodeType::Link})) {
        if (marker->nodeType() != ZQNodeType::CodeSpan && marker->nodeType() != ZQNodeType::Link)
            continue;
        if (ownText.empty())
            ownText.assign(std::size_t(paragraph.size()), 0);
        const Range body = marker->bodyRange();
        const bool code = marker->nodeType() == ZQNodeType::CodeSpan;
        if (!code)
            linkBodies.push_back(body);
        for (qsizetype k = body.location; k < body.end(); ++k)
            ownText[std::size_t(k)] |= code ? CodeText : LinkText;
    }
    // Links do not nest: by their starts they stand in the order of their ends.
    std::sort(linkBodies.begin(), linkBodies.end(), [](Range a, Range b) { return a.location < b.location; });
    const auto withinLink = [&](Range range) {
        const auto after = std::upper_bound(linkBodies.begin(), linkBodies.end(), range.location,
                                            [](qsizetype at, Range body) { return at < body.location; });
        return after != linkBodies.begin() && range.end() <= std::prev(after)->end() && range != *std::prev(after);
    };
    const auto movableFrom = [&](qsizetype i, char kept) {
        return i >= 0 && i < paragraph.size() && (ownText.empty() || !(ownText[std::size_t(i)] & kept))
            && isBlank(paragraph.at(i));
    };
    const auto movable = [&](qsizetype i) { return movableFrom(i, CodeText | LinkText); };
    // A cut beside a blank leaves the blank out of both pieces.
    const auto cutKeepsBlanks = [&](qsizetype at) { return !movable(at - 1) && !movable(at); };
    // Markup closes right after the last visible character; a span of blanks
    // only writes nothing. The blanks and line breaks of a code span are its
    // text (a marker around the span keeps them inside). A link's blanks are
    // its text as well: moved out, its last ones would join the text after it
    // and its first ones the blank of a list marker before it.
    const auto trimmed = [&](const ZQInlineMarker& marker) {
        const Range range = marker.bodyRange();
        if (marker.nodeType() == ZQNodeType::Entity) {
            // A reference is written whole, a line break it stands for too.
            return range;
        }
        if (marker.nodeType() == ZQNodeType::CodeSpan) {
            // Its line breaks are its text as well: written outside, the
            // markers around it would meet a line end, and a span of one
            // would vanish.
            return range;
        }
        // A style (code spans were answered above) that begins or ends with
        // a blank of a link is asked whether it lies within one.
        const auto linkBlank = [&](qsizetype i) { return movableFrom(i, CodeText) && !movable(i); };
        const char kept = isCuttable(marker.nodeType()) && (linkBlank(range.location) || linkBlank(range.end() - 1))
                && withinLink(range)
            ? CodeText
            : CodeText | LinkText;
        qsizetype first = range.location;
        qsizetype end = range.end();
        while (first < end && movableFrom(first, kept))
            ++first;
        while (end > first && movableFrom(end - 1, kept))
            --end;
        return Range(first, end - first);
    };
    // Each marker is trimmed once the cuts are done with it, in the same
    // walk: a marker's range is final once the markers after it are cut
    // against it, as no later step reaches back to it. The kept ones go
    // back to the list of markers behind the walk.
    work.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    kept.clear();
    for (Place a = work.begin(); a != work.end(); ++a) {
        for (Place b = std::next(a); b != work.end(); ++b) {
            const Range outer = (*a)->bodyRange();
            const Range inner = (*b)->bodyRange();
            if (inner.location >= outer.end())
                break;
            // A style's markers inside a code span would be the span's text:
            // the span is cut where the style begins and ends, and goes inside it.
            const bool styleInCode = (*a)->nodeType() == ZQNodeType::CodeSpan && isCuttable((*b)->nodeType())
                && (*b)->nodeType() != ZQNodeType::CodeSpan && inner.length > 0;
            if (styleInCode && inner.end() <= outer.end()) {
                if (inner.location > outer.location) {
                    (*a)->setBodyRange(Range(outer.location, inner.location - outer.location));
                    insertSorted(std::next(a), continuation(**a, Range(inner.location, outer.end() - inner.location)));
                    break;
                }
                if (inner.end() < outer.end()) {
                    (*a)->setBodyRange(inner);
                    insertSorted(std::next(b), continuation(**a, Range(inner.end(), outer.end() - inner.end())));
                }
                std::iter_swap(a, b);
                continue;
            }
            if (inner.end() <= outer.end())
                continue;
            // Of two styles, the inner one is cut where the outer ends; where
            // a blank stands there and none where the inner begins, the outer
            // is cut there instead ("*a*___a_ _a___*a*", a strong span over
            // the blank between two emphasis spans).
            const bool cutOuter = isCuttable((*a)->nodeType())
                && (!isCuttable((*b)->nodeType()) || styleInCode
                    || (!cutKeepsBlanks(outer.end()) && cutKeepsBlanks(inner.location)));
            if (cutOuter && inner.location > outer.location) {
                (*a)->setBodyRange(Range(outer.location, inner.location - outer.location));
                insertSorted(std::next(b), continuation(**a, Range(inner.location, outer.end() - inner.location)));
                break;
            }
            (*b)->setBodyRange(Range(inner.location, outer.end() - inner.location));
            insertSorted(std::next(b), continuation(**b, Range(outer.end(), inner.end() - outer.end())));
        }
        const Range range = trimmed(**a);
        if (range.location == plat::NotFound || range.length == 0)
            continue;
        (*a)->setBodyRange(range);
        kept.push_back(std::move(*a));
    }
    return markers;
}
