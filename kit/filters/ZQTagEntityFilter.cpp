/*
 * Renders three inline constructs that the parser has marked: entities, raw HTML tags and
 * autolinks. renderMarkdown sends a marker to the rich or the HTML writer, and both report through
 * result how far the text was processed and how much its length changed. Colouring goes through
 * paintMarkdown, which only collects paints; highlightMarkdown applies them. An entity's source
 * spelling travels with its rich style, and renderRichToMarkdown puts the spelling on the marker
 * back in place of the shown character. filterRichOnFly styles a tag or autolink as soon as typing
 * completes it.
 */
#include "kit/filters/ZQTagEntityFilter.h"

#include "kit/filters/ZQHTMLWriting.h"
#include "kit/filters/ZQInlineTargets.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/filters/ZQViewEditing.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQRenderUtil.h"
#include "kit/model/ZQInlineMarker.h"
#include "kit/model/ZQLinkRef.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/foundation/StringLines.h"
#include "platform/text/TextView.h"

namespace {

// The shared style factory, reached when first needed: the filters are made
// before the application installs its settings.
ZQHighlighter& styles()
{
    return ZQHighlighter::sharedHighlighter();
}

// What an autolink's address keeps unencoded in HTML.
const plat::CharacterSet& autolinkSafeCharacters()
{
    // The percent sign is in the set, so an address that already holds "%20" keeps it and does not
    // become "%2520".
    static const plat::CharacterSet set = plat::CharacterSet::fromString(
        QStringLiteral("-_.+!*'(),%#@?=;:/,+&$ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"));
    return set;
}

ZQProcessLength result(const ZQInlineMarker& marker, qsizetype newLength)
{
    // For "&amp;" shown as "&" the length is 5 and the new length 1, which gives {4, -4, 0, 1}. A
    // construct that keeps its text reports a change of 0.
    const qsizetype length = marker.markerRange().length;
    return {length - 1, newLength - length, 0, 1};
}

} // namespace

ZQTagEntityFilter::ZQTagEntityFilter() = default;

bool ZQTagEntityFilter::isMarkedEntityText(const QString& value)
{
    // Text of two or more UTF-16 units is never marked, and an empty value must leave here because
    // front() needs a character. "&#92;" stands for a backslash and is marked; "&amp;" is not.
    if (value.size() != 1)
        return false;
    const QChar c = value.front();
    return c == u'\\' || c == u' ' || c == u'\t' || plat::isLineTerminator(c);
}

ZQProcessLength ZQTagEntityFilter::renderMarkdown(plat::MutableAttributedString& markdown,
                                                  const std::shared_ptr<ZQInlineMarker>& inlineMarker,
                                                  ZQRenderContext& context)
{
    if (!inlineMarker)
        return {};
    // The context decides which of the two writers runs; both change markdown in place.
    return ZQInlineTargets::render(
        context, [&] { return renderMarkdownToHTML(markdown, *inlineMarker); },
        [&] { return renderMarkdownToRich(markdown, *inlineMarker); });
}

ZQProcessLength ZQTagEntityFilter::renderMarkdownToRich(plat::MutableAttributedString& markdown,
                                                        const ZQInlineMarker& marker)
{
    const plat::Range range = marker.markerRange();
    switch (marker.nodeType()) {
    case ZQNodeType::Entity:
        // The character takes the place of its reference, so the spelling would be lost if it were
        // not handed to the style.
        markdown.replaceCharacters(
            range, plat::AttributedString(marker.entityUnicode(), styles().entityRich(marker.entityString())));
        return result(marker, marker.entityUnicode().size());
    case ZQNodeType::RawHtml:
        // Tags and autolinks keep their text, brackets included, and only gain attributes; "<b>"
        // reports {2, 0, 0, 1}.
        styles().applyAttributes(styles().htmlTagRich(), markdown, range);
        return result(marker, range.length);
    case ZQNodeType::Autolink:
        styles().applyAttributes(styles().autolinkRich(), markdown, range);
        return result(marker, range.length);
    default:
        return {};
    }
}

