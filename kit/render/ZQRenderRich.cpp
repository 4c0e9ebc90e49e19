#include "kit/render/ZQRender.h"

#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQFilterDispatch.h"
#include "kit/model/ZQFilterRoles.h"
#include "kit/filters/ZQCodeBlockFilter.h"
#include "kit/filters/ZQFootNoteHandler.h"
#include "kit/filters/ZQHeadingFilter.h"
#include "kit/filters/ZQLinkFilter.h"
#include "kit/filters/ZQListFilter.h"
#include "kit/filters/ZQParagraphParser.h"
#include "kit/filters/ZQReferenceLabels.h"
#include "kit/filters/ZQRunBuilder.h"
#include "kit/foundation/ZQShared.h"
#include "kit/foundation/ZQStringAppend.h"
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/parsers/ZQDocTreeParser.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQLinkRef.h"
#include "kit/model/ZQListStyle.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/StringLines.h"
#include "platform/foundation/VarLengthArray.h"
#include "platform/text/AttributedString.h"
#include "platform/text/LargeArrayAllocator.h"
#include "platform/text/ParagraphStyle.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// Entities rendered, escapes resolved.
constexpr qint64 RichParseOption = 12;

const plat::CharacterSet& spacesAndTabs()
{
    static const plat::CharacterSet set = plat::CharacterSet::fromString(QStringLiteral(" \t"));
    return set;
}

bool isBlockConstruct(quint64 type)
{
    return type >= ZQNodeType::Quote && type <= ZQNodeType::Task;
}

bool isItem(const ZSTree& treeNode)
{
    auto* const node = ZQBlockNodes::textNodeIn(treeNode);
    return node && (node->nodeType() == ZQNodeType::ListItem || node->nodeType() == ZQNodeType::Task);
}

// Asked of many lines: the ancestors are read in place, with no handle each.
bool insideItem(const ZSTree& treeNode)
{
    for (const ZSTreeNode* up = treeNode ? treeNode.node()->parent : nullptr; up && up->parent; up = up->parent) {
        const ZQTextNode* const node = ZQBlockNodes::textNodeIn(*up);
        if (node && (node->nodeType() == ZQNodeType::ListItem || node->nodeType() == ZQNodeType::Task))
            return true;
    }
    return false;
}

// The next item of the list that item belongs to. Asked of every item of a
// list: the nodes and their infos are read in place, with no handle each.
bool isNextItem(const ZSTreeNode* item, const ZSTreeNode* next)
{
    const ZQTextNode* const node = item ? ZQBlockNodes::textNodeIn(*item) : nullptr;
    const ZQTextNode* const nextNode = next ? ZQBlockNodes::textNodeIn(*next) : nullptr;
    if (!node || !nextNode || node->nodeType() != nextNode->nodeType())
        return false;
    if (node->nodeType() == ZQNodeType::Task)
        return true;
    const ZQTextNodeListItem* const info = ZQBlockNodes::infoIn<ZQTextNodeListItem>(*node);
    return info && info->isSameList(ZQBlockNodes::infoIn<ZQTextNodeListItem>(*nextNode));
}

bool isNextItem(const ZSTree& item, const ZSTree& next)
{
    return isNextItem(item ? item.node().get() : nullptr, next ? next.node().get() : nullptr);
}

// A blank line that ends its item but not the list (a loose list, or more of
// an outer item after it): without its indentation the rich text would end
// the list there, and the next item would start a list of its own.
bool blankLineInsideList(const ZSTree& blank)
{
    ZSTree last = blank;
    while (last && !last.nextSibling())
        last = last.parent();
    return last && !last.isRoot() && (isItem(last.parent()) || isNextItem(last, last.nextSibling()));
}

// A blank line that ends its container inside a quote that goes on after
// it: without that quote's marker the rich text would end the quote there.
// Blank lines alone after it end the quote as well, and carry its marker
// only where they keep their own.
bool blankLineInsideQuote(const ZSTree& blank)
{
    ZSTree last = blank;
    while (last && !last.nextSibling())
        last = last.parent();
    if (!last || last.isRoot() || !ZQBlockNodes::hasType(last.parent(), ZQNodeType::Quote))
        return false;
    ZSTree after = last.nextSibling();
    while (ZQBlockNodes::hasType(after, ZQNodeType::BlankLine) && after.nextSibling())
        after = after.nextSibling();
    if (!ZQBlockNodes::hasType(after, ZQNodeType::BlankLine))
        return true;
    return blankLineInsideList(after) || blankLineInsideQuote(after);
}

// Code of one line that ends its container: no blank line of its container
// follows it for the rich text's code to take the tab of.
bool isLoneLastCode(const ZSTree& code)
{
    ZSTree before = code.previousSibling();
    while (ZQBlockNodes::hasType(before, ZQNodeType::BlankLine))
        before = before.previousSibling();
    return !code.nextSibling() && !ZQBlockNodes::hasType(before, ZQNodeType::IndentedCode);
}

// Marks the items around an indented code block, up to the first one marked
// before, so that every item is marked once however deep the nesting. Code
// of one line that ends its container keeps its line's tab as the join writes
// it, and its items need no repair.
void markItemsHoldingIndentedCode(const ZSTree& code)
{
    if (isLoneLastCode(code))
        return;
    for (ZSTree up = code.parent(); up && !up.isRoot(); up = up.parent()) {
        auto* const node = ZQBlockNodes::textNodeIn(up);
        if (!node || !isItem(up))
            continue;
        if (node->nodeStatus() & ZQTextNode::StatusHoldsIndentedCode)
            return;
        node->setNodeStatus(node->nodeStatus() | ZQTextNode::StatusHoldsIndentedCode);
    }
}

// The run lists a page is put together in: a long page's take memory that
// is there from the page converted before.
using PageRuns = std::vector<plat::AttributeRun, plat::LargeArrayAllocator<plat::AttributeRun>>;

// A paragraph style that a paragraph takes instead of its first character's.
struct LineStyle {
    qsizetype position;
    plat::ParagraphStylePtr style;
};

// The lines of items that a quote's marker begins: the repair gives such a
// line the marker's paragraph style with the item's tab stops. Written so,
// the line is one the repair leaves alone.
class QuotedItemLines {
public:
    explicit QuotedItemLines(const ZQHighlighter& highlighter) : m_highlighter(highlighter) {}

    // A line begins at position of the joined text with a character of first's attributes.
    void beginLine(qsizetype position, const plat::Attributes& first)
    {
        m_position = position;
        // Lines begin in a few dictionaries, most in the page's base one:
        // the answer for the last one asked is kept (the copy held keeps its
        // table, so that no other dictionary takes its address).
        if (m_asked.isEmpty() || m_asked.tableIdentity() != first.tableIdentity()) {
            m_asked = first;
            m_askedQuoted = first.contains(ZQAttr::FilterQuote);
        }
        m_first = m_askedQuoted ? first : plat::Attributes();
        m_styled = false;
    }

    // The first item written on the line styles it: the style it gets, if any.
    plat::ParagraphStylePtr addItem(const ZQTextNode& item)
    {
        if (m_styled || m_first.isEmpty())
            return nullptr;
        m_styled = true;
        const auto info = ZQBlockNodes::infoOf<ZQTextNodeListItem>(item);
        if (!info || !info->listStyle())
            return nullptr;
        m_styles.push_back({m_position, m_highlighter.listParagraphStyle(m_first, info->listStyle(), false,
                                                                         item.nodeType() == ZQNodeType::Task)});
        return m_styles.back().style;
    }

    // The line begun last begins with a quote's marker.
    bool quoted() const { return !m_first.isEmpty(); }

    const std::vector<LineStyle>& styles() const { return m_styles; }

private:
    const ZQHighlighter& m_highlighter;
    std::vector<LineStyle> m_styles;
    qsizetype m_position = 0;
    plat::Attributes m_first;
    plat::Attributes m_asked;
    bool m_askedQuoted = false;
    bool m_styled = true;
};

// The runs with every paragraph in the paragraph style of its first
// character (a piece already in it kept as it is), as the repair's last
// step makes them: mended here in the list, a paragraph costs no splice into
// the finished page. The runs are taken over: a run's dictionary moves to the
// mended list rather than being counted once more there and once less here.
PageRuns withParagraphStyles(const QString& text, PageRuns runs, const std::vector<LineStyle>& lineStyles)
{
    auto nextLineStyle = lineStyles.begin();
    PageRuns mended;
    // Restyled pieces add a few runs: an eighth more room spares most pages
    // a copy of the whole list when it outgrows the room.
    mended.reserve(runs.size() + runs.size() / 8);
    // Neighbouring runs of the list differ, so only a restyled piece, or one
    // beside it, can equal its neighbour.
    bool lastRestyled = false;
    qsizetype paragraphEnd = 0;
    // The paragraph's style: its first run's value where it is, or the
    // line's own style. A run that holds the very value is not compared.
    const plat::Value* style = nullptr;
    plat::Value lineStyle;
    // Lines of one kind are restyled alike (a list's lines, each a quote's
    // marker, an item's marker, then a line break): the dictionaries made for
    // the last few kinds of piece are kept and shared.
    struct Restyled {
        const void* source = nullptr;
        plat::Value style;
        plat::Attributes mended;
    };
    std::array<Restyled, 4> made;
    std::size_t nextMade = 0;
    const auto restyledOf = [&](const plat::Attributes& source, const plat::Value& style) -> const plat::Attributes& {
        // The runs outlive the walk, so a dictionary's table is its own.
        for (const Restyled& entry : made) {
            if (entry.source && entry.source == source.tableIdentity() && entry.style == style)
                return entry.mended;
        }
        Restyled& entry = made[nextMade];
        nextMade = (nextMade + 1) % made.size();
        entry = {source.tableIdentity(), style, source};
        entry.mended.set(plat::ParagraphStyleAttribute, style);
        return entry.mended;
    };
    qsizetype position = 0;
    // A page's runs take turns among a few dictionaries: the style found in
    // each of the last few is looked up by its table.
    std::array<std::pair<const void*, const plat::Value*>, 4> styleOf{};
    std::size_t nextStyle = 0;
    const auto paragraphStyleOf = [&](const plat::Attributes& attributes) -> const plat::Value& {
        const void* const table = attributes.tableIdentity();
        for (const auto& [known, value] : styleOf) {
            if (known && known == table)
                return *value;
        }
        const plat::Value& value = attributes.value(plat::ParagraphStyleAttribute);
        styleOf[nextStyle] = {table, &value};
        nextStyle = (nextStyle + 1) % styleOf.size();
        return value;
    };
    for (plat::AttributeRun& run : runs) {
        const plat::Value& runStyle = paragraphStyleOf(run.attributes);
        const qsizetype runEnd = position + run.length;
        bool firstPiece = true;
        while (position < runEnd) {
            if (position >= paragraphEnd) {
                qsizetype end = position;
                while (end < text.size() && !plat::MutableAttributedString::endsParagraph(text, end))
                    ++end;
                paragraphEnd = std::min(end + 1, text.size());
                style = &runStyle;
                while (nextLineStyle != lineStyles.end() && nextLineStyle->position < position)
                    ++nextLineStyle;
                if (nextLineStyle != lineStyles.end() && nextLineStyle->position == position) {
                    lineStyle = plat::Value(nextLineStyle->style);
                    style = &lineStyle;
                }
            }
            const qsizetype length = std::min(runEnd, paragraphEnd) - position;
            const bool restyled = style != &runStyle && runStyle != *style;
            if (restyled) {
                const plat::Attributes& restyledRun = restyledOf(run.attributes, *style);
                if (!mended.empty() && mended.back().attributes == restyledRun)
                    mended.back().length += length;
                else
                    mended.push_back(plat::AttributeRun{length, restyledRun});
            } else if (!mended.empty() && (lastRestyled ? mended.back().attributes == run.attributes : !firstPiece)) {
                mended.back().length += length;
            } else if (position + length == runEnd) {
                // The run's last piece: nothing reads its dictionary after it
                // (its table, and the style in it, live on in the list).
                mended.push_back(plat::AttributeRun{length, std::move(run.attributes)});
            } else {
                mended.push_back(plat::AttributeRun{length, run.attributes});
            }
            lastRestyled = restyled;
            firstPiece = false;
            position += length;
        }
    }
    return mended;
}

