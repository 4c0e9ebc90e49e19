// Attribute repair after edits: the rich text's block tree says what the list
// markers, tab stops, indentation tabs and code-block parts must be, and the
// repair makes the attributes agree. Text changes (renumbered markers, deleted
// tabs) run from the end of the text towards its start, so the tree's ranges
// stay valid for every repair still to come.

#include "kit/render/ZQRender.h"

#include "kit/model/ZQFilterDispatch.h"
#include "kit/model/ZQFilterRoles.h"
#include "kit/parsers/ZQRichParser.h"
#include "kit/filters/ZQViewEditing.h"
#include "kit/foundation/Exs.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSSettings.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQListStyle.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQTextNodeInfo.h"
#include "kit/render/ZQEditTracker.h"
#include "kit/render/ZQFixAttribute.h"
#include "kit/model/ZQRenderUtil.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/StringLines.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextEditJournal.h"
#include "platform/text/TextView.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <variant>

using plat::Range;

namespace {

using UnusedListIndentTabs = std::vector<std::shared_ptr<ZQTextNodeListIndentTabs>>;
using FixAttributes = std::vector<ZQFixAttributePtr>;

// Differences below single precision are none.
constexpr double IndentEpsilon = 1.1920928955078125e-7;

std::shared_ptr<ZQTextNode> textNodeOf(const ZSTree& tree)
{
    return std::dynamic_pointer_cast<ZQTextNode>(tree.object());
}

bool isItemNode(const ZQTextNode& node)
{
    return node.nodeType() == ZQNodeType::ListItem || node.nodeType() == ZQNodeType::Task;
}

// Whether an italic run's font is upright and not yet slanted: slanted runs
// stay as they are, so styling twice edits nothing.
bool needsSlant(const plat::Attributes& attributes, const plat::Value& slant)
{
    if (attributes.value(ZQAttr::FilterItalic).isNull())
        return false;
    const auto font = attributes.value(plat::FontAttribute).toObject<plat::Font>();
    return font && !Exs::isItalic(*font) && attributes.value(plat::ObliquenessAttribute) != slant;
}

const plat::CharacterSet& tabCharacters()
{
    static const plat::CharacterSet tabs = plat::CharacterSet::fromString(QStringLiteral("\t"));
    return tabs;
}

bool onlyTabs(const plat::AttributedString& content, Range range)
{
    return ZQShared::containOnlyCharactersInSet(content.string(), tabCharacters(), range);
}

plat::ParagraphStylePtr paragraphStyleAt(const plat::AttributedString& content, qsizetype index)
{
    if (index < 0 || index >= content.length())
        return nullptr;
    return content.attributeAtIndex(plat::ParagraphStyleAttribute, index).toObject<plat::ParagraphStyle>();
}

// The value covers the whole range in one run.
bool carriedWhole(const plat::AttributedString& content, const QString& name, Range range)
{
    Range run;
    const plat::Value value = content.attributeAtIndexLongestEffectiveRange(name, range.location, &run, range);
    return !value.isNull() && run == range;
}

// The runs of an attribute that have a value within range, in text order.
// Only the runs that may hold the name are looked at (a rare name on a long
// text); neighbours with equal values make one range.
std::vector<Range> valueRuns(const plat::AttributedString& content, const QString& name, Range range)
{
    std::vector<Range> runs;
    plat::Value last;
    content.enumerateRunsMayHolding({name}, range, [&](const plat::Attributes& attributes, Range run, bool*) {
        const plat::Value& value = attributes.value(name);
        if (value.isNull())
            return;
        if (!runs.empty() && runs.back().end() == run.location && value == last) {
            runs.back().length += run.length;
            return;
        }
        runs.push_back(run);
        last = value;
    });
    return runs;
}

// Raw taken off each range in one batch of edits: a page of code spans strays
// a range per span, and an edit each moved the runs after it every time. A
// dictionary met again gives the same dictionary without Raw, so the runs
// keep sharing their tables.
void removeStrayRaw(plat::MutableAttributedString& content, const std::vector<Range>& ranges)
{
    if (ranges.empty())
        return;
    std::vector<plat::AttributeStretch> stretches;
    std::unordered_map<const void*, plat::Attributes> without;
    for (const Range range : ranges) {
        content.enumerateAttributes(range, 0, [&](const plat::Attributes& attributes, Range run, bool*) {
            auto [made, fresh] = without.try_emplace(attributes.tableIdentity(), attributes);
            if (fresh)
                made->second.remove(ZQAttr::Raw);
            stretches.push_back({run, made->second});
        });
    }
    content.setAttributes(stretches);
}

// What a construct marks its text with. A blank line that carries none of it
// ends every construct before it.
const QStringList& constructNames()
{
    static const QStringList names{ZQAttr::FilterQuote,     ZQAttr::FilterList,   ZQAttr::FilterTask,
                                   ZQAttr::FilterHeading,   ZQAttr::FilterDivider, ZQAttr::FilterCodeBlock,
                                   ZQAttr::InListIndent,    ZQAttr::IndentBlock,  ZQAttr::Raw,
                                   ZQAttr::MacroFootnote,   ZQAttr::TextBlock,    ZQAttr::Readonly};
    return names;
}

// In repaired text, a line of spaces and a line break that carries no
// construct (nor a native text list) is a blank line of the page's root: the
// block tree after it is the tree of a text beginning there, and no run of a
// construct's marks reaches across it. A line that a line break of a code
// span or of a link's text began is not one: the span's closing backticks
// or the link's "]" stand on it.
bool isRootBlankLine(const plat::AttributedString& content, Range line)
{
    const QString& text = content.string();
    if (line.length == 0)
        return false;
    if (line.location > 0) {
        const plat::Attributes& before = content.attributesAtIndex(line.location - 1);
        if (before.contains(ZQAttr::FilterCode) || before.contains(ZQAttr::FilterLink))
            return false;
    }
    for (qsizetype i = line.location; i < line.end(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c != u' ' && c != u'\n' && c != u'\r')
            return false;
    }
    bool marked = false;
    content.enumerateAttributes(line, 0, [&](const plat::Attributes& attributes, Range, bool* stop) {
        const auto style = attributes.value(plat::ParagraphStyleAttribute).toObject<plat::ParagraphStyle>();
        marked = (style && !style->textLists().empty())
            || std::any_of(constructNames().begin(), constructNames().end(),
                           [&](const QString& name) { return attributes.contains(name); });
        *stop = marked;
    });
    return !marked;
}

// The start of the line holding position, moved back past every line that
// is not a blank line of the root.
qsizetype rootLineStartBefore(const plat::AttributedString& content, qsizetype position)
{
    const QString& text = content.string();
    qsizetype start = plat::lineBounds(text, Range(position, 0)).start;
    while (start > 0) {
        const Range before = plat::lineBounds(text, Range(start - 1, 0)).range();
        if (isRootBlankLine(content, before))
            break;
        start = before.location;
    }
    return start;
}

// The end of the lines that edited touches.
qsizetype editedLinesEnd(const plat::AttributedString& content, Range edited)
{
    const QString& text = content.string();
    if (edited.end() >= text.size())
        return text.size();
    return plat::lineBounds(text, Range(edited.length > 0 ? edited.end() - 1 : edited.location, 0)).end;
}

// The end of the first blank line of the root that starts at or after position.
qsizetype rootLineEndAfter(const plat::AttributedString& content, qsizetype position)
{
    const QString& text = content.string();
    while (position < text.size()) {
        const Range line = plat::lineBounds(text, Range(position, 0)).range();
        position = line.end();
        if (isRootBlankLine(content, line))
            break;
    }
    return position;
}

// The repair reads ranges and structure, never a node's rich text: while it
// parses, the parser renders none.
class RendersContentOff {
public:
    explicit RendersContentOff(ZQRichParser& parser) : m_parser(parser), m_before(parser.rendersContent())
    {
        parser.setRendersContent(false);
    }
    ~RendersContentOff() { m_parser.setRendersContent(m_before); }
    RendersContentOff(const RendersContentOff&) = delete;
    RendersContentOff& operator=(const RendersContentOff&) = delete;

private:
    ZQRichParser& m_parser;
    const bool m_before;
};

// The tree source of the repair: the rich parser over the text. Nothing edits
// the text while the parser reads it, and with rendering off no node keeps a
// piece of it, so the parser reads it in place rather than a copy of its runs.
ZSTree richBlockTree(ZQRichParser& parser, const plat::AttributedString& content, UnusedListIndentTabs& unusedTabs)
{
    const RendersContentOff off(parser);
    return parser.processDocTree(content, &unusedTabs, Range(0, content.length()));
}

// The same from a line that starts a text of its own, to the first blank
// line of the root at or after atLeastTo that mayEndAfter accepts.
ZSTree richBlockTree(ZQRichParser& parser, const plat::AttributedString& content, UnusedListIndentTabs& unusedTabs,
                     qsizetype from, qsizetype atLeastTo, const std::function<bool(Range)>& mayEndAfter,
                     qsizetype& parsedTo, ZQRichParser::TextHolds holds)
{
    const RendersContentOff off(parser);
    return parser.processDocTree(content, &unusedTabs, from, atLeastTo, mayEndAfter, parsedTo, holds);
}

// Ranges added in text order, asked whether any of them meets a range.
class RangeSet {
public:
    void add(Range range)
    {
        if (!m_ranges.empty() && m_ranges.back().end() == range.location)
            m_ranges.back().length += range.length;
        else if (range.length > 0)
            m_ranges.push_back(range);
    }

