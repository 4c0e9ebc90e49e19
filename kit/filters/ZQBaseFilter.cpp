#include "kit/filters/ZQBaseFilter.h"

#include "kit/filters/ZQHTMLWriting.h"
#include "kit/filters/ZQInlineTargets.h"
#include "kit/filters/ZQPositionSort.h"
#include "kit/filters/ZQRunBuilder.h"
#include "kit/foundation/ZQShared.h"
#include "kit/foundation/ZQStringAppend.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQInlineMarker.h"
#include "kit/model/ZQInlineSweep.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"

#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <optional>

namespace {

// The shared style factory, reached when first needed: the filters are made
// before the application installs its settings.
ZQHighlighter& styles()
{
    return ZQHighlighter::sharedHighlighter();
}

// Puts pieces in place of range of target in one edit, with paints (their
// ranges in target as it reads afterwards) swept over the pieces' runs: the
// runs are read from the pieces, not from the target after a first edit.
void replacePainted(plat::MutableAttributedString& target, plat::Range range, const ZQRunBuilder& pieces,
                    ZQHighlighter::Paints paints)
{
    if (paints.size() == 1) {
        // One span, most paragraphs': its style merged into each run it covers.
        const ZQHighlighter::Paint& only = paints.front();
        std::vector<plat::AttributeRun> runs;
        runs.reserve(pieces.runs().size() + 2);
        std::optional<bool> inHeading; // read where the span starts
        // A page's spans of a kind mostly paint runs of one dictionary.
        thread_local ZQHighlighter::PaintMemo painted;
        qsizetype at = range.location;
        for (const plat::AttributeRun& run : pieces.runs()) {
            const qsizetype runEnd = at + run.length;
            const qsizetype low = std::clamp(only.range.location, at, runEnd);
            const qsizetype high = std::clamp(only.range.end(), low, runEnd);
            if (low > at)
                runs.push_back({low - at, run.attributes});
            if (high > low) {
                if (!inHeading)
                    inHeading = !run.attributes.value(ZQAttr::FilterHeading).isNull();
                const plat::Attributes* made = painted.find(only.attributes, run.attributes, *inHeading);
                runs.push_back({high - low, made ? *made
                                                 : painted.remember(only.attributes, run.attributes, *inHeading,
                                                                    styles().mergedRun(run.attributes, only.attributes,
                                                                                       *inHeading))});
            }
            if (runEnd > high)
                runs.push_back({runEnd - high, run.attributes});
            at = runEnd;
        }
        target.replaceCharacters(range, pieces.text(), runs);
        return;
    }
    ZQInlineSweep sweep(std::move(paints));
    if (sweep.size() == 0) {
        pieces.replace(target, range);
        return;
    }
    std::vector<plat::AttributeRun> runs;
    runs.reserve(pieces.runs().size() + 2 * sweep.size());
    sweep.begin(0, sweep.size() - 1);
    qsizetype at = range.location;
    for (const plat::AttributeRun& run : pieces.runs()) {
        sweep.feed(run.attributes, plat::Range(at, run.length), runs);
        at += run.length;
    }
    target.replaceCharacters(range, pieces.text(), runs);
    sweep.end();
}

// attributes with mark's "ZQTARaw" where they have none (mark empty: as they are).
plat::Attributes rawWhereAbsent(const plat::Attributes& attributes, const plat::Attributes& mark)
{
    if (mark.isEmpty() || attributes.contains(ZQAttr::Raw))
        return attributes;
    if (attributes.isEmpty())
        return mark;
    plat::Attributes marked = attributes;
    marked.add(mark);
    return marked;
}

quint64 quorvelTypeOf(char16_t c)
{
    switch (c) {
    case u'*':
        return ZQNodeType::Strong;
    case u'~':
        return ZQNodeType::Emphasis;
    case u'-':
        return ZQNodeType::StrikeThrough;
    case u'`':
        return ZQNodeType::CodeSpan;
    case u'_':
        return ZQNodeType::Underline;
    case u'+':
        return ZQNodeType::TagMacro;
    default:
        return 0;
    }
}

} // namespace

ZQBaseFilter::ZQBaseFilter()
    : m_attributeName(QStringLiteral("ZQFilterBase"))
{
}

// ---- Dialect maps -------------------------------------------------------------

