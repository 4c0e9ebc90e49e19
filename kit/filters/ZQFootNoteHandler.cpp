#include "kit/filters/ZQFootNoteHandler.h"
#include "kit/filters/ZQAttributeStretches.h"

#include "kit/filters/ZQLinkFilter.h"
#include "kit/filters/ZQViewEditing.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQAttachedStorage.h"
#include "platform/foundation/StringLines.h"
#include "platform/text/TextView.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

namespace {

const QString kActionName = QStringLiteral("Footnote");

// The shared style factory, reached when first needed: handlers are made
// before the application installs its settings.
ZQHighlighter& styles()
{
    return ZQHighlighter::sharedHighlighter();
}

// The next ASCII character c in text from from. memchr reads many bytes at a
// time; a byte that is only half of another UTF-16 character is passed over.
qsizetype indexOfAscii(QStringView text, char16_t c, qsizetype from)
{
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.utf16());
    const std::size_t total = std::size_t(text.size()) * sizeof(char16_t);
    for (std::size_t at = std::size_t(std::max<qsizetype>(from, 0)) * sizeof(char16_t); at < total;) {
        const void* const hit = std::memchr(bytes + at, c, total - at);
        if (!hit)
            return -1;
        const std::size_t offset = std::size_t(static_cast<const unsigned char*>(hit) - bytes);
        const qsizetype character = qsizetype(offset / sizeof(char16_t));
        if (text[character] == c)
            return character;
        at = offset + 1;
    }
    return -1;
}

// The footnote numbers a text refers to: HTML links "#FNn", markup labels
// "[^n]" (definitions included). A plain search: a regular expression over a
// whole page cost more than the rest of its footnote work. The search runs
// from one "#" or "^" to the next, a character few pages hold often, and
// reads the opening around it. In increasing order, each once.
// The value of a run of decimal digits. A run short enough to fit is summed
// in place: a page of thousands of references reads each without a parse of
// the general number reader. A longer one reads as that reader reads it.
quint64 digitsValue(QStringView digits)
{
    if (digits.size() > 18)
        return digits.toULongLong();
    quint64 value = 0;
    for (const QChar digit : digits)
        value = value * 10 + (digit.unicode() - u'0');
    return value;
}

