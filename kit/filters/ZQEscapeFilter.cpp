#include "kit/filters/ZQEscapeFilter.h"

#include "kit/filters/ZQHTMLWriting.h"
#include "kit/filters/ZQInlineTargets.h"
#include "kit/filters/ZQRunBuilder.h"
#include "kit/filters/ZQViewEditing.h"
#include "kit/foundation/ZQShared.h"
#include "kit/foundation/ZQStringAppend.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQBlockPaints.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQInlineMarker.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/foundation/StringLines.h"
#include "platform/text/TextView.h"

#include <algorithm>
#include <cstring>

namespace {

// The shared style factory, reached when first needed: the filters are made
// before the application installs its settings.
ZQHighlighter& styles()
{
    return ZQHighlighter::sharedHighlighter();
}

} // namespace

ZQEscapeFilter::ZQEscapeFilter() = default;

ZQProcessLength ZQEscapeFilter::renderMarkdown(plat::MutableAttributedString& markdown,
                                               const std::vector<std::shared_ptr<ZQInlineMarker>>&,
                                               ZQRenderContext& context)
{
    // The escapes are resolved, and the parser is told nothing.
    return ZQInlineTargets::render(
        context,
        [&] {
            resolveEscapes(markdown, true);
            return ZQProcessLength{};
        },
        [&] {
            resolveEscapes(markdown, false);
            return ZQProcessLength{};
        });
}