    bool meets(Range range) const
    {
        const auto after = std::lower_bound(m_ranges.begin(), m_ranges.end(), range.end(),
                                            [](Range held, qsizetype at) { return held.location < at; });
        return after != m_ranges.begin() && std::prev(after)->end() > range.location;
    }

    bool isEmpty() const { return m_ranges.empty(); }

private:
    std::vector<Range> m_ranges;
};

// What decides, before any tree is built, which stretches of the text the
// block tree can repair: a run of a block construct, an indent or a line
// that starts with blanks calls for the tree on its stretch, and only a
// blank line that no construct, code span, raw HTML (a comment's or a
// script's blank line) or character reference marks
// starts a stretch afresh. A stretch of plain paragraphs and headings between
// such blank lines yields no repair, so its tree is never built. Ranges are
// those of the text as scanned: the caller shifts them by what the repair
// has changed in length before them.
class RepairScan {
public:
    // The scan of the text within range; queries ask about lines that lie
    // within it.
    RepairScan(const plat::AttributedString& content, Range range)
    {
        static const Names needing = namesOf({ZQAttr::FilterQuote, ZQAttr::FilterList, ZQAttr::FilterTask,
                                              ZQAttr::FilterCodeBlock, ZQAttr::FilterDivider, ZQAttr::InListIndent,
                                              ZQAttr::IndentBlock});
        static const Names marking =
            namesOf(constructNames() + QStringList{ZQAttr::FilterCode, ZQAttr::Entity, ZQAttr::HtmlTag});
        static const Names spans = namesOf({ZQAttr::FilterCode, ZQAttr::FilterLink});
        // Paragraph styles are shared by many runs: each is looked at once.
        const plat::Object* lastStyle = nullptr;
        bool indented = false;
        // Every run of the page is read: in place, with no call through a function object.
        content.readRuns(range, [&](const plat::Attributes& attributes, Range run) {
            const auto* held = std::get_if<plat::ObjectPtr>(&attributes.value(plat::ParagraphStyleAttribute).storage());
            const plat::Object* object = held ? held->get() : nullptr;
            if (object != lastStyle) {
                lastStyle = object;
                const auto* style = dynamic_cast<const plat::ParagraphStyle*>(object);
                m_nativeList = m_nativeList || (style && !style->textLists().empty());
                indented = style && std::fabs(style->headIndent()) >= IndentEpsilon;
            }
            const quint64 bits = attributes.nameMask();
            const auto holdsAny = [&](const Names& names) {
                return std::any_of(names.begin(), names.end(), [&](const auto& name) {
                    return (bits & name.first) && attributes.contains(name.second);
                });
            };
            const bool needs = indented || holdsAny(needing);
            const bool marks = holdsAny(marking);
            if (marks && attributes.contains(ZQAttr::Entity))
                m_entities.add(run);
            if (holdsAny(spans))
                m_spans.add(run);
            if (needs)
                m_needing.add(run);
            if (marks)
                m_marked.add(run);
        });
    }

    explicit RepairScan(const plat::AttributedString& content) : RepairScan(content, Range(0, content.length())) {}

    // The start of the stretch that holds position: the end of the last
    // blank line of the root before it that starts the text afresh, or the
    // text's start. Each blank line is scanned alone on the way back.
    static qsizetype stretchStartBefore(const plat::AttributedString& content, qsizetype position)
    {
        const QString& text = content.string();
        qsizetype start = plat::lineBounds(text, Range(position, 0)).start;
        while (start > 0) {
            const Range before = plat::lineBounds(text, Range(start - 1, 0)).range();
            if (onlyBlanks(text, before)) {
                // The character before the line tells whether its line break is a reference's.
                const qsizetype from = std::max<qsizetype>(before.location - 1, 0);
                if (RepairScan(content, Range(from, before.end() - from)).startsAfresh(text, before, 0))
                    break;
            }
            start = before.location;
        }
        return start;
    }