std::vector<quint64> referencedNumbers(const QString& text, bool html)
{
    const QLatin1StringView opening = html ? QLatin1StringView("href=\"#FN") : QLatin1StringView("[^");
    const QChar closing = html ? u'"' : u']';
    const char16_t anchor = html ? u'#' : u'^';
    const qsizetype anchorAt = opening.indexOf(anchor);
    // A markup label reads the same with blanks around it ("[ ^1 ]" is "^1"):
    // the blanks before the "^" and after the digits are read past. So are
    // the quote markers of a line the label goes on to in a quote (the rich
    // text of a quote shows them): "[^1\n>]" is "^1" there.
    const auto isLabelBlank = [html](QChar c) { return !html && ZQShared::isLabelBlank(c); };
    const auto isMarker = [html](QChar c) { return !html && c == u'>'; };
    // Where the blanks and markers from 'from' on end, markers counted only
    // after a line end.
    const auto pastBlanks = [&](qsizetype from) {
        bool lineEnded = false;
        qsizetype at = from;
        for (; at < text.size(); ++at) {
            const QChar c = text.at(at);
            if (!isLabelBlank(c) && !(lineEnded && isMarker(c)))
                break;
            lineEnded = lineEnded || c == u'\n' || c == u'\r';
        }
        return at;
    };
    // Where the digits after the next anchor from on that opens a label
    // begin, or -1.
    const auto nextOpening = [&](qsizetype from) {
        for (qsizetype at = indexOfAscii(text, anchor, from); at >= 0; at = indexOfAscii(text, anchor, at + 1)) {
            qsizetype first = at;
            while (first > 0 && (isLabelBlank(text.at(first - 1)) || isMarker(text.at(first - 1))))
                --first;
            // A marker before the first line end is text, not the quote's:
            // the label can begin after it only.
            qsizetype start = first;
            bool lineEnded = false;
            for (qsizetype k = first; k < at; ++k) {
                if (isMarker(text.at(k)) && !lineEnded)
                    start = k + 1;
                lineEnded = lineEnded || text.at(k) == u'\n' || text.at(k) == u'\r';
            }
            if (start >= anchorAt && QStringView(text).mid(start - anchorAt).startsWith(opening.left(anchorAt))
                && QStringView(text).mid(at).startsWith(opening.mid(anchorAt)))
                return at + opening.size() - anchorAt;
        }
        return qsizetype(-1);
    };
    // Gathered, then sorted: a page of thousands of references grows no set
    // step by step. A reference beside one of the same number (a note used
    // all over a page) adds nothing: the list grows by the page's notes.
    std::vector<quint64> numbers;
    qsizetype from = 0;
    for (qsizetype digits = nextOpening(from); digits >= 0; digits = nextOpening(from)) {
        qsizetype end = digits;
        while (end < text.size() && text.at(end) >= u'0' && text.at(end) <= u'9')
            ++end;
        const qsizetype close = pastBlanks(end);
        if (end > digits && close < text.size() && text.at(close) == closing) {
            const quint64 number = digitsValue(QStringView(text).mid(digits, end - digits));
            if (numbers.empty() || numbers.back() != number)
                numbers.push_back(number);
            from = close + 1;
        } else {
            from = digits;
        }
    }
    // Mostly in order already: a page numbers its notes by their first use.
    if (!std::is_sorted(numbers.begin(), numbers.end()))
        std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// A numeric footnote label the markup does not use yet: one past the highest.
quint64 nextFreeMarkupLabel(const QString& markup)
{
    const std::vector<quint64> used = referencedNumbers(markup, false);
    return used.empty() ? 1 : used.back() + 1;
}

// Whether a line of a body goes on in the definition's paragraph as it
// stands and is read back so: its text begins with a letter (or a character
// beyond ASCII) that no block marker of either dialect does. A letter before
// a full stop or a digit may ("a. ", "h1. "); blanks would be taken off.
// A blank line ends the paragraph whatever it holds: it gains no blanks.
bool beginsProse(QStringView line)
{
    if (std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' ' || c == u'\t'; }))
        return true;
    const QChar first = line.front();
    if (first.unicode() >= 128)
        return true;
    return first.isLetter() && !(line.size() > 1 && (line.at(1) == u'.' || line.at(1).isDigit()));
}

} // namespace

ZQFootNoteHandler::ZQFootNoteHandler()
    : m_macroTitle(QStringLiteral("Footnote")), m_attributeName(QStringLiteral("ZQMacroFootnote"))
{
}

QSet<quint64> ZQFootNoteHandler::markupLabelNumbers(const QString& text)
{
    const std::vector<quint64> numbers = referencedNumbers(text, false);
    return QSet<quint64>(numbers.begin(), numbers.end());
}

bool ZQFootNoteHandler::matchingTypeText(const QString& typed) const
{
    return !typed.isEmpty()
        && (QStringLiteral("footnote").startsWith(typed) || QStringLiteral("fn").startsWith(typed));
}

bool ZQFootNoteHandler::isSupportTag(const QString& tag)
{
    return tag.compare(QLatin1String("footnote"), Qt::CaseInsensitive) == 0
        || tag.compare(QLatin1String("fn"), Qt::CaseInsensitive) == 0;
}