// The appended definitions in an order of their own, not the map's, repeats
// of a label among them: the next conversion finds a repeat unused and sorts
// it with the rest, so it must stand where that sort puts it. Repeats of one
// label keep the page's order.
std::vector<std::shared_ptr<ZQLinkRef>> inStableOrder(std::vector<std::shared_ptr<ZQLinkRef>> refs)
{
    // Sorted as keys in an array of their own: compared through the refs,
    // every comparison read two definitions and their labels lying anywhere
    // in the heap, and a page of many definitions (most share a position)
    // waited on memory for most of its sort. A label's first units, packed
    // in their order, tell most labels apart; the index keeps the order of repeats.
    struct Key {
        qsizetype at;
        std::array<quint64, 2> label;
        std::size_t index;
    };
    std::vector<Key> keys(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const QString& label = refs[i]->label();
        Key& key = keys[i];
        key = Key{refs[i]->contentRange().location, {}, i};
        for (qsizetype k = 0; k < std::min<qsizetype>(label.size(), 8); ++k)
            key.label[std::size_t(k / 4)] |= quint64(label.at(k).unicode()) << (48 - 16 * (k % 4));
    }
    std::sort(keys.begin(), keys.end(), [&refs](const Key& a, const Key& b) {
        if (a.at != b.at)
            return a.at < b.at;
        if (a.label != b.label)
            return a.label < b.label;
        const QString& labelA = refs[a.index]->label();
        const QString& labelB = refs[b.index]->label();
        return labelA != labelB ? labelA < labelB : a.index < b.index;
    });
    std::vector<std::shared_ptr<ZQLinkRef>> sorted;
    sorted.reserve(refs.size());
    for (const Key& key : keys)
        sorted.push_back(std::move(refs[key.index]));
    return sorted;
}

// Appends text line by line, each line after prefix except the first when
// skipFirst is set. A line break a character reference stands for ("&#10;")
// ends no line: the rich text is read back the same way, and a prefix after
// it would stay in the paragraph's text.
// The lines are gathered as text and runs and go into result in one edit: an
// append per line walked result's growing run table each time.
void appendIndentedLines(plat::MutableAttributedString& result, const plat::AttributedString& text,
                         QStringView prefix, std::span<const plat::AttributeRun> prefixRuns, bool skipFirst)
{
    const QString& s = text.string();
    ZQRunBuilder lines;
    lines.reserve(s.size() + s.size() / 4);
    qsizetype start = 0;
    bool continues = skipFirst;
    const auto code = [&text](qsizetype at) { return !text.attributeAtIndex(ZQAttr::FilterCode, at).isNull(); };
    while (start < s.size()) {
        // CR LF ends one line, as the block-tree parser read it; but where
        // one of the two is a code span's text they end two: the span began
        // or ended on the line between them.
        qsizetype end = plat::lineBounds(s, plat::Range(start, 0)).end;
        if (end - start >= 2 && s.at(end - 1) == u'\n' && s.at(end - 2) == u'\r' && code(end - 1) != code(end - 2))
            --end;
        if (!continues) {
            qsizetype at = 0;
            for (const plat::AttributeRun& run : prefixRuns) {
                lines.append(prefix.mid(at, run.length), run.attributes);
                at += run.length;
            }
        }
        lines.appendMostlyOneRun(text, plat::Range(start, end - start));
        continues = end > start && !text.attributeAtIndex(ZQAttr::Entity, end - 1).isNull();
        start = end;
    }
    lines.appendTo(result);
}

// A blank line's blanks are text in code only, fenced or indented (between
// two of its lines), and on the line of its container's marker (which they
// keep its content column). Elsewhere they go: a tab beginning a line after a
// list reads in rich text as the list's indentation, and takes the lines
// after it into the last item.
// The blank lines are rendered in page order; the last one seen and whether
// the run it belongs to follows indented code spare walking back over the
// whole run for each of its lines.
struct BlankRun {
    const ZSTreeNode* last = nullptr;
    bool afterIndentedCode = false;
    // The column the text of the code line after the run begins at: the
    // blank lines may hold a container's indentation it does not (an item's,
    // when the code began on its marker's line).
    qsizetype codeColumn = 0;
};

// Asked of every blank line: read through the nodes themselves, as a handle
// made per question costs a reference count each time.
bool hasType(const ZSTreeNode* treeNode, quint64 type)
{
    const ZQTextNode* const node = treeNode ? ZQBlockNodes::textNodeIn(*treeNode) : nullptr;
    return node && node->nodeType() == type;
}

// Whether the page's last line is a line of a fence that nothing closes, or
// the fence's own, at any depth.
bool endsInOpenFenceAtAnyDepth(const ZSTree& tree)
{
    const ZSTreeNode* last = tree.node().get();
    while (last && !last->children.empty())
        last = last->children.back().get();
    if (!last)
        return false;
    const ZQTextNode* fence = ZQBlockNodes::textNodeIn(*last);
    if (fence && fence->nodeType() != ZQNodeType::FencedCode)
        fence = last->parent ? ZQBlockNodes::textNodeIn(*last->parent) : nullptr;
    return fence && fence->nodeType() == ZQNodeType::FencedCode
        && !(fence->nodeStatus() & ZQTextNode::StatusFenceClosed);
}

bool isRootBlock(const ZSTree& treeNode)
{
    const ZSTreeNode* const parent = treeNode ? treeNode.node()->parent : nullptr;
    return parent && !parent->parent;
}

const ZSTreeNode* previousSiblingOf(const ZSTreeNode& treeNode)
{
    return treeNode.parent && treeNode.indexInParent > 0
        ? treeNode.parent->children[std::size_t(treeNode.indexInParent) - 1].get()
        : nullptr;
}

const ZSTreeNode* nextSiblingOf(const ZSTreeNode& treeNode)
{
    const ZSTreeNode* const parent = treeNode.parent;
    const auto next = std::size_t(treeNode.indexInParent) + 1;
    return parent && next < parent->children.size() ? parent->children[next].get() : nullptr;
}

