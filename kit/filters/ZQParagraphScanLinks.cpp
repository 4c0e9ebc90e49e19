// Links, images and footnote references at "]".

#include "kit/filters/ZQImageFilter.h"
#include "kit/filters/ZQInlinePatterns.h"
#include "kit/filters/ZQLinkFilter.h"
#include "kit/filters/ZQParagraphScan.h"
#include "kit/filters/ZQHTMLWriting.h"
#include "kit/filters/ZQRunBuilder.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/foundation/ZQShared.h"
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZQLinkRef.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/foundation/CharacterSet.h"

#include <algorithm>
#include <optional>

namespace {

// Labels longer than this are never looked up (as in CommonMark), so that
// runs of brackets cannot make the lookups quadratic.
constexpr qsizetype kMaxLabelLength = 999;

enum LinkKind : quint64 { Inline = 1, FullReference = 2, CollapsedReference = 3, Shortcut = 4 };

// A label of blanks alone, which no definition can have.
bool isBlankLabel(QStringView label)
{
    return !ZQShared::labelHasText(label);
}

// A reference of the page's map decoded for one use, leaving the map's own
// definition as written for the next link that uses it: all of it but
// whether a link used it, copied at once.
std::shared_ptr<ZQLinkRef> copyForUse(const ZQLinkRef& ref)
{
    auto copy = std::make_shared<ZQLinkRef>(ref);
    copy->setIsUsed(false);
    return copy;
}

bool isBlank(char16_t c)
{
    return ZQInlinePatterns::blank().contains(QChar(c));
}

} // namespace

void ZQParagraphScan::openBracket(qsizetype i, bool image)
{
    m_imageBelow.push_back(insideImageOpener());
    m_linkMarkers.push_back({i, image, m_linksMade});
    m_levels.emplace_back();
    m_levels.back().base = m_delimiters.size();
}

bool ZQParagraphScan::insideImageOpener() const
{
    return !m_linkMarkers.empty() && (m_linkMarkers.back().image || m_imageBelow.back());
}

qsizetype ZQParagraphScan::matchingClose(qsizetype open)
{
    if (m_close.empty()) {
        // Most brackets hold no other: the first closer or opener of the kind
        // after this one answers without the table. Each such look passes
        // only the text up to the next bracket of the kind.
        const char16_t opener = m_s[open];
        const char16_t closer = opener == u'(' ? u')' : u']';
        qsizetype next = open + 1;
        while (next < m_n && m_s[next] != closer && m_s[next] != opener)
            ++next;
        if (next == m_n)
            return -1;
        if (m_s[next] == closer)
            return next;
        // Nested: every match at once.
        m_close.assign(size_t(m_n), -1);
        std::vector<qint32> parens, brackets;
        for (qsizetype k = 0; k < m_n; ++k) {
            switch (m_s[k]) {
            case u'(':
                parens.push_back(qint32(k));
                break;
            case u'[':
                brackets.push_back(qint32(k));
                break;
            case u')':
                if (!parens.empty()) {
                    m_close[size_t(parens.back())] = qint32(k);
                    parens.pop_back();
                }
                break;
            case u']':
                if (!brackets.empty()) {
                    m_close[size_t(brackets.back())] = qint32(k);
                    brackets.pop_back();
                }
                break;
            default:
                break;
            }
        }
    }
    return m_close[size_t(open)];
}

std::shared_ptr<ZQLinkRef> ZQParagraphScan::lookUp(qsizetype from, qsizetype to)
{
    const ZQLinkRefMap* map = m_context.linkRefMap().get();
    if (!map || to - from > kMaxLabelLength)
        return nullptr;
    // Only a lookup that a definition further down could answer counts as
    // unresolved: a blank label is never defined.
    const QStringView written = QStringView(m_unsafe).mid(from, to - from);
    if (map->isEmpty()) {
        if (!isBlankLabel(written))
            m_context.countUnresolvedLookup();
        return nullptr;
    }
    // A paragraph often names one label again and again: the last one is
    // remembered as written, with what it found.
    if (m_lastLabel && written == m_lastLabel->first) {
        if (!m_lastLabel->second && !isBlankLabel(written))
            m_context.countUnresolvedLookup();
        return m_lastLabel->second;
    }
    // A label needs a character that is not white space. One of printable
    // ASCII without capitals, most labels, is its own key as written.
    const QString label = written.toString();
    const bool ownKey = !written.isEmpty() && std::all_of(written.begin(), written.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u > u' ' && u < 0x7F && !(u >= u'A' && u <= u'Z');
    });
    const bool blank = !ownKey && isBlankLabel(written);
    std::shared_ptr<ZQLinkRef> found;
    if (ownKey)
        found = map->value(label);
    else if (!blank)
        found = map->value(ZQShared::asLinkLabel(label));
    if (!found && !blank)
        m_context.countUnresolvedLookup();
    m_lastLabel.emplace(label, found);
    return found;
}