QString ZQFootNoteHandler::writtenBody(const QString& body)
{
    // Only spaces, tabs and line ends lead up to the text: a no-break space,
    // vertical tab or form feed is text, kept on the definition's line.
    qsizetype text = 0;
    while (text < body.size() && ZQShared::isLineBlank(body.at(text)))
        ++text;
    // Blanks after the body's last line end are no content, and that line
    // end would add a line to the page which the next reading drops: the
    // body ends before it (a body of blanks alone, with the blanks on the
    // definition's line).
    qsizetype tail = body.size();
    while (tail > 0 && ZQShared::isLineBlank(body.at(tail - 1)))
        --tail;
    const qsizetype end = std::find_if(body.cbegin() + tail, body.cend(), plat::isLineTerminator) - body.cbegin();
    if (end < body.size())
        return writtenBody(body.left(end));
    if (text == body.size())
        return body;
    const bool nextLine = std::any_of(body.cbegin(), body.cbegin() + text, plat::isLineTerminator);
    qsizetype position = nextLine ? text : 0;
    QString written;
    written.reserve(body.size() - position + 4 * std::count(body.cbegin() + position, body.cend(), u'\n'));
    for (bool first = true; position < body.size(); first = false) {
        const plat::LineBounds line = plat::lineBounds(body, plat::Range(position, 0));
        const QStringView whole = QStringView(body).mid(line.start, line.end - line.start);
        const QStringView contents = QStringView(body).mid(line.start, line.contentsEnd - line.start);
        if (!first && !beginsProse(contents))
            written += QLatin1String("    ");
        written += whole;
        position = line.end;
    }
    return written;
}

