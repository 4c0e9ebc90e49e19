#include "kit/parsers/ZQRichParser.h"

#include "kit/filters/ZQLineMarkers.h"
#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQFilterDispatch.h"
#include "kit/model/ZQFilterRoles.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQListStyle.h"
#include "kit/model/ZQStyles.h"

#include <utility>
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZQTextNode.h"
#include "kit/parsers/ZQDocTreeParser.h"
#include "kit/parsers/ZQFilterPipe.h"
#include "kit/parsers/ZQRichSlice.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/StringLines.h"
#include "platform/text/AttributedString.h"
#include "platform/text/ParagraphStyle.h"

#include <QDebug>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <optional>
#include <typeinfo>

using plat::Range;

namespace {


// Whether any character carries a character reference's mark. The walk
// steps over the runs that cannot hold it, so a text without one answers at
// once.
bool holdsEntities(const plat::AttributedString& content)
{
    bool found = false;
    content.enumerateAttribute(ZQAttr::Entity, plat::wholeRange(content.string()), 0,
                               [&](const plat::Value& value, Range, bool* stop) {
                                   found = !value.isNull();
                                   *stop = found;
                               });
    return found;
}

// The end of the line that begins at start, its terminator included (CR LF
// as one). Every line of a parse is found from its start: no walk back.
qsizetype lineEndFrom(const QString& text, qsizetype start)
{
    const QChar* const chars = text.constData();
    const qsizetype n = text.size();
    qsizetype k = start;
    while (k < n) {
        const char16_t u = chars[k].unicode();
        // Every terminator lies outside (CR, U+0085): most characters are told apart by one test.
        if ((u <= 0x000D || u >= 0x0085) && plat::isLineTerminator(QChar(u)))
            break;
        ++k;
    }
    if (k == n)
        return n;
    return chars[k] == u'\r' && k + 1 < n && chars[k + 1] == u'\n' ? k + 2 : k + 1;
}

// The line that begins at position. A line break a character reference
// stands for ("&#10;") ends no line: the reference is written back and keeps
// its paragraph whole. Without references (entities false) no line break is one.
Range lineAt(const plat::AttributedString& content, qsizetype position, bool entities)
{
    const QString& text = content.string();
    Range line(position, lineEndFrom(text, position) - position);
    while (entities && line.end() < text.size() && line.length > 0
           && !content.attributeAtIndex(ZQAttr::Entity, line.end() - 1).isNull())
        line.length = lineEndFrom(text, line.end()) - line.location;
    return line;
}

bool intersects(Range a, Range b)
{
    return a.location < b.end() && b.location < a.end();
}

bool isListItem(const ZQTextNode* node)
{
    return node && (node->nodeType() == ZQNodeType::ListItem || node->nodeType() == ZQNodeType::Task);
}

bool isListItem(const ZSTree& tree)
{
    return isListItem(ZQBlockNodes::textNodeIn(tree));
}

// The child appended last, borrowed. A parse only appends, so it is the last
// of the children: a root's memory of it costs a lock to ask.
const ZSTreeNode* lastChildIn(const ZSTree& parent)
{
    const ZSTreeNode* const node = parent.node().get();
    return node && !node->children.empty() ? node->children.back().get() : nullptr;
}

ZQTextNode* lastTextNodeIn(const ZSTree& parent)
{
    const ZSTreeNode* const last = lastChildIn(parent);
    return last ? ZQBlockNodes::textNodeIn(*last) : nullptr;
}

// The line feeds from position on inside lineFeedRun (where parseLine
// joins a line feed alone to the page's run of blank lines, the root's last
// child), joined to that run as parseLine would join each; whether any was.
bool joinLineFeeds(const QString& text, qsizetype position, Range lineFeedRun, const ZSTree& root)
{
    const qsizetype end = lineFeedRun.end();
    if (position <= lineFeedRun.location || position >= end || text.at(position) != u'\n')
        return false;
    ZQTextNode* const last = lastTextNodeIn(root);
    if (!last || last->nodeType() != ZQNodeType::BlankLine)
        return false;
    bool joined = false;
    for (; position < end && text.at(position) == u'\n' && last->mergeLineFeedLine(Range(position, 1)); ++position)
        joined = true;
    return joined;
}

// The same as a handle.
ZSTree lastChildOf(const ZSTree& parent)
{
    const ZSTreeNode* const node = parent.node().get();
    return node && !node->children.empty() ? ZSTree(node->children.back()) : ZSTree();
}

// The depth of an item's list style, read borrowed: asked for every item
// and every line after one.
qint64 listDepth(const ZQTextNode* node)
{
    const ZQTextNodeListItem* const info = node ? ZQBlockNodes::infoIn<ZQTextNodeListItem>(*node) : nullptr;
    if (!info)
        return 0;
    const auto& style = info->listStyle();
    return style ? style->depth() : 0;
}

qint64 listDepth(const ZSTree& tree)
{
    return listDepth(ZQBlockNodes::textNodeIn(tree));
}

// Takes reached down the last items as deep as a tab of the levels reaches
// (a task inside an item takes the tab as much as an item does); whether it
// went down at all.
bool descendByTab(ZSTree& reached, qint64& previousDepth, qint64 levels)
{
    bool descended = false;
    for (qint64 remaining = levels; remaining > 0;) {
        const ZSTree item = lastChildOf(reached);
        if (!isListItem(item))
            break;
        const qint64 depth = listDepth(item);
        remaining -= std::max<qint64>(depth - previousDepth, 1);
        previousDepth = depth;
        reached = item;
        descended = true;
    }
    return descended;
}

// The levels an item holds counted from the outermost list. An item begun on
// a task's line nests inside the task (the markup nests it there): it holds
// one level more than the task for itself and each item between them on the
// line. Its own list style counts the items around the task as well, which
// the task's levels hold already.
qint64 levelsHeld(const ZSTreeNode& item)
{
    const ZSTreeNode* counted = &item;
    qint64 onLine = 0;
    qint64 below = 0;
    const qsizetype line = ZQBlockNodes::textNodeIn(item)->lineRange().location;
    for (const ZSTreeNode* up = item.parent; up && up->parent; up = up->parent) {
        const ZQTextNode* const container = ZQBlockNodes::textNodeIn(*up);
        if (!container || container->lineRange().location != line || !isListItem(container))
            break;
        ++onLine;
        if (container->nodeType() == ZQNodeType::Task) {
            below += onLine;
            onLine = 0;
            counted = up;
        }
    }
    const ZQTextNode* const node = ZQBlockNodes::textNodeIn(*counted);
    qint64 depth = listDepth(node) + below;
    // Tabs before the marker (an enclosing task's) hold levels as well.
    if (const auto* const info = ZQBlockNodes::infoIn<ZQTextNodeListItem>(*node); info && info->leadingTab())
        depth += info->leadingTab()->level();
    return depth;
}

// Where the line from lineStart to end ends: its line break, or end.
qsizetype lineEndBefore(const QString& page, qsizetype lineStart, qsizetype end)
{
    while (lineStart < end && page.at(lineStart) != u'\n' && page.at(lineStart) != u'\r')
        ++lineStart;
    return lineStart;
}

// Where the next line after the one at at begins, or end.
qsizetype nextLineBefore(const QString& page, qsizetype at, qsizetype end)
{
    at = lineEndBefore(page, at, end);
    while (at < end && (page.at(at) == u'\n' || page.at(at) == u'\r'))
        ++at;
    return at;
}

// The raw HTML from first to its line's end, as the markup reader asks
// whether it opens an HTML block.
QString htmlLine(const QString& page, qsizetype first, qsizetype end)
{
    return page.mid(first, lineEndBefore(page, first, end) - first) + QLatin1Char('\n');
}

// Where raw HTML that opens an HTML block begins the line at lineStart, or
// -1. Blanks of four columns or more before it make it a paragraph's text,
// and so does a style over it: its markup is written before the tag, and an
// HTML block is styled by nothing.
qsizetype htmlBlockOpening(const plat::AttributedString& content, qsizetype lineStart, qsizetype end)
{
    const QString& page = content.string();
    qsizetype first = lineStart;
    int column = 0;
    while (first < end && column < 4 && (page.at(first) == u' ' || page.at(first) == u'\t')) {
        column = page.at(first) == u'\t' ? (column / 4 + 1) * 4 : column + 1;
        ++first;
    }
    if (column >= 4 || first >= end || !ZQRenderUtil::isBareRawHtml(content.attributesAtIndex(first))
        || !ZQDocTreeParser::checkHTMLBlock(htmlLine(page, first, end)))
        return -1;
    return first;
}

// Where the first line from lineStart to end that raw HTML opening an HTML
// block begins has it, or -1.
qsizetype firstHtmlBlockOpening(const plat::AttributedString& content, qsizetype lineStart, qsizetype end)
{
    for (qsizetype line = lineStart; line < end; line = nextLineBefore(content.string(), line, end)) {
        const qsizetype opening = htmlBlockOpening(content, line, end);
        if (opening >= 0)
            return opening;
    }
    return -1;
}

// firstHtmlBlockOpening from lineStart to end, going on from where the last
// search from lineStart stopped (end is a line's start).
qsizetype firstHtmlBlockOpening(const plat::AttributedString& content, qsizetype lineStart, qsizetype end,
                                ZQHtmlScans& scans)
{
    ZQHtmlScan& scan = scans.try_emplace(lineStart, ZQHtmlScan{lineStart, -1}).first->second;
    if (scan.found < 0 && scan.to < end) {
        const qsizetype opening = firstHtmlBlockOpening(content, scan.to, end);
        if (opening >= 0)
            scan.found = opening;
        else
            scan.to = end;
    }
    return scan.found >= 0 && scan.found < end ? scan.found : -1;
}

// Where end first stands in page after opening, before to, or -1; the
// search goes on from where the last one from opening stopped.
qsizetype htmlBlockEndAfter(const QString& page, qsizetype opening, const QString& end, qsizetype to,
                            ZQHtmlScans& scans)
{
    ZQHtmlScan& scan = scans.try_emplace(opening, ZQHtmlScan{opening, -1}).first->second;
    if (scan.found < 0 && scan.to < to) {
        // An end may straddle where the last search stopped.
        const qsizetype from = std::max(opening, scan.to - (end.size() - 1));
        const qsizetype at = QStringView(page).mid(from, to - from).indexOf(end, 0, Qt::CaseInsensitive);
        if (at >= 0)
            scan.found = from + at;
        else
            scan.to = to;
    }
    return scan.found >= 0 && scan.found + end.size() <= to ? scan.found : -1;
}

// Where the raw HTML a paragraph node begins with starts, or -1. A node
// that begins with text may hold an HTML block after it: at the root (the
// markup reads HTML blocks nowhere else) a later line's raw HTML that opens
// one breaks the paragraph there.
qsizetype rawHtmlStart(const plat::AttributedString& content, const ZSTree& tree, qsizetype lineStart)
{
    const auto* const node = ZQBlockNodes::textNodeIn(tree);
    if (!node || node->nodeType() != ZQNodeType::Paragraph)
        return -1;
    const QString& page = content.string();
    qsizetype first = node->contentRange().location;
    while (first < lineStart && (page.at(first) == u' ' || page.at(first) == u'\t'))
        ++first;
    if (first >= lineStart)
        return -1;
    // Styled, it is text: its markup is written before it.
    if (ZQRenderUtil::isBareRawHtml(content.attributesAtIndex(first)))
        return first;
    // Only where raw HTML ends the line before lineStart can such a block
    // have closed there: the lines are looked at only then.
    if (!tree.parent().isRoot() || lineStart == 0 || content.attributeAtIndex(ZQAttr::HtmlTag, lineStart - 1).isNull())
        return -1;
    return firstHtmlBlockOpening(content, nextLineBefore(page, first, lineStart),
                                 std::min(node->lineRange().end(), lineStart));
}

// The paragraphs of raw HTML up to lineStart (where the line after them
// begins) opened an HTML block and closed it on their last line ("<!a>", or
// "<script" down to "</script>"), or closed it on an earlier line that
// other blocks follow, the last of them closed there (at the root, where
// one may also break paragraph text between them): indented code may
// follow it. Paragraph text after the last block closed takes indented
// lines in. Blank lines inside a comment or script part its text into
// paragraphs: the block's first one is looked for among a few before the
// last.
bool isClosedHtmlBlock(const plat::AttributedString& content, const ZSTree& last, qsizetype lineStart,
                       ZQHtmlScans& endScans, ZQHtmlScans& openingScans)
{
    constexpr int mostParagraphs = 16;
    const QString& page = content.string();
    // Each block's end holds a '>': one closed on the line before lineStart
    // left it there. Without one the search for the end (back to a block
    // opened many lines before) is spared.
    qsizetype before = lineStart;
    while (before > 0 && (page.at(before - 1) == u'\n' || page.at(before - 1) == u'\r'))
        --before;
    while (before > 0 && page.at(before - 1) != u'>' && page.at(before - 1) != u'\n' && page.at(before - 1) != u'\r')
        --before;
    if (before == 0 || page.at(before - 1) != u'>')
        return false;
    ZSTree tree = last;
    for (int paragraphs = 0; paragraphs < mostParagraphs; ++paragraphs) {
        const qsizetype first = rawHtmlStart(content, tree, lineStart);
        if (first < 0)
            return false;
        if (ZQDocTreeParser::checkHTMLBlock(htmlLine(page, first, lineStart))) {
            for (qsizetype opening = first;;) {
                const QString end = ZQDocTreeParser::htmlBlockEnd(htmlLine(page, opening, lineStart));
                const qsizetype found = end.isEmpty() ? -1 : htmlBlockEndAfter(page, opening, end, lineStart, endScans);
                if (found < 0)
                    return false;
                // Nothing but line breaks after the line that closes it, or
                // at the root another block opened on a later line.
                const qsizetype after = nextLineBefore(page, found + end.size(), lineStart);
                if (after == lineStart)
                    return true;
                opening = tree.parent().isRoot() ? firstHtmlBlockOpening(content, after, lineStart, openingScans) : -1;
                if (opening < 0)
                    return false;
            }
        }
        tree = tree.previousSibling();
        while (ZQBlockNodes::hasType(tree, ZQNodeType::BlankLine))
            tree = tree.previousSibling();
    }
    return false;
}

ZSTree appendNode(const ZSTree& parent, std::shared_ptr<ZQTextNode> node)
{
    ZSTree child = ZSTree::treeWithObject(std::move(node));
    parent.appendChild(child);
    return child;
}

const QStringList& blockAttributeNames()
{
    static const QStringList names{ZQAttr::FilterQuote,   ZQAttr::FilterList,    ZQAttr::FilterTask,
                                   ZQAttr::FilterHeading, ZQAttr::FilterDivider, ZQAttr::FilterCodeBlock};
    return names;
}

// The block attributes by their place among the names above.
enum BlockKind : int { NoBlock = -1, QuoteBlock, ListBlock, TaskBlock, HeadingBlock, DividerBlock, CodeBlock };

// The kind of the block attribute named name among names (the list above,
// looked up once per run by the caller), NoBlock for another name. Most
// names a run holds (its font, its colour) differ from all of them in length.
int blockKind(const QStringList& names, const QString& name)
{
    for (int k = 0; k < int(names.size()); ++k) {
        if (names.at(k).size() == name.size() && names.at(k) == name)
            return k;
    }
    return NoBlock;
}

// The name bits of the block attributes and of list-indent tabs.
quint64 blockAttributeMask()
{
    static const quint64 mask = [] {
        quint64 bits = plat::Attributes::nameBit(ZQAttr::InListIndent);
        for (const QString& name : blockAttributeNames())
            bits |= plat::Attributes::nameBit(name);
        return bits;
    }();
    return mask;
}

// The bits of the names a line's structure is read from: the block
// attributes, a list-indent tab, a code span's mark.
quint64 lineMarkingMask()
{
    static const quint64 mask = blockAttributeMask() | plat::Attributes::nameBit(ZQAttr::FilterCode);
    return mask;
}

// Visits the runs over range that may hold one of those names.
void enumerateRunsMayMarkLines(const plat::AttributedString& content, Range range,
                               const plat::AttributedString::AttributesBlock& block)
{
    content.enumerateRunsMayHolding({ZQAttr::InListIndent, ZQAttr::FilterQuote, ZQAttr::FilterList,
                                     ZQAttr::FilterTask, ZQAttr::FilterHeading, ZQAttr::FilterDivider,
                                     ZQAttr::FilterCodeBlock, ZQAttr::FilterCode},
                                    range, block);
}

// The text with tabs widened to spaces, as the markup reader sees it (kept in
// storage when it held one); processed becomes the same position in it.
QStringView widenedTabs(QStringView text, QString& storage, qsizetype& processed)
{
    if (!text.contains(u'\t'))
        return text;
    storage = text.toString();
    ZQShared::tabExpansion(storage);
    processed = ZSUtils::locationAfterTabExpansion(text, processed);
    return storage;
}

// Whether a dictionary marks a link's text; most answer from their mask.
bool marksLinkText(const plat::Attributes& attributes)
{
    static const quint64 bit = plat::Attributes::nameBit(ZQAttr::FilterLink);
    return (attributes.nameMask() & bit) && !attributes.value(ZQAttr::FilterLink).isNull();
}

// Whether a dictionary marks a code span or a link's text, which a line end
// inside or at the edge of keeps from being a blank line's. Most answer from
// their mask.
bool marksSpan(const plat::Attributes& attributes)
{
    static const quint64 spanBits =
        plat::Attributes::nameBit(ZQAttr::FilterCode) | plat::Attributes::nameBit(ZQAttr::FilterLink);
    return (attributes.nameMask() & spanBits)
        && (!attributes.value(ZQAttr::FilterCode).isNull() || !attributes.value(ZQAttr::FilterLink).isNull());
}

// A line's text as a node's content: a line break alone (every blank line's)
// shares one string instead of a copy per line.
QString lineContent(QStringView text)
{
    static const QString lineBreak = QStringLiteral("\n");
    return text.size() == 1 && text.front() == u'\n' ? lineBreak : text.toString();
}

// The columns of processed and of end in the line, tabs widened to spaces as
// the markup reader sees them, counted without a widened copy. A line break
// inside (one a character reference stands for) starts the columns over: only
// the copy tells them then, and none are given.
struct WidenedColumns {
    qsizetype processed;
    qsizetype end;
};
std::optional<WidenedColumns> widenedColumns(QStringView line, qsizetype processed, qsizetype end)
{
    qsizetype column = 0;
    qsizetype processedColumn = 0;
    for (qsizetype k = 0; k < end; ++k) {
        if (k == processed)
            processedColumn = column;
        const char16_t c = line.at(k).unicode();
        if (c == u'\t')
            column += 4 - column % 4;
        else if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)
            return std::nullopt;
        else
            ++column;
    }
    return WidenedColumns{processed < end ? processedColumn : column, column};
}

} // namespace