std::shared_ptr<ZQLinkRef> ZQParagraphScan::useAsBefore(const std::shared_ptr<ZQLinkRef>& defined, quint64 kind,
                                                        QStringView label) const
{
    // Only while the last use's copy reads as this one's would: a copy told
    // it was used, or labelled otherwise, is this use's no longer. The copy
    // shares the definition's reference label until a use sets another.
    if (defined != m_lastDefined || !m_lastUse || m_lastUse->isUsed() || m_lastUse->linkType() != kind
        || m_lastUse->label() != label || m_lastUse->refLabel().constData() != defined->refLabel().constData()
        || m_lastUse->refLabel().isNull() != defined->refLabel().isNull())
        return nullptr;
    return m_lastUse;
}

qsizetype ZQParagraphScan::tryLink(qsizetype j, Level& level)
{
    const OpenBracket opener = m_linkMarkers.back();
    m_linkMarkers.pop_back();
    m_imageBelow.pop_back();
    const qsizetype p = opener.location;
    const bool image = opener.image;

    // Kind and the end of the tail (safe position after its last character).
    quint64 kind = Shortcut;
    qsizetype tailEnd = j + 1;
    bool tailClosed = true;
    qsizetype labelStart = 0, labelEnd = 0; // the second label of a full reference
    // A footnote is referred to by its label alone; an image's tail is read
    // as any link's, whatever its text.
    if (!image && p + 1 < m_n && m_s[p + 1] == u'^') {
        kind = Shortcut;
    } else if (j + 1 < m_n && m_s[j + 1] == u'(') {
        kind = Inline;
        const qsizetype close = matchingClose(j + 1);
        tailClosed = close >= 0;
        tailEnd = tailClosed ? close + 1 : m_n;
    } else {
        qsizetype k = j + 1;
        while (k < m_n && ZQInlinePatterns::blank().contains(QChar(m_s[k])))
            ++k;
        if (k < m_n && m_s[k] == u'[') {
            if (k + 1 < m_n && m_s[k + 1] == u']') {
                kind = CollapsedReference;
                tailEnd = k + 2;
            } else {
                kind = FullReference;
                const qsizetype close = matchingClose(k);
                tailClosed = close >= 0;
                tailEnd = tailClosed ? close + 1 : m_n;
                labelStart = k + 1;
                labelEnd = close;
            }
        }
    }

    if (!image && m_linksMade > opener.linksBefore)
        return -1;

    // Styling keeps the records it collects as the scan made them: a copy of
    // a reference, or an inline link's, may serve several uses that read alike.
    // (HTML decodes its copy, rich text marks it used.)
    const bool decodesForHTML = (m_options & ZQParagraphParser::RenderOption) && htmlText();
    const bool stylingUse = (m_options & ZQParagraphParser::HighlightOption) && m_highlighters && !decodesForHTML
        && m_context.renderTargetType() == ZQRenderContext::TargetMarkup;

    // The reference.
    std::shared_ptr<ZQLinkRef> ref;
    bool fromMap = true;
    bool reused = false;
    QStringView destination;
    if (kind == Inline && tailClosed) {
        // The tail may run far (its ")" matches by nesting only): it is read
        // in place, and only as far as a destination and title can go. A tail
        // written as the last inline link's reads as it did.
        destination = QStringView(m_unsafe).mid(j + 2, tailEnd - 1 - (j + 2));
        if (stylingUse && !image && !m_lastDefined && m_lastUse && !m_lastUse->isUsed()
            && m_lastUse->linkType() == Inline && destination == m_lastTail) {
            ref = m_lastUse;
            reused = true;
        } else if (std::any_of(destination.begin(), destination.end(),
                               [](QChar c) { return !isBlank(c.unicode()); })) {
            ref = ZQParagraphParser::parseLinkAndTitle(destination, nullptr, true, m_options,
                                                      &m_parser.recentDestinations());
        } else {
            ref = ZQLinkRef::initWithLink(QStringLiteral(""), QString());
        }
        fromMap = false;
    } else if (kind == CollapsedReference) {
        ref = lookUp(p + 1, j);
    } else if (kind == FullReference && tailClosed) {
        ref = lookUp(labelStart, labelEnd);
    }
    // A footnote is referred to by its label alone: "[text][^1]" is no link.
    // An image takes one by its label, collapsed ("![^1][]") as well as
    // alone: the same label either way.
    if (ref && ref->isFootnote() && !(image && kind == CollapsedReference))
        ref = nullptr;
    // Uses of one definition mostly spell its label alike: the label kept
    // from the last use serves again.
    if (ref && kind == FullReference) {
        const QStringView refLabel = QStringView(m_unsafe).mid(labelStart, labelEnd - labelStart);
        if (ref->refLabel().isNull() || ref->refLabel() != refLabel)
            ref->setRefLabel(m_parser.recentLinkTexts().share(refLabel));
    }
    if (!ref) {
        kind = Shortcut;
        tailEnd = j + 1;
        fromMap = true;
        ref = lookUp(p + 1, j);
    }
    if (!ref)
        return -1;
    // A reference past the page's bound on expansion stays text.
    if (fromMap && !m_context.spendReferenceExpansion(ref->link().size() + ref->title().size()))
        return -1;
    const std::shared_ptr<ZQLinkRef> defined = fromMap ? ref : nullptr;
    // An image's text takes the links left as written for it.
    if (image) {
        while (!m_altLinks.empty() && m_altLinks.back().open > p)
            m_altLinks.pop_back();
    }

    // Links do not contain links: every "[" open below this one is ruled out.
    // An image opener is not, and takes the new construct into its
    // alternative text should it make an image.
    const bool insideAlt = insideImageOpener();
    if (!image)
        ++m_linksMade;

    // The link text is rendered before the link takes it.
    if (m_delimiters.size() >= level.base + 2)
        pairDelimiters(level.base, image || insideAlt);
    m_delimiters.resize(level.base);
    flushSpans();
    // An HTML link whose text nothing has rewritten yet, still held aside, is
    // written with that text as it comes back.
    const bool fresh = !image && m_context.renderTargetType() == ZQRenderContext::TargetHTML && m_window.holdsFrom(p);
    // So is a rich link or footnote reference, which takes its text as it was.
    const bool freshRich = !insideAlt && m_context.renderTargetType() == ZQRenderContext::TargetRich
        && m_window.holdsFrom(image ? p - 1 : p);
    const bool collecting = (m_options & ZQParagraphParser::HighlightOption) && m_highlighters;
    const bool imageScan = image && (m_options & ZQParagraphParser::ImageScanOption) && m_highlighters
        && !(m_options & ZQParagraphParser::HighlightOption);

    // The rich link or footnote reference written with its text as it comes
    // back; false when it has no text to show.
    const auto appendFreshRichBy = [&](const auto& append) {
        ZQRunBuilder& piece = m_window.startPiece(p);
        const qsizetype before = piece.length();
        if (!append(piece, plat::Range(p + 1, j - p - 1)))
            return false;
        const qsizetype written = piece.length() - before;
        m_window.putPiece(tailEnd);
        m_scanned = tailEnd;
        edited(tailEnd, written - (tailEnd - p));
        return true;
    };
    const auto appendFreshRich = [&](const std::shared_ptr<ZQLinkRef>& used) {
        return appendFreshRichBy([&](ZQRunBuilder& piece, plat::Range body) {
            return m_parser.linkFilter()->appendRich(piece, m_window.held(), body, used, m_context);
        });
    };
    // A footnote reference that no record is kept of takes nothing but the
    // note's body: the definition serves as it is.
    if (!image && freshRich && defined && defined->isFootnote() && !collecting && appendFreshRich(defined))
        return tailEnd - (j + 1);

    // An HTML link that no record is kept of reads its reference as it is:
    // nothing copies, decodes or labels it.
    if (fresh && !collecting) {
        writeFreshLink(p, j, tailEnd, *ref, (m_options & ZQParagraphParser::RenderOption) && htmlText());
        return tailEnd - (j + 1);
    }

    // Nor does a rich use of a definition whose text comes back as it was:
    // a page that uses one reference everywhere makes no copy of it per use.
    if (!image && freshRich && defined && !collecting) {
        const QStringView label = QStringView(m_unsafe).mid(p + 1, j - p - 1);
        if (appendFreshRichBy([&](ZQRunBuilder& piece, plat::Range body) {
                return m_parser.linkFilter()->appendRichUse(piece, m_window.held(), body, *defined, kind, label,
                                                            m_context);
            })) {
            defined->setIsUsed(true);
            return tailEnd - (j + 1);
        }
    }

    // The page's map keeps its definition as written: a definition no link
    // takes stays on the page under its own label. A use's copy serves the
    // next use alike where nothing changes it: a footnote's, and a link's
    // while styling.
    const bool sharedUse = defined && !image && (defined->isFootnote() || stylingUse);
    std::shared_ptr<ZQLinkRef> asBefore;
    if (sharedUse)
        asBefore = useAsBefore(defined, kind, QStringView(m_unsafe).mid(p + 1, j - p - 1));
    if (asBefore) {
        ref = std::move(asBefore);
        reused = true;
    } else if (defined) {
        ref = copyForUse(*defined);
    }
    ref->setLinkType(kind);
    if (sharedUse || (stylingUse && !image && !defined && kind == Inline)) {
        m_lastDefined = defined;
        m_lastUse = ref;
        m_lastTail = destination;
    }

    // A rich link whose text came back written already (an image in it) and
    // whose tail is still held: its text is taken back from the pieces and
    // the link written there, with no edit of the paragraph.
    std::optional<ZQRunBuilder> taken;
    if (m_context.renderTargetType() == ZQRenderContext::TargetRich && !image && !insideAlt && !freshRich
        && !collecting && !ref->isFootnote() && m_window.holdsFrom(j) && paragraphPosition(p) >= m_paragraph.length()) {
        ZQRunBuilder& pieces = m_window.startPiece(j);
        taken = pieces.takeFrom(paragraphPosition(p) - m_paragraph.length());
        // A link with no text to show stays as written, in place.
        if (isBlankLabel(QStringView(taken->text()).mid(1))) {
            pieces.append(*taken);
            taken.reset();
        }
    }
    // A rich link inside an image's alternative text stays as written, its
    // tail too: the entities there are read as in the text around it, or
    // they would come back as the text of their names.
    if (insideAlt && m_context.renderTargetType() == ZQRenderContext::TargetRich) {
        for (qsizetype k = j + 1; k < tailEnd;)
            k = m_s[k] == u'&' ? tryEntity(k) : k + 1;
    }
    if (!fresh && !freshRich && !taken)
        reachTo(tailEnd);
    // Where the construct's text lies in the paragraph: asked by its record
    // and by a label read from the paragraph. A link written as it comes
    // back reads its label as written and mostly has no record: one that
    // stays as written finds them when its record is made below (nothing
    // is rewritten before that).
    const bool placed = !(fresh || freshRich) || collecting || imageScan;
    qsizetype bodyStart = placed ? paragraphPosition(p) + 1 : 0;
    qsizetype bodyEnd = placed ? paragraphPosition(j) : 0;
    qsizetype constructEnd = placed ? paragraphPosition(tailEnd) : 0;
    // The record of the construct, made where a filter or the records take it:
    // a link written as it comes back needs none. Styling a page makes one
    // per link and footnote reference: they come from the page's arena, when
    // there is one, rather than a malloc each.
    std::shared_ptr<ZQInlineMarker> record;
    const auto makeRecord = [&] {
        record = ZSTreeArena::make<ZQInlineMarker>();
        record->setNodeType(image ? ZQNodeType::Image : ZQNodeType::Link);
        const qsizetype constructStart = bodyStart - (image ? 2 : 1);
        record->setMarkerRange(plat::Range(constructStart, constructEnd - constructStart));
        record->setBodyRange(plat::Range(bodyStart, bodyEnd - bodyStart));
        record->setIsForImageAlt(insideAlt);
    };
    if (collecting || imageScan) {
        makeRecord();
        collect(record);
        if (imageScan)
            m_highlighters->push_back(record);
    }

    // A footnote's HTML is its number: its text is written with the notes.
    if (decodesForHTML && !ref->isFootnote()) {
        ref->setLink(ZQLinkFilter::destinationForHTML(ref->link()));
        if (!ref->title().isNull())
            ref->setTitle(ZQLinkFilter::decodedForHTML(ref->title()));
    }
    // Rich text cannot show the styles of an image's alternative text: the
    // image keeps that text as the page wrote it, code spans and escapes
    // included, and writes it back so. A link whose text is its label does too:
    // shown ("*foo* bar" as "foo bar") no definition would match it.
    const bool labelIsText = kind == CollapsedReference || kind == Shortcut;
    // A rich inline link written as it comes back reads no label: it gets
    // one only should it stay as written.
    const bool labelLater = freshRich && !image && kind == Inline && !record;
    if (!labelLater) {
        const QStringView text = image || labelIsText || fresh || freshRich
            ? QStringView(m_unsafe).mid(p + 1, j - p - 1)
            : taken ? QStringView(taken->text()).mid(1)
                    : QStringView(m_paragraph.string()).mid(bodyStart, bodyEnd - bodyStart);
        // A use mostly writes the label its definition was read with: that
        // string serves, and no other is made. Nor is one for a text the
        // links just before had.
        if (ref->label().isNull() || ref->label() != text) {
            // A copy the last use's record holds keeps that use's label: a
            // text read otherwise than it was written takes a copy of its own.
            if (reused) {
                ref = copyForUse(*ref);
                m_lastUse = ref;
            }
            ref->setLabel(m_parser.recentLinkTexts().share(text));
        }
    }
    if (record)
        record->setLinkRef(ref);

    if (fresh) {
        writeFreshLink(p, j, tailEnd, *ref, false);
        return tailEnd - (j + 1);
    }
    if (freshRich && image) {
        // An image comes back as its picture, in place of its markup.
        ZQRunBuilder& piece = m_window.startPiece(p - 1);
        const qsizetype before = piece.length();
        if (m_parser.imageFilter()->appendRich(piece, m_window.held(), p - 1, *ref, m_context)) {
            m_window.putPiece(tailEnd);
            m_scanned = tailEnd;
            edited(tailEnd, piece.length() - before - (tailEnd - (p - 1)));
            return tailEnd - (j + 1);
        }
        // An image that shows nothing stays as written, in place.
        reachTo(tailEnd);
    } else if (freshRich) {
        if (appendFreshRich(ref)) {
            if (defined)
                defined->setIsUsed(true);
            return tailEnd - (j + 1);
        }
        // A link with no text to show stays as written, in place.
        reachTo(tailEnd);
        if (labelLater)
            ref->setLabel(m_unsafe.mid(p + 1, j - p - 1));
    }
    if (taken) {
        const qsizetype oldLength = paragraphPosition(tailEnd) - paragraphPosition(p);
        ZQRunBuilder& piece = m_window.startPiece(j);
        const qsizetype before = piece.length();
        m_parser.linkFilter()->appendRich(piece, *taken, plat::Range(1, taken->length() - 1), ref, m_context);
        m_window.putPiece(tailEnd);
        m_scanned = tailEnd;
        edited(tailEnd, piece.length() - before - oldLength);
        if (defined && ref->isUsed())
            defined->setIsUsed(true);
        return tailEnd - (j + 1);
    }
    if (!record) {
        if (!placed) {
            bodyStart = paragraphPosition(p) + 1;
            bodyEnd = paragraphPosition(j);
            constructEnd = paragraphPosition(tailEnd);
        }
        makeRecord();
        record->setLinkRef(ref);
    }
    const ZQProcessLength result =
        image ? m_parser.imageFilter()->renderMarkdown(m_paragraph, record, m_context)
              : m_parser.linkFilter()->renderMarkdown(m_paragraph, record, m_context);
    if (defined && ref->isUsed())
        defined->setIsUsed(true);
    edited(tailEnd, result.lengthChange);
    if (insideAlt && m_context.renderTargetType() == ZQRenderContext::TargetRich && !collecting)
        m_altLinks.push_back({p, j, tailEnd, record, defined});
    return tailEnd - (j + 1);
}

