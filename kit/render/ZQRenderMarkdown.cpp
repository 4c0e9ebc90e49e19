// Rich text written back as markup: the rich parser's block tree, each block's
// marker from the block filters, each paragraph's inline markup from the rich
// parser, the containers' indentation, and the page's endings.

#include "kit/render/ZQRender.h"

#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQFilterDispatch.h"
#include "kit/model/ZQFilterRoles.h"
#include "kit/filters/ZQBaseFilter.h"
#include "kit/filters/ZQFootNoteHandler.h"
#include "kit/filters/ZQLineMarkers.h"
#include "kit/filters/ZQLinkFilter.h"
#include "kit/parsers/ZQContainerMarkers.h"
#include "kit/parsers/ZQDocTreeParser.h"
#include "kit/parsers/ZQRichParser.h"
#include "kit/parsers/ZQRichSlice.h"
#include "kit/filters/ZQHeadingFilter.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/foundation/ZQShared.h"
#include "kit/foundation/ZQStringAppend.h"
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZQAttachedObjects.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQStyles.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQRenderUtil.h"
#include "kit/model/ZSAbstractTextView.h"
#include "kit/model/ZQAttachedStorage.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/StringLines.h"
#include "platform/text/TextStorage.h"

#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QVarLengthArray>
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

using plat::Range;

namespace {

// plat::CharacterSet::newline() asked inline: it is asked for every line written.
bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

bool isBlankLine(QStringView line)
{
    return std::all_of(line.begin(), line.end(), ZQShared::isLineBlank);
}

// The columns the blanks that begin a line reach, a tab going on to the next
// multiple of four.
qsizetype leadingColumns(QStringView line)
{
    qsizetype column = 0;
    for (const QChar c : line) {
        if (c == u' ')
            ++column;
        else if (c == u'\t')
            column = (column / 4 + 1) * 4;
        else
            break;
    }
    return column;
}

// The indentation of one line of a paragraph directly inside a quote: a
// blank after the quote marker unless the line brings one (one blank before
// its text) or has no text; each line of a merged paragraph decides it by its
// own beginning. Blanks that begin the line as its text (inside a code span,
// or written for a tab) keep the marker's own blank before them, and so does
// a blank before "]": all of a link's text on that line, which the reading
// would otherwise take as the marker's, leaving the line empty.
QString quoteIndentForLine(const QString& indent, QStringView line, bool blanksAreText)
{
    if (!indent.endsWith(u'>') && !indent.endsWith(QLatin1String("> ")))
        return indent;
    const QString marker = indent.endsWith(u'>') ? indent : indent.left(indent.size() - 1);
    const plat::CharacterSet& blank = plat::CharacterSet::whitespace();
    const plat::CharacterSet& any = plat::CharacterSet::whitespaceAndNewline();
    const bool noText = line.isEmpty() || isNewline(line.front());
    const bool ownBlank = !blanksAreText && line.size() >= 2 && blank.contains(line.front())
        && !any.contains(line.at(1)) && line.at(1) != u']';
    return noText || ownBlank ? marker : marker + u' ';
}

// A paragraph's text right after a quote's marker. Blanks with a tab among
// them that begin it reach the next tab stops from the marker's column: the
// reading takes the marker's blank from them when the marker was written
// without one, keeps the rest as spaces, drops one alone as a paragraph's
// leading blank and reads four as code. They are written as the reading
// keeps them, after the marker's own blank.
void appendAfterQuoteMarker(QString& output, QStringView text)
{
    qsizetype blanks = 0;
    while (blanks < text.size() && (text.at(blanks) == u' ' || text.at(blanks) == u'\t'))
        ++blanks;
    if (!text.left(blanks).contains(u'\t')) {
        output += text;
        return;
    }
    qsizetype column = 0;
    for (qsizetype k = output.size(); k > 0 && !isNewline(output.at(k - 1)); --k)
        ++column;
    qsizetype reached = column;
    for (const QChar c : text.left(blanks))
        reached = c == u'\t' ? (reached / 4 + 1) * 4 : reached + 1;
    if (output.endsWith(u'>')) {
        output += u' ';
        ++column;
    }
    const qsizetype kept = reached - column;
    if (kept >= 2)
        output += QString(std::min<qsizetype>(kept, 3), u' ');
    output += text.mid(blanks);
}

// Whether the character at is escaped: an odd run of backslashes before it.
bool escapedAt(QStringView text, qsizetype at)
{
    qsizetype slashes = 0;
    while (at - slashes > 0 && text.at(at - slashes - 1) == u'\\')
        ++slashes;
    return slashes % 2 == 1;
}

// The code spans of a paragraph's markup, in order, each from its opening
// run to the end of its closing one: a run of backticks (not escaped) opens
// one where a run of the same length comes later. One pass, each length's
// runs looked up in order.
std::vector<Range> codeSpans(QStringView markup)
{
    struct Run {
        qsizetype start;
        qsizetype length;
    };
    std::vector<Run> runs;
    for (qsizetype k = 0; k < markup.size();) {
        if (markup.at(k) != u'`') {
            ++k;
            continue;
        }
        qsizetype end = k;
        while (end < markup.size() && markup.at(end) == u'`')
            ++end;
        runs.push_back({k, end - k});
        k = end;
    }
    if (runs.size() < 2)
        return {};
    std::unordered_map<qsizetype, std::vector<std::size_t>> byLength;
    for (std::size_t i = 0; i < runs.size(); ++i)
        byLength[runs[i].length].push_back(i);
    std::unordered_map<qsizetype, std::size_t> next; // per length, the first run not yet passed
    std::vector<Range> spans;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run open = runs[i];
        // An escaped backtick is text; the rest of its run may open a span.
        if (escapedAt(markup, open.start)) {
            ++open.start;
            --open.length;
        }
        if (open.length == 0)
            continue;
        const auto& same = byLength[open.length];
        std::size_t& at = next[open.length];
        while (at < same.size() && same[at] <= i)
            ++at;
        if (at == same.size())
            continue;
        const Run& close = runs[same[at]];
        spans.emplace_back(open.start, close.start + close.length - open.start);
        i = same[at];
    }
    return spans;
}

// Whether position lies inside one of the spans (after its first character),
// for positions asked in increasing order.
class CodeSpanCursor {
public:
    explicit CodeSpanCursor(std::vector<Range> spans) : m_spans(std::move(spans)) {}
    bool inside(qsizetype position)
    {
        while (m_next < m_spans.size() && m_spans[m_next].end() <= position)
            ++m_next;
        return m_next < m_spans.size() && m_spans[m_next].location < position;
    }

private:
    std::vector<Range> m_spans;
    std::size_t m_next = 0;
};

// A body that is one paragraph in quotes, every line under the same markers,
// writes its lines after the first without them, as lazy lines of the
// paragraph: beginning with ">", each would open a quote of the page's own
// and leave the definition. A line whose text could open a block, or end the
// body as a definition of its own, keeps the body as it is. (The first line
// stays in its quote, where no HTML block begins: its "<" is text.)
QString lazyQuoteLines(const QString& body)
{
    if (!body.startsWith(u'>') || !body.contains(u'\n'))
        return body;
    const auto markersEnd = [](QStringView line) {
        qsizetype k = 0;
        while (k < line.size() && line.at(k) == u'>') {
            ++k;
            if (k < line.size() && line.at(k) == u' ')
                ++k;
        }
        return k;
    };
    const auto plainText = [](QStringView text, bool inQuote) {
        if (text.isEmpty())
            return false;
        // A digit may begin an item; "h" and one, a heading of Quorvel Markup.
        const char16_t c = text.front().unicode();
        const bool digitNext = text.size() > 1 && text.at(1).isDigit();
        return !(c == u' ' || c == u'\t' || (c >= u'0' && c <= u'9') || (c == u'h' && digitNext)
                 || QStringView(u">-+*#_~`=|[").contains(QChar(c)) || (c == u'<' && !inQuote));
    };
    const QList<QStringView> lines = QStringView(body).split(u'\n');
    const qsizetype markers = markersEnd(lines.front());
    const QStringView prefix = lines.front().left(markers);
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QStringView line = lines.at(k);
        if (!line.startsWith(prefix) || markersEnd(line) != markers || !plainText(line.mid(markers), k == 0))
            return body;
    }
    QString lazy = lines.front().toString();
    for (qsizetype k = 1; k < lines.size(); ++k) {
        lazy += u'\n';
        lazy += lines.at(k).mid(markers);
    }
    return lazy;
}

// A definition's body is one paragraph: its blank lines (spaces and tabs
// only; a line of a no-break space is text) would end it and leave the rest
// of the footnote on the page.
QString footnoteDefinitionBody(const QString& markup)
{
    QString body;
    body.reserve(markup.size());
    qsizetype position = 0;
    while (position < markup.size()) {
        const plat::LineBounds line = plat::lineBounds(markup, Range(position, 0));
        position = line.end;
        const QStringView text = QStringView(markup).mid(line.start, line.contentsEnd - line.start);
        if (!isBlankLine(text)) {
            body += text;
            body += u'\n';
        }
    }
    if (!body.isEmpty())
        body.chop(1);
    return lazyQuoteLines(body);
}

// A line without text is its containers' quote markers and its end: the
// blanks of the indentation would grow on every round trip. Where the line
// already began (a code span's line break ended the line before it, and its
// closing backticks stand on this one), no markers are written. A vertical
// tab or form feed on a line of its own is a blank, no line end, to the
// reading, which drops it: so is it here. (After a marker it stays the
// marker's blank.)
void appendBlankLine(QString& output, QStringView indent, QStringView line)
{
    const bool lineBegun = !output.isEmpty() && !isNewline(std::as_const(output).back());
    if (lineBegun)
        indent = QStringView();
    while (!indent.isEmpty() && indent.back() == u' ')
        indent.chop(1);
    // Most blank lines stand in no container and hold a line feed alone
    // (a CR after a line ended by CR alone: see below).
    if (indent.isEmpty() && line.size() == 1 && line.front() == u'\n') {
        ZQStringAppend::append(output, QChar(!output.isEmpty() && output.back() == u'\r' ? u'\r' : u'\n'));
        return;
    }
    qsizetype end = line.size();
    while (end > 0 && (lineBegun ? isNewline(line.at(end - 1)) : plat::isLineTerminator(line.at(end - 1))))
        --end;
    // Most blank lines stand in no container: they append their line end
    // alone, most often one character.
    if (!indent.isEmpty())
        ZQStringAppend::append(output, indent);
    const qsizetype breakAt = output.size();
    if (end == line.size() - 1)
        ZQStringAppend::append(output, line.back());
    else if (end < line.size())
        ZQStringAppend::append(output, line.mid(end));
    // Right after a line ended by CR alone a LF would join it as one CR LF
    // break, and the blank line would be lost: it ends with a CR too.
    if (breakAt > 0 && breakAt < output.size() && output.at(breakAt - 1) == u'\r' && output.at(breakAt) == u'\n')
        output[breakAt] = u'\r';
}

// The text node of the sibling offset places from node (borrowed), null
// where there is none: asked for lines by the thousand, without a handle each.
const ZQTextNode* siblingText(const ZSTreeNode* node, qsizetype offset)
{
    if (!node || !node->parent)
        return nullptr;
    const qsizetype index = qsizetype(node->indexInParent) + offset;
    const auto& children = node->parent->children;
    return index >= 0 && index < qsizetype(children.size()) ? ZQBlockNodes::textNodeIn(*children[std::size_t(index)])
                                                            : nullptr;
}

bool hasType(const ZQTextNode* node, quint64 type)
{
    return node && node->nodeType() == type;
}

// The indentation the containers put before a node's lines, kept for the
// last parent asked: the nodes under one parent share it (only a quote's own
// blank depends on the node it holds), and a page's lines under one
// container then cost no string each.
class ContainerIndents {
public:
    // indentOf computes it for the node when it is not kept.
    template <class IndentOf>
    const QString& of(const ZSTree& node, const plat::AttributedString* page, const IndentOf& indentOf)
    {
        const ZSTreeNode* const parent = node.node() ? node.node()->parent : nullptr;
        // The page's blocks and a heading's text at the page's level take
        // turns on a page of headings: asked of neither, the kept one stays.
        if (outsideContainers(parent))
            return m_none;
        const ZQTextNode* const self = ZQBlockNodes::textNodeIn(node);
        if (m_known && parent == m_parent) {
            if (!m_inQuote)
                return m_indent;
            // Whether the node brings the blank after the quote marker: asked
            // of the node the indentation was made for only now, so that the
            // nodes under ever new parents (a staircase) never ask it.
            const bool alone = self && ZQRenderUtil::richNodeHasSpacePrefix(*self, page);
            if (!m_aloneKnown) {
                m_alone = m_self && ZQRenderUtil::richNodeHasSpacePrefix(*m_self, page);
                m_aloneKnown = true;
            }
            if (alone == m_alone)
                return m_indent;
            m_alone = alone;
        } else {
            const ZQTextNode* const container = parent ? ZQBlockNodes::textNodeIn(*parent) : nullptr;
            m_inQuote = container && container->nodeType() == ZQNodeType::Quote;
            m_parent = parent;
            m_aloneKnown = false;
            m_known = true;
        }
        m_self = self;
        m_indent = indentOf();
        return m_indent;
    }

    // Drops the kept parent: a walk that lets go of the blocks it has left
    // calls this where a block of the page's level begins, so that no kept
    // pointer outlives its node.
    void forget()
    {
        m_known = false;
        m_parent = nullptr;
        m_self = nullptr;
    }

private:
    // Whether no ancestor from parent up is a quote, an item or a task,
    // the containers that indent what they hold.
    static bool outsideContainers(const ZSTreeNode* parent)
    {
        for (; parent && parent->parent; parent = parent->parent) {
            const ZQTextNode* const container = ZQBlockNodes::textNodeIn(*parent);
            const quint64 type = container ? container->nodeType() : 0;
            if (type == ZQNodeType::Quote || type == ZQNodeType::ListItem || type == ZQNodeType::Task)
                return false;
        }
        return true;
    }

    const QString m_none;
    const ZSTreeNode* m_parent = nullptr;
    const ZQTextNode* m_self = nullptr; // the node the indentation was made for
    bool m_inQuote = false;
    bool m_alone = false;
    bool m_aloneKnown = false;
    bool m_known = false;
    QString m_indent;
};

