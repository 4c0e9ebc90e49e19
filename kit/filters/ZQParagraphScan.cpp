#include "kit/filters/ZQParagraphScan.h"

#include "kit/filters/ZQBaseFilter.h"
#include "kit/filters/ZQEscapeFilter.h"
#include "kit/filters/ZQHTMLWriting.h"
#include "kit/filters/ZQInlinePatterns.h"
#include "kit/filters/ZQPositionSort.h"
#include "kit/filters/ZQRunBuilder.h"
#include "kit/filters/ZQTagEntityFilter.h"
#include "kit/foundation/ZQShared.h"
#include "kit/foundation/ZQStringAppend.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/foundation/StringLines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>

// ---- ZQParagraphWindow ------------------------------------------------------

namespace {

// Rewrites move at most this much text after them.
constexpr qsizetype kKeptWhole = 2048;

} // namespace

ZQParagraphWindow::ZQParagraphWindow(plat::MutableAttributedString& paragraph, bool plainHTML, Hold hold)
    : m_paragraph(paragraph)
    , m_original(paragraph.string())
    , m_keptWhole(hold == Hold::Always ? 0
                  : hold == Hold::Never ? std::numeric_limits<qsizetype>::max()
                                        : kKeptWhole)
    , m_plain(plainHTML)
{
    // Tags make HTML longer than its markup: room for most, in one allocation.
    if (m_plain)
        m_plainText.reserve(2 * m_original.size() + 64);
    else
        holdIfLong();
}

void ZQParagraphWindow::holdIfLong()
{
    if (m_paragraph.length() <= m_keptWhole)
        return;
    m_rest.emplace(m_paragraph);
    // Emptied in one step: the runs are dropped, not cut out.
    m_paragraph.setAttributedString(plat::AttributedString());
}

void ZQParagraphWindow::leavePlain()
{
    m_plain = false;
    if (m_restTaken == 0) {
        // Nothing written yet: the paragraph is as it was.
        holdIfLong();
        return;
    }
    // What was written, then the rest as it was (held aside when long), in one edit.
    const qsizetype restLength = m_original.size() - m_restTaken;
    const bool holdRest = restLength > kKeptWhole;
    if (!holdRest)
        m_plainText += QStringView(m_original).mid(m_restTaken);
    std::vector<plat::AttributeRun> runs;
    runs.reserve(2 * m_marks.size() + 1);
    qsizetype at = 0;
    for (const Mark& mark : m_marks) {
        if (mark.range.location > at)
            runs.push_back({mark.range.location - at, plat::Attributes()});
        runs.push_back({mark.range.length, *mark.attributes});
        at = mark.range.end();
    }
    if (m_plainText.size() > at)
        runs.push_back({m_plainText.size() - at, plat::Attributes()});
    m_paragraph.replaceCharacters(plat::Range(0, m_paragraph.length()), m_plainText, runs);
    if (holdRest)
        m_rest.emplace(m_original);
    else
        m_restTaken = m_original.size();
    m_plainText = QString();
    m_marks.clear();
}

void ZQParagraphWindow::reach(qsizetype end)
{
    if (m_plain)
        leavePlain();
    if (!m_rest)
        return;
    if (m_pieces.length() > 0) {
        m_pieces.appendTo(m_paragraph);
        m_pieces = ZQRunBuilder();
    }
    const qsizetype wanted = std::min(end, m_rest->length());
    if (wanted <= m_restTaken)
        return;
    m_paragraph.append(*m_rest, plat::Range(m_restTaken, wanted - m_restTaken));
    m_restTaken = wanted;
}

ZQRunBuilder& ZQParagraphWindow::startPiece(qsizetype start)
{
    appendHeld(m_pieces, plat::Range(m_restTaken, start - m_restTaken));
    m_restTaken = start;
    return m_pieces;
}

void ZQParagraphWindow::appendHeld(ZQRunBuilder& piece, plat::Range range) const
{
    piece.appendMostlyOneRun(*m_rest, range);
}

void ZQParagraphWindow::startHTML(qsizetype start)
{
    if (!m_plain) {
        startPiece(start);
        return;
    }
    ZQStringAppend::append(m_plainText, QStringView(m_original).mid(m_restTaken, start - m_restTaken));
    m_restTaken = start;
}

void ZQParagraphWindow::putHTML(QStringView html, const plat::Attributes* mark)
{
    if (!m_plain) {
        m_pieces.append(html, mark ? *mark : plat::Attributes());
        return;
    }
    if (html.isEmpty())
        return;
    if (mark) {
        if (!m_marks.empty() && m_marks.back().attributes == mark && m_marks.back().range.end() == m_plainText.size()) {
            m_marks.back().range.length += html.size();
        } else {
            if (m_marks.empty())
                m_marks.reserve(8);
            m_marks.push_back({plat::Range(m_plainText.size(), html.size()), mark});
        }
    }
    ZQStringAppend::append(m_plainText, html);
}

void ZQParagraphWindow::putPlainHTML(qsizetype start, QStringView html, qsizetype end)
{
    if (start > m_restTaken)
        ZQStringAppend::append(m_plainText, QStringView(m_original).mid(m_restTaken, start - m_restTaken));
    ZQStringAppend::append(m_plainText, html);
    m_restTaken = end;
}

void ZQParagraphWindow::putHeldHTML(plat::Range range)
{
    if (m_plain)
        ZQStringAppend::append(m_plainText, QStringView(m_original).mid(range.location, range.length));
    else
        appendHeld(m_pieces, range);
}

void ZQParagraphWindow::givePlainBack(qsizetype end)
{
    if (end <= m_restTaken)
        return;
    ZQStringAppend::append(m_plainText, QStringView(m_original).mid(m_restTaken, end - m_restTaken));
    m_restTaken = end;
}

void ZQParagraphWindow::rewritePlain(plat::Range range, QStringView html)
{
    m_plainText.replace(range.location, range.length, html.data(), html.size());
    const qsizetype shift = html.size() - range.length;
    if (shift == 0)
        return;
    for (auto mark = m_marks.rbegin(); mark != m_marks.rend() && mark->range.location >= range.end(); ++mark)
        mark->range.location += shift;
}