// A handle on a node of a tree (not a root).
ZSTree handleOf(const ZSTreeNode& treeNode)
{
    return ZSTree(treeNode.parent->children[std::size_t(treeNode.indexInParent)]);
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The column after a character at column, a tab going on to the next multiple of four.
qsizetype columnAfter(QChar c, qsizetype column)
{
    return c == u'\t' ? (column / 4 + 1) * 4 : column + 1;
}

// The column a line's text begins at, past its containers' markers and
// indentation. Text cut from the page as it stands begins where it was cut;
// text whose leading blanks are written by the columns they fill (a tab a
// container's marker or indentation ends inside leaves the rest of its width
// as spaces) begins that many columns before the first character past them.
qsizetype columnOfContent(const ZQTextNode& node, const QString& text)
{
    const QString& content = node.content();
    qsizetype spaces = 0;
    while (spaces < content.size() && content.at(spaces) == u' ')
        ++spaces;
    // Only text cut as it stands begins with a tab among its blanks.
    const bool byColumns = spaces == content.size() || content.at(spaces) != u'\t';
    const qsizetype lineStart = node.lineRange().location;
    const qsizetype lineEnd = std::min(node.lineRange().end(), text.size());
    // The blank line left where a definition took an item's text ("- [^2]:y"
    // at the page's end) starts past the end of the text: read within its line.
    qsizetype at = std::min(node.contentRange().location, lineEnd);
    while (byColumns && at < lineEnd && isSpaceOrTab(text.at(at)))
        ++at;
    qsizetype column = 0;
    for (qsizetype i = lineStart; i < at; ++i)
        column = columnAfter(text.at(i), column);
    return byColumns ? column - spaces : column;
}

bool blanksAreText(const ZSTree& blankLine, BlankRun& run, const QString& text)
{
    const ZSTreeNode& blank = *blankLine.node();
    const ZSTreeNode* const parent = blank.parent;
    const auto* const container = parent ? ZQBlockNodes::textNodeIn(*parent) : nullptr;
    const auto* const node = ZQBlockNodes::textNodeIn(blank);
    // A fence's blank lines and the blanks after a marker on a line of its
    // own are text whole. They begin a run of their own: the code column of
    // indented code read before, elsewhere on the page, would cut them.
    if (hasType(parent, ZQNodeType::FencedCode)
        || (container && node && container->lineRange().location == node->lineRange().location)) {
        run = {&blank, false, 0};
        return true;
    }
    const ZSTreeNode* before = previousSiblingOf(blank);
    bool afterIndentedCode = false;
    if (run.last && before == run.last) {
        afterIndentedCode = run.afterIndentedCode;
    } else {
        while (hasType(before, ZQNodeType::BlankLine))
            before = previousSiblingOf(*before);
        afterIndentedCode = hasType(before, ZQNodeType::IndentedCode);
    }
    qsizetype codeColumn = run.last == before ? run.codeColumn : 0;
    if (afterIndentedCode && run.last != before) {
        const ZSTreeNode* after = nextSiblingOf(blank);
        while (hasType(after, ZQNodeType::BlankLine))
            after = nextSiblingOf(*after);
        if (hasType(after, ZQNodeType::IndentedCode))
            codeColumn = columnOfContent(*ZQBlockNodes::textNodeIn(*after), text);
    }
    run = {&blank, afterIndentedCode, codeColumn};
    return afterIndentedCode;
}

// A blank line's text inside indented code: its blanks past the column the
// code's text begins at, and its line end. Where indentation is cut from
// them they go on as the spaces of the columns they fill: a tab after the
// cut would stop at other columns than it did (and in rich text a tab that
// begins a line is a list's indentation).
QStringView blankCodeText(const ZQTextNode& blank, const BlankRun& run, const QString& text, QString& spaced)
{
    const QStringView content(blank.content());
    qsizetype column = columnOfContent(blank, text);
    if (column >= run.codeColumn)
        return content;
    qsizetype blanks = 0;
    bool tabs = false;
    for (; blanks < content.size() && isSpaceOrTab(content.at(blanks)); ++blanks) {
        tabs = tabs || content.at(blanks) == u'\t';
        column = columnAfter(content.at(blanks), column);
    }
    const qsizetype kept = std::max<qsizetype>(0, column - run.codeColumn);
    if (!tabs)
        return content.mid(blanks - kept);
    spaced = QString(kept, u' ');
    spaced.append(content.mid(blanks));
    return spaced;
}

// The empty lines that end a quote or an item: one, or two when it ends in an
// item (or is one), less the blank lines it ends with already (at any depth,
// but not the end of an empty item's or quote's own line, which its marker's
// line is). The blank lines of a fence left open are its code, not these.
int linesEndingBlock(const ZSTree& block)
{
    int lines = 1;
    int blanks = 0;
    for (ZSTree last = block; last;) {
        const auto* const node = ZQBlockNodes::textNodeIn(last);
        if (!node)
            break;
        switch (node->nodeType()) {
        case ZQNodeType::BlankLine: {
            const ZQTextNode* const container = ZQBlockNodes::textNodeIn(last.parent());
            if (!container || node->lineRange().location != container->lineRange().location)
                ++blanks;
            last = last.previousSibling();
            continue;
        }
        case ZQNodeType::ListItem:
        case ZQNodeType::Task:
            lines = 2;
            [[fallthrough]];
        case ZQNodeType::Quote:
            last = last.lastChild();
            continue;
        default:
            break;
        }
        break;
    }
    return std::max(0, lines - blanks);
}

// The empty lines a blank line node stands for: a run of the page's line
// feeds is one node. Counted up to atMost, the most any caller asks about.
int blankLinesIn(const ZQTextNode* blank, int atMost)
{
    if (!blank)
        return 1;
    int lines = 0;
    for (const QChar c : blank->content()) {
        if (c == u'\n' && ++lines >= atMost)
            break;
    }
    return std::max(1, lines);
}

// Two quotes side by side had a definition between them, gone to the page's
// end (inside a container its line stays as a blank line). Empty lines keep
// them two, else the rich text shows and writes back one quote: one, or two
// after an item in the first, where one blank line stays in the item and two
// end the list. Blank lines of the page between them count among those. The
// answer is the number of empty lines to add.
int linesKeepingApartFromQuoteBefore(const ZSTree& quote)
{
    ZSTree before = quote.previousSibling();
    int blanks = 0;
    while (ZQBlockNodes::hasType(before, ZQNodeType::BlankLine)) {
        blanks = std::min(blanks + blankLinesIn(ZQBlockNodes::textNodeIn(before), 2), 2);
        before = before.previousSibling();
    }
    if (!ZQBlockNodes::hasType(before, ZQNodeType::Quote))
        return 0;
    return std::max(0, linesEndingBlock(before) - blanks);
}

// Two bullet or task lists of one marker parted by blank lines alone had a definition
// between them, gone to the page's end: one blank line stays in the first
// list's last item, and two end the list, else the second list reads as more
// of the first. The answer is the number of empty lines to add. (Numbered
// lists are parted by their delimiters.)
int linesKeepingApartFromListBefore(const ZSTree& item)
{
    // Read through the nodes: most items follow an item of their list and
    // make no handle.
    const ZSTreeNode* above = previousSiblingOf(*item.node());
    int blanks = 0;
    while (hasType(above, ZQNodeType::BlankLine)) {
        blanks = std::min(blanks + blankLinesIn(ZQBlockNodes::textNodeIn(*above), 2), 2);
        above = previousSiblingOf(*above);
    }
    if (blanks == 0 || !above)
        return 0;
    const ZSTree before(above->parent->children[std::size_t(above->indexInParent)]);
    if (!isNextItem(before, item))
        return 0;
    const auto info = ZQBlockNodes::infoOf<ZQTextNodeListItem>(*ZQBlockNodes::textNodeIn(item));
    if (!info || info->isOrdered())
        return 0;
    return std::max(0, linesEndingBlock(before) - blanks);
}

// Two numbered lists in a row, the second begun by another delimiter, would
// read as one list in rich text, which numbers a run of items on from its
// first: a blank line keeps them apart, as the markup is written back.
bool numberedListRightAfterAnother(const ZSTree& item)
{
    // Asked of every item at the root, which mostly follows an item of its
    // own list: that is found in place, and a handle made only past it.
    const ZSTreeNode* const above = previousSiblingOf(*item.node());
    if (!hasType(item.node().get(), ZQNodeType::ListItem) || !hasType(above, ZQNodeType::ListItem)
        || isNextItem(above, item.node().get()))
        return false;
    const ZSTree before = handleOf(*above);
    // A blank line the item before ends with parts them already; not the
    // end of an empty item's own line (of one nested in it too), which its
    // marker's line is.
    ZSTree last = before;
    while (last.numberOfChildren() > 0)
        last = last.lastChild();
    const ZQTextNode* const lastsItem = ZQBlockNodes::textNodeIn(last.parent());
    if (ZQBlockNodes::hasType(last, ZQNodeType::BlankLine)
        && !(lastsItem && ZQBlockNodes::textNodeIn(last)->lineRange().location == lastsItem->lineRange().location))
        return false;
    const auto info = ZQBlockNodes::infoOf<ZQTextNodeListItem>(*ZQBlockNodes::textNodeIn(item));
    const auto beforeInfo = ZQBlockNodes::infoOf<ZQTextNodeListItem>(*ZQBlockNodes::textNodeIn(before));
    return info && beforeInfo && info->isOrdered() && beforeInfo->isOrdered();
}

// The style of indented code, one key per block as the rich text's parser
// reads blocks: at the root, lines of code and the blank lines after them
// follow each other without a prefix and make one block; inside a container
// each line of code is one.
class IndentedCodeStyle {
public:
    explicit IndentedCodeStyle(const ZQHighlighter& highlighter) : m_highlighter(highlighter) {}

    // The style the node's rendering is written in, null if it keeps its own.
    const plat::Attributes* of(const ZSTree& treeNode, const ZQTextNode& node)
    {
        const bool atRoot = isRootBlock(treeNode);
        const bool follows = atRoot && m_last && previousSiblingOf(*treeNode.node()) == m_last;
        switch (node.nodeType()) {
        case ZQNodeType::IndentedCode:
            if (!follows)
                m_style = m_highlighter.indentCodeblockRich();
            m_last = atRoot ? treeNode.node().get() : nullptr;
            return &m_style;
        case ZQNodeType::BlankLine:
            if (!follows)
                return nullptr;
            m_last = treeNode.node().get();
            return &m_style;
        default:
            return nullptr;
        }
    }

private:
    const ZQHighlighter& m_highlighter;
    plat::Attributes m_style;
    const ZSTreeNode* m_last = nullptr;
};

// The blocks of the root that the join may write otherwise than the repair
// would leave them. Paragraphs, headings and blank lines are written as
// repaired, and so are bulleted items and tasks at the root and code of one
// line that ends an item. Nested items share their lines' paragraph
// styles, a quote's marker begins its line's paragraph, ordered items are
// renumbered, an item's other code takes over its indentation tabs until
// the repair restyles the item, and other code blocks' fences and
// indentation are read anew: the repair reads again only the root blocks
// that hold one of those, each as the range of the joined text it was
// written to.
class RepairNeeds {
public:
    // A block of the root begins where the joined text ends now.
    void beginBlock(const QString& joined)
    {
        endBlock(joined);
        m_start = joined.size();
        m_lastStart = m_start;
    }

    void add(const ZSTree& treeNode, const ZQTextNode& node)
    {
        switch (node.nodeType()) {
        case ZQNodeType::Paragraph:
        case ZQNodeType::BlankLine:
        case ZQNodeType::Heading:
        case ZQNodeType::SetextHeading:
            break;
        case ZQNodeType::Quote:
            break;
        case ZQNodeType::Divider:
        case ZQNodeType::HtmlBlock:
            addText(node.content());
            break;
        case ZQNodeType::FencedCode:
            m_needs = m_needs || !fenceAsRepaired(treeNode, node);
            break;
        case ZQNodeType::ListItem:
        case ZQNodeType::Task: {
            const auto info = ZQBlockNodes::infoOf<ZQTextNodeListItem>(node);
            m_needs = m_needs || insideItem(treeNode)
                || (node.nodeType() == ZQNodeType::ListItem
                    && (!info || (info->isOrdered() && !numberedAsRepaired(treeNode, *info))));
            break;
        }
        case ZQNodeType::IndentedCode:
            m_needs = m_needs || !(treeNode.parent().isRoot() || codeOfItemAsRepaired(treeNode));
            break;
        default:
            m_needs = true;
            break;
        }
    }

    // A line of text that begins with a blank (a character reference, an
    // escape) may read as code or as a blank line in rich text; after an
    // empty line (inside an HTML block) the repair reads the lines without the
    // block's opener. Fewer than four spaces before other text read as the
    // paragraph they were written as.
    void addText(const QString& text)
    {
        // Line by line: only each line's first characters are read.
        for (qsizetype i = 0; !m_needs && i < text.size();) {
            const char16_t c = text.at(i).unicode();
            // The LF of a CR LF pair begins no line of its own.
            const bool crlf = c == u'\n' && i > 0 && text.at(i - 1) == u'\r';
            if (c == u' ') {
                qsizetype textStart = i;
                while (textStart < text.size() && textStart - i < 4 && text.at(textStart) == u' ')
                    ++textStart;
                m_needs = textStart - i >= 4 || textStart == text.size() || text.at(textStart).isSpace();
            } else if (!crlf) {
                m_needs = c == u'\t' || plat::isLineTerminator(text.at(i));
            }
            while (i < text.size() && !plat::isLineTerminator(text.at(i)))
                ++i;
            ++i;
        }
    }

    // A line inside an item that a quote's marker begins, other than the
    // item's own: the repair gives it the tab stops of the item the rich text
    // reads it into.
    void addQuotedLineInItem() { m_needs = true; }

    // The block begun last ends where the joined text ends now. A line
    // separator ends a line of markup, and of the blocks the repair reads,
    // but no paragraph of rich text: the repair styles the lines after one
    // as blocks of their own before their paragraph takes its first line's
    // style again. A block that holds one or begins after one is read again.
    void endBlock(const QString& joined)
    {
        const qsizetype position = joined.size();
        const qsizetype from = std::max<qsizetype>(m_start - 1, 0);
        // Most blocks are a line or two: a plain search costs less than a string search's setup.
        m_needs = m_needs || std::find(joined.cbegin() + from, joined.cend(), QChar(0x2028)) != joined.cend();
        if (m_needs && position > m_start)
            m_blocks.emplace_back(m_start, position - m_start);
        m_needs = false;
        m_start = position;
    }

    // Lines appended after the text's content, which ends at contentEnd, up
    // to end may be read into the last block of the root (a fence left open
    // takes them as code): the repair reads that block and the lines again.
    void needLastBlock(qsizetype contentEnd, qsizetype end)
    {
        const qsizetype start = std::min(m_lastStart, contentEnd);
        if (!m_blocks.empty() && m_blocks.back().location == start)
            m_blocks.pop_back();
        m_blocks.emplace_back(start, end - start);
    }

    // The joined text was cut at end: blocks after it are gone, and one
    // that runs past it ends there.
    void cutAt(qsizetype end)
    {
        while (!m_blocks.empty() && m_blocks.back().location >= end)
            m_blocks.pop_back();
        if (!m_blocks.empty() && m_blocks.back().end() > end)
            m_blocks.back().length = end - m_blocks.back().location;
    }

    const std::vector<plat::Range>& blocks() const { return m_blocks; }
    // Where the root's last block begins in the joined text.
    qsizetype lastBlockStart() const { return m_lastStart; }

    // Lets the block tree go.
    void forget() { m_lastNumbered = ZSTree(); }

private:
    // The repair counts a run of rich items on from the first one's number:
    // an item numbered one after the item before it in its list, or the first
    // of a list with its start's number, is numbered as the repair leaves it.
    // Another list right before this one would read as part of it.
    // Items are added in page order, so the item before is known by then.
    bool numberedAsRepaired(const ZSTree& item, const ZQTextNodeListItem& info)
    {
        const auto& level = info.currentTextlist();
        ZSTree before = item.previousSibling();
        bool numbered = false;
        if (level && isNextItem(before, item)) {
            const auto prior = ZQBlockNodes::infoOf<ZQTextNodeListItem>(*ZQBlockNodes::textNodeIn(before));
            numbered = before == m_lastNumbered && prior->currentTextlist()
                && prior->currentTextlist()->listIndex() + 1 == level->listIndex();
        } else if (level) {
            while (ZQBlockNodes::hasType(before, ZQNodeType::BlankLine))
                before = before.previousSibling();
            numbered = !isItem(before) && level->listIndex() == quint64(info.markerOrderStartIndex());
        }
        m_lastNumbered = numbered ? item : ZSTree();
        return numbered;
    }

    // Each line of a fenced block begins in the block's style, as the
    // repair styles a line from its first character; an open block takes the
    // rest of the page only at the root.
    static bool fenceAsRepaired(const ZSTree& fence, const ZQTextNode& node)
    {
        if (!(node.nodeStatus() & ZQTextNode::StatusFenceClosed) && !fence.parent().isRoot())
            return false;
        const auto beginsStyled = [](const ZQTextNode& line) {
            const auto& rendered = line.renderContent();
            return !rendered || rendered->length() == 0 || plat::isLineTerminator(rendered->string().at(0))
                || !rendered->attributeAtIndex(ZQAttr::FilterCodeBlock, 0).isNull();
        };
        if (!beginsStyled(node))
            return false;
        for (qsizetype i = 0; i < fence.numberOfChildren(); ++i) {
            const auto* const line = ZQBlockNodes::textNodeIn(fence.childAtIndex(i));
            if (line && !beginsStyled(*line))
                return false;
        }
        return true;
    }

    // Code of one line that ends a bulleted item or task of the root is
    // written in its style, after its item's tab as the repair leaves it.
    static bool codeOfItemAsRepaired(const ZSTree& code)
    {
        const ZSTree item = code.parent();
        const auto* const node = ZQBlockNodes::textNodeIn(item);
        if (!node || !isItem(item) || !item.parent().isRoot())
            return false;
        const auto info = ZQBlockNodes::infoOf<ZQTextNodeListItem>(*node);
        return (node->nodeType() == ZQNodeType::Task || (info && !info->isOrdered()))
            && !(node->nodeStatus() & ZQTextNode::StatusHoldsIndentedCode) && isLoneLastCode(code);
    }

    std::vector<plat::Range> m_blocks;
    // The last ordered item numbered as the repair leaves it.
    ZSTree m_lastNumbered;
    qsizetype m_start = 0;
    qsizetype m_lastStart = 0;
    bool m_needs = false;
};

// Each block filter prepares and joins the nodes of its own types alone: the
// filter that answered for a node of a type is asked first for the next one,
// instead of every filter in turn. A node no filter answered for asks the
// filters that play the role, found once: most filters play few roles, and
// many nodes (quotes, tasks, dividers) have no filter to prepare them.
template <class Role>
class FilterOfType {
public:
    explicit FilterOfType(const ZQFilterDispatch::Members& members)
    {
        for (const plat::ObjectPtr& member : members) {
            if (Role* const role = ZQFilterDispatch::roleOf<Role>(member.get()))
                m_roles.push_back(role);
        }
    }

    template <class Call>
    bool call(quint64 type, Call call, const char* what)
    {
        Role** const known = type < m_known.size() ? &m_known[type] : nullptr;
        if (known && *known && ZQFilterDispatch::guardedCall(**known, call, what))
            return true;
        for (Role* const role : m_roles) {
            if (ZQFilterDispatch::guardedCall(*role, call, what)) {
                if (known)
                    *known = role;
                return true;
            }
        }
        return false;
    }

private:
    std::vector<Role*> m_roles;
    std::array<Role*, ZQNodeType::Task + 1> m_known{};
};

// Whether a filter of the class is among the members: the join writes that
// filter's nodes itself only where the filter would have.
template <class Filter>
bool hasFilter(const ZQFilterDispatch::Members& members)
{
    return std::any_of(members.begin(), members.end(), [](const plat::ObjectPtr& member) {
        return ZQFilterDispatch::roleOf<Filter>(member.get()) != nullptr;
    });
}

// A table without a bucket, iterated at no cost.
const ZQLinkRefMap& noDefinitions()
{
    static const ZQLinkRefMap none;
    return none;
}

// A footnote body of one Markdown line whose text (after the blanks, fewer
// than code's, that it keeps) begins with a letter and holds nothing inline
// markup or the line's blanks could make anything of is a paragraph of the
// line alone, in the page's base style: it is written so without a
// conversion of its own (a tree, a walk and a repair per body).
bool isPlainBody(const QString& body)
{
    qsizetype start = 0;
    while (start < body.size() && start < 3 && body.at(start) == u' ')
        ++start;
    const QStringView text = QStringView(body).mid(start);
    if (text.isEmpty() || text.front().unicode() >= 128 || !text.front().isLetter() || text.back().isSpace())
        return false;
    bool hasTabs = false;
    return ZQParagraphParser::isPlainProse(text, hasTabs) && !hasTabs
        && std::none_of(text.begin(), text.end(),
                        [](QChar c) { return c.unicode() < 0x20 || plat::isLineTerminator(c); });
}

// How many times "[^" occurs: the library's search for one character reads
// many at a time, its count of a two-character string one at a time.
qsizetype countFootnoteOpeners(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(u'['); at >= 0; at = text.indexOf(u'[', at + 1)) {
        if (at + 1 < text.size() && text.at(at + 1) == u'^')
            ++count;
    }
    return count;
}

