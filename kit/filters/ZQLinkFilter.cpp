#include "kit/filters/ZQLinkFilter.h"
#include "kit/filters/ZQReferenceLabels.h"

#include "kit/filters/ZQFootNoteHandler.h"
#include "kit/filters/ZQHTMLWriting.h"
#include "kit/filters/ZQInlineTargets.h"
#include "kit/filters/ZQLineMarkers.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/filters/ZQRunBuilder.h"
#include "kit/foundation/Exs.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQInlineMarker.h"
#include "kit/model/ZQLinkRef.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQRenderUtil.h"
#include "kit/model/ZSAbstractTextView.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/StringLines.h"

#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The shared style factory, reached when first needed: the filters are made
// before the application installs its settings.
ZQHighlighter& styles()
{
    return ZQHighlighter::sharedHighlighter();
}

// Visits each line of a title after its first (a CR LF pair ends one line):
// where the line begins and where its text begins, past its spaces and tabs.
// What a line of a title opens or keeps is told by that text.
template <class Visit>
void forEachFurtherLine(QStringView title, const Visit& visit)
{
    const qsizetype n = title.size();
    for (qsizetype k = 0; k < n; ++k) {
        if (!plat::isLineTerminator(title[k]) || (title[k] == u'\r' && k + 1 < n && title[k + 1] == u'\n'))
            continue;
        visit(k + 1, k + 1 + ZQShared::lengthOfLeadingSpacesAndTabs(title.mid(k + 1)));
    }
}

// A title as the page's HTML reads it: a line of the paragraph it goes on to
// begins after its blanks (only a line end a reference stands for, still
// written as one here, keeps the blanks after it).
QString storedTitle(const QString& title)
{
    // Most links have no title: nothing to look through.
    if (title.isEmpty() || (!title.contains(u'\n') && !title.contains(u'\r')))
        return title;
    QString kept;
    kept.reserve(title.size());
    qsizetype copied = 0;
    forEachFurtherLine(title, [&](qsizetype lineStart, qsizetype textStart) {
        kept += QStringView(title).mid(copied, lineStart - copied);
        copied = textStart;
    });
    kept += QStringView(title).mid(copied);
    return kept;
}

const QString kFootnoteOwner = QStringLiteral("ZQMacroFootnote");

// What a link's destination keeps unencoded in HTML.
const plat::CharacterSet& urlSafeCharSet()
{
    static const plat::CharacterSet set = plat::CharacterSet::fromString(
        QStringLiteral("-_.+!*'(),%#@?=;:/,+&$ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"));
    return set;
}

bool isReference(quint64 linkType)
{
    return ZQReferenceLabels::isReference(linkType);
}

QString labelOf(const ZQAttachedLinkObject& link)
{
    return ZQReferenceLabels::labelOf(link);
}

// Whether the text over body will show one pair of brackets around it once
// its escapes are read: an escaped first bracket is one too.
// (text: a plat::AttributedString or pieces of a ZQRunBuilder.)
template <class Text>
bool showsBracketPair(const Text& text, plat::Range body)
{
    // The last character, which reading escapes leaves, tells most links
    // without a lookup of their runs.
    if (body.length < 2 || !ZSAbstractTextView::isClosingBracket(text.string().at(body.end() - 1)))
        return false;
    // The chip of an image or a tag is no text of brackets.
    for (const QString& chip : {ZQAttr::MacroImage, ZQAttr::MacroTag}) {
        if (!text.attributeAtIndex(chip, body.location).isNull() || !text.attributeAtIndex(chip, body.end() - 1).isNull())
            return false;
    }
    QStringView shown = QStringView(text.string()).mid(body.location, body.length);
    if (shown.size() > 2 && shown.front() == u'\\' && ZQShared::isAsciiPunctuation(shown.at(1))) {
        // Code and raw text keep their escapes.
        const plat::Attributes first = text.attributesAtIndex(body.location);
        if (!first.contains(ZQAttr::Raw) && !first.contains(ZQAttr::FilterCode))
            shown = shown.mid(1);
    }
    return ZSAbstractTextView::isBracketPair(shown);
}

// Whether every name of attributes is one of link's: the link's marks then
// replace all of them but the font. Both lists are in name order.
bool namesWithin(const plat::Attributes& attributes, const plat::Attributes& link)
{
    if (attributes.nameMask() & ~link.nameMask())
        return false;
    // The names are mostly the very same strings: told apart by their data
    // first, and ordered in place (by UTF-16 units, as QString orders them).
    const auto same = [](const QString& a, const QString& b) { return a.constData() == b.constData() || a == b; };
    const auto before = [](const QString& a, const QString& b) {
        const auto* const x = reinterpret_cast<const char16_t*>(a.constData());
        const auto* const y = reinterpret_cast<const char16_t*>(b.constData());
        return std::lexicographical_compare(x, x + a.size(), y, y + b.size());
    };
    auto candidate = link.begin();
    for (const auto& [name, value] : attributes) {
        while (candidate != link.end() && !same(candidate->first, name) && before(candidate->first, name))
            ++candidate;
        if (candidate == link.end() || !same(candidate->first, name))
            return false;
    }
    return true;
}