// A paragraph after a list at its own level. Its leading blanks mean nothing,
// and where the list's markers are written narrower than they were read they
// would reach the last item's content column and take the paragraph into it.
bool followsList(const ZSTree& paragraph)
{
    qsizetype offset = -1;
    const ZQTextNode* previous = siblingText(paragraph.node().get(), offset);
    while (hasType(previous, ZQNodeType::BlankLine))
        previous = siblingText(paragraph.node().get(), --offset);
    return hasType(previous, ZQNodeType::ListItem) || hasType(previous, ZQNodeType::Task);
}

// The "-" markers of a run of items, from the first on, written "*": one
// list still, and its empty first item right under a paragraph is no underline.
void bulletRunWithStars(const ZSTreeNode& first)
{
    const ZSTreeNode* const parent = first.parent;
    const std::size_t count = parent ? parent->children.size() : 0;
    for (std::size_t at = std::size_t(first.indexInParent); at < count; ++at) {
        ZQTextNode* const item = ZQBlockNodes::textNodeIn(*parent->children[at]);
        if (!item || item->nodeType() != ZQNodeType::ListItem || !item->content().startsWith(u'-'))
            break;
        item->setContent(u'*' + item->content().mid(1));
    }
}

// Raw HTML that opens a block where its line begins ("<!--", "<div>") was
// read as the text of a paragraph or heading inside an item from four columns
// or more: behind the item's indentation, narrower than its marker was read,
// it would open one and end the list (its first line too, after a blank line
// in the item). The line keeps four columns.
void keepHtmlOffBlockStart(QString& output, QStringView text)
{
    qsizetype lineStart = output.size();
    while (lineStart > 0 && !isNewline(output.at(lineStart - 1)))
        --lineStart;
    const qsizetype indent = output.size() - lineStart;
    if (indent == 0 || indent >= 4)
        return;
    for (qsizetype k = lineStart; k < output.size(); ++k) {
        if (output.at(k) != u' ')
            return;
    }
    qsizetype blanks = 0;
    while (blanks < text.size() && text.at(blanks) == u' ')
        ++blanks;
    if (indent + blanks >= 4 || blanks == text.size() || text.at(blanks) != u'<')
        return;
    QStringView html = text.mid(blanks);
    while (!html.isEmpty() && isNewline(html.back()))
        html.chop(1);
    if (ZQDocTreeParser::checkHTMLBlock(html.toString() + u'\n'))
        output += QString(4 - indent - blanks, u' ');
}

// After the line terminator at k (a CR LF pair is one).
qsizetype afterLineTerminator(QStringView text, qsizetype k)
{
    return text.at(k) == u'\r' && k + 1 < text.size() && text.at(k + 1) == u'\n' ? k + 2 : k + 1;
}

// The spaces the line at at begins with, counted up to four.
qsizetype leadingSpaces(QStringView text, qsizetype at)
{
    qsizetype blanks = 0;
    while (at + blanks < text.size() && text.at(at + blanks) == u' ' && blanks < 4)
        ++blanks;
    return blanks;
}

// Whether the line of text from start up to end begins an HTML block that
// ends a paragraph (its first character "<", no blank before it).
bool opensHtmlBlock(const QString& text, qsizetype start, qsizetype end)
{
    return start < text.size() && text.at(start) == u'<'
        && ZQDocTreeParser::checkHTMLBlock(text.mid(start, end - start) + u'\n');
}

// Writes the lines beginning at starts (in order, each with fewer than four
// spaces before its text) four columns in: where no block begins, and the
// reading of a paragraph's further line drops the blanks.
void writeFourColumnsIn(QString& content, const std::vector<qsizetype>& starts)
{
    if (starts.empty())
        return;
    QString written;
    qsizetype copied = 0;
    for (const qsizetype start : starts) {
        written += QStringView(content).mid(copied, start - copied);
        written += QString(4 - leadingSpaces(content, start), u' ');
        copied = start;
    }
    written += QStringView(content).mid(copied);
    content = written;
}

// Raw HTML that begins a further line of a paragraph of the page's level and
// would open an HTML block there (a comment, "<div>") was kept inline by
// markup the rich text no longer writes before it: an emphasis nested in one
// of its kind, which still styles it. The line is written four columns in,
// where no block begins and the reading drops the blanks. (Text that would
// open one has its "<" escaped already, and an HTML block is styled by
// nothing; inside an item keepHtmlOffBlockStart keeps the columns.) The
// lines of markup and rich text match one for one.
void keepRawHtmlOffLineStarts(QString& content, const ZQRichSlice& rich)
{
    if (!content.contains(u'<'))
        return;
    const QStringView shown = rich.string();
    std::optional<CodeSpanCursor> code;
    std::vector<qsizetype> starts;
    qsizetype richLine = 0;
    for (qsizetype k = 0; k < content.size(); ++k) {
        if (!plat::isLineTerminator(content.at(k)))
            continue;
        const qsizetype start = afterLineTerminator(content, k);
        k = start - 1;
        while (richLine < shown.size() && !plat::isLineTerminator(shown.at(richLine)))
            ++richLine;
        if (richLine >= shown.size())
            return;
        richLine = afterLineTerminator(shown, richLine);
        const qsizetype blanks = leadingSpaces(content, start);
        if (blanks >= 4 || start + blanks >= content.size() || content.at(start + blanks) != u'<')
            continue;
        const qsizetype richAt = richLine + leadingSpaces(shown, richLine);
        if (richAt >= shown.size() || shown.at(richAt) != u'<'
            || ZQRenderUtil::writtenStyles(rich.attributesAtIndex(richAt)) == 0)
            continue;
        if (!code)
            code.emplace(codeSpans(content));
        if (code->inside(start))
            continue;
        qsizetype lineEnd = start;
        while (lineEnd < content.size() && !plat::isLineTerminator(content.at(lineEnd)))
            ++lineEnd;
        if (ZQDocTreeParser::checkHTMLBlock(content.mid(start, lineEnd - start) + u'\n'))
            starts.push_back(start);
    }
    writeFourColumnsIn(content, starts);
}

// A further line of a paragraph of the page's level that begins with a run
// of three backticks or more, a code span's opening run or backticks of its
// code, and holds no backtick after it, would open a fenced code block there
// (the page had the line indented as a lazy line, or markup the rich text no
// longer writes before it, or the rest of the line after the backticks). The
// line is written four columns in. (A closing run there is the span's:
// blanks before it would be its text.) A line that opens an HTML block ends
// the paragraph: the block's raw text after it holds no span.
void keepCodeSpansOffFenceStarts(QString& content)
{
    if (!content.contains(QLatin1StringView("```")))
        return;
    std::optional<std::vector<Range>> spans;
    std::vector<qsizetype> starts;
    for (qsizetype k = 0; k < content.size(); ++k) {
        if (!plat::isLineTerminator(content.at(k)))
            continue;
        const qsizetype start = afterLineTerminator(content, k);
        k = start - 1;
        if (start < content.size() && content.at(start) == u'<') {
            qsizetype end = start;
            while (end < content.size() && !plat::isLineTerminator(content.at(end)))
                ++end;
            if (opensHtmlBlock(content, start, end))
                break;
        }
        const qsizetype run = start + leadingSpaces(content, start);
        qsizetype runEnd = run;
        while (runEnd < content.size() && content.at(runEnd) == u'`')
            ++runEnd;
        if (run - start >= 4 || runEnd - run < 3)
            continue;
        qsizetype lineEnd = runEnd;
        while (lineEnd < content.size() && !plat::isLineTerminator(content.at(lineEnd)) && content.at(lineEnd) != u'`')
            ++lineEnd;
        if (lineEnd < content.size() && content.at(lineEnd) == u'`')
            continue;
        if (!spans)
            spans = codeSpans(content);
        // The span the run opens or stands in, if any.
        const auto after = std::upper_bound(spans->begin(), spans->end(), run,
                                            [](qsizetype at, const Range& span) { return at < span.location; });
        if (after == spans->begin())
            continue;
        const Range span = *std::prev(after);
        if (span.location == run || (run < span.end() && runEnd < span.end()))
            starts.push_back(start);
    }
    writeFourColumnsIn(content, starts);
}

// Whether the text's first line begins with blanks markup reads as indentation.
bool indentedLine(const QString& text)
{
    return !text.isEmpty() && (text.front() == u' ' || text.front() == u'\t');
}

// Raw HTML that begins a paragraph and opens an HTML block keeps the blanks
// before it: the reading takes them into the block's text, and the line they
// indent may stand inside the list above it. An inline tag's line is
// paragraph text like any other.
bool beginsWithHtmlBlock(const ZQRichSlice& rich)
{
    const QString& text = rich.string();
    qsizetype first = 0;
    while (first < text.size() && plat::CharacterSet::whitespace().contains(text.at(first)))
        ++first;
    if (first == text.size() || !ZQRenderUtil::isBareRawHtml(rich.attributesAtIndex(first)))
        return false;
    qsizetype end = first;
    while (end < text.size() && !isNewline(text.at(end)))
        ++end;
    return ZQDocTreeParser::checkHTMLBlock(text.mid(first, end - first) + QLatin1Char('\n'));
}

// A raw tag that begins a paragraph without opening an HTML block (the
// paragraph's first line indented past a definition: "[a]: u", then
// "    <td>[^1]") opens one where the paragraph is written at the start of
// its line, and the block takes its text as raw: a footnote's reference, a
// link or a style would be lost. The rich text of an HTML block is raw HTML
// over its first line, and over the whole paragraph where only a blank line
// ends the block (a block-level tag's). Where this paragraph's is not, and
// its markup differs from the text shown, the tag's "<" is escaped and the
// tag reads as text. (Asked of a paragraph that begins with an HTML block.)
// Whether it was escaped: the paragraph is then written as one.
bool keepTagOffHtmlBlock(QString& content, const ZQRichSlice& rich)
{
    const QString& shown = rich.string();
    const auto& blanks = plat::CharacterSet::whitespace();
    qsizetype first = 0;
    while (blanks.contains(shown.at(first)))
        ++first;
    // Mostly an HTML block is written as its text shows: nothing to lose.
    qsizetype open = 0;
    while (open < content.size() && open < 3 && content.at(open) == u' ')
        ++open;
    if (open == content.size() || content.at(open) != u'<' || QStringView(content).mid(open) == QStringView(shown).mid(first))
        return false;
    // The first character from k to end that is neither raw HTML nor blank.
    const auto pastRaw = [&](qsizetype k, qsizetype end) {
        while (k < end) {
            Range tag;
            if (!rich.attributeAtIndexLongestEffectiveRange(ZQAttr::HtmlTag, k, &tag).isNull())
                k = std::max(tag.end(), k + 1);
            else if (blanks.contains(shown.at(k)) || isNewline(shown.at(k)))
                ++k;
            else
                break;
        }
        return k;
    };
    qsizetype lineEnd = first;
    while (lineEnd < shown.size() && !isNewline(shown.at(lineEnd)))
        ++lineEnd;
    if (pastRaw(first, lineEnd) >= lineEnd
        && (!ZQDocTreeParser::htmlBlockEnd(shown.mid(first, lineEnd - first)).isEmpty()
            || pastRaw(lineEnd, shown.size()) >= shown.size()))
        return false;
    content.insert(open, u'\\');
    return true;
}

// Whether raw HTML runs over the blank lines right before start: a block
// (one a "</style>" or "-->" ends) that the blank lines left open, whose
// text the paragraph at start goes on with.
bool continuesRawBlock(const plat::AttributedString& page, qsizetype start)
{
    const QString& text = page.string();
    if (start <= 0 || start > text.size() || page.attributeAtIndex(ZQAttr::HtmlTag, start - 1).isNull())
        return false;
    int lineEnds = 0;
    for (qsizetype k = start - 1; k >= 0 && lineEnds < 2; --k) {
        if (isNewline(text.at(k)))
            lineEnds += k > 0 && text.at(k) == u'\n' && text.at(k - 1) == u'\r' ? 0 : 1;
        else if (!plat::CharacterSet::whitespace().contains(text.at(k)))
            return false;
    }
    return lineEnds >= 2;
}

// A blank line inside an item after another (not the marker's own line's
// end, nor lineEnd, a blank line that only ended the line a code span's
// closing run was written on): two blank lines in a row end the list, and
// what follows in the item would leave it; one is written. itemGoesOn holds
// the verdict of the run, found at its first line.
bool secondBlankInsideItem(const ZSTree& blank, bool& itemGoesOn, const ZSTreeNode* lineEnd)
{
    // Most blank lines stand outside items: their parent, borrowed, tells.
    const ZSTreeNode* const parent = blank.node() ? blank.node()->parent : nullptr;
    const ZQTextNode* const container = parent ? ZQBlockNodes::textNodeIn(*parent) : nullptr;
    if (!container
        || (container->nodeType() != ZQNodeType::ListItem && container->nodeType() != ZQNodeType::Task))
        return false;
    const ZSTreeNode* const node = blank.node().get();
    const ZQTextNode* const before = siblingText(node, -1);
    const bool runStarts = !before || before->nodeType() != ZQNodeType::BlankLine
        || before->lineRange().location == container->lineRange().location
        || (lineEnd && parent->children[std::size_t(node->indexInParent) - 1].get() == lineEnd);
    if (!runStarts)
        return itemGoesOn;
    qsizetype after = 1;
    while (hasType(siblingText(node, after), ZQNodeType::BlankLine))
        ++after;
    itemGoesOn = qsizetype(node->indexInParent) + after < qsizetype(parent->children.size());
    return false;
}

// A line of "=" alone, or of one or two "-" (up to three blanks before them,
// blanks after) inside a code span or raw HTML that goes on from the line
// above: written in its container, it would underline the paragraph's first
// lines into a heading. It cannot be escaped there; written without the
// container's indentation it goes on as the paragraph's text, as it was read.
// (Three "-" there would be a divider: a lazy line never reads as that text.)
bool isLazyUnderline(QStringView line)
{
    qsizetype k = 0;
    while (k < line.size() && k < 3 && line.at(k) == u' ')
        ++k;
    const qsizetype run = k;
    const QChar mark = k < line.size() ? line.at(k) : QChar();
    while (k < line.size() && line.at(k) == mark && (mark == u'=' || (mark == u'-' && k - run < 2)))
        ++k;
    if (k == run)
        return false;
    for (; k < line.size(); ++k) {
        if (!plat::CharacterSet::whitespaceAndNewline().contains(line.at(k)))
            return false;
    }
    return true;
}

