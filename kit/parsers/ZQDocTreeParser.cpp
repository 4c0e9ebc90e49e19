#include "kit/parsers/ZQDocTreeParser.h"

#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQFilterRoles.h"
#include "kit/filters/ZQLineMarkers.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/filters/ZQSeparatorFilter.h"
#include "kit/foundation/ZQShared.h"
#include "kit/foundation/ZQStringSlice.h"
#include "kit/model/ZQLineMapping.h"
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZQTextNode.h"
#include "kit/parsers/ZQDocTreeCheck.h"
#include "kit/parsers/ZQContainerMarkers.h"
#include "kit/parsers/ZQFilterPipe.h"
#include "platform/foundation/StringLines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <type_traits>
#include <typeinfo>
#include <string_view>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// One line of the page while it is parsed: the escape-masked copy with its tabs
// expanded (all matching runs on it) and where it stands in the text.
struct ZQDocTreeParser::Line {
    QString working;
    std::vector<plat::Range> tabs;
    std::vector<qsizetype> tabShifts; // the columns added by the tabs before each
    plat::Range range;

    qsizetype end() const { return working.size(); }
    qsizetype spacesFrom(qsizetype p) const
    {
        qsizetype i = p;
        while (i < working.size() && working.at(i) == QLatin1Char(' '))
            ++i;
        return i - p;
    }
    // Every nesting level maps its marker: from the tab at hand, not the first.
    plat::Range toText(plat::Range inLine) const
    {
        const plat::Range r = ZQRenderUtil::rangeBeforeTabExpansion(inLine, tabs, tabShifts);
        return plat::Range(r.location + range.location, r.length);
    }
    qsizetype toTextLocation(qsizetype p) const
    {
        return (tabs.empty() ? p : ZQRenderUtil::locationBeforeTabExpansion(p, tabs, tabShifts)) + range.location;
    }
    plat::Range toTextLineEnd(qsizetype p) const
    {
        const qsizetype start = toTextLocation(p);
        return plat::Range(start, range.end() - start);
    }
    // The text from p to the line end with the blanks before its first character
    // written as the columns they fill: a tab that a container's marker split,
    // or one that stops at columns the content no longer starts on, keeps its width.
    QString textByColumnsFrom(qsizetype p, const QString& text) const
    {
        const qsizetype first = p + spacesFrom(p);
        const qsizetype from = toTextLocation(first);
        return QString(first - p, QLatin1Char(' ')) + text.mid(from, range.end() - from);
    }
    // From p (clamped to the line) to the line end.
    plat::Range rest(qsizetype p) const
    {
        const qsizetype from = std::min(p, working.size());
        return plat::Range(from, working.size() - from);
    }
    // Whether a divider ("***", "- - -", "___") runs from p to the line end. Every
    // nesting level asks again: what stops a divider on this line is found once.
    bool dividerFrom(qsizetype p)
    {
        qsizetype q = p;
        while (q < p + 3 && q < working.size() && working.at(q) == QLatin1Char(' '))
            ++q;
        if (q >= working.size())
            return false;
        const char16_t c = working.at(q).unicode();
        const int kind = c == u'-' ? 0 : c == u'*' ? 1 : c == u'_' ? 2 : -1;
        if (kind < 0)
            return false;
        if (lastNonDivider[kind] == Unknown) {
            qsizetype i = working.size() - 1;
            while (i >= 0 && (working.at(i) == QChar(c) || ZQLineMarkers::isMarkdownSpace(working.at(i).unicode())))
                --i;
            lastNonDivider[kind] = i;
        }
        if (lastNonDivider[kind] >= q)
            return false;
        qsizetype marks = 0;
        for (qsizetype i = q; i < working.size() && marks < 3; ++i)
            marks += working.at(i) == QChar(c);
        return marks >= 3;
    }
    void reset() { std::fill(std::begin(lastNonDivider), std::end(lastNonDivider), Unknown); }

    static constexpr qsizetype Unknown = -2;
    qsizetype lastNonDivider[3] = {Unknown, Unknown, Unknown};
};

namespace {

using plat::Range;

std::shared_ptr<const plat::Regex> compile(const char* pattern, unsigned options)
{
    return plat::Regex::create(QString::fromLatin1(pattern), options);
}

ZQTextNode* textNode(const ZSTree& tree)
{
    return ZQBlockNodes::textNodeIn(tree);
}

ZQTextNode* textNode(const ZSTreeNode& node)
{
    return ZQBlockNodes::textNodeIn(node);
}

bool hasType(const ZSTree& tree, quint64 type)
{
    return ZQBlockNodes::hasType(tree, type);
}

// Whether the node is a fenced block that takes the next lines. Asked at
// every level of every line, mostly of nodes that are not.
bool isOpenFence(const ZSTree& tree)
{
    const ZQTextNode* node = textNode(tree);
    return node && node->nodeType() == ZQNodeType::FencedCode && !(node->nodeStatus() & ZQTextNode::StatusFenceClosed);
}

// Whether the tag name (ASCII letters and digits) names a block of HTML, in
// any case. Asked for every line that begins with "<": the name is lowered
// into a small buffer and compared with the few names of its length.
bool isHTMLBlockTagName(QStringView name)
{
    // Views, so that a name of another length is passed over on its size alone.
    static constexpr std::string_view names[] = {
        "article", "header", "aside", "hgroup", "blockquote", "hr", "iframe", "body", "li", "map",
        "button", "object", "canvas", "ol", "caption", "output", "col", "p", "colgroup", "pre",
        "dd", "progress", "div", "section", "dl", "table", "td", "dt", "tbody", "embed",
        "textarea", "fieldset", "tfoot", "figcaption", "th", "figure", "thead", "footer", "tr", "form",
        "ul", "h1", "h2", "h3", "h4", "h5", "h6", "video", "script", "style"};
    constexpr qsizetype Longest = 10;
    if (name.size() > Longest)
        return false;
    char lowered[Longest];
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        lowered[i] = char(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c);
    }
    const std::string_view wanted(lowered, std::size_t(name.size()));
    return std::any_of(std::begin(names), std::end(names), [&](std::string_view known) { return wanted == known; });
}

// The last child of a node of the page's tree, read in place with no handle
// made. The parse appends, and removes settled blocks only, never the last: a
// root's remembered last child is the end of its children, as for every node.
const std::shared_ptr<ZSTreeNode>* lastChildIn(const ZSTree& tree)
{
    const auto& children = tree.node()->children;
    Q_ASSERT(children.empty() ? !tree.lastChild() : tree.lastChild().node() == children.back());
    return children.empty() ? nullptr : &children.back();
}

ZQTextNode* lastChildNode(const ZSTree& tree)
{
    const std::shared_ptr<ZSTreeNode>* last = lastChildIn(tree);
    return last ? ZQBlockNodes::textNodeIn(**last) : nullptr;
}

// The character where a block marker would stand (after up to three spaces).
char16_t markerCharacter(const QString& s, qsizetype from)
{
    return lineMarkerCharacter(s, from, s.size());
}

// A paragraph that may hold link definitions: one that begins with "[" (an
// escaped one is no bracket).
bool mayHoldDefinitions(const ZQTextNode& node)
{
    return node.nodeType() == ZQNodeType::Paragraph && markerCharacter(node.content(), 0) == u'[';
}

// The blanks of an item's indentation (spaces, or a tab) that begin a paragraph of the item
// where its content keeps them (the reading for export): a definition
// begins past them.
qsizetype itemIndentBefore(const ZQTextNode& paragraph, const ZQTextNode* container, bool keepsListIndent)
{
    if (!keepsListIndent || !container
        || (container->nodeType() != ZQNodeType::ListItem && container->nodeType() != ZQNodeType::Task))
        return 0;
    return std::min<qsizetype>(ZQShared::lengthOfLeadingSpacesAndTabs(paragraph.content()), container->indentLength());
}

// Whether a paragraph indented by indent (itemIndentBefore) may begin with definitions.
bool mayHoldDefinitionsIn(const ZQTextNode& node, qsizetype indent)
{
    return node.nodeType() == ZQNodeType::Paragraph && markerCharacter(node.content(), indent) == u'[';
}

bool mayStartListItem(char16_t c, bool quorvelMarkup)
{
    return c == u'-' || c == u'+' || c == u'*' || (c >= u'0' && c <= u'9') || (quorvelMarkup && c == u'#');
}

// Asked of every line, most a line end or a few characters: inlined where
// asked, as a call costs more than the question.
Q_ALWAYS_INLINE bool isBlankIn(const QString& s, plat::Range range, const ZQDocTreeParser::FastCharacterSet& blank)
{
    for (qsizetype i = range.location; i < range.end(); ++i) {
        if (!blank.contains(s.at(i)))
            return false;
    }
    return true;
}

Q_ALWAYS_INLINE bool isBlankFrom(const QString& s, qsizetype from, const ZQDocTreeParser::FastCharacterSet& blank)
{
    return isBlankIn(s, plat::Range(from, s.size() - from), blank);
}

// The text of a list marker or a task's state: one ASCII character ("-",
// "x") or a digit and its sign as a string all items share, anything longer
// as its own.
QString markerText(QStringView text)
{
    static const std::array<QString, 128> ascii = [] {
        std::array<QString, 128> strings;
        for (char16_t c = 0; c < 128; ++c)
            strings[c] = QString(QChar(c));
        return strings;
    }();
    if (text.size() == 1 && text.front().unicode() < 128)
        return ascii[text.front().unicode()];
    // The markers of the first nine items of an ordered list ("1.", "2)").
    static const std::array<QString, 20> digitMarkers = [] {
        std::array<QString, 20> strings;
        for (char16_t d = 0; d < 10; ++d) {
            strings[2 * d] = QString(QChar(u'0' + d)) + QLatin1Char('.');
            strings[2 * d + 1] = QString(QChar(u'0' + d)) + QLatin1Char(')');
        }
        return strings;
    }();
    if (text.size() == 2 && text[0] >= u'0' && text[0] <= u'9' && (text[1] == u'.' || text[1] == u')'))
        return digitMarkers[2 * (text[0].unicode() - u'0') + (text[1] == u')' ? 1 : 0)];
    return text.toString();
}