    // A native text list: only the whole text tells its items.
    bool holdsNativeList() const { return m_nativeList; }
    bool holdsEntities() const { return !m_entities.isEmpty(); }

    // The line, shift after where it was scanned, calls for the block tree.
    bool needsTree(const QString& text, Range line, qsizetype shift) const
    {
        const char16_t first = text.at(line.location).unicode();
        // Spaces or a tab may open indented code.
        return first == u' ' || first == u'\t' || m_needing.meets(Range(line.location - shift, line.length));
    }

    // A blank line of the root after which the block tree is that of a text
    // beginning there, whatever came before: nothing but blanks, nothing
    // marked, and no reference, code span or link's text in the line break
    // before it (the span's closing backticks or the link's "]" stood on
    // the line).
    bool startsAfresh(const QString& text, Range line, qsizetype shift) const
    {
        if (!onlyBlanks(text, line))
            return false;
        const Range scanned(line.location - shift, line.length);
        const Range breakBefore(scanned.location - 1, 1);
        return !m_marked.meets(scanned)
            && (scanned.location == 0 || (!m_entities.meets(breakBefore) && !m_spans.meets(breakBefore)));
    }

private:
    static bool onlyBlanks(const QString& text, Range line)
    {
        for (qsizetype i = line.location; i < line.end(); ++i) {
            const char16_t c = text.at(i).unicode();
            if (c != u' ' && c != u'\n' && c != u'\r')
                return false;
        }
        return true;
    }

    // Each name with its bit in a dictionary's mask of names.
    using Names = std::vector<std::pair<quint64, QString>>;
    static Names namesOf(const QStringList& list)
    {
        Names names;
        for (const QString& name : list)
            names.emplace_back(plat::Attributes::nameBit(name), name);
        return names;
    }

    RangeSet m_needing;
    RangeSet m_marked;
    RangeSet m_entities;
    RangeSet m_spans;
    bool m_nativeList = false;
};

// An item's list style, copied before its first change: the text's value
// objects are shared with the copies of it that undo keeps, so a change in
// place would also change the text that undo puts back.
class ItemStyle {
public:
    explicit ItemStyle(ZQListStylePtr style) : m_style(std::move(style)) {}
    const ZQListStylePtr& get() const { return m_style; }
    const ZQListStyle* operator->() const { return m_style.get(); }
    ZQListStyle& changed()
    {
        if (!m_copied) {
            auto copy = m_style->copySharingOuterLevels();
            copy->setMarkerRange(m_style->markerRange());
            m_style = std::move(copy);
            m_copied = true;
        }
        return *m_style;
    }

private:
    ZQListStylePtr m_style;
    bool m_copied = false;
};

// One run of list items: numbering, nesting levels, tab stops and the
// indentation tabs of their continuation lines.
class ListItemChecker {
public:
    // line: the line found last, kept by the caller from run to run.
    ListItemChecker(const plat::AttributedString& content, const ZQHighlighter& highlighter, plat::LineBounds& line)
        : m_content(content), m_highlighter(highlighter), m_line(line) {}

    FixAttributes check(const ZSTree& first, std::vector<Range>& contentRangeWithinList)
    {
        FixAttributes fixes;
        qint64 startNumber = -1;
        qint64 itemNumber = -1;
        first.enumerateTreeSibling(ZSTree::SiblingsForward, [&](const ZSTree& sibling, bool, bool, bool* stop) {
            const auto node = textNodeOf(sibling);
            if (!node || !isItemNode(*node)) {
                *stop = true;
                return;
            }
            const auto info = std::dynamic_pointer_cast<ZQTextNodeListItem>(node->nodeInfo());
            if (!info || !info->listStyle() || info->listStyle()->depth() == 0)
                return;
            node->setNodeStatus(node->nodeStatus() | ZQTextNode::StatusStyled);
            contentRangeWithinList.push_back(node->lineRange());
            const bool task = node->nodeType() == ZQNodeType::Task;
            ItemStyle style(info->listStyle());
            const ZQTextListPtr current = style->innermost();

            addLeadingTabs(*info, style, current, fixes);
            nestInLineParent(sibling, *node, style, current);
            qint64 needFix = numbering(*info, style, current, startNumber, itemNumber);
            needFix |= levels(*node, style, task);
            info->setListStyle(style.get());
            addIndentTabs(sibling, *info, style.get(), task, needFix, fixes);
            if (needFix) {
                const Range line = lineOf(node->markerRange());
                fixes.push_back(ZQFixAttribute::initWithListStyle(style.get(), sibling, false, node->markerRange(), line,
                                                                  info->taskStateMarker(), needFix));
            }
        });
        return fixes;
    }

private:
    // The line holding range. Items nested on one line share it: it is found
    // once rather than once per item over the whole line.
    Range lineOf(Range range)
    {
        if (!(m_line.start <= range.location && range.end() <= m_line.contentsEnd))
            m_line = plat::lineBounds(m_content.string(), range);
        return m_line.range();
    }

    // A tab typed before the marker nests the item one level deeper, an
    // enclosing item's tab as deep as that item's levels; the tab goes.
    void addLeadingTabs(const ZQTextNodeListItem& info, ItemStyle& style, const ZQTextListPtr& current,
                        FixAttributes& fixes) const
    {
        if (!info.leadingTab())
            return;
        for (const auto& tab : info.leadingTab()->tabs()) {
            if (!onlyTabs(m_content, tab->markerRange()))
                continue;
            std::vector<ZQTextListPtr> added(std::size_t(std::max<qint64>(tab->level(), 1)));
            for (ZQTextListPtr& level : added)
                level = std::static_pointer_cast<ZQTextList>(current->copy());
            auto& levels = style.changed().textLists();
            levels.insert(levels.begin(), added.begin(), added.end());
            fixes.push_back(ZQFixAttribute::initForDeletedTabRange(tab->markerRange()));
        }
    }

    // An item begun on its parent item's line has no tab of its own: where a
    // tab before the parent nested it deeper, the item goes as deep again.
    static void nestInLineParent(const ZSTree& item, const ZQTextNode& node, ItemStyle& style,
                                 const ZQTextListPtr& current)
    {
        // Read in place: asked of every item.
        const ZSTreeNode* const up = item.node() ? item.node()->parent : nullptr;
        const ZQTextNode* const parent = up ? ZQBlockNodes::textNodeIn(*up) : nullptr;
        if (!parent || parent->nodeType() != ZQNodeType::ListItem
            || parent->lineRange().location != node.lineRange().location)
            return;
        const auto* const info = ZQBlockNodes::infoIn<ZQTextNodeListItem>(*parent);
        if (!info)
            return;
        const auto& parentStyle = info->listStyle();
        const qint64 missing = parentStyle ? parentStyle->depth() + 1 - style->depth() : 0;
        if (missing <= 0)
            return;
        auto& levels = style.changed().textLists();
        for (qint64 k = 0; k < missing; ++k)
            levels.insert(levels.begin(), std::static_pointer_cast<ZQTextList>(current->copy()));
    }

