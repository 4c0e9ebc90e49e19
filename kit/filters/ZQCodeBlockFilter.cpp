#include "kit/filters/ZQCodeBlockFilter.h"

#include "kit/foundation/ZQStringAppend.h"
#include "kit/model/ZQBlockNodes.h"
#include "kit/model/ZQBlockPaints.h"
#include "kit/filters/ZQCodeBlockParts.h"
#include "kit/filters/ZQLineMarkers.h"
#include "kit/model/ZQAttributedString.h"
#include "kit/foundation/ZQShared.h"
#include "kit/model/ZSUtils.h"
#include "kit/model/ZQAttributeNames.h"
#include "platform/foundation/StringLines.h"
#include "kit/model/ZQHighlighter.h"
#include "kit/model/ZQLineMapping.h"
#include "kit/foundation/ZSTreeArena.h"
#include "kit/model/ZQTextNode.h"
#include "kit/model/ZQRenderUtil.h"

#include <algorithm>
#include <array>
#include <optional>
#include <typeinfo>

namespace {

using namespace ZQCodeBlockParts;

bool isCodeNode(const ZQTextNode& node)
{
    return node.nodeType() == ZQNodeType::FencedCode || node.nodeType() == ZQNodeType::IndentedCode;
}

QString partOf(const ZQTextNode& node)
{
    const auto info = ZQBlockNodes::infoOf<ZQTextNodeFencedBlock>(node);
    return info ? info->fencedBlockType() : QString();
}

// The first word of a fence's info string, which names the code's language.
QStringView firstWord(QStringView info)
{
    // A no-break or other wide space is the word's own: only ASCII white space parts words.
    const auto blank = [](QChar c) { return ZQLineMarkers::isMarkdownSpace(c.unicode()); };
    qsizetype start = 0;
    while (start < info.size() && blank(info[start]))
        ++start;
    qsizetype end = start;
    while (end < info.size() && !blank(info[end]))
        ++end;
    return info.mid(start, end - start);
}

// The word with its entities and backslash escapes resolved, escaped for the
// attribute it goes in: the info string comes from the page and must never
// leave it. A word with none of these goes over as it is.
void appendInfoWordHTML(QString& out, QStringView word)
{
    const bool plain = std::none_of(word.begin(), word.end(), [](QChar c) {
        return c == u'&' || c == u'\\' || c == u'<' || c == u'>' || c == u'"';
    });
    if (plain) {
        out += word;
        return;
    }
    QString tag = ZQRenderUtil::convertEntity(word.toString(), plat::Range(0, word.size()), true);
    ZQShared::deleteEscapseSlash(tag);
    ZQShared::escapeHTMLEntityIgnoreEntityAmp(tag);
    out += tag;
}

// The closing fence's line ends the block's body.
bool isClosingFence(const ZQTextNode& line)
{
    const auto* const info = ZQBlockNodes::infoIn<ZQTextNodeFencedBlock>(line);
    return info && info->fencedBlockType() == EndPart;
}

void addStatus(ZQTextNode& node, qint64 bits)
{
    node.setNodeStatus(node.nodeStatus() | bits);
}

// A page range taken relative to the start of text that begins at origin; a
// range that is not found or falls outside the text is left out.
bool relativeRange(plat::Range range, qsizetype origin, qsizetype length, plat::Range& relative)
{
    if (range.isNotFound() || range.location < origin || range.end() - origin > length)
        return false;
    relative = plat::Range(range.location - origin, range.length);
    return true;
}

// The rich styles of one block's parts, each made once for all its lines.
class PartStyles {
public:
    explicit PartStyles(QString key) : m_key(std::move(key)) {}

