#include "kit/filters/ZQHeadingFilter.h"

#include "kit/filters/ZQAttributeStretches.h"
#include "kit/filters/ZQLineMarkers.h"
#include "kit/foundation/ZQStringAppend.h"
#include "kit/foundation/ZQStringSlice.h"
#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQBlockPaints.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQLineMapping.h"
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderContext.h"
#include "platform/foundation/CharacterSet.h"
#include "platform/foundation/StringLines.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <optional>
#include <typeinfo>

namespace {

// Heading types of the heading style.
constexpr quint64 MarkerHeading = 0;
constexpr quint64 UnderlinedHeading = 1;

using ZQBlockNodes::textNodeOf;

// Spaces, tabs and line ends: the layout around a heading's text.
const plat::CharacterSet& layoutBlanks()
{
    static const plat::CharacterSet set = plat::CharacterSet::fromString(QStringLiteral(" \t\n\r"));
    return set;
}

bool isHeading(const ZQTextNode& node)
{
    return node.nodeType() == ZQNodeType::Heading || node.nodeType() == ZQNodeType::SetextHeading;
}

// The heading node of the tree node, or null for any other node. Every
// block a walk meets is offered: the node is borrowed, not copied.
ZQTextNode* headingNodeOf(const ZSTree& tree)
{
    ZQTextNode* const node = ZQBlockNodes::textNodeIn(tree);
    return node && isHeading(*node) ? node : nullptr;
}

qint64 levelOf(const ZQTextNode& node)
{
    const ZQTextNodeHeading* const info = ZQBlockNodes::infoIn<ZQTextNodeHeading>(node);
    return std::clamp<qint64>(info ? info->headingLevel() : 1, 1, 6);
}

// The heading's last child, read in place. A heading at the root of a tree
// of its own answers as the root does, from the child it remembers.
const ZQTextNode* lastTextNodeIn(const ZSTree& heading)
{
    if (!heading.node()->parent)
        return ZQBlockNodes::textNodeIn(heading.lastChild());
    const auto& children = heading.node()->children;
    return children.empty() ? nullptr : ZQBlockNodes::textNodeIn(*children.back());
}

// The underline (level 1 or 2) a heading node of level is written with in
// markupType, its text known to end it; 0 when it takes "#" markers.
qint64 underlineLevelOf(const ZQTextNode& node, qint64 level, ZQMarkupType markupType)
{
    return node.nodeType() == ZQNodeType::SetextHeading && markupType != ZQMarkupType::QuorvelMarkup && level < 3
        ? level
        : 0;
}

// The same for the heading node of heading, asking whether its text ends it.
qint64 underlineLevelOf(const ZSTree& heading, const ZQTextNode& node, qint64 level, ZQMarkupType markupType)
{
    const qint64 underline = underlineLevelOf(node, level, markupType);
    if (underline == 0)
        return 0;
    const ZQTextNode* const text = lastTextNodeIn(heading);
    return text && text->nodeType() == ZQNodeType::Paragraph ? underline : 0;
}

// An empty heading's line holds its line break alone: the marker needs no
// blank before it.
bool showsNothing(const ZSTree& heading)
{
    const auto& children = heading.node()->children;
    return std::all_of(children.begin(), children.end(), [](const std::shared_ptr<ZSTreeNode>& child) {
        const ZQTextNode* const line = ZQBlockNodes::textNodeIn(*child);
        return line && line->nodeType() == ZQNodeType::BlankLine;
    });
}

// What the runs of a page's headings become: headings of one level share
// their style but for the heading's own style object, and their text shares a
// few dictionaries, so each merge is made once and each heading only puts its
// own style into a copy. The entries keep their dictionaries alive, so the
// tables compared stay their own.
class MergedHeadingRuns {
public:
    const plat::Attributes& of(const plat::Attributes& run, const plat::Attributes& shared, bool inHeading)
    {
        for (const Entry& entry : m_entries) {
            if (entry.inHeading == inHeading && entry.run.tableIdentity() == run.tableIdentity()
                && entry.shared.tableIdentity() == shared.tableIdentity() && !entry.merged.isEmpty())
                return entry.merged;
        }
        Entry& entry = m_entries[m_next];
        m_next = (m_next + 1) % m_entries.size();
        entry = {run, shared, inHeading, ZQHighlighter::sharedHighlighter().mergedRun(run, shared, inHeading)};
        return entry.merged;
    }

private:
    struct Entry {
        plat::Attributes run;
        plat::Attributes shared;
        bool inHeading = false;
        plat::Attributes merged;
    };
    std::array<Entry, 8> m_entries;
    std::size_t m_next = 0;
};

// Merged into the text's own styles, so inline emphasis keeps its face; the
// heading's own style goes under its name. A line break that ends a line of
// text is plain, as the rich text's fixer leaves it: set here in the small
// piece, the fixer has no splice to make in the finished page. A line break
// alone on its line may show an empty heading: the fixer decides it, knowing
// the page's line. One a character reference stands for ("&#10;") ends no
// line: it is the heading's text.
ZQHeadingFilter::TextRuns headingRuns(const plat::Attributes& shared, const plat::Value& headingStyle,
                                      const plat::AttributedString& text)
{
    thread_local MergedHeadingRuns merges;
    const ZQHighlighter& highlighter = ZQHighlighter::sharedHighlighter();
    const QString& s = text.string();
    // Only what ends a line of the rich text is a line end: a vertical tab
    // or form feed is the heading's text (a code span's, say) and keeps its style.
    const auto endsText = [&](qsizetype i) {
        if (i > 0 && !plat::isLineTerminator(s.at(i - 1)))
            return true;
        // CR LF: the LF's line is empty, but the CR's is not.
        return s.at(i) == u'\n' && i > 1 && s.at(i - 1) == u'\r' && !plat::isLineTerminator(s.at(i - 2));
    };
    // A heading is a few runs: held in place, with no allocation each.
    ZQHeadingFilter::TextRuns runs;
    const auto add = [&](qsizetype length, const plat::Attributes& attributes) {
        if (!runs.empty() && runs.back().attributes == attributes)
            runs.back().length += length;
        else
            runs.push_back({length, attributes});
    };
    std::optional<plat::Attributes> plain;
    // A heading keeps its colour; whether it is one is read where the text starts.
    std::optional<bool> inHeading;
    // Most runs' names tell at once that they hold neither name asked.
    static const quint64 headingBit = plat::Attributes::nameBit(ZQAttr::FilterHeading);
    static const quint64 entityBit = plat::Attributes::nameBit(ZQAttr::Entity);
    // A heading's text is a few runs: read one by one, without a walk.
    for (plat::Range range(0, 0); range.end() < s.size();) {
        const plat::Attributes run = text.attributesAtIndex(range.end(), &range);
        const quint64 names = run.nameMask();
        if (!inHeading)
            inHeading = (names & headingBit) && !run.value(ZQAttr::FilterHeading).isNull();
        plat::Attributes merged = merges.of(run, shared, *inHeading);
        merged.set(ZQAttr::FilterHeading, headingStyle);
        qsizetype from = range.location;
        for (qsizetype i = range.location; i < range.end(); ++i) {
            if (!plat::isLineTerminator(s.at(i)) || !endsText(i))
                continue;
            if ((names & entityBit) && !run.value(ZQAttr::Entity).isNull())
                break;
            if (i > from)
                add(i - from, merged);
            if (!plain)
                plain = highlighter.settings()->defaultTypingAttribute(ZQEditorType::Rich);
            add(1, *plain);
            from = i + 1;
        }
        if (range.end() > from)
            add(range.end() - from, merged);
    }
    return runs;
}

// The same laid on the text in one edit.
void applyHeadingStyle(const plat::Attributes& shared, const plat::Value& headingStyle,
                       plat::MutableAttributedString* text)
{
    if (!text || text->length() == 0)
        return;
    const ZQHeadingFilter::TextRuns runs = headingRuns(shared, headingStyle, *text);
    // Most headings are one line of plain text: one run, a fresh string
    // instead of an edit of the run table.
    if (runs.size() == 1)
        *text = plat::MutableAttributedString(text->string(), runs.front().attributes);
    else
        text->setAttributeRuns(std::span<const plat::AttributeRun>(runs.data(), std::size_t(runs.size())));
}

// The style object of one heading.
plat::Value headingStyleOf(quint64 level, quint64 headingType)
{
    auto style = ZQHeadingStyle::initWithNewUuid(level);
    style->setHeadingType(headingType);
    return plat::Value(style);
}

} // namespace