// The link's marks joined to what one run of its text carries: emphasis,
// images, tags and code spans inside a link's text stay, the chips of images
// and tags with their own look and address.
plat::Attributes markedAsLink(const plat::Attributes& attributes, const plat::Attributes& link)
{
    // Most link text holds none of these: the mask of names tells at once.
    static const quint64 chipBits =
        plat::Attributes::nameBit(ZQAttr::MacroImage) | plat::Attributes::nameBit(ZQAttr::MacroTag);
    const quint64 names = attributes.nameMask();
    const bool chip = (names & chipBits)
        && (attributes.contains(ZQAttr::MacroImage) || attributes.contains(ZQAttr::MacroTag));
    // Plain or emphasised text, most link text: the link's dictionary with
    // the run's font.
    if (!chip && namesWithin(attributes, link)) {
        const plat::Value& font = attributes.value(plat::FontAttribute);
        if (font.isNull() || font == link.value(plat::FontAttribute))
            return link;
        plat::Attributes marked = link;
        marked.set(plat::FontAttribute, font);
        return marked;
    }
    // The link's names, in their order, put in with one copy of the run's
    // table rather than a copy grown and searched name by name.
    QVarLengthArray<plat::Attributes::Setting, 24> settings;
    for (const auto& [name, value] : link) {
        if (name == plat::FontAttribute && attributes.contains(name))
            continue;
        if (chip && (name == plat::LinkAttribute || name == plat::ForegroundColorAttribute || name == ZQAttr::TextBlock))
            continue;
        settings.append({&name, &value});
    }
    plat::Attributes marked = attributes;
    marked.setInOrder(settings);
    return marked;
}

// The text over body, each run marked as the link's.
template <class Text>
void appendMarkedAsLink(ZQRunBuilder& out, const Text& text, plat::Range body, const plat::Attributes& link)
{
    // Mostly the text is one run: read where it starts.
    plat::Range first;
    const plat::Attributes& whole = text.attributesAtIndex(body.location, &first);
    if (first.location <= body.location && first.end() >= body.end()) {
        out.append(QStringView(text.string()).mid(body.location, body.length), markedAsLink(whole, link));
        return;
    }
    text.readRuns(body, [&](const plat::Attributes& attributes, plat::Range run) {
        out.append(QStringView(text.string()).mid(run.location, run.length),
                   markedAsLink(attributes, link));
    });
}

// A line of spaces and tabs alone (a carriage return may end it): a no-break
// space, vertical tab or form feed is a paragraph's text.
bool isBlankLine(const QString& text, qsizetype start, qsizetype end)
{
    const QStringView line = QStringView(text).mid(start, end - start);
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; });
}

// The definitions a group of lines (no blank line among them) holds as the
// reading takes them: one after another from its first line, a footnote's
// body running to the next line that begins a definition, a link's title or
// destination to the line it ends on (lines that look like definitions
// themselves included). before: where the links' definitions go, relative to
// the group (-1: nowhere in it): before the first that repeats one of labels,
// or before a definition of several lines above it. whole: every line is a
// definition's, else the group is a paragraph's text. footnotes (if given)
// receives where the group's footnote definitions begin.
struct GroupOfDefinitions {
    qsizetype before = -1;
    bool whole = false;
};

GroupOfDefinitions readGroupOfDefinitions(QStringView group, const QSet<QString>& labels,
                                          std::vector<qsizetype>* footnotes = nullptr)
{
    GroupOfDefinitions read;
    // Most pages end in a paragraph of text: nothing is copied for it.
    const qsizetype first = ZQLineMarkers::skipSpaces(group, 0, group.size(), 3);
    if (first >= group.size() || group.at(first) != u'[')
        return read;
    // An escaped bracket is no bracket of a label.
    QString masked = group.toString();
    ZQShared::escapeSlashToSafeString(masked);
    const qsizetype n = masked.size();
    const auto nextLine = [&masked](qsizetype at) { return plat::lineBounds(masked, plat::Range(at, 0)).end; };
    const auto lineBreakIn = [&group](qsizetype from, qsizetype to) {
        while (to > from && plat::isLineTerminator(group.at(to - 1)))
            --to;
        return std::any_of(group.begin() + from, group.begin() + to, [](QChar c) { return plat::isLineTerminator(c); });
    };
    qsizetype severalLines = -1; // the first definition of several lines
    qsizetype at = 0;
    while (at < n) {
        const auto marker = ZQLineMarkers::linkRefMarker(masked, plat::Range(at, n - at));
        if (!marker)
            return read;
        const plat::Range labelRange = marker->rangeAtIndex(1);
        const QStringView label = group.mid(labelRange.location, labelRange.length);
        if (labelRange.length >= 999 || !ZQShared::labelHasText(label))
            return read;
        const QString key = ZQShared::asLinkLabel(label.toString());
        const qsizetype afterLabel = marker->range().end();
        qsizetype end = n;
        if (key.startsWith(u'^')) {
            if (footnotes)
                footnotes->push_back(at);
            for (qsizetype line = nextLine(afterLabel); line < n; line = nextLine(line)) {
                if (ZQLineMarkers::linkRefMarker(masked, plat::Range(line, n - line))) {
                    end = line;
                    break;
                }
            }
        } else {
            const auto link = ZQParagraphParser::readLinkAndTitle(group.mid(afterLabel), false);
            if (!link || !ZQShared::isNotBlank(group.mid(afterLabel + link->destination.location,
                                                         link->destination.length).toString()))
                return read;
            end = afterLabel + link->consumed;
        }
        if (read.before < 0) {
            if (labels.contains(key))
                read.before = severalLines >= 0 ? severalLines : at;
            else if (severalLines < 0 && lineBreakIn(at, end))
                severalLines = at;
        }
        at = end;
        while (at < n && (group.at(at) == u' ' || group.at(at) == u'\t' || plat::isLineTerminator(group.at(at))))
            ++at;
    }
    read.whole = true;
    return read;
}