// Where the line from p ends (its terminator, or n), and whether a tab comes
// before: every character of the page passes here. Every terminator and the
// tab lie at or below CR or at or above U+0085: eight characters at a time
// are asked whether any lies outside the two, and only those are looked at.
qsizetype lineEndFrom(const char16_t* chars, qsizetype p, qsizetype n, bool* hasTabs)
{
    const auto atOther = [&](qsizetype i) {
        const char16_t c = chars[i];
        if (c == u'\t')
            *hasTabs = true;
        return c != u'\t' && plat::isLineTerminator(QChar(c));
    };
    qsizetype i = p;
    // A blank line ends at once: the most common line of all is asked first.
    if (i < n && chars[i] == u'\n')
        return i;
#ifdef __SSE2__
    const __m128i low = _mm_set1_epi16(u'\r' + 1);
    const __m128i span = _mm_set1_epi16(0x85 - (u'\r' + 1) - 1);
    const __m128i zero = _mm_setzero_si128();
    while (i + 8 <= n) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
        // c - (CR + 1) within the span, unsigned: a character between the two.
        const __m128i beyond = _mm_subs_epu16(_mm_sub_epi16(c, low), span);
        const unsigned others = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, zero))) & 0xFFFF;
        if (!others) {
            i += 8;
            continue;
        }
        // Two mask bits a character.
        i += qsizetype(std::countr_zero(others) / 2);
        if (atOther(i))
            return i;
        ++i;
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = chars[i];
        if (c > u'\r' && c < 0x85)
            continue;
        if (atOther(i))
            return i;
    }
    return n;
}

// The column after a blank at column: a tab stops at the next multiple of four.
qsizetype columnAfter(QChar blank, qsizetype column)
{
    return blank == u'\t' ? column + 4 - column % 4 : column + 1;
}

// Blanks without their first columns; a tab that reaches past them leaves
// the columns beyond as spaces.
QString withoutColumns(const QString& blanks, qsizetype columns)
{
    qsizetype column = 0;
    qsizetype at = 0;
    while (at < blanks.size() && column < columns)
        column = columnAfter(blanks.at(at++), column);
    return QString(std::max<qsizetype>(column - columns, 0), u' ') + blanks.mid(at);
}

// Whether a paragraph's text may begin as a definition does: with "[" after
// its blanks (an item's indentation among them).
bool mayBeginDefinition(const QString& content)
{
    const qsizetype at = ZQShared::lengthOfLeadingSpacesAndTabs(content);
    return at < content.size() && content.at(at) == u'[';
}

std::shared_ptr<ZQTextNode> newNode(quint64 type, plat::Range lineRange)
{
    auto node = ZSTreeArena::make<ZQTextNode>();
    node->setNodeType(type);
    node->setLineRange(lineRange);
    return node;
}

} // namespace

ZQDocTreeParser::FastCharacterSet::FastCharacterSet(plat::CharacterSet set) : m_set(std::move(set))
{
    for (char16_t c = 0; c < 128; ++c)
        m_ascii[c] = m_set.contains(QChar(c));
}

ZQDocTreeParser::ZQDocTreeParser()
    : m_blank(plat::CharacterSet::whitespaceAndNewline()),
      m_lineBlank(ZQShared::lineBlankCharacters()),
      m_newlineCharset(plat::CharacterSet::newline()),
      m_filterProvider(ZQFilterPipe::sharedManager())
{
    using plat::RegexAnchorsMatchLines;
    using plat::RegexDotMatchesLineSeparators;
    static const auto linkInlineRefMarker =
        compile("^ {0,3}\\[([^\\[\\]]*)\\]:", RegexAnchorsMatchLines | RegexDotMatchesLineSeparators);
    m_linkInlineRefMarkerPattern = linkInlineRefMarker;

    for (const plat::ObjectPtr& filter : m_filterProvider->container()) {
        auto* leaf = dynamic_cast<ZQLeafBlockParser*>(filter.get());
        if (dynamic_cast<ZQCommonMarkBlockFilter*>(filter.get()) && leaf) {
            m_leafBreakBlockFilters.push_back(filter);
            m_leafParsers.push_back(leaf);
            std::bitset<256> starts;
            for (char16_t c = 0; c < 128; ++c) {
                starts[c] = leaf->mayBeginWith(c, 0);
                starts[128 + c] = leaf->mayBeginWith(c, QuorvelMarkup);
            }
            m_leafStarts.push_back(starts);
            m_anyLeafStarts |= starts;
            if (dynamic_cast<ZQSeparatorFilter*>(filter.get()))
                m_dividerParser = leaf;
        }
    }
}

ZSTree ZQDocTreeParser::processDocTree(const QString& text, plat::Range inRange, ZQLinkRefMap* linkRefMap,
                                       std::vector<std::shared_ptr<ZQLinkRef>>* duplicatedLinkRef,
                                       std::vector<plat::Range>* highlighters, qint64 option)
{
    plat::checkRange(inRange, text.size(), "ZQDocTreeParser::processDocTree");
    // The tree's nodes are laid out together and freed together.
    const ZSTreeArena::Scope arena;
    m_rootNode = ZSTree::treeWithObject(ZSTreeArena::make<ZQTextNode>());
    m_lastLeaf = m_rootNode;
    m_text = &text;
    m_linkRefMap = linkRefMap;
    m_duplicatedLinkRef = duplicatedLinkRef;
    m_option = option;
    m_blankLine = (option & OnlySpacesMakeBlankLines) ? &m_lineBlank : &m_blank;
    m_footnotes.clear();
    m_footnotesNumbered = 0;
    m_trimmedBlanks.clear();
    m_boundaryScanned = 0;
    m_lastBoundary = 0;

    // Escaped characters never count as markers: structure is found on a copy in
    // which each escape reads "vv" (same length, so positions hold). An escape
    // never spans lines, so each line's copy is masked on its own, within the
    // range, rather than the whole page copied first.
    std::vector<Range> escapes;
    // Most lines have no backslash: only those from the next one on are masked.
    qsizetype nextBackslash = text.indexOf(u'\\', inRange.location);
    ZSTree container = m_rootNode;
    Line line;
    const auto visitLine = [&](Range lineRange, bool hasTabs) {
        line.range = lineRange;
        const qsizetype from = std::max(lineRange.location, inRange.location);
        const qsizetype to = std::min(lineRange.end(), inRange.end());
        const bool masks = nextBackslash >= 0 && nextBackslash < to;
        // A line with nothing to mask is read in place in the page, which
        // outlives the parse; only a line to be masked is copied.
        const QChar* const start = text.constData() + lineRange.location;
        line.working = masks && from < to ? QString(start, lineRange.length)
                                           : QString::fromRawData(start, lineRange.length);
        if (masks && from == lineRange.location && to == lineRange.end()) {
            ZQShared::escapeSlashToSafeString(line.working, highlighters ? &escapes : nullptr);
        } else if (masks && from < to) {
            QString part = line.working.mid(from - lineRange.location, to - from);
            ZQShared::escapeSlashToSafeString(part, highlighters ? &escapes : nullptr);
            line.working.replace(from - lineRange.location, to - from, part);
        }
        if (highlighters) {
            for (const Range& r : escapes)
                highlighters->push_back(Range(r.location + from, r.length));
            escapes.clear();
        }
        if (nextBackslash >= 0 && nextBackslash < lineRange.end())
            nextBackslash = text.indexOf(u'\\', lineRange.end());
        line.tabs.clear();
        line.tabShifts.clear();
        line.reset();
        if (hasTabs) {
            line.tabs = ZQShared::tabExpansionRanges(line.working, true);
            line.tabShifts = ZQRenderUtil::tabExpansionShifts(line.tabs);
        }
        m_blankLineMoved = false;
        container = parseLine(line, container);
        if (m_option & DropSettledBlankLines)
            dropSettledBlankLines();
        if ((m_option & StreamSettledBlocks) && m_settledBlocks)
            passSettledBlocks();
    };
    // The lines one after the other, as ZQShared::forEachLine gives them; a line
    // that begins after a line end is read in one pass that finds its end and
    // whether it holds a tab.
    if (!inRange.isEmpty() && !text.isEmpty()) {
        const Range first = ZQShared::lineAt(text, inRange.location);
        visitLine(first, QStringView(text).mid(first.location, first.length).contains(u'\t'));
        const char16_t* const chars = reinterpret_cast<const char16_t*>(text.constData());
        const qsizetype n = text.size();
        for (qsizetype p = inRange.location + std::max<qsizetype>(first.length, 1); p < inRange.end();) {
            if (!plat::isLineTerminator(QChar(chars[p - 1])) || (chars[p - 1] == u'\r' && chars[p] == u'\n')) {
                // After a first line that began before the range: where lineAt goes on.
                const Range other = ZQShared::lineAt(text, p);
                visitLine(other, QStringView(text).mid(other.location, other.length).contains(u'\t'));
                p += std::max<qsizetype>(other.length, 1);
                continue;
            }
            // A line feed alone read from the root is a blank line of the
            // root, whatever came before it: its node goes in as parseLine
            // would put it, without the line's setting up (a page's empty
            // lines, where no run of them is let go).
            if (chars[p] == u'\n' && !(m_option & DropSettledBlankLines) && container.node() == m_rootNode.node()) {
                if ((m_option & MergeBlankLineRuns) && joinsBlankLineRun(p)) {
                    ++p;
                    continue;
                }
                auto [blank, node] = blankLineNode(Range(p, 1));
                node->setContent(lineText(Range(p, 1)));
                node->setContentRange(Range(p, 1));
                appendTree(m_rootNode, std::move(blank));
                ++p;
                continue;
            }
            bool hasTabs = false;
            const qsizetype last = lineEndFrom(chars, p, n, &hasTabs);
            const qsizetype end =
                last == n ? n : chars[last] == u'\r' && last + 1 < n && chars[last + 1] == u'\n' ? last + 2 : last + 1;
            visitLine(Range(p, end - p), hasTabs);
            p = end;
            // Once a blank line at the page's level took the node of the one
            // before it, every line feed after it would too, and the last two
            // are all the tree keeps: the lines before those are passed over.
            if (m_blankLineMoved && container.node() == m_rootNode.node()) {
                qsizetype feeds = p;
                while (feeds < inRange.end() && chars[feeds] == u'\n')
                    ++feeds;
                p = std::max(p, feeds - 2);
            }
        }
    }
    m_spareBlankLines.clear();

    // An HTML block that never met its end is closed in the exported page, so
    // that a comment or a script cannot take in what follows it there.
    if (const auto open = textNode(container);
        open && open->nodeType() == ZQNodeType::HtmlBlock && !m_htmlBlockEnd.isEmpty())
        open->insertCloseTags(m_htmlBlockEnd);
    m_htmlBlockEnd.clear();
    finishTree();
    Q_ASSERT_X(ZQDocTreeCheck::firstBrokenInvariant(m_rootNode, text, inRange).isEmpty(),
               "ZQDocTreeParser::processDocTree",
               qPrintable(ZQDocTreeCheck::firstBrokenInvariant(m_rootNode, text, inRange)));
    m_text = nullptr;
    m_linkRefMap = nullptr;
    m_duplicatedLinkRef = nullptr;
    m_lastLeaf = ZSTree();
    return std::exchange(m_rootNode, ZSTree());
}