    // Ordered items count on from the first of their stretch.
    static qint64 numbering(const ZQTextNodeListItem& info, ItemStyle& style, const ZQTextListPtr& current,
                            qint64& startNumber, qint64& itemNumber)
    {
        if (!current->isOrderList()) {
            startNumber = itemNumber = -1;
            return 0;
        }
        if (startNumber < 0) {
            startNumber = info.markerOrderStartIndex();
            itemNumber = startNumber;
        } else {
            ++itemNumber;
        }
        auto expected = ZQTextList::initWithMarkerFormat(current->richMarkerFormat(), quint64(startNumber));
        expected->setListIndex(quint64(itemNumber));
        if (current->isEqual(*expected))
            return 0;
        style.changed().setInnermost(expected);
        return ZQFixAttribute::FixMarkerAttributes
            | (current->listIndex() != quint64(itemNumber) ? ZQFixAttribute::FixRenumber : 0);
    }

    qint64 levels(const ZQTextNode& node, ItemStyle& style, bool task) const
    {
        const qint64 depth = style->depth();
        if (style->level() != depth) {
            style.changed().setLevel(depth);
            return ZQFixAttribute::FixMarkerAttributes | ZQFixAttribute::FixTabStops;
        }
        const auto paragraph = paragraphStyleAt(m_content, node.lineRange().location);
        if (paragraph && m_highlighter.tabStopsVerify(*paragraph, style->level(), 0.0, false, task))
            return 0;
        return ZQFixAttribute::FixMarkerAttributes | ZQFixAttribute::FixTabStops;
    }

    // The first tab of a continuation line carries the item's style; the last
    // ones stay as indentation, surplus tab-only ones between them go.
    void addIndentTabs(const ZSTree& item, const ZQTextNodeListItem& info, const ZQListStylePtr& style, bool task,
                       qint64 itemFix, FixAttributes& fixes) const
    {
        constexpr qint64 Restyle = ZQFixAttribute::FixMarkerAttributes | ZQFixAttribute::FixTabStops;
        qint64 flag = (itemFix & ZQFixAttribute::FixTabStops) ? Restyle : 0;
        const qint64 depth = style->depth();
        for (const auto& group : info.listIndentTabs()) {
            if (!group || group->tabs().empty())
                continue;
            const auto& tabs = group->tabs();
            const qint64 count = qint64(tabs.size());
            const qint64 kept = group->level() > style->level() ? group->level() - style->level() + 1 : 1;
            const qint64 limit = count - kept;

            const auto& firstStyle = tabs.front()->listStyle();
            const auto paragraph = paragraphStyleAt(m_content, group->lineRange().location);
            const bool stale = !firstStyle || !firstStyle->isEqual(*style) || firstStyle->level() != depth
                || !paragraph || !m_highlighter.tabStopsVerify(*paragraph, style->level(), 0.0, true, task);
            if (stale)
                flag = Restyle;
            if (flag == Restyle)
                fixes.push_back(ZQFixAttribute::initWithListStyle(style, item, true, tabs.front()->markerRange(),
                                                                  group->lineRange(), QString(), Restyle));
            for (qint64 i = 1; i < count; ++i) {
                const Range range = tabs[std::size_t(i)]->markerRange();
                fixes.push_back(i <= limit && onlyTabs(m_content, range) ? ZQFixAttribute::initForDeletedTabRange(range)
                                                                        : ZQFixAttribute::initForUnusedTabRange(range));
            }
        }
    }

    const plat::AttributedString& m_content;
    const ZQHighlighter& m_highlighter;
    plat::LineBounds& m_line;
};

// The tree pass: what each block says its text must carry.
class TreeChecker {
public:
    TreeChecker(plat::MutableAttributedString& content, const ZQHighlighter& highlighter)
        : m_content(content), m_highlighter(highlighter) {}

    void visit(const ZSTree& tree)
    {
        const auto node = textNodeOf(tree);
        if (!node)
            return;
        switch (node->nodeType()) {
        case ZQNodeType::ListItem:
        case ZQNodeType::Task:
            if (!(node->nodeStatus() & ZQTextNode::StatusStyled)) {
                FixAttributes found = ListItemChecker(m_content, m_highlighter, m_itemLine).check(tree, m_listLines);
                m_fixes.insert(m_fixes.end(), found.begin(), found.end());
            }
            break;
        case ZQNodeType::Paragraph:
            if (!ZQRender::isInsideList(tree))
                checkParagraphIndent(*node);
            break;
        case ZQNodeType::FencedCode:
            checkFencedCodeBlock(tree, *node);
            break;
        case ZQNodeType::IndentedCode:
            checkIndentedCodeBlock(*node);
            break;
        default:
            break;
        }
    }

    FixAttributes& fixes() { return m_fixes; }
    std::vector<Range>& fencedRanges() { return m_fencedRanges; }
    std::vector<Range>& indentedRanges() { return m_indentedRanges; }

private:
    // An indent left over from a former list.
    void checkParagraphIndent(const ZQTextNode& node)
    {
        m_content.enumerateAttribute(plat::ParagraphStyleAttribute, node.lineRange(), 0,
                                     [&](const plat::Value& value, Range range, bool*) {
                                         const auto style = value.toObject<plat::ParagraphStyle>();
                                         if (style && std::fabs(style->headIndent()) >= IndentEpsilon)
                                             m_fixes.push_back(ZQFixAttribute::initForParagraphTabStopFix(range));
                                     });
    }

    void checkFencedCodeBlock(const ZSTree& block, const ZQTextNode& fence)
    {
        m_fencedRanges.push_back(fence.markerRange().isNotFound()
                                     ? fence.contentRange()
                                     : plat::unionRange(fence.markerRange(), fence.contentRange()));
        QString key;
        block.enumerateTreeChildren(ZSTree::ChildrenForward, [&](const ZSTree& child, bool, bool, bool*) {
            const auto line = textNodeOf(child);
            if (!line || line->contentRange().length == 0)
                return;
            const bool closing = line->nodeStatus() & ZQTextNode::StatusFenceClosed;
            Range range = line->contentRange();
            if (closing) {
                const qsizetype trailing = ZQShared::lengthByTrailingCharactersInSet(
                    m_content.string(), plat::CharacterSet::whitespaceAndNewline(), range);
                range.length -= trailing;
            }
            if (range.length > 0 && !carriedWhole(m_content, ZQAttr::FilterCodeBlock, range)) {
                if (key.isEmpty())
                    key = pairingKey(fence);
                m_content.setAttributes(m_highlighter.codeblockRich(closing ? QStringLiteral("E") : QStringLiteral("B"),
                                                                    key),
                                        range);
            }
            m_fencedRanges.push_back(range);
        });
    }