ZQBaseFilter::RunTypes ZQBaseFilter::runTypes(char16_t c, ZQMarkupType markupType)
{
    if (markupType == ZQMarkupType::QuorvelMarkup)
        return {quorvelTypeOf(c), quorvelTypeOf(c)};
    switch (c) {
    case u'*':
    case u'_':
        return {ZQNodeType::Strong, ZQNodeType::Emphasis};
    case u'~':
        return {ZQNodeType::StrikeThrough, ZQNodeType::StrikeThrough};
    case u'`':
        return {ZQNodeType::CodeSpan, ZQNodeType::CodeSpan};
    case u'+':
        return {ZQNodeType::TagMacro, ZQNodeType::TagMacro};
    default:
        return {};
    }
}

QString ZQBaseFilter::markerFromNodeType(quint64 nodeType, ZQMarkupType markupType)
{
    const bool quorvel = markupType == ZQMarkupType::QuorvelMarkup;
    switch (nodeType) {
    case ZQNodeType::Strong:
        return quorvel ? QStringLiteral("*") : QStringLiteral("**");
    case ZQNodeType::Emphasis:
        return quorvel ? QStringLiteral("~") : QStringLiteral("*");
    case ZQNodeType::StrikeThrough:
        return quorvel ? QStringLiteral("-") : QStringLiteral("~~");
    case ZQNodeType::CodeSpan:
        return QStringLiteral("`");
    case ZQNodeType::Underline:
        return quorvel ? QStringLiteral("_") : QString();
    case ZQNodeType::TagMacro:
        return QStringLiteral("+");
    default:
        return QString();
    }
}

quint64 ZQBaseFilter::nodeTypeFromMarker(const QString& marker, ZQMarkupType markupType)
{
    if (markupType == ZQMarkupType::QuorvelMarkup)
        return marker.size() == 1 ? quorvelTypeOf(marker.at(0).unicode()) : 0;
    if (marker == u"**" || marker == u"__")
        return ZQNodeType::Strong;
    if (marker == u"*" || marker == u"_")
        return ZQNodeType::Emphasis;
    if (marker == u"~~")
        return ZQNodeType::StrikeThrough;
    if (marker == u"`")
        return ZQNodeType::CodeSpan;
    if (marker == u"+")
        return ZQNodeType::TagMacro;
    return 0;
}

QString ZQBaseFilter::getHTMLTag(quint64 nodeType, bool isForEnd)
{
    // Strong to tag, in node type order; shared strings, as every span of an export asks.
    static const QString opening[] = {QStringLiteral("<strong>"), QStringLiteral("<em>"), QStringLiteral("<del>"),
                                      QStringLiteral("<code>"), QStringLiteral("<u>"), QStringLiteral("<mark>")};
    static const QString closing[] = {QStringLiteral("</strong>"), QStringLiteral("</em>"), QStringLiteral("</del>"),
                                      QStringLiteral("</code>"), QStringLiteral("</u>"), QStringLiteral("</mark>")};
    if (nodeType < ZQNodeType::Strong || nodeType > ZQNodeType::TagMacro)
        return QStringLiteral("?");
    return (isForEnd ? closing : opening)[nodeType - ZQNodeType::Strong];
}

// ---- Rendering ---------------------------------------------------------------------

ZQBaseFilter::Tags ZQBaseFilter::sortDelimiters(const std::vector<std::shared_ptr<ZQInlineMarker>>& spans)
{
    Tags tags;
    tags.reserve(spans.size() * 2);
    for (const auto& span : spans) {
        span->startTag()->setCloseTag(span->endTag());
        tags.push_back(span->startTag());
        tags.push_back(span->endTag());
    }
    // Ascending: the paragraph is rebuilt once from its first tag to its last,
    // so no edit ever moves text that another edit still has to find.
    sortByPosition(tags, [](const auto& tag) { return tag->markerRange().location; });
    return tags;
}

ZQProcessLength ZQBaseFilter::renderMarkdown(plat::MutableAttributedString& markdown,
                                             const std::vector<std::shared_ptr<ZQInlineMarker>>& delimiters,
                                             ZQRenderContext& context)
{
    if (delimiters.empty())
        return {};
    return ZQInlineTargets::render(
        context, [&] { return renderMarkdownToHTML(markdown, delimiters, context); },
        [&] { return renderMarkdownToRich(markdown, delimiters, context); });
}

QString ZQBaseFilter::htmlOfTag(const ZQInlineMarkerTag& tag, ZQMarkupType markupType) const
{
    return htmlOfTag(tag.delimiter(), tag.openTag(), tag.markerRange().length, markupType);
}