// One pass over the text: each run of backslashes outside raw text loses half
// of its backslashes, and an odd run's last one escapes the punctuation after it.
// A backslash an entity stands for ("&#92;") is text, and escapes nothing.
void ZQEscapeFilter::resolveEscapes(plat::MutableAttributedString& paragraph, bool html)
{
    const QString text = paragraph.string();
    if (!text.contains(u'\\'))
        return;
    // The paragraph's runs, read once: a backslash's run is found among them
    // (mostly the one last asked for), and the text between escapes is
    // copied from them, never looked up in the paragraph again.
    std::vector<plat::AttributeRun> runs;
    std::vector<qsizetype> starts;
    paragraph.enumerateAttributes(plat::Range(0, text.size()), 0,
                                  [&](const plat::Attributes& attributes, plat::Range run, bool*) {
                                      runs.push_back({run.length, attributes});
                                      starts.push_back(run.location);
                                  });
    std::size_t current = 0;
    const auto within = [&](std::size_t index, qsizetype k) {
        return index < runs.size() && k >= starts[index] && k < starts[index] + runs[index].length;
    };
    const auto runIndex = [&](qsizetype k) {
        if (within(current, k))
            return current;
        // Mostly the pass has moved on to the next run.
        if (within(current + 1, k))
            return ++current;
        current = std::size_t(std::upper_bound(starts.begin(), starts.end(), k) - starts.begin()) - 1;
        return current;
    };
    const auto attributesAt = [&](qsizetype k, plat::Range* run = nullptr) -> const plat::Attributes& {
        const std::size_t index = runIndex(k);
        if (run)
            *run = plat::Range(starts[index], runs[index].length);
        return runs[index].attributes;
    };
    // A name whose bit a dictionary's mask lacks is not in it: most runs are
    // told apart without a lookup. Code keeps its escapes, raw or not.
    static const quint64 kept = plat::Attributes::nameBit(ZQAttr::Raw) | plat::Attributes::nameBit(ZQAttr::Entity)
        | plat::Attributes::nameBit(ZQAttr::FilterCode);
    static const quint64 headingBit = plat::Attributes::nameBit(ZQAttr::FilterHeading);
    const auto mayHold = [](const plat::Attributes& attributes, quint64 bits) {
        return (attributes.nameMask() & bits) != 0;
    };
    // Whether the backslashes of a run count, asked once per run.
    std::size_t countedRun = runs.size();
    bool runCounts = false;
    auto counts = [&](qsizetype k) {
        if (text.at(k) != u'\\')
            return false;
        const std::size_t index = runIndex(k);
        if (index != countedRun) {
            const plat::Attributes& attributes = runs[index].attributes;
            runCounts = !mayHold(attributes, kept)
                || (attributes.value(ZQAttr::Raw).isNull() && attributes.value(ZQAttr::Entity).isNull()
                    && attributes.value(ZQAttr::FilterCode).isNull());
            countedRun = index;
        }
        return runCounts;
    };

    ZQRunBuilder rebuilt;
    // Rich text styles an escape's characters as they go in, a heading
    // keeping its colour (read where the escape starts): equal runs share
    // what the style made of them.
    const plat::Attributes escapeRich = html ? plat::Attributes() : styles().escapeRich();
    ZQHighlighter::PaintMemo painted;
    const auto appendEscaped = [&](QStringView characters, const plat::Attributes& run, bool inHeading) {
        if (html) {
            rebuilt.append(characters, run);
            return;
        }
        if (const plat::Attributes* made = painted.find(escapeRich, run, inHeading)) {
            rebuilt.append(characters, *made);
            return;
        }
        const plat::Attributes made = styles().mergedRun(run, escapeRich, inHeading);
        painted.remember(escapeRich, run, inHeading, made);
        rebuilt.append(characters, made);
    };
    const auto inHeading = [&](const plat::Attributes& run) {
        return mayHold(run, headingBit) && !run.value(ZQAttr::FilterHeading).isNull();
    };
    qsizetype copied = 0;
    bool any = false;
    for (qsizetype k = 0; k < text.size();) {
        if (!counts(k)) {
            ++k;
            continue;
        }
        qsizetype end = k;
        while (end < text.size() && counts(end))
            ++end;
        const qsizetype run = end - k;
        const bool escapes = run % 2 == 1 && end < text.size() && ZQShared::isAsciiPunctuation(text.at(end));
        if (run == 1 && !escapes) {
            k = end;
            continue;
        }
        any = true;
        for (qsizetype from = copied; from < k;) {
            const std::size_t index = runIndex(from);
            const qsizetype to = std::min(k, starts[index] + runs[index].length);
            rebuilt.append(QStringView(text).mid(from, to - from), runs[index].attributes);
            from = to;
        }
        // Each pair "\\" leaves one backslash, with the styles of its first
        // (a style's markers may stand between pairs of one run); the odd one
        // goes with its character.
        const qsizetype kept = run / 2;
        if (kept > 0) {
            plat::Range styled;
            const plat::Attributes first = attributesAt(k, &styled);
            const bool heading = inHeading(first);
            // In HTML the last one before a line end is marked raw: it is
            // text, and makes no hard line break of that line end.
            const bool beforeLineEnd = html && run % 2 == 0 && end < text.size() && plat::isLineTerminator(text.at(end));
            if (styled.end() >= k + 2 * kept - 1 && !beforeLineEnd) {
                appendEscaped(QStringView(text).mid(k, kept), first, heading);
            } else {
                for (qsizetype pair = 0; pair < kept; ++pair) {
                    plat::Attributes attributes = attributesAt(k + 2 * pair);
                    if (beforeLineEnd && pair == kept - 1)
                        attributes.set(ZQAttr::Raw, QStringLiteral("escapedBackslash"));
                    appendEscaped(QStringView(text).mid(k + 2 * pair, 1), attributes, heading);
                }
            }
        }
        // An odd run's last backslash before anything but punctuation is text.
        copied = run % 2 == 1 && !escapes ? end - 1 : end;
        if (escapes) {
            const QString entity = html ? ZQHTMLWriting::reservedEntity(text.at(end)) : QString();
            const QString replacement = entity.isNull() ? QString(text.at(end)) : entity;
            const plat::Attributes run = attributesAt(end);
            appendEscaped(replacement, run, inHeading(run));
            copied = end + 1;
        }
        k = copied;
    }
    if (any)
        rebuilt.replace(paragraph, plat::Range(0, copied));
}

bool ZQEscapeFilter::highlightMarkdown(plat::MutableAttributedString& markup,
                                       const std::shared_ptr<ZQInlineMarker>& highlighter, ZQRenderContext& context)
{
    // A page's escapes are painted together: one write per stretch of them
    // instead of one per escape. Escapes never overlap, so each paint meets
    // only the text's own runs: no sweep of nested spans is needed.
    ZQHighlighter::Paints paints;
    if (paintMarkdown(markup, highlighter, context, paints) != Answer::Painted)
        return false;
    ZQBlockPaints::with(context, markup, [&](ZQBlockPaints& gathered) {
        for (const ZQHighlighter::Paint& paint : paints)
            gathered.merge(paint.attributes, paint.range);
    });
    return true;
}