// ---- ZQRichAttribute --------------------------------------------------------

std::shared_ptr<ZQRichAttribute> ZQRichAttribute::attribute(const QString& name, const plat::Value& attr, Range range)
{
    auto record = std::make_shared<ZQRichAttribute>();
    record->m_name = name;
    record->m_attribute = attr;
    record->m_range = range;
    return record;
}

plat::ObjectPtr ZQRichAttribute::copy() const
{
    const plat::ObjectPtr object = m_attribute.toObject();
    return attribute(m_name, object ? plat::Value(object->copy()) : m_attribute, m_range);
}

// ---- ZQRichParser: block tree -------------------------------------------------

ZQRichParser::ZQRichParser()
    : m_filterProvider(ZQFilterPipe::sharedManager()),
      m_spaces(plat::CharacterSet::fromString(QStringLiteral(" \t"))),
      m_tabs(plat::CharacterSet::fromString(QStringLiteral("\t")))
{
    m_inlineFilters.reserve(6);
    for (const plat::ObjectPtr& filter : m_filterProvider->container()) {
        if (dynamic_cast<ZQCommonMarkInlineFilter*>(filter.get()))
            m_inlineFilters.push_back(filter);
    }
    for (const plat::ObjectPtr& member : m_inlineFilters) {
        if (auto* writer = ZQFilterDispatch::roleOf<ZQRichToMarkdownWriter>(member.get()))
            m_markdownWriters.push_back(writer);
    }
    for (quint64 type = 0; type < writtenTypes; ++type) {
        for (ZQRichToMarkdownWriter* writer : m_markdownWriters) {
            if (writer->writesNodeType(type))
                m_writersByType[type].push_back(writer);
        }
    }
}