void ZQParagraphWindow::rewritePlain(std::span<const PlainEdit> edits)
{
    if (edits.empty())
        return;
    const qsizetype oldSize = m_plainText.size();
    qsizetype growth = 0;
    for (const PlainEdit& edit : edits)
        growth += edit.html.size() - edit.range.length;
    // Marks lie in order and apart from the edits: each moves by the edits before it.
    auto mark = std::lower_bound(m_marks.begin(), m_marks.end(), edits.front().range.location,
                                 [](const Mark& m, qsizetype at) { return m.range.location < at; });
    qint64 shift = 0;
    auto edit = edits.begin();
    for (; mark != m_marks.end(); ++mark) {
        for (; edit != edits.end() && edit->range.end() <= mark->range.location; ++edit)
            shift += edit->html.size() - edit->range.length;
        mark->range.location += shift;
    }
    // In place: the text after edit k moves by the change of the edits up to
    // k; those that move left go front to back, those that move right back to
    // front, so that none overwrites text not yet moved.
    m_plainText.resize(std::max(oldSize, oldSize + growth));
    QChar* const chars = m_plainText.data();
    const auto partEnd = [&](size_t k) { return k + 1 < edits.size() ? edits[k + 1].range.location : oldSize; };
    const auto move = [&](size_t k, qint64 by) {
        const qsizetype from = edits[k].range.end();
        std::memmove(chars + from + by, chars + from, size_t(partEnd(k) - from) * sizeof(QChar));
    };
    shift = 0;
    for (size_t k = 0; k < edits.size(); ++k) {
        shift += edits[k].html.size() - edits[k].range.length;
        if (shift < 0)
            move(k, shift);
    }
    for (size_t k = edits.size(); k-- > 0;) {
        if (shift > 0)
            move(k, shift);
        shift -= edits[k].html.size() - edits[k].range.length;
    }
    for (const PlainEdit& e : edits) {
        std::copy_n(e.html.constData(), e.html.size(), chars + e.range.location + shift);
        shift += e.html.size() - e.range.length;
    }
    m_plainText.resize(oldSize + growth);
}

void ZQParagraphWindow::finishPlain()
{
    givePlainBack(m_original.size());
}

bool ZQParagraphWindow::resolvePlainEscapes()
{
    const QString& text = m_plainText;
    const qsizetype n = text.size();
    const char16_t* const chars = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype k = text.indexOf(QChar(u'\\'));
    if (k < 0)
        return true;
    // Marked text is raw: its backslashes escape nothing.
    const auto marked = [&](qsizetype at) {
        const auto after = std::upper_bound(m_marks.begin(), m_marks.end(), at,
                                            [](qsizetype p, const Mark& mark) { return p < mark.range.location; });
        return after != m_marks.begin() && std::prev(after)->range.end() > at;
    };
    const auto counts = [&](qsizetype at) { return chars[at] == u'\\' && !marked(at); };
    QString resolved;
    qsizetype copied = 0;
    // Each stretch copied as it was moves the marks in it by what came before.
    auto mark = m_marks.begin();
    std::vector<qsizetype> moved(m_marks.size());
    // A backslash that pairs of them leave at a line's end is its text: marked
    // raw, it makes no hard line break of that line end.
    static const plat::Attributes kept{{ZQAttr::Raw, QStringLiteral("escapedBackslash")}};
    std::vector<Mark> keptAtLineEnds;
    const auto copy = [&](qsizetype to) {
        const qsizetype shift = resolved.size() - copied;
        for (; mark != m_marks.end() && mark->range.location < to; ++mark)
            moved[size_t(mark - m_marks.begin())] = mark->range.location + shift;
        resolved.append(text.constData() + copied, to - copied);
    };
    while (k < n) {
        if (!counts(k)) {
            ++k;
            continue;
        }
        qsizetype end = k;
        while (end < n && counts(end))
            ++end;
        const qsizetype run = end - k;
        const bool escapes = run % 2 == 1 && end < n && ZQShared::isAsciiPunctuation(text.at(end));
        if (run == 1 && !escapes) {
            k = end;
            continue;
        }
        if (escapes && marked(end))
            return false;
        if (resolved.isNull())
            resolved.reserve(n);
        copy(k);
        // Each pair "\\" leaves one backslash; an odd run's last one before
        // anything but punctuation is text, and before punctuation goes with it.
        resolved.append(text.constData() + k, run / 2);
        if (run % 2 == 0 && end < n && plat::isLineTerminator(text.at(end)))
            keptAtLineEnds.push_back({plat::Range(resolved.size() - 1, 1), &kept});
        copied = run % 2 == 1 && !escapes ? end - 1 : end;
        if (escapes) {
            const QString entity = ZQHTMLWriting::reservedEntity(text.at(end));
            if (entity.isNull())
                resolved += text.at(end);
            else
                resolved += entity;
            copied = end + 1;
        }
        k = copied;
    }
    if (resolved.isNull())
        return true;
    copy(n);
    for (size_t i = 0; i < m_marks.size(); ++i)
        m_marks[i].range.location = moved[i];
    if (!keptAtLineEnds.empty()) {
        // Both lists run in the text's order, and no backslash marked raw counted.
        std::vector<Mark> merged;
        merged.reserve(m_marks.size() + keptAtLineEnds.size());
        std::merge(m_marks.begin(), m_marks.end(), keptAtLineEnds.begin(), keptAtLineEnds.end(),
                   std::back_inserter(merged),
                   [](const Mark& a, const Mark& b) { return a.range.location < b.range.location; });
        m_marks = std::move(merged);
    }
    m_plainText = std::move(resolved);
    return true;
}

std::vector<plat::Range> ZQParagraphWindow::plainMarks() const
{
    std::vector<plat::Range> ranges;
    ranges.reserve(m_marks.size());
    for (const Mark& mark : m_marks)
        ranges.push_back(mark.range);
    return ranges;
}

// ---- ZQParagraphScan --------------------------------------------------------

namespace {

QString maskedCopy(const QString& text)
{
    QString safe = text;
    ZQShared::escapeSlashToSafeString(safe);
    return safe;
}

// Asked of both neighbours of every delimiter run: ASCII from a table made
// from the set itself, once at load, so that the question is read inline
// without a guard for the table.
const std::array<bool, 128> asciiBlank = [] {
    std::array<bool, 128> table{};
    for (char16_t k = 0; k < 128; ++k)
        table[k] = ZQInlinePatterns::blank().contains(QChar(k));
    return table;
}();

inline bool isBlank(char16_t c)
{
    return c < 128 ? asciiBlank[c] : ZQInlinePatterns::blank().contains(QChar(c));
}

// The same for punctuation, which only ASCII characters are.
const std::array<bool, 128> asciiPunctuation = [] {
    std::array<bool, 128> table{};
    for (char16_t k = 0; k < 128; ++k)
        table[k] = ZQShared::isAsciiPunctuation(QChar(k));
    return table;
}();

inline bool isPunctuation(char16_t c)
{
    return c < 128 && asciiPunctuation[c];
}

} // namespace