ZQHeadingFilter::ZQHeadingFilter() : m_attributeName(QStringLiteral("ZQFilterHeading")) {}

bool ZQHeadingFilter::mayBeginWith(char16_t markerCharacter, qint64 parsingOption) const
{
    // A marker heading, or a Markdown underline.
    if (parsingOption & QuorvelMarkupOption)
        return markerCharacter == u'h';
    return markerCharacter == u'#' || markerCharacter == u'-' || markerCharacter == u'=';
}

ZSTree ZQHeadingFilter::parseLeafBlock(const QString& line, plat::Range lineRange, plat::Range processRange,
                                       const std::vector<plat::Range>& lineTabRanges, const QString& content,
                                       const ZSTree& indentParentNode, qint64 parsingOption)
{
    const bool quorvel = (parsingOption & QuorvelMarkupOption) != 0;
    const char16_t first = lineMarkerCharacter(line, processRange.location, processRange.end());
    const auto match = first == (quorvel ? u'h' : u'#')
        ? (quorvel ? ZQLineMarkers::quorvelHeading
                   : ZQLineMarkers::markdownHeading)(line, processRange, ZQLineMarkers::LineEnds::Page)
        : std::nullopt;
    if (!match) {
        if (!quorvel && (first == u'-' || first == u'=')
            && parseUnderline(line, lineRange, processRange, indentParentNode))
            return indentParentNode;
        return {};
    }

    const plat::Range marker = match->rangeAtIndex(2);
    qint64 level = 0;
    plat::Range text;
    if (line.at(marker.location) != QLatin1Char('#')) {
        const plat::Range digit = match->rangeAtIndex(3);
        level = line.mid(digit.location, digit.length).toLongLong();
        text = match->rangeAtIndex(4);
    } else {
        level = marker.length;
        text = match->rangeAtIndex(3);
    }

    auto heading = ZSTreeArena::make<ZQTextNode>();
    heading->setNodeType(ZQNodeType::Heading);
    heading->setLineRange(lineRange);
    heading->setMarkerRange(textRangeOfLineRange(marker, lineTabRanges, lineRange.location));
    auto info = ZSTreeArena::make<ZQTextNodeHeading>();
    info->setHeadingLevel(level);
    heading->setNodeInfo(info);

    auto paragraph = ZSTreeArena::make<ZQTextNode>();
    paragraph->setLineRange(lineRange);
    bool onlyHashes = text.length > 0;
    for (qsizetype i = text.location; i < text.end() && onlyHashes; ++i)
        onlyHashes = line.at(i) == QLatin1Char('#');
    // An empty text after a marker whose blanks ran into the line end stays on the line.
    qsizetype contentEnd = processRange.end();
    while (contentEnd > processRange.location && plat::isLineTerminator(line.at(contentEnd - 1)))
        --contentEnd;
    plat::Range textRange = onlyHashes || text.location > contentEnd
        ? plat::Range(std::min(text.location, contentEnd), 0)
        : text;
    textRange = textRange.length > 0 ? textRangeOfLineRange(textRange, lineTabRanges, lineRange.location)
                                     : plat::Range(textLocationOfLineLocation(textRange.location, lineTabRanges,
                                                                              lineRange.location),
                                                   0);
    paragraph->setContentRange(textRange);
    // The text ends with a line feed where its line ends: mostly the line's
    // own, which follows the text right away and is taken with it.
    const bool lineEnds = lineRange.length > 0 && plat::isLineTerminator(content.at(lineRange.end() - 1));
    if (lineEnds && textRange.end() == lineRange.end() - 1 && content.at(textRange.end()) == u'\n') {
        paragraph->setContent(pageText(content, textRange.location, textRange.length + 1, parsingOption));
    } else {
        QString headingText = content.mid(textRange.location, textRange.length);
        if (lineEnds)
            headingText += QLatin1Char('\n');
        paragraph->setContent(headingText);
    }

    // Placed before its text is: a heading that is a root while a child joins
    // it would take room to remember that child.
    ZSTree headingTree = ZSTree::treeWithObject(heading);
    ZSTree parent = indentParentNode;
    parent.appendChild(headingTree);
    headingTree.appendChild(ZSTree::treeWithObject(std::move(paragraph)));
    return parent;
}