    const plat::Attributes& of(const QString& part)
    {
        auto& style = part == StartPart ? m_start : part == EndPart ? m_end : part == TagPart ? m_tag : m_body;
        if (!style)
            style = ZQHighlighter::sharedHighlighter().codeblockRich(part, m_key);
        return *style;
    }

private:
    QString m_key;
    std::optional<plat::Attributes> m_start;
    std::optional<plat::Attributes> m_end;
    std::optional<plat::Attributes> m_tag;
    std::optional<plat::Attributes> m_body;
};

void applyRichAttributes(ZQTextNode& node, PartStyles& styles, const plat::Attributes& defaultAttrs)
{
    const QString part = partOf(node);
    const bool body = part != StartPart && part != EndPart;
    const QString& text = node.content();
    // A line of the body is in its style whole. The lines' rich texts live
    // with their nodes: from the conversion's arena, as the nodes are, a long
    // page's blocks cost no fresh heap page each few lines.
    if (body || text.isEmpty()) {
        node.setRenderContent(ZSTreeArena::make<plat::MutableAttributedString>(
            text, body && !text.isEmpty() ? styles.of(BodyPart) : defaultAttrs));
        return;
    }
    // A fence line: its marker, and on the opening line the tag over it, in
    // their styles, the rest plain; laid as runs in one edit.
    const qsizetype origin = node.contentRange().location;
    plat::Range marker = plat::Range::notFound();
    plat::Range tag = plat::Range::notFound();
    plat::Range relative;
    if (relativeRange(node.markerRange(), origin, text.size(), relative) && relative.length > 0)
        marker = relative;
    if (part == StartPart) {
        const auto info = ZQBlockNodes::infoOf<ZQTextNodeFencedBlock>(node);
        if (!info->fencedTagRange().isEmpty()
            && relativeRange(info->fencedTagRange(), origin, text.size(), relative) && relative.length > 0)
            tag = relative;
    }
    const std::array<qsizetype, 4> cuts = {marker.location, marker.end(), tag.location, tag.end()};
    std::vector<plat::AttributeRun> runs;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.size();
        for (const qsizetype cut : cuts) {
            if (cut > at && cut < end)
                end = cut;
        }
        const plat::Attributes& style = !tag.isNotFound() && tag.contains(at) ? styles.of(TagPart)
            : !marker.isNotFound() && marker.contains(at)                     ? styles.of(part)
                                                                              : defaultAttrs;
        if (!runs.empty() && runs.back().attributes == style)
            runs.back().length += end - at;
        else
            runs.push_back({end - at, style});
        at = end;
    }
    auto rendered = ZSTreeArena::make<plat::MutableAttributedString>(text);
    rendered->setAttributeRuns(runs);
    node.setRenderContent(std::move(rendered));
}

// Closes a code block's HTML before its last line's line end. A block on the
// page's last line, which has none of its own, ends with one all the same, as
// it does mid-page: else the page's HTML would change as a line end is added
// after it (or the block is no longer last). A vertical tab or form feed
// there ends no line: it is the code's.
void appendCodeEnd(QString& content)
{
    if (!content.isEmpty() && plat::isLineTerminator(content.back()))
        ZQShared::appendStringBeforeLineEnd(content, QStringLiteral("\n</code></pre>"));
    else
        ZQStringAppend::append(content, u"\n</code></pre>\n");
}

} // namespace

const std::shared_ptr<const plat::Regex>& ZQCodeBlockFilter::fencedBlockMarkerPattern()
{
    static const auto pattern = plat::Regex::create(
        QStringLiteral("^( {0,3})((?:```+(?![^\\r\\n]*`))|(?:~~~+)) *(.*?) *$"), plat::RegexAnchorsMatchLines);
    return pattern;
}

ZQCodeBlockFilter::ZQCodeBlockFilter()
    : m_attributeName(QStringLiteral("ZQFilterCodeBlock")), m_fencedBlockMarkerPattern(fencedBlockMarkerPattern())
{
}

bool ZQCodeBlockFilter::mayBeginWith(char16_t markerCharacter, qint64 /*parsingOption*/) const
{
    return markerCharacter == u'`' || markerCharacter == u'~';
}