namespace {

// The parser's buffers when no other scan holds them.
ZQParagraphParser::ScanBuffers* freeBuffers(ZQParagraphParser& parser)
{
    ZQParagraphParser::ScanBuffers& buffers = parser.scanBuffers();
    return buffers.inUse ? nullptr : &buffers;
}

} // namespace

ZQParagraphScan::ZQParagraphScan(ZQParagraphParser& parser, plat::MutableAttributedString& paragraph,
                                 Markers* highlighters, qint64 options, ZQRenderContext& context, bool plainHTML)
    : m_parser(parser)
    , m_ownBuffers(freeBuffers(parser) ? nullptr : std::make_unique<ZQParagraphParser::ScanBuffers>())
    , m_buffers(m_ownBuffers ? *m_ownBuffers : parser.scanBuffers())
    , m_paragraph(paragraph)
    , m_window(paragraph, plainHTML && context.renderTargetType() == ZQRenderContext::TargetHTML
                              && !((options & ZQParagraphParser::HighlightOption) && highlighters),
               // Rich links, footnote references and code spans are written
               // with held text as it comes back, with no edit of the paragraph.
               context.renderTargetType() == ZQRenderContext::TargetRich
                       && !((options & ZQParagraphParser::HighlightOption) && highlighters)
                   ? ZQParagraphWindow::Hold::Always
               : context.renderTargetType() == ZQRenderContext::TargetMarkup ? ZQParagraphWindow::Hold::Never
                                                                              : ZQParagraphWindow::Hold::IfLong)
    , m_highlighters(highlighters)
    , m_options(options)
    , m_context(context)
    , m_quorvelMarkup(context.runningMarkupType() == ZQMarkupType::QuorvelMarkup)
    , m_unsafe(m_window.original())
    , m_safe(maskedCopy(m_unsafe))
    , m_u(reinterpret_cast<const char16_t*>(m_unsafe.utf16()))
    , m_s(reinterpret_cast<const char16_t*>(m_safe.utf16()))
    , m_n(m_unsafe.size())
    , m_edits(m_buffers.edits)
    , m_levels(m_buffers.levels)
    , m_delimiters(m_buffers.delimiters)
    , m_linkMarkers(m_buffers.linkMarkers)
    , m_imageBelow(m_buffers.imageBelow)
    , m_pending(m_buffers.pending)
{
    m_buffers.inUse = true;
    m_buffers.topStacks.start(m_u, m_quorvelMarkup);
}

ZQParagraphScan::~ZQParagraphScan()
{
    // Given back empty; what a long paragraph grew goes, so that the parser
    // does not hold it for the rest of its pages.
    constexpr size_t kKept = 4096;
    const auto giveBack = [&](auto& vector) {
        if (vector.capacity() > kKept)
            std::decay_t<decltype(vector)>().swap(vector);
        else
            vector.clear();
    };
    giveBack(m_edits);
    giveBack(m_levels);
    giveBack(m_delimiters);
    giveBack(m_linkMarkers);
    giveBack(m_imageBelow);
    giveBack(m_pending);
    giveBack(m_buffers.topPending);
    m_buffers.topStacks.clear(kKept);
    m_buffers.linkStacks.clear(kKept);
    m_buffers.inUse = false;
}

qsizetype ZQParagraphScan::paragraphPosition(qsizetype safePosition) const
{
    if (!m_edited)
        return safePosition;
    qint64 shift = 0;
    for (qsizetype k = std::min(safePosition, m_n) + 1; k > 0; k -= k & -k)
        shift += m_edits[size_t(k)];
    return safePosition + shift;
}

void ZQParagraphScan::edited(qsizetype safeEnd, qint64 delta)
{
    if (delta == 0)
        return;
    // Made at the first rewrite: a scan that rewrites nothing (styling) needs none.
    if (!m_edited)
        m_edits.assign(size_t(m_n) + 2, 0);
    m_edited = true;
    for (qsizetype k = std::min(safeEnd, m_n) + 1; k < qsizetype(m_edits.size()); k += k & -k)
        m_edits[size_t(k)] += delta;
}

void ZQParagraphScan::collect(const MarkerPtr& marker)
{
    if ((m_options & ZQParagraphParser::HighlightOption) && m_highlighters)
        m_highlighters->push_back(marker);
}

bool ZQParagraphScan::spansAsValues() const
{
    return m_spans && (m_options & ZQParagraphParser::HighlightOption) && m_highlighters
        && m_context.renderTargetType() == ZQRenderContext::TargetMarkup;
}

void ZQParagraphScan::collectSpan(plat::Range open, plat::Range close, char16_t delimiter)
{
    reachTo(close.end());
    m_spans->push_back({plat::Range(paragraphPosition(open.location), open.length),
                        plat::Range(paragraphPosition(close.location), close.length), delimiter,
                        m_highlighters->size()});
}

void ZQParagraphScan::run()
{
    m_levels.emplace_back();
    qsizetype i = 0;
    for (;;) {
        if (i < m_n && m_levels.back().state == 0)
            i = nextActive(i);
        if (i < m_n) {
            step(i);
            continue;
        }
        // An opener that never met its "]" leaves its runs to the level below,
        // where they pair with the runs before it.
        endSection(m_levels.back(), m_n, m_levels.size() == 1);
        if (m_levels.size() == 1)
            break;
        closeLevel(false);
    }
    // The openers still open make no image.
    if (!m_altLinks.empty())
        writeAltLinks();
    flushSpans();
    if (m_window.plain()) {
        m_window.finishPlain();
        m_scanned = m_n;
        // The masked text shares the text's characters when it masked no
        // escape: then no backslash can escape or be doubled in the HTML
        // either, as what the scan writes next to text begins with no
        // backslash and a construct begins with punctuation, which a
        // backslash before it would have masked.
        const bool escaped = m_safe.constData() != m_unsafe.constData();
        if (!(m_options & ZQParagraphParser::RenderOption) || !escaped || m_window.resolvePlainEscapes())
            return;
    }
    reachTo(m_n);
    if (m_options & ZQParagraphParser::RenderOption)
        m_parser.escapeFilter()->renderMarkdown(m_paragraph, Markers(), m_context);
}