ZQProcessLength ZQTagEntityFilter::renderMarkdownToHTML(plat::MutableAttributedString& markdown,
                                                        const ZQInlineMarker& marker)
{
    const plat::Range range = marker.markerRange();
    switch (marker.nodeType()) {
    case ZQNodeType::Entity:
        // Only the few characters named by isMarkedEntityText carry the spelling as an attribute
        // here; other entities become bare text.
        if (isMarkedEntityText(marker.entityUnicode())) {
            markdown.replaceCharacters(range, plat::AttributedString(marker.entityUnicode(),
                                                                     {{ZQAttr::Entity, marker.entityString()}}));
        } else {
            markdown.replaceCharacters(range, marker.entityUnicode());
        }
        return result(marker, marker.entityUnicode().size());
    case ZQNodeType::RawHtml:
        return result(marker, range.length);
    case ZQNodeType::Autolink: {
        // An autolink without a link reference has no address to write, so its text stays and an
        // empty result is returned.
        if (!marker.linkRef())
            return {};
        // Percent encoding comes before HTML escaping: in the other order a quote in the address
        // would already be an entity and would no longer be encoded as "%22". The title is text to
        // be read, so it is only escaped.
        QString link = ZQHTMLWriting::percentEncoded(marker.linkRef()->link(), autolinkSafeCharacters());
        QString title = marker.linkRef()->title();
        ZQShared::escapeHTMLEntityIgnoreEntityAmp(link);
        ZQShared::escapeHTMLEntityIgnoreEntityAmp(title);
        // A single arg call does not scan the inserted link again, so a "%20" inside it is not
        // taken for a placeholder. A second chained arg would do that.
        plat::MutableAttributedString anchor(ZQHTMLWriting::element(QStringLiteral("<a href=\"%1\">").arg(link)));
        anchor.append(plat::AttributedString(title, plat::Attributes{{ZQAttr::Raw, QStringLiteral("htmlTag")}}));
        anchor.append(ZQHTMLWriting::element(QStringLiteral("</a>")));
        markdown.replaceCharacters(range, anchor);
        // The new length is measured on the finished anchor. A six-character "<ab:c>" with "ab:c"
        // as both link and title becomes 23 characters, so the result is {5, 17, 0, 1}.
        return result(marker, anchor.length());
    }
    default:
        return {};
    }
}

bool ZQTagEntityFilter::highlightMarkdown(plat::MutableAttributedString& markup,
                                          const std::shared_ptr<ZQInlineMarker>& highlighter, ZQRenderContext& context)
{
    ZQHighlighter::Paints paints;
    // The paints are local to this call, and applying them leaves the text alone, so the later
    // ranges stay valid.
    if (paintMarkdown(markup, highlighter, context, paints) != Answer::Painted)
        return false;
    for (const ZQHighlighter::Paint& paint : paints)
        styles().applyAttributes(paint.attributes, markup, paint.range);
    return true;
}

// Chooses one style by node type and collects it for the marker's absolute ranges. The markup
// itself is not read, and a null marker or another node type adds no paint.
ZQInlinePainter::Answer ZQTagEntityFilter::paintMarkdown(const plat::AttributedString&,
                                                         const std::shared_ptr<ZQInlineMarker>& marker,
                                                         ZQRenderContext&, ZQHighlighter::Paints& paints)
{
    if (!marker)
        return Answer::NotMine;
    plat::Attributes attributes;
    switch (marker->nodeType()) {
    case ZQNodeType::Autolink:
        attributes = styles().autolinkMarkdown();
        break;
    case ZQNodeType::RawHtml:
        attributes = styles().htmlTagMarkdown();
        break;
    case ZQNodeType::Entity:
        attributes = styles().entityMarkdown();
        break;
    default:
        return Answer::NotMine;
    }
    for (const plat::Range& range : marker->markerAbsoluteRanges())
        paints.push_back({attributes, range});
    return Answer::Painted;
}