// The export numbers footnotes by where their definitions stand, unused ones
// too (the first of a label; a repeat is not numbered). The unused are kept
// as text at the page's end, and the used are written after them: each use
// learns before which of the kept footnote lines its definition goes, so
// that as many numbered ones stand above it as did where the page was read.
// Written back, the used take labels no kept line shows: a kept line is
// numbered there when it is the first kept of its label. (kept: the
// definitions kept, in their lines' order; duplicated: the repeats among
// them.) Most pages keep none below a used one, and their uses learn nothing.
void markKeptNotesAbove(const ZQRenderContext& context, const ZQLinkRefMap& refs,
                        const std::vector<std::shared_ptr<ZQLinkRef>>& kept,
                        const std::vector<std::shared_ptr<ZQLinkRef>>& duplicated)
{
    std::vector<const ZQLinkRef*> repeats;
    for (const std::shared_ptr<ZQLinkRef>& ref : duplicated) {
        if (ref->isFootnote())
            repeats.push_back(ref.get());
    }
    std::sort(repeats.begin(), repeats.end());
    // The numbers of the kept notes numbered where the page was read, and
    // the places among the kept footnote lines of those numbered written back.
    std::vector<qint64> numbers;
    std::vector<qint64> numberedLines;
    QSet<QString> labels;
    qint64 line = 0;
    for (const std::shared_ptr<ZQLinkRef>& ref : kept) {
        if (!ref->isFootnote())
            continue;
        if (!std::binary_search(repeats.begin(), repeats.end(), ref.get()))
            numbers.push_back(ref->footnoteIndex());
        const QString label = ZQShared::asLinkLabel(ref->label());
        if (!labels.contains(label)) {
            labels.insert(label);
            numberedLines.push_back(line);
        }
        ++line;
    }
    if (numberedLines.empty())
        return;
    std::sort(numbers.begin(), numbers.end());
    // A note's uses share its body: they are told apart by it.
    QHash<const plat::AttributedString*, qint64> before;
    for (const std::shared_ptr<ZQLinkRef>& ref : refs) {
        if (!ref || !ref->isFootnote() || !ref->isUsed() || !ref->renderContent())
            continue;
        const auto above = std::lower_bound(numbers.begin(), numbers.end(), ref->footnoteIndex()) - numbers.begin();
        if (above < qsizetype(numberedLines.size()))
            before.insert(ref->renderContent().get(), numberedLines[std::size_t(above)]);
    }
    if (before.isEmpty())
        return;
    context.visitAttachedStorageOf(ZQAttr::MacroFootnote, [&](const ZQAttachedStoragePtr& storage) {
        if (const auto& text = storage->attachedText()) {
            if (const auto found = before.constFind(&text->content()); found != before.cend())
                text->setKeptNotesAbove(*found);
        }
    });
}

// A footnote whose every use a tag wrote over (the tag shows its names as
// written) is used nowhere: its definition stays on the page as text, where
// the reference in the tag's names finds it again. One used elsewhere too
// keeps a copy of its definition as text besides the note's: the copies.
std::vector<std::shared_ptr<ZQLinkRef>> unuseNotesWrittenOver(ZQRenderContext& context, const ZQLinkRefMap& refs)
{
    std::vector<std::shared_ptr<ZQLinkRef>> copies;
    const std::vector<ZQAttachedStoragePtr> dropped = context.takeDroppedFootnoteUses();
    if (dropped.empty())
        return copies;
    QSet<const plat::AttributedString*> writtenOver;
    for (const ZQAttachedStoragePtr& storage : dropped) {
        if (const auto& text = storage->attachedText())
            writtenOver.insert(&text->content());
    }
    QSet<const plat::AttributedString*> stillUsed;
    context.visitAttachedStorageOf(ZQAttr::MacroFootnote, [&](const ZQAttachedStoragePtr& storage) {
        if (const auto& text = storage->attachedText(); text && writtenOver.contains(&text->content()))
            stillUsed.insert(&text->content());
    });
    for (const std::shared_ptr<ZQLinkRef>& ref : refs) {
        if (!ref || !ref->isFootnote() || !ref->isUsed() || !ref->renderContent()
            || !writtenOver.contains(ref->renderContent().get()))
            continue;
        if (!stillUsed.contains(ref->renderContent().get())) {
            ref->setIsUsed(false);
            continue;
        }
        // The copy shows no body: the note's body keeps the links it made.
        auto copy = std::make_shared<ZQLinkRef>(*ref);
        copy->setIsUsed(false);
        copy->setRenderContent(nullptr);
        copies.push_back(std::move(copy));
    }
    return copies;
}

} // namespace