// Such a line in a code span of a paragraph outside containers stood under a
// link's definition or a later line of the paragraph where the page was read.
// The definitions are written at the page's end, where it would underline the
// paragraph's first line into a heading, and no lazy line keeps it text here:
// its line break, with the blanks the reading drops at a line's start, is
// written as the one blank the span shows for them. A line that opens an
// HTML block ends the paragraph: what follows is the block's raw text, with
// no span and no underline, and stays as written.
QString withCodeUnderlinesJoined(const QString& paragraph)
{
    if (!paragraph.contains(u'`'))
        return paragraph;
    std::optional<CodeSpanCursor> code;
    // A line break written as a blank, and blanks before the span dropped.
    struct Join {
        Range lineBreak;
        Range blanks;
    };
    std::vector<Join> joins;
    for (qsizetype position = 0; position < paragraph.size();) {
        const plat::LineBounds line = plat::lineBounds(paragraph, Range(position, 0));
        position = line.end;
        if (line.start > 0 && opensHtmlBlock(paragraph, line.start, line.end))
            break;
        if (line.start == 0 || !isLazyUnderline(QStringView(paragraph).mid(line.start, line.end - line.start)))
            continue;
        if (!code)
            code.emplace(codeSpans(paragraph));
        if (!code->inside(line.start))
            continue;
        qsizetype breakStart = line.start - 1;
        if (breakStart > 0 && paragraph.at(breakStart) == u'\n' && paragraph.at(breakStart - 1) == u'\r')
            --breakStart;
        // Right after the span's opening run, blanks alone before the run stayed
        // as all of their line; now the span's blank follows them, and the next
        // pass would drop them as the reading does: they go now.
        Range blanksBefore(0, 0);
        if (breakStart > 0 && paragraph.at(breakStart - 1) == u'`') {
            qsizetype run = breakStart - 1;
            while (run > 0 && paragraph.at(run - 1) == u'`')
                --run;
            qsizetype blanks = run;
            while (blanks > 0 && (paragraph.at(blanks - 1) == u' ' || paragraph.at(blanks - 1) == u'\t'))
                --blanks;
            if (blanks < run && (blanks == 0 || isNewline(paragraph.at(blanks - 1))))
                blanksBefore = Range(blanks, run - blanks);
        }
        qsizetype marks = line.start;
        while (paragraph.at(marks) == u' ')
            ++marks;
        joins.push_back({Range(breakStart, marks - breakStart), blanksBefore});
    }
    if (joins.empty())
        return paragraph;
    // From the end: each edit leaves the positions before it in place.
    QString joined = paragraph;
    for (auto join = joins.rbegin(); join != joins.rend(); ++join) {
        joined.replace(join->lineBreak.location, join->lineBreak.length, QLatin1Char(' '));
        joined.remove(join->blanks.location, join->blanks.length);
    }
    return joined;
}

// A divider of "-" alone (blanks around them) written right under a
// paragraph: it reads as the paragraph's heading underline.
bool underlinesParagraph(const ZSTree& divider, const QString& line)
{
    if (!ZQBlockNodes::hasType(divider.previousSibling(), ZQNodeType::Paragraph))
        return false;
    const plat::CharacterSet& any = plat::CharacterSet::whitespaceAndNewline();
    qsizetype start = 0;
    while (start < line.size() && any.contains(line.at(start)))
        ++start;
    qsizetype end = start;
    while (end < line.size() && line.at(end) == u'-')
        ++end;
    return end > start && ZQShared::containOnlyCharactersInSet(line, any, Range(end, line.size() - end));
}

// Whether the "]" before end closes a label: its "[" right after another
// "]" ("[a][b]", "[a][]"). A link so written has its label already, and a
// "[]" after it is a link's text of its own ("[]\n[foo]" with no text).
// Groups right after one another pair from the first, text and label: in
// "[a][][b]" the last is a link's text again. (A group holding brackets
// is counted, and the walk ends there.)
bool closesLabel(QStringView text, qsizetype end)
{
    // The "[" of the group whose "]" is at close; -1 where a bracket stands between.
    const auto groupStart = [&](qsizetype close) {
        for (qsizetype at = close - 1; at >= 0; --at) {
            const QChar c = text.at(at);
            if ((c == u'[' || c == u']') && !escapedAt(text, at))
                return c == u'[' ? at : qsizetype(-1);
        }
        return qsizetype(-1);
    };
    qsizetype open = groupStart(end - 1);
    int before = 0;
    while (open > 0 && text.at(open - 1) == u']' && !escapedAt(text, open - 1)) {
        ++before;
        open = groupStart(open - 1);
    }
    return before % 2 == 1;
}

// A "[]" after a "]" and blanks or line breaks: after a link written short
// the pair would read as its label, and the link would take it. Escaped, it
// stays the text it is ("[](" begins a link of its own, "[][" or "[]" and
// blanks before a defined label most often a link of no text written with
// its label, and in code a backslash would show).
void keepBracketsAfterLinks(const QString& output, QString& content, const ZQLinkRefMap* definitions)
{
    const plat::CharacterSet& any = plat::CharacterSet::whitespaceAndNewline();
    // Each "[" found by the fast search for one character: most paragraphs hold no pair.
    const auto nextPair = [&content](qsizetype from) {
        for (qsizetype at = content.indexOf(u'[', from); at >= 0; at = content.indexOf(u'[', at + 1)) {
            if (at + 1 < content.size() && content.at(at + 1) == u']')
                return at;
        }
        return qsizetype(-1);
    };
    qsizetype at = nextPair(0);
    if (at < 0)
        return;
    const std::vector<Range> spans = codeSpans(content);
    CodeSpanCursor code(spans);
    // An image's text is written as the page wrote it, its brackets paired
    // as there: a "[]" in it is left alone. The texts are found (by their
    // brackets, "](" closing an image's) only once a pair asks.
    std::optional<std::vector<Range>> imageTexts;
    std::size_t nextImageText = 0;
    qsizetype imageTextsReach = -1;
    const auto inImageText = [&](qsizetype position) {
        if (!imageTexts) {
            imageTexts.emplace();
            CodeSpanCursor inCode(spans);
            std::vector<std::pair<qsizetype, bool>> open; // where, an image's
            for (qsizetype k = 0; k < content.size(); ++k) {
                const QChar c = content.at(k);
                if ((c != u'[' && c != u']') || escapedAt(content, k) || inCode.inside(k))
                    continue;
                if (c == u'[') {
                    open.emplace_back(k, k > 0 && content.at(k - 1) == u'!' && !escapedAt(content, k - 1));
                } else if (!open.empty()) {
                    if (open.back().second && k + 1 < content.size() && content.at(k + 1) == u'(')
                        imageTexts->push_back(Range(open.back().first, k - open.back().first));
                    open.pop_back();
                }
            }
            std::sort(imageTexts->begin(), imageTexts->end(),
                      [](const Range& a, const Range& b) { return a.location < b.location; });
        }
        // Texts nest or follow one another: the farthest end of those begun
        // before tells (pairs ask in the order of their positions).
        for (; nextImageText < imageTexts->size() && (*imageTexts)[nextImageText].location < position; ++nextImageText)
            imageTextsReach = std::max(imageTextsReach, (*imageTexts)[nextImageText].end());
        return position < imageTextsReach;
    };
    QString written;
    qsizetype copied = 0;
    for (; at >= 0; at = nextPair(at + 2)) {
        const QStringView after = QStringView(content).mid(at + 2);
        if ((at > 0 && content.at(at - 1) == u'\\') || after.startsWith(u'(') || after.startsWith(u'[')
            || code.inside(at) || definedLabelFollows(content, at + 2, definitions))
            continue;
        qsizetype end = at;
        while (end > 0 && any.contains(content.at(end - 1)))
            --end;
        bool afterBracket = false;
        if (end > 0) {
            afterBracket = end < at && content.at(end - 1) == u']' && !closesLabel(content, end);
        } else {
            // The line above, when this paragraph goes on from it.
            qsizetype outputEnd = output.size();
            while (outputEnd > 0 && any.contains(output.at(outputEnd - 1)))
                --outputEnd;
            const QStringView between = QStringView(output).mid(outputEnd);
            afterBracket = (at > 0 || !between.isEmpty()) && between.count(u'\n') + between.count(u'\r') <= 1
                && outputEnd > 0 && output.at(outputEnd - 1) == u']' && !closesLabel(output, outputEnd);
        }
        if (!afterBracket || inImageText(at))
            continue;
        written += QStringView(content).mid(copied, at - copied);
        written += QLatin1Char('\\');
        copied = at;
    }
    if (copied == 0)
        return;
    written += QStringView(content).mid(copied);
    content = written;
}

// An item's text beginning with brackets around one character or none and a
// blank reads as a task's marker after the item's marker, and the text
// would be lost. A link of one character written short ("[a]") takes the
// collapsed form "[a][]", the same link and no marker; text keeps its "["
// escaped.
void keepTextOffTaskMarker(QString& content, const ZQRichSlice& rich)
{
    if (content.size() < 2 || content.at(0) != u'[')
        return;
    // Only a blank or a line end after the brackets makes a task's marker (a
    // vertical tab or form feed does not, and the text stays as it is).
    const auto closesMarker = [&](qsizetype close) {
        return close < content.size() && content.at(close) == u']'
            && (close + 1 == content.size() || ZQShared::isLineBlank(content.at(close + 1)));
    };
    // (A tab there may expand to the blank of an open task's brackets.)
    const QChar state = content.at(1);
    const bool oneCharacter = ((state >= u' ' && state <= u'x') || state == u'\t') && closesMarker(2);
    if (!oneCharacter && !closesMarker(1))
        return;
    if (rich.length() == 0 || rich.attributeAtIndex(ZQAttr::FilterLink, 0).isNull()) {
        content.insert(0, u'\\');
        return;
    }
    if (oneCharacter && state != u'\\' && state != u'[' && state != u']')
        content.insert(3, QStringLiteral("[]"));
}

// An item's first line of its marker's character alone, two or more times
// among blanks ("--" after "- "): after the marker the line reads as a
// divider, and the item would be lost. The first one escaped stays text; a
// "*" escaped takes the stars right after it with it, as the next pass
// writes them, so the line is written alike then. So does a "-" in Quorvel
// Markup, where dashes strike text through.
void keepItemOffDivider(const QString& output, QString& content, bool quorvel)
{
    qsizetype end = output.size();
    while (end > 0 && (output.at(end - 1) == u' ' || output.at(end - 1) == u'\t'))
        --end;
    if (end == 0 || (output.at(end - 1) != u'-' && output.at(end - 1) != u'*'))
        return;
    const QChar marker = output.at(end - 1);
    qsizetype marks = 0;
    qsizetype first = -1;
    // A form feed or vertical tab ends no line: it is a blank there, and
    // text after it keeps the line off a divider.
    for (qsizetype k = 0; k < content.size(); ++k) {
        const QChar c = content.at(k);
        const bool blank = c == u' ' || c == u'\t' || c == u'\f' || c == u'\v';
        if (!blank && isNewline(c))
            break;
        if (c == marker) {
            if (first < 0)
                first = k;
            ++marks;
        } else if (!blank) {
            return;
        }
    }
    if (marks < 2)
        return;
    qsizetype last = first;
    while ((marker == u'*' || (quorvel && marker == u'-')) && last + 1 < content.size()
           && content.at(last + 1) == marker)
        ++last;
    // The run is escaped in one replacement: an insertion per star would move
    // the rest of the text once for each.
    QString escaped;
    escaped.reserve(2 * (last - first + 1));
    for (qsizetype k = first; k <= last; ++k) {
        escaped += QLatin1Char('\\');
        escaped += content.at(k);
    }
    content.replace(first, last - first + 1, escaped);
}

// A paragraph whose text, written, begins as a definition would read as one
// and leave the page ("[b]: [a](u)", a link after "[b]: "; "[a]:x[a]", a link
// written short before ":x"). An escaped ":" keeps it text. Definitions the
// rich text keeps as such (their own attribute) are left alone.
void keepOffDefinition(QString& content, const ZQRichSlice& rich)
{
    // Most paragraphs begin otherwise: they cost no copy of their text.
    qsizetype open = 0;
    while (open < content.size() && open < 3 && content.at(open) == u' ')
        ++open;
    if (open >= content.size() || content.at(open) != u'[')
        return;
    const QString& shown = rich.string();
    qsizetype first = 0;
    while (first < shown.size() && plat::CharacterSet::whitespaceAndNewline().contains(shown.at(first)))
        ++first;
    // Raw HTML (the text of an HTML block left open) is written as it is.
    if (first == shown.size() || !rich.attributeAtIndex(ZQAttr::LinkRef, first).isNull()
        || !rich.attributeAtIndex(ZQAttr::HtmlTag, first).isNull())
        return;
    QString masked = content;
    ZQShared::escapeSlashToSafeString(masked);
    const auto marker = ZQContainerMarkers::linkRefMarker(masked, plat::wholeRange(masked));
    if (!marker)
        return;
    const Range label = marker->rangeAtIndex(1);
    if (label.length >= 999 || !ZQShared::labelHasText(QStringView(content).mid(label.location, label.length)))
        return;
    const qsizetype colon = marker->range().end() - 1;
    // A line of the label that opens an HTML block ends the paragraph there:
    // the ":" is the block's raw text, which an escape would change.
    for (qsizetype lineEnd = content.indexOf(u'\n', label.location); lineEnd >= 0 && lineEnd < colon;
         lineEnd = content.indexOf(u'\n', lineEnd + 1)) {
        const qsizetype next = content.indexOf(u'\n', lineEnd + 1);
        if (ZQDocTreeParser::checkHTMLBlock(content.mid(lineEnd + 1, next < 0 ? -1 : next - lineEnd - 1)))
            return;
    }
    if (content.at(label.location) != u'^') {
        Range parsed;
        const auto ref = ZQParagraphParser::parseLinkAndTitle(QStringView(content).mid(colon + 1), &parsed, false, 0);
        if (!ref || !ZQShared::isNotBlank(ref->link()))
            return;
    }
    content.insert(colon, QLatin1Char('\\'));
}

// The text of a heading written with "#" markers: a run of "#" at its end
// after a blank (or as all of it) would read as the closing sequence and be
// dropped, one run per pass. An escape keeps it text.
void keepClosingHashes(QString& text)
{
    qsizetype end = text.size();
    // White space as the reading knows it: a form feed too.
    const auto space = [&text](qsizetype at) { return ZQLineMarkers::isRegexSpace(text.at(at).unicode()); };
    while (end > 0 && space(end - 1))
        --end;
    qsizetype start = end;
    while (start > 0 && text.at(start - 1) == u'#')
        --start;
    if (start == end || (start > 0 && !space(start - 1)))
        return;
    text.insert(start, QLatin1Char('\\'));
}