bool ZQHeadingFilter::parseUnderline(const QString& line, plat::Range lineRange, plat::Range processRange,
                                     const ZSTree& indentParentNode)
{
    // Only a paragraph takes an underline: asked first, it spares the pattern
    // every list item's "-" line. The parser only appends, so the last child
    // and the one before it end the children, which are read in place.
    if (!indentParentNode || indentParentNode.numberOfChildren() == 0)
        return false;
    const auto& children = indentParentNode.node()->children;
    ZQTextNode* const paragraph = ZQBlockNodes::textNodeIn(*children.back());
    if (!paragraph || paragraph->nodeType() != ZQNodeType::Paragraph || paragraph->isMergedParagraph())
        return false;
    const auto match = ZQLineMarkers::headingUnderline(line, processRange);
    if (!match)
        return false;
    if (const ZQTextNode* before = children.size() >= 2 ? ZQBlockNodes::textNodeIn(*children[children.size() - 2]) : nullptr;
        before && before->nodeType() == ZQNodeType::Paragraph)
        return false;

    const plat::Range underline = match->rangeAtIndex(2);
    auto info = ZSTreeArena::make<ZQTextNodeHeading>();
    info->setHeadingLevel(line.at(underline.location) == QLatin1Char('-') ? 2 : 1);
    info->setSettextHeaderLineRange(lineRange);
    paragraph->setNodeType(ZQNodeType::SetextHeading);
    paragraph->setNodeInfo(info);
    return true;
}