ZQRichParser::~ZQRichParser() = default;

ZSTree ZQRichParser::takeTree()
{
    m_root.reset();
    m_markedRuns = {};
    m_runsMarked = false;
    m_htmlEndScans.clear();
    m_htmlOpeningScans.clear();
    m_blockEntriesOf = nullptr;
    return std::exchange(m_rootNode, ZSTree());
}

ZSTree ZQRichParser::processDocTree(const plat::AttributedString& content, IndentTabsList* unusedListIndentTab,
                                    Range /*inRange*/)
{
    // The tree's nodes are laid out together and freed together.
    const ZSTreeArena::Scope arena;
    const QString& text = content.string();
    const Range whole = plat::wholeRange(text);
    m_htmlEndScans.clear();
    m_htmlOpeningScans.clear();
    m_blockEntriesOf = nullptr;

    // Native lists, found from the end. Most pages hold none: one pass over
    // the runs' dictionaries tells, each of the page's few paragraph styles
    // looked into once, and the dictionaries runs take turns with (escaped
    // characters between plain ones) not searched again.
    std::vector<ZQRichAttributePtr> nativeLists;
    QVarLengthArray<const plat::Object*, 8> plainStyles;
    std::array<const void*, 2> withoutLists = {};
    const bool holdsNativeLists = content.anyRunAttributes([&](const plat::Attributes& attributes) {
        const void* table = attributes.tableIdentity();
        if (table && (table == withoutLists[0] || table == withoutLists[1]))
            return false;
        withoutLists = {table, withoutLists[0]};
        const auto* held = std::get_if<plat::ObjectPtr>(&attributes.value(plat::ParagraphStyleAttribute).storage());
        if (!held || !*held || std::find(plainStyles.cbegin(), plainStyles.cend(), held->get()) != plainStyles.cend())
            return false;
        const plat::Object& object = **held;
        if (typeid(object) == typeid(plat::ParagraphStyle)
            && !static_cast<const plat::ParagraphStyle&>(object).textLists().empty())
            return true;
        if (plainStyles.size() < plainStyles.capacity())
            plainStyles.append(held->get());
        return false;
    });
    if (holdsNativeLists)
        content.enumerateAttribute(plat::ParagraphStyleAttribute, whole, plat::EnumerationReverse,
                               [&](const plat::Value& value, Range range, bool*) {
                                   const auto style = value.toObject<plat::ParagraphStyle>();
                                   if (!style || style->textLists().empty())
                                       return;
                                   ZQListStyle::TextLists lists;
                                   for (const plat::TextListPtr& list : style->textLists())
                                       lists.push_back(ZQTextList::initWithMarkerFormat(
                                           list->markerFormat(), quint64(std::max<qint64>(list->startingItemNumber(), 0))));
                                   nativeLists.push_back(ZQRichAttribute::attribute(
                                       ZQAttr::FilterList, plat::Value(ZQListStyle::initWithTextLists(lists)), range));
                               });
    if (!nativeLists.empty())
        nativeLists = tidyMarkups(std::move(nativeLists), content);

    m_root = ZSTreeArena::make<ZQTextNode>();
    m_rootNode = ZSTree::treeWithObject(m_root);
    ZSTree parent = m_rootNode;

    std::size_t next = 0; // the first native record that may still meet a line
    const bool entities = holdsEntities(content);
    m_entities = entities;
    m_lineFeedRun = Range(0, 0);
    markRuns(content);
    qsizetype position = 0;
    while (position < text.size()) {
        const Range lineRange = lineAt(content, position, entities);
        position = lineRange.end();
        while (next < nativeLists.size() && nativeLists[next]->range().end() <= lineRange.location)
            ++next;
        ZQRichAttributePtr native;
        for (std::size_t k = next; k < nativeLists.size() && nativeLists[k]->range().location < lineRange.end(); ++k) {
            if (intersects(nativeLists[k]->range(), lineRange)) {
                native = nativeLists[k];
                break;
            }
        }
        if (!native) {
            parent = parseLine(content, lineRange, unusedListIndentTab, nullptr);
            // The line feeds after it that join the page's run of blank
            // lines, as parseLine would join each, are joined without a
            // line's reading apiece: none of them may begin a native list.
            if (nativeLists.empty() && joinLineFeeds(text, position, m_lineFeedRun, m_rootNode)) {
                parent = m_rootNode;
                position = lastTextNodeIn(m_rootNode)->lineRange().end();
            }
            continue;
        }
        const auto style = native->attribute().toObject<ZQListStyle>();
        const Range marker = style ? style->markerRange() : Range::notFound();
        if (marker.location != plat::NotFound && marker.location >= lineRange.location
            && marker.location < lineRange.end()) {
            parent = parseLine(content, lineRange, unusedListIndentTab,
                               ZQRichAttribute::attribute(ZQAttr::FilterList, native->attribute(), marker));
        } else if (ZQBlockNodes::hasType(parent, ZQNodeType::ListItem)) {
            VirtualTabs none;
            parent = addParagraphNode(content, lineRange, QStringView(text).mid(lineRange.location, lineRange.length),
                                      0, parent, true, none);
        } else {
            qWarning().noquote() << QStringLiteral("Unexpected - Parsing native list ");
            parent = parseLine(content, lineRange, unusedListIndentTab, nullptr);
        }
    }
    return takeTree();
}

ZSTree ZQRichParser::processDocTree(const plat::AttributedString& content, IndentTabsList* unusedListIndentTab,
                                    qsizetype from, qsizetype atLeastTo,
                                    const std::function<bool(Range blankLine)>& mayEndAfter, qsizetype& parsedTo,
                                    TextHolds holds)
{
    const ZSTreeArena::Scope arena;
    const QString& text = content.string();
    m_root = ZSTreeArena::make<ZQTextNode>();
    m_rootNode = ZSTree::treeWithObject(m_root);
    ZSTree parent = m_rootNode;
    m_entities = holds.entities;
    m_lineFeedRun = Range(0, 0);
    m_runsMarked = false;
    m_htmlEndScans.clear();
    m_htmlOpeningScans.clear();
    m_blockEntriesOf = nullptr;
    // Unless the caller knows, the walk over the whole text would cost more
    // than the few lines parsed here.
    qsizetype position = from;
    while (position < text.size()) {
        const Range lineRange = lineAt(content, position, holds.entities);
        position = lineRange.end();
        bool nativeList = false;
        if (holds.nativeLists) {
            content.enumerateAttribute(plat::ParagraphStyleAttribute, lineRange, 0,
                                       [&](const plat::Value& value, Range, bool* stop) {
                                           const auto style = value.toObject<plat::ParagraphStyle>();
                                           nativeList = style && !style->textLists().empty();
                                           *stop = nativeList;
                                       });
        }
        if (nativeList) {
            takeTree();
            return ZSTree();
        }
        parent = parseLine(content, lineRange, unusedListIndentTab, nullptr);
        if (lineRange.location < atLeastTo)
            continue;
        const ZQTextNode* const last = lastTextNodeIn(m_rootNode);
        // The line may have joined the run of blank lines before it.
        if (last && last->nodeType() == ZQNodeType::BlankLine && last->lineRange().end() == lineRange.end()
            && mayEndAfter(lineRange))
            break;
    }
    parsedTo = position;
    return takeTree();
}