void ZQParagraphScan::writeAltLinks()
{
    // All in one edit of the paragraph, which may be long: built beside it,
    // in the order of the text. A link's text may hold images among them
    // (an image's text holds none: they went with it), written into that
    // text first. The places are read before the edit, and its length
    // changes counted after.
    std::sort(m_altLinks.begin(), m_altLinks.end(),
              [](const AltLink& a, const AltLink& b) { return a.open < b.open; });
    const auto isImage = [](const AltLink& alt) { return alt.record->nodeType() == ZQNodeType::Image; };
    const auto markerStart = [&](const AltLink& alt) { return paragraphPosition(alt.open) - (isImage(alt) ? 1 : 0); };
    // A link or image with nothing to show stays as written, shown as raw HTML is.
    const auto appendAsWritten = [](ZQRunBuilder& to, plat::MutableAttributedString markup) {
        const ZQHighlighter& styles = ZQHighlighter::sharedHighlighter();
        styles.applyAttributes(styles.htmlTagRich(), markup, plat::Range(0, markup.length()));
        to.append(markup, plat::Range(0, markup.length()));
    };
    const auto appendImage = [&](ZQRunBuilder& to, const AltLink& alt) {
        const qsizetype start = markerStart(alt);
        if (!m_parser.imageFilter()->appendRich(to, m_paragraph, start, *alt.record->linkRef(), m_context))
            appendAsWritten(to, m_paragraph.attributedSubstring(
                                    plat::Range(start, paragraphPosition(alt.tailEnd) - start)));
    };

    const qsizetype regionStart = markerStart(m_altLinks.front());
    ZQRunBuilder out;
    qsizetype cursor = regionStart;
    std::vector<std::pair<qsizetype, qint64>> changes; // safe end, length change
    for (std::size_t k = 0; k < m_altLinks.size();) {
        const AltLink& alt = m_altLinks[k];
        std::size_t next = k + 1;
        while (next < m_altLinks.size() && m_altLinks[next].open < alt.tailEnd)
            ++next;
        const qsizetype start = markerStart(alt);
        const qsizetype end = paragraphPosition(alt.tailEnd);
        out.append(m_paragraph, plat::Range(cursor, start - cursor));
        const qsizetype before = out.length();
        if (isImage(alt)) {
            appendImage(out, alt);
        } else {
            ZQRunBuilder text;
            qsizetype at = start;
            for (std::size_t c = k + 1; c < next; ++c) {
                const qsizetype childStart = markerStart(m_altLinks[c]);
                text.append(m_paragraph, plat::Range(at, childStart - at));
                appendImage(text, m_altLinks[c]);
                at = paragraphPosition(m_altLinks[c].tailEnd);
            }
            text.append(m_paragraph, plat::Range(at, end - at));
            const qsizetype tail = end - paragraphPosition(alt.close);
            if (!m_parser.linkFilter()->appendRich(out, text, plat::Range(1, text.length() - tail - 1),
                                                   alt.record->linkRef(), m_context)) {
                plat::MutableAttributedString markup;
                text.appendTo(markup);
                appendAsWritten(out, std::move(markup));
            }
        }
        for (std::size_t c = k; c < next; ++c) {
            if (m_altLinks[c].defined && m_altLinks[c].record->linkRef()->isUsed())
                m_altLinks[c].defined->setIsUsed(true);
        }
        changes.emplace_back(alt.tailEnd, (out.length() - before) - (end - start));
        cursor = end;
        k = next;
    }
    out.replace(m_paragraph, plat::Range(regionStart, cursor - regionStart));
    for (const auto& [safeEnd, delta] : changes)
        edited(safeEnd, delta);
    m_altLinks.clear();
}