bool ZQHeadingFilter::joinsHTMLOf(quint64 nodeType) const
{
    return nodeType == ZQNodeType::Heading || nodeType == ZQNodeType::SetextHeading;
}

bool ZQHeadingFilter::joinHTMLNode(const ZSTree& treeNode, QString& content, ZQRenderContext& /*context*/)
{
    // Every block of the page is offered: the node is borrowed, not copied.
    ZQTextNode* const node = ZQBlockNodes::textNodeIn(treeNode);
    if (!node || !isHeading(*node))
        return false;
    // Levels run from 1 to 6: the tags are made once and shared by every heading.
    static const QString opens[] = {QStringLiteral("<h1>"), QStringLiteral("<h2>"), QStringLiteral("<h3>"),
                                    QStringLiteral("<h4>"), QStringLiteral("<h5>"), QStringLiteral("<h6>")};
    static const QString closes[] = {QStringLiteral("</h1>"), QStringLiteral("</h2>"), QStringLiteral("</h3>"),
                                     QStringLiteral("</h4>"), QStringLiteral("</h5>"), QStringLiteral("</h6>")};
    const auto level = std::size_t(levelOf(*node) - 1);
    ZQStringAppend::append(content, opens[level]);
    const QString& close = closes[level];
    if (node->nodeType() == ZQNodeType::SetextHeading) {
        // The text trimmed is a piece of the node's own: it shares its buffer.
        // Only blanks and line ends are trimmed: a no-break space is its text.
        const QString& text = node->content();
        const plat::Range kept = ZQShared::rangeOfTrimCharactersInSet(text, layoutBlanks(), plat::wholeRange(text));
        node->setContent(ZQStringSlice::slice(text, kept.location, kept.length));
        node->insertCloseTags(close);
    } else if (ZQTextNode* const last = treeNode.node()->children.empty()
                   ? nullptr
                   : ZQBlockNodes::textNodeIn(*treeNode.node()->children.back())) {
        last->insertCloseTags(close);
    } else {
        // An empty heading has no text to carry the closing tag.
        ZQStringAppend::append(content, close);
    }
    return true;
}

void ZQHeadingFilter::styleUnderlinedText(ZQTextNode& node, plat::MutableAttributedString* text)
{
    const quint64 level = quint64(levelOf(node));
    applyHeadingStyle(ZQHighlighter::sharedHighlighter().headingRichShared(level, UnderlinedHeading),
                      headingStyleOf(level, UnderlinedHeading), text);
    node.setNodeStatus(node.nodeStatus() | ZQTextNode::StatusConverted);
}

ZQHeadingFilter::TextRuns ZQHeadingFilter::underlinedTextRuns(ZQTextNode& node, const plat::AttributedString& text)
{
    const quint64 level = quint64(levelOf(node));
    const plat::Value style = headingStyleOf(level, UnderlinedHeading);
    node.setNodeStatus(node.nodeStatus() | ZQTextNode::StatusConverted);
    if (text.length() == 0)
        return {};
    return headingRuns(ZQHighlighter::sharedHighlighter().headingRichShared(level, UnderlinedHeading), style, text);
}