QString ZQBaseFilter::htmlOfTag(char16_t c, bool open, qsizetype length, ZQMarkupType markupType)
{
    const bool end = !open;
    if (c == u'`')
        return getHTMLTag(ZQNodeType::CodeSpan, end);
    // Quorvel Markup spans keep their element: the character alone decides.
    if (markupType == ZQMarkupType::QuorvelMarkup)
        return getHTMLTag(quorvelTypeOf(c), end);
    // So does a tag, one whatever its runs' length, as the rich text shows it.
    if (c == u'+')
        return getHTMLTag(ZQNodeType::TagMacro, end);
    // What nodeTypeFromMarker gives the doubled and the single character.
    const quint64 doubledType = (c == u'*' || c == u'_') ? ZQNodeType::Strong
        : c == u'~'                                   ? ZQNodeType::StrikeThrough
                                                      : 0;
    const quint64 singleType = (c == u'*' || c == u'_') ? ZQNodeType::Emphasis : 0;
    // Mostly one character or two: the shared tag string is handed out as it is.
    if (length == 1)
        return singleType ? getHTMLTag(singleType, end) : QString();
    if (length == 2)
        return doubledType ? getHTMLTag(doubledType, end) : QString();
    const QString doubled = doubledType ? getHTMLTag(doubledType, end).repeated(length / 2) : QString();
    const QString single = (length % 2 && singleType) ? getHTMLTag(singleType, end) : QString();
    if (single.isEmpty())
        return doubled;
    if (doubled.isEmpty())
        return single;
    return end ? single + doubled : doubled + single;
}

ZQProcessLength ZQBaseFilter::renderMarkdownToHTML(plat::MutableAttributedString& markdown,
                                                   const std::vector<std::shared_ptr<ZQInlineMarker>>& spans,
                                                   ZQRenderContext& context)
{
    // Code is raw text, and the tags of a span that an image's alternative
    // text may take are element markup, which that text leaves out: marked as
    // they are written rather than in a second edit.
    static const plat::Attributes codeMark{{ZQAttr::Raw, QStringLiteral("codeSpanTag")}};
    static const plat::Attributes elementMark{{ZQAttr::Raw, ZQHTMLWriting::ElementKey}};
    static const plat::Attributes none;
    const Tags tags = sortDelimiters(spans);
    const qsizetype start = tags.front()->markerRange().location;
    const qsizetype end = tags.back()->markerRange().end();
    ZQRunBuilder rebuilt;
    // The stretch itself and, for each tag, an element of a few characters.
    rebuilt.reserve(end - start + qsizetype(tags.size()) * 16);
    qsizetype cursor = start;
    qint64 processed = 0;
    for (size_t k = 0; k < tags.size(); ++k) {
        const auto& tag = tags[k];
        const plat::Range range = tag->markerRange();
        if (cursor < range.location) {
            const plat::Range between(cursor, range.location - cursor);
            const auto& before = tags[k - 1];
            if (before->openTag() && before->delimiter() == u'`' && before->closeTag() == tag) {
                // A code span's body as it reads, then escaped.
                QString body = ZQShared::codeSpanText(markdown.string().mid(between.location, between.length));
                ZQShared::escapeHTMLEntity(body);
                rebuilt.append(body, rawWhereAbsent(markdown.attributesAtIndex(between.location), codeMark));
            } else {
                rebuilt.append(markdown, between);
            }
        }
        const QString html = htmlOfTag(*tag, context.runningMarkupType());
        tag->setMarkerRange(plat::Range(start + rebuilt.length(), html.size()));
        const plat::Attributes& mark = tag->isForImageAlt() ? elementMark : tag->delimiter() == u'`' ? codeMark : none;
        rebuilt.append(html, rawWhereAbsent(markdown.attributesAtIndex(range.location), mark));
        processed += range.length;
        cursor = range.end();
    }
    const qsizetype written = rebuilt.replace(markdown, plat::Range(start, end - start));
    return {processed, written - (end - start), 0, 1};
}