plat::MutableAttributedString ZQRender::renderMarkupToRich(const plat::AttributedString& markup)
{
    return renderMarkupToRich(markup, false, m_settings->markupType());
}

plat::MutableAttributedString ZQRender::renderMarkupToRich(const plat::AttributedString& markup, bool forBlockEditor,
                                                           ZQMarkupType fromMarkup)
{
    if (!forBlockEditor)
        return markupToRich(markup, m_renderContext, nullptr, fromMarkup);
    const auto copy = plat::objectCast<ZQRenderContext>(m_renderContext->copy());
    return markupToRich(markup, copy, copy, fromMarkup);
}

plat::MutableAttributedString ZQRender::markupToRich(const plat::AttributedString& markup,
                                                     const std::shared_ptr<ZQRenderContext>& context,
                                                     std::shared_ptr<ZQRenderContext> copyForBodies,
                                                     ZQMarkupType fromMarkup)
{
    const ZSSettings::PinnedTyping pinned(*m_settings);
    const ZSSettings::PinnedTyping pinnedForFilters(*m_highlighter->settings());
    const plat::Attributes base = m_settings->defaultTypingAttribute(ZQEditorType::Rich);
    // The styles and dictionaries made for each item and block live as long
    // as the page's runs and mostly go with them: taken from an arena, they
    // cost no malloc and free each and lie in the order the page is written.
    const ZSTreeArena::PageScope arena;
    // U+0000 reaches no page: it is shown as U+FFFD.
    const QString text = ZQRenderUtil::withoutNul(markup.string());

    context->setRunningMarkupType(fromMarkup);
    context->setRenderTargetType(ZQRenderContext::TargetRich);
    // Left by a conversion that stopped short of its end.
    context->takeDroppedFootnoteUses();

    auto refs = std::make_shared<ZQLinkRefMap>();
    refs->reserve(10);
    std::vector<std::shared_ptr<ZQLinkRef>> duplicated;
    duplicated.reserve(4);
    // The tree goes before the text can change, and nothing here reads the
    // ranges of a paragraph's merged lines. A line of a no-break space is
    // text, as the export reads it.
    const qint64 option = RichParseOption | ZQDocTreeParser::ShareText | ZQDocTreeParser::SkipMergedRanges
        | ZQDocTreeParser::OnlySpacesMakeBlankLines | ZQDocTreeParser::MergeBlankLineRuns
        | (context->runningMarkupType() == ZQMarkupType::QuorvelMarkup ? ZQDocTreeParser::QuorvelMarkup : 0);
    ZSTree tree =
        m_textblockParser->processDocTree(text, plat::Range(0, text.size()), refs.get(), &duplicated, nullptr, option);
    context->setLinkRefMap(refs);
    // Each inline link adds a storage, and each opens with a bracket: room
    // for as many as the page has brackets spares the table its growth.
    // Counted in a loop the compiler widens: the library's count reads a
    // character at a time.
    context->reserveAttachedStorage(ZQAttr::FilterLink, std::count(text.utf16(), text.utf16() + text.size(), u'['));

    // Iterating even an empty table scans its buckets: a page without
    // definitions (most footnote bodies) is not iterated.
    bool definesFootnotes = false;
    const bool bodiesOnOwnCopy = !copyForBodies;
    for (const std::shared_ptr<ZQLinkRef>& ref : refs->isEmpty() ? noDefinitions() : std::as_const(*refs)) {
        if (ref && ref->isFootnote()) {
            definesFootnotes = true;
            const QString& body = ref->link();
            if (fromMarkup == ZQMarkupType::Markdown && isPlainBody(body)) {
                ref->setRenderContent(std::make_shared<plat::MutableAttributedString>(body, base));
                continue;
            }
            // A body reads few of the page's storages: those alone are copied.
            if (!copyForBodies)
                copyForBodies = m_renderContext->copyOnUse();
            ref->setRenderContent(std::make_shared<plat::MutableAttributedString>(
                markupToRich(plat::AttributedString(body, base), copyForBodies, copyForBodies, fromMarkup)));
        }
    }
    // The links and images the bodies made are the page's: written back, a
    // body finds them there.
    if (bodiesOnOwnCopy && copyForBodies)
        context->adoptStoragesAddedTo(*copyForBodies);
    // A body converted on the page's own context (a block editor's) left
    // its definitions there: the page's are read from here on.
    context->setLinkRefMap(refs);
    // Each use of a footnote adds a storage of its own, and each begins with
    // "[^": as for links, the table gets its room at once (after the bodies,
    // whose context shares the page's tables until it adds to them).
    if (definesFootnotes)
        context->reserveAttachedStorage(ZQAttr::MacroFootnote, countFootnoteOpeners(text));

    // Lines are rendered in the join, just before they are written, so that
    // the page's renderings are never all alive at once; they are rendered in
    // page order as before. Headings style their lines, so a heading's lines
    // are rendered and styled when the join reaches the heading.
    BlankRun blankRun;
    // A blank line of code whose tabs are written as spaces is made here.
    QString spacedBlank;
    RepairNeeds repairNeeds;
    // A paragraph's or a heading's text, its inline constructs rendered.
    const auto renderText = [&](const ZQTextNode& node) {
        // A heading's text begins after its indentation, as a marker
        // heading's begins after the blanks behind its marker. Only spaces
        // and tabs indent it: a no-break space is its text.
        QString content = node.content();
        if (node.nodeType() == ZQNodeType::SetextHeading)
            content.remove(0, ZQShared::lengthByLeadingCharactersInSet(content, spacesAndTabs()));
        auto rendered = std::make_shared<plat::MutableAttributedString>(content, base);
        if (!(node.nodeStatus() & ZQTextNode::StatusLiteral))
            m_paragraphParser->parseParagraph(*rendered, nullptr, RichParseOption, *context);
        repairNeeds.addText(rendered->string());
        return rendered;
    };
    const auto render = [&](const ZSTree& treeNode) {
        auto* const node = ZQBlockNodes::textNodeIn(treeNode);
        if (!node || node->renderContent())
            return;
        const quint64 type = node->nodeType();
        if (type == ZQNodeType::Paragraph || type == ZQNodeType::SetextHeading) {
            node->setRenderContent(renderText(*node));
        } else if (type == ZQNodeType::BlankLine) {
            node->setRenderContent(std::make_shared<plat::MutableAttributedString>(
                (blanksAreText(treeNode, blankRun, text) ? blankCodeText(*node, blankRun, text, spacedBlank)
                                                         : ZQShared::lineBreakOf(node->content()))
                    .toString(),
                base));
        }
    };
    // A blank line the join reaches on its own (not merged into the lines
    // before it) is written from a rendering shared with the blank lines of
    // the same text before it, and none is kept in the node: most are a line
    // break alone.
    QString blankText;
    plat::MutableAttributedString blankRendering;
    const auto renderBlank = [&](const ZSTree& treeNode, const ZQTextNode& node) -> const plat::AttributedString& {
        const QStringView blank =
            blanksAreText(treeNode, blankRun, text) ? blankCodeText(node, blankRun, text, spacedBlank)
                                                    : ZQShared::lineBreakOf(node.content());
        // Compared in place: most are one line break.
        const bool sameText =
            blank.size() == blankText.size() && std::equal(blank.begin(), blank.end(), blankText.cbegin());
        if (blankRendering.length() == 0 || !sameText) {
            blankText = blank.toString();
            blankRendering = plat::MutableAttributedString(blankText, base);
        }
        return blankRendering;
    };
    FilterOfType<ZQMarkupPreJoiner> preJoiners(m_commonMarkBlockFilters);
    const bool headingFilterPrepares = hasFilter<ZQHeadingFilter>(m_commonMarkBlockFilters);
    // The code filter renders a line of indented code as its text, which the
    // walk writes in the code's style: the line is written from its text,
    // with no rendering made for it.
    const bool codeLinesAsText = hasFilter<ZQCodeBlockFilter>(m_commonMarkBlockFilters);
    const auto preJoin = [&](const ZSTree& treeNode, quint64 type) {
        preJoiners.call(
            type, [&](ZQMarkupPreJoiner& filter) { return filter.preJoinMarkupToRich(treeNode, *context); },
            "preJoinMarkupToRich");
    };
    const auto isHeading = [](quint64 type) {
        return type == ZQNodeType::Heading || type == ZQNodeType::SetextHeading;
    };
    const auto prepare = [&](const ZSTree& treeNode) {
        auto* const node = ZQBlockNodes::textNodeIn(treeNode);
        if (!node || treeNode.isRoot())
            return;
        const quint64 type = node->nodeType();
        if (type == ZQNodeType::IndentedCode)
            markItemsHoldingIndentedCode(treeNode);
        // A node written with an earlier one (an item of a list prepared
        // from its first item) has nothing left to prepare.
        if (isBlockConstruct(type) && !isHeading(type) && !(node->nodeStatus() & ZQTextNode::StatusConverted)
            && !(type == ZQNodeType::IndentedCode && codeLinesAsText))
            preJoin(treeNode, type);
    };
    // Leaf first: a node after its children, a leaf that its preparation
    // gave children again after them. Called directly rather than through a
    // walk taking a function object, as most blocks are an item of a line or two.
    // A blank line has nothing to prepare: it is passed in place, with no
    // handle made (a page's blank lines, an empty item's line end).
    const auto isBlankLeaf = [](const ZSTreeNode& node) {
        return node.children.empty() && hasType(&node, ZQNodeType::BlankLine);
    };
    const auto prepareLeafFirst = [&](const ZSTree& node, const auto& self) -> void {
        if (node.isLeaf()) {
            prepare(node);
            if (node.isLeaf())
                return;
        }
        for (qsizetype i = 0; i < node.numberOfChildren(); ++i) {
            if (!isBlankLeaf(*node.node()->children[std::size_t(i)]))
                self(node.childAtIndex(i), self);
        }
        prepare(node);
    };
    // Block by block of the root: a root block with no children is prepared
    // on its own (most are lines).
    for (qsizetype i = 0, count = tree.numberOfChildren(); i < count; ++i) {
        if (isBlankLeaf(*tree.node()->children[std::size_t(i)]))
            continue;
        const ZSTree block = tree.childAtIndex(i);
        if (block.isLeaf())
            prepare(block);
        else
            prepareLeafFirst(block, prepareLeafFirst);
    }

    // The page is put together as plain text and a list of runs, and its run
    // table is built once at the end: appended piece by piece, the table was
    // split and joined again for every line. Each node writes into a piece of
    // its own, which is then moved over.
    QString joinedText;
    joinedText.reserve(text.size() + text.size() / 8);
    PageRuns joinedRuns;
    // Room for the runs of a richly styled page (one in eight characters or
    // so) from the start: grown by doubling, a long page's list was copied
    // into three fresh blocks, whose pages fault as they are first written,
    // before reaching its size. Room not written costs address space only.
    joinedRuns.reserve(std::size_t(text.size() / 8));
    plat::MutableAttributedString piece;
    // Whether a run was added: one like the last one lengthens it instead.
    const auto addRun = [&](qsizetype length, auto&& attributes) {
        if (!joinedRuns.empty() && joinedRuns.back().attributes == attributes) {
            joinedRuns.back().length += length;
            return false;
        }
        joinedRuns.push_back(plat::AttributeRun{length, std::forward<decltype(attributes)>(attributes)});
        return true;
    };
    const auto takeText = [&](const QString& written) {
        // A line ended by CR alone, then a line whose rendering starts with
        // its line break (an empty heading, the empty lines that keep two
        // quotes apart): together they would read as one CR LF break, so the
        // CR gives way to a LF of its own. So do the CRs of blank lines right
        // before it, each of which would join the next one turned LF.
        if (!joinedText.isEmpty() && joinedText.back() == u'\r' && written.startsWith(u'\n')) {
            for (qsizetype k = joinedText.size() - 1; k >= 0 && joinedText.at(k) == u'\r'; --k)
                joinedText[k] = u'\n';
        }
        // Most pieces are a marker or a line break, into room reserved for
        // the page: copied in place, without a call to QString's append.
        ZQStringAppend::append(joinedText, QStringView(written));
    };
    const auto take = [&](const plat::AttributedString& written) {
        takeText(written.string());
        // Most renderings are one run or a few (a line break, a plain line,
        // a quote's marker and an item's): read run by run, and only the rest
        // of a longer one by a walk over its runs.
        constexpr int ReadOneByOne = 4;
        qsizetype at = 0;
        for (int read = 0; read < ReadOneByOne && at < written.length(); ++read) {
            plat::Range run;
            const plat::Attributes attributes = written.attributesAtIndex(at, &run);
            addRun(run.end() - at, attributes);
            at = run.end();
        }
        if (at < written.length()) {
            // Read in place: no call through a function object per run.
            written.readRuns(plat::Range(at, written.length() - at),
                             [&](const plat::Attributes& run, plat::Range range) { addRun(range.length, run); });
        }
    };
    const plat::AttributedString noText;
    const auto takePiece = [&] {
        if (piece.length() == 0)
            return;
        take(piece);
        // Emptied as a whole: deleting the text would splice every run away,
        // and a fresh piece would allocate its run table again.
        piece.setAttributedString(noText);
    };
    plat::Range lastLine = plat::Range::notFound();
    // The blank lines that end a container, after its last content, carry none
    // of its marks (a quote's empty last lines read back as the blank lines
    // after it), unless a list or an outer quote goes on after them. A run of blank lines is
    // visited line after line, so its verdict is found once.
    std::optional<bool> runEndsContainer;
    const ZSTreeNode* runParent = nullptr;
    const auto endsContainer = [&](const ZSTree& blank) {
        if (!runEndsContainer || blank.node()->parent != runParent) {
            runParent = blank.node()->parent;
            // A fence's blank line is its code, kept in its containers as the
            // code's other lines are.
            if (hasType(runParent, ZQNodeType::FencedCode)) {
                runEndsContainer = false;
                return false;
            }
            // A run of many lines is passed in place, with no handle per line.
            const ZSTreeNode* last = blank.node().get();
            while (hasType(nextSiblingOf(*last), ZQNodeType::BlankLine))
                last = nextSiblingOf(*last);
            runEndsContainer = !nextSiblingOf(*last) && !blankLineInsideList(handleOf(*last))
                && !blankLineInsideQuote(handleOf(*last));
        }
        return *runEndsContainer;
    };
    // Indented code is written in its final style, so that the repair finds
    // it carried whole: a line inside a container is a block of its own
    // there, at the root the lines and the blank lines after them are one.
    IndentedCodeStyle codeStyle(*m_highlighter);
    QuotedItemLines itemLines(*m_highlighter);
    // A line begins at position with a character of first's attributes. A
    // quote's marker that begins a line inside an item, other than the
    // item's own, calls for the repair.
    const auto beginLine = [&](const ZSTree& treeNode, qsizetype position, const plat::Attributes& first, bool item) {
        itemLines.beginLine(position, first);
        if (itemLines.quoted() && !item && insideItem(treeNode))
            repairNeeds.addQuotedLineInItem();
    };
    // A line's indentation (the quotes' markers, the items' tabs) is the
    // same for every child of one container that is no item, and for every
    // item or task among them (whose own level takes no tab): made once for
    // each. A container's items have their styles before its children are
    // written.
    const ZSTreeNode* indentContainer = nullptr;
    quint64 indentKind = ZQNodeType::Paragraph;
    ContainerIndent containerIndent;
    const auto indentOf = [&](const ZSTree& treeNode, quint64 type) -> const ContainerIndent& {
        const ZSTreeNode* const container = treeNode.node()->parent;
        const quint64 kind = type == ZQNodeType::ListItem || type == ZQNodeType::Task ? type : ZQNodeType::Paragraph;
        if (container && container == indentContainer && kind == indentKind)
            return containerIndent;
        ContainerIndent indent = blockContainerIndentForRich(treeNode);
        containerIndent.text = std::move(indent.text);
        plat::moveAssign(containerIndent.runs, std::move(indent.runs));
        indentContainer = container;
        indentKind = kind;
        return containerIndent;
    };
    FilterOfType<ZQCommonMarkBlockFilter> joiners(m_commonMarkBlockFilters);
    const bool listFilterJoins = hasFilter<ZQListFilter>(m_commonMarkBlockFilters);
    // Whether the root's last block is a fence that nothing closes.
    bool endsInOpenFence = false;
    // Whether the page ends in a fence that nothing closes, at any depth:
    // its last blank lines are its code. Found before the walk lets go of the tree.
    const bool lastLineInOpenFence = endsInOpenFenceAtAnyDepth(tree);
    // The styled runs of the last heading written straight into the page,
    // and for a marker heading its text, whose node the walk meets next.
    ZQHeadingFilter::TextRuns headingRuns;
    const ZQTextNode* headingText = nullptr;
    // The last blank line of the root written as a line break alone in the
    // page's base style: a run of such lines after it (a page's empty lines)
    // is written line by line without the walk's other questions, whose
    // answers are those of the first line.
    const ZSTreeNode* plainBlankBefore = nullptr;
    const auto isLineBreakAlone = [](const ZQTextNode& node) {
        return node.content().size() == 1 && node.content().front() == u'\n';
    };
    // The blocks written go as the walk goes on: the page's dictionaries and
    // styles then take their nodes' memory, not fresh pages (the tree of a
    // long page is about as large as what the page keeps). A block reads its
    // parents and the blocks after it, and back past blank lines to the
    // block before them (numbering, indented code, quotes side by side):
    // those stay until the walk has left it.
    const auto readPast = [](const ZSTree& child) { return ZQBlockNodes::hasType(child, ZQNodeType::BlankLine); };
    tree.enumerateTreeRootFirstLettingGo([&](const ZSTree& treeNode, bool*) {
        auto* const node = ZQBlockNodes::textNodeIn(treeNode);
        if (!node || treeNode.isRoot())
            return;
        const quint64 type = node->nodeType();
        // The text of a marker heading written whole is the node right after it.
        const ZQTextNode* const styledHeadingText = std::exchange(headingText, nullptr);
        const ZSTreeNode* const after = std::exchange(plainBlankBefore, nullptr);
        if (type == ZQNodeType::BlankLine && after && previousSiblingOf(*treeNode.node()) == after
            && treeNode.isLeaf() && !node->renderContent() && !node->isMergedParagraph() && isLineBreakAlone(*node)) {
            repairNeeds.beginBlock(joinedText);
            endsInOpenFence = false;
            // The run the line before ended goes on: its answers are this line's.
            if (blankRun.last == after)
                blankRun.last = treeNode.node().get();
            else
                blanksAreText(treeNode, blankRun, text);
            beginLine(treeNode, joinedText.size(), base, false);
            lastLine = node->lineRange();
            // The page ends in the line break before: no CR for takeText to mend.
            ZQStringAppend::append(joinedText, QChar(u'\n'));
            addRun(1, base);
            plainBlankBefore = treeNode.node().get();
            return;
        }
        const bool atRoot = isRootBlock(treeNode);
        if (atRoot) {
            repairNeeds.beginBlock(joinedText);
            endsInOpenFence = type == ZQNodeType::FencedCode && !(node->nodeStatus() & ZQTextNode::StatusFenceClosed);
        }
        repairNeeds.add(treeNode, *node);
        const plat::AttributedString* blank = nullptr;
        const ZQHeadingFilter::TextRuns* styledRuns = nullptr;
        // A paragraph of its own is written as soon as it is rendered and no
        // other node reads it: its rendering is held here, not in the node.
        std::shared_ptr<plat::MutableAttributedString> ownRendering;
        if (type == ZQNodeType::SetextHeading && headingFilterPrepares && treeNode.isLeaf() && !node->renderContent()
            && !(node->nodeStatus() & ZQTextNode::StatusConverted)) {
            // An underlined heading's text is its node's alone, and written
            // as soon as it is styled: its rendering is held here, not in
            // the node. At the root it is written whole: its styled runs go
            // straight into the page's, and the rendering is left unstyled.
            ownRendering = renderText(*node);
            if (atRoot) {
                plat::moveAssign(headingRuns, ZQHeadingFilter::underlinedTextRuns(*node, *ownRendering));
                styledRuns = headingRuns.empty() ? nullptr : &headingRuns;
            } else {
                ZQHeadingFilter::styleUnderlinedText(*node, ownRendering.get());
            }
        } else if (isHeading(type)) {
            render(treeNode);
            for (qsizetype i = 0; i < treeNode.numberOfChildren(); ++i)
                render(treeNode.childAtIndex(i));
            // A marker heading of one line of text (most) is written as an
            // underlined one is: the styled runs go straight into the page
            // when the walk meets its text, with no run table of their own.
            ZQTextNode* const only = type == ZQNodeType::Heading && headingFilterPrepares
                    && !(node->nodeStatus() & ZQTextNode::StatusConverted) && treeNode.numberOfChildren() == 1
                ? ZQBlockNodes::textNodeIn(treeNode.firstChild())
                : nullptr;
            if (only && only->nodeType() == ZQNodeType::Paragraph && !only->isMergedParagraph()
                && treeNode.firstChild().isLeaf() && only->renderContent() && only->renderContent()->length() > 0) {
                plat::moveAssign(headingRuns, ZQHeadingFilter::markerTextRuns(*node, *only, *only->renderContent()));
                headingText = only;
            } else {
                preJoin(treeNode, type);
            }
        } else if (node == styledHeadingText) {
            styledRuns = &headingRuns;
        } else if (type == ZQNodeType::Paragraph && treeNode.isLeaf() && !node->renderContent()) {
            ownRendering = renderText(*node);
        } else if (type != ZQNodeType::BlankLine || node->renderContent() || node->isMergedParagraph()) {
            render(treeNode);
        } else {
            blank = &renderBlank(treeNode, *node);
        }
        const std::shared_ptr<plat::MutableAttributedString>& rendering =
            ownRendering ? ownRendering : node->renderContent();
        if (type != ZQNodeType::BlankLine)
            runEndsContainer.reset();
        if (type == ZQNodeType::Quote && atRoot) {
            if (const int lines = linesKeepingApartFromQuoteBefore(treeNode); lines > 0)
                piece.append(plat::AttributedString(QString(lines, QLatin1Char('\n')), base));
        }
        if (type == ZQNodeType::ListItem && atRoot && numberedListRightAfterAnother(treeNode))
            piece.append(plat::AttributedString(QStringLiteral("\n"), base));
        if ((type == ZQNodeType::ListItem || type == ZQNodeType::Task) && atRoot) {
            if (const int lines = linesKeepingApartFromListBefore(treeNode); lines > 0)
                piece.append(plat::AttributedString(QString(lines, QLatin1Char('\n')), base));
        }
        const bool sameLine = node->lineRange().location == lastLine.location;
        const bool skipIndent = (sameLine && !node->isMergedParagraph())
            || (type == ZQNodeType::BlankLine && endsContainer(treeNode));
        bool finished = false;
        const qsizetype lineStart = piece.length();
        // A line of indented code is its text, written without a call to
        // every filter's join.
        const bool codeAsText = type == ZQNodeType::IndentedCode && !rendering && codeLinesAsText;
        const bool preparedCode = type == ZQNodeType::IndentedCode && (rendering || codeAsText);
        // An underlined heading's rendering is its text, styled before the
        // walk: no filter joins it, it is written as a paragraph is.
        const bool textOfItsOwn = preparedCode || type == ZQNodeType::SetextHeading;
        const bool joinedInPiece = isBlockConstruct(type) && !textOfItsOwn;
        // The indentation of a line whose rendering goes whole into the page,
        // or that begins with an item's marker the list filter writes, with
        // nothing in the piece before it, goes into the page right before
        // the rendering or the marker, not through the piece.
        const bool markerOfList = type == ZQNodeType::ListItem && listFilterJoins;
        const ContainerIndent* directIndent = nullptr;
        // A block of the root has no container to indent it.
        if (!skipIndent && !atRoot) {
            const ContainerIndent& indent = indentOf(treeNode, type);
            if (!indent.text.isEmpty()) {
                const std::span<const plat::AttributeRun> indentRuns(indent.runs.data(), std::size_t(indent.runs.size()));
                if (node->isMergedParagraph() && rendering) {
                    if (indent.runs.front().attributes.contains(ZQAttr::FilterQuote) && insideItem(treeNode))
                        repairNeeds.addQuotedLineInItem();
                    appendIndentedLines(piece, *rendering, indent.text, indentRuns, sameLine);
                    finished = true;
                } else if (piece.length() == 0
                           && ((!joinedInPiece && (rendering || blank || codeAsText)) || markerOfList)) {
                    directIndent = &indent;
                } else {
                    piece.replaceCharacters(plat::Range(piece.length(), 0), indent.text, indentRuns);
                }
            }
        }
        const qsizetype contentStart = piece.length() + (directIndent ? directIndent->text.size() : 0);
        const plat::Attributes* const codeStyleOfNode = codeStyle.of(treeNode, *node);
        const bool inPiece = finished || joinedInPiece;
        const plat::AttributedString* const whole = inPiece ? nullptr : rendering ? rendering.get() : blank;
        // What goes whole into the page: a rendering, or a line of code's text.
        const QString* const wholeText = whole ? &whole->string() : !inPiece && codeAsText ? &node->content() : nullptr;
        // A rendering written as it is goes straight into the page, not
        // through a piece of its own; a blank line's is its text in the
        // page's base style, and code's its text in the code's style.
        const auto takeWhole = [&] {
            if (wholeText->isEmpty())
                return;
            if (codeStyleOfNode || whole == blank) {
                takeText(*wholeText);
                addRun(wholeText->size(), codeStyleOfNode ? *codeStyleOfNode : base);
            } else if (styledRuns) {
                takeText(whole->string());
                for (const plat::AttributeRun& run : *styledRuns)
                    addRun(run.length, run.attributes);
            } else {
                take(*whole);
            }
        };
        // A leaf's rendering is in the page now and no later node reads it
        // (descendants read only their containers'): letting it go here keeps
        // the page's rendering from being held twice.
        const auto forgetLeaf = [&] {
            if (treeNode.isLeaf())
                node->setRenderContent(nullptr);
        };
        if (wholeText) {
            // The line begins with the containers' pieces, if any, else with
            // the rendering as it was before the code's style (code's text
            // was in the page's base style).
            if (!sameLine && (lineStart < contentStart || !wholeText->isEmpty())) {
                const plat::Attributes first = directIndent ? directIndent->runs.front().attributes
                    : lineStart < contentStart                 ? piece.attributesAtIndex(lineStart)
                    : !whole || whole == blank                 ? base
                    : styledRuns                               ? styledRuns->front().attributes
                                                               : whole->attributesAtIndex(0);
                beginLine(treeNode, joinedText.size() + lineStart, first, false);
            }
            lastLine = node->lineRange();
            takePiece();
            if (directIndent) {
                takeText(directIndent->text);
                for (const plat::AttributeRun& run : directIndent->runs)
                    addRun(run.length, run.attributes);
            }
            takeWhole();
            forgetLeaf();
            if (whole == blank && atRoot && !codeStyleOfNode && lineStart == contentStart && treeNode.isLeaf()
                && isLineBreakAlone(*node) && blankText == u"\n")
                plainBlankBefore = treeNode.node().get();
            return;
        }
        // An item's marker goes straight into the page as one run, not
        // through a piece and a run table of its own.
        if (!finished && markerOfList && !codeStyleOfNode) {
            plat::Attributes markerAttributes;
            if (const QString* const markerText = ZQListFilter::richMarkerRun(treeNode, markerAttributes)) {
                if (!sameLine) {
                    beginLine(treeNode, joinedText.size() + lineStart,
                              directIndent                ? directIndent->runs.front().attributes
                                  : lineStart < piece.length() ? piece.attributesAtIndex(lineStart)
                                                               : markerAttributes,
                              true);
                }
                const plat::ParagraphStylePtr markerStyle = itemLines.addItem(*node);
                bool markerOneRun = markerStyle != nullptr;
                for (qsizetype i = 0; markerOneRun && i < markerText->size(); ++i)
                    markerOneRun = !plat::MutableAttributedString::endsParagraph(*markerText, i);
                lastLine = node->lineRange();
                forgetLeaf();
                takePiece();
                if (directIndent) {
                    takeText(directIndent->text);
                    for (const plat::AttributeRun& run : directIndent->runs)
                        addRun(run.length, run.attributes);
                }
                takeText(*markerText);
                if (addRun(markerText->size(), std::move(markerAttributes)) && markerOneRun)
                    joinedRuns.back().attributes.set(plat::ParagraphStyleAttribute, plat::Value(markerStyle));
                return;
            }
        }
        // An item without a rich marker is joined by its filter, after its indentation.
        if (directIndent && !finished && joinedInPiece) {
            const std::span<const plat::AttributeRun> indentRuns(directIndent->runs.data(),
                                                                 std::size_t(directIndent->runs.size()));
            piece.replaceCharacters(plat::Range(piece.length(), 0), directIndent->text, indentRuns);
        }
        if (!finished && isBlockConstruct(type)) {
            finished = joiners.call(
                type, [&](ZQCommonMarkBlockFilter& filter) { return filter.joinRichNode(treeNode, piece, *context); },
                "joinRichNode");
        }
        if (!finished && rendering)
            piece.append(*rendering);
        else if (!finished && blank)
            piece.append(*blank);
        const bool item = type == ZQNodeType::ListItem || type == ZQNodeType::Task;
        if (!sameLine && lineStart < piece.length())
            beginLine(treeNode, joinedText.size() + lineStart, piece.attributesAtIndex(lineStart), item);
        // The marker is made for this item alone: written in its line's style
        // here, it is a run the runs' last pass leaves as it is.
        const plat::ParagraphStylePtr markerStyle = item ? itemLines.addItem(*node) : nullptr;
        plat::Range marker;
        bool markerOneRun = false;
        if (markerStyle && piece.length() > contentStart) {
            piece.attributesAtIndex(contentStart, &marker);
            markerOneRun = marker.location == contentStart && marker.length == piece.length() - contentStart;
            for (qsizetype i = contentStart; markerOneRun && i < piece.length(); ++i)
                markerOneRun = !plat::MutableAttributedString::endsParagraph(piece.string(), i);
        }
        if (codeStyleOfNode && piece.length() > contentStart)
            piece.setAttributes(*codeStyleOfNode, plat::Range(contentStart, piece.length() - contentStart));
        lastLine = node->lineRange();
        forgetLeaf();
        const qsizetype runsBefore = qsizetype(joinedRuns.size());
        takePiece();
        if (markerOneRun && qsizetype(joinedRuns.size()) > runsBefore && joinedRuns.back().length == marker.length)
            joinedRuns.back().attributes.set(plat::ParagraphStyleAttribute, plat::Value(markerStyle));
    }, readPast);
    repairNeeds.endBlock(joinedText);
    // The block tree holds a copy of every line and its rendering: it goes
    // before the page's run table is built, and before the repair below
    // builds a tree of its own over the result.
    repairNeeds.forget();
    tree = ZSTree();
    plat::MutableAttributedString result(joinedText);
    // Two statements, so that the joined runs are freed before the page's
    // run list is built from the mended ones; the mended ones go as soon as
    // the page holds them, not at the end of the conversion.
    {
        PageRuns pageRuns
            = withParagraphStyles(joinedText, std::move(joinedRuns), itemLines.styles());
        result.takeAttributeRuns(pageRuns);
    }
    joinedText.clear();

    // Trailing line breaks and lines of spaces and tabs only are no content,
    // as they make blank lines (other white space is text; blanks and
    // line breaks in a code span are, a line break a reference stands for, one
    // that ends a link's text before its tail, and the line break alone that
    // shows an empty heading).
    const plat::CharacterSet& blank = spacesAndTabs();
    const QString& written = result.string();
    const auto outsideCode = [&](qsizetype at) {
        return result.attributeAtIndex(ZQAttr::FilterCode, at).isNull()
            && result.attributeAtIndex(ZQAttr::Entity, at).isNull()
            && result.attributeAtIndex(ZQAttr::FilterLink, at).isNull() && !ZQHeadingFilter::showsEmptyHeading(result, at);
    };
    qsizetype end = result.length();
    for (qsizetype lineStart = end; lineStart >= 0 && !lastLineInOpenFence;) {
        while (end > 0 && plat::isLineTerminator(written.at(end - 1)) && outsideCode(end - 1))
            --end;
        lineStart = end;
        while (lineStart > 0 && blank.contains(written.at(lineStart - 1)) && outsideCode(lineStart - 1))
            --lineStart;
        if (lineStart == end || (lineStart > 0 && !plat::isLineTerminator(written.at(lineStart - 1))))
            break;
        end = lineStart;
    }
    if (end < result.length()) {
        result.deleteCharacters(plat::Range(end, result.length() - end));
        repairNeeds.cutAt(end);
    }

    std::vector<std::shared_ptr<ZQLinkRef>> unused;
    if (definesFootnotes)
        unused = unuseNotesWrittenOver(*context, *refs);
    for (const std::shared_ptr<ZQLinkRef>& ref : refs->isEmpty() ? noDefinitions() : std::as_const(*refs)) {
        if (ref && !ref->isUsed())
            unused.push_back(ref);
    }
    unused.insert(unused.end(), duplicated.begin(), duplicated.end());
    unused = inStableOrder(std::move(unused));
    // A footnote the page keeps as text shows no body: the links its body
    // made are none of the page's, or the writing would add a definition for
    // each one every time (the definitions stay in the footnote's text).
    for (const std::shared_ptr<ZQLinkRef>& ref : unused) {
        if (ref && ref->isFootnote() && ref->renderContent())
            context->removeAttachedStoragesReferredBy(*ref->renderContent(), ZQAttr::FilterLink);
    }
    // A body shown reads its own definitions alone: its reference links
    // become inline links (same destination and title), written back where
    // the body finds them rather than as definitions at the page's end.
    if (definesFootnotes) {
        bool inlined = false;
        for (const std::shared_ptr<ZQLinkRef>& ref : *refs) {
            if (!ref || !ref->isFootnote() || !ref->isUsed() || !ref->renderContent())
                continue;
            for (const ZQAttachedStoragePtr& storage :
                 context->referredStoragesInOrder(*ref->renderContent(), ZQAttr::FilterLink)) {
                const auto link = storage ? storage->attachedLink() : nullptr;
                if (link && ZQReferenceLabels::isReference(link->linkType())) {
                    link->setLinkType(1);
                    inlined = true;
                }
            }
        }
        if (inlined)
            context->setStorageIndex(nullptr);
    }
    markKeptNotesAbove(*context, refs->isEmpty() ? noDefinitions() : *refs, unused, duplicated);
    if (!unused.empty()) {
        // The lines go in as one piece, in one style after two line breaks:
        // each append to the whole page costs a walk of its run table.
        QString lines = QStringLiteral("\n\n");
        for (const std::shared_ptr<ZQLinkRef>& ref : unused)
            appendLinkRefLine(lines, *ref);
        plat::MutableAttributedString definitions(lines, m_highlighter->linkRefRich());
        definitions.setAttributes(base, plat::Range(0, 2));
        qsizetype contentEnd = result.length();
        const qsizetype fenceStart = repairNeeds.lastBlockStart();
        if (endsInOpenFence && fenceStart < contentEnd) {
            // After a fence left open they would be its code: they go right
            // above it, a blank line above them where a line of text would
            // take them in.
            const plat::Range above = fenceStart == 0
                ? plat::Range(0, 0)
                : plat::lineBounds(result.string(), plat::Range(fenceStart - 1, 0)).range();
            // A line a code span's line break begins goes on the span's
            // paragraph, blank as it looks; a vertical tab or form feed is
            // a paragraph's text.
            const bool blankAbove = ZQShared::containOnlyCharactersInSet(
                                        result.string(), ZQShared::lineBlankCharacters(), above)
                && (above.location == 0 || result.attributeAtIndex(ZQAttr::FilterCode, above.location - 1).isNull());
            // A carriage return ending the line above would join the first
            // line feed as one line end: both stay, and make the blank line.
            const bool carriageReturnAbove = fenceStart > 0 && result.string().at(fenceStart - 1) == u'\r';
            definitions.deleteCharacters(plat::Range(0, blankAbove ? 2 : carriageReturnAbove ? 0 : 1));
            result.insert(definitions, fenceStart);
        } else {
            // Like the rest of the text, the lines end without a last line break.
            definitions.deleteCharacters(plat::Range(definitions.length() - 1, 1));
            // A divider's line break is in the divider's style, as its fixer
            // holds it.
            if (contentEnd > 0 && !result.attributeAtIndex(ZQAttr::FilterDivider, contentEnd - 1).isNull())
                definitions.setAttributes(result.attributesAtIndex(contentEnd - 1), plat::Range(0, 1));
            // A fence left open inside a container keeps the page's last line
            // end, its last line's: one more line end makes the blank line.
            // A carriage return there is written as the line feed the next
            // reading writes before a blank line (alone it would also join
            // the definitions' line feed as one line end).
            if (lastLineInOpenFence && contentEnd > 0 && plat::isLineTerminator(result.string().at(contentEnd - 1))) {
                const QString& text = result.string();
                const qsizetype lineEnd =
                    contentEnd >= 2 && text.at(contentEnd - 2) == u'\r' && text.at(contentEnd - 1) == u'\n'
                    ? contentEnd - 2
                    : contentEnd - 1;
                if (text.at(lineEnd) == u'\r') {
                    result.replaceCharacters(plat::Range(lineEnd, contentEnd - lineEnd), QStringLiteral("\n"));
                    contentEnd = lineEnd + 1;
                    repairNeeds.cutAt(contentEnd);
                }
                definitions.deleteCharacters(plat::Range(0, 1));
            }
            result.append(definitions);
        }
        repairNeeds.needLastBlock(contentEnd, result.length());
    }

    repairConvertedRich(result, repairNeeds.blocks());
    return result;
}