ZQHeadingFilter::TextRuns ZQHeadingFilter::markerTextRuns(ZQTextNode& heading, ZQTextNode& text,
                                                          const plat::AttributedString& rendering)
{
    const quint64 level = quint64(levelOf(heading));
    heading.setNodeStatus(heading.nodeStatus() | ZQTextNode::StatusConverted);
    text.setNodeStatus(text.nodeStatus() | ZQTextNode::StatusConverted);
    return headingRuns(ZQHighlighter::sharedHighlighter().headingRichShared(level, MarkerHeading),
                       headingStyleOf(level, MarkerHeading), rendering);
}

bool ZQHeadingFilter::preJoinMarkupToRich(const ZSTree& treeNode, ZQRenderContext& /*context*/)
{
    const auto node = headingNodeOf(treeNode);
    if (!node)
        return false;
    if (node->nodeStatus() & ZQTextNode::StatusConverted)
        return true;
    const ZQHighlighter& highlighter = ZQHighlighter::sharedHighlighter();
    const quint64 level = quint64(levelOf(*node));
    if (node->nodeType() == ZQNodeType::SetextHeading) {
        styleUnderlinedText(*node, node->renderContent().get());
        return true;
    }
    const plat::Attributes shared = highlighter.headingRichShared(level, MarkerHeading);
    const plat::Value style = headingStyleOf(level, MarkerHeading);
    // An empty heading shows as a line break alone, which carries its style;
    // the page's last line gets one too.
    if (const auto last = textNodeOf(treeNode.lastChild());
        last && last->renderContent() && last->renderContent()->length() == 0)
        last->renderContent()->append(plat::AttributedString(QStringLiteral("\n")));
    for (qsizetype i = 0; i < treeNode.numberOfChildren(); ++i) {
        if (const auto text = textNodeOf(treeNode.childAtIndex(i))) {
            applyHeadingStyle(shared, style, text->renderContent().get());
            text->setNodeStatus(text->nodeStatus() | ZQTextNode::StatusConverted);
        }
    }
    return true;
}

bool ZQHeadingFilter::joinRichNode(const ZSTree& treeNode, plat::MutableAttributedString& /*content*/,
                                   ZQRenderContext& /*context*/)
{
    return ZQBlockNodes::hasType(treeNode, ZQNodeType::Heading);
}

qint64 ZQHeadingFilter::markdownUnderlineLevel(const ZSTree& heading, ZQMarkupType markupType)
{
    const ZQTextNode* const node = headingNodeOf(heading);
    return node ? underlineLevelOf(heading, *node, levelOf(*node), markupType) : 0;
}

qint64 ZQHeadingFilter::markdownUnderlineLevelOverText(const ZQTextNode& heading, ZQMarkupType markupType)
{
    return isHeading(heading) ? underlineLevelOf(heading, levelOf(heading), markupType) : 0;
}

bool ZQHeadingFilter::joinMarkdownNode(const ZSTree& treeNode, QString& content, ZQRenderContext& context)
{
    ZQTextNode* const node = headingNodeOf(treeNode);
    if (!node)
        return false;
    if (node->nodeStatus() & ZQTextNode::StatusStyled)
        return true;
    // An empty heading shows as a line feed alone, and reading it turns the
    // CRs ending the lines above into line feeds (a CR before it would join
    // it as one CR LF): they are written so, as the next reading has them.
    if (showsNothing(treeNode)) {
        for (qsizetype k = content.size() - 1; k >= 0 && content.at(k) == u'\r'; --k)
            content[k] = u'\n';
    }
    const qint64 level = levelOf(*node);
    // Levels run from 1 to 6: the markers are made once and shared by every heading.
    static const std::array<QString, 6> quorvelMarkers = [] {
        std::array<QString, 6> markers;
        for (std::size_t i = 0; i < markers.size(); ++i)
            markers[i] = QStringLiteral("h%1. ").arg(i + 1);
        return markers;
    }();
    static const std::array<std::array<QString, 2>, 6> hashMarkers = [] {
        std::array<std::array<QString, 2>, 6> markers;
        for (std::size_t i = 0; i < markers.size(); ++i)
            markers[i] = {QString(qsizetype(i + 1), QLatin1Char('#')) + QLatin1Char(' '),
                          QString(qsizetype(i + 1), QLatin1Char('#'))};
        return markers;
    }();
    const auto index = std::size_t(level - 1);
    if (context.runningMarkupType() == ZQMarkupType::QuorvelMarkup)
        node->setContent(quorvelMarkers[index]);
    else if (underlineLevelOf(treeNode, *node, level, context.runningMarkupType()) == 0)
        node->setContent(hashMarkers[index][showsNothing(treeNode) ? 1 : 0]);
    else
        node->setContent(QString());
    node->setNodeStatus(node->nodeStatus() | ZQTextNode::StatusConverted);
    return true;
}