ZSTree ZQCodeBlockFilter::parseLeafBlock(const QString& line, plat::Range lineRange, plat::Range processRange,
                                         const std::vector<plat::Range>& lineTabRanges, const QString& content,
                                         const ZSTree& indentParentNode, qint64 parsingOption)
{
    const char16_t first = lineMarkerCharacter(line, processRange.location, processRange.end());
    if (first != u'`' && first != u'~')
        return {};
    const auto match = ZQLineMarkers::codeFence(line, processRange);
    if (!match)
        return {};
    const plat::Range fence = match->rangeAtIndex(2);
    const plat::Range info = match->rangeAtIndex(3);
    // The line is read with its escapes masked, but an escaped backtick is a
    // backtick still: after a backtick fence it makes the line no fence.
    if (first == u'`' && !info.isNotFound() && info.length > 0) {
        const plat::Range written = textRangeOfLineRange(info, lineTabRanges, lineRange.location);
        if (QStringView(content).mid(written.location, written.length).contains(u'`'))
            return {};
    }

    auto node = ZSTreeArena::make<ZQTextNode>();
    node->setNodeType(ZQNodeType::FencedCode);
    node->setLineRange(lineRange);
    node->setMarkerRange(textRangeOfLineRange(fence, lineTabRanges, lineRange.location));
    const plat::Range contentRange = textRangeToLineEnd(processRange.location, lineTabRanges, lineRange);
    node->setContentRange(contentRange);
    QString text = pageText(content, contentRange.location, contentRange.length, parsingOption);
    // A tab of which a container's marker took all columns but one is that
    // one blank: written back as a tab after the marker, it would stop at
    // another column. Styling in place keeps the text's own characters.
    const qsizetype from = processRange.location;
    if (!(parsingOption & RecordMarkerRangesOption) && text.startsWith(u'\t')
        && std::any_of(lineTabRanges.begin(), lineTabRanges.end(),
                       [from](plat::Range tab) { return tab.location < from && tab.end() == from + 1; }))
        text[0] = u' ';
    node->setContent(std::move(text));
    if (auto parent = plat::objectCast<ZQTextNode>(indentParentNode.object()))
        node->setIndentLength(parent->indentLength());

    auto fenced = std::make_shared<ZQTextNodeFencedBlock>();
    fenced->setFencedBlockType(QStringLiteral("S"));
    fenced->setFencedMarker(line.mid(fence.location, fence.length));
    fenced->setFencedMarkerIndent(quint64(match->rangeAtIndex(1).length));
    if (!info.isNotFound() && info.length > 0) {
        const plat::Range tagRange = textRangeOfLineRange(info, lineTabRanges, lineRange.location);
        fenced->setFencedTagRange(tagRange);
        fenced->setFencedBlockInfoTag(pageText(content, tagRange.location, tagRange.length, parsingOption));
    }
    node->setNodeInfo(fenced);

    ZSTree block = ZSTree::treeWithObject(node);
    ZSTree parent = indentParentNode;
    parent.appendChild(block);
    return block;
}

bool ZQCodeBlockFilter::joinsHTMLOf(quint64 nodeType) const
{
    return nodeType == ZQNodeType::FencedCode || nodeType == ZQNodeType::IndentedCode;
}

bool ZQCodeBlockFilter::joinHTMLNode(const ZSTree& treeNode, QString& content, ZQRenderContext& /*context*/)
{
    // Every block of the page is offered: the node is borrowed, not copied.
    ZQTextNode* const node = ZQBlockNodes::textNodeIn(treeNode);
    if (!node)
        return false;
    if (node->nodeType() == ZQNodeType::FencedCode) {
        joinFencedHTML(treeNode, *node, content);
        return true;
    }
    if (node->nodeType() != ZQNodeType::IndentedCode)
        return false;
    // An earlier line of the same block wrote this one.
    if (!(node->nodeStatus() & ZQTextNode::StatusStyled))
        joinIndentedHTML(treeNode, content);
    return true;
}

void ZQCodeBlockFilter::joinFencedHTML(const ZSTree& treeNode, ZQTextNode& node, QString& content)
{
    const auto info = ZQBlockNodes::infoOf<ZQTextNodeFencedBlock>(node);
    const QStringView word = info ? firstWord(info->fencedBlockInfoTag()) : QStringView();
    if (!word.isEmpty()) {
        ZQStringAppend::append(content, u"<pre><code class=\"language-");
        appendInfoWordHTML(content, word);
        ZQStringAppend::append(content, u"\">");
    } else {
        ZQStringAppend::append(content, u"<pre><code>");
    }
    // The opening fence's own blanks, inside its container.
    const qint64 indent = qint64(info ? info->fencedMarkerIndent() : 0);
    // The lines are read in place and written to the page only: no reader asks
    // a code line for its HTML.
    bool anyLine = false;
    for (const auto& child : treeNode.node()->children) {
        ZQTextNode* const line = ZQBlockNodes::textNodeIn(*child);
        if (!line)
            continue;
        line->setNodeStatus(line->nodeStatus() | ZQTextNode::StatusFencedChild);
        if (isClosingFence(*line))
            break;
        anyLine = true;
        // A code line lost its container's indentation as it was read; a
        // blank line keeps it, and loses it here.
        const qsizetype before = content.size();
        ZQShared::appendCodeHTML(content, line->content(),
                                 line->nodeType() == ZQNodeType::BlankLine ? indent + qint64(node.indentLength()) : indent);
        // The page's last line, holding its containers' markers alone, is an
        // empty line of the code all the same: it has a line end to show.
        const QString& text = line->content();
        if (content.size() == before && (text.isEmpty() || !plat::isLineTerminator(text.back())))
            content += u'\n';
    }
    // A fence with no line between its ends holds no code, not one empty line.
    if (anyLine)
        appendCodeEnd(content);
    else
        ZQStringAppend::append(content, u"</code></pre>\n");
}