qsizetype ZQParagraphScan::nextActive(qsizetype i) const
{
    static constexpr auto active = [] {
        std::array<bool, 128> table{};
        for (const char c : {'*', '+', '_', '~', '-', '`', '[', ']', '!', '<', '&', '>', '"'})
            table[size_t(c)] = true;
        return table;
    }();
    while (i < m_n && (m_s[i] >= 128 || !active[m_s[i]]))
        ++i;
    return i;
}

void ZQParagraphScan::step(qsizetype& i)
{
    Level& level = m_levels.back();
    const char16_t c = m_s[i];
    switch (level.state) {
    case 6: // after "!"
        level.state = 0;
        if (c == u'[') {
            openBracket(i, true);
            ++i;
        }
        return;
    case 1: { // after "<"
        level.state = 0;
        if (c == u'!') {
            level.state = 2;
            ++i;
            return;
        }
        const qsizetype resume = tryAngle(i);
        if (resume >= 0) {
            i = resume;
            return;
        }
        escapePlain(i - 1, u'<');
        if (c == u'/' || c == u'?')
            ++i;
        return;
    }
    case 2: { // after "<!"
        level.state = 0;
        const qsizetype resume = tryBang(i);
        if (resume >= 0) {
            i = resume;
            return;
        }
        escapePlain(i - 2, u'<');
        // The "!" may open an image; any other character is read as
        // anywhere else (an entity, a code span, a delimiter run).
        if (c == u'[') {
            openBracket(i, true);
            ++i;
        }
        return;
    }
    default:
        break;
    }

    switch (c) {
    case u'*':
    case u'+':
    case u'_':
    case u'~':
        readRun(level, i);
        return;
    case u'-':
        if (m_quorvelMarkup)
            readRun(level, i);
        else
            ++i;
        return;
    case u'`':
        i = tryCodeSpan(i);
        return;
    case u'[':
        openBracket(i, false);
        ++i;
        return;
    case u']': {
        if (m_linkMarkers.empty()) {
            ++i;
            if (m_levels.size() > 1) {
                endSection(level, i, false);
                closeLevel(false);
            }
            return;
        }
        const bool imageOpener = m_linkMarkers.back().image;
        const qsizetype consumed = tryLink(i, level);
        if (imageOpener && consumed < 0 && !m_altLinks.empty() && !insideImageOpener())
            writeAltLinks();
        i += 1 + std::max<qsizetype>(consumed, 0);
        if (m_levels.size() > 1) {
            endSection(m_levels.back(), i, consumed >= 0);
            closeLevel(consumed >= 0);
        }
        return;
    }
    case u'!':
        level.state = 6;
        ++i;
        return;
    case u'<':
        level.state = 1;
        ++i;
        return;
    case u'&':
        i = tryEntity(i);
        return;
    case u'>':
    case u'"':
        escapePlain(i, c);
        ++i;
        return;
    default:
        ++i;
        return;
    }
}

void ZQParagraphScan::endSection(Level& level, qsizetype end, bool pair)
{
    if (level.state == 4)
        classifyRun(level, end);
    if (pair && m_levels.size() == 1) {
        // The top level's pairs, found as its runs were met. Tags an image's
        // alternative text may take (an opener left open) are written as
        // element markup.
        const bool elements = insideImageOpener();
        for (PendingSpan& span : m_buffers.topPending)
            span.elements = elements;
        // Nothing is pending by now (a link's text flushes its own): the
        // list is taken over, not copied.
        if (m_pending.empty())
            m_pending.swap(m_buffers.topPending);
        else
            m_pending.insert(m_pending.end(), m_buffers.topPending.begin(), m_buffers.topPending.end());
        m_buffers.topPending.clear();
    } else if (pair && m_delimiters.size() >= level.base + 2) {
        pairDelimiters(level.base, false);
    }
    if (level.state == 1)
        escapePlain(m_n - 1, u'<');
    else if (level.state == 2)
        escapePlain(m_n - 2, u'<');
    level.state = 0;
}

void ZQParagraphScan::closeLevel(bool linkMade)
{
    const size_t base = m_levels.back().base;
    m_levels.pop_back();
    m_levels.back().state = 0;
    if (linkMade) {
        m_delimiters.resize(base);
    } else if (m_levels.size() == 1) {
        // An opener that met no "]": its runs are met at the top level now.
        for (size_t k = base; k < m_delimiters.size(); ++k)
            pairAtTop(m_delimiters[k]);
        m_delimiters.resize(base);
    }
}

void ZQParagraphScan::escapePlain(qsizetype safePosition, char16_t c)
{
    if (!htmlText())
        return;
    const QString entity = ZQHTMLWriting::reservedEntity(QChar(c));
    if (!m_window.plain()) {
        replacePlain(safePosition, 1, entity);
        return;
    }
    if (m_window.holdsFrom(safePosition)) {
        m_window.putPlainHTML(safePosition, entity, safePosition + 1);
    } else {
        m_window.rewritePlain(plat::Range(paragraphPosition(safePosition), 1), entity);
    }
    m_scanned = std::max(m_scanned, safePosition + 1);
    edited(safePosition + 1, entity.size() - 1);
}

void ZQParagraphScan::replacePlain(qsizetype safePosition, qsizetype length, const QString& with)
{
    reachTo(safePosition + length);
    m_paragraph.replaceCharacters(plat::Range(paragraphPosition(safePosition), length), with);
    edited(safePosition + length, with.size() - length);
}

void ZQParagraphScan::markRaw(plat::Range range, const QString& key)
{
    // Styling only gathers markers: its copy of the paragraph keeps its text
    // and is read no further, so a mark there would go unread.
    if ((m_options & ZQParagraphParser::HighlightOption) && m_highlighters
        && m_context.renderTargetType() == ZQRenderContext::TargetMarkup)
        return;
    // Element markup a filter wrote keeps its own mark.
    m_paragraph.addAttributeWhereAbsent(ZQAttr::Raw, key, range);
}

void ZQParagraphScan::reachTo(qsizetype safeEnd)
{
    m_scanned = std::max(m_scanned, safeEnd);
    m_window.reach(m_scanned);
}

// ---- Delimiter runs -----------------------------------------------------------