ZQProcessLength ZQBaseFilter::renderMarkdownToRich(plat::MutableAttributedString& markdown,
                                                   const std::vector<std::shared_ptr<ZQInlineMarker>>& spans,
                                                   ZQRenderContext& context)
{
    std::vector<Span> byValue;
    byValue.reserve(spans.size());
    std::vector<QString> writtenBodies;
    for (const auto& span : spans) {
        span->startTag()->setCloseTag(span->endTag());
        byValue.push_back({span->startTag()->markerRange(), span->endTag()->markerRange(), span->startTag()->delimiter()});
        if (span->startTag()->delimiter() == u'+')
            writtenBodies.resize(spans.size());
    }
    for (std::size_t k = 0; k < writtenBodies.size(); ++k) {
        if (spans[k]->startTag()->delimiter() == u'+')
            writtenBodies[k] = spans[k]->writtenBody();
    }
    const ZQProcessLength result =
        renderSpans(markdown, byValue, writtenBodies.empty() ? nullptr : &writtenBodies, context.runningMarkupType());
    for (std::size_t k = 0; k < spans.size(); ++k) {
        spans[k]->startTag()->setMarkerRange(byValue[k].open);
        spans[k]->endTag()->setMarkerRange(byValue[k].close);
    }
    return result;
}

ZQProcessLength ZQBaseFilter::renderSpansToRich(plat::MutableAttributedString& markdown, std::vector<Span>& spans,
                                                ZQMarkupType markupType)
{
    return renderSpans(markdown, spans, nullptr, markupType);
}