// Reads the groups of definition lines ending the text (from position from
// on), the last first, as read(groupStart, groupEnd) does until it answers
// false: a group that is a paragraph's text.
template <typename Read>
void readGroupsEnding(const QString& text, qsizetype from, Read&& read)
{
    // Lines end as the reading ends them, at a carriage return alone too:
    // "\r\r" inside a title is a blank line there, which no definition spans.
    // The start of the line that ends at end (end > from).
    const auto lineStart = [&](qsizetype end) {
        qsizetype start = end;
        while (start > from && text.at(start - 1) != u'\n' && text.at(start - 1) != u'\r')
            --start;
        return start;
    };
    // The end of the line above the one that begins at start (start > from).
    const auto endAbove = [&](qsizetype start) {
        const qsizetype end = start - 1;
        return end > from && text.at(end) == u'\n' && text.at(end - 1) == u'\r' ? end - 1 : end;
    };
    qsizetype end = text.size();
    while (end > from) {
        const qsizetype start = lineStart(end);
        if (isBlankLine(text, start, end)) {
            end = endAbove(start);
            continue;
        }
        qsizetype groupStart = start;
        while (groupStart - 1 > from) {
            const qsizetype aboveEnd = endAbove(groupStart);
            const qsizetype above = lineStart(aboveEnd);
            if (isBlankLine(text, above, aboveEnd))
                break;
            groupStart = above;
        }
        if (!read(groupStart, end))
            return;
        end = endAbove(groupStart);
    }
}

// Where the definition lines ending the text begin to repeat one of labels (as
// labels match); -1 when none does. Only groups of definitions after a blank
// line (or beginning the text) are read, from the last up to one that is a
// paragraph's text: the last lines of a paragraph that look like definitions
// are its text. Only the lines from position from on are read: those above
// are the page's blocks.
qsizetype firstRepeatedDefinition(const QString& text, const QSet<QString>& labels, qsizetype from)
{
    qsizetype found = -1;
    readGroupsEnding(text, from, [&](qsizetype groupStart, qsizetype end) {
        const GroupOfDefinitions group =
            readGroupOfDefinitions(QStringView(text).mid(groupStart, end - groupStart), labels);
        if (group.whole && group.before >= 0)
            found = groupStart + group.before;
        return group.whole;
    });
    return found;
}

// A link that takes its label from its text (collapsed or shortcut) keeps the
// label as written when writing the text back could spell it otherwise:
// escapes, markers, entities and code spans the text shows differently, or
// characters writing escapes. It is then written with its label, "[text][label]".
QString ownLabel(const QString& refLabel, QStringView textLabel, QStringView shown)
{
    const bool fromRef = ZQShared::labelHasText(refLabel);
    const QStringView label = fromRef ? QStringView(refLabel) : textLabel;
    static const QString escapable = QStringLiteral("\\*_`[]<>&!~+-#=|");
    // Most texts are their label as written: no label is made to tell.
    const bool respelt = std::any_of(label.begin(), label.end(), [](QChar c) { return escapable.contains(c); })
        || (label != shown && ZQShared::asLinkLabel(label.toString()) != ZQShared::asLinkLabel(shown.toString()));
    if (!respelt)
        return QString();
    return fromRef ? refLabel : label.toString();
}

} // namespace

// A destination as a link keeps it. Blanks around an address are no part of
// one a link holds (what is typed into a link's address is written without
// them), yet a destination in angle brackets may begin or end with one
// ("< b>"): such blanks are kept percent-encoded, as the exported address
// has them, so that the written link leads where the page's did.
QString ZQLinkFilter::storedDestination(const QString& destination)
{
    const QString trimmed = ZQShared::trim(destination);
    if (trimmed.size() == destination.size())
        return destination;
    const auto encoded = [](QStringView blanks) {
        return QString::fromLatin1(blanks.toUtf8().toPercentEncoding());
    };
    const qsizetype leading = trimmed.isEmpty() ? destination.size() : destination.indexOf(trimmed);
    const QStringView all(destination);
    // A backslash the blanks came after escaped nothing: before the "%" of
    // their code it would escape that, and the address lose it. Escaped, it
    // stays the backslash it was.
    qsizetype backslashes = 0;
    while (backslashes < trimmed.size() && trimmed.at(trimmed.size() - 1 - backslashes) == u'\\')
        ++backslashes;
    const qsizetype trailing = leading + trimmed.size();
    const bool escapeLast = backslashes % 2 == 1 && trailing < destination.size();
    return encoded(all.left(leading)) + trimmed + (escapeLast ? QStringLiteral("\\") : QString())
        + encoded(all.mid(trailing));
}

ZQLinkFilter::ZQLinkFilter()
    : m_attributeName(QStringLiteral("ZQFilterLink"))
{
}

ZQProcessLength ZQLinkFilter::renderMarkdown(plat::MutableAttributedString& markdown,
                                             const std::shared_ptr<ZQInlineMarker>& inlineMarker,
                                             ZQRenderContext& context)
{
    if (!inlineMarker || !inlineMarker->linkRef())
        return {};
    return ZQInlineTargets::render(
        context, [&] { return renderMarkdownToHTML(markdown, *inlineMarker); },
        [&] { return renderMarkdownToRich(markdown, *inlineMarker, context); });
}

ZQProcessLength ZQLinkFilter::renderMarkdownToRich(plat::MutableAttributedString& markdown,
                                                   const ZQInlineMarker& marker, ZQRenderContext& context)
{
    const plat::Range whole = marker.markerRange();
    // Inside an image's alternative text the link stays as written: the image
    // keeps it in its label.
    if (marker.isForImageAlt())
        return ZQInlineTargets::replaced(marker, whole.length);
    // Built beside the text and put in place of the link in one edit.
    ZQRunBuilder replacement;
    replacement.reserve(marker.bodyRange().length + 2);
    if (!appendRich(replacement, markdown, marker.bodyRange(), marker.linkRef(), context)) {
        // A link without text to show has nothing in rich text to carry it:
        // its markup stays as written, shown like raw HTML, and reads back the
        // same (a definition it names stays on the page as text).
        styles().applyAttributes(styles().htmlTagRich(), markdown, whole);
        return ZQInlineTargets::replaced(marker, whole.length);
    }
    return ZQInlineTargets::replaced(marker, replacement.replace(markdown, whole));
}

bool ZQLinkFilter::appendRich(ZQRunBuilder& out, const plat::AttributedString& text, plat::Range body,
                              const std::shared_ptr<ZQLinkRef>& ref, ZQRenderContext& context)
{
    if (!appendRichUse(out, text, body, *ref, ref->linkType(), ref->label(), context))
        return false;
    ref->setIsUsed(true);
    return true;
}