std::vector<ZQRichAttributePtr> ZQRichParser::tidyMarkups(std::vector<ZQRichAttributePtr> attributes,
                                                          const plat::AttributedString& content) const
{
    const QString& text = content.string();
    // Records come from the end: those after A lie before it in the text.
    std::vector<bool> dropped(attributes.size(), false);
    for (std::size_t a = 0; a < attributes.size(); ++a) {
        const Range rangeA = attributes[a]->range();
        const auto& styleA = attributes[a]->attribute();
        for (std::size_t b = a + 1; b < attributes.size(); ++b) {
            if (dropped[b])
                continue;
            ZQRichAttribute& recordB = *attributes[b];
            const bool equal = recordB.attribute() == styleA;
            const Range rangeB = recordB.range();
            if (rangeA.location <= rangeB.end()) {
                if (!equal)
                    continue;
            } else if (!equal || !ZQShared::containOnlyCharactersInSet(
                                     text, m_spaces, Range(rangeB.end(), rangeA.location - rangeB.end()))) {
                break;
            }
            recordB.setRange(Range(rangeB.location, std::max(rangeA.end(), rangeB.end()) - rangeB.location));
            dropped[a] = true;
            break;
        }
    }
    std::vector<ZQRichAttributePtr> records;
    for (std::size_t k = 0; k < attributes.size(); ++k) {
        if (!dropped[k])
            records.push_back(attributes[k]);
    }
    std::stable_sort(records.begin(), records.end(), [](const ZQRichAttributePtr& x, const ZQRichAttributePtr& y) {
        return x.get()->range().location < y.get()->range().location;
    });

    // Each line that shows a marker starts an item of its own.
    std::vector<ZQRichAttributePtr> items;
    for (const ZQRichAttributePtr& record : records) {
        const auto style = record->attribute().toObject<ZQListStyle>();
        const ZQTextListPtr innermost = style && !style->textLists().empty() ? style->textLists().back() : nullptr;
        const auto regex = innermost ? ZQListStyle::richListMakerRegex(innermost->richMarkerFormat()) : nullptr;
        if (!regex) {
            qWarning().noquote() << QStringLiteral("Unsupported native list marker format %1")
                                        .arg(innermost ? innermost->richMarkerFormat() : QString());
            items.push_back(record);
            continue;
        }
        const Range whole = record->range();
        ZQRichAttributePtr current = record;
        qsizetype position = whole.location;
        while (position < whole.end()) {
            const plat::LineBounds line = plat::lineBounds(text, Range(position, 0));
            const qsizetype contentsEnd = std::min(line.contentsEnd, whole.end());
            position = line.end;
            const auto match = regex->firstMatch(text, Range(line.start, contentsEnd - line.start));
            if (!match)
                continue;
            auto item = current;
            if (line.start > current->range().location) {
                current->setRange(Range(current->range().location, line.start - current->range().location));
                items.push_back(current);
                item = std::static_pointer_cast<ZQRichAttribute>(current->copy());
                item->setRange(Range(line.start, whole.end() - line.start));
            }
            const auto itemStyle = item->attribute().toObject<ZQListStyle>();
            itemStyle->setMarkerRange(match->range());
            if (itemStyle->textLists().back()->isOrderList())
                itemStyle->textLists().back()->setListIndex(quint64(ZQListStyle::parseListIndex(text, match->range())));
            current = item;
        }
        items.push_back(current);
    }
    std::stable_sort(items.begin(), items.end(), [](const ZQRichAttributePtr& x, const ZQRichAttributePtr& y) {
        return x->range().location < y->range().location;
    });
    return items;
}

void ZQRichParser::markRuns(const plat::AttributedString& content)
{
    m_markedRuns.clear();
    m_nextMarkedRun = 0;
    m_runsMarked = true;
    if (content.length() == 0)
        return;
    if (m_textRuns && &m_textRuns->text() == &content) {
        // Room for every run: the room no run takes is never touched.
        m_markedRuns.reserve(m_textRuns->runs().size());
        for (const ZQRichRuns::Run& run : m_textRuns->runs()) {
            if (run.attributes.nameMask() & lineMarkingMask())
                m_markedRuns.push_back({run.range, &run.attributes});
        }
        return;
    }
    enumerateRunsMayMarkLines(content, plat::wholeRange(content.string()),
                              [&](const plat::Attributes& attributes, Range run, bool*) {
                                  m_markedRuns.push_back({run, &attributes});
                              });
}

template <typename Visit>
void ZQRichParser::enumerateMarkedRuns(const plat::AttributedString& content, Range range, const Visit& visit)
{
    if (range.isEmpty())
        return;
    if (!m_runsMarked) {
        enumerateRunsMayMarkLines(content, range,
                                  [&](const plat::Attributes& attributes, Range run, bool*) { visit(attributes, run); });
        return;
    }
    while (m_nextMarkedRun < m_markedRuns.size() && m_markedRuns[m_nextMarkedRun].range.end() <= range.location)
        ++m_nextMarkedRun;
    for (std::size_t k = m_nextMarkedRun; k < m_markedRuns.size() && m_markedRuns[k].range.location < range.end(); ++k) {
        const Range run = m_markedRuns[k].range;
        const qsizetype from = std::max(run.location, range.location);
        const qsizetype to = std::min(run.end(), range.end());
        visit(*m_markedRuns[k].attributes, Range(from, to - from));
    }
}

qsizetype ZQRichParser::firstMarked(const plat::AttributedString& content, const QString& name, Range range)
{
    qsizetype found = plat::NotFound;
    enumerateMarkedRuns(content, range, [&](const plat::Attributes& attributes, Range run) {
        if (found == plat::NotFound && !attributes.value(name).isNull())
            found = run.location;
    });
    return found;
}

const plat::Attributes& ZQRichParser::attributesAt(const plat::AttributedString& content, qsizetype position,
                                                   Range* run)
{
    if (!m_textRuns || &m_textRuns->text() != &content || position < 0 || position >= content.length()) {
        m_askedAttributes = content.attributesAtIndex(position, run);
        return m_askedAttributes;
    }
    const ZQRichRuns::Runs& runs = m_textRuns->runs();
    std::size_t k = std::min(m_askedTextRun, runs.size() - 1);
    while (runs[k].range.end() <= position)
        ++k;
    while (runs[k].range.location > position)
        --k;
    m_askedTextRun = k;
    if (run)
        *run = runs[k].range;
    return runs[k].attributes;
}

QString ZQRichParser::sharedMark(const QString& text, Range range)
{
    const QStringView mark = QStringView(text).mid(range.location, range.length);
    if (mark.isEmpty())
        return text.mid(range.location, range.length);
    for (const QString& recent : m_recentMarks) {
        if (recent.size() == mark.size() && QStringView(recent) == mark)
            return recent;
    }
    QString& slot = m_recentMarks[m_nextRecentMark];
    m_nextRecentMark = (m_nextRecentMark + 1) % m_recentMarks.size();
    slot = mark.toString();
    return slot;
}

const std::vector<ZQRichParser::BlockEntry>& ZQRichParser::blockEntries(const plat::Attributes& attributes)
{
    const void* const table = attributes.tableIdentity();
    if (table == m_blockEntriesOf)
        return m_blockEntries;
    m_blockEntries.clear();
    m_blockEntriesOf = table;
    const plat::Attributes::Iterator entries = attributes.begin();
    const std::size_t count = attributes.size();
    // Names held at the same places are the same strings: their block
    // entries are at the places found for them, with nothing to compare.
    for (const Layout& layout : m_layouts) {
        const bool same = count == layout.names.size()
            && std::equal(entries, entries + count, layout.names.begin(), [](const auto& entry, const QString& name) {
                   return entry.first.constData() == name.constData() && entry.first.size() == name.size();
               });
        if (!same)
            continue;
        for (const auto& [index, kind] : layout.blocks)
            m_blockEntries.push_back({kind, &entries[index].second});
        return m_blockEntries;
    }
    Layout& layout = m_layouts[m_nextLayout];
    m_nextLayout = (m_nextLayout + 1) % m_layouts.size();
    layout.names.clear();
    layout.blocks.clear();
    const QStringList& blockNames = blockAttributeNames();
    for (std::size_t k = 0; k < count; ++k) {
        const QString& name = entries[k].first;
        layout.names.push_back(name);
        const int kind = blockKind(blockNames, name);
        if (kind != NoBlock || name == ZQAttr::InListIndent) {
            layout.blocks.emplace_back(k, kind);
            m_blockEntries.push_back({kind, &entries[k].second});
        }
    }
    return m_blockEntries;
}