ZQProcessLength ZQBaseFilter::renderSpans(plat::MutableAttributedString& markdown, std::vector<Span>& spans,
                                          const std::vector<QString>* writtenBodies, ZQMarkupType markupType)
{
    // The tags in text order: a span's opener and closer.
    struct Tag {
        std::size_t span;
        bool open;
    };
    // Two per span: a long paragraph's reach megabytes (see LargeArrayAllocator).
    std::vector<Tag, plat::LargeArrayAllocator<Tag>> tags;
    tags.reserve(spans.size() * 2);
    for (std::size_t k = 0; k < spans.size(); ++k) {
        tags.push_back({k, true});
        tags.push_back({k, false});
    }
    const auto rangeOf = [&](const Tag& tag) -> plat::Range& {
        return tag.open ? spans[tag.span].open : spans[tag.span].close;
    };
    sortByPosition(tags, [&](const Tag& tag) { return rangeOf(tag).location; });
    const qsizetype start = rangeOf(tags.front()).location;
    const qsizetype end = rangeOf(tags.back()).end();

    // The markers go; each tag is left where its body begins or ends. The
    // text between them is read in one pass over the stretch's runs.
    std::vector<plat::Range> kept;
    kept.reserve(tags.size());
    qsizetype keptLength = 0;
    qsizetype cursor = start;
    qint64 processed = 0;
    std::vector<qsizetype> openLengths(spans.size());
    for (const Tag& tag : tags) {
        plat::Range& range = rangeOf(tag);
        if (cursor < range.location) {
            kept.emplace_back(cursor, range.location - cursor);
            keptLength += range.location - cursor;
        }
        if (tag.open)
            openLengths[tag.span] = range.length;
        processed += range.length;
        cursor = range.end();
        range = plat::Range(start + keptLength, 0);
    }
    ZQRunBuilder rebuilt;
    rebuilt.reserve(keptLength);
    rebuilt.appendParts(markdown, kept);
    qint64 change = rebuilt.length() - (end - start);

    // A style's dictionary is built once for the whole stretch, and the
    // spans' paints go on together, each run written once: a paragraph of
    // thousands of spans is not edited once per span.
    std::array<std::pair<quint64, plat::Attributes>, 8> paints;
    std::size_t paintCount = 0;
    ZQHighlighter::Paints pending;
    const auto paint = [&](quint64 type, plat::Range body) {
        const auto end = paints.begin() + std::ptrdiff_t(paintCount);
        auto made = std::find_if(paints.begin(), end, [&](const auto& entry) { return entry.first == type; });
        if (made == end) {
            if (paintCount == paints.size()) {
                pending.push_back({styles().baseRich(int(type)), body});
                return;
            }
            *made = {type, styles().baseRich(int(type))};
            ++paintCount;
        }
        pending.push_back({made->second, body});
    };

    if (!writtenBodies) {
        // No tag becomes chips, so the text is final: the paints are swept
        // over the runs just built and the stretch goes in once, styled.
        for (const Tag& tag : tags) {
            if (!tag.open)
                continue;
            const Span& span = spans[tag.span];
            const plat::Range body(span.open.location, span.close.location - span.open.location);
            for (const quint64 type : spanTypes(span.delimiter, openLengths[tag.span], markupType)) {
                if (type != 0)
                    paint(type, body);
            }
        }
        if (!ZQInlineSweep::resizes(pending)) {
            replacePainted(markdown, plat::Range(start, end - start), rebuilt, std::move(pending));
            return {processed, change, 0, 1};
        }
    }
    if (!writtenBodies) {
        markdown.replaceCharacters(plat::Range(start, end - start), rebuilt.build());
        styles().applyAttributesInOrder(pending, markdown);
        return {processed, change, 0, 1};
    }

    // A tag span becomes chips of another length: what follows it moves, and
    // spans inside it are gone with its text. The chips are made first and
    // go in with the stretch, in one piece: put in one at a time, each moved
    // the rest of the paragraph, and a paragraph of tags took time by its
    // length for every tag.
    struct Chip {
        qsizetype start, end; // the body replaced, in the text without markers
        qint64 delta;
    };
    // Chips come in text order and never overlap: the shift at a position is
    // the sum of the deltas of the chips ending before it, found by a binary
    // search over running sums (a page of thousands of tags stays linear).
    std::vector<Chip> chips;
    std::vector<qint64> shiftAfter; // sum of the deltas of chips[0..k]
    const auto shiftAt = [&](qsizetype position) -> qint64 {
        const auto after = std::upper_bound(chips.begin(), chips.end(), position,
                                            [](qsizetype p, const Chip& chip) { return p < chip.end; });
        return after == chips.begin() ? 0 : shiftAfter[size_t(after - chips.begin()) - 1];
    };
    // A span inside the last tag met is gone with its text.
    const auto insideLastChip = [&](const Span& span, std::size_t chipsMet) {
        return chipsMet > 0 && span.open.location >= chips[chipsMet - 1].start
            && span.close.location <= chips[chipsMet - 1].end;
    };
    const QString& stretch = rebuilt.text();
    const ZQRunBuilder::Runs& runs = rebuilt.runs();
    ZQRunBuilder chipped;
    chipped.reserve(rebuilt.length());
    // Copies the stretch from where the last copy stopped up to `to`, run by
    // run, walking its runs once in all; the next copy starts at resume.
    std::size_t run = 0;
    qsizetype runStart = 0;
    qsizetype copied = 0;
    const auto copyTo = [&](qsizetype to, qsizetype resume) {
        while (copied < to) {
            while (runStart + runs[run].length <= copied)
                runStart += runs[run++].length;
            const qsizetype pieceEnd = std::min(to, runStart + runs[run].length);
            chipped.append(QStringView(stretch).mid(copied, pieceEnd - copied), runs[run].attributes);
            copied = pieceEnd;
        }
        copied = resume;
    };
    for (const Tag& tag : tags) {
        const Span& span = spans[tag.span];
        if (!tag.open || insideLastChip(span, chips.size())
            || spanTypes(span.delimiter, openLengths[tag.span], markupType)[0] != ZQNodeType::TagMacro)
            continue;
        const plat::Range body(span.open.location - start, span.close.location - span.open.location);
        const QString& written = (*writtenBodies)[tag.span];
        copyTo(body.location, body.end());
        const qsizetype chipsStart = chipped.length();
        appendTagChips(chipped, !written.isNull() ? QStringView(written)
                                                  : QStringView(stretch).mid(body.location, body.length));
        const qint64 delta = chipped.length() - chipsStart - body.length;
        shiftAfter.push_back((shiftAfter.empty() ? 0 : shiftAfter.back()) + delta);
        chips.push_back({span.open.location, span.close.location, delta});
    }
    copyTo(stretch.size(), stretch.size());
    chipped.replace(markdown, plat::Range(start, end - start));

    // Styles, outer spans first, over the text with its chips: a span around
    // a tag styles its chips as it styles the tag's text in the exported page.
    std::size_t chipsMet = 0;
    for (const Tag& tag : tags) {
        const Span& span = spans[tag.span];
        if (!tag.open || insideLastChip(span, chipsMet))
            continue;
        const SpanTypes types = spanTypes(span.delimiter, openLengths[tag.span], markupType);
        if (types[0] == ZQNodeType::TagMacro) {
            ++chipsMet;
            continue;
        }
        const qsizetype bodyStart = span.open.location + shiftAt(span.open.location);
        const qsizetype bodyEnd = span.close.location + shiftAt(span.close.location);
        for (const quint64 type : types) {
            if (type != 0)
                paint(type, plat::Range(bodyStart, bodyEnd - bodyStart));
        }
    }
    styles().applyAttributesInOrder(pending, markdown);
    if (!chips.empty()) {
        for (Span& span : spans) {
            span.open.location += shiftAt(span.open.location);
            span.close.location += shiftAt(span.close.location);
        }
        for (const Chip& chip : chips)
            change += chip.delta;
    }
    return {processed, change, 0, 1};
}