bool ZQDocTreeParser::joinsBlankLineRun(qsizetype lineFeed)
{
    const auto& children = m_rootNode.node()->children;
    const std::size_t count = children.size();
    ZQTextNode* const last = count > 0 ? textNode(*children[count - 1]) : nullptr;
    if (!last || last->nodeType() != ZQNodeType::BlankLine)
        return false;
    const ZQTextNode* const before = count > 1 ? textNode(*children[count - 2]) : nullptr;
    if (before && before->nodeType() == ZQNodeType::IndentedCode)
        return false;
    return last->mergeLineFeedLine(Range(lineFeed, 1));
}

void ZQDocTreeParser::append(const ZSTree& parent, std::shared_ptr<ZQTextNode> node)
{
    appendTree(parent, ZSTree::treeWithObject(std::move(node)));
}

namespace {
// Makes a blank line node that served before fit a new line: a blank line
// under the root holds its ranges and content and nothing aside, and those
// are set over in place (the caller sets the content and its range).
// Anything more is cleared whole. Read through a const view, which makes no parts.
void reuseAsBlankLine(ZQTextNode* text, Range lineRange)
{
    const ZQTextNode& old = *text;
    // A blank line's node mostly never made any of those parts: nothing to ask.
    const bool plain = !old.hasExtraParts()
        || (old.mergedContentRanges().empty() && old.mergedMarkerRanges().empty() && !old.renderContent()
            && old.renderHtml().isEmpty() && old.closeTags().isEmpty() && old.subtreeCloseTags().isEmpty());
    if (plain) {
        text->setNodeStatus(0);
        text->setIndentLength(0);
        text->setIsMergedParagraph(false);
        text->setIsTightList(false);
        text->setIsListMarkerInsideLine(false);
        text->setMarkerRange(Range(0, 0));
        text->setNodeInfo(nullptr);
    } else {
        *text = ZQTextNode();
        text->setNodeType(ZQNodeType::BlankLine);
    }
    text->setLineRange(lineRange);
}

bool isItemType(quint64 type)
{
    return type == ZQNodeType::ListItem || type == ZQNodeType::Task;
}

// How many lines of a run of blank lines between blocks of these types the
// export or the styling reads: all of those after code (the export's code runs
// on over them, the styling paints them as code); between two items one under
// OneBlankLineReadBetweenItems (it tells whether they part), else all.
constexpr qsizetype AllBlankLines = std::numeric_limits<qsizetype>::max();
qsizetype blankLinesRead(quint64 before, quint64 after, qint64 option)
{
    if (before == ZQNodeType::IndentedCode)
        return AllBlankLines;
    if (!isItemType(before) || !isItemType(after))
        return 0;
    return (option & ZQDocTreeParser::OneBlankLineReadBetweenItems) ? 1 : AllBlankLines;
}

// Where a blank line under a quote goes: the deepest item the quote's last
// block leaves open, the fence left open that item ends with (intoFence), or
// none (the quote itself).
ZSTree quotedBlankLineTarget(const ZSTree& quote, bool* intoFence)
{
    // Read in place: a handle is made on the node found alone.
    *intoFence = false;
    const std::shared_ptr<ZSTreeNode>* deepest = nullptr;
    for (const std::shared_ptr<ZSTreeNode>* last = lastChildIn(quote); last;) {
        const ZQTextNode* const node = textNode(**last);
        if (!node)
            break;
        if (isItemType(node->nodeType()) && !(*last)->children.empty()) {
            deepest = last;
            last = &(*last)->children.back();
            continue;
        }
        // Inside the item the line carries the quote's marker only: it goes
        // on the fence the item leaves open, as a blank line of its own does.
        if (deepest && node->nodeType() == ZQNodeType::FencedCode
            && !(node->nodeStatus() & ZQTextNode::StatusFenceClosed)) {
            *intoFence = true;
            return ZSTree(*last);
        }
        break;
    }
    return deepest ? ZSTree(*deepest) : ZSTree();
}

// Whether the line is the last of each block around it up to a quote that
// recorded its marker on the line: were the line to go, no block would hold
// that marker.
bool lastLineOfMarkingQuote(const ZSTreeNode& line, Range lineRange)
{
    for (const ZSTreeNode* inner = &line; inner->parent; inner = inner->parent) {
        const ZSTreeNode& outer = *inner->parent;
        if (outer.children.empty() || outer.children.back().get() != inner)
            return false;
        const ZQTextNode* const container = textNode(outer);
        if (!container)
            return false;
        if (container->nodeType() == ZQNodeType::Quote) {
            const auto& markers = container->mergedMarkerRanges();
            return std::any_of(markers.begin(), markers.end(),
                               [&](Range marker) { return lineRange.contains(marker.location); });
        }
    }
    return false;
}

} // namespace

std::pair<ZSTree, ZQTextNode*> ZQDocTreeParser::blankLineNode(Range lineRange)
{
    if (m_spareBlankLines.empty()) {
        auto node = newNode(ZQNodeType::BlankLine, lineRange);
        ZQTextNode* text = node.get();
        return {ZSTree::treeWithObject(std::move(node)), text};
    }
    ZSTree blank = std::move(m_spareBlankLines.back());
    m_spareBlankLines.pop_back();
    ZQTextNode* text = textNode(blank);
    reuseAsBlankLine(text, lineRange);
    return {std::move(blank), text};
}

ZQTextNode* ZQDocTreeParser::moveSettledBlankLine(Range lineRange)
{
    // With the root's children ending in a single blank line and a block (or
    // a second blank line), one more blank line there would have
    // dropSettledBlankLines let the first go: it takes the new line instead,
    // moved past the last, which leaves the tree as appending and dropping
    // would at a fraction of the cost.
    const auto& children = m_rootNode.node()->children;
    const auto typeAt = [&](std::size_t index) {
        const ZQTextNode* node = ZQBlockNodes::textNodeIn(*children[index]);
        return node ? node->nodeType() : ZQNodeType::Paragraph;
    };
    const std::size_t count = children.size();
    if (count < 2 || typeAt(count - 2) != ZQNodeType::BlankLine)
        return nullptr;
    const quint64 last = typeAt(count - 1);
    if (count > 2) {
        // A run that still grows (the last line is blank too) keeps its last
        // two lines, which is too few only where an item coming next would
        // read more of it.
        const quint64 before = typeAt(count - 3);
        if (before == ZQNodeType::BlankLine
            || (last == ZQNodeType::BlankLine ? blankLinesRead(before, ZQNodeType::ListItem, m_option) > 2
                                              : blankLinesRead(before, last, m_option) > 0))
            return nullptr;
    }
    return reuseLastButOne(m_rootNode, lineRange);
}

ZQTextNode* ZQDocTreeParser::moveSettledBlankLineInItem(const ZSTree& item, Range lineRange)
{
    // As at the page's level: a run of blank lines at the item's end that
    // still grows keeps its last two lines, unless what comes before it reads
    // more of it. The item's first child (its marker line's blank, for an
    // empty item) is never let go: it tells what the item began with.
    const auto& children = item.node()->children;
    const auto typeAt = [&](std::size_t index) {
        const ZQTextNode* node = ZQBlockNodes::textNodeIn(*children[index]);
        return node ? node->nodeType() : ZQNodeType::Paragraph;
    };
    const std::size_t count = children.size();
    if (count < 3 || typeAt(count - 1) != ZQNodeType::BlankLine || typeAt(count - 2) != ZQNodeType::BlankLine)
        return nullptr;
    const quint64 before = typeAt(count - 3);
    if (before == ZQNodeType::BlankLine ? count > 3 : blankLinesRead(before, ZQNodeType::ListItem, m_option) > 2)
        return nullptr;
    return reuseLastButOne(item, lineRange);
}

ZQTextNode* ZQDocTreeParser::reuseLastButOne(const ZSTree& container, Range lineRange)
{
    auto& children = container.node()->children;
    const std::size_t count = children.size();
    std::swap(children[count - 2], children[count - 1]);
    children[count - 2]->indexInParent = qint32(count - 2);
    children[count - 1]->indexInParent = qint32(count - 1);
    textNode(container)->setRememberedLastChild(children.back());
    m_lastLeaf = ZSTree(children.back());
    ZQTextNode* text = textNode(m_lastLeaf);
    reuseAsBlankLine(text, lineRange);
    return text;
}

void ZQDocTreeParser::dropSettledBlankLines()
{
    // The parse reads only the last two blocks (the open one and, for a setext
    // underline, the one before it), so a run of blank lines before them is
    // settled. The export reads such a run only between two code lines (the
    // code runs on over it) and between two items (it ends their list or, moved
    // into the first, loosens it); the styling after code, and one of those
    // between two items. Any other run is let go.
    // Asked after every line: the children are read in place, with no handles made.
    const auto& children = m_rootNode.node()->children;
    const auto typeAt = [&](std::size_t index) {
        const ZQTextNode* node = ZQBlockNodes::textNodeIn(*children[index]);
        return node ? node->nodeType() : ZQNodeType::Paragraph;
    };
    const std::size_t count = children.size();
    if (count < 3 || typeAt(count - 3) != ZQNodeType::BlankLine || typeAt(count - 2) == ZQNodeType::BlankLine)
        return;
    std::size_t first = count - 3;
    while (first > 0 && typeAt(first - 1) == ZQNodeType::BlankLine)
        --first;
    // The lines read stay, the last of the run.
    const qsizetype read = first > 0 ? blankLinesRead(typeAt(first - 1), typeAt(count - 2), m_option) : 0;
    if (read >= qsizetype(count - 2 - first))
        return;
    const auto dropped = qsizetype(count - 2 - first) - read;
    // A node let go serves a later blank line only in a tree handed on as it
    // grows (the export's): in one held whole until a walk lets it go (the
    // styling's), an old node taken far down the page would hold the memory
    // of its part of the page until the walk reached it.
    if (m_option & StreamSettledBlocks) {
        for (std::size_t i = first; i < first + std::size_t(dropped); ++i)
            m_spareBlankLines.emplace_back(children[i]);
    }
    m_rootNode.removeChildrenInRange(qsizetype(first), dropped);
    // The blocks looked at for passSettledBlocks move up with the rest.
    if (m_boundaryScanned > qsizetype(first))
        m_boundaryScanned = std::max(qsizetype(first), m_boundaryScanned - dropped);
    if (m_lastBoundary > qsizetype(first))
        m_lastBoundary -= dropped;
}