void ZQCodeBlockFilter::joinIndentedHTML(const ZSTree& treeNode, QString& content)
{
    // Blank lines keep their container's indentation, which the code line
    // after them says (the block's first line may sit on an item's marker
    // line and hold none): they are trimmed when it comes.
    std::vector<const ZQTextNode*> pendingBlanks;
    bool first = true;
    // The lines after this one are read in place among its siblings: a run
    // of code makes no handle per line.
    const ZSTreeNode& start = *treeNode.node();
    const auto lineAt = [&](std::size_t offset) -> ZQTextNode* {
        if (offset == 0)
            return ZQBlockNodes::textNodeIn(start);
        if (!start.parent)
            return nullptr;
        const auto& siblings = start.parent->children;
        const std::size_t index = std::size_t(start.indexInParent) + offset;
        return index < siblings.size() ? ZQBlockNodes::textNodeIn(*siblings[index]) : nullptr;
    };
    for (std::size_t offset = 0;; ++offset) {
        ZQTextNode* const line = lineAt(offset);
        if (!line)
            break;
        const qint64 indent = line->indentLength() + 4;
        if (line->nodeType() == ZQNodeType::IndentedCode) {
            // Trimmed by columns, as the code line is: a tab the
            // indentation ends inside leaves the rest of its width.
            for (const ZQTextNode* blankLine : pendingBlanks)
                ZQShared::appendCodeHTML(content, blankLine->content(), indent);
            pendingBlanks.clear();
            line->setNodeStatus(line->nodeStatus() | ZQTextNode::StatusStyled);
            if (first)
                ZQStringAppend::append(content, u"<pre><code>");
            first = false;
            ZQShared::appendCodeHTML(content, line->content(), indent);
        } else if (line->nodeType() == ZQNodeType::BlankLine) {
            pendingBlanks.push_back(line);
        } else {
            break;
        }
    }
    appendCodeEnd(content);
}

bool ZQCodeBlockFilter::preJoinMarkupToRich(const ZSTree& treeNode, ZQRenderContext& /*context*/)
{
    const auto node = ZQBlockNodes::textNodeOf(treeNode);
    if (!node || !isCodeNode(*node))
        return false;
    if (node->nodeStatus() & ZQTextNode::StatusConverted)
        return true;
    const plat::Attributes defaults =
        ZQHighlighter::sharedHighlighter().settings()->defaultTypingAttribute(ZQEditorType::Rich);
    if (node->nodeType() == ZQNodeType::IndentedCode) {
        node->setRenderContent(std::make_shared<plat::MutableAttributedString>(node->content(), defaults));
        return true;
    }
    PartStyles styles(QStringLiteral("paired-") + ZSUtils::uuid());
    applyRichAttributes(*node, styles, defaults);
    for (qsizetype i = 0; i < treeNode.numberOfChildren(); ++i) {
        if (const auto line = ZQBlockNodes::textNodeOf(treeNode.childAtIndex(i))) {
            applyRichAttributes(*line, styles, defaults);
            addStatus(*line, ZQTextNode::StatusConverted);
        }
    }
    return true;
}

bool ZQCodeBlockFilter::joinRichNode(const ZSTree& treeNode, plat::MutableAttributedString& content,
                                     ZQRenderContext& context)
{
    const auto node = ZQBlockNodes::textNodeOf(treeNode);
    if (!node || !isCodeNode(*node))
        return false;
    // A driver that skipped the first pass still gets the block's rich text.
    if (!node->renderContent())
        preJoinMarkupToRich(treeNode, context);
    if (node->renderContent())
        content.append(*node->renderContent());
    return true;
}