bool ZQLinkFilter::appendRich(ZQRunBuilder& out, const ZQRunBuilder& text, plat::Range body,
                              const std::shared_ptr<ZQLinkRef>& ref, ZQRenderContext& context)
{
    if (!appendRichOf(out, text, body, *ref, ref->linkType(), ref->label(), context))
        return false;
    ref->setIsUsed(true);
    return true;
}

bool ZQLinkFilter::appendRichUse(ZQRunBuilder& out, const plat::AttributedString& text, plat::Range body,
                                 const ZQLinkRef& ref, quint64 kind, QStringView label, ZQRenderContext& context)
{
    return appendRichOf(out, text, body, ref, kind, label, context);
}

template <class Text>
bool ZQLinkFilter::appendRichOf(ZQRunBuilder& out, const Text& text, plat::Range body, const ZQLinkRef& ref,
                                quint64 kind, QStringView label, ZQRenderContext& context)
{
    const QString uuid = ZSUtils::uuid();
    if (ref.isFootnote()) {
        // References are made in text order, so the one before this made the
        // last storage: its number is the one the repair's renumbering gives
        // it, which then leaves it as it is.
        // Every use of a note shows its one body, given before the storage
        // is shared (a new body is empty).
        auto body = ZQAttachedTextObject::create();
        if (ref.renderContent())
            body->setSharedContent(ref.renderContent());
        qsizetype heldBefore = 0;
        context.createAttachedStroage(kFootnoteOwner, uuid, std::move(body), nullptr, heldBefore);
        const qint64 number = heldBefore + 1;
        out.append(ZQFootNoteHandler::ShownText(number).view(), styles().footnodeRich(uuid, number));
        return true;
    }

    const QStringView bodyText = QStringView(text.string()).mid(body.location, body.length);
    const plat::CharacterSet& blank = plat::CharacterSet::whitespaceAndNewline();
    if (std::all_of(bodyText.begin(), bodyText.end(), [&](QChar c) { return blank.contains(c); }))
        return false;

    // Filled before the storage is shared.
    const auto link = ZQAttachedLinkObject::create();
    link->setLinkUrl(storedDestination(ref.link()));
    link->setLinkTitle(storedTitle(ref.title()));
    link->setLinkType(kind);
    if (kind == 2)
        link->setLinkRefLabel(ref.refLabel());
    else if (isReference(kind))
        link->setLinkRefLabel(ownLabel(ref.refLabel(), label, bodyText));
    // Writing labels a link by its text in the rich text; one whose text a
    // tag's names keep as written has none there, and keeps this label for
    // its definition to be written.
    if (isReference(kind) && !ZQShared::labelHasText(link->linkRefLabel()))
        link->setLinkLabel(m_recentLabels.share(label));
    qsizetype heldBefore = 0;
    context.createAttachedStroage(m_attributeName, uuid, nullptr, link, heldBefore);

    const plat::Attributes attributes = styles().linkRich(uuid);
    // A text in brackets of its own is shown in the link's brackets too:
    // writing back takes the outer pair for the link's.
    const bool brackets =
        ZSSettings::sharedSettings()->renderLinkWithBracketInRich() || showsBracketPair(text, body);
    if (brackets)
        out.append(u"[", attributes);
    appendMarkedAsLink(out, text, body, attributes);
    if (brackets)
        out.append(u"]", attributes);
    return true;
}

QString ZQLinkFilter::htmlStartTag(const ZQLinkRef& ref)
{
    return htmlStartTag(ref.link(), ref.title());
}

QString ZQLinkFilter::htmlStartTag(const QString& link, const QString& linkTitle)
{
    const QString href = ZQHTMLWriting::percentEncoded(link, urlSafeCharSet());
    QString title = linkTitle;
    if (!title.isNull())
        ZQShared::escapeHTMLEntityIgnoreEntityAmp(title);
    QString open;
    open.reserve(href.size() + title.size() + 20);
    open += QLatin1String("<a href=\"");
    open += href;
    if (!title.isNull()) {
        open += QLatin1String("\" title=\"");
        open += title;
    }
    open += QLatin1String("\">");
    return open;
}

QString ZQLinkFilter::decodedForHTML(const QString& text)
{
    QString result = ZQRenderUtil::convertEntity(text, plat::wholeRange(text), true);
    ZQShared::deleteEscapseSlash(result);
    return result;
}

QString ZQLinkFilter::destinationForHTML(const QString& link)
{
    if (!link.contains(u'\\') && !link.contains(u'&'))
        return link;
    // An escaped or referenced character is one the address then encodes
    // ("\>" and "&gt;" alike become "%3E"), not HTML text; "&" is the one
    // reserved character the encoding keeps. The longest reference is "&", a
    // 31-letter name and ";".
    constexpr qsizetype LongestReference = 33;
    QString result;
    result.reserve(link.size() + 8);
    const auto append = [&](QStringView characters) {
        for (const QChar c : characters) {
            if (c == u'&')
                result += QLatin1String("&amp;");
            else
                result += c;
        }
    };
    for (qsizetype i = 0; i < link.size(); ++i) {
        const QChar c = link.at(i);
        if (c == u'\\' && i + 1 < link.size() && ZQShared::isAsciiPunctuation(link.at(i + 1))) {
            append(QStringView(link).mid(++i, 1));
            continue;
        }
        if (c == u'&') {
            const qsizetype end = QStringView(link).mid(i, LongestReference).indexOf(u';');
            const QString character =
                end > 0 ? ZQRenderUtil::referenceCharacter(QStringView(link).mid(i, end + 1)) : QString();
            if (!character.isNull()) {
                append(character);
                i += end;
                continue;
            }
        }
        append(QStringView(link).mid(i, 1));
    }
    return result;
}