ZQFootNoteHandler::ShownText::ShownText(qint64 number)
{
    // Written out directly: the number formatting of QString cost more than
    // the rest of the text.
    std::array<char16_t, 20> digits;
    std::size_t count = 0;
    quint64 rest = number < 0 ? 0 - quint64(number) : quint64(number);
    do {
        digits[count++] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (number < 0)
        digits[count++] = u'-';
    const QStringView prefix = ZSSettings::sharedSettings()->renderFootnoteWithFNPrefix() ? u"[FN" : u"[";
    char16_t* out = std::copy(prefix.utf16(), prefix.utf16() + prefix.size(), m_text.data());
    while (count > 0)
        *out++ = digits[--count];
    *out++ = u']';
    m_size = out - m_text.data();
}

qint64 ZQFootNoteHandler::getFootnoteIndexRich(const plat::AttributedString& content, plat::Range range) const
{
    qint64 references = 0;
    content.enumerateAttribute(m_attributeName, range, 0, [&](const plat::Value& value, plat::Range, bool*) {
        if (!value.isNull())
            ++references;
    });
    return references + 1;
}

plat::Range ZQFootNoteHandler::handleRichOnFly(plat::TextView& view, plat::Range range, ZQRenderContext& context)
{
    const qint64 number = getFootnoteIndexRich(*view.textStorage(), plat::Range(0, range.location));
    const QString uuid = ZSUtils::uuid();
    const plat::AttributedString reference(shownText(number), styles().footnodeRich(uuid, number));
    const plat::Range placed(range.location, reference.length());
    ZQViewEditing::replace(view, range, reference, plat::Range(placed.end(), 0), kActionName);
    const auto storage = context.createAttachedStroage(m_attributeName, uuid);
    view.openEditorBlockForMacro(m_attributeName, uuid, placed, storage);
    return placed;
}

void ZQFootNoteHandler::handleMarkupOnFly(plat::TextView& view, qint64, plat::Range range, ZQRenderContext&)
{
    ZQViewEditing::replace(view, range, QStringLiteral("[^]"), plat::Range(range.location + 2, 0), kActionName);
}

bool ZQFootNoteHandler::filterRangeOnFly(plat::Range range, quint64, plat::TextView& view, ZQRenderContext& context)
{
    // Protected runs and blanks at the selection's edges stay where they are.
    const plat::Range taken = ZQViewEditing::takenRange(view, range, context.runningMarkupType());
    if (taken.isNotFound())
        return false;
    const plat::TextStorage& text = *view.textStorage();
    const plat::AttributedString body = text.attributedSubstring(taken);

    if (ZSUtils::getEditorType(view) != ZQEditorType::Markup) {
        // Counted up to what is taken, so a reference skipped at the
        // selection's start is counted too.
        const qint64 number = getFootnoteIndexRich(text, plat::Range(0, taken.location));
        const QString uuid = ZSUtils::uuid();
        const auto storage = context.createAttachedStroage(m_attributeName, uuid);
        storage->attachedText()->setAttributedString(body);
        const plat::AttributedString reference(shownText(number), styles().footnodeRich(uuid, number));
        const plat::Range placed(taken.location, reference.length());
        ZQViewEditing::replace(view, taken, reference, plat::Range(placed.end(), 0), kActionName);
        view.openEditorBlockForMacro(m_attributeName, uuid, placed, storage);
        return true;
    }

    // Markup: the reference stays in place of what is taken, the rest of its
    // line follows, then after a blank line the definition. Working from the
    // part taken (not the whole selection) keeps the selection's further lines.
    const QString label = QStringLiteral("[^%1]").arg(nextFreeMarkupLabel(text.string()));
    const plat::Attributes plain = ZSSettings::sharedSettings()->defaultTypingAttribute(ZQEditorType::Markup);
    const plat::Range line = ZQAttributedString::lineRange(text, taken);
    const plat::Range rest(taken.end(), line.end() - taken.end());

    plat::MutableAttributedString replacement(plat::AttributedString(label, styles().footnoteMarkdown()));
    replacement.append(text.attributedSubstring(rest));
    if (!ZQShared::hasNewline(replacement.string()))
        replacement.append(plat::AttributedString(QStringLiteral("\n"), plain));
    replacement.append(plat::AttributedString(QStringLiteral("\n"), plain));
    replacement.append(plat::AttributedString(label + QLatin1Char(':'), styles().footnoteMarkdown()));
    replacement.append(body);
    if (!ZQShared::hasNewline(body.string()))
        replacement.append(plat::AttributedString(QStringLiteral("\n"), plain));
    replacement.append(plat::AttributedString(QStringLiteral("\n"), plain));
    ZQViewEditing::replace(view, plat::Range(taken.location, line.end() - taken.location), replacement,
                           plat::Range(taken.location + 2, 0), kActionName);
    return true;
}

bool ZQFootNoteHandler::fixRichAttribute(plat::MutableAttributedString& content, plat::Range,
                                         plat::Attributes&)
{
    qint64 count = 0;
    return renumberReferences(content, plat::wholeRange(content.string()), 1, count);
}

bool ZQFootNoteHandler::fixRichAttributeInRange(plat::MutableAttributedString& content, plat::Range,
                                                plat::Attributes&, plat::Range inRange)
{
    // Those before the range are numbered 1 to n already.
    const qint64 before = nearestNumber(content, plat::Range(0, inRange.location), true);
    const qsizetype lengthBefore = content.length();
    qint64 inside = 0;
    bool changed = renumberReferences(content, inRange, before + 1, inside);
    // Those after it counted on from the range's when they were numbered: the
    // first of them tells whether they still do.
    const qsizetype end = inRange.end() + content.length() - lengthBefore;
    const plat::Range after(end, content.length() - end);
    const qint64 next = nearestNumber(content, after, false);
    if (next != 0 && next != before + inside + 1) {
        qint64 rest = 0;
        changed = renumberReferences(content, after, before + inside + 1, rest) || changed;
    }
    return changed;
}

qint64 ZQFootNoteHandler::nearestNumber(const plat::AttributedString& content, plat::Range range,
                                        bool reverse) const
{
    qint64 number = 0;
    content.enumerateAttribute(m_attributeName, range, reverse ? unsigned(plat::EnumerationReverse) : 0u,
                               [&](const plat::Value& value, plat::Range, bool* stop) {
                                   if (const auto style = value.toObject<ZQFootnoteStyle>()) {
                                       number = style->fnIndex();
                                       *stop = true;
                                   }
                               });
    return number;
}

bool ZQFootNoteHandler::renumberReferences(plat::MutableAttributedString& content, plat::Range range,
                                           qint64 firstNumber, qint64& count) const
{
    // Most texts repaired hold no reference (every footnote body does not).
    if (!content.mayHoldAttribute(m_attributeName)) {
        count = 0;
        return false;
    }
    // After a conversion every reference is numbered already, and this pass
    // is all the repair costs: the runs without one are stepped over, and
    // only a reference whose number is not the one it gets is kept for the
    // rewrite. A reference is a stretch of runs of one value.
    struct Reference {
        plat::Range range;
        std::shared_ptr<ZQFootnoteStyle> style;
        qint64 number;
    };
    std::vector<Reference> misnumbered;
    qint64 references = 0;
    // The footnote's name sorts after the typing attributes a reference
    // shares with the text about it.
    const auto check = [&](plat::Range stretch, const plat::Value& value) {
        auto style = value.toObject<ZQFootnoteStyle>();
        if (!style)
            return;
        const qint64 expected = firstNumber + references++;
        if (style->fnIndex() != expected)
            misnumbered.push_back({stretch, std::move(style), expected});
    };
    ZQAttributeStretches::forEach(content, m_attributeName, range, check, true);
    count = references;
    if (misnumbered.empty())
        return false;
    content.beginEditing();
    // Last to first: rewriting a reference leaves those before it in place.
    for (auto reference = misnumbered.rbegin(); reference != misnumbered.rend(); ++reference) {
        content.replaceCharacters(reference->range,
                                  plat::AttributedString(shownText(reference->number),
                                                         styles().footnodeRich(reference->style->uuid(), reference->number)));
    }
    content.endEditing();
    return true;
}

void ZQFootNoteHandler::handleMarkerFromRich(plat::MutableAttributedString& content)
{
    content.enumerateAttribute(m_attributeName, plat::wholeRange(content.string()), plat::EnumerationReverse,
                               [&](const plat::Value& value, plat::Range range, bool*) {
                                   if (!value.isNull())
                                       content.addAttribute(ZQAttr::PRreformatte, QStringLiteral("pre"), range);
                               });
}

namespace {

// The footnotes whose definitions stood above some of the unused ones the
// page keeps as text at its end go back among them (keptAbove: by number,
// how many of the kept footnote lines go above each): the export numbers
// notes by where their definitions stand, unused ones too. Those written
// leave bodies. (from: where the page's definitions may begin.)
void writeAmongKept(QString& text, std::vector<std::pair<quint64, QString>>& bodies,
                    const QHash<quint64, qint64>& keptAbove, qsizetype from)
{
    const std::vector<qsizetype> kept = ZQLinkFilter::footnoteDefinitionsEnding(text, from);
    std::vector<QString> before(kept.size());
    qsizetype added = 0;
    QSet<quint64> placed;
    for (const auto& [number, body] : bodies) {
        const qint64 k = keptAbove.value(number, -1);
        if (k < 0 || k >= qint64(kept.size()))
            continue;
        QString& lines = before[std::size_t(k)];
        const QString line
            = QStringLiteral("[^%1]:").arg(number) + ZQFootNoteHandler::writtenBody(body) + QLatin1Char('\n');
        lines += line;
        added += line.size();
        placed.insert(number);
    }
    if (placed.isEmpty())
        return;
    // Rebuilt once: an insertion for each of thousands of notes would move
    // the rest of the page each time.
    QString rebuilt;
    rebuilt.reserve(text.size() + added);
    qsizetype copied = 0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (before[k].isEmpty())
            continue;
        rebuilt += QStringView(text).mid(copied, kept[k] - copied);
        rebuilt += before[k];
        copied = kept[k];
    }
    rebuilt += QStringView(text).mid(copied);
    text = std::move(rebuilt);
    std::erase_if(bodies, [&placed](const auto& body) { return placed.contains(body.first); });
}

} // namespace