Q_ALWAYS_INLINE ZSTree ZQRichParser::appendItem(const QString& text, Range lineRange, Range run, quint64 type,
                                const std::shared_ptr<ZQListStyle>& style,
                                std::shared_ptr<ZQTextNodeListIndentTabs> leading, const ZSTree& parent)
{
    auto node = ZSTreeArena::make<ZQTextNode>();
    node->setNodeType(type);
    node->setLineRange(lineRange);
    node->setMarkerRange(run);
    node->setContentRange(run);
    node->setContent(sharedMark(text, run));
    const ZQTextListPtr innermost = style->innermost();
    auto info = type == ZQNodeType::Task
        ? ZQTextNodeListItem::initForTaskWithStateMarker(
              ZQRenderUtil::parseTaskStateFromMarker(text, ZQEditorType::Rich, run, nullptr, nullptr))
        : ZSTreeArena::make<ZQTextNodeListItem>();
    info->setListStyle(style);
    info->setRichMarkerFormat(innermost->richMarkerFormat());
    info->setMarkerOrderStartIndex(qint64(innermost->startingItemNumber()));
    info->setMarkerOrderIndex(qint64(innermost->listIndex()));
    info->setIsOrdered(innermost->isOrderList());
    info->setLeadingTab(std::move(leading));
    node->setNodeInfo(info);
    return appendNode(parent, std::move(node));
}

ZSTree ZQRichParser::parseMarkerLine(const plat::AttributedString& content, Range lineRange)
{
    // The line's one marked run must be the marker, from the line's start
    // to its line feed, and hold no block name but the list's or the
    // quote's (so no tab of an item around it either): the general reading
    // would then find that block alone, no tabs before it, and read the line
    // feed after it. A name sharing the bit of another block name leaves the
    // question to that reading.
    static const std::array<quint64, 7> bits = [] {
        std::array<quint64, 7> names{};
        const QStringList& blocks = blockAttributeNames();
        for (int k = 0; k < int(blocks.size()); ++k)
            names[std::size_t(k)] = plat::Attributes::nameBit(blocks.at(k));
        names[6] = plat::Attributes::nameBit(ZQAttr::InListIndent);
        return names;
    }();
    const auto bitAlone = [](int kind) {
        quint64 others = 0;
        for (std::size_t k = 0; k < bits.size(); ++k)
            others |= k == std::size_t(kind) ? 0 : bits[k];
        return !(others & bits[std::size_t(kind)]);
    };
    static const bool listBitAlone = bitAlone(ListBlock);
    static const bool quoteBitAlone = bitAlone(QuoteBlock);
    if (!m_runsMarked)
        return {};
    while (m_nextMarkedRun < m_markedRuns.size() && m_markedRuns[m_nextMarkedRun].range.end() <= lineRange.location)
        ++m_nextMarkedRun;
    const std::size_t k = m_nextMarkedRun;
    if (k >= m_markedRuns.size())
        return {};
    const Range run = m_markedRuns[k].range;
    const QString& text = content.string();
    if (run.location != lineRange.location || run.length < 2 || run.end() + 1 != lineRange.end()
        || text.at(run.end()) != u'\n'
        || (k + 1 < m_markedRuns.size() && m_markedRuns[k + 1].range.location < lineRange.end()))
        return {};
    const plat::Attributes& attributes = *m_markedRuns[k].attributes;
    const quint64 blockNames = attributes.nameMask() & blockAttributeMask();
    ZSTree parent;
    if (listBitAlone && blockNames == bits[ListBlock]) {
        const auto style = attributes.value(ZQAttr::FilterList).toObject<ZQListStyle>();
        const QStringView marker = QStringView(text).mid(run.location, run.length);
        if (!style || style->depth() == 0
            || std::all_of(marker.begin(), marker.end(), [](QChar c) { return c == u' ' || c == u'\t'; }))
            return {};
        parent = appendItem(text, lineRange, run, ZQNodeType::ListItem, style, nullptr,
                            retrieveListParentListNode(m_rootNode, style->depth(), ZQNodeType::ListItem));
        // For the writing the item holds its line feed, as addLineEndAlone
        // would have it: the feed lies in no marked run, so holds no code,
        // and only a link's text could keep it.
        if (m_paragraphsInPlace && !m_entities && !marksSpan(attributesAt(content, run.end()))) {
            ZQTextNode* const item = ZQBlockNodes::textNodeIn(parent);
            item->setNodeStatus(item->nodeStatus() | ZQTextNode::StatusLineEndHeld);
            return parent;
        }
    } else if (quoteBitAlone && blockNames == bits[QuoteBlock]) {
        // The quote goes on: the root's last block is one.
        const ZQTextNode* const last = lastTextNodeIn(m_rootNode);
        if (!last || last->nodeType() != ZQNodeType::Quote)
            return {};
        parent = lastChildOf(m_rootNode);
    } else {
        return {};
    }
    m_lineTabs.clear();
    parent = addParagraphNode(content, lineRange, QStringView(text).mid(lineRange.location, lineRange.length),
                              run.length, std::move(parent), false, m_lineTabs);
    return ZQBlockNodes::hasType(parent, ZQNodeType::Heading) ? parent.parent() : parent;
}