ZQBaseFilter::SpanTypes ZQBaseFilter::spanTypes(char16_t c, qsizetype length, ZQMarkupType markupType)
{
    // A "*" or "_" run of Markdown reads in pairs (strong) and an odd last one
    // (emphasis); every other run stands for one style.
    if (markupType == ZQMarkupType::QuorvelMarkup || (c != u'*' && c != u'_'))
        return {runTypes(c, markupType).single, 0};
    return {length >= 2 ? ZQNodeType::Strong : 0, length % 2 ? ZQNodeType::Emphasis : 0};
}

qint64 ZQBaseFilter::applyStyleOnRich(quint64 nodeType, plat::MutableAttributedString& content, plat::Range range)
{
    if (nodeType == ZQNodeType::TagMacro)
        return convertTagsToRich(content, range, content.string().mid(range.location, range.length));
    if (nodeType != 0)
        styles().applyAttributes(styles().baseRich(int(nodeType)), content, range);
    return 0;
}

qint64 ZQBaseFilter::convertTagsToRich(plat::MutableAttributedString& content, plat::Range range,
                                       const QString& written)
{
    ZQRunBuilder chips;
    appendTagChips(chips, written);
    chips.replace(content, range);
    return chips.length() - range.length;
}

void ZQBaseFilter::appendTagChips(ZQRunBuilder& to, QStringView written)
{
    // An escaped comma is part of a name.
    std::vector<QStringView> names;
    qsizetype nameStart = 0;
    for (qsizetype k = 0; k < written.size(); ++k) {
        if (written.at(k) == u'\\')
            ++k;
        else if (written.at(k) == u',') {
            names.push_back(written.mid(nameStart, k - nameStart));
            nameStart = k + 1;
        }
    }
    names.push_back(written.mid(nameStart));
    // A blank name would make a chip with nothing to show, which writing the
    // text back drops: such a tag stays one chip of its text, commas included.
    if (std::any_of(names.cbegin(), names.cend(),
                    [](QStringView name) { return !ZQShared::isNotBlank(name); }))
        names = {written};
    // One chip per name, side by side, as typing a comma in a chip makes them:
    // written back they are one tag again.
    for (const QStringView name : names) {
        const plat::Attributes chip = styles().baseRich(ZQNodeType::TagMacro);
        to.append(u"<", chip);
        to.append(name, chip);
        to.append(u">", chip);
    }
}

// ---- Markup editor and writing back ----------------------------------------------------

bool ZQBaseFilter::highlightMarkdown(plat::MutableAttributedString& markup,
                                     const std::shared_ptr<ZQInlineMarker>& highlighter, ZQRenderContext& context)
{
    ZQHighlighter::Paints paints;
    if (!highlightPaints(markup, highlighter, context, paints))
        return false;
    for (const ZQHighlighter::Paint& paint : paints)
        styles().applyAttributes(paint.written(), markup, paint.range);
    return true;
}

bool ZQBaseFilter::highlightPaints(const plat::AttributedString& markup,
                                   const std::shared_ptr<ZQInlineMarker>& highlighter, ZQRenderContext& context,
                                   ZQHighlighter::Paints& paints)
{
    if (!highlighter || highlighter->nodeType() != ZQNodeType::Delimiter || !highlighter->startTag()
        || !highlighter->endTag())
        return false;
    SpanStyles kept;
    paintSpan(markup, highlighter->startTag()->markerRange(), highlighter->endTag()->markerRange(),
              highlighter->delimiter(), highlighter->markerAbsoluteRanges(), context, kept, paints);
    return true;
}

namespace {

// A style of the kinds from Strong up to last, looked up once into its slot.
template <class Lookup>
plat::Attributes keptStyle(std::array<plat::Attributes, 6>& made, int type, int last, Lookup lookup)
{
    if (type < ZQHighlighter::Strong || type > last)
        return lookup(type);
    plat::Attributes& slot = made[std::size_t(type - ZQHighlighter::Strong)];
    if (slot.isEmpty())
        slot = lookup(type);
    return slot;
}

} // namespace