ZQRender::ContainerIndent ZQRender::blockContainerIndentForRich(const ZSTree& treeNode) const
{
    auto* const self = ZQBlockNodes::textNodeIn(treeNode);
    bool listAllowed = !self || self->nodeType() != ZQNodeType::ListItem;
    bool taskAllowed = !self || self->nodeType() != ZQNodeType::Task;
    // An item's list style holds the levels of all the items around it (a
    // task's, those of the tasks right around it): an enclosing item's tab
    // would count them again, and nest the line deeper at every task and
    // item nested in turn. Only a quote's marker parts them.
    bool itemLevelsHeld = self && self->nodeType() == ZQNodeType::ListItem;
    // The containers' pieces, innermost first (a quote's marker, or an item's
    // tab by its attributes), are written outermost first in one edit:
    // putting each in front of the ones inside it would move them all again
    // at every level of a deep nesting.
    QVarLengthArray<std::pair<const plat::AttributedString*, plat::Attributes>, 8> pieces;
    // The lines of an item share its tab, a copy of its list style in one
    // dictionary, instead of a copy and a dictionary per line: those were
    // most of the memory of a long item. The last few items' tabs are kept,
    // each with the item's style, so that no other style takes its address.
    struct MadeTab {
        ZQListStylePtr item;
        bool forTask = false;
        plat::Attributes attributes;
    };
    thread_local std::array<MadeTab, 4> madeTabs;
    thread_local std::size_t nextMadeTab = 0;
    const auto tab = [&](const ZQTextNode& item, bool forTask) {
        const auto info = ZQBlockNodes::infoOf<ZQTextNodeListItem>(item);
        if (!info || !info->listStyle()) {
            pieces.emplace_back(nullptr, m_highlighter->listIndentTabRich(nullptr, forTask));
            return;
        }
        const ZQListStylePtr& style = info->listStyle();
        for (const MadeTab& made : madeTabs) {
            if (made.item == style && made.forTask == forTask) {
                pieces.emplace_back(nullptr, made.attributes);
                return;
            }
        }
        MadeTab& made = madeTabs[nextMadeTab];
        nextMadeTab = (nextMadeTab + 1) % madeTabs.size();
        made = {style, forTask,
                m_highlighter->listIndentTabRich(plat::objectCast<ZQListStyle>(style->copy()), forTask)};
        pieces.emplace_back(nullptr, made.attributes);
    };
    // The containers are read in place, with no handle each.
    for (const ZSTreeNode* up = treeNode ? treeNode.node()->parent : nullptr; up; up = up->parent) {
        auto* const node = ZQBlockNodes::textNodeIn(*up);
        if (!node)
            continue;
        switch (node->nodeType()) {
        case ZQNodeType::Quote:
            if (node->renderContent())
                pieces.emplace_back(node->renderContent().get(), plat::Attributes());
            listAllowed = taskAllowed = true;
            itemLevelsHeld = false;
            break;
        case ZQNodeType::ListItem:
        case ZQNodeType::Task: {
            // A list item's tab allows the next task's, and the other way round.
            const bool forTask = node->nodeType() == ZQNodeType::Task;
            if (forTask ? taskAllowed : listAllowed) {
                if (forTask || !itemLevelsHeld)
                    tab(*node, forTask);
                itemLevelsHeld = itemLevelsHeld || !forTask;
                listAllowed = forTask;
                taskAllowed = !forTask;
            }
            break;
        }
        default:
            break;
        }
    }
    ContainerIndent indent;
    if (pieces.size() == 1 && !pieces.front().first) {
        // An item's tab alone: its text shared, its one run held in place.
        indent.text = QStringLiteral("\t");
        indent.runs.push_back(plat::AttributeRun{1, std::move(pieces.front().second)});
        return indent;
    }
    ZQRunBuilder prefix;
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        if (piece->first)
            prefix.append(*piece->first, plat::Range(0, piece->first->length()));
        else
            prefix.append(u"\t", piece->second);
    }
    indent.text = prefix.text();
    for (const plat::AttributeRun& run : prefix.runs())
        indent.runs.push_back(run);
    return indent;
}