const QString& ZQLinkFilter::htmlStartTagOf(const QString& link, const QString& title, bool decode)
{
    StartTagMemo& memo = m_startTagMemo;
    // A null title writes no attribute, an empty one an empty attribute.
    if (!memo.tag.isNull() && memo.decode == decode && memo.link == link && memo.title == title
        && memo.title.isNull() == title.isNull())
        return memo.tag;
    memo.tag = htmlStartTag(decode ? destinationForHTML(link) : link,
                            decode && !title.isNull() ? decodedForHTML(title) : title);
    memo.link = link;
    memo.title = title;
    memo.decode = decode;
    return memo.tag;
}

ZQLinkFilter::FootnoteHTML::FootnoteHTML(const ZQLinkRef& ref)
{
    char digits[24];
    const std::string_view index(digits, std::to_chars(digits, digits + sizeof digits, ref.footnoteIndex()).ptr);
    const auto put = [this](std::string_view text) {
        for (const char c : text)
            m_text[std::size_t(m_size++)] = char16_t(c);
    };
    put("<sup><a href=\"#FN");
    put(index);
    put("\">");
    m_number = plat::Range(m_size, qsizetype(index.size()) + 2);
    put("[");
    put(index);
    put("]</a></sup>");
}

const plat::Attributes& ZQLinkFilter::footnoteNumberMark()
{
    static const plat::Attributes mark{{ZQAttr::Raw, QStringLiteral("htmlTag")}};
    return mark;
}

ZQProcessLength ZQLinkFilter::renderMarkdownToHTML(plat::MutableAttributedString& markdown,
                                                   const ZQInlineMarker& marker)
{
    // The element markup is marked, so that an image whose alternative text
    // holds the link keeps only the link's text; a link inside an opener that
    // never becomes an image stays a link.
    const auto& ref = marker.linkRef();
    const plat::Range whole = marker.markerRange();
    if (ref->isFootnote()) {
        // One piece of element markup whose number alone is tag text.
        const FootnoteHTML footnote(*ref);
        const QStringView markup = footnote.html();
        const plat::Range number = footnote.number();
        const plat::Attributes& element = ZQHTMLWriting::elementAttributes();
        const plat::AttributeRun runs[] = {
            {number.location, element}, {number.length, footnoteNumberMark()}, {markup.size() - number.end(), element}};
        markdown.replaceCharacters(whole, markup.toString(), runs);
        return ZQInlineTargets::replaced(marker, markup.size());
    }
    const QString open = htmlStartTag(*ref);
    // The text stays where it is, between the element's tags: the end first,
    // so that the start's place holds.
    const plat::Range body = marker.bodyRange();
    static const QString close = QStringLiteral("</a>");
    const plat::Attributes& element = ZQHTMLWriting::elementAttributes();
    const plat::AttributeRun closeRun[] = {{close.size(), element}};
    markdown.replaceCharacters(plat::Range(body.end(), whole.end() - body.end()), close, closeRun);
    const plat::AttributeRun openRun[] = {{open.size(), element}};
    markdown.replaceCharacters(plat::Range(whole.location, body.location - whole.location), open, openRun);
    return ZQInlineTargets::replaced(marker, open.size() + body.length + close.size());
}

bool ZQLinkFilter::highlightMarkdown(plat::MutableAttributedString& markup,
                                     const std::shared_ptr<ZQInlineMarker>& highlighter, ZQRenderContext& context)
{
    ZQHighlighter::Paints paints;
    if (paintMarkdown(markup, highlighter, context, paints) != Answer::Painted)
        return false;
    for (const ZQHighlighter::Paint& paint : paints)
        styles().applyAttributes(paint.attributes, markup, paint.range);
    return true;
}

ZQInlinePainter::Answer ZQLinkFilter::paintMarkdown(const plat::AttributedString&,
                                                    const std::shared_ptr<ZQInlineMarker>& marker, ZQRenderContext&,
                                                    ZQHighlighter::Paints& paints)
{
    if (!marker || marker->nodeType() != ZQNodeType::Link)
        return Answer::NotMine;
    const auto ref = marker->linkRef();
    const bool footnote = ref && ref->isFootnote();
    const plat::Attributes attributes = footnote ? styles().footnoteMarkdown() : styles().linkMarkdown();
    for (const plat::Range& range : marker->markerAbsoluteRanges())
        paints.push_back({attributes, range});
    return Answer::Painted;
}

// ---- Writing markup ----------------------------------------------------------------------

const QString& ZQLinkFilter::writtenDestination(const QString& url)
{
    DestinationMemo& memo = m_destinationMemo;
    if (memo.written.isNull() || memo.url != url || memo.url.isNull() != url.isNull()) {
        memo.written = markupDestination(url);
        memo.url = url;
    }
    return memo.written;
}