bool ZQHeadingFilter::highlightMarkdown(plat::MutableAttributedString& markup, const ZSTree& treeNode,
                                        ZQRenderContext& context)
{
    const ZQTextNode* const node = headingNodeOf(treeNode);
    if (!node)
        return false;
    const ZQHighlighter& highlighter = ZQHighlighter::sharedHighlighter();
    const quint64 level = quint64(levelOf(*node));
    // The heading and its marker are written together.
    if (node->nodeType() == ZQNodeType::SetextHeading) {
        const ZQTextNodeHeading* const info = ZQBlockNodes::infoIn<ZQTextNodeHeading>(*node);
        ZQBlockPaints::with(context, markup, [&](ZQBlockPaints& paints) {
            paints.merge(highlighter.headingMarkdown(level, UnderlinedHeading), node->contentRange(),
                         info ? info->settextHeaderLineRange() : plat::Range(node->contentRange().location, 0),
                         info ? highlighter.headingMarkerColour() : nullptr);
        });
        return true;
    }
    const plat::Range marker = node->markerRange();
    const ZQTextNode* const last = lastTextNodeIn(treeNode);
    const qsizetype end = last ? std::max(last->contentRange().end(), marker.end()) : marker.end();
    ZQBlockPaints::with(context, markup, [&](ZQBlockPaints& paints) {
        paints.merge(highlighter.headingMarkdown(level, MarkerHeading),
                     plat::Range(marker.location, end - marker.location), marker, highlighter.headingMarkerColour());
    });
    return true;
}

bool ZQHeadingFilter::showsEmptyHeading(const plat::AttributedString& rich, qsizetype lineBreak)
{
    const QString& text = rich.string();
    if (rich.attributeAtIndex(ZQAttr::FilterHeading, lineBreak).isNull())
        return false;
    const qsizetype start
        = lineBreak > 0 && text.at(lineBreak) == u'\n' && text.at(lineBreak - 1) == u'\r' ? lineBreak - 1 : lineBreak;
    return ZSUtils::containerLineRangeForRich(rich, start).location == start;
}

bool ZQHeadingFilter::fixRichAttribute(plat::MutableAttributedString& content, plat::Range selRange,
                                       plat::Attributes& typingAttributes)
{
    return fixRichAttributeInRange(content, selRange, typingAttributes, plat::wholeRange(content.string()));
}

bool ZQHeadingFilter::fixRichAttributeInRange(plat::MutableAttributedString& content, plat::Range /*selRange*/,
                                              plat::Attributes& /*typingAttributes*/, plat::Range inRange)
{
    if (!content.mayHoldAttribute(ZQAttr::FilterHeading))
        return false;
    const QString& text = content.string();
    std::vector<plat::Range> lineEnds;
    // The stretches are read, not collected: the text is changed only after.
    ZQAttributeStretches::forEach(content, ZQAttr::FilterHeading, inRange, [&](plat::Range run, const plat::Value&) {
        // A run without a line break has none to make plain (the conversion
        // writes headings so).
        if (std::none_of(text.cbegin() + run.location, text.cbegin() + run.end(),
                         plat::isLineTerminator))
            return;
        for (const plat::Range line : ZSUtils::lineRangesOfContainerBlock(content, run)) {
            // Only the line's part the heading covers.
            const plat::Range styled = plat::intersection(line, run);
            qsizetype start = styled.end();
            while (start > styled.location && plat::isLineTerminator(text.at(start - 1))
                   && content.attributeAtIndex(ZQAttr::Entity, start - 1).isNull())
                --start;
            // An empty heading's break is all that carries it.
            if (start < styled.end() && showsEmptyHeading(content, start))
                continue;
            if (start < styled.end())
                lineEnds.emplace_back(start, styled.end() - start);
        }
    });
    if (lineEnds.empty())
        return false;
    const plat::Attributes defaults
        = ZQHighlighter::sharedHighlighter().settings()->defaultTypingAttribute(ZQEditorType::Rich);
    for (const plat::Range end : lineEnds)
        content.setAttributes(defaults, end);
    return true;
}