bool ZQTagEntityFilter::writesNodeType(quint64 nodeType) const
{
    // Tags and autolinks keep their source text in rich text, so only entities need to be turned
    // back.
    return nodeType == ZQNodeType::Entity;
}

bool ZQTagEntityFilter::renderRichToMarkdown(QString& markdown, const ZQInlineMarkerBorder& border, ZQRenderContext&)
{
    const auto& marker = border.marker();
    // The opening border does the whole replacement, so the closing one is turned down. An entity
    // without a stored spelling has nothing to write back.
    if (!border.openTag() || !marker || marker->nodeType() != ZQNodeType::Entity || marker->entityString().isEmpty())
        return false;
    const plat::Range body = marker->bodyRange();
    if (body.end() > markdown.size())
        return false;
    // References side by side to the same character are one run: each is written.
    const QString& reference = marker->entityString();
    const QString character = ZQRenderUtil::referenceCharacter(reference);
    const qsizetype shown = !character.isNull()
        ? character.size()
        : ZQRenderUtil::convertEntity(reference, plat::wholeRange(reference), false).size();
    // Three "&amp;" side by side show as "&&&": a body of 3 divided by 1 shown character gives a
    // count of 3. A body that is no whole multiple is written as one reference, and the test for
    // shown > 0 also keeps the division from failing.
    const qsizetype count = shown > 0 && body.length % shown == 0 ? body.length / shown : 1;
    markdown.replace(body.location, body.length, reference.repeated(count));
    return true;
}

bool ZQTagEntityFilter::filterRichOnFly(const QString& typed, qint64 position, plat::TextView& view, ZQRenderContext&)
{
    const plat::TextStorage& storage = *view.textStorage();
    const bool closing = typed == u">";
    if ((!closing && typed != u"<") || position < 1 || position > storage.length()
        || !ZSUtils::canBeMarkerChar(storage, position - 1))
        return false;
    // position lies behind the typed character, so the bracket itself is one before it.
    const qsizetype typedAt = position - 1;
    const plat::Range line = ZQAttributedString::lineRange(storage, plat::Range(typedAt, 0), true);
    const QString text = ZQAttributedString::escapeRawStringForParagraph(storage, typedAt);
    plat::Range tag = plat::Range::notFound();
    if (closing) {
        // At the start of the text typedAt - 1 would be -1, which lastIndexOf reads as "from the
        // last character"; the comparison keeps that from happening. In "a <b>" the closing
        // bracket is at 4 and the opening one at 2, so the tag is (2, 3).
        const qsizetype open = typedAt > line.location ? text.lastIndexOf(u'<', typedAt - 1) : -1;
        if (open >= line.location)
            tag = plat::Range(open, position - open);
    } else {
        // The search can run past the line, so a bracket found beyond its end is rejected. "<"
        // typed before "b>" at the start of the text gives (0, 3).
        const qsizetype close = text.indexOf(u'>', position);
        if (close >= 0 && close < line.end())
            tag = plat::Range(typedAt, close + 1 - typedAt);
    }
    if (tag.location == plat::NotFound || tag.length == 0)
        return false;

    // Made on first use; live typing runs on the main thread only.
    static const auto parser = std::make_shared<ZQParagraphParser>();
    plat::Attributes attributes;
    // The parser has the last word: 1 means a raw HTML tag and 2 an autolink, while other answers
    // leave the text as typed.
    switch (parser->checkTag(storage, tag)) {
    case 1:
        attributes = styles().htmlTagRich();
        break;
    case 2:
        attributes = styles().autolinkRich();
        break;
    default:
        return false;
    }
    // The characters come from storage and not from the escaped copy used for the search. Their
    // number stays the same, so the selection still fits.
    const QString tagText = storage.string().mid(tag.location, tag.length);
    ZQViewEditing::replace(view, tag, plat::AttributedString(tagText, attributes), view.selectedRange(), QString());
    return true;
}