void ZQDocTreeParser::passSettledBlocks()
{
    // The parse changes only the last two blocks, and the export of a block
    // reads on only over the blocks of its list or its run of code lines and
    // the blank lines between them: every block before one that is neither,
    // nor blank, is settled once that one is not among the last two. A
    // paragraph that may be all definitions ends nothing: once they are taken
    // out it is gone, and the blocks around it meet. Looked for once per
    // block, and handed on in batches, so that the parse pays next to nothing
    // per line.
    static constexpr qsizetype Batch = 32;
    const auto& children = m_rootNode.node()->children;
    const qsizetype last = qsizetype(children.size()) - 3;
    for (; m_boundaryScanned <= last; ++m_boundaryScanned) {
        const ZQTextNode* node = ZQBlockNodes::textNodeIn(*children[size_t(m_boundaryScanned)]);
        const quint64 type = node ? node->nodeType() : ZQNodeType::Paragraph;
        if (type != ZQNodeType::BlankLine && type != ZQNodeType::ListItem && type != ZQNodeType::Task
            && type != ZQNodeType::IndentedCode
            && !(node && mayHoldDefinitions(*node)))
            m_lastBoundary = m_boundaryScanned;
    }
    if (m_lastBoundary < Batch)
        return;
    const qsizetype settled = finishBlocks(m_lastBoundary);
    m_settledBlocks(m_rootNode, settled);
    m_rootNode.removeChildrenInRange(0, settled);
    m_boundaryScanned -= m_lastBoundary;
    m_lastBoundary = 0;
}

void ZQDocTreeParser::appendTree(const ZSTree& parent, ZSTree child)
{
    // Nodes are cut from the text by their line ranges.
    Q_ASSERT(!textNode(child) || (textNode(child)->lineRange().location >= 0
                                  && textNode(child)->lineRange().end() <= m_text->size()));
    parent.appendChild(child);
    m_lastLeaf = std::move(child);
}

// Read in line where called: a list of empty items makes one per line.
[[gnu::always_inline]] inline ZSTree ZQDocTreeParser::appendItem(const ZSTree& container,
                                                                 std::shared_ptr<ZQTextNode> item, Range whole,
                                                                 Range marker)
{
    item->setContentRange(whole);
    item->setMarkerRange(marker);
    item->setContent(lineText(whole));
    ZSTree tree = ZSTree::treeWithObject(std::move(item));
    appendTree(container, tree);
    return tree;
}

[[gnu::always_inline]] inline void ZQDocTreeParser::appendLineEnd(const ZSTree& item, const Line& line, qsizetype p)
{
    auto blank = newNode(ZQNodeType::BlankLine, line.range);
    const Range lineEnd = line.toTextLineEnd(p);
    blank->setContentRange(lineEnd);
    // Without a tab the content is the line's own text.
    blank->setContent(line.tabs.empty() ? lineText(lineEnd) : contentFrom(line, p));
    append(item, std::move(blank));
}

ZSTree ZQDocTreeParser::parseLine(Line& line, const ZSTree& parentNode)
{
    const QString& text = *m_text;
    const auto parent = textNode(parentNode);
    const quint64 parentType = parent ? parent->nodeType() : ZQNodeType::Paragraph;

    if (isBlankFrom(line.working, 0, *m_blankLine)) {
        if (parentType == ZQNodeType::HtmlBlock && !m_htmlBlockEnd.isEmpty()) {
            // A comment, script or the like runs on over blank lines to its end.
            parent->mergeParagraphLine(line.range, line.range, lineText(line.range), !(m_option & SkipMergedRanges));
            return parentNode;
        }
        // A blank line carries no quote marker: it ends every quote the line
        // is in, and code left open inside them with them. It stays in the
        // item holding the outermost of them, where the item's next lines go.
        ZSTree outermostQuote;
        if (parentNode.node() != m_rootNode.node()) {
            for (ZSTree up = parentNode; up && up.node() != m_rootNode.node(); up = up.parent()) {
                if (hasType(up, ZQNodeType::Quote))
                    outermostQuote = up;
            }
        }
        const ZSTree quotesEnd = outermostQuote ? outermostQuote.parent() : ZSTree();
        const bool endsQuotes = static_cast<bool>(outermostQuote);
        const bool staysInItem = endsQuotes && quotesEnd.node() != m_rootNode.node();
        // A blank line bound for the root mostly takes the node of one let go at once.
        if ((m_option & DropSettledBlankLines) && parentType != ZQNodeType::FencedCode && !staysInItem
            && (parentType == ZQNodeType::Quote || parentType == ZQNodeType::HtmlBlock
                || parentNode.node() == m_rootNode.node())) {
            if (ZQTextNode* node = moveSettledBlankLine(line.range)) {
                node->setContent(lineText(line.range));
                node->setContentRange(line.range);
                // Behind a blank line still (not a block it was moved past),
                // every blank line after it would take its place alike.
                const auto& children = m_rootNode.node()->children;
                const ZQTextNode* const behind =
                    children.size() >= 2 ? ZQBlockNodes::textNodeIn(*children[children.size() - 2]) : nullptr;
                m_blankLineMoved = behind && behind->nodeType() == ZQNodeType::BlankLine;
                return m_rootNode;
            }
        }
        auto [blank, node] = blankLineNode(line.range);
        node->setContent(lineText(line.range));
        node->setContentRange(line.range);
        if (parentType == ZQNodeType::FencedCode && (m_option & SkipListIndent)) {
            // A blank line of a block inside an item: the item's indentation is no code.
            const qsizetype start = std::min<qsizetype>(line.spacesFrom(0), parent->indentLength());
            node->setContent(contentFrom(line, start));
            node->setContentRange(line.toTextLineEnd(start));
        }
        if (endsQuotes || parentType == ZQNodeType::HtmlBlock) {
            appendTree(staysInItem ? quotesEnd : m_rootNode, std::move(blank));
            return m_rootNode;
        }
        appendTree(parentNode, std::move(blank));
        const ZSTreeNode* above = parentNode.node()->parent;
        const ZQTextNode* besideLast =
            above ? ZQBlockNodes::textNodeIn(*above->children.back()) : nullptr;
        if (parentType == ZQNodeType::FencedCode || (besideLast && besideLast->nodeType() == ZQNodeType::IndentedCode))
            return parentNode;
        return m_rootNode;
    }

    if (parentType == ZQNodeType::HtmlBlock) {
        // The line's content range is left empty, as the block's lines record it.
        parent->mergeParagraphLine(line.range, Range(0, 0), lineText(line.range), !(m_option & SkipMergedRanges));
        return containsHTMLBlockEnd(QStringView(text).mid(line.range.location, line.range.length), m_htmlBlockEnd)
            ? m_rootNode
            : parentNode;
    }

    // Asked here of the few lines short enough to be one.
    const QString& w = line.working;
    if (w.size() <= 4 && w.at(0) == u'>' && (w.size() < 4 || mayStartListItem(w.at(2).unicode(), false))) {
        if (ZSTree container = lineAfterQuoteSign(line))
            return container;
    } else if (w.size() == 2 && parentType != ZQNodeType::FencedCode && signAloneAfterItem(line)) {
        return emptyItemAt(line, m_rootNode, 0);
    }
    if (parentType != ZQNodeType::FencedCode) {
        if (ZSTree block = openHTMLBlock(line))
            return block;
    }
    return parseContainers(line, parentType == ZQNodeType::FencedCode);
}

ZSTree ZQDocTreeParser::lineAfterQuoteSign(Line& line)
{
    // The steps for such a line: from the root, which holds no open item or
    // fence before the quote, the sign continues the quote; under it no open
    // item or fence takes the line's rest. An empty rest begins no quote,
    // leaf block or item: what is left is the blank line parseRest makes. A
    // bullet alone after an item of the quote underlines no paragraph and
    // is no divider: it makes its empty item in the quote.
    const QString& w = line.working;
    const qsizetype size = w.size();
    if (size < 2 || w.at(0) != u'>' || w.at(size - 1) != u'\n' || (size > 2 && w.at(1) != u' '))
        return {};
    const bool bullet = size == 4 && (w.at(2) == u'-' || w.at(2) == u'*' || w.at(2) == u'+');
    if (size == 4 && !bullet)
        return {};
    const std::shared_ptr<ZSTreeNode>* last = lastChildIn(m_rootNode);
    ZQTextNode* const quote = last ? ZQBlockNodes::textNodeIn(**last) : nullptr;
    if (!quote || quote->nodeType() != ZQNodeType::Quote)
        return {};
    const qsizetype rest = bullet ? 2 : size - 1;
    if (bullet) {
        const ZQTextNode* const inQuote = lastChildNode(ZSTree(*last));
        if (!inQuote || inQuote->nodeType() != ZQNodeType::ListItem)
            return {};
    } else {
        const char16_t first = markerCharacter(w, rest);
        if (first >= 128 || m_anyLeafStarts[((m_option & QuorvelMarkup) ? 128 : 0) + first])
            return {};
    }
    ZSTree c(*last);
    qint64 parentIndent = 0;
    qsizetype depth = 1;
    descendIntoOpenItems(c, 0, &parentIndent, &depth);
    if (c.node() != *last)
        return {};
    if (m_option & RecordMarkerRanges) {
        if (quote->mergedMarkerRanges().empty())
            quote->mergedMarkerRanges().push_back(quote->markerRange());
        quote->mergedMarkerRanges().push_back(line.toText(Range(0, 1)));
    }
    if (bullet)
        return emptyItemAt(line, c, rest);
    return parseRest(line, rest, std::move(c), parentIndent);
}

bool ZQDocTreeParser::escapedAfterBang(const Line& line) const
{
    // The working line reads an escape as two letters: "<!\_" would open a
    // declaration there, where the page has no letter after "<!".
    const qsizetype lt = ZQLineMarkers::skipSpaces(line.working, 0, line.end(), 3);
    return lt + 2 < line.end() && line.working.at(lt + 1) == u'!'
        && m_text->at(line.toTextLocation(lt + 2)) == u'\\';
}

ZSTree ZQDocTreeParser::openHTMLBlock(Line& line)
{
    // Most lines begin with no "<": asked here, they spare the call. A tag's
    // name may end the line, the page's last one too, which has no terminator.
    const auto opensHTMLBlock = [&] {
        return checkHTMLBlock(line.working)
            || (!line.working.isEmpty() && !plat::isLineTerminator(line.working.back())
                && checkHTMLBlock(line.working + QLatin1Char('\n')));
    };
    if (markerCharacter(line.working, 0) != u'<' || !opensHTMLBlock() || escapedAfterBang(line))
        return {};
    auto node = newNode(ZQNodeType::HtmlBlock, line.range);
    node->setNodeStatus(ZQTextNode::StatusLiteral);
    node->setContent(lineText(line.range));
    ZSTree block = ZSTree::treeWithObject(node);
    appendTree(m_rootNode, block);
    m_htmlBlockEnd = htmlBlockEnd(line.working);
    return containsHTMLBlockEnd(QStringView(*m_text).mid(line.range.location, line.range.length), m_htmlBlockEnd)
        ? m_rootNode
        : block;
}