ZQInlinePainter::Answer ZQEscapeFilter::paintMarkdown(const plat::AttributedString&,
                                                      const std::shared_ptr<ZQInlineMarker>& marker, ZQRenderContext&,
                                                      ZQHighlighter::Paints& paints)
{
    if (!marker || marker->nodeType() != ZQNodeType::BackslashEscape)
        return Answer::NotMine;
    paintEscapes(marker->markerAbsoluteRanges(), paints);
    return Answer::Painted;
}

void ZQEscapeFilter::paintEscapes(std::span<const plat::Range> escapes, ZQHighlighter::Paints& paints)
{
    if (escapes.empty())
        return;
    const plat::Attributes attributes = styles().escapeMarkdown();
    paints.reserve(paints.size() + escapes.size());
    // Escapes side by side ("\*\\") are one paint: they paint the same
    // dictionary, and a paint fewer is a piece fewer to make and write.
    const std::size_t first = paints.size();
    for (const plat::Range& range : escapes) {
        if (paints.size() > first && paints.back().range.end() == range.location)
            paints.back().range.length += range.length;
        else
            paints.push_back({attributes, range});
    }
}

bool ZQEscapeFilter::renderRichToMarkdown(QString& markdown, const ZQInlineMarkerBorder& border, ZQRenderContext&)
{
    const auto& marker = border.marker();
    if (!border.openTag() || !marker || marker->nodeType() != ZQNodeType::BackslashEscape)
        return false;
    const plat::Range body = marker->bodyRange();
    if (body.length == 0 || body.end() > markdown.size())
        return false;
    const QStringView escapedText = QStringView(markdown).mid(body.location, body.length);
    if (!std::all_of(escapedText.begin(), escapedText.end(), [](QChar c) { return ZQShared::isAsciiPunctuation(c); }))
        return false;
    // Each character gains a backslash before it. In the string's own room
    // the text after the body moves once and the body spreads out in place
    // from its end: no copy of it, and no replacement, which costs more than
    // the few characters an escape moves. (A backslash inserted per character
    // would move the rest of the body each time, and a run of literal
    // punctuation may be a paragraph long.)
    const qsizetype size = markdown.size();
    if (char16_t* const room = ZQStringAppend::roomFor(markdown, body.length)) {
        char16_t* const data = room - size;
        std::memmove(data + body.end() + body.length, data + body.end(), size_t(size - body.end()) * sizeof(char16_t));
        for (qsizetype k = body.length - 1; k >= 0; --k) {
            data[body.location + 2 * k + 1] = data[body.location + k];
            data[body.location + 2 * k] = u'\\';
        }
        ZQStringAppend::grow(markdown, body.length);
        return true;
    }
    // Otherwise written in one replacement, filled through its characters:
    // an append per character checks the string's room each time.
    QString escaped(2 * body.length, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(escaped.data());
    const char16_t* const in = QStringView(markdown).utf16();
    for (qsizetype k = body.location; k < body.end(); ++k) {
        *out++ = u'\\';
        *out++ = in[k];
    }
    markdown.replace(body.location, body.length, escaped);
    return true;
}

bool ZQEscapeFilter::writesNodeType(quint64 nodeType) const
{
    return nodeType == ZQNodeType::BackslashEscape;
}

bool ZQEscapeFilter::filterRichOnFly(const QString& typed, qint64 position, plat::TextView& view, ZQRenderContext&)
{
    const plat::TextStorage& storage = *view.textStorage();
    if (typed.size() != 1 || position > storage.length())
        return false;
    const QString& text = storage.string();
    // The backslash and the character it escapes, and where that character is.
    qsizetype escaped = -1;
    if (typed == u"\\" && position >= 1 && position < text.size())
        escaped = position;
    else if (ZQShared::isAsciiPunctuation(typed.at(0)) && position >= 2 && text.at(position - 2) == u'\\')
        escaped = position - 1;
    if (escaped < 0 || !ZQShared::isAsciiPunctuation(text.at(escaped))
        || !ZSUtils::canBeMarkerChar(storage, escaped - 1) || !ZSUtils::canBeMarkerChar(storage, escaped))
        return false;
    const plat::AttributedString character(QString(text.at(escaped)), styles().escapeRich());
    ZQViewEditing::replace(view, plat::Range(escaped - 1, 2), character, plat::Range(position - 1, 0),
                           QStringLiteral("Escaped"));
    return true;
}