// Read in line where a run is read: a page of star runs classifies one per
// character or two.
[[gnu::always_inline]] inline void ZQParagraphScan::classifyRun(Level& level, qsizetype runEnd)
{
    const char16_t d = level.runChar;
    const qsizetype start = level.runStart;
    const qsizetype length = runEnd - start;
    level.state = 0;
    if (d == u'~' && length == 1 && !m_quorvelMarkup)
        return;
    const bool hasBefore = start > 0;
    const bool hasAfter = runEnd < m_n;
    if (!hasBefore && !hasAfter)
        return;
    // The neighbours as written: an escaped character (masked in the safe
    // text) is punctuation beside a run, and so is the backslash before it.
    const char16_t before = hasBefore ? m_u[start - 1] : 0;
    const char16_t after = hasAfter ? m_u[runEnd] : 0;
    const quint64 type = ZQInlinePatterns::delimiterRunType(
        QChar(d), {hasBefore, hasBefore && isBlank(before), hasBefore && isPunctuation(before)},
        {hasAfter, hasAfter && isBlank(after), hasAfter && isPunctuation(after)});
    if (type == 0)
        return;

    const DelimiterRun run{plat::Range(start, length), d, quint8(type)};
    if (m_levels.size() == 1)
        pairAtTop(run);
    else
        m_delimiters.push_back(run);
}

void ZQParagraphScan::readRun(Level& level, qsizetype& i)
{
    // Read whole in one step, not a step per character: a page of star runs
    // is mostly runs.
    const char16_t d = m_s[i];
    level.state = 4;
    level.runChar = d;
    level.runStart = i;
    while (++i < m_n && m_s[i] == d) {
    }
    if (i < m_n)
        classifyRun(level, i);
}

// A tag shows its names as written: the spans and escapes inside it are
// rendered before it and would leave their markers out. The markers of tags
// inside it go, though (those tags are gone with its text): a "+" left in
// its names would pair otherwise when they are written back between two.
std::vector<ZQInlineMarker*> ZQParagraphScan::setTagNames(const Markers& spans) const
{
    std::vector<ZQInlineMarker*> tagSpans;
    for (const MarkerPtr& span : spans) {
        if (span->startTag()->delimiter() == u'+')
            tagSpans.push_back(span.get());
    }
    sortByPosition(tagSpans, [](const ZQInlineMarker* span) { return span->startTag()->markerRange().location; });
    std::vector<plat::Range> inner;
    std::vector<ZQInlineMarker*> outermost;
    for (std::size_t k = 0; k < tagSpans.size();) {
        ZQInlineMarker* const outer = tagSpans[k];
        outermost.push_back(outer);
        const qsizetype bodyStart = outer->startTag()->markerRange().end();
        const qsizetype bodyEnd = outer->endTag()->markerRange().location;
        inner.clear();
        std::size_t next = k + 1;
        for (; next < tagSpans.size() && tagSpans[next]->startTag()->markerRange().location < bodyEnd; ++next) {
            inner.push_back(tagSpans[next]->startTag()->markerRange());
            inner.push_back(tagSpans[next]->endTag()->markerRange());
        }
        std::sort(inner.begin(), inner.end(),
                  [](const plat::Range& a, const plat::Range& b) { return a.location < b.location; });
        QString names = m_unsafe.mid(bodyStart, (inner.empty() ? bodyEnd : inner.front().location) - bodyStart);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            const qsizetype to = i + 1 < inner.size() ? inner[i + 1].location : bodyEnd;
            names += QStringView(m_unsafe).mid(inner[i].end(), to - inner[i].end());
        }
        outer->setWrittenBody(names);
        k = next;
    }
    return outermost;
}

ZQProcessLength ZQParagraphScan::renderSpans(const Markers& spans)
{
    // The scan's buffer, taken while in use: a filter rendering the spans may
    // come back here.
    // Styling writes no character: its tags stay where they stand, and need
    // no account of how far each moved.
    const bool moves = m_context.renderTargetType() != ZQRenderContext::TargetMarkup;
    ZQPerMarkerArray<TagEdit> tags = std::move(m_tagEdits);
    tags.clear();
    if (moves)
        tags.reserve(spans.size() * 2);
    qsizetype reach = 0;
    const std::vector<ZQInlineMarker*> tagSpans = setTagNames(spans);
    for (const MarkerPtr& span : spans) {
        for (const auto& tag : {span->startTag(), span->endTag()}) {
            const plat::Range safe = tag->markerRange();
            const plat::Range before(paragraphPosition(safe.location), safe.length);
            if (moves)
                tags.push_back({safe, before, tag});
            reach = std::max(reach, safe.end());
            tag->setMarkerRange(before);
        }
        const plat::Range open = span->startTag()->markerRange();
        const plat::Range close = span->endTag()->markerRange();
        span->setMarkerRange(plat::Range(open.location, close.end() - open.location));
        span->setBodyRange(plat::Range(open.end(), close.location - open.end()));
    }
    reachTo(reach);
    // A tag's chips take the place of its body in rich text, and the notes
    // its footnote references made there go with it: they are no uses.
    if (m_context.renderTargetType() == ZQRenderContext::TargetRich) {
        for (const ZQInlineMarker* tag : tagSpans)
            m_context.dropFootnoteUsesIn(m_paragraph, tag->bodyRange());
    }
    const ZQProcessLength result = m_parser.baseFilter()->renderMarkdown(m_paragraph, spans, m_context);
    if (result.handled) {
        for (const MarkerPtr& span : spans)
            collect(span);
    }
    // Each tag now stands where the filter left it: its change of length is how
    // far the text after it moved, less how far the text after the tag before did.
    sortByPosition(tags, [](const TagEdit& edit) { return edit.safe.location; });
    qint64 previous = 0;
    for (const TagEdit& edit : tags) {
        const qint64 moved = qint64(edit.tag->markerRange().end()) - qint64(edit.before.end());
        edited(edit.safe.end(), moved - previous);
        previous = moved;
    }
    tags.clear();
    m_tagEdits = std::move(tags);
    return result;
}

void ZQParagraphScan::flushSpans()
{
    if (m_pending.empty())
        return;
    if (spansAsValues()) {
        for (const PendingSpan& span : m_pending)
            collectSpan(span.open, span.close, span.delimiter);
        m_pending.clear();
        return;
    }
    if (!writeSpansPlain() && (m_pending.size() > 1 || !writeSpanHTML(m_pending.front())) && !writeTagRich()
        && !writeSpansRich()) {
        Markers spans;
        spans.reserve(m_pending.size());
        for (const PendingSpan& span : m_pending) {
            spans.push_back(ZQInlineMarker::initBaseInlineMarkerWithStartTag(
                ZQInlineMarkerTag::tagWithRange(span.open, true, span.delimiter, span.elements),
                ZQInlineMarkerTag::tagWithRange(span.close, false, span.delimiter, span.elements)));
        }
        renderSpans(spans);
    }
    m_pending.clear();
}