// The page's last top-level block when it is left open to the page's end: a
// fence never closed, or an HTML block (a comment, script, declaration and
// the like) whose end never comes. Definitions written after it would be its
// text and their links would lose their targets: the definitions the rich
// text keeps at its end (unused ones) and those the links write. Read from
// the written text as it grows: each line of a top-level node is looked at
// once, and an open block's end is looked for only when another block might
// begin or the page ends, each character once.
class OpenBlockAtEnd {
public:
    // A node begins at position at of output (its first line, for a top-level
    // node); keptDefinition: a definition the rich text keeps, at its end.
    void nodeStarts(const QString& output, qsizetype at, bool topLevel, bool unclosedFence, bool keptDefinition,
                    bool blank)
    {
        // Most nodes follow one that left nothing to look at.
        if (m_pending >= 0)
            examinePending(output);
        if (!topLevel)
            return;
        if (keptDefinition) {
            if (m_keptFrom < 0)
                m_keptFrom = at;
            return;
        }
        const qsizetype keptAbove = m_keptFrom;
        if (!blank)
            m_keptFrom = -1;
        if (unclosedFence) {
            settle(output, at);
            if (m_openAt < 0) {
                m_openAt = at;
                m_end.clear();
                m_keptAbove = keptAbove;
            }
            return;
        }
        // A blank line's text (markers of quotes, blanks, its end) opens no block.
        if (!blank)
            m_pending = at;
    }

    // Where the block left open begins, or -1.
    qsizetype openAt(const QString& output)
    {
        examinePending(output);
        settle(output, m_keptFrom >= 0 ? m_keptFrom : output.size());
        return m_openAt < output.size() ? m_openAt : -1;
    }

    // Where the definitions kept at the end begin (after the open block), or -1.
    qsizetype keptFrom() const { return m_keptFrom; }
    // Where the definitions kept on the page begin when they stand right above
    // the open fence (the rich text puts them there, as they would be its code
    // after it), or -1.
    qsizetype keptAbove() const { return m_keptAbove; }

private:
    // Only "<!", "<?" and the tags script, pre, style and textarea begin a
    // block that a blank line does not end: other lines cost no copy.
    static bool mayOpenLongBlock(const QString& output, qsizetype at)
    {
        const qsizetype first = ZQLineMarkers::skipSpaces(output, at, output.size(), 3);
        if (first + 1 >= output.size() || output.at(first) != u'<')
            return false;
        const char16_t next = output.at(first + 1).toLower().unicode();
        return next == u'!' || next == u'?' || next == u's' || next == u'p' || next == u't';
    }

    static bool beginsWithTag(const QString& output, qsizetype at)
    {
        const qsizetype first = ZQLineMarkers::skipSpaces(output, at, output.size(), 3);
        return first < output.size() && output.at(first) == u'<';
    }

    static qsizetype lineEndAfter(const QString& output, qsizetype at)
    {
        const qsizetype lineEnd = output.indexOf(QLatin1Char('\n'), at);
        return lineEnd < 0 ? output.size() : lineEnd;
    }

    static bool opensBlockABlankEnds(const QString& line)
    {
        return ZQDocTreeParser::checkHTMLBlock(line) && ZQDocTreeParser::htmlBlockEnd(line).isEmpty();
    }

    // Whether one of the lines from at to limit opens a block a blank line ends.
    static bool opensBlockABlankEnds(const QString& output, qsizetype at, qsizetype limit)
    {
        for (; at < limit; at = lineEndAfter(output, at) + 1) {
            if (beginsWithTag(output, at)
                && opensBlockABlankEnds(output.mid(at, lineEndAfter(output, at) - at) + QLatin1Char('\n')))
                return true;
        }
        return false;
    }

    // The pending node's text is written now: whether one of its lines opens
    // a block (a line may break a paragraph to open one). The lines after one
    // that opens a block a blank line ends ("<table") are that block's text
    // and open none: the lines before a line that might open a block are
    // asked about those only then.
    void examinePending(const QString& output)
    {
        qsizetype at = m_pending;
        m_pending = -1;
        // Each line asked about begins with a tag: text without a "<" (most
        // nodes' lines) is passed over in one search, not line by line.
        const QChar* const chars = output.constData();
        if (at < 0 || at >= output.size() || std::find(chars + at, chars + output.size(), u'<') == chars + output.size())
            return;
        qsizetype tagLine = -1;
        while (at >= 0 && at < output.size()) {
            const qsizetype lineEnd = lineEndAfter(output, at);
            if (mayOpenLongBlock(output, at)) {
                if (tagLine >= 0 && opensBlockABlankEnds(output, tagLine, at))
                    return;
                tagLine = -1;
                if (examineLine(output, at, lineEnd))
                    return;
            } else if (tagLine < 0 && beginsWithTag(output, at)) {
                // (A long block the lines above opened may have closed since.)
                settle(output, at);
                if (m_openAt < 0)
                    tagLine = at;
            }
            at = lineEnd + 1;
        }
    }

    // Whether the line opens a block that a blank line ends.
    bool examineLine(const QString& output, qsizetype at, qsizetype lineEnd)
    {
        settle(output, at);
        if (m_openAt >= 0)
            return false;
        const QString line = output.mid(at, lineEnd - at) + QLatin1Char('\n');
        if (!ZQDocTreeParser::checkHTMLBlock(line))
            return false;
        m_end = ZQDocTreeParser::htmlBlockEnd(line);
        if (m_end.isEmpty())
            return true;
        m_openAt = at;
        m_searched = at;
        // Its own line may close it.
        settle(output, lineEnd);
        return false;
    }

    // Whether the open block's end comes before limit.
    void settle(const QString& output, qsizetype limit)
    {
        if (m_openAt < 0 || m_end.isEmpty() || limit <= m_searched)
            return;
        // Only a tag's end has letters to match in either case; the rest search faster.
        const bool letters = m_end.startsWith(QLatin1String("</"));
        const qsizetype found = QStringView(output).mid(m_searched, limit - m_searched)
                                    .indexOf(m_end, 0, letters ? Qt::CaseInsensitive : Qt::CaseSensitive);
        if (found >= 0)
            m_openAt = -1;
        else
            m_searched = std::max(m_searched, limit - m_end.size() + 1);
    }

    qsizetype m_pending = -1;
    qsizetype m_openAt = -1;
    QString m_end; // empty for a fence, which nothing after it closes
    qsizetype m_searched = 0;
    qsizetype m_keptFrom = -1;
    qsizetype m_keptAbove = -1;
};

// A paragraph of definitions the rich text keeps as text.
bool isKeptDefinition(const ZQRichSlice& rich)
{
    const QString& text = rich.string();
    qsizetype first = 0;
    while (first < text.size() && plat::CharacterSet::whitespaceAndNewline().contains(text.at(first)))
        ++first;
    return first < text.size() && !rich.attributeAtIndex(ZQAttr::LinkRef, first).isNull();
}

// A paragraph's rich text, appended to the empty slice rich: its own copy (a
// fenced block's line) or its lines where they stand in the page, then the
// underline of the heading it is the text of (underlineLevel 1 or 2), on a
// line of its own. (Filled in place: a page of headings moves no slice.)
void appendParagraphRichText(ZQRichSlice& rich, const ZQRichRuns& page, const ZQTextNode& node,
                             qint64 underlineLevel)
{
    if (const auto& own = node.renderContent()) {
        rich = ZQRichSlice(*own);
    } else if (node.mergedContentRanges().empty()) {
        rich.append(page, node.contentRange());
    } else {
        for (const Range& line : node.mergedContentRanges())
            rich.append(page, line);
    }
    if (underlineLevel == 0)
        return;
    // Plain text, made once with its runs read: the line adds no attributes
    // to the heading's, and a page of headings reads no runs of it again.
    static const plat::AttributedString equals(QStringLiteral("===\n"));
    static const plat::AttributedString dashes(QStringLiteral("---\n"));
    static const plat::AttributedString equalsOnNewLine(QStringLiteral("\n===\n"));
    static const plat::AttributedString dashesOnNewLine(QStringLiteral("\n---\n"));
    static const ZQRichRuns equalsRuns(equals);
    static const ZQRichRuns dashesRuns(dashes);
    static const ZQRichRuns equalsOnNewLineRuns(equalsOnNewLine);
    static const ZQRichRuns dashesOnNewLineRuns(dashesOnNewLine);
    const QString& written = rich.string();
    // A vertical tab or form feed is the heading's text, not its line's end.
    const bool endsLine = !written.isEmpty() && plat::isLineTerminator(written.back());
    const ZQRichRuns& underline = endsLine ? (underlineLevel == 1 ? equalsRuns : dashesRuns)
                                           : (underlineLevel == 1 ? equalsOnNewLineRuns : dashesOnNewLineRuns);
    rich.append(underline, plat::wholeRange(underline.text().string()));
}

ZQRichSlice paragraphRichText(const ZQRichRuns& page, const ZQTextNode& node, qint64 underlineLevel)
{
    ZQRichSlice rich;
    appendParagraphRichText(rich, page, node, underlineLevel);
    return rich;
}

// Whether the next block after the item (blank lines aside) is a paragraph
// whose first line raw HTML that opens a block begins.
bool htmlParagraphAfter(const ZSTreeNode& item, const ZQRichRuns& page)
{
    const auto& siblings = item.parent->children;
    for (std::size_t at = std::size_t(item.indexInParent) + 1; at < siblings.size(); ++at) {
        const ZQTextNode* node = ZQBlockNodes::textNodeIn(*siblings[at]);
        if (hasType(node, ZQNodeType::BlankLine))
            continue;
        if (hasType(node, ZQNodeType::SetextHeading) && !siblings[at]->children.empty())
            node = ZQBlockNodes::textNodeIn(*siblings[at]->children.front());
        return hasType(node, ZQNodeType::Paragraph) && beginsWithHtmlBlock(paragraphRichText(page, *node, 0));
    }
    return false;
}

bool isBullet(const ZQTextNode* node)
{
    const ZQTextNodeListItem* const info =
        hasType(node, ZQNodeType::ListItem) ? ZQBlockNodes::infoIn<ZQTextNodeListItem>(*node) : nullptr;
    return info && !info->isOrdered();
}

// An item's paragraph whose first line raw HTML opens a block on is written
// four columns in (keepHtmlOffBlockStart). Inside a bullet of the page's
// root that is the content column of a bullet nested right before the
// paragraph, which the reading closed before that line (empty, or ending in
// a block no line continues): the line would join it. The nested bullet
// written a column further in keeps its content past the line's. (Deeper
// in, or in a quote, the line keeps the item's own column, short of a
// nested item's content.)
bool indentedForHtmlAfter(const ZSTreeNode& item, const ZQRichRuns& page)
{
    const ZSTreeNode* const parent = item.parent;
    if (!parent || !parent->parent || parent->parent->parent || !isBullet(ZQBlockNodes::textNodeIn(item)))
        return false;
    const ZQTextNode* const outer = ZQBlockNodes::textNodeIn(*parent);
    const bool outerBullet = hasType(outer, ZQNodeType::ListItem)
        && (outer->content().size() == 1 || (outer->content().size() == 2 && outer->content().at(1) == u' '));
    return outerBullet && htmlParagraphAfter(item, page);
}

// The column an item's content stands at, from its marker as written: the
// marker, one column after it (also when the marker ends its line and is
// written without its blank), and the blanks that put it further in
// (indentedForHtmlAfter, columnsForHtmlInside).
qsizetype itemContentColumn(const QString& marker)
{
    const qsizetype shown = ZQShared::rangeOfTrimCharactersInSet(marker, plat::CharacterSet::whitespaceAndNewline(),
                                                                 plat::wholeRange(marker))
                                .length;
    return ZQShared::lengthOfLeadingSpacesAndTabs(marker) + shown + 1;
}

// How many columns further in an item of the page's level is written so that
// none of its paragraphs' further lines opens an HTML block: a code span's
// line stands past the item's content column by the blanks it begins with,
// and three columns in or fewer what reads as raw HTML there opens a block
// of the page. Up to three: a marker goes no further in.
qsizetype columnsForHtmlInside(const ZSTreeNode& item, const ZQRichRuns& page)
{
    const ZQTextNode* const node = ZQBlockNodes::textNodeIn(item);
    if (!item.parent || item.parent->parent || !hasType(node, ZQNodeType::ListItem))
        return 0;
    const qsizetype content = itemContentColumn(node->content());
    if (content >= 4)
        return 0;
    qsizetype columns = 0;
    for (const std::shared_ptr<ZSTreeNode>& child : item.children) {
        const ZQTextNode* const paragraph = ZQBlockNodes::textNodeIn(*child);
        if (!hasType(paragraph, ZQNodeType::Paragraph))
            continue;
        // Most paragraphs of a list are one line of the page: looked at in
        // place, they make no slice.
        if (!paragraph->renderContent() && paragraph->mergedContentRanges().empty()) {
            const Range range = paragraph->contentRange();
            if (range.length <= 1
                || QStringView(page.text().string()).mid(range.location, range.length - 1).indexOf(u'\n') < 0)
                continue;
        }
        const ZQRichSlice rich = paragraphRichText(page, *paragraph, 0);
        const QString& text = rich.string();
        for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1)) {
            qsizetype blanks = at + 1;
            while (blanks < text.size() && text.at(blanks) == u' ')
                ++blanks;
            // Only code is written as it stands: text is escaped, and raw HTML
            // keeps its own columns (keepHtmlOffBlockStart).
            if (blanks == text.size() || text.at(blanks) != u'<' || content + blanks - at - 1 > 3
                || rich.attributeAtIndex(ZQAttr::FilterCode, blanks).isNull())
                continue;
            const qsizetype end = text.indexOf(u'\n', blanks);
            const qsizetype lineEnd = end < 0 ? text.size() : end;
            // The span's closing backticks are written where its code ends
            // on the line: "<`div" opens no block.
            QString line = text.mid(blanks, lineEnd - blanks);
            const auto code = [&](qsizetype k) {
                return k < text.size() && !rich.attributeAtIndex(ZQAttr::FilterCode, k).isNull();
            };
            qsizetype codeEnd = blanks;
            while (codeEnd < lineEnd && code(codeEnd))
                ++codeEnd;
            if (!code(codeEnd)) {
                qsizetype codeStart = blanks;
                while (codeStart > 0 && code(codeStart - 1))
                    --codeStart;
                const ZQBaseFilter::CodeSpanFence fence
                    = ZQBaseFilter::codeSpanFence(QStringView(text).mid(codeStart, codeEnd - codeStart));
                QString closing(fence.length, u'`');
                if (fence.blankBeforeClosing)
                    closing.prepend(u' ');
                line.insert(codeEnd - blanks, closing);
            }
            if (ZQDocTreeParser::checkHTMLBlock(line + QLatin1Char('\n')))
                columns = std::max(columns, 4 - (content + blanks - at - 1));
        }
    }
    return std::min<qsizetype>(columns, 3);
}