    // The opening fence's key. A fence without one gets a new key of the kind
    // every rich fence carries, so that both fences and the body stay one unit.
    QString pairingKey(const ZQTextNode& fence)
    {
        const Range marker = fence.markerRange();
        if (marker.isNotFound() || marker.location >= m_content.length())
            return QStringLiteral("paired-") + ZSUtils::uuid();
        const QString found = m_content.attributeAtIndex(ZQAttr::Readonly, marker.location).toString();
        if (!found.isEmpty())
            return found;
        const QString key = QStringLiteral("paired-") + ZSUtils::uuid();
        if (marker.length > 0) {
            m_content.addAttribute(ZQAttr::Readonly, key, marker);
            m_content.addAttribute(ZQAttr::Raw, key, marker);
        }
        return key;
    }

    void checkIndentedCodeBlock(const ZQTextNode& node)
    {
        // Inside a quote each line's code stands after the line's markers.
        if (node.mergedContentRanges().empty()) {
            checkIndentedCodeLines(node.contentRange());
            return;
        }
        for (const Range range : node.mergedContentRanges())
            checkIndentedCodeLines(range);
    }

    void checkIndentedCodeLines(Range range)
    {
        if (range.length == 0)
            return;
        m_indentedRanges.push_back(range);
        if (carriedWhole(m_content, ZQAttr::IndentBlock, range))
            return;
        auto colouring = ZQRenderUtil::cachingCodeBlockHighlighting(m_content, range);
        m_content.setAttributes(m_highlighter.indentCodeblockRich(), range);
        ZQRenderUtil::restoreCodeBlockHighlighting(m_content, colouring, range);
    }

    plat::MutableAttributedString& m_content;
    const ZQHighlighter& m_highlighter;
    FixAttributes m_fixes;
    std::vector<Range> m_listLines;
    plat::LineBounds m_itemLine{-1, -1, -1};
    std::vector<Range> m_fencedRanges;
    std::vector<Range> m_indentedRanges;
};

// Removes a code styling from the parts of its runs within range that lie in
// no block of its kind.
template <class Remove>
void removeStaleRuns(plat::MutableAttributedString& content, const QString& name, std::vector<Range> blocks,
                     Range range, const Remove& remove)
{
    // Most stretches hold no code at all: the walk below is spared.
    bool held = false;
    content.enumerateRunsMayHolding({name}, range, [&](const plat::Attributes& attributes, Range, bool* stop) {
        held = attributes.contains(name);
        *stop = held;
    });
    if (!held)
        return;
    std::sort(blocks.begin(), blocks.end(), [](Range a, Range b) { return a.location < b.location; });
    const std::vector<Range> runs = valueRuns(content, name, range);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        // Only the blocks that can meet this run.
        auto from = std::lower_bound(blocks.begin(), blocks.end(), run->location,
                                     [](Range block, qsizetype location) { return block.end() <= location; });
        std::vector<Range> meeting;
        for (auto block = from; block != blocks.end() && block->location <= run->end(); ++block)
            meeting.push_back(*block);
        const std::vector<Range> pieces = ZSUtils::rangeSubstrcts(*run, meeting);
        for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece)
            remove(*piece);
    }
}

// Carries the records out from the highest marker down; the unused tabs'
// marks and the deletions last.
class FixRunner {
public:
    FixRunner(plat::MutableAttributedString& content, const ZQHighlighter& highlighter, const ZSSettings& settings)
        : m_content(content), m_highlighter(highlighter), m_settings(settings) {}