bool ZQParagraphScan::writeTagRich()
{
    // A tag in a link's text, mostly: the link then takes its text back from
    // the pieces, and a paragraph of linked tags is not edited once per tag
    // and again per link.
    if (m_pending.size() != 1 || m_pending.front().delimiter != u'+'
        || m_context.renderTargetType() != ZQRenderContext::TargetRich
        || ((m_options & ZQParagraphParser::HighlightOption) && m_highlighters)
        || !m_window.holdsFrom(m_pending.front().open.location))
        return false;
    const PendingSpan& span = m_pending.front();
    // Nothing inside it was rewritten: its names are its text as written,
    // and no footnote reference was made there.
    const qsizetype start = span.open.location;
    const qsizetype end = span.close.end();
    const QStringView names = QStringView(m_unsafe).mid(span.open.end(), span.close.location - span.open.end());
    ZQRunBuilder& piece = m_window.startPiece(start);
    const qsizetype before = piece.length();
    ZQBaseFilter::appendTagChips(piece, names);
    m_window.putPiece(end);
    m_scanned = std::max(m_scanned, end);
    edited(end, piece.length() - before - (end - start));
    return true;
}

bool ZQParagraphScan::writeSpansRich()
{
    if (m_context.renderTargetType() != ZQRenderContext::TargetRich
        || ((m_options & ZQParagraphParser::HighlightOption) && m_highlighters)
        || std::any_of(m_pending.begin(), m_pending.end(),
                       [](const PendingSpan& span) { return span.delimiter == u'+'; }))
        return false;
    std::vector<ZQBaseFilter::Span> spans;
    spans.reserve(m_pending.size());
    qsizetype reach = 0;
    for (const PendingSpan& span : m_pending) {
        spans.push_back({plat::Range(paragraphPosition(span.open.location), span.open.length),
                         plat::Range(paragraphPosition(span.close.location), span.close.length), span.delimiter});
        reach = std::max(reach, span.close.end());
    }
    // Where each tag stood before: the rewrite moves the text after it.
    ZQPerMarkerArray<RichTagEdit> edits = std::move(m_richTagEdits);
    edits.clear();
    edits.reserve(spans.size() * 2);
    for (std::size_t k = 0; k < spans.size(); ++k) {
        edits.push_back({m_pending[k].open, spans[k].open.end(), k, true});
        edits.push_back({m_pending[k].close, spans[k].close.end(), k, false});
    }
    reachTo(reach);
    m_parser.baseFilter()->renderSpansToRich(m_paragraph, spans, m_context.runningMarkupType());
    // Each tag now stands where the filter left it: its change of length is how
    // far the text after it moved, less how far the text after the tag before did.
    sortByPosition(edits, [](const RichTagEdit& edit) { return edit.safe.location; });
    qint64 previous = 0;
    for (const RichTagEdit& edit : edits) {
        const plat::Range after = edit.open ? spans[edit.span].open : spans[edit.span].close;
        const qint64 moved = qint64(after.end()) - qint64(edit.beforeEnd);
        edited(edit.safe.end(), moved - previous);
        previous = moved;
    }
    edits.clear();
    m_richTagEdits = std::move(edits);
    return true;
}

bool ZQParagraphScan::writesSpanAsElements(const PendingSpan& span) const
{
    return m_context.renderTargetType() == ZQRenderContext::TargetHTML
        && !((m_options & ZQParagraphParser::HighlightOption) && m_highlighters) && span.delimiter != u'+'
        && span.delimiter != u'`' && !span.elements;
}

bool ZQParagraphScan::writeSpanHTML(const PendingSpan& span)
{
    if (!writesSpanAsElements(span))
        return false;
    const plat::Range openSafe = span.open;
    const plat::Range closeSafe = span.close;
    reachTo(closeSafe.end());
    const qsizetype start = paragraphPosition(openSafe.location);
    const qsizetype closeStart = paragraphPosition(closeSafe.location);
    const qsizetype end = closeStart + closeSafe.length;
    // A body that holds markup already written (code, a link) keeps its marks
    // under the element: the filter's way.
    plat::Range plain;
    if (!m_paragraph.attributesAtIndex(start, &plain).isEmpty() || plain.location > start || plain.end() < end)
        return false;
    const ZQMarkupType markupType = m_context.runningMarkupType();
    const QString openHtml = ZQBaseFilter::htmlOfTag(span.delimiter, true, openSafe.length, markupType);
    const QString closeHtml = ZQBaseFilter::htmlOfTag(span.delimiter, false, closeSafe.length, markupType);
    const qsizetype bodyStart = start + openSafe.length;
    QString html;
    html.reserve(openHtml.size() + (closeStart - bodyStart) + closeHtml.size());
    html += openHtml;
    html += QStringView(m_paragraph.string()).mid(bodyStart, closeStart - bodyStart);
    html += closeHtml;
    const plat::AttributeRun runs[] = {{html.size(), plat::Attributes()}};
    m_paragraph.replaceCharacters(plat::Range(start, end - start), html, runs);
    edited(openSafe.end(), openHtml.size() - openSafe.length);
    edited(closeSafe.end(), closeHtml.size() - closeSafe.length);
    return true;
}

bool ZQParagraphScan::writeSpansPlain()
{
    if (!m_window.plain())
        return false;
    qsizetype reach = 0;
    for (const PendingSpan& span : m_pending) {
        if (!writesSpanAsElements(span))
            return false;
        reach = std::max(reach, span.close.end());
    }
    // Pairs are found after the text they span was written: their markers
    // are rewritten where they are, all in one pass over what follows the first.
    m_window.givePlainBack(reach);
    m_scanned = std::max(m_scanned, reach);
    struct Tag {
        plat::Range safe;
        char16_t delimiter;
        bool open;
    };
    // Mostly one span: its two tags need no heap.
    std::array<Tag, 2> pair;
    ZQPerMarkerArray<Tag> many;
    std::span<Tag> tags;
    if (m_pending.size() == 1) {
        const PendingSpan& span = m_pending.front();
        pair = {Tag{span.open, span.delimiter, true}, Tag{span.close, span.delimiter, false}};
        tags = pair;
    } else {
        many.reserve(2 * m_pending.size());
        for (const PendingSpan& span : m_pending) {
            many.push_back({span.open, span.delimiter, true});
            many.push_back({span.close, span.delimiter, false});
        }
        sortByPosition(many, [](const Tag& tag) { return tag.safe.location; });
        tags = many;
    }
    const ZQMarkupType markupType = m_context.runningMarkupType();
    std::array<ZQParagraphWindow::PlainEdit, 2> pairEdits;
    std::vector<ZQParagraphWindow::PlainEdit> manyEdits(tags.size() > 2 ? tags.size() : 0);
    const std::span<ZQParagraphWindow::PlainEdit> edits =
        tags.size() > 2 ? std::span<ZQParagraphWindow::PlainEdit>(manyEdits) : std::span<ZQParagraphWindow::PlainEdit>(pairEdits);
    for (size_t k = 0; k < tags.size(); ++k) {
        const Tag& tag = tags[k];
        edits[k] = {plat::Range(paragraphPosition(tag.safe.location), tag.safe.length),
                    ZQBaseFilter::htmlOfTag(tag.delimiter, tag.open, tag.safe.length, markupType)};
    }
    m_window.rewritePlain(edits);
    for (size_t k = 0; k < tags.size(); ++k)
        edited(tags[k].safe.end(), edits[k].html.size() - tags[k].safe.length);
    return true;
}