// While a conversion reads the page's paragraphs where they stand: the rich
// parser keeps no copy of them, and the filters know the page.
class ParagraphsInPlace {
public:
    ParagraphsInPlace(ZQRichParser& parser, ZQRenderContext& context, const ZQRichRuns& page)
        : m_parser(parser), m_context(context), m_parserBefore(parser.paragraphsInPlace()),
          m_pageBefore(context.richSource())
    {
        parser.setParagraphsInPlace(true);
        parser.setTextRuns(&page);
        context.setRichSource(&page.text());
    }
    ~ParagraphsInPlace()
    {
        m_parser.setParagraphsInPlace(m_parserBefore);
        m_parser.setTextRuns(nullptr);
        m_context.setRichSource(m_pageBefore);
    }
    ParagraphsInPlace(const ParagraphsInPlace&) = delete;
    ParagraphsInPlace& operator=(const ParagraphsInPlace&) = delete;

private:
    ZQRichParser& m_parser;
    ZQRenderContext& m_context;
    bool m_parserBefore;
    const plat::AttributedString* m_pageBefore;
};

// Whether the markup of a paragraph has more line breaks than its rich text:
// those of the markup an attachment (an image) keeps as it was read.
bool breaksInAttachments(const QString& markup, const QString& rich)
{
    // Most paragraphs of items are one line: found so, they count nothing.
    const char16_t* const text = reinterpret_cast<const char16_t*>(markup.constData());
    const qsizetype last = markup.size() - 1;
    qsizetype at = 0;
    while (at < last && text[at] != u'\n' && text[at] != u'\r')
        ++at;
    if (at >= last)
        return false;
    // A CR LF is one break.
    const auto breaks = [](const QString& text) {
        qsizetype count = 0;
        const QChar* const end = text.constEnd();
        for (const QChar* c = text.constBegin(); c != end; ++c)
            count += *c == u'\n' || (*c == u'\r' && (c + 1 == end || c[1] != u'\n'));
        return count;
    };
    return breaks(markup) > breaks(rich);
}

// Whether every container of the node is a list item or a task.
bool onlyInItems(const ZSTree& node)
{
    for (const ZSTreeNode* ancestor = node.node()->parent; ancestor && ancestor->parent; ancestor = ancestor->parent) {
        const ZQTextNode* const container = ZQBlockNodes::textNodeIn(*ancestor);
        if (!container || (container->nodeType() != ZQNodeType::ListItem && container->nodeType() != ZQNodeType::Task))
            return false;
    }
    return true;
}

// The run of "`" or "~" that opens a fence's line.
QString fenceRun(const QString& opening)
{
    const qsizetype first = ZQLineMarkers::skipSpaces(opening, 0, opening.size(), 3);
    qsizetype end = first;
    while (end < opening.size() && opening.at(end) == opening.at(first))
        ++end;
    return opening.mid(first, end - first);
}

// Whether a fence's closing line is among its lines.
bool fenceCloses(const ZSTree& fence)
{
    for (qsizetype k = fence.numberOfChildren() - 1; k >= 0; --k) {
        const auto* line = ZQBlockNodes::textNodeIn(fence.childAtIndex(k));
        if (line && (line->nodeStatus() & ZQTextNode::StatusFenceClosed))
            return true;
    }
    return false;
}

// The definitions written after a block left open (from position from on)
// go right before it instead (at position at: the block, or the definitions
// kept right above it), a blank line above them (a paragraph would take them
// as its text), as one group of lines. A definition's line is gone on
// reading, the block stays where it was, and the page's last line breaks are
// no content but in a fence (fenceLeftOpen), whose code they end. Right under
// other definitions they need no blank line.
// A fence an item leaves open right above the block would take that blank
// line as its code: fenceClosing (its closing line, or empty) closes it first.
void moveDefinitionsAboveOpenBlock(QString& output, qsizetype from, qsizetype at, bool afterDefinitions,
                                   const QString& fenceClosing, bool fenceLeftOpen)
{
    qsizetype first = from;
    while (first < output.size() && isNewline(output.at(first)))
        ++first;
    if (first == output.size())
        return;
    QString ending = output.mid(first);
    while (!ending.isEmpty() && isNewline(ending.back()))
        ending.chop(1);
    // Groups parted by blank lines (footnotes after the links' definitions)
    // join into one: above the block those blank lines would be read as the
    // page's own and grow by one on every pass. A footnote's body ends at the
    // next definition's line all the same.
    for (const QLatin1String blank : {QLatin1String("\n\n"), QLatin1String("\n\r\n")}) {
        for (qsizetype at = ending.indexOf(blank); at >= 0; at = ending.indexOf(blank, at))
            ending.remove(at, blank.size() - 1);
    }
    output.truncate(from);
    // A fence's last blank lines are its code, as written; other blocks'
    // are no content.
    while (!fenceLeftOpen && output.size() > at && isNewline(output.back()))
        output.chop(1);
    // The line above the block, without its line break.
    qsizetype end = at;
    if (end > 0 && output.at(end - 1) == u'\n')
        --end;
    if (end > 0 && output.at(end - 1) == u'\r')
        --end;
    qsizetype lineStart = end;
    while (lineStart > 0 && !plat::isLineTerminator(output.at(lineStart - 1)))
        --lineStart;
    // A vertical tab or form feed there is a paragraph's text.
    const bool blankAbove = at == 0 || isBlankLine(QStringView(output).mid(lineStart, end - lineStart));
    if (!blankAbove && !afterDefinitions) {
        ending.prepend(fenceClosing + QLatin1Char('\n'));
        // A carriage return alone ending the line above would take that
        // line feed into its line end, and the blank line with it.
        if (fenceClosing.isEmpty() && output.at(at - 1) == u'\r')
            ending.prepend(QLatin1Char('\n'));
    }
    ending += QLatin1Char('\n');
    output.insert(at, ending);
}

// Indented code right after a list: its indentation would reach the content
// column of the list's last item, whose marker is written narrower than it was
// read, and the code would join the item (and on the next pass nest deeper).
// A fence keeps it a block of its own with the same text: four columns of
// indentation go, the lines stay as they are, and its trailing blank lines
// (no part of the code) stay after the closing fence, empty.
QString fencedIndentedCode(const QString& code)
{
    QStringList lines;
    qsizetype position = 0;
    while (position < code.size()) {
        const plat::LineBounds line = plat::lineBounds(code, Range(position, 0));
        lines << code.mid(line.start, line.end - line.start);
        position = line.end;
    }
    // A vertical tab or form feed makes a line code, not blank.
    qsizetype last = lines.size() - 1;
    while (last >= 0 && isBlankLine(lines.at(last)))
        --last;
    if (last < 0)
        return code;
    qsizetype longestRun = 0;
    for (qsizetype k = 0; k <= last; ++k) {
        qsizetype run = 0;
        for (const QChar c : lines.at(k)) {
            run = c == u'`' ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
    }
    const QString fence(std::max<qsizetype>(3, longestRun + 1), QLatin1Char('`'));
    // The opening fence ends as the code's first line does: a page of CR line
    // ends keeps them (a line feed among them would be read as one of its own).
    const QStringView firstBreak = ZQShared::lineBreakOf(lines.at(0));
    QString written = fence;
    if (firstBreak == u"\r" || firstBreak == u"\r\n")
        written += firstBreak;
    else
        written += QLatin1Char('\n');
    for (qsizetype k = 0; k <= last; ++k) {
        const QString& line = lines.at(k);
        qsizetype column = 0;
        qsizetype cut = 0;
        while (cut < line.size() && column < 4 && (line.at(cut) == u' ' || line.at(cut) == u'\t')) {
            column = line.at(cut) == u'\t' ? (column / 4 + 1) * 4 : column + 1;
            ++cut;
        }
        // A tab reaching past the fourth column keeps its remainder as blanks.
        written += QString(std::max<qsizetype>(column - 4, 0), QLatin1Char(' ')) + line.mid(cut);
    }
    // (A vertical tab or form feed ending the code is its text, no line end.)
    if (!plat::isLineTerminator(written.back()))
        written += QLatin1Char('\n');
    written += fence;
    // The line end of the code's last line closes the fence.
    written += ZQShared::lineBreakOf(lines.at(last));
    // Blank lines after code are written empty, as they are anywhere else.
    for (qsizetype k = last + 1; k < lines.size(); ++k)
        appendBlankLine(written, QString(), lines.at(k));
    return written;
}

// The blanks before a fence right after a list would reach the content column
// of the list's last item, whose marker is written narrower than it was read,
// and take the code into the item. The fence goes to the margin, and each of
// its lines loses as many blanks as the fence's indentation took from it when
// read, so the code keeps its text. A tab of a line stops at the column its
// place in the line gives it, which the line's move would change: such a
// line is written with its tabs as the spaces they stood for.
void unindentFence(const ZSTree& fence, ZQTextNode& node)
{
    const auto leadingSpaces = [](const QString& text, qsizetype most) {
        return ZQLineMarkers::skipSpaces(text, 0, text.size(), most);
    };
    const qsizetype indent = leadingSpaces(node.content(), 3);
    if (indent == 0)
        return;
    node.setContent(node.content().mid(indent));
    for (qsizetype k = 0; k < fence.numberOfChildren(); ++k) {
        auto* line = ZQBlockNodes::textNodeIn(fence.childAtIndex(k));
        if (!line)
            continue;
        QString text = line->content();
        ZQShared::tabExpansion(text);
        line->setContent(text.mid(leadingSpaces(text, indent)));
    }
    // A code line four blanks deep, now three, would read as the closing
    // fence: the fence grows longer than any such line's run.
    const QString& opening = node.content();
    const QChar mark = opening.isEmpty() ? QChar() : opening.at(0);
    const auto runOf = [mark](const QString& text, qsizetype from) {
        qsizetype end = from;
        while (end < text.size() && text.at(end) == mark)
            ++end;
        return end - from;
    };
    const qsizetype length = runOf(opening, 0);
    if (length == 0)
        return;
    qsizetype longest = 0;
    ZQTextNode* closing = nullptr;
    for (qsizetype k = 0; k < fence.numberOfChildren(); ++k) {
        auto* line = ZQBlockNodes::textNodeIn(fence.childAtIndex(k));
        if (!line)
            continue;
        if (line->nodeStatus() & ZQTextNode::StatusFenceClosed) {
            closing = line;
            continue;
        }
        const QString& text = line->content();
        const qsizetype blanks = leadingSpaces(text, 3);
        const qsizetype run = runOf(text, blanks);
        if (run >= length
            && ZQShared::containOnlyCharactersInSet(text, plat::CharacterSet::whitespaceAndNewline(),
                                                    Range(blanks + run, text.size() - blanks - run)))
            longest = std::max(longest, run);
    }
    if (longest == 0)
        return;
    const QString longer(longest + 1, mark);
    node.setContent(longer + opening.mid(length));
    if (closing) {
        const QString& text = closing->content();
        const qsizetype blanks = leadingSpaces(text, 3);
        closing->setContent(text.left(blanks) + longer + text.mid(blanks + runOf(text, blanks)));
    }
}

} // namespace

plat::MutableAttributedString ZQRender::renderRichToMarkdown(plat::MutableAttributedString* rich)
{
    return renderRichToMarkdown(rich, false, m_settings->markupType());
}

plat::MutableAttributedString ZQRender::renderRichToMarkdown(plat::MutableAttributedString* rich, bool forBlockEditor,
                                                             ZQMarkupType toMarkup)
{
    if (!rich)
        return plat::MutableAttributedString(QString(), m_settings->defaultTypingAttribute(ZQEditorType::Markup));
    if (!forBlockEditor)
        return richToMarkdown(*rich, m_renderContext, nullptr, false, toMarkup);
    const auto copy = plat::objectCast<ZQRenderContext>(m_renderContext->copy());
    return richToMarkdown(*rich, copy, copy, true, toMarkup);
}

QString ZQRender::renderRichToMarkupText(plat::MutableAttributedString* rich)
{
    if (!rich)
        return QString();
    return richToMarkupText(*rich, m_renderContext, nullptr, false, m_settings->markupType());
}

plat::MutableAttributedString ZQRender::richToMarkdown(plat::MutableAttributedString& rich,
                                                       const std::shared_ptr<ZQRenderContext>& context,
                                                       std::shared_ptr<ZQRenderContext> copyForBodies,
                                                       bool forBlockEditor, ZQMarkupType toMarkup)
{
    plat::MutableAttributedString result(
        richToMarkupText(rich, context, std::move(copyForBodies), forBlockEditor, toMarkup),
        m_settings->defaultTypingAttribute(ZQEditorType::Markup));
    // A fresh text has no marks of its own to keep: it is styled in place
    // rather than through a styled copy and a comparison of the two. Its
    // styles and dictionaries live and go with it, as those of a page
    // converted to rich text do.
    if (!forBlockEditor) {
        const ZSTreeArena::PageScope arena;
        highlightMarkdown(result, false);
    }
    return result;
}