bool ZQCodeBlockFilter::highlightMarkdown(plat::MutableAttributedString& markup, const ZSTree& treeNode,
                                          ZQRenderContext& context)
{
    // Borrowed: every block of a page is offered, and most are no code.
    const ZQTextNode* const node = ZQBlockNodes::textNodeIn(treeNode);
    if (!node || !isCodeNode(*node))
        return false;
    if (node->nodeStatus() & ZQTextNode::StatusStyled)
        return true;
    ZQBlockPaints::with(context, markup, [&](ZQBlockPaints& paints) {
        if (node->nodeType() == ZQNodeType::IndentedCode)
            highlightIndented(paints, treeNode);
        else
            highlightFenced(paints, treeNode, *node);
    });
    return true;
}

void ZQCodeBlockFilter::highlightIndented(ZQBlockPaints& paints, const ZSTree& treeNode)
{
    // The block's lines take the dictionary every block shares, with the block's own mark.
    const plat::Attributes shared = ZQHighlighter::sharedHighlighter().indentCodeblockMarkdownShared();
    const auto mark = std::make_shared<const plat::Value>(ZSUtils::uuid());
    for (ZSTree sibling = treeNode; sibling; sibling = sibling.nextSibling()) {
        const auto line = ZQBlockNodes::textNodeOf(sibling);
        if (!line || (line->nodeType() != ZQNodeType::IndentedCode && line->nodeType() != ZQNodeType::BlankLine))
            break;
        paints.mergeMarked(shared, line->contentRange(), ZQAttr::IndentBlock, mark);
        addStatus(*line, ZQTextNode::StatusStyled);
    }
}

void ZQCodeBlockFilter::highlightFenced(ZQBlockPaints& paints, const ZSTree& treeNode, const ZQTextNode& node)
{
    const ZQHighlighter& highlighter = ZQHighlighter::sharedHighlighter();
    const auto paired = ZQPairedAttribute::initWithMarker(ThreeBackquotes);
    const QString& key = paired->uuid();
    if (partOf(node) == StartPart) {
        paints.merge(highlighter.codeblockMarkdown(StartPart, paired, key), node.markerRange());
        const plat::Range tag = ZQBlockNodes::infoOf<ZQTextNodeFencedBlock>(node)->fencedTagRange();
        if (!tag.isEmpty())
            paints.merge(highlighter.codeblockMarkdown(TagPart, nullptr, key), tag);
    }
    // Every line of the body takes one paint.
    plat::Attributes body;
    for (qsizetype i = 0; i < treeNode.numberOfChildren(); ++i) {
        const auto line = ZQBlockNodes::textNodeOf(treeNode.childAtIndex(i));
        if (!line)
            continue;
        addStatus(*line, ZQTextNode::StatusFencedChild);
        if (partOf(*line) == EndPart) {
            const auto closing = plat::objectCast<ZQPairedAttribute>(paired->copy());
            paints.merge(highlighter.codeblockMarkdown(EndPart, closing, key), line->markerRange());
            break;
        }
        if (body.isEmpty())
            body = highlighter.codeblockMarkdown(BodyPart, nullptr, key);
        paints.merge(body, line->contentRange());
        addStatus(*line, ZQTextNode::StatusStyled);
    }
}

bool ZQCodeBlockFilter::fixRichAttribute(plat::MutableAttributedString& content, plat::Range selRange,
                                         plat::Attributes& /*typingAttributes*/)
{
    if (selRange.isNotFound() || selRange.location < 0 || selRange.end() > content.length())
        return false;
    const plat::Range lines = ZQAttributedString::lineRange(content, selRange, true);
    plat::Range partRange;
    const plat::Value part =
        ZQAttributedString::findAttributeValue(content, ZQAttr::FilterCodeBlock, lines, 0, &partRange);
    if (part.toString() != StartPart)
        return false;
    const QString key = content.attributeAtIndex(ZQAttr::Raw, partRange.location).toString();
    if (key.isEmpty())
        return false;
    const auto match = m_fencedBlockMarkerPattern->firstMatch(content.string(), lines);
    const plat::Range info = match ? match->rangeAtIndex(3) : plat::Range::notFound();
    // An empty info string has nothing to restyle.
    if (info.isNotFound() || info.isEmpty())
        return false;
    const ZQHighlighter& highlighter = ZQHighlighter::sharedHighlighter();
    highlighter.applyAttributes(highlighter.codeblockRich(TagPart, key), content, info);
    return true;
}