// ---- Code spans and entities ---------------------------------------------------

inline bool ZQParagraphScan::mayTouchLastCode(qsizetype i) const
{
    // Emphasis and strong only: their markup has two characters to part
    // the spans with again when written.
    if (m_quorvelMarkup || m_lastCodeEnd > i)
        return false;
    for (qsizetype k = m_lastCodeEnd; k < i; ++k) {
        if (m_u[k] != u'*' && m_u[k] != u'_')
            return false;
    }
    return true;
}

qsizetype ZQParagraphScan::tryCodeSpan(qsizetype i)
{
    qsizetype runLength = 0;
    while (i + runLength < m_n && m_u[i + runLength] == u'`')
        ++runLength;
    if (runLength == 0) // an escaped backtick reads as a backtick only in the masked text
        return i + 1;

    // The first run of the same length after this one closes it. The first
    // opener of a paragraph, mostly its only one, reads the rest of the text
    // for it; later ones ask the index, so that many unpaired runs stay linear.
    qsizetype closing = -1;
    if (!m_backtickRuns.indexed() && !m_backtickScanned) {
        m_backtickScanned = true;
        for (qsizetype k = i + runLength; k < m_n;) {
            if (m_u[k] != u'`') {
                ++k;
                continue;
            }
            qsizetype run = 0;
            while (k + run < m_n && m_u[k + run] == u'`')
                ++run;
            if (run == runLength) {
                closing = k;
                break;
            }
            k += run;
        }
    } else {
        if (!m_backtickRuns.indexed())
            m_backtickRuns.index(m_u, 0, m_n);
        closing = m_backtickRuns.next(runLength, i + runLength);
    }
    if (closing < 0)
        return i + runLength;

    const qsizetype spanLength = closing + runLength - i;
    // Inside an image's opener the tags are element markup.
    const bool elements = insideImageOpener();
    if (spansAsValues()) {
        collectSpan(plat::Range(i, runLength), plat::Range(i + spanLength - runLength, runLength), u'`');
        return i + spanLength;
    }
    if (writeCodeSpanHTML(i, runLength, spanLength, elements) || writeCodeSpanRich(i, runLength, spanLength))
        return i + spanLength;
    const qsizetype start = paragraphPosition(i);
    auto span = ZQInlineMarker::initBaseInlineMarkerWithStartTag(
        ZQInlineMarkerTag::tagWithRange(plat::Range(i, runLength), true, u'`', elements),
        ZQInlineMarkerTag::tagWithRange(plat::Range(i + spanLength - runLength, runLength), false, u'`', elements));
    Markers one = std::move(m_oneSpan);
    one.push_back(std::move(span));
    const ZQProcessLength result = renderSpans(one);
    one.clear();
    m_oneSpan = std::move(one);
    // HTML is written marked as code already; rich text is marked here.
    if (result.handled && m_context.renderTargetType() != ZQRenderContext::TargetHTML)
        markRaw(plat::Range(start, spanLength + result.lengthChange), QStringLiteral("codeSpanTag"));
    return i + spanLength;
}

bool ZQParagraphScan::writeCodeSpanHTML(qsizetype i, qsizetype runLength, qsizetype spanLength, bool elements)
{
    if (m_context.renderTargetType() != ZQRenderContext::TargetHTML
        || ((m_options & ZQParagraphParser::HighlightOption) && m_highlighters))
        return false;
    // A span whose text is still held aside, as it was, goes in with the text
    // before it in one edit at the paragraph's end, which splits no runs.
    const bool held = m_window.holdsFrom(i);
    if (!held)
        reachTo(i + spanLength);
    const qsizetype start = held ? i : paragraphPosition(i);
    // Text that carries attributes keeps them under the element: the filter's
    // way. Plain held text has none.
    if (!held || !m_window.plain()) {
        const plat::AttributedString& text = held ? m_window.held() : m_paragraph;
        plat::Range plain;
        if (!text.attributesAtIndex(start, &plain).isEmpty() || plain.location > start
            || plain.end() < start + spanLength)
            return false;
    }
    static const QString open = QStringLiteral("<code>");
    static const QString close = QStringLiteral("</code>");
    static const plat::Attributes codeMark{{ZQAttr::Raw, QStringLiteral("codeSpanTag")}};
    static const plat::Attributes elementMark{{ZQAttr::Raw, ZQHTMLWriting::ElementKey}};
    QString body = ZQShared::codeSpanText(m_unsafe.mid(i + runLength, spanLength - 2 * runLength));
    ZQShared::escapeHTMLEntity(body);
    const qsizetype length = open.size() + body.size() + close.size();
    // Tags an image's alternative text leaves out; the code stays code.
    const plat::Attributes& tagMark = elements ? elementMark : codeMark;
    if (held) {
        m_window.startHTML(i);
        m_window.putHTML(open, &tagMark);
        m_window.putHTML(body, &codeMark);
        m_window.putHTML(close, &tagMark);
        m_window.endHTML(i + spanLength);
        m_scanned = i + spanLength;
    } else {
        QString html;
        html.reserve(length);
        html += open;
        html += body;
        html += close;
        const plat::AttributeRun elementRuns[] = {
            {open.size(), elementMark}, {body.size(), codeMark}, {close.size(), elementMark}};
        const plat::AttributeRun codeRuns[] = {{html.size(), codeMark}};
        m_paragraph.replaceCharacters(plat::Range(start, spanLength), html,
                                      elements ? std::span<const plat::AttributeRun>(elementRuns)
                                               : std::span<const plat::AttributeRun>(codeRuns));
    }
    // Logged tag by tag, as the filter's rewrite is: the body moves by the opening's change.
    const qint64 openChange = open.size() - runLength;
    edited(i + runLength, openChange);
    edited(i + spanLength, qint64(length - spanLength) - openChange);
    return true;
}