QString ZQRender::richToMarkupText(plat::MutableAttributedString& rich, const std::shared_ptr<ZQRenderContext>& context,
                                   std::shared_ptr<ZQRenderContext> copyForBodies, bool forBlockEditor,
                                   ZQMarkupType toMarkup)
{
    context->setRunningMarkupType(toMarkup);
    context->setRenderTargetType(ZQRenderContext::TargetMarkup);
    // Footnote bodies share one copy of the context, and its index with it.
    if (!forBlockEditor || !context->storageIndex())
        ZQLinkFilter::indexReferenceLabels(*context);

    const auto storages = renderBlockEditorRichContent(rich, *context, [&](const plat::AttributedString& body) {
        // A body reads few of the page's storages: copy those alone.
        if (!copyForBodies)
            copyForBodies = m_renderContext->copyOnUse();
        plat::MutableAttributedString copy(body);
        return plat::AttributedString(richToMarkupText(copy, copyForBodies, copyForBodies, true, toMarkup),
                                      m_settings->defaultTypingAttribute(ZQEditorType::Markup));
    });
    // The page's runs are read once for all: the hidden brackets are found in
    // them (they are read again only where some went), the parse finds the
    // lines' blocks in them, and the paragraphs are read from the page through them.
    std::optional<ZQRichRuns> pageRuns(std::in_place, rich);
    if (removeInvisible(rich, false, &*pageRuns))
        pageRuns.emplace(rich);

    // Markup runs a little longer than its rich text (markers, escapes): room
    // for it at once spares a long page the copies of a growing string, and
    // room it does not take is never touched.
    QString output;
    output.reserve(rich.length() + rich.length() / 4);
    std::optional<ParagraphsInPlace> inPlace(std::in_place, *m_richDocTreeParser, *context, *pageRuns);
    ZSTree tree = m_richDocTreeParser->processDocTree(rich, nullptr, plat::wholeRange(rich.string()));
    Range remembered = Range::notFound();
    // Whether the page ends in code, and where the written text of its last
    // line that is not blank ends.
    bool endsInCode = false;
    bool codeWithText = false;
    qsizetype codeTextEnd = -1;
    // A fence left open to the page's end, at any depth: its last blank
    // lines are code, kept as read.
    bool inOpenFence = false;
    bool itemGoesOn = false; // whether the item of the current run of blank lines has more after it
    // The last blank line that only ended a line the text before it left open
    // (held: the walk lets go of the blocks it has left).
    ZSTree blankEndingLine;
    OpenBlockAtEnd openBlock;
    // The paragraphs' inline markers come from one arena rather than a malloc each.
    std::optional<ZSTreeArena::Scope> markerArena(std::in_place);
    // A fence left open inside items only (held), its closing line, and where
    // the blank lines after it begin.
    ZSTree openFenceInItem;
    QString fenceClosing;
    qsizetype blanksAfterFence = -1;
    // The last such fence a block of the page's level ended right below it,
    // still open: where that block begins, and the fence's closing line.
    qsizetype fenceEndedAt = -1;
    QString fenceEndedClosing;
    // The block filters that join nodes, found once for the walk and asked in
    // their order at every node of a block type.
    ContainerIndents indents;
    // The rich text of the paragraph under way, one for the walk: a merged
    // paragraph's lines keep the room they took for the next.
    ZQRichSlice paragraphText;
    std::vector<ZQCommonMarkBlockFilter*> blockJoiners;
    for (const plat::ObjectPtr& member : m_commonMarkBlockFilters) {
        if (auto* joiner = ZQFilterDispatch::roleOf<ZQCommonMarkBlockFilter>(member.get()))
            blockJoiners.push_back(joiner);
    }
    // The page's blocks go once written: their nodes and text are freed while
    // still warm, and no teardown walks a cold tree at the end. A block reads
    // back to the block before it past blank lines (a list's marker, a
    // paragraph after a list, an underline): those stay until the next block.
    const auto readPast = [](const ZSTree& child) { return ZQBlockNodes::hasType(child, ZQNodeType::BlankLine); };
    tree.enumerateTreeRootFirstLettingGo([&](const ZSTree& treeNode, bool*) {
        // The node and its parent borrowed from the tree: a page's lines cost
        // no handle each.
        ZQTextNode* const node = ZQBlockNodes::textNodeIn(treeNode);
        bool lostLeadingBlank = false;
        // Whether a paragraph's markup is its text (words alone, no marker),
        // and whether it is an HTML block's, which no inline markup reads.
        bool asItStands = false;
        bool htmlBlockText = false;
        const ZSTreeNode* const parentNode = treeNode.node()->parent;
        // A block of the page's level begins: the blocks before the one
        // before it may be gone.
        if (parentNode && !parentNode->parent)
            indents.forget();
        if (!node || !parentNode || (node->nodeStatus() & ZQTextNode::StatusStyled))
            return;
        const ZQTextNode* const parentText = ZQBlockNodes::textNodeIn(*parentNode);
        const auto parentIs = [parentText](quint64 parentType) {
            return parentText && parentText->nodeType() == parentType;
        };
        const quint64 type = node->nodeType();
        const auto containerIndent = [&] { return blockContainerIndentForMarkup(treeNode, &rich); };
        // Only the text of a heading underlined may be written with its
        // underline: other paragraphs ask nothing of their parent.
        const qint64 underlineLevel = type == ZQNodeType::Paragraph && parentIs(ZQNodeType::SetextHeading)
                && parentNode->children.back().get() == treeNode.node().get()
            ? ZQHeadingFilter::markdownUnderlineLevelOverText(*parentText, toMarkup)
            : 0;
        const bool topLevel = !parentNode->parent && node->lineRange().location != remembered.location;
        // A code line is written as it stands: only a paragraph parsed, or
        // one whose definitions the page may keep at its end, reads its rich text.
        const bool literal = node->nodeStatus() & ZQTextNode::StatusLiteral;
        // Once written, a paragraph's markup is read no more: it goes at
        // once, and the next paragraphs take its memory, not fresh heap.
        const auto letGoOfWritten = qScopeGuard([&] {
            if (type == ZQNodeType::Paragraph && !literal)
                node->setContent(QString());
        });
        const ZQRichSlice* richText = nullptr;
        if (type == ZQNodeType::Paragraph && (!literal || topLevel)) {
            paragraphText.clear();
            appendParagraphRichText(paragraphText, *pageRuns, *node, underlineLevel);
            richText = &paragraphText;
        }
        // Blank lines after a fence left open inside an item would be read as
        // its code, and a block after them would join the item: the fence is
        // closed before them. So it is before raw HTML that keeps the blanks
        // it was read with, right below: behind the narrower marker they
        // reach the item's content column.
        if (openFenceInItem && parentNode != openFenceInItem.node().get()) {
            if (type == ZQNodeType::BlankLine) {
                if (blanksAfterFence < 0)
                    blanksAfterFence = output.size();
            } else {
                if (blanksAfterFence >= 0)
                    output.insert(blanksAfterFence, fenceClosing);
                else if (richText && indentedLine(richText->string()) && beginsWithHtmlBlock(*richText))
                    output += fenceClosing;
                else if (!parentNode->parent) {
                    fenceEndedAt = output.size();
                    fenceEndedClosing = fenceClosing;
                }
                openFenceInItem = ZSTree();
                blanksAfterFence = -1;
            }
        }
        if (type == ZQNodeType::FencedCode && (parentIs(ZQNodeType::ListItem) || parentIs(ZQNodeType::Task))
            && !fenceCloses(treeNode) && onlyInItems(treeNode)) {
            openFenceInItem = treeNode;
            fenceClosing = blockContainerIndentForMarkup(treeNode, &rich) + fenceRun(node->content()) + u'\n';
        }
        openBlock.nodeStarts(output, output.size(), topLevel, type == ZQNodeType::FencedCode && !fenceCloses(treeNode),
                             topLevel && richText && isKeptDefinition(*richText), type == ZQNodeType::BlankLine);
        if (codeWithText)
            codeTextEnd = output.size();
        endsInCode = type == ZQNodeType::FencedCode || type == ZQNodeType::IndentedCode
            || parentIs(ZQNodeType::FencedCode);
        if (type == ZQNodeType::FencedCode)
            inOpenFence = !fenceCloses(treeNode);
        else if (!parentIs(ZQNodeType::FencedCode))
            inOpenFence = false;
        codeWithText = endsInCode && !isBlankLine(node->content());
        // The first item of a run of list items writes the markers of the
        // whole run (this tree is fresh: no item was written before).
        const bool markerWritten
            = type == ZQNodeType::ListItem && hasType(siblingText(treeNode.node().get(), -1), ZQNodeType::ListItem);
        if (type >= ZQNodeType::Quote && type <= ZQNodeType::Task && !markerWritten) {
            const auto join = [&](ZQCommonMarkBlockFilter& filter) {
                return filter.joinMarkdownNode(treeNode, output, *context);
            };
            for (ZQCommonMarkBlockFilter* joiner : blockJoiners) {
                if (ZQFilterDispatch::guardedCall(*joiner, join, "joinMarkdownNode"))
                    break;
            }
        } else if (type == ZQNodeType::Paragraph && !literal) {
            QString content = m_richDocTreeParser->parseParagraph(*richText, *context, &asItStands);
            // Words alone begin with a letter or digit and hold no bracket,
            // backtick, hash or marker: none of the keeps below finds work.
            if (!asItStands) {
                const bool htmlBlock = beginsWithHtmlBlock(*richText);
                htmlBlockText = htmlBlock && !parentIs(ZQNodeType::Quote);
                // An HTML block is written as it stands: a backslash would show there.
                if (!htmlBlock || parentIs(ZQNodeType::Quote))
                    keepBracketsAfterLinks(output, content, context->linkRefMap().get());
                const bool hashHeading = (parentIs(ZQNodeType::Heading) || parentIs(ZQNodeType::SetextHeading))
                    && parentText->content().startsWith(u'#');
                if (!hashHeading)
                    keepOffDefinition(content, *richText);
                // A block the blank lines above left open goes on: its text is written as it stands.
                const bool continuesBlock
                    = htmlBlock && continuesRawBlock(pageRuns->text(), node->contentRange().location);
                if (topLevel && htmlBlock && !continuesBlock && keepTagOffHtmlBlock(content, *richText)) {
                    // The tag escaped begins no block: the text is a
                    // paragraph's, its brackets kept as any paragraph's are.
                    if (htmlBlockText)
                        keepBracketsAfterLinks(output, content, context->linkRefMap().get());
                    htmlBlockText = false;
                }
                if (parentIs(ZQNodeType::ListItem)
                    && parentText->lineRange().location == node->lineRange().location) {
                    keepTextOffTaskMarker(content, *richText);
                    keepItemOffDivider(output, content, toMarkup == ZQMarkupType::QuorvelMarkup);
                }
                // In a quote raw HTML is paragraph text, whose blanks are no part of it.
                if (followsList(treeNode) && (!htmlBlock || parentIs(ZQNodeType::Quote))) {
                    // Only the blanks markup reads as indentation go: a no-break
                    // space is text, and keeps a ">" or "-" after it text too.
                    const qsizetype blanks = ZQShared::lengthOfLeadingSpacesAndTabs(content);
                    content.remove(0, blanks);
                    lostLeadingBlank = blanks > 0;
                    // Without them a rendering that begins with a line feed (a
                    // code span's) meets the CRs ending the lines above: the next
                    // reading makes them LFs, or a CR LF would read as one break.
                    const QStringView shown = richText->string();
                    if (blanks > 0 && blanks < shown.size() && shown.at(blanks) == u'\n') {
                        for (qsizetype k = output.size() - 1; k >= 0 && output.at(k) == u'\r'; --k)
                            output[k] = u'\n';
                    }
                }
                if (hashHeading)
                    keepClosingHashes(content);
                if (!parentNode->parent && !htmlBlock) {
                    keepRawHtmlOffLineStarts(content, *richText);
                    // (A raw block's text, its backticks among it, is written as it stands.)
                    if (!continuesRawBlock(pageRuns->text(), node->contentRange().location))
                        keepCodeSpansOffFenceStarts(content);
                }
            }
            node->setContent(content);
        }
        if (type == ZQNodeType::IndentedCode && followsList(treeNode))
            node->setContent(fencedIndentedCode(node->content()));
        if (type == ZQNodeType::FencedCode && followsList(treeNode))
            unindentFence(treeNode, *node);
        // Indented as it was read, a divider could reach the narrower marker's
        // content column and join the last item, or underline its text.
        if (type == ZQNodeType::Divider && followsList(treeNode)) {
            QString content = node->content();
            ZQShared::trimLeadingCharactersInSet(content, plat::CharacterSet::whitespace(), content.size());
            node->setContent(content);
        }

        const bool continuesLine = node->lineRange().location == remembered.location;
        remembered = node->lineRange();
        if (type == ZQNodeType::BlankLine) {
            // A run of line feeds (at the page's level, or a quote's lines
            // of markers and line feeds) is one node, its content a line feed
            // for each: its lines after the first are written as blank lines
            // of their own would be. A single line's ends with its only one.
            const QStringView content = node->content();
            const qsizetype runLines = content.size() > 1 && content.front() == u'\n' ? content.size() : 1;
            if (runLines > 1)
                remembered = Range(node->lineRange().end() - 1, 1);
            // A code span's line break at a paragraph's end leaves its closing
            // run on the line the rich text shows blank: that line is no blank line.
            if (!continuesLine && !output.isEmpty() && !isNewline(std::as_const(output).back()))
                blankEndingLine = treeNode;
            else if (!continuesLine && secondBlankInsideItem(treeNode, itemGoesOn, blankEndingLine.node().get()))
                return;
            if (runLines == 1) {
                appendBlankLine(output, continuesLine ? QString() : indents.of(treeNode, &rich, containerIndent),
                                content);
                return;
            }
            const QString& indent = indents.of(treeNode, &rich, containerIndent);
            appendBlankLine(output, continuesLine ? QStringView() : QStringView(indent), content.left(1));
            // Without an indentation each line writes the line end the one
            // before it wrote (a CR after a CR, or a line feed): at once.
            if (std::all_of(indent.begin(), indent.end(), [](QChar c) { return c == u' '; })) {
                output.append(QString(runLines - 1, output.back() == u'\r' ? u'\r' : u'\n'));
                return;
            }
            for (qsizetype line = 1; line < runLines; ++line)
                appendBlankLine(output, indent, content.mid(line, 1));
            return;
        }
        // In Markdown an empty "-" item right under a paragraph would underline
        // it into a heading: a blank line keeps the two apart (not inside an
        // item, which it would make loose).
        if (type == ZQNodeType::ListItem && toMarkup != ZQMarkupType::QuorvelMarkup && !continuesLine
            && node->content() == u"-" && hasType(siblingText(treeNode.node().get(), -1), ZQNodeType::Paragraph)
            && !parentIs(ZQNodeType::ListItem) && !parentIs(ZQNodeType::Task)) {
            appendBlankLine(output, blockContainerIndentForMarkup(treeNode, &rich), QString());
            // After a line ended by CR alone, an LF would join it as CR LF and the blank line would be lost.
            output += output.endsWith(u'\r') ? QLatin1Char('\r') : QLatin1Char('\n');
        }
        // Inside an item that blank line would make the item loose: the run of
        // items takes "*" instead, which underlines nothing.
        if (type == ZQNodeType::ListItem && toMarkup != ZQMarkupType::QuorvelMarkup && !continuesLine && !markerWritten
            && node->content() == u"-" && ZQBlockNodes::hasType(treeNode.previousSibling(), ZQNodeType::Paragraph)
            && (parentIs(ZQNodeType::ListItem) || parentIs(ZQNodeType::Task)))
            bulletRunWithStars(*treeNode.node());
        if (type == ZQNodeType::ListItem) {
            if (indentedForHtmlAfter(*treeNode.node(), *pageRuns))
                node->setContent(u' ' + node->content());
            else if (const qsizetype columns = columnsForHtmlInside(*treeNode.node(), *pageRuns))
                node->setContent(QString(columns, u' ') + node->content());
        }
        // A divider of "-" right under a paragraph would underline it into a
        // heading: a blank line keeps the two apart. Inside an item, which
        // the blank line would make loose, the divider takes "*" instead.
        if (type == ZQNodeType::Divider && toMarkup != ZQMarkupType::QuorvelMarkup && !continuesLine
            && underlinesParagraph(treeNode, node->content())) {
            if (parentIs(ZQNodeType::ListItem) || parentIs(ZQNodeType::Task)) {
                node->setContent(QString(node->content()).replace(u'-', u'*'));
            } else {
                appendBlankLine(output, blockContainerIndentForMarkup(treeNode, &rich), QString());
                output += output.endsWith(u'\r') ? QLatin1Char('\r') : QLatin1Char('\n');
            }
        }
        // Each line of a merged paragraph or of indented code is written behind
        // its containers' indentation. So is the line a code span's line break
        // at a task's text's end leaves its closing run on: a task takes no
        // lazy line, and the span would leave it. So are the lines of an
        // image's markup in an item, kept as read, less the item's
        // indentation: written lazily, their blanks would be that
        // indentation on the next reading, and be lost.
        const auto breaksInside = [](QStringView content) {
            while (!content.isEmpty() && isNewline(content.back()))
                content.chop(1);
            return std::any_of(content.begin(), content.end(), isNewline);
        };
        const bool byLines = node->isMergedParagraph() || underlineLevel != 0 || type == ZQNodeType::IndentedCode
            || (type == ZQNodeType::Paragraph && parentIs(ZQNodeType::Task) && breaksInside(node->content()))
            || (type == ZQNodeType::Paragraph && parentIs(ZQNodeType::ListItem) && richText
                && breaksInAttachments(node->content(), richText->string()));
        // An item whose marker ends its line holds the line's end: written
        // right after the marker, as a blank line under it would be.
        const auto writeHeldLineEnd = qScopeGuard([&] {
            if (!(node->nodeStatus() & ZQTextNode::StatusLineEndHeld))
                return;
            const qsizetype end = node->contentRange().end();
            appendBlankLine(output, QStringView(),
                            QStringView(rich.string()).mid(end, node->lineRange().end() - end));
        });
        // Written into the room reserved for the page, in place: most
        // nodes are a line, an item's marker or a line break.
        if (continuesLine && !byLines) {
            // A marker written without its blank counted on the one the text
            // began with, written as a character reference now: it takes its own.
            if (type == ZQNodeType::Paragraph && node->content().startsWith(u'&') && !output.isEmpty()
                && !ZQShared::isSpaceOrTab(output.back()) && !isNewline(output.back()))
                output += u' ';
            ZQStringAppend::append(output, node->content());
            return;
        }
        QString indent = indents.of(treeNode, &rich, containerIndent);
        // The quote marker counted on the blank the paragraph began with.
        if (lostLeadingBlank && indent.endsWith(u'>'))
            indent += u' ';
        if (indent.isEmpty()) {
            ZQStringAppend::append(output,
                                   type == ZQNodeType::Paragraph && toMarkup != ZQMarkupType::QuorvelMarkup && !asItStands
                                           && !htmlBlockText
                                       ? withCodeUnderlinesJoined(node->content())
                                       : node->content());
            return;
        }
        if (!byLines) {
            ZQStringAppend::append(output, indent);
            if (type == ZQNodeType::Paragraph)
                keepHtmlOffBlockStart(output, node->content());
            if (type == ZQNodeType::Paragraph && (indent.endsWith(u'>') || indent.endsWith(QLatin1String("> "))))
                appendAfterQuoteMarker(output, node->content());
            else
                ZQStringAppend::append(output, node->content());
            return;
        }
        const QString& content = node->content();
        CodeSpanCursor code(type == ZQNodeType::Paragraph ? codeSpans(content) : std::vector<Range>());
        qsizetype position = 0;
        // Indented code written as a fence: inside it, a blank line is the
        // code's and is written behind the indentation whole, as the fence's
        // own lines are on the next pass.
        const QStringView fence = type == ZQNodeType::IndentedCode && content.startsWith(u'`')
            ? QStringView(content).left(content.indexOf(u'\n') < 0 ? content.size() : content.indexOf(u'\n'))
            : QStringView();
        bool insideFence = false;
        // Where the code's last line of text ends, found at its first blank
        // line that reaches past the code's indentation: a blank line before
        // it is the code's, and what it holds past those four columns is the
        // code's text. (The blank lines after it end the block: written
        // without their blanks.)
        qsizetype codeTextEnd = -1;
        const auto blanksAreCode = [&](QStringView text, qsizetype at) {
            if (type != ZQNodeType::IndentedCode || !fence.isEmpty() || leadingColumns(text) <= 4)
                return false;
            if (codeTextEnd < 0) {
                codeTextEnd = content.size();
                while (codeTextEnd > 0 && isBlankLine(QStringView(content).mid(codeTextEnd - 1, 1)))
                    --codeTextEnd;
            }
            return at < codeTextEnd;
        };
        while (position < content.size()) {
            const plat::LineBounds line = plat::lineBounds(content, Range(position, 0));
            const QStringView text = QStringView(content).mid(line.start, line.end - line.start);
            const bool indented = position > 0 || !continuesLine;
            position = line.end;
            if (isBlankLine(text) && indented && blanksAreCode(text, line.start)) {
                output += quoteIndentForLine(indent, text, false);
                output += text;
                continue;
            }
            if (isBlankLine(text)) {
                if (insideFence && indented) {
                    output += indent;
                    output += text;
                } else {
                    appendBlankLine(output, indented ? indent : QString(), text);
                }
                continue;
            }
            if (!fence.isEmpty())
                insideFence = line.start == 0 || text.trimmed() != fence;
            const bool inCodeSpan = code.inside(line.start);
            qsizetype blanks = 0;
            while (blanks < text.size() && (text.at(blanks) == u'\t' || text.at(blanks) == u' '))
                ++blanks;
            // Written lazily, the underline's own blanks would be read as the
            // container's indentation (the line no longer lazy): they go, as
            // the reading drops a paragraph line's leading blanks anyway. A
            // paragraph's text line of that kind has its mark escaped by now
            // (a heading's underline is written with its text on purpose): one
            // still bare stands in a code span or in raw HTML, which the
            // reading kept inline as a lazy line.
            const bool unescapable = inCodeSpan
                || (type == ZQNodeType::Paragraph && underlineLevel == 0 && toMarkup != ZQMarkupType::QuorvelMarkup);
            if (indented && unescapable && line.start > 0 && isLazyUnderline(text)) {
                output += text.mid(blanks);
                continue;
            }
            if (indented) {
                // A tab among the blanks that begin a line the reading kept them
                // on (a span's line, or one of raw HTML) is read as the spaces it
                // reaches behind a container's indentation, at a tab stop too,
                // and would stop at another column after a quote's marker or an
                // indentation between tab stops: the blanks it stood for are
                // written, after the marker's own blank. Before raw HTML they
                // only keep it from opening a block, which four do.
                const qsizetype column = leadingColumns(text);
                const bool widened = text.left(blanks).contains(u'\t');
                output += quoteIndentForLine(indent, text, inCodeSpan || widened);
                if (widened) {
                    output += QString(inCodeSpan ? column : std::min<qsizetype>(column, 4), QLatin1Char(' '));
                    output += text.mid(blanks);
                    continue;
                }
            }
            // A code span's line in a task stands behind the task's two
            // columns, short of its content column: lazy, it would open a
            // block three columns in or fewer, and no marker moves it further
            // in (as an item's does), so it keeps four too.
            if (!inCodeSpan || parentIs(ZQNodeType::Task))
                keepHtmlOffBlockStart(output, text);
            output += text;
        }
    }, readPast);
    // The reading drops the page's last line breaks and blank lines, a code
    // block's too: the next pass would write the page without them.
    if (codeWithText)
        codeTextEnd = output.size();
    if (endsInCode && codeTextEnd >= 0 && !inOpenFence) {
        output.truncate(codeTextEnd);
        // A vertical tab or form feed there is the code's text.
        while (!output.isEmpty() && plat::isLineTerminator(output.back()))
            output.chop(1);
    }
    context->setFootnotesInOrder({});
    // Let go of the rich tree before the styling builds its own: a large page
    // never holds both in memory.
    tree = ZSTree();
    inPlace.reset();
    paragraphText = ZQRichSlice();
    pageRuns.reset();
    markerArena.reset();

    if (forBlockEditor)
        return output;
    const qsizetype openAt = openBlock.openAt(output);
    const qsizetype definitionsFrom = openBlock.keptFrom() >= 0 ? openBlock.keptFrom() : output.size();
    const QString body = openAt >= 0 ? output.left(definitionsFrom) : QString();
    // The definitions the endings read begin there: lines above are the
    // page's blocks (a code block's text may look like definitions).
    context->setMarkupEndingFrom(definitionsFrom);
    // A fence the page's last item leaves open would take the blank line
    // the endings begin with as its code: it is closed before them.
    const QString bodyInItemsFence = openFenceInItem ? output : QString();
    const QString bodyInOpenFence = inOpenFence ? output : QString();
    for (ZQExportHandler* handler : m_exportHandlers)
        handler->exportEnding(ZQRenderContext::TargetMarkup, output, storages, QString(), context.get());
    context->setMarkupEndingFrom(0);
    if (openFenceInItem && output.size() > bodyInItemsFence.size()
        && QStringView(output).left(bodyInItemsFence.size()) == bodyInItemsFence) {
        const qsizetype bodyEnd = bodyInItemsFence.size();
        if (blanksAfterFence >= 0)
            output.insert(blanksAfterFence, fenceClosing);
        else if (bodyEnd > 0 && plat::isLineTerminator(output.at(bodyEnd - 1)))
            output.insert(bodyEnd, fenceClosing);
        else if (plat::isLineTerminator(output.at(bodyEnd)))
            output.insert(bodyEnd + 1, fenceClosing);
    }
    // (Endings written into the body itself, above a definition it keeps as text, stay where they are.)
    if (openAt >= 0 && output.size() > body.size() && QStringView(output).left(body.size()) == body) {
        // Above the definitions kept there: the first of a label's definitions
        // is the one read, and the links' come first, as at the page's end.
        const qsizetype keptAbove = openBlock.keptAbove();
        const qsizetype at = keptAbove >= 0 ? keptAbove : openAt;
        moveDefinitionsAboveOpenBlock(output, body.size(), at, keptAbove >= 0,
                                      at == fenceEndedAt ? fenceEndedClosing : QString(), inOpenFence);
    }
    // Endings written after the kept last line end of a fence left open in a
    // container make its line one that the next reading ends with a line
    // feed: a carriage return there is written so at once (alone, it would
    // also join the endings' first line feed as one line end).
    if (inOpenFence && openAt < 0 && !bodyInOpenFence.isEmpty() && output.size() > bodyInOpenFence.size()
        && QStringView(output).left(bodyInOpenFence.size()) == bodyInOpenFence) {
        const qsizetype end = bodyInOpenFence.size();
        if (output.at(end - 1) == u'\r')
            output[end - 1] = u'\n';
        else if (end >= 2 && output.at(end - 2) == u'\r' && output.at(end - 1) == u'\n')
            output.remove(end - 2, 1);
    }
    // The page's links may change before the next conversion.
    context->setStorageIndex(nullptr);
    return output;
}