ZSTree ZQRichParser::parseLine(const plat::AttributedString& content, Range lineRange,
                               IndentTabsList* unusedListIndentTab, const ZQRichAttributePtr& nativeList)
{
    const QString& text = content.string();
    // A line feed alone inside the run the blank lines before it were read
    // from: no mark to ask about, it joins their node as below it would.
    if (!nativeList && lineRange.length == 1 && lineRange.location > m_lineFeedRun.location
        && lineRange.end() <= m_lineFeedRun.end() && text.at(lineRange.location) == u'\n') {
        ZQTextNode* const last = lastTextNodeIn(m_rootNode);
        if (last && last->nodeType() == ZQNodeType::BlankLine && last->mergeLineFeedLine(lineRange))
            return m_rootNode;
    }
    // An item's marker begins and ends with its tab, a quote's begins with
    // its sign and ends with it or a blank: other lines are not asked.
    if (!nativeList && lineRange.length > 2) {
        const QChar first = text.at(lineRange.location);
        const QChar last = text.at(lineRange.end() - 2);
        if ((first == u'\t' && last == u'\t') || (first == u'>' && (last == u' ' || last == u'>'))) {
            if (ZSTree parent = parseMarkerLine(content, lineRange))
                return parent;
        }
    }
    const QStringView line = QStringView(text).mid(lineRange.location, lineRange.length);
    // Every line's blocks are found from the root of the tree under parse.
    ZSTree parent = m_rootNode;

    // The line's block attributes by range (start first; of two on one range
    // the one found last) and its list-indent tabs. Only the runs that may
    // hold a block name are visited: most lines hold none.
    std::vector<LineAttribute>& attributes = m_lineAttributes;
    attributes.clear();
    VirtualTabs& virtualTabs = m_lineTabs;
    virtualTabs.clear();
    if (nativeList)
        attributes.push_back({nativeList->range(), ListBlock, &nativeList->attribute()});
    enumerateMarkedRuns(content, lineRange, [&](const plat::Attributes& runAttributes, Range run) {
        if (!(runAttributes.nameMask() & blockAttributeMask()))
            return;
        const auto take = [&](int kind, const plat::Value& value) {
            if (kind == NoBlock) {
                for (qsizetype k = run.location; k < run.end(); ++k)
                    virtualTabs.push_back({k - lineRange.location, value.toObject<ZQListStyle>()});
                return;
            }
            Range range = run;
            if (kind == ListBlock) {
                if (ZQShared::containOnlyCharactersInSet(text, m_spaces, run))
                    return;
                // The marker glyph alone: the tabs around it belong to the marker.
                if (run.length == 1) {
                    if (run.location > lineRange.location && text.at(run.location - 1) == u'\t')
                        range = Range(run.location - 1, range.length + 1);
                    if (run.end() < lineRange.end() && text.at(run.end()) == u'\t')
                        range.length += 1;
                }
            }
            attributes.push_back({range, kind, &value});
        };
        for (const BlockEntry& entry : blockEntries(runAttributes))
            take(entry.kind, *entry.value);
    });
    std::sort(virtualTabs.begin(), virtualTabs.end(),
              [](const VirtualTab& a, const VirtualTab& b) { return a.offset < b.offset; });
    // The native list's record is found before the runs; on a range it
    // shares with one, the run's record is the one kept. A stable sort takes
    // a buffer even for a few records: most lines hold one or two (a quote's
    // item), which an insertion sort, as stable, orders in place.
    const auto before = [](const LineAttribute& a, const LineAttribute& b) {
        return a.range.location != b.range.location ? a.range.location < b.range.location
                                                     : a.range.length < b.range.length;
    };
    constexpr std::size_t fewRecords = 8;
    if (attributes.size() > fewRecords) {
        std::stable_sort(attributes.begin(), attributes.end(), before);
    } else {
        for (std::size_t k = 1; k < attributes.size(); ++k) {
            const LineAttribute moving = attributes[k];
            std::size_t at = k;
            for (; at > 0 && before(moving, attributes[at - 1]); --at)
                attributes[at] = attributes[at - 1];
            attributes[at] = moving;
        }
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < attributes.size(); ++k) {
        if (k + 1 < attributes.size() && attributes[k + 1].range == attributes[k].range)
            continue;
        attributes[kept++] = std::move(attributes[k]);
    }
    attributes.resize(kept);

    qsizetype processed = 0;
    bool dividerSeen = false;
    const LineAttribute* heading = nullptr;
    for (const LineAttribute& found : attributes) {
        const Range run = found.range;
        const qsizetype runStart = run.location - lineRange.location;
        const qsizetype runEnd = run.end() - lineRange.location;
        const int kind = found.kind;
        if (kind == QuoteBlock) {
            // List-indent tabs before the marks put the quote inside that item.
            processed += retrieveParentListNode(parent, processed, std::max<qsizetype>(runStart - processed, 0), line,
                                                lineRange, virtualTabs);
            const ZQTextNode* const last = lastTextNodeIn(parent);
            if (last && last->nodeType() == ZQNodeType::Quote) {
                parent = lastChildOf(parent);
            } else {
                auto node = ZSTreeArena::make<ZQTextNode>();
                node->setNodeType(ZQNodeType::Quote);
                node->setLineRange(lineRange);
                node->setMarkerRange(run);
                node->setContentRange(run);
                node->setContent(sharedMark(text, run));
                parent = appendNode(parent, std::move(node));
            }
            processed = std::max(processed, runEnd);
        } else if (kind == ListBlock || kind == TaskBlock) {
            const auto style = found.value->toObject<ZQListStyle>();
            if (!style || style->depth() == 0)
                continue;
            const quint64 type = kind == TaskBlock ? ZQNodeType::Task : ZQNodeType::ListItem;
            auto leading = searchingLeadingTabs(processed, runStart, line, lineRange, virtualTabs);
            const qint64 level = (leading ? leading->level() : 0) + style->depth();
            parent = appendItem(text, lineRange, run, type, style, std::move(leading),
                                retrieveListParentListNode(parent, level, type));
            processed = std::max(processed, runEnd);
        } else if (kind == HeadingBlock) {
            heading = &found;
            break;
        } else if (kind == DividerBlock) {
            if (dividerSeen)
                continue;
            dividerSeen = true;
            auto node = ZSTreeArena::make<ZQTextNode>();
            node->setNodeType(ZQNodeType::Divider);
            node->setLineRange(lineRange);
            node->setMarkerRange(Range(run.location, 0));
            node->setContentRange(Range(run.location, 0));
            node->setContent(sharedMark(text, run));
            const qsizetype consumed =
                retrieveParentListNode(parent, processed, std::max<qsizetype>(runStart - processed, 0), line,
                                       lineRange, virtualTabs);
            appendNode(parent, std::move(node));
            processed = std::max(processed + consumed, runEnd);
        } else if (kind == CodeBlock && found.value->toString() == u"S") {
            const qsizetype consumed =
                retrieveParentListNode(parent, processed, std::max<qsizetype>(runStart - processed, 0), line,
                                       lineRange, virtualTabs);
            const qsizetype start = std::min(processed + consumed, runStart);
            auto node = ZSTreeArena::make<ZQTextNode>();
            node->setNodeType(ZQNodeType::FencedCode);
            node->setLineRange(lineRange);
            node->setMarkerRange(run);
            node->setContentRange(Range(lineRange.location + start, lineRange.length - start));
            node->setContent(line.mid(start).toString());
            auto info = ZSTreeArena::make<ZQTextNodeFencedBlock>();
            info->setFencedBlockType(QStringLiteral("S"));
            info->setFencedMarker(ZQShared::trim(text.mid(run.location, run.length)));
            info->setFencedTagRange(Range(run.end(), lineRange.end() - run.end()));
            node->setNodeInfo(info);
            appendNode(parent, std::move(node));
            processed = lineRange.length;
        }
    }

    if (heading) {
        const auto style = heading->value->toObject<ZQHeadingStyle>();
        const Range run = heading->range;
        auto node = ZSTreeArena::make<ZQTextNode>();
        node->setNodeType(style && style->headingType() != 0 ? ZQNodeType::SetextHeading : ZQNodeType::Heading);
        node->setLineRange(lineRange);
        node->setMarkerRange(Range(run.location, 0));
        node->setContentRange(Range(run.location, 0));
        auto info = ZSTreeArena::make<ZQTextNodeHeading>();
        info->setHeadingLevel(style ? qint64(style->level()) : 1);
        node->setNodeInfo(info);
        const qsizetype runStart = run.location - lineRange.location;
        processed += retrieveParentListNode(parent, processed, std::max<qsizetype>(runStart - processed, 0), line,
                                            lineRange, virtualTabs);
        parent = appendNode(parent, std::move(node));
    }

    // The page's last line may hold its quotes' marks alone: under a fence
    // left open it is still a line of the code, an empty one.
    const auto endsInOpenFence = [&] {
        const ZQTextNode* const last = lastTextNodeIn(parent);
        return lineRange.end() == text.size() && last && last->nodeType() == ZQNodeType::FencedCode
            && !(last->nodeStatus() & ZQTextNode::StatusFenceClosed);
    };
    if (processed < lineRange.length || endsInOpenFence())
        parent = addParagraphNode(content, lineRange, line, processed, std::move(parent), false, virtualTabs);

    if (ZQBlockNodes::hasType(parent, ZQNodeType::Heading))
        return parent.parent();
    if (unusedListIndentTab) {
        for (const VirtualTab& tab : virtualTabs) {
            auto record = std::make_shared<ZQTextNodeListIndentTabs>();
            record->setLineRange(lineRange);
            record->setLevel(record->addTab(Range(lineRange.location + tab.offset, 1), tab.listStyle));
            unusedListIndentTab->push_back(record);
        }
    }
    return parent;
}

std::shared_ptr<ZQListStyle> ZQRichParser::takeVirtualTab(VirtualTabs& virtualTabs, qsizetype offset)
{
    const auto found = std::find_if(virtualTabs.begin(), virtualTabs.end(),
                                    [offset](const VirtualTab& tab) { return tab.offset == offset; });
    if (found == virtualTabs.end())
        return nullptr;
    auto style = found->listStyle;
    virtualTabs.erase(found);
    return style;
}

std::shared_ptr<ZQTextNodeListIndentTabs> ZQRichParser::searchingLeadingTabs(qsizetype position, qsizetype end,
                                                                              QStringView line, Range lineRange,
                                                                              VirtualTabs& virtualTabs) const
{
    // Made at the first tab: most items' lines bring none before the marker.
    std::shared_ptr<ZQTextNodeListIndentTabs> record;
    for (qsizetype k = position; k < end && k < line.size() && line.at(k) == u'\t'; ++k) {
        if (!record) {
            record = ZSTreeArena::make<ZQTextNodeListIndentTabs>();
            record->setLineRange(lineRange);
        }
        const auto style = takeVirtualTab(virtualTabs, k);
        record->setLevel(record->level() + record->addTab(Range(lineRange.location + k, 1), style));
    }
    return record && record->level() > 0 ? record : nullptr;
}

ZSTree ZQRichParser::retrieveListParentListNode(ZSTree parent, qint64 level, quint64 nodeType)
{
    if (ZQBlockNodes::hasType(parent, nodeType))
        return parent;
    // Levels count from the outermost list, so a last item holding fewer
    // levels than the new one is its parent, a task as much as a list item.
    for (const ZSTreeNode* last = lastChildIn(parent);
         last && isListItem(ZQBlockNodes::textNodeIn(*last)) && levelsHeld(*last) < level; last = lastChildIn(parent))
        parent = lastChildOf(parent);
    return parent;
}

qsizetype ZQRichParser::retrieveParentListNode(ZSTree& parent, qsizetype position, qsizetype length,
                                               QStringView line, Range lineRange, VirtualTabs& virtualTabs) const
{
    if (!isListItem(lastTextNodeIn(parent)))
        return 0;
    // Made at the first tab: most lines after an item bring none. The
    // writing reads no record of the tabs, only the levels they take: it
    // makes none (a list's every indented line would cost one).
    std::shared_ptr<ZQTextNodeListIndentTabs> record;
    qint64 level = 0;
    ZSTree reached = parent;
    qint64 previousDepth = listDepth(parent);
    qsizetype consumed = 0;
    const qsizetype end = std::min<qsizetype>(position + length, line.size());
    for (qsizetype k = position; k < end && line.at(k) == u'\t'; ++k) {
        if (!record && !m_paragraphsInPlace) {
            record = ZSTreeArena::make<ZQTextNodeListIndentTabs>();
            record->setLineRange(lineRange);
        }
        const auto style = takeVirtualTab(virtualTabs, k);
        const qint64 levels = record ? record->addTab(Range(lineRange.location + k, 1), style)
                                     : (style ? style->depth() : 1);
        level += levels;
        if (record)
            record->setLevel(level);
        ++consumed;
        descendByTab(reached, previousDepth, levels);
    }
    if (level > 0 && reached != parent) {
        parent = reached;
        const auto info = record ? ZQBlockNodes::infoOf<ZQTextNodeListItem>(*ZQBlockNodes::textNodeIn(reached)) : nullptr;
        if (info) {
            if (info->listIndentTabs().empty())
                info->listIndentTabs().reserve(6);
            info->listIndentTabs().push_back(record);
        }
    }
    return consumed;
}