QString ZQLinkFilter::markupDestination(const QString& url)
{
    // The payload keeps the destination as the markup wrote it, escapes
    // included. A last backslash that escapes nothing would escape the
    // closing parenthesis or angle bracket: it is written escaped, the same
    // character. In angle brackets a bare "<" or ">" would end the
    // destination early, so they are escaped there, and so is a parenthesis
    // without its partner, which the link reader takes for no destination at all.
    // No destination holds a line break (one a footnote's body gave an image),
    // nor a vertical tab or form feed, which end a bare one and are line ends
    // in angle brackets: each is written as the reference the page's HTML
    // makes of it.
    QString destination = ZQShared::trim(url);
    if (std::any_of(destination.cbegin(), destination.cend(),
                    [](QChar c) { return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }))
        destination.replace(QLatin1Char('\n'), QStringLiteral("%0A"))
            .replace(QLatin1Char('\r'), QStringLiteral("%0D"))
            .replace(QLatin1Char('\v'), QStringLiteral("%0B"))
            .replace(QLatin1Char('\f'), QStringLiteral("%0C"));
    qsizetype lastBackslashes = 0;
    while (lastBackslashes < destination.size() && destination.at(destination.size() - 1 - lastBackslashes) == u'\\')
        ++lastBackslashes;
    if (lastBackslashes % 2 == 1)
        destination += QLatin1Char('\\');
    const auto needsBrackets = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'(' || c == u')';
    };
    if (std::none_of(destination.cbegin(), destination.cend(), needsBrackets))
        return destination;
    std::vector<bool> unpaired(destination.size(), false);
    std::vector<qsizetype> open;
    for (qsizetype k = 0; k < destination.size(); ++k) {
        const QChar c = destination.at(k);
        if (c == u'\\' && k + 1 < destination.size() && ZQShared::isAsciiPunctuation(destination.at(k + 1)))
            ++k;
        else if (c == u'(')
            open.push_back(k);
        else if (c == u')' && open.empty())
            unpaired[k] = true;
        else if (c == u')')
            open.pop_back();
    }
    for (const qsizetype k : open)
        unpaired[k] = true;
    QString written;
    written.reserve(destination.size() + 2);
    for (qsizetype k = 0; k < destination.size(); ++k) {
        const QChar c = destination.at(k);
        if (c == u'\\' && k + 1 < destination.size() && ZQShared::isAsciiPunctuation(destination.at(k + 1))) {
            written += destination.mid(k, 2);
            ++k;
            continue;
        }
        // The other line ends a bare destination holds as letters.
        if (c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029)) {
            written += QString::fromLatin1(QString(c).toUtf8().toPercentEncoding());
            continue;
        }
        if (c == u'<' || c == u'>' || unpaired[k])
            written += QLatin1Char('\\');
        written += c;
    }
    return QLatin1Char('<') + written + QLatin1Char('>');
}

QString ZQLinkFilter::blockStartsEscaped(const QString& title)
{
    if (!title.contains(u'\n') && !title.contains(u'\r'))
        return title;
    QString escaped;
    escaped.reserve(title.size() + 4);
    const qsizetype n = title.size();
    qsizetype copied = 0;
    forEachFurtherLine(title, [&](qsizetype, qsizetype first) {
        if (first == n)
            return;
        // The character that would open a block: an ordered item's is its
        // sign after the digits, any other's is the first one.
        qsizetype sign = first;
        while (sign < n && sign - first < 9 && title.at(sign) >= u'0' && title.at(sign) <= u'9')
            ++sign;
        const bool ordered = sign > first && sign < n && (title.at(sign) == u'.' || title.at(sign) == u')');
        if (!ordered && !QStringView(u"-+*=#>~`<_").contains(title.at(first)))
            return;
        const qsizetype at = ordered ? sign : first;
        escaped += QStringView(title).mid(copied, at - copied);
        escaped += QLatin1Char('\\');
        copied = at;
    });
    escaped += QStringView(title).mid(copied);
    return escaped;
}