ZSTree ZQDocTreeParser::parseContainers(Line& line, bool belowOpenFence)
{
    const QString& w = line.working;
    qsizetype p = 0;
    ZSTree c = m_rootNode;
    qint64 parentIndent = 0;
    // The containers c lies in, counted as the line descends, so that the
    // depth bound costs nothing per line.
    qsizetype depth = 0;
    // A bullet alone on its line right after an item of the page's level (a
    // list of empty items) has no container to enter and begins no leaf
    // block: it goes straight to the item it makes.
    bool signAlone = !belowOpenFence && signAloneAfterItem(line);

    for (;;) {
        if (!std::exchange(signAlone, false)) {
            descendIntoOpenItems(c, line.spacesFrom(p), &parentIndent, &depth);
            if (isOpenFence(c))
                return checkFencedBlock(line, c, parentIndent, p);
            if (isIndentCode(line.spacesFrom(p), line, parentIndent, c))
                return parseRest(line, p, std::move(c), parentIndent);

            bool intoFence = false;
            while (markerCharacter(w, p + parentIndent) == u'>') {
                const Range rest = line.rest(p + parentIndent);
                const auto quote = ZQContainerMarkers::quoteSign(w, rest);
                if (!quote)
                    break;
                const std::shared_ptr<ZSTreeNode>* last = lastChildIn(c);
                const auto lastNode = last ? ZQBlockNodes::textNodeIn(**last) : nullptr;
                const Range marker = line.toText(Range(quote->sign, 1));
                if (lastNode && lastNode->nodeType() == ZQNodeType::Quote) {
                    c = ZSTree(*last);
                    ++depth;
                    if (m_option & RecordMarkerRanges) {
                        if (lastNode->mergedMarkerRanges().empty())
                            lastNode->mergedMarkerRanges().push_back(lastNode->markerRange());
                        lastNode->mergedMarkerRanges().push_back(marker);
                    }
                } else if (lastNode && lastNode->nodeType() == ZQNodeType::FencedCode
                           && !(lastNode->nodeStatus() & ZQTextNode::StatusFenceClosed)) {
                    // The marker is text of the open block.
                    c = ZSTree(*last);
                    intoFence = true;
                    break;
                } else if (depth >= MaxContainerDepth) {
                    // The marker is text of the deepest container.
                    break;
                } else {
                    auto node = newNode(ZQNodeType::Quote, line.range);
                    const Range inLine(rest.location, quote->end - rest.location);
                    node->setContentRange(line.toText(inLine));
                    node->setMarkerRange(marker);
                    node->setContent(quoteMarkerContent(line, inLine, quote->sign + 1));
                    ZSTree quoteTree = ZSTree::treeWithObject(std::move(node));
                    appendTree(c, quoteTree);
                    c = std::move(quoteTree);
                    ++depth;
                }
                p = quote->end;
                descendIntoOpenItems(c, line.spacesFrom(p), &parentIndent, &depth);
                if (isIndentCode(line.spacesFrom(p), line, parentIndent, c))
                    return parseRest(line, p, std::move(c), parentIndent);
                if (isOpenFence(c))
                    return checkFencedBlock(line, c, parentIndent, p);
            }
            if (intoFence)
                continue;

            // A line short of the item that holds an open fence ends both: it
            // may open raw HTML at the page's top level as any other line there.
            if (belowOpenFence && c == m_rootNode) {
                if (ZSTree block = openHTMLBlock(line))
                    return block;
            }
            if (ZSTree result = parseLeafBlock(line, p + parentIndent, c))
                return result;
        }
        const auto base = textNode(c);
        qint64 baseIndent = base ? base->indentLength() : 0;
        bool nested = false;
        for (;;) {
            const Range from = line.rest(p + parentIndent);
            if (!mayStartListItem(markerCharacter(w, from.location), m_option & QuorvelMarkup))
                break;
            const auto item = ZQContainerMarkers::listMarkerBounds(w, from, m_option & QuorvelMarkup);
            if (!item || line.dividerFrom(from.location) || depth >= MaxContainerDepth)
                break;
            const Range match(item->start, item->end - item->start);
            // The spaces past the four that join the marker.
            const qsizetype further = item->end - item->spaced;
            const Range signAndSpaces(item->marker, item->spaced - item->marker);
            Range marker = signAndSpaces;
            auto node = newNode(ZQNodeType::ListItem, line.range);
            qint64 indentLength = match.length + baseIndent;
            const bool emptyItem = isBlankFrom(w, match.end(), m_blank);
            if (emptyItem) {
                // No content on the marker's line: the content column is one past the marker.
                qsizetype blanks = 0;
                while (blanks < match.length && w.at(match.end() - 1 - blanks) == QLatin1Char(' '))
                    ++blanks;
                indentLength += 1 - blanks;
            } else if (further > 0) {
                // Five or more spaces: the content starts one space after the marker.
                indentLength -= 3 + further;
            }
            if (further > 0)
                marker.length -= 4;
            node->setIndentLength(indentLength);
            node->setNodeInfo(
                parseListMarker(QStringView(w).mid(signAndSpaces.location, signAndSpaces.length), c));
            c = appendItem(c, node, line.toText(match), line.toText(marker));
            ++depth;
            p = match.end();
            if (markerCharacter(w, p) == u'[') {
                if (const auto task = ZQContainerMarkers::taskMarker(w, line.rest(p))) {
                    // p now counts from the line's start: the container's
                    // indentation lies behind it.
                    p = checkTaskItem(line, *task, node);
                    parentIndent = 0;
                    // An item on the task's line nests inside the task: its
                    // content column counts from the task's, as the writing does.
                    baseIndent = node->indentLength();
                    continue;
                }
            }
            if (further > 0)
                p -= 3 + further;
            // Only blanks follow the marker: no container or leaf block can
            // begin there, and the line's rest is the new item's blank line.
            // Made here where it is one (most empty items), as parseRest
            // would make it: a list of empty items pays for no more.
            if (emptyItem) {
                if (p >= line.end() || !isBlankFrom(w, p, *m_blankLine))
                    return parseRest(line, p, std::move(c), parentIndent);
                appendLineEnd(c, line, p);
                return c;
            }
            nested = true;
            break;
        }
        if (!nested)
            return parseRest(line, p, std::move(c), parentIndent);
    }
}

ZSTree ZQDocTreeParser::emptyItemAt(Line& line, const ZSTree& container, qsizetype sign)
{
    // What the list steps make of the sign and its line feed (see
    // parseContainers): an item of the container whose marker is the sign,
    // its content column one past it, and the blank line of its line end.
    // Such a line holds no tab: the sign lies where the working line has it.
    auto node = newNode(ZQNodeType::ListItem, line.range);
    const ZQTextNode* const base = textNode(container);
    node->setIndentLength(2 + (base ? base->indentLength() : 0));
    auto info = ZSTreeArena::make<ZQTextNodeListItem>();
    info->setMarker(markerText(QStringView(line.working).mid(sign, 1)));
    node->setNodeInfo(std::move(info));
    const Range marker(line.range.location + sign, 1);
    ZSTree item = appendItem(container, std::move(node), marker, marker);
    appendLineEnd(item, line, sign + 1);
    return item;
}

bool ZQDocTreeParser::signAloneAfterItem(const Line& line) const
{
    // Read from the root, the line enters no item (each has a content column
    // past the first), no fence, quote or code, and an underline takes no
    // item: the line makes an item, or a paragraph where no bullet is one.
    const QString& w = line.working;
    if (w.size() != 2 || w.at(1) != u'\n' || (w.at(0) != u'-' && w.at(0) != u'*' && w.at(0) != u'+'))
        return false;
    const ZQTextNode* last = lastChildNode(m_rootNode);
    return last && (last->nodeType() == ZQNodeType::ListItem || last->nodeType() == ZQNodeType::Task)
        && last->indentLength() > 0;
}

void ZQDocTreeParser::descendIntoOpenItems(ZSTree& from, qint64 indent, qint64* parentIndent, qsizetype* depth) const
{
    *parentIndent = 0;
    const auto start = textNode(from);
    if (!start || start->indentLength() > indent)
        return;
    *parentIndent = start->indentLength();
    // Asked on every line: the walk reads the nodes in place and makes a
    // handle only on a node it descends to.
    const std::shared_ptr<ZSTreeNode>* child = lastChildIn(from);
    const std::shared_ptr<ZSTreeNode>* found = nullptr;
    while (child) {
        const auto node = ZQBlockNodes::textNodeIn(**child);
        if (!node)
            break;
        const quint64 type = node->nodeType();
        if (type != ZQNodeType::ListItem && type != ZQNodeType::FencedCode && type != ZQNodeType::Task)
            break;
        if (type == ZQNodeType::FencedCode && (node->nodeStatus() & ZQTextNode::StatusFenceClosed))
            break;
        if (node->indentLength() > indent)
            break;
        found = child;
        *parentIndent = node->indentLength();
        ++*depth;
        const auto& children = (*found)->children;
        child = children.empty() ? nullptr : &children.back();
    }
    if (found)
        from = ZSTree(*found);
}

bool ZQDocTreeParser::isIndentCode(qint64 indent, const Line& line, qint64 parentIndent,
                                   const ZSTree& parentNode) const
{
    if (indent - parentIndent > 3)
        return true;
    if (indent < 4)
        return false;
    const auto parent = textNode(parentNode);
    return parent && parent->lineRange() == line.range;
}

ZSTree ZQDocTreeParser::checkFencedBlock(Line& line, const ZSTree& block, qint64 parentIndent, qsizetype p)
{
    Q_ASSERT(isOpenFence(block));
    ZQTextNode* const blockNode = textNode(block);
    const qsizetype q = std::min<qsizetype>(p + parentIndent, line.end());
    const auto* fenced = ZQBlockNodes::infoIn<ZQTextNodeFencedBlock>(*blockNode);
    const QString opening = fenced ? fenced->fencedMarker() : QString();

    auto node = newNode(ZQNodeType::Paragraph, line.range);
    node->setNodeStatus(ZQTextNode::StatusLiteral);
    node->setContentRange(line.toTextLineEnd(q));
    node->setContent(contentFrom(line, q));

    const char16_t first = markerCharacter(line.working, q);
    const auto fence = first == u'`' || first == u'~'
        ? ZQLineMarkers::codeFence(line.working, line.rest(q))
        : std::nullopt;
    if (fence && !opening.isEmpty()) {
        const Range marker = fence->rangeAtIndex(2);
        const Range info = fence->rangeAtIndex(3);
        if ((info.isNotFound() || info.length == 0) && marker.length >= opening.size()
            && line.working.at(marker.location) == opening.at(0)
            && ZQLineMarkers::onlyBlanksToLineEnd(line.working, marker.end(), line.working.size())) {
            node->setMarkerRange(line.toText(marker));
            auto closing = ZSTreeArena::make<ZQTextNodeFencedBlock>();
            closing->setFencedBlockType(QStringLiteral("E"));
            node->setNodeInfo(closing);
            append(block, std::move(node));
            blockNode->setNodeStatus(blockNode->nodeStatus() | ZQTextNode::StatusFenceClosed);
            return block.parent();
        }
    }
    append(block, std::move(node));
    return block;
}