bool ZQParagraphScan::writeCodeSpanRich(qsizetype i, qsizetype runLength, qsizetype spanLength)
{
    if (m_context.renderTargetType() != ZQRenderContext::TargetRich
        || ((m_options & ZQParagraphParser::HighlightOption) && m_highlighters))
        return false;
    const qsizetype end = i + spanLength;
    const qsizetype bodyLength = spanLength - 2 * runLength;
    // Two spans that emphasis alone parts ("*`a`*`b`") meet in rich text:
    // the second takes the other code value, so that they stay two runs.
    const bool apart = !m_lastCodeApart && m_lastCodeEnd >= 0 && mayTouchLastCode(i);
    m_lastCodeEnd = end;
    m_lastCodeApart = apart;
    if (m_window.holdsFrom(i)) {
        // Text still held aside comes back with the span written.
        appendCodeRich(m_window.startPiece(i), m_window.held(), plat::Range(i + runLength, bodyLength), apart);
        m_window.putPiece(end);
        m_scanned = end;
    } else {
        reachTo(end);
        const qsizetype start = paragraphPosition(i);
        ZQRunBuilder piece;
        appendCodeRich(piece, m_paragraph, plat::Range(start + runLength, bodyLength), apart);
        piece.replace(m_paragraph, plat::Range(start, spanLength));
    }
    // Logged tag by tag, as the filter's rewrite is: each marker goes.
    edited(i + runLength, -runLength);
    edited(end, -runLength);
    return true;
}


void ZQParagraphScan::appendCodeRich(ZQRunBuilder& piece, const plat::AttributedString& text, plat::Range body,
                                     bool apart)
{
    const ZQHighlighter& styles = ZQHighlighter::sharedHighlighter();
    if (!m_codeStyle)
        m_codeStyle = styles.baseRich(ZQNodeType::CodeSpan);
    if (apart && !m_codeApartStyle) {
        m_codeApartStyle = *m_codeStyle;
        m_codeApartStyle->set(ZQAttr::FilterCode, ZQAttr::CodeApart);
    }
    const plat::Attributes& codeStyle = apart ? *m_codeApartStyle : *m_codeStyle;
    // Code keeps its escapes as written: they are resolved around text in
    // the code style, which needs no raw mark (one the repair would take off).
    // A heading keeps its colour; whether the code is in one is read where it starts.
    std::optional<bool> inHeading;
    const auto append = [&](const plat::Attributes& run, plat::Range stretch) {
        if (!inHeading)
            inHeading = !run.value(ZQAttr::FilterHeading).isNull();
        const QStringView characters = QStringView(text.string()).mid(stretch.location, stretch.length);
        if (const plat::Attributes* made = m_codeMemo.find(codeStyle, run, *inHeading)) {
            piece.append(characters, *made);
            return;
        }
        const plat::Attributes code = styles.mergedRun(run, codeStyle, *inHeading);
        m_codeMemo.remember(codeStyle, run, *inHeading, code);
        piece.append(characters, code);
    };
    if (body.length <= 0)
        return;
    // Mostly the code lies in one run: read with one lookup where it starts.
    plat::Range first;
    const plat::Attributes whole = text.attributesAtIndex(body.location, &first);
    if (first.end() >= body.end()) {
        append(whole, body);
        return;
    }
    text.readRuns(body, [&](const plat::Attributes& run, plat::Range stretch) { append(run, stretch); });
}

namespace {

// The length of the entity reference that starts with the "&" at i: "&", a
// name of letters and digits, or "#" and one to eight digits, or "#x" and
// one to eight hexadecimal digits, then ";". 0 when there is none.
qsizetype entityLength(const char16_t* text, qsizetype i, qsizetype n)
{
    const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    const auto isHexDigit = [&](char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); };
    const auto isAlphanumeric = [&](char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    qsizetype k = i + 1;
    qsizetype first = k;
    if (k < n && text[k] == u'#') {
        const bool hex = k + 1 < n && (text[k + 1] == u'x' || text[k + 1] == u'X');
        first = k = k + (hex ? 2 : 1);
        while (k < n && k - first < 8 && (hex ? isHexDigit(text[k]) : isDigit(text[k])))
            ++k;
    } else {
        while (k < n && isAlphanumeric(text[k]))
            ++k;
    }
    return k > first && k < n && text[k] == u';' ? k + 1 - i : 0;
}

} // namespace

qsizetype ZQParagraphScan::tryEntity(qsizetype i)
{
    QString value;
    const qsizetype length = entityLength(m_s, i, m_n);
    if (length > 0) {
        const QString reference = m_safe.mid(i, length);
        // Every reference goes through the one decoder, so NUL, surrogates and
        // code points past the last plane all become U+FFFD.
        value = ZQRenderUtil::convertEntity(reference, plat::wholeRange(reference), false);
        if (value == reference)
            value.clear();
    }
    if (value.isEmpty()) {
        escapePlain(i, u'&');
        return i + 1;
    }

    if (htmlText())
        ZQShared::escapeHTMLEntity(value);
    // Plain HTML takes the entity's text where it stands, as the filter
    // writes it; one that stands for a backslash, a blank or a line end is
    // marked, in the paragraph: it escapes nothing, and neither ends a line
    // nor goes with the blanks around one.
    const bool marked = ZQTagEntityFilter::isMarkedEntityText(value);
    if ((m_options & ZQParagraphParser::RenderOption) && m_window.plain() && m_window.holdsFrom(i) && !marked) {
        m_window.putPlainHTML(i, value, i + length);
        m_scanned = std::max(m_scanned, i + length);
        edited(i + length, value.size() - length);
        return i + length;
    }

    auto record = std::make_shared<ZQInlineMarker>();
    record->setNodeType(ZQNodeType::Entity);
    record->setMarkerRange(plat::Range(paragraphPosition(i), length));
    record->setEntityString(m_unsafe.mid(i, length));
    record->setEntityUnicode(value);
    if (m_options & ZQParagraphParser::RenderOption) {
        reachTo(i + length);
        edited(i + length, m_parser.tagEntityFilter()->renderMarkdown(m_paragraph, record, m_context).lengthChange);
    }
    collect(record);
    return i + length;
}