void ZQBaseFilter::paintSpan(const plat::AttributedString& markup, plat::Range openRange, plat::Range closeRange,
                             char16_t delimiter, std::span<const plat::Range> ranges, ZQRenderContext& context,
                             SpanStyles& kept, ZQHighlighter::Paints& paints)
{
    const RunTypes types = runTypes(delimiter, context.runningMarkupType());
    const auto body = [&](int type) {
        return keptStyle(kept.bodies, type, ZQHighlighter::Underline,
                         [](int t) { return styles().baseBodyMarkdown(t); });
    };
    const auto marker = [&](int type) {
        return keptStyle(kept.markers, type, ZQHighlighter::Tag,
                         [](int t) { return styles().pairedMarkerMarkdown(t); });
    };

    // Opening pairs from the start, an odd last character alone; the closing
    // marker mirrors them, its odd character first. A marker is one or two of
    // a few punctuation characters: those strings are made once.
    const QString& text = markup.string();
    const auto markerText = [&](qsizetype location, qsizetype length) -> QString {
        const QChar c = text.at(location);
        if (c.unicode() >= 128 || (length == 2 && text.at(location + 1) != c))
            return text.mid(location, length);
        thread_local std::array<std::array<QString, 2>, 128> made;
        QString& known = made[c.unicode()][std::size_t(length - 1)];
        if (known.isNull())
            known = QString(length, c);
        return known;
    };
    // The markers of one kind share one dictionary, each its pair beside it.
    // Each pair's closing half is made with its opening one, in one allocation.
    // A marker is a pair or two: held in place, not allocated per span.
    QVarLengthArray<std::pair<ZQPairedAttributePtr, ZQPairedAttributePtr>, 4> opening;
    for (qsizetype k = 0; k + 1 < openRange.length; k += 2) {
        const plat::Range pair(openRange.location + k, 2);
        opening.push_back(ZQPairedAttribute::halvesWithMarker(markerText(pair.location, 2)));
        paints.push_back({marker(int(types.doubled)), pair, opening.back().first});
    }
    std::pair<ZQPairedAttributePtr, ZQPairedAttributePtr> odd;
    if (openRange.length % 2) {
        const plat::Range last(openRange.end() - 1, 1);
        odd = ZQPairedAttribute::halvesWithMarker(markerText(last.location, 1));
        paints.push_back({marker(int(types.single)), last, odd.first});
    }
    // The body between the markers: a span's paints come in the text's
    // order, and a row of spans needs no sorting by start. None of them lies
    // over another, so their order writes nothing otherwise.
    for (const plat::Range& range : ranges) {
        const qsizetype bodyStart = std::max(range.location, openRange.end());
        const qsizetype bodyEnd = std::min(range.end(), closeRange.location);
        if (bodyStart >= bodyEnd)
            continue;
        const plat::Range bodyRange(bodyStart, bodyEnd - bodyStart);
        if (openRange.length % 2)
            paints.push_back({body(int(types.single)), bodyRange});
        if (openRange.length >= 2)
            paints.push_back({body(int(types.doubled)), bodyRange});
    }
    qsizetype position = closeRange.location;
    if (closeRange.length % 2 && odd.second) {
        paints.push_back(
            {marker(int(types.single)), plat::Range(position, 1), std::move(odd.second)});
        ++position;
    }
    for (auto it = opening.rbegin(); it != opening.rend() && position + 2 <= closeRange.end(); ++it, position += 2)
        paints.push_back({marker(int(types.doubled)), plat::Range(position, 2),
                          std::move(it->second)});
}

bool ZQBaseFilter::writesNodeType(quint64 nodeType) const
{
    return nodeType == ZQNodeType::CodeSpan || !markerFromNodeType(nodeType, ZQMarkupType::Markdown).isEmpty()
        || !markerFromNodeType(nodeType, ZQMarkupType::QuorvelMarkup).isEmpty();
}

bool ZQBaseFilter::renderRichToMarkdown(QString& markdown, const ZQInlineMarkerBorder& border,
                                        ZQRenderContext& context)
{
    if (!border.marker())
        return false;
    if (border.marker()->nodeType() == ZQNodeType::CodeSpan)
        return writeCodeSpanBorder(markdown, border);
    const QString marker = markerFromNodeType(border.marker()->nodeType(), context.runningMarkupType());
    if (marker.isEmpty())
        return false;
    // The same length in "_", from a constant rather than a string of its own.
    static constexpr char16_t underscores[] = u"__";
    const bool underscored =
        border.marker()->delimiter() == u'_' && context.runningMarkupType() != ZQMarkupType::QuorvelMarkup;
    ZQStringAppend::insert(markdown, border.pos1(),
                           underscored ? QStringView(underscores, marker.size()) : QStringView(marker));
    return true;
}