qsizetype ZQRichParser::tabsTakingLineDeeper(const ZSTree& parent, qsizetype position, QStringView line,
                                             const VirtualTabs& virtualTabs)
{
    if (!isListItem(lastTextNodeIn(parent)))
        return position;
    ZSTree reached = parent;
    qint64 previousDepth = listDepth(parent);
    qsizetype k = position;
    for (; k < line.size() && line.at(k) == u'\t'; ++k) {
        const auto virtualTab = std::find_if(virtualTabs.begin(), virtualTabs.end(),
                                             [k](const VirtualTab& tab) { return tab.offset == k; });
        const bool styled = virtualTab != virtualTabs.end() && virtualTab->listStyle;
        if (!descendByTab(reached, previousDepth, styled ? virtualTab->listStyle->depth() : 1))
            break;
    }
    return k;
}

ZSTree ZQRichParser::addParagraphNode(const plat::AttributedString& content, Range lineRange, QStringView line,
                                      qsizetype processedLength, ZSTree indentParentNode, bool isNativeListAppendLine,
                                      VirtualTabs& virtualTabs)
{
    ZSTree parent = std::move(indentParentNode);
    if (addLineEndAlone(content, lineRange, line.mid(processedLength), parent, isNativeListAppendLine))
        return parent;
    // A blank a reference stands for ("&#9;") is text: it indents nothing.
    const Range entity = m_entities ? ZQAttributedString::findAttribute(
                                          content, ZQAttr::Entity,
                                          Range(lineRange.location + processedLength, lineRange.length - processedLength), 0)
                                    : Range::notFound();
    qsizetype indentable = entity.isNotFound() ? line.size() : entity.location - lineRange.location;
    // So is a blank of a link's text or of a code span, and one past the
    // list-indent tabs of a line a code span's or a link text's line break
    // began: it stood after the span's closing backticks or the link's tail,
    // where markup keeps blanks. So is a blank of a raw tag that goes on from
    // the line before: the page kept the tag's next character off the line's
    // start with it, where it may open a block (a ">" a quote). Only a line
    // that begins with a blank asks.
    const auto isBlank = [&](qsizetype k) { return line.at(k) == u' ' || line.at(k) == u'\t'; };
    // The run asked last answers for the blanks it holds: most lines' blanks share one.
    Range askedRun(0, 0);
    bool runIsText = false;
    bool runAfterSpan = false;
    std::optional<bool> afterSpanLineBreak;
    // The tabs the reading wrote past the list-indent tabs for an item inside
    // a task (or a task inside an item) carry no style, but indent all the
    // same: only the blanks past those are text.
    std::optional<qsizetype> indentTabsEnd;
    // Whether the line's blanks after its containers' markers and indentation
    // lie inside a raw tag that goes on from the line before and past them.
    std::optional<bool> blanksInTag;
    const auto inTagGoingOn = [&] {
        if (!blanksInTag) {
            qsizetype text = processedLength;
            while (text < line.size() && isBlank(text))
                ++text;
            const auto tagAt = [&](qsizetype at) {
                return !attributesAt(content, at).value(ZQAttr::HtmlTag).isNull();
            };
            blanksInTag = processedLength > 0 && lineRange.location > 0 && text < line.size()
                && text > processedLength && tagAt(lineRange.location - 1)
                && tagAt(lineRange.location + text - 1) && tagAt(lineRange.location + text);
        }
        return *blanksInTag;
    };
    const auto isText = [&](qsizetype k) {
        const qsizetype at = lineRange.location + k;
        if (!askedRun.contains(at)) {
            const plat::Attributes& attributes = attributesAt(content, at, &askedRun);
            runIsText = !attributes.value(ZQAttr::FilterLink).isNull()
                || !attributes.value(ZQAttr::FilterCode).isNull();
            runAfterSpan = false;
            if (!runIsText && !attributes.contains(ZQAttr::InListIndent)) {
                if (!afterSpanLineBreak) {
                    const auto marksSpan = [](const plat::Attributes& before) {
                        return !before.value(ZQAttr::FilterCode).isNull() || !before.value(ZQAttr::FilterLink).isNull();
                    };
                    afterSpanLineBreak = lineRange.location > 0 && marksSpan(attributesAt(content, lineRange.location - 1));
                }
                runIsText = runAfterSpan = *afterSpanLineBreak || inTagGoingOn();
            }
        }
        if (runAfterSpan && line.at(k) == u'\t') {
            if (!indentTabsEnd)
                indentTabsEnd = isNativeListAppendLine ? processedLength
                                                       : tabsTakingLineDeeper(parent, processedLength, line, virtualTabs);
            return k >= *indentTabsEnd;
        }
        return runIsText;
    };
    bool blanksAreText = !entity.isNotFound();
    if (processedLength < indentable && isBlank(processedLength)) {
        qsizetype k = processedLength;
        while (k < indentable && isBlank(k) && !isText(k))
            ++k;
        if (k < indentable && isBlank(k)) {
            indentable = k;
            blanksAreText = true;
        }
    }
    // A tab that indented code written in its own style begins with is the
    // code's: it takes the line into no item (code after an empty item).
    const bool codeTab = processedLength < line.size() && line.at(processedLength) == u'\t'
        && !attributesAt(content, lineRange.location + processedLength).value(ZQAttr::IndentBlock).isNull();
    // The block the line may join or go on. Only after an item can the
    // line's tabs take it into one (retrieveParentListNode asks the same).
    if (!isNativeListAppendLine && !codeTab && isListItem(lastTextNodeIn(parent)))
        processedLength += retrieveParentListNode(parent, processedLength, indentable - processedLength, line,
                                                  lineRange, virtualTabs);
    ZQTextNode* const lastNode = lastTextNodeIn(parent);
    const Range contentRange(lineRange.location + processedLength, lineRange.length - processedLength);
    auto node = ZSTreeArena::make<ZQTextNode>();
    node->setLineRange(lineRange);
    node->setContentRange(contentRange);
    const auto takeRenderContent = [&] {
        if (m_rendersContent)
            node->setRenderContent(
                ZSTreeArena::make<plat::MutableAttributedString>(content.attributedSubstring(contentRange)));
    };
    // The text is kept only by a node that joins no block before it.
    const QStringView text = line.mid(processedLength);

    // Only the blanks that begin the text may indent it: the line is widened
    // up to them, and only when they or the text before hold a tab.
    qsizetype blanksEnd = processedLength;
    while (blanksEnd < line.size() && (line.at(blanksEnd) == u' ' || line.at(blanksEnd) == u'\t'))
        ++blanksEnd;
    // Past the text before them the widened blanks are all spaces: only their
    // columns matter.
    qsizetype expandedProcessed = processedLength;
    qsizetype expandedEnd = 0;
    if (const auto columns = widenedColumns(line, processedLength, std::min(blanksEnd, line.size()))) {
        expandedProcessed = columns->processed;
        expandedEnd = columns->end;
    } else {
        QString widened;
        expandedEnd = widenedTabs(line.left(blanksEnd), widened, expandedProcessed).size();
    }

    // Blanks in code are text: a line of them is a paragraph, and they do not
    // indent it. Only a line that starts with a blank asks where code is. A
    // line break a character reference stands for is text as well. So is an
    // empty line that a line break of a code span or of a link's text began:
    // the span's closing backticks or the link's "]" stood on it, and a
    // blank line there would end the paragraph.
    const auto afterSpanBreak = [&] {
        if (lineRange.location == 0 || processedLength > 0
            || !std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'\n' || c == u'\r'; }))
            return false;
        // Most line breaks hold neither name: their mask answers without a lookup.
        static const quint64 spanBits =
            plat::Attributes::nameBit(ZQAttr::FilterCode) | plat::Attributes::nameBit(ZQAttr::FilterLink);
        const plat::Attributes& before = attributesAt(content, lineRange.location - 1);
        return (before.nameMask() & spanBits)
            && (!before.value(ZQAttr::FilterCode).isNull() || !before.value(ZQAttr::FilterLink).isNull());
    };
    // A line whose line end begins a link's text held the link's "[": no
    // blank line either, whatever blanks came before it.
    const auto opensLinkText = [&] {
        return !text.empty() && (text.back() == u'\n' || text.back() == u'\r')
            && marksLinkText(attributesAt(content, lineRange.end() - 1));
    };
    const bool blankOnly =
        std::all_of(text.begin(), text.end(), ZQShared::isLineBlank) && !blanksAreText
        && !afterSpanBreak() && !opensLinkText();
    const qsizetype indentEnd =
        !blanksAreText ? expandedEnd : ZSUtils::locationAfterTabExpansion(line, indentable);
    const bool indented = expandedProcessed < expandedEnd;
    const qsizetype code = blankOnly || indented ? firstMarked(content, ZQAttr::FilterCode, contentRange) : plat::NotFound;
    if (code == plat::NotFound && blankOnly) {
        node->setNodeType(ZQNodeType::BlankLine);
    } else {
        node->setNodeType(ZQNodeType::Paragraph);
        const qsizetype spaces = code != contentRange.location
            ? std::max<qsizetype>(std::min(indentEnd, expandedEnd) - expandedProcessed, 0)
            : 0;
        // Indented code cannot interrupt a paragraph, but follows any other
        // block. Raw HTML on a line whose line break before is raw HTML too
        // goes on an HTML block over a blank line (a comment's, a script's):
        // the block's text, however deep it is indented.
        const qsizetype textStart = lineRange.location + std::min(blanksEnd, line.size());
        const auto continuesHtmlBlock = [&] {
            return lineRange.location > 0 && textStart < content.length()
                && attributesAt(content, lineRange.location - 1).contains(ZQAttr::HtmlTag)
                && attributesAt(content, textStart).contains(ZQAttr::HtmlTag);
        };
        if (spaces >= 4 && !continuesHtmlBlock()
            && (!lastNode || lastNode->nodeType() != ZQNodeType::Paragraph
                || isClosedHtmlBlock(content, lastChildOf(parent), lineRange.location, m_htmlEndScans,
                                     m_htmlOpeningScans))) {
            node->setNodeType(ZQNodeType::IndentedCode);
            node->setNodeStatus(ZQTextNode::StatusLiteral);
        }
    }

    const int fenced = checkFencedCodeBlock(lastNode, line, processedLength);
    if (fenced == 2 || fenced == 3) {
        parent = lastChildOf(parent);
        if (!m_paragraphsInPlace)
            takeRenderContent();
        node->setNodeType(ZQNodeType::Paragraph);
        node->setNodeStatus(ZQTextNode::StatusLiteral | (fenced == 3 ? ZQTextNode::StatusFenceClosed : 0));
        node->setContent(lineContent(text));
        appendNode(parent, std::move(node));
        return parent;
    }

    // A line that goes on a paragraph adds its rich text to the paragraph's
    // straight from the page.
    if (m_rendersContent && !m_paragraphsInPlace && lastNode && lastNode->nodeType() == ZQNodeType::Paragraph
        && node->nodeType() == ZQNodeType::Paragraph && lastNode->mergeRichParagraph(*node, content))
        return parent;
    // A blank line is written from its text alone; its rich text matters only
    // to the indented code it joins. Code read where the page stands is
    // written from its text too: a copy of its lines' rich text would go unread.
    const bool inPlace = m_paragraphsInPlace && node->nodeType() == ZQNodeType::Paragraph;
    const bool codeAsText = m_paragraphsInPlace
        && (node->nodeType() == ZQNodeType::IndentedCode || node->nodeType() == ZQNodeType::BlankLine);
    if (!inPlace && !codeAsText
        && (node->nodeType() != ZQNodeType::BlankLine || (lastNode && lastNode->nodeType() == ZQNodeType::IndentedCode)))
        takeRenderContent();
    bool merged = false;
    if (lastNode && lastNode->nodeType() == ZQNodeType::Paragraph && node->nodeType() == ZQNodeType::Paragraph) {
        merged = lastNode->mergeRichParagraph(*node);
    } else if (lastNode && lastNode->nodeType() == ZQNodeType::IndentedCode
               && (node->nodeType() == ZQNodeType::IndentedCode || node->nodeType() == ZQNodeType::BlankLine)) {
        if (codeAsText)
            node->setContent(lineContent(text));
        merged = lastNode->mergeRichIndentCode(*node);
    }
    if (!merged) {
        // A paragraph read where it stands is written from its rich text: a
        // copy of its line would go unread.
        if (!inPlace)
            node->setContent(lineContent(text));
        appendNode(parent, std::move(node));
    }
    return parent;
}