    void run(FixAttributes& fixes)
    {
        std::stable_sort(fixes.begin(), fixes.end(), [](const ZQFixAttributePtr& a, const ZQFixAttributePtr& b) {
            return a->markerRange().location > b->markerRange().location;
        });
        for (std::size_t i = 0; i < fixes.size(); ++i)
            carryOut(fixes, i);

        // Renumbered markers before a tab moved it by their change in length.
        std::reverse(m_renumbered.begin(), m_renumbered.end());
        for (std::size_t i = 1; i < m_renumbered.size(); ++i)
            m_renumbered[i].second += m_renumbered[i - 1].second;
        const auto shifted = [&](Range tab) {
            auto before = std::lower_bound(m_renumbered.begin(), m_renumbered.end(), tab.location,
                                           [](const auto& renumbered, qsizetype at) { return renumbered.first < at; });
            const qsizetype shift = before == m_renumbered.begin() ? 0 : std::prev(before)->second;
            return Range(tab.location + shift, tab.length);
        };
        for (Range& tab : m_unusedTabs)
            tab = shifted(tab);
        unmarkAll(m_unusedTabs);
        std::vector<Range> deleted;
        for (const auto& fix : fixes) {
            if (fix->needFix() & ZQFixAttribute::FixDeleteTab)
                deleted.push_back(shifted(fix->markerRange()));
        }
        deleteAll(deleted);
    }

private:
    // The stretch from the first range to the last is written again without
    // them, in one edit: a tab deleted at a time would move the rest of the
    // text once for each of a long list's tabs.
    void deleteAll(std::vector<Range>& ranges)
    {
        if (ranges.empty())
            return;
        std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.location < b.location; });
        const qsizetype first = ranges.front().location;
        qsizetype end = first;
        for (const Range range : ranges)
            end = std::max(end, range.end());
        plat::MutableAttributedString kept;
        qsizetype at = first;
        for (const Range range : ranges) {
            if (range.location > at)
                kept.append(m_content, Range(at, range.location - at));
            at = std::max(at, range.end());
        }
        m_content.replaceCharacters(Range(first, end - first), kept);
    }

    // Tabs no item takes stay as text: they lose the indentation's marks,
    // all of them in one edit (one edit each would splice the run table once
    // for each of a deep list's tabs).
    void unmarkAll(std::vector<Range>& tabs)
    {
        if (tabs.empty())
            return;
        std::sort(tabs.begin(), tabs.end(), [](Range a, Range b) { return a.location < b.location; });
        std::vector<plat::AttributeStretch> stretches;
        stretches.reserve(tabs.size());
        qsizetype done = 0;
        for (const Range tab : tabs) {
            const qsizetype from = std::max(done, tab.location);
            if (from >= tab.end())
                continue;
            m_content.enumerateAttributes(Range(from, tab.end() - from), 0,
                                          [&](const plat::Attributes& attributes, Range range, bool*) {
                                              plat::Attributes kept = attributes;
                                              kept.remove(ZQAttr::InListIndent);
                                              kept.remove(ZQAttr::Readonly);
                                              stretches.push_back({range, std::move(kept)});
                                          });
            done = std::max(done, tab.end());
        }
        m_content.setAttributes(stretches);
    }

    void carryOut(FixAttributes& fixes, std::size_t index)
    {
        ZQFixAttribute& fix = *fixes[index];
        const qint64 bits = fix.needFix();
        const ZQListStylePtr& style = fix.listStyle();
        if ((bits & ZQFixAttribute::FixRenumber) && style && style->depth() > 0)
            renumber(fixes, index);
        if (bits & ZQFixAttribute::FixMarkerAttributes)
            m_content.setAttributes(markerAttributes(fix), fix.markerRange());
        if (bits & ZQFixAttribute::FixUnusedTab)
            m_unusedTabs.push_back(fix.markerRange());
        if (bits & ZQFixAttribute::FixDefaultParagraph) {
            // Attribute values are never changed in place, so every line shares one.
            if (!m_defaultStyle)
                m_defaultStyle = m_settings.defaultParagraphStyle(ZQEditorType::Rich);
            m_content.addAttribute(plat::ParagraphStyleAttribute, plat::Value(m_defaultStyle), fix.lineRange());
        }
        if ((bits & ZQFixAttribute::FixTabStops) && style)
            setListTabStops(fix);
    }

    // The marker text anew; the records still to come whose line holds the
    // marker follow its change in length.
    void renumber(FixAttributes& fixes, std::size_t index)
    {
        ZQFixAttribute& fix = *fixes[index];
        const ZQTextListPtr level = fix.listStyle()->innermost();
        const QString marker = QStringLiteral("\t%1\t").arg(level->markerForItemNumber(level->listIndex()));
        const Range old = fix.markerRange();
        m_content.replaceCharacters(old, plat::AttributedString(marker, m_highlighter.listRich(fix.listStyle())));
        const qsizetype delta = marker.size() - old.length;
        m_renumbered.emplace_back(old.location, delta);
        fix.setMarkerRange(Range(old.location, marker.size()));
        const qsizetype lineStart = plat::lineRangeForRange(m_content.string(), Range(old.location, 0)).location;
        for (std::size_t i = index; i < fixes.size() && fixes[i]->markerRange().location >= lineStart; ++i) {
            const Range line = fixes[i]->lineRange();
            if (line.location <= old.location && old.location < line.end())
                fixes[i]->setLineRange(Range(line.location, line.length + delta));
        }
    }

    plat::Attributes markerAttributes(const ZQFixAttribute& fix) const
    {
        switch (fix.attributeFixType()) {
        case ZQFixAttribute::TaskMarker:
            return m_highlighter.taskRich(fix.listStyle(), fix.taskStateMarker());
        case ZQFixAttribute::ListIndentTab:
        case ZQFixAttribute::TaskIndentTab:
            return m_highlighter.listIndentTabRich(fix.listStyle(), fix.isForTask());
        default:
            return m_highlighter.listRich(fix.listStyle());
        }
    }

    void setListTabStops(const ZQFixAttribute& fix)
    {
        const qint64 depth = fix.listStyle()->depth();
        std::vector<std::pair<Range, plat::ParagraphStylePtr>> restyled;
        m_content.enumerateAttribute(plat::ParagraphStyleAttribute, fix.lineRange(), plat::EnumerationReverse,
                                     [&](const plat::Value& value, Range range, bool*) {
                                         auto style = value.toObject<plat::ParagraphStyle>();
                                         if (!style)
                                             return;
                                         // The lines of a list share a few styles: each restyled
                                         // one is made once and shared (the entry keeps its
                                         // original alive, so the address in the key stays its own).
                                         const TabStopsKey key{style.get(), depth, fix.isForTab(), fix.isForTask()};
                                         auto found = m_tabStopped.find(key);
                                         if (found == m_tabStopped.end()) {
                                             auto copy = style->mutableCopy();
                                             m_highlighter.tabStopsForList(*copy, depth, 0.0, fix.isForTab(),
                                                                           fix.isForTask());
                                             found = m_tabStopped.emplace(key, std::make_pair(std::move(style),
                                                                                              std::move(copy)))
                                                         .first;
                                         }
                                         restyled.emplace_back(range, found->second.second);
                                     });
        for (const auto& [range, style] : restyled)
            m_content.addAttribute(plat::ParagraphStyleAttribute, plat::Value(style), range);
    }

    plat::MutableAttributedString& m_content;
    const ZQHighlighter& m_highlighter;
    const ZSSettings& m_settings;
    // Location and change in length of each renumbered marker, in the order done.
    std::vector<std::pair<qsizetype, qsizetype>> m_renumbered;
    // The tabs that lose their marks at the end, where the records left them.
    std::vector<Range> m_unusedTabs;
    plat::ParagraphStylePtr m_defaultStyle;
    using TabStopsKey = std::tuple<const plat::ParagraphStyle*, qint64, bool, bool>;
    std::map<TabStopsKey, std::pair<plat::ParagraphStylePtr, plat::ParagraphStylePtr>> m_tabStopped;
};

} // namespace

bool ZQRender::isInsideList(const ZSTree& node)
{
    for (ZSTree ancestor = node.parent(); ancestor && !ancestor.isRoot(); ancestor = ancestor.parent()) {
        const auto item = textNodeOf(ancestor);
        if (item && isItemNode(*item))
            return true;
    }
    return false;
}