// The body of a code span is written as it is, so its delimiter is a run of
// backticks of a length the body does not hold, kept apart by a blank from a
// backtick at the body's edge (backticks outside code are written escaped).
// The closing border is written first (borders go from the end of the
// paragraph), while the body is still the rich text's; it leaves the run's
// range in the span's marker range for the opening one.
bool ZQBaseFilter::writeCodeSpanBorder(QString& markdown, const ZQInlineMarkerBorder& border)
{
    ZQInlineMarker& span = *border.marker();
    const qsizetype at = border.pos1();
    // The run and its blank are put together on the stack: a page of code
    // spans makes no string per border.
    const auto insertRun = [&markdown, at](qsizetype length, bool blankBefore, bool blankAfter) {
        QVarLengthArray<QChar, 32> run;
        if (blankBefore)
            run.append(u' ');
        for (qsizetype k = 0; k < length; ++k)
            run.append(u'`');
        if (blankAfter)
            run.append(u' ');
        ZQStringAppend::insert(markdown, at, QStringView(run.constData(), run.size()));
    };
    if (border.openTag()) {
        const qsizetype run = span.markerRange().length;
        const bool blank = at < markdown.size() && markdown.at(at) == u'`';
        insertRun(run > 0 ? run : 1, false, blank);
        return true;
    }
    // A line of the body with nothing but blanks would be a blank line and end
    // the paragraph, and one beginning with a bullet or quote marker would
    // open a block (spans side by side holding line ends are one body here):
    // its line end is written as a blank, which the reading makes of it anyway.
    const auto opensBlock = [&markdown, at](qsizetype k) {
        for (int blanks = 0; blanks < 3 && k < at && markdown.at(k) == u' '; ++blanks)
            ++k;
        if (k >= at)
            return false;
        const QChar c = markdown.at(k);
        // The body's end is no blank: the closing backticks follow it.
        const bool ends = k + 1 < at
            && (markdown.at(k + 1) == u' ' || markdown.at(k + 1) == u'\t' || markdown.at(k + 1) == u'\n'
                || markdown.at(k + 1) == u'\r');
        return c == u'>' || ((c == u'*' || c == u'+' || c == u'-') && ends);
    };
    bool lineBlank = false; // after a line end, only blanks so far
    for (qsizetype k = border.pos2(); k < at; ++k) {
        const QChar c = markdown.at(k);
        if (c != u'\n' && c != u'\r') {
            lineBlank = lineBlank && (c == u' ' || c == u'\t');
            continue;
        }
        const qsizetype breakLength = c == u'\r' && k + 1 < at && markdown.at(k + 1) == u'\n' ? 2 : 1;
        if (lineBlank || opensBlock(k + breakLength)) {
            for (qsizetype j = k; j < k + breakLength; ++j)
                markdown[j] = u' ';
        }
        lineBlank = true;
        k += breakLength - 1;
    }
    const CodeSpanFence fence = codeSpanFence(QStringView(markdown).mid(border.pos2(), at - border.pos2()));
    span.setMarkerRange(plat::Range(border.pos2(), fence.length));
    insertRun(fence.length, fence.blankBeforeClosing, false);
    return true;
}

ZQBaseFilter::CodeSpanFence ZQBaseFilter::codeSpanFence(QStringView body)
{
    // Which lengths of run the body holds, marked by length: the delimiter
    // is the shortest one missing.
    QVarLengthArray<bool, 64> held;
    for (qsizetype i = 0; i < body.size(); ++i) {
        qsizetype end = i;
        while (end < body.size() && body[end] == u'`')
            ++end;
        if (end > i) {
            while (held.size() <= end - i)
                held.append(false);
            held[end - i] = true;
        }
        i = end;
    }
    CodeSpanFence fence;
    while (fence.length < held.size() && held[fence.length])
        ++fence.length;
    fence.blankAfterOpening = body.startsWith(u'`');
    fence.blankBeforeClosing = body.endsWith(u'`');
    return fence;
}