bool ZQDocTreeParser::checkHTMLBlock(const QString& line)
{
    const Range whole(0, line.size());
    if (markerCharacter(line, 0) != u'<')
        return false;
    if (const auto tag = ZQContainerMarkers::htmlTag(line, whole)) {
        const Range name = tag->rangeAtIndex(1);
        return isHTMLBlockTagName(QStringView(line).mid(name.location, name.length));
    }
    return bool(ZQContainerMarkers::htmlDeclaration(line, whole));
}

QString ZQDocTreeParser::htmlBlockEnd(const QString& line)
{
    qsizetype p = 0;
    while (p < 3 && p < line.size() && line.at(p) == QLatin1Char(' '))
        ++p;
    const QStringView rest = QStringView(line).mid(p);
    if (rest.startsWith(u"<!--"))
        return QStringLiteral("-->");
    if (rest.startsWith(u"<?"))
        return QStringLiteral("?>");
    if (rest.startsWith(u"<![CDATA["))
        return QStringLiteral("]]>");
    if (rest.size() > 2 && rest.startsWith(u"<!") && rest.at(2).isLetter() && rest.at(2).unicode() < 128)
        return QStringLiteral(">");
    // Most blocks are none of these: an ASCII first letter rules them out
    // (the comparison folds case as Unicode does, which takes in a few others).
    const char16_t first = rest.size() > 1 ? rest.at(1).unicode() : 0;
    if (first < 0x80 && (first | 0x20) != u's' && (first | 0x20) != u'p' && (first | 0x20) != u't')
        return QString();
    for (const char* name : {"script", "pre", "style", "textarea"}) {
        const QLatin1String tag(name);
        if (rest.size() < tag.size() + 1 || rest.at(0) != QLatin1Char('<')
            || rest.mid(1, tag.size()).compare(tag, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype after = tag.size() + 1;
        if (after == rest.size() || rest.at(after) == QLatin1Char('>') || rest.at(after).isSpace())
            return QStringLiteral("</%1>").arg(tag);
    }
    return QString();
}

bool ZQDocTreeParser::containsHTMLBlockEnd(QStringView line, const QString& end)
{
    return !end.isEmpty() && line.contains(end, Qt::CaseInsensitive);
}

ZSTree ZQDocTreeParser::parseLeafBlock(Line& line, qsizetype p, const ZSTree& parentNode)
{
    const Range processRange = line.rest(p);
    const char16_t first = markerCharacter(line.working, processRange.location);
    const size_t dialect = (m_option & QuorvelMarkup) ? 128 : 0;
    if (first < 128 && !m_anyLeafStarts[dialect + first])
        return {};
    for (size_t i = 0; i < m_leafParsers.size(); ++i) {
        ZQLeafBlockParser* leaf = m_leafParsers[i];
        if (first < 128 && !m_leafStarts[i][dialect + first])
            continue;
        // The divider's own pattern reads the whole rest of the line.
        if (leaf == m_dividerParser && !line.dividerFrom(p))
            continue;
        ZSTree result = leaf->parseLeafBlock(line.working, line.range, processRange, line.tabs, *m_text, parentNode,
                                             m_option);
        if (!result)
            continue;
        const std::shared_ptr<ZSTreeNode>* last = lastChildIn(parentNode);
        while (last && !(*last)->children.empty())
            last = &(*last)->children.back();
        if (last)
            m_lastLeaf = ZSTree(*last);
        return result;
    }
    return {};
}

std::shared_ptr<ZQTextNodeListItem> ZQDocTreeParser::parseListMarker(QStringView marker,
                                                                     const ZSTree& container) const
{
    auto info = ZSTreeArena::make<ZQTextNodeListItem>();
    // Read by hand, once per item (a pattern match cost more than the rest of
    // the item): white space (U+0009 to U+000D, U+0085, Unicode separators),
    // then a sign or a run of digits, then an optional "." or ")".
    const qsizetype n = marker.size();
    qsizetype start = 0;
    while (start < n) {
        const QChar c = marker.at(start);
        if (c.unicode() < 0x80) {
            // ASCII holds no separator but the space.
            if (c != u' ' && (c < u'\t' || c > u'\r'))
                break;
            ++start;
            continue;
        }
        const QChar::Category category = c.category();
        if ((c < u'\t' || c > u'\r') && c != QChar(0x85) && category != QChar::Separator_Space
            && category != QChar::Separator_Line && category != QChar::Separator_Paragraph)
            break;
        ++start;
    }
    qsizetype end = start;
    const auto isSign = [](QChar c) { return c == u'-' || c == u'+' || c == u'*' || c == u'#'; };
    if (end < n && isSign(marker.at(end))) {
        ++end;
    } else {
        while (end < n && marker.at(end) >= u'0' && marker.at(end) <= u'9')
            ++end;
        if (end == start)
            return info;
    }
    // A sign, or a run of ASCII digits.
    const QStringView number = marker.mid(start, end - start);
    if (end < n && (marker.at(end) == u'.' || marker.at(end) == u')'))
        ++end;
    info->setMarker(markerText(marker.mid(start, end - start)));
    if (number.size() == 1 && number.front() == u'#') {
        // The sign counts its items: one more than the item before it in the
        // same list (the container's last child), else one.
        info->setIsOrdered(true);
        const auto previous = textNode(container.lastChild());
        const auto previousInfo = previous && previous->nodeType() == ZQNodeType::ListItem
            ? std::dynamic_pointer_cast<ZQTextNodeListItem>(previous->nodeInfo())
            : nullptr;
        info->setMarkerOrderIndex(previousInfo && previousInfo->isSameList(info.get())
                                      ? previousInfo->markerOrderIndex() + 1
                                      : 1);
    } else if (number.front() >= u'0' && number.front() <= u'9') {
        info->setIsOrdered(true);
        // Read by hand where no overflow can be: the general conversion cost
        // more than the rest of the item.
        qint64 index = 0;
        if (number.size() <= 18) {
            for (const QChar digit : number)
                index = index * 10 + (digit.unicode() - u'0');
        } else {
            index = number.toLongLong();
        }
        info->setMarkerOrderIndex(index);
    }
    return info;
}

qsizetype ZQDocTreeParser::checkTaskItem(Line& line, const plat::TextCheckingResult& task,
                                         const std::shared_ptr<ZQTextNode>& item)
{
    const Range match = task.range();
    const Range state = task.rangeAtIndex(2);
    const Range group3 = task.rangeAtIndex(3);
    const qsizetype further = group3.isNotFound() ? 0 : group3.length;
    item->setNodeType(ZQNodeType::Task);
    const QString stateMarker =
        state.isNotFound() ? QString() : markerText(QStringView(line.working).mid(state.location, state.length));
    // The list item's info, which only the item holds, becomes the task's.
    if (auto info = std::dynamic_pointer_cast<ZQTextNodeListItem>(item->nodeInfo()); info && info.use_count() == 2)
        info->resetForTaskWithStateMarker(stateMarker);
    else
        item->setNodeInfo(ZQTextNodeListItem::initForTaskWithStateMarker(stateMarker));

    Range taken = match;
    Range brackets = task.rangeAtIndex(1);
    qsizetype next = match.end();
    // The item's indentation stays the list marker's, which the brackets never add to.
    if (further > 0) {
        // Five or more spaces: the content starts one space after the brackets.
        taken.length -= 3 + further;
        brackets.length -= 4;
        next = match.end() - (3 + further);
    }
    const Range contentRange = item->contentRange();
    const Range markerRange = item->markerRange();
    item->setContentRange(Range(contentRange.location, contentRange.length + line.toText(taken).length));
    // The brackets end the marker, with the blanks before them that the list's
    // marker left out when five or more followed it.
    item->setMarkerRange(Range(markerRange.location, line.toText(brackets).end() - markerRange.location));
    return next;
}

ZSTree ZQDocTreeParser::lazinessCheck(const ZSTree& node) const
{
    // Asked for most lines that begin no block: the nodes are read in place,
    // and a handle is made only on the container a lazy line goes on in.
    const ZSTree& leaf = node.numberOfChildren() == 0 ? node : m_lastLeaf;
    const ZQTextNode* leafNode = textNode(leaf);
    const ZSTreeNode* up = leaf ? leaf.node()->parent : nullptr;
    if (!leafNode || leafNode->nodeType() != ZQNodeType::Paragraph || !up)
        return {};
    if (up == m_rootNode.node().get())
        return m_rootNode;
    const ZQTextNode* parent = textNode(*up);
    const quint64 type = parent ? parent->nodeType() : ZQNodeType::Paragraph;
    // A task takes no lazy lines, but a line inside it goes on with its text,
    // however deep it is indented, rather than begin code.
    if (type == ZQNodeType::Quote || type == ZQNodeType::ListItem
        || (type == ZQNodeType::Task && up == node.node().get()))
        return leaf.parent();
    return {};
}

ZSTree ZQDocTreeParser::parseRest(Line& line, qsizetype p, ZSTree c, qint64 parentIndent)
{
    const auto container = textNode(c);
    const bool createdHere = container && container->lineRange() == line.range;
    if (p >= line.end()) {
        // The page's last line holds only the marker of a container begun above
        // ("> " under a quote): an empty blank keeps the line in the tree.
        if (container && !createdHere && container->nodeType() == ZQNodeType::Quote) {
            auto node = newNode(ZQNodeType::BlankLine, line.range);
            node->setContentRange(Range(line.range.end(), 0));
            // A fence the quote's open items leave open takes it as an empty code line.
            bool intoFence = false;
            ZSTree target = quotedBlankLineTarget(c, &intoFence);
            append(intoFence ? target : c, std::move(node));
        }
        return c;
    }
    qsizetype start = p;
    // On the line of its marker an item's content begins at p already.
    if ((m_option & SkipListIndent) && !createdHere)
        start += std::min<qsizetype>(line.spacesFrom(p), parentIndent);
    QString content = contentFrom(line, start);
    QString trimmed;
    quint64 type = ZQNodeType::Paragraph;
    if (isBlankFrom(line.working, p, *m_blankLine)) {
        type = ZQNodeType::BlankLine;
        if (hasType(c, ZQNodeType::Quote)) {
            // Into the deepest open item, or the fence it leaves open.
            bool intoFence = false;
            if (ZSTree target = quotedBlankLineTarget(c, &intoFence)) {
                c = std::move(target);
                if (intoFence) {
                    auto node = newNode(ZQNodeType::BlankLine, line.range);
                    node->setContentRange(line.toTextLineEnd(start));
                    node->setContent(std::move(content));
                    append(c, std::move(node));
                    return c;
                }
                if (m_option & DropSettledBlankLines) {
                    if (ZQTextNode* node = moveSettledBlankLineInItem(c, line.range)) {
                        node->setContentRange(line.toTextLineEnd(start));
                        node->setContent(std::move(content));
                        return c;
                    }
                }
            }
        }
    } else {
        ZSTree lazy = createdHere ? ZSTree() : lazinessCheck(c);
        if (lazy) {
            c = lazy;
            // Only blanks indent a line: a no-break space before its text is text.
            if (m_option & TrimLazyLines) {
                trimmed = content.left(ZQShared::lengthOfLeadingSpacesAndTabs(content));
                content.remove(0, trimmed.size());
                // An item's indentation is none of a footnote body's: read
                // without it (SkipListIndent) the line begins past it.
                if (!createdHere)
                    trimmed = withoutColumns(trimmed, std::min<qsizetype>(line.spacesFrom(p), parentIndent));
            }
        } else if (isIndentCode(line.spacesFrom(p), line, parentIndent, c)) {
            type = ZQNodeType::IndentedCode;
        }
    }
    const Range contentRange = line.toTextLineEnd(start);
    if (type == ZQNodeType::Paragraph) {
        const auto last = lastChildNode(c);
        // A line the paragraph takes in is merged from its ranges: it never
        // has a node of its own.
        if (last && last->nodeType() == ZQNodeType::Paragraph && !(last->nodeStatus() & ZQTextNode::StatusLiteral)) {
            const qsizetype lineStart = last->content().size();
            if (last->mergeParagraphLine(line.range, contentRange, content, !(m_option & SkipMergedRanges))) {
                // Only a paragraph that may begin with a definition may hold a body.
                if (!trimmed.isEmpty() && m_linkRefMap && mayBeginDefinition(last->content()))
                    m_trimmedBlanks[last->lineRange().location].emplace_back(lineStart, std::move(trimmed));
                return c;
            }
        }
    }
    auto node = newNode(type, line.range);
    node->setContentRange(contentRange);
    node->setContent(std::move(content));
    if (type == ZQNodeType::IndentedCode) {
        node->setNodeStatus(ZQTextNode::StatusLiteral);
        node->setIndentLength(createdHere ? 0 : parentIndent);
    }
    append(c, std::move(node));
    return c;
}

QString ZQDocTreeParser::lineText(Range range) const
{
    // The many lines holding only a line end share one string rather than
    // each allocating its own.
    static const QString lineEnd = QStringLiteral("\n");
    if (range.length == 1 && m_text->at(range.location) == QLatin1Char('\n'))
        return lineEnd;
    if (m_option & ShareText)
        return ZQStringSlice::slice(*m_text, range.location, range.length);
    return m_text->mid(range.location, range.length);
}

QString ZQDocTreeParser::quoteMarkerContent(const Line& line, Range inLine, qsizetype signEnd) const
{
    const Range whole = line.toText(inLine);
    if (line.tabs.empty() || (m_option & RecordMarkerRanges) || signEnd == inLine.end())
        return lineText(whole);
    // The marker's blank is one column: of a tab after the sign the content
    // keeps the rest as blanks (contentFrom), so the marker writes a blank
    // rather than the tab, which would widen every line it leads.
    return lineText(line.toText(Range(inLine.location, signEnd - inLine.location))) + QLatin1Char(' ');
}

QString ZQDocTreeParser::contentFrom(const Line& line, qsizetype p) const
{
    // Styled in place the content keeps the text's own characters, and so does
    // a line outside containers: its tabs stop where they did.
    if (line.tabs.empty() || p == 0 || (m_option & RecordMarkerRanges)) {
        return lineText(line.toTextLineEnd(p));
    }
    return line.textByColumnsFrom(p, *m_text);
}

// ---- after the lines -------------------------------------------------------

bool ZQDocTreeParser::isSameList(const ZQTextNode* a, const ZQTextNode* b)
{
    if (!a || !b || a->nodeType() != ZQNodeType::ListItem || b->nodeType() != ZQNodeType::ListItem)
        return false;
    const auto* info = ZQBlockNodes::infoIn<ZQTextNodeListItem>(*a);
    return info && info->isSameList(ZQBlockNodes::infoIn<ZQTextNodeListItem>(*b));
}

void ZQDocTreeParser::finishTree()
{
    finishBlocks(-1);
}

qsizetype ZQDocTreeParser::finishBlocks(qsizetype count)
{
    // Post-order over the tree without recursion (pages may nest thousands of
    // levels). Each parent's children are changed once at its end when a
    // definition emptied a paragraph or a list gave up its trailing blank lines,
    // in place, instead of moving nodes one by one or listing every child again.
    // Children are read in place: most are lines that need nothing, and are
    // passed over without a handle made.
    struct Frame {
        Frame(ZSTree n, const ZQTextNode* text) : node(std::move(n)), type(text ? text->nodeType() : ZQNodeType::Paragraph)
        {
        }
        ZSTree node;
        quint64 type;
        qsizetype next = 0;
        std::vector<qsizetype> removed;
        std::vector<std::pair<qsizetype, ZSTree>> inserted;
    };
    // What the end of a node's walk does to its parent's frame; the node is
    // the child read last.
    const bool keepsListIndent = !(m_option & SkipListIndent);
    const auto finishChild = [&](const std::shared_ptr<ZSTreeNode>& child, ZQTextNode* node, Frame& parent) {
        const qsizetype index = parent.next - 1;
        const quint64 type = node->nodeType();
        if (type == ZQNodeType::Paragraph) {
            if ((node->nodeStatus() & ZQTextNode::StatusLiteral) || !m_linkRefMap || parent.type == ZQNodeType::Heading)
                return;
            const qsizetype indent = itemIndentBefore(*node, textNode(parent.node), keepsListIndent);
            if (!mayHoldDefinitionsIn(*node, indent))
                return;
            const QString content = node->content();
            const Range contentBefore = node->contentRange();
            if (indent > 0)
                node->setContent(content.mid(indent));
            const bool whole = parseLinkRef(node, indent);
            if (indent > 0) {
                // The definitions were read past the indentation: the range
                // left begins that much further, or is the paragraph's again.
                const Range left = node->contentRange();
                if (left == contentBefore) {
                    node->setContent(content);
                } else {
                    node->setContentRange(Range(left.location + indent, std::max<qsizetype>(0, left.length - indent)));
                }
            }
            if (!whole)
                return;
            // Inside a quote or an item the line stays, so that what follows
            // does not move up onto the container's marker. Nothing does
            // below an item's first line: there the line left blank would
            // part the item's blocks, or beside another blank line make two,
            // which end the list when the page is written; so goes one of two
            // blank lines it stood between.
            const bool inContainer = parent.type == ZQNodeType::Quote || parent.type == ZQNodeType::ListItem
                || parent.type == ZQNodeType::Task;
            const bool belowItemsLine = parent.type == ZQNodeType::ListItem
                && node->lineRange().location > textNode(parent.node)->lineRange().location;
            // A quote's marker on the line keeps it there as a blank line at
            // the quote's end, which the item gives up as its trailing blanks.
            if (belowItemsLine && !lastLineOfMarkingQuote(*child, node->lineRange())) {
                const auto& siblings = parent.node.node()->children;
                const auto blankAt = [&](qsizetype at) {
                    const ZQTextNode* line = at >= 0 && at < qsizetype(siblings.size())
                        ? textNode(*siblings[std::size_t(at)])
                        : nullptr;
                    return line && line->nodeType() == ZQNodeType::BlankLine;
                };
                parent.removed.push_back(index);
                if (blankAt(index - 1) && blankAt(index + 1))
                    parent.removed.push_back(index + 1);
                return;
            }
            if (inContainer) {
                qsizetype lineBreak = content.size();
                while (lineBreak > 0 && m_newlineCharset.contains(content.at(lineBreak - 1)))
                    --lineBreak;
                // At the end of the page there is no line break left, yet the
                // lines past the container's first stay held: a quote has
                // recorded their markers.
                if (lineBreak < content.size()
                    || node->lineRange().end() > textNode(parent.node)->lineRange().end()) {
                    node->setNodeType(ZQNodeType::BlankLine);
                    node->setContent(content.mid(lineBreak));
                    return;
                }
            }
            parent.removed.push_back(index);
            return;
        }
        if (!isItemType(type) || child->children.empty())
            return;
        const auto& siblings = parent.node.node()->children;
        const std::size_t nextIndex = std::size_t(parent.next);
        const ZQTextNode* const next = nextIndex < siblings.size() ? textNode(*siblings[nextIndex]) : nullptr;
        if (type == ZQNodeType::ListItem ? isSameList(node, next) : next && isItemType(next->nodeType()))
            return;
        // A blank on the item's own first line (what is left of a definition
        // there, lazy lines included) stays: moved out it would sit after
        // the item while starting on its marker. The lines leave the item last
        // first and go after it in text order.
        const qsizetype firstInserted = qsizetype(parent.inserted.size());
        for (;;) {
            const auto& children = child->children;
            const ZQTextNode* last = children.empty() ? nullptr : textNode(*children.back());
            if (!last || last->nodeType() != ZQNodeType::BlankLine
                || last->lineRange().location == node->lineRange().location)
                break;
            ZSTree line(children.back());
            line.removeFromParent();
            parent.inserted.emplace_back(index, std::move(line));
        }
        std::reverse(parent.inserted.begin() + firstInserted, parent.inserted.end());
    };
    // Whether any child of a node of the type has children or is a paragraph
    // finishChild would change.
    const auto holdsLinesToFinish = [&](const ZSTreeNode& block, quint64 type) {
        return std::any_of(block.children.begin(), block.children.end(), [&](const std::shared_ptr<ZSTreeNode>& line) {
            if (!line->children.empty())
                return true;
            const ZQTextNode* text = textNode(*line);
            return !text
                || (text->nodeType() == ZQNodeType::Paragraph && !(text->nodeStatus() & ZQTextNode::StatusLiteral)
                    && m_linkRefMap && type != ZQNodeType::Heading
                    && mayHoldDefinitionsIn(*text, itemIndentBefore(*text, textNode(block), keepsListIndent)));
        });
    };
    std::vector<Frame> stack;
    stack.emplace_back(m_rootNode, textNode(m_rootNode));
    const qsizetype rootEnd = count < 0 ? m_rootNode.numberOfChildren() : count;
    qsizetype finished = rootEnd;
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto& children = top.node.node()->children;
        if (top.next < (stack.size() == 1 ? rootEnd : qsizetype(children.size()))) {
            const std::shared_ptr<ZSTreeNode>& child = children[std::size_t(top.next++)];
            ZQTextNode* node = textNode(*child);
            // Most nodes are lines without children: finished at once, without
            // a frame. Only a paragraph among them has anything to finish. So
            // is a block whose lines are all such lines with nothing to finish
            // (an item and its line, mostly): only its own end is left to do.
            if (child->children.empty()) {
                if (node && node->nodeType() == ZQNodeType::Paragraph)
                    finishChild(child, node, top);
            } else if (!node || holdsLinesToFinish(*child, node->nodeType())) {
                stack.emplace_back(ZSTree(child), node);
            } else {
                finishChild(child, node, top);
            }
            continue;
        }
        Frame done = std::move(stack.back());
        stack.pop_back();
        done.node.spliceChildren(done.removed, done.inserted);
        if (stack.empty()) {
            finished += qsizetype(done.inserted.size()) - qsizetype(done.removed.size());
            break;
        }
        Frame& parent = stack.back();
        if (ZQTextNode* node = textNode(done.node))
            finishChild(parent.node.node()->children[std::size_t(parent.next - 1)], node, parent);
    }

    // Blocks are finished in text order: the footnotes of later ones come after.
    std::stable_sort(m_footnotes.begin(), m_footnotes.end(), [](const Footnote& a, const Footnote& b) {
        return a.lineLocation != b.lineLocation ? a.lineLocation < b.lineLocation : a.running < b.running;
    });
    for (const Footnote& footnote : m_footnotes)
        footnote.ref->setFootnoteIndex(++m_footnotesNumbered);
    m_footnotes.clear();
    return finished;
}

QString ZQDocTreeParser::footnoteBody(QStringView written, std::vector<BodyCut>* cuts)
{
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    QString body;
    qsizetype copied = 0;
    // Until the body's text begins, its first line was the definition's.
    bool textBegun = false;
    for (qsizetype at = 0; at < written.size(); ++at) {
        if (!plat::isLineTerminator(written.at(at))) {
            textBegun = textBegun || !isBlank(written.at(at));
            continue;
        }
        if (written.at(at) == u'\r' && at + 1 < written.size() && written.at(at + 1) == u'\n')
            ++at;
        // A tab that begins within the first four columns ends at the fourth.
        // The line that begins a body under its definition's loses all its
        // blanks: read as a page of its own, four would make it code.
        qsizetype blanks = at + 1;
        qsizetype column = 0;
        while (blanks < written.size() && (column < 4 || !textBegun) && isBlank(written.at(blanks)))
            column = columnAfter(written.at(blanks++), column);
        if (blanks == at + 1)
            continue;
        // Most bodies are one line, or lines without blanks: copied only
        // once a line loses some.
        if (body.isNull())
            body.reserve(written.size());
        body += written.mid(copied, at + 1 - copied);
        if (cuts)
            cuts->push_back({body.size(), blanks - at - 1});
        copied = blanks;
        at = blanks - 1;
    }
    if (body.isNull())
        return written.toString();
    body += written.mid(copied);
    return body;
}

QString ZQDocTreeParser::withTrimmedBlanks(const ZQTextNode& paragraph, qsizetype indent, qsizetype from,
                                           qsizetype length) const
{
    const QString& content = paragraph.content();
    const auto found = m_trimmedBlanks.constFind(paragraph.lineRange().location);
    if (found == m_trimmedBlanks.cend())
        return content.mid(from, length);
    // The lines are in the content's order: a paragraph of thousands of
    // definitions looks only at each body's own.
    const auto& trims = *found;
    auto trim = std::upper_bound(trims.begin(), trims.end(), from + indent,
                                 [](qsizetype position, const auto& entry) { return position < entry.first; });
    QString lines;
    qsizetype copied = from;
    for (; trim != trims.end() && trim->first - indent < from + length; ++trim) {
        const auto& [at, blanks] = *trim;
        const qsizetype lineStart = at - indent;
        lines += QStringView(content).mid(copied, lineStart - copied);
        lines += blanks;
        copied = lineStart;
    }
    lines += QStringView(content).mid(copied, from + length - copied);
    return lines;
}

bool ZQDocTreeParser::parseLinkRef(ZQTextNode* node, qsizetype indent)
{
    const QString content = node->content();
    QString masked = content;
    ZQShared::escapeSlashToSafeString(masked);
    const qsizetype n = content.size();
    qsizetype pos = 0;
    int running = 0;
    // Where a character of the content (the item's indentation included)
    // stands in the page: a paragraph whose lines lie apart (a quote's) maps
    // it through their ranges. The definitions come in order: the line last
    // found is looked at first. (Asked as the node stands: most paragraphs
    // have no such ranges, and get no room for them.)
    const ZQTextNode::ContentRanges& lines = std::as_const(*node).mergedContentRanges();
    std::size_t line = 0;
    qsizetype lineStart = 0; // of the content
    // The line holding offset, or the last.
    const auto reachLine = [&](qsizetype offset) {
        while (line + 1 < lines.size() && offset >= lineStart + lines[line].length)
            lineStart += lines[line++].length;
    };
    const auto inPage = [&](qsizetype offset) {
        if (lines.empty())
            return node->contentRange().location + offset;
        reachLine(offset);
        return lines[line].location + offset - lineStart;
    };

    while (pos < n) {
        const auto marker = ZQContainerMarkers::linkRefMarker(masked, Range(pos, n - pos));
        if (!marker)
            break;
        const Range labelRange = marker->rangeAtIndex(1);
        // A blank label defines nothing: the line stays text rather than vanish.
        if (labelRange.length >= 999
            || !ZQShared::labelHasText(QStringView(content).mid(labelRange.location, labelRange.length)))
            break;
        const Range match = marker->range();
        const QString label = ZQShared::asLinkLabel(content.mid(labelRange.location, labelRange.length));
        // A later definition of a label already defined is only read past,
        // unless the caller collects such definitions.
        // Found or made in one lookup of a map that grows with the page: a
        // new label's empty slot is filled below, or taken out again when
        // the definition proves to be none.
        const qsizetype held = m_linkRefMap->size();
        std::shared_ptr<ZQLinkRef>& slot = (*m_linkRefMap)[label];
        const bool known = m_linkRefMap->size() == held;
        const bool keep = !known || m_duplicatedLinkRef;

        std::shared_ptr<ZQLinkRef> ref;
        qsizetype consumedEnd = 0;
        if (label.startsWith(QLatin1Char('^'))) {
            // The body runs to the next line that begins a definition.
            const qsizetype bodyStart = match.end();
            qsizetype bodyEnd = n;
            qsizetype nextLine = bodyStart;
            while (nextLine < n && !m_newlineCharset.contains(content.at(nextLine)))
                ++nextLine;
            if (nextLine < n) {
                // Mostly a line end, whose next line is known at once.
                const QChar at = content.at(nextLine);
                const qsizetype lineEnd = !plat::isLineTerminator(at)
                    ? plat::lineBounds(content, Range(nextLine, 0)).end
                    : nextLine + (at == u'\r' && nextLine + 1 < n && content.at(nextLine + 1) == u'\n' ? 2 : 1);
                // Mostly the next line begins the next definition: it is
                // looked at first, and the pattern searched only when it does not.
                if (lineEnd < n) {
                    if (ZQContainerMarkers::linkRefMarker(masked, Range(lineEnd, n - lineEnd)))
                        bodyEnd = lineEnd;
                    else if (const auto next
                             = m_linkInlineRefMarkerPattern->firstMatch(masked, Range(lineEnd, n - lineEnd)))
                        bodyEnd = next->range().location;
                }
            }
            qsizetype bodyLength = bodyEnd - bodyStart;
            while (bodyLength > 0 && m_newlineCharset.contains(content.at(bodyStart + bodyLength - 1)))
                --bodyLength;
            consumedEnd = bodyStart + bodyLength;
            if (keep) {
                ref = ZQLinkRef::initWithLink(footnoteBody(withTrimmedBlanks(*node, indent, bodyStart, bodyLength)),
                                              QString());
                ref->setIsFootnote(true);
            }
        } else if (!keep) {
            // Read past as parseLinkAndTitle reads it, with no reference made.
            const qsizetype from = match.end();
            const auto read = ZQParagraphParser::readLinkAndTitle(QStringView(content).mid(from), false);
            if (!read
                || isBlankIn(content, Range(from + read->destination.location, read->destination.length), m_blank))
                break;
            consumedEnd = from + read->consumed;
        } else {
            Range parsed;
            ref = ZQParagraphParser::parseLinkAndTitle(QStringView(content).mid(match.end()), &parsed, false, m_option,
                                                      &m_recentDestinations);
            if (!ref || !ZQShared::isNotBlank(ref->link())) {
                if (!known)
                    m_linkRefMap->remove(label);
                break;
            }
            consumedEnd = match.end() + parsed.length;
        }
        if (keep) {
            ref->setLabel(label);
            if (m_option & RecordMarkerRanges) {
                // Read past the item's indentation, which the node's range still holds.
                const qsizetype start = inPage(indent + pos);
                ref->setContentRange(Range(start, consumedEnd > pos ? inPage(indent + consumedEnd - 1) + 1 - start : 0));
                ref->setLabelRange(Range(match.location - pos, match.length));
            }
            if (known) {
                m_duplicatedLinkRef->push_back(ref);
            } else {
                slot = ref;
                if (ref->isFootnote())
                    m_footnotes.push_back(Footnote{node->lineRange().location, running++, ref});
            }
        }
        pos = consumedEnd;
        // A no-break space after it begins the paragraph's text, as it would
        // begin a line of its own.
        while (pos < n && m_blankLine->contains(content.at(pos)))
            ++pos;
    }

    if (pos == 0)
        return false;
    node->setContent(content.mid(pos));
    const Range contentRange = node->contentRange();
    node->setContentRange(Range(contentRange.location + pos, std::max<qsizetype>(0, contentRange.length - pos)));
    // A paragraph of lines apart (a quote's, or lines after an indented
    // one) maps its text through its lines' ranges: the characters the
    // definitions took, and the item's indentation read past, leave them.
    if (!lines.empty()) {
        const qsizetype taken = indent + pos;
        reachLine(taken);
        ZQTextNode::ContentRanges& merged = node->mergedContentRanges();
        const qsizetype into = taken - lineStart;
        if (into >= merged[line].length) {
            merged.clear();
        } else {
            merged.erase(merged.begin(), merged.begin() + qsizetype(line));
            merged.front() = Range(merged.front().location + into, merged.front().length - into);
        }
    }
    return pos >= n;
}