void ZQRender::fixRichAttributes(plat::TextView& view)
{
    plat::TextStorage& storage = *view.textStorage();
    // The repair is part of the edit that called for it: undo takes it back
    // first, so that the edit's own undo meets the text it left (renumbered
    // markers and dropped tabs change its length).
    // Only the stretch the repair touches is kept, not the whole text.
    const std::shared_ptr<plat::UndoManager>& undo = view.undoManager();
    std::optional<plat::TextEditJournal> journal;
    const Range selectionBefore = view.selectedRange();
    if (undo && undo->isUndoRegistrationEnabled())
        journal.emplace(storage);
    plat::Attributes typing = view.typingAttributes();
    const bool followed = m_editTracker && m_editTracker->follows(storage);
    if (!followed)
        m_editTracker = std::make_shared<ZQEditTracker>(view.textStorage());
    const ZQEditTracker ownEdits(view.textStorage());
    const bool changed = followed
        ? fixRichContentAttributesAfterEdits(storage, view.selectedRange(), typing, *m_editTracker)
        : fixRichContentAttributes(storage, view.selectedRange(), typing);
    // What the repair changed itself is looked at again next time, as the
    // whole text would be.
    m_editTracker->setEditedRange(ownEdits.editedRange());
    if (journal && !journal->touchedRange().isNotFound()) {
        undo->registerUndo(&view, [&view, touched = journal->touchedRange(), text = journal->textBefore(),
                                   selectionBefore] {
            ZQViewEditing::replace(view, touched, text, selectionBefore, QString());
        });
    }
    journal.reset();

    // The view's selection has followed the repair's edits.
    const Range selected = view.selectedRange();
    if (selected.isNotFound() || selected.end() > storage.length())
        return;
    if (changed)
        view.setTypingAttributes(typing);
    if (selected.length == 0 && selected.location < storage.length()
        && view.typingAttributes().contains(ZQAttr::TextBlock)
        && storage.attributeAtIndex(ZQAttr::TextBlock, selected.location).isNull())
        view.setTypingAttributes(m_settings->defaultTypingAttribute(ZQEditorType::Rich));
}

bool ZQRender::fixRichContentAttributes(plat::MutableAttributedString& content, Range selRange,
                                        plat::Attributes& typingAttributes)
{
    const bool changed = runAttributeFixers(content, selRange, typingAttributes, Range(0, content.length()));
    if (content.length() == 0)
        return changed;
    repairBlockTrees(content);
    return repairRuns(content, Range(0, content.length())) || changed;
}

void ZQRender::repairConvertedRich(plat::MutableAttributedString& content, const std::vector<Range>& blocks)
{
    plat::Attributes typing;
    const qsizetype lengthBefore = content.length();
    const bool fixed = runAttributeFixers(content, Range::notFound(), typing, Range(0, content.length()));
    if (content.length() == 0)
        return;
#ifndef NDEBUG
    plat::MutableAttributedString repaired(content);
    repairBlockTrees(repaired);
#endif
    // A fixer that changed the length moved the blocks: all are repaired.
    qsizetype untouched = content.length();
    if (!blocks.empty())
        untouched = repairBlockTrees(content, content.length() == lengthBefore ? &blocks : nullptr);
#ifndef NDEBUG
    // A repair restyles a task with a text block of its own, so where some
    // blocks were repaired only the text can be compared.
    Q_ASSERT_X(blocks.empty() ? repaired.isEqual(content) : repaired.string() == content.string(),
               "repairConvertedRich", "a block the conversion vouched for called for repair");
    plat::MutableAttributedString mended(content);
    repairRuns(mended, Range(0, mended.length()));
#endif
    // The conversion writes every paragraph in the style of its first
    // character: before the first stretch repaired, and where no fixer
    // changed the text, its paragraphs need no mending.
    if (fixed)
        untouched = 0;
    repairRuns(content, Range(0, content.length()), Range(untouched, content.length() - untouched));
#ifndef NDEBUG
    Q_ASSERT_X(mended.isEqual(content), "repairConvertedRich", "a paragraph the conversion wrote called for mending");
#endif
}

qsizetype ZQRender::repairBlockTrees(plat::MutableAttributedString& content, const std::vector<Range>* only)
{
    if (only && only->empty())
        return content.length();
    // Before the stretch of the first block named nothing calls for the
    // tree: the scan and the walk begin there.
    const qsizetype begin = only ? RepairScan::stretchStartBefore(content, only->front().location) : 0;
    const qsizetype scanStart = std::max<qsizetype>(begin - 1, 0);
    const RepairScan scan(content, Range(scanStart, content.length() - scanStart));
    if (scan.holdsNativeList()) {
        UnusedListIndentTabs unusedTabs;
        const ZSTree root = richBlockTree(*m_richDocTreeParser, content, unusedTabs);
        repairBlockTree(content, root, unusedTabs, Range(0, content.length()));
        return 0;
    }

    // Stretch by stretch, each parsed from its first line as a text of its
    // own: the stretches repaired so far changed the text only within them.
    const QString& text = content.string();
    const auto afresh = [&](qsizetype shift) {
        return [&scan, &text, shift](Range blankLine) { return scan.startsAfresh(text, blankLine, shift); };
    };
    // The stretches repaired keep the text free of native lists, and add no
    // references.
    const ZQRichParser::TextHolds holds{false, scan.holdsEntities()};
    qsizetype shift = 0;
    RangeSet named;
    if (only) {
        for (const Range& block : *only)
            named.add(block);
    }
    // Lines outside the blocks named are as their tree would make them.
    const auto needsTree = [&](Range line) {
        return scan.needsTree(text, line, shift) && (!only || named.meets(Range(line.location - shift, line.length)));
    };
    // After the last block named, as the text was scanned, no line calls for the tree.
    const auto pastNamed = [&](qsizetype at) { return only && at - shift >= only->back().end(); };
    qsizetype stretchStart = begin;
    qsizetype position = begin;
    while (position < text.size() && !pastNamed(position)) {
        const Range line = plat::lineBounds(text, Range(position, 0)).range();
        if (scan.startsAfresh(text, line, shift)) {
            position = stretchStart = line.end();
            continue;
        }
        if (!needsTree(line)) {
            position = line.end();
            continue;
        }
        // Stretches that need the tree one after another are parsed as one:
        // the tree goes on to the last line that needs it.
        qsizetype lastNeeding = line.location;
        bool stretchNeeds = true;
        for (qsizetype ahead = line.end(); ahead < text.size();) {
            const Range next = plat::lineBounds(text, Range(ahead, 0)).range();
            ahead = next.end();
            if (scan.startsAfresh(text, next, shift)) {
                if (!stretchNeeds)
                    break;
                stretchNeeds = false;
            } else if (needsTree(next)) {
                stretchNeeds = true;
                lastNeeding = next.location;
            }
        }
        UnusedListIndentTabs unusedTabs;
        qsizetype parsedTo = text.size();
        const ZSTree root = richBlockTree(*m_richDocTreeParser, content, unusedTabs, stretchStart, lastNeeding,
                                          afresh(shift), parsedTo, holds);
        const qsizetype lengthBefore = content.length();
        repairBlockTree(content, root, unusedTabs, Range(stretchStart, parsedTo - stretchStart));
        const qsizetype delta = content.length() - lengthBefore;
        shift += delta;
        position = stretchStart = parsedTo + delta;
    }
    return begin;
}