void ZQRender::appendLinkRefLine(QString& lines, const ZQLinkRef& linkRef)
{
    // The label is kept collapsed: a backslash that ended it before blanks
    // would now escape its "]". A blank after it keeps the label the same.
    const QString& label = linkRef.label();
    qsizetype slashes = 0;
    while (slashes < label.size() && label.at(label.size() - 1 - slashes) == u'\\')
        ++slashes;
    // Appended piece by piece: a sum of pieces makes a string of its own for
    // every step, and a page may append thousands of definitions.
    lines += QLatin1Char('[');
    lines += label;
    lines += QLatin1String(slashes % 2 ? " ]:" : "]:");
    if (linkRef.isFootnote()) {
        lines += ZQFootNoteHandler::writtenBody(linkRef.link());
    } else {
        const bool bracket = linkRef.hasLinkBracket();
        if (bracket)
            lines += QLatin1Char('<');
        lines += linkRef.link();
        if (bracket)
            lines += QLatin1Char('>');
        if (!linkRef.title().isNull()) {
            const char16_t quote = linkRef.titleQuote();
            lines += QLatin1Char(' ');
            // The parser keeps the opening character of a parenthesised title.
            const bool parenthesised = quote == u'(' || quote == u')';
            const bool quoted = parenthesised || quote == u'"' || quote == u'\'';
            if (quoted)
                lines += parenthesised ? QChar(u'(') : QChar(quote);
            lines += ZQLinkFilter::blockStartsEscaped(linkRef.title());
            if (quoted)
                lines += parenthesised ? QChar(u')') : QChar(quote);
        }
    }
    lines += QLatin1Char('\n');
}