QString ZQLinkFilter::markupTitle(const QString& written)
{
    if (written.isEmpty())
        return QString();
    const QString title = blockStartsEscaped(written);
    if (!title.contains(u'"'))
        return QStringLiteral(" \"") + title + QLatin1Char('"');
    if (!title.contains(u'\''))
        return QStringLiteral(" '") + title + QLatin1Char('\'');
    // Both quotes: parentheses close at the first ")", so they serve while the
    // title holds none; otherwise the double quotes inside are escaped (one
    // escaped already is left as it is: a second backslash would escape the first).
    if (!title.contains(u')'))
        return QStringLiteral(" (") + title + QLatin1Char(')');
    QString escaped;
    escaped.reserve(title.size() + 8);
    for (qsizetype k = 0; k < title.size(); ++k) {
        const QChar c = title.at(k);
        if (c == u'\\' && k + 1 < title.size()) {
            escaped += c;
            escaped += title.at(++k);
            continue;
        }
        if (c == u'"')
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QStringLiteral(" \"") + escaped + QLatin1Char('"');
}

QString ZQLinkFilter::inlineTitle(const QString& title)
{
    // The title is kept as written: a parenthesis already escaped stays as it
    // is. Every other one is escaped: the link's ")" is found by nesting, so a
    // "(" left bare would take the link's own ")" and leave it no destination.
    QString escaped;
    escaped.reserve(title.size());
    bool afterEscape = false;
    // A line break would end a heading's line there, and a paragraph reads a
    // carriage return back as a line feed: written as a reference, either
    // stays what it was. A backslash before it escapes nothing, but would
    // escape the reference's "&": it is written escaped, the same character.
    for (const QChar c : title) {
        if ((c == u')' || c == u'(') && !afterEscape)
            escaped += QLatin1Char('\\');
        if (c == u'\n' || c == u'\r') {
            if (afterEscape)
                escaped += QLatin1Char('\\');
            escaped += c == u'\n' ? QLatin1String("&#10;") : QLatin1String("&#13;");
            afterEscape = false;
            continue;
        }
        escaped += c;
        afterEscape = c == u'\\' && !afterEscape;
    }
    return markupTitle(escaped);
}

QString ZQLinkFilter::referenceLabel(const ZQAttachedLinkObject& link, ZQRenderContext& context)
{
    // One label, one definition: a label that also names another destination
    // or title would send one of the links to the other's address.
    // Asked for every reference link written: read through the context's
    // pointer, with no share of the index taken each time.
    if (const auto* index = dynamic_cast<const ZQReferenceLabels*>(context.storageIndex().get()))
        return index->labelToWrite(link);
    const QString label = labelOf(link);
    if (!ZQShared::labelHasText(label))
        return QString();
    const QString key = ZQShared::asLinkLabel(label);
    const QString destination = ZQShared::trim(link.linkUrl());
    for (const auto& storage : context.getAttachedStorageByOwner(QStringLiteral("ZQFilterLink"))) {
        const auto& other = storage->attachedLink();
        if (!other || other.get() == &link || !isReference(other->linkType()))
            continue;
        if (ZQShared::asLinkLabel(labelOf(*other)) == key
            && (ZQShared::trim(other->linkUrl()) != destination || other->linkTitle() != link.linkTitle()))
            return QString();
    }
    return label;
}

void ZQLinkFilter::indexReferenceLabels(ZQRenderContext& context)
{
    context.setStorageIndex(std::make_shared<ZQReferenceLabels>(context));
}

void ZQLinkFilter::relabel(ZQAttachedLinkObject& link, const QString& label, ZQRenderContext& context)
{
    if (link.linkLabel() == label)
        return;
    link.setLinkLabel(label);
    if (const auto index = plat::objectCast<ZQReferenceLabels>(context.storageIndex()))
        index->update(link);
}

namespace {

// Whether a destination the text opens with "](" could run on to a link's
// opening bracket: no blank between them (a destination has none), or only
// the blanks right after the "(". There the link's own "(...)" would close it
// balanced, and the text's "[a]" would read as a link around it. A blank
// after the link's "(" leaves that destination unbalanced at the blank; the
// link's destination is the same. The walk back stops at a blank or after a
// long stretch: a page of links side by side costs no walk over the whole run
// for each.
bool mayEndTextDestination(const QString& markdown, qsizetype open)
{
    constexpr qsizetype longest = 1024;
    const char16_t* const text = QStringView(markdown).utf16();
    const auto blank = [text](qsizetype k) { return text[k] == u' ' || text[k] == u'\t'; };
    const auto opensDestination = [text](qsizetype k) { return k > 1 && text[k - 1] == u'(' && text[k - 2] == u']'; };
    qsizetype at = std::min(open, markdown.size());
    const qsizetype stop = std::max<qsizetype>(0, at - longest);
    // Blanks, tabs and "(" all sort at or below "(": a long run of letters
    // is passed four characters at a time, a lane below 0x29 showing as its
    // borrow (a lane of 0x8000 or more never does).
    const auto anyAtMostParen = [text](qsizetype from) {
        quint64 four;
        std::memcpy(&four, text + from, sizeof four);
        return ((four - 0x0029002900290029ULL) & ~four & 0x8000800080008000ULL) != 0;
    };
#ifdef __SSE2__
    // Eight at a time where the processor has the lanes: a lane at or below
    // "(" is the only one its unsigned saturating step leaves at zero.
    const auto eightAbove = [text](qsizetype from) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const __m128i above = _mm_subs_epu16(eight, _mm_set1_epi16(0x28));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(above, _mm_setzero_si128())) == 0;
    };
#endif
    while (at > stop) {
#ifdef __SSE2__
        while (at - stop >= 8 && eightAbove(at - 8))
            at -= 8;
#endif
        while (at - stop >= 4 && !anyAtMostParen(at - 4))
            at -= 4;
        if (at == stop)
            break;
        const char16_t c = text[at - 1];
        if (c > u'(') {
            --at;
            continue;
        }
        if (blank(at - 1))
            break;
        if (opensDestination(at))
            return true;
        --at;
    }
    while (at > stop && blank(at - 1))
        --at;
    return opensDestination(at);
}

// Whether a link's written text holds a blank or a line end: a destination
// has none, so one the text before opened ends there, short of the link's own
// "(...)", and needs no blank after that "(" to keep it apart.
bool holdsBlank(QStringView linkText)
{
    return std::any_of(linkText.begin(), linkText.end(),
                       [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; });
}

// Whether the text after a link's "]" would read as the label or destination
// of a link written short: "(" right after it, or "[" after any blanks and
// line ends, which the reading lets stand between a link's text and label.
bool opensLabelOrDestination(const QString& markdown, qsizetype end)
{
    if (end < markdown.size() && markdown.at(end) == u'(')
        return true;
    const plat::CharacterSet& blank = plat::CharacterSet::whitespaceAndNewline();
    while (end < markdown.size() && blank.contains(markdown.at(end)))
        ++end;
    return end < markdown.size() && markdown.at(end) == u'[';
}

} // namespace

bool ZQLinkFilter::writesNodeType(quint64 nodeType) const
{
    return nodeType == ZQNodeType::Link || nodeType == ZQNodeType::FootnoteReference;
}