void ZQParagraphScan::writeFreshLink(qsizetype p, qsizetype j, qsizetype tailEnd, const ZQLinkRef& ref, bool decode)
{
    // The link's tags around its text as written, in the one edit that
    // brings the text back; a footnote's number in its markup.
    static const plat::Attributes element{{ZQAttr::Raw, ZQHTMLWriting::ElementKey}};
    m_window.startHTML(p);
    qsizetype written = 0;
    if (ref.isFootnote()) {
        const ZQLinkFilter::FootnoteHTML footnote(ref);
        const QStringView markup = footnote.html();
        const plat::Range number = footnote.number();
        m_window.putHTML(markup.left(number.location), &element);
        m_window.putHTML(markup.mid(number.location, number.length), &ZQLinkFilter::footnoteNumberMark());
        m_window.putHTML(markup.mid(number.end()), &element);
        written = markup.size();
    } else {
        const QString& open = m_parser.linkFilter()->htmlStartTagOf(ref.link(), ref.title(), decode);
        m_window.putHTML(open, &element);
        m_window.putHeldHTML(plat::Range(p + 1, j - p - 1));
        m_window.putHTML(u"</a>", &element);
        written = open.size() + (j - p - 1) + 4;
    }
    m_window.endHTML(tailEnd);
    m_scanned = tailEnd;
    edited(tailEnd, written - (tailEnd - p));
}