std::vector<std::shared_ptr<ZQAttachedStorage>> ZQRender::renderBlockEditorRichContent(
    const plat::AttributedString& content, ZQRenderContext& context, const RichContentRender& renderBlock)
{
    // The footnotes in the text's order, found in one walk: numbered from the
    // first, their bodies converted from the last. Each use is looked up by
    // its identifier once, here; the rest goes by its storage. Only footnotes
    // are asked for: no caller writes anything of the other storages.
    std::vector<std::shared_ptr<ZQAttachedStorage>> uses = context.referredStoragesInOrder(content, ZQAttr::MacroFootnote);
    context.setFootnotesInOrder({});
    if (uses.empty())
        return {};
    // Numbers follow the text's order, one per footnote: two footnotes that
    // carry the same stale number would otherwise share one definition. A
    // number the text already shows as a plain "[^n]" is skipped, or that text
    // would read as a reference to the footnote written with it.
    QSet<quint64> shown = ZQFootNoteHandler::markupLabelNumbers(content.string());
    // Each footnote once (one storage per identifier): its body, its number
    // and whether its body is written, kept in the footnotes' order. Each use
    // is looked up once: the uses are read again through their footnote's
    // place, and each storage is asked for its body once (under its lock).
    struct Footnote {
        std::shared_ptr<ZQAttachedTextObject> text;
        quint64 number = 0;
        bool rendered = false;
    };
    std::vector<Footnote> footnotes;
    std::vector<std::shared_ptr<ZQAttachedStorage>> storages;
    std::vector<std::size_t> footnoteOfUse;
    footnoteOfUse.reserve(uses.size());
    QHash<const ZQAttachedStorage*, std::size_t> placeOf; // a footnote's place, plus one
    placeOf.reserve(qsizetype(uses.size()));
    // Bodies alike (a footnote used all over the page) are read once; one
    // like the body before it is not even looked up.
    QSet<QString> read;
    QString lastRead;
    for (const auto& use : uses) {
        std::size_t& place = placeOf[use.get()];
        const bool first = place == 0;
        if (first) {
            storages.push_back(use);
            footnotes.push_back({use->attachedText()});
            place = storages.size();
        }
        footnoteOfUse.push_back(place - 1);
        if (!first)
            continue;
        const auto& text = footnotes.back().text;
        if (!text)
            continue;
        const QString& body = text->string();
        if (!lastRead.isNull() && body == lastRead)
            continue;
        lastRead = body;
        const qsizetype before = read.size();
        read.insert(body);
        if (read.size() != before)
            shown.unite(ZQFootNoteHandler::markupLabelNumbers(body));
    }
    // Footnotes of one body, text and attributes (a note used all over the
    // page gives each use a body of its own), share the first one's number,
    // so the note is written once: written once per use, a long note used
    // many times would make a page of its length times its uses.
    QHash<QString, std::vector<std::pair<const plat::AttributedString*, quint64>>> numberOfBody;
    quint64 next = 1;
    // The uses of one note share its very body: the footnote after one of
    // them takes its number without hashing the body again.
    const plat::AttributedString* lastBody = nullptr;
    quint64 lastNumber = 0;
    for (Footnote& footnote : footnotes) {
        const plat::AttributedString* body = footnote.text ? &footnote.text->currentContent() : nullptr;
        if (body && body == lastBody) {
            footnote.number = lastNumber;
            continue;
        }
        lastBody = body;
        auto* alike = body ? &numberOfBody[body->string()] : nullptr;
        if (alike) {
            // Only the few bodies of this text met last are compared, the one
            // met again kept last: a page of many notes of one text but
            // other styles (each quote of its own) compares each with a few,
            // not with every one before it. A note used all over the page is
            // found at once.
            const auto recent = alike->end() - std::min<std::ptrdiff_t>(alike->size(), 2);
            const auto same = std::find_if(std::make_reverse_iterator(alike->end()), std::make_reverse_iterator(recent),
                                           [&](const auto& seen) { return *seen.first == *body; });
            if (same != std::make_reverse_iterator(recent)) {
                footnote.number = lastNumber = same->second;
                std::rotate(same.base() - 1, same.base(), alike->end());
                continue;
            }
        }
        while (shown.contains(next))
            ++next;
        footnote.number = lastNumber = next++;
        if (alike)
            alike->emplace_back(body, footnote.number);
    }
    // Footnotes of one number have bodies alike: the body is converted once
    // and its definition shared.
    QHash<quint64, std::shared_ptr<const plat::AttributedString>> definitionOfNumber;
    // Footnotes side by side mostly share a number (a note used all over the
    // page): the one before's definition serves without a lookup.
    quint64 lastDefined = 0;
    std::shared_ptr<const plat::AttributedString> lastDefinition;
    for (std::size_t k = uses.size(); k-- > 0;) {
        Footnote& footnote = footnotes[footnoteOfUse[k]];
        if (footnote.rendered)
            continue;
        footnote.rendered = true;
        const auto& text = footnote.text;
        if (!text)
            continue;
        text->setFootIndex(footnote.number);
        if (!lastDefinition || footnote.number != lastDefined) {
            std::shared_ptr<const plat::AttributedString>& definition = definitionOfNumber[footnote.number];
            if (!definition) {
                definition = std::make_shared<const plat::AttributedString>(
                    footnoteDefinitionBody(renderBlock(text->currentContent()).string()), plat::Attributes());
            }
            lastDefined = footnote.number;
            lastDefinition = definition;
        }
        text->setRenderedContent(lastDefinition);
    }
    // The references are written in the same order: each takes its storage from here.
    context.setFootnotesInOrder(std::move(uses));
    return storages;
}