bool ZQLinkFilter::renderRichToMarkdown(QString& markdown, const ZQInlineMarkerBorder& border,
                                        ZQRenderContext& context)
{
    const auto& marker = border.marker();
    if (!marker)
        return false;
    if (marker->nodeType() == ZQNodeType::FootnoteReference) {
        if (border.openTag()) {
            // The storage the marker holds is read in place, and its text
            // once (under the storage's lock): a page of references reads many.
            const ZQAttachedStoragePtr looked =
                marker->attachedStorage() ? nullptr : context.getAttachedStorage(marker->attachedUuid(), kFootnoteOwner);
            const ZQAttachedStorage* storage = looked ? looked.get() : marker->attachedStorage().get();
            const auto text = storage ? storage->attachedText() : nullptr;
            const qint64 number = text ? qint64(text->footIndex()) : 0;
            const plat::Range body = marker->bodyRange();
            if (body.end() <= markdown.size()) {
                // Written from its digits, in place: a page of references
                // costs no format string and no string of its own each.
                char digits[24];
                const char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
                QChar reference[sizeof digits + 3] = {u'[', u'^'};
                qsizetype length = 2;
                for (const char* digit = digits; digit != end; ++digit)
                    reference[length++] = QLatin1Char(*digit);
                reference[length++] = u']';
                markdown.replace(body.location, body.length, reference, length);
            }
        }
        return true;
    }
    if (marker->nodeType() != ZQNodeType::Link)
        return false;
    if (border.openTag()) {
        markdown.insert(border.pos1(), QLatin1Char('['));
        return true;
    }
    const auto storage = marker->attachedStorage() ? marker->attachedStorage()
                                                   : context.getAttachedStorage(marker->attachedUuid(), m_attributeName);
    const auto link = storage ? storage->attachedLink() : nullptr;
    // The end is gathered in one buffer and inserted once: a page of links
    // makes no string for each piece of each link.
    QVarLengthArray<QChar, 64> tail;
    const auto add = [&tail](QStringView piece) { tail.append(piece.data(), piece.size()); };
    tail.append(u']');
    if (link) {
        const QString label = isReference(link->linkType()) ? referenceLabel(*link, context) : QString();
        if (!label.isEmpty()) {
            if (ZQShared::labelHasText(link->linkRefLabel()) || marker->writesLabelApart()) {
                tail.append(u'[');
                add(label);
                tail.append(u']');
            }
            // A bracket or parenthesis after a shortcut would be read as its
            // label or destination (a bracket after blanks and line ends too):
            // the collapsed form ends the link.
            else if (opensLabelOrDestination(markdown, border.pos1())) {
                add(u"[]");
            }
        } else {
            tail.append(u'(');
            const qsizetype open = marker->bodyRange().location;
            if (marker->mayFollowDestinationText() && mayEndTextDestination(markdown, open)
                && !holdsBlank(QStringView(markdown).mid(open, border.pos1() - open)))
                tail.append(u' ');
            const QString& destination = writtenDestination(link->linkUrl());
            // A title after no destination would be read as the destination.
            if (destination.isEmpty() && !link->linkTitle().isEmpty())
                add(u"<>");
            add(destination);
            if (!link->linkTitle().isEmpty())
                add(inlineTitle(link->linkTitle()));
            tail.append(u')');
        }
    }
    markdown.insert(border.pos1(), tail.constData(), tail.size());
    return true;
}

std::vector<qsizetype> ZQLinkFilter::footnoteDefinitionsEnding(const QString& text, qsizetype from)
{
    std::vector<qsizetype> starts;
    readGroupsEnding(text, from, [&](qsizetype groupStart, qsizetype end) {
        std::vector<qsizetype> inGroup;
        if (!readGroupOfDefinitions(QStringView(text).mid(groupStart, end - groupStart), {}, &inGroup).whole)
            return false;
        // Groups come last first, their definitions first to last.
        for (auto at = inGroup.rbegin(); at != inGroup.rend(); ++at)
            starts.push_back(groupStart + *at);
        return true;
    });
    std::reverse(starts.begin(), starts.end());
    return starts;
}

std::vector<plat::ObjectPtr> ZQLinkFilter::exportEnding(quint64 renderType, QString& textContent,
                                                        const std::vector<std::shared_ptr<ZQAttachedStorage>>&,
                                                        const QString&, ZQRenderContext* context)
{
    if (renderType != ZQRenderContext::TargetMarkup || !context)
        return {};
    // The index this writing made went through every link storage (it goes
    // when they change): when it met no reference, none needs a definition,
    // and a page of inline links is not walked through once more.
    if (const auto* index = dynamic_cast<const ZQReferenceLabels*>(context->storageIndex().get());
        index && !index->holdsReferences())
        return {};
    // Each use of a reference holds a link of its own: the destination is
    // written only for the one definition its label gets.
    struct Definition {
        QString label;
        std::shared_ptr<ZQAttachedLinkObject> link;
    };
    std::vector<Definition> definitions;
    // A label given (its one target) names one line: a label used all over
    // the page is looked at and sorted once, not once per use. (A link whose
    // label another link got has that one target too.)
    // The uses of one reference come one after another: a link labelled as
    // the one before it was answered with it.
    QSet<QString> labels;
    const ZQAttachedLinkObject* previous = nullptr;
    context->visitAttachedStorageOf(m_attributeName, [&](const ZQAttachedStoragePtr& storage) {
        const auto& link = storage->attachedLink();
        if (!link || !isReference(link->linkType()))
            return;
        const bool asBefore = previous && link->linkRefLabel() == previous->linkRefLabel()
            && link->linkLabel() == previous->linkLabel();
        previous = link.get();
        if (asBefore || labels.contains(labelOf(*link)))
            return;
        const QString label = referenceLabel(*link, *context);
        if (label.isEmpty())
            return;
        labels.insert(label);
        definitions.push_back({label, link});
    });
    std::sort(definitions.begin(), definitions.end(),
              [](const Definition& a, const Definition& b) { return a.label < b.label; });

    // Labels that match as labels ("Foo" and "foo") name one definition: it is
    // written once, or every pass would add another.
    QSet<QString> written;
    QStringList lines;
    for (const Definition& definition : definitions) {
        const QString key = ZQShared::asLinkLabel(definition.label);
        if (written.contains(key))
            continue;
        written.insert(key);
        // A line of a label that a line break parts begins without the
        // blanks the definition's reading drops there: written with them, the
        // next writing would leave them out.
        QString label = definition.label;
        for (qsizetype k = 0; k < label.size(); ++k) {
            if (label.at(k) == u'\n' || label.at(k) == u'\r')
                label.remove(k + 1, ZQShared::lengthOfLeadingSpacesAndTabs(QStringView(label).mid(k + 1)));
        }
        QString line = QStringLiteral("[%1]:").arg(label) + markupDestination(definition.link->linkUrl());
        if (ZQShared::isNotBlank(definition.link->linkTitle()))
            line += markupTitle(definition.link->linkTitle());
        lines << line;
    }
    if (lines.isEmpty())
        return {};
    // The first definition of a label wins: the definitions the links use go
    // before any kept on the page as text that repeats one of their labels.
    const qsizetype before = firstRepeatedDefinition(textContent, written, context->markupEndingFrom());
    if (before >= 0) {
        textContent.insert(before, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        return {};
    }
    // After a blank line: right under a paragraph's line they would be its text.
    if (!ZQShared::endsMarkupLine(textContent))
        textContent += QLatin1Char('\n');
    textContent += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    return {};
}