bool ZQRichParser::addLineEndAlone(const plat::AttributedString& content, Range lineRange, QStringView rest,
                                   const ZSTree& parent, bool isNativeListAppendLine)
{
    // Most blank lines, and the end of an empty item's line, hold a line end
    // alone: no blank, tab or reference to ask about. It is a blank line
    // unless a code span or a link's text goes on over it or begins with it,
    // or code before it takes it in (those the steps above tell apart).
    if (m_entities || isNativeListAppendLine || rest.isEmpty()
        || !std::all_of(rest.begin(), rest.end(), [](QChar c) { return c == u'\n' || c == u'\r'; }))
        return false;
    ZQTextNode* const lastNode = lastTextNodeIn(parent);
    if (lastNode
        && (lastNode->nodeType() == ZQNodeType::IndentedCode || lastNode->nodeType() == ZQNodeType::FencedCode))
        return false;
    const Range contentRange(lineRange.end() - rest.size(), rest.size());
    // The line end's dictionary answers for the character before it too when
    // one run holds both: a page of blank lines asks once a line.
    Range endRun;
    const plat::Attributes& atEnd = attributesAt(content, contentRange.end() - 1, &endRun);
    if (marksSpan(atEnd))
        return false;
    if (contentRange.location == lineRange.location && lineRange.location > 0 && endRun.location >= lineRange.location
        && marksSpan(attributesAt(content, lineRange.location - 1)))
        return false;
    // The line end's run, when it holds the whole rest without a code
    // span's name, tells at once that no code is there.
    static const quint64 codeBit = plat::Attributes::nameBit(ZQAttr::FilterCode);
    const bool oneRunWithoutCode = endRun.location <= contentRange.location && !(atEnd.nameMask() & codeBit);
    if (!oneRunWithoutCode && firstMarked(content, ZQAttr::FilterCode, contentRange) != plat::NotFound)
        return false;
    // At the page's level a run of line feeds is one node: a long run of
    // blank lines costs no node, and no walk step, per line.
    const bool lineFeedAtTop = parent.node() == m_rootNode.node() && contentRange == lineRange && rest.front() == u'\n';
    static const quint64 spanBits =
        plat::Attributes::nameBit(ZQAttr::FilterCode) | plat::Attributes::nameBit(ZQAttr::FilterLink);
    if (lineFeedAtTop && !(atEnd.nameMask() & (lineMarkingMask() | spanBits)))
        m_lineFeedRun = endRun;
    if (lineFeedAtTop && lastNode && lastNode->nodeType() == ZQNodeType::BlankLine
        && lastNode->mergeLineFeedLine(lineRange))
        return true;
    // For the writing, a quote's run of blank lines, each its markers and a
    // line feed, is one node as well: each of its lines is written with the
    // quote's markers, as a node of its own would be.
    if (m_paragraphsInPlace && lastNode && rest.size() == 1 && rest.front() == u'\n'
        && contentRange.location > lineRange.location && ZQBlockNodes::hasType(parent, ZQNodeType::Quote)
        && lastNode->mergeMarkedLineFeedLine(lineRange))
        return true;
    // For the writing, the line end right after an item's marker is the
    // item's own: a long list of empty items costs no node per line end.
    if (m_paragraphsInPlace && !lastNode) {
        ZQTextNode* const item = ZQBlockNodes::textNodeIn(parent);
        if (item && item->nodeType() == ZQNodeType::ListItem && item->lineRange().location == lineRange.location
            && item->contentRange().end() == contentRange.location) {
            item->setNodeStatus(item->nodeStatus() | ZQTextNode::StatusLineEndHeld);
            return true;
        }
    }
    auto node = ZSTreeArena::make<ZQTextNode>();
    node->setNodeType(ZQNodeType::BlankLine);
    node->setLineRange(lineRange);
    node->setContentRange(contentRange);
    node->setContent(lineContent(rest));
    appendNode(parent, std::move(node));
    return true;
}

int ZQRichParser::checkFencedCodeBlock(ZQTextNode* fenced, QStringView line, qsizetype processedLength) const
{
    if (!fenced || fenced->nodeType() != ZQNodeType::FencedCode
        || (fenced->nodeStatus() & ZQTextNode::StatusFenceClosed))
        return 0;
    const auto info = ZQBlockNodes::infoOf<ZQTextNodeFencedBlock>(*fenced);
    if (!info || info->fencedBlockType() != u"S")
        return 0;
    // The fence is read with tabs widened to spaces, as the markup reader sees it.
    QString widened;
    qsizetype expandedProcessedLength = processedLength;
    const QStringView safeline = widenedTabs(line, widened, expandedProcessedLength);
    const qsizetype from = std::min(expandedProcessedLength, safeline.size());
    // The closing fence starts the line, as the markup reader sees it: a
    // pattern's "^" would also match after a form feed inside the line.
    const auto match = ZQLineMarkers::codeFence(safeline, Range(from, safeline.size() - from));
    if (match) {
        const Range marker = match->rangeAtIndex(2);
        const Range tag = match->rangeAtIndex(3);
        const QString& opening = info->fencedMarker();
        if ((tag.location == plat::NotFound || tag.length == 0) && marker.length >= opening.size()
            && !opening.isEmpty() && safeline.at(marker.location) == opening.at(0)
            && ZQLineMarkers::onlyBlanksToLineEnd(safeline, marker.end(), safeline.size())) {
            fenced->setNodeStatus(fenced->nodeStatus() | ZQTextNode::StatusFenceClosed);
            return 3;
        }
    }
    return 2;
}