bool ZQRender::removeInvisible(plat::MutableAttributedString& content, bool linkOnly, const ZQRichRuns* runs)
{
    // The hidden brackets are found first and the text is rebuilt once: a
    // deletion per bracket would move the rest of the text each time, which a
    // page of links makes quadratic. They are found last to first, as if each
    // were gone before the next is looked at.
    struct Edit {
        qsizetype at;
        bool comma; // the bracket becomes "," rather than going
    };
    std::vector<Edit> edits; // from the end of the text
    const qsizetype n = content.length();
    // Made at the first bracket gone: most pages hide none.
    std::vector<char> gone;
    std::vector<qsizetype> keptAfter; // for a bracket gone, the first kept position after it
    const auto firstKept = [&](qsizetype p) {
        return p < n && !gone.empty() && gone[size_t(p)] ? keptAfter[size_t(p)] : p;
    };
    const auto remove = [&](qsizetype p) {
        if (gone.empty()) {
            gone.assign(size_t(n), 0);
            keptAfter.assign(size_t(n), n);
        }
        edits.push_back({p, false});
        gone[size_t(p)] = 1;
        keptAfter[size_t(p)] = firstKept(p + 1);
    };
    // A link's text may hold chips of tags or images, which carry the link's
    // mark but no block: the link's hidden brackets are the ends of its whole
    // text, brackets themselves. The link seen last, as its blocks come last
    // to first.
    Range linkText(plat::NotFound, 0);
    qsizetype openingAfterChips = plat::NotFound;
    const QString& shown = content.string();
    // The indentation and quote markers of a line a link's text or a chip's
    // names go on to are their containers', not theirs: the pieces around
    // them are one text.
    const auto holding = [&](const QString& name, const plat::Value& value, qsizetype p) {
        return p >= 0 && p < n && content.attributeAtIndex(name, p) == value;
    };
    const auto indentation = [&](const QString& name, const plat::Value& value, qsizetype p) {
        return p >= 0 && p < n && (shown.at(p) == u'\t' || shown.at(p) == u' ' || shown.at(p) == u'>')
            && !holding(name, value, p);
    };
    const auto wholeBackward = [&](const QString& name, const plat::Value& value, Range whole) {
        for (;;) {
            qsizetype before = whole.location - 1;
            while (indentation(name, value, before))
                --before;
            if (!holding(name, value, before) || (before != whole.location - 1 && !isNewline(shown.at(before))))
                return whole;
            Range run;
            content.attributeAtIndexLongestEffectiveRange(name, before, &run, Range(0, n));
            whole = Range(run.location, whole.end() - run.location);
        }
    };
    const auto wholeLinkText = [&](Range range, const plat::Attributes* first) {
        if (linkText.location != plat::NotFound && linkText.location <= range.location && range.end() <= linkText.end())
            return linkText;
        const plat::Value link = first ? first->value(ZQAttr::FilterLink)
                                       : content.attributeAtIndex(ZQAttr::FilterLink, range.location);
        if (link.isNull())
            return range;
        Range whole = range;
        for (;;) {
            qsizetype next = whole.end();
            if (next > 0 && isNewline(shown.at(next - 1)))
                while (indentation(ZQAttr::FilterLink, link, next))
                    ++next;
            if (!holding(ZQAttr::FilterLink, link, next))
                break;
            Range run;
            content.attributeAtIndexLongestEffectiveRange(ZQAttr::FilterLink, next, &run, Range(0, n));
            whole = Range(whole.location, run.end() - whole.location);
        }
        linkText = wholeBackward(ZQAttr::FilterLink, link, whole);
        return linkText;
    };
    // The dictionary at p. With the runs given, one place in them follows
    // the questions: the blocks come last to first and each asks near where
    // the last one did (a search of a page's runs per question was most of
    // this walk's work on a page of tags).
    std::size_t near = 0;
    const auto attributesAt = [&](qsizetype p) {
        if (!runs)
            return content.attributesAtIndex(p);
        const ZQRichRuns::Runs& all = runs->runs();
        while (near > 0 && all[near].range.location > p)
            --near;
        while (near + 1 < all.size() && all[near].range.end() <= p)
            ++near;
        return near < all.size() && all[near].range.contains(p) ? all[near].attributes
                                                                 : content.attributesAtIndex(p);
    };
    // first holds the dictionary at the block's start when the caller read it already.
    const auto visitBlock = [&](const plat::Value& value, Range block, const plat::Attributes* first) {
        // The opening bracket of a link whose chips come between goes once
        // they are visited, keeping the edits in order.
        if (openingAfterChips != plat::NotFound && block.location < openingAfterChips) {
            remove(openingAfterChips);
            openingAfterChips = plat::NotFound;
        }
        // Mostly a block that does not end in a bracket, which no pair it
        // ends can be.
        if (value.isNull() || block.length == 0 || !ZSAbstractTextView::isClosingBracket(content.string().at(block.end() - 1)))
            return;
        const auto startHolds = [&](const QString& name) {
            return first ? !first->value(name).isNull() : !content.attributeAtIndex(name, block.location).isNull();
        };
        const auto chipAt = [&](qsizetype p) {
            const plat::Attributes attributes = attributesAt(p);
            return attributes.contains(ZQAttr::MacroTag) || attributes.contains(ZQAttr::MacroImage);
        };
        // An image shown as a tag is written from its storage in place of
        // all its text, braces included: they need not go first.
        if (!linkOnly && startHolds(ZQAttr::MacroImage))
            return;
        const bool link = startHolds(ZQAttr::FilterLink);
        const bool chip = link && (startHolds(ZQAttr::MacroTag) || startHolds(ZQAttr::MacroImage));
        Range range = link && !chip ? wholeLinkText(block, first) : block;
        // The last piece of a tag's chip whose names run over a line break
        // in an item or a quote: the chip begins with the first.
        if (!link && !ZSAbstractTextView::isOpeningBracket(shown.at(block.location)) && startHolds(ZQAttr::MacroTag))
            range = wholeBackward(ZQAttr::MacroTag, content.attributeAtIndex(ZQAttr::MacroTag, block.location), block);
        // Only a pair is hidden brackets: a link whose own text merely
        // ends in ">" or "]" keeps it, and so does one that begins or ends
        // with a chip. A link's blocks but its last leave its brackets to it.
        if (range.end() != block.end()
            || !ZSAbstractTextView::isBracketPair(QStringView(content.string()).mid(range.location, range.length))
            || (link && range.location != block.location && chipAt(range.location)))
            return;
        if (startHolds(ZQAttr::FilterTask))
            return;
        if (linkOnly && !link)
            return;
        // Chips side by side are the names of one tag: a comma parts them.
        // Chips styled otherwise are two tags, each written inside its styles.
        const qsizetype next = firstKept(range.end());
        const auto joinsNext = [&] {
            if (next >= n || !startHolds(ZQAttr::MacroTag))
                return false;
            const plat::Attributes nextAttributes = attributesAt(next);
            return nextAttributes.contains(ZQAttr::MacroTag)
                && ZQRenderUtil::writtenStyles(attributesAt(range.end() - 1))
                == ZQRenderUtil::writtenStyles(nextAttributes);
        };
        if (joinsNext())
            edits.push_back({range.end() - 1, true});
        else
            remove(range.end() - 1);
        if (range.location == block.location)
            remove(range.location);
        else
            openingAfterChips = range.location;
    };
    if (runs) {
        // The blocks from the runs, neighbours of one value joined as the
        // walk over the text joins them, visited last to first.
        struct Block {
            const plat::Value* value;
            Range range;
            const plat::Attributes* first;
        };
        std::vector<Block> blocks;
        const quint64 bit = plat::Attributes::nameBit(ZQAttr::TextBlock);
        for (const ZQRichRuns::Run& run : runs->runs()) {
            if (!(run.attributes.nameMask() & bit))
                continue;
            const plat::Value& value = run.attributes.value(ZQAttr::TextBlock);
            if (value.isNull())
                continue;
            if (!blocks.empty() && blocks.back().range.end() == run.range.location && *blocks.back().value == value)
                blocks.back().range.length += run.range.length;
            else
                blocks.push_back({&value, run.range, &run.attributes});
        }
        for (auto block = blocks.crbegin(); block != blocks.crend(); ++block)
            visitBlock(*block->value, block->range, block->first);
    } else {
        content.enumerateAttribute(ZQAttr::TextBlock, plat::wholeRange(content.string()), plat::EnumerationReverse,
                                   [&](const plat::Value& value, Range range, bool*) {
                                       visitBlock(value, range, nullptr);
                                   });
    }
    if (openingAfterChips != plat::NotFound)
        remove(openingAfterChips);
    if (edits.empty())
        return false;
    // The kept text and its runs gathered first and set in one edit: an
    // append per kept stretch would splice the runs again for each.
    const QString& text = content.string();
    QString kept;
    kept.reserve(n);
    std::vector<plat::AttributeRun> keptRuns;
    // The kept stretches come in text order: the runs read already are
    // followed along with them.
    std::size_t nextRun = 0;
    const auto keep = [&](Range range) {
        kept.append(QStringView(text).mid(range.location, range.length));
        if (!runs) {
            content.enumerateAttributes(range, 0, [&](const plat::Attributes& attributes, Range run, bool*) {
                keptRuns.push_back({run.length, attributes});
            });
            return;
        }
        const ZQRichRuns::Runs& all = runs->runs();
        while (nextRun < all.size() && all[nextRun].range.end() <= range.location)
            ++nextRun;
        for (std::size_t k = nextRun; k < all.size() && all[k].range.location < range.end(); ++k) {
            const qsizetype from = std::max(all[k].range.location, range.location);
            const qsizetype to = std::min(all[k].range.end(), range.end());
            keptRuns.push_back({to - from, all[k].attributes});
        }
    };
    qsizetype from = 0;
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
        const qsizetype keptEnd = edit->comma ? edit->at + 1 : edit->at;
        if (keptEnd > from)
            keep(Range(from, keptEnd - from));
        // The comma keeps the dictionary of the bracket it stands for.
        if (edit->comma)
            kept.back() = u',';
        from = edit->at + 1;
    }
    if (from < n)
        keep(Range(from, n - from));
    plat::MutableAttributedString rebuilt(kept, {});
    rebuilt.takeAttributeRuns(keptRuns);
    content.setAttributedString(std::move(rebuilt));
    return true;
}

QString ZQRender::blockContainerIndentForMarkup(const ZSTree& node, const plat::AttributedString* page)
{
    // Each container's part, innermost first; written outermost first, once.
    struct Part {
        qsizetype blanks; // or, when negative, a quote marker
        bool markerAlone;
    };
    QVarLengthArray<Part, 8> parts;
    qsizetype length = 0;
    // The ancestors borrowed from the tree: a page's lines cost no handle each.
    const ZSTreeNode* const directParent = node.node() ? node.node()->parent : nullptr;
    for (const ZSTreeNode* ancestor = directParent; ancestor && ancestor->parent; ancestor = ancestor->parent) {
        const ZQTextNode* const container = ZQBlockNodes::textNodeIn(*ancestor);
        if (!container)
            continue;
        switch (container->nodeType()) {
        case ZQNodeType::Task:
            parts.append({2, false});
            length += 2;
            break;
        case ZQNodeType::ListItem: {
            const qsizetype width = itemContentColumn(container->content());
            parts.append({width, false});
            length += width;
            break;
        }
        case ZQNodeType::Quote: {
            const ZQTextNode* const self = ancestor == directParent ? ZQBlockNodes::textNodeIn(node) : nullptr;
            const bool alone = self && ZQRenderUtil::richNodeHasSpacePrefix(*self, page);
            parts.append({-1, alone});
            length += alone ? 1 : 2;
            break;
        }
        default:
            break;
        }
    }
    if (parts.isEmpty())
        return QString();
    QString indent;
    indent.reserve(length);
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        if (part->blanks >= 0)
            indent.resize(indent.size() + part->blanks, QLatin1Char(' '));
        else
            indent.append(part->markerAlone ? QLatin1String(">") : QLatin1String("> "));
    }
    return indent;
}