bool ZQRender::fixRichContentAttributesAfterEdits(plat::MutableAttributedString& content, Range selRange,
                                                  plat::Attributes& typingAttributes, const ZQEditTracker& edits)
{
    // Without an edit the selection's construct is looked at, as a whole
    // repair would look at it.
    const auto edited = [&] {
        const Range range = edits.editedRange();
        return range.isNotFound() ? Range(std::clamp<qsizetype>(selRange.location, 0, content.length()), 0) : range;
    };
    Range reach = edited();
    const qsizetype start = rootLineStartBefore(content, reach.location);
    const qsizetype end = rootLineEndAfter(content, editedLinesEnd(content, reach));
    bool changed = runAttributeFixers(content, selRange, typingAttributes, Range(start, end - start));
    if (content.length() == 0)
        return changed;

    // What the fixers edited is repaired with the rest.
    reach = edited();
    const qsizetype from = rootLineStartBefore(content, reach.location);
    UnusedListIndentTabs unusedTabs;
    qsizetype parsedTo = content.length();
    ZSTree root = m_richDocTreeParser->processDocTree(
        content, &unusedTabs, from, editedLinesEnd(content, reach),
        [&](Range blankLine) { return isRootBlankLine(content, blankLine); }, parsedTo);
    if (root)
        return repairBlocks(content, root, unusedTabs, Range(from, parsedTo - from)) || changed;
    // A native text list: only the whole text tells its items.
    unusedTabs.clear();
    root = richBlockTree(*m_richDocTreeParser, content, unusedTabs);
    return repairBlocks(content, root, unusedTabs, Range(0, content.length())) || changed;
}

bool ZQRender::runAttributeFixers(plat::MutableAttributedString& content, Range selRange,
                                  plat::Attributes& typingAttributes, Range inRange)
{
    const bool whole = inRange == Range(0, content.length());
    bool changed = false;
    for (const FixerRoles& roles : m_fixerRoles) {
        ZQAttributeFixer* const fixer = roles.fixer;
        ZQRangedAttributeFixer* const ranged = whole ? nullptr : roles.ranged;
        auto call = [&](ZQAttributeFixer& role) {
            return ranged ? ranged->fixRichAttributeInRange(content, selRange, typingAttributes, inRange)
                          : role.fixRichAttribute(content, selRange, typingAttributes);
        };
        changed = ZQFilterDispatch::guardedCall(*fixer, call, "fixRichAttribute") || changed;
    }
    return changed;
}

bool ZQRender::repairBlocks(plat::MutableAttributedString& content, const ZSTree& root,
                            UnusedListIndentTabs& unusedTabs, Range range)
{
    const qsizetype lengthBefore = content.length();
    repairBlockTree(content, root, unusedTabs, range);
    // The records only edit within the range.
    return repairRuns(content, Range(range.location, range.length + content.length() - lengthBefore));
}

void ZQRender::repairBlockTree(plat::MutableAttributedString& content, const ZSTree& root,
                               UnusedListIndentTabs& unusedTabs, Range range)
{
    TreeChecker checker(content, *m_highlighter);
    root.enumerateTreeRootFirst([&](const ZSTree& node, bool*) {
        if (node != root)
            checker.visit(node);
    });

    removeStaleRuns(content, ZQAttr::FilterCodeBlock, checker.fencedRanges(), range,
                    [&](Range stale) { m_highlighter->removeCodeblockRich(content, stale); });
    removeStaleRuns(content, ZQAttr::IndentBlock, checker.indentedRanges(), range,
                    [&](Range stale) { m_highlighter->removeIndentCodeblockRich(content, stale); });

    FixAttributes& fixes = checker.fixes();
    for (const auto& group : unusedTabs) {
        for (const auto& tab : group->tabs()) {
            if (!tab->listStyle())
                continue;
            fixes.push_back(ZQFixAttribute::initForParagraphTabStopFix(tab->markerRange()));
            fixes.push_back(ZQFixAttribute::initForUnusedTabRange(tab->markerRange()));
        }
    }
    FixRunner(content, *m_highlighter, *m_settings).run(fixes);
}

bool ZQRender::repairRuns(plat::MutableAttributedString& content, Range repaired)
{
    return repairRuns(content, repaired, repaired);
}

bool ZQRender::repairRuns(plat::MutableAttributedString& content, Range repaired, Range paragraphs)
{
    // Raw text is legitimate only inside code and tags, as the first run of
    // its stretch (neighbours of one value) tells: read from the runs the
    // walk visits, not looked up again for every stretch (a page of indented
    // code has one per block).
    std::vector<Range> strayRaw;
    Range stretch = Range::notFound();
    bool strayStretch = false;
    plat::Value last;
    const auto endStretch = [&] {
        if (strayStretch)
            strayRaw.push_back(stretch);
    };
    content.enumerateRunsMayHolding({ZQAttr::Raw}, repaired, [&](const plat::Attributes& attributes, Range run, bool*) {
        const plat::Value& value = attributes.value(ZQAttr::Raw);
        if (value.isNull())
            return;
        if (!stretch.isNotFound() && stretch.end() == run.location && value == last) {
            stretch.length += run.length;
            return;
        }
        endStretch();
        stretch = run;
        last = value;
        strayStretch = std::none_of(m_rawFilterNames.begin(), m_rawFilterNames.end(),
                                    [&](const QString& name) { return attributes.contains(name); });
    });
    endStretch();
    removeStrayRaw(content, strayRaw);

    if (paragraphs.length > 0) {
        content.beginEditing();
        content.fixAttributes(paragraphs);
        content.endEditing();
    }
    applyObliquenessForItalic(content, repaired);
    return !strayRaw.empty();
}

void ZQRender::fixMarkupAttributes(plat::MutableAttributedString& markup)
{
    highlightMarkdown(markup);
}

void ZQRender::applyObliquenessForItalic(plat::MutableAttributedString& content)
{
    applyObliquenessForItalic(content, Range(0, content.length()));
}

void ZQRender::applyObliquenessForItalic(plat::MutableAttributedString& content, Range range)
{
    const plat::Value slant(0.4);
    std::vector<Range> slanted;
    // Italic runs mostly share a few dictionaries: the answer for the last one
    // is kept. Nothing is edited during the walk, so its table stays the one compared.
    const void* lastTable = nullptr;
    bool lastSlants = false;
    // One walk over the runs that may be italic, not one per italic stretch.
    content.readRunsMayHolding({ZQAttr::FilterItalic}, range, [&](const plat::Attributes& attributes, Range run) {
        if (attributes.tableIdentity() != lastTable) {
            lastTable = attributes.tableIdentity();
            lastSlants = needsSlant(attributes, slant);
        }
        if (lastSlants)
            slanted.push_back(run);
        return true;
    });
    for (const Range range : slanted)
        content.addAttribute(plat::ObliquenessAttribute, slant, range);
}