std::vector<plat::ObjectPtr> ZQFootNoteHandler::exportEnding(
    quint64 renderType, QString& textContent, const std::vector<std::shared_ptr<ZQAttachedStorage>>& withAttachedStorages,
    const QString& /*exportDirectory*/, ZQRenderContext* renderContext)
{
    const bool html = renderType == ZQRenderContext::TargetHTML;
    if (!html && renderType != ZQRenderContext::TargetMarkup)
        return {};
    // A payload whose reference is gone from the text is stale and stays out.
    const std::vector<quint64> referenced = referencedNumbers(textContent, html);
    // The bodies by number, the first given of each: gathered and sorted once,
    // as a page of thousands of notes would build a tree node by node.
    std::vector<std::pair<quint64, QString>> bodies;
    bodies.reserve(withAttachedStorages.size());
    // Only notes read from a page that keeps unused ones below theirs know.
    QHash<quint64, qint64> keptAbove;
    for (const auto& storage : withAttachedStorages) {
        const auto text = storage ? storage->attachedText() : nullptr;
        if (!text)
            continue;
        // The uses of one note come one after another with its number: the
        // first of them is the one kept, and the others need no look.
        const quint64 number = text->footIndex();
        if (!bodies.empty() && bodies.back().first == number)
            continue;
        if (storage->owner() != m_attributeName || !std::binary_search(referenced.begin(), referenced.end(), number))
            continue;
        bodies.emplace_back(number, text->renderedContent() ? text->renderedContent()->string() : QString());
        if (text->keptNotesAbove() >= 0 && !keptAbove.contains(number))
            keptAbove.insert(number, text->keptNotesAbove());
    }
    if (bodies.empty())
        return {};
    // A page's conversion gives them in their numbers' order already.
    const auto byNumber = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(bodies.begin(), bodies.end(), byNumber))
        std::stable_sort(bodies.begin(), bodies.end(), byNumber);
    bodies.erase(std::unique(bodies.begin(), bodies.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                 bodies.end());
    if (!html) {
        if (!keptAbove.isEmpty()) {
            writeAmongKept(textContent, bodies, keptAbove, renderContext ? renderContext->markupEndingFrom() : 0);
            if (bodies.empty())
                return {};
        }
        if (!ZQShared::endsMarkupLine(textContent))
            textContent += QLatin1Char('\n');
        // Bodies alike one after another (a note used all over the page gives
        // each use its own) are written once.
        const QString* lastBody = nullptr;
        QString lastWritten;
        for (const auto& [number, body] : bodies) {
            // The number's digits written in place: a page of thousands of
            // notes makes no string for each.
            char line[32] = "\n[^";
            char* const end = std::to_chars(line + 3, line + sizeof line - 2, number).ptr;
            std::memcpy(end, "]:", 2);
            textContent += QLatin1StringView(line, end + 2 - line);
            if (!lastBody || *lastBody != body)
                lastWritten = writtenBody(body);
            lastBody = &body;
            textContent += lastWritten;
        }
        return {};
    }
    textContent += QStringLiteral("<hr/>\n<div class=\"footnotes\">");
    // Written piece by piece into the page: a page of thousands of notes
    // formats no template per note.
    for (const auto& [number, body] : bodies) {
        const QString index = QString::number(number);
        textContent += QLatin1String("<div class=\"footnote\"><div class=\"footnote-index\"><a id=\"FN");
        textContent += index;
        textContent += QLatin1String("\" href=\"#\"></a>");
        textContent += index;
        textContent += QLatin1String(".</div> <div class=\"footnote-body\">");
        textContent += body;
        textContent += QLatin1String("</div></div>");
    }
    textContent += QStringLiteral("\n</div>");
    return {};
}
